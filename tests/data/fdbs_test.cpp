/*
 * Reads FDBS JSON into a MemTable and writes it back, from fixture files as well as from documents
 * built in the tests. The reading tests check columns, cell values, row states and the order of
 * pending changes, and that refused input leaves an empty table. The writing tests compare exact
 * text or send a table through write and read and compare both ends. Tables built by hand call
 * mergeChanges to turn their rows into the unchanged baseline; what is edited after that counts as
 * a pending change.
 */
#include "platform/data/fdbs.h"
#include "fixture.h"

#include "platform/data/base64.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace vrn;

namespace {

using datatest::fixture;

// Reads a fixture and reports a failed read without stopping, because the ASSERT macros cannot be
// used in a function that returns a value. The caller therefore goes on with whatever table came
// back. A negative expectVersion skips the version check.
MemTable load(const char* name, int expectVersion = -1)
{
    MemTable t;
    const auto r = fdbs::read(fixture(name), t);
    EXPECT_TRUE(r.ok) << name << ": " << r.error.toStdString();
    if (expectVersion >= 0) {
        EXPECT_EQ(r.version, expectVersion) << name;
    }
    return t;
}

QStringList columnNames(const MemTable& t)
{
    QStringList out;
    for (const auto& c : t.columns()) out << c.name;
    return out;
}

// Null cells and binary cells both come out as an empty text here, so tests that care about the
// difference ask isNull or value as well.
QStringList rowTexts(const MemTable& t, int row)
{
    QStringList out;
    for (int c = 0; c < t.columnCount(); ++c) out << t.text(row, c);
    return out;
}

Column col(const char* name, FieldType type, int size = 0, int prec = 0, int scale = 0)
{
    Column c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    c.size = size;
    c.precision = prec;
    c.scale = scale;
    return c;
}

} // namespace

TEST(Fdbs, RealSampleWithMetadata)
{
    MemTable t = load("sample_full_metadata.json", 15);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.name(), "QueryTanqueCons");
    EXPECT_EQ(columnNames(t), QStringList({"ID_TANQUE", "ID_PRODUTO", "CAPACIDADE", "NUMERO", "DS_PROD"}));
    EXPECT_EQ(t.column(0).type, FieldType::Int32);
    EXPECT_TRUE(t.column(0).autoInc);
    EXPECT_TRUE(t.column(0).inKey);
    EXPECT_EQ(t.column(0).originTable, "TB_TANQUE");
    EXPECT_EQ(t.column(2).type, FieldType::FmtBCD);
    EXPECT_EQ(t.column(2).precision, 18);
    EXPECT_EQ(t.column(2).scale, 2);
    EXPECT_EQ(t.column(4).type, FieldType::AnsiString);
    EXPECT_EQ(t.column(4).size, 50);
    EXPECT_TRUE(t.column(4).readOnly);
    EXPECT_TRUE(t.column(4).allowNull);
    ASSERT_EQ(t.rowCount(), 1);
    // The text of a decimal is not padded to the scale of its column: CAPACIDADE has scale 2 and
    // still reads "5000".
    EXPECT_EQ(rowTexts(t, 0), QStringList({"1", "1", "5000", "1", "GASOLINA"}));
    // Integer columns hand out a qlonglong whatever their width, so even this Int32 cell is
    // compared with a 64-bit value.
    EXPECT_EQ(t.value(0, "ID_TANQUE"), QVariant(qlonglong(1)));
    EXPECT_EQ(t.currentRow(), 0);
    EXPECT_FALSE(t.hasPendingChanges());
}

