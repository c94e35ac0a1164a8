#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/memtablegrid.h"
#include "platform/widgets/treebuilder.h"
#include "testutil.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vrn;

namespace {

MemTable categories()
{
    MemTable t;
    for (auto [name, type] : {std::pair{"goodstypeid", FieldType::Int32}, {"parentid", FieldType::Int32},
                              {"name", FieldType::WideString}, {"levelcode", FieldType::WideString},
                              {"tablecode", FieldType::WideString}}) {
        Column c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        t.addColumn(c);
    }
    t.open();
    auto add = [&](int id, int parent, const QString& name) {
        t.appendStoredRow(RowState::Unchanged, {}, {qlonglong(id), qlonglong(parent), name, QStringLiteral("0%1").arg(id), QString::number(id)});
    };
    add(1, -1, QStringLiteral("甲"));
    add(2, 1, QStringLiteral("乙"));
    add(3, 3, QStringLiteral("丙")); // its own parent
    return t;
}

} // namespace

TEST(MemTableTree, LoadedTableFillsAndAFailedLoadKeepsTheTree)
{
    vrntest::app();
    QTreeWidget tree;
    MemTable t = categories();
    ASSERT_TRUE(MyFillTreeView(t, true, &tree, QStringLiteral("GoodsTypeId")));
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->child(0)->text(0), "乙");
    EXPECT_EQ(nodeData(tree.topLevelItem(0)->child(0)).levelcode, "01");
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "丙");

    t.close(); // what a failed load leaves
    EXPECT_FALSE(MyFillTreeView(t, true, &tree, QStringLiteral("goodstypeid")));
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_TRUE(tree.updatesEnabled());
}

TEST(MemTableGrid, ColumnsByNameWhateverTheCaptions)
{
    vrntest::app();
    MemTable t;
    for (auto [name, type] : {std::pair{"goodsid", FieldType::Int32}, {"price", FieldType::FmtBCD},
                              {"useflag", FieldType::Boolean}, {"made", FieldType::Date}, {"name", FieldType::WideString}}) {
        Column c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        t.addColumn(c);
    }
    t.open();
    t.appendStoredRow(RowState::Unchanged, {}, {qlonglong(7), QStringLiteral("12345.675"), true, QDate(2023, 9, 1), QStringLiteral("标签纸")});
    MemTableModel model(&t);
    model.setHeaderText(1, QStringLiteral("单价")); // the header no longer says "price"
    DataGrid grid;
    bindMemTableModel(grid, &model);
    QList<GridColumn> cols = columnsFromTable(t);
    ASSERT_EQ(cols.size(), 5);
    EXPECT_EQ(cols[1].kind, ColumnKind::Number);
    EXPECT_EQ(cols[2].kind, ColumnKind::CheckBox);
    EXPECT_EQ(cols[3].kind, ColumnKind::Date);
    cols[1].displayFormat = QStringLiteral("#,##0.00");
    cols[1].caption = QStringLiteral("价格");
    grid.setColumns(cols);
    EXPECT_EQ(grid.modelColumnOf(QStringLiteral("PRICE")), 1);
    EXPECT_EQ(grid.displayText(0, 1), "12,345.68");
    EXPECT_EQ(grid.displayText(0, 2), "√");
    EXPECT_EQ(grid.displayText(0, 3), "2023-09-01");
    EXPECT_EQ(grid.displayText(0, 4), "标签纸");
    EXPECT_EQ(grid.visibleColumnsInOrder(), (QList<int>{0, 1, 2, 3, 4}));

    t.appendStoredRow(RowState::Unchanged, {}, {qlonglong(8), QStringLiteral("9.5"), false, QVariant(), QStringLiteral("碳带")});
    model.reset();
    grid.sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(grid.displayText(0, 4), "碳带");
}
