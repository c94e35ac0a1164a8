#pragma once
// Small RAII helpers over the SQLite C interface.

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace vrnsrv {

class Stmt {
public:
    Stmt() = default;
    // Prepares exactly one statement; text after it makes the statement fail.
    Stmt(sqlite3* db, const QString& sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& o) noexcept : st_(o.st_), error_(std::move(o.error_)) { o.st_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept
    {
        if (this != &o) {
            sqlite3_finalize(st_);
            st_ = o.st_;
            error_ = std::move(o.error_);
            o.st_ = nullptr;
        }
        return *this;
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
    sqlite3_stmt* st_ = nullptr;
    QString error_;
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
