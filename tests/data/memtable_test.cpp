/*
 * Exercises MemTable, an in-memory table that has typed columns, a cursor and a journal of row
 * changes. Most tests start from goods(), three rows stored as unchanged, so every pending change
 * they see comes from the test's own edits. Edits, inserts and deletes collect in the journal
 * until mergeChanges() accepts them or cancelChanges() takes them back. Rows are addressed by
 * their visible index, which shifts as soon as an earlier row is deleted.
 */
#include "platform/data/memtable.h"

#include <gtest/gtest.h>

using namespace vrn;

namespace {

// Leaves the other fields of Column at their defaults. The name is read as UTF-8.
Column col(const char* name, FieldType type)
{
    Column c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    return c;
}

// goodsid, goodsname, price, ondate, flag; three unchanged rows.
MemTable goods()
{
    // Columns are added before open() and before the first row, because addColumn() refuses once
    // rows exist.
    MemTable t;
    t.addColumn(col("goodsid", FieldType::Int32));
    t.addColumn(col("goodsname", FieldType::WideString));
    t.addColumn(col("price", FieldType::FmtBCD));
    t.addColumn(col("ondate", FieldType::Date));
    t.addColumn(col("flag", FieldType::Boolean));
    t.open();
    const char* names[] = {"苹果", "梨", "O'Brien"};
    for (int i = 0; i < 3; ++i) {
        // Row i has the id 10 + i, the price "i.50" and the date January i + 1, and its flag is
        // true for even i. The row with i = 1 is thus 11, 梨, 1.50, 2024-01-02, false. The empty
        // list stands where the original values would go, which an unchanged row does not need.
        t.appendStoredRow(RowState::Unchanged, {},
                          {qlonglong(10 + i), QString::fromUtf8(names[i]), QStringLiteral("%1.50").arg(i),
                           QDate(2024, 1, i + 1), i % 2 == 0});
    }
    return t;
}

// Collects one column of the visible rows as text, so a test can compare order and content in one
// step. A null cell appears as empty text.
QStringList column(const MemTable& t, int c)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r) out << t.text(r, c);
    return out;
}

} // namespace

TEST(MemTable, StructureAndState)
{
    MemTable t;
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.appendRow(), -1); // no columns yet
    EXPECT_EQ(t.addColumn(col("A", FieldType::Int32)), 0);
    // Column names are found without regard to case.
    EXPECT_EQ(t.columnIndex("a"), 0);
    EXPECT_EQ(t.columnIndex("b"), -1);
    t.open();
    EXPECT_TRUE(t.isActive());
    t.appendRow();
    EXPECT_EQ(t.addColumn(col("B", FieldType::Int32)), -1); // not while rows exist
    t.close();
    EXPECT_FALSE(t.isActive());
    // close() drops the rows but keeps the columns, while clear() drops the columns as well.
    EXPECT_EQ(t.columnCount(), 1);
    EXPECT_EQ(t.rowCount(), 0);
    t.clear();
    EXPECT_EQ(t.columnCount(), 0);
}

