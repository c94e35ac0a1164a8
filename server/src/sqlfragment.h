#pragma once
// Client SQL fragments: conditions, select lists, sort lists, value and SET lists.
// They are written in a SQL Server dialect; here they are checked (one statement,
// no comments, balanced quotes and parentheses) and rewritten into SQLite.

#include <QHash>
#include <QString>
#include <QStringList>

namespace vrnsrv {

struct Fragment {
    bool ok = false;
    QString sql;    // the rewritten text when ok
    QString error;  // why it was refused (shown to the operator)
};

// Checks and rewrites one fragment. An empty or blank fragment is ok with empty sql.
// Every name of a table of readAs (lower case table -> view) becomes that view under
// the table's name, so that any subquery reads only what the view shows.
Fragment prepareFragment(const QString& text, const QHash<QString, QString>& readAs = {});

// A select list may start with "top N"; it is taken off and returned apart.
struct SelectList {
    QString columns;
    int top = -1;  // -1: no limit
};
SelectList splitTop(const QString& fldname);

// Splits at commas outside literals and parentheses; parts are trimmed.
QStringList splitTopLevel(const QString& text);

// A plain identifier: letter or '_' first, then letters, digits, '_'.
bool isIdentifier(const QString& s);

// "table" or "table alias" (the client adds the alias "a"); false when it is anything else.
bool parseTableName(const QString& text, QString* table, QString* alias);

// Quotes a text as an SQL literal.
QString sqlLiteral(const QString& text);

} // namespace vrnsrv
