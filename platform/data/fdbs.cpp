/*
 * Reads a table from its FDBS JSON payload into a column-wise MemTable and writes such payloads.
 * Reader goes through the whole text once, collecting columns and journal and noting where the row
 * list starts; build then reads the rows from there, straight into the column storage. The first
 * error is thrown as Fail, and run turns it into an empty table with a message. Writer holds the
 * growing output for write, which dumps a whole table, and for RowWriter. A RowWriter needs
 * beginRow, one cell call per column in column order, then endRow for each row, and finish once at
 * the end.
 */
#include "platform/data/fdbs.h"

#include "platform/data/jsonlexer.h"
#include "platform/data/memtable_p.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <string>
#include <unordered_map>

namespace vrn::fdbs {

using detail::ieq;
using detail::Lexer;
using detail::Tok;

namespace {

// ---- reading ---------------------------------------------------------------

struct Fail {
    // Thrown while Reader parses and caught in Reader::run, where the text becomes
    // ReadResult::error.
    QString why;
};

// How one column's JSON value is turned into its cell.
enum class Load : std::uint8_t { Int, UInt, Bool, Date, Time, DateTime, Real, Decimal, Blob, Text };

// Narrow types are asked for ahead of the broader predicates, so that a type which fits both gets
// its own way of loading. What no test claims is loaded as text.
Load loadOf(FieldType t)
{
    if (t == FieldType::UInt64) return Load::UInt;
    if (isIntegerType(t)) return Load::Int;
    if (t == FieldType::Boolean) return Load::Bool;
    if (t == FieldType::Date) return Load::Date;
    if (t == FieldType::Time) return Load::Time;
    if (isDateTimeType(t)) return Load::DateTime;
    if (isFloatType(t)) return Load::Real;
    if (isDecimalType(t)) return Load::Decimal;
    if (isBlobType(t)) return Load::Blob;
    return Load::Text;
}

int hexNibble(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Not a hex digit; the blob loader drops the whole cell on it.
    return -1;
}

// Digits of a date or time text, separators dropped ("20071229T000000",
// "2007-12-29 00:00:00" and "000000" all work). At most 17 digits kept.
int digitsOf(std::string_view s, char* out)
{
    int n = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // An eighteenth digit fails instead of being cut off. Callers pass a 17-character
            // buffer, enough for yyyymmddhhnnsszzz.
            if (n == 17) return -1;
            out[n++] = c;
        } else if (c != 'T' && c != 't' && c != '-' && c != ':' && c != ' ' && c != '.' && c != '/') {
            // A character that is neither digit nor separator, such as a zone letter or a plus
            // sign, makes the whole text invalid. Where the separators stand is not checked.
            return -1;
        }
    }
    return n;
}

