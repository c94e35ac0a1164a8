// Every list window against the stand-in server with its demo account set: the
// rows a command acts on are the rows the grid shows as chosen. A load focuses
// and selects the first row; a click on row 3's box makes 修改 open row 3;
// Ctrl+click on rows 2 and 4 makes 删除 ask for 2 rows and remove exactly those
// on the server; with nothing selected every row command says so, opens nothing
// and sends nothing.
#include "../catalogue/goodsserver.h"

#include "catalogue/catalogue.h"
#include "catalogue/goodslist.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/patterns/editdialog.h"
#include "core/patterns/listwindow.h"
#include "core/registry.h"
#include "core/worker.h"
#include "office/baselist.h"
#include "office/callboard.h"
#include "office/notepad.h"
#include "office/oplog.h"
#include "office/syslog.h"
#include "organisation/companylist.h"
#include "organisation/departmentlist.h"
#include "organisation/organisation.h"
#include "organisation/stafflist.h"
#include "printing/printcfg.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"
#include "platform/widgets/datagrid.h"

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QTreeWidget>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using vrntest::GoodsServer;

// A window under test and how its commands are pressed.
struct Window {
    // Owns the window; the other members only borrow from it. Being declared first it is destroyed
    // last, after the callbacks that hold raw pointers into it.
    std::unique_ptr<QWidget> widget;
    TMyListCore* core = nullptr;  // the list pattern's core, when the window is built on it
    vrn::DataGrid* grid = nullptr;
    // Takes a row as the grid displays it, not as the table stores it; each implementation maps it
    // through sourceRow first.
    std::function<QVariant(int viewRow)> keyOf;
    // Left empty where the window cannot edit. The test also relies on that: a grid with fewer
    // than five rows passes only if this is empty.
    std::function<QVariant()> edit;    // presses 修改 and gives the key of the row the editor shows
    // Where this is set, core must be set too, since the delete checks read the core's paging
    // parameters and status panel.
    std::function<void()> remove;      // presses 删除 (of the selected rows); none in one-row lists
    QList<std::pair<QString, std::function<void()>>> rowCommands;  // every command that needs rows
};

// One window and the data it needs. The test runs fixture, then logs in, then calls open, so open
// may count on both. table and key may stay empty only when the window it opens has no remove.
struct Case {
    const char* name;
    std::string fixture;  // run on the account set before the window opens
    std::function<Window()> open;
    const char* table = "";  // server table and key of the deletes
    const char* key = "";
};

// The key of the row a TMyEditDialog opens on, read once it is up; the dialog is then closed.
std::function<QVariant()> editorKey(std::function<void()> press)
{
    // The handler is armed before the press, because it must fill seen before press() returns. If
    // no editor comes up, seen stays an invalid QVariant and the comparison with the row's key
    // fails.
    return [press]() -> QVariant {
        QVariant seen;
        vrntest::whenModal<TMyEditDialog>([&](TMyEditDialog* d) {
            seen = d->RecordId;
            d->reject();
        });
        press();
        return seen;
    };
}

Window onCore(std::unique_ptr<QWidget> w, TMyListCore* core)
{
    // Builds the commands shared by the windows on a TMyListCore. Callers append to or remove from
    // rowCommands afterwards, so its order, 修改 before 删除, matters to them.
    Window out;
    out.core = core;
    out.grid = core->cxGrid1;
    // Two steps: the displayed row becomes a row of FDM_Master1, then the key column is read
    // there. Without sourceRow the wrong key would come back whenever the grid's order differs
    // from the table's.
    out.keyOf = [core](int v) { return core->FDM_Master1.value(core->cxGrid1->sourceRow(v), core->P.keyColumn); };
    out.edit = editorKey([core] { core->SpBtEditClick(); });
    out.remove = [core] { core->SpBtDeleteClick(); };
    out.rowCommands = {{QStringLiteral("修改"), [core] { core->SpBtEditClick(); }},
                       {QStringLiteral("删除"), [core] { core->SpBtDeleteClick(); }}};
    // Moving the unique_ptr leaves the widget at its address, so the core pointer captured in the
    // callbacks above stays valid.
    out.widget = std::move(w);
    return out;
}

