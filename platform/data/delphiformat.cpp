/*
 * Turns numbers and dates into text the way Delphi's formatting routines do, and converts dates to
 * and from day serials. A number first becomes decimal digits with an exponent, from a double
 * through toDigits or from exact text through parseDecimal. formatDigits then picks the section of
 * the format, rounds the digits and hands them to applySection, which walks the section's
 * characters and sets digits among the literals. Dates take a separate path: formatDateTimeInto
 * scans runs of equal letters and calls itself for the shorthand codes. No call leaves state
 * behind for the next.
 */
#include "platform/data/delphiformat.h"

#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vrn {

namespace {


// Decimal digits of |v|: value = 0.d1d2d3... * 10^exp. Empty digits = zero.
struct Digits {
    // Survives rounding to zero, so callers test zero() before they print a minus.
    bool neg = false;
    QByteArray d;
    // Position of the decimal point relative to the first digit: 12.5 is "125" with exp 2, 0.05 is
    // "5" with exp -1.
    int exp = 0;
    bool zero() const { return d.isEmpty(); }
};

// Brings the digits to their one canonical form: no trailing zeros, and exp 0 for zero.
// generalFormat depends on it when it compares the digit count with exp to see whether a fraction
// is left.
void stripZeros(Digits& r)
{
    while (!r.d.isEmpty() && r.d.endsWith('0'))
        r.d.chop(1);
    if (r.d.isEmpty())
        r.exp = 0;
}

// 18 significant digits, as many as an extended value carries; later rounding
// works on this decimal text so halves go away from zero as Delphi rounds them.
Digits toDigits(double v, int sig = 18)
{
    Digits r;
    // NaN and infinities come back as zero digits too, so a caller that must tell them apart tests
    // the double first.
    if (!std::isfinite(v) || v == 0)
        return r;
    r.neg = v < 0;
    char buf[64];
    // One digit stands before the point, so sig - 1 decimals give sig digits in all. 1234.5 prints
    // as 1.2345 with zeros after it and e+03.
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(v));
    const char* p = buf;
    while (*p && *p != 'e') {
        // Only digits are taken, so whatever decimal point the C locale prints is passed over.
        if (*p >= '0' && *p <= '9')
            r.d.append(*p);
        ++p;
    }
    // The printed exponent counts from after the first digit, ours from before it, hence the 1:
    // e+03 becomes exp 4, and 0.12345 * 10^4 is 1234.5.
    r.exp = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    stripZeros(r);
    return r;
}

// Keep nd significant digits, halves away from zero.
void roundAt(Digits& r, int nd)
{
    if (r.zero() || nd >= r.d.size())
        return;
    // The first digit lies more than one place below the last kept position, so it cannot round
    // up: 0.004 to one decimal has exp -2 and nd -1, and becomes zero.
    if (nd < 0) {
        r.d.clear();
        r.exp = 0;
        return;
    }
    // With nd 0 the first digit alone decides: 0.05 to one decimal has exp -1, its 5 rounds up,
    // nothing is left after truncation, and the carry below makes it 0.1.
    const bool up = r.d[nd] >= '5';
    r.d.truncate(nd);
    if (up) {
        int i = int(r.d.size()) - 1;
        while (i >= 0 && r.d[i] == '9') {
            r.d[i] = '0';
            --i;
        }
        // The carry ran through all kept digits, so the number grows by one place: 9.99 kept to
        // two digits goes "99", "00", "100" with exp 2, which is 10.
        if (i < 0) {
            r.d.prepend('1');
            ++r.exp;
        } else {
            r.d[i] = char(r.d[i] + 1);
        }
    }
    stripZeros(r);
}

char digitAt(const Digits& r, int i) // i-th digit (0 = first significant)
{
    // Indexes outside the text are zeros of the number: negative ones lie between the point and
    // the first significant digit, those past the end were stripped.
    return i >= 0 && i < r.d.size() ? r.d[i] : '0';
}

// Integer and fraction digit texts of a rounded value.
QString intDigits(const Digits& r)
{
    // Empty for a value below 1, since exp is then 0 or less; a caller that wants a leading 0 adds
    // it.
    QString s;
    for (int i = 0; i < r.exp; ++i)
        s += QLatin1Char(digitAt(r, i));
    return s;
}

