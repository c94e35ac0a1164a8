// The product catalogue against the stand-in server: opening, the conditions of
// each kind of load, paging with a category, the scan query, the batch query and
// the batch update with its report, thumbnails, deletes, the openers and closing
// while workers run.
#include "goodsserver.h"
#include "../net/loopbackproxy.h"

#include "catalogue/catalogue.h"
#include "catalogue/goodslist.h"
#include "catalogue/patchedit.h"
#include "catalogue/batchquerydlg.h"

#include "core/dialogs.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/treebuilder.h"
#include "core/settings.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using vrntest::whenModal;

// Encodes an 8 by 8 image of one colour in memory, so that a thumbnail test can serve these bytes
// and compare them one for one with what arrives in the row.
QByteArray smallPng(Qt::GlobalColor colour)
{
    QByteArray png;
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(colour);
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

class Catalogue : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // These are fatal checks: when one fails, SetUp returns and the test body is skipped,
        // while TearDown still runs.
        ASSERT_TRUE(MyCreateStores(MySession.AppDir));
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(server.login(1, "admin"));
        TMySettings s;
        // Price texts in the tests rest on this number of decimals: an inprice shows as "35.50"
        // here and as "35.500" once a test raises it to 3.
        s.point_price = 2;
        s.comma_price = 1;
        MySetSettings(s);
        MyRegisterCatalogueWindows();
    }
    void TearDown() override
    {
        // The window goes first and the workers are waited for next, so registry and settings are
        // cleared only after the wait for background work that might still use them.
        list.reset();
        EXPECT_TRUE(MyWaitWorkers(10000));
        WindowRegistry::instance().clear();
        MySetSettings({});
    }
    // Shows a new catalogue and returns once its first load is complete. A fatal check in this
    // helper ends only the helper, so the calling test still goes on after a failure here.
    void open()
    {
        list = std::make_unique<TFrm_AA_GoodsList>();
        list->resize(1200, 700);
        // The spy is connected before show(), so a loaded signal sent at any point from then on is
        // counted.
        QSignalSpy first(list->core, &TMyListCore::loaded);
        list->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.count() > 0; }, 10000));
        waitLoad();
    }
    // Waits until the window is at rest. Finished workers are not enough: the second wait runs the
    // event loop until the window is enabled again and no thumbnail is pending, so checks made
    // afterwards see the final rows.
    void waitLoad()
    {
        ASSERT_TRUE(MyWaitWorkers(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isEnabled() && !list->thumbnailsPending(); }, 10000));
    }
    vrn::MemTable& rows() { return list->core->FDM_Master1; }
    // The condition of the latest AA_GetPackData, whatever table it asked for. Other tables are
    // read through the same method, so tests that count catalogue loads also compare tablename.
    std::string lastCondition() { return server.last("AA_GetPackData")["condition"]; }
    // Walks the whole tree and returns the first item whose first column equals the name exactly,
    // or null when there is none.
    QTreeWidgetItem* category(const QString& name)
    {
        for (QTreeWidgetItemIterator it(list->core->TreeView1); *it; ++it)
            if ((*it)->text(0) == name)
                return *it;
        return nullptr;
    }
    void clickCategory(const QString& name)
    {
        QTreeWidget* tree = list->core->TreeView1;
        QTreeWidgetItem* item = category(name);
        ASSERT_TRUE(item);
        // visualItemRect gives a place in the viewport, so the item is scrolled into view first;
        // otherwise the click could land outside the visible area.
        tree->scrollToItem(item);
        tree->setCurrentItem(item);
        // The click goes to the viewport, the child widget that receives the mouse events of a
        // tree, and so takes the same path as a click by the operator.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        waitLoad();
    }
    // Ticks these grid rows (0-based, as shown).
    void tick(std::initializer_list<int> viewRows)
    {
        // Clearing first makes the ticked set exactly the rows given, whatever was ticked before.
        list->core->cxGrid1->clearSelection();
        for (int r : viewRows)
            list->core->cxGrid1->setRowSelected(r, true);
    }
    vrntest::GoodsServer server;
    std::unique_ptr<TFrm_AA_GoodsList> list;
};

