// The notice list and the notepad against the window stand-in: exact save
// bodies, validation, author-only edit and delete, who sees which note, the
// nullable date-and-time editor, and the main window's names for the lists.
#include "../patterns/standin.h"
#include "../core/testenv.h"
#include "modalguard.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/request/savelists.h"
#include "core/worker.h"
#include "office/callboard.h"
#include "office/datetimeedit.h"
#include "office/notepad.h"
#include "office/officewindows.h"
#include "platform/widgets/datagrid.h"

#include "tests/support/waituntil.h"
#include "tests/support/fixedframe.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The text form of the time SetUp freezes the clock at. The exact save bodies and the Now button
// are compared with it or with the same time written out, so all of them change together.
const char* const kNow = "2024-05-06 10:00:00";

class Authored : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("操作员");
        MySession.rightdetail = QStringLiteral("0101403,0101404,0101405,0101406,0101303,0101304,0101305,0101306");
        MySession.opid = 2;
        MySession.accountid = 1;
        // opdate and updatetime come from this clock, so a frozen time is what lets the tests
        // compare whole save bodies as text.
        MySetNowClock([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); });
        // Operator 2 is 张三, the one signed in. 管理员, number 1, serves as the other author or the
        // last updater.
        server.run("create table aa_staff(staffid INTEGER primary key, name TEXT)");
        server.run("insert into aa_staff values(1,'管理员'),(2,'张三')");
        server.run("create table oa_callboard(callboardid INTEGER primary key autoincrement, title TEXT, content TEXT,"
                   " opdate TEXT, opid INTEGER, startdate TEXT, enddate TEXT, viewcnt INTEGER default 0,"
                   " updatetime TEXT, updateopid INTEGER)");
        // Left joins keep a row without an updater in the list with an empty name. Many tests
        // insert rows that have no updateopid.
        server.run("create view v_oa_callboard as select c.*, a.name as by_op, u.name as by_updateop from oa_callboard c"
                   " left join aa_staff a on a.staffid=c.opid left join aa_staff u on u.staffid=c.updateopid");
        // flag 0 is a private note and 1 a public one. The column has no default, so the tests set
        // it themselves.
        server.run("create table oa_note(noteid INTEGER primary key autoincrement, title TEXT, content TEXT,"
                   " opdate TEXT, opid INTEGER, flag INTEGER, updatetime TEXT, updateopid INTEGER)");
        server.run("create view v_oa_note as select n.*, a.name as by_op, u.name as by_updateop from oa_note n"
                   " left join aa_staff a on a.staffid=n.opid left join aa_staff u on u.staffid=n.updateopid");
    }
    // Drops whichever clock is installed, including one a test body set for itself, so that it
    // does not outlive the test.
    void TearDown() override { MySetNowClock({}); }
    // ASSERT_TRUE returns only from this helper. On a timeout the failure is recorded, but the
    // calling test goes on.
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }

    // Waits for the workers after showing the list, so the caller finds the rows loaded and the
    // load request already recorded on the server.
    template <class List>
    std::unique_ptr<List> openList()
    {
        auto l = std::make_unique<List>();
        l->show();
        wait();
        return l;
    }
    // The dialog on the list's view (edit mode: on the focused row), shown and loaded.
    template <class Dialog>
    std::unique_ptr<Dialog> dialog(TMyAuthoredList& list, int editFlag)
    {
        // The dialog is given pointers to the list and its view, so the list must outlive it. The
        // tests declare the list first, which destroys it last.
        auto d = std::make_unique<Dialog>(&list);
        // 0 adds a row and 1 edits the focused one, so for 1 the caller has to call focus() first.
        // Both fields are set before show().
        d->EditFlag = editFlag;
        d->OpenerView = &list.core->cxGDBTV_M;
        d->show();
        wait();
        return d;
    }
    // Finds the row by its key in the data and uses the same index in the grid, so it relies on
    // both having the same row order.
    void focus(TMyAuthoredList& list, const char* key, int id)
    {
        for (int r = 0; r < list.core->cxGrid1->rowCount(); ++r)
            if (list.core->FDM_Master1.value(r, QString::fromLatin1(key)).toInt() == id) {
                list.core->cxGrid1->setCurrentRow(r);
                return;
            }
        // This does not stop the test: the row focused before stays current, and later checks may
        // fail because of it.
        ADD_FAILURE() << "no row " << id;
    }
    // A full hour on a day of May 2024, the month of the frozen clock.
    static QDateTime at(int day, int hour) { return QDateTime(QDate(2024, 5, day), QTime(hour, 0)); }

    TMyRecordingSink sink;
    vrntest::StandIn server;
};