QString fracDigits(const Digits& r, int count)
{
    // Starts at index exp, the first place after the point. For 0.05 with two decimals the indexes
    // are -1 and 0, giving "05".
    QString s;
    for (int i = 0; i < count; ++i)
        s += QLatin1Char(digitAt(r, r.exp + i));
    return s;
}

QString groupThousands(const QString& digits, QChar sep)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        // The separator depends on how many digits still follow, so grouping counts from the
        // right: in "1234567" it comes after 1 (six left) and after 4 (three left).
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out += sep;
    }
    return out;
}

QString generalFormat(double v, int precision)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (precision < 1 || precision > 18)
        precision = 15;
    // Here the C library rounds the double straight to the wanted precision; there is no second
    // rounding on the decimal text as in formatFixed.
    Digits r = toDigits(v, precision);
    if (r.zero())
        return QStringLiteral("0");
    QString s = r.neg ? QStringLiteral("-") : QString();
    // At precision 15, 1e15 has exp 16 and prints as "1E15". 0.00015 has exp -3 and stays plain,
    // 0.000015 has exp -4 and prints as "1.5E-5".
    if (r.exp > precision || r.exp < -3) {
        s += QLatin1Char(r.d[0]);
        if (r.d.size() > 1)
            s += QLatin1Char('.') + QString::fromLatin1(r.d.mid(1));
        s += QLatin1Char('E') + QString::number(r.exp - 1);
        return s;
    }
    if (r.exp <= 0) {
        // As many zeros as exp is below 0 come between the point and the digits: exp -3 with "15"
        // gives "0.00015".
        s += QStringLiteral("0.") + QString(-r.exp, QLatin1Char('0')) + QString::fromLatin1(r.d);
        return s;
    }
    s += intDigits(r);
    if (r.d.size() > r.exp)
        s += QLatin1Char('.') + QString::fromLatin1(r.d.mid(r.exp));
    return s;
}

// Cuts the format at semicolons outside quotes. The quotes stay in the pieces because shapeOf and
// applySection parse them again. There is at least one piece, so sections[0] exists even for an
// empty format.
QStringList splitSections(const QString& f)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : f) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

struct SectionShape {
    int intCount = 0;   // digit placeholders before the point
    // Every place from the first 0 to the point is mandatory: "#,##0" has four places and minInt
    // 1, "0###" has minInt 4.
    int minInt = 0;     // from the first 0 before the point
    // minDec reaches to the last 0 after the point, maxDec counts every place: "0.0#" gives 1 and
    // 2, "0.#0" gives 2 and 2.
    int minDec = 0, maxDec = 0;
    bool thousands = false;
    bool sci = false;
};

bool isExpAt(const QString& f, int i)
{
    // Without a sign behind it, an E is an ordinary literal. The index i must lie within f.
    return (f[i] == QLatin1Char('E') || f[i] == QLatin1Char('e')) && i + 1 < f.size() &&
           (f[i + 1] == QLatin1Char('+') || f[i + 1] == QLatin1Char('-'));
}

SectionShape shapeOf(const QString& f)
{
    SectionShape s;
    bool point = false;
    int firstZero = -1;
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text is jumped over so that a 0, # or point inside it does not count as a
            // placeholder. An unclosed quote runs to the end of the section.
            const int end = int(f.indexOf(c, i + 1));
            i = end < 0 ? int(f.size()) : end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = s.intCount;
                ++s.intCount;
            } else {
                ++s.maxDec;
                if (c == QLatin1Char('0'))
                    s.minDec = s.maxDec;
            }
        } else if (c == QLatin1Char('.')) {
            point = true;
        } else if (c == QLatin1Char(',')) {
            s.thousands = true;
        } else if (isExpAt(f, i)) {
            s.sci = true;
            break; // the rest are exponent digits and literals
        }
    }
    s.minInt = firstZero < 0 ? 0 : s.intCount - firstZero;
    return s;
}

