#include "countplan.h"

#include "sqlfragment.h"
#include "sqlite.h"

#include <QRegularExpression>

namespace vrnsrv {

namespace {

struct Word {
    QString text;  // lower case
    int start = 0, end = 0;
};

// The words of a statement outside literals, quoted names and parentheses.
std::vector<Word> topLevelWords(const QString& s, bool* commaAtTop = nullptr)
{
    std::vector<Word> out;
    int depth = 0;
    const int n = s.size();
    for (int i = 0; i < n;) {
        const QChar c = s[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            for (++i; i < n; ++i) {
                if (s[i] == close) {
                    if (close == u'\'' && i + 1 < n && s[i + 1] == u'\'') { ++i; continue; }
                    break;
                }
            }
            ++i;
        } else if (c == u'(') {
            ++depth;
            ++i;
        } else if (c == u')') {
            --depth;
            ++i;
        } else if (c.isLetter() || c == u'_') {
            const int start = i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'_')) ++i;
            if (depth == 0) out.push_back({s.mid(start, i - start).toLower(), start, i});
        } else {
            if (c == u',' && depth == 0 && commaAtTop) *commaAtTop = true;
            ++i;
        }
    }
    return out;
}

// The names a text refers to (outside literals), lower case; "x.y" gives x and y.
QSet<QString> namesIn(const QString& text)
{
    QSet<QString> out;
    const int n = text.size();
    for (int i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'\'') {
            for (++i; i < n; ++i)
                if (text[i] == u'\'') {
                    if (i + 1 < n && text[i + 1] == u'\'') { ++i; continue; }
                    break;
                }
            ++i;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            const int start = ++i;
            while (i < n && text[i] != close) ++i;
            out.insert(text.mid(start, i - start).toLower());
            ++i;
        } else if (c.isLetter() || c == u'_') {
            const int start = i;
            while (i < n && (text[i].isLetterOrNumber() || text[i] == u'_')) ++i;
            out.insert(text.mid(start, i - start).toLower());
        } else {
            ++i;
        }
    }
    return out;
}

// Aliases named as "alias." in a text.
QSet<QString> aliasesIn(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*\\."));
    QSet<QString> out;
    for (auto it = re.globalMatch(text); it.hasNext();) out.insert(it.next().captured(1).toLower());
    return out;
}

QString primaryKey(sqlite3* db, const QString& table)
{
    Stmt st(db, QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0"));
    if (!st.ok()) return {};
    st.bind(1, table);
    QString pk;
    int count = 0;
    while (st.step() == SQLITE_ROW) {
        pk = st.text(0).toLower();
        ++count;
    }
    return count == 1 ? pk : QString();
}

QStringList columnsOf(sqlite3* db, const QString& table)
{
    QStringList cols;
    Stmt st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    if (!st.ok()) return cols;
    st.bind(1, table);
    while (st.step() == SQLITE_ROW) cols << st.text(0);
    return cols;
}

} // namespace

