/*
 * Turns values into display text by Delphi's format rules. formatDisplay chooses by DisplayKind:
 * numeric values go to formatFloat or formatText depending on the look of the format string, dates
 * to formatDateTime, and whatever does not fit falls back to toText. formatText walks its string
 * once, taking arguments in turn. It never stops with an exception of its own: a problem is noted
 * in the optional error text, and the output goes on as far as possible.
 */
#include "delphiformat.h"
#include "expression.h"

namespace report::expr {

// An explicit separator wins, by its first character. Otherwise it is chosen to differ from the
// decimal sign: a decimal comma gives a dot, as in 1.234,50, anything else gives a comma.
QChar thousandSeparatorFor(QChar decimalSep, const QString& named)
{
    if (!named.isEmpty())
        return named[0];
    return decimalSep == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
}

QString formatText(const QString& format, const QVariantList& args, QChar decimalSep, QString* error, QChar thousandSep)
{
    if (thousandSep.isNull())
        thousandSep = thousandSeparatorFor(decimalSep);
    QString out;
    int argIndex = 0;
    auto fail = [&](const QString& msg) {
        // Keeps only the first message, so the caller's string must be empty at the start.
        if (error && error->isEmpty())
            *error = msg;
    };
    auto nextArg = [&](bool& ok) -> QVariant {
        ok = argIndex < args.size();
        if (!ok) {
            fail(QStringLiteral("Format 的参数不足：%1").arg(format));
            return {};
        }
        return args[argIndex++];
    };
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        int p = i + 1;
        // A '*' takes the number from the next argument and uses that argument up. Without digits
        // or '*' it returns false and leaves p where it was.
        auto readNum = [&](int& value) -> bool { // digits or '*'
            if (p < format.size() && format[p] == QLatin1Char('*')) {
                bool ok;
                value = int(toInteger(nextArg(ok)));
                ++p;
                return true;
            }
            int start = p;
            while (p < format.size() && format[p].isDigit())
                ++p;
            if (p == start)
                return false;
            value = format.mid(start, p - start).toInt();
            return true;
        };
        int num = 0;
        // optional index: digits followed by ':'
        if (p < format.size() && format[p].isDigit()) {
            // Leading digits may be an index or a width, and only a following ':' tells. In "%1:s"
            // argIndex becomes 1 and later specifiers go on from 2; in "%10d" p is set back and 10
            // is read again as the width.
            int save = p;
            if (readNum(num) && p < format.size() && format[p] == QLatin1Char(':')) {
                argIndex = num;
                ++p;
            } else {
                p = save;
            }
        }
        bool left = false;
        if (p < format.size() && format[p] == QLatin1Char('-')) {
            left = true;
            ++p;
        }
        int width = -1, prec = -1;
        if (!readNum(width))
            width = -1;
        // A comma also introduces the precision, but only before a digit. A dot without a number
        // means precision 0.
        if (p < format.size()
            && (format[p] == QLatin1Char('.')
                || (format[p] == QLatin1Char(',') && p + 1 < format.size() && format[p + 1].isDigit()))) {
            ++p;
            if (!readNum(prec))
                prec = 0;
        }
        // The string ended before a type letter, so the remainder is copied as it stands: "10%"
        // stays "10%" and an error is noted.
        if (p >= format.size()) {
            fail(QStringLiteral("Format 的格式串无效：%1").arg(format));
            out += format.mid(i);
            break;
        }
        const QChar type = format[p].toLower();
        // Moves past the whole specifier now, so the loop also resumes correctly after the default
        // case.
        i = p;
        bool ok = true;
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            bool good = false;
            qlonglong n = toInteger(a, &good);
            if (!good)
                fail(QStringLiteral("Format 的参数“%1”不是整数").arg(toText(a)));
            // A negative value is folded to 32 bits: -1 prints as 4294967295.
            if (type == QLatin1Char('u') && n < 0)
                n = qlonglong(quint32(n));
            // Zeros are added to the bare digits and the sign comes last, so "%.5d" with -42 gives
            // -00042.
            QString digits = QString::number(n < 0 ? -n : n);
            if (prec > 0 && digits.size() < prec)
                digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
            piece = (n < 0 ? QStringLiteral("-") : QString()) + digits;
            break;
        }
        case 'x': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            const qlonglong n = toInteger(a);
            // Negative numbers print as 32 bits, so -1 is FFFFFFFF; positive ones keep their full
            // length.
            piece = QString::number(n < 0 ? quint64(n) & 0xffffffffull : quint64(n), 16).toUpper();
            if (prec > 0 && piece.size() < prec)
                piece = QString(prec - piece.size(), QLatin1Char('0')) + piece;
            break;
        }
        case 'f':
        case 'n':
        case 'm': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            bool good = false;
            const double v = toFloat(a, &good);
            if (!good)
                fail(QStringLiteral("Format 的参数“%1”不是数字").arg(toText(a)));
            const int dec = prec < 0 ? 2 : prec;
            // Thousands are grouped for 'n' and 'm', not for 'f'.
            piece = vrn::formatFixed(v, dec, type != QLatin1Char('f'), decimalSep, thousandSep);
            if (type == QLatin1Char('m'))
                piece.prepend(QString::fromUtf8("¥"));
            break;
        }
        case 'e': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            piece = vrn::formatExponent(toFloat(a), prec < 1 ? 15 : prec, decimalSep);
            break;
        }
        case 'g': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            piece = vrn::floatToStr(toFloat(a), prec < 1 ? 15 : prec);
            if (decimalSep != QLatin1Char('.'))
                piece.replace(QLatin1Char('.'), decimalSep);
            break;
        }
        case 's': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            piece = toText(a);
            // For text the precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
            if (prec >= 0)
                piece = piece.left(prec);
            break;
        }
        case 'p': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            piece = QString::number(quint64(toInteger(a)), 16).toUpper().rightJustified(8, QLatin1Char('0'));
            break;
        }
        default:
            fail(QStringLiteral("Format 的格式串无效：%1").arg(format));
            // The unknown specifier yields no output and consumes no value; scanning goes on
            // behind it.
            continue;
        }
        // The width only pads and never shortens.
        if (width > piece.size())
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
    }
    return out;
}

