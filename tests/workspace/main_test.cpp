// The main window: guarded commands, idle lock, change of account set, exit, maintenance.
#include "mainform.h"
#include "core/settings.h"
#include "wstest.h"

#include "core/dialogs.h"
#include "core/patterns/form.h"
#include "core/registry.h"
#include "core/rights.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QVBoxLayout>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// A dialog that never blocks: exec returns Accepted at once instead of starting a modal loop. The
// action runs inside exec, at the moment when a user would be working in the dialog.
class StubDialog : public QDialog {
public:
    std::function<void()> action;
    int exec() override
    {
        if (action)
            action();
        return QDialog::Accepted;
    }
};

// Rows of key and value as the settings request returns them. The name becomes the window title,
// and the 3 is looked for in MySettings.
const std::string kSettingsReply =
    wstest::packReply({"cfgkey", "cfgvalues"}, {{"softname", QStringLiteral("演示店")}, {"point_qty", "3"}});
}

// Puts the main window between a recording server and a registry of stub windows. Factories note
// what was opened and in which mode a login was asked for, so tests compare these lists instead of
// looking at screens.
class MainWindow : public wstest::WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        server = std::make_unique<wstest::Server>();
        WindowRegistry::instance().clear();
        // The session is that of an ordinary operator without a single right, so guarded commands
        // are refused until a test grants something. A leavemin of 0 keeps the idle lock off.
        MySession.accountid = 1;
        MySession.AccountName = QStringLiteral("演示账套");
        MySession.opid = 2;
        MySession.OpName = QStringLiteral("张三");
        MySession.rightname = QStringLiteral("操作员");
        MySession.rightdetail.clear();
        MySession.leavemin = 0;
        MySession.LoggedIn = true;
        MySession.UpgraderFile.clear();
        auto& reg = WindowRegistry::instance();
        // These classes are run as dialogs, so their factories must return something with exec; a
        // plain widget would not do.
        for (const char* cls : {"TFrm_AA_BaseList", "TFrm_Clt_DepartmentList", "TFrm_Clt_TreeList",
                                "TFrm_Clt_InputData1", "TFrm_Clt_InputFile1", "TFrm_Clt_NoteList",
                                "TFrm_Clt_CallboardList", "TFrm_PR_PrintCfgList", "TFrm_Clt_SysCfg"}) {
            const QString name = QString::fromLatin1(cls);
            // The name is captured by value because it ends with the loop pass, while the factory
            // stays registered for the whole test.
            reg.registerFactory(name, [this, name](QWidget*, const QVariantMap& args) {
                opened << name;
                auto* d = new StubDialog;
                return static_cast<QWidget*>(d);
            });
        }
        // These become child windows with a tab, so a bare widget is enough.
        for (const char* cls : {"TFrm_Clt_StaffList", "TFrm_Clt_CompanyList", "TFrm_AA_GoodsList", "TFrm_Clt_SysLog",
                                "TFrm_XT_Welcome"}) {
            const QString name = QString::fromLatin1(cls);
            reg.registerFactory(name, [this, name](QWidget*, const QVariantMap&) {
                opened << name;
                return new QWidget;
            });
        }
        // Creating the login already takes the session's LoggedIn away. Unless loginAction sets it
        // again during exec, the login counts as abandoned, even though the stub returns Accepted.
        reg.registerFactory(QStringLiteral("TFrm_Clt_LoginUser"), [this](QWidget*, const QVariantMap& args) {
            loginModes << args.value(QStringLiteral("LoginMode")).toInt();
            MySession.LoggedIn = false;
            auto* d = new StubDialog;
            d->action = [this] {
                if (loginAction)
                    loginAction();
            };
            return static_cast<QWidget*>(d);
        });
    }
    void TearDown() override
    {
        // Workers finish first, while the window and the server they may use still exist. The
        // window goes next, then the factories and the server.
        MyWaitWorkers(5000);
        main.reset();
        // Tests inject clocks that refer to their own local variables, so none may stay behind for
        // the next test.
        TFrm_Main::MySetIdleClock({});
        WindowRegistry::instance().clear();
        server.reset();
        WorkspaceTest::TearDown();
    }
    // Builds and shows the window, waits for its first load, then drops the requests and openings
    // of that load. What a test finds in server->seen() or opened afterwards is its own doing.
    TFrm_Main* makeMain()
    {
        // Has to be queued before the window is shown, or the first load would meet a server
        // without settings.
        server->reply("AA_GetPackData", kSettingsReply);
        main = std::make_unique<TFrm_Main>();
        main->ExitDone = [this] { exited = true; };
        main->show();
        EXPECT_TRUE(wstest::waitUntil([&] { return !main->loading(); }));
        MyWaitWorkers(3000);
        server->forget();
        opened.clear();
        return main.get();
    }
    // Picks the requests for one method in the order they arrived since the last forget.
    std::vector<vrntest::Recorded> methods(const std::string& m)
    {
        std::vector<vrntest::Recorded> out;
        for (const auto& r : server->seen())
            if (r.method == m)
                out.push_back(r);
        return out;
    }
    std::unique_ptr<wstest::Server> server;
    std::unique_ptr<TFrm_Main> main;
    // Class names in the order their factories ran. Bringing an open window forward adds nothing.
    QStringList opened;
    // The LoginMode of each login asked for: 3 for the lock and 4 for the change of account set.
    QList<int> loginModes;
    // What the user does in the login. Left empty, it stands for leaving without a password.
    std::function<void()> loginAction;
    bool exited = false;
};