// With no column list to go by, names and types have to come from the cells. HIRE_DATE is a
// DateTime although the first row shows only a date; the second row has a time of day.
TEST(Fdbs, RealSampleDataOnlyTakesColumnsFromRows)
{
    MemTable t = load("sample_data_only.json", 15);
    EXPECT_EQ(t.name(), "EmployeeTable");
    EXPECT_EQ(columnNames(t), QStringList({"EMP_NO", "FIRST_NAME", "LAST_NAME", "HIRE_DATE", "DEPT_NO", "SALARY"}));
    EXPECT_EQ(t.column(0).type, FieldType::Int32);
    EXPECT_EQ(t.column(3).type, FieldType::DateTime);
    EXPECT_EQ(t.column(4).type, FieldType::WideString); // "600" stays text
    EXPECT_EQ(t.column(5).type, FieldType::FmtBCD);     // 105900 and 97500.5, exact
    ASSERT_EQ(t.rowCount(), 2);
    // A DateTime at midnight is shown without its time, which is why this row reads "2007-12-29"
    // and the next one "2008-01-15 09:30:00".
    EXPECT_EQ(rowTexts(t, 0), QStringList({"2", "Ana", "Lima", "2007-12-29", "600", "105900"}));
    EXPECT_EQ(rowTexts(t, 1), QStringList({"4", "Bruno", "Costa", "2008-01-15 09:30:00", "621", "97500.5"}));
}

TEST(Fdbs, OwnFixtures)
{
    struct Case {
        const char* file;
        int version;
        QStringList names;
        QList<QStringList> rows;
    };
    // The expected rows hold display texts, so "" stands for a null as well as for a blob. The
    // emoji is spelled as its four UTF-8 bytes and must arrive as one character, not as two
    // separate surrogates.
    const Case cases[] = {
        {"null_omitted.json", 16, {"ID", "NAME", "D"}, {{"1", "a", "2024-01-05"}, {"2", "", ""}, {"3", "", ""}, {"", "only", ""}}},
        {"blob_hex.json", 16, {"ID", "PIC", "RAW"}, {{"1", "", ""}, {"2", "", ""}}},
        {"dates.json", 16, {"D", "T", "DT", "TS"},
         {{"2024-02-29", "23:59:59", "2007-12-29 13:45:01", "2007-12-29"},
          {"1999-12-31", "00:00:00", "2000-01-01", "2023-11-05 08:09:10"}}},
        {"cesu8.json", 16, {"ID", "NAME"},
         {{"1", QStringLiteral("笑") + QString::fromUtf8("\xF0\x9F\x98\x80") + "x"},
          {"2", QStringLiteral("条码") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("标签")}}},
        {"version_absent.json", 16, {"ID"}, {{"7"}}},
        {"pretty_bom.json", 15, {"ID", "NAME"}, {{"1", QStringLiteral("商品")}, {"2", "b"}}},
        {"zero_rows.json", 16, {"ID", "NAME", "PRICE"}, {}},
    };
    for (const auto& c : cases) {
        MemTable t = load(c.file, c.version);
        EXPECT_TRUE(t.isActive()) << c.file;
        EXPECT_EQ(columnNames(t), c.names) << c.file;
        // Has to stop the test on a mismatch, since the loop below uses the table's row numbers as
        // indexes into c.rows.
        ASSERT_EQ(t.rowCount(), c.rows.size()) << c.file;
        for (int r = 0; r < t.rowCount(); ++r) EXPECT_EQ(rowTexts(t, r), c.rows[r]) << c.file << " row " << r;
    }
}

