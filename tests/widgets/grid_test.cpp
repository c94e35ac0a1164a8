/*
 * Drives a DataGrid over in-memory tables and checks texts, sorting, selection, column layout and
 * the agreement of its side-by-side views. The fixture supplies twelve small rows for tests of
 * content and picking; a larger table in three parts serves the scrolling tests. Calls take view
 * rows, which a sort reorders, and model columns, which stay put when columns are moved, so the
 * two must not be confused. Tests that click, read pixels or compare positions first show the grid
 * and let events run, because layout is not finished before that.
 */
#include "platform/widgets/columnconfig.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridexport.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/roworderproxy.h"
#include "platform/widgets/rowpicker.h"
#include "testutil.h"

#include <QAbstractButton>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vrn;
using vrntest::TableModel;

namespace {

// Shortens the column lists below. Field names are plain ASCII, while captions are UTF-8 literals
// and need the other conversion.
GridColumn col(const char* field, const char* caption, ColumnKind kind = ColumnKind::Text, int order = 0,
               FixedKind fixed = FixedKind::None)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.kind = kind;
    c.order = order;
    c.fixed = fixed;
    return c;
}

// Twelve rows and six columns, one column for each way a value is shown. The grid is declared
// after the model and is thus destroyed first, and appReady precedes both because no widget may
// exist before the application object.
struct GridFixture : ::testing::Test {
    bool appReady = (vrntest::app(), true); // before the grid below
    void SetUp() override
    {
        model.setFields({"goodsid", "name", "price", "useflag", "printqty", "made"});
        std::vector<QVector<QVariant>> rows;
        const char* names[] = {"苹果", "香蕉", "橙子", "梨", "葡萄", "西瓜", "桃子", "李子", "杏", "樱桃", "柿子", "枣"};
        // The prices are text made from (i * 7) % 12 + 0.5. As 7 and 12 share no factor, the
        // twelve values are distinct and out of order: 0.5, 7.5, 2.5, 9.5 and so on. Rows 0, 3, 6
        // and 9 are ticked, the print count alternates between 0 and 1, and the date moves on by a
        // day per row.
        for (int i = 0; i < 12; ++i)
            rows.push_back({i + 1, QString::fromUtf8(names[i]), QString::number((i * 7) % 12 + 0.5), i % 3 == 0,
                            i % 2, QDate(2023, 9, 1).addDays(i)});
        // Row 4 would have held 4.5, which is why that value is absent from the sorted lists
        // below.
        rows[4][2] = QVariant(); // an empty price
        model.setRows(rows);
        grid.setModel(&model);
        GridColumn price = col("price", "单价", ColumnKind::Number, 2);
        price.displayFormat = QStringLiteral("#,##0.00");
        GridColumn print = col("printqty", "状态", ColumnKind::Image, 4);
        // Value 0 has a text and value 1 has none, so the odd rows show an empty state.
        print.imageItems = {{0, 0, QStringLiteral("待打印")}};
        grid.setColumns({col("goodsid", "编号", ColumnKind::Number, 0, FixedKind::Left), col("name", "品名", ColumnKind::Text, 1),
                         price, col("useflag", "停用", ColumnKind::CheckBox, 3), print,
                         col("made", "日期", ColumnKind::Date, 5)});
    }
    // Collects what one model column shows, from the top of the view to the bottom, so the result
    // follows the current sort.
    QStringList columnTexts(int mc)
    {
        QStringList out;
        for (int r = 0; r < grid.rowCount(); ++r) out << grid.displayText(r, mc);
        return out;
    }
    TableModel model;
    DataGrid grid;
};

} // namespace

TEST_F(GridFixture, DisplayTextsByKind)
{
    // The model holds the text "0.5"; the number column parses it and applies its own format.
    EXPECT_EQ(grid.displayText(0, 2), "0.50");
    EXPECT_EQ(grid.displayText(4, 2), "");        // empty number stays empty
    EXPECT_EQ(grid.displayText(0, 3), "√");
    EXPECT_EQ(grid.displayText(1, 3), "");
    EXPECT_EQ(grid.displayText(0, 4), "待打印");  // picture list value 0
    EXPECT_EQ(grid.displayText(1, 4), "");        // value 1 has no item
    EXPECT_EQ(grid.displayText(2, 5), "2023-09-03");
    EXPECT_EQ(grid.proxy()->headerData(1, Qt::Horizontal).toString(), "品名");
}

TEST_F(GridFixture, NumberColumnsFollowTheSettings)
{
    QList<GridColumn> cols = grid.columns();
    // An explicit format would win over the shared settings, so it is cleared first. The kind 1
    // then ties the column to the price settings.
    cols[2].displayFormat.clear();
    cols[2].numberKind = 1;
    grid.setColumns(cols);
    NumberSettings s;
    s.comma_price = 1;
    s.point_price = 3;
    grid.setNumberSettings(s);
    // Written after the settings, so the new value is formatted by them: separator on and three
    // decimals give "12,345.500".
    model.setData(model.index(0, 2), QStringLiteral("12345.5"), Qt::EditRole);
    EXPECT_EQ(grid.displayText(0, 2), "12,345.500");
    s.point_price = 0;
    // New settings must reach columns that are already set up, without another call to setColumns.
    // With no decimals, 12345.5 is shown as "12,346".
    grid.setNumberSettings(s);
    EXPECT_EQ(grid.displayText(0, 2), "12,346");
}