// Expects n characters that are known to be digits, as digitsOf leaves them.
int num(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

// Julian day number of a Gregorian date (days since 4713 BC), as QDate counts it.
bool julianDay(int y, int m, int d, std::int64_t& jd)
{
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Checked by month, so 29 February passes in leap years alone: 2000 qualifies through the 400
    // rule, 1900 does not.
    if (d > mdays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    // Counts the year from March, with January and February as months 10 and 11 of the year
    // before, so the leap day comes last and does not shift other months.
    const int a = (14 - m) / 12;
    const std::int64_t yy = std::int64_t(y) + 4800 - a;
    const int mm = m + 12 * a - 3;
    // For 2000-01-01, yy is 6799 and mm is 10, so the sum is 1 + 306 + 2481635 + 1699 - 67 + 16 -
    // 32045 = 2451545. The term with 153 gives the days in the months before mm.
    jd = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    return true;
}

bool parseDateDigits(const char* dg, int n, std::int64_t& jd)
{
    if (n < 8) return false;
    // Uses the first eight digits, yyyymmdd; what follows is left to the caller.
    return julianDay(num(dg, 4), num(dg + 4, 2), num(dg + 6, 2), jd);
}

bool parseTimeDigits(const char* dg, int n, std::int64_t& ms)
{
    // The lengths stand for hhnn, hhnnss and hhnnsszzz. They are also what remains of 12, 14 and
    // 17 digits once the eight of the date are taken off.
    if (n != 4 && n != 6 && n != 9) return false;
    const int h = num(dg, 2), mi = num(dg + 2, 2), s = n >= 6 ? num(dg + 4, 2) : 0, z = n == 9 ? num(dg + 6, 3) : 0;
    if (h > 23 || mi > 59 || s > 59) return false;
    // Milliseconds since midnight: "010203" is ((1 * 60 + 2) * 60 + 3) * 1000 = 3723000.
    ms = ((h * 60 + mi) * 60 + s) * 1000 + z;
    return true;
}

// Good for one run, because the members gather what the first pass finds. It keeps a reference to
// the caller's bytes and pointers into them, so these must stay alive and unchanged until run
// returns.
class Reader {
public:
    explicit Reader(const QByteArray& json) : json_(json) {}

    ReadResult run(MemTable& table)
    {
        ReadResult res;
        const char* b = json_.constData();
        const char* e = b + json_.size();
        // A UTF-8 byte order mark is not part of the JSON and is stepped over.
        if (e - b >= 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB
            && static_cast<unsigned char>(b[2]) == 0xBF)
            b += 3;
        Lexer lx(b, e);
        // Old content goes before parsing starts, and the catch clears again, so a failed read
        // leaves an empty table and not half a one.
        table.clear();
        try {
            bool sawRoot = false;
            object(lx, 0, [&](std::string_view key) {
                if (ieq(key, "FDBS")) {
                    sawRoot = true;
                    fdbsObject(lx);
                } else {
                    skip(lx);
                }
            });
            // Zero bytes and white space after the root object are accepted; other trailing text
            // makes the read fail.
            while (lx.pos() < e && (*lx.pos() == '\0' || *lx.pos() == ' ' || *lx.pos() == '\r' || *lx.pos() == '\n'
                                    || *lx.pos() == '\t'))
                lx.seek(lx.pos() + 1);
            if (lx.pos() != e) throw Fail{QStringLiteral("text after the end of the payload")};
            if (!sawRoot) throw Fail{QStringLiteral("no FDBS root")};
            if (!sawTable_) throw Fail{QStringLiteral("no table in the TableList")};
            // Comes after the checks, so rows are stored only from a payload whose outer structure
            // has been read to the end.
            build(table, b, e);
        } catch (const Fail& f) {
            table.clear();
            res.error = f.why;
            return res;
        }
        res.ok = true;
        res.version = version_;
        return res;
    }

private:
    [[noreturn]] static void bad(const char* why) { throw Fail{QString::fromLatin1(why)}; }

    static void skip(Lexer& lx)
    {
        // Steps over a value of any kind. Unknown members pass through here, so a payload may hold
        // more than is understood.
        if (!lx.skipValue()) bad("malformed JSON");
    }

    // Walks the members of an object and calls member with each name. The callback must consume
    // exactly the value, or the test for the next comma fails. The depth is given by the caller as
    // a fixed number for its level.
    template <class F>
    static void object(Lexer& lx, int depth, F&& member)
    {
        if (depth > Lexer::kMaxDepth) bad("nesting too deep");
        if (!lx.eat('{')) bad("object expected");
        if (lx.eat('}')) return;
        std::string keyBuf;
        do {
            // Views the payload, or keyBuf when the name has escapes. It is good until the next
            // member, so a name to be kept has to be copied.
            std::string_view raw;
            bool esc;
            if (!lx.rawString(raw, esc)) bad("member name expected");
            if (esc) {
                keyBuf = detail::decodeUtf8(raw, esc);
                raw = keyBuf;
            }
            if (!lx.eat(':')) bad("':' expected");
            member(raw);
        } while (lx.eat(','));
        if (!lx.eat('}')) bad("'}' expected");
    }

    template <class F>
    static void array(Lexer& lx, F&& element)
    {
        // A null in place of a list counts as an empty list.
        if (lx.peekValue() == Tok::Null) {
            lx.literal("null");
            return;
        }
        if (!lx.eat('[')) bad("array expected");
        if (lx.eat(']')) return;
        int i = 0;
        do {
            // The callback gets the position, which manager uses to pick out the first table, and
            // must consume the element.
            element(i++);
        } while (lx.eat(','));
        if (!lx.eat(']')) bad("']' expected");
    }

    static QString string(Lexer& lx)
    {
        std::string_view raw;
        bool esc;
        const Tok t = lx.peekValue();
        if (t == Tok::String) {
            if (!lx.rawString(raw, esc)) bad("malformed string");
            return detail::decodeString(raw, esc);
        }
        if (t == Tok::Number) {
            lx.number(raw);
            // A number is taken by its literal text, so a name written as a bare number still
            // works. Kinds other than string and number give an empty text.
            return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
        }
        skip(lx);
        return {};
    }

    static std::int64_t integer(Lexer& lx)
    {
        std::string_view raw;
        bool esc;
        const Tok t = lx.peekValue();
        if (t == Tok::Number) {
            lx.number(raw);
        } else if (t == Tok::String) {
            lx.rawString(raw, esc);
        } else {
            skip(lx);
            return 0;
        }
        std::int64_t v = 0;
        // Text without a leading integer or beyond 64 bits takes the detour through double. The
        // range test there keeps the cast defined and yields 0 for what does not fit.
        if (std::from_chars(raw.data(), raw.data() + raw.size(), v).ec != std::errc()) {
            double d = 0;
            std::from_chars(raw.data(), raw.data() + raw.size(), d);
            v = std::isfinite(d) && std::fabs(d) < 9e18 ? std::int64_t(d) : 0;
        }
        return v;
    }

    static bool boolean(Lexer& lx)
    {
        switch (lx.peekValue()) {
        case Tok::True: lx.literal("true"); return true;
        case Tok::False: lx.literal("false"); return false;
        case Tok::Number: return integer(lx) != 0;
        // Among strings, "true" in any letter case counts as true and everything else as false.
        case Tok::String: return string(lx).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        default: skip(lx); return false;
        }
    }

    void fdbsObject(Lexer& lx)
    {
        object(lx, 1, [&](std::string_view key) {
            if (ieq(key, "Version")) version_ = int(integer(lx));
            else if (ieq(key, "Manager")) manager(lx);
            else skip(lx);
        });
    }

    void manager(Lexer& lx)
    {
        object(lx, 2, [&](std::string_view key) {
            if (ieq(key, "TableList")) {
                array(lx, [&](int i) {
                    // Only the first table of the list is loaded; later entries are parsed over,
                    // as is a first entry that is not an object.
                    if (i == 0 && lx.peekValue() == Tok::ObjBegin) tableObject(lx);
                    else skip(lx);
                });
            } else if (ieq(key, "UpdatesJournal")) {
                journal(lx);
            } else {
                skip(lx);
            }
        });
    }

    void tableObject(Lexer& lx)
    {
        // Set on entering the object, so that run can tell a table without members from a payload
        // without a table.
        sawTable_ = true;
        object(lx, 3, [&](std::string_view key) {
            if (ieq(key, "Name")) tableName_ = string(lx);
            else if (ieq(key, "TabID")) { tabId_ = integer(lx); hasTabId_ = true; }
            else if (ieq(key, "ColumnList")) array(lx, [&](int) { column(lx); });
            else if (ieq(key, "RowList")) {
                // Rows are read once the columns and the journal are known,
                // whatever order the members came in.
                lx.ws();
                // White space is passed first, so the pointer stands on the value itself.
                // inferColumns and build each start a new Lexer and seek to it.
                rowList_ = lx.pos();
                skip(lx);
            } else skip(lx);
        });
    }

    void column(Lexer& lx)
    {
        Column c;
        c.allowNull = false; // the flag is written only when set
        bool roOption = false;
        bool hasType = false;
        object(lx, 4, [&](std::string_view key) {
            if (ieq(key, "Name")) c.name = string(lx);
            else if (ieq(key, "DataType")) { c.type = fieldTypeFromName(string(lx)); hasType = true; }
            else if (ieq(key, "Size")) c.size = int(integer(lx));
            else if (ieq(key, "Precision")) c.precision = int(integer(lx));
            else if (ieq(key, "Scale")) c.scale = int(integer(lx));
            else if (ieq(key, "AllowNull")) c.allowNull = boolean(lx);
            else if (ieq(key, "ReadOnly")) c.readOnly = boolean(lx);
            else if (ieq(key, "OReadOnly")) roOption = boolean(lx);
            else if (ieq(key, "AutoInc")) c.autoInc = boolean(lx);
            else if (ieq(key, "OInKey")) c.inKey = boolean(lx);
            else if (ieq(key, "OriginTabName")) c.originTable = string(lx);
            else if (ieq(key, "OriginColName")) c.originColumn = string(lx);
            else skip(lx);
        });
        // A missing DataType is made Unknown explicitly and does not depend on what a fresh Column
        // holds.
        if (!hasType) c.type = FieldType::Unknown;
        // The attribute and the option are separate members in the payload; either of them makes
        // the column read-only.
        c.readOnly = c.readOnly || roOption;
        // Cells find their column by name, so a nameless column could never be filled, and the
        // payload is refused.
        if (c.name.isEmpty()) bad("column without a name");
        cols_.push_back(std::move(c));
    }

    void journal(Lexer& lx)
    {
        object(lx, 3, [&](std::string_view key) {
            if (!ieq(key, "Changes")) {
                skip(lx);
                return;
            }
            array(lx, [&](int) {
                // -1 stands for a missing member. applyJournal takes a missing TabID as matching
                // and finds no row for a missing RowID.
                std::int64_t tab = -1, row = -1;
                object(lx, 4, [&](std::string_view k) {
                    if (ieq(k, "TabID")) tab = integer(lx);
                    else if (ieq(k, "RowID")) row = integer(lx);
                    else skip(lx);
                });
                // The order of the entries is the order of the changes; a change number in an
                // entry is skipped like any other unknown member.
                journal_.emplace_back(tab, row);
            });
        });
    }

    // ---- rows ----

    // Without a ColumnList (a payload with its metadata trimmed) the columns
    // are taken from the row versions, in order of appearance.
    void inferColumns(const char* b, const char* e)
    {
        Lexer lx(b, e);
        lx.seek(rowList_);
        // Grows together with cols_, so one index serves both. The numeric kinds 2 to 4 ascend in
        // width, which the merging below relies on.
        std::vector<int> kinds; // 0 none, 1 bool, 2 int32, 3 int64, 4 decimal, 5 date-time, 6 text
        QHash<QString, int> seen;
        array(lx, [&](int) {
            object(lx, 4, [&](std::string_view key) {
                if (!ieq(key, "Original") && !ieq(key, "Current")) {
                    skip(lx);
                    return;
                }
                object(lx, 5, [&](std::string_view name) {
                    // The name has been unescaped by object() already, hence false for escapes.
                    const QString n = detail::decodeString(name, false);
                    // As in a column list: a column needs a name.
                    if (n.isEmpty()) bad("column without a name");
                    // Names that differ in case alone share one column, which keeps the spelling
                    // met first.
                    auto it = seen.find(n.toLower());
                    int idx;
                    if (it == seen.end()) {
                        idx = int(cols_.size());
                        seen.insert(n.toLower(), idx);
                        Column c;
                        c.name = n;
                        cols_.push_back(c);
                        kinds.push_back(0);
                    } else {
                        idx = *it;
                    }
                    int k = 0;
                    std::string_view raw;
                    bool esc;
                    switch (lx.peekValue()) {
                    case Tok::True: case Tok::False: k = 1; skip(lx); break;
                    case Tok::Number: {
                        lx.number(raw);
                        // A point or an exponent makes it a decimal rather than a double, so that
                        // no digits are lost.
                        if (raw.find_first_of(".eE") != std::string_view::npos) k = 4;
                        else {
                            std::int64_t v = 0;
                            std::from_chars(raw.data(), raw.data() + raw.size(), v);
                            k = (v >= INT32_MIN && v <= INT32_MAX) ? 2 : 3;
                        }
                        break;
                    }
                    case Tok::String: {
                        lx.rawString(raw, esc);
                        char dg[17];
                        // Only the exact shape of "20071229T000000" passes for a moment: 15
                        // characters, T at index 8 and 14 digits around it. Anything else is text.
                        const bool dt = raw.size() == 15 && raw[8] == 'T' && digitsOf(raw, dg) == 14;
                        k = dt ? 5 : 6;
                        break;
                    }
                    default: skip(lx); break;
                    }
                    int& cur = kinds[size_t(idx)];
                    // A null says nothing about the type and leaves the column as it was.
                    if (k == 0 || k == cur) return;
                    if (cur == 0) cur = k;
                    else if ((cur >= 2 && cur <= 4) && (k >= 2 && k <= 4)) cur = std::max(cur, k);
                    else cur = 6;
                });
            });
        });
        // Indexed by kind, so the order must follow the list at kinds. A column that had nothing
        // but nulls, kind 0, becomes text.
        static const FieldType types[] = {FieldType::WideString, FieldType::Boolean, FieldType::Int32, FieldType::Int64,
                                          FieldType::FmtBCD, FieldType::DateTime, FieldType::WideString};
        for (size_t i = 0; i < cols_.size(); ++i) cols_[i].type = types[kinds[i]];
    }

    // The order matters: columns first so that each has storage, then the lookup tables, then
    // rows, the journal, which refers to rows, and last the visible list and the cursor.
    void build(MemTable& table, const char* b, const char* e)
    {
        // Guessing from the rows is the last resort; a single declared column turns it off.
        if (cols_.empty() && rowList_) inferColumns(b, e);
        if (!tableName_.isEmpty()) table.setName(tableName_);
        for (const auto& c : cols_) table.addColumn(c);
        MemTable::Impl& d = MemTableAccess::impl(table);
        d.active = !cols_.empty();
        loads_.clear();
        names_.clear();
        for (const auto& c : cols_) {
            loads_.push_back(loadOf(c.type));
            const std::string n = c.name.toLower().toStdString();
            names_.push_back(n);
            // emplace keeps an entry that is already there, so of two columns with the same name
            // the lookup finds the first.
            byName_.emplace(n, int(names_.size() - 1));
        }
        if (rowList_) {
            Lexer lx(b, e);
            lx.seek(rowList_);
            rows(lx, d);
        }
        applyJournal(d);
        // The rows went straight into d.rows, so the visible list has to be made from them before
        // the cursor can be set.
        d.rebuildVisible();
        d.current = d.visible.empty() ? -1 : 0;
        d.eof = d.visible.empty();
        // Vectors grow by doubling; give back what the load did not use.
        auto trim = [](auto& v) {
            // Shrinking copies the data, so slack of up to an eighth plus 16 elements is left
            // alone.
            if (v.capacity() > v.size() + v.size() / 8 + 16) v.shrink_to_fit();
        };
        for (auto& c : d.data) {
            trim(c.num);
            trim(c.real);
            trim(c.span);
            trim(c.text);
            trim(c.bytes);
            trim(c.nulls);
        }
        trim(d.rows);
    }

    void rows(Lexer& lx, MemTable::Impl& d)
    {
        array(lx, [&](int) {
            RowRec r;
            // Slots of the two versions, -1 while the row has not shown that member.
            std::int32_t o = -1, c = -1;
            object(lx, 4, [&](std::string_view key) {
                if (ieq(key, "Original")) o = version(lx, d);
                else if (ieq(key, "Current")) c = version(lx, d);
                else if (ieq(key, "RowID")) r.rowId = integer(lx);
                else if (ieq(key, "RowState")) {
                    const QString s = string(lx);
                    if (s.compare(QLatin1String("Inserted"), Qt::CaseInsensitive) == 0) r.state = RowState::Inserted;
                    else if (s.compare(QLatin1String("Modified"), Qt::CaseInsensitive) == 0) r.state = RowState::Modified;
                    else if (s.compare(QLatin1String("Deleted"), Qt::CaseInsensitive) == 0) r.state = RowState::Deleted;
                    else r.state = RowState::Unchanged;
                } else skip(lx);
            });
            // A row without any version still becomes a row, with a fresh slot for its cells.
            if (o < 0 && c < 0) o = d.newSlot();
            switch (r.state) {
            // An unchanged row uses one slot as both current and original.
            case RowState::Unchanged: r.cur = r.orig = o >= 0 ? o : c; break;
            case RowState::Inserted: r.cur = c >= 0 ? c : o; r.orig = -1; break;
            case RowState::Modified:
            case RowState::Deleted:
                // When a changed row brings only one version, both sides point to it, so neither
                // index is left at -1.
                r.orig = o >= 0 ? o : c;
                r.cur = c >= 0 ? c : o;
                break;
            }
            d.rows.push_back(r);
        });
    }

    int findColumn(std::string_view key, int expected)
    {
        const int n = int(names_.size());
        // Cells usually come in column order, so the column after the last hit is tried before the
        // map is asked.
        if (expected < n && ieq(key, names_[size_t(expected)])) return expected;
        // A member reused as a buffer, so that a lookup does not allocate each time.
        lower_.assign(key.data(), key.size());
        bool ascii = true;
        for (auto& ch : lower_) {
            if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
            else if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
        }
        if (!ascii) { // CESU-8 names come out as UTF-8 here
            // Names beyond ASCII are lowered by QString, just as build made the keys of byName_;
            // lowering bytes would miss them.
            lower_ = detail::decodeString(key, false).toLower().toStdString();
        }
        auto it = byName_.find(lower_);
        return it == byName_.end() ? -1 : it->second;
    }

    std::int32_t version(Lexer& lx, MemTable::Impl& d)
    {
        // Every version takes a slot of its own, which is the same index in all columns.
        const std::int32_t slot = d.newSlot();
        int next = 0;
        object(lx, 5, [&](std::string_view key) {
            const int col = findColumn(key, next);
            if (col < 0) {
                skip(lx);
                return;
            }
            // Omitted cells put the guess off once and no more: after a hit on column 5, column 6
            // is expected next.
            next = col + 1;
            cell(lx, d.data[size_t(col)], loads_[size_t(col)], slot);
        });
        return slot;
    }

    void cell(Lexer& lx, ColumnData& c, Load load, std::int32_t slot)
    {
        std::string_view raw;
        bool esc = false;
        const Tok t = lx.peekValue();
        if (t == Tok::Null) {
            // Nothing is stored: the cell stays as newSlot made it, so a new slot has to start out
            // null.
            lx.literal("null");
            return;
        }
        if (t == Tok::ObjBegin || t == Tok::ArrBegin || t == Tok::Error || t == Tok::End) {
            // A nested object or array has no place in a cell and leaves it null; broken JSON
            // makes skip throw.
            skip(lx);
            return;
        }
        if (t == Tok::True || t == Tok::False) {
            const bool v = t == Tok::True;
            lx.literal(v ? "true" : "false");
            raw = v ? std::string_view("true") : std::string_view("false");
            // Booleans fit integer columns as 1 and 0 and text columns as words. For the remaining
            // types the cell stays null.
            if (load == Load::Bool || load == Load::Int || load == Load::UInt) {
                c.num[size_t(slot)] = v ? 1 : 0;
                c.setNull(slot, false);
            } else if (load == Load::Text) {
                setText(c, slot, v ? "True" : "False", false);
            }
            return;
        }
        if (t == Tok::Number) {
            if (!lx.number(raw)) bad("malformed number");
        } else if (!lx.rawString(raw, esc)) {
            bad("malformed string");
        }
        // Declared outside the branch because raw may point into it until the end of the function.
        // Text is left escaped here since setText decodes it.
        std::string unesc;
        if (esc && load != Load::Text) {
            unesc = detail::decodeUtf8(raw, true);
            raw = unesc;
        }
        switch (load) {
        case Load::Int:
        case Load::UInt: {
            std::int64_t v = 0;
            auto r = std::from_chars(raw.data(), raw.data() + raw.size(), v);
            // The integer must use up the whole text. "12.7" stops at the point, is read again as
            // a double and stored as 12.
            if (r.ec != std::errc() || r.ptr != raw.data() + raw.size()) {
                std::uint64_t u = 0;
                double dv = 0;
                auto ru = std::from_chars(raw.data(), raw.data() + raw.size(), u);
                if (load == Load::UInt && ru.ec == std::errc() && ru.ptr == raw.data() + raw.size()) {
                    // The 64 bits are kept in a signed number: 18446744073709551615 is held as -1,
                    // and writeCell casts it back.
                    v = std::int64_t(u);
                } else if (std::from_chars(raw.data(), raw.data() + raw.size(), dv).ec == std::errc() && std::isfinite(dv)
                           && std::fabs(dv) < 9.2e18) {
                    v = std::int64_t(dv);
                } else {
                    return; // not a number: null
                }
            }
            c.num[size_t(slot)] = v;
            c.setNull(slot, false);
            return;
        }
        case Load::Bool:
            // A string other than "true" or "t" in any case gives false, not null.
            c.num[size_t(slot)] = (ieq(raw, "true") || ieq(raw, "t") || (t == Tok::Number && raw != "0")) ? 1 : 0;
            c.setNull(slot, false);
            return;
        case Load::Date:
        case Load::Time:
        case Load::DateTime: {
            char dg[17];
            const int n = digitsOf(raw, dg);
            std::int64_t jd = 0, ms = 0;
            bool ok = false;
            if (load == Load::Date) {
                // A full moment is accepted for a date column and its time part dropped.
                ok = (n == 8 || n == 14 || n == 17) && parseDateDigits(dg, n, jd);
                if (ok) c.num[size_t(slot)] = jd;
            } else if (load == Load::Time) {
                ok = parseTimeDigits(dg, n, ms);
                // For a time column given a full moment, the digits after the eight of the date
                // are the time.
                if (!ok && (n == 14 || n == 17)) ok = parseTimeDigits(dg + 8, n - 8, ms);
                if (ok) c.num[size_t(slot)] = ms;
            } else {
                // Twelve digits are a moment without seconds; eight are a date alone, with ms
                // still 0 for midnight.
                ok = (n == 8 || n == 12 || n == 14 || n == 17) && parseDateDigits(dg, n, jd)
                    && (n == 8 || parseTimeDigits(dg + 8, n - 8, ms));
                // One number holds day and time, so moments compare as integers; writeCell divides
                // it again by kMsPerDay.
                if (ok) c.num[size_t(slot)] = jd * kMsPerDay + ms;
            }
            // Text that failed any test above, the empty one included, leaves the cell null.
            if (ok) c.setNull(slot, false);
            return;
        }
        case Load::Real: {
            double v = 0;
            auto r = std::from_chars(raw.data(), raw.data() + raw.size(), v);
            if (r.ec != std::errc()) return;
            c.real[size_t(slot)] = v;
            c.setNull(slot, false);
            return;
        }
        case Load::Decimal:
            if (t == Tok::String) {
                // Quoted decimals are brought to normal form, since writeCell puts the stored
                // characters out as a bare JSON number. An empty result means the text is no
                // number, and the cell stays null.
                const QByteArray norm = normalizeDecimal(QString::fromUtf8(raw.data(), qsizetype(raw.size()))).toLatin1();
                if (norm.isEmpty()) return;
                c.setBytes(slot, norm.constData(), size_t(norm.size()));
                return;
            }
            // A number literal is kept by its own characters and never passes through a double, so
            // all its digits survive.
            c.setBytes(slot, raw.data(), raw.size());
            return;
        case Load::Blob: {
            // Two hex digits make a byte, so an odd length is no valid blob and the cell stays
            // null.
            if (raw.size() % 2) return;
            // All cells of a column share one byte buffer; a cell is an offset and a length into
            // it.
            const size_t off = c.bytes.size();
            c.bytes.resize(off + raw.size() / 2);
            for (size_t i = 0; i < raw.size(); i += 2) {
                const int hi = hexNibble(raw[i]), lo = hexNibble(raw[i + 1]);
                if (hi < 0 || lo < 0) {
                    // Takes back the room added for this cell, so a bad digit leaves no stray
                    // bytes in the shared buffer.
                    c.bytes.resize(off);
                    return;
                }
                c.bytes[off + i / 2] = char((hi << 4) | lo);
            }
            c.span[size_t(slot)] = Span{std::uint32_t(off), std::uint32_t(raw.size() / 2)};
            c.setNull(slot, false);
            return;
        }
        case Load::Text:
            setText(c, slot, raw, esc);
            return;
        }
    }

    static void setText(ColumnData& c, std::int32_t slot, std::string_view raw, bool esc)
    {
        const size_t off = c.text.size();
        detail::appendUtf16(raw, esc, c.text);
        // The length is measured after decoding, because escapes and multi-byte characters change
        // the number of units.
        c.span[size_t(slot)] = Span{std::uint32_t(off), std::uint32_t(c.text.size() - off)};
        c.setNull(slot, false);
    }

    // The journal gives the order of the pending changes; changed rows it
    // does not name follow in row order.
    void applyJournal(MemTable::Impl& d)
    {
        // Numbers start at 1 because 0 marks a row that has none yet.
        std::uint64_t seq = 1;
        if (!journal_.empty()) {
            std::unordered_map<std::int64_t, size_t> byId;
            // Rows with a negative id cannot be named by the journal, and of rows sharing an id
            // the first is taken.
            for (size_t i = 0; i < d.rows.size(); ++i)
                if (d.rows[i].rowId >= 0) byId.emplace(d.rows[i].rowId, i);
            for (const auto& [tab, row] : journal_) {
                // Entries of other tables are passed over, but only if both this table and the
                // entry state an id.
                if (hasTabId_ && tab >= 0 && tab != tabId_) continue;
                auto it = byId.find(row);
                if (it == byId.end()) continue;
                RowRec& r = d.rows[it->second];
                // A row named more than once keeps the place of its first entry, and unchanged
                // rows get no number.
                if (r.state != RowState::Unchanged && r.seq == 0) r.seq = seq++;
            }
        }
        for (auto& r : d.rows)
            if (r.state != RowState::Unchanged && r.seq == 0) r.seq = seq++;
        // Later edits continue the numbering after the loaded changes.
        d.nextSeq = seq;
    }

    const QByteArray& json_;
    // Reported when the payload names no version.
    int version_ = 16;
    bool sawTable_ = false;
    QString tableName_;
    std::int64_t tabId_ = 0;
    bool hasTabId_ = false;
    std::vector<Column> cols_;
    // Points into the payload; null when the table has no RowList, and then no rows are read.
    const char* rowList_ = nullptr;
    std::vector<std::pair<std::int64_t, std::int64_t>> journal_;
    std::vector<Load> loads_;
    // Lower-case names, parallel to cols_ and loads_.
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> byName_;
    std::string lower_;
};

// ---- writing ---------------------------------------------------------------

class Writer {
public:
    // Open to the functions below, which append to it directly next to calling the helpers.
    std::string out;

    void raw(const char* s) { out.append(s); }
    // Writes the name without escaping, so it is for the fixed names of the format; column names
    // go through str.
    void key(const char* k)
    {
        out.push_back('"');
        out.append(k);
        out.append("\":");
    }
    void comma() { out.push_back(','); }

    // The platform's escapes: \" \\ \b \t \n \f \r, \u00XX for other control
    // characters, everything else as UTF-8.
    void str(const char16_t* s, size_t n)
    {
        out.push_back('"');
        for (size_t i = 0; i < n; ++i) {
            unsigned u = s[i];
            if (u < 0x80) {
                switch (u) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\b': out.append("\\b"); break;
                case '\t': out.append("\\t"); break;
                case '\n': out.append("\\n"); break;
                case '\f': out.append("\\f"); break;
                case '\r': out.append("\\r"); break;
                default:
                    if (u < 0x20) {
                        static const char* hex = "0123456789ABCDEF";
                        const char esc[6] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
                        out.append(esc, 6);
                    } else {
                        out.push_back(char(u));
                    }
                }
            } else if (u < 0x800) {
                out.push_back(char(0xC0 | (u >> 6)));
                out.push_back(char(0x80 | (u & 0x3F)));
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                const unsigned cp = 0x10000 + ((u - 0xD800) << 10) + (unsigned(s[i + 1]) - 0xDC00);
                ++i;
                out.push_back(char(0xF0 | (cp >> 18)));
                out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(char(0x80 | (cp & 0x3F)));
            } else {
                // Surrogates without a partner end here too and are written as three bytes each.
                out.push_back(char(0xE0 | (u >> 12)));
                out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                out.push_back(char(0x80 | (u & 0x3F)));
            }
        }
        out.push_back('"');
    }
    void str(const QString& s) { str(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }
    void integer(std::int64_t v)
    {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
    // A false flag is left out, and the reader takes a missing one as false. The leading comma
    // means a member must already stand before it in the object.
    void boolMember(const char* k, bool v)
    {
        if (!v) return;
        comma();
        key(k);
        raw("true");
    }
    // Zero is left out in the same way, with the same need for a member before it.
    void intMember(const char* k, std::int64_t v)
    {
        if (!v) return;
        comma();
        key(k);
        integer(v);
    }
    void strMember(const char* k, const QString& v)
    {
        if (v.isEmpty()) return;
        comma();
        key(k);
        str(v);
    }
};

// Two digits exactly, so v must lie between 0 and 99.
void pad2(std::string& o, int v)
{
    o.push_back(char('0' + v / 10));
    o.push_back(char('0' + v % 10));
}

// Writes one value in the form its column type asks for. The caller must have asked writable
// first, since nothing here looks at the null flag.
void writeCell(Writer& w, const MemTable::Impl& d, int col, std::int32_t slot)
{
    const ColumnData& c = d.data[size_t(col)];
    const FieldType t = d.cols[size_t(col)].type;
    switch (c.kind) {
    case Storage::Num: {
        const std::int64_t v = c.num[size_t(slot)];
        if (t == FieldType::Boolean) {
            w.raw(v ? "true" : "false");
        } else if (t == FieldType::UInt64) {
            char buf[24];
            // Undoes the signed storage, so values above the signed range come out positive again.
            auto r = std::to_chars(buf, buf + sizeof buf, std::uint64_t(v));
            w.out.append(buf, r.ptr);
        } else if (isIntegerType(t)) {
            w.integer(v);
        } else {
            // What remains of the numeric storage are dates, times and moments: "20071229",
            // "134501" and "20071229T134501".
            std::string& o = w.out;
            o.push_back('"');
            std::int64_t jd = v, ms = 0;
            if (t == FieldType::Time) {
                ms = v;
            } else if (t != FieldType::Date) {
                jd = v / kMsPerDay;
                ms = v % kMsPerDay;
                // Division rounds toward zero, so a moment before day 0 leaves a negative rest: -1
                // becomes day -1 with 86399999 ms.
                if (ms < 0) {
                    ms += kMsPerDay;
                    --jd;
                }
            }
            if (t != FieldType::Time) {
                int y, m, dd;
                QDate::fromJulianDay(jd).getDate(&y, &m, &dd);
                char buf[8];
                std::snprintf(buf, sizeof buf, "%04d", y);
                o.append(buf);
                pad2(o, m);
                pad2(o, dd);
                if (t != FieldType::Date) o.push_back('T');
            }
            if (t != FieldType::Date) {
                const int s = int(ms / 1000); // the format has no milliseconds
                pad2(o, s / 3600);
                pad2(o, s / 60 % 60);
                pad2(o, s % 60);
            }
            o.push_back('"');
        }
        return;
    }
    case Storage::Real: {
        const double v = c.real[size_t(slot)];
        char buf[32];
        // to_chars gives the shortest text that reads back as the same double and ignores the
        // locale. Its longest result is well under 32 characters.
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        w.out.append(buf, r.ptr);
        return;
    }
    case Storage::Bytes: {
        const Span s = c.span[size_t(slot)];
        if (isDecimalType(t)) {
            // The stored bytes are the number's own text, so they go out unquoted and unconverted.
            w.out.append(c.bytes.data() + s.off, s.len);
            return;
        }
        static const char* hex = "0123456789ABCDEF";
        w.out.push_back('"');
        for (std::uint32_t i = 0; i < s.len; ++i) {
            const auto b = static_cast<unsigned char>(c.bytes[s.off + i]);
            w.out.push_back(hex[b >> 4]);
            w.out.push_back(hex[b & 15]);
        }
        w.out.push_back('"');
        return;
    }
    case Storage::Text16: {
        const Span s = c.span[size_t(slot)];
        w.str(c.text.data() + s.off, s.len);
        return;
    }
    }
}

bool writable(const MemTable::Impl& d, int col, std::int32_t slot)
{
    const ColumnData& c = d.data[size_t(col)];
    if (c.isNull(slot)) return false; // null is never written
    // JSON has no form for NaN or infinity; such a cell is left out and reads back as null.
    return c.kind != Storage::Real || std::isfinite(c.real[size_t(slot)]);
}

// Appends one version as a member of an open row object, hence the comma in front. Cells that are
// not writable are left out, and a row of nulls gives an empty object.
void writeVersion(Writer& w, const MemTable::Impl& d, const char* name, std::int32_t slot)
{
    w.comma();
    w.key(name);
    w.out.push_back('{');
    bool first = true;
    for (int col = 0; col < int(d.cols.size()); ++col) {
        if (!writable(d, col, slot)) continue;
        if (!first) w.comma();
        first = false;
        w.str(d.cols[size_t(col)].name);
        w.out.push_back(':');
        writeCell(w, d, col, slot);
    }
    w.out.push_back('}');
}

// Optional members bring their own comma and are dropped when empty, zero or false, so they must
// follow the fixed ones at the start.
void writeColumn(Writer& w, const Column& c, int index)
{
    w.raw("{\"class\":\"Column\",\"Name\":");
    w.str(c.name);
    w.raw(",\"SourceName\":");
    w.str(c.name);
    w.raw(",\"SourceID\":");
    w.integer(index + 1);
    w.raw(",\"DataType\":");
    w.str(fieldTypeName(c.type));
    w.intMember("Precision", c.precision);
    w.intMember("Scale", c.scale);
    w.intMember("Size", c.size);
    // Large columns are marked BlobData and lose Searchable and OInWhere below; ByteString is
    // taken out so that it stays searchable.
    const bool blobData = isBlobType(c.type) && c.type != FieldType::ByteString;
    const bool memo = c.type == FieldType::Memo || c.type == FieldType::WideMemo || c.type == FieldType::XML
        || c.type == FieldType::HMemo || c.type == FieldType::WideHMemo;
    // Attribute flags, in the platform's order.
    w.boolMember("Searchable", !blobData && !memo);
    w.boolMember("AllowNull", c.allowNull);
    w.boolMember("BlobData", blobData || memo);
    w.boolMember("ReadOnly", c.readOnly);
    w.boolMember("AutoInc", c.autoInc);
    w.boolMember("Base", !c.originTable.isEmpty());
    // Option flags.
    w.boolMember("OAllowNull", c.allowNull);
    w.boolMember("OReadOnly", c.readOnly);
    w.boolMember("OInUpdate", !c.readOnly && !c.autoInc);
    w.boolMember("OInWhere", !blobData && !memo);
    w.boolMember("OInKey", c.inKey);
    w.strMember("OriginTabName", c.originTable);
    w.strMember("OriginColName", c.originColumn);
    w.intMember("SourcePrecision", c.precision);
    w.intMember("SourceScale", c.scale);
    w.intMember("SourceSize", c.size);
    w.out.push_back('}');
}

// Two spaces a level and a line break, as the platform's pretty printer; no
// blank after ':'.
std::string prettyPrint(const std::string& s)
{
    std::string o;
    o.reserve(s.size() * 2);
    int depth = 0;
    bool inStr = false;
    auto nl = [&] {
        o.push_back('\n');
        o.append(size_t(depth) * 2, ' ');
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inStr) {
            o.push_back(c);
            // An escape is copied as a pair, so that \" does not end the string.
            if (c == '\\' && i + 1 < s.size()) o.push_back(s[++i]);
            else if (c == '"') inStr = false;
            continue;
        }
        switch (c) {
        case '"': inStr = true; o.push_back(c); break;
        case '{':
        case '[':
            o.push_back(c);
            // An empty object or array stays on its line, and the level does not change.
            if (i + 1 < s.size() && (s[i + 1] == '}' || s[i + 1] == ']')) {
                o.push_back(s[++i]);
                break;
            }
            ++depth;
            nl();
            break;
        case '}':
        case ']':
            // The level drops before the line break, so the bracket lines up with the line that
            // opened it.
            --depth;
            nl();
            o.push_back(c);
            break;
        case ',': o.push_back(c); nl(); break;
        default: o.push_back(c); break;
        }
    }
    return o;
}

} // namespace

ReadResult read(const QByteArray& json, MemTable& table)
{
    Reader r(json);
    return r.run(table);
}

// Everything before the first row.
void writeHead(Writer& w, const QString& name, const std::vector<Column>& cols, const WriteOptions& opt)
{
    // Leaves the row array and all objects around it open; write and RowWriter::finish close them
    // with matching brackets.
    w.raw("{\"FDBS\":{\"Version\":");
    w.integer(opt.version);
    w.raw(",\"Manager\":{");
    if (opt.withChanges) w.raw("\"UpdatesRegistry\":true,");
    w.raw("\"TableList\":[{\"class\":\"Table\"");
    w.strMember("Name", name);
    w.strMember("SourceName", name);
    w.raw(",\"SourceID\":1");
    // Without metadata neither a ColumnList nor a TabID goes out. The reader then infers the
    // columns from the rows.
    if (opt.withMetadata) {
        w.raw(",\"TabID\":0,\"EnforceConstraints\":false,\"MinimumCapacity\":50,\"ColumnList\":[");
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i) w.comma();
            writeColumn(w, cols[i], int(i));
        }
        w.raw("],\"ConstraintList\":[],\"ViewList\":[]");
    }
    w.raw(",\"RowList\":[");
}