TEST(Fdbs, NullsBlobsAndDatesAsValues)
{
    MemTable n = load("null_omitted.json");
    EXPECT_TRUE(n.isNull(1, 1));
    EXPECT_TRUE(n.isNull(2, 1)); // JSON null
    // A null cell yields an invalid QVariant, not a typed one with an empty value.
    EXPECT_FALSE(n.value(2, 1).isValid());
    EXPECT_TRUE(n.isNull(3, 0));
    // Holds as soon as one of the first two columns allows null; it does not ask it of both.
    EXPECT_FALSE(n.column(0).allowNull == false && n.column(1).allowNull == false);

    MemTable b = load("blob_hex.json");
    // The length is given because the value begins with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(b.value(0, "PIC").toByteArray(), QByteArray("\x00\x01\xFE\xFF\x7A", 5));
    EXPECT_EQ(b.value(0, "RAW").toByteArray(), QByteArray("\xDE\xAD\xBE\xEF"));
    EXPECT_FALSE(b.isNull(1, 1)); // an empty blob is not null
    EXPECT_EQ(b.value(1, 1).toByteArray(), QByteArray());

    MemTable d = load("dates.json");
    EXPECT_EQ(d.value(0, "D"), QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(d.value(0, "T"), QVariant(QTime(23, 59, 59)));
    EXPECT_EQ(d.value(0, "DT"), QVariant(QDateTime(QDate(2007, 12, 29), QTime(13, 45, 1))));
    // A timestamp without a time of day becomes midnight of that day and stays a QDateTime, unlike
    // the plain QDate in column D.
    EXPECT_EQ(d.value(0, "TS"), QVariant(QDateTime(QDate(2007, 12, 29), QTime(0, 0))));
}

TEST(Fdbs, StatesOriginalValuesAndJournalOrder)
{
    MemTable t = load("states.json");
    // Deleted rows are hidden.
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(rowTexts(t, 0), QStringList({"1", "keep"}));
    EXPECT_EQ(rowTexts(t, 1), QStringList({"2", "new"}));
    EXPECT_EQ(rowTexts(t, 2), QStringList({"9", "added"}));
    EXPECT_EQ(t.rowState(0), RowState::Unchanged);
    EXPECT_EQ(t.rowState(1), RowState::Modified);
    EXPECT_EQ(t.rowState(2), RowState::Inserted);
    EXPECT_EQ(t.originalValue(1, 1), QVariant(QStringLiteral("old")));
    // An inserted row never had an earlier state, so there is no original value to return.
    EXPECT_FALSE(t.originalValue(2, 1).isValid());

    // Changes come in the order they were made, not in row order: the inserted row is last in the
    // table but first here. The two deleted rows are listed too, although rowCount no longer
    // includes them, which gives four changes for three visible rows.
    const auto ch = t.pendingChanges();
    ASSERT_EQ(ch.size(), 4u);
    EXPECT_EQ(ch[0].state, RowState::Inserted);
    EXPECT_EQ(ch[0].current.value(0), QVariant(qlonglong(9)));
    EXPECT_TRUE(ch[0].original.isEmpty());
    EXPECT_EQ(ch[1].state, RowState::Deleted);
    EXPECT_EQ(ch[1].original.value(1), QVariant(QStringLiteral("gone")));
    // A row deleted without an edit has only its original values. One that was edited first, as in
    // ch[3], also keeps the edited values as current.
    EXPECT_TRUE(ch[1].current.isEmpty());
    EXPECT_EQ(ch[2].state, RowState::Modified);
    EXPECT_EQ(ch[2].original.value(1), QVariant(QStringLiteral("old")));
    EXPECT_EQ(ch[2].current.value(1), QVariant(QStringLiteral("new")));
    EXPECT_EQ(ch[3].state, RowState::Deleted);
    EXPECT_EQ(ch[3].current.value(1), QVariant(QStringLiteral("edited then deleted")));
}

// Each document is refused with a message. "cut short" and "trailing text" fail only after a table
// has begun or even ended, so a reader that fills the target as it goes must still empty it on
// failure.
TEST(Fdbs, Refusals)
{
    struct Case {
        const char* name;
        QByteArray json;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not json", "<html>error</html>"},
        {"other root", R"({"data":{"Version":16}})"},
        {"no table", R"({"FDBS":{"Version":16,"Manager":{"TableList":[]}}})"},
        {"cut short", R"({"FDBS":{"Version":16,"Manager":{"TableList":[{"class":"Table","Name":"t","RowList":[)"},
        {"trailing text", R"({"FDBS":{"Manager":{"TableList":[{"Name":"t"}]}}} x)"},
        // Without a column list the rows name the columns; a nameless one is no column.
        {"nameless column from rows", R"({"FDBS":{"Manager":{"TableList":[{"Name":"t","RowList":[{"Original":{"":1}}]}]}}})"},
    };
    for (const auto& c : cases) {
        MemTable t;
        Column id;
        id.name = "OLD";
        // The table starts with a column and a row so that the checks below prove that a failed
        // read clears old content, and does not merely add nothing.
        t.addColumn(id);
        t.appendRow();
        const auto r = fdbs::read(c.json, t);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
        EXPECT_FALSE(t.isActive()) << c.name;
        EXPECT_EQ(t.columnCount(), 0) << c.name;
        EXPECT_EQ(t.rowCount(), 0) << c.name;
    }
}

TEST(Fdbs, ReaderIsOrderTolerantAndCaseInsensitive)
{
    // Rows before columns, lower-case member names, version keys in another order.
    const QByteArray json = R"({"fdbs":{"manager":{"tablelist":[{"rowlist":[{"current":{"name":"n1","id":5},)"
                            R"("rowstate":"inserted"}],"columnlist":[{"name":"ID","datatype":"Int64"},)"
                            R"({"NAME":"Name","DATATYPE":"WideString"}],"name":"x"}]},"version":15}})";
    MemTable t;
    const auto r = fdbs::read(json, t);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.version, 15);
    ASSERT_EQ(t.rowCount(), 1);
    // The row state stands after the cells in the row object and all rows stand before the
    // columns, so neither may be needed while the cells are being parsed.
    EXPECT_EQ(t.rowState(0), RowState::Inserted);
    EXPECT_EQ(t.text(0, "id"), "5");
    // Cells find their column by name, not by position: the row gives "name" before "id", the
    // column list has them the other way round.
    EXPECT_EQ(t.text(0, "NAME"), "n1");

    // Names outside ASCII: compared without case as well.
    const QByteArray other = QStringLiteral(R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"商品名","DataType":"WideString"},)"
                                            R"({"Name":"Ärger","DataType":"Int32"}],"RowList":[{"Original":{"äRGER":3,"商品名":"x"}}]}]}}})")
                                 .toUtf8();
    MemTable u;
    ASSERT_TRUE(fdbs::read(other, u).ok);
    // The row lists "äRGER" first, yet column 0 gets "x". Folding only the letters A to Z would
    // leave "äRGER" without a column and the cell null.
    EXPECT_EQ(u.text(0, 0), "x");
    EXPECT_EQ(u.text(0, 1), "3");
}

