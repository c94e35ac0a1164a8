// System and personal settings: the numbering example and the normalisation
// rules, the AA_EditBill body, the minutes and channel rules, the saves.
#include "../patterns/standin.h"
#include "../core/testenv.h"

#include "core/messages.h"
#include "core/worker.h"
#include "office/mycfg.h"
#include "core/request/savelists.h"
#include "office/officetext.h"
#include "office/syscfg.h"
#include "office/syscfgrules.h"
#include "platform/widgets/datagrid.h"
#include "tests/support/waituntil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

namespace {

TEST(Numbering, ExampleOfEachRuleOnTheSixthOfMay)
{
    // Year, month and day all differ, and month and day need a leading zero, so a swapped part or
    // a lost zero shows in the example.
    const QDate day(2024, 5, 6);
    const struct {
        const char* codetype;
        const char* separator;
        // Says whether the separator also stands between the parts of the date. With 年月 and "-",
        // false gives XS-202405-0001: the dashes around the date stay, only the inner one goes.
        bool dateSep;
        const char* example;
    } cases[] = {
        {"年月", "-", true, "XS-2024-05-0001"}, {"年月", "-", false, "XS-202405-0001"},
        {"年", "-", true, "XS-2024-0001"},      {"月年", "-", true, "XS-05-2024-0001"},
        {"年月日", "", true, "XS2024050601"},   {"月日年", ".", true, "XS.05.06.2024.0001"},
        {"自定义", "-", true, "XS-0001"},        {"年月", "", true, "XS2024050001"},
    };
    for (const auto& c : cases) {
        // 年月日 is given the two-digit start number 01, so its example ends in 01; the other types
        // get 0001.
        TMyBillRule r{QStringLiteral("XS"), QString::fromUtf8(c.codetype), QString::fromUtf8(c.separator),
                      QString::fromUtf8(std::string(c.codetype) == "年月日" ? "01" : "0001"), c.dateSep};
        EXPECT_EQ(MyNormaliseBillRule(r, day), QString::fromUtf8(c.example)) << c.codetype << c.separator;
    }
}

TEST(Numbering, UnknownChoicesAndYesNoSettingsAreNormalised)
{
    TMyBillRule r{QStringLiteral("XS"), QStringLiteral("季"), QStringLiteral("-"), QStringLiteral("1"), true};
    // The rule is rewritten in place as well as turned into an example. 季 is no known choice and
    // becomes 自定义, which has no date part, and start number 1 is padded to 0001, hence XS-0001
    // even though the date separator is on.
    EXPECT_EQ(MyNormaliseBillRule(r, QDate(2024, 5, 6)), "XS-0001");
    EXPECT_EQ(r.codetype, "自定义");
    EXPECT_EQ(r.startno, "0001");
    // Only a remark with exactly this yes/no wording, three spaces included, forces the value: 0
    // stays 0, while 2 and an empty text become 1. With a single space in the remark the same 2 is
    // stored untouched, as is free text under an ordinary setting.
    const struct {
        const char* remark;
        const char* value;
        const char* stored;
    } cases[] = {{"1---是   0---否", "2", "1"}, {"1---是   0---否", "", "1"}, {"1---是   0---否", "0", "0"},
                 {"1---是   0---否", "1", "1"}, {"1---是 0---否", "2", "2"},  {"每页记录数", "abc", "abc"},
                 {"每页记录数", "", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(MySettingValue(QString::fromUtf8(c.remark), QString::fromUtf8(c.value)), QString::fromUtf8(c.stored))
            << c.remark << "/" << c.value;
}

TEST(PersonalRules, MinutesAndAssignments)
{
    // Whatever is not a whole number from 0 up within the int range falls back to 0, a leading
    // space included. "+3" is accepted: the field goes on showing the sign, but the number sent is
    // 3.
    const struct {
        const char* typed;
        const char* shown;
        int sent;
    } cases[] = {{"-5", "0", 0}, {"abc", "0", 0}, {"", "0", 0}, {"7", "7", 7}, {"+3", "+3", 3},
                 {"1.5", "0", 0}, {"99999999999", "0", 0}, {" 7", "0", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MyMinutesText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown)) << c.typed;
        // The number is worked out from the typed text, not from the corrected one, so both
        // functions have to reject the same input on their own.
        EXPECT_EQ(MyMinutesValue(QString::fromUtf8(c.typed)), c.sent) << c.typed;
    }
    EXPECT_EQ(MyMyCfgAssignments(10, 2), "idlemin=10,printwayid=2");
    // Zero means different things in the two columns: no minutes is a real 0, while no channel is
    // stored as null.
    EXPECT_EQ(MyMyCfgAssignments(0, 0), "idlemin=0,printwayid=null");
}

// Gives the system settings window an administrator session, a fixed day and two small tables. One
// numbering rule has a date part and one has none, so a test can pick the row whose example
// depends on the clock.
class Settings : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("系统管理员权限");
        MySession.rightdetail.clear();
        MySession.accountid = 1;
        MySession.opid = 1;
        // The numbering examples are built from the current date. With the clock held at May 2024,
        // SP2024050001 can be expected literally.
        MySetNowClock([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); });
        server.run("create table xt_accountset(accountsetid INTEGER primary key autoincrement, cfgkey TEXT, name TEXT,"
                   " cfgvalues TEXT, remark TEXT, typeflag INTEGER)");
        // The third row has typeflag 1 and must not reach the grid, which is why the load is
        // expected to give two rows, not three.
        server.run("insert into xt_accountset(cfgkey,name,cfgvalues,remark,typeflag) values"
                   "('printpreview','打印前预览','1','1---是   0---否',0),('pagesize_p','每页记录数','50','分页',0),"
                   "('hidden','内部','x','1---是   0---否',1)");
        server.run("create table xt_billconfig(billconfigid INTEGER primary key autoincrement, billid INTEGER,"
                   " billtype TEXT, billmark TEXT, codetype TEXT, separator TEXT, startno TEXT, dateseparator BOOLEAN,"
                   " notype BOOLEAN, departmentlimit BOOLEAN, example TEXT)");
        // The stored SP example is from January while the clock stands in May, so a rebuilt
        // example can be told from the loaded one.
        server.run("insert into xt_billconfig(billid,billtype,billmark,codetype,separator,startno,dateseparator,notype,"
                   "departmentlimit,example) values(1,'产品编号','SP','年月','-','0001',1,0,0,'SP-2024-01-0001'),"
                   "(2,'客户编号','KH','自定义','','0001',0,0,0,'KH0001')");
    }
    // The clock function is process-wide; handing back an empty one keeps the fixed time out of
    // tests that run later.
    void TearDown() override { MySetNowClock({}); }
    // ASSERT_TRUE leaves only this helper: after a timeout the test is marked as failed, but its
    // next lines still run.
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }
    // Sets a cell as the grid's editor stores it.
    static void edit(vrn::MemTableModel* m, int row, const char* col, const QVariant& v)
    {
        // Going through setData lets the window react as it does to a user: the value is
        // normalised and the numbering example rebuilt before the test reads them back.
        ASSERT_TRUE(m->setData(m->index(row, m->table()->columnIndex(QString::fromLatin1(col))), v));
    }
    // Collects the messages shown to the user, for texts(). As a member it is in place before a
    // test builds its window.
    TMyRecordingSink sink;
    vrntest::StandIn server;
};