TEST_F(MainWindow, FirstLoadTitleStatusAndNavigation)
{
    TFrm_Main* w = makeMain();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("演示店"));
    EXPECT_EQ(MySettings().point_qty, 3);
    EXPECT_EQ(w->statusText(3), QStringLiteral("演示账套"));
    // The name, then the session's rightname in brackets.
    EXPECT_EQ(w->statusText(4), QStringLiteral("张三(操作员)"));
    EXPECT_TRUE(w->statusText(2).startsWith(QStringLiteral("今天是：")));
    EXPECT_TRUE(w->LockTM->isActive());
    EXPECT_EQ(w->tabCaptions(), QStringList{QStringLiteral("导航窗口")});
    // A name made of spaces counts as no name, and the built-in title is used.
    EXPECT_EQ(TFrm_Main::MyTitleFor(QStringLiteral("   ")), QStringLiteral("Varnel条码标签打印软件客户端10.2"));
    MyShowStatus(QStringLiteral("标签已打印到“office”。"));
    EXPECT_EQ(w->dxRibbonStatusBar1->currentMessage(), QStringLiteral("标签已打印到“office”。"));
    // Destroying the window must also take it out of reach of MyShowStatus, or the next call would
    // use a dead object.
    main.reset();
    MyShowStatus(QStringLiteral("无人接收"));   // no main window: nothing, and no crash
}

// Windows not built yet: a command says so, and the first tab is an empty
// navigation page rather than nothing.
TEST_F(MainWindow, MissingWindowsSaySoAndTheNavigationTabStays)
{
    // Unregistered before the window is built, so that even its first load finds no welcome page.
    WindowRegistry::instance().unregisterFactory(QStringLiteral("TFrm_XT_Welcome"));
    WindowRegistry::instance().unregisterFactory(QStringLiteral("TFrm_Clt_NoteList"));
    WindowRegistry::instance().unregisterFactory(QStringLiteral("TFrm_AA_GoodsList"));
    // This name passes the guards too. With the operator's rights the commands would stop at a
    // refusal and never reach the missing window.
    MySession.rightname = QStringLiteral("管理员权限");
    TFrm_Main* w = makeMain();
    EXPECT_EQ(w->tabCaptions(), QStringList{QStringLiteral("导航窗口")});
    for (const char* handler : {"B_O_JsbClick", "B_B_GoodsListClick", "B_M_UpdateClick"}) {
        sink.shown.clear();
        w->runCommand(QString::fromLatin1(handler));
        EXPECT_EQ(sink.texts(), QStringList{MyNotProvidedText()}) << handler;
    }
    EXPECT_EQ(w->tabCaptions(), QStringList{QStringLiteral("导航窗口")});
}