void writeRowHead(Writer& w, std::int64_t id)
{
    // Only id 0 goes without a comma, so the ids of a payload must start at 0 and be written in
    // turn. The row object stays open.
    if (id) w.comma();
    w.raw("{\"RowID\":");
    w.integer(id);
}

QByteArray write(const MemTable& table, const WriteOptions& opt)
{
    const MemTable::Impl& d = MemTableAccess::impl(table);
    Writer w;
    // A guess of 24 bytes a cell, to spare most of the regrowth.
    w.out.reserve(size_t(d.rows.size()) * d.cols.size() * 24 + 1024);
    writeHead(w, d.name, d.cols, opt);
    std::vector<std::pair<std::uint64_t, std::int64_t>> changes; // seq, RowID
    // Rows are numbered afresh in the order of writing; the ids they were loaded with are not
    // used.
    std::int64_t rowId = 0;
    auto rowHead = [&](std::int64_t id) { writeRowHead(w, id); };
    if (opt.withChanges) {
        for (const RowRec& r : d.rows) {
            // Skipped before the count moves on, so the ids have no gaps.
            if (r.gone) continue;
            rowHead(rowId);
            switch (r.state) {
            case RowState::Unchanged: writeVersion(w, d, "Original", r.orig); break;
            case RowState::Inserted:
                w.raw(",\"RowState\":\"Inserted\"");
                writeVersion(w, d, "Current", r.cur);
                break;
            case RowState::Modified:
                w.raw(",\"RowState\":\"Modified\"");
                writeVersion(w, d, "Original", r.orig);
                writeVersion(w, d, "Current", r.cur);
                break;
            case RowState::Deleted:
                w.raw(",\"RowState\":\"Deleted\"");
                writeVersion(w, d, "Original", r.orig);
                // A deleted row whose two sides share a slot was not edited before it went, and
                // one version is enough.
                if (r.cur != r.orig) writeVersion(w, d, "Current", r.cur);
                break;
            }
            w.out.push_back('}');
            // The journal has to name the id just written, not the row's place in d.rows.
            if (r.state != RowState::Unchanged) changes.emplace_back(r.seq, rowId);
            ++rowId;
        }
    } else {
        // Without changes the visible rows go out in visible order with their current values,
        // named Original and without a RowState.
        for (std::int32_t vis : d.visible) {
            rowHead(rowId++);
            writeVersion(w, d, "Original", d.rows[size_t(vis)].cur);
            w.out.push_back('}');
        }
    }
    // Closes the row array, the table and the table list.
    w.raw("]}],\"RelationList\":[]");
    if (opt.withChanges) {
        // Sequence numbers decide the order; where they are equal, the row id does.
        std::stable_sort(changes.begin(), changes.end());
        w.raw(",\"UpdatesJournal\":{\"Changes\":[");
        for (size_t i = 0; i < changes.size(); ++i) {
            if (i) w.comma();
            w.raw("{\"TabID\":0,\"RowID\":");
            w.integer(changes[i].second);
            w.raw(",\"ChangeNumber\":");
            // Numbered from 1 without gaps, whatever the sequence numbers were.
            w.integer(std::int64_t(i + 1));
            w.out.push_back('}');
        }
        w.raw("]}");
    }
    w.raw("}}}");
    if (opt.pretty) w.out = prettyPrint(w.out);
    return QByteArray(w.out.data(), qsizetype(w.out.size()));
}