TEST_F(Settings, LoadsBothTablesAndSavesTheChangedRowsInOneRequest)
{
    // An empty msg is the server's success. Any text in it is a refusal, which is shown to the
    // user and leaves the window open.
    server.answer("AA_EditBill", {{"msg", ""}});
    TFrm_Clt_SysCfg w;
    w.show();
    wait();
    const auto loads = server.seen("AA_GetPackData");
    ASSERT_EQ(loads.size(), 2u);
    std::set<std::string> asked;
    for (const auto& l : loads)
        asked.insert(l.body["tablename"].get<std::string>() + "|" + l.body["sort"].get<std::string>() + "|"
                     + l.body["condition"].get<std::string>());
    // Comparing sets keeps the test independent of which of the two loads reached the server
    // first.
    EXPECT_EQ(asked, (std::set<std::string>{"xt_accountset|remark asc,cfgkey asc|typeflag=0",
                                            "xt_billconfig|billconfigid asc|"}));
    ASSERT_EQ(w.FDM_Master1.rowCount(), 2);
    ASSERT_EQ(w.FDM_Master2.rowCount(), 2);
    EXPECT_EQ(w.PageControl1->tabText(0), "功能设置");
    EXPECT_EQ(w.PageControl1->tabText(1), "编号设置");
    // Only the value is editable in the settings grid.
    const int name = w.FDM_Master1.columnIndex("name");
    EXPECT_FALSE(w.DS_Master1->flags(w.DS_Master1->index(0, name)) & Qt::ItemIsEditable);

    // A yes/no setting emptied is stored as 1; the product numbering loses its separator.
    const int preview = w.FDM_Master1.text(0, "cfgkey") == "printpreview" ? 0 : 1;
    edit(w.DS_Master1, preview, "cfgvalues", QString());
    EXPECT_EQ(w.FDM_Master1.text(preview, "cfgvalues"), "1");
    // The row was loaded with 1, so the 1 forced by the emptied cell is no real change; 0 is the
    // value that must turn up in the request.
    edit(w.DS_Master1, preview, "cfgvalues", QStringLiteral("0"));
    edit(w.DS_Master2, 0, "separator", QString());
    // With an empty separator nothing stands between the parts, although dateseparator is still
    // on: SP, 202405, 0001.
    EXPECT_EQ(w.FDM_Master2.text(0, "example"), "SP2024050001");
    w.BitBtn4Click();
    wait();
    const auto saves = server.seen("AA_EditBill");
    ASSERT_EQ(saves.size(), 1u);
    const int settingsId = w.FDM_Master1.value(preview, "accountsetid").toInt();
    // The bodies are compared as dumped text and ordered_json keeps the order of insertion, so the
    // keys added below must follow the order in which the window writes them.
    ordered_json expected = ordered_json::parse(R"({"loginflag":"0","accountid":1,"opid":1,"modalflag":"100",)"
                                                R"("billflag":"0","updateflag":"0","tbid":"0","masterpk":"",)"
                                                R"("masterfldname":"","masterfldcontent":"","passflag":"0","tbcnt":"2",)"
                                                R"("picfilecnt":"0","billid":"","detailtbname0":"xt_accountset",)"
                                                R"("insertcnt0":0,"editcnt0":1})");
    const std::string self0 = "accountsetid=" + std::to_string(settingsId);
    // An edited row is sent as four texts: the assignments of all columns but the key, unchanged
    // ones included, then the row's own condition, a condition on id 0, and the own condition
    // again.
    expected["editdata0"] = {"cfgkey='printpreview',name='打印前预览',cfgvalues='0',remark='1---是   0---否',typeflag=0",
                             self0, "accountsetid=0", self0};
    expected["delcnt0"] = 0;
    expected["detailtbname1"] = "xt_billconfig";
    expected["insertcnt1"] = 0;
    expected["editcnt1"] = 1;
    // The number in editdata1 counts edited rows through the whole request, whereas the one in
    // detailtbname1 counts tables. They agree here only because each table has one edit. The
    // rebuilt example travels with the row.
    expected["editdata1"] = {"billid=1,billtype='产品编号',billmark='SP',codetype='年月',separator='',startno='0001',"
                             "dateseparator=1,notype=0,departmentlimit=0,example='SP2024050001'",
                             "billconfigid=1", "billconfigid=0", "billconfigid=1"};
    expected["delcnt1"] = 0;
    EXPECT_EQ(saves[0].body.dump(), expected.dump());
    EXPECT_EQ(w.Saved, 1);
    EXPECT_EQ(w.property("Saved").toInt(), 1);
    // The window may close a little after the worker has finished, so its visibility is polled.
    QTRY_VERIFY(!w.isVisible());
}