TEST_F(Catalogue, OpensWithTheConfiguredColumnsAndTheFirstPage)
{
    open();
    EXPECT_EQ(list->windowTitle(), "产品目录");
    const auto b = server.last("AA_GetPackData");
    EXPECT_EQ(b["flag"], 1);
    EXPECT_EQ(b["tablename"], "v_aa_goodslist a");
    EXPECT_EQ(b["sort"], "goodsid asc");
    EXPECT_EQ(b["curpage"], 1);
    // Later conditions are appended to this 1=1 with "and". Stopped products are left out from the
    // start by useflag=0.
    EXPECT_EQ(b["condition"], "1=1 and a.useflag=0");
    const std::string fields = b["fldname"];
    // rfind with position 0 tests for a prefix: the leading columns and their order are fixed
    // here, while the columns after name are left open.
    EXPECT_EQ(fields.rfind("goodsid,picfile,by_filename,printqty,tablecode,name,", 0), 0u) << fields;
    EXPECT_EQ(rows().rowCount(), 35);
    EXPECT_EQ(list->core->StatusPanel[0]->text(), "总记录：35");
    EXPECT_EQ(list->core->StatusPanel[1]->text(), "总页数：1");
    // The code and name stay fixed on the left; "待打印" for a product never printed.
    vrn::DataGrid* g = list->core->cxGrid1;
    EXPECT_EQ(g->viewKind(), vrn::DataGrid::ViewKind::Banded);
    const int code = g->modelColumnOf("tablecode");
    ASSERT_GE(code, 0);
    EXPECT_EQ(g->columnFor(code)->fixed, vrn::FixedKind::Left);
    EXPECT_EQ(g->displayText(0, g->modelColumnOf("printqty")), "待打印");
    EXPECT_EQ(g->displayText(0, g->modelColumnOf("inprice")), "35.50");
    // The tree and the captions came with it; thumbnails only of the three demo products with a picture.
    EXPECT_EQ(list->core->TreeView1->topLevelItem(0)->text(0), "全部");
    // The count is final here because open() has already waited until no thumbnail was pending.
    EXPECT_EQ(server.seen("AA_GetFile").size(), 3u);
    // This is the standard mode: the panel of the simple query is hidden and the second tab can be
    // reached. Switching the radio button reverses both, as the next test checks.
    EXPECT_FALSE(list->GridPanel4->isVisible());
    EXPECT_TRUE(list->PageControl1->isTabVisible(1));
}

TEST_F(Catalogue, ConditionsOfTheQueriesAndPagesOfACategory)
{
    // Pages of four rows make the paging visible with little data: the 5 shirts found below fill 2
    // pages, and the second holds 5 - 4 = 1 row. The value is set before the window opens.
    ASSERT_TRUE(server.exec("update xt_accountset set cfgvalues='4' where cfgkey='pagesize_p'"));
    open();
    // Standard panels: name and use state.
    list->CheckBox[3]->setChecked(true);
    list->Edit2->setText("T恤");
    list->Box_UseFlag->setCurrentIndex(0);
    list->SpeedButton28Click();
    waitLoad();
    EXPECT_EQ(lastCondition(), "1=1 and (a.name like '%T恤%' or a.namecode like '%T恤%')");
    EXPECT_EQ(list->core->DataCount, 5);

    // A tree click sends the whole condition of the mode, so its second page is the same query.
    list->CheckBox[3]->setChecked(false);
    list->Box_UseFlag->setCurrentIndex(1);
    clickCategory("衬衫");
    EXPECT_EQ(lastCondition(), "1=1 and a.useflag=0 and a.levelcode like '0102%'");
    EXPECT_EQ(list->core->DataCount, 5) << "one shirt is stopped";
    EXPECT_EQ(list->core->Paging.PageCount, 2);
    // Paging must repeat the condition of the tree click unchanged; a condition built differently
    // here would page through another set of rows.
    list->core->SpBtNextClick();
    waitLoad();
    EXPECT_EQ(lastCondition(), "1=1 and a.useflag=0 and a.levelcode like '0102%'");
    EXPECT_EQ(rows().rowCount(), 1);
    EXPECT_EQ(list->core->StatusPanel[2]->text(), "当前页：2");

    // The simple query of the other mode, without a reload on switching.
    const size_t loads = server.seen("AA_GetPackData").size();
    list->RadioButton_Simple->click();
    EXPECT_EQ(server.seen("AA_GetPackData").size(), loads);
    EXPECT_TRUE(list->GridPanel4->isVisibleTo(list.get()));
    EXPECT_FALSE(list->PageControl1->isTabVisible(1));
    // Index 6 searches two columns for the text, by_goodsunit or by_unitcode. The category clicked
    // earlier still applies in this mode and is appended as the levelcode clause, whereas the use
    // state of the standard panels is not. The comparison is exact, down to the two spaces after
    // "and".
    list->LB_FixedFlag_EB_Fld->setCurrentIndex(6);
    list->LB_FixedFlag_EE_Condition->setText("双");
    QTest::keyClick(list->LB_FixedFlag_EE_Condition, Qt::Key_Return);
    waitLoad();
    EXPECT_EQ(lastCondition(), "1=1 and  (a.by_goodsunit like '%双%' or a.by_unitcode like '%双%') and a.levelcode like '0102%'");
    EXPECT_EQ(list->core->DataCount, 0);
    // The focus must still be in the text box after the reload, so the operator can type the next
    // query at once.
    EXPECT_EQ(list->focusWidget(), list->LB_FixedFlag_EE_Condition);
}