TEST(MemTable, ConversionsOnSet)
{
    struct Case {
        FieldType type;
        QVariant in;
        bool ok;
        QString text;
    };
    // Each case gives the input, whether setValue() accepts it and the text read back. FmtBCD
    // keeps the number as decimal text: "0012.340" loses its leading zeros but not the trailing
    // one, and "1E+03" becomes "1e03" without being expanded. An Int32 takes 3.0 but refuses 3.5
    // instead of rounding. A Blob is accepted but has no text form, hence the empty text beside
    // true.
    const Case cases[] = {
        {FieldType::Int32, QStringLiteral("12"), true, "12"},
        {FieldType::Int32, QStringLiteral(" 12 "), true, "12"},
        {FieldType::Int32, QStringLiteral("12a"), false, ""},
        {FieldType::Int32, 3.0, true, "3"},
        {FieldType::Int32, 3.5, false, ""},
        {FieldType::Int32, QString(), true, ""}, // empty text clears
        {FieldType::Double, QStringLiteral("1.25"), true, "1.25"},
        {FieldType::Double, 1.0 / 3, true, "0.333333333333333"},
        {FieldType::Double, QStringLiteral("1,25"), false, ""},
        {FieldType::FmtBCD, QStringLiteral("0012.340"), true, "12.340"},
        {FieldType::FmtBCD, QStringLiteral("+.5"), true, "0.5"},
        {FieldType::FmtBCD, QStringLiteral("-7."), true, "-7"},
        {FieldType::FmtBCD, QStringLiteral("1E+03"), true, "1e03"},
        {FieldType::FmtBCD, QStringLiteral("."), false, ""},
        {FieldType::FmtBCD, QStringLiteral("1e"), false, ""},
        {FieldType::Single, 1.1f, true, "1.1"},
        {FieldType::FmtBCD, 2.5, true, "2.5"},
        {FieldType::FmtBCD, qlonglong(7), true, "7"},
        {FieldType::FmtBCD, QStringLiteral("1e3"), true, "1e3"},
        {FieldType::FmtBCD, QStringLiteral("abc"), false, ""},
        {FieldType::Boolean, QStringLiteral("True"), true, "True"},
        {FieldType::Boolean, 0, true, "False"},
        {FieldType::Boolean, QStringLiteral("maybe"), false, ""},
        {FieldType::Date, QStringLiteral("2024-02-29"), true, "2024-02-29"},
        {FieldType::Date, QStringLiteral("20240229"), true, "2024-02-29"},
        {FieldType::Date, QStringLiteral("2023-02-29"), false, ""},
        {FieldType::Date, QDateTime(QDate(2024, 3, 1), QTime(5, 0)), true, "2024-03-01"},
        {FieldType::DateTime, QStringLiteral("2024-03-01 10:20:30"), true, "2024-03-01 10:20:30"},
        {FieldType::DateTime, QDate(2024, 3, 1), true, "2024-03-01"},
        {FieldType::DateTimeStamp, QDateTime(QDate(2024, 3, 1), QTime(0, 0, 1)), true, "2024-03-01 00:00:01"},
        {FieldType::Time, QStringLiteral("07:08:09"), true, "07:08:09"},
        {FieldType::WideString, 42, true, "42"},
        {FieldType::WideString, QString(), true, ""},
        {FieldType::Blob, QByteArray("ab"), true, ""},
    };
    for (const auto& c : cases) {
        // A new table for each case means the cell starts out null, so a refused value must read
        // back as empty text.
        MemTable t;
        t.addColumn(col("x", c.type));
        t.open();
        t.appendRow();
        EXPECT_EQ(t.setValue(0, 0, c.in), c.ok) << fieldTypeName(c.type).toStdString() << " " << c.in.toString().toStdString();
        EXPECT_EQ(t.text(0, 0), c.text) << fieldTypeName(c.type).toStdString() << " " << c.in.toString().toStdString();
    }
    // Empty text is null for non-strings and an empty value for strings.
    MemTable t;
    t.addColumn(col("n", FieldType::Int32));
    t.addColumn(col("s", FieldType::WideString));
    t.open();
    t.appendRow();
    // The 5 is stored first so that the null seen below proves the empty text cleared the cell.
    t.setValue(0, 0, 5);
    t.setValue(0, 0, QString(""));
    t.setValue(0, 1, QString(""));
    EXPECT_TRUE(t.isNull(0, 0));
    EXPECT_FALSE(t.isNull(0, 1));
}

TEST(MemTable, EditKeepsOriginalAndCancelRestores)
{
    MemTable t = goods();
    EXPECT_FALSE(t.hasPendingChanges());
    ASSERT_TRUE(t.setValue(1, "goodsname", QStringLiteral("香梨")));
    // The second edit of the same cell must not move the original: it stays 梨, the stored value,
    // not 香梨 from the first edit.
    ASSERT_TRUE(t.setValue(1, "goodsname", QStringLiteral("雪梨")));
    EXPECT_EQ(t.rowState(1), RowState::Modified);
    EXPECT_EQ(t.text(1, "goodsname"), QStringLiteral("雪梨"));
    EXPECT_EQ(t.originalValue(1, 1), QVariant(QStringLiteral("梨")));
    EXPECT_EQ(t.originalValue(0, 1), QVariant(QStringLiteral("苹果"))); // unchanged row: as stored
    EXPECT_FALSE(t.setValue(1, "price", QStringLiteral("x")));          // refused; nothing changes
    EXPECT_EQ(t.text(1, "price"), "1.50");
    // From here the edited row has index 0, and the appended row gets index 2. The count is back
    // at 3, one row deleted and one added, so the count alone would not reveal the changes.
    t.deleteRow(0);
    const int n = t.appendRow();
    t.setValue(n, 0, 99);
    EXPECT_EQ(t.rowCount(), 3);
    // Undoes all three kinds of change at once: the deleted row returns to its old place at the
    // top, the inserted row goes away and the edited name is 梨 again.
    t.cancelChanges();
    EXPECT_FALSE(t.hasPendingChanges());
    EXPECT_EQ(column(t, 1), QStringList({QStringLiteral("苹果"), QStringLiteral("梨"), "O'Brien"}));
    EXPECT_EQ(t.rowState(1), RowState::Unchanged);
}