TEST_F(GridFixture, ColumnsInDisplayOrderWithFixedSides)
{
    QList<GridColumn> cols = grid.columns();
    cols[5].fixed = FixedKind::Right;
    cols[3].visible = false;
    cols[1].order = 9; // name after price and the state column
    grid.setColumns(cols);
    // The fixed left column comes first, then the scrolling ones by their order of 2, 4 and 9,
    // then the fixed right one. Column 3 is hidden and drops out.
    EXPECT_EQ(grid.visibleColumnsInOrder(), (QList<int>{0, 2, 4, 1, 5}));
    // The three part views carry the same sections, and each hides those that belong to another
    // part. Column 0 is thus visible on the left and hidden in the middle.
    EXPECT_FALSE(grid.view(DataGrid::Part::Left)->horizontalHeader()->isSectionHidden(0));
    EXPECT_TRUE(grid.view(DataGrid::Part::Middle)->horizontalHeader()->isSectionHidden(0));
    EXPECT_FALSE(grid.view(DataGrid::Part::Right)->horizontalHeader()->isSectionHidden(5));
}

TEST_F(GridFixture, MovedAndResizedColumnsAreReported)
{
    QSignalSpy moved(&grid, &DataGrid::columnMoved), resized(&grid, &DataGrid::columnResized);
    QHeaderView* h = grid.view(DataGrid::Part::Middle)->horizontalHeader();
    // moveSection takes visual positions, so both columns are looked up first; logical index 5
    // stays 5 after the move.
    h->moveSection(h->visualIndex(5), h->visualIndex(1)); // date in front of name
    h->resizeSection(2, 140);
    EXPECT_GE(moved.count(), 1);
    // One resize gives one report, which names the column by its field and not by its position.
    ASSERT_EQ(resized.count(), 1);
    EXPECT_EQ(resized[0][0].toString(), "price");
    EXPECT_EQ(resized[0][1].toInt(), 140);
    const QList<GridColumn> now = grid.columns();
    // The order is counted anew within the scrolling part: the date gets 0 and the name 1. The
    // fixed left column is not part of this count and stays in front.
    EXPECT_EQ(now[5].order, 0); // first among the scrolling columns
    EXPECT_EQ(now[1].order, 1);
    EXPECT_EQ(now[2].width, 140);
    EXPECT_EQ(grid.visibleColumnsInOrder(), (QList<int>{0, 5, 1, 2, 3, 4}));
}

TEST_F(GridFixture, SortingRenumbersAndClearRestores)
{
    grid.sortByColumn(2, Qt::AscendingOrder);
    // Empty first, then numerically (text "10.5" after "9.5").
    EXPECT_EQ(columnTexts(2), (QStringList{"", "0.50", "1.50", "2.50", "3.50", "5.50", "6.50", "7.50", "8.50",
                                           "9.50", "10.50", "11.50"}));
    // The vertical header counts view rows from 1, so the numbers stay in sequence although the
    // rows beneath them have moved.
    for (int r = 0; r < grid.rowCount(); ++r)
        EXPECT_EQ(grid.proxy()->headerData(r, Qt::Vertical).toInt(), r + 1); // the indicator numbers view rows
    // View row 0 is model row 4, the one with the empty price.
    EXPECT_EQ(grid.sourceRow(0), 4);
    grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(grid.displayText(0, 0), "12");
    // Dropping the sort brings back the model's order, which runs by goodsid from 1 to 12.
    MyClearSort(&grid);
    EXPECT_EQ(grid.sortColumn(), -1);
    EXPECT_EQ(columnTexts(0).first(), "1");
    EXPECT_EQ(columnTexts(0).last(), "12");
}

TEST_F(GridFixture, TextSortIsStableAndDescendingReverses)
{
    grid.sortByColumn(3, Qt::AscendingOrder); // check boxes: unticked first, ties in model order
    // Eight rows are unticked: 1, 2, 4, 5, 7, 8, 10 and 11. Kept in model order, they fill view
    // rows 0 to 7, so row 11 stands at position 7 and the ticked rows begin at 8.
    EXPECT_EQ(grid.sourceRow(0), 1);
    EXPECT_EQ(grid.sourceRow(7), 11);
    EXPECT_EQ(grid.sourceRow(8), 0); // the first ticked row
    grid.sortByColumn(1, Qt::AscendingOrder);
    const QStringList up = columnTexts(1);
    // The twelve names are distinct, so descending has to be the exact mirror of ascending. With
    // equal names a stable sort would not mirror them.
    grid.sortByColumn(1, Qt::DescendingOrder);
    QStringList down = columnTexts(1);
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(up, down);
}

TEST_F(GridFixture, SelectionFollowsItsRowThroughASort)
{
    grid.setCurrentRow(3); // 梨
    grid.sortByColumn(2, Qt::DescendingOrder);
    // The row's price is 9.5, third from the top when descending, so it moves from view row 3 to
    // 2. Selection and focus have to go with the row and not stay at the old position.
    ASSERT_EQ(grid.selectedSourceRows(), QList<int>{3});
    EXPECT_EQ(grid.displayText(grid.currentRow(), 1), "梨");
}

TEST_F(GridFixture, RowsInsertedWhileSortedDropTheSort)
{
    grid.sortByColumn(1, Qt::AscendingOrder);
    // Inserting drops the sort, so the new row appears at the end, at view row 12, and is not
    // slotted in among the sorted names.
    model.appendRow({13, QStringLiteral("新品"), 1.0, false, 0, QDate(2024, 1, 1)});
    EXPECT_EQ(grid.sortColumn(), -1);
    EXPECT_EQ(grid.rowCount(), 13);
    EXPECT_EQ(grid.displayText(12, 1), "新品");
}

TEST_F(GridFixture, FocusFirstRowSelectsIt)
{
    grid.setCurrentRow(8);
    // Both focus and selection must move: row 8 may not remain chosen once the focus is on row 0.
    MyFocusFirstRow(&grid);
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.selectedRows(), QList<int>{0});
}

TEST_F(GridFixture, ModelResetRebindsColumns)
{
    // The new model has other fields in another order. Columns are bound by field name, so goodsid
    // is now found at index 1, and configured columns whose field is gone no longer appear.
    model.setFields({"name", "goodsid"});
    model.setRows({{QStringLiteral("甲"), 5}});
    EXPECT_EQ(grid.modelColumnOf("goodsid"), 1);
    // goodsid still leads, because its place comes from the column's configuration and not from
    // the model's index.
    EXPECT_EQ(grid.visibleColumnsInOrder(), (QList<int>{1, 0}));
    EXPECT_EQ(grid.displayText(0, 1), "5");
}