TEST(Fdbs, DecimalsStayExact)
{
    const QByteArray json = R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"A","DataType":"FmtBCD"},)"
                            R"({"Name":"B","DataType":"BCD"},{"Name":"C","DataType":"Currency"}],)"
                            R"("RowList":[{"Original":{"A":12345678901234567.89,"B":-0.0001,"C":"12.5"}}]}]}}})";
    MemTable t;
    ASSERT_TRUE(fdbs::read(json, t).ok);
    // 19 significant digits are more than a double can hold, so the number has to travel as text
    // from the JSON to the cell. That is also why value returns a string for decimal columns.
    EXPECT_EQ(t.text(0, 0), "12345678901234567.89");
    EXPECT_EQ(t.value(0, 0), QVariant(QStringLiteral("12345678901234567.89")));
    EXPECT_EQ(t.text(0, 1), "-0.0001");
    EXPECT_EQ(t.text(0, 2), "12.5");
    const QByteArray out = fdbs::write(t);
    // Decimals are written as bare JSON numbers with their digits unchanged, even C, which was
    // read from a quoted string.
    EXPECT_TRUE(out.contains(R"("A":12345678901234567.89,"B":-0.0001,"C":12.5)")) << out.constData();
}

namespace {

// One column of every type, with a value and its text.
struct TypeCase {
    FieldType type;
    QVariant value;
    // Empty for the binary types, whose bytes are checked through value alone.
    QString text;
};

// Values sit at the edges where a detour would show. 9007199254740993 is 2^53 + 1, the first whole
// number a double cannot hold, and the WideString mixes quotes, a backslash, control characters
// and a character outside the 16-bit range.
std::vector<TypeCase> typeCases()
{
    return {
        {FieldType::Boolean, true, "True"},
        {FieldType::SByte, qlonglong(-128), "-128"},
        {FieldType::Int16, qlonglong(-32768), "-32768"},
        {FieldType::Int32, qlonglong(2147483647), "2147483647"},
        {FieldType::Int64, qlonglong(9007199254740993LL), "9007199254740993"},
        {FieldType::Byte, qlonglong(255), "255"},
        {FieldType::UInt16, qlonglong(65535), "65535"},
        {FieldType::UInt32, qlonglong(4294967295LL), "4294967295"},
        {FieldType::UInt64, qlonglong(1234567890123LL), "1234567890123"},
        {FieldType::Single, 1.5, "1.5"},
        {FieldType::Double, 0.1, "0.1"},
        {FieldType::Extended, -2.5e-10, "-2.5e-10"},
        {FieldType::Currency, QStringLiteral("922337203685477.5807"), "922337203685477.5807"},
        {FieldType::BCD, QStringLiteral("-12.34"), "-12.34"},
        {FieldType::FmtBCD, QStringLiteral("12345678901234567.89"), "12345678901234567.89"},
        {FieldType::DateTime, QDateTime(QDate(2023, 9, 1), QTime(8, 30, 5)), "2023-09-01 08:30:05"},
        {FieldType::Time, QTime(23, 59, 58), "23:59:58"},
        {FieldType::Date, QDate(1900, 1, 1), "1900-01-01"},
        {FieldType::DateTimeStamp, QDateTime(QDate(2024, 2, 29), QTime(0, 0)), "2024-02-29"},
        {FieldType::AnsiString, QStringLiteral("plain"), "plain"},
        {FieldType::WideString, QStringLiteral("条码 \"q\" \\ / \t\n\x01") + QString::fromUtf8("\xF0\x9F\x98\x80"),
         QStringLiteral("条码 \"q\" \\ / \t\n\x01") + QString::fromUtf8("\xF0\x9F\x98\x80")},
        {FieldType::ByteString, QByteArray("\x00\xff", 2), ""},
        {FieldType::Blob, QByteArray("\x89PNG\r\n", 6), ""},
        {FieldType::Memo, QStringLiteral("line1\r\nline2"), "line1\r\nline2"},
        {FieldType::WideMemo, QStringLiteral("备注"), QStringLiteral("备注")},
        {FieldType::XML, QStringLiteral("<a b=\"1\"/>"), "<a b=\"1\"/>"},
        {FieldType::HBlob, QByteArray("hb"), ""},
        {FieldType::HMemo, QStringLiteral("hm"), "hm"},
        {FieldType::WideHMemo, QStringLiteral("宽"), QStringLiteral("宽")},
        {FieldType::HBFile, QByteArray("file"), ""},
        {FieldType::GUID, QStringLiteral("{8A4E2C1D-0000-4000-8000-000000000001}"), "{8A4E2C1D-0000-4000-8000-000000000001}"},
    };
}

// Builds the columns only; the caller opens the table and adds the rows. The running number keeps
// the names unique and in order, such as "C0_" followed by the name of the first type.
MemTable everyTypeTable()
{
    MemTable t;
    t.setName("every");
    int i = 0;
    for (const auto& c : typeCases()) {
        Column col;
        col.name = QStringLiteral("C%1_%2").arg(i++).arg(fieldTypeName(c.type));
        col.type = c.type;
        col.size = isStringType(c.type) ? 40 : 0;
        t.addColumn(col);
    }
    return t;
}

} // namespace

