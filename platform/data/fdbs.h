#pragma once
// The result-set payload: the JSON dataset storage format (root "FDBS").

#include "memtable.h"

#include <QByteArray>
#include <QString>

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

} // namespace vrn::fdbs
