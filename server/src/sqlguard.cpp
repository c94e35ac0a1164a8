#include "sqlguard.h"

namespace vrnsrv {
namespace {

QString lower(const char* s) { return s ? QString::fromUtf8(s).toLower() : QString(); }

void refuse(Guard* g, const QString& why)
{
    if (g->denied.isEmpty()) g->denied = why;
}

int authorize(void* ctx, int action, const char* a1, const char* a2, const char* dbName, const char* inner)
{
    auto* g = static_cast<Guard*>(ctx);
    if (dbName && qstrcmp(dbName, "main") != 0 && action != SQLITE_FUNCTION) {
        refuse(g, QStringLiteral("不允许访问其他数据库！"));
        return SQLITE_DENY;
    }
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: {
        const QString t = lower(a1);
        if (g->readableColumns) {
            const auto cols = g->readableColumns->constFind(t);
            if (cols != g->readableColumns->constEnd() && (cols->contains(lower(a2)) || !a2 || !*a2)) return SQLITE_OK;
            refuse(g, QStringLiteral("不允许访问数据：%1.%2").arg(QString::fromUtf8(a1), QString::fromUtf8(a2)));
            return SQLITE_DENY;
        }
        if (const auto v = g->catalog->viewOnly.constFind(t); v != g->catalog->viewOnly.constEnd()) {
            const bool viaView = inner && lower(inner) == *v;
            const bool subject = !inner && t == g->writeTable && g->write != Guard::Write::Insert;
            if (!viaView && !subject) {
                refuse(g, QStringLiteral("不允许访问数据表：%1").arg(QString::fromUtf8(a1)));
                return SQLITE_DENY;
            }
        }
        if (g->catalog->knows(t)) return SQLITE_OK;
        if (g->write != Guard::Write::None && t == QLatin1String("sqlite_sequence")) return SQLITE_OK;
        refuse(g, QStringLiteral("不允许访问数据表：%1").arg(QString::fromUtf8(a1)));
        return SQLITE_DENY;
    }
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
        const QString t = lower(a1);
        if (t == QLatin1String("sqlite_sequence") && g->write != Guard::Write::None) return SQLITE_OK;
        const Guard::Write want = action == SQLITE_INSERT ? Guard::Write::Insert
                                : action == SQLITE_UPDATE ? Guard::Write::Update : Guard::Write::Delete;
        if (want != g->write || t != g->writeTable) {
            refuse(g, QStringLiteral("不允许修改数据表：%1").arg(QString::fromUtf8(a1)));
            return SQLITE_DENY;
        }
        if (action == SQLITE_UPDATE && g->lockedColumns.contains(lower(a2))) {
            refuse(g, QStringLiteral("您没有权限修改字段：%1").arg(QString::fromUtf8(a2)));
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    }
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        refuse(g, QStringLiteral("不允许附加或分离数据库！"));
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        refuse(g, QStringLiteral("不允许执行PRAGMA语句！"));
        return SQLITE_DENY;
    default:
        refuse(g, QStringLiteral("不允许执行此类语句！"));
        return SQLITE_DENY;
    }
}

} // namespace

Catalog Catalog::load(sqlite3* db)
{
    Catalog c;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master WHERE type IN ('table','view')", -1, &st, nullptr) != SQLITE_OK)
        return c;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).toLower();
        if (name.startsWith(QLatin1String("sqlite_")) || name.startsWith(QLatin1String("srv_"))) continue;
        c.objects.insert(name);
        if (type == QLatin1String("table")) c.tables.insert(name);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT tablename, viewname FROM srv_viewonly", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            c.viewOnly.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower(),
                              QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))).toLower());
    }
    sqlite3_finalize(st);
    return c;
}

namespace {
// The guard a GuardScope of this thread holds, and its connection.
struct Active {
    sqlite3* db = nullptr;
    Guard* guard = nullptr;
};
thread_local Active tl_active;

int authorizeActive(void* db, int action, const char* a1, const char* a2, const char* dbName, const char* inner)
{
    // The server's own statements (no scope on this connection) are not checked.
    if (!tl_active.guard || tl_active.db != db) return SQLITE_OK;
    return authorize(tl_active.guard, action, a1, a2, dbName, inner);
}
} // namespace

void installGuard(sqlite3* db) { sqlite3_set_authorizer(db, authorizeActive, db); }

GuardScope::GuardScope(sqlite3* db, Guard& g) : previousDb_(tl_active.db), previous_(tl_active.guard)
{
    tl_active = {db, &g};
}

GuardScope::~GuardScope()
{
    tl_active = {previousDb_, previous_};
}

} // namespace vrnsrv