TEST_F(MainWindow, GuardedCommandsRefuseOrdinaryOperatorsAndPassTheAdministrator)
{
    TFrm_Main* w = makeMain();
    // One row for each guarded command: its handler, the part of the refusal that names the
    // missing right, and the class it opens once allowed. The backup opens no window and so has no
    // class.
    struct Case {
        const char* handler;
        const char* refusal;  // nullptr: administrator command
        const char* window;
    };
    const Case cases[] = {
        {"B_B_BaseListClick", "系统字典中添加【浏览】", "TFrm_AA_BaseList"},
        {"B_B_DepartmentListClick", "部门目录中添加【浏览】", "TFrm_Clt_DepartmentList"},
        {"B_B_StaffListClick", "员工目录中添加【浏览】", "TFrm_Clt_StaffList"},
        {"B_B_CustomerTypeClick", "客户分类中添加【浏览】", "TFrm_Clt_TreeList"},
        {"B_B_CustomerListClick", "客户目录中添加【浏览】", "TFrm_Clt_CompanyList"},
        {"B_B_CustomerInputClick", "导入客户中添加【新增】", "TFrm_Clt_InputData1"},
        {"B_B_GoodsTypeClick", "产品分类中添加【浏览】", "TFrm_Clt_TreeList"},
        {"B_B_GoodsListClick", "产品目录中添加【浏览】", "TFrm_AA_GoodsList"},
        {"B_B_Input_GoodsInfoClick", "导入产品资料中添加【新增】", "TFrm_Clt_InputData1"},
        {"B_B_Input_GoodsPic1Click", "导入产品图文中添加【新增】", "TFrm_Clt_InputFile1"},
        {"B_O_JsbClick", "记事本中添加【浏览】", "TFrm_Clt_NoteList"},
        {"B_O_NbggClick", "内部公告中添加【浏览】", "TFrm_Clt_CallboardList"},
        {"B_O_DypzClick", "打印配置中添加【浏览】", "TFrm_PR_PrintCfgList"},
        {"B_T_BfsjClick", "备份数据中添加【新增】", nullptr},
        {"B_S_SysSetClick", nullptr, "TFrm_Clt_SysCfg"},
        {"B_S_SysLogClick", nullptr, "TFrm_Clt_SysLog"},
    };
    for (const Case& c : cases) {
        sink.shown.clear();
        opened.clear();
        EXPECT_FALSE(w->runCommand(QString::fromLatin1(c.handler))) << c.handler;
        // The fixed text surrounds the part from the table. For B_B_GoodsListClick it ends in
        // 产品目录中添加【浏览】权限！, while rows without a part expect the administrator text.
        const QString expected =
            c.refusal ? QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->") +
                            QString::fromUtf8(c.refusal) + QStringLiteral("权限！")
                      : MyAdminRefusalText();
        EXPECT_EQ(sink.texts(), QStringList{expected}) << c.handler;
        EXPECT_TRUE(opened.isEmpty()) << c.handler;
    }
    // The refusals are decided in the client; not one of these commands sent a request.
    EXPECT_TRUE(server->seen().empty());

    // One right opens just its own command.
    MySession.rightdetail = QStringLiteral(",0100902,");
    sink.shown.clear();
    // The list of rights has a comma on both sides of each code. This one code is enough for the
    // product list.
    EXPECT_TRUE(w->runCommand(QStringLiteral("B_B_GoodsListClick")));
    EXPECT_TRUE(w->runCommand(QStringLiteral("B_B_GoodsListClick")));  // once only
    EXPECT_EQ(opened, QStringList{QStringLiteral("TFrm_AA_GoodsList")});
    EXPECT_EQ(w->tabCaptions(), QStringList({QStringLiteral("导航窗口"), QStringLiteral("产品目录")}));

    // The role name alone opens the rest; rightdetail still holds just the one code.
    MySession.rightname = QStringLiteral("系统管理员权限");
    for (const Case& c : cases) {
        // The backup has no window to compare. The product list is already open, so its factory
        // would not run again and opened would stay empty.
        if (!c.window || QString::fromLatin1(c.window) == QLatin1String("TFrm_AA_GoodsList"))
            continue;
        opened.clear();
        sink.shown.clear();
        EXPECT_TRUE(w->runCommand(QString::fromLatin1(c.handler))) << c.handler;
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(c.window)}) << c.handler;
        EXPECT_TRUE(sink.shown.empty()) << c.handler;
        // Work started by one window ends before the next command, so it cannot add a message to
        // the wrong row.
        MyWaitWorkers(3000);
    }
}

TEST_F(MainWindow, IdleLockWithAnInjectedClock)
{
    // Milliseconds. The clock reads this variable by reference, so adding to it makes time pass
    // without waiting.
    qint64 now = 1000000;
    TFrm_Main::MySetIdleClock([&] { return now; });
    TFrm_Main* w = makeMain();
    MySession.leavemin = 0;
    TFrm_Main::MyNoteInput();
    // A whole hour without input locks nothing while leavemin is 0.
    now += 3600 * 1000;
    w->LockTMTimer();
    EXPECT_TRUE(loginModes.isEmpty());

    MySession.leavemin = 5;
    TFrm_Main::MyNoteInput();
    // Five minutes are 300 seconds, so 299 is the last full second without a lock.
    now += 299 * 1000;
    w->LockTMTimer();
    EXPECT_TRUE(loginModes.isEmpty());
    TFrm_Main::MyNoteInput();  // input starts the count again
    now += 299 * 1000;
    w->LockTMTimer();
    EXPECT_TRUE(loginModes.isEmpty());
    // Now 299 + 1 = 300 seconds since the last input: reaching the limit is enough, it need not be
    // passed.
    now += 1000;
    // A successful unlock loads the settings again, so another reply has to be waiting.
    server->reply("AA_GetPackData", kSettingsReply);
    loginAction = [] { MySession.LoggedIn = true; };
    w->LockTMTimer();
    EXPECT_EQ(loginModes, QList<int>{3});
    ASSERT_TRUE(wstest::waitUntil([&] { return !w->loading(); }));
    MyWaitWorkers(3000);
    EXPECT_TRUE(w->LockTM->isActive());
    EXPECT_FALSE(exited);

    // Left without the password: the program ends.
    loginAction = {};
    // Another 300 seconds bring the second lock. This time nothing sets LoggedIn again, which ends
    // the program.
    now += 300 * 1000;
    w->LockTMTimer();
    EXPECT_EQ(loginModes, QList<int>({3, 3}));
    ASSERT_TRUE(wstest::waitUntil([&] { return exited; }));
}

