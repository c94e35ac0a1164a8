/*
 * Limits what a statement may touch through SQLite's authorizer, which is called while the
 * statement is compiled. installGuard hooks a connection, a GuardScope makes a Guard the active
 * one for its thread, and the authorizer checks each action against it. A statement must therefore
 * be prepared inside the scope, because without one on the connection all is allowed.
 * Catalog::load reads the schema into the names, keys and sizes that these checks use, and also
 * writes the script of temporary triggers that hold texts to their declared size.
 */
#include "sqlguard.h"

#include <QRegularExpression>
#include <QStringList>

namespace vrnsrv {
namespace {

QString lower(const char* s) { return s ? QString::fromUtf8(s).toLower() : QString(); }

void refuse(Guard* g, const QString& why)
{
    // The first reason is kept; later refusals in the same guard do not replace it.
    if (g->denied.isEmpty()) g->denied = why;
}

// What a1 and a2 mean depends on the action: for a read or an update they are table and column.
// inner names the innermost view or trigger that makes the access and is null for the statement's
// own text. SQLITE_DENY makes the prepare fail.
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
        // When this list is set it decides alone, and the catalog is not asked. SQLite reports an
        // empty column name when a table is used without reading a column, as in count(*); a
        // listed table is enough then.
        if (g->readableColumns) {
            const auto cols = g->readableColumns->constFind(t);
            if (cols != g->readableColumns->constEnd() && (cols->contains(lower(a2)) || !a2 || !*a2)) return SQLITE_OK;
            refuse(g, QStringLiteral("不允许访问数据：%1.%2").arg(QString::fromUtf8(a1), QString::fromUtf8(a2)));
            return SQLITE_DENY;
        }
        if (const auto v = g->catalog->viewOnly.constFind(t); v != g->catalog->viewOnly.constEnd()) {
            // Through a view or trigger of the schema (clients make none): it shows what the caller may see.
            const bool viaSchema = inner != nullptr;
            // The statement's own table may be read directly if nothing is written; an update or
            // delete may read only its key column, and an insert none.
            const bool subject = t == g->writeTable
                && ((g->write == Guard::Write::None)
                    || ((g->write == Guard::Write::Update || g->write == Guard::Write::Delete) && lower(a2) == v->key));
            if (!viaSchema && !subject) {
                refuse(g, QStringLiteral("不允许访问数据表：%1").arg(QString::fromUtf8(a1)));
                return SQLITE_DENY;
            }
        }
        if (g->catalog->knows(t)) return SQLITE_OK;
        // SQLite keeps its AUTOINCREMENT counters in this table and touches it during a write.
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
        // A guard allows one kind of write on one table. inner is not looked at here, so a write
        // that a trigger makes to another table is refused as well.
        if (want != g->write || t != g->writeTable) {
            refuse(g, QStringLiteral("不允许修改数据表：%1").arg(QString::fromUtf8(a1)));
            return SQLITE_DENY;
        }
        // SQLite reports an update once for each column it sets, with the column in a2.
        if (action == SQLITE_UPDATE && g->keyColumns.contains(lower(a2))) {
            refuse(g, keyColumnRefusal(QString::fromUtf8(a2)));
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
    // Whatever is not listed above, such as CREATE, DROP or BEGIN, is refused.
    default:
        refuse(g, QStringLiteral("不允许执行此类语句！"));
        return SQLITE_DENY;
    }
}

} // namespace