TEST_F(Authored, NoticeInsertBodyIsExactAndTheRowJoinsTheList)
{
    // This row takes id 1, so the notice saved below must get id 2.
    server.run("insert into oa_callboard(title,content,opdate,opid) values('旧','x','2024-05-01 09:00:00',1)");
    auto list = openList<TFrm_Clt_CallboardList>();
    EXPECT_EQ(list->windowTitle(), "内部公告");
    EXPECT_EQ(server.seen("AA_GetPackData")[0].body["sort"], "callboardid desc");
    EXPECT_EQ(server.seen("AA_GetPackData")[0].body["condition"], "");
    auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 0);
    EXPECT_EQ(d->windowTitle(), "公告资料");
    EXPECT_FALSE(d->Label5->isVisible());
    // Forgets the requests made while opening, so that what is seen afterwards belongs to the save
    // alone.
    server.forget();
    d->Edit1->setText("O'Neil 停电");
    d->cxDateEdit1->setDateTime(at(6, 8));
    d->cxDateEdit2->setDateTime(at(7, 18));
    d->cxRichEdit1->setPlainText("明天'停电'\n详见");
    // 明天'停电' has six characters with its quotes, the line break is one and 详见 has two, which makes
    // nine.
    EXPECT_EQ(d->Label4->text(), "字符数：9");
    d->BitBtn2->click();
    wait();
    const auto ins = server.seen("AA_Insert1");
    ASSERT_EQ(ins.size(), 1u);
    const auto& b = ins[0].body;
    EXPECT_EQ(b["tbname"], "oa_callboard");
    EXPECT_EQ(b["fldname"], "title,content,opdate,opid,startdate,enddate,updatetime,updateopid");
    // Quotes are doubled for SQL in both title and content, and the line break goes out as a bare
    // newline. The frozen time appears twice, as opdate and as updatetime, each followed by
    // operator 2.
    EXPECT_EQ(b["fldcontent"], "'O''Neil 停电','明天''停电''\n详见','2024-05-06 10:00:00',2,'2024-05-06 08:00:00',"
                               "'2024-05-07 18:00:00','2024-05-06 10:00:00',2");
    EXPECT_EQ(b["condition"], "title='O''Neil 停电'");
    EXPECT_EQ(b["repeat"], "标题");
    EXPECT_EQ(b["tbid"], "callboardid");
    // The window may close a little after the workers are done, so this polls instead of checking
    // once.
    EXPECT_TRUE(vrntest::waitUntil([&] { return !d->isVisible(); }));
    ASSERT_EQ(list->core->FDM_Master1.rowCount(), 2);
    ASSERT_TRUE(list->core->FDM_Master1.locate("callboardid", 2));
    EXPECT_EQ(list->core->FDM_Master1.text(list->core->FDM_Master1.currentRow(), "by_op"), "张三");
}

