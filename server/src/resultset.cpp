/*
 * Converts the rows of a SQLite statement into typed cells, either gathered into a memory table or
 * written straight out as storage JSON, and encodes finished bytes as a Base64 JSON string.
 * fillTable and writeResult both step through ResultSteps, which enforces the caps and settles the
 * column types. They use the columns only after the first step, because a column without a
 * declared type takes it from the first row. fillTable converts cells with valueOf; writeResult
 * uses writeCell, which handles the common kinds directly and leaves the rest to valueOf, so a
 * change to one conversion must be matched in the other.
 */
#include "resultset.h"

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <string_view>


namespace vrnsrv {

using vrn::FieldType;

// Splits the declaration into a lower-case word and up to two numbers, then maps the word to a
// type. The word ends at the first character that is neither a letter nor an underscore, so
// "double precision" is read as "double".
vrn::Column columnFromDecl(const QString& name, const QString& decl)
{
    vrn::Column c;
    c.name = name;
    // "name", "name(a)" or "name(a, b)", read by hand: this runs for every column of every result set.
    int i = 0;
    const int n = decl.size();
    while (i < n && decl[i].isSpace()) ++i;
    const int start = i;
    while (i < n && (decl[i].isLetter() || decl[i] == u'_')) ++i;
    const QString base = decl.mid(start, i - start).toLower();
    // Reads one number at the shared position i and leaves i on the first character after it and
    // its spaces, which lets the caller test for a comma or closing bracket. seen tells a written
    // 0 from no number at all.
    auto number = [&](bool* seen) {
        while (i < n && decl[i].isSpace()) ++i;
        int v = 0;
        *seen = false;
        while (i < n && decl[i].isDigit()) { v = v * 10 + decl[i].digitValue(); ++i; *seen = true; }
        while (i < n && decl[i].isSpace()) ++i;
        return v;
    };
    int a = 0, b = 0;
    bool hasA = false, hasB = false;
    while (i < n && decl[i].isSpace()) ++i;
    if (i < n && decl[i] == u'(') {
        ++i;
        a = number(&hasA);
        if (hasA && i < n && decl[i] == u',') {
            ++i;
            b = number(&hasB);
        }
        // A malformed list is dropped as a whole, so the defaults below apply: "nvarchar(max)"
        // yields no number and ends with size 255.
        if (!hasA || i >= n || decl[i] != u')') a = b = 0, hasB = false;
    }
    if (base == "integer" || base == "int" || base == "mediumint") c.type = FieldType::Int32;
    else if (base == "bigint") c.type = FieldType::Int64;
    else if (base == "smallint" || base == "tinyint") c.type = FieldType::Int16;
    else if (base == "decimal" || base == "numeric" || base == "money") {
        c.type = FieldType::FmtBCD;
        // "decimal(10,2)" gives precision 10 and scale 2, "decimal(10)" scale 0, and a bare
        // "money" 18 and 4. Testing hasB instead of b lets a written scale of 0 stand for money
        // too.
        c.precision = a > 0 ? a : 18;
        c.scale = !hasB ? (base == "money" ? 4 : 0) : b;
    } else if (base == "float" || base == "real" || base == "double") c.type = FieldType::Double;
    else if (base == "bit" || base == "boolean") c.type = FieldType::Boolean;
    else if (base == "date") c.type = FieldType::Date;
    else if (base == "time") c.type = FieldType::Time;
    else if (base == "datetime" || base == "smalldatetime" || base == "timestamp") c.type = FieldType::DateTimeStamp;
    else if (base == "blob" || base == "image" || base == "varbinary" || base == "binary") c.type = FieldType::Blob;
    else if (base == "text" || base == "ntext" || base == "memo") c.type = FieldType::WideMemo;
    else {
        // Any other word, and an empty declaration, becomes text.
        c.type = FieldType::WideString;
        c.size = a > 0 ? a : 255;
    }
    return c;
}

namespace {

// An expression column has no declared type; its first value decides.
vrn::Column columnFromValue(const QString& name, int sqliteType)
{
    // Going through columnFromDecl keeps the defaults the same as for declared columns. A NULL in
    // the first row falls to the text default, and later rows are converted to whatever type was
    // chosen here.
    switch (sqliteType) {
    case SQLITE_INTEGER: return columnFromDecl(name, QStringLiteral("integer"));
    case SQLITE_FLOAT: return columnFromDecl(name, QStringLiteral("float"));
    case SQLITE_BLOB: return columnFromDecl(name, QStringLiteral("blob"));
    default: return columnFromDecl(name, QStringLiteral("nvarchar(255)"));
    }
}

// Stored dates and times: "yyyy-MM-dd", "yyyy-MM-dd HH:mm[:ss[.zzz]]" (or 'T'), "HH:mm:ss".
// Read by hand: Qt's parser asks the C library for the time zone on every value. The
// same reading serves a QString and the ASCII bytes of a stored value.
int digitOf(QChar c) { return c.digitValue(); }
// Returns -1 for a non-digit, as QChar::digitValue() does, so digits() can treat both character
// types alike.
int digitOf(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
bool isChar(QChar c, char x) { return c == QLatin1Char(x); }
bool isChar(char c, char x) { return c == x; }

// Reads exactly n digits from position at; -1 when the text is too short or holds anything else.
// In "2024-05-01", position 5 with n = 2 gives 5.
template <class Text>
int digits(const Text& s, int at, int n)
{
    if (at + n > int(s.size())) return -1;
    int v = 0;
    for (int i = at; i < at + n; ++i) {
        const int d = digitOf(s[i]);
        if (d < 0 || d > 9) return -1;
        v = v * 10 + d;
    }
    return v;
}

// Needs "HH:mm" at position at; seconds are optional and whatever follows them is ignored, so
// "08:30:15.250" reads as 08:30:15. Out-of-range fields such as hour 25 give an invalid QTime,
// which callers detect with isValid().
template <class Text>
QTime parseTime(const Text& t, int at)
{
    const int size = int(t.size());
    const int h = digits(t, at, 2), m = at + 2 < size && isChar(t[at + 2], ':') ? digits(t, at + 3, 2) : -1;
    if (h < 0 || m < 0) return {};
    int sec = 0;
    if (at + 5 < size && isChar(t[at + 5], ':')) sec = digits(t, at + 6, 2);
    return sec < 0 ? QTime() : QTime(h, m, sec);
}

// Looks at the first ten characters only, so a stored date with a time still yields its day. The
// length test must come first because it makes positions 4 and 7 readable.
template <class Text>
QDate parseDate(const Text& t)
{
    if (t.size() < 10 || !isChar(t[4], '-') || !isChar(t[7], '-')) return {};
    const int y = digits(t, 0, 4), m = digits(t, 5, 2), d = digits(t, 8, 2);
    return y < 0 || m < 0 || d < 0 ? QDate() : QDate(y, m, d);
}

// A date and a time of the day (midnight when none is written); false when t is neither.
template <class Text>
bool parseMoment(const Text& t, QDate* day, QTime* time)
{
    *day = parseDate(t);
    if (!day->isValid()) return false;
    *time = QTime(0, 0);
    // Once anything follows the date it must be a separator and a readable time; a bad tail
    // rejects the whole value instead of falling back to midnight.
    if (t.size() > 10) {
        if (!isChar(t[10], ' ') && !isChar(t[10], 'T')) return false;
        *time = parseTime(t, 11);
        if (!time->isValid()) return false;
    }
    return true;
}

QDateTime parseDateTime(const QString& s)
{
    QDate d;
    QTime tm;
    // Wall-clock fields as stored; the result set carries no zone.
    return parseMoment(s.trimmed(), &d, &tm) ? QDateTime(d, tm, Qt::UTC) : QDateTime();
}

// A stored text that the readings above see as it is: ASCII, nothing trimmed off its ends.
bool plainAscii(std::string_view t)
{
    // The empty test guards front() and back(). Control characters at the ends are refused along
    // with spaces; a refused text merely takes the slower QString path, which trims it.
    if (t.empty() || static_cast<unsigned char>(t.front()) <= ' ' || static_cast<unsigned char>(t.back()) <= ' ') return false;
    for (const char ch : t)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

// Gives an empty QVariant for NULL and for text that does not read as the column's number, date or
// time, so one bad cell does not fail the result. Booleans differ: unrecognised text is false.
QVariant valueOf(sqlite3_stmt* st, int c, FieldType type)
{
    // The kind is taken before any text is requested, since sqlite3_column_text may convert the
    // value in place and the type is then no longer dependable.
    const int kind = sqlite3_column_type(st, c);
    if (kind == SQLITE_NULL) return {};
    auto text = [&] {
        // The text is fetched before its length, so that the byte count belongs to the UTF-8 form
        // just produced.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return QString::fromUtf8(p, sqlite3_column_bytes(st, c));
    };
    switch (type) {
    case FieldType::Int16: case FieldType::Int32: case FieldType::Int64:
        if (kind == SQLITE_INTEGER) return qlonglong(sqlite3_column_int64(st, c));
        // The fraction is cut off, 2.9 becoming 2, whereas a text such as "2.9" fails toLongLong
        // and gives an empty value.
        if (kind == SQLITE_FLOAT) return qlonglong(sqlite3_column_double(st, c));
        { bool ok = false; const qlonglong v = text().trimmed().toLongLong(&ok); return ok ? QVariant(v) : QVariant(); }
    case FieldType::Boolean:
        // Read as a double so that a fraction such as 0.5 counts as true; an integer read would
        // cut it to 0.
        if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) return sqlite3_column_double(st, c) != 0;
        { const QString t = text().trimmed().toLower(); return t == "true" || t == "1" || t == "-1"; }
    case FieldType::FmtBCD: case FieldType::BCD: case FieldType::Currency: {
        if (kind == SQLITE_INTEGER) return QString::number(sqlite3_column_int64(st, c));
        const QString t = text().trimmed();
        bool ok = false;
        // Only checks that the text is a number. The text itself is returned, so a long decimal
        // keeps digits that a double would lose.
        t.toDouble(&ok);
        return ok ? QVariant(t) : QVariant();
    }
    case FieldType::Double: case FieldType::Single: case FieldType::Extended:
        if (kind == SQLITE_TEXT) { bool ok = false; const double v = text().toDouble(&ok); return ok ? QVariant(v) : QVariant(); }
        return sqlite3_column_double(st, c);
    case FieldType::Date: {
        const QDate d = parseDate(text().trimmed());
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Time: {
        const QTime t = parseTime(text().trimmed(), 0);
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case FieldType::DateTime: case FieldType::DateTimeStamp: {
        const QDateTime d = parseDateTime(text());
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Blob:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
    default:
        return text();
    }
}


// Steps a statement within the caps. The columns (typed from the declared
// types, or by the first row's values where none is declared) are known once
// the first row has come.
class ResultSteps {
public:
    ResultSteps(sqlite3_stmt* st, const ResultCaps& caps) : st_(st), caps_(caps), n_(sqlite3_column_count(st))
    {
        typed_.assign(size_t(n_), false);
        cols_.resize(size_t(n_));
        for (int i = 0; i < n_; ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(st, i));
            const char* decl = sqlite3_column_decltype(st, i);
            // A null declared type marks an expression. Its text type stands if no row comes,
            // while typed_ left false lets next() replace it at the first row.
            if (decl) { cols_[size_t(i)] = columnFromDecl(name, QString::fromUtf8(decl)); typed_[size_t(i)] = true; }
            else cols_[size_t(i)] = columnFromDecl(name, QStringLiteral("nvarchar(255)"));
        }
    }
    // The next row; false at the end or on failure (error says which: empty at the end).
    bool next(QString* error)
    {
        const int rc = sqlite3_step(st_);
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE && error) *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st_)));
            return false;
        }
        // Tested before counting, so exactly maxRows rows pass: with a cap of 2, the third row
        // fails, but a result of two rows ends normally.
        if (rows_ >= caps_.maxRows) {
            if (error) *error = QStringLiteral("查询结果超过%1行，请缩小查询范围！").arg(caps_.maxRows);
            return false;
        }
        ++rows_;
        for (int i = 0; i < n_; ++i) {
            const int kind = sqlite3_column_type(st_, i);
            // Only text and blobs count towards the cap. The sum runs over all rows so far, and a
            // total equal to maxBytes is still accepted.
            if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) bytes_ += sqlite3_column_bytes(st_, i);
        }
        if (bytes_ > caps_.maxBytes) {
            if (error) *error = QStringLiteral("查询结果太大，请缩小查询范围！");
            return false;
        }
        // Has to happen before this row is handed out, because callers convert its cells by
        // columns(). The types do not change after row 1, which lets writeResult give them to its
        // writer once.
        if (rows_ == 1)
            for (int i = 0; i < n_; ++i)
                if (!typed_[size_t(i)]) cols_[size_t(i)] = columnFromValue(cols_[size_t(i)].name, sqlite3_column_type(st_, i));
        return true;
    }
    const std::vector<vrn::Column>& columns() const { return cols_; }
    int count() const { return n_; }

