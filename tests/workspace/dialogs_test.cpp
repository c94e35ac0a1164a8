// The connection and login dialogs against a canned server, and start-up with them.
#include "concfg.h"
#include "loginuser.h"
#include "changepwd.h"
#include "frameless.h"
#include "mainform.h"
#include "updatever.h"
#include "workspace.h"
#include "wstest.h"

#include "core/registry.h"
#include "core/secrets.h"
#include "core/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QSqlQuery>

using wstest::packReply;

namespace {
int logCount(const QString& code)
{
    const QString path =
        MySession.AppDir + QStringLiteral("/ErrorLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
        QStringLiteral(".txt");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray raw = f.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    return text.count(code);
}

// A null status or code leaves that key out of the reply.
std::string linkReply(const char* status, const char* srvStatus, const char* pwd, const char* version = "2023090101")
{
    std::string r = std::string("{\"result\":[{\"linkstatus\":\"") + status + "\",\"srv_version\":\"" + version +
                    "\",\"srv_sys_dbver\":\"3\",\"srv_act_dbver\":\"9\"";
    if (srvStatus)
        r += std::string(",\"srv_status\":\"") + srvStatus + "\"";
    if (pwd)
        r += std::string(",\"srv_pwd\":\"") + pwd + "\"";
    return r + "}]}";
}

const char* kLoginOk =
    R"({"result":[{"myresult":"0","msg":"","rightname":"系统管理员权限","rightdetail":",0100902,","leavemin":5,)"
    R"("departmentid":3,"departmentname":"销售部","printwayid":1,"printwayname":"直接打印"}]})";
}

TEST(RequestBodies, HandshakeAndEveryLoginMode)
{
    EXPECT_EQ(MyLinkSrvBody(QStringLiteral("验证")), QByteArray(R"({"loginflag":"0","cltpwd":"\u9A8C\u8BC1"})"));
    MySession.loginguid = QStringLiteral("{G}");
    MySession.loginclt = QStringLiteral("c");
    MySession.loginmachine = QStringLiteral("m");
    MySession.opid = 7;
    TFrm_Clt_LoginUser::Snapshot s;
    s.accountid = 3;
    s.userid = 9;
    s.pwd = QStringLiteral("p\"w");
    const struct {
        int mode;
        const char* body;
    } cases[] = {
        {1, R"({"loginflag":"0","accountid":3,"loginguid":"{G}","loginstatus":1,"oldopid":9,"newopid":9,"pwd":"p\"w","loginclt":"c","loginmachine":"m"})"},
        {2, R"({"loginflag":"0","accountid":3,"loginguid":"{G}","loginstatus":2,"oldopid":7,"newopid":9,"pwd":"p\"w","loginclt":"c","loginmachine":"m"})"},
        {3, R"({"loginflag":"0","accountid":3,"loginguid":"{G}","loginstatus":3,"oldopid":9,"newopid":9,"pwd":"p\"w","loginclt":"c","loginmachine":"m"})"},
        {4, R"({"loginflag":"0","accountid":3,"loginguid":"{G}","loginstatus":"1","oldopid":9,"newopid":9,"pwd":"p\"w","loginclt":"c","loginmachine":"m"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFrm_Clt_LoginUser::MyLoginBody(c.mode, s), QByteArray(c.body)) << c.mode;
}

class ConCfg : public wstest::WorkspaceTest {};

