/*
 * Turns a value into the text a memo prints. applyDisplayFormat picks a path by the format's kind:
 * numeric patterns with a '%' go to formatOne, other numeric and date patterns to functions looked
 * up in the registry, and boolean ones are split into two texts. When no path applies,
 * expr::toText supplies the text. toNumber is the shared test of what counts as a number, and
 * nothing is kept between calls.
 */
#include "displayformat.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace report {

// out is written only on success, so a caller's initial value survives a failure.
bool toNumber(const QVariant& v, double* out)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        *out = v.toDouble();
        return true;
    case QMetaType::Bool:
        *out = v.toBool() ? 1 : 0;
        return true;
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) *out = d;
        return ok;
    }
    default:
        return false;
    }
}

namespace {

// Expects bare digits, without sign or fraction. A comma goes in where a multiple of three digits
// remains: "1234567" gets one before the 2 and one before the 5.
QString groupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return out;
}

// The sign is dropped and left to the caller, which keeps it out of the grouping. Only the part
// before the point is grouped: 1234.5 with two decimals becomes "1,234.50".
QString fixed(double v, int prec, bool group)
{
    QString s = QString::number(std::abs(v), 'f', prec);
    if (group) {
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        s = groupThousands(dot < 0 ? s : s.left(dot)) + (dot < 0 ? QString() : s.mid(dot));
    }
    return s;
}

} // namespace

QString formatOne(const QString& fmt, const QVariant& value)
{
    QString out;
    bool used = false;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < fmt.size() && fmt.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // For "%-8.2f" the flag sets left, j stops at the 8, width becomes 8, prec 2, and k ends
        // on the 'f'. Width and prec stay -1 when not given.
        qsizetype j = i + 1;
        bool left = false;
        if (j < fmt.size() && fmt.at(j) == QLatin1Char('-')) { left = true; ++j; }
        int width = -1, prec = -1;
        qsizetype k = j;
        while (k < fmt.size() && fmt.at(k).isDigit()) ++k;
        if (k > j) width = fmt.mid(j, k - j).toInt();
        if (k < fmt.size() && fmt.at(k) == QLatin1Char('.')) {
            qsizetype p = ++k;
            while (k < fmt.size() && fmt.at(k).isDigit()) ++k;
            // A point without digits gives 0, since toInt of an empty string is 0: "%.f" prints no
            // decimals.
            prec = fmt.mid(p, k - p).toInt();
        }
        // A specifier cut off by the end of the format is copied as plain text.
        if (k >= fmt.size()) {
            out += fmt.mid(i);
            break;
        }
        const QChar conv = fmt.at(k).toLower();
        // Leaves i on the conversion letter; the loop's own increment steps past it.
        i = k;
        QString s;
        double d = 0;
        const bool num = toNumber(value, &d);
        // There is one argument, so later specifiers yield empty text, still padded to their
        // width.
        if (used) {
            s.clear();
        } else if (conv == QLatin1Char('s')) {
            s = value.toString();
            if (prec >= 0) s = s.left(prec);
        } else if (!num) {
            s = value.toString();
        } else if (conv == QLatin1Char('d') || conv == QLatin1Char('u')) {
            // Truncates toward zero, and the sign goes on after zero padding: -7.9 with precision
            // 3 gives "-007", while -0.5 gives "0" without a minus.
            s = QString::number(std::abs(qint64(std::llround(std::trunc(d)))));
            if (prec > 0) s = s.rightJustified(prec, QLatin1Char('0'));
            if (d <= -1) s.prepend(QLatin1Char('-'));
        } else if (conv == QLatin1Char('x')) {
            s = QString::number(qint64(d), 16).toUpper();
            if (prec > 0) s = s.rightJustified(prec, QLatin1Char('0'));
        } else if (conv == QLatin1Char('e')) {
            // The precision counts all significant digits but QString::number counts those after
            // the point, hence one less: "%.3e" turns 1234 into 1.23E+03.
            s = QString::number(d, 'E', prec < 0 ? 15 : std::max(0, prec - 1));
        } else if (conv == QLatin1Char('g')) {
            s = QString::number(d, 'g', prec < 0 ? 15 : prec);
        } else {
            const int p = prec < 0 ? 2 : prec;
            // The minus is kept only if a nonzero digit survives rounding: with two decimals
            // -0.001 prints "0.00" and -0.006 prints "-0.01".
            const bool neg = d < 0 && fixed(d, p, false).contains(QRegularExpression(QStringLiteral("[1-9]")));
            s = fixed(d, p, conv != QLatin1Char('f'));
            if (conv == QLatin1Char('m'))
                s = (neg ? QStringLiteral("¥-") : QStringLiteral("¥")) + s;
            else if (neg)
                s.prepend(QLatin1Char('-'));
        }
        used = true;
        // Width is a minimum; longer text is not cut.
        if (width > s.size())
            s = left ? s.leftJustified(width) : s.rightJustified(width);
        out += s;
    }
    return out;
}

QString applyDisplayFormat(const QVariant& v, const DisplayFormat& f, const expr::FunctionRegistry* fns)
{
    if (!v.isValid() || v.isNull())
        return QString();
    // Returns false with out untouched when there is no registry, no such function or nothing
    // callable in it, so each caller picks its own fallback.
    auto call = [&](const char* name, const QVariantList& args, QString* out) {
        if (!fns)
            return false;
        const expr::FunctionInfo* fi = fns->find(QLatin1String(name));
        if (!fi || !fi->call)
            return false;
        *out = expr::toText(fi->call(args));
        return true;
    };
    if (f.kind == QLatin1String("fkNumeric") && !f.format.isEmpty()) {
        double d = 0;
        if (!toNumber(v, &d))
            return expr::toText(v);
        QString s;
        if (f.format.contains(QLatin1Char('%')))
            s = formatOne(f.format, d);
        else if (!call("FormatFloat", {f.format, d}, &s))
            s = expr::toText(d);
        if (!f.decimalSeparator.isEmpty() && f.decimalSeparator != QLatin1String(".")) {
            // The format wrote '.' for the decimal point; thousands stay ','.
            const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0) s.replace(dot, 1, f.decimalSeparator);
        }
        return s;
    }
    if (f.kind == QLatin1String("fkDateTime") && !f.format.isEmpty()) {
        QString s;
        if (call("FormatDateTime", {f.format, v}, &s))
            return s;
        return expr::toText(v);
    }
    if (f.kind == QLatin1String("fkBoolean") && !f.format.isEmpty()) {
        // The text for false comes first: "No,Yes" gives "Yes" for true. A missing part gives an
        // empty string.
        const QStringList parts = f.format.split(QLatin1Char(','));
        double d = 0;
        // Numeric text is judged by its value, so "0" is false and "1" true; of other text only
        // "True", in any case, counts as true.
        bool b = v.typeId() == QMetaType::Bool ? v.toBool()
               : toNumber(v, &d)               ? d != 0
                                               : v.toString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        return parts.value(b ? 1 : 0);
    }
    return expr::toText(v);
}

} // namespace report