// The notice editor has a fixed single border and only a system menu, one size
// when adding and when editing (with its last-update line), which holds its
// content; its content shows web addresses as links.
TEST_F(Authored, NoticeEditorHasASingleBorderAndALinkContent)
{
    // The row has an updater and an update time, which the last-update line needs when the row is
    // edited.
    server.run("insert into oa_callboard(title,content,opdate,opid,startdate,enddate,updatetime,updateopid)"
               " values('停电','明天','2024-05-01 09:00:00',2,'2024-05-01','2024-05-09','2024-05-02 09:00:00',2)");
    auto list = openList<TFrm_Clt_CallboardList>();
    QSize added;
    // Adding has to come first: it records the size that the editing pass is compared with.
    for (const int editFlag : {0, 1}) {
        SCOPED_TRACE(editFlag);
        if (editFlag == 1)
            focus(*list, "callboardid", 1);
        auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, editFlag);
        // Lets pending layout and show events run, so the sizes below are the settled ones.
        QCoreApplication::processEvents();
        EXPECT_EQ(d->Label5->isVisible(), editFlag == 1);
        EXPECT_GE(d->height(), d->layout()->minimumSize().height()) << "the content fits";
        if (editFlag == 0)
            added = d->size();
        else
            EXPECT_EQ(d->size(), added);
        vrntest::expectFixedFrame(d.get(), vrntest::kSystemMenuOnly);
        // Asked by class name through the meta-object, so the test needs no declaration of that
        // class.
        EXPECT_TRUE(d->cxRichEdit1->inherits("vrn::LinkMemo")) << "web addresses show as links";
    }
}

// The first case leaves all four fields empty and still expects one message, the title's. The
// others each leave out one field, so together they show that every field is required.
TEST_F(Authored, NoticeValidationStopsAtTheFirstGap)
{
    auto list = openList<TFrm_Clt_CallboardList>();
    const struct {
        const char* title;
        int startDay, endDay;  // 0: empty
        const char* content;
        const char* message;
    } cases[] = {
        {"", 0, 0, "", "标题不能为空，请重新输入！"},
        {"t", 0, 7, "c", "起始时间不能为空，请重新输入！"},
        {"t", 6, 0, "c", "截止时间不能为空，请重新输入！"},
        {"t", 6, 7, "", "内容不能为空，请重新输入！"},
    };
    for (const auto& c : cases) {
        auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 0);
        d->Edit1->setText(QString::fromUtf8(c.title));
        // A day of 0 leaves the box untouched, and it is empty because each case opens a new
        // dialog.
        if (c.startDay)
            d->cxDateEdit1->setDateTime(at(c.startDay, 8));
        if (c.endDay)
            d->cxDateEdit2->setDateTime(at(c.endDay, 8));
        d->cxRichEdit1->setPlainText(QString::fromUtf8(c.content));
        sink.shown.clear();
        d->BitBtn1->click();
        wait();
        ASSERT_EQ(sink.shown.size(), 1u) << c.message;
        EXPECT_EQ(sink.shown[0].text, QString::fromUtf8(c.message));
        // After a refusal the dialog stays open, so the operator can fill the gap.
        EXPECT_TRUE(d->isVisible());
    }
    // Nothing was forgotten since the list opened, so this covers all four cases at once.
    EXPECT_TRUE(server.seen("AA_Insert1").empty());
}

// The two times are not compared: a notice that ends before it starts is saved as entered.
TEST_F(Authored, NoticeEndingBeforeItStartsIsSavedAsEntered)
{
    auto list = openList<TFrm_Clt_CallboardList>();
    auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 0);
    d->Edit1->setText("倒置");
    d->cxDateEdit1->setDateTime(at(7, 18));
    d->cxDateEdit2->setDateTime(at(6, 8));
    d->cxRichEdit1->setPlainText("c");
    server.forget();
    d->BitBtn2->click();
    wait();
    EXPECT_TRUE(sink.shown.empty()) << sink.texts().join("|").toStdString();
    const auto ins = server.seen("AA_Insert1");
    ASSERT_EQ(ins.size(), 1u);
    // The commas on both sides pin the two times next to each other in start, end order, so a
    // silent swap would fail.
    EXPECT_NE(ins[0].body["fldcontent"].get<std::string>().find(",'2024-05-07 18:00:00','2024-05-06 08:00:00',"),
              std::string::npos);
}