TEST_F(Catalogue, TheSimpleQueryIsRememberedOnceItsRowsAreShownAndAppliedOnTheNextOpening)
{
    // Remembering the query depends on this setting, which is switched on before the window opens
    // because the remembered values are read during opening.
    TMySettings s = MySettings();
    s.frmquerycfg = 1;
    MySetSettings(s);
    open();
    list->RadioButton_Simple->click();
    clickCategory("衬衫");
    list->LB_FixedFlag_EB_Fld->setCurrentIndex(1);
    list->LB_FixedFlag_EE_Condition->setText("T恤");
    // Drops the requests recorded so far, so the order gathered below starts with the query sent
    // by Return.
    server.forget();
    QTest::keyClick(list->LB_FixedFlag_EE_Condition, Qt::Key_Return);
    waitLoad();
    // The load goes first; the memory follows it, with what the load was built from.
    std::vector<std::string> order;
    // Keeps only the two kinds of request whose order matters. Loads of other tables use
    // AA_GetPackData too and would blur the sequence.
    for (const auto& seen : server.seen())
        if (seen.method == "AA_Frmquerycfg" || (seen.method == "AA_GetPackData" && seen.body["tablename"] == "v_aa_goodslist a"))
            order.push_back(seen.method);
    EXPECT_EQ(order, (std::vector<std::string>{"AA_GetPackData", "AA_Frmquerycfg"}));
    const auto saved = server.last("AA_Frmquerycfg");
    EXPECT_EQ(saved["cfgflag"], 1);
    EXPECT_EQ(saved["tree_id"], vrn::nodeData(category("衬衫")).id);
    EXPECT_EQ(saved["box_index"], 1);
    EXPECT_EQ(saved["edit_content"], "T恤");

    // The next catalogue starts from it: the category, the field and the text.
    list.reset();
    ASSERT_TRUE(MyWaitWorkers(10000));
    server.forget();
    open();
    // The same method reads and saves: cfgflag 0 asks for the remembered query, and 1, seen above,
    // stores it.
    EXPECT_EQ(server.seen("AA_Frmquerycfg").at(0).body["cfgflag"], 0);
    EXPECT_EQ(list->LB_FixedFlag_EB_Fld->currentIndex(), 1);
    EXPECT_EQ(list->LB_FixedFlag_EE_Condition->text(), "T恤");
    ASSERT_TRUE(list->core->TreeView1->currentItem());
    EXPECT_EQ(list->core->TreeView1->currentItem()->text(0), "衬衫");
    // Only the category shapes the first load. The field and the text are filled in but add no
    // clause, because the window opens in the standard mode.
    EXPECT_EQ(lastCondition(), "1=1 and a.useflag=0 and a.levelcode like '0102%'") << "the standard mode, in that category";
}

// A remembered field the list does not have takes the nearest one, so the field
// never shows blank and the next save sends an index the server takes.
// Esc in an open drop-down (a look-up of 查询条件1, the simple query's field
// list) closes the drop-down alone; the catalogue and its query stay, and the
// next Esc closes the catalogue.
TEST_F(Catalogue, EscapeInADropDownClosesItAloneAndKeepsTheQuery)
{
    open();
    // A widget gets the keyboard focus only in the active window, and the setFocus calls below
    // depend on that.
    QApplication::setActiveWindow(list.get());
    // Shared steps for each drop-down: wait for the pop-up, send Esc to it, wait until it is gone,
    // and check that the catalogue is still shown. The name passed in appears in the failure
    // message.
    const auto escapeClosesOnlyThePopup = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
        // As the platform does while a pop-up is open: the key goes to the pop-up's focus.
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
        EXPECT_TRUE(list->isVisible());
    };
    list->PageControl1->setCurrentIndex(1);
    for (vrn::PopupEdit* box : {list->Box_Texture, list->Box_Parea}) {
        box->setFocus();
        box->showPopup();
        // The temporary byte array lives until the end of this full expression, so the pointer
        // stays valid for the whole call.
        escapeClosesOnlyThePopup(box->objectName().toUtf8().constData());
        waitLoad();
    }
    list->RadioButton_Simple->click();
    waitLoad();
    list->LB_FixedFlag_EB_Fld->setCurrentIndex(1);
    list->LB_FixedFlag_EE_Condition->setText("T恤");
    list->LB_FixedFlag_EB_Fld->setFocus();
    list->LB_FixedFlag_EB_Fld->showPopup();
    escapeClosesOnlyThePopup("the simple query's field");
    EXPECT_EQ(list->LB_FixedFlag_EB_Fld->currentIndex(), 1);
    EXPECT_EQ(list->LB_FixedFlag_EE_Condition->text(), "T恤");
    // With no pop-up open, the same key now reaches the catalogue and closes it. The window is
    // hidden but the object still belongs to list, so it can be asked whether it is visible.
    QTest::keyClick(list->LB_FixedFlag_EE_Condition, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
}

TEST_F(Catalogue, TheUpdateDatesAreStoredAsTypedKeyByKey)
{
    open();
    QApplication::setActiveWindow(list.get());
    list->PageControl1->setCurrentIndex(1);
    // The box moves on to the month by itself after four year digits; the typed
    // separator must not then skip the month.
    for (QDateEdit* d : {list->DateTimePicker1, list->DateTimePicker2}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->setFocus();
        // Typing goes into the current section, so each box starts from the year and the ten
        // characters are entered as an operator would type them.
        d->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(d, QStringLiteral("2025-03-07"));
        EXPECT_EQ(d->date(), QDate(2025, 3, 7)) << d->text().toStdString();
    }
}