TEST(Fdbs, RoundTripOfEveryColumnType)
{
    const auto cases = typeCases();
    MemTable t = everyTypeTable();
    t.open();
    t.appendRow();
    // Stops at the first value that is turned down, since a cell left null would only show up
    // later as a confusing difference after the round trip.
    for (int c = 0; c < int(cases.size()); ++c) ASSERT_TRUE(t.setValue(0, c, cases[size_t(c)].value)) << c;
    t.appendRow(); // all null
    t.mergeChanges();

    for (bool pretty : {false, true}) {
        fdbs::WriteOptions opt;
        opt.pretty = pretty;
        const QByteArray json = fdbs::write(t, opt);
        MemTable back;
        // The JSON takes a detour through Base64 with its line breaks, so the bytes have to
        // survive that step as well.
        const auto r = fdbs::read(base64Decode(base64Encode(json)), back);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.version, 16);
        EXPECT_EQ(back.name(), "every");
        ASSERT_EQ(back.columnCount(), int(cases.size()));
        ASSERT_EQ(back.rowCount(), 2);
        for (int c = 0; c < int(cases.size()); ++c) {
            const auto& tc = cases[size_t(c)];
            EXPECT_EQ(back.column(c).type, tc.type) << c;
            // Compares with what the first table stored, not with the value in the case list, so
            // this line tests only the trip through JSON. The text check below ties the result to
            // the case list.
            EXPECT_EQ(back.value(0, c), t.value(0, c)) << fieldTypeName(tc.type).toStdString();
            EXPECT_EQ(back.text(0, c), tc.text) << fieldTypeName(tc.type).toStdString();
            EXPECT_TRUE(back.isNull(1, c)) << c;
        }
    }
}

