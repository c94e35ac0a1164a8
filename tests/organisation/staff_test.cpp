// The department dialog, the staff editor with its rights grid, and the staff
// list's commands, against the test stand-in (request bodies as sent).
#include "orgtest.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/request/savelists.h"
#include "organisation/departmentedit.h"
#include "organisation/departmentlist.h"
#include "organisation/staffedit.h"
#include "organisation/stafflist.h"
#include "organisation/staffselect.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/rightsgrid.h"
#include "tests/support/fixedframe.h"

#include "tests/support/waituntil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The flags default to 0, so a row inserted with just an id, a code and a name still passes a
// filter such as useflag=0. The key is unique, which is why the seeded members use 2, 5, 6 and 8
// while saved ones count up from 57.
const char* kStaffColumns =
    "staffid INTEGER primary key, tablecode TEXT, name TEXT, namecode TEXT, phone TEXT, birthday TEXT, sex TEXT,"
    " place TEXT, education TEXT, professional TEXT, school TEXT, job TEXT, departmentid INTEGER, entrydate TEXT,"
    " leavedate TEXT, idcard TEXT, zip TEXT, adr TEXT, wxcode TEXT, e_mail TEXT, qq TEXT, remark TEXT,"
    " gly_flag BOOLEAN default 0, zjy_flag BOOLEAN default 0, useflag BOOLEAN default 0, loginflag_p BOOLEAN default 0,"
    " loginflag_m BOOLEAN default 0, updatetime TEXT, by_department TEXT, by_departmentcode TEXT, by_updateop TEXT";

// Seeds departments, one member and two of his rights, pins the clock, and plays the save service.
// A test drives a dialog, calls wait() so that its requests and replies are done, then looks at
// the recorded requests, the messages and the opener's rows. The fields at the end steer how the
// next save is answered.
class Staff : public OrgTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines below work with the server and directory it
        // provides.
        OrgTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // stores.
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        // With the time fixed at 2024-01-02 10:00:00 the expected startdate and updatetime can be
        // written out as literals.
        MySetNowClock([] { return QDateTime(QDate(2024, 1, 2), QTime(10, 0)); });
        // The table is dropped and built again with the columns these tests need; creating it
        // under a name still in use would fail.
        server.run("drop table v_aa_stafflist");
        server.run(std::string("create table v_aa_stafflist(") + kStaffColumns + ")");
        server.run("create table xt_authoritydetail(authoritydetailid INTEGER primary key, staffid INTEGER, tablecode TEXT)");
        // Both departments matter to later counts: the department list must show two rows, and the
        // staff list's tree has 仓储部 as its first child and 质检部 as its second.
        server.run("insert into aa_department(departmentid,name,namecode,useflag) values(4,'仓储部','CCB',0),(7,'质检部','ZJB',0)");
        server.run("insert into v_aa_stafflist(staffid,tablecode,name,namecode,departmentid,by_department,loginflag_p,"
                   "updatetime,by_updateop) values(2,'002','张三','ZS',4,'仓储部',1,'2023-09-01 08:00:00','管理员')");
        // The middle three digits of a code are the grid row and the last two the column: 0100102
        // is row 1, column 2, and 0100902 is row 9, column 2.
        server.run("insert into xt_authoritydetail values(9,2,'0100102'),(10,2,'0100902')");
        // The handler reads the fixture's fields at the time of each request, so a test can change
        // them between two saves. Replies to other methods are left as they are.
        server.other = [this](const std::string& m, const nlohmann::ordered_json& b, nlohmann::ordered_json& r) {
            if (m != "AA_EditMulit")
                return;
            // An empty text means the save was accepted; anything else is the refusal the operator
            // gets to read.
            r["msg"] = editReply;
            // Only an accepted insert (updateflag "1") creates a row and returns a key; an edit
            // sends "2" and gets just the message.
            if (editReply.empty() && b["updateflag"] == "1" && withKey) {
                // The row is stored before the reply leaves, because the editor reads the new
                // member back by the returned key.
                server.exec("insert into v_aa_stafflist(staffid,tablecode,name) values(" + std::to_string(nextId)
                            + ",'YG" + std::to_string(nextId) + "','新人')");
                // The increment comes after the row was written with the same number: the first
                // insert stores and returns 57, the second 58.
                r["tbid"] = std::to_string(nextId++);
            }
        };
    }
    // The clock is set through a free function and outlives the fixture, so it is released here;
    // otherwise later tests in the same process would run on the fixed time.
    void TearDown() override { MySetNowClock({}); }

    // Mode and opener are set before show(), because showing the dialog starts its loads. The
    // returned dialog has finished loading. It keeps a plain pointer into the opener, so a test
    // must declare the opener first and let it be destroyed last.
    std::unique_ptr<TFrm_AA_StaffEdit1> editor(int editFlag, TestOpener* opener = nullptr)
    {
        auto d = std::make_unique<TFrm_AA_StaffEdit1>();
        d->EditFlag = editFlag;
        d->OpenerView = opener ? &opener->view : nullptr;
        d->show();
        wait();
        return d;
    }
    // Bodies of the save requests in the order they arrived; the size tells how many saves were
    // really sent.
    std::vector<nlohmann::ordered_json> saves()
    {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& s : server.seen("AA_EditMulit"))
            out.push_back(s.body);
        return out;
    }
    // The "msg" of the following save replies; empty accepts the save.
    std::string editReply;
    // When false, an accepted insert reports success without a "tbid" and stores no row.
    bool withKey = true;
    // Key for the next accepted insert, well above the seeded ids.
    int nextId = 57;
};

