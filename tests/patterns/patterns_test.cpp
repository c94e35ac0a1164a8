// The list window pattern: paging rules, conditions, the delete walk, and a
// paged list against the stand-in.
#include "standin.h"
#include "../net/loopbackproxy.h"
#include "../core/testenv.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/patterns/listwindow.h"
#include "core/worker.h"

#include "core/dialogs.h"
#include "core/errorlog.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/memtablegrid.h"

#include "tests/support/waituntil.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QMdiSubWindow>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct PagingCase {
    const char* name;
    int pageCount;
    int curPage;       // before the command
    int action;
    TMyPagingButtons before;
    TMyPagingButtons after;
    int curPageAfter;
};

constexpr TMyPagingButtons kAllOn{true, true, true, true, true};
constexpr TMyPagingButtons kAllOff{};

TEST(ListPaging, ButtonRulesByPageAction)
{
    const PagingCase cases[] = {
        {"query, no rows", 0, 1, 0, kAllOn, kAllOff, 1},
        {"query, one page", 1, 1, 0, kAllOn, kAllOff, 1},
        {"query, two pages", 2, 1, 0, kAllOff, {false, false, true, true, true}, 1},
        {"next to the middle of three", 3, 1, 2, {false, false, true, true, true}, kAllOn, 2},
        {"next to the last of three", 3, 2, 2, {true, true, true, true, true}, {true, true, false, false, true}, 3},
        {"next beyond the end", 2, 2, 2, {true, true, true, true, true}, {true, true, false, false, true}, 2},
        {"next when every row went", 0, 1, 2, {false, false, true, true, true}, {false, false, false, false, true}, 1},
        {"prior back to the first", 3, 2, 1, {true, true, false, false, true}, {false, false, true, true, true}, 1},
        {"prior below page 1", 3, 1, 1, {true, true, true, true, true}, {false, false, true, true, true}, 1},
        {"last of three", 3, 1, 3, {false, false, true, true, true}, {true, true, false, false, true}, 3},
        {"all", 3, 1, 4, kAllOn, kAllOff, 1},
        {"first of three", 3, 3, 0, {true, true, false, false, true}, {false, false, true, true, true}, 1},
    };
    for (const PagingCase& c : cases) {
        TMyPaging p;
        p.CurPage = c.curPage;
        p.PageCount = c.pageCount;
        MyPageCommand(p, c.action);
        p.PageCount = c.pageCount;  // what the load brought
        TMyPagingButtons b = c.before;
        MyAfterLoadPaging(p, b);
        EXPECT_EQ(b, c.after) << c.name;
        EXPECT_EQ(p.CurPage, c.curPageAfter) << c.name;
        EXPECT_EQ(p.PageFlag, c.action == 4 ? 0 : 1) << c.name;
    }
    TMyPaging p;
    p.PageCount = 3;
    p.CurPage = 2;
    EXPECT_EQ(MyPagingStatus(45, p), (QStringList{"总记录：45", "总页数：3", "当前页：2"}));
}