TEST_F(ConCfg, HandshakeReplies)
{
    wstest::Server server;
    const QString port = QString::number(wstest::portOf(server.baseUrl()));
    const QString general = QStringLiteral("连接服务器失败！");
    const struct {
        const char* name;
        std::string reply;
        bool ok;
        const char* message;  // start of the message shown
        bool refusal = false;  // the server refused: logged as "自定义异常处理"
    } cases[] = {
        {"ok", linkReply("ok", "1", "1"), true, nullptr},
        {"service off", linkReply("ok", "0", "0"), false, "服务器还未开启服务，请先开启！", true},
        {"wrong code", linkReply("ok", "1", "0"), false, "您填写的验证码不正确，请重新输入！", true},
        {"not ok", linkReply("no", "1", "1"), false, "连接服务器失败！", true},
        {"not json", "<html>", false, "连接服务器失败！"},
        {"version not a number", linkReply("ok", "1", "1", "x"), false, "连接服务器失败！"},
        {"no service key", linkReply("ok", nullptr, "1"), false, "连接服务器失败！"},
        {"no code key", linkReply("ok", "1", nullptr), false, "连接服务器失败！"},
        {"service off, no code key", linkReply("ok", "0", nullptr), false, "服务器还未开启服务，请先开启！", true},
    };
    int logs = 0, refusals = 0;
    for (const auto& c : cases) {
        MySession.Connected = false;
        MySession.BaseUrl = QStringLiteral("before");
        MySession.srv_sys_dbver = 0;
        sink.shown.clear();
        server.forget();
        server.reply("AA_LinkSrv", c.reply);
        TFrm_Clt_ConCfg d;
        d.OpenMode = 1;
        d.show();
        d.fill(0, QStringLiteral("127.0.0.1"), port.toInt(), QStringLiteral("验证"));
        d.BitBtn1Click();
        ASSERT_TRUE(wstest::waitUntil([&] { return !d.running(); })) << c.name;
        MyWaitWorkers(3000);
        ASSERT_EQ(server.seen().size(), 1u) << c.name;
        EXPECT_EQ(server.seen()[0].method, "AA_LinkSrv");
        EXPECT_EQ(server.seen()[0].body, R"({"loginflag":"0","cltpwd":"\u9A8C\u8BC1"})");
        EXPECT_EQ(MySession.Connected, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(MySession.BaseUrl, server.baseUrl());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_TRUE(sink.shown.empty());
            TMySrvCfg cfg;
            ASSERT_TRUE(MyReadSrvCfg(cfg));
            EXPECT_EQ(cfg.srvport, port.toInt());
            EXPECT_EQ(cfg.srvpwd, QStringLiteral("验证"));
            EXPECT_EQ(MySession.srv_sys_dbver, 3);
        } else {
            EXPECT_EQ(MySession.BaseUrl, QStringLiteral("before")) << c.name;
            ASSERT_EQ(sink.shown.size(), 1u) << c.name;
            EXPECT_TRUE(sink.shown[0].text.startsWith(QString::fromUtf8(c.message))) << c.name;
            ++logs;
            EXPECT_EQ(logCount(QStringLiteral("[L_10000] [0_-1_-1]")), logs) << c.name;
            refusals += c.refusal;
            EXPECT_EQ(logCount(QStringLiteral("[L_10000] [0_-1_-1] 自定义异常处理\r\n")), refusals) << c.name;
        }
    }
    (void)general;
    // The stored access code is sealed.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    {
        db.setDatabaseName(MyStorePath(TMyStore::ConCfg));
        ASSERT_TRUE(db.open());
        QSqlQuery q(QStringLiteral("select srvpwd from srvcfg"), db);
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(MyIsProtectedSecret(q.value(0).toString()));
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

TEST_F(ConCfg, ALaterServerMustBeOfTheSameBuild)
{
    wstest::Server server;
    const int port = wstest::portOf(server.baseUrl());
    for (const char* build : {"2022010101", "2024010101"}) {
        MySession.Connected = true;
        MySession.BaseUrl = QStringLiteral("before");
        sink.shown.clear();
        server.reply("AA_LinkSrv", linkReply("ok", "1", "1", build));
        TFrm_Clt_ConCfg d;
        d.OpenMode = 1;
        d.show();
        d.fill(0, QStringLiteral("127.0.0.1"), port, QString());
        d.BitBtn1Click();
        ASSERT_TRUE(wstest::waitUntil([&] { return !d.running(); }));
        EXPECT_EQ(MySession.BaseUrl, QStringLiteral("before"));
        EXPECT_EQ(sink.texts(), QStringList{QString::fromLatin1(build) < QLatin1String("2023") ? MyClientNewerText()
                                                                                               : MyServerNewerText()});
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
}

// The keyboard road: the address has the caret after its text when the dialog
// shows; Enter on 连接服务器 connects; a failed attempt explains itself over the
// live dialog and leaves the caret after the address again, so the operator types on.
TEST_F(ConCfg, EnterConnectsAndAFailureLeavesTheCaretAfterTheAddress)
{
    wstest::Server server;
    const int port = wstest::portOf(server.baseUrl());
    MySession.srvflag = 0;
    MySession.srvname = QStringLiteral("127.0.0.1");
    MySession.srvport = port;
    server.reply("AA_LinkSrv", linkReply("ok", "1", "0"));
    TFrm_Clt_ConCfg d;
    d.OpenMode = 1;
    d.show();
    QApplication::setActiveWindow(&d);
    EXPECT_EQ(d.focusWidget(), d.Edit1);
    EXPECT_FALSE(d.Edit1->hasSelectedText()) << "the first key would replace the address";
    EXPECT_EQ(d.Edit1->cursorPosition(), d.Edit1->text().size());

    d.Edit3->setFocus();
    QTest::keyClick(d.Edit3, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d.BitBtn1) << "Enter in the last field goes to 连接服务器";
    EXPECT_TRUE(server.seen().empty()) << "and does not connect";
    QTest::keyClick(d.BitBtn1, Qt::Key_Return);
    ASSERT_TRUE(wstest::waitUntil([&] { return server.seen().size() == 1 && !d.running(); }));
    ASSERT_TRUE(MyWaitWorkers(3000));
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, QStringLiteral("您填写的验证码不正确，请重新输入！"));
    EXPECT_TRUE(sink.shown[0].overEnabled) << "the message stands over a greyed dialog";
    EXPECT_TRUE(d.isEnabled());
    EXPECT_EQ(d.focusWidget(), d.Edit1);
    EXPECT_FALSE(d.Edit1->hasSelectedText());
    EXPECT_EQ(d.Edit1->cursorPosition(), d.Edit1->text().size());
}

TEST_F(ConCfg, ValidationSendsNothing)
{
    wstest::Server server;
    TFrm_Clt_ConCfg d;
    d.OpenMode = 2;
    d.show();
    d.Edit1->clear();
    d.BitBtn1Click();
    d.Edit1->setText(QStringLiteral("127.0.0.1"));
    for (const char* port : {"abc", "$1A", "70000", "-1"}) {
        d.Edit2->setText(QString::fromLatin1(port));
        d.BitBtn1Click();
    }
    EXPECT_EQ(sink.texts(), QStringList({QStringLiteral("请重新输入服务器IP/域名/帐号！"), QStringLiteral("端口号应为整数！"),
                                         QStringLiteral("端口号应为整数！"), QStringLiteral("端口号应为整数！"),
                                         QStringLiteral("端口号应为整数！")}));
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ConCfg, AccountNameHostMustBeAHost)
{
    // The site answers the account's server with trailing junk that must not reach a URL.
    QString asked;
    MySetHttpGetBackend([&](const QString& url, int, int) {
        asked = url;
        TMyHttpGetResult r;
        r.ok = true;
        r.body = "ip:x:1/y?\r\n";
        return r;
    });
    TFrm_Clt_ConCfg d;
    d.OpenMode = 1;
    d.show();
    d.fill(2, QStringLiteral("张三店"), 6102, QString());
    d.BitBtn1Click();
    ASSERT_TRUE(wstest::waitUntil([&] { return !d.running(); }));
    EXPECT_TRUE(asked.contains(QStringLiteral("accountname=%E5%BC%A0%E4%B8%89%E5%BA%97"))) << asked.toStdString();
    EXPECT_FALSE(MySession.Connected);
    EXPECT_TRUE(MySession.ResolveAccount.isEmpty());
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(sink.shown[0].text.startsWith(QStringLiteral("连接服务器失败！")));
}

class Login : public wstest::WorkspaceTest {
protected:
    void setSession()
    {
        MySession.accountid = 1;
        MySession.AccountName = QStringLiteral("旧账套");
        MySession.opid = 2;
        MySession.OpName = QStringLiteral("旧人");
        MySession.rightname = QStringLiteral("普通");
        MySession.leavemin = 0;
        MySession.departmentid = 0;
    }
    bool run(TFrm_Clt_LoginUser& d)
    {
        d.BitBtn1Click();
        const bool done = wstest::waitUntil([&] { return !d.loginRunning(); });
        MyWaitWorkers(3000);
        return done;
    }
};

TEST_F(Login, RepliesAndTheLoginState)
{
    wstest::Server server;
    const struct {
        const char* name;
        std::string reply;
        bool loggedIn;
        const char* message;
    } cases[] = {
        {"ok", kLoginOk, true, nullptr},
        {"wrong password", R"({"result":[{"myresult":2,"msg":"密码错误！"}]})", false, "密码错误！"},
        {"operator refused", R"({"result":[{"myresult":"3","msg":"该操作员已被停用！"}]})", false, "该操作员已被停用！"},
        {"refused without text", R"({"result":[{"myresult":2,"msg":""}]})", false, "登陆错误！"},
        {"unreadable", "garbage", false, "登陆错误！"},
        {"department not a number",
         R"({"result":[{"myresult":0,"msg":"","rightname":"a","rightdetail":"b","leavemin":5,"departmentid":"",)"
         R"("departmentname":"c","printwayid":1,"printwayname":"d"}]})",
         false, "登陆错误！"},
        {"kept rights for another operator", R"({"result":[{"myresult":1,"msg":""}]})", false, "登陆错误！"},
        {"success without msg",
         R"({"result":[{"myresult":0,"rightname":"a","rightdetail":"b","leavemin":5,"departmentid":3,)"
         R"("departmentname":"c","printwayid":1,"printwayname":"d"}]})",
         false, "登陆错误！"},
    };
    for (const auto& c : cases) {
        setSession();
        sink.shown.clear();
        server.reply("XT_LoginUser", wstest::ascii(c.reply));
        TFrm_Clt_LoginUser d;
        d.LoginMode = 1;
        d.show();
        d.Box_LoginAct->setEntry(5, QStringLiteral("演示账套"));
        d.Box_LoginUser->setEntry(9, QStringLiteral("张三"));
        d.MaskEdit1->setText(QStringLiteral("pw"));
        ASSERT_TRUE(run(d)) << c.name;
        EXPECT_EQ(MySession.LoggedIn, c.loggedIn) << c.name;
        if (c.loggedIn) {
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_EQ(MySession.accountid, 5);
            EXPECT_EQ(MySession.OpName, QStringLiteral("张三"));
            EXPECT_EQ(MySession.rightname, QStringLiteral("系统管理员权限"));
            EXPECT_EQ(MySession.leavemin, 5);
            EXPECT_EQ(MySession.departmentname, QStringLiteral("销售部"));
        } else {
            EXPECT_TRUE(d.isVisible()) << c.name;
            EXPECT_EQ(MySession.accountid, 1) << c.name;
            EXPECT_EQ(MySession.opid, 2) << c.name;
            EXPECT_EQ(MySession.rightname, QStringLiteral("普通")) << c.name;
            EXPECT_EQ(MySession.departmentid, 0) << c.name;
            EXPECT_EQ(sink.texts(), QStringList{QString::fromUtf8(c.message)}) << c.name;
        }
    }
}

// A refused login or unlock explains itself over the live dialog and leaves the
// password focused, so Enter after the next try logs in.
TEST_F(Login, ARefusedLoginOrUnlockLeavesThePasswordFocused)
{
    wstest::Server server;
    for (const int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        server.reply("XT_LoginUser", wstest::ascii(R"({"result":[{"myresult":2,"msg":"密码错误！"}]})"));
        setSession();
        sink.shown.clear();
        TFrm_Clt_LoginUser d;
        d.LoginMode = mode;
        d.show();
        QApplication::setActiveWindow(&d);
        d.Box_LoginAct->setEntry(1, QStringLiteral("旧账套"));
        d.Box_LoginUser->setEntry(2, QStringLiteral("旧人"));
        d.MaskEdit1->setText(QStringLiteral("pw"));
        d.MaskEdit1->setFocus();
        QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
        ASSERT_TRUE(wstest::waitUntil([&] { return !sink.shown.empty() && !d.loginRunning(); }));
        ASSERT_TRUE(MyWaitWorkers(3000));
        ASSERT_EQ(sink.texts(), QStringList{QStringLiteral("密码错误！")});
        EXPECT_TRUE(sink.shown[0].overEnabled) << "the message stands over a greyed dialog";
        EXPECT_TRUE(d.isEnabled());
        EXPECT_EQ(d.focusWidget(), d.MaskEdit1);
        EXPECT_FALSE(MySession.LoggedIn);
    }
}

// Unlock: 取消 and 否 to the exit question leave the dialog as it was, with the
// password focused: the keys go into it and Enter unlocks instead of asking again.
TEST_F(Login, DecliningToExitFromTheUnlockGoesBackToThePassword)
{
    wstest::Server server;
    server.reply("XT_LoginUser", wstest::ascii(kLoginOk));
    setSession();
    sink.shown.clear();
    TFrm_Clt_LoginUser d;
    d.LoginMode = 3;
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    sink.setNextAnswer(false);
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);  // the press gives 取消 the focus
    ASSERT_EQ(sink.texts(), QStringList{QStringLiteral("是否确定退出系统？")});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), d.MaskEdit1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pw"));
    EXPECT_EQ(d.MaskEdit1->text(), QStringLiteral("pw"));
    sink.shown.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(wstest::waitUntil([&] { return server.seen().size() == 1u && !d.loginRunning(); }));
    ASSERT_TRUE(MyWaitWorkers(3000));
    EXPECT_TRUE(sink.texts().isEmpty()) << sink.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(MySession.LoggedIn);
}

