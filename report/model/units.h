#pragma once
// Value syntax of templates: 96-dpi pixels, millimetre pages, numbers written
// with the author's decimal separator, TColor integers, sets, booleans.

#include <QColor>
#include <QString>
#include <QStringList>

namespace report::units {

constexpr double kPxPerMm = 96.0 / 25.4;   // 3.7795276
inline double pxToMm(double px) { return px / kPxPerMm; }
inline double mmToPx(double mm) { return mm * kPxPerMm; }

// "12.5", "12,5", "-2,685E-5"; fallback when empty or not a number.
double parseNumber(const QString& text, double fallback = 0, bool* ok = nullptr);
// '.', at most 6 decimals, no trailing zeros: 3.779528, 12, -0.5.
QString formatNumber(double v);
bool parseBool(const QString& text, bool fallback);
inline QString formatBool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Font.Height: negative = em height in px at 96 dpi; positive = cell height.
double fontHeightToPoints(double height);
int pointsToFontHeight(double points);

constexpr int kClNone = 0x1FFFFFFF;
constexpr int kClDefault = 0x20000000;
// TColor text (integer or a cl* name) to a colour. clNone is transparent,
// clDefault and unreadable text give `fallback`. alpha: the text is an ARGB
// integer instead (0xAARRGGBB, written signed: -16777216 is opaque black), as the
// designer's cross-platform edition stores colours.
QColor colorFromText(const QString& text, const QColor& fallback = Qt::black, bool alpha = false);
QColor colorFromTColor(qint64 tcolor, const QColor& fallback = Qt::black);
// transparent -> clNone as integer; alpha: the signed ARGB integer, 0 for transparent
QString colorToText(const QColor& c, bool alpha = false);

// A set written as an integer bit mask or as "[ftLeft,ftTop]" with names in bit order.
int parseSet(const QString& text, const QStringList& namesInBitOrder);
QString formatSet(int bits);            // integer form, as the files use
const QStringList& frameTypeNames();    // ftLeft, ftRight, ftTop, ftBottom
const QStringList& fontStyleNames();    // fsBold, fsItalic, fsUnderline, fsStrikeOut

} // namespace report::units
