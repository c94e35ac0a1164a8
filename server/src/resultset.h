#pragma once
// SQLite rows into a typed in-memory table, and the table into the reply's
// "datacontent" (Base64 of the dataset storage JSON).

#include "platform/data/memtable.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace vrnsrv {

// Column type from a declared SQL type ("nvarchar(50)", "decimal(18,4)", "bit", ...).
vrn::Column columnFromDecl(const QString& name, const QString& decl);

// How much one result set may hold.
struct ResultCaps {
    int maxRows = 1 << 30;
    qint64 maxBytes = qint64(1) << 62;  // text and blob bytes
};

// Steps the statement to its end. Columns come from the declared types, so a
// statement without rows still gives its columns. Beyond a cap it stops and fails.
bool fillTable(sqlite3_stmt* st, const QString& tableName, vrn::MemTable& table, QString* error,
               const ResultCaps& caps = {});

QByteArray dataContent(const vrn::MemTable& table);

} // namespace vrnsrv
