#pragma once
// Delphi's value formatting (FloatToStr, FormatFloat, FormatDateTime and
// friends), shared by the grids' display formats and the label expressions.
// Format settings are those the program fixes at start-up (dates yyyy-mm-dd,
// times hh:mm:ss) and a Chinese Windows locale (decimal ".", thousands ",").

#include <QDateTime>
#include <QString>

namespace vrn {

// `precision` significant digits (1-18, else 15), no trailing zeros, scientific
// form for very large or small values ("1E15", "1.5E-5"); NaN/inf as "NAN",
// "INF", "-INF".
QString floatToStr(double v, int precision = 15);

// FormatFloat: 0 # . , E+ E- 'literal' "literal" (other characters stand as they
// are) and up to three sections (positive;negative;zero); the zero section is
// taken when the value rounds to zero. Halves round away from zero on 18
// significant digits of the double. An empty format gives floatToStr.
QString formatFloat(const QString& format, double v, QChar decimalSep = QLatin1Char('.'),
                    QChar thousandSep = QLatin1Char(','));
// The same for a number given as exact decimal text ("12345.675", "-0.005"),
// rounded on its own digits. Text that is a number but not a plain decimal
// ("1e5") goes through the double; text that is no number comes back as it is,
// and so does any number when the format is empty.
QString formatFloat(const QString& format, const QString& decimalText, QChar decimalSep = QLatin1Char('.'),
                    QChar thousandSep = QLatin1Char(','));

// Fixed decimals (Format's %f; with thousands, %n): halves away from zero,
// "-" only when the rounded value is not zero.
QString formatFixed(double v, int decimals, bool thousands, QChar decimalSep = QLatin1Char('.'),
                    QChar thousandSep = QLatin1Char(','));
// Scientific with `digits` significant digits and a signed three-digit
// exponent (Format's %e): "1.23E+003".
QString formatExponent(double v, int digits, QChar decimalSep = QLatin1Char('.'));

// FormatDateTime (c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz t tt am/pm a/p ampm / : and quoted literals). Invalid -> "".
QString formatDateTime(const QString& format, const QDateTime& dt);

QString dateToStr(const QDate& d);          // yyyy-mm-dd
QString timeToStr(const QTime& t);          // hh:mm:ss
QString dateTimeToStr(const QDateTime& dt); // time left out at midnight

// TDateTime serial (days since 1899-12-30, time as the fraction).
double toDateSerial(const QDateTime& dt);
QDateTime fromDateSerial(double serial);

// Round: halves to even; out of range or not finite -> 0.
qlonglong delphiRound(double v);

} // namespace vrn