// The idle lock strikes while a load still fetches the defaults, after its
// title step armed the timer: the unlock's reload follows that load and arms
// the lock again.
TEST_F(MainWindow, UnlockDuringALoadArmsTheIdleLockAgain)
{
    TFrm_Main* w = makeMain();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> settingsLoads{0};
    vrntest::LoopbackServer slow;
    // Answers settings requests at once and counts them, but holds every other request until
    // release. The load thus stops between its title step and its defaults.
    slow.http.Post(R"(/VRNSrv/10.2/TServerMethods1/(\w+)/)", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.body.find("xt_accountset") != std::string::npos) {
            ++settingsLoads;
            res.set_content(kSettingsReply, "application/json");
            return;
        }
        std::unique_lock l(m);
        // The limit of 20 seconds frees the server's threads even if the test fails before it sets
        // release.
        cv.wait_for(l, std::chrono::seconds(20), [&] { return release; });
        res.set_content("{\"result\":[{}]}", "application/json");
    });
    ASSERT_TRUE(slow.start());
    MySession.BaseUrl = slow.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));  // another server: a full load
    w->MyStartLoad();
    // The active timer shows that the title step is done, and loading still being true shows that
    // the defaults are not. That is the moment the test needs.
    ASSERT_TRUE(wstest::waitUntil([&] { return w->LockTM->isActive(); }));
    ASSERT_TRUE(w->loading());
    loginAction = [] { MySession.LoggedIn = true; };
    w->B_S_LockClick();
    EXPECT_EQ(loginModes, QList<int>{3});
    {
        // The flag changes under the mutex, so a handler between its check and its wait cannot
        // miss the wake-up.
        std::lock_guard l(m);
        release = true;
    }
    cv.notify_all();
    // Two settings requests are due, one of the load that was held and one of the reload after the
    // unlock. Waiting for loading alone could stop between the two.
    ASSERT_TRUE(wstest::waitUntil([&] { return settingsLoads == 2 && !w->loading(); }, 15000));
    MyWaitWorkers(5000);
    EXPECT_TRUE(w->LockTM->isActive());
    EXPECT_FALSE(exited);
    slow.stop();
}

TEST_F(MainWindow, ChangeOfAccountSetReloadsSettingsAndDefaults)
{
    TFrm_Main* w = makeMain();
    // Another child open: refused, nothing sent.
    MySession.rightdetail = QStringLiteral(",0100602,");
    // The right granted above opens the customer list, a second child beside the navigation
    // window.
    w->runCommand(QStringLiteral("B_B_CustomerListClick"));
    sink.shown.clear();
    w->B_S_ChangeActClick();
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("请先关闭除【导航窗口】外的所有子窗口！")});
    EXPECT_TRUE(server->seen().empty());
    for (QMdiSubWindow* s : w->children())
        if (s->windowTitle() != QStringLiteral("导航窗口"))
            delete s;
    // The navigation window is not counted, so zero means that the change may go ahead.
    ASSERT_EQ(w->otherChildCount(), 0);

    TMySettings s = MySettings();
    // The new set's reply does not mention this key. It must fall back to 0 below, which shows
    // that settings are replaced and not merged with the old ones.
    s.printpicflag = 2;  // of the account set before
    MySetSettings(s);
    sink.shown.clear();
    sink.setNextAnswer(true);
    server->reply("AA_GetPackData", wstest::packReply({"cfgkey", "cfgvalues"}, {{"softname", "B"}}));
    // Replies to one method are used in the order they were queued: settings first, then one for
    // each dictionary in table order. Entry i is named 乙i with the value i + 1, so the name
    // checked below, 乙2, tells which reply reached the unit dictionary.
    for (int i = 0; i < kDictCount; ++i) {
        const QString key = QString::fromLatin1(MyDictionaryTables()[i].key);
        server->reply("AA_GetPackData", wstest::packReply({"name", key}, {{QStringLiteral("乙%1").arg(i), i + 1}}, {key}));
    }
    // The session changes inside the login, before the reload, so the requests that follow must
    // carry account 6.
    loginAction = [] {
        MySession.accountid = 6;
        MySession.AccountName = QStringLiteral("乙账套");
        MySession.LoggedIn = true;
    };
    opened.clear();
    w->B_S_ChangeActClick();
    ASSERT_TRUE(wstest::waitUntil([&] { return !w->loading(); }));
    MyWaitWorkers(3000);
    EXPECT_EQ(loginModes, QList<int>{4});
    const auto logins = methods("XT_LoginUser");
    // The old login is given up on the server exactly once, with loginstatus -1.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_NE(logins[0].body.find("\"loginstatus\":\"-1\""), std::string::npos);
    const auto packs = methods("AA_GetPackData");
    // One request for the settings and one for each dictionary; more would mean that something was
    // loaded twice.
    ASSERT_EQ(packs.size(), size_t(1 + kDictCount));
    EXPECT_NE(packs[0].body.find("xt_accountset a"), std::string::npos);
    EXPECT_NE(packs[0].body.find("\"accountid\":6"), std::string::npos);
    EXPECT_EQ(MySettings().softname, QStringLiteral("B"));
    EXPECT_EQ(MySettings().printpicflag, 0);
    EXPECT_EQ(MyDefaultValue(kDictUnit).name, QStringLiteral("乙2"));
    EXPECT_EQ(w->statusText(3), QStringLiteral("乙账套"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("TFrm_XT_Welcome")});  // the page of the new set
    EXPECT_EQ(w->tabCaptions(), QStringList{QStringLiteral("导航窗口")});
}