TEST_F(Settings, ARefusedSaveKeepsTheEditsAndSendsThemAgain)
{
    server.answer("AA_EditBill", {{"msg", "操作被阻止！此功能只有管理员才能使用！"}});
    TFrm_Clt_SysCfg w;
    w.show();
    wait();
    // Nothing changed: both details, every count 0.
    w.BitBtn4Click();
    wait();
    auto body = server.seen("AA_EditBill").back().body;
    EXPECT_EQ(body["tbcnt"], "2");
    // A save without changes is still sent, and its counts must be there as the number 0, not left
    // out.
    for (const char* k : {"insertcnt0", "editcnt0", "delcnt0", "insertcnt1", "editcnt1", "delcnt1"})
        EXPECT_EQ(body[k], 0) << k;
    EXPECT_EQ(sink.texts().back(), "操作被阻止！此功能只有管理员才能使用！");

    edit(w.DS_Master2, 1, "billmark", QStringLiteral("KC"));
    // The second pass shows that a refusal does not mark the row as saved; otherwise editcnt1
    // would be 0 on the second click.
    for (int i = 0; i < 2; ++i) {
        w.BitBtn4Click();
        wait();
        body = server.seen("AA_EditBill").back().body;
        EXPECT_EQ(body["editcnt0"], 0);
        EXPECT_EQ(body["editcnt1"], 1);
        // The running number restarts with each request.
        ASSERT_TRUE(body.contains("editdata0"));
        // The edit belongs to the second table, yet it is found under editdata0, because the first
        // table has no edited row to take that number.
        EXPECT_EQ(body["editdata0"][1], "billconfigid=2");
        EXPECT_FALSE(body.contains("editdata1"));
    }
    EXPECT_EQ(w.Saved, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.FDM_Master2.text(1, "billmark"), "KC");

    // A dead server is a failure, not a success.
    server.unanswer("AA_EditBill");
    // This reply has no msg at all. It must not be taken for the empty msg of a success.
    server.answer("AA_EditBill", ordered_json::object());
    w.BitBtn4Click();
    wait();
    EXPECT_EQ(sink.texts().back(), "保存失败！");
    EXPECT_EQ(w.Saved, 0);
}