// ---- row by row -------------------------------------------------------------

namespace {

// Whether Writer::str of this text decoded from UTF-8 gives the bytes themselves
// (with the escapes): well-formed UTF-8 without a byte order mark.
bool plainUtf8(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b < 0x80) { ++i; continue; }
        // Whether the k-th byte after this one exists and is a continuation byte; the length test
        // comes first, so nothing is read past the end.
        auto cont = [&](size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        // C0 and C1 are missing from the range because they could only start overlong forms.
        if (b >= 0xC2 && b <= 0xDF && cont(1)) { i += 2; continue; }
        if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
            const unsigned cp = ((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            // Overlong forms, surrogates and U+FEFF are refused: ED A0 80 would be D800, which
            // decoding does not give back as the same bytes.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFEFF) return false;
            i += 3;
            continue;
        }
        if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            const unsigned cp = ((b & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            // Same idea for four bytes: below 0x10000 the form is overlong, above 0x10FFFF there
            // is no character.
            if (cp < 0x10000 || cp > 0x10FFFF) return false;
            i += 4;
            continue;
        }
        return false;
    }
    return true;
}

// Writer::str for text known to be plain UTF-8: the same escapes, the other bytes as they are.
void strUtf8(Writer& w, const unsigned char* p, size_t n)
{
    std::string& out = w.out;
    out.push_back('"');
    // Start of the bytes not yet copied. Plain stretches are appended in one go when an escape or
    // the end is reached.
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out.append(reinterpret_cast<const char*>(p) + run, i - run);
        run = i + 1;
        switch (b) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default: {
            static const char* hex = "0123456789ABCDEF";
            const char esc[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
            out.append(esc, 6);
        }
        }
    }
    // The stretch after the last escape, or the whole text if there was none.
    out.append(reinterpret_cast<const char*>(p) + run, n - run);
    out.push_back('"');
}

} // namespace

