#include "sqlite.h"

namespace vrnsrv {

Stmt::Stmt(sqlite3* db, const QString& sql)
{
    const QByteArray u = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, u.constData(), int(u.size()), &st_, &tail) != SQLITE_OK) {
        error_ = lastError(db);
        sqlite3_finalize(st_);
        st_ = nullptr;
        return;
    }
    if (!st_) { error_ = QStringLiteral("empty statement"); return; }
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            error_ = QStringLiteral("more than one statement");
            sqlite3_finalize(st_);
            st_ = nullptr;
            return;
        }
    }
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::bind(int i, const QString& v)
{
    const QByteArray u = v.toUtf8();
    sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    return *this;
}

Stmt& Stmt::bind(int i, qint64 v)
{
    sqlite3_bind_int64(st_, i, v);
    return *this;
}

Stmt& Stmt::bindNull(int i)
{
    sqlite3_bind_null(st_, i);
    return *this;
}

int Stmt::step()
{
    const int rc = sqlite3_step(st_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) error_ = lastError(sqlite3_db_handle(st_));
    return rc;
}

QString Stmt::text(int c) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st_, c)) : QString();
}

bool execScript(sqlite3* db, const QString& sql, QString* error)
{
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error) *error = QString::fromUtf8(msg ? msg : "error");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

QString lastError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

Transaction::Transaction(sqlite3* db) : db_(db)
{
    ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::~Transaction()
{
    if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Transaction::commit()
{
    if (!ok_ || done_) return false;
    done_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
}

} // namespace vrnsrv
