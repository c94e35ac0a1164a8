#pragma once
// Number display formats: the account-set decimals/separators behind the
// "#,##0.00"-style patterns the column configuration stores.

#include "platform/data/delphiformat.h"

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
// The MyNumberFormat kind a configured pattern stands for (its format follows the
// settings), or -1 for a pattern that is its own format.
int MyColumnNumberKind(const QString& pattern);
// Editor class name of a configured column kind (0-9), "" for others.
QString MyColumnPropClass(int kind);

// Number patterns are formatted by formatFloat (platform/data/delphiformat.h);
// decimals that arrive as exact texts go through its text overload.
inline QString formatDecimalText(const QString& pattern, const QString& text) { return formatFloat(pattern, text); }

} // namespace vrn
