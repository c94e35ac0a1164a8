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

// The same on text already trimmed, appended to out; false (out as it was) when
// it is no number: -?digits[.digits][e[+-]digits], written back as a valid JSON
// number: no '+', no leading zeros, a digit on both sides of the point. Trailing
// zeros stay: "12.30" is what was given.
template <class Ch>
bool appendNormalizedDecimal(std::string& out, const Ch* s, size_t n)
{
    size_t i = 0;
    auto digits = [&](size_t* from) {
        *from = i;
        while (i < n && s[i] >= Ch('0') && s[i] <= Ch('9')) ++i;
        return i - *from;
    };
    bool neg = false;
    if (i < n && (s[i] == Ch('-') || s[i] == Ch('+'))) neg = s[i++] == Ch('-');
    size_t w0 = 0, f0 = 0, e0 = 0;
    const size_t wn = digits(&w0);
    size_t fn = 0;
    bool point = false;
    if (i < n && s[i] == Ch('.')) {
        ++i;
        point = true;
        fn = digits(&f0);
    }
    if (wn == 0 && fn == 0) return false;
    bool exp = false, expNeg = false;
    size_t en = 0;
    if (i < n && (s[i] == Ch('e') || s[i] == Ch('E'))) {
        ++i;
        exp = true;
        if (i < n && (s[i] == Ch('-') || s[i] == Ch('+'))) expNeg = s[i++] == Ch('-');
        en = digits(&e0);
        if (en == 0) return false;
    }
    if (i != n) return false;
    size_t z = 0;
    while (z + 1 < wn && s[w0 + z] == Ch('0')) ++z;
    if (neg) out.push_back('-');
    if (wn == z) out.push_back('0');
    for (size_t k = w0 + z; k < w0 + wn; ++k) out.push_back(char(s[k]));
    if (point && fn) {
        out.push_back('.');
        for (size_t k = f0; k < f0 + fn; ++k) out.push_back(char(s[k]));
    }
    if (exp) {
        out.push_back('e');
        if (expNeg) out.push_back('-');
        for (size_t k = e0; k < e0 + en; ++k) out.push_back(char(s[k]));
    }
    return true;
}

} // namespace vrn