TEST(ListCondition, QueryUseFlagAndTreeParts)
{
    EXPECT_EQ(MyLikeFragment({"a.tablecode"}, "O'Neil"), " a.tablecode like '%O''Neil%'");
    EXPECT_EQ(MyLikeFragment({"a.name", "a.namecode"}, "箱"), " (a.name like '%箱%' or a.namecode like '%箱%')");
    EXPECT_EQ(MyLevelCodeFragment("01'02"), " and a.levelcode like '01''02%'");
    EXPECT_EQ(MyLevelCodeFragment(""), "");
    const struct {
        TMyUseFilter use;
        QString tree;
        QString expected;
    } cases[] = {
        {TMyUseFilter::All, "", "1=1"},
        {TMyUseFilter::Normal, "", "1=1 and a.useflag=0"},
        {TMyUseFilter::Stopped, " and a.levelcode like '0102%'", "1=1 and a.useflag=1 and a.levelcode like '0102%'"},
        {TMyUseFilter::All, " and a.departmentid=4", "1=1 and a.departmentid=4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyListCondition("1=1", c.use, c.tree), c.expected);

    const QList<TMyQueryKind> kinds{MyLikeQueryKind("模糊查询", {"a.name", "a.namecode"}),
                                    MyLikeQueryKind("按客户编号查询", {"a.tablecode"}), {"显示全部", {}}};
    QString cond = "kept";
    EXPECT_TRUE(MyQueryCondition(kinds, 1, "", &cond));
    EXPECT_EQ(cond, " 1=1");
    EXPECT_TRUE(MyQueryCondition(kinds, 1, "A'1", &cond));
    EXPECT_EQ(cond, " a.tablecode like '%A''1%'");
    cond = "kept";
    EXPECT_FALSE(MyQueryCondition(kinds, 2, "x", &cond)) << "显示全部 ends the command";
    EXPECT_EQ(cond, "kept");
    EXPECT_TRUE(MyQueryCondition(kinds, -1, "x", &cond));
    EXPECT_EQ(cond, "kept");
}

TEST(ListDelete, WalkFromTheLastSelectedReportsRefusedRows)
{
    const QList<TMyDeleteItem> items{{0, 11}, {1, 12}, {2, 13}};
    QList<int> order;
    TMyDeleteOutcome out = MyDeleteWalk(items, [&](const QVariant& k) {
        order << k.toInt();
        return k.toInt() == 12 ? QStringLiteral("已被使用") : QString();
    });
    EXPECT_EQ(order, (QList<int>{13, 12, 11}));
    EXPECT_EQ(out.deleted, (QList<QVariant>{13, 11}));
    EXPECT_EQ(out.report, "序号2：已被使用\r\n");

    order.clear();
    out = MyDeleteWalk(items, [&](const QVariant& k) -> QString {
        order << k.toInt();
        if (k.toInt() == 12)
            throw std::runtime_error("连接中断");
        return {};
    });
    EXPECT_EQ(order, (QList<int>{13, 12})) << "an exception ends the walk";
    EXPECT_EQ(out.deleted, (QList<QVariant>{13}));
    EXPECT_EQ(out.report, "操作失败：连接中断！\r\n");
}

class PagedList : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("管理员权限");
        for (int i = 1; i <= 5; ++i)
            server.run("insert into aa_unit(name,namecode,useflag) values('单位" + std::to_string(i) + "','dw',"
                       + (i == 5 ? "1" : "0") + ")");
    }
    // Ticks the rows, answers 是 and returns the report the delete shows.
    static QString deleteRows(TMyListCore& core, TMyRecordingSink& sink, std::initializer_list<int> rows)
    {
        core.cxGrid1->clearSelection();
        for (int r : rows)
            core.cxGrid1->setRowSelected(r, true);
        sink.setNextAnswer(true);
        QString report;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<TFrm_Clt_ShowBillInfo*>(QApplication::activeModalWidget())) {
                report = d->Memo1->toPlainText();
                d->close();
            }
        });
        poll.start(20);
        core.SpBtDeleteClick();
        EXPECT_TRUE(MyWaitWorkers(5000));
        EXPECT_TRUE(vrntest::waitUntil([&] { return !report.isEmpty(); }));
        return report.trimmed();
    }
    static QString deleteFirstThree(TMyListCore& core, TMyRecordingSink& sink) { return deleteRows(core, sink, {0, 1, 2}); }
    // The paged unit list with its query panel, shown with its first page.
    static std::unique_ptr<TMyListCore> openQueryList(QWidget& w)
    {
        TMyListParams p;
        p.tablename = "aa_unit a";
        p.tbname = "aa_unit";
        p.keyColumn = "unitid";
        p.sort = "unitid asc";
        p.paged = p.queryPanel = true;
        auto core = std::make_unique<TMyListCore>(&w, p);
        core->queryKinds = {MyLikeQueryKind("按名称查询", {"a.name"}), {"显示全部", {}}};
        core->layoutWindow({});
        w.show();
        core->FormShow();
        EXPECT_TRUE(MyWaitWorkers(5000));
        return core;
    }
    // An unpaged dictionary-like list of one table.
    static TMyListParams tableList(const QString& table, const QString& key)
    {
        TMyListParams p;
        p.tablename = p.tbname = table;
        p.keyColumn = key;
        p.sort = key + " asc";
        p.rightRow = 1;
        p.moduleCaption = "系统字典";
        return p;
    }
    vrntest::StandIn server;
};

