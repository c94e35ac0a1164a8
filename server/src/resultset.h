#pragma once
// SQLite rows into a typed in-memory table, and the table into the reply's
// "datacontent" (Base64 of the dataset storage JSON).

#include "platform/data/memtable.h"

#include <QByteArray>
#include <QString>

#include <string>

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

// As fillTable and then the dataset storage JSON of the table, written row by
// row as the statement steps, without a table in between (the same text).
// The payload is written into *payload's storage (its text is dropped).
bool writeResult(sqlite3_stmt* st, const QString& tableName, std::string* payload, QString* error,
                 const ResultCaps& caps = {});

// A JSON string of the Base64 of bytes, as "datacontent" goes out: lines of 76
// characters, the CR LF between them written \u000D\u000A (the reply is pure ASCII).
void appendBase64String(std::string& out, const char* bytes, size_t n);

} // namespace vrnsrv