template <class W>
Window coreWindow()
{
    auto w = std::make_unique<W>();
    // Read before the move: within one call the order of evaluating std::move(w) and w->core is
    // not fixed, and w could already be empty.
    TMyListCore* core = w->core;
    return onCore(std::move(w), core);
}

std::string rows(const char* insert, const std::function<std::string(int)>& values)
{
    // Five rows, because the test clicks view rows 0 to 3 and stops early on a grid with fewer
    // than five. values(i) gives the text between the brackets, so i = 1 to 5 yields five
    // statements, each ended by a semicolon.
    std::string sql;
    for (int i = 1; i <= 5; ++i)
        sql += std::string(insert) + " VALUES (" + values(i) + ");";
    return sql;
}

// The requests that count as "sent" when a command is pressed with nothing selected. A method
// missing from this list would go unnoticed, so a new writing command needs its method here.
const char* kWrites[] = {"AA_Delete1", "AA_Update1", "AA_Insert1", "XT_LoginPWD", "XT_RightCopy", "PR_Print", "AA_PostFile"};

void addStyles()
{
    // Puts five styles in the local print store, not on the server, so that case has an empty
    // fixture. The stores and the template folder must exist already; SetUp makes them.
    PrintStyleStore store;
    for (int i = 1; i <= 5; ++i) {
        PrintStyle s;
        s.stylename = QStringLiteral("样式%1").arg(i);
        s.DefaultName = QStringLiteral("产品标签");
        s.PrintFile = QStringLiteral("aa_barcode%1.fr3").arg(i);
        s.curno = i;
        s.qty = 1;
        // A failed ASSERT leaves addStyles alone, not its caller: the window would still open,
        // with fewer styles.
        ASSERT_TRUE(store.insert(s));
        // Each style gets a file at the path the store derives from PrintFile. The QFile closes at
        // the end of each round, which writes the content out before the window opens.
        QFile f(PrintStyleStore::templatePath(s.PrintFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("TEMPLATE");
    }
}

class ListWindows : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        // A fatal failure here keeps the test body from running, so no window opens without its
        // local stores.
        ASSERT_TRUE(MyCreateStores(MySession.AppDir, &err)) << err.toStdString();
        ASSERT_TRUE(MyWriteSampleTemplate(PrintStyleStore::sampleTemplatePath(), &err)) << err.toStdString();
        QDir().mkpath(PrintStyleStore::templateFolder());
        // The registry is one shared instance; it is emptied before the windows register so that
        // entries of an earlier test do not mix with these.
        WindowRegistry::instance().clear();
        MyRegisterCatalogueWindows();
        MyRegisterOrganisationWindows();
        MyRegisterOfficeWindows();
    }
    void TearDown() override
    {
        // Workers end before the registry is emptied. EXPECT rather than ASSERT, so that the
        // clearing happens even after a time-out.
        EXPECT_TRUE(MyWaitWorkers(10000));
        WindowRegistry::instance().clear();
    }
    static int writes(GoodsServer& server)
    {
        // A running total over the server's life, so callers compare two readings: two deletes and
        // one insert since the start give 3.
        int n = 0;
        for (const char* m : kWrites)
            n += int(server.seen(m).size());
        return n;
    }
};