// The focused row is always a selected row: a plain click on a cell or the
// indicator's number, or a key move, selects that row alone (a 修改 then opens
// the row the operator sees chosen); a click on a row's box ticks or unticks
// that row and keeps the others; Ctrl and Shift add and remove.
TEST_F(GridFixture, RowPickingFollowsTheFocus)
{
    grid.setRowCheckBoxes(true);
    grid.resize(700, 420);
    grid.show();
    // The positions below come from the real layout, which can be relied on once the window is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QTableView* v = grid.mainView();
    // The row indicator with its boxes and numbers is the vertical header of the left part, while
    // the cells that get clicked are in the main view.
    QHeaderView* ind = grid.view(DataGrid::Part::Left)->verticalHeader();
    const auto cell = [&](int row) { return v->visualRect(v->model()->index(row, 1)).center(); };
    // A row's box lies near the left edge of the indicator and its number near the right, so the x
    // position alone decides whether a click ticks the row or picks it.
    const auto box = [&](int row) { return QPoint(6, ind->sectionViewportPosition(row) + ind->sectionSize(row) / 2); };
    const auto number = [&](int row) { return QPoint(ind->width() - 8, ind->sectionViewportPosition(row) + ind->sectionSize(row) / 2); };
    // One step of a single long session: an action, then the rows that must be selected and the
    // row that must have the focus afterwards.
    struct Step {
        const char* what;
        std::function<void()> act;
        QList<int> selected;
        int focused;
    };
    // The row and the modifier are copied into the returned function, as the parameters are gone
    // when the step runs. The position is worked out at that moment, not when the table is built.
    const auto click = [&](int row, Qt::KeyboardModifiers m = {}) {
        return [&, row, m] { QTest::mouseClick(v->viewport(), Qt::LeftButton, m, cell(row)); };
    };
    const auto tick = [&](int row, Qt::KeyboardModifiers m = {}) {
        return [&, row, m] { QTest::mouseClick(ind->viewport(), Qt::LeftButton, m, box(row)); };
    };
    const auto key = [&](int k, Qt::KeyboardModifiers m = {}) { return [&, k, m] { QTest::keyClick(v, Qt::Key(k), m); }; };
    // The header's tick box is the corner button that QTableView creates where its two headers
    // meet.
    auto* corner = grid.view(DataGrid::Part::Left)->findChild<QAbstractButton*>();
    ASSERT_NE(corner, nullptr);
    const auto header = [&] { QTest::mouseClick(corner, Qt::LeftButton, {}, QPoint(6, corner->height() / 2)); };
    // A press on row 8's box, the pointer dragged down to row 10's with the button held, let go there.
    const auto dragFromBox = [&] {
        QTest::mousePress(ind->viewport(), Qt::LeftButton, {}, box(8));
        for (int row : {9, 10}) {
            // The move is built by hand because it must report the left button as still held;
            // otherwise it would not count as a drag.
            QMouseEvent move(QEvent::MouseMove, box(row), ind->viewport()->mapToGlobal(box(row)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(ind->viewport(), &move);
        }
        QTest::mouseRelease(ind->viewport(), Qt::LeftButton, {}, box(10));
    };
    QSignalSpy opened(&grid, &DataGrid::rowDoubleClicked);
    // The steps build on each other, so inserting or reordering one changes what the later ones
    // start from. Shift shows this: a click on row 2 sets the starting point, Shift on row 4 gives
    // 2 to 4, and Shift on row 1 then gives 1 to 2, measured from row 2 again and not from row 4.
    const Step steps[] = {
        {"a load", [&] { grid.focusFirstRow(); }, {0}, 0},
        {"a row's box adds its row to the load's", tick(3), {0, 3}, 3},
        {"a cell", click(2), {2}, 2},
        {"a box ticks its row and keeps the others", tick(5), {2, 5}, 5},
        {"and another", tick(7), {2, 5, 7}, 7},
        {"the box of a ticked row unticks it; the focus stays on its row", tick(5), {2, 7}, 7},
        {"the focused row's box unticks it; the focus goes to the nearest ticked", tick(7), {2}, 2},
        {"a box ticked again", tick(5), {2, 5}, 5},
        {"a double click on a box ticks and unticks it", [&] { QTest::mouseDClick(ind->viewport(), Qt::LeftButton, {}, box(9)); }, {2, 5}, 5},
        {"a press on a box let go on another ticks nothing and drags no range", dragFromBox, {2, 5}, 5},
        {"the indicator's number picks its row alone", [&] { QTest::mouseClick(ind->viewport(), Qt::LeftButton, {}, number(4)); }, {4}, 4},
        {"Ctrl on a box adds", tick(5, Qt::ControlModifier), {4, 5}, 5},
        {"Ctrl on a cell adds", click(7, Qt::ControlModifier), {4, 5, 7}, 7},
        {"Ctrl on the focused row takes it out; the focus goes to the nearest", click(7, Qt::ControlModifier), {4, 5}, 5},
        {"a plain click on a ticked row's cell keeps it alone", click(2), {2}, 2},
        {"Shift ranges from the last row picked", click(4, Qt::ShiftModifier), {2, 3, 4}, 4},
        {"Shift on a box too", tick(1, Qt::ShiftModifier), {1, 2}, 1},
        {"a key move selects alone", key(Qt::Key_Down), {2}, 2},
        {"Shift+Down extends", key(Qt::Key_Down, Qt::ShiftModifier), {2, 3}, 3},
        {"Ctrl+Down selects the row it moves to alone", key(Qt::Key_Down, Qt::ControlModifier), {4}, 4},
        {"Ctrl+Space takes the focused row out", key(Qt::Key_Space, Qt::ControlModifier), {}, 4},
        {"Ctrl+Space on the focused row again", key(Qt::Key_Space, Qt::ControlModifier), {4}, 4},
        {"End", key(Qt::Key_End), {11}, 11},
        {"the header box ticks every row", header, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 11},
        {"a second press none; the focus stays", header, {}, 11},
        {"a box with none ticked ticks its row and takes the focus", tick(6), {6}, 6},
        {"its box again: none ticked, the focus stays", tick(6), {}, 6},
        {"Ctrl+Space chooses the focused row again", key(Qt::Key_Space, Qt::ControlModifier), {6}, 6},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(grid.selectedRows(), s.selected);
        EXPECT_EQ(grid.currentRow(), s.focused);
        // The focus may rest on a row that is not selected, but commands must then find no row. So
        // the answer is -1 when nothing is ticked, and the focused row otherwise.
        EXPECT_EQ(grid.commandRow(), s.selected.isEmpty() ? -1 : s.focused) << "what 修改 would open";
        // A tick and the highlight are one: the indicator's box and the cells read the same selection.
        for (int r = 0; r < grid.rowCount(); ++r)
            ASSERT_EQ(grid.selectionModel()->isSelected(v->model()->index(r, 1)), s.selected.contains(r)) << r;
    }
    // One step double-clicks a box, which must count as two ticks and not as a request to open the
    // row.
    EXPECT_EQ(opened.count(), 0) << "a box opens nothing";
}

// Every move key, with Ctrl or without, leaves the row it reaches selected alone,
// on every view that picks its rows so (the grid, a check list, a picture
// wall): a row ticked before never stays ticked out of sight. Shift extends
// from the last row picked, Ctrl+Space toggles the focused row.
TEST_F(GridFixture, EveryMoveKeySelectsTheRowItReachesAlone)
{
    // On a wall of pictures Left and Right also lead to another item, so they have to be treated
    // as moves. The two list-like views leave this off, and Right changes nothing there.
    struct Wall : PickingView<QListWidget> {
        Wall() { horizontalMoves_ = true; }
    };
    grid.setRowCheckBoxes(true);
    grid.resize(700, 520);
    PickingView<QTreeWidget> checks;
    checks.setColumnCount(1);
    checks.setRootIsDecorated(false);
    checks.setSelectionMode(QAbstractItemView::ExtendedSelection);
    checks.resize(300, 520);
    Wall wall;
    // Icon mode with static items on a fixed grid of 100 pixels makes the place of each picture
    // predictable, which the expected rows depend on.
    wall.setViewMode(QListView::IconMode);
    wall.setMovement(QListView::Static);
    wall.setGridSize(QSize(100, 100));
    wall.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A scroll bar would take width from the viewport and could push the fourth picture onto the
    // next line.
    wall.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wall.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 0; r < 12; ++r) {
        auto* it = new QTreeWidgetItem(&checks, {QString::number(r + 1)});
        it->setCheckState(0, Qt::Unchecked);
        new QListWidgetItem(QString::number(r + 1), &wall);
    }
    // The picker works on the view's own selection model, so it is created after the view has one;
    // the view also becomes its parent and deletes it.
    checks.setRowPicker(new RowPicker(checks.selectionModel(), &checks));
    // Keeps the items' tick boxes in step with the selection, which the last loop of this test
    // reads back.
    checks.rowPicker()->mirrorChecks();
    wall.setRowPicker(new RowPicker(wall.selectionModel(), &wall));
    wall.rowPicker()->mirrorChecks();
    // The 20 spare pixels leave room for four pictures across but not five, and three lines hold
    // the twelve without scrolling.
    wall.resize(4 * 100 + 2 * wall.frameWidth() + 20, 3 * 100 + 2 * wall.frameWidth());  // four pictures a line
    struct View {
        const char* name;
        QAbstractItemView* v;
        RowPicker* picker;
    };
    // The same cases run against each view through its picker, so the three cannot drift apart in
    // how they treat a key.
    const View views[] = {{"grid", grid.mainView(), grid.rowPicker()}, {"check list", &checks, checks.rowPicker()},
                          {"picture wall", &wall, wall.rowPicker()}};
    for (const View& w : views) {
        w.v->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.v->window()));
    }
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier;
    // The wall has its own results because the keys go by lines. Row 5 is the second picture of
    // the second line, so Down reaches 9 and Up reaches 1, and Shift+Down covers 5 to 9. Where
    // wallFocused is -1 the empty onWall is not read, and the list results apply to the wall too.
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers m;
        QList<int> selected;  // on the grid and the check list
        int focused;
        QList<int> onWall;  // on the wall, where it differs (wallFocused -1: as on the lists)
        int wallFocused;
    };
    // From rows 2 and 5 ticked by their boxes, 5 the last and focused: 12 rows, all in sight;
    // the wall shows four pictures a line and moves a page in its column.
    const Case cases[] = {
        {"Down", Qt::Key_Down, {}, {6}, 6, {9}, 9},
        {"Ctrl+Down", Qt::Key_Down, C, {6}, 6, {9}, 9},
        {"Up", Qt::Key_Up, {}, {4}, 4, {1}, 1},
        {"Ctrl+Up", Qt::Key_Up, C, {4}, 4, {1}, 1},
        {"PageDown", Qt::Key_PageDown, {}, {11}, 11, {9}, 9},
        {"Ctrl+PageDown", Qt::Key_PageDown, C, {11}, 11, {9}, 9},
        {"PageUp", Qt::Key_PageUp, {}, {0}, 0, {1}, 1},
        {"Ctrl+PageUp", Qt::Key_PageUp, C, {0}, 0, {1}, 1},
        {"Home", Qt::Key_Home, {}, {0}, 0, {}, -1},
        {"Ctrl+Home", Qt::Key_Home, C, {0}, 0, {}, -1},
        {"End", Qt::Key_End, {}, {11}, 11, {}, -1},
        {"Ctrl+End", Qt::Key_End, C, {11}, 11, {}, -1},
        {"Right on the wall; nothing on the lists", Qt::Key_Right, {}, {2, 5}, 5, {6}, 6},
        {"Ctrl+Left on the wall", Qt::Key_Left, C, {2, 5}, 5, {4}, 4},
        {"Shift+Down extends from the last row picked", Qt::Key_Down, S, {5, 6}, 6, {5, 6, 7, 8, 9}, 9},
        {"Shift+End", Qt::Key_End, S, {5, 6, 7, 8, 9, 10, 11}, 11, {}, -1},
        {"Ctrl+Shift+End adds that range", Qt::Key_End, C | S, {2, 5, 6, 7, 8, 9, 10, 11}, 11, {}, -1},
        {"Ctrl+Space takes the focused row out; the focus goes to the other", Qt::Key_Space, C, {2}, 2, {}, -1},
    };
    // The cases are independent of each other, with one exception: the last one leaves row 2 alone
    // ticked, and the check of the boxes after this loop relies on that.
    for (const View& w : views) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            w.v->setFocus();
            // Clears what the previous key left, then rebuilds the common start. The order
            // matters: row 5 is ticked second, so it has the focus and is the row that Shift
            // extends from.
            w.picker->setAll(false);
            w.picker->pick(2, RowPicker::How::Tick);
            w.picker->pick(5, RowPicker::How::Tick);
            ASSERT_EQ(w.picker->selectedRows(), (QList<int>{2, 5}));
            ASSERT_EQ(w.picker->currentRow(), 5);
            QTest::keyClick(w.v, Qt::Key(c.key), c.m);
            // Uses the wall's own expectation when this is the wall and the case provides one.
            const bool onWall = w.v == &wall && c.wallFocused >= 0;
            EXPECT_EQ(w.picker->selectedRows(), onWall ? c.onWall : c.selected);
            EXPECT_EQ(w.picker->currentRow(), onWall ? c.wallFocused : c.focused);
        }
    }
    // The lists' boxes show what is ticked.
    for (int r = 0; r < 12; ++r)
        EXPECT_EQ(checks.topLevelItem(r)->checkState(0), r == 2 ? Qt::Checked : Qt::Unchecked) << r;
}

