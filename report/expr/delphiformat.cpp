#include "delphiformat.h"
#include "expression.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace report::expr {

namespace {

// Decimal digits of |v|: value = 0.d1d2d3... * 10^exp. Empty digits = zero.
struct Digits {
    bool neg = false;
    QByteArray d;
    int exp = 0;
    bool zero() const { return d.isEmpty(); }
};

void stripZeros(Digits& r)
{
    while (!r.d.isEmpty() && r.d.endsWith('0'))
        r.d.chop(1);
    if (r.d.isEmpty())
        r.exp = 0;
}

// 18 significant digits, as many as an extended value carries; later rounding
// works on this decimal text so halves go away from zero like the original.
Digits toDigits(double v, int sig = 18)
{
    Digits r;
    if (!std::isfinite(v) || v == 0)
        return r;
    r.neg = v < 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(v));
    const char* p = buf;
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9')
            r.d.append(*p);
        ++p;
    }
    r.exp = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    stripZeros(r);
    return r;
}

// Keep nd significant digits, halves away from zero.
void roundAt(Digits& r, int nd)
{
    if (r.zero() || nd >= r.d.size())
        return;
    if (nd < 0) {
        r.d.clear();
        r.exp = 0;
        return;
    }
    const bool up = r.d[nd] >= '5';
    r.d.truncate(nd);
    if (up) {
        int i = int(r.d.size()) - 1;
        while (i >= 0 && r.d[i] == '9') {
            r.d[i] = '0';
            --i;
        }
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
    return i >= 0 && i < r.d.size() ? r.d[i] : '0';
}

// Integer and fraction digit texts of a rounded value.
QString intDigits(const Digits& r)
{
    QString s;
    for (int i = 0; i < r.exp; ++i)
        s += QLatin1Char(digitAt(r, i));
    return s;
}

QString fracDigits(const Digits& r, int count)
{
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
    Digits r = toDigits(v, precision);
    if (r.zero())
        return QStringLiteral("0");
    QString s = r.neg ? QStringLiteral("-") : QString();
    if (r.exp > precision || r.exp < -3) {
        s += QLatin1Char(r.d[0]);
        if (r.d.size() > 1)
            s += QLatin1Char('.') + QString::fromLatin1(r.d.mid(1));
        s += QLatin1Char('E') + QString::number(r.exp - 1);
        return s;
    }
    if (r.exp <= 0) {
        s += QStringLiteral("0.") + QString(-r.exp, QLatin1Char('0')) + QString::fromLatin1(r.d);
        return s;
    }
    s += intDigits(r);
    if (r.d.size() > r.exp)
        s += QLatin1Char('.') + QString::fromLatin1(r.d.mid(r.exp));
    return s;
}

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
    int minInt = 0;     // from the first 0 before the point
    int minDec = 0, maxDec = 0;
    bool thousands = false;
    bool sci = false;
};

bool isExpAt(const QString& f, int i)
{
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

QString applySection(const QString& f, const SectionShape& sh, const Digits& value, QChar decimalSep, QChar thousandSep,
                     int exponent)
{
    Digits r = value;
    QString ints, fracs;
    if (sh.sci) {
        for (int i = 0; i < sh.intCount; ++i)
            ints += QLatin1Char(digitAt(r, i));
        for (int i = 0; i < sh.maxDec; ++i)
            fracs += QLatin1Char(digitAt(r, sh.intCount + i));
    } else {
        ints = intDigits(r);
        fracs = fracDigits(r, sh.maxDec);
    }
    if (!sh.sci && ints.size() < sh.minInt)
        ints = QString(sh.minInt - ints.size(), QLatin1Char('0')) + ints;
    while (fracs.size() > sh.minDec && fracs.endsWith(QLatin1Char('0')))
        fracs.chop(1);

    QString out;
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
                if (k == 0 && L > N)
                    for (int p = 0; p < L - N; ++p)
                        emitDigit(p);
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
            if (!fracs.isEmpty())
                out += decimalSep;
        } else if (c == QLatin1Char(',') && !expDone) {
            // switches grouping on; not printed itself
        } else if (!expDone && sh.sci && isExpAt(f, i)) {
            flushInts();
            expDone = true;
            out += c;
            const bool plus = f[i + 1] == QLatin1Char('+');
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (plus)
                out += QLatin1Char('+');
            i += 2;
            int zeros = 0;
            while (i < f.size() && f[i] == QLatin1Char('0') && zeros < 4) {
                ++zeros;
                ++i;
            }
            --i;
            QString e = QString::number(std::abs(exponent));
            if (e.size() < zeros)
                e = QString(zeros - e.size(), QLatin1Char('0')) + e;
            out += e;
        } else {
            out += c;
        }
    }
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

void formatDateTimeInto(QString& out, const QString& f, const QDateTime& dt, int depth)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    bool twelve = false;
    {
        const QString lf = f.toLower();
        twelve = lf.contains(QLatin1String("am/pm")) || lf.contains(QLatin1String("a/p")) ||
                 lf.contains(QLatin1String("ampm"));
    }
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
            out += c;
            n = 1;
        }
        i += n;
    }
}

} // namespace

QString floatToStr(double v)
{
    return generalFormat(v, 15);
}