namespace {
QString columnText(sqlite3_stmt* st, int i)
{
    // The text is copied at once, since SQLite's pointer lasts only until the next step. NULL
    // gives an empty string.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
}

QString quoted(const QString& name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

QString literal(const QString& text) { return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); }

// The size of a declared text type: nvarchar(50), varchar(50), nchar(10), text(500), ...
int declaredSize(const QString& type)
{
    // A type without a number, nvarchar(max) included, gives 0, which means no limit.
    static const QRegularExpression re(QStringLiteral("^\\s*(?:n?var)?n?(?:char|text)\\s*\\(\\s*(\\d+)\\s*\\)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(type);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}
} // namespace

int nvarcharLength(const char* utf8, int bytes)
{
    // Every byte that starts a character, and a second unit for those beyond the BMP.
    int n = 0;
    for (int i = 0; i < bytes; ++i) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        // Continuation bytes have the form 10xxxxxx and are skipped. A Chinese character of three
        // bytes counts 1, an emoji of four bytes counts 2, as in UTF-16.
        if ((b & 0xC0) != 0x80) ++n;
        if (b >= 0xF0) ++n;
    }
    return n;
}

// The result is for a FROM clause: the view takes the table's name as its alias, so qualified
// columns still resolve.
QString Catalog::readFrom(const QString& table) const
{
    const auto v = viewOnly.constFind(table.toLower());
    return v == viewOnly.constEnd() ? table : QStringLiteral("%1 AS %2").arg(v->view, table);
}

QString Catalog::sizeRefusal(const QString& table, const QString& column, const QString& value, const QString& caption) const
{
    // An unknown table or column gives 0 and so no limit.
    const int size = sizes.value(table.toLower()).value(column.toLower());
    if (size <= 0) return {};
    const QByteArray u = value.toUtf8();
    if (nvarcharLength(u.constData(), int(u.size())) <= size) return {};
    // The caller's caption comes first, then the catalog's, then the column name.
    QString name = caption;
    if (name.isEmpty()) name = captions.value(table.toLower()).value(column.toLower(), column);
    return QStringLiteral("%1超过%2个字符！").arg(name).arg(size);
}

QString keyColumnRefusal(const QString& column) { return QStringLiteral("操作被阻止！不能指定或修改主键字段：%1").arg(column); }

// Returns the refusal for the first key column found, or an empty string. The rowid names are
// refused even for a table without a recorded key.
QString Catalog::keyRefusal(const QString& table, const QStringList& columns) const
{
    const QString key = keys.value(table.toLower());
    for (const QString& c : columns) {
        const QString col = c.trimmed().toLower();
        // SQLite's own names of the rowid are the key too.
        if ((!key.isEmpty() && col == key) || col == QLatin1String("rowid") || col == QLatin1String("oid")
            || col == QLatin1String("_rowid_"))
            return keyColumnRefusal(c.trimmed());
    }
    return {};
}

Catalog Catalog::load(sqlite3* db)
{
    Catalog c;
    sqlite3_stmt* st = nullptr;
    // If the schema cannot be read, the catalog is returned empty.
    if (sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master WHERE type IN ('table','view')", -1, &st, nullptr) != SQLITE_OK)
        return c;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString type = columnText(st, 0);
        const QString name = columnText(st, 1).toLower();
        // The tables of SQLite and the server's own srv_ tables stay out of both sets.
        if (name.startsWith(QLatin1String("sqlite_")) || name.startsWith(QLatin1String("srv_"))) continue;
        c.objects.insert(name);
        if (type == QLatin1String("table")) c.tables.insert(name);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT * FROM srv_viewonly", -1, &st, nullptr) == SQLITE_OK) {
        // The readas column is looked up by name because the table may lack it; the flag is then
        // false.
        int readAsColumn = -1;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            if (qstrcmp(sqlite3_column_name(st, i), "readas") == 0) readAsColumn = i;
        while (sqlite3_step(st) == SQLITE_ROW) {
            RestrictedTable r;
            r.view = columnText(st, 1).toLower();
            r.readAs = readAsColumn >= 0 && sqlite3_column_int(st, readAsColumn) != 0;
            c.viewOnly.insert(columnText(st, 0).toLower(), r);
        }
    }
    // Also right after a failed prepare, which leaves st null; finalizing null does nothing.
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT tablename, colname, caption FROM srv_colcaption", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            c.captions[columnText(st, 0).toLower()].insert(columnText(st, 1).toLower(), columnText(st, 2));
    }
    sqlite3_finalize(st);

    // Sizes and keys from the declared types; the log is the server's own writing.
    QStringList tables(c.tables.begin(), c.tables.end());
    // Sorted, so that the trigger script has a fixed order.
    tables.sort();
    for (const QString& t : tables) {
        if (sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info(?)", -1, &st, nullptr) != SQLITE_OK) continue;
        const QByteArray name = t.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        QStringList cols, primary;
        bool integerKey = false;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString col = columnText(st, 0).toLower();
            // pk is the column's place in the primary key, counted from 1, and 0 for other
            // columns.
            if (sqlite3_column_int(st, 2) > 0) {
                primary << col;
                integerKey = columnText(st, 1).compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0;
            }
            // The first key column becomes the key by which a restricted table may be updated or
            // deleted.
            if (sqlite3_column_int(st, 2) == 1)
                if (auto v = c.viewOnly.find(t); v != c.viewOnly.end()) v->key = col;
            const int size = declaredSize(columnText(st, 1));
            if (size > 0 && t != QLatin1String("xt_log")) {
                c.sizes[t].insert(col, size);
                cols << col;
            }
        }
        sqlite3_finalize(st);
        // An INTEGER PRIMARY KEY is the rowid itself.
        if (primary.size() == 1 && integerKey) c.keys.insert(t, primary[0]);
        // Without sized columns the table needs no triggers.
        if (cols.isEmpty()) continue;
        QString insert, update;
        for (const QString& col : cols) {
            const int size = c.sizes[t].value(col);
            const QString why = literal(c.captions.value(t).value(col, col) + QStringLiteral("超过%1个字符！").arg(size));
            // The SELECT yields a row, and so raises the error, only if the text is too long: 51
            // characters in an nvarchar(50).
            insert += QStringLiteral(" SELECT RAISE(ABORT, %1) WHERE vrn_chars(NEW.%2) > %3;").arg(why, quoted(col)).arg(size);
            // A stored text that is too long already does not stop changes of other columns.
            update += QStringLiteral(" SELECT RAISE(ABORT, %1) WHERE NEW.%2 IS NOT OLD.%2 AND vrn_chars(NEW.%2) > %3;")
                          .arg(why, quoted(col)).arg(size);
        }
        QStringList quotedCols;
        for (const QString& col : cols) quotedCols << quoted(col);
        // Temporary triggers belong to one connection and leave the database file unchanged, so
        // the script has to run on each connection, where vrn_chars must exist. IF NOT EXISTS lets
        // it run again.
        c.sizeChecks += QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 BEFORE INSERT ON main.%2 BEGIN%3 END;\n")
                            .arg(quoted(QStringLiteral("vrn_size_i_") + t), quoted(t), insert);
        // UPDATE OF fires only when the statement sets one of the sized columns.
        c.sizeChecks += QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 BEFORE UPDATE OF %2 ON main.%3 BEGIN%4 END;\n")
                            .arg(quoted(QStringLiteral("vrn_size_u_") + t), quotedCols.join(QLatin1Char(',')), quoted(t), update);
    }
    // Restricted tables without a key cannot be written through their view.
    for (auto it = c.viewOnly.begin(); it != c.viewOnly.end(); ++it)
    {
        if (it->key.isEmpty()) it->key = QStringLiteral("rowid");
        if (it->readAs) c.readAs.insert(it.key(), it->view);
    }
    return c;
}

namespace {
// The guard a GuardScope of this thread holds, and its connection.
struct Active {
    sqlite3* db = nullptr;
    Guard* guard = nullptr;
};
// One per thread, so a scope does not affect statements that other threads prepare.
thread_local Active tl_active;

int authorizeActive(void* db, int action, const char* a1, const char* a2, const char* dbName, const char* inner)
{
    // The server's own statements (no scope on this connection) are not checked.
    if (!tl_active.guard || tl_active.db != db) return SQLITE_OK;
    return authorize(tl_active.guard, action, a1, a2, dbName, inner);
}
} // namespace

// The connection is passed as its own context, so the callback can tell whether the active scope
// belongs to it.
void installGuard(sqlite3* db) { sqlite3_set_authorizer(db, authorizeActive, db); }

// The former pair is saved before the body replaces it, which allows nested scopes. Only a pointer
// to the guard is kept, so g must outlive the scope.
GuardScope::GuardScope(sqlite3* db, Guard& g) : previousDb_(tl_active.db), previous_(tl_active.guard)
{
    tl_active = {db, &g};
}

GuardScope::~GuardScope()
{
    // Puts back the outer scope, or none; scopes on a thread must therefore end in the reverse
    // order of their start.
    tl_active = {previousDb_, previous_};
}

} // namespace vrnsrv
