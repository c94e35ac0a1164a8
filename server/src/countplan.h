#pragma once
// Cheap row counts and pages for paged reads. A view made of one base table
// and LEFT JOINs on the joined tables' primary keys has exactly one row per
// base row, so the rows a condition selects can be counted, and a page of them
// found by its keys, with only the joins (and columns) the condition and the
// sort name; only the page's own rows are then read through the whole view.
// Views of any other shape are read as they are. Counts are also kept per
// query until the next write or for a short time, so the later pages of a
// query cost no count at all.

#include "sqlguard.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <sqlite3.h>

namespace vrnsrv {

class CountPlanner {
public:
    // Reads the views of the database (those of another shape are left out).
    static CountPlanner load(sqlite3* db);
    // The statement counting the rows of "FROM table alias WHERE (condition)",
    // or empty when the table is no view of that shape.
    QString countSql(const QString& table, const QString& alias, const QString& condition) const;
    // The same count found from the one joined table the condition names (its rows
    // that pass, then the base rows that point at them by an index), when the
    // condition names columns of that table only; empty otherwise. Valid only when
    // *probe, the condition on a row of NULLs, gives no row: the caller runs it first.
    QString joinedCountSql(const QString& table, const QString& alias, const QString& condition, QString* probe) const;
    // The statement giving the base keys of the rows of "FROM table alias WHERE
    // (condition) ORDER BY sort LIMIT :vrn_limit OFFSET :vrn_offset" (bound by the
    // caller), in that order; empty when the table is no such view, the view does
    // not show its base key, or the sort is not a list of plain columns.
    // *keyColumn: the view's key column.
    QString pageKeysSql(const QString& table, const QString& alias, const QString& condition, const QString& sort,
                        QString* keyColumn) const;
    bool knows(const QString& view) const { return views_.contains(view.toLower()); }

private:
    struct Join {
        QString text;            // "LEFT JOIN aa_unit un ON un.unitid = a.unitid"
        QString alias;           // lower case
        QSet<QString> needs;     // other aliases its ON clause names
        // Set when the ON clause is the key's equality with a base column alone:
        QString table;           // "aa_unit"
        QString key;             // "un.unitid"
        QString baseColumn;      // "a.unitid"
    };
    struct Column {
        QString expr;            // the select-list expression
        QSet<QString> aliases;   // join aliases it names
    };
    struct View {
        QString from;            // "aa_goods a"
        std::vector<Join> joins;
        QHash<QString, Column> columns;  // by lower-case name
        QString key;             // the column showing the base table's primary key (lower case), if any
    };
    // "(SELECT <the columns named> FROM <base> <the joins they need>) alias"
    static QString reduced(const View& v, const QSet<QString>& names, const QString& name);
    QHash<QString, View> views_;
};

// Counts by query, valid while the database's write generation stays the
// same and for a few seconds at most (conditions may name the time).
class CountCache {
public:
    std::optional<qint64> find(const QString& key, quint64 generation);
    void put(const QString& key, quint64 generation, qint64 count);

private:
    struct Entry {
        quint64 generation = 0;
        qint64 count = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mu_;
    QHash<QString, Entry> entries_;
};

} // namespace vrnsrv