// The keyboard road of a remembered login, mode 2's account set, the pick panel's
// buttons and an empty list.
TEST_F(Login, KeysBoxesAndThePickPanel)
{
    wstest::Server server;
    setSession();
    MyWriteRememberedLogin(TMyRememberedLogin{5, QStringLiteral("演示账套"), 9, QStringLiteral("张三"),
                                              QStringLiteral("pw")});
    server.reply("XT_LoginUser", wstest::ascii(kLoginOk));
    {
        TFrm_Clt_LoginUser d;
        d.LoginMode = 1;
        d.show();
        QApplication::setActiveWindow(&d);
        EXPECT_EQ(d.Box_LoginUser->placeholderText(), QStringLiteral("请选择操作员"));
        EXPECT_EQ(d.MaskEdit1->placeholderText(), QStringLiteral("请输入密码"));
        ASSERT_TRUE(d.BitBtn1->hasFocus());
        QTest::keyClick(d.BitBtn1, Qt::Key_Return);  // Enter on the focused 登陆
        ASSERT_TRUE(wstest::waitUntil([&] { return !d.loginRunning(); }));
        MyWaitWorkers(3000);
        EXPECT_TRUE(MySession.LoggedIn);
        EXPECT_EQ(server.seen().size(), 1u);
    }
    {
        TFrm_Clt_LoginUser d;
        d.LoginMode = 2;
        d.show();
        QApplication::setActiveWindow(&d);
        EXPECT_TRUE(d.Box_LoginAct->isEnabled()) << "another set may be chosen";
        EXPECT_EQ(d.Box_LoginAct->Tag, MySession.accountid);

        // An empty list is a list, not a failure.
        server.reply("AA_GetLoginData", R"({"result":[{"datacontent":"","msg":""}]})");
        sink.shown.clear();
        d.Box_LoginUserPropertiesInitPopup();
        ASSERT_TRUE(wstest::waitUntil([&] { return !d.listRunning(); }));
        EXPECT_TRUE(sink.shown.empty());
        EXPECT_EQ(d.ListResult, QStringLiteral("ok"));
        EXPECT_EQ(d.Edit1->placeholderText(), QStringLiteral("请输入查询内容"));
        EXPECT_EQ(d.SpBtClose->text(), QStringLiteral("退出"));

        // 清空数据 empties the box the panel belongs to; the box keeps the focus.
        d.Box_LoginUser->setEntry(9, QStringLiteral("张三"));
        d.SpBtClear->click();
        EXPECT_FALSE(d.PL_Login->isVisible());
        EXPECT_EQ(d.Box_LoginUser->Tag, 0);
        EXPECT_TRUE(d.Box_LoginUser->text().isEmpty());
        EXPECT_EQ(d.Box_LoginAct->Tag, MySession.accountid) << "the account set stays";
        EXPECT_EQ(QApplication::focusWidget(), d.Box_LoginUser);
    }
}

