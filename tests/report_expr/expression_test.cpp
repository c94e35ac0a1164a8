/*
 * Checks the report expression engine from parsing to printed text. Most cases parse a string into
 * an Expression, evaluate it against an EvalContext and compare the result through toText();
 * others go through expandText(), which replaces the bracketed parts of a memo text, or test part
 * formats, accumulators and the function registry directly. The ExprTest fixture backs the context
 * with two in-memory tables, a fixed clock and page numbers, and collects warnings in one list.
 * That list keeps growing within a test, so a test that counts warnings clears it before the
 * expression it is interested in.
 */
#include "report/expr/expression.h"

#include <QDate>

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

using namespace report::expr;
using report::FieldKind;
using report::IDataSource;

namespace {

// A one-table data link: field names, kinds and rows.
class TableSource : public IDataSource {
public:
    struct Field {
        QString name;
        FieldKind kind;
    };
    // Each row lists its values in the order of fields, because value() finds a cell by the
    // field's position alone.
    TableSource(QString name, std::vector<Field> fields, std::vector<QVariantList> rows)
        : name_(std::move(name)), fields_(std::move(fields)), rows_(std::move(rows)) {}
    QString name() const override { return name_; }
    QStringList fieldNames() const override
    {
        QStringList out;
        for (const Field& f : fields_)
            out << f.name;
        return out;
    }
    // The index is not checked, so it has to come from a successful fieldIndex(); the -1 for an
    // unknown name must be caught before this call.
    FieldKind fieldKind(int field) const override { return fields_[field].kind; }
    // Names match without regard to case and the first match wins, which is how "unit name" in the
    // cases below finds the field "Unit Name". An unknown name gives -1.
    int fieldIndex(const QString& field) const override
    {
        for (size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].name.compare(field, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    int rowCount() const override { return int(rows_.size()); }
    // The row is not checked: the caller must compare it with rowCount() first, above all for an
    // empty table, where even row 0 lies outside the vector. A row shorter than the field list is
    // harmless, since QVariantList::value() returns an invalid QVariant past the end.
    QVariant value(int row, int field) const override { return rows_[row].value(field); }

private:
    QString name_;
    std::vector<Field> fields_;
    std::vector<QVariantList> rows_;
};

// GoogleTest builds a new fixture object for each TEST_F, so changes to row, functions, the
// context or the warnings never reach another test.
class ExprTest : public ::testing::Test {
protected:
    // Decimal fields are filled with strings, not doubles, so that an amount such as
    // 12345678901234567.25 still has its digits when an expression reads it. The first row also
    // holds a null and a time of day, and the second a negative count and a midnight timestamp;
    // the cases depend on these exact values.
    ExprTest()
        : goods("frxDBDataset1",
                {{"产品名称", FieldKind::String},
                 {"零售价", FieldKind::Decimal},
                 {"数量", FieldKind::Integer},
                 {"条码", FieldKind::String},
                 {"生产日期", FieldKind::Date},
                 {"入库时间", FieldKind::DateTime},
                 {"Unit Name", FieldKind::String},
                 {"备注", FieldKind::String},
                 {"重量", FieldKind::Float},
                 {"启用", FieldKind::Boolean},
                 {"大金额", FieldKind::Decimal}},
                {{QString("苹果 \"红富士\""), QString("1234.50"), qlonglong(3), QString("6901234567892"),
                  QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)), QString("箱"), QVariant(),
                  2.5, true, QString("12345678901234567.25")},
                 {QString("梨"), QString("0.10"), qlonglong(-2), QString("123"), QDate(2023, 12, 31),
                  QDateTime(QDate(2023, 12, 31), QTime(0, 0)), QString("个"), QString("x"), 0.1, false,
                  QString("-5")}}),
          extra("frxDBDataset2", {{"名称", FieldKind::String}}, {})
    {
        // Hands out pointers to the fixture's own tables, matched without regard to case. An
        // unknown name gives null, which has to end in a warning and an empty value.
        ctx.source = [this](const QString& n) -> const IDataSource* {
            if (n.compare(goods.name(), Qt::CaseInsensitive) == 0)
                return &goods;
            if (n.compare(extra.name(), Qt::CaseInsensitive) == 0)
                return &extra;
            return nullptr;
        };
        // Reads row at the moment of the call, so a test moves to another record just by assigning
        // row. The same row number is given for both tables, including the empty one.
        ctx.currentRow = [this](const IDataSource*) { return row; };
        // A fixed clock keeps the results of Date, Time and Now predictable. The 6 milliseconds
        // must not show up in printed times.
        ctx.now = QDateTime(QDate(2024, 6, 7), QTime(13, 4, 5, 6));
        ctx.page = 2;
        ctx.totalPages = 5;
        ctx.line = 7;
        // A variable's value is itself an expression, so a plain text needs its own quotes inside
        // the string. Price2 shows the other use: it reads the current row, giving 1234.5 * 2 =
        // 2469 on row 0.
        ctx.variables.insert("Shop", "'旗舰店'");
        ctx.variables.insert("Price2", "<frxDBDataset1.\"零售价\"> * 2");
        // Refers to itself on purpose: evaluating it must stop with one warning instead of
        // recursing without end.
        ctx.variables.insert("Loop", "<Loop> + 1");
        ctx.warn = [this](const QString& w) { warnings << w; };
        // The context keeps a pointer to the member, so a function added to functions later in a
        // test is seen by the next evaluation.
        ctx.functions = &functions;
    }

