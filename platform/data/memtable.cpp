/*
 * Keeps a table in memory column by column, together with the old version of each changed row. A
 * slot is one index into the arrays of all columns; a row record names the slots of its current
 * and its original version, and the visible list maps the row numbers callers use to the records
 * not deleted. Values enter through Impl::store, which converts them to the column's storage form,
 * and leave through cell or cellText. Columns have to be added before rows. Changes stay pending
 * until mergeChanges or cancelChanges settles them or the rows are dropped.
 */
#include "platform/data/memtable.h"

#include "platform/data/memtable_p.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vrn {

// ---- column types ----------------------------------------------------------

namespace {
struct TypeName {
    FieldType type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {FieldType::Unknown, "Unknown"},       {FieldType::Boolean, "Boolean"},
    {FieldType::SByte, "SByte"},           {FieldType::Int16, "Int16"},
    {FieldType::Int32, "Int32"},           {FieldType::Int64, "Int64"},
    {FieldType::Byte, "Byte"},             {FieldType::UInt16, "UInt16"},
    {FieldType::UInt32, "UInt32"},         {FieldType::UInt64, "UInt64"},
    {FieldType::Single, "Single"},         {FieldType::Double, "Double"},
    {FieldType::Extended, "Extended"},     {FieldType::Currency, "Currency"},
    {FieldType::BCD, "BCD"},               {FieldType::FmtBCD, "FmtBCD"},
    {FieldType::DateTime, "DateTime"},     {FieldType::Time, "Time"},
    {FieldType::Date, "Date"},             {FieldType::DateTimeStamp, "DateTimeStamp"},
    {FieldType::AnsiString, "AnsiString"}, {FieldType::WideString, "WideString"},
    {FieldType::ByteString, "ByteString"}, {FieldType::Blob, "Blob"},
    {FieldType::Memo, "Memo"},             {FieldType::WideMemo, "WideMemo"},
    {FieldType::XML, "XML"},               {FieldType::HBlob, "HBlob"},
    {FieldType::HMemo, "HMemo"},           {FieldType::WideHMemo, "WideHMemo"},
    {FieldType::HBFile, "HBFile"},         {FieldType::GUID, "GUID"},
};
} // namespace

QString fieldTypeName(FieldType t)
{
    for (const auto& n : kTypeNames)
        if (n.type == t) return QString::fromLatin1(n.name);
    return QStringLiteral("Unknown");
}

FieldType fieldTypeFromName(const QString& name)
{
    QString n = name;
    // Accepts the prefixed form too: dtInt32 and Int32 both give Int32. The prefix is matched in
    // lower case only, the name in any case.
    if (n.startsWith(QLatin1String("dt"))) n = n.mid(2);
    for (const auto& tn : kTypeNames)
        if (n.compare(QLatin1String(tn.name), Qt::CaseInsensitive) == 0) return tn.type;
    return FieldType::Unknown;
}

// A range test: the integer types must stay next to each other in FieldType, from SByte to UInt64.
bool isIntegerType(FieldType t) { return t >= FieldType::SByte && t <= FieldType::UInt64; }
bool isFloatType(FieldType t) { return t == FieldType::Single || t == FieldType::Double || t == FieldType::Extended; }
bool isDecimalType(FieldType t) { return t == FieldType::Currency || t == FieldType::BCD || t == FieldType::FmtBCD; }
bool isNumericType(FieldType t) { return isIntegerType(t) || isFloatType(t) || isDecimalType(t); }
bool isStringType(FieldType t)
{
    switch (t) {
    case FieldType::AnsiString: case FieldType::WideString: case FieldType::Memo: case FieldType::WideMemo:
    case FieldType::XML: case FieldType::HMemo: case FieldType::WideHMemo: case FieldType::GUID:
        return true;
    default:
        return false;
    }
}
bool isBlobType(FieldType t)
{
    return t == FieldType::ByteString || t == FieldType::Blob || t == FieldType::HBlob || t == FieldType::HBFile;
}
bool isDateTimeType(FieldType t) { return t >= FieldType::DateTime && t <= FieldType::DateTimeStamp; }

// Decides which array of ColumnData holds a column's cells. Whatever is not listed, Unknown
// included, is kept as UTF-16 text.
Storage storageOf(FieldType t)
{
    if (isIntegerType(t) || isDateTimeType(t) || t == FieldType::Boolean) return Storage::Num;
    if (isFloatType(t)) return Storage::Real;
    if (isDecimalType(t) || isBlobType(t)) return Storage::Bytes;
    return Storage::Text16;
}