TEST_F(PagedList, PagesThroughTheStandInAndDeletesWithAReport)
{
    QWidget w;
    TMyListParams p;
    p.tablename = "aa_unit a";
    p.tbname = "aa_unit";
    p.keyColumn = "unitid";
    p.sort = "unitid asc";
    p.rightRow = 1;
    p.moduleCaption = "系统字典";
    p.paged = true;
    p.queryPanel = true;
    p.useFilter = true;
    TMyListCore core(&w, p);
    core.queryKinds = {MyLikeQueryKind("按名称查询", {"a.name"}), {"显示全部", {}}};
    core.cxGrid1->setColumns(vrn::columnsFromTable([] {
        vrn::MemTable t;
        vrn::Column c;
        c.name = "name";
        t.addColumn(c);
        return std::move(t);
    }()));
    w.show();
    core.FormShow();
    ASSERT_TRUE(MyWaitWorkers(5000));
    // RadioButton2 (normal) is checked at start: four rows, two pages.
    EXPECT_EQ(core.FDM_Master1.rowCount(), 2);
    EXPECT_EQ(core.pagingButtons(), (TMyPagingButtons{false, false, true, true, true}));
    EXPECT_EQ(core.StatusPanel[0]->text(), "总记录：4");
    EXPECT_EQ(core.cxGrid1->currentRow(), 0) << "the first row is focused";
    EXPECT_EQ(core.cxGrid1->selectedRows(), QList<int>{0}) << "and selected";
    EXPECT_TRUE(server.seen("AA_GetPackData").back().body["condition"] == "1=1 and a.useflag=0");

    core.SpBtNextClick();
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_EQ(core.Paging.CurPage, 2);
    EXPECT_EQ(core.pagingButtons(), (TMyPagingButtons{true, true, false, false, true}));

    core.SpBtAllClick();
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_EQ(core.FDM_Master1.rowCount(), 4);
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["flag"], 0);
    EXPECT_EQ(core.pagingButtons(), kAllOff);

    core.Edit1->setText("单位'3");
    core.SpeedButton3Click();
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"],
              " a.name like '%单位''3%' and a.useflag=0");
    EXPECT_EQ(core.Paging.CurPage, 1);

    // Three rows selected, the middle one refused.
    core.RadioButton1->click();
    ASSERT_TRUE(MyWaitWorkers(5000));
    core.SpBtAllClick();
    ASSERT_TRUE(MyWaitWorkers(5000));
    ASSERT_EQ(core.FDM_Master1.rowCount(), 5);
    server.refuseDelete("unitid=2", "该单位已被产品使用！");
    TMyRecordingSink sink;
    EXPECT_EQ(deleteFirstThree(core, sink), "序号2：该单位已被产品使用！");
    EXPECT_EQ(sink.shown.at(0).text, "是否确定删除选中的3条记录？");
    EXPECT_FALSE(sink.shown.at(0).defaultYes) << "Enter must not delete";
    EXPECT_EQ(core.FDM_Master1.rowCount(), 3);
    EXPECT_EQ(server.scalar("select count(*) from aa_unit"), 3);
    EXPECT_TRUE(core.FDM_Master1.locate("unitid", 2));
    EXPECT_EQ(core.cxGrid1->selectedRows(), QList<int>{0}) << "the refused row stays chosen";
    EXPECT_EQ(core.cxGDBTV_M.focusedKey().toInt(), 2);
    // The totals follow the rows the window deleted and the row an editor adds.
    EXPECT_EQ(core.StatusPanel[0]->text(), "总记录：3");
    QVector<QVariant> row(core.FDM_Master1.columnCount());
    row[core.FDM_Master1.columnIndex("unitid")] = 99;
    core.cxGDBTV_M.refreshAt(core.FDM_Master1.appendStoredRow(vrn::RowState::Unchanged, row, row));
    EXPECT_EQ(core.StatusPanel[0]->text(), "总记录：4");
    EXPECT_EQ(core.cxGDBTV_M.focusedKey().toInt(), 99) << "the new row is the chosen one";
    EXPECT_EQ(core.cxGrid1->selectedRows().size(), 1);
}

