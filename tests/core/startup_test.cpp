// Start-up outcomes with stub dialogs plugged into the window registry.
#include "printing/reportfunctions.h"
#include "report/facade/frxreport.h"
#include "platform/data/memtable.h"
#include "dm1.h"
#include "dialogs.h"
#include "report/ui/reportoutputservice.h"
#include "platform/data/memtable.h"
#include "files.h"
#include "localstore.h"
#include "messages.h"
#include "registry.h"
#include "startup.h"
#include "testenv.h"
#include "web.h"
#include "tests/support/waituntil.h"
#include "platform/widgets/gridstyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QThread>
#include <sodium.h>

namespace {
struct Opened {
    QString cls;
    QVariantMap args;
};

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
}

class Startup : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(MyCreateStores(MySession.AppDir));
        // No traffic to any web site: the public-address lookup fails at once.
        MySetHttpGetBackend([](const QString&, int, int) {
            TMyHttpGetResult r;
            r.error = QStringLiteral("offline");
            return r;
        });
        auto& reg = WindowRegistry::instance();
        reg.clear();
        auto stub = [this](const QString& cls, std::function<void()> action) {
            WindowRegistry::instance().registerFactory(cls, [this, cls, action](QWidget*, const QVariantMap& args) {
                opened.push_back({cls, args});
                auto* d = new StubDialog;
                d->action = action;
                return static_cast<QWidget*>(d);
            });
        };
        stub(QStringLiteral("TFrm_Clt_ConCfg"), [this] {
            MySession.Connected = connects;
            MySession.srv_version = serverBuild;
        });
        stub(QStringLiteral("TFrm_Clt_LoginUser"), [this] { MySession.LoggedIn = logsIn; });
        stub(QStringLiteral("TFrm_PC_UpdateVer"), {});
        reg.registerFactory(QStringLiteral("TFrm_Main"), [this](QWidget*, const QVariantMap& args) {
            opened.push_back({QStringLiteral("TFrm_Main"), args});
            return new QWidget;
        });
    }
    void TearDown() override
    {
        MyReleaseSingleInstance();
        MySetHttpGetBackend({});
        WindowRegistry::instance().clear();
        delete MyMainWindow();
    }
    QStringList openedClasses() const
    {
        QStringList l;
        for (const auto& o : opened)
            l << o.cls;
        return l;
    }

    TMyRecordingSink sink;
    std::vector<Opened> opened;
    bool connects = true;
    bool logsIn = true;
    int serverBuild = 2023090101;
};

TEST_F(Startup, BuildComparison)
{
    struct Case {
        int delta;
        TMyStartOutcome outcome;
        QStringList windows;
        QStringList messages;
    } cases[] = {
        {0, TMyStartOutcome::Running,
         {QStringLiteral("TFrm_Clt_ConCfg"), QStringLiteral("TFrm_Clt_LoginUser"), QStringLiteral("TFrm_Main")}, {}},
        {1, TMyStartOutcome::UpdateShown, {QStringLiteral("TFrm_Clt_ConCfg"), QStringLiteral("TFrm_PC_UpdateVer")}, {}},
        {-1, TMyStartOutcome::ClientNewer, {QStringLiteral("TFrm_Clt_ConCfg")},
         {QStringLiteral("您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！")}},
    };
    for (const Case& c : cases) {
        opened.clear();
        sink.shown.clear();
        serverBuild = 2023090101 + c.delta;
        EXPECT_EQ(MyRunStartup(MySession.AppDir), c.outcome) << c.delta;
        EXPECT_EQ(openedClasses(), c.windows) << c.delta;
        EXPECT_EQ(sink.texts(), c.messages) << c.delta;
        EXPECT_EQ(opened[0].args.value(QStringLiteral("OpenMode")), QVariant(0));
        MyReleaseSingleInstance();
    }
}

