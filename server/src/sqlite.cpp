/*
 * Wraps SQLite's prepared statements, their reuse and its transactions in objects that clean up
 * after themselves. A Stmt compiles its own text or takes over a handle lent by a StmtCache; when
 * released, the handle goes back to its home cache or is finalized. The cache lends a handle again
 * only while the schema version equals the one it recorded. Failures show as a null handle, a
 * result code or an error text.
 */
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
    // Only blanks may follow: "SELECT 1; " passes, while "SELECT 1;;" or a comment after the
    // semicolon is refused.
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            error_ = QStringLiteral("more than one statement");
            sqlite3_finalize(st_);
            st_ = nullptr;
            return;
        }
    }
}

Stmt::~Stmt() { release(); }

void Stmt::release()
{
    if (home_ && st_) home_->give(std::move(sql_), st_);
    else sqlite3_finalize(st_);
    st_ = nullptr;
    home_ = nullptr;
}

int StmtCache::schema(sqlite3* db)
{
    // Compiled once and stepped again on each call. The -2 of a failure differs from the initial
    // -1, and take() drops everything on a negative version.
    if (!version_ && sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &version_, nullptr) != SQLITE_OK) return -2;
    const int v = sqlite3_step(version_) == SQLITE_ROW ? sqlite3_column_int(version_, 0) : -2;
    sqlite3_reset(version_);
    return v;
}

sqlite3_stmt* StmtCache::take(sqlite3* db, const QByteArray& sql)
{
    if (kept_.empty()) return nullptr;
    // The schema changed since the statements were kept: none is lent again.
    const int now = schema(db);
    if (now != schema_ || now < 0) {
        for (Kept& k : kept_) sqlite3_finalize(k.st);
        kept_.clear();
        return nullptr;
    }
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt* st = it->st;
            // base() of a reverse iterator points one past its element: for a match at index 1 it
            // gives 2, so next(it).base() gives 1, the element to erase.
            kept_.erase(std::next(it).base());
            return st;
        }
    }
    return nullptr;
}

void StmtCache::give(QByteArray sql, sqlite3_stmt* st)
{
    sqlite3_reset(st);
    // A reset keeps the bound values; without this the next borrower could run with an earlier
    // parameter.
    sqlite3_clear_bindings(st);
    // One that SQLite compiled again by itself (the schema changed under it) is not kept.
    if (sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0) > 0) {
        sqlite3_finalize(st);
        return;
    }
    // Read only when the cache is empty: later statements join under that older version, so a
    // schema change in between makes the next take() drop them all.
    if (kept_.empty()) schema_ = schema(sqlite3_db_handle(st));
    kept_.push_back({std::move(sql), st});
    if (int(kept_.size()) > capacity_) {
        sqlite3_finalize(kept_.front().st);
        kept_.erase(kept_.begin());
    }
}

void StmtCache::clear()
{
    for (Kept& k : kept_) sqlite3_finalize(k.st);
    kept_.clear();
    sqlite3_finalize(version_);
    version_ = nullptr;
}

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
    // After a failed COMMIT done_ stays false, so the destructor still rolls back.
    done_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
}

} // namespace vrnsrv