    // Parses and evaluates in one go and returns the printed form. It uses EXPECT rather than
    // ASSERT because GoogleTest's fatal assertions need a function returning void; after a parse
    // error it therefore still evaluates, and the caller's comparison runs too.
    QString eval(const QString& text)
    {
        const Expression e = Expression::parse(text);
        EXPECT_TRUE(e.isValid()) << text.toStdString() << ": " << e.error().toStdString();
        return toText(e.evaluate(ctx));
    }

    // Memo texts and what they expand to.
    struct Expansion {
        const char* text;
        const char* result;
    };
    // Expands each text against the same context, so warnings from the whole table add up and one
    // check after the call covers all its cases.
    void expectExpansions(std::initializer_list<Expansion> table)
    {
        for (const Expansion& e : table)
            EXPECT_EQ(expandText(QString::fromUtf8(e.text), ctx).toStdString(), e.result) << e.text;
    }

    TableSource goods, extra;
    FunctionRegistry functions = FunctionRegistry::withBuiltins();
    EvalContext ctx;
    int row = 0;
    // Filled by ctx.warn in the order the warnings are raised; nothing empties it but the tests
    // themselves.
    QStringList warnings;
};

struct Case {
    const char* expr;
    const char* text;
};

// Runs expressions that must all succeed on the first row without a single warning. Adding a case
// that warns breaks the final check, even if its text is right; such cases belong in
// UnknownNamesGiveEmptyAndWarn.
TEST_F(ExprTest, Table)
{
    // Some results pin down rules that are easy to break. div cuts toward zero and mod takes the
    // sign of the left side: -7 div 2 is -3 and -7 mod 3 is -1. Round takes halves to the even
    // neighbour, so 2.5 gives 2 but 3.5 gives 4. Copy and Pos count from 1, and Copy treats a
    // start of 0 as 1. Dates count in days: 08:09:10 is 29350 of 86400 seconds, about 0.34, hence
    // more than 0.3. Length counts characters, not UTF-8 bytes, giving 8 for the product name with
    // its space and quotes.
    const Case cases[] = {
        // data references, Chinese and spaced field names, with and without <>
        {"<frxDBDataset1.\"产品名称\">", "苹果 \"红富士\""},
        {"frxDBDataset1.\"产品名称\"", "苹果 \"红富士\""},
        {"<frxdbdataset1.\"unit name\">", "箱"},
        {"<frxDBDataset1.\"零售价\">", "1234.5"},
        {"<frxDBDataset1.\"零售价\"> * <frxDBDataset1.\"数量\">", "3703.5"},
        {"<frxDBDataset1.\"生产日期\">", "2024-03-05"},
        {"<frxDBDataset1.\"入库时间\">", "2024-03-05 08:09:10"},
        {"<frxDBDataset1.\"备注\">", ""},
        {"<frxDBDataset1.\"启用\">", "True"},
        {"<frxDBDataset1.\"大金额\">", "12345678901234567.25"},
        {"'价格：' + <frxDBDataset1.\"零售价\">", "价格：1234.5"},
        {"<frxDBDataset1.\"条码\"> + 1", "6901234567893"},
        {"<frxDBDataset1.\"备注\"> + 'a'", "a"},
        // literals
        {"'it''s'", "it's"},
        {"'a'#13#10'b'", "a\r\nb"},
        {"#$41#66", "AB"},
        {"True", "True"},
        {"not False", "True"},
        {"1.5e3", "1500"},
        {"$FF", "255"},
        // operators and precedence
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"-2 * 3 + 10", "4"},
        {"7 / 2", "3.5"},
        {"6 / 3", "2"},
        {"7 div 2", "3"},
        {"-7 div 2", "-3"},
        {"7 mod 3", "1"},
        {"-7 mod 3", "-1"},
        {"1 / 3", "0.333333333333333"},
        {"0.1 + 0.2", "0.3"},
        {"2 > 1", "True"},
        {"'abc' < 'abd'", "True"},
        {"3 <> 3", "False"},
        {"(1 < 2) and (2 < 1)", "False"},
        {"(1 < 2) or (2 < 1)", "True"},
        {"6 and 3", "2"},
        {"1 + 2 = 3", "True"},
        {"'10' = 10", "True"},
        {"<frxDBDataset1.\"零售价\"> > 1000", "True"},
        {"<frxDBDataset1.\"生产日期\"> + 1", "2024-03-06"},
        {"IIF(<frxDBDataset1.\"数量\"> > 2, '多', '少')", "多"},
        {"IIF(False, 1 div 0, 'ok')", "ok"},
        {"iif(<frxDBDataset1.\"启用\">, 'Y', 'N')", "Y"},
        // system and report variables
        {"<Page#>", "2"},
        {"Page# + 0", "2"},
        {"<TotalPages#>", "5"},
        {"[Line#]", "7"},
        {"<Date>", "2024-06-07"},
        {"<Time>", "13:04:05"},
        {"Now", "2024-06-07 13:04:05"},
        {"Now()", "2024-06-07 13:04:05"},
        {"<Shop>", "旗舰店"},
        {"Shop + '!'", "旗舰店!"},
        {"<price2>", "2469"},
        // functions
        {"FormatFloat('#,##0.00', <frxDBDataset1.\"零售价\">)", "1,234.50"},
        {"FormatFloat('0.###', 2.5)", "2.5"},
        {"Format('%2.2f', [<frxDBDataset1.\"零售价\">])", "1234.50"},
        {"Format('%d件 %s', [<frxDBDataset1.\"数量\">, 'x'])", "3件 x"},
        {"Format('%5d|%-4s|', [42, 'ab'])", "   42|ab  |"},
        {"Format('%.3d %x %%', [7, 255])", "007 FF %"},
        {"Format('%n', [1234567.891])", "1,234,567.89"},
        {"FormatDateTime('yyyy-mm-dd', <frxDBDataset1.\"入库时间\">)", "2024-03-05"},
        {"FormatDateTime('yyyy年m月d日 hh:nn', <frxDBDataset1.\"入库时间\">)", "2024年3月5日 08:09"},
        {"Copy('条码标签打印', 3, 2)", "标签"},
        {"Copy('abc', 0, 2)", "ab"},
        {"Copy('abc', 3, 10)", "c"},
        {"Copy('abc', 4, 1)", ""},
        {"Pos('标签', '条码标签')", "3"},
        {"Pos('x', 'abc')", "0"},
        {"Length(<frxDBDataset1.\"产品名称\">)", "8"},
        {"Trim('  a b  ')", "a b"},
        {"UpperCase('abc') + LowerCase('XY')", "ABCxy"},
        {"IntToStr(42) + FloatToStr(0.5)", "420.5"},
        {"StrToInt('12') + 1", "13"},
        {"StrToFloat('1.25') * 2", "2.5"},
        {"Round(2.5)", "2"},
        {"Round(3.5)", "4"},
        {"Round(-2.5)", "-2"},
        {"Round(2.51)", "3"},
        {"Trunc(-2.7)", "-2"},
        {"Abs(-3)", "3"},
        {"Abs(-2.25)", "2.25"},
        {"DateToStr(<frxDBDataset1.\"入库时间\">)", "2024-03-05"},
        {"TimeToStr(<frxDBDataset1.\"入库时间\">)", "08:09:10"},
        {"FormatFloat('0.00', <frxDBDataset1.\"重量\">)", "2.50"},
        {"Chr(65) + IntToStr(Ord('a'))", "A97"},
        {"DayOfWeek(EncodeDate(2024, 6, 9))", "1"},
        {"StrToDate('2024-02-28') + 1", "2024-02-29"},
        {"<frxDBDataset1.\"入库时间\"> - <frxDBDataset1.\"生产日期\"> > 0.3", "True"},
        // '<' opens a reference only where an operand is expected
        {"<frxDBDataset1.\"数量\"> < <frxDBDataset1.\"零售价\">", "True"},
        {"<frxDBDataset1.\"数量\">>2", "True"},
        {"1<2", "True"},
        {"2<>2", "False"},
        {"not <frxDBDataset1.\"启用\">", "False"},
        {"-<frxDBDataset1.\"数量\">", "-3"},
        {"IIF(<frxDBDataset1.\"数量\"><=3, 'a', 'b')", "a"},
        {"(1 < 2) xor True", "False"},
        {"not 0", "-1"},
        {"1 { comment } + 1", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(QString::fromUtf8(c.expr)).toStdString(), c.text) << c.expr;
    // This also proves that IIF evaluates only the branch it picks: in IIF(False, 1 div 0, 'ok')
    // the division would otherwise leave a warning here, though the printed text would still be
    // right.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(ExprTest, FollowsTheCurrentRow)
{
    // From here on the cases see the second record: amount -5, weight 0.1 and a timestamp at
    // midnight.
    row = 1;
    EXPECT_EQ(eval("<frxDBDataset1.\"产品名称\"> + ':' + FormatFloat('0.00', <frxDBDataset1.\"零售价\">)"), "梨:0.10");
    EXPECT_EQ(eval("<frxDBDataset1.\"入库时间\">"), "2023-12-31"); // midnight: no time
    EXPECT_EQ(eval("<frxDBDataset1.\"大金额\"> * 2"), "-10");
    EXPECT_EQ(eval("<frxDBDataset1.\"重量\">"), "0.1");
    // an empty data set gives null values without a warning
    EXPECT_EQ(eval("<frxDBDataset2.\"名称\">"), "");
    EXPECT_TRUE(warnings.isEmpty());
}

// Reads a field by data set and field name without parsing an expression. Both names ignore case,
// and the Decimal text "1234.50" comes back as a value equal to the number 1234.5.
TEST_F(ExprTest, FieldValueForBoundObjects)
{
    EXPECT_EQ(fieldValue(ctx, "frxDBDataset1", "零售价"), QVariant(1234.5));
    EXPECT_EQ(fieldValue(ctx, "FRXDBDATASET1", "数量"), QVariant(qlonglong(3)));
    EXPECT_TRUE(warnings.isEmpty());
    // An unknown field gives an invalid QVariant and one warning. The list was checked to be empty
    // just before, so the count of 1 belongs to this call.
    EXPECT_FALSE(fieldValue(ctx, "frxDBDataset1", "无此字段").isValid());
    EXPECT_EQ(warnings.size(), 1);
}

// Each of these parses but cannot be computed. The result must be empty text with exactly one
// warning, so a failure inside an expression is neither silent nor reported again by the operators
// around it.
TEST_F(ExprTest, UnknownNamesGiveEmptyAndWarn)
{
    const char* const exprs[] = {
        "<frxDBDataset9.\"产品名称\">", "<frxDBDataset1.\"没有\">", "frxDBDataset1.\"没有\"", "<NoSuchVar>",
        "NoSuchFunc(1)", "1 div 0", "5 / 0", "StrToInt('abc')", "Copy('abc')", "<Loop>", "'a' * 2"};
    for (const char* e : exprs) {
        warnings.clear();
        EXPECT_EQ(eval(QString::fromUtf8(e)), "") << e;
        EXPECT_EQ(warnings.size(), 1) << e << ": " << warnings.join(" | ").toStdString();
    }
    EXPECT_EQ(eval("<Shop>"), "旗舰店"); // a cycle leaves later evaluations alone
}

// A field printed as it is keeps all its digits and loses only trailing zeros, while arithmetic
// yields 15 significant digits. So 99999999999999.99 prints unchanged, but doubled it would be
// 199999999999999.98, which rounds to 200000000000000. Negative zero prints as 0.
TEST(Decimals, TextFromTheDataStaysExact)
{
    const struct {
        const char* text;
        const char* shown;
        const char* doubled;
    } cases[] = {
        {"1234.50", "1234.5", "2469"},
        {"12.00", "12", "24"},
        {"-0.000", "0", "0"},
        {"100.500000000000000000", "100.5", "201"},
        {"0.1", "0.1", "0.2"},
        {".5", "0.5", "1"},
        {"99999999999999.99", "99999999999999.99", "200000000000000"}, // arithmetic: 15 digits
        {"12345678901234567.25", "12345678901234567.25", "2.46913578024691E16"},
        {"123456789012345678901234", "123456789012345678901234", "2.46913578024691E23"},
    };
    for (const auto& c : cases) {
        TableSource src("d", {{"v", FieldKind::Decimal}}, {{QString(c.text)}});
        EvalContext ctx;
        // Answers to any data set name with the one table. No currentRow is set here, so the
        // expected values rely on the table's single row being read without it.
        ctx.source = [&](const QString&) -> const IDataSource* { return &src; };
        EXPECT_EQ(toText(Expression::parse("<d.\"v\">").evaluate(ctx)).toStdString(), c.shown) << c.text;
        EXPECT_EQ(toText(Expression::parse("<d.\"v\"> * 2").evaluate(ctx)).toStdString(), c.doubled) << c.text;
    }
}

// errorPosition() counts from 0, while the message shown to the user counts from 1: "1 +" fails at
// 3 and its message starts with position 4. Input that ends too early is reported at the text's
// length, but an unclosed string or reference is reported where it opens, so "'abc" gives 0. In
// "Copy('a',, 1)" the position is that of the second comma, 9.
TEST(Parse, ErrorsCarryTheirPosition)
{
    struct Bad {
        const char* text;
        int pos;
    } bad[] = {
        {"1 +", 3}, {"(1 + 2", 6}, {"'abc", 0}, {"1 2", 2}, {"IIF(1, 2", 8}, {"<frxDBDataset1.\"x\"", 0},
        {"a ? b", 2}, {"", 0}, {"Copy('a',, 1)", 9}, {"ds.", 3},
    };
    for (const Bad& b : bad) {
        const Expression e = Expression::parse(QString::fromUtf8(b.text));
        EXPECT_FALSE(e.isValid()) << b.text;
        EXPECT_EQ(e.errorPosition(), b.pos) << b.text << ": " << e.error().toStdString();
        EXPECT_TRUE(e.error().startsWith(QStringLiteral("位置 %1：").arg(b.pos + 1))) << e.error().toStdString();
    }
}

// Nested brackets, a long chain of additions and long runs of unary minus or not must each come
// back as an ordinary parse error rather than exhaust the stack.
TEST(Parse, DeepInputIsRefusedNotOverflowed)
{
    for (const QString& t : {QString(100000, '(') + "1" + QString(100000, ')'), "1" + QString("+1").repeated(50000),
                             QString("-").repeated(100000) + "1", QString("not ").repeated(50000) + "True"}) {
        const Expression e = Expression::parse(t);
        EXPECT_FALSE(e.isValid());
        EXPECT_FALSE(e.error().isEmpty());
    }
    // The limit must not hit expressions of plausible size: a chain of 150 additions still parses,
    // while the chain of 50000 above is refused.
    EXPECT_TRUE(Expression::parse("1" + QString("+1").repeated(150)).isValid());
}

// Detection works on the parsed names, not on a text search: the same characters inside a string
// literal or as a field name do not count, and case does not matter. For a memo text the bracketed
// parts are examined.
TEST(Parse, TotalPagesDetection)
{
    for (const char* t : {"<TotalPages#>", "TOTALPAGES#", "'第' + IntToStr(<Page#>) + '/' + IntToStr(<TotalPages#>)"})
        EXPECT_TRUE(Expression::parse(t).usesTotalPages()) << t;
    for (const char* t : {"<Page#>", "'TotalPages#'", "<frxDBDataset1.\"TotalPages#\">"})
        EXPECT_FALSE(Expression::parse(t).usesTotalPages()) << t;
    EXPECT_TRUE(textUsesTotalPages("第 [Page#] 页 共 [TotalPages#] 页"));
    EXPECT_FALSE(textUsesTotalPages("第 [Page#] 页"));
}

// Assigning a new expression to one copy must leave the other untouched: after b is replaced, a
// still evaluates to 3. Constant expressions need nothing from the context, so an empty one will
// do.
TEST(Parse, CopiesShareTheTree)
{
    const Expression a = Expression::parse("1 + 2");
    Expression b = a;
    EvalContext ctx;
    EXPECT_EQ(b.evaluate(ctx).toLongLong(), 3);
    b = Expression::parse("'x'");
    EXPECT_EQ(a.evaluate(ctx).toLongLong(), 3);
    EXPECT_EQ(b.evaluate(ctx).toString(), "x");
}

// A closing bracket ends a part only outside quotes and inner brackets, so both Format's [..]
// argument list and the literal ']' stay inside their part. Brackets without a partner and the
// empty "[]" are copied to the output as they are.
TEST_F(ExprTest, ExpandText)
{
    expectExpansions({
        {"[frxDBDataset1.\"产品名称\"]", "苹果 \"红富士\""},
        {"品名：[<frxDBDataset1.\"产品名称\">] 单位：[frxDBDataset1.\"Unit Name\"]", "品名：苹果 \"红富士\" 单位：箱"},
        {"价格 [FormatFloat('#,##0.00', <frxDBDataset1.\"零售价\">)] 元", "价格 1,234.50 元"},
        {"[Format('%2.2f', [<frxDBDataset1.\"零售价\">])]", "1234.50"},
        {"[IIF(<frxDBDataset1.\"数量\"> > 1, '[多]', ']')]", "[多]"},
        {"第 [Page#] 页 共 [TotalPages#] 页", "第 2 页 共 5 页"},
        {"无表达式", "无表达式"},
        {"a [ b", "a [ b"},
        {"a ] b", "a ] b"},
        {"[1+1] [ 2", "2 [ 2"},
        {"[]", "[]"},
        {"行1\r\n[<Line#>]", "行1\r\n7"},
    });
    warnings.clear();
    // A part that does not parse is printed as written, brackets included, with one warning, and
    // the text around it is kept.
    EXPECT_EQ(expandText("x[1 +]y", ctx), "x[1 +]y");
    EXPECT_EQ(warnings.size(), 1);
    // With other delimiters, square brackets are plain text.
    EXPECT_EQ(expandText("<%1+1%> [x]", ctx, "<%", "%>"), "2 [x]");
    // The formatter receives each value with the part's number, counted from 0, and its return
    // value is what gets printed: parts 1 and 2.5 become "0:1" and "1:2.5".
    EXPECT_EQ(expandText("[1]-[2.5]", ctx, "[", "]",
                         [](const QVariant& v, int i) { return QString("%1:%2").arg(i).arg(toText(v)); }),
              "0:1-1:2.5");
}

// A format starts at white space, then '#', then one of the letters d, n or b in either case. The
// white space stays with the expression, and the rest after the letter is the format: "Date
// #ddd/mm/yyyy" splits into "Date " and "dd/mm/yyyy". In "' + #13" a digit follows the '#', and in
// "<a>#n0" the space is missing, so neither is split.
TEST(PartFormat, SplitsOnlyASpaceHashAndAKindLetterOutsideQuotes)
{
    struct Split {
        const char* inner;
        const char* expr;
        bool given;
        DisplayKind kind;
        const char* format;
    } const table[] = {
        {"Date #ddd/mm/yyyy", "Date ", true, DisplayKind::DateTime, "dd/mm/yyyy"},
        {"Time #dhh:mm:ss", "Time ", true, DisplayKind::DateTime, "hh:mm:ss"},
        {"frxDBDataset1.\"price\" #n%2,2n", "frxDBDataset1.\"price\" ", true, DisplayKind::Numeric, "%2,2n"},
        {"<a> #n#000", "<a> ", true, DisplayKind::Numeric, "#000"},
        {"<a>\t#B否,是", "<a>\t", true, DisplayKind::Boolean, "否,是"},
        {"<a> #n", "<a> ", true, DisplayKind::Numeric, ""},
        // character codes and a name's own '#' stay in the expression
        {"'a'#13#10'b'", "'a'#13#10'b'", false, DisplayKind::Text, ""},
        {"'a' + #13 + 'b'", "'a' + #13 + 'b'", false, DisplayKind::Text, ""},
        {"'a' + #$0D", "'a' + #$0D", false, DisplayKind::Text, ""},
        {"Page#", "Page#", false, DisplayKind::Text, ""},
        {"Page# #n000", "Page# ", true, DisplayKind::Numeric, "000"},
        {"<a>#n0", "<a>#n0", false, DisplayKind::Text, ""},
        {"<a> #x0", "<a> #x0", false, DisplayKind::Text, ""},
        // inside quotes it is text
        {"'x #n0' + <a>", "'x #n0' + <a>", false, DisplayKind::Text, ""},
        {"<ds.\"a #d\">", "<ds.\"a #d\">", false, DisplayKind::Text, ""},
        {"'x #n0' + <a> #n0.0", "'x #n0' + <a> ", true, DisplayKind::Numeric, "0.0"},
    };
    for (const Split& c : table) {
        // A new PartFormat for each case, so that rows without a format also check the defaults:
        // not given, Text, empty string.
        PartFormat f;
        EXPECT_EQ(splitPartFormat(QString::fromUtf8(c.inner), &f).toStdString(), c.expr) << c.inner;
        // given is what tells "<a> #n", a numeric format with an empty string, from a part with no
        // format at all.
        EXPECT_EQ(f.given, c.given) << c.inner;
        EXPECT_EQ(int(f.kind), int(c.kind)) << c.inner;
        EXPECT_EQ(f.formatStr.toStdString(), c.format) << c.inner;
    }
}

// A format applies to its own part only: in "[.. * 2 #n0.00] [..]" the first prints 6.00 and the
// second plain 3. In a date format mm means minutes after hh, so "#dhh:mm" prints 13:04 although
// the month is June.
TEST_F(ExprTest, APartsOwnFormatFormatsItsValue)
{
    expectExpansions({
        {"[<frxDBDataset1.\"生产日期\"> #ddd.mm.yyyy]", "05.03.2024"},
        {"[Date #dyyyy年m月d日] [Time #dhh:mm]", "2024年6月7日 13:04"},
        {"[<frxDBDataset1.\"入库时间\"> #dhh:nn:ss]", "08:09:10"},
        {"单价 [frxDBDataset1.\"零售价\" #n%2.2n] 元", "单价 1,234.50 元"},
        {"[frxDBDataset1.\"零售价\" #n%2,2n]", "1,234.50"},
        {"No.[<frxDBDataset1.\"数量\"> #n#000]", "No.003"},
        {"[<frxDBDataset1.\"启用\"> #b否,是]", "是"},
        {"[<frxDBDataset1.\"数量\"> * 2 #n0.00] [<frxDBDataset1.\"数量\">]", "6.00 3"},
        {"['上'#13#10'下' + #9 + 'x']", "上\r\n下\tx"},
    });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('|').toStdString();
    // The designer's check and the page count see the expression without its format.
    EXPECT_EQ(checkText("[Date #ddd/mm/yyyy] [<a> #n%2,2n]"), "");
    EXPECT_TRUE(textUsesTotalPages("[TotalPages# #n000]"));
    // The part's number reaches the formatter, which finds the part's format by it.
    const TextTemplate t("[1 #n0.0]-[2]-[ ]-[3 #d]", "[", "]");
    EXPECT_EQ(t.partFormat(0).formatStr, "0.0");
    EXPECT_FALSE(t.partFormat(1).given);
    EXPECT_EQ(int(t.partFormat(2).kind), int(DisplayKind::DateTime));
    EXPECT_FALSE(t.partFormat(3).given);
    EXPECT_FALSE(t.partFormat(-1).given);
}

// The fixture sets no aggregate callback, so each aggregate call evaluates to empty and warns.
// aggregates() lists each name once and in capitals, while warnings come once per call: SUM
// appears twice in the expression and so warns twice.
TEST_F(ExprTest, AggregatesAreNamedAsSuchAndGiveEmptyWhereNothingAddsThemUp)
{
    const Expression e = Expression::parse("'合计' + SUM(<frxDBDataset1.\"零售价\">, MasterData1) + Count(MasterData1) + sum(1)");
    ASSERT_TRUE(e.isValid());
    EXPECT_EQ(e.aggregates(), QStringList({"SUM", "COUNT"}));
    EXPECT_EQ(toText(e.evaluate(ctx)), "合计");
    EXPECT_EQ(warnings, QStringList({"aggregate function SUM is computed in bands only: here it prints empty",
                                     "aggregate function COUNT is computed in bands only: here it prints empty",
                                     "aggregate function SUM is computed in bands only: here it prints empty"}));
    EXPECT_TRUE(Expression::parse("Max2(1) + UpperCase('a')").aggregates().isEmpty());
    // Names are collected over all parts in order of first appearance, which is why the later avg
    // adds nothing. A part's format does not get in the way.
    EXPECT_EQ(textAggregates("[AVG(<a>)] [MIN(<a>)] [Max(<a>) #n0.00] [avg(<b>)]"), QStringList({"AVG", "MIN", "MAX"}));
    // A program function of that name is called, not named.
    functions.add("function Sum(a, b: Integer): Integer", "c", "d",
                  [](const QVariantList& a) { return QVariant(a[0].toLongLong() + a[1].toLongLong()); });
    warnings.clear();
    EXPECT_EQ(eval("Sum(2, 3)"), "5");
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(ExprTest, AggregateCallsReachTheContextWithTheirBandAndFlags)
{
    // What the layout is handed for each call: function, band, flags, the value of
    // its expression on the current row, or what is wrong with its arguments.
    struct Seen { QString name, band, value, error; int flags; };
    std::vector<Seen> seen;
    std::vector<const AggregateCall*> calls;
    // Stands in for the layout: it notes each call, lets the call compute its own expression on
    // the current row, and returns true to say that it supplied the value. That value is the
    // number of calls seen so far, so a single call prints "1".
    ctx.aggregate = [&](const std::shared_ptr<const AggregateCall>& c, QVariant* v) {
        seen.push_back({c->name, c->band, toText(c->valueFor(ctx)), c->error, c->flags});
        calls.push_back(c.get());
        *v = qlonglong(seen.size());
        return true;
    };
    struct Row { const char* expr; const char* name; const char* band; int flags; const char* value; const char* error; };
    // SUM, AVG, MIN and MAX take an expression, then the band, then flags; COUNT has no
    // expression, so its band comes first and its value is empty. The band may be a bare name or a
    // quoted string. Without a band or flags the call carries an empty name and 0.
    const Row table[] = {
        {"SUM(<frxDBDataset1.\"数量\"> * 2, MasterData1)", "SUM", "MasterData1", 0, "6", ""},
        {"Avg(<frxDBDataset1.\"零售价\">, MasterData1, 3)", "AVG", "MasterData1", 3, "1234.5", ""},
        {"MIN(<frxDBDataset1.\"产品名称\">)", "MIN", "", 0, "苹果 \"红富士\"", ""},
        {"MAX(1, 'Band2', 2)", "MAX", "Band2", 2, "1", ""},
        {"COUNT(DetailData1, 1)", "COUNT", "DetailData1", 1, "", ""},
        {"COUNT()", "COUNT", "", 0, "", ""},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.expr);
        seen.clear();
        EXPECT_EQ(eval(QString::fromUtf8(r.expr)), "1");
        // Has to be an ASSERT, since the lines after it read seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].name, QString::fromLatin1(r.name));
        EXPECT_EQ(seen[0].band, QString::fromLatin1(r.band));
        EXPECT_EQ(seen[0].flags, r.flags);
        EXPECT_EQ(seen[0].value, QString::fromUtf8(r.value));
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    // Arguments it cannot use: empty, with the reason, and the context is not asked.
    const struct { const char* expr; const char* warning; } bad[] = {
        {"SUM()", "SUM 缺少要汇总的表达式"},
        {"SUM(1, 2)", "SUM 的第 2 个参数应是数据栏的名称"},
        {"COUNT(MasterData1, 1, 2)", "COUNT 的参数太多"},
        {"COUNT(MasterData1, <frxDBDataset1.\"数量\">)", "COUNT 的标志应是整数"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.expr);
        seen.clear();
        warnings.clear();
        EXPECT_EQ(eval(QString::fromUtf8(b.expr)), "");
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(warnings, QStringList{QString::fromUtf8(b.warning)});
    }
    // The same call of the same parsed text comes as the same object.
    const Expression e = Expression::parse("SUM(1) + SUM(1)");
    // Emptied because the loops above also filled it. Two evaluations of two calls then give four
    // entries: 0 and 2 are the first SUM(1), 1 and 3 the second. Identical wording does not make
    // two calls the same object, but evaluating again does, so the object's address can identify
    // one call over many rows.
    calls.clear();
    e.evaluate(ctx);
    e.evaluate(ctx);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[0], calls[1]);
    EXPECT_EQ(calls[0], calls[2]);
    EXPECT_EQ(calls[1], calls[3]);
}

// Null is skipped by all kinds but Count, which counts rows. Numeric text and booleans take part
// as numbers, so the sum is 4 over five values and the average 4 / 5 = 0.8. Before anything is
// added, Sum and Count give 0 while Avg, Min and Max are empty.
TEST(Accumulator, AddsUpAsEachAggregateDoes)
{
    const QVariantList values{qlonglong(3), QVariant(), 2.5, QString("1.5"), true, qlonglong(-4)};
    struct Row { AggregateKind kind; const char* all; const char* none; };
    const Row table[] = {
        {AggregateKind::Sum, "4", "0"},      // 3 + 2.5 + 1.5 + 1 - 4; null left out
        {AggregateKind::Count, "6", "0"},    // rows, whatever they hold
        {AggregateKind::Avg, "0.8", ""},     // over the five values
        {AggregateKind::Min, "-4", ""},
        {AggregateKind::Max, "3", ""},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(int(r.kind));
        Accumulator a(r.kind);
        EXPECT_EQ(toText(a.result()), QString::fromLatin1(r.none));
        for (const QVariant& v : values)
            EXPECT_TRUE(a.add(v));
        EXPECT_EQ(toText(a.result()), QString::fromLatin1(r.all));
    }
    // Whole numbers stay whole until they would overflow.
    Accumulator big(AggregateKind::Sum);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this sum comes out exact only
    // if it is kept as an integer. Adding the largest qlonglong afterwards would overflow, and the
    // result turns into a double.
    big.add(qlonglong(9007199254740993));
    big.add(qlonglong(2));
    EXPECT_EQ(big.result(), QVariant(qlonglong(9007199254740995)));
    big.add(qlonglong(std::numeric_limits<qlonglong>::max()));
    EXPECT_EQ(big.result().typeId(), QMetaType::Double);
    // Text that is no number is left out of a sum, and said so.
    Accumulator text(AggregateKind::Sum);
    // add() returns false for a value it could not use, and the sum stays at 0. A null, by
    // contrast, is skipped with true.
    EXPECT_FALSE(text.add(QString("abc")));
    EXPECT_EQ(toText(text.result()), "0");
    // MIN and MAX compare texts and dates as comparisons do.
    Accumulator least(AggregateKind::Min), most(AggregateKind::Max);
    // The dates come from the byte lengths of the UTF-8 texts, 3, 5 and 6, giving March, May and
    // June 2024; the greatest is therefore 2024-06-01.
    for (const char* s : {"梨", "Apple", "banana"}) {
        least.add(QString::fromUtf8(s));
        most.add(QDate::fromString(QString("2024-0%1-01").arg(int(std::strlen(s))), Qt::ISODate));
    }
    EXPECT_EQ(toText(least.result()), "Apple");
    EXPECT_EQ(toText(most.result()), "2024-06-01");
    // Equality follows the value rather than the type, so the integer 2 equals 2.0. Two nulls are
    // equal, and texts are compared with regard to case.
    EXPECT_TRUE(sameValue(qlonglong(2), 2.0));
    EXPECT_TRUE(sameValue(QVariant(), QVariant()));
    EXPECT_FALSE(sameValue(QString("a"), QString("A")));
}

// Good texts give an empty string; otherwise there is one line for each bad part, in order.
// Positions count from 1 inside the part without its bracket, not within the whole text: "(2" ends
// after two characters, so its error is at 3.
TEST(CheckText, ReportsEachBadPart)
{
    EXPECT_EQ(checkText("[1+1] and [<frxDBDataset1.\"a\">]"), "");
    const QString err = checkText("ok [1 +] then [(2] end");
    const QStringList lines = err.split('\n');
    ASSERT_EQ(lines.size(), 2) << err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("[1 +]：位置 4：")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("[(2]：位置 3：")) << lines[1].toStdString();
}

TEST(Registry, DeclarationsGiveNameAndArgumentCounts)
{
    FunctionRegistry r;
    // Argument counts are taken from the declaration: a and b share one type but count separately,
    // and the default on c makes it optional, giving 2 to 3. The function returns how many
    // arguments it was handed, which a later check uses.
    r.add("function F(a, b: Integer; c: String = 'x'): String;", "cat", "desc", [](const QVariantList& a) {
        return QVariant(a.size());
    });
    // A declaration without brackets takes no arguments, and the function can then be called by
    // its bare name, as in "F(1, 2) + G".
    r.add("function G: Integer", "cat", "desc", [](const QVariantList&) { return QVariant(7); });
    // This one is never called; only the counts read from its declaration matter, so it needs no
    // body.
    r.add("function AmtToNum(iFlag: Integer,dMoney: Double): String;", "c", "d", {});
    // Lookup ignores case, while the stored name keeps the spelling of the declaration.
    const FunctionInfo* f = r.find("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "F");
    EXPECT_EQ(f->minArgs, 2);
    EXPECT_EQ(f->maxArgs, 3);
    EXPECT_EQ(r.find("G")->maxArgs, 0);
    EXPECT_EQ(r.find("amttonum")->minArgs, 2);
    EXPECT_EQ(r.find("amttonum")->maxArgs, 2);
    EXPECT_EQ(r.find("nope"), nullptr);

    EvalContext ctx;
    ctx.functions = &r;
    QStringList warnings;
    ctx.warn = [&](const QString& w) { warnings << w; };
    // F receives only the two arguments written; the default 'x' is not filled in. It therefore
    // returns 2, and 2 + 7 = 9.
    EXPECT_EQ(Expression::parse("F(1, 2) + G").evaluate(ctx).toInt(), 9);
    EXPECT_EQ(toText(Expression::parse("UpperCase('a')").evaluate(ctx)), "A"); // built-ins still there
    EXPECT_TRUE(warnings.isEmpty());
    // Too few arguments show up when the call is evaluated: the result is invalid and one warning
    // is raised.
    EXPECT_FALSE(Expression::parse("F(1)").evaluate(ctx).isValid());
    EXPECT_EQ(warnings.size(), 1);

    const FunctionRegistry b = FunctionRegistry::withBuiltins();
    // Built-in functions must come with a category and a description as well as a name. IIF is
    // listed here too, although its arguments are evaluated only as needed.
    for (const char* name : {"IIF", "FormatFloat", "Format", "FormatDateTime", "Copy", "Pos", "Length", "Trim",
                             "UpperCase", "LowerCase", "IntToStr", "FloatToStr", "StrToInt", "StrToFloat", "Round",
                             "Trunc", "Abs", "DateToStr", "TimeToStr", "Now"}) {
        const FunctionInfo* fi = b.find(name);
        ASSERT_NE(fi, nullptr) << name;
        EXPECT_FALSE(fi->category.isEmpty());
        EXPECT_FALSE(fi->description.isEmpty());
    }
}

} // namespace