struct RowWriter::Impl {
    Writer w;
    MemTable scratch;  // one slot: cells given as QVariant are stored as a table stores them
    // Escaped once in the constructor, so that a cell only copies its name.
    std::vector<QByteArray> keys;  // "\"name\":" of each column
    std::int64_t rowId = 0;
    // Column the next cell call belongs to. Each cell method moves it on by one, even when it
    // writes nothing.
    int col = 0;
    bool firstCell = true;

    // Not checked against the number of columns; a row may take no more cell calls than there are
    // columns.
    const Column& column() const { return MemTableAccess::impl(scratch).cols[size_t(col)]; }
    // Called once it is certain that a value follows, because a left-out cell must leave neither
    // comma nor name.
    void key()
    {
        if (!firstCell) w.comma();
        firstCell = false;
        w.out.append(keys[size_t(col)].constData(), size_t(keys[size_t(col)].size()));
    }
};

RowWriter::RowWriter(const QString& tableName, const std::vector<Column>& columns, const WriteOptions& opt, std::string buffer)
    : d(new Impl)
{
    // The caller's string is taken for its capacity alone; its content is dropped.
    buffer.clear();
    d->w.out = std::move(buffer);
    d->scratch.setName(tableName);
    for (const Column& c : columns) d->scratch.addColumn(c);
    d->scratch.open();
    // Slot 0 is the only one, and each cell overwrites it.
    MemTableAccess::impl(d->scratch).newSlot();
    for (const Column& c : columns) {
        Writer k;
        k.str(c.name);
        k.out.push_back(':');
        d->keys.push_back(QByteArray(k.out.data(), qsizetype(k.out.size())));
    }
    WriteOptions o = opt;
    // Rows written here have no state and no journal, so the head must not announce any.
    o.withChanges = false;
    d->w.out.reserve(size_t(1) << 16);
    writeHead(d->w, tableName, columns, o);
}