// Each case opens the same stored notice afresh, changes at most one field and expects that field
// alone in the update, followed by the new update time and operator.
TEST_F(Authored, NoticeEditSendsOnlyWhatChanged)
{
    // char(13,10) stores CR LF. The editor's count of 7 is three characters, one break and three
    // more. The updater is 1 while the author stays 2, so the last-update line names 管理员 and
    // operator 2 may still edit.
    const std::string reset = "update oa_callboard set title='旧',content='第一行'||char(13,10)||'第二行',"
                              "startdate='2024-05-06 08:00:00',enddate='2024-05-07 18:00:00',"
                              "updatetime='2024-05-01 09:00:00',updateopid=1 where callboardid=5";
    server.run("insert into oa_callboard(callboardid,opid,opdate) values(5,2,'2024-05-01 09:00:00')");
    const struct {
        const char* what;
        std::function<void(TFrm_Clt_CallboardEdit1&)> change;
        const char* fldcontent;  // "": nothing sent
        // A changed title is sent as a condition on the new title. Any other change sends
        // callboardid<0, which matches no row here because the ids are positive.
        const char* checkfld;
    } cases[] = {
        {"nothing", [](TFrm_Clt_CallboardEdit1&) {}, "", ""},
        {"title", [](TFrm_Clt_CallboardEdit1& d) { d.Edit1->setText("新"); },
         "title='新',updatetime='2024-05-06 10:00:00',updateopid=2", "title='新'"},
        {"end", [](TFrm_Clt_CallboardEdit1& d) { d.cxDateEdit2->setDateTime(at(8, 18)); },
         "enddate='2024-05-08 18:00:00',updatetime='2024-05-06 10:00:00',updateopid=2", "callboardid<0"},
        {"content", [](TFrm_Clt_CallboardEdit1& d) { d.cxRichEdit1->setPlainText("第一行\n第三行"); },
         "content='第一行\n第三行',updatetime='2024-05-06 10:00:00',updateopid=2", "callboardid<0"},
    };
    for (const auto& c : cases) {
        // Puts back what the previous case saved. Without it the next case would load changed text
        // and a different last-update line.
        server.run(reset);
        auto list = openList<TFrm_Clt_CallboardList>();
        focus(*list, "callboardid", 5);
        auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 1);
        // Stored with CR LF: the line break counts once and an untouched text is unchanged.
        EXPECT_EQ(d->Label4->text(), "字符数：7") << c.what;
        EXPECT_EQ(d->Label5->text(), QStringLiteral("管理员最后更新于2024-05-01 09:00:00")) << c.what;
        EXPECT_EQ(d->cxDateEdit1->text(), "2024-05-06 08:00:00") << c.what;
        server.forget();
        c.change(*d);
        d->BitBtn2->click();
        wait();
        const auto sent = server.seen("AA_Update1");
        // With nothing changed no request goes out, yet the dialog closes below just as after a
        // save.
        if (!*c.fldcontent) {
            EXPECT_TRUE(sent.empty()) << c.what;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0].body["tbname"], "oa_callboard");
            EXPECT_EQ(sent[0].body["fldcontent"], c.fldcontent) << c.what;
            EXPECT_EQ(sent[0].body["checkfld"], c.checkfld) << c.what;
            EXPECT_EQ(sent[0].body["checkid"], "callboardid=5");
            EXPECT_EQ(sent[0].body["condition"], "callboardid=5");
        }
        EXPECT_TRUE(vrntest::waitUntil([&] { return !d->isVisible(); })) << c.what;
    }
}