TEST_F(Startup, EqualBuildsLogInWithTheClientIdentity)
{
    ASSERT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::Running);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[1].args.value(QStringLiteral("LoginMode")), QVariant(1));
    EXPECT_EQ(MySession.loginclt, MyGetLocalIp() + QStringLiteral("[获取外网IP失败]:6102"));
    EXPECT_TRUE(MySession.loginmachine.startsWith(QStringLiteral("PC@")));
    EXPECT_TRUE(MySession.loginguid.startsWith(QLatin1Char('{')) && MySession.loginguid.size() == 38);
    ASSERT_NE(MyMainWindow(), nullptr);
    EXPECT_TRUE(MyMainWindow()->isVisible());
    ASSERT_NE(Clt_DM1, nullptr);
    EXPECT_TRUE(Clt_DM1->Con_Print().isOpen());
    EXPECT_EQ(MyApplicationTitle(), QStringLiteral("Varnel条码标签打印软件客户端10.2"));
}

TEST_F(Startup, UpdateWindowOpensInModeTwo)
{
    serverBuild = 2023090102;
    ASSERT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::UpdateShown);
    EXPECT_EQ(MySession.UpdateMode, 2);
    EXPECT_EQ(opened.back().args.value(QStringLiteral("UpdateMode")), QVariant(2));
}

TEST_F(Startup, LeavingADialogEndsSilently)
{
    connects = false;
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::NotConnected);
    MyReleaseSingleInstance();
    connects = true;
    logsIn = false;
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::LoginCancelled);
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(MyMainWindow(), nullptr);
}

TEST_F(Startup, SecondInstanceAndMoreSoft)
{
    MySession.TitlePrefix = QStringLiteral("Varnel条码标签打印软件客户端");
    QLockFile first(MySingleInstanceLockPath());  // a copy already runs
    ASSERT_TRUE(first.tryLock(0));

    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::SecondInstance);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(sink.shown.empty());

    MyWriteMoreSoft(5);  // allows exactly one more start
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::Running);
    EXPECT_EQ(QSettings(MyConfigIniPath(), QSettings::IniFormat).value(QStringLiteral("Other/MoreSoft")).toInt(), 0);
    opened.clear();
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::SecondInstance);
    EXPECT_TRUE(opened.empty());

    first.unlock();
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::Running);
}

// A lock file that cannot be made is no running copy: the start stops and says why.
TEST_F(Startup, ALockFolderThatCannotBeWrittenSaysWhy)
{
    QFile blocker(appFile(QStringLiteral("run")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    const QString folder = appFile(QStringLiteral("run/lock"));
    MySetSingleInstanceFolder(folder);
    const TMyStartOutcome outcome = MyRunStartup(MySession.AppDir);
    MySetSingleInstanceFolder(QString());
    EXPECT_EQ(outcome, TMyStartOutcome::SecondInstance);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("系统启动失败！详细信息：无法在文件夹“") + folder
                                        + QStringLiteral("”中建立单实例锁文件，请检查该文件夹是否存在并且可以写入！")});
}

TEST_F(Startup, EachMissingStoreStopsWithItsMessage)
{
    struct Case {
        TMyStore missing;
        const char* message;
    } cases[] = {
        {TMyStore::ConCfg, "客户端连接配置文件丢失！"},
        {TMyStore::GridCfg, "客户端表格配置文件丢失！"},
        {TMyStore::PrintCfg, "客户端打印配置文件丢失！"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MyCreateStores(MySession.AppDir));
        ASSERT_TRUE(QFile::remove(MyStorePath(c.missing)));
        sink.shown.clear();
        EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::MissingStore);
        EXPECT_EQ(sink.texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(opened.empty());
        MyReleaseSingleInstance();
    }
}

