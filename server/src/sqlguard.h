#pragma once
// What client SQL may touch. Statements built from client fragments are compiled
// with this authorizer installed: reads of the account set's known tables and
// views only; a write only to the one table the request names; nothing else
// (no ATTACH, PRAGMA, DDL, transactions).

#include <QHash>
#include <QSet>
#include <QString>

#include <sqlite3.h>

namespace vrnsrv {

// Tables and views a client may name (lower case). srv_* and sqlite_* are never in it.
struct Catalog {
    QSet<QString> objects;  // tables and views
    QSet<QString> tables;   // base tables (writable)
    // Tables read only through one view (srv_viewonly), or as the subject of an
    // update, delete or duplicate test of that table.
    QHash<QString, QString> viewOnly;
    bool knows(const QString& name) const { return objects.contains(name.toLower()); }
    bool isTable(const QString& name) const { return tables.contains(name.toLower()); }
    static Catalog load(sqlite3* db);
};

struct Guard {
    enum class Write { None, Insert, Update, Delete };
    const Catalog* catalog = nullptr;
    Write write = Write::None;
    QString writeTable;                // lower case
    QSet<QString> lockedColumns;       // columns of writeTable this caller may not set
    // When set, only these columns of these tables may be read (lower case).
    const QHash<QString, QSet<QString>>* readableColumns = nullptr;
    QString denied;                    // first refusal, in words for the operator
};

// Gives a connection the authorizer for good, once: it checks what a
// GuardScope of the compiling thread asks for that connection, and nothing
// otherwise (the server's own statements). Setting a connection's authorizer
// marks all its statements for compiling again, so it is never changed per statement.
void installGuard(sqlite3* db);

// The guard for the statements this thread compiles on db (with installGuard)
// for the lifetime of the object.
class GuardScope {
public:
    GuardScope(sqlite3* db, Guard& g);
    ~GuardScope();
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;
private:
    sqlite3* previousDb_;
    Guard* previous_;
};

} // namespace vrnsrv