TEST(ListTotals, FollowTheRowsAddedAndDeleted)
{
    const struct {
        const char* name;
        TMyPaging loaded;
        int count, rows, now;
        int shownCount, shownPages;
    } cases[] = {
        {"page 1 of 3, pages of 50, one added", {1, 1, 0, 3}, 120, 50, 51, 121, 3},
        {"page 1 of 3, 21 deleted", {1, 1, 0, 3}, 120, 50, 29, 99, 2},
        {"the last page of 3", {1, 3, 2, 3}, 120, 20, 21, 121, 3},
        {"the last page, the size unknown", {1, 3, 3, 3}, 121, 20, 19, 120, 3},
        {"one page, the size unknown", {1, 1, 0, 1}, 7, 7, 9, 9, 1},
        {"every row deleted", {1, 1, 0, 1}, 2, 2, 0, 0, 0},
        {"all rows (全部) on one page", {0, 1, 4, 1}, 130, 130, 131, 131, 1},
    };
    for (const auto& c : cases) {
        const TMyShownTotals t = MyShownTotals(c.loaded, c.count, c.rows, c.now);
        EXPECT_EQ(t.count, c.shownCount) << c.name;
        EXPECT_EQ(t.pages, c.shownPages) << c.name;
    }
}

// A load the server refuses must not pass for a list without rows: the grid keeps
// its columns (no rows, the counts 0, as after any load) and the failure is said.
// An empty result set beside an empty "msg" is an answer that found nothing, no
// failure. The page counts of a worker's load reach the login state in its GUI step.
TEST_F(PagedList, AFailedLoadSaysWhyAndKeepsTheColumns)
{
    QWidget w;
    TMyListParams p;
    p.tablename = "aa_unit a";
    p.keyColumn = "unitid";
    p.sort = "unitid asc";
    p.paged = true;
    TMyListCore core(&w, p);
    w.show();
    MySession.datapage = 9;
    MySession.datacount = 99;
    core.FormShow();
    ASSERT_TRUE(MyWaitWorkers(5000));
    ASSERT_GT(core.FDM_Master1.rowCount(), 0);
    EXPECT_EQ(MySession.datapage, 3);
    EXPECT_EQ(MySession.datacount, 5);
    const int columns = core.DS_Master1->columnCount();
    ASSERT_GT(columns, 0);

    TMyRecordingSink sink;
    core.QueryCondition = "a.nosuchcolumn = 1";
    core.StartLoad();
    ASSERT_TRUE(MyWaitWorkers(5000));
    // The message comes once the road is done.
    ASSERT_TRUE(vrntest::waitUntil([&] { return !sink.shown.empty(); }));
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(sink.shown[0].text.startsWith("刷新失败！\n查询失败：")) << sink.shown[0].text.toStdString();
    EXPECT_EQ(core.FDM_Master1.rowCount(), 0);
    EXPECT_EQ(core.DS_Master1->columnCount(), columns);
    EXPECT_EQ(core.StatusPanel[0]->text(), "总记录：0");
    EXPECT_TRUE(w.isEnabled());

    // The next load that works shows its rows and says nothing.
    core.QueryCondition = "1=1";
    core.StartLoad();
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_TRUE(vrntest::waitUntil([&] { return core.FDM_Master1.rowCount() > 0 && w.isEnabled(); }));
    EXPECT_EQ(sink.shown.size(), 1u);

    // Nothing found: no message, the columns stay.
    server.answer("AA_GetPackData", {{"msg", ""}, {"datacontent", ""}, {"datapage", 0}, {"datacount", 0}});
    core.StartLoad();
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_TRUE(vrntest::waitUntil([&] { return core.FDM_Master1.rowCount() == 0 && w.isEnabled(); }));
    EXPECT_EQ(sink.shown.size(), 1u) << sink.texts().join("|").toStdString();
    EXPECT_EQ(core.DS_Master1->columnCount(), columns);
    EXPECT_EQ(MySession.datapage, 0);

    // Without its result set the answer is unreadable, and that is said.
    server.answer("AA_GetPackData", {{"msg", ""}, {"datapage", 0}, {"datacount", 0}});
    core.StartLoad();
    ASSERT_TRUE(MyWaitWorkers(5000));
    ASSERT_TRUE(vrntest::waitUntil([&] { return sink.shown.size() >= 2; }));
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_EQ(sink.shown[1].text, "刷新失败！\n服务器的应答无法读取");

    // A server that closes the connection without a word: the reason in Chinese.
    vrntest::SilentServer silent;
    const QString live = MySession.BaseUrl;
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(silent.port());
    core.StartLoad();
    ASSERT_TRUE(MyWaitWorkers(5000));
    ASSERT_TRUE(vrntest::waitUntil([&] { return sink.shown.size() >= 3; }));
    MySession.BaseUrl = live;
    EXPECT_EQ(sink.shown[2].text, "刷新失败！\n服务器没有应答");
}