TEST_F(Startup, DataModuleFailureIsReported)
{
    ASSERT_TRUE(QFile::remove(MyStorePath(TMyStore::PrintCfg)));
    ASSERT_TRUE(QDir().mkpath(MyStorePath(TMyStore::PrintCfg)));  // present, but no database
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::DataModuleFailed);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(sink.shown[0].text.startsWith(QStringLiteral("系统启动失败！详细信息：")));
    EXPECT_EQ(sink.shown[0].title, QStringLiteral("提示"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(Startup, DataModuleSetsUpdateAddressesAndDropsAnOldUpgrader)
{
    QSettings(MyConfigIniPath(), QSettings::IniFormat).setValue(QStringLiteral("Setup/SiteUrl"), QStringLiteral("http://x/"));
    QFile old(appFile(QStringLiteral("VrnUpgrader.exe")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    connects = false;
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::NotConnected);
    EXPECT_FALSE(old.exists());
    EXPECT_TRUE(MySession.UpdateCancelled);
    EXPECT_EQ(MySession.PackageUrl, QStringLiteral("http://x/down/upload/soft/x86/10.2/c/cltupdate.exe"));
    EXPECT_EQ(MySession.UpdateInfoUrl, QStringLiteral("http://x/down/upload/soft/x86/10.2/c/clt.ini"));
    EXPECT_TRUE(MySession.ConCfgPool.endsWith(QStringLiteral("_Pool_Clt_ConCfg_10.2")));
    EXPECT_EQ(Clt_DM1->cxImgs_BillSource.size(), 2);
    EXPECT_EQ(Clt_DM1->cxImgs_PrintStatus.size(), 2);
    ASSERT_NE(Clt_DM1->FDM_GridCfg, nullptr);
    EXPECT_EQ(Clt_DM1->FDM_GridCfg->name(), QStringLiteral("FDM_GridCfg"));
    for (int n = 1; n <= 5; ++n)
        EXPECT_NE(Clt_DM1->printTable(n), nullptr);
    EXPECT_EQ(Clt_DM1->printTable(6), nullptr);
    EXPECT_EQ(vrn::defaultGridStyle().backgroundBand1.background, QColor(0x8A, 0xC5, 0xFF));
    // What the label output has to say in passing goes to the status line.
    QStringList status;
    MySetStatusHandler([&](const QString& t) { status << t; });
    ASSERT_TRUE(Clt_DM1->frxOutput->showNotice);
    Clt_DM1->frxOutput->showNotice(QStringLiteral("标签已打印到“office”。"));
    MySetStatusHandler({});
    EXPECT_EQ(status, QStringList{QStringLiteral("标签已打印到“office”。")});
}

TEST_F(Startup, DataModuleReportAnswersTheAmountFunctionsFromItsDataLinks)
{
    MyAddReportSetup(vrn::printing::installReportFunctions);  // as the printing library does at start-up
    connects = false;
    EXPECT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::NotConnected);
    ASSERT_NE(Clt_DM1->frxReport1, nullptr);
    vrn::MemTable& t = *Clt_DM1->FDM_Print1;
    t.clear();
    vrn::Column amt;
    amt.name = QStringLiteral("金额");
    amt.type = vrn::FieldType::FmtBCD;
    t.addColumn(amt);
    t.open();
    t.setValue(t.appendRow(), 0, QStringLiteral("1234.56"));

    const QString path = appFile(QStringLiteral("amount.fr3"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0">
  <TfrxReportPage Name="Page1" PaperWidth="60" PaperHeight="40" PaperSize="256">
    <TfrxMasterData Name="MasterData1" Left="0" Top="0" Width="226" Height="60" DataSet="frxDBDataset1" DataSetName="frxDBDataset1">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="220" Height="40" Text="[AmtToCN(&#60;frxDBDataset1.&#34;金额&#34;&#62;)]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)");
    f.close();
    ASSERT_TRUE(Clt_DM1->frxReport1->loadFromFile(path));
    ASSERT_TRUE(Clt_DM1->frxReport1->prepareReport());
    QString printed;
    for (const report::PreparedItem& it : Clt_DM1->frxReport1->preparedReport().pages.at(0).items)
        if (it.name == QLatin1String("Memo1"))
            for (const report::PreparedTextLine& l : it.text.lines) printed += l.text;
    EXPECT_EQ(printed, QStringLiteral("壹仟贰佰叁拾肆元伍角陆分"));
}

TEST_F(Startup, ManualMissing)
{
    MyOpenManual();
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("使用说明文件不存在！")});
}

TEST_F(Startup, UpgraderRunsOnlyWithAValidSignature)
{
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    QSettings(MyConfigIniPath(), QSettings::IniFormat)
        .setValue(QStringLiteral("Setup/UpgraderPublicKey"),
                  QString::fromLatin1(QByteArray(reinterpret_cast<char*>(pk), sizeof pk).toBase64()));
    MySession.UpgraderFile = appFile(QStringLiteral("VrnUpgrader.exe"));
    const QString marker = appFile(QStringLiteral("upgraded"));
    const QByteArray script = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    auto writeFile = [](const QString& p, const QByteArray& b) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(b);
    };
    writeFile(MySession.UpgraderFile, script);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(script.constData()), script.size(), sk);
    writeFile(MySession.UpgraderFile + QStringLiteral(".sig"), QByteArray(reinterpret_cast<char*>(sig), sizeof sig).toBase64());

    MySession.UpdateCancelled = true;
    EXPECT_FALSE(MyRunUpgrader());  // no download waits
    MySession.UpdateCancelled = false;
    writeFile(MySession.UpgraderFile, script + "rm -rf /tmp/nothing\n");  // tampered
    EXPECT_FALSE(MyUpgraderSignatureOk(MySession.UpgraderFile));
    EXPECT_FALSE(MyRunUpgrader());
    writeFile(MySession.UpgraderFile, script);
    EXPECT_TRUE(MyUpgraderSignatureOk(MySession.UpgraderFile));
    ASSERT_TRUE(MyRunUpgrader());
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(marker) && t.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
}