TEST(MemTable, DeleteAndPendingChangesInJournalOrder)
{
    MemTable t = goods();
    t.setValue(2, 1, QStringLiteral("changed")); // 1: modified 12
    const int n = t.appendRow();                 // 2: inserted 13
    // Has to come before the delete below, since n is 3 now and the row moves to index 2 once row
    // 0 is gone.
    t.setValue(n, 0, 13);
    t.deleteRow(0);                              // 3: deleted 10
    // Index 0 now means the row with id 11, because row 10 was deleted just before.
    t.setValue(0, 1, QStringLiteral("pear"));    // 4: modified 11
    const int gone = t.appendRow();              // inserted and deleted again: vanishes
    t.deleteRow(gone);
    EXPECT_EQ(column(t, 0), QStringList({"11", "12", "13"}));

    const auto ch = t.pendingChanges();
    // Five rows were touched, but the one inserted and deleted again leaves no entry. The order is
    // that of the changes, not of the rows: 12, 13, 10, 11.
    ASSERT_EQ(ch.size(), 4u);
    EXPECT_EQ(ch[0].state, RowState::Modified);
    EXPECT_EQ(ch[0].current.value(0), QVariant(qlonglong(12)));
    EXPECT_EQ(ch[0].original.value(1), QVariant(QStringLiteral("O'Brien")));
    EXPECT_EQ(ch[1].state, RowState::Inserted);
    // An inserted row has no original values and a deleted row no current ones. A modified row
    // carries both.
    EXPECT_TRUE(ch[1].original.isEmpty());
    EXPECT_EQ(ch[1].current.size(), 5);
    // The new row has a slot for each of the five columns. Those never set hold an invalid
    // QVariant, which means null.
    EXPECT_FALSE(ch[1].current.value(1).isValid());
    EXPECT_EQ(ch[2].state, RowState::Deleted);
    EXPECT_TRUE(ch[2].current.isEmpty());
    EXPECT_EQ(ch[2].original.value(0), QVariant(qlonglong(10)));
    EXPECT_EQ(ch[3].state, RowState::Modified);
    EXPECT_EQ(ch[3].current.value(1), QVariant(QStringLiteral("pear")));

    t.mergeChanges();
    EXPECT_FALSE(t.hasPendingChanges());
    EXPECT_TRUE(t.pendingChanges().empty());
    EXPECT_EQ(column(t, 0), QStringList({"11", "12", "13"}));
    for (int r = 0; r < t.rowCount(); ++r) EXPECT_EQ(t.rowState(r), RowState::Unchanged);
    EXPECT_EQ(t.originalValue(0, 1), QVariant(QStringLiteral("pear"))); // merged edits are the new original
    // After a merge there is nothing left to take back, so the edits stay. The last name is empty
    // because row 13 never got one.
    t.cancelChanges();
    EXPECT_EQ(column(t, 1), QStringList({"pear", "changed", ""}));
}

TEST(MemTable, CursorAndLocate)
{
    MemTable t = goods();
    EXPECT_EQ(t.currentRow(), 0);
    int seen = 0;
    // next() returns false when it runs past the last row. That sets eof(), but the cursor stays
    // on the last row, index 2, instead of moving beyond it.
    for (bool ok = t.first(); ok; ok = t.next()) ++seen;
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.currentRow(), 2);

    struct Case {
        const char* col;
        QVariant key;
        int row; // -1: not found, cursor kept
    };
    // Keys are compared by the type of the column: the text "12" finds the integer 12, and "1.5"
    // finds the price stored as "1.50". Text values are matched with regard to case, unlike column
    // names. An unknown column or a key that cannot be converted counts as not found.
    const Case cases[] = {
        {"goodsid", 11, 1},
        {"GOODSID", QStringLiteral("12"), 2},
        {"goodsid", 11.0, 1},
        {"goodsid", 99, -1},
        {"goodsname", QStringLiteral("O'Brien"), 2},
        {"goodsname", QStringLiteral("o'brien"), -1},
        {"price", QStringLiteral("1.5"), 1},
        {"ondate", QDate(2024, 1, 1), 0},
        {"ondate", QStringLiteral("2024-01-03"), 2},
        {"flag", false, 1},
        {"nosuch", 1, -1},
        {"goodsid", QStringLiteral("x"), -1},
    };
    for (const auto& c : cases) {
        // Puts the cursor at a known place, so that a failed search can be seen to leave it at 0.
        t.setCurrentRow(0);
        EXPECT_EQ(t.locate(c.col, c.key), c.row >= 0) << c.col;
        EXPECT_EQ(t.currentRow(), c.row >= 0 ? c.row : 0) << c.col;
    }
    // A null key finds a null cell, here the name just cleared in row 1.
    t.setValue(1, 1, QVariant());
    EXPECT_TRUE(t.locate("goodsname", QVariant()));
    EXPECT_EQ(t.currentRow(), 1);

    // Deleting keeps the cursor on its row; deleting the current row moves to the next.
    t.setCurrentRow(2);
    // The cursor follows its row from index 2 to 1, still on id 12.
    t.deleteRow(0);
    EXPECT_EQ(t.currentRow(), 1);
    EXPECT_EQ(t.text(t.currentRow(), 0), "12");
    t.setCurrentRow(0);
    t.deleteRow(0);
    EXPECT_EQ(t.currentRow(), 0);
    EXPECT_EQ(t.text(t.currentRow(), 0), "12");
    // Deleting the last remaining row leaves no current row: the cursor is -1 and eof() is true.
    t.deleteRow(0);
    EXPECT_EQ(t.currentRow(), -1);
    EXPECT_TRUE(t.eof());
    EXPECT_FALSE(t.first());
}