// Open windows hear of reloaded settings where the title takes them, with the new values in force.
TEST_F(MainWindow, ReloadedSettingsAreAnnouncedWithTheTitle)
{
    QStringList heard;
    QObject probe;
    // The probe is the context of the connection, so its destruction at the end of the test
    // disconnects the lambda before the list it fills is gone.
    QObject::connect(MySettingsNotifier(), &TMySettingsNotifier::applied, &probe, [&] {
        heard << QStringLiteral("%1 on gui=%2").arg(MySettings().point_qty).arg(QThread::currentThread() == qApp->thread());
    });
    makeMain();
    // A single entry shows one announcement per load. The 3 shows that the new value already held,
    // and gui=1 that the slot ran on the main thread.
    EXPECT_EQ(heard, QStringList{QStringLiteral("3 on gui=1")});
}

TEST_F(MainWindow, ExitQuestionLogoutAndTmp)
{
    TFrm_Main* w = makeMain();
    // A nested directory, so removing Tmp has to be recursive.
    QDir(MySession.AppDir).mkpath(QStringLiteral("Tmp/sub"));
    // Answering no must change nothing: the window stays, the idle timer runs on and the server
    // hears nothing.
    sink.setNextAnswer(false);
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->LockTM->isActive());
    EXPECT_TRUE(server->seen().empty());
    sink.setNextAnswer(true);
    w->close();
    ASSERT_TRUE(wstest::waitUntil([&] { return exited; }));
    EXPECT_EQ(sink.texts(), QStringList({QStringLiteral("是否确定退出系统？"), QStringLiteral("是否确定退出系统？")}));
    EXPECT_TRUE(sink.shown[0].defaultYes) << "Enter leaves the program";
    const auto logins = methods("XT_LoginUser");
    ASSERT_EQ(logins.size(), 1u);
    // The logout uses the login method, with status -1, the same operator as old and new, and an
    // empty password. The whole body is compared, so the order of the fields counts too.
    EXPECT_EQ(logins[0].body, R"({"loginflag":"0","accountid":1,"loginguid":"{G}","loginstatus":"-1","oldopid":2,)"
                              R"("newopid":2,"pwd":"","loginclt":"10.0.0.2[1.2.3.4]:6102","loginmachine":"PC@h"})");
    EXPECT_FALSE(QDir(MySession.AppDir + QStringLiteral("/Tmp")).exists());
}

