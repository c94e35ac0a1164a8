// The windows against the stand-in server on a free loopback port.
#include "concfg.h"
#include "loginuser.h"
#include "mainform.h"
#include "update.h"
#include "wstest.h"

#include "core/files.h"
#include "core/registry.h"
#include "core/request/serverrequest.h"
#include "platform/net/httpclient.h"
#include "vrnsrv.h"

// Walks login, refresh, backup, download, logout and update check from client to server over HTTP.
// The fixture starts an in-process server on a temporary directory and links to it, and the base
// URL from that link goes into MySession, where later requests find it. Tests then log in through
// the dialog and either drive the main window or post requests directly, so rules the server keeps
// are seen apart from those of the windows. The update test starts a second server in its site
// role and points the session's update addresses at it.
class WithServer : public wstest::WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(data.isValid());
        vrnsrv::Options o;
        o.dataDir = data.path();
        // With port 0 the system picks a free port, so the number is known only after start and
        // the link below asks server->port() for it.
        o.port = 0;
        o.fastHash = true;
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        // Both ids start at zero, so a later check that opid is still 0 shows that refused logins
        // left the operator alone.
        MySession.accountid = 0;
        MySession.opid = 0;
        vrn::HttpClient client;
        TFrm_Clt_ConCfg::Fields f;
        f.host = QStringLiteral("127.0.0.1");
        f.port = QString::number(server->port());
        const TMyLinkResult r = MyLinkServer(client, f);
        ASSERT_TRUE(r.ok) << r.logText.toStdString();
        MySession.BaseUrl = r.baseUrl;
    }
    void TearDown() override
    {
        // The base teardown runs while the server still exists; the server goes last.
        WorkspaceTest::TearDown();
        server.reset();
    }
    // Fills the dialog's boxes and clicks its button as a user would, then waits for the attempt
    // and its workers to end. The result is the session's flag, not a return value of the dialog.
    bool login(int mode, int account, const QString& accountName, int opid, const QString& name, const QString& pwd)
    {
        TFrm_Clt_LoginUser d;
        d.LoginMode = mode;
        d.show();
        d.Box_LoginAct->setEntry(account, accountName);
        d.Box_LoginUser->setEntry(opid, name);
        d.MaskEdit1->setText(pwd);
        d.BitBtn1Click();
        wstest::waitUntil([&] { return !d.loginRunning(); });
        MyWaitWorkers(3000);
        return MySession.LoggedIn;
    }
    // Probes whether the server still accepts the session: an empty message means yes, any text is
    // a refusal.
    QString refreshMsg()
    {
        vrn::HttpClient client;
        ServerRequest req = ServerRequest::envelope();
        req.addNumber(QStringLiteral("refreshflag"), 0);
        return MyPostRequest(client, QStringLiteral("XT_Refresh"), req).text(QStringLiteral("msg"));
    }
    // Declared before the server, so on destruction the directory outlives the server that uses
    // it.
    QTemporaryDir data;
    std::unique_ptr<vrnsrv::Server> server;
};

TEST_F(WithServer, LoginRefusalsBackupDownloadAndLogout)
{
    EXPECT_FALSE(login(1, 1, QStringLiteral("演示账套"), 1, QStringLiteral("管理员"), QStringLiteral("wrong")));
    EXPECT_EQ(sink.texts().last(), QStringLiteral("密码错误，请重新输入！"));
    // Operator 3 is refused for a missing right, with a text different from that of a wrong
    // password.
    EXPECT_FALSE(login(1, 1, QStringLiteral("演示账套"), 3, QStringLiteral("李四"), QStringLiteral("123456")));
    EXPECT_EQ(sink.texts().last(), QStringLiteral("该操作员没有电脑登陆权限！"));
    EXPECT_EQ(MySession.opid, 0);

    ASSERT_TRUE(login(1, 1, QStringLiteral("演示账套"), 1, QStringLiteral("管理员"), QStringLiteral("admin")));
    EXPECT_EQ(MySession.rightname, QStringLiteral("系统管理员权限"));
    EXPECT_TRUE(refreshMsg().isEmpty());

    WindowRegistry::instance().clear();
    TFrm_Main main;
    bool exited = false;
    main.ExitDone = [&] { exited = true; };
    main.show();
    ASSERT_TRUE(wstest::waitUntil([&] { return !main.loading(); }));
    MyWaitWorkers(3000);

    const QString target = MySession.AppDir + QStringLiteral("/copy.bak");
    // The chooser stands in for the file dialog. It holds target by reference, so it is taken out
    // again before this test returns.
    TFrm_Main::MySetSaveChooser([&](QWidget*, const QString&) { return target; });
    sink.shown.clear();
    sink.setNextAnswer(true);
    main.runCommand(QStringLiteral("B_T_BfsjClick"));
    // Two messages are due, the result of the backup and then that of the download.
    ASSERT_TRUE(wstest::waitUntil([&] { return sink.shown.size() >= 2; }, 15000));
    MyWaitWorkers(5000);
    TFrm_Main::MySetSaveChooser({});
    EXPECT_TRUE(sink.shown[0].text.startsWith(QStringLiteral("备份成功！已备份到服务器电脑上：")));
    EXPECT_EQ(sink.shown[1].text, QStringLiteral("下载成功！已下载到本机电脑上：") + target);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // An SQLite database begins with this text, so the downloaded copy is a database and not an
    // error page saved under its name.
    EXPECT_TRUE(copy.read(16).startsWith("SQLite format 3"));

    // Only the server's own backups come back.
    {
        vrn::HttpClient client;
        ServerRequest req = ServerRequest::envelope();
        MyAddJsonPair(req, "fileflag", "0");
        // Asks by full path for a file that lies in the server's own data directory but is not a
        // backup.
        req.addString(QStringLiteral("fileuid"), data.path() + QStringLiteral("/vrnsrv_sys.db"));
        const ServerReply r = MyPostRequest(client, QStringLiteral("AA_GetFile"), req);
        EXPECT_TRUE(r.text(QStringLiteral("filecontent")).isEmpty());
        EXPECT_FALSE(r.text(QStringLiteral("msg")).isEmpty());
    }

    // The exit logs out: the login no longer counts on the server.
    sink.setNextAnswer(true);
    // Closing asks first and takes the yes set above. ExitDone marks the end of the sequence,
    // after which the same session must be refused.
    main.close();
    ASSERT_TRUE(wstest::waitUntil([&] { return exited; }));
    EXPECT_FALSE(refreshMsg().isEmpty());
}

