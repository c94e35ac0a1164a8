#include "sheetreader.h"

#include <QDate>
#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

QString MySheetNumberText(double v)
{
    if (!std::isfinite(v))
        return QString();
    if (v == 0)
        return QStringLiteral("0");
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    // Up to 15 significant digits; large integral values keep their digits
    // instead of an exponent (codes stored as numbers).
    QString g = QString::number(v, 'g', 15);
    const int e = g.indexOf(QLatin1Char('e'));
    if (e > 0 && v == std::floor(v) && std::fabs(v) < 1e21) {
        const int exp = g.mid(e + 1).toInt();
        QString digits = g.left(e);
        const bool negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
        if (exp >= digits.size() - 1)
            g = (negative ? QStringLiteral("-") : QString()) + digits + QString(exp + 1 - digits.size(), QLatin1Char('0'));
    }
    return g;
}

namespace {

// Built-in number formats as ECMA-376 spells them (27-36 and 50-58: the Chinese (PRC) ones).
QString builtinCode(int id)
{
    switch (id) {
    case 14: return QStringLiteral("mm-dd-yy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("m/d/yy h:mm");
    case 27: case 36: case 50: case 52: case 57: return QStringLiteral("yyyy\"年\"m\"月\"");
    case 28: case 29: case 51: case 53: case 54: case 58: return QStringLiteral("m\"月\"d\"日\"");
    case 30: return QStringLiteral("m-d-yy");
    case 31: return QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    case 32: return QStringLiteral("h\"时\"mm\"分\"");
    case 33: return QStringLiteral("h\"时\"mm\"分\"ss\"秒\"");
    case 34: case 55: return QStringLiteral("上午/下午h\"时\"mm\"分\"");
    case 35: case 56: return QStringLiteral("上午/下午h\"时\"mm\"分\"ss\"秒\"");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mmss.0");
    default: return QString();
    }
}

// A day of the 1900 date system that the calendar lacks (January 0, February
// 29 of 1900), written as Excel shows it in the first section of `code`.
QString inventedDayText(const QString& code, int month, int day, int weekday, int secs)
{
    static const char* const months[] = {"January", "February"};
    static const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char16_t* const cnWeekdays = u"日一二三四五六";
    const int hour = secs / 3600, minute = secs / 60 % 60, second = secs % 60;
    const QString lower = code.toLower();
    const bool twelve = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) || code.contains(u"上午/下午");
    auto padded = [](int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); };
    // The next date or time letter after position i (quoted and escaped text skipped).
    auto nextLetter = [&](int i) {
        for (bool quote = false; i < code.size(); ++i) {
            const QChar c = code[i].toLower();
            if (c == QLatin1Char('"')) quote = !quote;
            else if (quote) continue;
            else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) ++i;
            else if (QStringLiteral("ymdhs").contains(c)) return c;
        }
        return QChar();
    };
    QString out;
    QChar last;   // the last date or time letter written
    for (int i = 0; i < code.size();) {
        const QChar c = code[i];
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('"')) {
            const int end = int(code.indexOf(QLatin1Char('"'), i + 1));
            out += code.mid(i + 1, (end < 0 ? code.size() : end) - i - 1);
            i = end < 0 ? int(code.size()) : end + 1;
            continue;
        }
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            if (c == QLatin1Char('\\') && i + 1 < code.size()) out += code[i + 1];
            else if (c == QLatin1Char('_')) out += QLatin1Char(' ');
            i += 2;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const int end = int(code.indexOf(QLatin1Char(']'), i));
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (!inner.isEmpty() && QStringLiteral("hms").contains(inner[0])) {   // elapsed time
                const int v = inner[0] == QLatin1Char('h') ? hour : inner[0] == QLatin1Char('m') ? hour * 60 + minute : secs;
                out += padded(v, int(inner.size()));
            }
            i = end < 0 ? int(code.size()) : end + 1;
            continue;
        }
        if (lower.mid(i, 5) == QLatin1String("am/pm") || code.mid(i, 5) == u"上午/下午") {
            out += code[i] == QChar(u'上') ? (hour < 12 ? u"上午" : u"下午") : (hour < 12 ? u"AM" : u"PM");
            i += 5;
            continue;
        }
        if (lower.mid(i, 3) == QLatin1String("a/p")) {
            out += hour < 12 ? QLatin1Char('A') : QLatin1Char('P');
            i += 3;
            continue;
        }
        const QChar l = c.toLower();
        int n = 1;
        while (i + n < code.size() && code[i + n].toLower() == l)
            ++n;
        if (l == QLatin1Char('y') || l == QLatin1Char('e')) {
            out += n <= 2 ? QStringLiteral("00") : QStringLiteral("1900");
        } else if (l == QLatin1Char('m') && (last == QLatin1Char('h') || nextLetter(i + n) == QLatin1Char('s'))) {
            out += padded(minute, std::min(n, 2));
        } else if (l == QLatin1Char('m')) {
            const QString name = QString::fromLatin1(months[month - 1]);
            out += n == 1 ? QString::number(month) : n == 2 ? padded(month, 2) : n == 3 ? name.left(3) : n == 4 ? name : name.left(1);
        } else if (l == QLatin1Char('d')) {
            const QString name = QString::fromLatin1(weekdays[weekday]);
            out += n <= 2 ? padded(day, n) : n == 3 ? name.left(3) : name;
        } else if (l == QLatin1Char('a') && n >= 3) {
            out += (n == 3 ? QString() : QStringLiteral("星期")) + QChar(cnWeekdays[weekday]);
        } else if (l == QLatin1Char('h')) {
            out += padded(twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour, std::min(n, 2));
        } else if (l == QLatin1Char('s')) {
            out += padded(second, std::min(n, 2));
        } else {
            out += code.mid(i, n);
        }
        if (QStringLiteral("ymdhs").contains(l))
            last = l;
        i += n;
    }
    return out;
}

} // namespace