TEST(MemTable, TextForms)
{
    MemTable t;
    // The order of this list fixes the column numbers used below, from 0 for Double to 4 for
    // Int64.
    for (auto type : {FieldType::Double, FieldType::DateTime, FieldType::Boolean, FieldType::Blob, FieldType::Int64})
        t.addColumn(col(qPrintable(fieldTypeName(type)), type));
    t.open();
    t.appendRow();
    t.setValue(0, 0, 1234567.891);
    // A DateTime at midnight is shown as the date alone.
    t.setValue(0, 1, QDateTime(QDate(2023, 9, 1), QTime(0, 0)));
    t.setValue(0, 2, false);
    t.setValue(0, 3, QByteArray("xyz"));
    // This is -(2^53 + 1), which a double cannot hold exactly. A detour through floating point
    // would change the last digit.
    t.setValue(0, 4, qlonglong(-9007199254740993LL));
    EXPECT_EQ(t.text(0, 0), "1234567.891");
    EXPECT_EQ(t.text(0, 1), "2023-09-01");
    EXPECT_EQ(t.text(0, 2), "False");
    EXPECT_EQ(t.text(0, 3), "");
    EXPECT_EQ(t.text(0, 4), "-9007199254740993");
    // The sum is 0.30000000000000004 as a double. Text is limited to 15 significant digits, which
    // gives 0.3.
    t.setValue(0, 0, 0.1 + 0.2);
    EXPECT_EQ(t.text(0, 0), "0.3");

    EXPECT_EQ(fieldText(FieldType::DateTimeStamp, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))), "2024-05-06 07:08:09");
    EXPECT_EQ(fieldText(FieldType::Boolean, true), "True");
    EXPECT_EQ(fieldText(FieldType::FmtBCD, QStringLiteral("12.30")), "12.30");
    EXPECT_EQ(fieldText(FieldType::Int32, QStringLiteral("x")), "");
    EXPECT_EQ(fieldText(FieldType::WideString, QVariant()), "");
}

TEST(MemTable, CopyBetweenTables)
{
    MemTable a = goods();
    a.setValue(0, 1, QStringLiteral("edit"));
    a.deleteRow(2);
    MemTable b;
    // The copy takes over the row states and the journal too: the edit and the deletion are both
    // pending in b, although the deleted row is no longer visible.
    b.copyFrom(a);
    EXPECT_EQ(b.rowCount(), 2);
    EXPECT_EQ(b.rowState(0), RowState::Modified);
    EXPECT_EQ(b.pendingChanges().size(), 2u);
    b.setValue(1, 1, QStringLiteral("only in b"));
    EXPECT_EQ(a.text(1, 1), QStringLiteral("梨")); // deep copy

    MemTable s;
    // Only the columns are taken, not the rows or changes of a, and the new table is already open.
    s.copyStructureFrom(a);
    EXPECT_TRUE(s.isActive());
    EXPECT_EQ(s.columnCount(), 5);
    EXPECT_EQ(s.rowCount(), 0);
    EXPECT_EQ(s.columnIndex("ondate"), 3);

    MemTable moved(std::move(b));
    EXPECT_EQ(moved.rowCount(), 2);
    EXPECT_EQ(b.rowCount(), 0); // a moved-from table is empty and usable
    EXPECT_EQ(b.columnCount(), 0);
}
