// The request routines against the stand-in server, in process on a free loopback port.
#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "vrnsrv.h"
#include "tests/support/standingrant.h"
#include "../net/loopbackproxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using vrn::HttpClient;
using vrn::MemTable;

namespace {

const QString kAdminPwd = QStringLiteral("adm-pass");
const QString kOperatorPwd = QStringLiteral("op-pass");

// Starts a server inside the test process on a data directory of its own. GoogleTest builds a new
// fixture for each test, so rows saved or passwords changed in one test do not reach the next.
// MySession is global and does carry over, which is why SetUp writes the address and login fields
// again and each test begins with login().
class StandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vrnsrv::Options o;
        o.dataDir = dir.path();
        // Port 0 lets the system pick a free port. The number is known only once start() has
        // succeeded, so BaseUrl is built after it.
        o.port = 0;
        o.fastHash = true;
        o.adminPassword = kAdminPwd;
        o.operatorPassword = kOperatorPwd;
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server->port());
        MySession.loginguid = QStringLiteral("{6C1D2E3F-0000-4000-8000-00000000E2E0}");
        MySession.loginclt = QStringLiteral("127.0.0.1");
        MySession.loginmachine = QStringLiteral("test");
    }

    // The login dialog's request (mode 1); on success the login state takes the operator.
    bool login(int opid, const QString& pwd)
    {
        ServerRequest req = ServerRequest::envelope(1, std::nullopt);
        req.addString("loginguid", MySession.loginguid)
            .addNumber("loginstatus", 1)
            .addNumber("oldopid", opid)
            .addNumber("newopid", opid)
            .addString("pwd", pwd)
            .addString("loginclt", MySession.loginclt)
            .addString("loginmachine", MySession.loginmachine);
        const ServerReply reply = MyPostRequest(client, "XT_LoginUser", req);
        // A missing myresult, as in an unreadable reply, counts as a failure just like a value of
        // 2 or more. MySession is changed only after this check, so a failed login leaves the
        // previous operator in place.
        const auto result = reply.integer("myresult");
        if (!result || *result >= 2)
            return false;
        MySession.accountid = 1;
        MySession.opid = opid;
        MySession.OpName = opid == 1 ? QStringLiteral("管理员") : QStringLiteral("张三");
        return true;
    }

    // Tells a failed read from an empty one: -1 means the table did not open, 0 means no row
    // matched. It reads into a table of its own, so the fixture's table keeps what the last save
    // loaded.
    int count(const QString& condition)
    {
        MemTable t;
        MyGetPackData(t, client, 0, "aa_goods", "goodsid", "goodsid asc", 1, condition);
        return t.isActive() ? t.rowCount() : -1;
    }

    // Declared before the server and so destroyed after it: the server is gone before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<vrnsrv::Server> server;
    HttpClient client;
    MemTable table;
};

} // namespace

TEST_F(StandIn, PagingCounts)
{
    ASSERT_TRUE(login(1, kAdminPwd));
    ASSERT_EQ(MyUpdateRecord(0, table, client, "xt_accountset", "cfgvalues='10'", "accountsetid=0", "accountsetid<0",
                             "cfgkey='pagesize_p'", "", ""),
              QString());
    struct Case {
        int flag, page, rows, first, pages, count;
        const char* condition;
    };
    // With 10 rows a page, 36 products make 4 pages. Page 4 starts at (4 - 1) * 10 + 1 = 31 and
    // holds the remaining 6. With flag 0 the page number has no effect: asking for page 3 brings
    // all 36 rows as one page.
    const Case cases[] = {
        {1, 1, 10, 1, 4, 36, ""},
        {1, 2, 10, 11, 4, 36, ""},
        {1, 4, 6, 31, 4, 36, ""},
        {0, 3, 36, 1, 1, 36, ""},
        {1, 1, 0, 0, 0, 0, "a.goodsid=0"}, // no row: the columns still come
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const MyPackResult r = MyGetPackData(table, client, c.flag, "v_aa_goodslist a", "*", "goodsid asc", c.page,
                                             c.condition);
        ASSERT_TRUE(table.isActive());
        EXPECT_TRUE(r.loaded);
        EXPECT_EQ(table.rowCount(), c.rows);
        EXPECT_GE(table.columnIndex("by_goodsunit"), 0);
        // datapage holds the number of pages, not the page that was asked for.
        EXPECT_EQ(MySession.datapage, c.pages);
        EXPECT_EQ(MySession.datacount, c.count);
        if (c.rows)
            EXPECT_EQ(table.text(0, "goodsid"), QString::number(c.first));
    }
}