private:
    // Borrowed: the caller keeps the statement alive and finalizes it.
    sqlite3_stmt* st_;
    ResultCaps caps_;
    int n_;
    std::vector<bool> typed_;
    std::vector<vrn::Column> cols_;
    int rows_ = 0;
    qint64 bytes_ = 0;
};

// One cell as valueOf() and the table's conversion of its value would store it,
// the common kinds without a QVariant.
void writeCell(vrn::fdbs::RowWriter& w, sqlite3_stmt* st, int c, FieldType type)
{
    // Each case below either returns after writing the cell or breaks with nothing written,
    // leaving it to valueOf at the end. Keep to this, or a cell would be written twice or not at
    // all.
    const int kind = sqlite3_column_type(st, c);
    if (kind == SQLITE_NULL) return w.null();
    switch (type) {
    case FieldType::Int16: case FieldType::Int32: case FieldType::Int64:
        if (kind == SQLITE_INTEGER) return w.integer(sqlite3_column_int64(st, c));
        if (kind == SQLITE_FLOAT) return w.integer(qlonglong(sqlite3_column_double(st, c)));
        break;
    case FieldType::Boolean:
        if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) return w.integer(sqlite3_column_double(st, c) != 0 ? 1 : 0);
        break;
    case FieldType::Double: case FieldType::Single: case FieldType::Extended:
        if (kind != SQLITE_TEXT) return w.real(sqlite3_column_double(st, c));
        break;
    case FieldType::WideString: case FieldType::WideMemo: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return w.text(p, size_t(sqlite3_column_bytes(st, c)));
    }
    case FieldType::FmtBCD:
        if (kind == SQLITE_INTEGER) {
            // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars
            // cannot run out of room. It writes no terminator; the length comes from r.ptr.
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, c));
            return w.decimal(buf, size_t(r.ptr - buf));
        }
        if (kind == SQLITE_FLOAT && std::isfinite(sqlite3_column_double(st, c))) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            return w.decimal(p, size_t(sqlite3_column_bytes(st, c)));
        }
        break;
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::DateTimeStamp:
        if (kind == SQLITE_TEXT) {
            const std::string_view t(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
            // Byte positions match character positions only in ASCII text, and this path does not
            // trim, so other texts go through valueOf.
            if (!plainAscii(t)) break;
            if (type == FieldType::Date) return w.date(parseDate(t));
            QDate day;
            QTime time;
            if (!parseMoment(t, &day, &time)) return w.null();
            return w.dateTime(day, time);
        }
        break;
    default:
        break;
    }
    // Reached by types without a case above, such as times and blobs, and by values whose stored
    // kind does not suit the column, such as text in an integer column.
    w.value(valueOf(st, c, type));
}

} // namespace

