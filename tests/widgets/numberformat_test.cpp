#include "platform/widgets/numberformat.h"

#include <gtest/gtest.h>

using namespace vrn;

TEST(NumberFormat, KindsFollowTheirSettings)
{
    struct Case { int kind, comma, point; const char* want; };
    const Case cases[] = {
        {0, 1, 0, "#,##0"}, {0, 1, 1, "#,##0.0"}, {0, 1, 2, "#,##0.00"}, {0, 1, 3, "#,##0.000"}, {0, 1, 4, "#,##0.0000"},
        {0, 0, 0, "0"}, {0, 0, 1, "0.0"}, {0, 0, 2, "0.00"}, {0, 0, 3, "0.000"}, {0, 0, 4, "0.0000"},
        {0, 0, 7, "#.####"}, {0, 1, 7, "#,##.####"},
        {1, 1, 2, "#,##0.00"}, {1, 0, 12, "#.##########"}, {1, 1, 12, "#,##.##########"},
        {6, 0, 3, "0.000"}, {6, 1, 5, "#,##.####"},
        {2, 1, 4, "0"},      // no setting feeds kind 2
        {3, 1, 2, ""}, {5, 1, 2, ""}, {-1, 1, 2, ""},
    };
    for (const Case& c : cases) {
        NumberSettings s;
        s.comma_qty = s.comma_price = s.comma_weight = 9; // other kinds must not leak in
        s.point_qty = s.point_price = s.point_weight = 9;
        if (c.kind == 0) { s.comma_qty = c.comma; s.point_qty = c.point; }
        if (c.kind == 1) { s.comma_price = c.comma; s.point_price = c.point; }
        if (c.kind == 6) { s.comma_weight = c.comma; s.point_weight = c.point; }
        EXPECT_EQ(MyNumberFormat(c.kind, s), QString::fromUtf8(c.want)) << "kind " << c.kind << " comma " << c.comma
                                                                          << " point " << c.point;
    }
}

TEST(NumberFormat, ConfiguredPatternsMapToSettings)
{
    NumberSettings s;
    s.comma_qty = 0; s.point_qty = 3;
    s.comma_price = 1; s.point_price = 2;
    s.comma_weight = 1; s.point_weight = 1;
    struct Case { const char* pattern; const char* want; };
    const Case cases[] = {
        {"#.##", "0.000"}, {"#.##########", "#,##0.00"}, {"#.######", "#,##0.0"},
        {"#.####", "#.####"},     // four decimals, not whole numbers
        {"#.#", "#,##0"}, {"#.###", ""}, {"%", ""}, {"#.#####", ""}, {"\xE2\x80\xB0", ""}, {"x", ""},
        {"0.00", "0.00"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyColumnDisplayFormat(QString::fromUtf8(c.pattern), s), QString::fromUtf8(c.want)) << c.pattern;
}

TEST(NumberFormat, FormatFloatPatterns)
{
    struct Case { const char* pattern; double v; const char* want; };
    const Case cases[] = {
        {"#,##0.00", 1234.5, "1,234.50"}, {"#,##0.00", 0, "0.00"}, {"#,##0.00", -1234567.891, "-1,234,567.89"},
        {"#,##0", 999.5, "1,000"}, {"0", 12.4, "12"}, {"0.0000", 1.23456, "1.2346"},
        {"#.####", 0.5, ".5"}, {"#.####", 0, ""}, {"#.####", 12.3, "12.3"}, {"#.####", 1.23456789, "1.2346"},
        {"#,##.####", 1234.5, "1,234.5"}, {"#.##########", 0.1, ".1"},
        {"#,##0.00", -0.001, "0.00"},     // rounds to zero: no sign
        {"0.00;(0.00)", -2.5, "(2.50)"}, {"0.00;-0.00;\"zero\"", 0, "zero"},
        {"\xC2\xA5#,##0.00", 5, "\xC2\xA5" "5.00"}, {"0.0%", 12.5, "12.5%"},
        {"", 2.5, "2.5"}, {"000", 7, "007"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.v), QString::fromUtf8(c.want)) << c.pattern << " " << c.v;
}

TEST(NumberFormat, EditorClassNames)
{
    EXPECT_EQ(MyColumnPropClass(0), "TcxTextEditProperties");
    EXPECT_EQ(MyColumnPropClass(3), "TcxImageComboBoxProperties");
    EXPECT_EQ(MyColumnPropClass(9), "TcxProgressBarProperties");
    EXPECT_EQ(MyColumnPropClass(10), "");
    EXPECT_EQ(MyColumnPropClass(-1), "");
}

TEST(NumberFormat, ExactDecimalTextsRoundOnTheirDigits)
{
    struct Case { const char* pattern; const char* text; const char* want; };
    const Case cases[] = {
        {"#,##0.00", "12345.675", "12,345.68"}, {"#,##0.00", "-0.005", "-0.01"}, {"0.00", "999.995", "1000.00"},
        {"#,##0", "12345678901234567.5", "12,345,678,901,234,568"}, {"#.####", "0.00001", ""},
        {"0.0", "abc", "abc"}, {"", "1.50", "1.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDecimalText(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), QString::fromUtf8(c.want))
            << c.pattern << " " << c.text;
}
