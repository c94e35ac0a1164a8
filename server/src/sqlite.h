#pragma once
// Small RAII helpers over the SQLite C interface.

#include <QByteArray>
#include <QString>

#include <vector>

#include <sqlite3.h>

namespace vrnsrv {

// Statements of one connection kept prepared by their text, for the next
// request that runs the same text (the statements of a query come back with
// each of its pages). A kept statement is lent to one user at a time, and all
// are dropped when the schema changes: none outlives the checks it was compiled
// under. Used by the thread that holds the connection.
class StmtCache {
public:
    explicit StmtCache(int capacity = 6) : capacity_(capacity) {}
    ~StmtCache() { clear(); }
    StmtCache(const StmtCache&) = delete;
    StmtCache& operator=(const StmtCache&) = delete;
    // The statement of that text, taken out; null when none is kept.
    sqlite3_stmt* take(sqlite3* db, const QByteArray& sql);
    // Keeps a statement (reset, unbound); the oldest goes beyond the capacity.
    void give(QByteArray sql, sqlite3_stmt* st);
    void clear();
    int size() const { return int(kept_.size()); }

private:
    int schema(sqlite3* db);  // the schema version the connection reads now
    struct Kept {
        QByteArray sql;
        sqlite3_stmt* st = nullptr;
    };
    std::vector<Kept> kept_;  // the most recently given last
    int capacity_;
    int schema_ = -1;
    sqlite3_stmt* version_ = nullptr;  // PRAGMA schema_version
};

class Stmt {
public:
    Stmt() = default;
    // Prepares exactly one statement; text after it makes the statement fail.
    Stmt(sqlite3* db, const QString& sql);
    // A statement taken from a cache, given back when this ends.
    Stmt(sqlite3_stmt* kept, StmtCache* home, QByteArray sql) : st_(kept), home_(home), sql_(std::move(sql)) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& o) noexcept : st_(o.st_), error_(std::move(o.error_)), home_(o.home_), sql_(std::move(o.sql_))
    {
        o.st_ = nullptr;
        o.home_ = nullptr;
    }
    Stmt& operator=(Stmt&& o) noexcept
    {
        if (this != &o) {
            release();
            st_ = o.st_;
            error_ = std::move(o.error_);
            home_ = o.home_;
            sql_ = std::move(o.sql_);
            o.st_ = nullptr;
            o.home_ = nullptr;
        }
        return *this;
    }
    // When this ends, the statement goes to the cache under its text instead of away.
    void keepIn(StmtCache* home, QByteArray sql)
    {
        home_ = home;
        sql_ = std::move(sql);
    }

    bool ok() const { return st_ != nullptr; }
    const QString& error() const { return error_; }
    sqlite3_stmt* get() const { return st_; }

    Stmt& bind(int i, const QString& v);
    Stmt& bind(int i, qint64 v);
    Stmt& bindNull(int i);
    int step();  // SQLITE_ROW, SQLITE_DONE or an error code

    bool isNull(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    QString text(int c) const;
    qint64 integer(int c) const { return sqlite3_column_int64(st_, c); }

private:
    void release();
    sqlite3_stmt* st_ = nullptr;
    QString error_;
    StmtCache* home_ = nullptr;
    QByteArray sql_;
};

bool execScript(sqlite3* db, const QString& sql, QString* error);
QString lastError(sqlite3* db);

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    bool ok() const { return ok_; }
    bool commit();
private:
    sqlite3* db_;
    bool ok_ = false;
    bool done_ = false;
};

} // namespace vrnsrv