RowWriter::~RowWriter() = default;

void RowWriter::beginRow()
{
    // Opens the row object and, inside it, the Original object. endRow closes both, so the two
    // calls belong in pairs.
    writeRowHead(d->w, d->rowId++);
    d->w.comma();
    d->w.key("Original");
    d->w.out.push_back('{');
    d->col = 0;
    d->firstCell = true;
}

// Stepping over the column is enough, since a missing cell reads back as null.
void RowWriter::null() { ++d->col; }

void RowWriter::integer(std::int64_t v)
{
    const FieldType t = d->column().type;
    if (t == FieldType::Boolean) {
        d->key();
        d->w.raw(v ? "true" : "false");
    } else if (isIntegerType(t) && t != FieldType::UInt64) {
        d->key();
        d->w.integer(v);
    } else {
        // Other column types, UInt64 among them, go through the table's own conversion. value
        // advances the column itself, hence the return before the increment.
        value(QVariant(qlonglong(v)));
        return;
    }
    ++d->col;
}

void RowWriter::real(double v)
{
    if (storageOf(d->column().type) != Storage::Real) {
        value(QVariant(v));
        return;
    }
    // NaN and infinity are left out like a null, as writable does for whole tables.
    if (std::isfinite(v)) {
        d->key();
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        d->w.out.append(buf, r.ptr);
    }
    ++d->col;
}