// A row leaving the selection by code hands the focus on, so the focused row
// stays one of those the commands act on.
TEST_F(GridFixture, TheFocusKeepsToTheSelection)
{
    grid.setCurrentRow(4);
    EXPECT_EQ(grid.selectedRows(), QList<int>{4});
    grid.setRowSelected(8, true);
    // The focused row itself leaves the selection, so the focus has to pass to row 8, the one row
    // still chosen.
    grid.setRowSelected(4, false);
    EXPECT_EQ(grid.selectedRows(), QList<int>{8});
    EXPECT_EQ(grid.currentRow(), 8);
    // With nothing left to hand the focus to, it stays where it was, while the commands see no
    // row.
    grid.clearSelection();
    EXPECT_EQ(grid.currentRow(), 8);
    EXPECT_EQ(grid.commandRow(), -1) << "nothing chosen: the one-row commands have no row";
}

TEST_F(GridFixture, RowCheckBoxesToggleSelection)
{
    grid.setRowCheckBoxes(true);
    grid.setRowSelected(2, true);
    grid.setRowSelected(5, true);
    grid.setRowSelected(2, false);
    // Ticks are made and undone in mixed order, yet the result is sorted by row and no longer
    // holds row 2.
    grid.setRowSelected(9, true);
    EXPECT_EQ(grid.selectedRows(), (QList<int>{5, 9}));
}