QString formatFloat(const QString& format, double v, QChar decimalSep, QChar thousandSep)
{
    if (!std::isfinite(v))
        return generalFormat(v, 15);
    const QStringList sections = splitSections(format);
    if (format.isEmpty() || sections.value(0).isEmpty())
        return generalFormat(v, 15);
    QString sec = sections.value(0);
    bool minus = v < 0;
    if (v < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        sec = sections[1];
        minus = false;
    }
    SectionShape sh = shapeOf(sec);
    Digits r = toDigits(v);
    int exponent = 0;
    if (sh.sci) {
        roundAt(r, sh.intCount + sh.maxDec);
        exponent = r.zero() ? 0 : r.exp - sh.intCount;
    } else {
        roundAt(r, r.exp + sh.maxDec);
    }
    if (r.zero()) {
        minus = false;
        if (sections.size() > 2 && !sections[2].isEmpty())
            sec = sections[2];
        else
            sec = sections[0];
        sh = shapeOf(sec);
        r = Digits();
        exponent = 0;
    }
    const QString body = applySection(sec, sh, r, decimalSep, thousandSep, exponent);
    return minus ? QLatin1Char('-') + body : body;
}

QString formatText(const QString& format, const QVariantList& args, QChar decimalSep, QString* error)
{
    QString out;
    int argIndex = 0;
    auto fail = [&](const QString& msg) {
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
        if (p < format.size() && format[p] == QLatin1Char('.')) {
            ++p;
            if (!readNum(prec))
                prec = 0;
        }
        if (p >= format.size()) {
            fail(QStringLiteral("Format 的格式串无效：%1").arg(format));
            out += format.mid(i);
            break;
        }
        const QChar type = format[p].toLower();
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
            if (type == QLatin1Char('u') && n < 0)
                n = qlonglong(quint32(n));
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
            const int dec = prec < 0 ? 2 : qMin(prec, 18);
            Digits r = toDigits(v);
            roundAt(r, r.exp + dec);
            QString ints = intDigits(r);
            if (ints.isEmpty())
                ints = QStringLiteral("0");
            if (type != QLatin1Char('f'))
                ints = groupThousands(ints, QLatin1Char(','));
            QString body = ints;
            if (dec > 0)
                body += decimalSep + fracDigits(r, dec);
            const bool neg = r.neg && !r.zero();
            if (type == QLatin1Char('m'))
                piece = QString::fromUtf8("¥") + (neg ? QStringLiteral("-") : QString()) + body;
            else
                piece = (neg ? QStringLiteral("-") : QString()) + body;
            break;
        }
        case 'e': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            const double v = toFloat(a);
            const int digits = prec < 1 ? 15 : qMin(prec, 18);
            Digits r = toDigits(v);
            roundAt(r, digits);
            QString m = QString(QLatin1Char(digitAt(r, 0)));
            if (digits > 1)
                m += decimalSep + QString::fromLatin1(r.d.mid(1)).leftJustified(digits - 1, QLatin1Char('0'));
            const int e = r.zero() ? 0 : r.exp - 1;
            piece = (r.neg && !r.zero() ? QStringLiteral("-") : QString()) + m + QLatin1Char('E') +
                    (e < 0 ? QLatin1Char('-') : QLatin1Char('+')) + pad(std::abs(e), 3);
            break;
        }
        case 'g': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            piece = generalFormat(toFloat(a), prec < 1 ? 15 : prec);
            if (decimalSep != QLatin1Char('.'))
                piece.replace(QLatin1Char('.'), decimalSep);
            break;
        }
        case 's': {
            const QVariant a = nextArg(ok);
            if (!ok)
                break;
            piece = toText(a);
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
            continue;
        }
        if (width > piece.size())
            piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
        out += piece;
    }
    return out;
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
    return days >= 0 ? days + frac : days - frac; // Delphi keeps the time positive
}

QDateTime fromDateSerial(double serial)
{
    static const QDate epoch(1899, 12, 30);
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return {};
    const double days = std::trunc(serial);
    qint64 ms = qint64(std::llround(std::fabs(serial - days) * 86400000.0));
    qint64 whole = qint64(days);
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
    if (r >= 9.2e18 || r <= -9.2e18)
        return 0;
    return qlonglong(r);
}

DisplayKind displayKindFromName(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("fknumeric"))
        return DisplayKind::Numeric;
    if (n == QLatin1String("fkdatetime"))
        return DisplayKind::DateTime;
    if (n == QLatin1String("fkboolean"))
        return DisplayKind::Boolean;
    return DisplayKind::Text;
}

QString formatDisplay(DisplayKind kind, const QString& formatStr, const QString& decimalSep, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    const QChar sep = decimalSep.isEmpty() ? QLatin1Char('.') : decimalSep[0];
    switch (kind) {
    case DisplayKind::Text:
        return toText(v);
    case DisplayKind::Numeric: {
        bool ok = false;
        const double d = toFloat(v, &ok);
        if (!ok || formatStr.isEmpty())
            return toText(v);
        if (formatStr.contains(QLatin1Char('#')) || formatStr.startsWith(QLatin1Char('0')))
            return formatFloat(formatStr, d, sep);
        const QString lf = formatStr.toLower();
        QVariantList args;
        if (lf.contains(QLatin1Char('d')) || lf.contains(QLatin1Char('u')) || lf.contains(QLatin1Char('x')))
            args << toInteger(v);
        else
            args << d;
        return formatText(formatStr, args, sep);
    }
    case DisplayKind::DateTime: {
        QDateTime dt;
        switch (v.typeId()) {
        case QMetaType::QDateTime: dt = v.toDateTime(); break;
        case QMetaType::QDate: dt = v.toDate().startOfDay(); break;
        case QMetaType::QTime: dt = QDateTime(QDate(1899, 12, 30), v.toTime()); break;
        default: {
            bool ok = false;
            const double s = toFloat(v, &ok);
            if (ok && v.typeId() != QMetaType::QString)
                dt = fromDateSerial(s);
        }
        }
        if (!dt.isValid())
            return toText(v);
        return formatDateTime(formatStr, dt);
    }
    case DisplayKind::Boolean: {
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