TEST_F(Settings, TypedChoicesAreCommittedByTheSaveAndNormalised)
{
    server.answer("AA_EditBill", {{"msg", ""}});
    TFrm_Clt_SysCfg w;
    w.show();
    wait();
    // The numbering grid is on the second page, which has to be in front before a cell editor can
    // be opened and used.
    w.PageControl1->setCurrentIndex(1);
    QTableView* v = w.cxGrid2->mainView();
    const QModelIndex cell = v->model()->index(1, w.FDM_Master2.columnIndex("codetype"));
    v->setCurrentIndex(cell);
    v->edit(cell);
    auto* combo = v->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->count(), 6);
    combo->setEditText(QStringLiteral("季"));
    // The text 季 is so far only in the open editor. The save has to commit that editor before it
    // collects the changes, or the typed text would be lost.
    w.BitBtn4Click();  // no Enter, no focus change
    wait();
    EXPECT_EQ(w.FDM_Master2.text(1, "codetype"), "自定义");
    const auto body = server.seen("AA_EditBill").back().body;
    // The type ends as 自定义, just as it was loaded, and the row still counts as edited.
    EXPECT_EQ(body["editcnt1"], 1);
    EXPECT_NE(body["editdata0"][0].get<std::string>().find("codetype='自定义'"), std::string::npos);
}