DisplayKind displayKindFromName(const QString& name)
{
    // Case and outer blanks do not matter; an unknown name counts as text.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("fknumeric"))
        return DisplayKind::Numeric;
    if (n == QLatin1String("fkdatetime"))
        return DisplayKind::DateTime;
    if (n == QLatin1String("fkboolean"))
        return DisplayKind::Boolean;
    return DisplayKind::Text;
}

QString formatDisplay(DisplayKind kind, const QString& formatStr, const QString& decimalSep, const QVariant& v,
                      const QString& thousandSep)
{
    if (!v.isValid() || v.isNull())
        return {};
    const QChar sep = decimalSep.isEmpty() ? QLatin1Char('.') : decimalSep[0];
    const QChar thousands = thousandSeparatorFor(sep, thousandSep);
    switch (kind) {
    case DisplayKind::Text:
        return toText(v);
    case DisplayKind::Numeric: {
        bool ok = false;
        const double d = toFloat(v, &ok);
        if (!ok || formatStr.isEmpty())
            return toText(v);
        // A '#' anywhere or a leading '0' marks a mask such as "#,##0.00"; others, such as
        // "%2.2n", are Format strings.
        if (formatStr.contains(QLatin1Char('#')) || formatStr.startsWith(QLatin1Char('0')))
            return formatFloat(formatStr, d, sep, thousands);
        const QString lf = formatStr.toLower();
        QVariantList args;
        // The integer types need an integer argument, the rest get the double.
        if (lf.contains(QLatin1Char('d')) || lf.contains(QLatin1Char('u')) || lf.contains(QLatin1Char('x')))
            args << toInteger(v);
        else
            args << d;
        return formatText(formatStr, args, sep, nullptr, thousands);
    }
    case DisplayKind::DateTime: {
        QDateTime dt;
        switch (v.typeId()) {
        case QMetaType::QDateTime: dt = v.toDateTime(); break;
        case QMetaType::QDate: dt = v.toDate().startOfDay(); break;
        // A bare time is placed on 1899-12-30, day zero of Delphi dates.
        case QMetaType::QTime: dt = QDateTime(QDate(1899, 12, 30), v.toTime()); break;
        default: {
            bool ok = false;
            const double s = toFloat(v, &ok);
            // Numbers are read as date serials. Strings are not, even numeric ones, and come back
            // as plain text.
            if (ok && v.typeId() != QMetaType::QString)
                dt = fromDateSerial(s);
        }
        }
        if (!dt.isValid())
            return toText(v);
        return formatDateTime(formatStr, dt);
    }
    case DisplayKind::Boolean: {
        // The false text stands before the comma: "No,Yes" shows Yes for true. Without a comma
        // both values show the same text.
        const int comma = int(formatStr.indexOf(QLatin1Char(',')));
        const QString falseText = comma < 0 ? formatStr : formatStr.left(comma);
        const QString trueText = comma < 0 ? formatStr : formatStr.mid(comma + 1);
        if (formatStr.isEmpty())
            return toText(v);
        return toBool(v) ? trueText : falseText;
    }
    }
    return toText(v);
}

} // namespace report::expr
