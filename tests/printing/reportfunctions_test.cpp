/*
 * Checks the functions that write money amounts in Chinese capital numerals, round them to two
 * decimals and pick single digits out of them, first by direct calls and then through the report
 * expression engine. The amount cases are rows of value and expected text, run one test per row.
 * The registration test adds the functions to a registry that already holds the built-ins, hands
 * it to an evaluation context and evaluates expression strings against it. The last test calls the
 * dispatcher by name with an argument list.
 */
#include "printing/reportfunctions.h"

#include <gtest/gtest.h>

using namespace vrn::printing;
using report::expr::EvalContext;
using report::expr::Expression;
using report::expr::FunctionRegistry;

namespace {

struct AmountCase {
    double x;
    const char* text;
};

class AmountToCn : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountToCn, WritesCapitals)
{
    // As std::string the result is compared with the literal by content, as UTF-8 bytes, and a
    // mismatch prints readably.
    EXPECT_EQ(MyAmountToCn(GetParam().x).toStdString(), GetParam().text) << "x = " << GetParam().x;
}

// 整 closes only amounts without 角 and 分. A gap of several zeros gives one 零, as in 60000.07, while
// 100001000 has none between 亿 and 壹仟.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, AmountToCn,
                         ::testing::Values(AmountCase{0, "零元整"}, AmountCase{0.5, "伍角"},
                                           AmountCase{0.05, "伍分"}, AmountCase{0.004, "零元整"},
                                           AmountCase{0.005, "壹分"}, AmountCase{1, "壹元整"},
                                           AmountCase{1.05, "壹元零伍分"}, AmountCase{1.5, "壹元伍角"},
                                           AmountCase{10, "壹拾元整"}, AmountCase{101, "壹佰零壹元整"},
                                           AmountCase{1010.1, "壹仟零壹拾元壹角"},
                                           AmountCase{1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
                                           AmountCase{10001, "壹万零壹元整"}, AmountCase{60000.07, "陆万元零柒分"},
                                           AmountCase{100000, "壹拾万元整"},
                                           AmountCase{12345678.9, "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌元玖角"},
                                           AmountCase{100000000, "壹亿元整"},
                                           AmountCase{100010000, "壹亿零壹万元整"},
                                           AmountCase{100001000, "壹亿壹仟元整"},
                                           AmountCase{1000000001, "壹拾亿零壹元整"},
                                           AmountCase{1000000000000, "壹万亿元整"},
                                           AmountCase{-1.5, "负壹元伍角"}));

// The sign is judged after rounding: -0.005 becomes -0.01 and keeps 负, -0.004 becomes plain zero.
// 1e20 is expected to give an empty text.
INSTANTIATE_TEST_SUITE_P(EdgeCases, AmountToCn,
                         ::testing::Values(AmountCase{-0.005, "负壹分"}, AmountCase{-0.004, "零元整"},
                                           AmountCase{2.675, "贰元陆角捌分"}, // stored as 2.67499999...
                                           AmountCase{1.005, "壹元零壹分"},
                                           AmountCase{0.1, "壹角"}, AmountCase{20, "贰拾元整"},
                                           AmountCase{1e16, "壹亿亿元整"}, AmountCase{1e20, ""},
                                           AmountCase{100000000000001.0, "壹佰万亿零壹元整"}));

TEST(RoundTo, HalvesAwayFromZeroAndNoNegativeZero)
{
    EXPECT_DOUBLE_EQ(MyRoundTo(2.675), 2.68);
    EXPECT_DOUBLE_EQ(MyRoundTo(-2.675), -2.68);
    EXPECT_DOUBLE_EQ(MyRoundTo(0.004), 0);
    // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so only the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(MyRoundTo(-0.004)));
    EXPECT_DOUBLE_EQ(MyRoundTo(1e15 + 0.25), 1e15 + 0.25);
}

