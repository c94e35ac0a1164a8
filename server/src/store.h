#pragma once
// The server's databases: one system database listing the account sets and one
// SQLite file per account set, all in the data folder. Each database hands out
// connections from a pool, one to a worker at a time; WAL lets readers run in
// parallel with the one writer.

#include "countplan.h"
#include "sqlguard.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <sqlite3.h>

namespace vrnsrv {

struct DemoSetup {
    QString adminPassword;
    QString operatorPassword;
    bool fastHash = false;
};

// What every connection is held to.
struct ConnectionLimits {
    qint64 maxValueBytes = 100'000'000;  // longest text or blob (SQLITE_LIMIT_LENGTH)
    int maxSqlBytes = 4'000'000;         // longest statement
};

// One connection and the deadline its progress handler enforces.
struct Connection {
    sqlite3* db = nullptr;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool timedOut = false;  // the last interrupt came from the deadline
    ~Connection();
    void setTimeLimit(int ms);  // <= 0: none
};

class Database;

// vrn_opid() and vrn_now() of the running call, on every connection (method.h).
void registerCallFunctions(sqlite3* db);

// A pooled connection, given back when the lease ends.
class Lease {
public:
    Lease() = default;
    Lease(Database* owner, std::unique_ptr<Connection> c) : owner_(owner), c_(std::move(c)) {}
    Lease(Lease&& o) noexcept = default;
    Lease& operator=(Lease&& o) noexcept;
    ~Lease();
    sqlite3* db() const { return c_ ? c_->db : nullptr; }
    Connection* connection() const { return c_.get(); }
    explicit operator bool() const { return c_ && c_->db; }

private:
    void release();
    Database* owner_ = nullptr;
    std::unique_ptr<Connection> c_;
};

class Database {
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    virtual ~Database() = default;

    QString path;
    Catalog catalog;
    CountPlanner counts;                  // cheap counts of paged reads
    CountCache countCache;
    std::mutex writeMu;                   // one writer at a time in this process
    std::atomic<quint64> generation{0};   // raised by every committed write

    // An idle connection of the pool, or a new one; empty when it cannot be opened.
    Lease lease(QString* error = nullptr);

private:
    friend class Lease;
    friend class Store;
    void giveBack(std::unique_ptr<Connection> c);
    ConnectionLimits limits_;
    std::mutex poolMu_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

struct AccountSet : Database {
    int id = 0;
    QString name;
    bool inUse = true;
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the data folder; an empty folder gets the demo account set first.
    // Schema steps not yet applied to a database are applied here.
    bool open(const QString& dir, const DemoSetup& demo, const ConnectionLimits& limits, QString* error);

    Database& system() { return sys_; }
    AccountSet* account(qint64 id) const;
    std::vector<AccountSet*> accounts() const;
    int systemDbVersion() const { return sysVersion_; }
    int accountDbVersion() const { return actVersion_; }

    static QString resourceText(const QString& name);  // an embedded SQL file
    // Applies the steps of the resource folder (":/vrnsrv/sql/<folder>/") that the
    // database has not had yet, each in its own transaction, in name order.
    static bool applySteps(sqlite3* db, const QString& folder, QString* error);

    // Opens a file with the settings every server connection has.
    static std::unique_ptr<Connection> openConnection(const QString& path, const ConnectionLimits& limits, QString* error);

private:
    bool createDemo(const QString& dir, const DemoSetup& demo, QString* error);
    bool openDatabase(Database& d, const QString& path, const QString& steps, QString* error);

    Database sys_;
    ConnectionLimits limits_;
    std::map<int, std::unique_ptr<AccountSet>> sets_;
    int sysVersion_ = 1;
    int actVersion_ = 8;
};

} // namespace vrnsrv