// BitBtn1 inserts even though the dialog was opened to edit: notice 5 stays as it was and the
// changed title becomes a second row. The dialog then stays open, emptied for the next notice.
TEST_F(Authored, SaveAndStayInEditModeAddsANoticeAndStartsAnEmptyOne)
{
    server.run("insert into oa_callboard(callboardid,title,content,opdate,opid,startdate,enddate,updatetime,updateopid)"
               " values(5,'旧','c','2024-05-01 09:00:00',2,'2024-05-06 08:00:00','2024-05-07 18:00:00',"
               "'2024-05-01 09:00:00',2)");
    auto list = openList<TFrm_Clt_CallboardList>();
    focus(*list, "callboardid", 5);
    auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 1);
    server.forget();
    d->Edit1->setText("另一条");
    d->BitBtn1->click();
    wait();
    ASSERT_EQ(server.seen("AA_Insert1").size(), 1u);
    EXPECT_EQ(server.seen("AA_Insert1")[0].body["condition"], "title='另一条'");
    EXPECT_TRUE(server.seen("AA_Update1").empty());
    EXPECT_EQ(server.scalar("select count(*) from oa_callboard"), 2);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->Edit1->text().isEmpty());
    EXPECT_TRUE(d->cxDateEdit1->isEmpty());
    EXPECT_TRUE(d->cxDateEdit2->isEmpty());
    EXPECT_TRUE(d->contentText().isEmpty());
    EXPECT_EQ(d->Label4->text(), "字符数：0");
    // The emptied dialog no longer stands for a stored row, so the last-update line goes away too.
    EXPECT_FALSE(d->Label5->isVisible());
    EXPECT_EQ(list->core->FDM_Master1.rowCount(), 2);
}

// Another operator's row is neither edited nor deleted, administrators included.
TEST_F(Authored, OnlyTheAuthorChangesARow)
{
    // Only the right's name changes and opid stays 2, so a refusal below can rest only on who
    // wrote the row.
    MySession.rightname = QStringLiteral("系统管理员权限");
    // Operator 2 wrote 11 and 13, and 12 belongs to operator 1. The server is told further down to
    // refuse 13.
    server.run("insert into oa_callboard(callboardid,title,opid) values(11,'我的',2),(12,'别人的',1),(13,'拒绝的',2)");
    server.run("insert into oa_note(noteid,title,opid,flag) values(21,'别人的',1,1)");
    ModalGuard guard;
    const struct {
        // Returns the base type, so one loop can drive both kinds of list.
        std::function<std::unique_ptr<TMyAuthoredList>()> open;
        const char* key;
        int other;
        const char* refusal;
    } lists[] = {
        {[this] { return openList<TFrm_Clt_CallboardList>(); }, "callboardid", 12, "该公告信息不是由您所新增，不能修改！"},
        {[this] { return openList<TFrm_Clt_NoteList>(); }, "noteid", 21, "该记事信息不是由您所新增，不能修改！"},
    };
    for (const auto& l : lists) {
        auto list = l.open();
        focus(*list, l.key, l.other);
        sink.shown.clear();
        list->core->SpBtEditClick();
        ASSERT_EQ(sink.shown.size(), 1u) << l.key;
        EXPECT_EQ(sink.shown[0].text, QString::fromUtf8(l.refusal));
        // The refusal comes instead of the editor: no modal window may be open after the click.
        EXPECT_FALSE(QApplication::activeModalWidget());
    }

    // Rows in the grid: 13, 12, 11; the walk goes from the last.
    server.refuseDelete("callboardid=13", "不能删除");
    auto list = openList<TFrm_Clt_CallboardList>();
    for (int r = 0; r < 3; ++r)
        list->core->cxGrid1->setRowSelected(r, true);
    // Set before the click, so the answer is ready when the delete asks for it.
    sink.setNextAnswer(true);
    ReportCatcher catcher;
    list->core->SpBtDeleteClick();
    wait();
    // The report can appear after the workers have finished, so this keeps polling until its text
    // is there.
    QTRY_VERIFY(!catcher.report.isEmpty());
    // The numbers are grid rows counted from 1. The walk starts at the bottom: 11 is deleted, 12
    // in row 2 is refused for its author, then 13 in row 1 is refused by the server. Going
    // upwards, a removed row does not shift the numbers still to come.
    EXPECT_EQ(catcher.report, "序号2：该公告信息不是由您所新增，不能删除！\n序号1：不能删除\n");
    std::vector<std::string> sent;
    for (const auto& s : server.seen("AA_Delete1"))
        sent.push_back(s.body["condition"]);
    // 12 is missing because the author check happens before any request is sent.
    EXPECT_EQ(sent, (std::vector<std::string>{"callboardid=11", "callboardid=13"}));
    EXPECT_EQ(list->core->FDM_Master1.rowCount(), 2);
    EXPECT_EQ(server.scalar("select count(*) from oa_callboard"), 2);
}

