#pragma once
// Number, date and text formatting as the templates' original designer wrote
// them: FloatToStr, FormatFloat, Format, FormatDateTime and the memo
// DisplayFormat. The value formatting itself is shared with the grids
// (platform/data/delphiformat.h); Format and DisplayFormat read the
// expressions' values, so they live here.

#include "platform/data/delphiformat.h"

#include <QVariant>
#include <QVariantList>

namespace report::expr {

using vrn::floatToStr;
using vrn::formatFloat;
using vrn::formatDateTime;
using vrn::dateToStr;
using vrn::timeToStr;
using vrn::dateTimeToStr;
using vrn::toDateSerial;
using vrn::fromDateSerial;
using vrn::delphiRound;

// The thousands separator that goes with a decimal separator: the template's
// own when it names one, else "." beside a decimal comma and "," beside any other.
QChar thousandSeparatorFor(QChar decimalSep, const QString& named = QString());

// Delphi Format: %[index:][-][width][.prec]type with d u x e f g n m s p and %%;
// * takes width or precision from the arguments. A comma in the precision's
// place ("%2,2n", as templates from decimal-comma machines carry) reads as the
// point. A missing or unusable argument sets *error and leaves that directive
// empty. thousandSep null: thousandSeparatorFor(decimalSep).
QString formatText(const QString& format, const QVariantList& args, QChar decimalSep = QLatin1Char('.'),
                   QString* error = nullptr, QChar thousandSep = QChar());

// Memo DisplayFormat.
enum class DisplayKind { Text, Numeric, DateTime, Boolean };
DisplayKind displayKindFromName(const QString& name); // "fkNumeric" ...; unknown -> Text
// Numeric: FormatFloat when the format has '#' or starts with '0', Format with
// an integer for %d/%u/%x, else Format with a float; decimalSep (first
// character; empty = ".") replaces the decimal point and thousands are grouped
// with thousandSeparatorFor(decimalSep, thousandSep). DateTime: FormatDateTime.
// Boolean: "FalseText,TrueText". Null, or a value that is not a number or date,
// stays as its plain text.
QString formatDisplay(DisplayKind kind, const QString& formatStr, const QString& decimalSep, const QVariant& v,
                      const QString& thousandSep = QString());

} // namespace report::expr
