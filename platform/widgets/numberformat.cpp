#include "platform/widgets/numberformat.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace vrn {

QString MyNumberFormat(int kind, const NumberSettings& s)
{
    int comma = 0, point = 0;
    switch (kind) {
    case 0: comma = s.comma_qty; point = s.point_qty; break;
    case 1: comma = s.comma_price; point = s.point_price; break;
    case 6: comma = s.comma_weight; point = s.point_weight; break;
    case 2: break; // no setting feeds this kind
    default: return QString();
    }
    const bool sep = comma != 0;
    if (point >= 0 && point <= 4) {
        QString f = sep ? QStringLiteral("#,##0") : QStringLiteral("0");
        if (point > 0)
            f += QLatin1Char('.') + QString(point, QLatin1Char('0'));
        return f;
    }
    const QString dec = kind == 1 ? QStringLiteral("##########") : QStringLiteral("####");
    return (sep ? QStringLiteral("#,##.") : QStringLiteral("#.")) + dec;
}

QString MyColumnDisplayFormat(const QString& p, const NumberSettings& s)
{
    if (p == QLatin1String("#.##")) return MyNumberFormat(0, s);
    if (p == QLatin1String("#.##########")) return MyNumberFormat(1, s);
    // Kind 2 has no setting behind it and would show whole numbers only; the
    // configured pattern itself (up to four decimals) is what the column means.
    if (p == QLatin1String("#.####")) return p;
    if (p == QLatin1String("#.#")) return QStringLiteral("#,##0");
    if (p == QLatin1String("#.###") || p == QLatin1String("%")) return MyNumberFormat(3, s);
    if (p == QLatin1String("#.#####")) return MyNumberFormat(4, s);
    if (p == QString(QChar(0x2030))) return MyNumberFormat(5, s);
    if (p == QLatin1String("#.######")) return MyNumberFormat(6, s);
    if (p == QLatin1String("x")) return QString();
    return p;
}

QString MyColumnPropClass(int kind)
{
    static const char* const names[] = {
        "TcxTextEditProperties", "TcxImageProperties", "TcxCheckBoxProperties",
        "TcxImageComboBoxProperties", "TcxCurrencyEditProperties", "TcxPopupEditProperties",
        "TcxDateEditProperties", "TcxCalcEditProperties", "TcxComboBoxProperties",
        "TcxProgressBarProperties"};
    if (kind < 0 || kind > 9) return QString();
    return QString::fromLatin1(names[kind]);
}

namespace {

QStringList splitSections(const QString& pattern)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// The absolute value with exactly `places` decimals, rounded half away from zero
// on the decimal digits of an exact number text ("12345.675"); empty when the
// text is not a plain decimal number.
QString roundDecimalText(const QString& text, int places)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) t.remove(0, 1);
    const int dot = t.indexOf(QLatin1Char('.'));
    QString ip = dot < 0 ? t : t.left(dot), fp = dot < 0 ? QString() : t.mid(dot + 1);
    if (ip.isEmpty()) ip = QStringLiteral("0");
    for (QChar c : ip + fp)
        if (!c.isDigit()) return QString();
    const bool up = fp.size() > places && fp[places] >= QLatin1Char('5');
    fp = fp.left(places).leftJustified(places, QLatin1Char('0'));
    QString digits = ip + fp;
    if (up) {
        int i = int(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits[i] == QLatin1Char('9')) digits[i] = QLatin1Char('0');
            else { digits[i] = QChar(digits[i].unicode() + 1); break; }
        }
        if (i < 0) digits.prepend(QLatin1Char('1'));
    }
    ip = digits.left(digits.size() - places);
    fp = digits.right(places);
    while (ip.size() > 1 && ip.startsWith(QLatin1Char('0'))) ip.remove(0, 1);
    return places > 0 ? ip + QLatin1Char('.') + fp : ip;
}

QString formatSection(const QString& sec, double v, bool withSign, const QString& exact = QString())
{
    QString prefix, suffix;
    int intRequired = 0, intPlaces = 0, decPlaces = 0, decRequired = 0;
    bool group = false, seenPoint = false, seenDigit = false, seenZero = false;
    QChar quote;
    for (QChar c : sec) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            else (seenDigit ? suffix : prefix) += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) { quote = c; continue; }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!suffix.isEmpty()) suffix.clear(); // text between digits is dropped
            seenDigit = true;
            if (seenPoint) {
                ++decPlaces;
                if (c == QLatin1Char('0')) decRequired = decPlaces;
            } else {
                ++intPlaces;
                if (c == QLatin1Char('0')) seenZero = true;
                if (seenZero) ++intRequired;
            }
        } else if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
            seenDigit = true;
        } else if (c == QLatin1Char(',') && !seenPoint) {
            group = true;
        } else {
            (seenDigit ? suffix : prefix) += c;
        }
    }
    if (!seenDigit)
        return prefix + suffix;

    QString digits = exact.isEmpty() ? QString() : roundDecimalText(exact, decPlaces);
    if (digits.isEmpty()) digits = QString::number(std::fabs(v), 'f', decPlaces);
    const int dot = digits.indexOf(QLatin1Char('.'));
    QString ip = dot < 0 ? digits : digits.left(dot);
    QString fp = dot < 0 ? QString() : digits.mid(dot + 1);
    while (fp.size() > decRequired && fp.endsWith(QLatin1Char('0'))) fp.chop(1);
    if (ip == QLatin1String("0")) ip.clear();
    while (ip.size() < intRequired) ip.prepend(QLatin1Char('0'));
    if (group && ip.size() > 3) {
        QString g;
        const int n = ip.size();
        for (int i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) g += QLatin1Char(',');
            g += ip[i];
        }
        ip = g;
    }
    QString body = ip;
    if (!fp.isEmpty()) body += QLatin1Char('.') + fp;
    const bool nonZero = std::any_of(digits.begin(), digits.end(),
                                     [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
    if (withSign && v < 0 && nonZero) body.prepend(QLatin1Char('-'));
    return prefix + body + suffix;
}

} // namespace

static QString formatWith(const QString& pattern, double v, const QString& exact)
{
    if (std::isnan(v) || std::isinf(v))
        return QString::number(v);
    if (pattern.isEmpty())
        return exact.isEmpty() ? QString::number(v, 'g', 15) : exact.trimmed();
    const QStringList secs = splitSections(pattern);
    if (v == 0.0 && secs.size() >= 3 && !secs[2].isEmpty())
        return formatSection(secs[2], v, false, exact);
    if (v < 0 && secs.size() >= 2 && !secs[1].isEmpty())
        return formatSection(secs[1], v, false, exact);
    return formatSection(secs[0], v, true, exact);
}

QString formatFloat(const QString& pattern, double v) { return formatWith(pattern, v, QString()); }

QString formatDecimalText(const QString& pattern, const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok) return text;
    return formatWith(pattern, v, text);
}

} // namespace vrn