// ---- departments ------------------------------------------------------------------------
TEST_F(Staff, DepartmentInsertNamesAllColumnsAndUpdateOnlyTheChanged)
{
    TFrm_Clt_DepartmentList list;
    list.show();
    wait();
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["sort"], "name asc");
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "");
    ASSERT_EQ(list.core->FDM_Master1.rowCount(), 2);

    TFrm_Clt_DepartmentEdit1 add(&list);
    add.OpenerView = &list.core->cxGDBTV_M;
    // The apostrophe tests the quoting: the field shows O'Neil, while the SQL literals in the
    // request must carry it doubled.
    add.PresetName = QStringLiteral("O'Neil");
    add.show();
    wait();
    EXPECT_EQ(add.Edit1->text(), "O'Neil");
    // Dropping the requests recorded so far lets at(0) below mean the first one sent from here on.
    server.forget();
    add.BitBtn1->click();  // 保存新增: stays, the next one starts empty
    wait();
    const auto ins = server.seen("AA_Insert1").at(0).body;
    // Names and values pair up by position: six columns, six values. An insert names untouched
    // fields too, as empty strings, with useflag as a bare 0. The second value shows that the name
    // code of a Latin name is the name itself.
    EXPECT_EQ(ins["fldname"], "name,namecode,controller,billmark,remark,useflag");
    EXPECT_EQ(ins["fldcontent"], "'O''Neil','O''Neil','','','',0");
    // The duplicate test travels with the insert: the condition finds a department of the same
    // name, and "repeat" names the field concerned.
    EXPECT_EQ(ins["condition"], "name='O''Neil'");
    EXPECT_EQ(ins["repeat"], "名称");
    EXPECT_EQ(ins["tbid"], "departmentid");
    EXPECT_TRUE(add.isVisible());
    EXPECT_EQ(add.Edit1->text(), "");
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), 3) << "the new department in the list";
    add.reject();

    // Only the remark changed: no name test.
    ASSERT_TRUE(list.core->FDM_Master1.locate("departmentid", 4));
    // locate() moves the table's current row; refreshAt() then puts the view on that row, and the
    // view is what the editor receives as its opener.
    list.core->cxGDBTV_M.refreshAt(list.core->FDM_Master1.currentRow());
    TFrm_Clt_DepartmentEdit1 edit(&list);
    edit.EditFlag = 1;
    edit.OpenerView = &list.core->cxGDBTV_M;
    edit.show();
    wait();
    EXPECT_EQ(edit.Edit1->text(), "仓储部");
    edit.Edit3->setText(QStringLiteral("x"));
    server.forget();
    edit.BitBtn2->click();
    wait();
    const auto up = server.seen("AA_Update1").at(0).body;
    EXPECT_EQ(up["fldcontent"], "remark='x'");
    // No seeded key is below 0, so this condition matches nothing and stands where a changed name
    // would need its duplicate test.
    EXPECT_EQ(up["checkfld"], "departmentid<0");
    EXPECT_EQ(up["checkid"], "departmentid=4");
}

