#pragma once
// The rows of a result set held packed and read back a batch at a time, for
// print jobs of tens of thousands of labels: no table of all the rows exists.
// Filled from the payload (the JSON dataset storage format) as it arrives: the
// part before the rows is read for the columns, each row is kept as its checked
// JSON text, a few hundred to a batch, and batches past the first megabytes are
// compressed. Reading decodes one batch into a table and keeps the last two.
// Filling and reading may happen on different threads, one after the other.

#include "memtable.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vrn {

class PackedRows {
public:
    // plainBytes: batch text kept as it came before batches are compressed (a
    // job of a few thousand labels is not compressed at all).
    explicit PackedRows(int batchRows = 256, qsizetype plainBytes = 1024 * 1024);
    ~PackedRows();
    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;

    void clear();   // empty and closed, as made
    // The payload's next bytes; false when it is malformed (error() says why).
    bool feed(const char* data, qsizetype size);
    // After the last bytes: false when the payload is malformed or incomplete.
    bool finish();
    QString error() const { return error_; }

    // The columns are known (after finish).
    bool isActive() const { return active_; }
    const MemTable& columns() const { return columns_; }   // no rows
    int rowCount() const { return rowCount_; }
    // Row r's value of column c as MemTable::value gives it; invalid when out of range.
    QVariant value(int row, int column) const;
    // The table of the batch holding row, and the batch's first row (nullptr when
    // out of range). It stays valid until two other batches have been read.
    const MemTable* batchOf(int row, int* firstRow) const;
    // Runs on each batch as it is read back, before its values are used
    // (pictures of its rows). Not kept from one read of a batch to the next.
    void setBatchHook(std::function<void(MemTable& batch)> hook) { hook_ = std::move(hook); }
    // Bytes held for the rows (their buffers), for tests and benchmarks.
    qsizetype packedBytes() const;

private:
    struct Batch {
        int first = 0, rows = 0;
        QByteArray text;          // "{row},{row}...", compressed when packed
        bool packed = false;
    };
    struct Frame;
    bool fail(const QString& why);
    bool openValue(bool object);
    bool closeValue(bool object);
    bool endRow();
    bool sealBatch();
    bool readColumns();

    int batchRows_;
    qsizetype plainLimit_;
    QString error_;
    bool failed_ = false, finished_ = false, active_ = false;
    // Scanning
    std::vector<Frame> stack_;
    enum class Phase { Header, Rows, After, Whole } phase_ = Phase::Header;
    bool inString_ = false, escape_ = false;
    bool ended_ = false;          // the payload's value is complete
    bool inKey_ = false;
    QByteArray key_;              // the last member name at the levels that matter
    bool sawColumns_ = false;
    QByteArray header_;           // the payload up to the rows
    QByteArray closers_;          // what closes it after "[rows]"
    QByteArray whole_;            // a payload that must be read whole
    QByteArray rows_;             // the batch being filled
    int batchFill_ = 0;
    qsizetype rowStart_ = -1;     // where the row being read starts in rows_
    qsizetype plainBytes_ = 0;    // batch text kept uncompressed so far
    // Result
    MemTable columns_;
    std::vector<Batch> batches_;
    int rowCount_ = 0;
    std::unique_ptr<MemTable> whole_table_;
    std::function<void(MemTable&)> hook_;
    // Reading
    struct Decoded {
        int batch = -1;
        std::unique_ptr<MemTable> table;
    };
    mutable Decoded decoded_[2];
    mutable int nextSlot_ = 0;
};

} // namespace vrn
