/*
 * Builds the comma-separated SQL pieces of save requests: column and value lists for an insert,
 * assignments for an update. Insert methods append to both lists, mostly through raw, whereas
 * update methods first compare with row 0 of the loaded record and append only what differs. The
 * stamps of both take their time from MyNow, whose clock is one replaceable function for the whole
 * process, and their operator from MySession. The lists keep the order of the calls, so an
 * insert's code comes last.
 */
#include "savelists.h"

#include "core/session.h"
#include "core/sqltext.h"
#include "platform/data/delphiformat.h"

namespace {
// Adds the enclosing quotes, so callers pass bare text.
QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }
std::function<QDateTime()> g_clock;
// Stands for an empty date when comparing with the loaded text; the assignment itself is written
// as null.
const QString kNoDate = QStringLiteral("0000-00-00");
QString dateTimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }
// Guards each read of row 0 against a null, closed or empty table. Where it is false, the update
// methods treat the column as changed.
bool loaded(const vrn::MemTable* r) { return r && r->isActive() && r->rowCount() > 0; }
} // namespace

QDateTime MyNow() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }
void MySetNowClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }
QString MyNowText() { return dateTimeText(MyNow()); }
QString MyTodayText() { return MyNow().date().toString(QStringLiteral("yyyy-MM-dd")); }

// ---- request lists ------------------------------------------------------------------
void TMyInsertList::text(const QString& col, const QString& value)
{
    if (!value.isEmpty())
        textAlways(col, value);
}
// Writes '' for an empty value, where text would leave the column to the server.
void TMyInsertList::textAlways(const QString& col, const QString& value) { raw(col, quoted(value)); }
void TMyInsertList::id(const QString& col, qlonglong v)
{
    if (v != 0)
        raw(col, QString::number(v));
}
void TMyInsertList::flag(const QString& col, bool on) { raw(col, on ? QStringLiteral("1") : QStringLiteral("0")); }
void TMyInsertList::number(const QString& col, double v) { raw(col, vrn::floatToStr(v)); }
void TMyInsertList::date(const QString& col, const QDate& d)
{
    if (d.isValid())
        raw(col, quoted(d.toString(QStringLiteral("yyyy-MM-dd"))));
}
void TMyInsertList::dateTime(const QString& col, const QDateTime& t)
{
    if (t.isValid())
        raw(col, quoted(dateTimeText(t)));
}
void TMyInsertList::stamps()
{
    raw(QStringLiteral("startdate"), quoted(MyTodayText()));
    raw(QStringLiteral("updatetime"), quoted(MyNowText()));
    raw(QStringLiteral("updateopid"), QString::number(MySession.opid));
}
// Must be the last call when value is empty. Columns "name,no" with the single value 'A' still
// pair up from the left, but a column added afterwards would have its value moved onto "no".
void TMyInsertList::code(const QString& col, const QString& value)
{
    columns << col;
    if (!value.isEmpty())
        values << quoted(value);
}
// One item goes to each list, which keeps column and value at the same position. sqlValue is
// inserted as it stands, so it must already be a finished SQL literal.
void TMyInsertList::raw(const QString& col, const QString& sqlValue)
{
    columns << col;
    values << sqlValue;
}

bool TMyUpdateList::textChanged(const QString& col, const QString& value) const
{
    if (!loaded(record))
        return true;
    return record->text(0, col) != value;
}
bool TMyUpdateList::flagChanged(const QString& col, bool on) const
{
    if (!loaded(record))
        return true;
    const QVariant v = record->value(0, col);
    // The column may hold a Boolean or a number. Numbers count as on when not 0, so a loaded 2
    // equals a checked box and writes nothing; NULL reads as off.
    const bool was = v.typeId() == QMetaType::Bool ? v.toBool() : v.toInt() != 0;
    return was != on;
}
void TMyUpdateList::text(const QString& col, const QString& value)
{
    if (!textChanged(col, value))
        return;
    assignments << col + QLatin1Char('=') + quoted(value);
    changedColumns << col;
}
void TMyUpdateList::flag(const QString& col, bool on)
{
    if (!flagChanged(col, on))
        return;
    assignments << col + (on ? QStringLiteral("=1") : QStringLiteral("=0"));
    changedColumns << col;
}
void TMyUpdateList::id(const QString& col, qlonglong v)
{
    // The loaded id read as an integer, NULL as 0.
    if (loaded(record) && record->value(0, col).toLongLong() == v)
        return;
    raw(col, col + QLatin1Char('=') + (v == 0 ? QStringLiteral("NULL") : QString::number(v)));
}
void TMyUpdateList::number(const QString& col, double v)
{
    // Compared exactly, without a tolerance: a computed 0.1 + 0.2 differs from a loaded 0.3 and is
    // written.
    if (loaded(record) && record->value(0, col).toDouble() == v)
        return;
    raw(col, col + QLatin1Char('=') + vrn::floatToStr(v));
}
void TMyUpdateList::date(const QString& col, const QDate& d)
{
    const QString t = d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : kNoDate;
    if (loaded(record) && record->text(0, col) == t)
        return;
    raw(col, col + (t == kNoDate ? QStringLiteral("=null") : QStringLiteral("=") + quoted(t)));
}
void TMyUpdateList::dateTime(const QString& col, const QDateTime& t)
{
    if (loaded(record)) {
        const QVariant was = record->value(0, col);
        const bool wasEmpty = was.isNull() || !was.isValid() || was.toString().isEmpty();
        // An empty loaded value is unchanged only if the editor is empty too. Otherwise both must
        // agree to the second: 10:20:30.500 and 10:20:30.000 give the same text, so milliseconds
        // alone cause no update.
        if (wasEmpty ? !t.isValid() : (t.isValid() && dateTimeText(was.toDateTime()) == dateTimeText(t)))
            return;
    }
    raw(col, col + (t.isValid() ? QStringLiteral("=") + quoted(dateTimeText(t)) : QStringLiteral("=null")));
}
// Leaves changedColumns alone, so hasChanges stays false when nothing but the stamps was added.
void TMyUpdateList::stamps()
{
    assignments << QStringLiteral("updatetime=") + quoted(MyNowText());
    assignments << QStringLiteral("updateopid=") + QString::number(MySession.opid);
}
// Records the change without comparing. The assignment must name the column itself, as in "qty=5".
void TMyUpdateList::raw(const QString& col, const QString& assignment)
{
    assignments << assignment;
    changedColumns << col;
}