void RowWriter::text(const char* utf8, size_t n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    // The bytes can be copied as they are only for a text column and well-formed UTF-8; anything
    // else is decoded first and stored like a QVariant.
    if (storageOf(d->column().type) != Storage::Text16 || !plainUtf8(p, n)) {
        value(QVariant(QString::fromUtf8(utf8, qsizetype(n))));
        return;
    }
    d->key();
    strUtf8(d->w, p, n);
    ++d->col;
}

void RowWriter::decimal(const char* number, size_t n)
{
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(number[i]) < 0x80;
    // The short way is for decimal columns and ASCII text; the rest takes the conversion in value.
    if (!isDecimalType(d->column().type) || !ascii) {
        value(QVariant(QString::fromLatin1(number, qsizetype(n))));
        return;
    }
    // As store(): trimmed (ASCII white space is all there is to trim), normalized, null when no number.
    auto space = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
    while (n && space(*number)) ++number, --n;
    while (n && space(number[n - 1])) --n;
    std::string norm;
    // Written only when the text is a number, so a bad one becomes null and not broken JSON.
    if (appendNormalizedDecimal(norm, number, n)) {
        d->key();
        d->w.out.append(norm);
    }
    ++d->col;
}

namespace {
// Columns that keep a day (Julian day) or a moment (Julian day * ms a day + ms of the day).
bool keepsDay(FieldType t) { return t == FieldType::Date; }
// Date and Time are excluded by name, because they keep a day or a time alone and not the combined
// number.
bool keepsMoment(FieldType t) { return isDateTimeType(t) && t != FieldType::Date && t != FieldType::Time; }
} // namespace

