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

// A table whose rows a caller may not all see (srv_viewonly): client SQL reads
// it only through its view, which shows the caller's rows alone.
struct RestrictedTable {
    QString view;   // lower case
    QString key;    // the integer primary key (lower case)
    // A name of the table in client SQL is read as its view; otherwise it is refused.
    bool readAs = false;
};

// Tables and views a client may name (lower case). srv_* and sqlite_* are never in it.
struct Catalog {
    QSet<QString> objects;  // tables and views
    QSet<QString> tables;   // base tables (writable)
    QHash<QString, RestrictedTable> viewOnly;
    // The integer primary key of each table that has one (lower case): the server
    // numbers it, and no client names it in an insert or sets it in an update.
    QHash<QString, QString> keys;
    // Declared text sizes (nvarchar(N), text(N), ...) by table and column, and the
    // captions their refusals name (srv_colcaption; else the column).
    QHash<QString, QHash<QString, int>> sizes;
    QHash<QString, QHash<QString, QString>> captions;
    // Temporary triggers for a writing connection that refuse a text longer than its size.
    QString sizeChecks;
    bool knows(const QString& name) const { return objects.contains(name.toLower()); }
    bool isTable(const QString& name) const { return tables.contains(name.toLower()); }
    // table -> view of the tables read as their view, for rewriting client fragments.
    QHash<QString, QString> readAs;
    // What the server's own FROM names for a client's read of table: its view under
    // the table's name when it is restricted, else the table.
    QString readFrom(const QString& table) const;
    // "产品名称超过200个字符！" when value is longer than the column's size, else empty.
    QString sizeRefusal(const QString& table, const QString& column, const QString& value,
                        const QString& caption = {}) const;
    // "操作被阻止！不能指定或修改主键字段：staffid" when columns name the key (or the
    // rowid) of table, else empty.
    QString keyRefusal(const QString& table, const QStringList& columns) const;
    static Catalog load(sqlite3* db);
};

// The refusal of a key column (or rowid) that a client names in a write.
QString keyColumnRefusal(const QString& column);

// Characters as SQL Server's nvarchar counts them (UTF-16 code units).
int nvarcharLength(const char* utf8, int bytes);

// A restricted table (Catalog::viewOnly) named directly, not through a view, is
// refused, but for its key column as the subject of an update or delete (whose
// keys were picked through the view), and for the server's own
// reads with Write::None and writeTable set (the rows a change touches, for its log).
struct Guard {
    enum class Write { None, Insert, Update, Delete };
    const Catalog* catalog = nullptr;
    Write write = Write::None;
    QString writeTable;                // lower case
    QSet<QString> lockedColumns;       // columns of writeTable this caller may not set
    QSet<QString> keyColumns;          // columns of writeTable nobody sets (its key and the rowid)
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
