#pragma once
// Storage of MemTable, shared with the FDBS codec so it can load and write
// cells without going through QVariant. Internal to the data library.

#include "platform/data/memtable.h"

#include <QHash>

#include <cstdint>
#include <string>
#include <vector>

namespace vrn {

// How a column's cells are held.
//   Num:    int64 — integers, Boolean (0/1), Date (Julian day), Time (ms of the
//           day), DateTime/DateTimeStamp (Julian day * 86400000 + ms of the day)
//   Real:   double
//   Text16: UTF-16 in one arena per column
//   Bytes:  bytes in one arena per column (decimal text, blobs)
enum class Storage : std::uint8_t { Num, Real, Text16, Bytes };

Storage storageOf(FieldType t);

constexpr std::int64_t kMsPerDay = 86400000;

struct Span {
    std::uint32_t off = 0;
    std::uint32_t len = 0;
};

struct ColumnData {
    Storage kind = Storage::Text16;
    std::vector<std::int64_t> num;
    std::vector<double> real;
    std::vector<Span> span;
    std::vector<char16_t> text;
    std::vector<char> bytes;
    std::vector<std::uint64_t> nulls; // bit set: the cell is null

    bool isNull(std::int32_t slot) const { return (nulls[size_t(slot) >> 6] >> (slot & 63)) & 1; }
    void setNull(std::int32_t slot, bool n)
    {
        auto& w = nulls[size_t(slot) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (slot & 63);
        w = n ? (w | bit) : (w & ~bit);
    }
    void reserve(size_t slotCount);
    void addSlot(size_t slotIndex); // a null cell
    void copyCell(std::int32_t from, std::int32_t to);
    void setText(std::int32_t slot, const char16_t* s, size_t n);
    void setBytes(std::int32_t slot, const char* s, size_t n);
    size_t memory() const;
};

struct RowRec {
    std::int32_t cur = -1;  // slot of the current version (-1: none)
    std::int32_t orig = -1; // slot of the original version (-1: inserted row)
    RowState state = RowState::Unchanged;
    bool gone = false;      // an inserted row that was deleted again
    std::uint64_t seq = 0;  // place in the journal of changes (0: unchanged)
    std::int64_t rowId = -1;
};

struct MemTable::Impl {
    QString name;
    bool active = false;
    std::vector<Column> cols;
    std::vector<ColumnData> data;
    QHash<QString, int> index; // lower-case name -> column
    std::vector<RowRec> rows;  // every row, deleted ones included, in order
    std::vector<std::int32_t> visible; // rows that are not deleted
    std::int32_t slotCount = 0;
    int current = -1;
    bool eof = true;
    std::uint64_t nextSeq = 1;

    std::int32_t newSlot();
    std::int32_t cloneSlot(std::int32_t from);
    void rebuildVisible();
    void resetRows();
    void rebuildIndex();
    const RowRec& rec(int row) const { return rows[size_t(visible[size_t(row)])]; }
    RowRec& rec(int row) { return rows[size_t(visible[size_t(row)])]; }

    QVariant cell(std::int32_t slot, int col) const;
    QString cellText(std::int32_t slot, int col) const;
    // Converts v to the column's type and stores it; false when it does not convert.
    bool store(std::int32_t slot, int col, const QVariant& v);
};

struct MemTableAccess {
    static MemTable::Impl& impl(MemTable& t) { return *t.d; }
    static const MemTable::Impl& impl(const MemTable& t) { return *t.d; }
};

// Exact decimal text in the form a JSON number takes; empty when the text is
// not a number.
QString normalizeDecimal(const QString& s);

} // namespace vrn