void RowWriter::date(const QDate& day)
{
    // A day into a moment column is the local midnight of that day: as a table stores it.
    if (!day.isValid() || !keepsDay(d->column().type)) {
        // An invalid day is passed on as an empty QVariant, so the column is still counted.
        value(day.isValid() ? QVariant(day) : QVariant());
        return;
    }
    writeStored(day.toJulianDay());
}

void RowWriter::dateTime(const QDate& day, const QTime& time)
{
    const FieldType t = d->column().type;
    if (!day.isValid() || !time.isValid() || (!keepsDay(t) && !keepsMoment(t))) {
        value(day.isValid() && time.isValid() ? QVariant(QDateTime(day, time, Qt::UTC)) : QVariant());
        return;
    }
    // A date column keeps the day and drops the time; a moment column gets the same combined
    // number that Reader::cell stores.
    writeStored(keepsDay(t) ? day.toJulianDay() : day.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay());
}

// Puts an already converted day or moment into the scratch slot and has writeCell print it, so the
// text equals that of a whole table. The column must be one with numeric storage, which both
// callers have checked.
void RowWriter::writeStored(std::int64_t v)
{
    MemTable::Impl& s = MemTableAccess::impl(d->scratch);
    ColumnData& c = s.data[size_t(d->col)];
    c.num[0] = v;
    c.setNull(0, false);
    d->key();
    writeCell(d->w, s, d->col, 0);
    ++d->col;
}

void RowWriter::value(const QVariant& v)
{
    MemTable::Impl& s = MemTableAccess::impl(d->scratch);
    ColumnData& c = s.data[size_t(d->col)];
    // The slot still holds the cell of an earlier row. Marking it null makes a refused value come
    // out as null and not as the old one.
    c.setNull(0, true);
    // The shared buffers only grow when a cell is stored, so without clearing they would swell
    // with every row.
    c.text.clear();
    c.bytes.clear();
    // A value that cannot be converted, or is null or not finite afterwards, is left out.
    if (s.store(0, d->col, v) && writable(s, d->col, 0)) {
        d->key();
        writeCell(d->w, s, d->col, 0);
    }
    ++d->col;
}

void RowWriter::endRow()
{
    // Closes Original and the row. Columns that got no call are simply absent.
    d->w.out.append("}}");
}

qsizetype RowWriter::size() const { return qsizetype(d->w.out.size()); }

std::string RowWriter::finish()
{
    // The same ending as write gives without changes.
    d->w.raw("]}],\"RelationList\":[]}}}");
    // The buffer is moved out, so the writer is done after this; the caller can hand the string to
    // the next RowWriter.
    return std::move(d->w.out);
}

} // namespace vrn::fdbs
