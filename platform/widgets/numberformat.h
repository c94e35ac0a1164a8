#pragma once
// Number display formats: the account-set decimals/separators and a formatter for
// the "#,##0.00"-style patterns the column configuration stores.

#include <QString>

namespace vrn {

// The account-set settings the formats read (a slice of the full settings record).
struct NumberSettings {
    int point_qty = 2;
    int point_price = 2;
    int point_weight = 2;
    int comma_qty = 1;     // non-zero: thousands separators
    int comma_price = 1;
    int comma_weight = 1;
};

// Kind 0 quantity, 1 price, 2 (no setting: "0"), 6 weight; any other kind "".
QString MyNumberFormat(int kind, const NumberSettings& s);
// Maps a configured d_coldisplayformat pattern to the display format to use.
QString MyColumnDisplayFormat(const QString& pattern, const NumberSettings& s);
// Editor class name of a configured column kind (0-9), "" for others.
QString MyColumnPropClass(int kind);

// Formats a number with a pattern of '0' (required digit), '#' (optional digit),
// ',' (thousands grouping anywhere in the integer part), '.' and literal text
// (quoted or plain). Up to three ';'-separated sections: positive;negative;zero.
// An empty pattern gives the shortest round-trip text of the value.
QString formatFloat(const QString& pattern, double value);
// The same for an exact decimal text ("12345.675"), rounded on its decimal digits
// (half away from zero) rather than on the nearest double.
QString formatDecimalText(const QString& pattern, const QString& text);

} // namespace vrn