// An empty result means the text is no number; store relies on that to refuse the value.
QString normalizeDecimal(const QString& in)
{
    const QString s = in.trimmed();
    std::string out;
    if (!appendNormalizedDecimal(out, reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()))) return {};
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// ---- cell storage ----------------------------------------------------------

void ColumnData::reserve(size_t n)
{
    switch (kind) {
    case Storage::Num: num.reserve(n); break;
    case Storage::Real: real.reserve(n); break;
    default: span.reserve(n); break;
    }
    // One bit a cell in 64-bit words: 100 rows need two words.
    nulls.reserve(n / 64 + 1);
}

// Has to be called for every column with the same index, or the arrays fall out of step.
void ColumnData::addSlot(size_t slotIndex)
{
    switch (kind) {
    case Storage::Num: num.push_back(0); break;
    case Storage::Real: real.push_back(0); break;
    default: span.push_back(Span{}); break;
    }
    // Slots 0, 64, 128 and so on open a new word. It starts with all bits set, which makes the new
    // cells null until a value is stored.
    if ((slotIndex & 63) == 0) nulls.push_back(~std::uint64_t(0));
}

void ColumnData::copyCell(std::int32_t from, std::int32_t to)
{
    switch (kind) {
    case Storage::Num: num[size_t(to)] = num[size_t(from)]; break;
    case Storage::Real: real[size_t(to)] = real[size_t(from)]; break;
    default: span[size_t(to)] = span[size_t(from)]; break; // arenas are append-only, so sharing is safe
    }
    setNull(to, isNull(from));
}

// Appends the text and points the cell at it; the old text stays in the arena because another slot
// may share it. s must not point into this arena, since the insert may move it.
void ColumnData::setText(std::int32_t slot, const char16_t* s, size_t n)
{
    span[size_t(slot)] = Span{std::uint32_t(text.size()), std::uint32_t(n)};
    text.insert(text.end(), s, s + n);
    setNull(slot, false);
}

void ColumnData::setBytes(std::int32_t slot, const char* s, size_t n)
{
    span[size_t(slot)] = Span{std::uint32_t(bytes.size()), std::uint32_t(n)};
    bytes.insert(bytes.end(), s, s + n);
    setNull(slot, false);
}

size_t ColumnData::memory() const
{
    return num.capacity() * sizeof(std::int64_t) + real.capacity() * sizeof(double) + span.capacity() * sizeof(Span)
        + text.capacity() * sizeof(char16_t) + bytes.capacity() + nulls.capacity() * sizeof(std::uint64_t);
}

// Every column grows by one cell, so a slot is valid in all of them. Slots are not reused until
// resetRows.
std::int32_t MemTable::Impl::newSlot()
{
    for (auto& c : data) c.addSlot(size_t(slotCount));
    return slotCount++;
}

std::int32_t MemTable::Impl::cloneSlot(std::int32_t from)
{
    const std::int32_t s = newSlot();
    for (auto& c : data) c.copyCell(from, s);
    return s;
}

// Needed after rows has been replaced, since visible holds positions in it. The cursor is kept if
// its number still exists, else it moves to the last row, or to -1 when none is left.
void MemTable::Impl::rebuildVisible()
{
    visible.clear();
    visible.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].gone && rows[i].state != RowState::Deleted) visible.push_back(std::int32_t(i));
    if (current >= int(visible.size())) current = int(visible.size()) - 1;
    if (current < 0 && !visible.empty()) current = 0;
}

void MemTable::Impl::resetRows()
{
    rows.clear();
    visible.clear();
    slotCount = 0;
    current = -1;
    eof = true;
    nextSeq = 1;
    for (auto& c : data) {
        const Storage k = c.kind;
        // A fresh object also gives back the memory, which clear would keep; the storage kind has
        // to survive it.
        c = ColumnData{};
        c.kind = k;
    }
}

void MemTable::Impl::rebuildIndex()
{
    index.clear();
    for (size_t i = 0; i < cols.size(); ++i) {
        const QString key = cols[i].name.toLower();
        // With names that differ only in case the first column wins, as in addColumn.
        if (!index.contains(key)) index.insert(key, int(i));
    }
}