// A key that is no number is never sent; the report says so in the texts of the window.
TEST_F(PagedList, ADeleteWhoseKeyIsNoNumberIsReportedInChinese)
{
    server.run("create table aa_tag(tagid TEXT primary key, name TEXT)");
    server.run("insert into aa_tag values('k1','甲')");
    QDialog w;
    TMyListCore core(&w, tableList("aa_tag", "tagid"));
    TMyListLayout l;
    core.layoutWindow(l);
    w.show();
    core.FormShow();
    ASSERT_TRUE(MyWaitWorkers(5000));
    ASSERT_EQ(core.FDM_Master1.rowCount(), 1);
    TMyRecordingSink sink;
    EXPECT_EQ(deleteRows(core, sink, {0}), "操作失败：记录的编号不是数字！") << sink.texts().join("|").toStdString();
    EXPECT_TRUE(server.seen("AA_Delete1").empty());
    EXPECT_EQ(core.FDM_Master1.rowCount(), 1);
}

// Only ticked rows go; nothing ticked asks for a choice; rows of other authors
// are reported without a request, in the walk's order.
TEST_F(PagedList, DeleteTakesTickedRowsAndTheOwnershipHook)
{
    server.run("alter table aa_unit add column opid INTEGER");
    server.run("update aa_unit set opid=7 where unitid in (1,3)");
    server.run("update aa_unit set opid=8 where unitid not in (1,3)");
    MySession.opid = 7;
    QDialog w;
    TMyListCore core(&w, tableList("aa_unit", "unitid"));
    core.setAuthorOnly("opid", "不是您的！", "不是您新增的，不能删除！");
    int opened = 0;
    core.openEditor = [&](int) { ++opened; };
    TMyListLayout l;
    core.layoutWindow(l);
    w.show();
    core.FormShow();
    ASSERT_TRUE(MyWaitWorkers(5000));
    ASSERT_EQ(core.FDM_Master1.rowCount(), 5);

    TMyRecordingSink sink;
    core.cxGrid1->clearSelection();
    core.SpBtDeleteClick();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "请先选择要删除的记录！");
    EXPECT_TRUE(server.seen("AA_Delete1").empty());

    sink.shown.clear();
    core.SpBtEditClick();
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "请先选择要修改的记录！") << "the focused row is not chosen";

    // The first row belongs to operator 7, the second not.
    core.cxGrid1->setCurrentRow(0);
    core.SpBtEditClick();
    EXPECT_EQ(opened, 1);
    core.cxGrid1->setCurrentRow(1);
    sink.shown.clear();
    core.SpBtEditClick();
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "不是您的！");

    // Rows 1-3 ticked (ids 1, 2, 3): 2 is another operator's.
    sink.shown.clear();
    EXPECT_EQ(deleteFirstThree(core, sink), "序号2：不是您新增的，不能删除！");
    EXPECT_EQ(sink.shown.at(0).text, "是否确定删除选中的3条记录？");
    EXPECT_FALSE(sink.shown.at(0).defaultYes) << "Enter must not delete";
    const auto deletes = server.seen("AA_Delete1");
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].body["condition"], "unitid=3");
    EXPECT_EQ(deletes[1].body["condition"], "unitid=1");
    EXPECT_EQ(server.scalar("select count(*) from aa_unit"), 3);
    EXPECT_EQ(core.FDM_Master1.rowCount(), 3);
}