// The four notes cover each pairing of own or other author with private or public. Only the other
// operator's private note, number 4, must be missing.
TEST_F(Authored, OthersSeeOnlyTheNotesNotMarkedPrivate)
{
    server.run("insert into oa_note(noteid,title,content,opid,flag) values(1,'我的私有','a',2,0),(2,'我的公开','b',2,1),"
               "(3,'他的公开','c',1,1),(4,'他的私有','d',1,0)");
    auto list = openList<TFrm_Clt_NoteList>();
    EXPECT_EQ(list->windowTitle(), "记事本");
    const auto load = server.seen("AA_GetPackData")[0].body;
    EXPECT_EQ(load["tablename"], "v_oa_note");
    EXPECT_EQ(load["sort"], "noteid desc");
    // The filter travels with the load request, so hidden notes are left out by the server and not
    // by the list.
    EXPECT_EQ(load["condition"], "(opid=2) or (opid<>2 and flag=1)");
    // A set, because this check is about which notes are listed and not their order.
    std::set<QString> titles;
    for (int r = 0; r < list->core->FDM_Master1.rowCount(); ++r)
        titles.insert(list->core->FDM_Master1.text(r, "title"));
    EXPECT_EQ(titles, (std::set<QString>{"我的私有", "我的公开", "他的公开"}));
    // Focusing a row shows that note's content in the list's own text box.
    focus(*list, "noteid", 3);
    EXPECT_EQ(list->cxRichEdit1->toPlainText(), "c");
}

// 私有 checked (the default) stores 0, which other operators never list.
TEST_F(Authored, ThePrivateBoxStoresZeroAndOnlyAChangedBoxIsSent)
{
    // Both notes belong to operator 2, so both can be edited: 7 opens with the box unchecked, 8
    // with it checked.
    server.run("insert into oa_note(noteid,title,content,opid,flag,updatetime,updateopid) values"
               "(7,'公开','x',2,1,'2024-05-01 09:00:00',2),(8,'私有','y',2,0,'2024-05-01 09:00:00',2)");
    auto list = openList<TFrm_Clt_NoteList>();
    for (bool keepPrivate : {true, false}) {
        auto d = dialog<TFrm_Clt_NoteEdit1>(*list, 0);
        EXPECT_EQ(d->windowTitle(), "记事本资料");
        EXPECT_TRUE(d->CheckBox1->isChecked());
        d->CheckBox1->setChecked(keepPrivate);
        const QString title = keepPrivate ? QStringLiteral("新私有") : QStringLiteral("新公开");
        d->Edit1->setText(title);
        d->cxRichEdit1->setPlainText("z");
        server.forget();
        d->BitBtn2->click();
        wait();
        const auto ins = server.seen("AA_Insert1");
        ASSERT_EQ(ins.size(), 1u);
        const auto& b = ins[0].body;
        EXPECT_EQ(b["fldname"], "title,content,opdate,opid,flag,updatetime,updateopid");
        // %2 is used twice, since opdate and updatetime of a new note are the same frozen time. %3
        // is the flag, 0 when the box stays checked.
        EXPECT_EQ(b["fldcontent"], QStringLiteral("'%1','z','%2',2,%3,'%2',2")
                                       .arg(title, QString::fromLatin1(kNow),
                                            keepPrivate ? QStringLiteral("0") : QStringLiteral("1"))
                                       .toStdString());
        EXPECT_EQ(b["tbid"], "noteid");
    }

    const struct {
        int id;
        bool checkedOnLoad;
        const char* fldcontent;  // after toggling the box; "" when left alone
    } cases[] = {{7, false, "flag=0,updatetime='2024-05-06 10:00:00',updateopid=2"}, {8, true, ""}};
    for (const auto& c : cases) {
        // The two notes added above are in the list by now, so the row is found by id and not by a
        // fixed index.
        focus(*list, "noteid", c.id);
        auto d = dialog<TFrm_Clt_NoteEdit1>(*list, 1);
        EXPECT_EQ(d->CheckBox1->isChecked(), c.checkedOnLoad) << c.id;
        if (*c.fldcontent)
            d->CheckBox1->setChecked(!c.checkedOnLoad);
        server.forget();
        d->BitBtn2->click();
        wait();
        const auto sent = server.seen("AA_Update1");
        if (!*c.fldcontent) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body["fldcontent"], c.fldcontent);
        // The title did not change, so the check is one that no row meets, as with notices.
        EXPECT_EQ(sent[0].body["checkfld"], "noteid<0");
        // Only note 7 gets this far, because the untouched note 8 left the loop above.
        EXPECT_EQ(sent[0].body["condition"], "noteid=7");
    }
    EXPECT_EQ(server.scalar("select flag from oa_note where noteid=7"), 0);
}

