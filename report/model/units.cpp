/*
 * Converts template attribute text to numbers, booleans, colours and bit sets, and back. The
 * number, boolean and colour parsers return the caller's fallback when text cannot be read, so
 * callers can pass raw attribute text. Colour text passes through colorFromText, which hands plain
 * integers and names to colorFromTColor but decodes ARGB integers itself. The functions keep no
 * state between calls beyond constant tables.
 */
#include "units.h"

#include <cmath>

namespace report::units {

double parseNumber(const QString& text, double fallback, bool* ok)
{
    QString t = text.trimmed();
    // Both decimal separators end up as a point. Text with a thousands separator, such as
    // "1.234,5", turns into "1.234.5", fails to convert and gives the fallback.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    const double v = t.toDouble(&good);
    if (ok) *ok = good;
    // The conversion can succeed for "inf" or "nan", so the value is tested as well as the flag.
    return good && std::isfinite(v) ? v : fallback;
}

QString formatNumber(double v)
{
    if (!std::isfinite(v))
        v = 0;
    // Fixed notation keeps exponents out of the text: 12 becomes "12.000000" and is then trimmed
    // to "12".
    QString s = QString::number(v, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and trims to "-0", so the sign is
    // removed here.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

bool parseBool(const QString& text, bool fallback)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) return false;
    return fallback;
}

double fontHeightToPoints(double h)
{
    // One pixel at 96 dpi is 72/96 = 0.75 pt, so -16 gives 12 pt, while a cell height of 16 gives
    // 10.2 pt.
    if (h < 0) return -h * 0.75;
    if (h > 0) return h * 0.75 * 0.85;  // cell height: about 85 % of it is the em
    return 7.5;
}

// Yields the negative em-height form in whole pixels, so a round trip can shift the size: 10 pt
// becomes -13, which reads back as 9.75 pt.
int pointsToFontHeight(double pt) { return -int(std::lround(pt / 0.75)); }

namespace {
// Windows system colours by index (COLOR_*), default Windows 10 scheme.
const QRgb kSystem[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, // 0..7
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0, // 8..15
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, // 16..23
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,           // 24..30
};
struct Named { const char* name; qint64 value; };
// Values are in TColor order with red in the low byte, so clMaroon is 0x000080. A high byte of
// 0xFF marks an index into kSystem: clBtnFace, 0xFF00000F, selects entry 15.
const Named kNamed[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clNone", kClNone}, {"clDefault", kClDefault},
    {"clWindow", qint64(0xFF000005)}, {"clWindowText", qint64(0xFF000008)}, {"clBtnFace", qint64(0xFF00000F)},
    {"clBtnText", qint64(0xFF000012)}, {"clHighlight", qint64(0xFF00000D)}, {"clGrayText", qint64(0xFF000011)},
};
} // namespace

QColor colorFromTColor(qint64 v, const QColor& fallback)
{
    // Reduces signed text to its 32-bit pattern: -16777211 becomes 0xFF000005, system colour 5.
    v &= 0xFFFFFFFF;
    // Both special values have a non-zero high byte, so they must be tested before the check below
    // that sends such values to the fallback.
    if (v == kClNone) return QColor(Qt::transparent);
    if (v == kClDefault) return fallback;
    const quint32 u = quint32(v);
    if ((u >> 24) == 0xFF) {
        const quint32 idx = u & 0xFF;
        // kSystem entries are already 0xRRGGBB and need no byte swap. An index past the table
        // gives the fallback.
        if (idx < sizeof(kSystem) / sizeof(kSystem[0]))
            return QColor(kSystem[idx]);
        return fallback;
    }
    if ((u >> 24) != 0)
        return fallback;
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

QColor colorFromText(const QString& text, const QColor& fallback, bool alpha)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    bool ok = false;
    qint64 v = t.toLongLong(&ok);
    // Decimal is tried first, then hexadecimal after a "$". Names are looked up later, when
    // neither form has matched.
    if (!ok && t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    // Names are not accepted in this mode. The integer -65536 is 0xFFFF0000, opaque red.
    if (alpha) {
        if (!ok)
            return fallback;
        const quint32 u = quint32(v & 0xFFFFFFFF);
        return QColor(int((u >> 16) & 0xFF), int((u >> 8) & 0xFF), int(u & 0xFF), int(u >> 24));
    }
    if (!ok) {
        for (const Named& n : kNamed)
            if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
                return colorFromTColor(n.value, fallback);
        return fallback;
    }
    return colorFromTColor(v, fallback);
}

QString colorToText(const QColor& c, bool alpha)
{
    if (alpha) {
        if (!c.isValid() || c.alpha() == 0)
            return QStringLiteral("0");
        // The cast to signed gives the negative decimals that colorFromText reads back: opaque red
        // is written as -65536.
        return QString::number(qint32(quint32(c.alpha()) << 24 | quint32(c.red()) << 16 | quint32(c.green()) << 8
                                      | quint32(c.blue())));
    }
    if (!c.isValid() || c.alpha() == 0)
        return QString::number(kClNone);
    // Red goes in the low byte, so pure blue is written as 16711680. Partial transparency is lost
    // in this form.
    return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
}

int parseSet(const QString& text, const QStringList& names)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        int bits = 0;
        // Strips the opening bracket, and the closing one if present. "[]" leaves no parts and
        // gives 0.
        const QStringList parts = t.mid(1, t.size() - (t.endsWith(QLatin1Char(']')) ? 2 : 1)).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& p : parts) {
            const int i = names.indexOf(p.trimmed());
            // A name's position is its bit number: "[ftLeft,ftTop]" sets bits 0 and 2, giving 5.
            // Unknown names are ignored.
            if (i >= 0)
                bits |= 1 << i;
        }
        return bits;
    }
    return t.toInt();
}

QString formatSet(int bits) { return QString::number(bits); }

// The order defines the bits of the stored integer, so reordering these names would change the
// meaning of bracketed sets.
const QStringList& frameTypeNames()
{
    static const QStringList n{QStringLiteral("ftLeft"), QStringLiteral("ftRight"), QStringLiteral("ftTop"), QStringLiteral("ftBottom")};
    return n;
}

const QStringList& fontStyleNames()
{
    static const QStringList n{QStringLiteral("fsBold"), QStringLiteral("fsItalic"), QStringLiteral("fsUnderline"), QStringLiteral("fsStrikeOut")};
    return n;
}

} // namespace report::units
