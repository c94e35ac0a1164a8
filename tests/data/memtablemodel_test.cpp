/*
 * Checks MemTableModel, the Qt item model that shows a MemTable in a view. The model works on the
 * table it was given by pointer, so edits through setData() land in that table. Changes made
 * directly to the table have to be announced with reset(). The steps build on one another, and
 * each row count depends on those before it.
 */
#include "platform/data/memtablemodel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace vrn;

TEST(MemTableModel, ShowsTheTable)
{
    MemTable t;
    Column id;
    id.name = "goodsid";
    id.type = FieldType::Int32;
    id.readOnly = true;
    Column flag;
    flag.name = "printflag";
    flag.type = FieldType::Boolean;
    Column price;
    price.name = "price";
    price.type = FieldType::FmtBCD;
    t.addColumn(id);
    t.addColumn(flag);
    t.addColumn(price);
    t.open();
    // Stored as unchanged, so the Modified state seen later must come from setData().
    t.appendStoredRow(RowState::Unchanged, {}, {1, true, QStringLiteral("9.90")});

    MemTableModel m(&t);
    ASSERT_EQ(m.rowCount(), 1);
    ASSERT_EQ(m.columnCount(), 3);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "printflag");
    // Replaces the column name as the header shown; the name in the table is not touched.
    m.setHeaderText(1, QStringLiteral("打印"));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("打印"));
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), "9.90");
    EXPECT_EQ(m.data(m.index(0, 0), Qt::EditRole), QVariant(qlonglong(1)));
    EXPECT_EQ(m.data(m.index(0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
    // A check state exists for Boolean columns; for others it is invalid, so that a view draws no
    // check box.
    EXPECT_FALSE(m.data(m.index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, 1)) & Qt::ItemIsUserCheckable);

    EXPECT_TRUE(m.setData(m.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(t.value(0, 1), QVariant(false));
    EXPECT_EQ(t.rowState(0), RowState::Modified);
    // The table refuses text that is not a number, and the model passes the refusal on.
    EXPECT_FALSE(m.setData(m.index(0, 2), QStringLiteral("abc")));

    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    t.appendRow();
    m.reset();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m.rowCount(), 2);
    MemTable loaded;
    loaded.copyStructureFrom(t);
    loaded.appendRow();
    loaded.appendRow();
    loaded.appendRow();
    // Moves the loaded rows into the table the model already shows and signals a reset itself, so
    // the count goes from 1 to 2 without a call to reset().
    m.replaceTable(std::move(loaded));
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(t.rowCount(), 3); // the shown table now holds the loaded rows
    MemTable other;
    m.setTable(&other);
    EXPECT_EQ(m.rowCount(), 0);
}