TEST_F(Staff, DepartmentEnterChainAndRequiredName)
{
    TMyRecordingSink sink;
    TFrm_Clt_DepartmentEdit1 d;
    d.show();
    wait();
    // QApplication::focusWidget() is null unless a window of the application is active, and the
    // loop below sends its keys to that widget.
    QApplication::setActiveWindow(&d);
    d.Edit1->setFocus();
    // The walk follows the layout, not the numbers in the names: Edit1, Edit5, Edit2, Edit4,
    // Edit3, then the first save button. Each Return goes to whichever widget has the focus, so
    // one broken link also shows up in the steps after it.
    for (QWidget* next : std::initializer_list<QWidget*>{d.Edit5, d.Edit2, d.Edit4, d.Edit3, d.BitBtn1}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    d.BitBtn2->click();
    // The check runs before anything is sent, so no wait() is needed between the click and the
    // message.
    EXPECT_EQ(sink.texts().value(0), "名称不能为空，请重新输入！");
    EXPECT_TRUE(server.seen("AA_Insert1").empty());
}

// ---- staff editor -------------------------------------------------------------------------
// A single fixed border with the system menu only: no minimising or maximising;
// the remark shows web addresses as links.
TEST_F(Staff, EditorHasASingleBorderWithTheSystemMenuOnlyAndALinkRemark)
{
    auto d = editor(0);
    vrntest::expectFixedFrame(d.get(), vrntest::kSystemMenuOnly);
    // The class is looked up by name in the meta-object, so a class derived from it passes as
    // well.
    EXPECT_TRUE(d->Memo1->inherits("vrn::LinkMemo")) << "web addresses show as links";
}

// Follows one member from input to the opener's list: the save carries the fields and the ticked
// right, the reply brings key 57, the editor reads that row and appends it to the opener, then
// empties itself for the next member.
TEST_F(Staff, NewMemberWithRightsTheNextOneGetsTheSameRights)
{
    TestOpener opener("staffid", {"staffid", "tablecode", "name"});
    auto d = editor(0, &opener);
    EXPECT_EQ(d->windowTitle(), "员工资料");
    EXPECT_TRUE(d->PageControl1->isTabVisible(1)) << "an administrator sees the rights";
    // Two fixed columns plus six operations. Row 0 holds the headings and rows 1 to 19 the
    // modules, so 新增 stands in row 0 and 权限设置 in the last row.
    EXPECT_EQ(d->StringGrid1->columnCount(), 8);
    EXPECT_EQ(d->StringGrid1->item(0, 3)->text(), "新增");
    EXPECT_EQ(d->StringGrid1->item(19, 1)->text(), "权限设置");

    d->Edit1->setText(QStringLiteral("张三"));
    d->CB_PDL->setChecked(true);
    // The handler is called with a cell and a button directly, without a mouse position. Row 3,
    // column 3 becomes code 0100303 in the request.
    d->StringGrid1MouseDown(3, 3, Qt::LeftButton);
    EXPECT_EQ(d->StringGrid1->item(3, 3)->text(), "√");
    d->BitBtn1->click();
    wait();
    auto sent = saves();
    ASSERT_EQ(sent.size(), 1u);
    // Eleven names stand against ten values: tablecode comes last without one, since its field was
    // left empty. Ticking CB_PDL gives the 1 in fourth place, for loginflag_p. Optional fields
    // left empty, such as the phone, are not named at all.
    EXPECT_EQ(sent[0]["fldname"], "name,namecode,useflag,loginflag_p,loginflag_m,gly_flag,zjy_flag,startdate,updatetime,"
                                  "updateopid,tablecode");
    EXPECT_EQ(sent[0]["fldcontent"], "'张三','ZS',0,1,0,0,0,'2024-01-02','2024-01-02 10:00:00',1");
    EXPECT_EQ(sent[0]["billflag"], 1);
    EXPECT_EQ(sent[0]["condition"], "tablecode=''");
    EXPECT_EQ(sent[0]["insertdata0"], nlohmann::ordered_json::parse(
                                          R"(["tablecode","'0100303'","authoritydetailid=0","","authoritydetailid"])"));
    // The code YG57 was never typed; it reaches the opener only through this read of the stored
    // row.
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "staffid=57");
    ASSERT_EQ(opener.table.rowCount(), 1);
    EXPECT_EQ(opener.table.text(0, "tablecode"), "YG57");

    // The dialog goes on with an empty member; the marks stay and travel again.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Edit1->text(), "");
    EXPECT_EQ(d->StringGrid1->item(3, 3)->text(), "√");
    d->Edit1->setText(QStringLiteral("李四"));
    d->BitBtn1->click();
    wait();
    sent = saves();
    ASSERT_EQ(sent.size(), 2u);
    // The key of the first member must not linger: 0 shows that the second save is again an insert
    // and leaves member 57 alone.
    EXPECT_EQ(sent[1]["m_tbid"], 0);
    EXPECT_EQ(sent[1]["insertdata0"], sent[0]["insertdata0"]);
    EXPECT_EQ(opener.table.rowCount(), 2);
}

// The opener's row holds only the id and the name, so the department and the update line checked
// first must come from the server's record. The save then sends just the differences.
TEST_F(Staff, EditSendsChangedFieldsAndRevokedRights)
{
    TestOpener opener("staffid", {"staffid", "name"});
    // The two equal value lists fit the Unchanged state: the row counts as stored, with nothing
    // pending.
    opener.table.appendStoredRow(vrn::RowState::Unchanged, {2, QStringLiteral("张三")}, {2, QStringLiteral("张三")});
    opener.view.refreshAt(0);
    auto d = editor(1, &opener);
    EXPECT_EQ(d->Edit1->text(), "张三");
    EXPECT_EQ(d->Box_Department->text(), "仓储部");
    EXPECT_EQ(d->LB_UpdateLog->text(), "管理员最后更新于2023-09-01 08:00:00");
    EXPECT_EQ(d->StringGrid1->item(1, 2)->text(), "√");

    // The tag holds the department's id and the text its name. Both are cleared, and the request
    // then sets departmentid to NULL.
    d->Box_Department->setTag(0);
    d->Box_Department->clear();
    d->StringGrid1MouseDown(1, 2, Qt::LeftButton);     // revoke 0100102 (row 9)
    // Row 9, column 2 is the member's other right. Had this press toggled it, delcnt0 below would
    // be 2.
    d->StringGrid1MouseDown(9, 2, Qt::RightButton);    // the batch menu's button changes nothing
    d->BitBtn2->click();
    wait();
    const auto sent = saves();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["updateflag"], "2");
    // The unchanged name is absent, while the three empty dates are sent as null along with the
    // update stamp.
    EXPECT_EQ(sent[0]["fldcontent"], "birthday=null,departmentid=NULL,entrydate=null,leavedate=null,"
                                     "updatetime='2024-01-02 10:00:00',updateopid=1");
    EXPECT_EQ(sent[0]["checkfld"], "staffid<0");
    EXPECT_EQ(sent[0]["insertcnt0"], 0);
    EXPECT_EQ(sent[0]["delcnt0"], 1);
    // A revoked right is deleted by the key of its own row, here 9, not by its code.
    EXPECT_EQ(sent[0]["deldata0"][0], "authoritydetailid=9");
    // The save's worker ends before the dialog's close, which is queued after it.
    EXPECT_TRUE(vrntest::waitUntil([&] { return !d->isVisible(); }));
}