CountPlanner CountPlanner::load(sqlite3* db)
{
    CountPlanner p;
    Stmt views(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'view'"));
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QRegularExpression baseRe(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)(?:\\s+(?:as\\s+)?([A-Za-z_][A-Za-z0-9_]*))?\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression joinRe(
        QStringLiteral("^left\\s+(?:outer\\s+)?join\\s+([A-Za-z_][A-Za-z0-9_]*)(?:\\s+(?:as\\s+)?(?!on\\b)([A-Za-z_][A-Za-z0-9_]*))?"
                       "\\s+on\\s+(.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression eqRe(QStringLiteral("^\\s*(.+?)\\s*=\\s*(.+?)\\s*$"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression colRe(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\.([A-Za-z_][A-Za-z0-9_]*)$"));
    static const QRegularExpression starRe(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\.\\*$"));
    static const QRegularExpression asRe(QStringLiteral("^(.*\\S)\\s+as\\s+([A-Za-z_][A-Za-z0-9_]*)$"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QSet<QString> refused{"where", "group", "having", "union", "except", "intersect", "order", "limit",
                                       "window", "inner", "cross", "natural", "right", "full", "using", "join"};

    while (views.ok() && views.step() == SQLITE_ROW) {
        const QString name = views.text(0).toLower();
        const QString sql = views.text(1);
        const std::vector<Word> words = topLevelWords(sql);
        size_t sel = 0;
        while (sel < words.size() && words[sel].text != QLatin1String("select")) ++sel;
        size_t from = sel + 1;
        while (from < words.size() && words[from].text != QLatin1String("from")) ++from;
        if (from >= words.size() || sel + 1 >= words.size()) continue;
        if (words[sel + 1].text == QLatin1String("distinct") || words[sel + 1].text == QLatin1String("all")) continue;
        const QString list = sql.mid(words[sel].end, words[from].start - words[sel].end);
        const QString rest = sql.mid(words[from].end).trimmed();

        // The FROM clause: a base table, then LEFT JOINs only.
        bool comma = false;
        const std::vector<Word> restWords = topLevelWords(rest, &comma);
        std::vector<int> cuts;
        bool ok = !comma;
        for (size_t i = 0; ok && i < restWords.size(); ++i) {
            const QString& w = restWords[i].text;
            if (w == QLatin1String("left")) cuts.push_back(restWords[i].start);
            else if (refused.contains(w) && !(w == QLatin1String("join") && i > 0
                                               && (restWords[i - 1].text == QLatin1String("left")
                                                   || restWords[i - 1].text == QLatin1String("outer"))))
                ok = false;
        }
        if (!ok) continue;
        cuts.push_back(rest.size());
        View v;
        const auto base = baseRe.match(rest.left(cuts.front()));
        if (!base.hasMatch()) continue;
        const QString baseTable = base.captured(1);
        const QString baseAlias = (base.captured(2).isEmpty() ? baseTable : base.captured(2)).toLower();
        v.from = rest.left(cuts.front()).trimmed();
        QHash<QString, QString> tableOf{{baseAlias, baseTable}};
        for (size_t i = 0; ok && i + 1 < cuts.size(); ++i) {
            const QString text = rest.mid(cuts[i], cuts[i + 1] - cuts[i]).trimmed();
            const auto m = joinRe.match(text);
            if (!m.hasMatch()) { ok = false; break; }
            Join j;
            j.text = text;
            const QString table = m.captured(1);
            j.alias = (m.captured(2).isEmpty() ? table : m.captured(2)).toLower();
            const QString pk = primaryKey(db, table);
            // One conjunct of the ON clause must tie the joined table's key to the rows before it.
            const QString on = m.captured(3);
            std::vector<int> ands{0};
            for (const Word& w : topLevelWords(on))
                if (w.text == QLatin1String("and")) ands.push_back(w.start), ands.push_back(w.end);
            ands.push_back(on.size());
            bool keyed = false;
            QString keyedTo;  // the other side of the key's equality
            for (size_t k = 0; k + 1 < ands.size(); k += 2) {
                const auto eq = eqRe.match(on.mid(ands[k], ands[k + 1] - ands[k]));
                if (!eq.hasMatch()) continue;
                for (int side = 1; side <= 2 && !keyed; ++side) {
                    const auto col = colRe.match(eq.captured(side));
                    const QString other = eq.captured(3 - side);
                    keyed = col.hasMatch() && col.captured(1).toLower() == j.alias && !pk.isEmpty()
                         && col.captured(2).toLower() == pk && !aliasesIn(other).contains(j.alias);
                    if (keyed) keyedTo = other;
                }
            }
            if (!keyed || tableOf.contains(j.alias)) { ok = false; break; }
            j.needs = aliasesIn(on);
            j.needs.remove(j.alias);
            // Joined on its key alone, from a column of the base table: the rows of the
            // view it gives can also be found from the joined table (joinedCountSql).
            if (ands.size() == 2 && j.needs == QSet<QString>{baseAlias} && colRe.match(keyedTo.trimmed()).hasMatch()) {
                j.table = table;
                j.key = j.alias + QLatin1Char('.') + pk;
                j.baseColumn = keyedTo.trimmed();
            }
            tableOf.insert(j.alias, table);
            v.joins.push_back(std::move(j));
        }
        if (!ok) continue;

        const QString basePk = primaryKey(db, baseTable);
        // The select list: every column named, with the aliases its expression uses.
        for (const QString& item : splitTopLevel(list)) {
            if (const auto star = starRe.match(item); star.hasMatch()) {
                const QString a = star.captured(1).toLower();
                if (!tableOf.contains(a)) { ok = false; break; }
                for (const QString& col : columnsOf(db, tableOf.value(a)))
                    v.columns.insert(col.toLower(), {a + QLatin1Char('.') + col, {a}});
                continue;
            }
            QString expr = item, colName;
            if (const auto as = asRe.match(item); as.hasMatch()) {
                expr = as.captured(1);
                colName = as.captured(2);
            } else if (const auto col = colRe.match(item.trimmed()); col.hasMatch()) {
                colName = col.captured(2);
            } else if (ident.match(item.trimmed()).hasMatch()) {
                colName = item.trimmed();
            } else {
                ok = false;
                break;
            }
            QSet<QString> used = aliasesIn(expr);
            QSet<QString> joined;
            for (const QString& a : used)
                if (tableOf.contains(a)) joined.insert(a);
            v.columns.insert(colName.toLower(), {expr, joined});
        }
        if (!basePk.isEmpty())
            for (auto c = v.columns.constBegin(); c != v.columns.constEnd(); ++c)
                if (c->expr.trimmed().compare(baseAlias + QLatin1Char('.') + basePk, Qt::CaseInsensitive) == 0) v.key = c.key();
        if (ok) p.views_.insert(name, std::move(v));
    }
    return p;
}

QString CountPlanner::reduced(const View& v, const QSet<QString>& names, const QString& name)
{
    QStringList items;
    QSet<QString> needed;
    for (auto c = v.columns.constBegin(); c != v.columns.constEnd(); ++c) {
        if (!names.contains(c.key())) continue;
        items << QStringLiteral("%1 AS %2").arg(c->expr, c.key());
        needed.unite(c->aliases);
    }
    // Joins named by other joins' ON clauses come along (later joins may build on earlier ones).
    for (auto j = v.joins.rbegin(); j != v.joins.rend(); ++j)
        if (needed.contains(j->alias)) needed.unite(j->needs);
    QString sql = QStringLiteral("(SELECT %1 FROM %2").arg(items.isEmpty() ? QStringLiteral("1") : items.join(','), v.from);
    for (const Join& j : v.joins)
        if (needed.contains(j.alias)) sql += QLatin1Char(' ') + j.text;
    return sql + QStringLiteral(") ") + name;
}

QString CountPlanner::countSql(const QString& table, const QString& alias, const QString& condition) const
{
    const auto it = views_.constFind(table.toLower());
    if (it == views_.constEnd()) return {};
    QString sql = QStringLiteral("SELECT count(*) FROM ") + reduced(*it, namesIn(condition), alias.isEmpty() ? table : alias);
    if (!condition.trimmed().isEmpty()) sql += QStringLiteral(" WHERE (%1)").arg(condition);
    return sql;
}

QString CountPlanner::joinedCountSql(const QString& table, const QString& alias, const QString& condition, QString* probe) const
{
    const auto it = views_.constFind(table.toLower());
    if (it == views_.constEnd() || condition.trimmed().isEmpty()) return {};
    const View& v = *it;
    // The view's columns the condition names: all of one joined table.
    QString only;
    QStringList items;
    const QSet<QString> names = namesIn(condition);
    for (auto c = v.columns.constBegin(); c != v.columns.constEnd(); ++c) {
        if (!names.contains(c.key())) continue;
        if (c->aliases.size() != 1) return {};
        const QString a = *c->aliases.constBegin();
        if (!only.isEmpty() && a != only) return {};
        only = a;
        items << QStringLiteral("%1 AS %2").arg(c->expr, c.key());
    }
    const Join* j = nullptr;
    for (const Join& x : v.joins)
        if (x.alias == only) j = &x;
    if (!j || j->baseColumn.isEmpty()) return {};
    const QString name = alias.isEmpty() ? table : alias;
    // A base row without its joined row shows the columns as a join that found nothing
    // gives them (NULL, or what an expression makes of NULL): the form holds only when
    // the condition is never true of such a row, which the caller asks with the probe first.
    *probe = QStringLiteral("SELECT 1 FROM (SELECT %1 FROM (SELECT 1) LEFT JOIN %2 %3 ON 0) %4 WHERE (%5)")
                 .arg(items.join(','), j->table, j->alias, name, condition);
    return QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IN (SELECT vrn_key FROM (SELECT %3 AS vrn_key, %4 FROM %5 %6) %7 WHERE (%8))")
        .arg(v.from, j->baseColumn, j->key, items.join(','), j->table, j->alias, name, condition);
}

QString CountPlanner::pageKeysSql(const QString& table, const QString& alias, const QString& condition, const QString& sort,
                                  QString* keyColumn) const
{
    const auto it = views_.constFind(table.toLower());
    if (it == views_.constEnd() || it->key.isEmpty()) return {};
    // Plain columns only: a number or an expression would mean another thing in a select of the key alone.
    static const QRegularExpression term(
        QStringLiteral("^\\s*(?:[A-Za-z_][A-Za-z0-9_]*\\.)?([A-Za-z_][A-Za-z0-9_]*)(?:\\s+collate\\s+[A-Za-z_][A-Za-z0-9_]*)?"
                       "(?:\\s+(?:asc|desc))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    QSet<QString> names = namesIn(condition);
    if (!sort.trimmed().isEmpty()) {
        for (const QString& t : splitTopLevel(sort)) {
            const auto m = term.match(t);
            if (!m.hasMatch() || !it->columns.contains(m.captured(1).toLower())) return {};
            names.insert(m.captured(1).toLower());
        }
    }
    names.insert(it->key);
    const QString name = alias.isEmpty() ? table : alias;
    QString sql = QStringLiteral("SELECT %1.%2 FROM ").arg(name, it->key) + reduced(*it, names, name);
    if (!condition.trimmed().isEmpty()) sql += QStringLiteral(" WHERE (%1)").arg(condition);
    if (!sort.trimmed().isEmpty()) sql += QStringLiteral(" ORDER BY ") + sort;
    sql += QStringLiteral(" LIMIT :vrn_limit OFFSET :vrn_offset");
    *keyColumn = it->key;
    return sql;
}

std::optional<qint64> CountCache::find(const QString& key, quint64 generation)
{
    std::lock_guard l(mu_);
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd() || it->generation != generation
        || std::chrono::steady_clock::now() - it->at > std::chrono::seconds(15))
        return std::nullopt;
    return it->count;
}

void CountCache::put(const QString& key, quint64 generation, qint64 count)
{
    std::lock_guard l(mu_);
    if (entries_.size() >= 512) entries_.clear();
    entries_.insert(key, {generation, count, std::chrono::steady_clock::now()});
}

} // namespace vrnsrv