char MySheetFormatKind(int id, const QString& code, QString* shownCode)
{
    if (shownCode)
        *shownCode = code.isEmpty() ? builtinCode(id) : code;
    if (!(code.isEmpty() ? MySheetBuiltinFormatIsDate(id) : MySheetFormatIsDate(code)))
        return 0;
    const QString lower = code.toLower();
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47) ||
        (!code.isEmpty() && !lower.contains(QLatin1Char('y')) && !lower.contains(QLatin1Char('d')) &&
         !code.contains(QChar(0x5E74)) && !code.contains(QChar(0x65E5))))
        return 2;
    return 1;
}

QString MySheetDateText(double serial, bool date1904, bool timeOnly, const QString& code)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return MySheetNumberText(serial);
    qint64 days = qint64(std::floor(serial));
    double frac = serial - double(days);
    qint64 secs = qint64(std::llround(frac * 86400.0));
    if (secs >= 86400) {
        ++days;
        secs -= 86400;
    }
    if (!date1904 && !timeOnly && (days == 0 || days == 60)) {
        const QString shown = !code.isEmpty() ? code : secs ? QStringLiteral("yyyy-mm-dd hh:mm:ss") : QStringLiteral("yyyy-mm-dd");
        return inventedDayText(shown, days == 0 ? 1 : 2, days == 0 ? 0 : 29, int((days + 6) % 7), int(secs));
    }
    QDate d;
    if (date1904)
        d = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)  // before the 1900 leap-year slot that never existed
        d = QDate(1899, 12, 31).addDays(days);
    else
        d = QDate(1899, 12, 30).addDays(days);
    const QTime t = QTime(0, 0).addSecs(int(secs));
    if (timeOnly && days == 0)
        return t.toString(QStringLiteral("hh:mm:ss"));
    if (secs == 0)
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm:ss"));
}

bool MySheetBuiltinFormatIsDate(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool MySheetFormatIsDate(const QString& code)
{
    // Only the first section counts; quoted text, escaped characters and
    // colour/condition brackets are not part of the pattern.
    QString plain;
    bool quote = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quote) {
            if (c == QLatin1Char('"'))
                quote = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quote = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time
            if (!inner.isEmpty() && (inner[0] == QLatin1Char('h') || inner[0] == QLatin1Char('m') || inner[0] == QLatin1Char('s')))
                plain += inner;
            i = end;
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            plain += c.toLower();
        }
    }
    if (plain.contains(QLatin1String("general")))
        return false;
    for (const QChar c : plain)
        if (c == QLatin1Char('y') || c == QLatin1Char('m') || c == QLatin1Char('d') || c == QLatin1Char('h') ||
            c == QLatin1Char('s') || c == QChar(0x5E74) /*年*/ || c == QChar(0x6708) /*月*/ || c == QChar(0x65E5) /*日*/)
            return true;
    return false;
}

void MySheetFinish(TMySheet* sheet)
{
    int width = sheet->columns.size();
    for (const QStringList& r : sheet->rows)
        width = qMax(width, int(r.size()));
    // Trailing blank columns beyond the header carry nothing.
    while (width > sheet->columns.size()) {
        bool used = false;
        for (const QStringList& r : sheet->rows)
            if (r.size() >= width && !r[width - 1].isEmpty()) {
                used = true;
                break;
            }
        if (used)
            break;
        --width;
    }
    while (sheet->columns.size() < width)
        sheet->columns << QString();
    for (int i = 0; i < sheet->columns.size(); ++i)
        if (sheet->columns[i].trimmed().isEmpty())
            sheet->columns[i] = QStringLiteral("F") + QString::number(i + 1);
    // A column is picked by its name: a name the sheet repeats becomes "名称(2)",
    // "名称(3)", ... (a number no other column has), the first keeping its own.
    QSet<QString> taken(sheet->columns.cbegin(), sheet->columns.cend());
    QSet<QString> seen;
    for (QString& name : sheet->columns) {
        if (!seen.contains(name)) {
            seen.insert(name);
            continue;
        }
        QString unique;
        for (int n = 2; unique.isEmpty() || taken.contains(unique); ++n)
            unique = name + QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
        taken.insert(unique);
        seen.insert(unique);
        name = unique;
    }
    while (!sheet->rows.isEmpty()) {
        bool blank = true;
        for (const QString& s : sheet->rows.last())
            if (!s.isEmpty()) {
                blank = false;
                break;
            }
        if (!blank)
            break;
        sheet->rows.removeLast();
    }
    for (QStringList& r : sheet->rows) {
        while (r.size() < width)
            r << QString();
        while (r.size() > width)
            r.removeLast();
    }
}