namespace {

QDateTime dateTimeFromNum(std::int64_t v)
{
    std::int64_t jd = v / kMsPerDay;
    std::int64_t ms = v % kMsPerDay;
    // Division rounds toward zero, so a negative number leaves a negative rest: -1 gives day 0 and
    // rest -1, corrected to day -1 and its last millisecond.
    if (ms < 0) {
        ms += kMsPerDay;
        --jd;
    }
    return QDateTime(QDate::fromJulianDay(jd), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Julian day times milliseconds a day, plus the time of day: noon of 2000-01-01 is day 2451545
// with 43200000 ms, stored as 211813531200000. The time zone is not kept, so equal clock times
// give equal numbers.
std::int64_t numFromDateTime(const QDateTime& dt)
{
    return dt.date().toJulianDay() * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

bool isTextVariant(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QByteArray || t == QMetaType::QChar;
}

// The first pattern that fits wins; Qt's ISO reader comes last. No match gives an invalid date,
// which store refuses.
QDate parseDate(const QString& s)
{
    for (const char* f : {"yyyy-MM-dd", "yyyyMMdd", "yyyy/M/d", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(s, QLatin1String(f));
        if (d.isValid()) return d;
    }
    return QDate::fromString(s, Qt::ISODate);
}

QTime parseTime(const QString& s)
{
    for (const char* f : {"hh:mm:ss", "hh:mm:ss.zzz", "hh:mm", "hhmmss", "h:mm:ss"}) {
        const QTime t = QTime::fromString(s, QLatin1String(f));
        if (t.isValid()) return t;
    }
    return {};
}

QDateTime parseDateTime(const QString& s)
{
    for (const char* f : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm", "yyyyMMddThhmmss",
                          "yyyy/M/d h:mm:ss", "yyyy-MM-ddThh:mm:ss", "yyyy-MM-ddThh:mm:ss.zzz"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid()) return dt;
    }
    const QDate d = parseDate(s);
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
    return {};
}

// The shortest digits that read back as the same double, so 0.1 becomes a decimal 0.1 and not its
// long binary expansion.
QString numberText(double d)
{
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QVariant MemTable::Impl::cell(std::int32_t slot, int col) const
{
    const ColumnData& c = data[size_t(col)];
    // A negative slot stands for a version that does not exist, such as the original of an
    // inserted row, and reads as null.
    if (slot < 0 || c.isNull(slot)) return {};
    const FieldType t = cols[size_t(col)].type;
    switch (c.kind) {
    case Storage::Num: {
        const std::int64_t v = c.num[size_t(slot)];
        if (t == FieldType::Boolean) return QVariant(v != 0);
        // The order of the tests matters: isDateTimeType is also true for Date and Time, whose
        // numbers are a plain day and plain milliseconds.
        if (t == FieldType::Date) return QVariant(QDate::fromJulianDay(v));
        if (t == FieldType::Time) return QVariant(QTime::fromMSecsSinceStartOfDay(int(v)));
        if (isDateTimeType(t)) return QVariant(dateTimeFromNum(v));
        return QVariant(qlonglong(v));
    }
    case Storage::Real: return QVariant(c.real[size_t(slot)]);
    case Storage::Bytes: {
        const Span s = c.span[size_t(slot)];
        if (isDecimalType(t)) return QVariant(QString::fromLatin1(c.bytes.data() + s.off, qsizetype(s.len)));
        return QVariant(QByteArray(c.bytes.data() + s.off, qsizetype(s.len)));
    }
    case Storage::Text16: {
        const Span s = c.span[size_t(slot)];
        return QVariant(QString(reinterpret_cast<const QChar*>(c.text.data() + s.off), qsizetype(s.len)));
    }
    }
    return {};
}

// A null cell, a missing version and binary data all give an empty text, so use isNull to tell a
// null apart.
QString MemTable::Impl::cellText(std::int32_t slot, int col) const
{
    const ColumnData& c = data[size_t(col)];
    if (slot < 0 || c.isNull(slot)) return {};
    const FieldType t = cols[size_t(col)].type;
    switch (c.kind) {
    case Storage::Num: {
        const std::int64_t v = c.num[size_t(slot)];
        if (t == FieldType::Boolean) return v ? QStringLiteral("True") : QStringLiteral("False");
        if (t == FieldType::Date) return QDate::fromJulianDay(v).toString(QStringLiteral("yyyy-MM-dd"));
        if (t == FieldType::Time) return QTime::fromMSecsSinceStartOfDay(int(v)).toString(QStringLiteral("hh:mm:ss"));
        if (isDateTimeType(t)) {
            const QDateTime dt = dateTimeFromNum(v);
            // Midnight is shown as the date alone; parseDateTime reads such a text back as
            // midnight, so nothing is lost.
            if (dt.time().msecsSinceStartOfDay() == 0) return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
            return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        // The upper half of the unsigned range is stored as negative numbers: -1 shows as
        // 18446744073709551615.
        if (t == FieldType::UInt64) return QString::number(quint64(v));
        return QString::number(v);
    }
    // Fewer digits than a double carries, which hides binary noise: the float 0.1, widened to
    // 0.10000000149, shows as 0.1 with 7 digits.
    case Storage::Real: return QString::number(c.real[size_t(slot)], 'g', t == FieldType::Single ? 7 : 15);
    case Storage::Bytes: {
        if (!isDecimalType(t)) return {};
        const Span s = c.span[size_t(slot)];
        return QString::fromLatin1(c.bytes.data() + s.off, qsizetype(s.len));
    }
    case Storage::Text16: {
        const Span s = c.span[size_t(slot)];
        return QString(reinterpret_cast<const QChar*>(c.text.data() + s.off), qsizetype(s.len));
    }
    }
    return {};
}

// Converts v to the column's form and writes it. False means it does not fit the type, and the
// cell is then exactly as before, because each case tests first and writes last. The order of the
// checks counts: null, then blank text, then the type.
bool MemTable::Impl::store(std::int32_t slot, int col, const QVariant& v)
{
    ColumnData& c = data[size_t(col)];
    const FieldType t = cols[size_t(col)].type;
    if (v.isNull()) {
        c.setNull(slot, true);
        return true;
    }
    const bool textIn = isTextVariant(v);
    // Trimmed for parsing only; a text column stores v itself, blanks included.
    const QString str = textIn ? v.toString().trimmed() : QString();
    // An empty text clears every field that is not a string.
    if (textIn && str.isEmpty() && c.kind != Storage::Text16) {
        c.setNull(slot, true);
        return true;
    }
    auto setNum = [&](std::int64_t n) {
        c.num[size_t(slot)] = n;
        c.setNull(slot, false);
        return true;
    };
    switch (c.kind) {
    case Storage::Num: {
        if (t == FieldType::Boolean) {
            if (v.typeId() == QMetaType::Bool) return setNum(v.toBool() ? 1 : 0);
            if (textIn) {
                if (str.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || str == QLatin1String("1")) return setNum(1);
                if (str.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || str == QLatin1String("0")) return setNum(0);
                return false;
            }
            bool ok = false;
            const double d = v.toDouble(&ok);
            return ok ? setNum(d != 0 ? 1 : 0) : false;
        }
        if (t == FieldType::Date) {
            QDate d;
            if (v.typeId() == QMetaType::QDate) d = v.toDate();
            else if (v.typeId() == QMetaType::QDateTime) d = v.toDateTime().date();
            else if (textIn) d = parseDate(str);
            return d.isValid() ? setNum(d.toJulianDay()) : false;
        }
        if (t == FieldType::Time) {
            QTime tm;
            if (v.typeId() == QMetaType::QTime) tm = v.toTime();
            else if (v.typeId() == QMetaType::QDateTime) tm = v.toDateTime().time();
            else if (textIn) tm = parseTime(str);
            return tm.isValid() ? setNum(tm.msecsSinceStartOfDay()) : false;
        }
        if (isDateTimeType(t)) {
            QDateTime dt;
            if (v.typeId() == QMetaType::QDateTime) dt = v.toDateTime();
            else if (v.typeId() == QMetaType::QDate) dt = QDateTime(v.toDate(), QTime(0, 0));
            else if (textIn) dt = parseDateTime(str);
            return dt.isValid() ? setNum(numFromDateTime(dt)) : false;
        }
        // integers
        bool ok = false;
        if (textIn) {
            const qlonglong n = str.toLongLong(&ok);
            if (ok) return setNum(n);
            // Numbers from 2^63 up fail as signed and are read as unsigned; their bits are kept,
            // so 18446744073709551615 is stored as -1.
            if (t == FieldType::UInt64) {
                const qulonglong u = str.toULongLong(&ok);
                if (ok) return setNum(std::int64_t(u));
            }
            return false;
        }
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double d = v.toDouble();
            // Takes a double only when it is a whole number: 3.0 passes, 3.5, NaN and infinity do
            // not. The limit lies just under 2^63, about 9.22e18, since a cast beyond it is
            // undefined.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18) return false;
            return setNum(std::int64_t(d));
        }
        if (v.typeId() == QMetaType::ULongLong) return setNum(std::int64_t(v.toULongLong()));
        if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QTime)
            return false;
        const qlonglong n = v.toLongLong(&ok);
        return ok ? setNum(n) : false;
    }
    case Storage::Real: {
        bool ok = false;
        const double d = textIn ? str.toDouble(&ok) : v.toDouble(&ok);
        if (!ok || v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) return false;
        c.real[size_t(slot)] = d;
        c.setNull(slot, false);
        return true;
    }
    case Storage::Bytes: {
        if (isDecimalType(t)) {
            QString txt;
            if (textIn) {
                txt = str;
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                if (!std::isfinite(v.toDouble())) return false;
                txt = numberText(v.toDouble());
            } else if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) {
                return false;
            } else {
                bool ok = false;
                const qlonglong n = v.toLongLong(&ok);
                if (!ok) return false;
                txt = QString::number(n);
            }
            txt = normalizeDecimal(txt);
            if (txt.isEmpty()) return false;
            const QByteArray b = txt.toLatin1();
            c.setBytes(slot, b.constData(), size_t(b.size()));
            return true;
        }
        // Raw bytes are stored as they come; any other value becomes the UTF-8 of its text.
        const QByteArray b = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        c.setBytes(slot, b.constData(), size_t(b.size()));
        return true;
    }
    case Storage::Text16: {
        QString s;
        if (v.typeId() == QMetaType::QByteArray) s = QString::fromUtf8(v.toByteArray());
        else if (v.canConvert<QString>()) s = v.toString();
        else return false;
        c.setText(slot, reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
        return true;
    }
    }
    return false;
}

// Gives the text a table would show for this value in a column of type t, by storing it in a table
// of one column and one slot. For Boolean, 1 gives True. A value that does not fit, or a null,
// gives an empty text.
QString fieldText(FieldType t, const QVariant& value)
{
    MemTable::Impl probe;
    Column c;
    c.type = t;
    probe.cols.push_back(c);
    ColumnData cd;
    cd.kind = storageOf(t);
    probe.data.push_back(std::move(cd));
    const std::int32_t slot = probe.newSlot();
    if (!probe.store(slot, 0, value)) return {};
    return probe.cellText(slot, 0);
}

// ---- MemTable --------------------------------------------------------------

MemTable::MemTable() : d(std::make_unique<Impl>()) {}
MemTable::~MemTable()
{
    // Taken out first: an observer that removes itself meanwhile finds nothing to change.
    const std::vector<MemTableObserver*> observers = std::move(observers_);
    observers_.clear();
    // Runs before the members are destroyed, so an observer can still read the table in this call.
    for (MemTableObserver* o : observers)
        o->memTableDestroyed(this);
}

// Null and a second registration are ignored, so each observer is told once. The table does not
// own its observers.
void MemTable::addObserver(MemTableObserver* o)
{
    if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end())
        observers_.push_back(o);
}

void MemTable::removeObserver(MemTableObserver* o)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}
// The source gets a fresh Impl because the methods use d without a test. Observers stay with the
// object they registered with, not with the data.
MemTable::MemTable(MemTable&& o) noexcept : d(std::move(o.d)) { o.d = std::make_unique<Impl>(); }
MemTable& MemTable::operator=(MemTable&& o) noexcept
{
    std::swap(d, o.d);
    return *this;
}

QString MemTable::name() const { return d->name; }
void MemTable::setName(const QString& n) { d->name = n; }

void MemTable::clear()
{
    const QString n = d->name;
    d = std::make_unique<Impl>();
    d->name = n;
}

void MemTable::close()
{
    d->resetRows();
    d->active = false;
}

void MemTable::open()
{
    d->resetRows();
    d->active = !d->cols.empty();
}

bool MemTable::isActive() const { return d->active; }

int MemTable::addColumn(const Column& c)
{
    // Existing slots have no cell in a new column. Records of deleted rows count too, so a table
    // whose rows were all deleted still refuses.
    if (!d->visible.empty() || !d->rows.empty()) return -1;
    d->resetRows();
    d->cols.push_back(c);
    ColumnData cd;
    cd.kind = storageOf(c.type);
    d->data.push_back(std::move(cd));
    const QString key = c.name.toLower();
    if (!d->index.contains(key)) d->index.insert(key, int(d->cols.size() - 1));
    return int(d->cols.size() - 1);
}

// Worth calling only after the columns are in place: addColumn and open go through resetRows,
// which drops the reserved cell storage. A count of 0 or less does nothing.
void MemTable::reserve(int rows)
{
    if (rows <= 0) return;
    d->rows.reserve(size_t(rows));
    d->visible.reserve(size_t(rows));
    for (auto& c : d->data) c.reserve(size_t(rows));
}

int MemTable::columnCount() const { return int(d->cols.size()); }
const Column& MemTable::column(int i) const { return d->cols[size_t(i)]; }

void MemTable::setColumnReadOnly(int i, bool readOnly)
{
    if (i >= 0 && i < int(d->cols.size())) d->cols[size_t(i)].readOnly = readOnly;
}
// Case does not matter. The -1 for an unknown name can be passed on: validCell rejects it, so
// value gives null and setValue false.
int MemTable::columnIndex(const QString& name) const { return d->index.value(name.toLower(), -1); }
const std::vector<Column>& MemTable::columns() const { return d->cols; }

int MemTable::rowCount() const { return int(d->visible.size()); }

static bool validCell(const MemTable::Impl& d, int row, int col)
{
    return row >= 0 && row < int(d.visible.size()) && col >= 0 && col < int(d.cols.size());
}

QVariant MemTable::value(int row, int col) const
{
    if (!validCell(*d, row, col)) return {};
    return d->cell(d->rec(row).cur, col);
}

QVariant MemTable::value(int row, const QString& col) const { return value(row, columnIndex(col)); }

bool MemTable::isNull(int row, int col) const
{
    if (!validCell(*d, row, col)) return true;
    return d->data[size_t(col)].isNull(d->rec(row).cur);
}

QString MemTable::text(int row, int col) const
{
    if (!validCell(*d, row, col)) return {};
    return d->cellText(d->rec(row).cur, col);
}

QString MemTable::text(int row, const QString& col) const { return text(row, columnIndex(col)); }

RowState MemTable::rowState(int row) const
{
    if (row < 0 || row >= rowCount()) return RowState::Unchanged;
    return d->rec(row).state;
}

QVariant MemTable::originalValue(int row, int col) const
{
    if (!validCell(*d, row, col)) return {};
    // For an unchanged row this equals the current value; an inserted row has no original slot and
    // gives null.
    return d->cell(d->rec(row).orig, col);
}

int MemTable::currentRow() const { return d->visible.empty() ? -1 : d->current; }

void MemTable::setCurrentRow(int row)
{
    if (row >= 0 && row < rowCount()) {
        d->current = row;
        d->eof = false;
    }
}

bool MemTable::first()
{
    if (d->visible.empty()) {
        d->current = -1;
        d->eof = true;
        return false;
    }
    d->current = 0;
    d->eof = false;
    return true;
}

bool MemTable::next()
{
    // At the last row the cursor stays and only eof turns true. With two rows, first goes to 0,
    // next to 1, and the following next returns false with the cursor still on 1.
    if (d->current + 1 < rowCount()) {
        ++d->current;
        d->eof = false;
        return true;
    }
    d->eof = true;
    return false;
}

bool MemTable::eof() const { return d->visible.empty() || d->eof; }

// Moves the cursor to the first row whose cell matches and returns true; without a match the
// cursor stays. Scans the visible rows in order, with no index.
bool MemTable::locate(const QString& colName, const QVariant& value)
{
    const int col = columnIndex(colName);
    if (col < 0 || d->visible.empty()) return false;
    const ColumnData& c = d->data[size_t(col)];
    const FieldType t = d->cols[size_t(col)].type;
    auto found = [&](int row) {
        d->current = row;
        d->eof = false;
        return true;
    };
    if (value.isNull()) {
        for (int r = 0; r < rowCount(); ++r)
            if (c.isNull(d->rec(r).cur)) return found(r);
        return false;
    }
    // Put the key into the column's own form once, then compare cells.
    Impl probe;
    probe.cols.push_back(d->cols[size_t(col)]);
    ColumnData pd;
    pd.kind = c.kind;
    probe.data.push_back(std::move(pd));
    const std::int32_t ps = probe.newSlot();
    // A key the column cannot hold matches nothing. Neither does a blank text in a column that is
    // not text: it turns into null, and nulls are sought only with a null value.
    if (!probe.store(ps, 0, value) || probe.data[0].isNull(ps)) return false;
    const ColumnData& p = probe.data[0];
    switch (c.kind) {
    case Storage::Num: {
        const std::int64_t key = p.num[0];
        for (int r = 0; r < rowCount(); ++r) {
            const std::int32_t s = d->rec(r).cur;
            if (!c.isNull(s) && c.num[size_t(s)] == key) return found(r);
        }
        return false;
    }
    case Storage::Real: {
        const double key = p.real[0];
        for (int r = 0; r < rowCount(); ++r) {
            const std::int32_t s = d->rec(r).cur;
            if (!c.isNull(s) && c.real[size_t(s)] == key) return found(r);
        }
        return false;
    }
    case Storage::Bytes: {
        const std::string key(p.bytes.data(), p.bytes.size());
        const double keyNum = isDecimalType(t) ? QString::fromStdString(key).toDouble() : 0;
        for (int r = 0; r < rowCount(); ++r) {
            const std::int32_t s = d->rec(r).cur;
            if (c.isNull(s)) continue;
            const Span sp = c.span[size_t(s)];
            const std::string_view cellBytes(c.bytes.data() + sp.off, sp.len);
            if (cellBytes == key) return found(r);
            // Bytes that differ may still be the same number, so decimals are compared once more
            // as doubles.
            if (isDecimalType(t) && QString::fromLatin1(cellBytes.data(), qsizetype(cellBytes.size())).toDouble() == keyNum)
                return found(r);
        }
        return false;
    }
    case Storage::Text16: {
        // Exact comparison of code units: case and blanks count, and an empty key finds empty
        // texts but not nulls.
        const std::u16string_view key(p.text.data(), p.text.size());
        for (int r = 0; r < rowCount(); ++r) {
            const std::int32_t s = d->rec(r).cur;
            if (c.isNull(s)) continue;
            const Span sp = c.span[size_t(s)];
            if (std::u16string_view(c.text.data() + sp.off, sp.len) == key) return found(r);
        }
        return false;
    }
    }
    return false;
}

// The new row starts with all cells null and becomes the current one. A table without columns has
// nothing to hold a row and gives -1.
int MemTable::appendRow()
{
    if (d->cols.empty()) return -1;
    d->active = true;
    RowRec r;
    r.cur = d->newSlot();
    r.orig = -1;
    r.state = RowState::Inserted;
    r.seq = d->nextSeq++;
    d->rows.push_back(r);
    d->visible.push_back(std::int32_t(d->rows.size() - 1));
    d->current = int(d->visible.size()) - 1;
    d->eof = false;
    return d->current;
}

bool MemTable::setValue(int row, int col, const QVariant& v)
{
    if (!validCell(*d, row, col)) return false;
    RowRec& r = d->rec(row);
    // A row with both versions in slot 3 gets, say, slot 9 as its copy: cur is then 9 and orig
    // still 3. Setting an equal value also counts as a change.
    if (r.state == RowState::Unchanged) {
        // Keep the stored version; edit a copy of it.
        const std::int32_t copy = d->cloneSlot(r.cur);
        if (!d->store(copy, col, v)) return false; // the clone is left unused
        r.cur = copy;
        r.state = RowState::Modified;
        // Given once, at the first change; later edits keep the row's place in pendingChanges.
        r.seq = d->nextSeq++;
        return true;
    }
    return d->store(r.cur, col, v);
}

bool MemTable::setValue(int row, const QString& col, const QVariant& v) { return setValue(row, columnIndex(col), v); }

void MemTable::deleteRow(int row)
{
    if (row < 0 || row >= rowCount()) return;
    RowRec& r = d->rec(row);
    // A row added and deleted again leaves nothing to report, so it is marked gone instead of
    // Deleted; the record stays in rows because visible holds positions there.
    if (r.state == RowState::Inserted) {
        r.gone = true;
    } else {
        if (r.state == RowState::Unchanged) r.seq = d->nextSeq++;
        r.state = RowState::Deleted;
    }
    d->visible.erase(d->visible.begin() + row);
    // The cursor stays on its row; deleting the current row moves it to the next.
    if (row < d->current) --d->current;
    if (d->current >= rowCount()) d->current = rowCount() - 1;
    if (d->visible.empty()) d->eof = true;
}

// Adds a row in a given state with its versions. If a list the state needs is empty, the other
// stands in for it. Returns the visible row number, or -1 for a deleted row or a table without
// columns; unlike appendRow it does not move a cursor already set.
int MemTable::appendStoredRow(RowState state, const QVector<QVariant>& current, const QVector<QVariant>& original)
{
    if (d->cols.empty()) return -1;
    d->active = true;
    auto fill = [&](const QVector<QVariant>& vals) {
        const std::int32_t s = d->newSlot();
        // A short list leaves the remaining cells null, surplus values are ignored, and a value
        // that does not fit leaves its cell null.
        for (int c = 0; c < columnCount() && c < vals.size(); ++c) d->store(s, c, vals[c]);
        return s;
    };
    RowRec r;
    r.state = state;
    switch (state) {
    case RowState::Unchanged:
        r.cur = r.orig = fill(original.isEmpty() ? current : original);
        break;
    case RowState::Inserted:
        r.cur = fill(current.isEmpty() ? original : current);
        break;
    case RowState::Modified:
    case RowState::Deleted:
        r.orig = fill(original.isEmpty() ? current : original);
        r.cur = current.isEmpty() ? r.orig : fill(current);
        break;
    }
    if (state != RowState::Unchanged) r.seq = d->nextSeq++;
    d->rows.push_back(r);
    if (state != RowState::Deleted) {
        d->visible.push_back(std::int32_t(d->rows.size() - 1));
        if (d->current < 0) d->current = 0;
        d->eof = false;
        return int(d->visible.size()) - 1;
    }
    return -1;
}

bool MemTable::hasPendingChanges() const
{
    for (const auto& r : d->rows)
        if (!r.gone && r.state != RowState::Unchanged) return true;
    return false;
}

std::vector<MemTable::Change> MemTable::pendingChanges() const
{
    std::vector<const RowRec*> recs;
    for (const auto& r : d->rows)
        if (!r.gone && r.state != RowState::Unchanged) recs.push_back(&r);
    std::stable_sort(recs.begin(), recs.end(), [](const RowRec* a, const RowRec* b) { return a->seq < b->seq; });
    auto values = [&](std::int32_t slot) {
        QVector<QVariant> v;
        v.reserve(columnCount());
        for (int c = 0; c < columnCount(); ++c) v.push_back(d->cell(slot, c));
        return v;
    };
    std::vector<Change> out;
    out.reserve(recs.size());
    for (const RowRec* r : recs) {
        Change ch;
        ch.state = r->state;
        // A deleted row has a current version of its own only if it was modified before; otherwise
        // current stays empty. For an inserted row it is original that stays empty.
        if (r->state != RowState::Deleted || r->cur != r->orig) ch.current = values(r->cur);
        if (r->state != RowState::Inserted) ch.original = values(r->orig);
        out.push_back(std::move(ch));
    }
    return out;
}

// Makes the current versions the new originals: deleted rows go for good, inserted and modified
// ones become unchanged. The slots no longer used stay allocated until the rows are reset.
void MemTable::mergeChanges()
{
    std::vector<RowRec> kept;
    kept.reserve(d->rows.size());
    for (auto& r : d->rows) {
        if (r.gone || r.state == RowState::Deleted) continue;
        r.orig = r.cur;
        r.state = RowState::Unchanged;
        r.seq = 0;
        kept.push_back(r);
    }
    d->rows = std::move(kept);
    d->rebuildVisible();
}

// Goes back to the originals: inserted rows vanish, and deleted rows return to their old place
// because their records never left rows.
void MemTable::cancelChanges()
{
    std::vector<RowRec> kept;
    kept.reserve(d->rows.size());
    for (auto& r : d->rows) {
        if (r.gone || r.state == RowState::Inserted) continue;
        r.cur = r.orig;
        r.state = RowState::Unchanged;
        r.seq = 0;
        kept.push_back(r);
    }
    d->rows = std::move(kept);
    d->rebuildVisible();
}

// Takes everything: name, columns, both versions of the rows, states and cursor. The observers of
// this table stay.
void MemTable::copyFrom(const MemTable& other)
{
    if (&other == this) return;
    *d = *other.d;
}

// Copies the columns without rows and keeps this table's own name. The new content is complete
// before it replaces the old.
void MemTable::copyStructureFrom(const MemTable& other)
{
    if (&other == this) return;
    auto fresh = std::make_unique<Impl>();
    fresh->name = d->name;
    fresh->cols = other.d->cols;
    for (const auto& c : other.d->data) {
        ColumnData cd;
        cd.kind = c.kind;
        fresh->data.push_back(std::move(cd));
    }
    // The columns were copied directly, past addColumn, so the name index has to be built here.
    fresh->rebuildIndex();
    fresh->active = !fresh->cols.empty();
    d = std::move(fresh);
}

// Counts reserved capacity, not only what is filled; names, column descriptions and the index are
// left out.
size_t MemTable::memoryUsage() const
{
    size_t n = d->rows.capacity() * sizeof(RowRec) + d->visible.capacity() * sizeof(std::int32_t);
    for (const auto& c : d->data) n += c.memory();
    return n;
}

} // namespace vrn