TEST_F(Staff, WithoutTheRightsRightTheTabIsHiddenAndNothingOfItIsSent)
{
    // These two rights lie in row 3 of the grid, columns 3 and 4. They allow saving a new member
    // but include nothing from row 19, 权限设置.
    rights(QStringLiteral("0100303,0100304"));
    auto d = editor(0);
    EXPECT_FALSE(d->PageControl1->isTabVisible(1));
    EXPECT_FALSE(d->CB_GLY->isEnabled());
    d->Edit1->setText(QStringLiteral("王七"));
    d->BitBtn2->click();
    wait();
    const auto sent = saves();
    ASSERT_EQ(sent.size(), 1u);
    // All three counters are present and 0, so a save by such an operator touches no right of the
    // member.
    EXPECT_EQ(sent[0]["insertcnt0"], 0);
    EXPECT_EQ(sent[0]["editcnt0"], 0);
    EXPECT_EQ(sent[0]["delcnt0"], 0);
}

TEST_F(Staff, RightsLoadGatesTheSaveAndAFailedLoadRefusesRightsChanges)
{
    // Built by hand, because editor() waits until the load is over and this test has to see the
    // dialog while it runs.
    auto d = std::make_unique<TFrm_AA_StaffEdit1>();
    d->show();
    EXPECT_TRUE(d->rightsLoading());
    EXPECT_FALSE(d->BitBtn1->isEnabled()) << "no save while the rights load runs";
    wait();
    EXPECT_TRUE(d->BitBtn1->isEnabled());

    // Without its table the next rights load fails; the first dialog has already finished its own.
    server.run("drop table xt_authoritydetail");
    TMyRecordingSink sink;
    auto failed = editor(0);
    EXPECT_TRUE(failed->rightsLoadFailed());
    failed->Edit1->setText(QStringLiteral("赵六"));
    // One tick is enough to make the save depend on the rights, whose stored state is unknown
    // after the failed load.
    failed->StringGrid1MouseDown(3, 3, Qt::LeftButton);
    failed->BitBtn2->click();
    wait();
    EXPECT_TRUE(sink.texts().value(0).startsWith("权限明细未能加载"));
    EXPECT_TRUE(saves().empty());
    // Without rights changes the member is saved.
    failed->StringGrid1MouseDown(3, 3, Qt::LeftButton);
    // The second press on the same cell has taken the mark back, so no rights change is left and
    // the failed load no longer blocks the save.
    failed->BitBtn2->click();
    wait();
    EXPECT_EQ(saves().size(), 1u);
}

TEST_F(Staff, RefusalsAndASuccessWithoutTheNewKeyAreFailures)
{
    TMyRecordingSink sink;
    TestOpener opener("staffid", {"staffid", "name"});
    auto d = editor(0, &opener);
    // Blanks alone count as an empty name.
    d->Edit1->setText(QStringLiteral("   "));
    d->BitBtn2->click();
    EXPECT_EQ(sink.texts().value(0), "员工姓名不能为空，请重新输入！");
    d->Edit1->setText(QStringLiteral("孙七"));
    editReply = "员工编号重复，请重新输入！";
    d->BitBtn2->click();
    wait();
    // The server's refusal is shown word for word, and the dialog stays open with the input.
    EXPECT_EQ(sink.texts().last(), "员工编号重复，请重新输入！");
    EXPECT_TRUE(d->isVisible());
    editReply.clear();
    // Now the reply says success but names no key. The editor could not read the new row, so it
    // reports a failure and leaves the opener untouched.
    withKey = false;
    d->BitBtn2->click();
    wait();
    EXPECT_EQ(sink.texts().last(), "保存失败！");
    EXPECT_EQ(opener.table.rowCount(), 0) << "no empty row appended";
}