#include "dialogs.h"
#include "rights.h"

TEST_F(Startup, OpenersTestTheirRightThenOpenThroughTheRegistry)
{
    std::vector<Opened> seen;
    for (const char* cls : {"TFrm_Clt_PicFile1", "TFrm_Clt_OutputFile1", "TFrm_Clt_OpLog"})
        WindowRegistry::instance().registerFactory(QString::fromLatin1(cls), [&seen, cls](QWidget* owner, const QVariantMap& a) {
            EXPECT_EQ(owner, nullptr) << cls << " is made without an owner";
            seen.push_back({QString::fromLatin1(cls), a});
            return static_cast<QWidget*>(new StubDialog);
        });
    MySession.rightname = QStringLiteral("操作员");
    MySession.rightdetail = QStringLiteral("0100402");
    MyShowPicFiles(0, 11, 11);
    MyShowPicFiles(1, 12, 12);
    MyShowExport(1, nullptr, nullptr);
    MyShowOpLog(57, 1);
    EXPECT_EQ(sink.texts(),
              (QStringList{QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->产品图文中添加【浏览】权限！"),
                           QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->员工图文中添加【导出】权限！")}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].cls, QStringLiteral("TFrm_Clt_PicFile1"));
    EXPECT_EQ(seen[0].args.value(QStringLiteral("ReferBillType")), QVariant(1));
    EXPECT_EQ(seen[0].args.value(QStringLiteral("ReferMasterId")), QVariant(12));
    EXPECT_EQ(seen[0].args.value(QStringLiteral("ReferDetailId")), QVariant(12));
    EXPECT_EQ(seen[1].cls, QStringLiteral("TFrm_Clt_OpLog"));
    EXPECT_EQ(seen[1].args.value(QStringLiteral("BillId")), QVariant(57));
    EXPECT_EQ(seen[1].args.value(QStringLiteral("LogFlag")), QVariant(1));

    MySession.rightname = QStringLiteral("系统管理员权限");
    int table = 0;
    MyShowExport(0, reinterpret_cast<vrn::MemTable*>(&table), nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(MyArgPointer<int>(seen[2].args, QStringLiteral("OpenerTable")), &table);
}

TEST_F(Startup, FormSizes)
{
    QWidget w;
    MySession.MainWidth = 1001;
    MySession.MainHeight = 601;
    MyDefaultFormSize(&w);
    EXPECT_EQ(w.size(), QSize(750, 450));
    w.resize(800, 600);
    MyMinFormSize(&w);
    EXPECT_EQ(w.size(), QSize(835, 600));
    QStringList pages;
    MyActivatePage(1, QStringLiteral("员工目录"));  // no main window: nothing happens
    MySetPageHandler([&](int flag, const QString& caption) { pages << QString::number(flag) + caption; });
    MyActivatePage(0, QStringLiteral("员工目录"));
    MySetPageHandler({});
    EXPECT_EQ(pages, QStringList{QStringLiteral("0员工目录")});
}

// Under the application's style the push button that has the focus shows a
// frame, whichever way the focus came: Tab, the Enter road of a dialog (focus
// set from code) or a click. A button without the focus has none. (A window,
// not a dialog: there the focused button is also the default one, drawn apart.)
TEST_F(Startup, TheFocusedPushButtonShowsAFrame)
{
    MyInstallAppStyle();
    QWidget w;
    auto* layout = new QHBoxLayout(&w);
    auto* save = new QPushButton(QStringLiteral("保存(&S)"), &w);
    auto* quit = new QPushButton(QStringLiteral("退出(&C)"), &w);
    layout->addWidget(save);
    layout->addWidget(quit);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(vrntest::waitUntil([&] { return w.isActiveWindow(); }));
    const QColor highlight = save->palette().color(QPalette::Active, QPalette::Highlight);
    // The pixels of the frame: those near the highlight colour.
    const auto framePixels = [&](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += qAbs(c.red() - highlight.red()) + qAbs(c.green() - highlight.green()) +
                         qAbs(c.blue() - highlight.blue()) < 60;
            }
        return n;
    };
    quit->setFocus(Qt::OtherFocusReason);
    const QImage plain = save->grab().toImage();
    for (const Qt::FocusReason reason : {Qt::OtherFocusReason, Qt::TabFocusReason, Qt::MouseFocusReason}) {
        SCOPED_TRACE(int(reason));
        quit->setFocus(reason);
        EXPECT_EQ(save->grab().toImage(), plain) << "no frame without the focus";
        save->setFocus(reason);
        ASSERT_TRUE(save->hasFocus());
        const QImage focused = save->grab().toImage();
        EXPECT_GE(framePixels(focused), 2 * (focused.width() + focused.height()) - 40) << "a frame round the button";
    }
}

#include "worker.h"

TEST_F(Startup, ShutdownLogsOutClearsTmpAndClosesTheStore)
{
    ASSERT_EQ(MyRunStartup(MySession.AppDir), TMyStartOutcome::Running);
    QDir(MySession.AppDir).mkpath(QStringLiteral("Tmp/x"));
    std::atomic<bool> loggedOutOnWorker{false};
    bool done = false, storeClosedFirst = false;
    MyRunShutdown(MyMainWindow(), [&] { loggedOutOnWorker = !MyIsGuiThread(); throw std::runtime_error("server gone"); },
                  [&] {
                      done = true;
                      storeClosedFirst = !Clt_DM1->Con_Print().isOpen();
                  });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(loggedOutOnWorker.load());
    EXPECT_TRUE(storeClosedFirst);
    EXPECT_FALSE(QFileInfo::exists(appFile(QStringLiteral("Tmp"))));
    EXPECT_TRUE(MyWaitWorkers(5000));
}

TEST_F(Startup, QuestionsAreAnsweredBySetNextAnswer)
{
    sink.setNextAnswer(true);
    EXPECT_TRUE(MyAskQuestion(QStringLiteral("是否确定退出系统？")));
    EXPECT_FALSE(MyAskQuestion(QStringLiteral("是否确定删除？")));  // no answer queued: No
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_TRUE(sink.shown[0].question);
    EXPECT_EQ(sink.shown[0].title, QStringLiteral("询问"));
    EXPECT_EQ(sink.shown[1].text, QStringLiteral("是否确定删除？"));
}