// Expects a value already rounded for this section, with sh taken from the same f. It first
// prepares the integer and fraction digits, then walks the format once and puts them at their
// placeholders.
QString applySection(const QString& f, const SectionShape& sh, const Digits& value, QChar decimalSep, QChar thousandSep,
                     int exponent)
{
    Digits r = value;
    QString ints, fracs;
    // In scientific form the digits are dealt out from the first significant one, whatever exp
    // says: 12345 under "0.00E+00" was rounded to "123", giving "1" and "23" with exponent 4.
    if (sh.sci) {
        for (int i = 0; i < sh.intCount; ++i)
            ints += QLatin1Char(digitAt(r, i));
        for (int i = 0; i < sh.maxDec; ++i)
            fracs += QLatin1Char(digitAt(r, sh.intCount + i));
    } else {
        ints = intDigits(r);
        fracs = fracDigits(r, sh.maxDec);
    }
    // Mandatory integer places are filled from the left: 7 under "000" becomes "007".
    if (!sh.sci && ints.size() < sh.minInt)
        ints = QString(sh.minInt - ints.size(), QLatin1Char('0')) + ints;
    // Optional decimals vanish when they are zero: 1.5 under "0.0##" has "500" here and keeps "5".
    while (fracs.size() > sh.minDec && fracs.endsWith(QLatin1Char('0')))
        fracs.chop(1);

    QString out;
    // L digits have to be shared among N integer placeholders, and either count can be the larger
    // one.
    const int L = int(ints.size()), N = sh.intCount;
    int k = 0, j = 0;
    bool point = false, intsDone = false, expDone = false;
    auto emitDigit = [&](int p) {
        out += ints[p];
        const int left = L - 1 - p;
        if (sh.thousands && !sh.sci && left > 0 && left % 3 == 0)
            out += thousandSep;
    };
    auto flushInts = [&] { // a format without integer placeholders
        if (!intsDone && N == 0) {
            for (int p = 0; p < L; ++p)
                emitDigit(p);
        }
        intsDone = true;
    };
    for (int i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = int(f.indexOf(c, i + 1));
            out += f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
            i = end < 0 ? int(f.size()) : end;
        } else if (!expDone && (c == QLatin1Char('0') || c == QLatin1Char('#'))) {
            if (!point) {
                // The first placeholder also takes the surplus digits, so no leading digit is
                // lost: 1234 under "0" prints 1, 2 and 3 here and the 4 just below.
                if (k == 0 && L > N)
                    for (int p = 0; p < L - N; ++p)
                        emitDigit(p);
                // Digits line up on the right. 12 under "####" has idx -2 and -1 for the first two
                // places, which print nothing.
                const int idx = L - N + k;
                if (idx >= 0)
                    emitDigit(idx);
                ++k;
            } else {
                if (j < fracs.size())
                    out += fracs[j];
                ++j;
            }
        } else if (c == QLatin1Char('.') && !point && !expDone) {
            flushInts();
            point = true;
            // No separator without a decimal behind it: 5 under "0.##" is "5", not "5.".
            if (!fracs.isEmpty())
                out += decimalSep;
        } else if (c == QLatin1Char(',') && !expDone) {
            // switches grouping on; not printed itself
        } else if (!expDone && sh.sci && isExpAt(f, i)) {
            flushInts();
            expDone = true;
            out += c;
            // E+ shows the sign of positive exponents as well, E- shows it for negative ones
            // alone.
            const bool plus = f[i + 1] == QLatin1Char('+');
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (plus)
                out += QLatin1Char('+');
            i += 2;
            int zeros = 0;
            // The zeros after the sign give the least width of the exponent, four at most:
            // exponent 4 under "E+00" prints as "04".
            while (i < f.size() && f[i] == QLatin1Char('0') && zeros < 4) {
                ++zeros;
                ++i;
            }
            // Steps back once because the for loop advances again; otherwise the character after
            // the exponent would be lost.
            --i;
            QString e = QString::number(std::abs(exponent));
            if (e.size() < zeros)
                e = QString(zeros - e.size(), QLatin1Char('0')) + e;
            out += e;
        } else {
            out += c;
        }
    }
    // Matters for a section with no integer placeholder, point or exponent: its integer digits
    // follow the literals.
    flushInts();
    return out;
}