TEST_F(Catalogue, ARememberedFieldOutOfRangeIsClampedAndSavedAgain)
{
    TMySettings s = MySettings();
    s.frmquerycfg = 1;
    MySetSettings(s);
    // The last field has index 13, so a stored 20 is shown as 13 and a stored -3 as 0. The query
    // that follows must send and store the clamped index, not the one read.
    const struct {
        int stored, shown;
    } cases[] = {{20, 13}, {-3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(server.exec("insert or replace into xt_frmquerycfg(opid,en_frmname,cn_frmname,tree_id,box_index,"
                                "edit_content) values(1,'Frm_AA_GoodsList','产品目录',0," + std::to_string(c.stored)
                                + ",'')"));
        open();
        EXPECT_EQ(list->LB_FixedFlag_EB_Fld->currentIndex(), c.shown);
        // The query has to run in the simple mode, whose field, text and category are what gets
        // remembered.
        list->RadioButton_Simple->click();
        server.forget();
        list->SpeedButton28Click();
        waitLoad();
        // The request and the stored row are waited for separately, so the test does not rely on
        // the row being written by the time the request is recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.seen("AA_Frmquerycfg").empty(); }, 10000));
        EXPECT_EQ(server.last("AA_Frmquerycfg")["box_index"], c.shown);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.scalar("select box_index from xt_frmquerycfg where opid=1") == std::to_string(c.shown); },
            10000));
        // Each case needs a fresh window, because the stored index is applied on opening.
        list.reset();
        ASSERT_TRUE(MyWaitWorkers(10000));
    }
}

// Decimals and separators follow the settings whenever they are reloaded.
TEST_F(Catalogue, NumberFormatsFollowReloadedSettings)
{
    open();
    vrn::DataGrid* g = list->core->cxGrid1;
    const int price = g->modelColumnOf("inprice");
    ASSERT_GE(price, 0);
    ASSERT_EQ(g->displayText(0, price), "35.50");
    TMySettings s = MySettings();
    s.point_price = 3;
    MySetSettings(s);
    // No load runs between the two readings: the value in the row stays the same, and only its
    // display changes from 35.50 to 35.500 once the settings are announced.
    MySettingsApplied();
    EXPECT_EQ(g->displayText(0, price), "35.500");
}

TEST_F(Catalogue, ScanQueryMatchesCodeOrBarcodeAcrossEveryState)
{
    TMyRecordingSink sink;
    open();
    // An empty scan box gives only the prompt. The sink records messages, so the test is not held
    // up by a message window.
    list->Edit1->clear();
    list->Edit1KeyPress();
    EXPECT_EQ(sink.texts(), QStringList{"请扫描或输入编号/条码！"});
    list->Edit1->setText("6901230001840");  // the stopped shirt
    list->Edit1KeyPress();
    waitLoad();
    const auto b = server.last("AA_GetPackData");
    // The scan condition stands alone, without 1=1, use state or category, which is why it finds a
    // stopped product that the normal list leaves out. It is also sent with flag 0, where the
    // opening load sends 1.
    EXPECT_EQ(b["condition"], " (a.tablecode='6901230001840' or a.barcode='6901230001840')");
    EXPECT_EQ(b["flag"], 0);
    EXPECT_EQ(rows().rowCount(), 1);
    EXPECT_EQ(list->Edit1->text(), "") << "found: ready for the next scan";
    EXPECT_FALSE(list->core->SpBtNext->isEnabled());
    // A quote in the scanned text must be doubled inside the SQL string: X'1 is sent as 'X''1' and
    // stays part of the value.
    list->Edit1->setText("X'1");
    list->Edit1KeyPress();
    waitLoad();
    EXPECT_EQ(lastCondition(), " (a.tablecode='X''1' or a.barcode='X''1')");
    EXPECT_EQ(rows().rowCount(), 0);
    // When nothing is found the text is kept for correction, with the cursor at its end: position
    // 3 after the three characters.
    EXPECT_EQ(list->Edit1->text(), "X'1");
    EXPECT_EQ(list->Edit1->cursorPosition(), 3);
    // 刷新 afterwards builds the mode's condition again.
    list->core->N6Click();
    waitLoad();
    EXPECT_EQ(lastCondition(), "1=1 and a.useflag=0");
}

TEST_F(Catalogue, BatchQueryStaysForRefreshUntilTheNextQuery)
{
    open();
    // The handler is set up before the command, because a modal dialog keeps the triggering call
    // from returning until it closes.
    whenModal<TFrm_Clt_BatchQuery1>([](TFrm_Clt_BatchQuery1* d) {
        d->Memo1->setPlainText("SP0001\nSP0012\nnone");
        d->BitBtn4Click();
    });
    list->N25Click();
    waitLoad();
    // Each line of the memo becomes one comparison, joined by "or". The code "none" matches no
    // product, so three codes give 2 rows, and the use state does not limit this first load.
    EXPECT_EQ(lastCondition(), "1=1 and ( a.tablecode='SP0001' or a.tablecode='SP0012' or a.tablecode='none')");
    EXPECT_EQ(rows().rowCount(), 2);
    list->core->N6Click();
    waitLoad();
    // A refresh keeps the codes but adds the standard mode's use state, so one of the two products
    // drops out. A new query then forgets the codes.
    EXPECT_EQ(lastCondition(), "1=1 and ( a.tablecode='SP0001' or a.tablecode='SP0012' or a.tablecode='none') and a.useflag=0");
    EXPECT_EQ(rows().rowCount(), 1);
    list->SpeedButton28Click();
    waitLoad();
    EXPECT_EQ(lastCondition(), "1=1 and a.useflag=0");
}