// The labels with three blanks, bold boxes, the version line at the top left
// with the hand cursor, and both pick lists inside the dialog.
TEST_F(Login, TextsVersionLineAndPickListsInsideTheDialog)
{
    wstest::Server server;
    setSession();
    TFrm_Clt_LoginUser d;
    d.LoginMode = 2;
    // Rows as tall as a desktop's fonts make them: the operator list no longer fits below its box.
    for (QWidget* field : {static_cast<QWidget*>(d.Box_LoginAct), static_cast<QWidget*>(d.Box_LoginUser),
                           static_cast<QWidget*>(d.MaskEdit1)})
        field->setMinimumHeight(40);
    d.show();
    QApplication::setActiveWindow(&d);
    QStringList labels;
    for (QLabel* l : d.findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"账   套：", "操作员：", "密   码："})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(labels.join(QString()).contains(QChar(0x3000)));
    EXPECT_TRUE(d.Box_LoginAct->font().bold());
    EXPECT_TRUE(d.Box_LoginUser->font().bold());
    EXPECT_FALSE(d.MaskEdit1->font().bold());
    EXPECT_EQ(d.LB_Ver->cursor().shape(), Qt::PointingHandCursor);
    const QRect ver(d.LB_Ver->mapTo(&d, QPoint(0, 0)), d.LB_Ver->size());
    EXPECT_LT(ver.left(), 40);
    EXPECT_LT(ver.top(), 40);
    EXPECT_GE(ver.width(), d.LB_Ver->fontMetrics().horizontalAdvance(d.LB_Ver->text()));
    EXPECT_TRUE(d.LB_Ver->text().startsWith(QStringLiteral("V10.2(Build")));

    const QRect inside(d.mapToGlobal(QPoint(0, 0)), d.size());
    for (TMyPopupEdit* box : {d.Box_LoginAct, d.Box_LoginUser}) {
        SCOPED_TRACE(box->objectName().toStdString());
        server.reply("AA_GetLoginData", R"({"result":[{"datacontent":"","msg":""}]})");
        emit box->popupRequested();
        ASSERT_TRUE(d.PL_Login->isVisible());
        ASSERT_TRUE(wstest::waitUntil([&] { return !d.listRunning(); }));
        const QRect list = d.PL_Login->frameGeometry();
        EXPECT_TRUE(inside.contains(list)) << list.top() << ".." << list.bottom() << " in " << inside.top() << ".."
                                           << inside.bottom();
        EXPECT_GE(list.height(), 170);
        d.SpBtClose->click();
    }
}