TEST_F(Staff, BirthdayFromTheIdNumberAndTheEnterWalk)
{
    auto d = editor(0);
    // The order of the cases matters: they share one dialog, and the last two expect the date that
    // the earlier ones left there.
    struct Case {
        const char* id;
        QDate date;
    } cases[] = {{"110105198503141234", QDate(1985, 3, 14)},
                 {"  110105850314123 ", QDate(1985, 3, 14)},
                 {"11010519850314123", QDate(1985, 3, 14)},  // 17 characters: unchanged
                 {"110105198513141234", QDate(1985, 3, 14)}};  // month 13: unchanged
    for (const Case& c : cases) {
        // An 18-character number holds the date in characters 7 to 14, as in 110105 19850314 1234.
        // A 15-character one holds six digits, 850314, and gets 19 in front. Surrounding blanks do
        // not count towards the length.
        d->Edit9->setText(QString::fromLatin1(c.id));
        d->Edit9Exit();
        EXPECT_EQ(d->Edit_D1->nullableDate(), c.date) << c.id;
    }

    QApplication::setActiveWindow(d.get());
    // Starting on the rights tab makes Enter do two things: the birthday field is on the first tab
    // and can take the focus only once that tab is shown.
    d->PageControl1->setCurrentIndex(1);
    d->Edit4->setFocus();
    QTest::keyClick(d->Edit4, Qt::Key_Return);
    EXPECT_EQ(d->PageControl1->currentIndex(), 0) << "Enter after the phone shows 基本信息";
    EXPECT_TRUE(d->Edit_D1->hasFocus());
    d->Edit14->setFocus();
    QTest::keyClick(d->Edit14, Qt::Key_Return);
    EXPECT_TRUE(d->Memo1->hasFocus()) << "the walk ends in the remark";

    // The remark takes 500 characters: what is typed or pasted past them is dropped, the
    // text after the caret stays.
    d->Memo1->setPlainText(QString(499, QLatin1Char('a')));
    QTextCursor c = d->Memo1->textCursor();
    c.setPosition(10);
    d->Memo1->setTextCursor(c);
    // There is room for one character: x goes in at position 10, y and z are dropped. That gives
    // 10 + 1 + 489 = 500 characters with the caret at 11.
    QTest::keyClicks(d->Memo1, QStringLiteral("xyz"));
    EXPECT_EQ(d->Memo1->toPlainText(), QString(10, QLatin1Char('a')) + QLatin1Char('x') + QString(489, QLatin1Char('a')));
    EXPECT_EQ(d->Memo1->textCursor().position(), 11);
    // The memo is already full, so none of the 600 characters may push out the text behind the
    // caret.
    d->Memo1->insertPlainText(QString(600, QLatin1Char('b')));
    EXPECT_EQ(d->Memo1->toPlainText().size(), 500);
    EXPECT_TRUE(d->Memo1->toPlainText().endsWith(QString(489, QLatin1Char('a'))));
}

TEST_F(Staff, RightsGridMouseAndBatchMenu)
{
    auto d = editor(0);
    // A scroll area receives its mouse events on the viewport, and visualItemRect() gives
    // positions in the viewport's coordinates.
    QWidget* vp = d->StringGrid1->viewport();
    d->PageControl1->setCurrentIndex(1);
    auto centre = [&](int row, int col) { return d->StringGrid1->visualItemRect(d->StringGrid1->item(row, col)).center(); };
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(4, 3));
    EXPECT_TRUE(d->Rights.granted(4, 3));
    // A double click comes as a press and a double-click press: two toggles.
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(5, 3));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, centre(5, 3));
    EXPECT_FALSE(d->Rights.changed(5, 3));
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(6, 1));
    EXPECT_EQ(d->SelRow, 5) << "a fixed cell neither selects nor toggles";
    QTest::mouseClick(vp, Qt::RightButton, {}, centre(4, 3));
    EXPECT_EQ(d->SelRow, 4) << "the right button picks the cell for the batch menu";
    EXPECT_TRUE(d->Rights.granted(4, 3)) << "and toggles nothing";
    // An open popup takes the application's mouse and keyboard input, so it is closed and the
    // menu's actions are triggered directly.
    if (QWidget* menu = QApplication::activePopupWidget())
        menu->close();
    d->N7->trigger();  // the row of the picked cell
    for (int c = 2; c <= 7; ++c)
        EXPECT_TRUE(d->Rights.granted(4, c));
    // Row and column come from the same picked cell (4, 3): N7 has just filled row 4, and N11
    // empties column 3, including the cell both have in common.
    d->N11->trigger();  // clear column 3
    EXPECT_FALSE(d->Rights.granted(4, 3));
    d->N4->trigger();
    // A new member has no stored rights, so every ticked cell is a change: 19 modules times 6
    // operations, 114 in all.
    EXPECT_EQ(d->Rights.grantedChanges(), 19 * 6);
    d->N5->trigger();
    // With everything cleared the grid equals the loaded state again, so nothing remains to be
    // sent.
    EXPECT_FALSE(d->Rights.hasChanges());
}

