/*
 * Splits a JSON payload, fed in pieces of any size, into the text before the rows, batches of row
 * text and the brackets that close it. feed() follows strings and nesting byte by byte;
 * openValue() and closeValue() keep the stack of levels and steer phase_, and endRow() and
 * sealBatch() turn checked rows into batches. A batch is read back by setting its text between
 * header_ and closers_, which makes a small complete payload for fdbs::read(). Payloads whose rows
 * cannot be streamed are read into one table by finish(). The order is feed(), then finish(), then
 * reading; clear() starts over.
 */
#include "platform/data/packedrows.h"

#include "platform/data/fdbs.h"
#include "platform/data/jsonlexer.h"

#include <algorithm>

namespace vrn {

using detail::ieq;

namespace {

constexpr size_t kMaxDepth = 256;

std::string_view view(const QByteArray& b) { return std::string_view(b.constData(), size_t(b.size())); }

// A "RowState" member anywhere in the rows (names are read case-insensitively).
bool mentionsRowState(const QByteArray& text)
{
    static constexpr std::string_view kName = "\"rowstate\"";
    const std::string_view t = view(text);
    // A hit inside a string value does no harm: sealBatch() then merely counts that batch by
    // reading it.
    for (size_t at = t.find('"'); at != std::string_view::npos && at + kName.size() <= t.size(); at = t.find('"', at + 1))
        if (ieq(t.substr(at, kName.size()), kName))
            return true;
    return false;
}

} // namespace

// A level of the payload: which part of the format it is decides what is kept.
struct PackedRows::Frame {
    // The roles from Root to Row form one path down the payload, each reached only from the one
    // before it. Anything off that path is Other, and so is all that lies below it.
    enum class Role { Other, Root, Fdbs, Manager, TableList, Table, RowList, Row };
    bool object = false;
    bool expectKey = false;
    // Commas seen at this level, which is the position of the current element in a list.
    int index = 0;
    Role role = Role::Other;
};

// At least one row to a batch: endRow() compares the count after adding to it, so a limit of 0
// would never be met.
PackedRows::PackedRows(int batchRows, qsizetype plainBytes) : batchRows_(std::max(1, batchRows)), plainLimit_(plainBytes) {}
PackedRows::~PackedRows() = default;

void PackedRows::clear()
{
    // The batch size, the plain text limit and the hook survive. Tables handed out by batchOf()
    // are destroyed here.
    error_.clear();
    failed_ = finished_ = active_ = false;
    stack_.clear();
    phase_ = Phase::Header;
    inString_ = escape_ = inKey_ = sawColumns_ = ended_ = false;
    key_.clear();
    header_.clear();
    closers_.clear();
    whole_.clear();
    rows_.clear();
    batchFill_ = 0;
    rowStart_ = -1;
    plainBytes_ = 0;
    columns_.clear();
    batches_.clear();
    rowCount_ = 0;
    whole_table_.reset();
    for (Decoded& d : decoded_)
        d = Decoded();
    nextSlot_ = 0;
}

bool PackedRows::fail(const QString& why)
{
    // The first reason is kept; later failures do not overwrite it.
    if (!failed_)
        error_ = why;
    failed_ = true;
    return false;
}

bool PackedRows::readColumns()
{
    // header_ stops right after the colon of the row list's name, so an empty list and the closers
    // complete it.
    const QByteArray doc = header_ + "[]" + closers_;
    const fdbs::ReadResult r = fdbs::read(doc, columns_);
    return r.ok || fail(r.error);
}

bool PackedRows::openValue(bool object)
{
    using Role = Frame::Role;
    if (stack_.size() >= kMaxDepth)
        return fail(QStringLiteral("nesting too deep"));
    Frame f;
    f.object = object;
    f.expectKey = object;
    if (stack_.empty()) {
        f.role = object ? Role::Root : Role::Other;
    } else {
        const Frame& up = stack_.back();
        // key_ still names the value being opened: member names inside levels of role Other do not
        // overwrite it.
        const std::string_view key = view(key_);
        switch (up.role) {
        case Role::Root: if (object && ieq(key, "FDBS")) f.role = Role::Fdbs; break;
        case Role::Fdbs: if (object && ieq(key, "Manager")) f.role = Role::Manager; break;
        case Role::Manager: if (!object && ieq(key, "TableList")) f.role = Role::TableList; break;
        // Only the first table of the list is followed; later ones stay Other.
        case Role::TableList: if (object && up.index == 0) f.role = Role::Table; break;
        case Role::Table:
            if (!ieq(key, "RowList") || phase_ != Phase::Header)
                break;
            if (object || !sawColumns_) {
                // Rows before their columns (or not a list): read the payload whole.
                phase_ = Phase::Whole;
                // The opening bracket is not in header_ yet. feed() adds it once this returns, by
                // then to whole_, and the remaining bytes follow it there.
                whole_ = std::move(header_);
                header_.clear();
                break;
            }
            f.role = Role::RowList;
            // The row list itself is not on the stack yet. Walking from the innermost level out,
            // an object in a list in three nested objects gives "}]}}}".
            for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
                closers_.append(it->object ? '}' : ']');
            if (!readColumns())
                return false;
            phase_ = Phase::Rows;
            break;
        case Role::RowList:
            if (!object)
                return fail(QStringLiteral("a row is not an object"));
            f.role = Role::Row;
            // The payload's own commas and blanks between rows are not kept, so the separator is
            // written here, ahead of rowStart_, and stays out of the row's check.
            if (batchFill_ > 0)
                rows_.append(',');
            rowStart_ = rows_.size();
            break;
        default:
            break;
        }
    }
    stack_.push_back(f);
    return true;
}

bool PackedRows::endRow()
{
    // The scanner follows only strings and nesting. The lexer checks the row's full syntax here,
    // which batchOf() relies on when it ignores the result of its read.
    detail::Lexer lx(rows_.constData() + rowStart_, rows_.constData() + rows_.size());
    if (!lx.skipValue() || !lx.atEnd())
        return fail(QStringLiteral("malformed row"));
    rowStart_ = -1;
    if (++batchFill_ == batchRows_)
        return sealBatch();
    return true;
}

bool PackedRows::sealBatch()
{
    if (batchFill_ == 0)
        return true;
    Batch b;
    b.first = rowCount_;
    b.rows = batchFill_;
    if (mentionsRowState(rows_)) {
        // Deleted rows are not rows of the table: count what a read shows.
        MemTable t;
        const fdbs::ReadResult r = fdbs::read(header_ + '[' + rows_ + ']' + closers_, t);
        if (!r.ok)
            return fail(r.error);
        b.rows = t.rowCount();
    }
    // With a limit of 1048576 and batches of 100000 bytes, ten stay plain and the eleventh, which
    // would make 1100000, is compressed. A later batch small enough to fit the remainder is still
    // kept plain.
    if (plainBytes_ + rows_.size() <= plainLimit_) {
        plainBytes_ += rows_.size();
        b.text = QByteArray(rows_.constData(), rows_.size());   // its size, not the buffer's
    } else {
        b.text = qCompress(rows_, 1);
        b.text.squeeze();   // the compressor's buffer is as large as the text it took
        b.packed = true;
    }
    rows_.resize(0);   // the buffer is kept for the next batch
    batchFill_ = 0;
    // A batch with only deleted rows is dropped, so no two kept batches start at the same row and
    // batchOf() can search by first row.
    if (b.rows > 0) {
        rowCount_ += b.rows;
        batches_.push_back(std::move(b));
    }
    return true;
}

bool PackedRows::closeValue(bool object)
{
    using Role = Frame::Role;
    if (stack_.empty())
        return fail(QStringLiteral("text after the end of the payload"));
    if (stack_.back().object != object)
        return fail(QStringLiteral("malformed JSON"));
    const Role role = stack_.back().role;
    stack_.pop_back();
    ended_ = stack_.empty();
    if (role == Role::Row)
        return endRow();
    if (role == Role::RowList) {
        // What follows the row list is still scanned for nesting but no longer stored. The last
        // batch is usually short and is sealed here.
        phase_ = Phase::After;
        return sealBatch();
    }
    return true;
}

bool PackedRows::feed(const char* data, qsizetype size)
{
    using Role = Frame::Role;
    if (failed_)
        return false;
    if (finished_)
        return fail(QStringLiteral("text after the end of the payload"));
    // The scan state lives in members, so a piece may end anywhere, even between a backslash and
    // the byte it escapes.
    const char* p = data;
    const char* const e = data + size;
    auto keep = [&](const char* from, qsizetype n) {
        switch (phase_) {
        case Phase::Header: header_.append(from, n); break;
        // Between rows rowStart_ is -1 and the bytes are dropped.
        case Phase::Rows: if (rowStart_ >= 0) rows_.append(from, n); break;
        case Phase::Whole: whole_.append(from, n); break;
        case Phase::After: break;
        }
    };
    while (p < e) {
        if (phase_ == Phase::Whole) {
            whole_.append(p, e - p);
            return true;
        }
        if (inString_) {
            // The byte after a backslash is taken unseen, so an escaped quote does not end the
            // string.
            if (escape_) {
                escape_ = false;
                if (inKey_)
                    key_.append(*p);
                keep(p++, 1);
                continue;
            }
            if (*p == '\\' || *p == '"') {
                if (*p == '\\')
                    escape_ = true;
                else
                    inString_ = inKey_ = false;
                keep(p++, 1);
                continue;
            }
            const char* q = p + 1;
            while (q < e && *q != '"' && *q != '\\')
                ++q;
            // The names compared with key_ have at most ten characters, so a key cut off at 32
            // bytes or more still matches none of them, and a huge name does not fill memory.
            if (inKey_ && key_.size() < 32)
                key_.append(p, std::min<qsizetype>(q - p, 32));
            keep(p, q - p);
            p = q;
            continue;
        }
        const char c = *p;
        Frame* top = stack_.empty() ? nullptr : &stack_.back();
        if (ended_ && c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\0')
            return fail(QStringLiteral("text after the end of the payload"));
        switch (c) {
        case '"': {
            inString_ = true;
            // A string in an object is a member name only until the colon; after it, the same
            // quote opens a value.
            const bool named = top && top->object && top->expectKey;
            inKey_ = named && (top->role == Role::Root || top->role == Role::Fdbs || top->role == Role::Manager
                               || top->role == Role::Table);
            if (inKey_)
                key_.clear();
            keep(p, 1);
            break;
        }
        case ':':
            if (top && top->object) {
                top->expectKey = false;
                if (top->role == Role::Table && ieq(view(key_), "ColumnList"))
                    sawColumns_ = true;
            }
            keep(p, 1);
            break;
        case ',':
            if (top) {
                ++top->index;
                top->expectKey = top->object;
            }
            keep(p, 1);
            break;
        case '{':
        case '[': {
            if (!openValue(c == '{'))
                return false;
            // The list of rows itself is not part of the kept header.
            if (stack_.back().role != Role::RowList)
                keep(p, 1);
            break;
        }
        case '}':
        case ']': {
            // Read before closeValue() pops the level. The closing bracket of a row has to be
            // stored first, because endRow() checks the row's complete text.
            const bool rowList = top && top->role == Role::RowList;
            if (!rowList)
                keep(p, 1);
            if (!closeValue(c == '}'))
                return false;
            break;
        }
        default:
            keep(p, 1);
            break;
        }
        ++p;
    }
    return true;
}

bool PackedRows::finish()
{
    if (failed_)
        return false;
    finished_ = true;
    if (phase_ == Phase::Header) {
        // No list of rows to stream: the payload is read as it stands.
        whole_ = std::move(header_);
        header_.clear();
        phase_ = Phase::Whole;
    }
    if (phase_ == Phase::Whole) {
        whole_table_ = std::make_unique<MemTable>();
        const fdbs::ReadResult r = fdbs::read(whole_, *whole_table_);
        whole_.clear();
        if (!r.ok)
            return fail(r.error);
        // columns_ gets the same columns without rows, so columns() answers alike on both roads.
        for (const Column& c : whole_table_->columns())
            columns_.addColumn(c);
        columns_.open();
        rowCount_ = whole_table_->rowCount();
        active_ = whole_table_->isActive();
        return true;
    }
    // A payload cut short leaves a level or a string open.
    if (!stack_.empty() || inString_ || phase_ != Phase::After)
        return fail(QStringLiteral("the payload ended early"));
    active_ = columns_.isActive();
    return true;
}

const MemTable* PackedRows::batchOf(int row, int* firstRow) const
{
    if (row < 0 || row >= rowCount_)
        return nullptr;
    if (whole_table_) {
        *firstRow = 0;
        return whole_table_.get();
    }
    // Finds the last batch that starts at or before row: with batches starting at 0, 256 and 512,
    // row 300 stops at the third and gives index 1, where it is row 44.
    const auto it = std::upper_bound(batches_.begin(), batches_.end(), row,
                                     [](int r, const Batch& b) { return r < b.first; });
    const int index = int(it - batches_.begin()) - 1;
    const Batch& b = batches_[size_t(index)];
    *firstRow = b.first;
    for (const Decoded& d : decoded_)
        if (d.batch == index)
            return d.table.get();
    Decoded& slot = decoded_[nextSlot_];
    // The slots are refilled in turn and a hit does not change the turn, so a table survives the
    // next decode and is overwritten by the one after. This writes to members although the method
    // is const, so two threads must not read at once.
    nextSlot_ = (nextSlot_ + 1) % 2;
    // The slot matches no batch while it is being refilled, and is marked only once the hook has
    // run.
    slot.batch = -1;
    if (!slot.table)
        slot.table = std::make_unique<MemTable>();
    const QByteArray text = b.packed ? qUncompress(b.text) : b.text;
    // The rows were checked as they came: reading them back does not fail.
    fdbs::read(header_ + '[' + text + ']' + closers_, *slot.table);
    if (hook_)
        hook_(*slot.table);
    slot.batch = index;
    return slot.table.get();
}

QVariant PackedRows::value(int row, int column) const
{
    int first = 0;
    const MemTable* t = batchOf(row, &first);
    return t ? t->value(row - first, column) : QVariant();
}

qsizetype PackedRows::packedBytes() const
{
    // Buffers are counted by capacity, not by used size. Decoded tables are left out.
    qsizetype n = header_.capacity();
    for (const Batch& b : batches_)
        n += b.text.capacity();
    return n;
}

} // namespace vrn