TEST(LoginPickList, PlacedBelowAboveShorterOrOverTheFieldsInside)
{
    const QRect inside(100, 100, 680, 518);  // 100..617
    const QSize size(300, 260);
    // Room below: under the box.
    EXPECT_EQ(MyPopupPlace(QRect(150, 200, 200, 28), size, inside), QRect(150, 228, 300, 260));
    // None below, room above: above the box.
    EXPECT_EQ(MyPopupPlace(QRect(150, 500, 200, 28), size, inside), QRect(150, 240, 300, 260));
    // Neither, but two thirds below: below and shorter, to the dialog's edge.
    EXPECT_EQ(MyPopupPlace(QRect(150, 340, 200, 28), size, inside), QRect(150, 368, 300, 250));
    // Too little anywhere: as low as the dialog allows, over the fields beneath.
    EXPECT_EQ(MyPopupPlace(QRect(150, 330, 200, 28), QSize(300, 400), inside), QRect(150, 218, 300, 400));
    // Never past the right edge.
    EXPECT_EQ(MyPopupPlace(QRect(600, 200, 100, 28), size, inside).right(), inside.right());
}

TEST_F(Login, RememberedLoginWrittenInModesOneTwoFourOnly)
{
    wstest::Server server;
    const struct {
        int mode;
        bool checked;
        int dbid;
    } cases[] = {{1, true, 5}, {4, false, 0}, {2, true, 1}, {3, true, -1}};
    for (const auto& c : cases) {
        setSession();
        MyWriteRememberedLogin(TMyRememberedLogin{77, QStringLiteral("x"), 78, QStringLiteral("y"), QStringLiteral("z")});
        QFile ini(MyConfigIniPath());
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QByteArray before = ini.readAll();
        ini.close();
        server.reply("XT_LoginUser", wstest::ascii(kLoginOk));
        TFrm_Clt_LoginUser d;
        d.LoginMode = c.mode;
        d.show();
        if (c.mode != 2 && c.mode != 3)
            d.Box_LoginAct->setEntry(5, QStringLiteral("演示账套"));
        if (c.mode != 3)
            d.Box_LoginUser->setEntry(9, QStringLiteral("张三"));
        d.MaskEdit1->setText(QStringLiteral("secret"));
        d.CheckBox1->setChecked(c.checked);
        ASSERT_TRUE(run(d));
        ASSERT_TRUE(MySession.LoggedIn) << c.mode;
        if (c.mode == 3) {
            ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
            EXPECT_EQ(ini.readAll(), before);
            continue;
        }
        const TMyRememberedLogin mem = MyReadRememberedLogin();
        EXPECT_EQ(mem.dbid, c.dbid) << c.mode;
        EXPECT_EQ(mem.mypwd, c.checked ? QStringLiteral("secret") : QString()) << c.mode;
        if (c.checked) {
            QSettings raw(MyConfigIniPath(), QSettings::IniFormat);
            const QString stored = raw.value(QStringLiteral("Other/mypwd")).toString();
            EXPECT_NE(stored, QStringLiteral("secret"));
            EXPECT_TRUE(MyIsProtectedSecret(stored));
        }
    }
}