QList<Case> cases()
{
    // Several fixtures set useflag=1 on rows already there and 0 on their own five. A list
    // filtered to a.useflag=0 then shows the new rows without the old ones. Explicit ids such as
    // 101 to 105 keep clear of low existing ones.
    return {
        {"系统字典",
         rows("INSERT INTO aa_texture (name,namecode,defaultflag,useflag)",
              [](int i) { return "'一" + std::to_string(i) + "','Y',0,0"; }),
         [] { return coreWindow<TFrm_AA_BaseList>(); }, "aa_texture", "textureid"},
        {"部门目录",
         rows("INSERT INTO aa_department (parentid,tablecode,name,namecode,levelcode,useflag)",
              [](int i) { return "-1,'D9" + std::to_string(i) + "','一" + std::to_string(i) + "部','YB','9" + std::to_string(i) + "',0"; }),
         [] { return coreWindow<TFrm_Clt_DepartmentList>(); }, "aa_department", "departmentid"},
        {"员工目录",
         "UPDATE aa_staff SET useflag=1 WHERE staffid IN (2,3);"
             + rows("INSERT INTO aa_staff (staffid,tablecode,name,namecode,departmentid,gly_flag,zjy_flag,useflag)",
                    [](int i) { return std::to_string(100 + i) + ",'9" + std::to_string(i) + "','员工" + std::to_string(i) + "','YG',1,0,0,0"; }),
         [] {
             auto w = std::make_unique<TFrm_Clt_StaffList>();
             // Taken before the move for the extra commands below; w itself is empty after onCore.
             TFrm_Clt_StaffList* l = w.get();
             Window out = onCore(std::move(w), l->core);
             out.rowCommands += {{QStringLiteral("图文管理"), [l] { l->N20Click(); }},
                                 {QStringLiteral("重置密码"), [l] { l->N2Click(); }},
                                 {QStringLiteral("复制权限"), [l] { l->N3Click(); }}};
             return out;
         },
         "aa_staff", "staffid"},
        {"客户目录",
         "UPDATE aa_company SET useflag=1;"
             + rows("INSERT INTO aa_company (companyid,tablecode,name,namecode,companytypeid,useflag)",
                    [](int i) { return std::to_string(100 + i) + ",'KH9" + std::to_string(i) + "','客户" + std::to_string(i) + "','KH',1,0"; }),
         [] {
             auto w = std::make_unique<TFrm_Clt_CompanyList>();
             TFrm_Clt_CompanyList* l = w.get();
             Window out = onCore(std::move(w), l->core);
             out.rowCommands += {{QStringLiteral("更新客户类别"), [l] { l->N21Click(); }},
                                 {QStringLiteral("更新停用标志"), [l] { l->N22Click(); }}};
             return out;
         },
         "aa_company", "companyid"},
        {"产品目录",
         "UPDATE aa_goods SET useflag=1;"
             + rows("INSERT INTO aa_goods (goodsid,name,tablecode,goodstypeid,useflag)",
                    [](int i) { return std::to_string(100 + i) + ",'产品" + std::to_string(i) + "','SP9" + std::to_string(i) + "',3,0"; }),
         [] {
             auto w = std::make_unique<TFrm_AA_GoodsList>();
             w->resize(1200, 700);
             TFrm_AA_GoodsList* l = w.get();
             Window out = onCore(std::move(w), l->core);
             // 图文管理 is not among them: it opens for the focused row, ticked or not.
             out.rowCommands += {{QStringLiteral("操作日志"), [l] { l->N5Click(); }},
                                 {QStringLiteral("导出图文"), [l] { l->N26Click(); }},
                                 {QStringLiteral("手工打印"), [l] { l->SpeedButton19Click(); }},
                                 {QStringLiteral("更新产品品牌"), [l] { l->OpenBatchUpdate(3, QStringLiteral("brandid")); }},
                                 {QStringLiteral("更新产品类别"), [l] { l->N20Click(); }}};
             return out;
         },
         "aa_goods", "goodsid"},
        {"内部公告",
         rows("INSERT INTO oa_callboard (title,content,opdate,opid,startdate,enddate,viewcnt,updatetime,updateopid)",
              [](int i) {
                  // Dates are worked out by SQLite when the row is inserted, so the notice is
                  // current on whatever day the test runs: inserted on 1 May, it lasts from 1 May
                  // 00:00:00 to 10 May 23:59:59.
                  return "'公告" + std::to_string(i) + "','内容',datetime('now','localtime'),1,date('now','localtime') || ' 00:00:00',"
                         "date('now','localtime','+9 day') || ' 23:59:59',0,datetime('now','localtime'),1";
              }),
         [] { return coreWindow<TFrm_Clt_CallboardList>(); }, "oa_callboard", "callboardid"},
        {"记事本",
         rows("INSERT INTO oa_note (title,content,opdate,opid,flag,updatetime,updateopid)",
              [](int i) { return "'记事" + std::to_string(i) + "','内容',datetime('now','localtime'),1,1,datetime('now','localtime'),1"; }),
         [] { return coreWindow<TFrm_Clt_NoteList>(); }, "oa_note", "noteid"},
        {"系统日志",
         rows("INSERT INTO xt_log (loginflag,opid,opdate,billcode,opcontent,billid,logflag)",
              [](int i) { return "0,1,datetime('now','localtime'),'','日志" + std::to_string(i) + "',0,9"; }),
         [] {
             Window out = coreWindow<TFrm_Clt_SysLog>();
             out.edit = nullptr;  // a log is never edited
             // Drops 修改, which onCore puts first; 删除 stays and is tested.
             out.rowCommands.removeFirst();
             return out;
         },
         "xt_log", "logid"},
        {"操作日志", "",
         [] {
             // The fixture is empty, yet the test waits for at least one row, so the account set
             // must already supply log entries for this window.
             auto w = std::make_unique<TFrm_Clt_OpLog>();
             w->BillId = 1;
             w->LogFlag = 1;
             TMyListCore* core = w->core;
             Window out = onCore(std::move(w), core);
             out.edit = nullptr;  // read-only: no commands but 导出 and 退出
             out.remove = nullptr;
             out.rowCommands.clear();
             return out;
         }},
        {"打印配置", "",
         [] {
             // Called inside open, after SetUp has created the stores and before the window that
             // lists the styles is built.
             addStyles();
             auto w = std::make_unique<TFrm_PR_PrintCfgList>();
             TFrm_PR_PrintCfgList* l = w.get();
             // core stays null and remove empty here, since this list is not built on TMyListCore;
             // the delete checks, which use core, are therefore skipped.
             Window out;
             out.grid = l->cxGrid1;
             out.keyOf = [l](int v) { return l->FDM_Print.value(l->cxGrid1->sourceRow(v), 0); };
             out.edit = [l]() -> QVariant {
                 QVariant seen;
                 // The hook receives the editor object, so the style is read without looking for a
                 // modal dialog. If the press never reaches the hook, seen stays invalid and the
                 // key comparison fails.
                 l->showEditor = [&](TFrm_PR_PrintCfgEdit1& d) {
                     seen = d.Style.RecID;
                     return false;
                 };
                 l->BitBtn8Click();  // 修改抬头
                 return seen;
             };
             // Every command of the style list takes the focused row alone.
             out.rowCommands = {{QStringLiteral("编辑样式"), [l] { l->BitBtn1Click(); }},
                                {QStringLiteral("修改抬头"), [l] { l->BitBtn8Click(); }},
                                {QStringLiteral("导出样式"), [l] { l->BitBtn4Click(); }},
                                {QStringLiteral("恢复默认样式"), [l] { l->BitBtn9Click(); }},
                                {QStringLiteral("删除样式"), [l] { l->BitBtn7Click(); }},
                                {QStringLiteral("预览样式"), [l] { l->BitBtn6Click(); }},
                                {QStringLiteral("上传样式"), [l] { l->BitBtn5Click(); }}};
             out.widget = std::move(w);
             return out;
         }},
    };
}