TEST(ColumnConfig, RowsBecomeColumnsInTheirBands)
{
    const GridStyle st = defaultGridStyle();
    NumberSettings s;
    s.comma_price = 1;
    s.point_price = 3;
    // One configuration row and what it must turn into: the fixing flags decide the band, the
    // property number decides the kind, and the format text may be kept or replaced.
    struct Case { bool left, right; int props; const char* field; const char* fmt; int band; ColumnKind kind; const char* wantFmt; };
    // Bands are 0 for left, 1 for the scrolling middle and 2 for right. The price row's
    // "#.##########" gives way to "#,##0.000", built from the settings with a separator and three
    // decimals, while the amount row's "0.00" is kept as it is.
    const Case cases[] = {
        {false, false, 0, "name", "", 1, ColumnKind::Text, ""},
        {true, true, 0, "code", "", 0, ColumnKind::Text, ""},          // both: left wins
        {false, true, 2, "useflag", "", 2, ColumnKind::CheckBox, ""},
        {false, false, 4, "price", "#.##########", 1, ColumnKind::Number, "#,##0.000"},
        {false, false, 4, "amount", "0.00", 1, ColumnKind::Number, "0.00"},
        {false, false, 3, "printqty", "", 1, ColumnKind::Image, ""},
        {false, false, 1, "picfile", "", 1, ColumnKind::Picture, ""},
    };
    for (const Case& c : cases) {
        ColumnConfigValues v;
        v.s_truecolname = QString::fromLatin1(c.field);
        v.m_colfixleft = c.left;
        v.m_colfixright = c.right;
        v.d_colproperties = c.props;
        v.d_coldisplayformat = QString::fromLatin1(c.fmt);
        const GridColumn g = gridColumnFromConfig(v, s, st);
        EXPECT_EQ(g.band, c.band) << c.field;
        EXPECT_EQ(g.kind, c.kind) << c.field;
        EXPECT_EQ(g.displayFormat, QString::fromLatin1(c.wantFmt)) << c.field;
        // Columns in the two fixed bands get a header style of their own; those in the middle band
        // have none.
        EXPECT_EQ(g.headerStyle.has_value(), c.band != 1) << c.field;
    }
    // The state text is not configured anywhere here: the conversion itself adds the one item to
    // this column.
    ColumnConfigValues pq;
    pq.s_truecolname = "printqty";
    pq.d_colproperties = 3;
    ASSERT_EQ(gridColumnFromConfig(pq, s, st).imageItems.size(), 1);
    EXPECT_EQ(gridColumnFromConfig(pq, s, st).imageItems[0].description, "待打印");
}