TEST_F(Login, PickListsConditionsAndPicks)
{
    wstest::Server server;
    TFrm_Clt_LoginUser d;
    d.LoginMode = 4;
    d.show();
    // The operator list needs an account set first.
    d.Box_LoginUserPropertiesInitPopup();
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("请先选择账套！")});
    EXPECT_TRUE(server.seen().empty());

    server.reply("AA_GetLoginData",
                 packReply({"sysinfoid", "accountname"}, {{4, QStringLiteral("O'Neil账套")}}, {"sysinfoid"}));
    d.LoadFlag = 0;
    d.SearchCondition = TFrm_Clt_LoginUser::MySearchCondition(0, QStringLiteral("O'Neil"));
    d.MyStartLoginList();
    ASSERT_TRUE(wstest::waitUntil([&] { return !d.listRunning(); }));
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].body, R"({"loginflag":"0","accountid":0,"opid":0,"loadflag":0,)"
                                     R"("condition":"a.useflag=0 and  a.accountname like '%O''Neil%'"})");
    ASSERT_EQ(d.FDM_Pop->rowCount(), 1);
    d.Box_LoginUser->setEntry(3, QStringLiteral("别人"));
    d.cxGDBTV_Q->selectRow(0);
    d.MyPickLoginRow();
    EXPECT_EQ(d.Box_LoginAct->Tag, 4);
    EXPECT_EQ(d.Box_LoginAct->text(), QStringLiteral("O'Neil账套"));
    EXPECT_EQ(d.Box_LoginUser->Tag, 0);  // another set: the operator goes

    server.reply("AA_GetLoginData",
                 packReply({"staffid", "tablecode", "name", "namecode", "by_department", "gly_flag"},
                           {{9, "001", QStringLiteral("张三"), "zs", QStringLiteral("销售部"), true}}, {"staffid"},
                           QStringLiteral("ok"), {"gly_flag"}));
    d.LoadFlag = 1;
    d.SearchCondition = TFrm_Clt_LoginUser::MySearchCondition(1, QStringLiteral("张'三"));
    d.MyStartLoginList();
    ASSERT_TRUE(wstest::waitUntil([&] { return !d.listRunning(); }));
    ASSERT_EQ(server.seen().size(), 2u);
    EXPECT_EQ(server.seen()[1].body,
              "{\"loginflag\":\"0\",\"accountid\":4,\"opid\":0,\"loadflag\":1,\"condition\":\"a.loginflag_p=1 and  "
              "(a.tablecode like '%\\u5F20''\\u4E09%' or  (a.name like '%\\u5F20''\\u4E09%' or a.namecode like "
              "'%\\u5F20''\\u4E09%') or b.name like '%\\u5F20''\\u4E09%')\"}");
    d.cxGDBTV_Q->selectRow(0);
    d.MyPickLoginRow();
    EXPECT_EQ(d.Box_LoginUser->Tag, 9);
    EXPECT_EQ(d.Box_LoginUser->text(), QStringLiteral("张三"));

    // A failed list says so after it emptied.
    sink.shown.clear();
    server.reply("AA_GetLoginData", "garbage");
    d.MyStartLoginList();
    ASSERT_TRUE(wstest::waitUntil([&] { return !d.listRunning(); }));
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("登陆账套失败！")});
    EXPECT_EQ(d.FDM_Pop->rowCount(), 0);
}