TEST_F(StandIn, InsertUpdateDeleteWithReloads)
{
    ASSERT_TRUE(login(2, kOperatorPwd));
    const QString name = QStringLiteral("O'Brien 条码纸");
    // MyQuoteSql takes care of the apostrophe inside the name; the enclosing quotes are added
    // here. The name read back below must equal the original.
    const QString content = "'" + MyQuoteSql(name) + "','T-1','6901234567892',12.5,0";
    EXPECT_EQ(MyInsertRecord(1, table, client, "aa_goods", "name,tablecode,barcode,inprice,useflag", content,
                             "tablecode='T-1'", "产品编号", "goodsid", 0, 1, 0, "v_aa_goodslist"),
              QString());
    ASSERT_TRUE(table.isActive());
    ASSERT_EQ(table.rowCount(), 1);
    const QString id = table.text(0, "goodsid");
    // The products present from the start have the numbers 1 to 36, so a new one must lie above
    // them.
    EXPECT_GT(id.toInt(), 36);
    EXPECT_EQ(table.text(0, "name"), name);
    EXPECT_EQ(table.text(0, "tablecode"), "T-1");
    EXPECT_EQ(table.text(0, "barcode"), "6901234567892");

    // The same code again: refused with the server's words, nothing stored, the table kept.
    EXPECT_EQ(MyInsertRecord(1, table, client, "aa_goods", "name,tablecode", "'x','T-1'", "tablecode='T-1'",
                             "产品编号", "goodsid", 0, 1, 0, "v_aa_goodslist"),
              QStringLiteral("产品编号重复，请重新输入！"));
    EXPECT_EQ(count("tablecode='T-1'"), 1);
    // A refused save does not reload, so the table still shows the row of the first insert.
    EXPECT_EQ(table.text(0, "goodsid"), id);

    const QString self = "goodsid=" + id;
    EXPECT_EQ(MyUpdateRecord(1, table, client, "aa_goods", "name='改名'", self, "goodsid<0", self, "v_aa_goodslist",
                             "goodsid"),
              QString());
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.text(0, "name"), QStringLiteral("改名"));

    // Deleting products is not among the demo operator's rights: the administrator gives it.
    const QByteArray grant = MyStandInGrant(*server, 2, QStringLiteral("0100905"));
    ASSERT_TRUE(grant.contains("\"msg\":\"\"")) << grant.toStdString();
    // An empty result means the server accepted the delete; count() then has to be 0 and not -1,
    // which would only mean that the read failed.
    EXPECT_EQ(MyDeleteRecord(client, "aa_goods", self), QString());
    EXPECT_EQ(count(self), 0);
}

TEST_F(StandIn, PasswordChangeAndLogout)
{
    ASSERT_TRUE(login(2, kOperatorPwd));
    EXPECT_EQ(MyChangePassword(client, 2, kOperatorPwd, "new-pass", 2), QString());
    // The old password must stop working at once, and the new one must work without a restart of
    // the server.
    EXPECT_FALSE(login(2, kOperatorPwd));
    ASSERT_TRUE(login(2, "new-pass"));

    MyLogout(client);
    // Writes need a live login; the refusal is the server's message.
    const QString r = MyDeleteRecord(client, "aa_goods", "goodsid=1");
    EXPECT_FALSE(r.isEmpty());
    // This text is the client's own fallback for a reply it cannot use. Getting another one shows
    // that the server did answer and gave its reason.
    EXPECT_NE(r, QStringLiteral("删除失败！"));
    // Reads need a login as well; logged in again, the row is still there.
    EXPECT_EQ(count("goodsid=1"), -1);
    ASSERT_TRUE(login(2, "new-pass"));
    // The row is also the proof that the delete sent after the logout changed nothing.
    EXPECT_EQ(count("goodsid=1"), 1);
}

