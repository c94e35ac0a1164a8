#pragma once
// The server's databases: one system database listing the account sets and one
// SQLite file per account set, all in the data folder.

#include "sqlguard.h"

#include <QString>

#include <map>
#include <memory>

#include <sqlite3.h>

namespace vrnsrv {

struct DemoSetup {
    QString adminPassword;
    QString operatorPassword;
    bool fastHash = false;
};

struct AccountSet {
    int id = 0;
    QString name;
    bool inUse = true;
    sqlite3* db = nullptr;
    Catalog catalog;
    ~AccountSet();
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the data folder; an empty folder gets the demo account set first.
    bool open(const QString& dir, const DemoSetup& demo, QString* error);

    sqlite3* systemDb() const { return sys_; }
    AccountSet* account(int id) const;
    int systemDbVersion() const { return sysVersion_; }
    int accountDbVersion() const { return actVersion_; }

    static QString resourceText(const QString& name);  // an embedded SQL file

private:
    bool createDemo(const QString& dir, const DemoSetup& demo, QString* error);
    static sqlite3* openFile(const QString& path, QString* error);

    sqlite3* sys_ = nullptr;
    std::map<int, std::unique_ptr<AccountSet>> sets_;
    int sysVersion_ = 1;
    int actVersion_ = 8;
};

} // namespace vrnsrv