TEST_F(Login, ChangePasswordBodyAndMismatch)
{
    wstest::Server server;
    MySession.accountid = 3;
    MySession.opid = 7;
    MySession.OpName = QStringLiteral("张三");
    TFrm_Clt_UserChangePWD d;
    d.show();
    d.MaskEdit1->setText(QStringLiteral("a"));
    d.MaskEdit2->setText(QStringLiteral("b"));
    d.MaskEdit3->setText(QStringLiteral("c"));
    QApplication::setActiveWindow(&d);
    d.MaskEdit3->setFocus();
    QTest::keyClick(d.MaskEdit3, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d.BitBtn1) << "Enter in the last field goes to 保存";
    QTest::keyClick(d.BitBtn1, Qt::Key_Return);  // and presses it there
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("两次新密码不一致，请重新输入！")});
    EXPECT_EQ(QApplication::focusWidget(), d.MaskEdit2);
    EXPECT_TRUE(server.seen().empty());
    d.MaskEdit3->setText(QStringLiteral("b"));
    server.reply("XT_LoginPWD", R"({"result":[{"msg":""}]})");
    d.BitBtn1Click();
    ASSERT_TRUE(wstest::waitUntil([&] { return !d.running(); }));
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].body, R"({"loginflag":"0","accountid":3,"editflag":2,"oldpwd":"a","newpwd":"b",)"
                                     R"("oldopid":7,"newopid":7,"op":"\u5F20\u4E09"})");
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // The reset sends the two fields as typed too.
    TFrm_Clt_UserChangePWD r;
    r.show();
    r.MaskEdit1->setText(QStringLiteral("a"));
    r.MaskEdit2->setText(QStringLiteral("x"));
    sink.shown.clear();
    sink.setNextAnswer(true);
    r.SpeedButton1Click();
    ASSERT_TRUE(wstest::waitUntil([&] { return !r.running(); }));
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_FALSE(sink.shown[0].defaultYes) << "是 empties the password";
    ASSERT_EQ(server.seen().size(), 2u);
    EXPECT_EQ(server.seen()[1].body, R"({"loginflag":"0","accountid":3,"editflag":0,"oldpwd":"a","newpwd":"x",)"
                                     R"("oldopid":7,"newopid":7,"op":"\u5F20\u4E09"})");
}

// ---- start-up with the real dialogs ---------------------------------------------------------------
class StartupReal : public wstest::WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        WindowRegistry::instance().clear();
        VrnRegisterWorkspaceWindows();
    }
    void TearDown() override
    {
        MyWaitWorkers(5000);
        delete MyMainWindow();
        MyReleaseSingleInstance();
        WindowRegistry::instance().clear();
        WorkspaceTest::TearDown();
    }
    // Answers the login dialog when it comes up: presses 登陆 with the remembered entries.
    void pressLoginWhenShown()
    {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, this] {
            auto* d = qobject_cast<TFrm_Clt_LoginUser*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || d->loginRunning())
                return;
            loginShown = true;
            d->BitBtn1Click();
            timer->stop();
            timer->deleteLater();
        });
        timer->start();
    }
    // Leaves the start-up update window with 取消 once its check has shown a result.
    void cancelUpdateWhenShown()
    {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, this] {
            auto* d = qobject_cast<TFrm_PC_UpdateVer*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || !d->isEnabled() || d->LB_Msg->text().isEmpty())
                return;
            updateShown = d->parentWidget() == nullptr && MySession.UpdateMode == 2;
            d->BitBtn2->click();
            timer->stop();
            timer->deleteLater();
        });
        timer->start();
    }
    bool loginShown = false;
    bool updateShown = false;
};