QString monthName(int m, bool longName)
{
    static const char* const longNames[] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                            "七月", "八月", "九月", "十月", "十一月", "十二月"};
    if (m < 1 || m > 12)
        return {};
    return longName ? QString::fromUtf8(longNames[m - 1]) : QString::number(m) + QString::fromUtf8("月");
}

QString dayName(int dow, bool longName) // Qt: 1 = Monday .. 7 = Sunday
{
    static const char* const names[] = {"一", "二", "三", "四", "五", "六", "日"};
    if (dow < 1 || dow > 7)
        return {};
    return QString::fromUtf8(longName ? "星期" : "周") + QString::fromUtf8(names[dow - 1]);
}

QString pad(int v, int width)
{
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

// Appends dt to out under the format f. Letters are read in runs of the same letter in either
// case, and the length of the run selects the variant. The depth argument bounds the recursion for
// the shorthand codes.
void formatDateTimeInto(QString& out, const QString& f, const QDateTime& dt, int depth)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    bool twelve = false;
    {
        // Settled before the scan because the hour usually comes ahead of its am/pm mark.
        const QString lf = f.toLower();
        twelve = lf.contains(QLatin1String("am/pm")) || lf.contains(QLatin1String("a/p")) ||
                 lf.contains(QLatin1String("ampm"));
    }
    // Tells minutes from months: an m or mm counts as minutes while the last code was an hour.
    // Separators and literals leave the flag alone, so "hh:mm" works.
    bool lastWasHour = false;
    for (int i = 0; i < f.size();) {
        const QChar c = f[i];
        const QChar u = c.toUpper();
        int n = 1;
        while (i + n < f.size() && f[i + n].toUpper() == u)
            ++n;
        auto rest = [&](const char* s) { return f.mid(i, int(qstrlen(s))).compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int end = int(f.indexOf(c, i + 1));
            out += f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
            i = end < 0 ? int(f.size()) : end + 1;
            continue;
        }
        if (u == QLatin1Char('A')) {
            const bool pm = t.hour() >= 12;
            if (rest("am/pm")) {
                const QString src = f.mid(i, 5);
                // The mark is cut out of the format itself and so keeps its letter case: "AM/PM"
                // gives "PM", "am/pm" gives "pm".
                out += pm ? src.mid(3, 2) : src.left(2);
                i += 5;
            } else if (rest("a/p")) {
                const QString src = f.mid(i, 3);
                out += pm ? src.mid(2, 1) : src.left(1);
                i += 3;
            } else if (rest("ampm")) {
                out += QString::fromUtf8(pm ? "下午" : "上午");
                i += 4;
            } else {
                out += c;
                ++i;
            }
            continue;
        }
        bool consumed = true;
        switch (u.unicode()) {
        case 'C':
            // The expansions hold no shorthand code themselves, so the nesting goes one level
            // deep.
            if (depth < 2) {
                formatDateTimeInto(out, QStringLiteral("yyyy-mm-dd"), dt, depth + 1);
                if (t != QTime(0, 0)) {
                    out += QLatin1Char(' ');
                    formatDateTimeInto(out, QStringLiteral("hh:nn:ss"), dt, depth + 1);
                }
            }
            n = 1;
            break;
        case 'D':
            n = qMin(n, 6);
            if (n == 1) out += QString::number(d.day());
            else if (n == 2) out += pad(d.day(), 2);
            else if (n == 3) out += dayName(d.dayOfWeek(), false);
            else if (n == 4) out += dayName(d.dayOfWeek(), true);
            else if (depth < 2) formatDateTimeInto(out, QStringLiteral("yyyy-mm-dd"), dt, depth + 1);
            lastWasHour = false;
            break;
        case 'Y':
            out += n <= 2 ? pad(d.year() % 100, 2) : pad(d.year(), 4);
            lastWasHour = false;
            break;
        case 'M':
            n = qMin(n, 4);
            if (lastWasHour && n <= 2) {
                out += n == 1 ? QString::number(t.minute()) : pad(t.minute(), 2);
            } else {
                if (n == 1) out += QString::number(d.month());
                else if (n == 2) out += pad(d.month(), 2);
                else out += monthName(d.month(), n == 4);
            }
            lastWasHour = false;
            break;
        case 'H': {
            n = qMin(n, 2);
            int h = t.hour();
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? QString::number(h) : pad(h, 2);
            lastWasHour = true;
            break;
        }
        case 'N':
            n = qMin(n, 2);
            out += n == 1 ? QString::number(t.minute()) : pad(t.minute(), 2);
            lastWasHour = false;
            break;
        case 'S':
            n = qMin(n, 2);
            out += n == 1 ? QString::number(t.second()) : pad(t.second(), 2);
            lastWasHour = false;
            break;
        case 'Z':
            n = qMin(n, 3);
            out += n < 3 ? QString::number(t.msec()) : pad(t.msec(), 3);
            lastWasHour = false;
            break;
        case 'T':
            n = qMin(n, 2);
            if (depth < 2)
                formatDateTimeInto(out, QStringLiteral("hh:nn:ss"), dt, depth + 1);
            lastWasHour = false;
            break;
        case '/':
            out += QLatin1Char('-');
            n = 1;
            break;
        case ':':
            out += QLatin1Char(':');
            n = 1;
            break;
        default:
            consumed = false;
        }
        if (!consumed) {
            // One character is copied at a time, since the run may mix upper and lower case.
            out += c;
            n = 1;
        }
        i += n;
    }
}


