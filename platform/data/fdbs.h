#pragma once
// The result-set payload: the JSON dataset storage format (root "FDBS").

#include "memtable.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vrn::fdbs {

struct ReadResult {
    bool ok = false;
    QString error;   // why the payload was refused; empty when ok
    int version = 0; // "Version" as read, 16 when absent
};

// Loads the payload (optional UTF-8 BOM, compact or pretty-printed, CESU-8
// text accepted) into the table, replacing its columns and rows. The first
// table of the TableList is read. On failure the table is left closed and empty.
ReadResult read(const QByteArray& json, MemTable& table);

struct WriteOptions {
    int version = 16;
    bool withMetadata = true;   // ColumnList and table attributes
    bool withChanges = false;   // row states and the updates journal; otherwise rows as Original
    bool pretty = false;
};

// Writes the table in the member order the platform's sequential reader expects.
QByteArray write(const MemTable& table, const WriteOptions& opt = {});

// Writes the payload of unchanged rows one at a time, without holding them (a
// server's result sets): the text write() gives for a table of those columns
// and rows. Each row gives one call a column, in column order; a value that is
// not of the column's own kind is converted as MemTable::setValue converts it.
class RowWriter {
public:
    // buffer: storage to write into (its text is dropped), for a caller that keeps large buffers.
    RowWriter(const QString& tableName, const std::vector<Column>& columns, const WriteOptions& opt = {},
              std::string buffer = {});
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void beginRow();
    void null();
    void integer(std::int64_t v);             // Boolean columns: 0 is false
    void real(double v);
    void text(const char* utf8, size_t n);    // as QString::fromUtf8 reads it
    void decimal(const char* number, size_t n);   // a number's text, as a table stores it in a decimal column
    void date(const QDate& d);                // as a table stores a QDate
    void dateTime(const QDate& d, const QTime& t);  // as a table stores that QDateTime (no zone)
    void value(const QVariant& v);            // anything, as a table stores it
    void endRow();

    qsizetype size() const;                   // bytes written so far
    std::string finish();                     // the payload; the writer is done

private:
    void writeStored(std::int64_t v);  // the column's own stored number
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vrn::fdbs