// The real exit: 退出系统, 是, the shutdown sequence, and the event loop ends
// with 0 (a quit that asks the windows first was refused by this window).
TEST_F(MainWindow, ExitWithYesEndsTheEventLoop)
{
    TFrm_Main* w = makeMain();
    w->ExitDone = nullptr;  // the application's own ending
    sink.setNextAnswer(true);
    // Deferred, so that the command runs inside the event loop started below; a quit before exec
    // would have no loop to end.
    QTimer::singleShot(0, w, [w] { w->runCommand(QStringLiteral("B_B_Close1Click")); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A refused quit would leave exec running for good. The watchdog turns that into the exit code
    // 99 and a failed comparison.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(15000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("是否确定退出系统？")});
    EXPECT_EQ(methods("XT_LoginUser").size(), 1u) << "the logout of the shutdown sequence";
    EXPECT_TRUE(w->exiting());
}

TEST_F(MainWindow, RefreshAndBackup)
{
    TFrm_Main* w = makeMain();
    // Only an empty msg is success. A text in msg is shown as it is, and a reply without msg or
    // one that cannot be read gives the general failure.
    const struct {
        const char* reply;
        const char* shown;
    } refreshes[] = {{R"({"result":[{"msg":""}]})", "刷新成功！"},
                     {R"({"result":[{"msg":"视图刷新失败"}]})", "视图刷新失败"},
                     {R"({"result":[{"refreshed":1}]})", "刷新失败！"},  // no "msg": no success
                     {"garbage", "刷新失败！"}};
    for (const auto& r : refreshes) {
        sink.shown.clear();
        server->forget();
        server->reply("XT_Refresh", wstest::ascii(r.reply));
        w->runCommand(QStringLiteral("B_T_SxspmClick"));
        // The message is shown by the time the workers are done, so the sink can be read straight
        // after.
        ASSERT_TRUE(MyWaitWorkers(5000));
        EXPECT_EQ(server->seen()[0].body, R"({"loginflag":"0","accountid":1,"opid":2,"refreshflag":2})");
        EXPECT_EQ(sink.texts(), QStringList{QString::fromUtf8(r.shown)});
        EXPECT_TRUE(sink.shown[0].overEnabled) << "the result stands over a greyed window";
        EXPECT_TRUE(w->isEnabled());
    }

    // An ordinary operator with the right: the message only. A reply without
    // "msg" is no success, whatever else it holds.
    MySession.rightdetail = QStringLiteral(",0101603,");
    sink.shown.clear();
    server->reply("XT_BakMyData", R"({"result":[{"backfile":"D:\bak\a0.bak"}]})");
    w->runCommand(QStringLiteral("B_T_BfsjClick"));
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("备份失败！")});
    sink.shown.clear();
    // The doubled backslashes are JSON escapes; the message shows the path with single ones.
    server->reply("XT_BakMyData", R"({"result":[{"msg":"","backfile":"D:\\bak\\a1.bak"}]})");
    w->runCommand(QStringLiteral("B_T_BfsjClick"));
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("备份成功！已备份到服务器电脑上：D:\\bak\\a1.bak")});

    // The administrator downloads it.
    MySession.rightname = QStringLiteral("系统管理员权限");
    const QString target = MySession.AppDir + QStringLiteral("/saved.bak");
    QString proposed;
    // Notes the proposed name and answers with a fixed path. Both are held by reference, so the
    // chooser is removed at the end of the test.
    TFrm_Main::MySetSaveChooser([&](QWidget*, const QString& p) {
        proposed = p;
        return target;
    });
    sink.shown.clear();
    sink.setNextAnswer(true);
    server->forget();
    server->reply("XT_BakMyData", R"({"result":[{"msg":"","backfile":"D:\\bak\\a1.bak"}]})");
    // The content travels as base64, and the saved file must hold the decoded bytes.
    server->reply("AA_GetFile", std::string(R"({"result":[{"filecontent":")") +
                                    vrn::base64Encode("backup-bytes").toStdString() + "\"}]}");
    w->runCommand(QStringLiteral("B_T_BfsjClick"));
    // For the administrator the first message is a question, with yes as its default, and the
    // second is the result of the download.
    ASSERT_TRUE(wstest::waitUntil([&] { return sink.shown.size() >= 2; }));
    ASSERT_TRUE(MyWaitWorkers(5000));
    // Only the file name of the server's path is proposed, without the directory D:\bak.
    EXPECT_EQ(proposed, QStringLiteral("a1.bak"));
    const auto seen = server->seen();
    ASSERT_EQ(seen.size(), 2u);
    // The download names the file by the full path that the backup returned, not by the shortened
    // proposal.
    EXPECT_EQ(seen[1].body,
              R"({"loginflag":"0","accountid":1,"opid":2,"fileflag":"0","fileuid":"D:\\bak\\a1.bak"})");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("backup-bytes"));
    EXPECT_EQ(sink.texts().last(), QStringLiteral("下载成功！已下载到本机电脑上：") + target);
    EXPECT_TRUE(sink.shown[0].defaultYes) << sink.shown[0].text.toStdString();
    EXPECT_TRUE(sink.shown[0].overEnabled);
    TFrm_Main::MySetSaveChooser({});
}

