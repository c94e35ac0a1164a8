#include "startup.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include "dm1.h"
#include "files.h"
#include "localstore.h"
#include "messages.h"
#include "registry.h"
#include "session.h"
#include "textutil.h"
#include "waitloading.h"
#include "web.h"
#include "worker.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyleOptionButton>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <memory>

namespace {
std::unique_ptr<QLockFile> g_instanceLock;
QString g_lockFolder;  // empty: the runtime folder
QPointer<QWidget> g_mainWindow;
}

void MySetSessionDefaults()
{
    MySession.srv_act_dbver = 8;
    MySession.ClientBuild = 2023090101;
    MySession.ProductNo = 10;
    MySession.VersionNo = 10.2;
    MySession.srvflag = 0;
    MySession.srvname = QStringLiteral("127.0.0.1");
    MySession.srvport = 6102;
    MySession.srvpwd.clear();
    MySession.Connected = false;
    MySession.LoggedIn = false;
    MySession.ConCfgTopLevel = true;
    MySession.LoginTopLevel = true;
}

void MyInitGlobals()
{
    // Dates and times are written with kMyDateFormat / kMyTimeFormat everywhere.
    const QString guid = MyNewGuid();
    MySession.LoadingText = QStringLiteral("正在加载数据，请稍候......");
    MySession.SavingText = QStringLiteral("正在保存数据，请稍候......");
    MySession.DeletingText = QStringLiteral("正在删除数据，请稍候......");
    MySession.GridCfgText = QStringLiteral("正在配置表格，请稍候......");
    MySession.NoDataText = QStringLiteral("提示：当前没有可显示的数据！");
    MySession.SiteUrl = MySettingSiteUrl();
    const QString ver = MyVersionText(MySession.VersionNo);
    MySession.ConCfgPool = guid + QLatin1String("_Pool_Clt_ConCfg_") + ver;
    MySession.GridCfgPool = guid + QLatin1String("_Pool_Clt_GridCfg_") + ver;
    MySession.PrintCfgPool = guid + QLatin1String("_Pool_Clt_PrintCfg_") + ver;
    MySession.ConnectingText = QStringLiteral("正在连接服务器，请稍候......");
    MySession.ExitingText = QStringLiteral("正在退出系统，请稍候......");
}

QString MyApplicationTitle() { return MySession.TitlePrefix + QString::number(MySession.VersionNo, 'g', 15); }

void MySetSingleInstanceFolder(const QString& folder) { g_lockFolder = folder; }

QString MySingleInstanceLockPath()
{
    QString dir = g_lockFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : g_lockFolder;
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QByteArray key = QCryptographicHash::hash(MyApplicationTitle().toUtf8(), QCryptographicHash::Md5).toHex();
    return dir + QLatin1String("/vrnclt-") + QString::fromLatin1(key) + QLatin1String(".lock");
}

bool MyCheckSingleInstance()
{
    if (MyReadMoreSoft() != 0) {
        MyWriteMoreSoft(0);  // one extra start, no lock
        return true;
    }
    const QString path = MySingleInstanceLockPath();
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);  // stale only when its process is gone
    if (!lock->tryLock(0)) {
        // Only a running copy ends the start without a word.
        if (lock->error() != QLockFile::LockFailedError)
            MyShowInfo(MySingleInstanceFailedText(path));
        return false;
    }
    g_instanceLock = std::move(lock);  // held while the process runs
    return true;
}

QString MySingleInstanceFailedText(const QString& lockPath)
{
    return QStringLiteral("系统启动失败！详细信息：无法在文件夹“") + QDir::toNativeSeparators(QFileInfo(lockPath).path())
        + QStringLiteral("”中建立单实例锁文件，请检查该文件夹是否存在并且可以写入！");
}

void MyReleaseSingleInstance() { g_instanceLock.reset(); }

bool MyCheckDataFiles()
{
    const struct {
        TMyStore store;
        const char* message;
    } checks[] = {
        {TMyStore::ConCfg, "客户端连接配置文件丢失！"},
        {TMyStore::GridCfg, "客户端表格配置文件丢失！"},
        {TMyStore::PrintCfg, "客户端打印配置文件丢失！"},
    };
    for (const auto& c : checks) {
        if (!QFileInfo::exists(MyStorePath(c.store))) {
            MyShowInfo(QString::fromUtf8(c.message));
            return false;
        }
    }
    return true;
}

bool MyCreateDataModule()
{
    try {
        delete Clt_DM1;
        Clt_DM1 = new TClt_DM1(qApp);
        return true;
    } catch (const std::exception& e) {
        MyShowInfo(QStringLiteral("系统启动失败！详细信息：") + QString::fromUtf8(e.what()));
    } catch (...) {
        MyShowInfo(QStringLiteral("系统启动失败！详细信息："));
    }
    return false;
}

QString MyServerNewerStartText()
{
    return QStringLiteral("您当前使用的客户端版本低于服务器版本，不能登陆该服务器！\r\n\r\n"
                          "服务器版本：%1\r\n客户端版本：%2\r\n\r\n"
                          "建议：在线升级尚未提供，请安装与服务器版本相同的客户端后再启动。")
        .arg(MySession.srv_version)
        .arg(MySession.ClientBuild);
}

