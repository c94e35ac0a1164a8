#include "sheetreader.h"

#include <QDate>
#include <QDateTime>
#include <QSet>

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

QString MySheetDateText(double serial, bool date1904, bool timeOnly)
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