// The table is emptied at once but filled only after every row has been read, so a failure leaves
// it with its new name and no columns or rows.
bool fillTable(sqlite3_stmt* st, const QString& tableName, vrn::MemTable& table, QString* error, const ResultCaps& caps)
{
    table.clear();
    table.setName(tableName);
    ResultSteps steps(st, caps);
    const int n = steps.count();
    // Rows wait here because the columns cannot be added until the first step has settled their
    // types.
    std::vector<QVector<QVariant>> rows;
    QString err;
    while (steps.next(&err)) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) row[i] = valueOf(st, i, steps.columns()[size_t(i)].type);
        rows.push_back(std::move(row));
    }
    // next() returns false both at the end and on failure; only the message tells them apart.
    if (!err.isEmpty()) {
        if (error) *error = err;
        return false;
    }
    for (const auto& c : steps.columns()) table.addColumn(c);
    table.open();
    for (const auto& r : rows) table.appendStoredRow(vrn::RowState::Unchanged, r, r);
    return true;
}

bool writeResult(sqlite3_stmt* st, const QString& tableName, std::string* payload, QString* error, const ResultCaps& caps)
{
    ResultSteps steps(st, caps);
    QString err;
    // The columns are known once the first row has come (or none).
    const bool any = steps.next(&err);
    if (!err.isEmpty()) {
        if (error) *error = err;
        return false;
    }
    // The payload's storage is handed over only once the first step has succeeded. An earlier
    // failure leaves *payload untouched; after a later one the caller must not rely on its
    // content.
    vrn::fdbs::RowWriter w(tableName, steps.columns(), {}, std::move(*payload));
    const int n = steps.count();
    // Starts with the row already fetched above; stepping again before writing would lose it.
    // Without rows the loop is skipped and finish() still completes the payload.
    for (bool row = any; row; row = steps.next(&err)) {
        w.beginRow();
        for (int i = 0; i < n; ++i) writeCell(w, st, i, steps.columns()[size_t(i)].type);
        w.endRow();
    }
    // A failure partway drops the half-written text, as *payload is assigned only after the last
    // row.
    if (!err.isEmpty()) {
        if (error) *error = err;
        return false;
    }
    *payload = w.finish();
    return true;
}