TEST_F(Authored, NoteValidationAndTheMainWindowNames)
{
    auto list = openList<TFrm_Clt_NoteList>();
    const char* const cases[][3] = {{"", "c", "标题不能为空，请重新输入！"}, {"t", "", "内容不能为空，请重新输入！"}};
    for (const auto& c : cases) {
        auto d = dialog<TFrm_Clt_NoteEdit1>(*list, 0);
        d->Edit1->setText(QString::fromUtf8(c[0]));
        d->cxRichEdit1->setPlainText(QString::fromUtf8(c[1]));
        sink.shown.clear();
        // There is no wait() here: the message is expected by the time the click returns.
        d->BitBtn2->click();
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].text, QString::fromUtf8(c[2]));
    }
    EXPECT_TRUE(server.seen("AA_Insert1").empty());

    // The names the main window's 记事本 and 内部公告 open.
    MyRegisterOfficeDeskWindows();
    std::unique_ptr<QWidget> notes(WindowRegistry::instance().create("TFrm_Clt_NoteList", nullptr, {}));
    std::unique_ptr<QWidget> notices(WindowRegistry::instance().create("TFrm_Clt_CallboardList", nullptr, {}));
    // The cast gives null for a null pointer as well as for another class, so this fails both when
    // no window came back and when the wrong one did.
    EXPECT_TRUE(qobject_cast<TFrm_Clt_NoteList*>(notes.get()));
    EXPECT_TRUE(qobject_cast<TFrm_Clt_CallboardList*>(notices.get()));
}

// Enter walks title, start, end and ends in the content, where it breaks the line.
TEST_F(Authored, EnterWalksTheFieldsIntoTheContent)
{
    auto list = openList<TFrm_Clt_CallboardList>();
    auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 0);
    // Application-wide focus exists only in an active window, and the key presses below are sent
    // to whichever widget has it.
    d->activateWindow();
    d->Edit1->setFocus();
    d->Edit1->setText("t");
    // The stops in order. For the two times it is the inner edit box that takes the focus, not the
    // widget around it.
    for (QWidget* next : {static_cast<QWidget*>(d->cxDateEdit1->Edit), static_cast<QWidget*>(d->cxDateEdit2->Edit),
                          static_cast<QWidget*>(d->cxRichEdit1)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(d->focusWidget(), next);
    }
    d->cxRichEdit1->setPlainText("a");
    // setPlainText leaves the cursor at the start, where Enter would give a break before the a
    // instead of after it.
    d->cxRichEdit1->moveCursor(QTextCursor::End);
    QTest::keyClick(d->cxRichEdit1, Qt::Key_Return);
    EXPECT_EQ(d->contentText(), "a\n");
    // None of the Enter presses may have saved the notice.
    EXPECT_TRUE(server.seen("AA_Insert1").empty());

    // Adding needs no row from the list, so the open notice list serves here. The note editor has
    // no times, and Enter goes from the title straight to the content.
    auto n = dialog<TFrm_Clt_NoteEdit1>(*list, 0);
    n->activateWindow();
    n->Edit1->setFocus();
    QTest::keyClick(n->Edit1, Qt::Key_Return);
    EXPECT_EQ(n->focusWidget(), n->cxRichEdit1);
}