// Compares whole documents byte for byte, so the order of members is part of the test. Members at
// their default are left out: ID has no "Size" and no "AllowNull", and the null NAME cell does not
// appear in the row at all.
TEST(Fdbs, WriterShapeAndMemberOrder)
{
    MemTable t;
    t.setName("q");
    Column id = col("ID", FieldType::Int32);
    id.inKey = true;
    id.allowNull = false;
    t.addColumn(id);
    t.addColumn(col("NAME", FieldType::WideString, 20));
    t.open();
    t.appendRow();
    t.setValue(0, 0, 1);
    t.mergeChanges();
    const QByteArray json = fdbs::write(t);
    EXPECT_EQ(json,
              R"({"FDBS":{"Version":16,"Manager":{"TableList":[{"class":"Table","Name":"q","SourceName":"q","SourceID":1,)"
              R"("TabID":0,"EnforceConstraints":false,"MinimumCapacity":50,"ColumnList":[)"
              R"({"class":"Column","Name":"ID","SourceName":"ID","SourceID":1,"DataType":"Int32","Searchable":true,)"
              R"("OInUpdate":true,"OInWhere":true,"OInKey":true},)"
              R"({"class":"Column","Name":"NAME","SourceName":"NAME","SourceID":2,"DataType":"WideString","Size":20,)"
              R"("Searchable":true,"AllowNull":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"SourceSize":20}],)"
              R"("ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"ID":1}}]}],"RelationList":[]}}})");

    fdbs::WriteOptions bare;
    // Drops the column list together with the constraint and view lists. NAME is then mentioned
    // nowhere, because its only cell is null.
    bare.withMetadata = false;
    bare.version = 15;
    EXPECT_EQ(fdbs::write(t, bare),
              R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"q","SourceName":"q","SourceID":1,)"
              R"("RowList":[{"RowID":0,"Original":{"ID":1}}]}],"RelationList":[]}}})");

    fdbs::WriteOptions pretty;
    pretty.pretty = true;
    const QByteArray p = fdbs::write(t, pretty);
    EXPECT_TRUE(p.startsWith("{\n  \"FDBS\":{\n    \"Version\":16,\n")) << p.left(60).constData();
    // An empty list stays on one line even in the indented form.
    EXPECT_TRUE(p.contains("\"ConstraintList\":[],"));
}