TEST_F(ListWindows, CommandsTakeTheRowsTheGridShowsChosen)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new server for each window, so deletions in one case cannot change the rows of the
        // next. Declared before win, it also outlives the window when an iteration ends early.
        GoodsServer server;
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(server.exec(c.fixture)) << c.fixture;
        ASSERT_TRUE(server.login(1, "admin"));
        Window win = c.open();
        vrn::DataGrid* grid = win.grid;
        win.widget->show();
        // Idle workers alone do not prove the load is done, since a finished worker's GUI step can
        // start another, as when the column configuration leads to the load. Hence the wait for an
        // enabled window and rows as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return MyWaitWorkers(10) && win.widget->isEnabled() && grid->rowCount() > 0; }, 10000));
        ASSERT_TRUE(MyWaitWorkers(10000));

        // The load: the first row focused and selected.
        EXPECT_EQ(grid->currentRow(), 0);
        EXPECT_EQ(grid->selectedRows(), QList<int>{0});
        // Too few rows for the clicks below. That is accepted only for a window without an editor;
        // any other has a fixture that did not arrive.
        if (grid->rowCount() < 5) {
            EXPECT_FALSE(win.edit) << "a fixture of five rows or more";
            continue;
        }
        QTableView* cells = grid->mainView();
        QHeaderView* ind = grid->view(vrn::DataGrid::Part::Left)->verticalHeader();
        // Centre of the row's header section, 6 pixels from the left. With unscrolled sections 20
        // high, row 2 gives y = 40 + 10 = 50. Rows count from 0, so box(2) is row 3.
        const auto box = [&](int row) { return QPoint(6, ind->sectionViewportPosition(row) + ind->sectionSize(row) / 2); };
        const auto cell = [&](int row) { return cells->visualRect(cells->model()->index(row, grid->visibleColumnsInOrder().last())).center(); };

        // Row 3's box: ticked beside the load's row, it takes the focus; 修改 opens it.
        QTest::mouseClick(ind->viewport(), Qt::LeftButton, {}, box(2));
        EXPECT_EQ(grid->selectedRows(), (QList<int>{0, 2})) << "a box keeps the rows ticked before";
        EXPECT_EQ(grid->currentRow(), 2);
        if (win.edit) {
            // Rows 0 and 2 are both ticked now, so this shows that the editor follows the focused
            // one and not the first ticked.
            EXPECT_EQ(win.edit(), win.keyOf(2)) << "the editor opens the row ticked";
        }
        ASSERT_TRUE(MyWaitWorkers(10000));

        // Rows 2 and 4 by a click and a Ctrl+click; then again from none ticked (the
        // header box twice) by plain clicks on their boxes: 删除 asks for two rows
        // and removes those two.
        if (win.remove) {
            // A plain click on a cell replaces the selection {0, 2} by {1}; the Ctrl+click then
            // adds row 3.
            QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cell(1));
            QTest::mouseClick(ind->viewport(), Qt::LeftButton, Qt::ControlModifier, box(3));
            ASSERT_EQ(grid->selectedRows(), (QList<int>{1, 3}));
            auto* header = grid->view(vrn::DataGrid::Part::Left)->findChild<QAbstractButton*>();
            ASSERT_TRUE(header);
            for (int i = 0; i < 2; ++i)
                QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(6, header->height() / 2));
            ASSERT_TRUE(grid->selectedRows().isEmpty());
            QTest::mouseClick(ind->viewport(), Qt::LeftButton, {}, box(1));
            QTest::mouseClick(ind->viewport(), Qt::LeftButton, {}, box(3));
            ASSERT_EQ(grid->selectedRows(), (QList<int>{1, 3})) << "the second box keeps the first";
            EXPECT_EQ(grid->currentRow(), 3);
            // Keys are read before the delete, because afterwards the same view rows hold other
            // records.
            const QVariant two = win.keyOf(1), four = win.keyOf(3), three = win.keyOf(2);
            const int rowsBefore = grid->rowCount();
            const QString totalBefore = win.core->P.paged ? win.core->StatusPanel[0]->text() : QString();
            TMyRecordingSink sink;
            sink.setNextAnswer(true);
            win.remove();
            ASSERT_TRUE(MyWaitWorkers(10000));
            ASSERT_FALSE(sink.shown.empty());
            EXPECT_EQ(sink.shown[0].text, "是否确定删除选中的2条记录？");
            // Asks the server's table, not the grid, so a row that merely vanished from the window
            // does not pass as deleted.
            const auto count = [&](const QVariant& k) {
                return server.scalar(std::string("select count(*) from ") + c.table + " where " + c.key + "=" + k.toString().toStdString());
            };
            EXPECT_EQ(count(two), "0");
            EXPECT_EQ(count(four), "0");
            EXPECT_EQ(count(three), "1");
            // A paged list is not topped up from the next page: five rows shown become three.
            EXPECT_EQ(grid->rowCount(), rowsBefore - 2);
            EXPECT_EQ(grid->selectedRows().size(), 1) << "the row that took their place is chosen";
            if (win.core->P.paged) {
                // The number follows the full-width colon: "总记录：7" gives 7, and after two
                // deletions the panel must read "总记录：5".
                const int before = totalBefore.mid(totalBefore.indexOf(QStringLiteral("：")) + 1).toInt();
                EXPECT_EQ(win.core->StatusPanel[0]->text(), QStringLiteral("总记录：%1").arg(before - 2)) << "the total follows";
            }
        }

        // Nothing selected: each command says so before any dialog, and sends nothing.
        grid->clearSelection();
        // The baseline already includes the deletes above, so only what the commands below send
        // can change it.
        const int sent = writes(server);
        for (const auto& [what, press] : win.rowCommands) {
            SCOPED_TRACE(what.toStdString());
            TMyRecordingSink sink;
            bool dialog = false;
            QTimer guard;
            // A modal dialog would hold press() in its own event loop. The timer still fires there
            // and closes it, so an unwanted dialog ends as a failed check and not as a hanging
            // test.
            QObject::connect(&guard, &QTimer::timeout, [&] {
                if (QWidget* m = QApplication::activeModalWidget()) {
                    dialog = true;
                    m->close();
                }
            });
            guard.start(20);
            press();
            ASSERT_TRUE(MyWaitWorkers(10000));
            EXPECT_FALSE(dialog);
            ASSERT_EQ(sink.shown.size(), 1u);
            EXPECT_FALSE(sink.shown[0].question);
            // Only the start is compared, since each command names its own action after it, as in
            // 请先选择要删除的记录！
            EXPECT_TRUE(sink.shown[0].text.startsWith(QStringLiteral("请先选择要"))) << sink.shown[0].text.toStdString();
        }
        EXPECT_EQ(writes(server), sent);
        // The window goes first and its workers are waited for while the server still exists; the
        // server ends with the iteration.
        win.widget.reset();
        ASSERT_TRUE(MyWaitWorkers(10000));
    }
}

} // namespace