// The rights grid inside the fixed dialog: wherever it is scrolled, 序 and 模块名称
// stay on the left and the operations on top; every right can be brought wholly
// into sight; a press on a fixed cell, wherever the grid is scrolled, ticks nothing.
TEST_F(Staff, RightsGridKeepsItsFixedCellsInPlaceAndReachesEveryRight)
{
    auto d = editor(0);
    d->PageControl1->setCurrentIndex(1);
    // Scroll ranges and cell positions are reliable only after the window is exposed and its
    // layout has been processed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    QApplication::processEvents();
    vrn::FixedCellsTable* g = d->StringGrid1;
    ASSERT_EQ(g->columnCount(), 8);
    ASSERT_EQ(g->rowCount(), 20);
    EXPECT_TRUE(d->rect().contains(QRect(g->mapTo(d.get(), QPoint(0, 0)), g->size()))) << "the grid lies in the dialog";
    // The widget the operator meets at a point of the grid's viewport, and that point in it.
    const auto under = [&](QPoint p) {
        // The search starts from the whole grid, not its viewport, because another child widget
        // may cover the point. The event is then sent to the widget found, in that widget's own
        // coordinates.
        const QPoint at = g->viewport()->mapTo(g, p);
        QWidget* w = g->childAt(at);
        return std::make_pair(w, w ? w->mapFrom(g, at) : QPoint());
    };
    const auto seen = [&](QPoint p) {
        const auto [w, local] = under(p);
        return g->cellAt(w, local);
    };
    QScrollBar* h = g->horizontalScrollBar();
    QScrollBar* v = g->verticalScrollBar();
    EXPECT_GT(h->maximum(), 0) << "more operations than the dialog shows at once";
    // The part of the viewport where the rights scroll. The probes outside it use fixed points: x
    // = 10 for 序, x = 100 for 模块名称 and y = 8 for the operations.
    const QRect room = g->scrollingRect();
    // The four combinations of both scroll bars at their start and end.
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << "scrolled " << x << "," << y);
        h->setValue(x ? h->maximum() : 0);
        v->setValue(y ? v->maximum() : 0);
        QApplication::processEvents();
        for (const int py : {room.top() + 5, room.center().y(), room.bottom() - 5}) {
            EXPECT_EQ(seen(QPoint(10, py)).column(), 0);
            EXPECT_EQ(seen(QPoint(100, py)).column(), 1);
        }
        for (const int px : {room.left() + 5, room.center().x(), room.right() - 5})
            EXPECT_EQ(seen(QPoint(px, 8)).row(), 0);
        const QModelIndex body = seen(room.center());
        // The middle must show a scrolling cell; row 0 or a column below 2 here would mean a fixed
        // cell has moved into the rights.
        EXPECT_GE(body.row(), 1);
        EXPECT_GE(body.column(), 2);
        // A press on a module name ticks nothing, however far the grid is scrolled.
        const auto [w, local] = under(QPoint(100, room.center().y()));
        QTest::mouseClick(w, Qt::LeftButton, {}, local);
        EXPECT_FALSE(d->Rights.hasChanges());
    }
    // Visits all 114 rights. Lying inside the scrolling area is not enough: the probe at the
    // cell's centre must find this very cell, which rules out a fixed one on top of it.
    for (int r = 1; r <= 19; ++r)
        for (int c = 2; c <= 7; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const QModelIndex i = g->model()->index(r, c);
            g->scrollTo(i);
            QApplication::processEvents();
            const QRect cell = g->visualRect(i);
            EXPECT_TRUE(g->scrollingRect().contains(cell)) << "wholly in sight";
            EXPECT_EQ(seen(cell.center()), i);
        }
    // The wheel scrolls the rights wherever it turns over the grid, on a fixed cell as on a right,
    // and stops at the ends.
    const struct {
        const char* part;
        QPoint at;
    } wheels[] = {
        {"right", room.center()},
        {"module name", QPoint(100, room.center().y())},
        {"operation", QPoint(room.center().x(), 8)},
        {"corner", QPoint(10, 8)},
    };
    for (const auto& c : wheels)
        for (const bool down : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.part << (down ? " down" : " up"));
            h->setValue(0);
            // Each case starts at the end opposite to the turn, so that there is room to scroll.
            v->setValue(down ? 0 : v->maximum());
            QApplication::processEvents();
            const auto [w, local] = under(c.at);
            // The captures copy w and local into variables of the lambda's own, since structured
            // bindings cannot be captured directly before C++20.
            const auto turn = [&, w = w, local = local] {
                // 120 is one notch of a standard wheel, and a negative value scrolls down.
                QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(w, &e);
            };
            turn();
            // Going down, one notch must leave 0. Going up it starts at the maximum and must
            // arrive at 0, so the whole vertical range fits into a single notch.
            EXPECT_EQ(v->value() > 0, down) << "one turn scrolls";
            v->setValue(down ? v->maximum() : 0);
            turn();
            EXPECT_EQ(v->value(), down ? v->maximum() : 0) << "at the end";
            EXPECT_EQ(h->value(), 0);
        }
    // A press on a right in sight ticks it.
    const QModelIndex print = g->model()->index(19, 7);
    g->scrollTo(print);
    const auto [w, local] = under(g->visualRect(print).center());
    QTest::mouseClick(w, Qt::LeftButton, {}, local);
    EXPECT_TRUE(d->Rights.granted(19, 7));
}

// ---- staff list -----------------------------------------------------------------------------
class StaffList : public Staff {
protected:
    // Waits twice: up to eight seconds for the first data set, then for whatever is still running.
    // The assertion ends only this helper, so the calling test goes on after a failure here.
    void open(TFrm_Clt_StaffList& l)
    {
        l.show();
        // The list loads after the grid configuration.
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.core->FDM_Master1.isActive(); }, 8000));
        wait();
    }
};