// Typing into a drop-down cell replaces its text, as typing into any cell does, and
// its list opens on the value the cell holds.
TEST_F(Settings, ADropDownCellOpensOnItsValueAndWhatIsTypedReplacesIt)
{
    TFrm_Clt_SysCfg w;
    w.show();
    wait();
    w.PageControl1->setCurrentIndex(1);
    QTableView* v = w.cxGrid2->mainView();
    // The SP rule holds 年月 and "-", each second in its list, while the KH rule holds 自定义, last of
    // six, and an empty separator, which is the first entry.
    const struct {
        int row;
        const char* column;
        int listRow;   // the cell's value in the editor's list
    } cells[] = {{0, "codetype", 1}, {1, "codetype", 5}, {0, "separator", 1}, {1, "separator", 0}, {0, "startno", 2}};
    for (const auto& c : cells) {
        SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.row));
        const QModelIndex cell = v->model()->index(c.row, w.FDM_Master2.columnIndex(QString::fromLatin1(c.column)));
        v->setCurrentIndex(cell);
        v->edit(cell);
        auto* combo = v->findChild<QComboBox*>();
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->currentIndex(), c.listRow);
        // The whole text is selected when the editor opens; this is what makes the next key
        // replace it instead of adding to it.
        EXPECT_EQ(combo->lineEdit()->selectedText(), combo->currentText());
        combo->showPopup();
        EXPECT_EQ(combo->view()->currentIndex().row(), c.listRow);
        combo->hidePopup();
        QTest::keyClick(combo, Qt::Key_Escape);
        // The view does not delete a closed editor at once. Without this wait the next findChild
        // could return the old combo box.
        EXPECT_TRUE(vrntest::waitUntil([&] { return !v->findChild<QComboBox*>(); }));
    }

    // 年月 typed over 自定义, a key at a time, the first key opening the editor.
    const QModelIndex cell = v->model()->index(1, w.FDM_Master2.columnIndex("codetype"));
    v->setCurrentIndex(cell);
    w.activateWindow();
    v->setFocus();
    for (const QString& key : {QStringLiteral("年"), QStringLiteral("月")}) {
        // Looked up again for each key: 年 finds no editor and goes to the grid, which opens one,
        // and 月 then goes to that combo box.
        QWidget* combo = v->findChild<QComboBox*>();
        QWidget* to = combo ? combo : static_cast<QWidget*>(v);
        // The event has text but no key code, since these characters have no key of their own.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(to, &press);
    }
    auto* combo = v->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentText(), "年月");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.FDM_Master2.text(1, "codetype"), "年月");
    // The KH rule has no separator, so the new type gives KH, 202405 and 0001 in one run.
    EXPECT_EQ(w.FDM_Master2.text(1, "example"), "KH2024050001");
}

// Logs in staff member 2 with the same minutes and channel in the session as in the database row,
// so a test can tell which of the two a save has changed. Channel 3 is switched off by its useflag
// and must not be offered.
class Personal : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.accountid = 1;
        MySession.opid = 2;
        MySession.leavemin = 10;
        MySession.printwayid = 2;
        MySession.printwayname = QStringLiteral("仓库打印机");
        server.run("create table aa_staff(staffid INTEGER primary key, name TEXT, idlemin INTEGER, printwayid INTEGER)");
        server.run("insert into aa_staff values(1,'管理员',0,1),(2,'张三',10,2)");
        // aa_printway is only filled here, so it has to exist by the time this fixture's SetUp
        // reaches this line.
        server.run("insert into aa_printway(printwayid,name,useflag) values(1,'默认通道',0),(2,'仓库打印机',0),"
                   "(3,'旧打印机',1)");
    }
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }
    TMyRecordingSink sink;
    vrntest::StandIn server;
};

TEST_F(Personal, ChannelsAndTheCurrentChoice)
{
    // The list is the empty item, then channel 2, then channel 1. Channel 0 therefore selects
    // index 0, while the disabled channel 3 has no item and selects nothing.
    const struct {
        int printwayid;
        int index;  // -1: nothing selected
    } cases[] = {{2, 1}, {0, 0}, {3, -1}, {1, 2}};
    for (const auto& c : cases) {
        MySession.printwayid = c.printwayid;
        // A new dialog for each case, because the session's channel is applied when the list is
        // loaded.
        TFrm_Clt_MyCfg d;
        d.show();
        wait();
        ASSERT_EQ(d.ComboBox1->count(), 3) << c.printwayid;  // the empty item, then by name: 仓库打印机, 默认通道
        EXPECT_EQ(d.ComboBox1->itemText(0), "");
        EXPECT_EQ(d.ComboBox1->currentIndex(), c.index) << c.printwayid;
        EXPECT_EQ(d.Edit1->text(), "10");
    }
    const auto load = server.seen("AA_GetPackData").back().body;
    EXPECT_EQ(load["tablename"], "aa_printway");
    EXPECT_EQ(load["fldname"], "printwayid,name");
    EXPECT_EQ(load["sort"], "name asc");
    EXPECT_EQ(load["condition"], "useflag=0");

    // A failed load leaves the empty item alone, and the save stores no channel.
    server.answer("AA_GetPackData", {{"msg", "查询失败"}});
    TFrm_Clt_MyCfg d;
    d.show();
    wait();
    EXPECT_EQ(d.ComboBox1->count(), 1);
    d.BitBtn1Click();
    wait();
    // The session still holds channel 1 from the last case, but the list has no item for it, so
    // null is sent.
    EXPECT_EQ(server.seen("AA_Update1").back().body["fldcontent"], "idlemin=10,printwayid=null");
}