TEST(Fdbs, RoundTripOfRowStates)
{
    MemTable t;
    t.addColumn(col("ID", FieldType::Int32));
    t.addColumn(col("NAME", FieldType::WideString, 20));
    t.open();
    for (int i = 1; i <= 4; ++i) {
        const int r = t.appendRow();
        t.setValue(r, 0, i);
        t.setValue(r, 1, QStringLiteral("n%1").arg(i));
    }
    // From here on the four rows are the baseline. Without this call they would still count as
    // inserted, and the edits below would not be recorded as modified or deleted.
    t.mergeChanges();
    t.setValue(3, 1, "edited");  // modified first
    // Later rows move up by one: the visible rows are now n1, n3, n4, so index 1 means n3 from
    // here on.
    t.deleteRow(1);              // n2 deleted
    const int r = t.appendRow(); // inserted
    t.setValue(r, 0, 5);
    t.setValue(0, 1, "e1");      // n1 modified
    t.setValue(1, 1, "e3");      // n3 modified, then deleted
    t.deleteRow(1);

    fdbs::WriteOptions opt;
    opt.withChanges = true;
    const QByteArray json = fdbs::write(t, opt);
    EXPECT_TRUE(json.contains(R"("UpdatesRegistry":true,"TableList")"));
    // The journal starts with the edit of n4, the first change made, and names the row by its id
    // 3, although the deletions have since moved that row to index 1.
    EXPECT_TRUE(json.contains(R"("UpdatesJournal":{"Changes":[{"TabID":0,"RowID":3,"ChangeNumber":1},)"));
    MemTable back;
    ASSERT_TRUE(fdbs::read(json, back).ok);
    ASSERT_EQ(back.rowCount(), t.rowCount());
    for (int i = 0; i < t.rowCount(); ++i) {
        EXPECT_EQ(rowTexts(back, i), rowTexts(t, i));
        EXPECT_EQ(back.rowState(i), t.rowState(i));
        EXPECT_EQ(back.originalValue(i, 1), t.originalValue(i, 1));
    }
    const auto a = t.pendingChanges();
    const auto b = back.pendingChanges();
    // Five entries for six actions on rows: n4 modified, n2 deleted, 5 inserted, n1 modified, n3
    // deleted. Editing n3 and then deleting it leaves a single entry.
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].state, a[i].state) << i;
        EXPECT_EQ(b[i].current, a[i].current) << i;
        EXPECT_EQ(b[i].original, a[i].original) << i;
    }
    // Without changes: the rows as they stand, all Original.
    MemTable plain;
    ASSERT_TRUE(fdbs::read(fdbs::write(t), plain).ok);
    EXPECT_FALSE(plain.hasPendingChanges());
    EXPECT_EQ(plain.rowCount(), t.rowCount());
    // The edit to "e1" is written as the original value, so a reader cannot tell that the row ever
    // held "n1".
    EXPECT_EQ(rowTexts(plain, 0), QStringList({"1", "e1"}));
}

TEST(Fdbs, ZeroRowTableKeepsColumnsThroughWriteAndRead)
{
    MemTable t = load("zero_rows.json");
    EXPECT_EQ(t.rowCount(), 0);
    // With no rows there is no current row, and the table is at its end from the start.
    EXPECT_EQ(t.currentRow(), -1);
    EXPECT_TRUE(t.eof());
    MemTable back;
    ASSERT_TRUE(fdbs::read(fdbs::write(t), back).ok);
    EXPECT_TRUE(back.isActive());
    EXPECT_EQ(columnNames(back), QStringList({"ID", "NAME", "PRICE"}));
    EXPECT_EQ(back.column(2).type, FieldType::FmtBCD);
    // With no rows to derive anything from, type and scale can only come back through the written
    // column list.
    EXPECT_EQ(back.column(2).scale, 4);
}