// Compares the condition text exactly, leading blank included. The 在职 choice stays set through all
// search cases, so each ends in useflag=0.
TEST_F(StaffList, QueriesAndFilters)
{
    TFrm_Clt_StaffList l;
    open(l);
    EXPECT_EQ(l.core->RadioButton2->text(), "在职");
    EXPECT_EQ(l.core->ComboBox1->count(), 7);
    // Reads the latest load, so it speaks for the last action only after wait() has returned.
    const auto cond = [&] { return server.seen("AA_GetPackData").back().body["condition"].get<std::string>(); };
    EXPECT_EQ(cond(), "1=1 and a.useflag=0");
    struct Case {
        int kind;
        const char* text;
        const char* condition;
    } cases[] = {
        {0, "张", " ((a.name like '%张%' or a.namecode like '%张%') or a.tablecode like '%张%' or a.phone like '%张%' or"
                   " a.adr like '%张%' or a.remark like '%张%') and a.useflag=0"},
        {1, "O'Neil", " a.tablecode like '%O''Neil%' and a.useflag=0"},
        {2, "张", " (a.name like '%张%' or a.namecode like '%张%') and a.useflag=0"},
        {3, "138", " (a.phone like '%138%') and a.useflag=0"},
        {4, "广州", " (a.adr like '%广州%') and a.useflag=0"},
        {5, "x", " a.remark like '%x%' and a.useflag=0"},
        {3, "", " 1=1 and a.useflag=0"},
    };
    // The kind is the index in the combo box. Kind 0 searches all the text columns, kind 2 the
    // name together with its code, an apostrophe is doubled, and an empty text turns into 1=1.
    for (const Case& c : cases) {
        l.core->ComboBox1->setCurrentIndex(c.kind);
        l.core->Edit1->setText(QString::fromUtf8(c.text));
        l.core->SpeedButton3Click();
        wait();
        EXPECT_EQ(cond(), c.condition) << c.kind << c.text;
    }
    // 显示全部 with a text: nothing happens.
    const size_t loads = server.seen("AA_GetPackData").size();
    l.core->ComboBox1->setCurrentIndex(6);
    l.core->Edit1->setText(QStringLiteral("张"));
    l.core->SpeedButton3Click();
    wait();
    EXPECT_EQ(server.seen("AA_GetPackData").size(), loads);

    // A department and 离职; the root clears the department part.
    QTreeWidgetItem* root = l.core->TreeView1->topLevelItem(0);
    ASSERT_TRUE(root && root->childCount() == 2);
    l.core->TreeView1->setCurrentItem(root->child(0));  // 仓储部 (id 4)
    l.core->RadioButton3->setChecked(true);
    // One query picks up both changes: the radio button gives useflag=1 and the current tree node
    // departmentid=4.
    l.core->RadioButtonClick();
    wait();
    EXPECT_EQ(cond(), "1=1 and a.useflag=1 and a.departmentid=4");
    l.core->TreeView1->setCurrentItem(root);
    l.core->TreeView1Click();
    wait();
    EXPECT_EQ(cond(), "1=1 and a.useflag=1");
}

TEST_F(StaffList, PasswordResetIsTheAdministratorsAndSetsTheGivenPassword)
{
    TMyRecordingSink sink;
    // Takes the place of the fixture's handler; an empty message accepts the new password.
    server.other = [](const std::string& m, const nlohmann::ordered_json&, nlohmann::ordered_json& r) {
        if (m == "XT_LoginPWD")
            r["msg"] = "";
    };
    // A right from the 权限设置 row is not enough, since the reset asks for an administrator. The
    // refusal comes before the dialog, so no modal hook is set for it.
    rights(QStringLiteral("0101903"));
    TFrm_Clt_StaffList l;
    open(l);
    l.N2Click();
    EXPECT_EQ(sink.texts().value(0), "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！");
    EXPECT_TRUE(server.seen("XT_LoginPWD").empty());

    admin();
    // An empty or mismatched password is asked for again; cancelling sends nothing.
    onNextModal([&](QWidget* w) {
        auto* p1 = w->findChild<QLineEdit*>("MaskEdit1");
        auto* p2 = w->findChild<QLineEdit*>("MaskEdit2");
        auto* ok = w->findChild<QPushButton*>("BitBtn1");
        // Three presses of the same button: with both fields empty, with two different passwords,
        // and with equal ones. Only the last may close the dialog and send the request.
        ok->click();
        p1->setText("new-1");
        p2->setText("new-2");
        ok->click();
        p2->setText("new-1");
        ok->click();
    });
    l.N2Click();
    wait();
    // The first text is the refusal from before admin() and is skipped.
    EXPECT_EQ(sink.texts().mid(1), QStringList({"新密码不能为空！", "两次输入的新密码不一致，请重新输入！", "重置密码成功！"}));
    const auto reset = server.seen("XT_LoginPWD");
    ASSERT_EQ(reset.size(), 1u);
    // ordered_json keeps the order of the keys, so the comparison covers the order as well as the
    // values. The operator is 1 and the member whose password is set is 2.
    EXPECT_EQ(reset[0].body.dump(), "{\"loginflag\":\"0\",\"accountid\":1,\"editflag\":1,\"oldpwd\":\"\",\"newpwd\":\"new-1\","
                                    "\"oldopid\":1,\"newopid\":2,\"op\":\"管理员\"}");
    onNextModal([](QWidget* w) { w->findChild<QPushButton*>("BitBtn2")->click(); });
    l.N2Click();
    wait();
    EXPECT_EQ(server.seen("XT_LoginPWD").size(), 1u);

    server.other = {};  // no "msg": the request failed
    onNextModal([](QWidget* w) {
        w->findChild<QLineEdit*>("MaskEdit1")->setText("a");
        w->findChild<QLineEdit*>("MaskEdit2")->setText("a");
        w->findChild<QPushButton*>("BitBtn1")->click();
    });
    l.N2Click();
    wait();
    EXPECT_EQ(sink.texts().last(), "重置密码失败！");
}