TEST_F(Personal, SaveSendsTheRuleOfTheMinutesAndUpdatesTheLoginState)
{
    TFrm_Clt_MyCfg d;
    d.show();
    wait();
    // Drops the recorded channel load, so that the save must be the only request left to count.
    server.forget();
    d.Edit1->setText(QStringLiteral("-5"));  // typed; the field was not left
    d.ComboBox1->setCurrentIndex(0);
    d.BitBtn1Click();
    wait();
    const auto all = server.seen();
    ASSERT_EQ(all.size(), 1u);  // no reload
    EXPECT_EQ(all[0].method, "AA_Update1");
    EXPECT_EQ(all[0].body.dump(),
              ordered_json::parse(R"({"loginflag":"0","accountid":1,"opid":2,"tbname":"aa_staff",)"
                                  R"("fldcontent":"idlemin=0,printwayid=null","checkid":"staffid=2",)"
                                  R"("checkfld":"staffid=0","condition":"staffid=2"})")
                  .dump());
    EXPECT_EQ(server.scalar("select idlemin from aa_staff where staffid=2"), 0);
    // After a success the session takes the values as sent: -5 has become 0, and the empty item
    // clears both the channel's id and its name.
    EXPECT_EQ(MySession.leavemin, 0);
    EXPECT_EQ(MySession.printwayid, 0);
    EXPECT_EQ(MySession.printwayname, "");
    QTRY_VERIFY(!d.isVisible());
}

TEST_F(Personal, ARefusalLeavesTheLoginStateAndTheDialog)
{
    server.answer("AA_Update1", {{"msg", "操作员不存在！"}});
    TFrm_Clt_MyCfg d;
    d.show();
    wait();
    d.Edit1->setText(QStringLiteral("abc"));
    // Called directly in place of leaving the field; this is the moment at which the shown text is
    // corrected.
    d.Edit1Exit();
    EXPECT_EQ(d.Edit1->text(), "0");
    d.Edit1->setText(QStringLiteral("7"));
    d.ComboBox1->setCurrentIndex(2);  // 默认通道
    d.BitBtn1Click();
    wait();
    EXPECT_EQ(server.seen("AA_Update1").back().body["fldcontent"], "idlemin=7,printwayid=1");
    EXPECT_EQ(sink.texts(), QStringList{"操作员不存在！"});
    // The request carried 7 and channel 1, but the session may only follow an accepted save, so it
    // keeps the values of the login.
    EXPECT_EQ(MySession.leavemin, 10);
    EXPECT_EQ(MySession.printwayid, 2);
    EXPECT_EQ(MySession.printwayname, "仓库打印机");
    EXPECT_TRUE(d.isVisible());
}

TEST_F(Personal, EnterInTheMinutesThenInTheListSaves)
{
    TFrm_Clt_MyCfg d;
    d.show();
    wait();
    // The window has to be active for the focus to move between its fields.
    d.activateWindow();
    d.Edit1->setFocus();
    d.Edit1->setText(QStringLiteral("15"));
    QTest::keyClick(d.Edit1, Qt::Key_Return);
    // The first Enter only moves on to the list; the second one saves, which is why exactly one
    // update is expected.
    EXPECT_EQ(d.focusWidget(), d.ComboBox1);
    QTest::keyClick(d.ComboBox1, Qt::Key_Return);
    wait();
    ASSERT_EQ(server.seen("AA_Update1").size(), 1u);
    EXPECT_EQ(server.seen("AA_Update1")[0].body["fldcontent"], "idlemin=15,printwayid=2");
    EXPECT_EQ(MySession.leavemin, 15);
    EXPECT_EQ(MySession.printwayname, "仓库打印机");
}

} // namespace