TEST_F(StartupReal, ThreeOutcomes)
{
    wstest::Server server;
    const int port = wstest::portOf(server.baseUrl());
    TMySrvCfg cfg;
    cfg.srvname = QStringLiteral("127.0.0.1");
    cfg.srvport = port;
    ASSERT_TRUE(MyWriteSrvCfg(cfg));
    MyWriteRememberedLogin(TMyRememberedLogin{5, QStringLiteral("演示账套"), 9, QStringLiteral("张三"),
                                              QStringLiteral("pw")});
    const struct {
        const char* build;
        TMyStartOutcome outcome;
        const char* message;
    } cases[] = {
        {"2023090101", TMyStartOutcome::Running, nullptr},
        {"2024010101", TMyStartOutcome::UpdateShown, nullptr},
        {"2022010101", TMyStartOutcome::ClientNewer,
         "您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！"},
    };
    for (const auto& c : cases) {
        sink.shown.clear();
        server.forget();
        loginShown = false;
        server.reply("AA_LinkSrv", linkReply("ok", "1", "1", c.build));
        server.reply("XT_LoginUser", wstest::ascii(kLoginOk));
        updateShown = false;
        if (c.outcome == TMyStartOutcome::Running)
            pressLoginWhenShown();
        if (c.outcome == TMyStartOutcome::UpdateShown)
            cancelUpdateWhenShown();
        EXPECT_EQ(MyRunStartup(MySession.AppDir), c.outcome) << c.build;
        EXPECT_EQ(updateShown, c.outcome == TMyStartOutcome::UpdateShown) << c.build;
        MyReleaseSingleInstance();
        EXPECT_EQ(MySession.BaseUrl, server.baseUrl());
        if (c.message)
            EXPECT_EQ(sink.texts(), QStringList{QString::fromUtf8(c.message)});
        if (c.outcome == TMyStartOutcome::UpdateShown && !WindowRegistry::instance().has("TFrm_PC_UpdateVer")) {
            // No update window yet: start-up says why it ends and what to do.
            ASSERT_EQ(sink.texts().size(), 1);
            EXPECT_EQ(sink.texts()[0], MyServerNewerStartText());
            EXPECT_TRUE(sink.texts()[0].contains(QStringLiteral("2024010101")));
        }
        if (c.outcome == TMyStartOutcome::Running) {
            EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Varnel条码标签打印软件客户端10.2"));
            EXPECT_TRUE(loginShown);
            EXPECT_TRUE(MySession.LoggedIn);
            ASSERT_TRUE(qobject_cast<TFrm_Main*>(MyMainWindow()));
            auto* main = static_cast<TFrm_Main*>(MyMainWindow());
            ASSERT_TRUE(wstest::waitUntil([&] { return !main->loading(); }));
            EXPECT_EQ(main->statusText(3), QStringLiteral("演示账套"));
            EXPECT_EQ(main->statusText(4), QStringLiteral("张三(系统管理员权限)"));
            const auto seen = server.seen();
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen[0].method, "AA_LinkSrv");
            EXPECT_EQ(seen[1].method, "XT_LoginUser");
            MyWaitWorkers(5000);
            delete MyMainWindow();
        } else {
            ASSERT_EQ(server.seen().size(), 1u);  // only the handshake
        }
    }
}

// Both pick lists fit their columns to the list's width and keep them in place.
TEST_F(Login, PickListColumnsFitTheWidthAndStayInPlace)
{
    wstest::Server server;
    TFrm_Clt_LoginUser d;
    d.LoginMode = 4;
    d.show();
    const struct {
        TMyPopupEdit* box;
        int loadFlag;
        std::string reply;
    } lists[] = {
        {d.Box_LoginAct, 0,
         packReply({"sysinfoid", "accountname"}, {{4, QStringLiteral("一个名字很长很长很长很长很长很长的账套")}}, {"sysinfoid"})},
        {d.Box_LoginUser, 1,
         packReply({"staffid", "tablecode", "name", "namecode", "by_department", "gly_flag"},
                   {{9, "001", QStringLiteral("张三"), "zs", QStringLiteral("销售部"), true}}, {"staffid"},
                   QStringLiteral("ok"), {"gly_flag"})},
    };
    d.Box_LoginAct->setEntry(4, QStringLiteral("演示账套"));
    for (const auto& l : lists) {
        SCOPED_TRACE(l.loadFlag);
        server.reply("AA_GetLoginData", l.reply);
        emit l.box->popupRequested();
        ASSERT_TRUE(d.PL_Login->isVisible());
        ASSERT_TRUE(wstest::waitUntil([&] { return !d.listRunning(); }));
        QCoreApplication::processEvents();
        QHeaderView* h = d.cxGDBTV_Q->horizontalHeader();
        int shown = 0, columns = 0;
        for (int i = 0; i < h->count(); ++i)
            if (!h->isSectionHidden(i)) {
                shown += h->sectionSize(i);
                ++columns;
            }
        EXPECT_GE(columns, l.loadFlag == 0 ? 1 : 4);
        EXPECT_EQ(shown, d.cxGDBTV_Q->viewport()->width()) << "fitted to the width";
        EXPECT_FALSE(d.cxGDBTV_Q->horizontalScrollBar()->isVisible()) << "no scrolling sideways";
        EXPECT_FALSE(h->sectionsMovable());
        d.SpBtClose->click();
    }
}