// A plain decimal text ("-12.50", ".5", "+3.") as digits; false for anything else.
bool parseDecimal(const QString& text, Digits& r)
{
    const QString t = text.trimmed();
    int i = 0;
    r = Digits();
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        r.neg = t[i++] == QLatin1Char('-');
    bool point = false, any = false;
    int intLen = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char('.') && !point) {
            point = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            any = true;
            // In "0.005" the two zeros after the point bring exp to -2 and the digits are "5",
            // that is 0.5 * 10^-2. A zero before the point changes nothing.
            if (r.d.isEmpty() && c == QLatin1Char('0')) { // leading zeros move the exponent only
                if (point)
                    --r.exp;
                continue;
            }
            r.d.append(char(c.unicode()));
            if (!point)
                ++intLen;
        } else {
            return false;
        }
    }
    if (!any)
        return false;
    // A significant digit before the point means exp was never lowered, and the count of integer
    // digits is the exponent: "12.50" gives 2.
    if (!r.d.isEmpty() && intLen > 0)
        r.exp = intLen;
    stripZeros(r);
    return true;
}

// Chooses the section by sign, rounds by that section's shape, and only then tests for zero, since
// rounding can make a value zero. r is a copy, so rounding here does not reach the caller.
QString formatDigits(const QString& format, Digits r, QChar decimalSep, QChar thousandSep)
{
    const QStringList sections = splitSections(format);
    QString sec = sections.value(0);
    bool minus = r.neg;
    // A negative section brings its own sign or brackets, so no minus is added. When it is missing
    // or empty, the first section is used with a minus in front.
    if (r.neg && sections.size() > 1 && !sections[1].isEmpty()) {
        sec = sections[1];
        minus = false;
    }
    SectionShape sh = shapeOf(sec);
    int exponent = 0;
    if (sh.sci) {
        roundAt(r, sh.intCount + sh.maxDec);
        // Taken after rounding, which can raise exp: 9.99 under "0.0E+0" rounds to 10, exp becomes
        // 2 and the exponent 1.
        exponent = r.zero() ? 0 : r.exp - sh.intCount;
    } else {
        // The digits before the point plus the decimals are kept: 12.345 under "0.00" has exp 2
        // and keeps four digits, giving 12.35.
        roundAt(r, r.exp + sh.maxDec);
    }
    if (r.zero()) {
        minus = false;
        if (sections.size() > 2 && !sections[2].isEmpty())
            sec = sections[2];
        else
            sec = sections[0];
        // The zero section can have other placeholders than the one used for rounding, so its
        // shape is read anew.
        sh = shapeOf(sec);
        r = Digits();
        exponent = 0;
    }
    const QString body = applySection(sec, sh, r, decimalSep, thousandSep, exponent);
    return minus ? QLatin1Char('-') + body : body;
}

} // namespace

QString floatToStr(double v, int precision)
{
    return generalFormat(v, precision);
}