TEST_F(WithServer, AnOrdinaryOperatorMayNotDownload)
{
    ASSERT_TRUE(login(1, 1, QStringLiteral("演示账套"), 2, QStringLiteral("张三"), QStringLiteral("123456")));
    vrn::HttpClient client;
    ServerRequest req = ServerRequest::envelope();
    req.addString(QStringLiteral("op"), MySession.OpName);
    // Posting directly skips the window's own check of rights, so the refusal has to come from the
    // server.
    EXPECT_FALSE(MyPostRequest(client, QStringLiteral("XT_BakMyData"), req).text(QStringLiteral("msg")).isEmpty());
    ServerRequest get = ServerRequest::envelope();
    MyAddJsonPair(get, "fileflag", "0");
    get.addString(QStringLiteral("fileuid"), QStringLiteral("1_20240101000000.bak"));
    EXPECT_TRUE(MyPostRequest(client, QStringLiteral("AA_GetFile"), get).text(QStringLiteral("filecontent")).isEmpty());
}

// The stand-in's product site offers a newer version whose package verifies
// with the key this build trusts by default.
TEST_F(WithServer, TheSiteOffersASignedUpdateThatThisBuildKeeps)
{
    QTemporaryDir siteData;
    vrnsrv::Options o;
    o.dataDir = siteData.path();
    o.port = 0;
    o.fastHash = true;
    o.site = true;
    vrnsrv::Server site(o);
    QString err;
    ASSERT_TRUE(site.start(&err)) << err.toStdString();
    // With no injected backend left, the update check has to fetch clt.ini from the site over
    // HTTP.
    MySetHttpGetBackend({});
    MySession.SiteUrl = QStringLiteral("http://127.0.0.1:%1").arg(site.port());
    const QString base = MySession.SiteUrl + QStringLiteral("/down/upload/soft/x86/10.2/c/");
    MySession.UpdateInfoUrl = base + QStringLiteral("clt.ini");
    MySession.PackageUrl = base + QStringLiteral("cltupdate.exe");
    MySession.UpgraderFile = MySession.AppDir + QStringLiteral("/VrnUpgrader.exe");
    // One below the 19 that the site offers, so the check finds something newer.
    MySession.UpdateNo = 18;
    EXPECT_EQ(MyCheckUpdate(), 2);
    EXPECT_EQ(MySession.UpdateVersion, QStringLiteral("19"));
    EXPECT_TRUE(MySession.UpdateContent.startsWith(QStringLiteral("V10.2 正式版发布！\r\n增加：")));

    vrn::HttpClient client;
    // Never set to true here, so the download runs to its end.
    std::atomic<bool> cancelled{false};
    const TMyDownloadResult r = MyDownloadUpdate(client, MySession.PackageUrl, MySession.UpgraderFile, cancelled, {});
    ASSERT_EQ(r.kind, TMyDownloadResult::Done) << r.message.toStdString();
    EXPECT_TRUE(MyUpgraderSignatureOk(MySession.UpgraderFile));
    QFile f(MySession.UpgraderFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("#!/bin/sh\n"));
    site.stop();
}