TEST_F(StaffList, RightsCopyTakesTheTickedOperatorsOfThePicker)
{
    TMyRecordingSink sink;
    // The reply "no" is the accepted case here: the test ends with 复制成功！.
    std::string copyReply = "no";
    server.other = [&](const std::string& m, const nlohmann::ordered_json&, nlohmann::ordered_json& r) {
        if (m == "XT_RightCopy")
            r["msg"] = copyReply;
    };
    server.run("update v_aa_stafflist set loginflag_p=1");
    // Three more members with a login flag, for the picker to offer next to member 2, who is the
    // source.
    for (int id : {5, 6, 8})
        server.run("insert into v_aa_stafflist(staffid,tablecode,name,loginflag_p) values(" + std::to_string(id) + ",'00"
                   + std::to_string(id) + "','员工" + std::to_string(id) + "',1)");
    TFrm_Clt_StaffList l;
    open(l);
    ASSERT_TRUE(l.core->FDM_Master1.locate("staffid", 2));
    l.core->cxGDBTV_M.refreshAt(l.core->FDM_Master1.currentRow());

    // Confirmed with nobody ticked: no request, no message.
    sink.setNextAnswer(true);
    // The hook has to be in place before N3Click(), which does not return until the picker is
    // closed.
    onNextModal([](QWidget* w) { qobject_cast<TFrm_Clt_StaffSelect1*>(w)->SpeedButton2->click(); });
    l.N3Click();
    wait();
    EXPECT_TRUE(server.seen("XT_RightCopy").empty());
    // The single text is the confirmation question itself.
    EXPECT_EQ(sink.texts().size(), 1);

    sink.setNextAnswer(true);
    onNextModal([](QWidget* w) {
        auto* p = qobject_cast<TFrm_Clt_StaffSelect1*>(w);
        EXPECT_EQ(p->windowTitle(), "选择操其他作员");
        EXPECT_EQ(p->SourceId, 2);
        for (int i = 0; i < p->ListView1->topLevelItemCount(); ++i)
            p->ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
        p->SpeedButton2->click();
    });
    l.N3Click();
    wait();
    const auto copy = server.seen("XT_RightCopy");
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].body["souid"], 2);
    EXPECT_EQ(copy[0].body["rowcnt"], 3) << "the administrator and the source are not listed";
    // Each target has its own numbered entry with the id as text: 5 in insertdata0, 6 between
    // them, 8 in insertdata2.
    EXPECT_EQ(copy[0].body["insertdata0"][0], "5");
    EXPECT_EQ(copy[0].body["insertdata2"][0], "8");
    EXPECT_EQ(sink.texts().last(), "复制成功！");
    // The targets are emptied after the copy, so the next one does not begin with these operators.
    EXPECT_TRUE(l.CopyTargets.isEmpty());
}

TEST_F(StaffList, EditorOpensWithTheTreesDepartmentAndWithout保存新增WhenEditing)
{
    TFrm_Clt_StaffList l;
    open(l);
    // Selecting the node is enough: no click handler runs, and the editor still takes its
    // department from the tree's current item.
    l.core->TreeView1->setCurrentItem(l.core->TreeView1->topLevelItem(0)->child(1));  // 质检部 (id 7)
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<TFrm_AA_StaffEdit1*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Box_Department->tag().toInt(), 7);
        EXPECT_EQ(d->Box_Department->text(), "质检部");
        EXPECT_TRUE(d->BitBtn1->isVisible());
        // Closes the editor; without it the click on SpBtAdd would never return.
        d->BitBtn3->click();
    });
    l.core->SpBtAdd->click();
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<TFrm_AA_StaffEdit1*>(w);
        EXPECT_FALSE(d->BitBtn1->isVisible());
        d->BitBtn3->click();
    });
    // The only seeded member belongs to 仓储部, so the tree goes back to the root, which lists every
    // department, to have a row for editing.
    l.core->TreeView1->setCurrentItem(l.core->TreeView1->topLevelItem(0));
    l.core->TreeView1Click();
    wait();
    ASSERT_GT(l.core->FDM_Master1.rowCount(), 0);
    l.core->SpBtEdit->click();
}

} // namespace
