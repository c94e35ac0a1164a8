// The client's own request layer against the stand-in server on a loopback port.
#include "tests/support/standinlogin.h"
#include "vrnsrv.h"
#include "tests/support/standingrant.h"

#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets its own server on a new temporary folder and starts logged in as operator 2, so
// what one test stores is gone in the next. MySession is shared by the tests and is pointed at the
// new server each time.
class ClientAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vrnsrv::Options o;
        o.dataDir = dir.path();
        // Port 0 leaves the choice of a free port to the system; server->port() tells it after the
        // start.
        o.port = 0;
        o.fastHash = true;
        o.operatorPassword = QStringLiteral("op");
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        // This has to stand between start and login: the port is unknown before the one, and the
        // other is already sent to this address.
        MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server->port());
        ASSERT_TRUE(MyStandInLogin(client, 2, QStringLiteral("op"), QStringLiteral("{CLIENT-TEST}")));
    }

    int goodsCount()
    {
        vrn::MemTable t;
        return MyGetPackData(t, client, 0, QStringLiteral("aa_goods"), QStringLiteral("goodsid"), {}, 1, {}).datacount;
    }

    // Members are destroyed in reverse order, so the client goes first, then the server, and the
    // folder is removed only when nothing works in it any more.
    QTemporaryDir dir;
    std::unique_ptr<vrnsrv::Server> server;
    vrn::HttpClient client;
};

TEST_F(ClientAgainstServer, PagedLoadsCarryTheCounts)
{
    vrn::MemTable t;
    const MyPackResult r = MyGetPackData(t, client, 1, QStringLiteral("v_aa_goodslist a"), QStringLiteral("*"),
                                         QStringLiteral("goodsid asc"), 1, QStringLiteral(" 1=1 and a.useflag=0"));
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.datacount, 35);  // one demo product is stopped
    EXPECT_EQ(r.datapage, 1);
    EXPECT_EQ(MySession.datacount.load(), 35);
    EXPECT_EQ(t.rowCount(), 35);

    // The same table is loaded again with a condition that no product meets. That still is a
    // successful load: the table is open and has its columns, which sets it apart from the failed
    // load in the last test.
    const MyPackResult none = MyGetPackData(t, client, 1, QStringLiteral("v_aa_goodslist a"), QStringLiteral("*"),
                                            QStringLiteral("goodsid asc"), 1, QStringLiteral("a.goodsid=0"));
    EXPECT_TRUE(none.loaded);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_GE(t.columnIndex(QStringLiteral("by_goodsunit")), 0);
}

TEST_F(ClientAgainstServer, InsertReloadDuplicateUpdateDelete)
{
    vrn::MemTable t;
    // Four fields are named but only three values given: tablecode stands last without one, and
    // the server numbers it. After the 36 demo products that gives SP0037. The doubled quote in
    // the text is stored as a single one.
    QString msg = MyInsertRecord(1, t, client, QStringLiteral("aa_goods"), QStringLiteral("name,unitid,useflag,tablecode"),
                                 QStringLiteral("'O''Brien 新品',2,0"), QStringLiteral("tablecode=''"),
                                 QStringLiteral("产品编号"), QStringLiteral("goodsid"), 1, 1, 0, QStringLiteral("v_aa_goodslist"));
    EXPECT_EQ(msg, QString());
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, QStringLiteral("name")), QStringLiteral("O'Brien 新品"));
    EXPECT_EQ(t.text(0, QStringLiteral("tablecode")), QStringLiteral("SP0037"));
    EXPECT_EQ(t.text(0, QStringLiteral("by_goodsunit")), QStringLiteral("双"));
    const QString id = t.text(0, QStringLiteral("goodsid"));

    // The code is given this time, so the condition tablecode='SP0037' meets the row just stored.
    // The count stays at 37, the 36 demo products and the one inserted above.
    msg = MyInsertRecord(1, t, client, QStringLiteral("aa_goods"), QStringLiteral("name,tablecode"),
                         QStringLiteral("'x','SP0037'"), QStringLiteral("tablecode='SP0037'"), QStringLiteral("产品编号"),
                         QStringLiteral("goodsid"), 0, 1, 0, QStringLiteral("v_aa_goodslist"));
    EXPECT_EQ(msg, QStringLiteral("产品编号重复，请重新输入！"));
    EXPECT_EQ(goodsCount(), 37);

    // The condition goodsid<0 matches no row, so the duplicate test finds nothing and the update
    // goes through.
    msg = MyUpdateRecord(1, t, client, QStringLiteral("aa_goods"), QStringLiteral("name='改过',pdate=null"),
                         QStringLiteral("goodsid=") + id, QStringLiteral("goodsid<0"), QStringLiteral("goodsid=") + id,
                         QStringLiteral("v_aa_goodslist"), QStringLiteral("goodsid"));
    EXPECT_EQ(msg, QString());
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, QStringLiteral("name")), QStringLiteral("改过"));

    // Deleting products is not among the demo operator's rights: the administrator gives it.
    const QByteArray grant = MyStandInGrant(*server, 2, QStringLiteral("0100905"));
    ASSERT_TRUE(grant.contains("\"msg\":\"\"")) << grant.toStdString();
    EXPECT_EQ(MyDeleteRecord(client, QStringLiteral("aa_goods"), QStringLiteral("goodsid=") + id), QString());
    EXPECT_EQ(goodsCount(), 36);
    // A second statement in the condition is refused and deletes nothing.
    EXPECT_NE(MyDeleteRecord(client, QStringLiteral("aa_goods"), QStringLiteral("goodsid=1; DELETE FROM aa_goods")), QString());
    EXPECT_EQ(goodsCount(), 36);
}