QByteArray dataContent(const vrn::MemTable& table)
{
    return vrn::base64Encode(vrn::fdbs::write(table));
}

// Computes the exact final length, grows out once and fills it through a raw pointer, so the
// counts here must agree with what quad writes. bytes must not point into out, whose storage may
// move. Empty input appends just the two quotes.
void appendBase64String(std::string& out, const char* bytes, size_t n)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char kBreak[] = "\\u000D\\u000A";  // CR LF as the reply writes them
    // sizeof works because kBreak is an array; less its terminator it is 12 characters.
    constexpr size_t kBreakLen = sizeof kBreak - 1, kLine = 76;
    // Unsigned, since a negative char would be sign-extended and spill into the neighbouring bits
    // of the group.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const size_t chars = (n + 2) / 3 * 4;
    // Taking 1 off avoids a break after a last full line: 57 bytes make 76 characters and no
    // break, 58 bytes make 80 and one.
    const size_t breaks = chars ? (chars - 1) / kLine : 0;
    const size_t at = out.size();
    out.resize(at + 2 + chars + breaks * kBreakLen);
    char* o = out.data() + at;
    *o++ = '"';
    size_t line = 0;
    auto quad = [&](unsigned v, int pad) {
        // The break is written only when another group follows a full line. As 76 is a multiple of
        // 4, line meets the limit exactly.
        if (line == kLine) {
            std::memcpy(o, kBreak, kBreakLen);
            o += kBreakLen;
            line = 0;
        }
        // v holds at most 24 bits, so the top six need no mask. pad counts the missing bytes: the
        // single byte 0x41 arrives as 0x410000 with pad 2 and gives "QQ==".
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = pad >= 2 ? '=' : alphabet[(v >> 6) & 63];
        o[3] = pad >= 1 ? '=' : alphabet[v & 63];
        o += 4;
        line += 4;
    };
    size_t i = 0;
    for (; i + 3 <= n; i += 3) quad((unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2], 0);
    // One or two bytes may remain; they are shifted to the top of the group so that the missing
    // low bits are zero.
    if (n - i == 1) quad(unsigned(p[i]) << 16, 2);
    else if (n - i == 2) quad((unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8), 1);
    *o++ = '"';
}

} // namespace vrnsrv