TEST(AmountDigit, PicksPlaces)
{
    // Places count from the right of the two-decimal text, skipping the point: 1234.56 has 6 at
    // place 0 and 4 at place 2. Places past the left end are empty.
    const char* const pos[] = {"6", "5", "4", "3", "2", "1", "", "", "", ""};
    for (int f = 0; f <= 9; ++f)
        EXPECT_EQ(MyAmountDigit(f, 1234.56).toStdString(), pos[f]) << f;
    // The minus sign takes the place left of the first digit, here place 4.
    const char* const neg[] = {"4", "3", "2", "1", "-", ""};
    for (int f = 0; f <= 5; ++f)
        EXPECT_EQ(MyAmountDigit(f, -12.34).toStdString(), neg[f]) << f;
    // Place 9 takes all that is left, not one digit: 12345678901.50 has 5 at place 8 and 1234
    // before it.
    EXPECT_EQ(MyAmountDigit(9, 12345678901.50), "1234");
    EXPECT_EQ(MyAmountDigit(8, 12345678901.50), "5");
    EXPECT_EQ(MyAmountDigit(9, 1234567890.0), "123");
    EXPECT_EQ(MyAmountDigit(9, 1234567.0), ""); // "1234567.00": 10 characters
    EXPECT_EQ(MyAmountDigit(8, 1234567.0), "1");
    EXPECT_EQ(MyAmountDigit(10, 1234.56), "");
    EXPECT_EQ(MyAmountDigit(-1, 1234.56), "");
    EXPECT_EQ(MyAmountDigit(0, 2.675), "8");
    EXPECT_EQ(MyAmountDigit(2, -0.004), "0");
}

TEST(DigitToCn, Table)
{
    const char* const cn[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
    for (int d = 0; d <= 9; ++d)
        EXPECT_EQ(MyDigitToCn(QString::number(d)).toStdString(), cn[d]);
    EXPECT_EQ(MyDigitToCn("-"), "负");
    // Anything but a single ASCII digit or the minus gives 零, the full-width ５ included.
    for (const char* other : {"12", "", "a", " ", "５"})
        EXPECT_EQ(MyDigitToCn(QString::fromUtf8(other)), "零") << other;
}

TEST(Registration, DeclarationsInOrderAndCallableFromExpressions)
{
    FunctionRegistry reg = FunctionRegistry::withBuiltins();
    registerReportFunctions(reg);
    const auto all = reg.all();
    ASSERT_GE(all.size(), 3u);
    // Counting back from the end keeps the test independent of how many built-ins come first; the
    // size check above keeps the index from wrapping.
    const auto* a = all[all.size() - 3];
    const auto* n = all[all.size() - 2];
    const auto* d = all[all.size() - 1];
    EXPECT_EQ(a->declaration, "function AmtToCN(dAmt: Double): String;");
    EXPECT_EQ(a->category, "小写金额转大写");
    EXPECT_EQ(a->description, "小写金额转大写的函数");
    EXPECT_EQ(n->declaration, "function NumToCN(sTmp: String): String;");
    EXPECT_EQ(n->category, "数字转大写");
    EXPECT_EQ(n->description, "数字转大写的函数");
    EXPECT_EQ(d->declaration, "function AmtToNum(iFlag: Integer,dMoney: Double): String;");
    EXPECT_EQ(d->category, "金额转数字");
    EXPECT_EQ(d->description, "金额转数字的函数");
    EXPECT_EQ(d->name, "AmtToNum");
    EXPECT_EQ(d->minArgs, 2);
    EXPECT_EQ(d->maxArgs, 2);

    EvalContext ctx;
    ctx.functions = &reg;
    QStringList warnings;
    ctx.warn = [&](const QString& w) { warnings << w; };
    struct Call {
        const char* expr;
        // Names match in any case, and arguments convert between text and number. For -12.34,
        // place 3 is "1" and place 4 is "-", joined to "1-".
        const char* result;
    } calls[] = {
        {"AmtToCN(1234.56)", "壹仟贰佰叁拾肆元伍角陆分"},
        {"amttocn('12.5')", "壹拾贰元伍角"},
        {"NumToCN(7)", "柒"},
        {"NUMTOCN('12')", "零"},
        {"AmtToNum(2, 1234.56)", "4"},
        {"AmtToNum(3, -12.34) + AmtToNum(4, -12.34)", "1-"},
        {"NumToCN(AmtToNum(1, 60000.07)) + NumToCN(AmtToNum(0, 60000.07))", "零柒"},
    };
    for (const Call& c : calls)
        EXPECT_EQ(Expression::parse(QString::fromUtf8(c.expr)).evaluate(ctx).toString().toStdString(), c.result)
            << c.expr;
    // Checked after the loop, so a warning from any of the calls fails the test.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(UserFunction, OtherNamesGiveAnEmptyValue)
{
    EXPECT_FALSE(frxReport1UserFunction("Foo", {1}).isValid());
    EXPECT_EQ(frxReport1UserFunction("AMTTOCN", {0.05}).toString(), "伍分");
    // A null place still yields a digit, the same "0" that place 0 of 5.00 holds.
    EXPECT_EQ(frxReport1UserFunction("AmtToNum", {QVariant(), 5.0}).toString(), "0");
}

} // namespace