TEST_F(GridFixture, BandedViewKeepsBandsApartAndHeaderClicksSort)
{
    QList<GridColumn> cols = grid.columns();
    // Puts the columns into the middle band first, then moves the outer two. In this view kind the
    // band decides the side.
    for (GridColumn& c : cols) c.band = 1;
    cols[0].band = 0;
    cols[5].band = 2;
    grid.setBands(configuredBands(defaultGridStyle()));
    grid.setViewKind(DataGrid::ViewKind::Banded);
    grid.setColumns(cols);
    EXPECT_EQ(grid.visibleColumnsInOrder(), (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(grid.view(DataGrid::Part::Right)->horizontalHeader()->isSectionHidden(5));
    QHeaderView* h = grid.view(DataGrid::Part::Middle)->horizontalHeader();
    // Raises the header's signal directly, which stands for a click without needing the grid on
    // screen. The first click sorts ascending and the second on the same column turns the order
    // round.
    Q_EMIT h->sectionClicked(2);
    EXPECT_EQ(grid.sortColumn(), 2);
    EXPECT_EQ(grid.sortOrder(), Qt::AscendingOrder);
    Q_EMIT h->sectionClicked(2);
    EXPECT_EQ(grid.sortOrder(), Qt::DescendingOrder);
    // Descending puts the highest price, 11.50, at the top.
    EXPECT_EQ(grid.displayText(0, 2), "11.50");
}

namespace {

// 500 rows in a shown grid of three parts: "a" fixed left, "b" in the middle, "c" fixed right.
struct ThreePartGrid {
    // Has to come first, since the grid below is a widget and needs the application object.
    QApplication* app = vrntest::app();
    // The model is declared before the grid, so it outlives the grid. The copy of the rows is kept
    // so that a test can add to it and load it again.
    TableModel model{{"a", "b", "c"}};
    std::vector<QVector<QVariant>> rows;
    DataGrid grid;
    explicit ThreePartGrid(int height)
    {
        for (int i = 0; i < 500; ++i) rows.push_back({i, QStringLiteral("行%1").arg(i), i * 2});
        model.setRows(rows);
        grid.resize(500, height);
        grid.setModel(&model);
        GridColumn a, b, c;
        a.field = "a"; a.fixed = FixedKind::Left;
        b.field = "b";
        c.field = "c"; c.fixed = FixedKind::Right;
        grid.setColumns({a, b, c});
        grid.show();
        // Lets the pending layout finish, so that a test starts from settled scroll ranges and
        // positions.
        QApplication::processEvents();
    }
};

} // namespace

TEST(GridScrolling, FixedPartsScrollTogether)
{
    ThreePartGrid g(300);
    DataGrid& grid = g.grid;
    QTableView* left = grid.view(DataGrid::Part::Left);
    QTableView* mid = grid.view(DataGrid::Part::Middle);
    QTableView* right = grid.view(DataGrid::Part::Right);
    // A wheel turn over the left part moves all three.
    QWheelEvent wheel(QPointF(5, 5), left->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered to the left part's viewport, though the middle part holds the scroll position that
    // the others are compared with. An angle of -120 is one notch downwards.
    QApplication::sendEvent(left->viewport(), &wheel);
    const int v = mid->verticalScrollBar()->value();
    EXPECT_GT(v, 0);
    EXPECT_EQ(left->verticalScrollBar()->value(), v);
    EXPECT_EQ(right->verticalScrollBar()->value(), v);
    // Keyboard moves in the middle part carry the others along.
    grid.setCurrentRow(0);
    mid->setFocus();
    // Forty rows do not fit into 300 pixels, so the focus runs past the bottom and the view must
    // scroll to follow it.
    for (int i = 0; i < 40; ++i) QTest::keyClick(mid, Qt::Key_Down);
    EXPECT_EQ(grid.currentRow(), 40);
    EXPECT_EQ(left->verticalScrollBar()->value(), mid->verticalScrollBar()->value());
    // Equal scroll values would not show a difference in height between the parts, so the row at
    // the bottom edge is compared as well.
    EXPECT_EQ(left->rowAt(left->viewport()->height() - 2), mid->rowAt(mid->viewport()->height() - 2));
}

TEST_F(GridFixture, ExportSheetFollowsTheView)
{
    QList<GridColumn> cols = grid.columns();
    cols[5].visible = false;                 // date hidden
    cols[3].fixed = FixedKind::Right;        // check box on the right
    grid.setColumns(cols);
    grid.sortByColumn(0, Qt::DescendingOrder);
    // Sorted downwards by goodsid, sheet row n holds goodsid 12 - n. Fixing the check box column
    // on the right moves it behind the state column, and the hidden date is left out.
    const ExportSheet s = exportSheetFromGrid(grid, QStringLiteral("产品目录"));
    QStringList captions;
    for (const ExportColumn& c : s.columns) captions << c.caption;
    EXPECT_EQ(captions, (QStringList{"编号", "品名", "单价", "状态", "停用"}));
    ASSERT_EQ(s.rows.size(), 12u);
    const auto& first = s.rows.front(); // goodsid 12: 枣
    EXPECT_TRUE(first[0].isNumber);
    EXPECT_EQ(first[0].number, 12);
    EXPECT_EQ(first[1].text, "枣");
    EXPECT_TRUE(first[2].isNumber);
    // Model row 11 has the price 77 % 12 + 0.5, which is 5.5. The number is exported beside its
    // displayed text, although the model stores it as text.
    EXPECT_DOUBLE_EQ(first[2].number, 5.5);
    EXPECT_EQ(first[2].text, "5.50");
    EXPECT_EQ(s.columns[2].numberFormat, "#,##0.00");
    EXPECT_EQ(first[3].text, "");            // printqty 1: no picture-list text
    EXPECT_EQ(s.rows[8][4].text, "√");       // goodsid 4 is ticked
    // Sheet row 7 is goodsid 5, the row without a price. It must not turn into the number 0.
    EXPECT_FALSE(s.rows[7][2].isNumber);     // the empty price stays empty
}

TEST(GridScrolling, ARowAddedAtTheEndShowsInLineInEveryPart)
{
    // Data can grow in two ways, by a full reload or by an inserted row. They reach the views
    // through different model signals, so both are tried on a fresh grid.
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "model reset" : "rows inserted");
        ThreePartGrid g(307);
        DataGrid& grid = g.grid;
        // Starts at the old end, so that the parts are already scrolled down when the range grows
        // by one row.
        grid.setCurrentRow(499);
        QApplication::processEvents();
        if (reset) {
            g.rows.push_back({500, QStringLiteral("行500"), 1000});
            g.model.setRows(g.rows);
        } else {
            g.model.appendRow({500, QStringLiteral("行500"), 1000});
        }
        grid.setCurrentRow(500);
        QApplication::processEvents();
        QTableView* left = grid.view(DataGrid::Part::Left);
        QTableView* mid = grid.view(DataGrid::Part::Middle);
        QTableView* right = grid.view(DataGrid::Part::Right);
        // Positions are compared in pixels, as a part that lags by less than a row would still
        // report the same rows.
        for (int r : {500, 499, 490}) {
            SCOPED_TRACE(r);
            EXPECT_EQ(left->rowViewportPosition(r), mid->rowViewportPosition(r));
            EXPECT_EQ(right->rowViewportPosition(r), mid->rowViewportPosition(r));
        }
        EXPECT_LE(mid->rowViewportPosition(500) + mid->rowHeight(500), mid->viewport()->height()) << "the new row shows whole";
    }
}

// The bands of a grid show the same rows at the same height whatever changes
// under them. The pointer rests on the middle band, as it does after a click
// on 保存退出 in an editor over the grid: a band under the pointer lays its rows
// out at once when it scrolls, the others later.
TEST(GridScrolling, TheBandsShowTheSameRowsAfterEveryChange)
{
    vrntest::app();
    // The catalogue's bands (fixed left and scrolling), and all three.
    for (const bool rightBand : {false, true}) {
        SCOPED_TRACE(rightBand ? "three bands" : "two bands");
        TableModel model{{"a", "b", "c", "d"}};
        std::vector<QVector<QVariant>> rows;
        for (int i = 0; i < 35; ++i) rows.push_back({i, QStringLiteral("行%1").arg(i), i * 2, i % 5});
        model.setRows(rows);
        DataGrid grid;
        // The height leaves a row cut off at the bottom, so the end of the scroll range does not
        // fall on a row edge and a part that rounds it differently is found out.
        grid.resize(600, 400);  // no whole number of rows
        grid.setModel(&model);
        GridColumn a, b, c, d;
        a.field = "a"; a.fixed = FixedKind::Left;
        // Wider than the whole grid, so the middle band has more columns than it can show and must
        // scroll sideways while the fixed ones need not.
        b.field = "b"; b.width = 700;
        c.field = "c"; c.order = 1;
        d.field = "d"; d.fixed = FixedKind::Right;
        grid.setColumns(rightBand ? QList<GridColumn>{a, b, c, d} : QList<GridColumn>{a, b, c});
        grid.setRowCheckBoxes(true);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        QTableView* left = grid.view(DataGrid::Part::Left);
        QTableView* mid = grid.view(DataGrid::Part::Middle);
        QTableView* right = grid.view(DataGrid::Part::Right);
        QList<QTableView*> beside{left};
        if (rightBand)
            beside << right;
        // The pointer is shared by the whole desktop session, so its place is noted here and
        // restored at the end of the pass.
        const QPoint pointerWas = QCursor::pos();
        QCursor::setPos(mid->viewport()->mapToGlobal(mid->viewport()->rect().center()));
        const auto last = [&] { return grid.rowCount() - 1; };
        // Resets the model from the local rows, as a query that fetches everything again would.
        const auto reload = [&] { model.setRows(rows); };
        // One change to the grid. Where focuses is false the change leaves the focus alone, and
        // the focused row may then lie out of sight.
        struct Event {
            const char* what;
            std::function<void()> act;
            bool focuses = true;  // the event puts the focus on a row, which then shows whole
        };
        // The events run in sequence on one grid, and the row count goes from 35 to 36, 37 and 38,
        // back to 37 after the delete and down to 30 at the reload. A row that is appended to the
        // model also goes into the local list, or the next reload would lose it.
        const Event events[] = {
            {"a row added at the end, seen from the top", [&] { rows.push_back({40, QStringLiteral("新"), 0, 0}); reload(); grid.setCurrentRow(last()); }},
            {"an update copied back", [&] { reload(); grid.setCurrentRow(last()); }},
            {"the first row focused", [&] { grid.setCurrentRow(0); }},
            {"a row inserted at the end, seen from the top", [&] { rows.push_back({41, QStringLiteral("又"), 0, 0}); model.appendRow(rows.back()); grid.setCurrentRow(last()); }},
            {"a row added at the end, seen from near it", [&] { rows.push_back({42, QStringLiteral("再"), 0, 0}); reload(); grid.setCurrentRow(last()); }},
            {"an update in the middle", [&] { reload(); grid.setCurrentRow(last() - 9); }},
            {"a delete", [&] { rows.erase(rows.end() - 3); reload(); grid.setCurrentRow(last() - 2); }},
            {"a reload", [&] { rows.resize(30); reload(); grid.focusFirstRow(); }},
            {"the last row again", [&] { grid.setCurrentRow(last()); }},
            {"a column configuration change", [&] {
                 // Moves column c from the middle to the left band and narrows b from 700 to 300,
                 // so both bands are laid out anew while the rows stay as they are.
                 QList<GridColumn> cols = grid.columns();
                 cols[2].fixed = FixedKind::Left;
                 cols[1].width = 300;
                 grid.setColumns(cols);
             }, false},
            {"taller", [&] { grid.resize(600, 419); }, false},
            {"shorter", [&] { grid.resize(600, 263); }, false},
            {"a wheel turn over the left band", [&] {
                 // The angle is positive, so the turn goes upwards, away from the end that the
                 // earlier events scrolled to.
                 QWheelEvent up(QPointF(5, 5), left->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(left->viewport(), &up);
             }, false},
            {"a key move at the left band's bottom", [&] {
                 // Puts the focus on the lowest row the left band shows, so that the key press has
                 // to scroll and starts from a band other than the middle one.
                 grid.setCurrentRow(left->rowAt(left->viewport()->height() - 2));
                 QTest::keyClick(left, Qt::Key_Down);
             }},
        };
        for (const Event& e : events) {
            SCOPED_TRACE(e.what);
            e.act();
            // Gives the bands that lay out later their turn. The comparison is about the settled
            // picture, not the moment in between.
            QApplication::processEvents();
            const int first = mid->rowAt(0);
            ASSERT_GE(first, 0);
            for (QTableView* band : beside) {
                EXPECT_EQ(band->rowAt(0), first) << "the first row a band beside the middle one shows";
                // Walks down from the first visible row to the bottom edge, including a row that
                // is partly cut off, and compares position and height.
                for (int r = first; r < grid.rowCount() && mid->rowViewportPosition(r) < mid->viewport()->height(); ++r) {
                    ASSERT_EQ(band->rowViewportPosition(r), mid->rowViewportPosition(r)) << "row " << r;
                    ASSERT_EQ(band->rowHeight(r), mid->rowHeight(r)) << "row " << r;
                }
            }
            // The row numbers belong to a header with its own offset, which can lag although the
            // cells beside it are right.
            QHeaderView* numbers = left->verticalHeader();
            for (int r = first; r < grid.rowCount() && mid->rowViewportPosition(r) < mid->viewport()->height(); ++r)
                ASSERT_EQ(numbers->sectionViewportPosition(r), mid->rowViewportPosition(r)) << "the number of row " << r;
            const int cur = grid.currentRow();
            ASSERT_GE(cur, 0);
            if (!e.focuses)
                continue;
            EXPECT_GE(mid->rowViewportPosition(cur), 0) << "the focused row shows whole";
            EXPECT_LE(mid->rowViewportPosition(cur) + mid->rowHeight(cur), mid->viewport()->height()) << "the focused row shows whole";
        }
        QCursor::setPos(pointerWas);
    }
}

TEST_F(GridFixture, TheFocusedRowIsFramedTickedOrNot)
{
    grid.setRowCheckBoxes(true);
    grid.resize(600, 400);
    grid.show();
    MyFocusFirstRow(&grid);
    grid.clearSelection();  // the header box's "none": the focus still shows
    QApplication::processEvents();
    ASSERT_TRUE(grid.selectedRows().isEmpty());
    QTableView* mid = grid.view(DataGrid::Part::Middle);
    // Takes a picture of the middle part and reads one pixel on the row's top edge, 20 pixels into
    // the name column, where the frame would run.
    auto topLine = [&](int row) {
        const QImage img = mid->viewport()->grab().toImage();
        return img.pixelColor(mid->columnViewportPosition(1) + 20, mid->rowViewportPosition(row));
    };
    const QColor focus = grid.gridStyle().focusLine;
    EXPECT_EQ(topLine(0), focus);
    EXPECT_NE(topLine(3), focus);
    grid.setCurrentRow(3);
    QApplication::processEvents();
    // Moving the focus has to repaint two rows, the one that gains the frame and the one that
    // loses it.
    EXPECT_EQ(topLine(3), focus) << "the frame follows the focus";
    EXPECT_NE(topLine(0), focus);
    EXPECT_EQ(grid.selectedRows(), QList<int>{3}) << "and the focused row is chosen";
}

TEST(GridColumns, FittedColumnsShareTheWidthInTheirRatio)
{
    vrntest::app();
    TableModel model({"name", "namecode"});
    model.setRows({{QStringLiteral("件"), QStringLiteral("J")}});
    DataGrid grid;
    grid.setModel(&model);
    GridColumn name, code;
    name.field = "name";
    name.width = 165;
    code.field = "namecode";
    code.width = 90;
    code.order = 1;
    grid.setColumns({name, code});
    grid.setColumnsFitWidth(true);
    // Connected after the columns are set up, so it counts what fitting does and not the first
    // layout.
    QSignalSpy resized(&grid, &DataGrid::columnResized);
    // The second width is set on the same grid, so it also shows that the shares are worked out
    // again from 165 and 90 when the window grows.
    for (const int width : {400, 600}) {
        SCOPED_TRACE(width);
        grid.resize(width, 260);
        grid.show();
        QApplication::processEvents();
        QHeaderView* h = grid.view(DataGrid::Part::Middle)->horizontalHeader();
        const int room = grid.view(DataGrid::Part::Middle)->viewport()->width();
        // The widths must add up exactly, with no gap and no overflow by a pixel. Whole pixels
        // bend the ratio a little: 400 would split into about 259 and 141, or 1.837 against 1.833,
        // hence the tolerance in the next check.
        EXPECT_EQ(h->sectionSize(0) + h->sectionSize(1), room);
        EXPECT_NEAR(double(h->sectionSize(0)) / h->sectionSize(1), 165.0 / 90.0, 0.05);
    }
    // A listener that stores reported widths would otherwise save the fitted sizes over the
    // configured ones.
    EXPECT_EQ(resized.count(), 0) << "fitting is not a configured width";
}