TEST(Fdbs, LenientValues)
{
    // Values written in another JSON kind than their column wants.
    struct Case {
        const char* type;
        // Raw JSON pasted into the document as it stands, so the quotes inside it decide whether
        // the reader sees a string or a number.
        const char* json;
        QString text; // empty: null
    };
    // A value that cannot be converted becomes null and the rest of the document is still read, as
    // with 30 February or hour 25. Convertible ones are normalised: "007.50" loses its leading
    // zeros but keeps the last one, giving "7.50". 18446744073709551615 is 2^64 - 1, too large for
    // a signed 64-bit integer.
    const Case cases[] = {
        {"Int32", R"("12")", "12"},
        {"Int32", "12.0", "12"},
        {"Int32", R"("x")", ""},
        {"Int64", "true", "1"},
        {"UInt64", "18446744073709551615", "18446744073709551615"},
        {"Boolean", R"("True")", "True"},
        {"Boolean", "0", "False"},
        {"Double", R"("2.5")", "2.5"},
        {"Double", "1E2", "100"},
        {"FmtBCD", R"("7.25")", "7.25"},
        {"FmtBCD", R"("007.50")", "7.50"},
        {"Single", "0.1", "0.1"},
        {"FmtBCD", R"("abc")", ""},
        {"WideString", "12.50", "12.50"},
        {"WideString", "false", "False"},
        {"WideString", R"({"nested":1})", ""},
        {"Date", R"("2024-02-29")", "2024-02-29"},
        {"Date", R"("20240230")", ""},
        {"Time", R"("12:30:00")", "12:30:00"},
        {"DateTime", R"("20240229T2500")", ""},
        {"DateTime", R"("20240229T123456789")", "2024-02-29 12:34:56"},
        {"Blob", R"("ABC")", ""},
        {"TimeIntervalFull", R"("P1Y2M")", "P1Y2M"},
    };
    for (const auto& c : cases) {
        const QByteArray json = QByteArray(R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"V","DataType":")")
            + c.type + R"("}],"RowList":[{"Original":{"V":)" + c.json + "}}]}]}}}";
        MemTable t;
        const auto r = fdbs::read(json, t);
        ASSERT_TRUE(r.ok) << c.type << " " << c.json << ": " << r.error.toStdString();
        EXPECT_EQ(t.text(0, 0), c.text) << c.type << " " << c.json;
        // Needed beside the text check, above all for the Blob case: a blob's text is empty even
        // when it holds bytes.
        EXPECT_EQ(t.isNull(0, 0), c.text.isEmpty()) << c.type << " " << c.json;
    }
}

TEST(Fdbs, EveryTruncationIsRefused)
{
    for (const char* name : {"sample_full_metadata.json", "states.json", "cesu8.json", "pretty_bom.json"}) {
        const QByteArray full = fixture(name);
        // Cutting off only trailing white space would leave a complete document, so the cuts stop
        // before the last character that counts. The work grows with the square of the file size,
        // which calls for small fixtures.
        const qsizetype end = full.trimmed().size();
        for (qsizetype n = 0; n < end; ++n) {
            MemTable t;
            EXPECT_FALSE(fdbs::read(full.left(n), t).ok) << name << " cut at " << n;
            // Holds also for cuts that come after the column list, when the columns have already
            // been seen.
            EXPECT_EQ(t.columnCount(), 0);
        }
    }
}

// Member names with escapes go through the UTF-8 decoder: a row's key made of
// broken "\u" escapes must decode whole to match its column.
TEST(Fdbs, BrokenUnicodeEscapesInMemberNames)
{
    const int n = 2000;
    // Each broken escape becomes U+FFFD and its two letters stay as plain text. Four bytes of
    // input thus turn into five, 8000 into 10000 for the whole name, so the length of the escaped
    // text is no upper bound for the decoded one.
    const QByteArray decoded = QByteArray("\xEF\xBF\xBDZZ").repeated(n);
    const QByteArray json = R"({"FDBS":{"Version":16,"Manager":{"TableList":[{"class":"Table","Name":"t",)"
                            R"("ColumnList":[{"Name":")" + decoded + R"(","DataType":"Int32"}],)"
                            R"("RowList":[{"RowID":0,"Original":{")" + QByteArray("\\uZZ").repeated(n) + R"(":"7"}}]}]}}})";
    MemTable t;
    const auto r = fdbs::read(json, t);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.column(0).name, QString::fromUtf8(decoded));
    // The cell is found only if the decoded key equals the column name to the last character; a
    // key cut short would leave it null, which reads as 0.
    EXPECT_EQ(t.value(0, 0).toLongLong(), 7);
}