TEST_F(Catalogue, BatchUpdateWritesEveryTickedRowAndReportsTheRefused)
{
    open();
    // Returning true sends the reply written here in place of the server's own handling, so
    // product 2 is refused and keeps its texture. Returning false lets the server carry out the
    // request as usual.
    server.intercept([](const std::string& method, const nlohmann::ordered_json& b, std::string* reply) {
        if (method == "AA_Update1" && b["condition"] == "goodsid=2") {
            *reply = vrntest::GoodsServer::reply({{"msg", "记录已锁定"}});
            return true;
        }
        return false;
    });
    tick({0, 1, 2});
    const int currentBefore = list->core->cxGrid1->currentRow();
    QString report;
    QObject::connect(list.get(), &TFrm_AA_GoodsList::batchFinished, [&](const QString& r) { report = r; });
    whenModal<TFrm_AA_PatchEdit1>([](TFrm_AA_PatchEdit1* d) {
        // The choices arrive after the dialog is shown, and findText would return -1 before they
        // are there.
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->isFilled(); }, 5000));
        d->BoxGoodsFlag->setCurrentIndex(d->BoxGoodsFlag->findText("真皮"));
        d->BitBtn2Click();
    });
    // Accepting from a zero timer lets this handler return first. The dialog is the timer's
    // context object, so nothing is called if it is already gone.
    whenModal<TFrm_Clt_ShowBillInfo>([](TFrm_Clt_ShowBillInfo* r) { QTimer::singleShot(0, r, &QDialog::accept); });
    server.forget();
    list->BatchActions[1]->trigger();  // 更新产品材质
    waitLoad();
    const auto ups = server.seen("AA_Update1");
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[0].body["condition"], "goodsid=3") << "from the last ticked row to the first";
    EXPECT_EQ(ups[2].body["condition"], "goodsid=1");
    const std::string set = ups[0].body["fldcontent"];
    // Choosing 真皮 writes its id, 3, and not its text. The time after it varies, so only the start
    // is compared.
    EXPECT_EQ(set.rfind("textureid=3,updatetime='", 0), 0u) << set;
    EXPECT_EQ(ups[1].body["fldcontent"], set) << "one time for every row";
    EXPECT_EQ(ups[0].body["checkfld"], "goodsid=0");
    EXPECT_EQ(report, "序号：2：记录已锁定\r\n");
    // In goodsid order: 1 and 3 took the new texture 3, and the refused 2 kept its 1. The walk
    // goes on after a refusal, since product 1 comes after product 2 in it.
    EXPECT_EQ(server.scalar("select group_concat(textureid) from aa_goods where goodsid in (1,2,3) order by goodsid"), "3,1,3");
    // The rows in the window are changed in place, and only those the server accepted; no load is
    // sent, as checked below.
    EXPECT_EQ(rows().text(0, "by_texture"), "真皮");
    EXPECT_EQ(rows().text(1, "by_texture"), "纯棉");
    // The ticked rows stay ticked, for the next command on the same products.
    EXPECT_EQ(list->selectedProducts().size(), 3);
    EXPECT_EQ(list->core->cxGrid1->currentRow(), currentBefore);
    for (const auto& load : server.seen("AA_GetPackData"))
        EXPECT_NE(load.body["tablename"], "v_aa_goodslist a") << "nothing is reloaded";

    // The use flag: 启用 is 0, never null; a flag column becomes false.
    tick({0});
    whenModal<TFrm_AA_PatchEdit1>([](TFrm_AA_PatchEdit1* d) {
        d->BoxGoodsFlag->setCurrentIndex(0);
        d->BitBtn2Click();
    });
    list->BatchActions.last()->trigger();
    waitLoad();
    // The first ten characters are exactly "useflag=0,", the comma included, which rules out both
    // null and a longer number.
    EXPECT_EQ(server.last("AA_Update1")["fldcontent"].get<std::string>().substr(0, 10), "useflag=0,");
    EXPECT_FALSE(rows().value(0, "useflag").toBool());
}