// 张三 with his demo rights: look-ups read, his own settings save, what his windows refuse him is refused.
TEST_F(ClientAgainstServer, TheDemoOperatorWorksWithinHisRights)
{
    vrn::MemTable t;
    EXPECT_GT(MyGetPackData(t, client, 0, QStringLiteral("aa_unit"), QStringLiteral("unitid,name,namecode"), {}, 1, {}).datacount, 0);
    EXPECT_GT(MyGetPackData(t, client, 0, QStringLiteral("aa_printway"), QStringLiteral("printwayid,name"), {}, 1, {}).datacount, 0);
    // 我的设置: the assignments and conditions the dialog sends.
    vrn::MemTable none;
    EXPECT_EQ(MyUpdateRecord(0, none, client, QStringLiteral("aa_staff"), QStringLiteral("idlemin=15,printwayid=2"),
                             QStringLiteral("staffid=2"), QStringLiteral("staffid=0"), QStringLiteral("staffid=2"),
                             QStringLiteral("aa_staff"), QStringLiteral("staffid")),
              QString());
    // The values are read back with a query of their own, so that they come from the server and
    // not from the table handed to the update.
    MyGetPackData(t, client, 0, QStringLiteral("aa_staff"), QStringLiteral("idlemin,printwayid"), {}, 1, QStringLiteral("staffid=2"));
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, QStringLiteral("idlemin")), QStringLiteral("15"));
    EXPECT_EQ(t.text(0, QStringLiteral("printwayid")), QStringLiteral("2"));
    // The same two fields that he may set in his own row are refused in the row of member 1.
    EXPECT_NE(MyUpdateRecord(0, none, client, QStringLiteral("aa_staff"), QStringLiteral("idlemin=99,printwayid=null"),
                             QStringLiteral("staffid=1"), QStringLiteral("staffid=0"), QStringLiteral("staffid=1"),
                             QStringLiteral("aa_staff"), QStringLiteral("staffid")),
              QString());
    // A dictionary entry from a look-up needs the dictionary's add right, which he does not hold.
    EXPECT_NE(MyInsertRecord(0, none, client, QStringLiteral("aa_unit"), QStringLiteral("name,namecode"), QStringLiteral("'箱','X'"),
                             QStringLiteral("name='箱'"), QStringLiteral("名称"), QStringLiteral("unitid"), 0, 0, 0, {}),
              QString());
    // A refusal text alone would not prove that nothing was stored, so the entry is looked for as
    // well.
    EXPECT_EQ(MyGetPackData(t, client, 0, QStringLiteral("aa_unit"), QStringLiteral("unitid"), {}, 1, QStringLiteral("name='箱'")).datacount,
              0);
}

TEST_F(ClientAgainstServer, ServerDownGivesTheDefaultTexts)
{
    // The login was made while the server still ran. From here on no request gets an answer, and
    // the request layer has to supply its own texts and zero counts.
    server->stop();
    vrn::MemTable t;
    EXPECT_EQ(MyInsertRecord(1, t, client, QStringLiteral("aa_goods"), QStringLiteral("name"), QStringLiteral("'x'"), {}, {},
                             QStringLiteral("goodsid"), 0, 1, 0, QStringLiteral("v_aa_goodslist")),
              MySaveFailedText);
    EXPECT_EQ(MyDeleteRecord(client, QStringLiteral("aa_goods"), QStringLiteral("goodsid=1")), MyDeleteFailedText);
    const MyPackResult r = MyGetPackData(t, client, 1, QStringLiteral("aa_goods"), QStringLiteral("*"), {}, 1, {});
    EXPECT_FALSE(r.loaded);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(r.datapage, 0);
    EXPECT_EQ(r.datacount, 0);
}

} // namespace
