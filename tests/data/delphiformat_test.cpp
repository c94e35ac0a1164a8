#include "platform/data/delphiformat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vrn;

namespace {

// Exact decimal texts go through the same pattern machinery as doubles, but are
// rounded on their own digits.
TEST(DelphiFormat, DecimalTextUsesEveryPatternFeature)
{
    const struct {
        const char* fmt;
        const char* text;
        const char* want;
    } cases[] = {
        {"0.00E+00", "1.005", "1.01E+00"},            // the double 1.005 lies below the half
        {"0.00E-00", "0.0012345", "1.23E-03"},
        {"0.00;(0.00);'零'", "-2.675", "(2.68)"},
        {"0.00;(0.00);'零'", "-0.004", "零"},          // rounds to zero: zero section, no sign
        {"'¥'#,##0.00\"元\"", "12345.675", "¥12,345.68元"},
        {"0", "0.49999999999999999999", "0"},        // more digits than a double holds
        {"0.00", "007.5", "7.50"},
        {"0.00", "+.5", "0.50"},
        {"0.00", "5.", "5.00"},
        {"0.00", " 12.5 ", "12.50"},
        {"000", "0", "000"},
        {"#,##0.00", "1.5e3", "1,500.00"},          // not a plain decimal: through the double
        {"0.00", "abc", "abc"},                      // no number: as it stands
        {"0.00", "1.2.3", "1.2.3"},
        {"0.00", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.fmt), QString::fromUtf8(c.text)).toStdString(), c.want)
            << c.fmt << " " << c.text;
    EXPECT_EQ(formatFloat("#,##0.00", QStringLiteral("1234.565"), QLatin1Char(','), QLatin1Char('.')), "1.234,57");
}

TEST(DelphiFormat, NonFiniteValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(formatFloat("#,##0", inf), "INF");
    EXPECT_EQ(formatFloat("#,##0", -inf), "-INF");
    EXPECT_EQ(floatToStr(-inf), "-INF");
}

TEST(DelphiFormat, FixedAndExponentPieces)
{
    EXPECT_EQ(formatFixed(1234567.125, 2, true), "1,234,567.13");
    EXPECT_EQ(formatFixed(-0.004, 2, false), "0.00");
    EXPECT_EQ(formatFixed(1234.5, 1, true, QLatin1Char(','), QLatin1Char('.')), "1.234,5");
    EXPECT_EQ(formatExponent(0, 3), "0.00E+000");
    EXPECT_EQ(formatExponent(-98765, 2, QLatin1Char(',')), "-9,9E+004");
    EXPECT_EQ(floatToStr(2.0 / 3, 4), "0.6667");
}

} // namespace