QString formatFloat(const QString& format, double v, QChar decimalSep, QChar thousandSep)
{
    // An empty first section means general format, even when later sections have text.
    if (!std::isfinite(v) || splitSections(format).value(0).isEmpty())
        return generalFormat(v, 15);
    return formatDigits(format, toDigits(v), decimalSep, thousandSep);
}

QString formatFloat(const QString& format, const QString& decimalText, QChar decimalSep, QChar thousandSep)
{
    Digits r;
    // Exact text never passes through a double here, so "1.005" under "0.00" rounds on its own 5
    // to 1.01.
    if (!parseDecimal(decimalText, r)) {
        bool ok = false;
        const double v = decimalText.trimmed().toDouble(&ok);
        return ok ? formatFloat(format, v, decimalSep, thousandSep) : decimalText;
    }
    if (format.isEmpty())
        return decimalText.trimmed();
    if (splitSections(format).value(0).isEmpty())
        return generalFormat(decimalText.trimmed().toDouble(), 15);
    return formatDigits(format, r, decimalSep, thousandSep);
}

QString formatFixed(double v, int decimals, bool thousands, QChar decimalSep, QChar thousandSep)
{
    const int dec = qBound(0, decimals, 18);
    Digits r = toDigits(v);
    roundAt(r, r.exp + dec);
    QString ints = intDigits(r);
    if (ints.isEmpty())
        ints = QStringLiteral("0");
    if (thousands)
        ints = groupThousands(ints, thousandSep);
    QString body = ints;
    if (dec > 0)
        body += decimalSep + fracDigits(r, dec);
    // The sign is tested after rounding, so -0.001 with two decimals prints "0.00".
    return r.neg && !r.zero() ? QLatin1Char('-') + body : body;
}

QString formatExponent(double v, int digits, QChar decimalSep)
{
    digits = qBound(1, digits, 18);
    Digits r = toDigits(v);
    roundAt(r, digits);
    QString m = QString(QLatin1Char(digitAt(r, 0)));
    if (digits > 1)
        m += decimalSep + QString::fromLatin1(r.d.mid(1)).leftJustified(digits - 1, QLatin1Char('0'));
    // Scientific form has one digit before the point, exp counts none: 1230 has exp 4 and prints
    // as E+003.
    const int e = r.zero() ? 0 : r.exp - 1;
    return (r.neg && !r.zero() ? QStringLiteral("-") : QString()) + m + QLatin1Char('E') +
           (e < 0 ? QLatin1Char('-') : QLatin1Char('+')) + pad(std::abs(e), 3);
}

QString formatDateTime(const QString& format, const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    QString out;
    formatDateTimeInto(out, format.isEmpty() ? QStringLiteral("c") : format, dt, 0);
    return out;
}

QString dateToStr(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString timeToStr(const QTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString dateTimeToStr(const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    return formatDateTime(QStringLiteral("c"), dt);
}

double toDateSerial(const QDateTime& dt)
{
    static const QDate epoch(1899, 12, 30);
    if (!dt.isValid())
        return 0;
    const double days = double(epoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the time is subtracted so that its size is still the time of day:
    // 1899-12-29 06:00 is -1.25, not -0.75.
    return days >= 0 ? days + frac : days - frac; // Delphi keeps the time positive
}

QDateTime fromDateSerial(double serial)
{
    static const QDate epoch(1899, 12, 30);
    // Keeps the day count within a range that fits the conversions below; anything beyond gives an
    // invalid QDateTime.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return {};
    // Cutting toward zero matches toDateSerial: -1.25 splits into day -1 and a quarter day, 06:00.
    const double days = std::trunc(serial);
    qint64 ms = qint64(std::llround(std::fabs(serial - days) * 86400000.0));
    qint64 whole = qint64(days);
    // Rounding to whole milliseconds can fill the day, as 1.9999999999 does with 86400000 ms, and
    // a QTime ends one millisecond earlier.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += serial >= 0 ? 1 : -1;
    }
    return QDateTime(epoch.addDays(whole), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

qlonglong delphiRound(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::nearbyint(v); // the default mode: halves to even
    // The bounds lie just inside the 64-bit range, about 9.22e18, so the cast below is defined.
    if (r >= 9.2e18 || r <= -9.2e18)
        return 0;
    return qlonglong(r);
}

} // namespace vrn
