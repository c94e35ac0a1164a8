// The operation log and the notice viewer against the window stand-in: exact
// requests, what they show, and their openers.
#include "../patterns/standin.h"
#include "../core/testenv.h"
#include "modalguard.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "office/callboardquery.h"
#include "office/officetext.h"
#include "office/officewindows.h"
#include "office/oplog.h"
#include "office/syslog.h"
#include "platform/widgets/datagrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QPlainTextEdit>
#include <QTest>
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
    ModalGuard guard;
    // Closes the modal window once its load has ended (the guard, should it never end).
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* w = qobject_cast<TFrm_Clt_OpLog*>(QApplication::activeModalWidget());
        if (!w || MyActiveWorkers() > 0)
            return;
        shown = QStringLiteral("%1/%2").arg(w->BillId).arg(w->LogFlag);
        w->close();
    });
    closer.start(10);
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

TEST(SysLogConditions, PeriodNodesAndKeywordSearch)
{
    const char* const nodes[][2] = {
        {"全部", "1=1"},
        {"今日", "datediff(day,opdate,getdate())=0"},
        {"昨日", "datediff(day,opdate,getdate())=1"},
        {"本周", "datediff(week,opdate,getdate())=0"},
        {"上周", "datediff(week,opdate,getdate())=1"},
        {"本月", "datediff(month,opdate,getdate())=0"},
        {"上月", "datediff(month,opdate,getdate())=1"},
        {"今年", "datediff(year,opdate,getdate())=0"},
        {"去年", "datediff(year,opdate,getdate())=1"},
        {"明年", "1=1"},
    };
    for (const auto& n : nodes)
        EXPECT_EQ(MyPeriodCondition(QString::fromUtf8(n[0])), QString::fromUtf8(n[1])) << n[0];
    EXPECT_EQ(MyLogSearchCondition(""), "1=1");
    EXPECT_EQ(MyLogSearchCondition(" O'Neil"),
              "(billcode like '% O''Neil%' or opdate like '% O''Neil%' or opcontent like '% O''Neil%' or "
              "by_op like '% O''Neil%' or by_opcode like '% O''Neil%')");
}

TEST_F(Desk, SystemLogOpensOnTodayAndSearchAndTreeReplaceEachOther)
{
    MySession.rightname = QStringLiteral("系统管理员权限");
    server.run("insert into xt_log(loginflag,opid,opdate,billcode,opcontent,billid,logflag) values"
               "(0,1,'2024-01-02 10:00:00','SP0001','新增产品',57,1),(1,2,'2024-01-03 10:00:00','SP0002','修改产品',58,1),"
               "(0,1,'2024-01-03 11:00:00','KH0001','新增客户',7,2)");
    TFrm_Clt_SysLog w;
    w.show();
    wait();
    auto loads = server.seen("AA_GetPackData");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].body.dump(),
              nlohmann::ordered_json::parse(
                  R"({"loginflag":"0","accountid":1,"opid":2,"flag":1,"tablename":"v_xt_log a","fldname":"*",)"
                  R"("sort":"logid desc","curpage":1,"condition":"datediff(day,opdate,getdate())=0"})")
                  .dump());
    EXPECT_EQ(w.TreeView1->currentItem()->text(0), "今日");
    EXPECT_EQ(w.windowTitle(), "系统日志");

    // 全部 (tree), then a search over the whole log, then a period again.
    server.forget();
    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0));
    w.TreeView1Click();
    wait();
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "1=1");
    ASSERT_EQ(w.core->cxGrid1->rowCount(), 2);  // the stand-in's pages hold two rows
    EXPECT_EQ(w.core->StatusPanel[0]->text(), "总记录：3");
    EXPECT_EQ(w.core->StatusPanel[1]->text(), "总页数：2");
    EXPECT_TRUE(w.core->SpBtNext->isEnabled());
    EXPECT_FALSE(w.core->SpBtPrior->isEnabled());
    w.core->SpBtAllClick();
    wait();
    EXPECT_EQ(w.core->cxGrid1->rowCount(), 3);
    EXPECT_EQ(w.core->StatusPanel[2]->text(), "当前页：1");
    for (QPushButton* b : {w.core->SpBtFirst, w.core->SpBtPrior, w.core->SpBtNext, w.core->SpBtLast, w.core->SpBtAll})
        EXPECT_FALSE(b->isEnabled());

    w.core->Edit1->setText("SP");
    QTest::keyClick(w.core->Edit1, Qt::Key_Return);
    wait();
    auto last = server.seen("AA_GetPackData").back().body;
    EXPECT_EQ(last["condition"], MyLogSearchCondition("SP").toStdString());
    EXPECT_EQ(last["flag"], 1);
    EXPECT_EQ(last["curpage"], 1);
    EXPECT_EQ(w.core->cxGrid1->rowCount(), 2);
    EXPECT_EQ(w.TreeView1->currentItem()->text(0), "全部");  // left as it was

    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0)->child(4));
    w.TreeView1Click();
    wait();
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "datediff(month,opdate,getdate())=0");
    EXPECT_EQ(w.core->Edit1->text(), "SP");
}

TEST_F(Desk, SystemLogDeleteReportsRefusalsAndTheTotalsFollow)
{
    MySession.rightname = QStringLiteral("系统管理员权限");
    server.pageSize = 50;
    server.run("insert into xt_log(loginflag,opid,opdate,billcode,opcontent,billid,logflag) values"
               "(0,1,'2024-01-02 10:00:00','A','a',1,1),(0,1,'2024-01-02 10:00:00','B','b',2,1),"
               "(0,1,'2024-01-02 10:00:00','C','c',3,1)");
    server.refuseDelete("logid=2", "操作被阻止！只有管理员才能删除日志！");
    TFrm_Clt_SysLog w;
    w.show();
    wait();
    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0));
    w.TreeView1Click();
    wait();
    ASSERT_EQ(w.core->cxGrid1->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        w.core->cxGrid1->setRowSelected(r, true);
    sink.setNextAnswer(true);
    ModalGuard guard;
    ReportCatcher catcher;
    w.core->SpBtDeleteClick();
    wait();
    QTRY_VERIFY(!catcher.report.isEmpty());
    EXPECT_EQ(catcher.report, "序号2：操作被阻止！只有管理员才能删除日志！\n");
    std::vector<std::string> order;
    for (const auto& d : server.seen("AA_Delete1"))
        order.push_back(d.body["condition"]);
    EXPECT_EQ(order, (std::vector<std::string>{"logid=1", "logid=2", "logid=3"}));  // last row of the grid first
    EXPECT_EQ(server.seen("AA_Delete1")[0].body["tbname"], "xt_log");
    EXPECT_EQ(w.core->cxGrid1->rowCount(), 1);
    EXPECT_EQ(w.core->StatusPanel[0]->text(), "总记录：1") << "the total follows the rows deleted";
}

} // namespace