// The box moves on by itself after a full year, month, day, hour or minute; the
// separator typed next stays in the section it reached.
TEST_F(Authored, ATimeTypedAKeyAtATimeIsStoredAsTyped)
{
    // An empty box starts from now when typing begins. With 23 minutes and 45 seconds on the
    // clock, a section the typing missed would show: 08:00:00 could come out as 08:23:45.
    MySetNowClock([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 23, 45)); });
    // The fourth case types single digits that the separator has to end, and the last has no
    // separators, so the box must move on by itself each time.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"2026-12-18 08:00:00", "2026-12-18 08:00:00"},
        {"2026-12-18 08:45:12", "2026-12-18 08:45:12"},
        {"2026-12-31 23:59:59", "2026-12-31 23:59:59"},
        {"2026-1-5 8:05:00", "2026-01-05 08:05:00"},
        {"20261218084512", "2026-12-18 08:45:12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new editor for each case, so every one starts from the empty box.
        TMyDateTimeEdit e;
        e.show();
        e.Edit->setFocus();
        QTest::keyClicks(e.Edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(e.text(), c.stored);
    }

    // And as the notice dialog stores them.
    auto list = openList<TFrm_Clt_CallboardList>();
    auto d = dialog<TFrm_Clt_CallboardEdit1>(*list, 0);
    d->activateWindow();
    d->Edit1->setText(QStringLiteral("年末盘点"));
    d->cxRichEdit1->setPlainText(QStringLiteral("盘点"));
    QTest::keyClicks(d->cxDateEdit1->Edit, QStringLiteral("2026-12-18 08:00:00"));
    QTest::keyClicks(d->cxDateEdit2->Edit, QStringLiteral("2026-12-18 23:59:00"));
    d->BitBtn2->click();
    wait();
    const auto ins = server.seen("AA_Insert1");
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_NE(ins[0].body["fldcontent"].get<std::string>().find("'2026-12-18 08:00:00','2026-12-18 23:59:00'"),
              std::string::npos)
        << ins[0].body["fldcontent"];
}

// Emptiness has to agree in three places: isEmpty(), an empty text and an invalid date. The test
// then empties the box in each way on offer: the button, deleting the selected text and setting an
// invalid date.
TEST_F(Authored, DateTimeEditorMayBeEmpty)
{
    TMyDateTimeEdit e;
    e.show();
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(e.text(), "");
    EXPECT_FALSE(e.dateTime().isValid());
    e.setDateTime(at(6, 8));
    EXPECT_EQ(e.text(), "2024-05-06 08:00:00");
    e.ClearButton->click();
    EXPECT_TRUE(e.isEmpty());
    e.NowButton->click();
    // The button reads the frozen clock, so the text is exactly kNow.
    EXPECT_EQ(e.text(), kNow);
    e.Edit->selectAll();
    QTest::keyClick(e.Edit, Qt::Key_Delete);
    EXPECT_TRUE(e.isEmpty());
    // A digit typed into the empty box starts from now.
    QTest::keyClick(e.Edit, Qt::Key_2);
    EXPECT_FALSE(e.isEmpty());
    // An invalid QDateTime is how code empties the box, matching what dateTime() returns for an
    // empty one.
    e.setDateTime(QDateTime());
    EXPECT_TRUE(e.isEmpty());
}

} // namespace