// Enter in the query-kind box goes on to the text; Esc closes a child list.
TEST_F(PagedList, KeysOfTheQueryPanelAndEscape)
{
    QWidget w;
    const auto list = openQueryList(w);
    TMyListCore& core = *list;
    w.activateWindow();
    core.ComboBox1->setFocus();
    QTest::keyClick(core.ComboBox1, Qt::Key_Return);
    EXPECT_TRUE(core.Edit1->hasFocus());
    ASSERT_TRUE(w.isVisible());
    QTest::keyClick(core.Edit1, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// Esc in an open drop-down of the list (the query kinds' list, a look-up
// pop-up, the grid's menu) closes that drop-down alone and keeps the query; the
// next Esc, with nothing dropped down, closes the window.
TEST_F(PagedList, EscapeInAnOpenDropDownClosesOnlyTheDropDown)
{
    struct Case {
        const char* name;
        std::function<void(TMyListCore&, vrn::PopupEdit*)> drop;
    } cases[] = {
        {"the query kinds", [](TMyListCore& core, vrn::PopupEdit*) { core.ComboBox1->showPopup(); }},
        {"a look-up pop-up", [](TMyListCore&, vrn::PopupEdit* box) { box->showPopup(); }},
        {"the grid's menu", [](TMyListCore& core, vrn::PopupEdit*) {
             core.AutoResfreshPop1->popup(core.cxGrid1->mapToGlobal(QPoint(20, 20)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        const auto list = openQueryList(w);
        TMyListCore& core = *list;
        auto* box = new vrn::PopupEdit(&w);
        box->setPopupWidget(new QLineEdit);
        box->show();
        QApplication::setActiveWindow(&w);
        core.Edit1->setText(QStringLiteral("单位"));
        c.drop(core, box);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
        // As the platform does while a pop-up is open: the key goes to the pop-up's focus.
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
        EXPECT_TRUE(w.isVisible()) << "the window went with its query";
        EXPECT_EQ(core.Edit1->text(), QStringLiteral("单位"));
        core.Edit1->setFocus();
        QTest::keyClick(core.Edit1, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
}

// In the main window a list is the content of a child frame: Esc and 退出 close
// the frame with it (and so its tab), never leave an empty frame behind.
TEST_F(PagedList, EscapeAndExitCloseTheChildFrameItIsIn)
{
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Esc" : "退出");
        QMdiArea area;
        area.resize(900, 600);
        auto* w = new QWidget;
        w->setAttribute(Qt::WA_DeleteOnClose);
        TMyListParams p;
        p.tablename = "aa_unit a";
        p.tbname = "aa_unit";
        p.keyColumn = "unitid";
        p.sort = "unitid asc";
        auto* core = new TMyListCore(w, p);
        core->layoutWindow({});
        QMdiSubWindow* sub = area.addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QMdiSubWindow> frame(sub);
        area.show();
        sub->show();
        core->FormShow();
        ASSERT_TRUE(MyWaitWorkers(5000));
        area.activateWindow();
        area.setActiveSubWindow(sub);
        if (byEscape) {
            core->cxGrid1->setFocus();
            QTest::keyClick(core->cxGrid1, Qt::Key_Escape);
        } else {
            core->SpBtClose->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.isNull(); }, 2000)) << "the frame stays, empty";
        EXPECT_TRUE(area.subWindowList().isEmpty());
    }
}

TEST_F(PagedList, RefusedRightsShowTheRefusalAndDoNothing)
{
    MySession.rightname.clear();
    MySession.rightdetail = "0100103";
    QWidget w;
    TMyListParams p;
    p.rightRow = 1;
    p.moduleCaption = "系统字典";
    TMyListCore core(&w, p);
    int opened = 0;
    core.openEditor = [&](int) { ++opened; };
    TMyRecordingSink sink;
    core.SpBtAddClick();  // allowed, works on an empty list
    core.SpBtEditClick(); // refused
    core.SpBtDeleteClick();
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_EQ(sink.shown[0].text, "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->系统字典中添加【修改】权限！");
    MySession.rightdetail = "0100104";
    sink.shown.clear();
    core.SpBtEditClick();  // allowed but the list is empty
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(PagedList, ConfiguredColumnsMakeTheFieldList)
{
    ASSERT_TRUE(MyCreateStores(m_dir.path()));
    TMyRecordingSink sink;  // the customer columns are no unit columns: the load fails and says so
    QWidget w;
    TMyListParams p;
    p.tablename = "aa_unit a";
    p.keyColumn = "unitid";
    p.gridKey = "客户目录主项";
    p.useFieldList = true;
    TMyListCore core(&w, p);
    w.show();
    core.StartConfig();
    // The configuration's GUI step starts the load: wait for its request, then for it.
    ASSERT_TRUE(vrntest::waitUntil([&] { return server.seen("AA_GetPackData").size() >= 2; }));
    ASSERT_TRUE(MyWaitWorkers(5000));
    const QStringList fields = core.FieldList.split(',');
    ASSERT_GT(fields.size(), 2);
    EXPECT_EQ(fields[0], "unitid");
    // One column per configured row (the defaults have no second fields).
    EXPECT_EQ(core.cxGrid1->columns().size(), fields.size() - 1)
        << core.FieldList.toStdString();
    // The load after the configuration asks for exactly those fields.
    const auto packs = server.seen("AA_GetPackData");
    ASSERT_GE(packs.size(), 2u);
    EXPECT_EQ(packs[0].body["tablename"], "aa_stafflvcfg");
    EXPECT_EQ(packs.back().body["fldname"], core.FieldList.toStdString());
}

// A delete whose reply is lost may have been done: the report says the outcome is
// unknown and why, the walk stops there, and the list is read again before the
// report shows, so it holds what the server holds. A delete that never left (no
// connection) is the plain failure of every row, as ever.
TEST_F(PagedList, ADeleteWhoseReplyIsLostSaysSoAndShowsWhatTheServerHolds)
{
    using Mode = vrntest::LoopbackProxy::Mode;
    vrntest::LoopbackProxy proxy(QUrl(MySession.BaseUrl).port());
    const QString viaProxy = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(vrntest::refusedPort());
    QDialog w;
    TMyListCore core(&w, tableList("aa_unit", "unitid"));
    core.layoutWindow({});
    w.show();
    const QString lost = "序号3：删除结果未知：%1，已重新读取数据。\n其余2条记录没有删除。";
    struct Case {
        const char* name;
        Mode mode;
        QString report;
    };
    std::vector<Case> cases;
    for (const vrntest::LostReply& l : vrntest::lostReplies())
        cases.push_back({l.name, l.mode, lost.arg(QString::fromUtf8(l.reason))});
    cases.push_back({"no connection", Mode::Pass, "序号3：删除失败！\n序号2：删除失败！\n序号1：删除失败！"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MySession.BaseUrl = viaProxy;
        proxy.setMode(Mode::Pass);
        core.FormShow();
        ASSERT_TRUE(MyWaitWorkers(5000));
        ASSERT_EQ(core.FDM_Master1.rowCount(), 5);
        proxy.setMode(c.mode, 1, "/AA_Delete1/");
        const bool sent = c.mode != Mode::Pass;
        if (!sent)
            MySession.BaseUrl = refused;
        server.forget();
        // The time-out the clients of this delete start with, short only where it is met.
        vrn::HttpClient::setDefaultResponseTimeout(c.mode == Mode::Hold ? 1000 : 30000);
        TMyRecordingSink sink;
        EXPECT_EQ(deleteRows(core, sink, {0, 1, 2}), c.report);
        ASSERT_TRUE(MyWaitWorkers(5000));
        vrn::HttpClient::setDefaultResponseTimeout(30000);
        EXPECT_EQ(server.seen("AA_Delete1").size(), sent ? 1u : 0u) << "the walk stops at the unknown one";
        EXPECT_EQ(server.scalar("select count(*) from aa_unit"), sent ? 4 : 5);
        // Read again: the row the server removed is gone, the rows not reached stay.
        EXPECT_EQ(server.seen("AA_GetPackData").size(), sent ? 1u : 0u);
        EXPECT_EQ(core.FDM_Master1.rowCount(), sent ? 4 : 5);
        EXPECT_EQ(core.FDM_Master1.locate("unitid", 3), !sent);
        EXPECT_TRUE(core.FDM_Master1.locate("unitid", 1));
        EXPECT_TRUE(w.isEnabled());
        server.run("insert or ignore into aa_unit(unitid,name,namecode,useflag) values(3,'单位3','dw',0)");
    }
}

} // namespace