// 平铺 and 层叠 arrange the open windows inside the area and leave the main window
// as it is, however large the windows' least sizes.
TEST_F(MainWindow, TileAndCascadeMoveOnlyTheWindowsInTheArea)
{
    QSize least(300, 200);
    // The factory reads least when it runs, not when it is registered, so raising the variable
    // later gives later windows a larger minimum.
    WindowRegistry::instance().registerFactory(QStringLiteral("TFrm_Test_Child"), [&least](QWidget*, const QVariantMap&) {
        auto* w = new QWidget;
        w->setMinimumSize(least);
        return w;
    });
    TFrm_Main* w = makeMain();
    w->showNormal();
    w->resize(1100, 760);
    QCoreApplication::processEvents();
    for (const char* caption : {"甲", "乙", "丙"})
        ASSERT_TRUE(w->openChild(QStringLiteral("TFrm_Test_Child"), QString::fromUtf8(caption)));
    QCoreApplication::processEvents();
    const QSize mainSize = w->size();
    // Geometries of child windows are relative to the viewport, so they can be compared with this
    // rectangle directly.
    const QRect area = w->MdiArea->viewport()->rect();
    const int count = int(w->children().size());
    ASSERT_EQ(count, 4);  // with the navigation window

    w->runCommand(QStringLiteral("B_C_PpClick"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), mainSize);
    // Grows by each tile in turn. A tile that meets the region overlaps an earlier one, and a
    // region equal to the area at the end leaves no gap.
    QRegion covered;
    for (QMdiSubWindow* s : w->children()) {
        SCOPED_TRACE(s->windowTitle().toStdString());
        EXPECT_FALSE(s->isMaximized());
        EXPECT_TRUE(area.contains(s->geometry())) << "inside the area";
        EXPECT_FALSE(covered.intersects(s->geometry())) << "tiles do not overlap";
        covered += s->geometry();
    }
    EXPECT_EQ(covered, QRegion(area)) << "the tiles fill the area";

    // Neither the last opened nor the one in front by chance, so finding it on top shows that the
    // cascade respected the active window.
    QMdiSubWindow* active = w->children()[1];
    w->MdiArea->setActiveSubWindow(active);
    w->runCommand(QStringLiteral("B_C_CdClick"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), mainSize);
    QList<QPoint> corners;
    for (QMdiSubWindow* s : w->children()) {
        SCOPED_TRACE(s->windowTitle().toStdString());
        EXPECT_TRUE(area.contains(s->geometry())) << "inside the area";
        EXPECT_FALSE(corners.contains(s->pos())) << "stepped";
        corners << s->pos();
    }
    EXPECT_EQ(w->MdiArea->activeSubWindow(), active);
    // Stacking order runs from the back to the front, so the last entry is the topmost window.
    EXPECT_EQ(w->MdiArea->subWindowList(QMdiArea::StackingOrder).last(), active) << "the active window in front";

    // Windows larger than their tiles but not than the area stay wholly inside it.
    const QSize larger(area.width() / 2 + 60, area.height() / 2 + 40);
    // More than half the area each way, so four of them must overlap. In an area of 1000 by 600
    // each would need 560 by 340, and a tile starting at 500 would end at 1060 unless moved back.
    for (QMdiSubWindow* s : w->children())
        s->setMinimumSize(larger);
    w->runCommand(QStringLiteral("B_C_PpClick"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), mainSize);
    for (QMdiSubWindow* s : w->children()) {
        SCOPED_TRACE(s->windowTitle().toStdString());
        EXPECT_GE(s->width(), larger.width());
        EXPECT_TRUE(area.contains(s->geometry())) << "moved back inside the area";
    }

    // Windows too large for tiles of the area: the main window still keeps its size
    // and stays maximised.
    least = QSize(kMyMinFormWidth, kMyMinFormHeight);
    for (const char* caption : {"丁", "戊", "己"})
        ASSERT_TRUE(w->openChild(QStringLiteral("TFrm_Test_Child"), QString::fromUtf8(caption)));
    w->showMaximized();
    ASSERT_TRUE(wstest::waitUntil([&] { return w->isMaximized(); }));
    QCoreApplication::processEvents();
    const QSize maximised = w->size();
    for (const char* command : {"B_C_PpClick", "B_C_CdClick"}) {
        SCOPED_TRACE(command);
        w->runCommand(QString::fromLatin1(command));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->isMaximized());
        EXPECT_EQ(w->size(), maximised);
    }
}

// 平铺 and 层叠 with five windows open in an area that cannot hold them side by
// side: every window keeps the least size its own resize keeps (a form kept at
// the least form size, in the area or alone; a layout that needs that much),
// lies inside the area and shows its title where no other window starts.
TEST_F(MainWindow, TileAndCascadeKeepEveryWindowAtItsLeastSize)
{
    using Sizing = TMyFormSizing;
    // Makes a factory for a given sizing. The inner lambda copies the value, as it runs long after
    // this call has returned.
    const auto form = [](Sizing sizing) {
        return [sizing](QWidget*, const QVariantMap&) -> QWidget* { return new TMyFormWindow(nullptr, sizing); };
    };
    auto& reg = WindowRegistry::instance();
    // Replaces the plain welcome page of the fixture, so the navigation window has a least size to
    // keep as well.
    reg.registerFactory(QStringLiteral("TFrm_XT_Welcome"), form(Sizing::ChildAtLeastMinimum));
    reg.registerFactory(QStringLiteral("TFrm_Test_Kept"), form(Sizing::AtLeastMinimum));
    reg.registerFactory(QStringLiteral("TFrm_Test_KeptChild"), form(Sizing::ChildAtLeastMinimum));
    // The outer widget sets no minimum of its own; the need comes from its layout, which the
    // arranging has to take into account too.
    reg.registerFactory(QStringLiteral("TFrm_Test_Laid"), [](QWidget*, const QVariantMap&) -> QWidget* {
        auto* w = new QWidget;
        auto* content = new QWidget(w);
        content->setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
        (new QVBoxLayout(w))->addWidget(content);
        return w;
    });
    TFrm_Main* w = makeMain();
    w->showNormal();
    w->resize(1366, 768);
    QCoreApplication::processEvents();
    const struct {
        const char* cls;
        const char* caption;
    } children[] = {{"TFrm_Test_Kept", "产品目录"}, {"TFrm_Test_Laid", "员工目录"},
                    {"TFrm_Test_Laid", "客户目录"}, {"TFrm_Test_KeptChild", "升级日志"}};
    for (const auto& c : children)
        ASSERT_TRUE(w->openChild(QString::fromLatin1(c.cls), QString::fromUtf8(c.caption)));
    QCoreApplication::processEvents();
    ASSERT_EQ(int(w->children().size()), 5);
    const QRect area = w->MdiArea->viewport()->rect();
    // Widest width and greatest height over the open windows, which need not belong to the same
    // window.
    QSize largest;
    for (QMdiSubWindow* s : w->children())
        largest = largest.expandedTo(MyLeastChildSize(s));
    // These three check the test's own conditions: each window fits with 200 pixels to spare
    // sideways, yet three cannot stand in a row.
    ASSERT_GE(area.width(), largest.width() + 200);
    ASSERT_GE(area.height(), largest.height());
    ASSERT_LT(area.width(), 3 * kMyMinFormWidth) << "the windows cannot lie side by side";

    const QSize leastForm(kMyMinFormWidth, kMyMinFormHeight);
    // Tiling comes a second time after the cascade, so its result may not depend on how the
    // windows lay before.
    for (const char* command : {"B_C_PpClick", "B_C_CdClick", "B_C_PpClick"}) {
        SCOPED_TRACE(command);
        w->runCommand(QString::fromLatin1(command));
        QCoreApplication::processEvents();
        QList<QPoint> corners;
        for (QMdiSubWindow* s : w->children()) {
            SCOPED_TRACE(s->windowTitle().toStdString());
            EXPECT_FALSE(s->isMaximized());
            EXPECT_GE(s->width(), leastForm.width());
            EXPECT_GE(s->height(), leastForm.height());
            // The content fills the frame and is not cut off by it.
            EXPECT_TRUE(s->contentsRect().contains(s->widget()->geometry()))
                << s->widget()->width() << "x" << s->widget()->height() << " in " << s->width() << "x" << s->height();
            // The hint includes what the layout needs, beyond the least form size checked above.
            EXPECT_GE(s->widget()->width(), s->widget()->minimumSizeHint().width());
            EXPECT_TRUE(area.contains(s->geometry())) << "inside the area";
            EXPECT_FALSE(corners.contains(s->pos())) << "each title where no other window starts";
            corners << s->pos();
        }
    }
}

