#pragma once
// Number, date and text formatting as the templates' original designer wrote
// them: FloatToStr, FormatFloat, Format, FormatDateTime and the memo
// DisplayFormat. Format settings are those the program fixes at start-up
// (dates yyyy-mm-dd, times hh:mm:ss) and a Chinese Windows locale (decimal ".",
// thousands ",", currency "¥").

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace report::expr {

// 15 significant digits, no trailing zeros, scientific form for very large or
// small values ("1E15", "1.5E-5").
QString floatToStr(double v);

// Delphi FormatFloat: 0 # . , E+ E- 'literal' "literal" and up to three
// sections (positive;negative;zero). Halves round away from zero.
QString formatFloat(const QString& format, double v, QChar decimalSep = QLatin1Char('.'),
                    QChar thousandSep = QLatin1Char(','));

// Delphi Format: %[index:][-][width][.prec]type with d u x e f g n m s p and %%;
// * takes width or precision from the arguments. A missing or unusable argument
// sets *error and leaves that directive empty.
QString formatText(const QString& format, const QVariantList& args, QChar decimalSep = QLatin1Char('.'),
                   QString* error = nullptr);

// Delphi FormatDateTime (c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz t tt am/pm a/p ampm / : and quoted literals). Invalid -> "".
QString formatDateTime(const QString& format, const QDateTime& dt);

QString dateToStr(const QDate& d);        // yyyy-mm-dd
QString timeToStr(const QTime& t);        // hh:mm:ss
QString dateTimeToStr(const QDateTime& dt); // time left out at midnight

// Delphi TDateTime serial (days since 1899-12-30, time as the fraction).
double toDateSerial(const QDateTime& dt);
QDateTime fromDateSerial(double serial);

// Delphi Round: halves to even. Trunc: toward zero.
qlonglong delphiRound(double v);

// Memo DisplayFormat.
enum class DisplayKind { Text, Numeric, DateTime, Boolean };
DisplayKind displayKindFromName(const QString& name); // "fkNumeric" ...; unknown -> Text
// Numeric: FormatFloat when the format has '#' or starts with '0', Format with
// an integer for %d/%u/%x, else Format with a float; decimalSep (first
// character; empty = ".") replaces the decimal point. DateTime: FormatDateTime.
// Boolean: "FalseText,TrueText". Null, or a value that is not a number or date,
// stays as its plain text.
QString formatDisplay(DisplayKind kind, const QString& formatStr, const QString& decimalSep, const QVariant& v);

} // namespace report::expr
