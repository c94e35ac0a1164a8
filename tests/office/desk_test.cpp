// The operation log and the notice viewer against the window stand-in: exact
// requests, what they show, and their openers.
#include "../patterns/standin.h"
#include "../core/testenv.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "office/callboardquery.h"
#include "office/officetext.h"
#include "office/officewindows.h"
#include "office/oplog.h"
#include "platform/widgets/datagrid.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class Desk : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("操作员");
        MySession.rightdetail.clear();
        MySession.opid = 2;
        MySession.accountid = 1;
        server.run("create table aa_staff(staffid INTEGER primary key, name TEXT, tablecode TEXT)");
        server.run("insert into aa_staff values(1,'管理员','001'),(2,'张三','002')");
        server.run("create table xt_log(logid INTEGER primary key autoincrement, loginflag INTEGER, opid INTEGER,"
                   " opdate TEXT, billcode TEXT, opcontent TEXT, billid INTEGER, logflag INTEGER)");
        server.run("create view v_xt_log as select l.*, s.name as by_op, s.tablecode as by_opcode from xt_log l"
                   " left join aa_staff s on s.staffid=l.opid");
        server.run("create table oa_callboard(callboardid INTEGER primary key autoincrement, title TEXT, content TEXT,"
                   " opdate TEXT, opid INTEGER, startdate TEXT, enddate TEXT, viewcnt INTEGER default 0,"
                   " updatetime TEXT, updateopid INTEGER)");
        server.run("create view v_oa_callboard as select c.*, a.name as by_op, u.name as by_updateop from oa_callboard c"
                   " left join aa_staff a on a.staffid=c.opid left join aa_staff u on u.staffid=c.updateopid");
    }
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }
    TMyRecordingSink sink;
    vrntest::StandIn server;
};

TEST(OfficeText, PositiveIdsOnly)
{
    const struct {
        const char* text;
        qlonglong id;
    } cases[] = {{"12", 12}, {"0", 0}, {"-1", 0}, {"abc", 0}, {"", 0}, {" 12", 0}, {"12 or 1=1", 0},
                 {"1.5", 0}, {"+3", 0}, {"0007", 7}, {"9999999999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MyPositiveId(QString::fromUtf8(c.text)), c.id) << c.text;
}

TEST(OfficeText, EscapedTextWithLinks)
{
    const QString html =
        MyLinkedTextHtml(QStringLiteral("<b>注意</b> & 见 https://example.com/a?b=1&c=2。\r\n或 www.example.org."));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;注意&lt;/b&gt; &amp; 见 ")));
    EXPECT_TRUE(html.contains(
        QStringLiteral("<a href=\"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a>。\n或 ")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"http://www.example.org\">www.example.org</a>.")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    // Markup in an address stays text.
    const QString evil = MyLinkedTextHtml(QStringLiteral("http://x/\"onclick=\"alert(1)"));
    EXPECT_FALSE(evil.contains(QStringLiteral("\"onclick")));
}

TEST_F(Desk, OperationLogLoadsTheRecordsRowsOldestFirst)
{
    server.run("insert into xt_log(loginflag,opid,opdate,billcode,opcontent,billid,logflag) values"
               "(0,1,'2024-01-02 10:00:00','SP0001','新增产品',57,1),(1,2,'2024-01-03 10:00:00','SP0001','修改产品',57,1),"
               "(0,1,'2024-01-03 11:00:00','KH0001','新增客户',57,2),(0,1,'2024-01-04 11:00:00','SP0002','新增产品',58,1)");
    TFrm_Clt_OpLog w;
    w.BillId = 57;
    w.LogFlag = 1;
    w.show();
    wait();
    ASSERT_EQ(server.seen("AA_GetPackData").size(), 1u);
    const auto body = server.seen("AA_GetPackData")[0].body;
    EXPECT_EQ(body.dump(), nlohmann::ordered_json::parse(
                               R"({"loginflag":"0","accountid":1,"opid":2,"flag":0,"tablename":"v_xt_log","fldname":"*",)"
                               R"("sort":"logid asc","curpage":1,"condition":"billid=57 and logflag=1"})")
                               .dump());
    vrn::DataGrid* g = w.core->cxGrid1;
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(g->displayText(0, g->modelColumnOf("opcontent")), "新增产品");
    EXPECT_EQ(g->displayText(1, g->modelColumnOf("by_op")), "张三");
    EXPECT_EQ(g->currentRow(), 0);
    EXPECT_EQ(w.windowTitle(), "操作日志");
    EXPECT_GE(w.width(), 835);
    // 类型 shows 电脑端 / 手机端.
    const vrn::GridColumn* kind = g->columnFor(g->modelColumnOf("loginflag"));
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->kind, vrn::ColumnKind::Image);
    EXPECT_EQ(kind->imageItems[1].description, "手机端");
    EXPECT_FALSE(w.core->SpBtAdd->isVisible());

    TFrm_Clt_OpLog none;
    none.BillId = 99;
    none.LogFlag = 1;
    none.show();
    wait();
    EXPECT_EQ(none.core->cxGrid1->rowCount(), 0);
    EXPECT_TRUE(none.core->FDM_Master1.isActive());
}

TEST_F(Desk, MyShowOpLogOpensTheRegisteredWindow)
{
    MyRegisterOfficeDeskWindows();
    QString shown;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(MyWaitWorkers(5000));
        auto* w = qobject_cast<TFrm_Clt_OpLog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        shown = QStringLiteral("%1/%2").arg(w->BillId).arg(w->LogFlag);
        w->close();
    });
    MyShowOpLog(57, 1);
    EXPECT_EQ(shown, "57/1");
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "billid=57 and logflag=1");
}

