/*
 * Pins the exact text that Delphi-style formatting helpers produce for numbers, picture masks,
 * percent directives, date masks, serial dates and typed display fields. The larger tests hold a
 * table of inputs with expected strings and loop over it with non-fatal EXPECT checks, so one bad
 * row does not hide the rows after it. Expected values go through toStdString, which makes the
 * comparison one of UTF-8 content and keeps the Chinese text readable in failures. The
 * formatDisplay rows reuse the mask and directive styles tested earlier on their own, so a change
 * to those rules can show up in both places. No state passes between tests.
 */
#include "report/expr/delphiformat.h"
#include "report/expr/expression.h"

#include <gtest/gtest.h>

#include <limits>

using namespace report::expr;

namespace {

TEST(FloatToStr, FifteenDigitsNoTrailingZeros)
{
    // Rows sit on both sides of the switch to exponent form: 999999999999999 still prints plainly
    // while 1e15 becomes 1E15, and 0.0001 stays plain while 0.00001 becomes 1E-5. Limiting to
    // fifteen significant digits is what turns 0.1 + 0.2, stored as roughly 0.30000000000000004,
    // into 0.3. Negative zero must lose its sign.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.25e-7, "-1.25E-7"},
        {1234.5, "1234.5"},
        {100, "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(floatToStr(c.v).toStdString(), c.text) << c.v;
}

TEST(FormatFloat, Patterns)
{
    // Sections split by semicolons serve positive, negative and zero values. A negative section
    // supplies its own sign marking, so -5 gives (5.00), but an empty one falls back to the first
    // section and yields -5.00. The zero section also catches values that round to zero, as 0.001
    // does at two decimals. Rounding has to come before grouping, or 999.5 could not become 1,000.
    // In exponent masks the integer placeholders set the mantissa width: 00.0E+0 shows 1234.5 as
    // 12.3E+2.
    const struct {
        const char* fmt;
        double v;
        const char* text;
    } cases[] = {
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0.00", 12, "12.00"},
        {"#,##0", 999.5, "1,000"},
        {"0.00", 2.675, "2.67"},      // the double lies below the half
        {"0.00", 0.125, "0.13"},      // exact half: away from zero
        {"0.00", -0.125, "-0.13"},
        {"0.00", -0.001, "0.00"},     // rounds to zero: no sign
        {"0.00", 1e15 + 0.5, "1000000000000000.50"},
        {"0.###", 1.5, "1.5"},
        {"0.###", 2, "2"},
        {"0.###", 1.23456, "1.235"},
        {"#.##", 0.5, ".5"},
        {"#", 0, ""},
        {"000", 7, "007"},
        {"0000.0", 12.34, "0012.3"},
        {"0", -0.4, "0"},
        {"0", 2.5, "3"},
        {"'¥'#,##0.00", 1234.5, "¥1,234.50"},
        {"0.00\"元\"", 3, "3.00元"},
        {"0.00;(0.00)", -5, "(5.00)"},
        {"0.00;(0.00);'零'", 0, "零"},
        {"0.00;;'零'", 0.001, "零"},
        {"0.00;", -5, "-5.00"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E-00", 0.0012345, "1.23E-03"},
        {"0.0E+0", 1234.5, "1.2E+3"},
        {"00.0E+0", 1234.5, "12.3E+2"},
        {"", 1.5, "1.5"},
        {"0%", 0.5, "1%"}, // no percent scaling
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.fmt), c.v).toStdString(), c.text) << c.fmt << " " << c.v;
    // The decimal separator is passed first and the thousands separator second; the mask itself
    // keeps its period and comma whatever the output uses.
    EXPECT_EQ(formatFloat("#,##0.00", 1234.5, QLatin1Char(','), QLatin1Char('.')), "1.234,50");
}

TEST(Format, Directives)
{
    // Precision means different things per directive: decimals for %f, minimum digits for %d,
    // maximum length for %s, and total significant digits for %e, so %.3e gives 1.23 and not
    // 1.230. In %5.3d, -7 is first zero-filled to -007 and then padded to five characters. The
    // star takes its width from the argument list, and 1: or 0: picks an argument by index. The
    // trailing bar makes right-hand padding visible.
    const struct {
        const char* fmt;
        QVariantList args;
        const char* text;
    } cases[] = {
        {"%2.2f", {1234.5}, "1234.50"},
        {"%2.2f", {3.14159}, "3.14"},
        {"%8.2f|", {3.14159}, "    3.14|"},
        {"%-8.1f|", {3.14159}, "3.1     |"},
        {"%f", {2}, "2.00"},
        {"%.0f", {2.5}, "3"},
        {"%2.2n", {1234567.5}, "1,234,567.50"},
        {"%2.2m", {1234.5}, "¥1,234.50"},
        {"%2.2m", {-3}, "¥-3.00"},
        {"%d", {42}, "42"},
        {"%d", {QString("17")}, "17"},
        {"%5.3d", {-7}, " -007"},
        {"%x", {255}, "FF"},
        {"%4x", {10}, "   A"},
        {"%s-%s", {"a", 3}, "a-3"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%1:s%0:s", {"a", "b"}, "ba"},
        {"%*d", {4, 7}, "   7"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.00123}, "-1.23E-003"},
        {"%g", {0.5}, "0.5"},
        {"100%%", {}, "100%"},
        {"%s", {QVariant()}, ""},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so a message from one row cannot fail the next.
        QString err;
        EXPECT_EQ(formatText(QString::fromUtf8(c.fmt), c.args, QLatin1Char('.'), &err).toStdString(), c.text) << c.fmt;
        EXPECT_TRUE(err.isEmpty()) << c.fmt << ": " << err.toStdString();
    }
    // A directive without an argument contributes nothing, the literal text around it survives,
    // and the problem is reported through err.
    QString err;
    EXPECT_EQ(formatText("a%db", {}, QLatin1Char('.'), &err), "ab");
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(formatText("%2.2f", {1.5}, QLatin1Char(',')), "1,50");
    EXPECT_EQ(formatText("%2.2n", {1234567.5}, QLatin1Char(',')), "1.234.567,50");
    EXPECT_EQ(formatText("%n|%.1n", {1234.5, 1234.56}, QLatin1Char('.')), "1,234.50|1,234.6");
    for (const char* f : {"%d", "%f", "%n"}) {
        // Without this reset the message left by the missing-argument case would satisfy the check
        // below even if no new error were reported.
        err.clear();
        formatText(f, {QString("abc")}, QLatin1Char('.'), &err);
        EXPECT_FALSE(err.isEmpty()) << f;
    }
}

TEST(FormatDateTime, Specifiers)
{
    // Month 3, day 5, hour 14 and minute 7 all differ, so a mixed-up specifier changes the text;
    // 45 milliseconds shows that zzz pads to 045. A twelve-hour marker affects the hour even when
    // it comes first, as in ampm h.
    const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    const struct {
        const char* fmt;
        const char* text;
    } cases[] = {
        {"yyyy-mm-dd", "2024-03-05"},
        {"YYYY-MM-DD", "2024-03-05"},
        {"yy/m/d", "24-3-5"},
        {"hh:nn:ss", "14:07:09"},
        {"hh:mm:ss", "14:07:09"},  // m after h is minutes
        {"h:m", "14:7"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"yyyy年m月d日", "2024年3月5日"},
        {"ddd dddd", "周二 星期二"},
        {"mmm mmmm", "3月 三月"},
        {"ddddd", "2024-03-05"},
        {"c", "2024-03-05 14:07:09"},
        {"t", "14:07:09"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AM/PM", "2:07 PM"},
        {"h a/p", "2 p"},
        {"ampm h", "下午 2"},
        {"'yyyy' yyyy", "yyyy 2024"},
        {"\"日期:\"dd", "日期:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.fmt), dt).toStdString(), c.text) << c.fmt;
    // At midnight c leaves the time out entirely; hour zero on the twelve-hour clock reads 12, and
    // an invalid date-time formats as empty text.
    EXPECT_EQ(formatDateTime("c", QDateTime(QDate(2024, 3, 5), QTime(0, 0))), "2024-03-05");
    EXPECT_EQ(formatDateTime("hh am/pm", QDateTime(QDate(2024, 3, 5), QTime(0, 30))), "12 am");
    EXPECT_EQ(formatDateTime("yyyy", QDateTime()), "");
}

TEST(DateSerial, RoundTrips)
{
    // Day zero is 30 December 1899 and the fraction is the share of the day elapsed, so .5 is noon
    // and .25 is 06:00.
    EXPECT_DOUBLE_EQ(toDateSerial(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0);
    EXPECT_DOUBLE_EQ(toDateSerial(QDateTime(QDate(2000, 1, 1), QTime(12, 0))), 36526.5);
    EXPECT_EQ(fromDateSerial(36526.5), QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    EXPECT_EQ(fromDateSerial(45000.25).time(), QTime(6, 0));
}

TEST(DelphiRound, HalvesToEven)
{
    // Ties go to the even neighbour, unlike formatFloat, where mask 0 turns 2.5 into 3. A value
    // beyond the qlonglong range, such as 1e300, gives 0.
    const struct {
        double v;
        qlonglong r;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}, {1e300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(delphiRound(c.v), c.r) << c.v;
}

TEST(ToText, DelphiConversions)
{
    EXPECT_EQ(toText(QVariant()), "");
    EXPECT_EQ(toText(true), "True");
    EXPECT_EQ(toText(false), "False");
    EXPECT_EQ(toText(qlonglong(-12)), "-12");
    EXPECT_EQ(toText(12.50), "12.5");
    EXPECT_EQ(toText(QDate(2024, 1, 2)), "2024-01-02");
    EXPECT_EQ(toText(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))), "2024-01-02 03:04:05");
    EXPECT_EQ(toText(QDateTime(QDate(2024, 1, 2), QTime(0, 0))), "2024-01-02");
    EXPECT_EQ(toText(QTime(3, 4, 5)), "03:04:05");
    // Raw bytes yield empty text instead of being decoded.
    EXPECT_EQ(toText(QByteArray("\xff\xd8")), "");
}

TEST(DisplayFormat, Kinds)
{
    const struct {
        DisplayKind kind;
        const char* fmt;
        // Decimal separator for the output. A comma inside the directive, as in %2,2n, is read as
        // the precision mark and does not depend on it.
        const char* sep;
        QVariant v;
        const char* text;
    } cases[] = {
        {DisplayKind::Numeric, "%2.2n", ".", 1234.5, "1,234.50"},
        {DisplayKind::Numeric, "%2.2m", ".", QString("12.3"), "¥12.30"},
        {DisplayKind::Numeric, "%2.2f", ",", 1.5, "1,50"},
        {DisplayKind::Numeric, "#,##0.00", ",", 1234.5, "1.234,50"},
        {DisplayKind::Numeric, "%2.2n", ",", 1235.5, "1.235,50"},
        {DisplayKind::Numeric, "%2.2m", ",", 1235.5, "¥1.235,50"},
        {DisplayKind::Numeric, "%2,2n", ".", 1235.5, "1,235.50"},
        {DisplayKind::Numeric, "%2,2n", ",", 1235.5, "1.235,50"},
        {DisplayKind::Numeric, "0.0", ".", qlonglong(3), "3.0"},
        {DisplayKind::Numeric, "%d", ".", 2.5, "2"},
        {DisplayKind::Numeric, "%2.2f", ".", QString("abc"), "abc"},
        {DisplayKind::Numeric, "%2.2f", ".", QVariant(), ""},
        {DisplayKind::Numeric, "", ".", 2.50, "2.5"},
        {DisplayKind::DateTime, "yyyy-mm-dd", ".", QDateTime(QDate(2024, 3, 5), QTime(8, 0)), "2024-03-05"},
        {DisplayKind::DateTime, "yyyy年mm月", ".", QDate(2024, 3, 5), "2024年03月"},
        {DisplayKind::DateTime, "hh:nn", ".", QTime(8, 5), "08:05"},
        {DisplayKind::Boolean, "否,是", ".", true, "是"},
        {DisplayKind::Boolean, "否,是", ".", false, "否"},
        {DisplayKind::Boolean, "否,是", ".", QString("True"), "是"},
        {DisplayKind::Text, "", ".", 1.5, "1.5"},
    };
    // Numeric text is converted before formatting, but text that is no number comes back unchanged
    // and a null value gives an empty string. Boolean masks list the false text first, then the
    // true text.
    for (const auto& c : cases)
        EXPECT_EQ(formatDisplay(c.kind, QString::fromUtf8(c.fmt), QString::fromUtf8(c.sep), c.v).toStdString(), c.text)
            << c.fmt;
    // The template's own thousands separator where it names one.
    EXPECT_EQ(formatDisplay(DisplayKind::Numeric, "%2.2n", ",", 1235.5, " "), "1 235,50");
    EXPECT_EQ(formatDisplay(DisplayKind::Numeric, "#,##0.00", ",", 1234567.5, "'"), "1'234'567,50");
    EXPECT_EQ(thousandSeparatorFor(QLatin1Char(',')), QLatin1Char('.'));
    EXPECT_EQ(thousandSeparatorFor(QLatin1Char('.')), QLatin1Char(','));
    // An empty override counts as none given, so the separator is still derived from the decimal
    // one.
    EXPECT_EQ(thousandSeparatorFor(QLatin1Char('.'), QString()), QLatin1Char(','));
    EXPECT_EQ(displayKindFromName("fkNumeric"), DisplayKind::Numeric);
    EXPECT_EQ(displayKindFromName("fkDateTime"), DisplayKind::DateTime);
    EXPECT_EQ(displayKindFromName("fkBoolean"), DisplayKind::Boolean);
    EXPECT_EQ(displayKindFromName("fkText"), DisplayKind::Text);
}

} // namespace
