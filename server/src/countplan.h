#pragma once
// Cheap row counts for paged reads. A view made of one base table and LEFT
// JOINs on the joined tables' primary keys has exactly one row per base row,
// so the rows a condition selects can be counted with only the joins (and
// columns) that condition names. Views of any other shape are counted as
// they are. Counts are also kept per query until the next write or for a
// short time, so the later pages of a query cost no count at all.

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
    bool knows(const QString& view) const { return views_.contains(view.toLower()); }

private:
    struct Join {
        QString text;            // "LEFT JOIN aa_unit un ON un.unitid = a.unitid"
        QString alias;           // lower case
        QSet<QString> needs;     // other aliases its ON clause names
    };
    struct Column {
        QString expr;            // the select-list expression
        QSet<QString> aliases;   // join aliases it names
    };
    struct View {
        QString from;            // "aa_goods a"
        std::vector<Join> joins;
        QHash<QString, Column> columns;  // by lower-case name
    };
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