// A batch update whose reply is lost may have been done: the walk stops there,
// the report says the outcome is unknown and why, and the list is read again
// before the report shows, so each row shows what the server holds.
TEST_F(Catalogue, ABatchUpdateWhoseReplyIsLostStopsSaysSoAndShowsWhatTheServerHolds)
{
    using Mode = vrntest::LoopbackProxy::Mode;
    open();
    // The proxy is put between window and server only after opening. The test's own exec and
    // scalar calls go straight to the server and are not affected by a lost reply.
    vrntest::LoopbackProxy proxy(QUrl(MySession.BaseUrl).port());
    MySession.BaseUrl = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    const std::string before = server.scalar("select group_concat(textureid) from aa_goods where goodsid in (1,2) order by goodsid");
    // The walk starts at the last ticked row, so number 3 is the unknown one and 3 - 1 = 2 rows
    // are left untouched. The reason of each case replaces %1.
    const QString lost = "序号：3：保存结果未知：%1，已重新读取数据。\r\n其余2条记录没有更新。\r\n";
    for (const vrntest::LostReply& c : vrntest::lostReplies()) {
        SCOPED_TRACE(c.name);
        const QString expected = lost.arg(QString::fromUtf8(c.reason));
        // Every case starts with product 3 back at texture 1 and the list read again; otherwise
        // the success of an earlier case would hide a failure in this one.
        ASSERT_TRUE(server.exec("update aa_goods set textureid=1 where goodsid=3"));
        list->core->N6Click();
        waitLoad();
        ASSERT_TRUE(rows().locate("goodsid", 3));
        ASSERT_EQ(rows().text(rows().currentRow(), "by_texture"), "纯棉");
        tick({0, 1, 2});
        proxy.setMode(c.mode, 1, "/AA_Update1/");
        // The held reply is ended by the client's own timeout, cut to one second so that it falls
        // well inside the 15 seconds waited below. The normal value is set again after the report.
        vrn::HttpClient::setDefaultResponseTimeout(c.mode == Mode::Hold ? 1000 : 30000);
        QString report, shown;
        // The list is given as the receiver so that the disconnect below can find this connection.
        // Without it, a later case would still call this lambda, whose captured strings ended with
        // their loop pass.
        QObject::connect(list.get(), &TFrm_AA_GoodsList::batchFinished, list.get(), [&](const QString& r) { report = r; });
        whenModal<TFrm_AA_PatchEdit1>([](TFrm_AA_PatchEdit1* d) {
            EXPECT_TRUE(QTest::qWaitFor([d] { return d->isFilled(); }, 5000));
            d->BoxGoodsFlag->setCurrentIndex(d->BoxGoodsFlag->findText("真皮"));
            d->BitBtn2Click();
        });
        whenModal<TFrm_Clt_ShowBillInfo>([&](TFrm_Clt_ShowBillInfo* r) {
            shown = r->Memo1->toPlainText();
            QTimer::singleShot(0, r, &QDialog::accept);
        });
        server.forget();
        list->BatchActions[1]->trigger();  // 更新产品材质
        // The report text is the sign that the walk has ended, since it is shown after the list
        // has been read again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 15000));
        waitLoad();
        vrn::HttpClient::setDefaultResponseTimeout(30000);
        QObject::disconnect(list.get(), &TFrm_AA_GoodsList::batchFinished, list.get(), nullptr);
        EXPECT_EQ(report, expected);
        // The text box gives its lines back with plain \n, so the expected \r\n is converted
        // before comparing.
        EXPECT_EQ(shown.trimmed(), QString(expected).replace("\r\n", "\n").trimmed()) << "shown over the rows read again";
        EXPECT_EQ(server.seen("AA_Update1").size(), 1u) << "the walk stops at the unknown one";
        EXPECT_EQ(server.scalar("select textureid from aa_goods where goodsid=3"), "3") << "the server did it";
        EXPECT_EQ(server.scalar("select group_concat(textureid) from aa_goods where goodsid in (1,2) order by goodsid"),
                  before);
        // Read again: the row shows what the server holds.
        bool reloaded = false;
        for (const auto& load : server.seen("AA_GetPackData"))
            reloaded = reloaded || load.body["tablename"] == "v_aa_goodslist a";
        EXPECT_TRUE(reloaded);
        // Rows are found by goodsid and not by position, since the list was read again. locate
        // makes the found row current, which the next line relies on.
        ASSERT_TRUE(rows().locate("goodsid", 3));
        EXPECT_EQ(rows().text(rows().currentRow(), "by_texture"), "真皮");
    }
}

// The empty entry is preselected and 确定 is the default: one Enter would empty
// the brand of every ticked product. It is asked first, with the count and the column.
TEST_F(Catalogue, BatchClearAsksWithTheCountAndTheColumn)
{
    open();
    tick({0, 1});
    TMyRecordingSink sink;  // answers No
    // Waits until the dialog is filled and enabled, then sends a single Return to the dialog
    // itself, so that its default button acts on the preselected empty entry.
    const auto enterOnTheEmptyEntry = [](TFrm_AA_PatchEdit1* d) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->isFilled() && d->isEnabled(); }, 5000));
        EXPECT_EQ(d->BoxGoodsFlag->currentText(), "");
        QTest::keyClick(d, Qt::Key_Return);
        if (d->isVisible())
            d->reject();  // the test fails below instead of waiting here
    };
    // The command is looked up by its caption, so the test does not depend on its place in the
    // menu.
    QAction* brand = nullptr;
    for (QAction* a : list->BatchActions)
        if (a->text() == "更新产品品牌")
            brand = a;
    ASSERT_TRUE(brand);
    server.forget();
    whenModal<TFrm_AA_PatchEdit1>(enterOnTheEmptyEntry);
    brand->trigger();
    waitLoad();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(sink.shown[0].question);
    EXPECT_EQ(sink.shown[0].text, "是否确定清空选中的2条记录的品牌？");
    EXPECT_FALSE(sink.shown[0].defaultYes) << "是 empties the column";
    EXPECT_TRUE(server.seen("AA_Update1").empty()) << "No sends nothing";
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where goodsid in (1,2) and brandid is null"), "0");

    // The same steps with the answer turned to yes, so the question alone decides whether anything
    // is sent.
    sink.setNextAnswer(true);
    whenModal<TFrm_AA_PatchEdit1>(enterOnTheEmptyEntry);
    brand->trigger();
    waitLoad();
    const auto ups = server.seen("AA_Update1");
    ASSERT_EQ(ups.size(), 2u);
    // Clearing writes null and not 0, unlike the use state, where the first entry is a real value.
    EXPECT_EQ(ups[0].body["fldcontent"].get<std::string>().rfind("brandid=null,", 0), 0u);
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where goodsid in (1,2) and brandid is null"), "2");
}