TEST_F(StandIn, ServerDownAndRepliesThatAreNotJson)
{
    ASSERT_TRUE(login(2, kOperatorPwd));
    const QString live = MySession.BaseUrl;
    // A wrong path answers with an error page, then no server at all.
    for (const QString& base : {QString(live).replace("/10.2/", "/9.9/"), QString()}) {
        SCOPED_TRACE(base.toStdString());
        // The empty entry marks the second round. The working address is put back there, so that
        // the failure comes from the stopped server and not from the wrong path. The rounds cannot
        // be swapped, since the first one needs the server running.
        if (base.isEmpty()) {
            server->stop();
            MySession.BaseUrl = live;
        } else {
            MySession.BaseUrl = base;
        }
        EXPECT_FALSE(MyPostRequest(client, "AA_Delete1", ServerRequest::envelope()).isValid());
        MyGetPackData(table, client, 1, "v_aa_goodslist a", "*", "goodsid asc", 1, "");
        // A failed read closes the table and sets both counters to 0, so no earlier result is left
        // looking current.
        EXPECT_FALSE(table.isActive());
        EXPECT_EQ(MySession.datapage, 0);
        EXPECT_EQ(MySession.datacount, 0);
        EXPECT_EQ(MyInsertRecord(1, table, client, "aa_goods", "name,tablecode", "'x','T-9'", "tablecode='T-9'",
                                 "产品编号", "goodsid", 0, 1, 0, "v_aa_goodslist"),
                  QStringLiteral("保存失败！"));
        EXPECT_FALSE(table.isActive());
        EXPECT_EQ(MyDeleteRecord(client, "aa_goods", "goodsid=1"), QStringLiteral("删除失败！"));
    }
}

// Against the stand-in through a proxy that loses replies: a save that went out
// and lost its reply has landed; the same save again meets the server's duplicate
// test. A delete that lost its reply is done as well.
TEST_F(StandIn, AWriteWhoseReplyIsLostHasLandedAndItsRetryMeetsTheDuplicateTest)
{
    using Mode = vrntest::LoopbackProxy::Mode;
    ASSERT_TRUE(login(2, kOperatorPwd));
    // All requests of the client go through the proxy from here on, including those of count().
    // The path given to setMode limits the fault to one matching write, so the count() that
    // follows gets its answer.
    vrntest::LoopbackProxy proxy(server->port());
    MySession.BaseUrl = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    // Both attempts send exactly the same arguments, as a user pressing save again would.
    const auto save = [&](TMyWriteOutcome* outcome) {
        return MyInsertRecord(1, table, client, "aa_goods", "name,tablecode", "'x','T-7'", "tablecode='T-7'",
                              "产品编号", "goodsid", 0, 1, 0, "v_aa_goodslist", outcome);
    };
    proxy.setMode(Mode::Reset, 1, "/AA_Insert1/");
    TMyWriteOutcome lost;
    EXPECT_EQ(save(&lost), QStringLiteral("保存结果未知：服务器没有应答，请刷新后核对。"));
    // unknown separates a save that may have landed from one that failed, and the message asks for
    // a refresh instead of reporting a failure.
    EXPECT_TRUE(lost.unknown);
    EXPECT_EQ(count("tablecode='T-7'"), 1) << "it was stored, once";

    proxy.setMode(Mode::Pass);
    TMyWriteOutcome again;
    // The duplicate refusal is a full answer from the server, so the outcome is known this time
    // even though nothing was saved.
    EXPECT_EQ(save(&again), QStringLiteral("产品编号重复，请重新输入！"));
    EXPECT_FALSE(again.unknown);
    EXPECT_EQ(count("tablecode='T-7'"), 1);

    // The operator needs this right first; otherwise the delete would be refused and no row would
    // be gone whatever happened to the reply.
    const QByteArray grant = MyStandInGrant(*server, 2, QStringLiteral("0100905"));
    ASSERT_TRUE(grant.contains("\"msg\":\"\"")) << grant.toStdString();
    proxy.setMode(Mode::CutBody, 1, "/AA_Delete1/");
    TMyWriteOutcome deleted;
    // A reply cut off in its body gets other words than one that never came, but the outcome is
    // just as unknown.
    EXPECT_EQ(MyDeleteRecord(client, "aa_goods", "tablecode='T-7'", &deleted),
              QStringLiteral("删除结果未知：服务器的应答不完整，请刷新后核对。"));
    EXPECT_TRUE(deleted.unknown);
    EXPECT_EQ(count("tablecode='T-7'"), 0);
}