// Closing the navigation window only minimises it. The other windows keep their
// state: tiled ones stay where they are; over a maximised page the window active
// before it comes forward maximised, as does each window a tab brings forward.
TEST_F(MainWindow, ClosingTheNavigationWindowLeavesTheOthersInTheirState)
{
    TFrm_Main* w = makeMain();
    w->showNormal();
    w->resize(1200, 800);
    QCoreApplication::processEvents();
    // One class opened under two captions gives two windows, so windows are told apart by caption.
    for (const char* caption : {"产品目录", "员工目录"})
        ASSERT_TRUE(w->openChild(QStringLiteral("TFrm_AA_GoodsList"), QString::fromUtf8(caption)));
    QMdiSubWindow* nav = nullptr;
    QMap<QString, QMdiSubWindow*> byCaption;
    for (QMdiSubWindow* s : w->children())
        byCaption[s->windowTitle()] = s;
    nav = byCaption.value(QStringLiteral("导航窗口"));
    ASSERT_TRUE(nav);
    const QRect area = w->MdiArea->viewport()->rect();

    // Tiled: the others keep their places.
    w->runCommand(QStringLiteral("B_C_PpClick"));
    QCoreApplication::processEvents();
    // The places after tiling, against which the windows are compared once the navigation window
    // has closed.
    QMap<QString, QRect> tiled;
    for (QMdiSubWindow* s : w->children())
        tiled[s->windowTitle()] = s->geometry();
    w->MdiArea->setActiveSubWindow(nav);
    // The close is turned into minimising, so the pointer stays valid and is used again below.
    nav->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(nav->isMinimized());
    for (QMdiSubWindow* s : w->children())
        if (s != nav) {
            SCOPED_TRACE(s->windowTitle().toStdString());
            EXPECT_FALSE(s->isMaximized());
            EXPECT_EQ(s->geometry(), tiled.value(s->windowTitle()));
        }

    // Maximised: the page comes back maximised by its tab, goes by its close box,
    // and the window active before it stands maximised in its place.
    w->MdiArea->setActiveSubWindow(byCaption.value(QStringLiteral("员工目录")));
    // This is the window active before the navigation window, and therefore the one expected to
    // come forward later.
    byCaption.value(QStringLiteral("员工目录"))->showMaximized();
    // The window exists already, so this restores it from its minimised state and brings it
    // forward instead of building another.
    ASSERT_TRUE(w->MyOpenChild(QStringLiteral("导航窗口")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(nav->isMaximized());
    ASSERT_EQ(w->MdiArea->activeSubWindow(), nav);
    nav->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(nav->isMinimized());
    // Qt might have activated another window or none; the caption and state below settle which one
    // came forward.
    QMdiSubWindow* front = w->MdiArea->activeSubWindow();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->windowTitle(), QStringLiteral("员工目录"));
    EXPECT_TRUE(front->isMaximized());
    EXPECT_EQ(front->geometry(), area);
    // This page was tiled and never maximised itself. It takes the state over from the window in
    // front when its tab is chosen.
    ASSERT_TRUE(w->MyOpenChild(QStringLiteral("产品目录")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(byCaption.value(QStringLiteral("产品目录"))->isMaximized());
    EXPECT_EQ(byCaption.value(QStringLiteral("产品目录"))->geometry(), area);
}