TEST_F(Catalogue, ThumbnailsOfTheRowsWithPicturesOnly)
{
    // The pictures are replaced by three known ones, so the number of fetches and their order can
    // be predicted.
    ASSERT_TRUE(server.exec("delete from aa_picfile"));
    ASSERT_TRUE(server.exec("insert into aa_picfile(referbilltype,refermasterid,referdetailid,defaultflag,filename,showflag)"
                            " values(0,1,1,1,'a.png',1),(0,2,2,1,'bad.png',1),(0,3,3,1,'c.png',1)"));
    const QByteArray png = smallPng(Qt::red);
    server.intercept([png](const std::string& method, const nlohmann::ordered_json& b, std::string* reply) {
        if (method != "AA_GetFile")
            return false;
        // A thumbnail is asked for by the file name with "s_" in front: a.png is fetched as
        // s_a.png. The middle one gets a reply that cannot be parsed, to show that the pass goes
        // on.
        if (b["fileuid"] == "s_bad.png") {
            *reply = "not json";
            return true;
        }
        *reply = vrntest::GoodsServer::reply({{"filecontent", vrn::base64Encode(png).toStdString()}});
        return true;
    });
    open();
    const auto gets = server.seen("AA_GetFile");
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[0].body["fileflag"], "1");
    EXPECT_EQ(gets[0].body["fileuid"], "s_a.png");
    EXPECT_EQ(rows().value(0, "picfile").toByteArray(), png);
    EXPECT_TRUE(rows().value(1, "picfile").isNull()) << "its picture failed";
    EXPECT_EQ(rows().value(2, "picfile").toByteArray(), png) << "the one after a failure still comes";
    // Thumbnails are written into the rows without counting as edits; otherwise merely showing the
    // list would leave changes to be saved.
    EXPECT_FALSE(rows().hasPendingChanges());
}

TEST_F(Catalogue, ANewLoadStopsTheThumbnailsOfTheRowsItReplaced)
{
    ASSERT_TRUE(server.exec("delete from aa_picfile"));
    ASSERT_TRUE(server.exec("insert into aa_picfile(referbilltype,refermasterid,referdetailid,defaultflag,filename,showflag)"
                            " values(0,1,1,1,'a.png',1),(0,2,2,1,'b.png',1),(0,3,3,1,'c.png',1)"));
    const QByteArray png = smallPng(Qt::blue);
    server.intercept([png](const std::string& method, const nlohmann::ordered_json&, std::string* reply) {
        if (method != "AA_GetFile")
            return false;
        *reply = vrntest::GoodsServer::reply({{"filecontent", vrn::base64Encode(png).toStdString()}});
        return true;
    });
    server.hold("AA_GetFile");
    // open() cannot be used here: it waits until no thumbnail is pending, which cannot happen
    // while the server holds AA_GetFile.
    list = std::make_unique<TFrm_AA_GoodsList>();
    QSignalSpy loads(list->core, &TMyListCore::loaded);
    list->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.seen("AA_GetFile").size() == 1; }, 10000));
    // While the first thumbnail is on its way, the rows are loaded again.
    list->SpeedButton28Click();
    // Two fetches are now held: the first of the older pass and the first of the newer one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() >= 2 && server.seen("AA_GetFile").size() == 2; }, 10000));
    server.release();
    waitLoad();
    // One picture from the older pass and three from the newer one make 4. Had the older pass run
    // to its end, there would be 3 + 3 = 6.
    EXPECT_EQ(server.seen("AA_GetFile").size(), 4u) << "the older pass ends with the picture it was fetching";
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(rows().value(r, "picfile").toByteArray(), png) << r;
    EXPECT_FALSE(rows().hasPendingChanges());
}