// The tree's pop-up menu has a line after 刷新; the paging buttons have blue
// captions, and a button that cannot be pressed is grey.
TEST_F(ListWindows, TreeMenuLineAndBluePagingCaptions)
{
    // The windows are only constructed, neither shown nor loaded: menu and colours must be in
    // place from the constructor on.
    TFrm_Clt_StaffList staff;
    TFrm_Clt_CompanyList customers;
    TFrm_AA_GoodsList goods;
    for (const auto& [name, core] : {std::pair{"员工目录", staff.core}, std::pair{"客户目录", customers.core},
                                     std::pair{"产品目录", goods.core}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(core);
        ASSERT_TRUE(core->TreeView1);
        // With this policy Qt builds the pop-up from the widget's own actions, so the order of
        // actions() checked below is the order of the menu.
        EXPECT_EQ(core->TreeView1->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList menu;
        for (QAction* a : core->TreeView1->actions())
            menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(menu, QStringList({QStringLiteral("刷新"), QStringLiteral("-"), QStringLiteral("展开"), QStringLiteral("收拢")}));
        ASSERT_TRUE(core->SpBtFirst);
        for (QPushButton* b : {core->SpBtFirst, core->SpBtPrior, core->SpBtNext, core->SpBtLast, core->SpBtAll}) {
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_EQ(b->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::blue));
            // Inactive is the palette group of a window without the focus; checked apart, since
            // setting only Active would let the captions change colour when another window is in
            // front.
            EXPECT_EQ(b->palette().color(QPalette::Inactive, QPalette::ButtonText), QColor(Qt::blue));
            // Requires only that a disabled caption is not blue; the exact shade is left open.
            EXPECT_NE(b->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::blue));
        }
    }
}
