#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/memtablegrid.h"
#include "platform/widgets/treebuilder.h"
#include "testutil.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeWidget>

#include <memory>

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

namespace {

MemTable goods(int rows)
{
    MemTable t;
    for (const char* name : {"goodsid", "name"}) {
        Column c;
        c.name = QString::fromLatin1(name);
        c.type = name[0] == 'g' ? FieldType::Int32 : FieldType::WideString;
        t.addColumn(c);
    }
    t.open();
    for (int i = 0; i < rows; ++i)
        t.appendStoredRow(RowState::Unchanged, {}, {qlonglong(i + 1), QStringLiteral("第%1行").arg(i + 1)});
    return t;
}

// A window as the list windows are written: the table is a member, so it goes in the
// member destructors, before the QWidget base deletes the grid and the model.
class TableWindow : public QWidget {
public:
    TableWindow()
    {
        table = goods(120);
        model = new MemTableModel(&table, this);
        grid = new DataGrid(this);
        bindMemTableModel(*grid, model);
        grid->setColumns(columnsFromTable(table));
        grid->sortByColumn(0, Qt::DescendingOrder);
        grid->setRowCheckBoxes(true);
        grid->setCurrentRow(3);
        resize(400, 300);
    }
    MemTable table;
    MemTableModel* model;
    DataGrid* grid;
};

} // namespace

// Under AddressSanitizer a grid that read its table after the table went failed here
// (the indicator's width asks the row count while the grid hides).
TEST(MemTableGrid, ATableThatGoesFirstLeavesItsGridEmptyNotDangling)
{
    vrntest::app();
    {
        auto w = std::make_unique<TableWindow>();
        w->show();
        QApplication::processEvents();
        ASSERT_EQ(w->grid->rowCount(), 120);
        w.reset(); // the window's own destructor order, the grid visible
    }

    // The table alone goes; model and grid stay and say there is nothing.
    auto table = std::make_unique<MemTable>(goods(5));
    MemTableModel model(table.get());
    QPersistentModelIndex held = model.index(2, 1);
    DataGrid grid;
    bindMemTableModel(grid, &model);
    grid.setColumns(columnsFromTable(*table));
    grid.resize(300, 200);
    grid.show();
    grid.sortByColumn(0, Qt::DescendingOrder);
    ASSERT_EQ(grid.rowCount(), 5);
    table.reset();
    EXPECT_EQ(model.table(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_FALSE(held.isValid());
    EXPECT_EQ(grid.rowCount(), 0);
    grid.repaint();    // the views still have their old rows until the reset arrives
    QApplication::processEvents();
    EXPECT_EQ(grid.mainView()->verticalHeader()->count(), 0);
    EXPECT_EQ(grid.modelColumnOf(QStringLiteral("name")), -1);
    grid.hide();
}

TEST(MemTableGrid, AModelOrGridThatGoesFirstLeavesNothingBehind)
{
    vrntest::app();
    MemTable t = goods(4);
    {
        auto model = std::make_unique<MemTableModel>(&t);
        DataGrid grid;
        bindMemTableModel(grid, model.get());
        grid.setColumns(columnsFromTable(t));
        grid.show();
        model.reset(); // the model goes; the grid and the table stay
        EXPECT_EQ(grid.model(), nullptr);
        EXPECT_EQ(grid.rowCount(), 0);
        EXPECT_EQ(grid.mainView()->verticalHeader()->count(), 0);
        EXPECT_EQ(grid.modelColumnOf(QStringLiteral("name")), -1);
        grid.hide();
    }
    {
        auto* grid = new DataGrid; // its model among its children, as the openers make them
        bindMemTableModel(*grid, new MemTableModel(&t, grid));
        grid->show();
        delete grid;
    }
    {
        MemTableModel model(&t);
        auto grid = std::make_unique<DataGrid>();
        bindMemTableModel(*grid, &model);
        grid->show();
        grid.reset(); // the grid goes first
        EXPECT_EQ(model.rowCount(), 4);
    }
    // Neither model told the table anything on its way out: the table goes quietly.
    EXPECT_EQ(t.rowCount(), 4);
}

TEST(MemTableGrid, TheModelFollowsItsTableObjectNotTheRowsMovedAway)
{
    vrntest::app();
    auto shown = std::make_unique<MemTable>(goods(2));
    MemTableModel model(shown.get());
    {
        MemTable loaded = goods(7);
        model.replaceTable(std::move(loaded)); // a load's GUI step; loaded now holds the old rows
    }
    ASSERT_EQ(model.table(), shown.get());
    EXPECT_EQ(model.rowCount(), 7);
    {
        MemTable taken(std::move(*shown)); // a new object: it takes the rows, not the model
    }
    EXPECT_EQ(model.table(), shown.get());

    // A table the model no longer shows may go; the one it shows now is kept.
    auto other = std::make_unique<MemTable>(goods(3));
    model.setTable(other.get());
    shown.reset();
    ASSERT_EQ(model.table(), other.get());
    EXPECT_EQ(model.rowCount(), 3);
    other.reset();
    EXPECT_EQ(model.table(), nullptr);
}