TEST_F(Desk, ViewerSendsNothingForABadKey)
{
    for (const char* id : {"0", "abc", "-1", "", "1 or 1=1"}) {
        TFrm_Clt_CallboardQuery1 v;
        v.CallboardId = QString::fromUtf8(id);
        v.show();
        wait();
        EXPECT_TRUE(v.Label1->text().isEmpty()) << id;
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(Desk, ViewerShowsTheNoticeAndCountsOneReading)
{
    server.run("insert into oa_callboard(callboardid,title,content,opdate,opid,startdate,enddate,viewcnt) values"
               "(12,'<i>停电</i>通知','明天停电\r\n详见 https://example.com','2024-05-06 09:30:15',1,"
               "'2024-05-06 00:00:00','2024-05-07 00:00:00',4)");
    MyRegisterOfficeDeskWindows();
    std::unique_ptr<QWidget> w(WindowRegistry::instance().create("TFrm_Clt_CallboardQuery1", nullptr,
                                                                 {{"CallboardId", "12"}}));
    auto* v = qobject_cast<TFrm_Clt_CallboardQuery1*>(w.get());
    ASSERT_TRUE(v);
    v->show();
    wait();
    ASSERT_EQ(server.seen("AA_GetPackData").size(), 1u);
    EXPECT_EQ(server.seen("AA_GetPackData")[0].body["condition"], "callboardid=12");
    EXPECT_EQ(server.seen("AA_GetPackData")[0].body["sort"], "callboardid desc");
    const auto count = server.seen("AA_Update1");
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0].body.dump(),
              nlohmann::ordered_json::parse(R"({"loginflag":"0","accountid":1,"opid":2,"tbname":"oa_callboard",)"
                                            R"("fldcontent":"viewcnt=viewcnt+1","checkid":"callboardid=12",)"
                                            R"("checkfld":"callboardid=0","condition":"callboardid=12"})")
                  .dump());
    EXPECT_EQ(server.scalar("select viewcnt from oa_callboard where callboardid=12"), 5);
    EXPECT_EQ(v->windowTitle(), "公告信息");
    EXPECT_EQ(v->Label1->text(), "<i>停电</i>通知");
    EXPECT_EQ(v->Label1->textFormat(), Qt::PlainText);
    // The count shown is the loaded one (4 or 5, as the two requests met the server).
    const QString info = v->Label2->text();
    EXPECT_TRUE(info == QStringLiteral("发布人：管理员      发布时间：2024-05-06 09:30      阅读：4      字符数：27")
                || info == QStringLiteral("发布人：管理员      发布时间：2024-05-06 09:30      阅读：5      字符数：27"))
        << info.toStdString();
    EXPECT_EQ(v->cxRichEdit1->toPlainText(), "明天停电\n详见 https://example.com");
    EXPECT_TRUE(v->cxRichEdit1->toHtml().contains("href=\"https://example.com\""));
    EXPECT_FALSE(v->AID_Master->isVisible());
}

} // namespace