TEST_F(Catalogue, DeleteRemovesTheAcceptedRowsAndReportsTheRefused)
{
    TMyRecordingSink sink;
    open();
    server.intercept([](const std::string& method, const nlohmann::ordered_json& b, std::string* reply) {
        if (method == "AA_Delete1" && b["condition"] == "goodsid=2") {
            *reply = vrntest::GoodsServer::reply({{"msg", "该产品已被使用，不能删除！"}});
            return true;
        }
        return false;
    });
    tick({0, 1});
    // The sink answers No unless told otherwise, and the delete asks before it starts.
    sink.setNextAnswer(true);
    whenModal<TFrm_Clt_ShowBillInfo>([](TFrm_Clt_ShowBillInfo* r) {
        EXPECT_EQ(r->Memo1->toPlainText().trimmed(), "序号2：该产品已被使用，不能删除！");
        QTimer::singleShot(0, r, &QDialog::accept);
    });
    list->core->SpBtDeleteClick();
    // The reload after the report: the deleted row gone, the refused one kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.seen("AA_Delete1").size() == 2 && rows().rowCount() == 34; }, 10000));
    waitLoad();
    const auto dels = server.seen("AA_Delete1");
    ASSERT_EQ(dels.size(), 2u);
    EXPECT_EQ(dels[0].body["tbname"], "aa_goods");
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where goodsid in (1,2)"), "1");
    EXPECT_EQ(rows().rowCount(), 34);
    // Product 1 is gone, so the refused product 2 has moved up to the first row.
    EXPECT_EQ(rows().value(0, "goodsid").toInt(), 2);
}

TEST_F(Catalogue, OpenersAndTheirRights)
{
    QVariantMap pics, log;
    QWidget* picsOwner = nullptr;
    WindowRegistry::instance().registerFactory("TFrm_Clt_PicFile1", [&](QWidget* p, const QVariantMap& a) -> QWidget* {
        pics = a;
        picsOwner = p;
        auto* d = new QDialog(p);
        QTimer::singleShot(0, d, &QDialog::accept);
        return d;
    });
    WindowRegistry::instance().registerFactory("TFrm_Clt_OpLog", [&](QWidget* p, const QVariantMap& a) -> QWidget* {
        log = a;
        auto* d = new QDialog(p);
        QTimer::singleShot(0, d, &QDialog::accept);
        return d;
    });
    TMyRecordingSink sink;
    open();
    // The second row is product 2. Both ids of the picture manager and the bill id of the log must
    // carry it.
    list->core->cxGrid1->setCurrentRow(1);
    list->SpdOperatorClick();
    EXPECT_EQ(pics.value("ReferBillType").toInt(), 0);
    EXPECT_EQ(pics.value("ReferMasterId").toInt(), 2);
    EXPECT_EQ(pics.value("ReferDetailId").toInt(), 2);
    EXPECT_EQ(picsOwner, list.get()) << "the catalogue owns its picture manager";
    list->N5Click();
    EXPECT_EQ(log.value("BillId").toInt(), 2);
    EXPECT_EQ(log.value("LogFlag").toInt(), 1);

    // Rows listed, none ticked (the header box cleared them): the manager opens
    // for the focused row, without a word.
    pics.clear();
    list->core->cxGrid1->setCurrentRow(2);
    list->core->cxGrid1->clearSelection();
    ASSERT_TRUE(list->core->cxGrid1->selectedRows().isEmpty());
    ASSERT_EQ(list->core->cxGrid1->currentRow(), 2);
    list->SpdOperatorClick();
    // The focused row is a position in the grid, so sourceRow turns it into the row of the table
    // before the goodsid is read.
    EXPECT_EQ(pics.value("ReferMasterId").toInt(),
              rows().value(list->core->cxGrid1->sourceRow(2), "goodsid").toInt());
    EXPECT_TRUE(sink.texts().isEmpty()) << sink.texts().join("|").toStdString();

    // An operator without the picture right is refused before the manager opens.
    pics.clear();
    // The session changes while the window is open, so the refusals below show that the rights are
    // looked up at the click and not once at opening.
    MySession.rightname = "操作员";
    MySession.rightdetail = "0100902";
    list->SpdOperatorClick();
    EXPECT_TRUE(pics.isEmpty());
    list->SpeedButton1Click();
    ASSERT_EQ(sink.texts().size(), 2);
    EXPECT_EQ(sink.texts()[0], "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->产品图文中添加【浏览】权限！");
    EXPECT_EQ(sink.texts()[1], "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品目录中添加【打印】权限！");

    // An empty list: the manager opens for nothing and nothing is said, not even the right.
    list->Edit1->setText("X'1");
    // This scan matches no product and leaves the list empty.
    list->Edit1KeyPress();
    waitLoad();
    ASSERT_EQ(rows().rowCount(), 0);
    // The operator still lacks the right, so an unchanged message count shows that an empty list
    // is noticed before the right is checked.
    const int said = sink.texts().size();
    list->SpdOperatorClick();
    EXPECT_TRUE(pics.isEmpty());
    EXPECT_EQ(sink.texts().size(), said) << sink.texts().join("|").toStdString();
}

TEST_F(Catalogue, ClosingWhileTheTreeAndLabelsLoadTouchesNothing)
{
    server.hold("AA_GetPackData");
    const size_t before = server.seen("AA_GetPackData").size();
    // Created directly instead of through open(), which would wait for a load that the server is
    // holding back.
    list = std::make_unique<TFrm_AA_GoodsList>();
    list->show();
    // Closed with a load's request held at the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.seen("AA_GetPackData").size() > before; }, 10000));
    // The window is destroyed while its request is still unanswered. After the release the worker
    // gets its reply with no window left, and the wait checks that it still comes to an end.
    list.reset();
    server.release();
    EXPECT_TRUE(MyWaitWorkers(10000));
}

} // namespace