void MyShowUpdate()
{
    MySession.UpdateMode = 2;
    if (!WindowRegistry::instance().has(QStringLiteral("TFrm_PC_UpdateVer"))) {
        MyShowInfo(MyServerNewerStartText());  // never an end without a word
        return;
    }
    MyShowModal(QStringLiteral("TFrm_PC_UpdateVer"), nullptr, {{QStringLiteral("UpdateMode"), 2}});
}

QWidget* MyMainWindow() { return g_mainWindow; }

void MyOpenManual()
{
    for (const char* name : {"使用说明.CHM", "使用说明.doc"}) {
        const QString file = MySession.AppDir + QLatin1Char('/') + QString::fromUtf8(name);
        if (QFileInfo::exists(file)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
            return;
        }
    }
    MyShowInfo(QStringLiteral("使用说明文件不存在！"));
}

TMyStartOutcome MyRunStartup(const QString& appDir)
{
    MySetSessionDefaults();
    MySession.AppDir = appDir;  // before the globals: the site address is read from config.ini
    MyInitGlobals();
    MySession.TitlePrefix = QStringLiteral("Varnel条码标签打印软件客户端");
    if (qApp) {
        qApp->setProperty("vrnTitle", MyApplicationTitle());
        QCoreApplication::setApplicationName(MyApplicationTitle());
    }

    if (!MyCheckSingleInstance())
        return TMyStartOutcome::SecondInstance;
    if (!MyCheckDataFiles())
        return TMyStartOutcome::MissingStore;
    MySession.loginguid = MyNewGuid();
    if (!MyCreateDataModule())
        return TMyStartOutcome::DataModuleFailed;

    MyShowModal(QStringLiteral("TFrm_Clt_ConCfg"), nullptr, {{QStringLiteral("OpenMode"), 0}});
    if (!MySession.Connected)
        return TMyStartOutcome::NotConnected;

    if (MySession.srv_version == MySession.ClientBuild) {
        MySession.loginclt = MyClientAddress() + QLatin1Char(':') + QString::number(MySession.srvport);
        MySession.loginmachine = QLatin1String("PC") + MyMachineInfo();
        MyShowModal(QStringLiteral("TFrm_Clt_LoginUser"), nullptr, {{QStringLiteral("LoginMode"), 1}});
        if (!MySession.LoggedIn)
            return TMyStartOutcome::LoginCancelled;
        g_mainWindow = WindowRegistry::instance().create(QStringLiteral("TFrm_Main"), nullptr, {});
        if (!g_mainWindow)
            return TMyStartOutcome::LoginCancelled;
        g_mainWindow->show();
        MyGlobalWait();
        return TMyStartOutcome::Running;
    }
    if (MySession.ClientBuild < MySession.srv_version) {
        MyShowUpdate();
        return TMyStartOutcome::UpdateShown;
    }
    MyShowInfo(QStringLiteral("您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！"));
    return TMyStartOutcome::ClientNewer;
}

namespace {
// The platform's style, with one addition: the focused push button shows a frame
// however the focus came to it (Tab, the Enter road of a dialog, a click), for
// Enter presses the focused button in every form. The platform's own focus look
// shows only after a Tab, and only in some styles.
class TMyAppStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !(button->state & State_HasFocus)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionButton plain = *button;
        plain.state &= ~(State_HasFocus | State_KeyboardFocusChange);
        QProxyStyle::drawControl(element, &plain, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(button->palette.color(QPalette::Active, QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(button->rect).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
        painter->restore();
    }
};
} // namespace

void MyInstallAppStyle()
{
    if (!dynamic_cast<TMyAppStyle*>(QApplication::style()))
        QApplication::setStyle(new TMyAppStyle);
}

void MyInstallQtTranslations()
{
    // Standard buttons and file dialogs in Chinese (确定, 取消, 是, 否, ...).
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(t);
    else
        delete t;
}

int VrnClientMain(int argc, char** argv, void (*registerWindows)())
{
    MyUseOneMemoryArena();
    QApplication app(argc, argv);
    MyInstallAppStyle();
    MyInstallQtTranslations();
    try {
        if (registerWindows)
            registerWindows();
        const TMyStartOutcome outcome = MyRunStartup(MyResolveAppDir(argc, argv));
        if (outcome == TMyStartOutcome::Running)
            app.exec();
        MyWaitWorkers(3000);  // a worker blocked on a GUI step must not outlive the application object
    } catch (const std::exception& e) {
        MyShowInfo(QString::fromUtf8(e.what()));
    } catch (...) {
        MyShowInfo(QString());
    }
    delete Clt_DM1;
    return 0;
}

void MyRunShutdown(QWidget* mainWindow, std::function<void()> logout, std::function<void()> done)
{
    TMyRoadOptions opt;
    opt.waitText = MySession.ExitingText;
    opt.focusOnHide = false;
    opt.onHide = [done](QWidget*) {
        if (Clt_DM1)
            Clt_DM1->disconnectConPrint();
        if (done)
            done();
        try {
            MyRunUpgrader();
        } catch (...) {
        }
    };
    MyRunRoad(mainWindow, opt, [logout](TMyRoad&) {
        try {
            if (logout)
                logout();
        } catch (...) {
        }
        try {
            MyClearTmp();
        } catch (...) {
        }
    });
}
