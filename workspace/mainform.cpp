/*
 * Builds the main window and drives its session: commands, ribbon and menu, child windows with
 * their tabs, loading, idle lock, change of login and exit. Ribbon buttons and menu entries go
 * through runCommand, which checks the right before it starts the action. Children and tabs are
 * matched by caption alone, so both must carry the same text. After a login MyStartLoad fetches
 * the settings in a worker and hands steps back to the window, one of which starts LockTM. Closing
 * is refused until the exit worker has finished, and m_exiting, m_locking and m_loading keep these
 * sequences from overlapping.
 */
#include "mainform.h"
#include "about.h"
#include "changepwd.h"
#include "lunar.h"
#include "loginuser.h"
#include "core/settings.h"
#include "core/frameless.h"
#include "platform/widgets/images.h"

#include "platform/widgets/ribbon.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QRegion>
#include <QShortcut>
#include <QStyle>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace {
const QString kNavCaption = QStringLiteral("导航窗口");

std::mutex g_clockMutex;
TFrm_Main::Clock g_clock;
// Written by the input watcher and the login steps, read by LockTMTimer; in milliseconds on the
// time base of MyIdleNow.
std::atomic<qint64> g_lastInput{0};

// Milliseconds since the first call, from a timer that a change of the computer clock does not
// move, so setting the clock neither brings the lock on nor puts it off.
qint64 realNow()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// Keys, buttons, moves and the wheel anywhere in the application count as input.
class InputWatcher : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            TFrm_Main::MyNoteInput();
            break;
        default:
            break;
        }
        // The event passes on unchanged; the watcher sits on the application object and must not
        // swallow anything.
        return QObject::eventFilter(o, e);
    }
};
}

void TFrm_Main::MySetIdleClock(Clock clock)
{
    std::lock_guard l(g_clockMutex);
    g_clock = std::move(clock);
    // Reads the new clock at once, so that times of two different clocks are not subtracted.
    // g_clock is called directly because MyIdleNow would take the same mutex again and hang; for
    // the same reason a clock must not call back into these methods.
    g_lastInput = g_clock ? g_clock() : realNow();
}

qint64 TFrm_Main::MyIdleNow()
{
    std::lock_guard l(g_clockMutex);
    return g_clock ? g_clock() : realNow();
}

void TFrm_Main::MyNoteInput() { g_lastInput = MyIdleNow(); }

QString TFrm_Main::MyTitleFor(const QString& softname)
{
    if (!softname.trimmed().isEmpty())
        return softname;
    return QStringLiteral("Varnel条码标签打印软件客户端") + MyVersionText(MySession.VersionNo);
}

TFrm_Main::TFrm_Main(QWidget* parent)
    : TMyFormMainWindow(parent, Sizing::AtLeastMinimum), cxImgs_Tree(MyImages::tree()),
      cxImgs_Toolbar(MyImages::toolbar())
{
    setObjectName(QStringLiteral("TFrm_Main"));
    setWindowTitle(MyTitleFor(QString()));
    QApplication::setWindowIcon(MyImages::application());  // every frame and child window shows it
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    NHP_User = std::make_unique<vrn::HttpClient>();
    NHP_SysSet = std::make_unique<vrn::HttpClient>();
    NHP_DefaultData = std::make_unique<vrn::HttpClient>();
    NHP_Refresh = std::make_unique<vrn::HttpClient>();
    NHP_BackFile = std::make_unique<vrn::HttpClient>();
    // A whole account set travels in one reply.
    NHP_BackFile->setResponseTimeout(180000);
    FDM_SysSet = std::make_unique<vrn::MemTable>();
    FDM_DefaultData = std::make_unique<vrn::MemTable>();

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // Commands come first: the ribbon and its menu look their actions up in m_actions, and
    // dxRibbon1 must exist before it goes into the layout.
    MyBuildCommands();
    MyBuildRibbon();
    lay->addWidget(dxRibbon1);
    MdiArea = new QMdiArea(central);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setViewMode(QMdiArea::SubWindowView);
    MdiArea->setBackground(QColor(0xDA, 0xE6, 0xF3));
    lay->addWidget(MdiArea, 1);
    cxPageControl1 = new QTabBar(central);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->setShape(QTabBar::RoundedSouth);
    cxPageControl1->setTabsClosable(true);
    cxPageControl1->setExpanding(false);
    cxPageControl1->setDocumentMode(true);
    lay->addWidget(cxPageControl1);
    setCentralWidget(central);

    dxRibbonStatusBar1 = new QStatusBar(this);
    dxRibbonStatusBar1->setObjectName(QStringLiteral("dxRibbonStatusBar1"));
    dxRibbonStatusBar1->setSizeGripEnabled(false);
    // Panels share the bar 10:30:30:15:15 by stretch; their texts never widen the window.
    const int stretch[5] = {10, 30, 30, 15, 15};
    for (int i = 0; i < 5; ++i) {
        Panels[i] = new QLabel(dxRibbonStatusBar1);
        Panels[i]->setCursor(Qt::PointingHandCursor);
        Panels[i]->setContentsMargins(4, 0, 4, 0);
        Panels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        Panels[i]->setMinimumWidth(0);
        dxRibbonStatusBar1->addWidget(Panels[i], stretch[i]);
    }
    Panels[0]->setText(QStringLiteral("就绪"));
    Panels[1]->installEventFilter(this);
    setStatusBar(dxRibbonStatusBar1);

    LockTM = new QTimer(this);
    LockTM->setObjectName(QStringLiteral("LockTM"));
    LockTM->setInterval(10000);
    connect(LockTM, &QTimer::timeout, this, &TFrm_Main::LockTMTimer);
    // One watcher for the whole process, however many main windows are made. It needs qApp, so it
    // is created here and not as a global.
    static InputWatcher* watcher = [] {
        auto* w = new InputWatcher;
        qApp->installEventFilter(w);
        return w;
    }();
    (void)watcher;
    MyNoteInput();

    connect(cxPageControl1, &QTabBar::tabCloseRequested, this, [this](int index) {
        const QString caption = cxPageControl1->tabText(index);
        if (caption == kNavCaption)
            return;
        for (QMdiSubWindow* sub : children())
            if (sub->windowTitle() == caption) {
                // Only the child is asked to close; its tab is left alone here, so a child that
                // refuses keeps its tab.
                sub->close();
                break;
            }
    });
    // Selecting a tab activates its child, and activating a child selects its tab. The circle ends
    // because setCurrentIndex on the current tab emits nothing. The index is -1 once the last tab
    // is gone.
    connect(cxPageControl1, &QTabBar::currentChanged, this, [this](int index) {
        updateTabButtons();
        if (index < 0)
            return;
        const QString caption = cxPageControl1->tabText(index);
        for (QMdiSubWindow* sub : children())
            if (sub->windowTitle() == caption) {
                activateChild(sub);
                break;
            }
    });
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub)
            MyActivatePage(1, sub->windowTitle());
    });
    // Flag 1 selects the tab of that caption, other flags remove it. The return right after a
    // removal matters, as the indices behind it have shifted.
    MySetPageHandler([this](int flag, const QString& caption) {
        for (int i = 0; i < cxPageControl1->count(); ++i)
            if (cxPageControl1->tabText(i) == caption) {
                if (flag == 1)
                    cxPageControl1->setCurrentIndex(i);
                else
                    cxPageControl1->removeTab(i);
                return;
            }
    });
    MySetExitStarter([this] { MyStartExitWorker(); });
    // A message covers the panels for up to 30 seconds, as QStatusBar hides its ordinary widgets
    // while it shows one.
    MySetStatusHandler([this](const QString& text) { dxRibbonStatusBar1->showMessage(text, 30000); });
    auto* lock = new QShortcut(QKeySequence(Qt::Key_F12), this);
    connect(lock, &QShortcut::activated, this, &TFrm_Main::B_S_LockClick);
}

TFrm_Main::~TFrm_Main()
{
    // The handlers capture this window but are kept outside it, so they must go before it does.
    // The children are deleted later still, by the QWidget destructor, and their destroyed signals
    // call MyActivatePage even then.
    MySetPageHandler({});
    MySetExitStarter({});
    MySetStatusHandler({});
}

// ---- commands ------------------------------------------------------------------------------------
void TFrm_Main::MyBuildCommands()
{
    // modal, imported and child each return an action that captures its arguments by value, since
    // it runs long after this method. imported differs from modal in pausing the idle lock.
    auto modal = [this](const QString& cls, QVariantMap args = {}) {
        return [this, cls, args] { showModalWindow(cls, args); };
    };
    auto imported = [this](const QString& cls, QVariantMap args) {
        return [this, cls, args] { showModalWindow(cls, args, true); };
    };
    auto child = [this](const QString& cls, const QString& caption) {
        return [this, cls, caption] { openChild(cls, caption); };
    };
    const QString B = QStringLiteral("浏览"), N = QStringLiteral("新增");
    // The fields are handler name, caption, right, the name and operation for the refusal text,
    // and the action. An empty right means no check, "admin" asks MyIsAdmin, and other values go
    // to MyHasRight.
    m_commands = {
        {"B_B_BaseListClick", "系统字典", "0100102", "系统字典", B,
         [this] {
             showModalWindow(QStringLiteral("TFrm_AA_BaseList"));
             MyLoadDefaultValues(*FDM_DefaultData, *NHP_DefaultData);
         }},
        {"B_B_DepartmentListClick", "部门目录", "0100202", "部门目录", B, modal("TFrm_Clt_DepartmentList")},
        {"B_B_StaffListClick", "员工目录", "0100302", "员工目录", B, child("TFrm_Clt_StaffList", "员工目录")},
        {"B_B_CustomerTypeClick", "客户分类", "0100502", "客户分类", B,
         modal("TFrm_Clt_TreeList", {{"SelectMode", false}, {"KeyField", "companytypeid"},
                                     {"TableName", "aa_companytype"}, {"Caption", "客户分类"}})},
        {"B_B_CustomerListClick", "客户目录", "0100602", "客户目录", B, child("TFrm_Clt_CompanyList", "客户目录")},
        {"B_B_CustomerInputClick", "导入客户", kMyRightCustomerImport, "导入客户", N, imported("TFrm_Clt_InputData1", {{"InFlag", 2}})},
        {"B_B_GoodsTypeClick", "产品分类", "0100802", "产品分类", B,
         modal("TFrm_Clt_TreeList", {{"SelectMode", false}, {"KeyField", "goodstypeid"},
                                     {"TableName", "aa_goodstype"}, {"Caption", "产品分类"}})},
        {"B_B_GoodsListClick", "产品目录", "0100902", "产品目录", B, child("TFrm_AA_GoodsList", "产品目录")},
        {"B_B_Input_GoodsInfoClick", "产品资料", "0101103", "导入产品资料", N,
         imported("TFrm_Clt_InputData1", {{"InFlag", 0}})},
        {"B_B_Input_GoodsPic1Click", "产品图文", "0101203", "导入产品图文", N,
         imported("TFrm_Clt_InputFile1", {{"ReferBillType", 0}})},
        {"B_B_Close1Click", "退出系统", "", "", "", [this] { close(); }},
        {"B_O_JsbClick", "记事本", "0101302", "记事本", B, modal("TFrm_Clt_NoteList")},
        {"B_O_NbggClick", "内部公告", "0101402", "内部公告", B, modal("TFrm_Clt_CallboardList")},
        {"B_O_DypzClick", "打印配置", "0101502", "打印配置", B, modal("TFrm_PR_PrintCfgList")},
        {"B_T_WdszClick", "我的设置", "", "", "", modal("TFrm_Clt_MyCfg")},
        {"B_T_BfsjClick", "备份数据", "0101603", "备份数据", N, [this] { MyStartBackup(); }},
        {"B_T_SxstClick", "刷新视图", "", "", "", [this] { MyStartRefresh(0); }},
        {"B_T_SxzjzClick", "刷新主键值", "", "", "", [this] { MyStartRefresh(1); }},
        {"B_T_SxspmClick", "刷新首拼码", "", "", "", [this] { MyStartRefresh(2); }},
        {"B_T_SxdnsjClick", "刷新电脑时间", "", "", "", [this] { MyStartRefresh(3); }},
        {"B_T_AzmlClick", "安装目录", "", "", "",
         [] { QDesktopServices::openUrl(QUrl::fromLocalFile(MySession.AppDir)); }},
        {"B_T_JsqClick", "计算器", "", "", "",
         [this] {
             // No calc.exe here: the calculator is an installation setting.
             const QString cmd = MyIniValue(QStringLiteral("Setup"), QStringLiteral("Calculator"),
                                            QStringLiteral("gnome-calculator"))
                                     .toString();
             // An empty setting switches the calculator off and gives the same message as a
             // program that cannot start.
             if (cmd.isEmpty() || !QProcess::startDetached(cmd, {}))
                 MyShowInfo(QStringLiteral("无法启动计算器！"), this);
         }},
        {"B_C_CdClick", "层叠", "", "", "", [this] { MyArrangeChildren(false); }},
        {"B_C_PpClick", "平铺", "", "", "", [this] { MyArrangeChildren(true); }},
        {"B_C_PltbClick", "排列图标", "", "", "",
         [this] {
             int x = 0;
             const int y = MdiArea->viewport()->height() - 30;
             for (QMdiSubWindow* s : children())
                 if (s->isMinimized()) {
                     s->move(x, y);
                     x += s->width();
                 }
         }},
        {"B_C_QbgbClick", "全部关闭", "", "", "",
         [this] {
             if (!MyAskQuestion(QStringLiteral("是否确定全部关闭当前子窗口？"), this))
                 return;
             // The copied list keeps its indices while children close, newest first. The
             // navigation page is left out, since closing it would only minimise it.
             const auto list = children();
             for (int i = list.size() - 1; i >= 0; --i)
                 if (list[i]->windowTitle() != kNavCaption)
                     list[i]->close();
         }},
        {"B_C_QbzxhClick", "全部最小化", "", "", "",
         [this] {
             const auto list = children();
             for (int i = list.size() - 1; i >= 0; --i)
                 if (!list[i]->isMinimized() && list[i]->windowTitle() != kNavCaption)
                     list[i]->showMinimized();
             MyActivatePage(1, kNavCaption);
         }},
        {"B_M_UpdateClick", "在线升级", "", "", "",
         [this] {
             MySession.UpdateMode = 1;
             showModalWindow(QStringLiteral("TFrm_PC_UpdateVer"), {{"UpdateMode", 1}});
         }},
        {"B_M_UpdatelogClick", "升级日志", "", "", "", child("TFrm_Clt_UpdateLog", "升级日志")},
        {"B_M_ZswjClick", "使用说明", "", "", "", [] { MyOpenManual(); }},
        {"B_M_URLClick", "官方网站", "", "", "", [] { MyOpenUrl(MySession.SiteUrl); }},
        {"B_M_AboutClick", "关于我们", "", "", "",
         [this] {
             TFrm_About about(this);
             about.exec();
         }},
        {"B_S_SysSetClick", "系统设置", "admin", "", "",
         [this] {
             if (windowMissing(QStringLiteral("TFrm_Clt_SysCfg")))
                 return;
             // Not opened through showModalWindow, because the Saved property has to be read after
             // the dialog has ended and before it is deleted.
             QWidget* w = WindowRegistry::instance().create(QStringLiteral("TFrm_Clt_SysCfg"), this);
             if (!w)
                 return;
             if (auto* d = qobject_cast<QDialog*>(w))
                 d->exec();
             const bool saved = w->property("Saved").toInt() == 1;
             delete w;
             if (saved) {
                 // A value other than 0 makes MyStartLoad fetch the settings without running the
                 // navigation step, as long as account set and server are unchanged.
                 Reloading = 1;
                 MyStartLoad();
             }
         }},
        {"B_S_SysLogClick", "系统日志", "admin", "", "", child("TFrm_Clt_SysLog", "系统日志")},
        {"B_S_ConCfgClick", "服务器配置", "", "", "", [this] { B_S_ConCfgClick(); }},
        {"B_S_EditMyPWDClick", "更改登陆密码", "", "", "",
         [this] {
             TFrm_Clt_UserChangePWD d(this);
             d.exec();
         }},
        {"B_S_ChangeOPClick", "更换操作员", "", "", "", [this] { B_S_ChangeOPClick(); }},
        {"B_S_LockClick", "离开锁定", "", "", "", [this] { B_S_LockClick(); }},
        {"B_S_ChangeActClick", "更换账套", "", "", "", [this] { B_S_ChangeActClick(); }},
        {"B_S_Close2Click", "退出系统", "", "", "", [this] { close(); }},
    };
    for (const Command& c : m_commands) {
        auto* a = new QAction(c.caption, this);
        a->setObjectName(c.handler);
        const QString handler = c.handler;
        // Triggering goes by name through runCommand, so the rights are checked for menu entries
        // as well and the lambda holds no reference into m_commands.
        connect(a, &QAction::triggered, this, [this, handler] { runCommand(handler); });
        m_actions.insert(c.handler, a);
    }
}

// True means the action was started, not that a window opened: an unregistered window only shows
// its message and still gives true. An unknown handler or a refused right gives false, the refusal
// with a message.
bool TFrm_Main::runCommand(const QString& handler)
{
    for (const Command& c : m_commands) {
        if (c.handler != handler)
            continue;
        if (c.right == QLatin1String("admin")) {
            if (!MyIsAdmin()) {
                MyShowInfo(MyAdminRefusalText(), this);
                return false;
            }
        } else if (!c.right.isEmpty() && !MyHasRight(c.right)) {
            MyShowInfo(MyRefusalText(TMyRightPath::Staff, c.refusalName, c.operation), this);
            return false;
        }
        if (c.action)
            c.action();
        return true;
    }
    return false;
}

QAction* TFrm_Main::commandAction(const QString& handler) const { return m_actions.value(handler); }

QString MyNotProvidedText() { return QStringLiteral("该功能尚未提供！"); }

// A command whose window is not built (registered) yet says so instead of nothing.
bool TFrm_Main::windowMissing(const QString& cls)
{
    if (WindowRegistry::instance().has(cls))
        return false;
    MyShowInfo(MyNotProvidedText(), this);
    return true;
}

void TFrm_Main::showModalWindow(const QString& cls, const QVariantMap& args, bool pauseLock)
{
    if (windowMissing(cls))
        return;
    // While paused, an import can run without input for longer than the idle limit and the timer
    // brings no lock dialog up over it.
    if (pauseLock)
        LockTM->stop();
    MyShowModal(cls, this, args);
    if (pauseLock)
        LockTM->start();
}

// ---- ribbon -------------------------------------------------------------------------------------
namespace {
// Glyphs are left to us: the platform's standard icons, one kind a group of commands.
QStyle::StandardPixmap MyCommandIcon(const QString& handler)
{
    static const QHash<QString, QStyle::StandardPixmap> icons = {
        {QStringLiteral("B_B_BaseListClick"), QStyle::SP_FileDialogListView},
        {QStringLiteral("B_B_DepartmentListClick"), QStyle::SP_DirHomeIcon},
        {QStringLiteral("B_B_StaffListClick"), QStyle::SP_FileDialogContentsView},
        {QStringLiteral("B_B_CustomerTypeClick"), QStyle::SP_DirOpenIcon},
        {QStringLiteral("B_B_CustomerListClick"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("B_B_CustomerInputClick"), QStyle::SP_ArrowDown},
        {QStringLiteral("B_B_GoodsTypeClick"), QStyle::SP_DirOpenIcon},
        {QStringLiteral("B_B_GoodsListClick"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("B_B_Close1Click"), QStyle::SP_DialogCloseButton},
        {QStringLiteral("B_O_JsbClick"), QStyle::SP_FileIcon},
        {QStringLiteral("B_O_NbggClick"), QStyle::SP_MessageBoxInformation},
        {QStringLiteral("B_O_DypzClick"), QStyle::SP_ComputerIcon},
        {QStringLiteral("B_T_WdszClick"), QStyle::SP_FileDialogInfoView},
        {QStringLiteral("B_T_BfsjClick"), QStyle::SP_DialogSaveButton},
        {QStringLiteral("B_T_SxstClick"), QStyle::SP_BrowserReload},
        {QStringLiteral("B_T_SxzjzClick"), QStyle::SP_BrowserReload},
        {QStringLiteral("B_T_SxspmClick"), QStyle::SP_BrowserReload},
        {QStringLiteral("B_T_SxdnsjClick"), QStyle::SP_BrowserReload},
        {QStringLiteral("B_T_AzmlClick"), QStyle::SP_DirIcon},
        {QStringLiteral("B_T_JsqClick"), QStyle::SP_DesktopIcon},
        {QStringLiteral("B_C_CdClick"), QStyle::SP_TitleBarNormalButton},
        {QStringLiteral("B_C_PpClick"), QStyle::SP_FileDialogListView},
        {QStringLiteral("B_C_PltbClick"), QStyle::SP_TitleBarMinButton},
        {QStringLiteral("B_C_QbgbClick"), QStyle::SP_DialogCloseButton},
        {QStringLiteral("B_C_QbzxhClick"), QStyle::SP_TitleBarMinButton},
        {QStringLiteral("B_M_UpdateClick"), QStyle::SP_ArrowUp},
        {QStringLiteral("B_M_UpdatelogClick"), QStyle::SP_FileDialogContentsView},
        {QStringLiteral("B_M_ZswjClick"), QStyle::SP_DialogHelpButton},
        {QStringLiteral("B_M_URLClick"), QStyle::SP_DriveNetIcon},
        {QStringLiteral("B_M_AboutClick"), QStyle::SP_MessageBoxInformation},
    };
    // Reached by a ribbon command added without an entry above. The B_S_ commands and the two
    // product imports have none either, but MyBuildRibbon does not ask for their icons.
    return icons.value(handler, QStyle::SP_FileIcon);
}
}

void TFrm_Main::MyBuildRibbon()
{
    dxRibbon1 = new vrn::Ribbon(this);
    dxRibbon1->setObjectName(QStringLiteral("dxRibbon1"));
    struct Group {
        const char* caption;
        bool small;
        QStringList handlers;
    };
    const struct {
        const char* tab;
        std::vector<Group> groups;
    } layout[] = {
        {"基础数据",
         {{"字典", false, {"B_B_BaseListClick"}},
          {"组织", false, {"B_B_DepartmentListClick", "B_B_StaffListClick"}},
          {"客户", false, {"B_B_CustomerTypeClick", "B_B_CustomerListClick", "B_B_CustomerInputClick"}},
          {"产品", false, {"B_B_GoodsTypeClick", "B_B_GoodsListClick", "B_B_Input"}},
          {"退出", false, {"B_B_Close1Click"}}}},
        {"办公", {{"办公", false, {"B_O_JsbClick", "B_O_NbggClick"}}, {"打印", false, {"B_O_DypzClick"}}}},
        {"工具",
         {{"设置", false, {"B_T_WdszClick"}},
          {"备份", false, {"B_T_BfsjClick"}},
          {"刷新", true, {"B_T_SxstClick", "B_T_SxzjzClick", "B_T_SxspmClick", "B_T_SxdnsjClick"}},
          {"其它", false, {"B_T_AzmlClick", "B_T_JsqClick"}}}},
        {"窗口", {{"窗口", false, {"B_C_CdClick", "B_C_PpClick", "B_C_PltbClick", "B_C_QbgbClick", "B_C_QbzxhClick"}}}},
        {"帮助",
         {{"升级", false, {"B_M_UpdateClick", "B_M_UpdatelogClick", "B_M_ZswjClick"}},
          {"网站", false, {"B_M_URLClick"}},
          {"关于", false, {"B_M_AboutClick"}}}},
    };
    for (const auto& t : layout) {
        vrn::RibbonPage* page = dxRibbon1->addPage(QString::fromUtf8(t.tab));
        for (const Group& g : t.groups) {
            vrn::RibbonGroup* group = page->addGroup(QString::fromUtf8(g.caption));
            for (const QString& name : g.handlers) {
                // B_B_Input is no command but a placeholder for the drop-down button; it must be
                // caught before the lookup below, which would give null.
                if (name == QLatin1String("B_B_Input")) {
                    // 导入产品 holds the two product imports.
                    auto* menu = new QMenu(group);
                    menu->addAction(m_actions.value(QStringLiteral("B_B_Input_GoodsInfoClick")));
                    menu->addAction(m_actions.value(QStringLiteral("B_B_Input_GoodsPic1Click")));
                    group->addDropDownButton(name, QStringLiteral("导入产品"), menu,
                                             style()->standardIcon(QStyle::SP_ArrowDown));
                    continue;
                }
                // A name in the layout must be a handler in m_commands: value() gives null for an
                // unknown one, and setIcon needs a real action.
                QAction* a = m_actions.value(name);
                const QIcon icon = style()->standardIcon(MyCommandIcon(name));
                a->setIcon(icon);
                QToolButton* b = g.small ? group->addSmallButton(name, a->text(), icon)
                                         : group->addLargeButton(name, a->text(), icon);
                // The button copies caption and icon from the action but is not tied to it:
                // disabling or renaming the action later leaves the button as it was.
                connect(b, &QToolButton::clicked, this, [this, name] { runCommand(name); });
            }
        }
    }
    MyBuildAppMenu(dxRibbon1);
}

void TFrm_Main::MyBuildAppMenu(QWidget* host)
{
    auto* menu = new QMenu(host);
    menu->setObjectName(QStringLiteral("dxBarApplicationMenu1"));
    auto add = [&](const char* handler) { menu->addAction(m_actions.value(QString::fromLatin1(handler))); };
    add("B_S_SysSetClick");
    add("B_S_SysLogClick");
    menu->addSeparator();
    add("B_S_ConCfgClick");
    menu->addSeparator();
    add("B_S_EditMyPWDClick");
    add("B_S_ChangeOPClick");
    add("B_S_LockClick");
    add("B_S_ChangeActClick");
    menu->addSeparator();
    add("B_S_Close2Click");
    dxRibbon1->setApplicationMenu(menu);
    dxRibbon1->setApplicationButtonText(QStringLiteral("系统"));
}

// ---- child windows ------------------------------------------------------------------------------
QList<QMdiSubWindow*> TFrm_Main::children() const { return MdiArea->subWindowList(QMdiArea::CreationOrder); }

// Minimised children count too; refuseWhileChildren rests on this number.
int TFrm_Main::otherChildCount() const
{
    int n = 0;
    for (QMdiSubWindow* s : children())
        if (s->windowTitle() != kNavCaption)
            ++n;
    return n;
}

QStringList TFrm_Main::tabCaptions() const
{
    QStringList l;
    for (int i = 0; i < cxPageControl1->count(); ++i)
        l << cxPageControl1->tabText(i);
    return l;
}

void TFrm_Main::activateChild(QMdiSubWindow* sub)
{
    if (sub->isMinimized())
        sub->showMaximized();
    else
        sub->show();
    MdiArea->setActiveSubWindow(sub);
}

// Brings an open window forward and tells whether there was one; false means the caller has to
// create it. Selecting the tab already activates its child through currentChanged; the second loop
// serves the navigation page and children that have no tab.
bool TFrm_Main::MyOpenChild(const QString& caption)
{
    bool found = false;
    if (caption != kNavCaption)
        for (int i = 0; i < cxPageControl1->count(); ++i)
            if (cxPageControl1->tabText(i) == caption) {
                cxPageControl1->setCurrentIndex(i);
                found = true;
                break;
            }
    for (QMdiSubWindow* sub : children())
        if (sub->windowTitle() == caption) {
            activateChild(sub);
            found = true;
            break;
        }
    return found;
}

void TFrm_Main::MyAddChildTab()
{
    QMdiSubWindow* sub = MdiArea->activeSubWindow();
    if (!sub) {
        const auto list = children();
        if (list.isEmpty())
            return;
        sub = list.last();
    }
    const QString caption = sub->windowTitle();
    for (int i = 0; i < cxPageControl1->count(); ++i)
        if (cxPageControl1->tabText(i) == caption) {
            cxPageControl1->setCurrentIndex(i);
            return;
        }
    const int i = cxPageControl1->addTab(caption);
    cxPageControl1->setCurrentIndex(i);
    // Called directly because setCurrentIndex signals nothing when the new tab is already the
    // current one, as the first tab is as soon as it is added.
    updateTabButtons();
}

void TFrm_Main::updateTabButtons()
{
    for (int i = 0; i < cxPageControl1->count(); ++i) {
        QWidget* b = cxPageControl1->tabButton(i, QTabBar::RightSide);
        // The close button shows on the current tab alone, and not on the navigation page, which
        // is meant to stay.
        if (b)
            b->setVisible(i == cxPageControl1->currentIndex() && cxPageControl1->tabText(i) != kNavCaption);
    }
}

// Null does not have to mean failure: it is also returned when the window was open already and has
// just come forward. A new widget belongs to its sub window, and both are deleted on closing, so
// the returned pointer must not be kept beyond that.
QWidget* TFrm_Main::openChild(const QString& className, const QString& caption, const QVariantMap& args)
{
    if (MyOpenChild(caption))
        return nullptr;
    if (caption != kNavCaption && windowMissing(className))
        return nullptr;
    QWidget* w = WindowRegistry::instance().create(className, this, args);
    if (!w && caption == kNavCaption)
        w = new QWidget;  // an empty navigation tab until the navigation page is there
    if (!w)
        return nullptr;
    w->setWindowTitle(caption);
    w->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = MdiArea->addSubWindow(w);
    sub->setWindowTitle(caption);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->installEventFilter(this);
    // The tab goes when the child is really destroyed, not when it is asked to close. The caption
    // is captured because the sub window can no longer be asked for it at that point.
    connect(sub, &QObject::destroyed, this, [this, caption] { MyActivatePage(0, caption); });
    if (caption == kNavCaption)
        sub->showMaximized();
    else
        sub->show();
    // Must come before MyAddChildTab, which takes the caption from the active child.
    MdiArea->setActiveSubWindow(sub);
    MyAddChildTab();
    return w;
}

namespace {
// Where a window of the given extent starts on one axis, as the index-th of count
// in a span: its tile when it fits the tile, else spread evenly over the span
// (the first at its start, the last at its end), overlapping its neighbours.
int spreadStart(int start, int span, int index, int count, int tileStart, int tileSpan, int extent)
{
    if (extent <= tileSpan)
        return tileStart;
    if (count < 2)
        return start;
    // With start 0, a span of 1000 and three windows of 500 the starts are 0, 250 and 500, and the
    // last ends at 1000. A window longer than the span starts at its beginning and runs over the
    // end.
    return start + qMax(0, span - extent) * index / (count - 1);
}
} // namespace

QList<QRect> MyTileRects(const QRect& area, const QList<QSize>& least)
{
    QList<QRect> out;
    const int count = int(least.size());
    if (count <= 0 || area.isEmpty())
        return out;
    // The grid is near square, with no fewer columns than rows: 5 windows give ceil(2.24) = 3
    // columns and (5 + 2) / 3 = 2 rows, the last with 2 windows.
    const int cols = int(std::ceil(std::sqrt(double(count))));
    const int rows = (count + cols - 1) / cols;
    for (int i = 0; i < count; ++i) {
        const int row = i / cols;
        // The last row may hold fewer windows: they share its whole width.
        const int inRow = row == rows - 1 ? count - row * cols : cols;
        const int col = i % cols;
        // A tile's right edge comes from the same formula as the next one's left edge, so rounding
        // leaves no gaps: a width of 100 in three gives edges 0, 33, 66 and 100.
        const int x0 = area.left() + area.width() * col / inRow, x1 = area.left() + area.width() * (col + 1) / inRow;
        const int y0 = area.top() + area.height() * row / rows, y1 = area.top() + area.height() * (row + 1) / rows;
        // A window never below its least size: where its tile is smaller it
        // overlaps the next one, still inside the area as far as it fits.
        const QSize size = QSize(x1 - x0, y1 - y0).expandedTo(least[i]);
        const int x = spreadStart(area.left(), area.width(), col, inRow, x0, x1 - x0, size.width());
        const int y = spreadStart(area.top(), area.height(), row, rows, y0, y1 - y0, size.height());
        out << QRect(QPoint(x, y), size);
    }
    return out;
}

QList<QRect> MyCascadeRects(const QRect& area, const QList<QSize>& least, int step)
{
    QList<QRect> out;
    const int count = int(least.size());
    if (count <= 0 || area.isEmpty())
        return out;
    // step is a divisor below, so it must not be 0.
    step = qMax(1, step);
    QSize largest;
    for (const QSize& s : least)
        largest = largest.expandedTo(s);
    // Each window keeps at least two thirds of the area; more windows than steps
    // start again at the top left. Where the largest least size leaves less room
    // than a step a place, the steps that way shrink, so every window still starts
    // where no other does and the last one still fits.
    int steps = qMax(1, qMin(count, qMin(area.width(), area.height()) / 3 / step + 1));
    // An area of 900 x 600, step 30 and 10 windows give 600 / 3 / 30 + 1 = 7 steps. With a largest
    // least size of 300 x 510, dx stays 30, while dy becomes 90 / 6 = 15.
    const int dx = steps > 1 ? qMin(step, qMax(0, area.width() - largest.width()) / (steps - 1)) : 0;
    const int dy = steps > 1 ? qMin(step, qMax(0, area.height() - largest.height()) / (steps - 1)) : 0;
    if (dx == 0 && dy == 0)
        steps = 1;
    // The common size lets the last step end at the lower right corner; in the example 900 - 6 *
    // 30 = 720 by 600 - 6 * 15 = 510.
    const QSize size(area.width() - (steps - 1) * dx, area.height() - (steps - 1) * dy);
    for (int i = 0; i < count; ++i) {
        const int k = i % steps;
        // Windows beyond the steps begin again: with 7 steps the eighth (i = 7) starts where the
        // first does.
        out << QRect(area.topLeft() + QPoint(k * dx, k * dy), size.expandedTo(least[i]));
    }
    return out;
}

void TFrm_Main::MyArrangeChildren(bool tile)
{
    // Only the windows in the area move; the main window keeps its size and state.
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* s : children())
        if (s->isVisible() && !s->isMinimized())
            subs << s;
    QMdiSubWindow* active = MdiArea->activeSubWindow();
    // The active window ends in front: last of the cascade, which stacks them in order.
    if (!tile && subs.removeOne(active))
        subs << active;
    // setGeometry does not end the maximised state, so these children are restored first; their
    // least sizes are taken after that.
    for (QMdiSubWindow* s : subs)
        if (s->isMaximized())
            s->showNormal();
    // least, rects and subs share one order, so index i means the same child in all three.
    QList<QSize> least;
    for (QMdiSubWindow* s : subs)
        least << MyLeastChildSize(s);
    const QRect area = MdiArea->viewport()->rect();
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, MdiArea);
    const QList<QRect> rects = tile ? MyTileRects(area, least) : MyCascadeRects(area, least, step);
    QRegion covered;
    bool overlap = false;
    for (int i = 0; i < subs.size(); ++i) {
        subs[i]->setGeometry(rects[i]);
        // Tested before the rectangle joins the region, as it would otherwise meet itself. Tiles
        // overlap where a least size is larger than its tile.
        overlap = overlap || covered.intersects(rects[i]);
        covered += rects[i];
    }
    // Overlapping windows lie in their order, each title bar above the one before;
    // the active one stays in front of the tiles.
    if (!tile || overlap)
        for (QMdiSubWindow* s : subs)
            s->raise();
    if (tile && overlap && active && subs.contains(active))
        active->raise();
}

bool TFrm_Main::eventFilter(QObject* o, QEvent* e)
{
    if (o == Panels[1] && e->type() == QEvent::MouseButtonPress) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(MySession.AppDir));
        return true;
    }
    if (e->type() == QEvent::Close) {
        auto* sub = qobject_cast<QMdiSubWindow*>(o);
        // During exit the page may close like the others. navigationStep, which has to close it as
        // well, takes the filter off first.
        if (sub && sub->windowTitle() == kNavCaption && !m_exiting) {
            // The navigation page stays: closing it only minimises it. The window
            // last active before it comes forward in the maximised state the page had,
            // as any window the area activates over a maximised one does.
            e->ignore();
            // Read before showMinimized, which ends that state.
            const bool wasMaximized = sub->isMaximized();
            sub->showMinimized();
            const auto order = MdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
            // The history ends with the child activated last, so it is searched from the back,
            // passing over the page itself and hidden or minimised children. If the page was not
            // maximised the loop does not run at all.
            for (auto it = order.crbegin(); wasMaximized && it != order.crend(); ++it)
                if (*it != sub && (*it)->isVisible() && !(*it)->isMinimized()) {
                    MdiArea->setActiveSubWindow(*it);
                    (*it)->showMaximized();
                    break;
                }
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

// ---- load ----------------------------------------------------------------------------------------
void TFrm_Main::FormShow() { MyStartLoad(); }

QString TFrm_Main::statusText(int panel) const { return panel >= 0 && panel < 5 ? Panels[panel]->text() : QString(); }

void TFrm_Main::titleStatusTimerStep()
{
    setWindowTitle(MyTitleFor(MySettings().softname));
    MySettingsApplied();
    const QDate today = QDate::currentDate();
    Panels[1]->setText(QStringLiteral("安装目录：") + MySession.AppDir);
    Panels[2]->setText(QStringLiteral("今天是：") + today.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                       MyWeekdayName(today) + QLatin1Char(' ') + MyLunarText());
    Panels[3]->setText(MySession.AccountName);
    Panels[4]->setText(MySession.OpName + QLatin1Char('(') + MySession.rightname + QLatin1Char(')'));
    // Time spent on login and loading must not count as idle, so the count restarts before the
    // timer does. This is where LockTM starts again after a successful login whose dialog had
    // stopped it.
    MyNoteInput();
    LockTM->start();
}

void TFrm_Main::navigationStep(bool rebuild)
{
    if (rebuild) {
        // The page of another account set shows that set's notices: make it again.
        for (QMdiSubWindow* sub : children())
            if (sub->windowTitle() == kNavCaption) {
                // Without this the filter would refuse the close and minimise the page.
                sub->removeEventFilter(this);
                sub->close();
                // close() alone would delete the page later, from the event loop, and MyOpenChild
                // below would still find it by its caption, so no new one would be built.
                delete sub;
            }
    }
    // Removing tabs one by one would otherwise emit currentChanged and activate one child after
    // another.
    cxPageControl1->blockSignals(true);
    while (cxPageControl1->count() > 0)
        cxPageControl1->removeTab(0);
    cxPageControl1->blockSignals(false);
    // An open navigation page is only brought forward here, without a tab; it then gets its tab
    // back from the loop below like the other children.
    if (!MyOpenChild(kNavCaption))
        openChild(QStringLiteral("TFrm_XT_Welcome"), kNavCaption);
    // The other children keep their tabs.
    for (QMdiSubWindow* sub : children())
        if (!tabCaptions().contains(sub->windowTitle()))
            cxPageControl1->addTab(sub->windowTitle());
    updateTabButtons();
}

void TFrm_Main::MyStartLoad()
{
    if (m_loading) {
        // A login during a load (an unlock, say) still needs its own: the running
        // one may have read the settings and armed the lock before it.
        m_loadAgain = true;
        return;
    }
    m_loading = true;
    // The server counts as well, because the same accountid on another BaseUrl is a different
    // account set.
    const bool changed = m_loadedAccount != MySession.accountid || m_loadedBase != MySession.BaseUrl;
    // firstTime loads the default values and makes the navigation step run; otherSet also has the
    // old page replaced. A negative m_loadedAccount stands for nothing loaded yet, so the first
    // load replaces nothing.
    const bool firstTime = Reloading == 0 || changed;
    const bool otherSet = m_loadedAccount >= 0 && changed;
    // Stored only after the three flags above, which compare with the values of the load before.
    m_loadedAccount = MySession.accountid;
    m_loadedBase = MySession.BaseUrl;
    TMyRoadOptions opt;
    opt.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    opt.onHide = [](QWidget* w) {
        auto* main = static_cast<TFrm_Main*>(w);
        // Cleared before the repeat, or MyStartLoad would just queue itself again. exchange takes
        // the request off first, so that one more load follows however many logins came in
        // between.
        main->m_loading = false;
        if (std::exchange(main->m_loadAgain, false) && !main->m_exiting)
            main->MyStartLoad();
    };
    vrn::HttpClient* sysClient = NHP_SysSet.get();
    vrn::HttpClient* defClient = NHP_DefaultData.get();
    vrn::MemTable* sysTable = FDM_SysSet.get();
    vrn::MemTable* defTable = FDM_DefaultData.get();
    // The work function holds plain copies and pointers and changes the window through road.step
    // alone, so widgets are left to the steps.
    MyRunWorker(this, opt, [=](TMyRoadT<TFrm_Main>& road) {
        try {
            MyLoadSettings(*sysTable, *sysClient, otherSet);
        } catch (...) {
        }
        // The title, status bar and idle lock always come, whatever the settings were.
        road.step([](TFrm_Main* w) { w->titleStatusTimerStep(); });
        // After a plain reload the default values, the tabs and the navigation page stay as they
        // are.
        if (!firstTime)
            return;
        try {
            MyResetDefaultValues();
            MyLoadDefaultValues(*defTable, *defClient);
        } catch (...) {
        }
        // Outside the try block, so the navigation page also comes when loading the default values
        // has thrown.
        road.step([otherSet](TFrm_Main* w) { w->navigationStep(otherSet); });
    });
}

void TFrm_Main::resizeEvent(QResizeEvent* e)
{
    TMyFormMainWindow::resizeEvent(e);  // at least the least form size
    // A resize can arrive before the central widget is set; then the size of the window itself
    // stands in.
    MySession.MainWidth = centralWidget() ? centralWidget()->width() : width();
    MySession.MainHeight = centralWidget() ? centralWidget()->height() : height();
}

// ---- idle lock and changes -----------------------------------------------------------------------
void TFrm_Main::LockTMTimer()
{
    if (MySession.leavemin <= 0 || m_locking)
        return;
    // Whole seconds, rounded down. With leavemin 5 the lock comes at 300 seconds or at the next
    // tick of LockTM, which runs every 10 seconds. A leavemin of 0 or less turns the idle lock
    // off.
    const qint64 idle = (MyIdleNow() - g_lastInput.load()) / 1000;
    if (idle >= qint64(MySession.leavemin) * 60)
        B_S_LockClick();
}

void TFrm_Main::afterLogin()
{
    // If the same account set was logged in, only the settings are fetched again; MyStartLoad
    // itself finds out whether it is another one.
    Reloading = 1;
    MyStartLoad();
}

void TFrm_Main::B_S_LockClick()
{
    if (m_locking || m_exiting)
        return;
    // The modal dialog runs its own event loop, in which the timer or another call could get here
    // again; the flag must stand until it returns.
    m_locking = true;
    LockTM->stop();
    MySession.LoginTopLevel = true;
    MyShowModal(QStringLiteral("TFrm_Clt_LoginUser"), nullptr, {{QStringLiteral("LoginMode"), 3}});
    m_locking = false;
    MyNoteInput();
    // The result of the dialog is read from MySession.LoggedIn. LockTM is not restarted here: the
    // load started by afterLogin does that. m_exiting is tested again because the exit may have
    // begun while the dialog was open.
    if (MySession.LoggedIn)
        afterLogin();
    else if (!m_exiting)
        MyStartExitWorker();  // a lock left without the password ends the program
}

bool TFrm_Main::refuseWhileChildren()
{
    if (otherChildCount() >= 1) {
        MyShowInfo(QStringLiteral("请先关闭除【导航窗口】外的所有子窗口！"), this);
        return true;
    }
    return false;
}

void TFrm_Main::B_S_ChangeOPClick()
{
    if (refuseWhileChildren())
        return;
    // Stopped so that the idle lock cannot put a second login dialog over this one. Either the
    // load after the login or the cancel branch starts it again.
    LockTM->stop();
    MySession.LoginTopLevel = true;
    MyShowModal(QStringLiteral("TFrm_Clt_LoginUser"), nullptr, {{QStringLiteral("LoginMode"), 2}});
    if (MySession.LoggedIn) {
        afterLogin();
    } else {
        MySession.LoggedIn = true;  // cancelled: the operator before stays logged in
        MyNoteInput();
        LockTM->start();
    }
}

void TFrm_Main::B_S_ChangeActClick()
{
    if (refuseWhileChildren())
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定更换账套？更换前将自动关闭当前账套！"), this))
        return;
    LockTM->stop();
    MyLogout(*NHP_User);
    MySession.LoginTopLevel = true;
    MyShowModal(QStringLiteral("TFrm_Clt_LoginUser"), nullptr, {{QStringLiteral("LoginMode"), 4}});
    if (MySession.LoggedIn)
        afterLogin();
    else if (!m_exiting)
        MyStartExitWorker();  // logged out already: nothing to go back to
}

void TFrm_Main::B_S_ConCfgClick()
{
    if (refuseWhileChildren())
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定更改服务器配置？更换前将自动关闭当前账套！"), this))
        return;
    LockTM->stop();
    // Belongs to the old server, so it comes before the dialog that may change the configuration.
    MyLogout(*NHP_User);
    MySession.ConCfgTopLevel = false;
    MyShowModal(QStringLiteral("TFrm_Clt_ConCfg"), this, {{QStringLiteral("OpenMode"), 1}});
    // Logged out either way: log in again, to the new server or the one before.
    MySession.LoginTopLevel = true;
    MyShowModal(QStringLiteral("TFrm_Clt_LoginUser"), nullptr, {{QStringLiteral("LoginMode"), 4}});
    if (MySession.LoggedIn)
        afterLogin();
    else if (!m_exiting)
        MyStartExitWorker();
}

// ---- exit ------------------------------------------------------------------------------------------
void TFrm_Main::closeEvent(QCloseEvent* e)
{
    // There are three states: no exit begun, so the user is asked; exit running, so the close is
    // ignored without a question; shutdown done, so the window may go.
    if (m_exiting && m_exitDone) {
        e->accept();  // the shutdown sequence has run
        return;
    }
    e->ignore();  // only the exit worker ends the program
    if (m_exiting)
        return;
    LockTM->stop();
    // When an upgrader file exists and the update was not cancelled, the question falls away and
    // the exit starts at once.
    const bool upgraderWaits = !MySession.UpgraderFile.isEmpty() && QFile::exists(MySession.UpgraderFile) &&
                               !MySession.UpdateCancelled;
    if (upgraderWaits || MyAskQuestion(QStringLiteral("是否确定退出系统？"), this)) {
        MyStartExitWorker();
        return;
    }
    // The user stays: the idle time starts from now, and LockTM, stopped before the question, runs
    // again.
    MyNoteInput();
    LockTM->start();
}

void TFrm_Main::MyStartExitWorker()
{
    if (m_exiting)
        return;
    // Set once and not taken back here. From now on locks, repeated loads and further calls of
    // this method are turned away, and the navigation page may close.
    m_exiting = true;
    LockTM->stop();
    vrn::HttpClient* client = NHP_User.get();
    // The finish part may run after the window is gone; the guarded pointer then reads null and
    // the program still ends with exit(0).
    QPointer<TFrm_Main> self(this);
    MyRunShutdown(
        this, [client] { MyLogout(*client); },
        [self] {
            // Must be set before the program ends, so that closeEvent accepts a close from then
            // on.
            if (self)
                self->m_exitDone = true;
            // ExitDone, when set, takes the place of ending the program.
            if (self && self->ExitDone) {
                self->ExitDone();
                return;
            }
            // exit, not quit: quit first asks every window to close, and a window
            // that refuses (as this one does before the shutdown) would cancel it.
            QCoreApplication::exit(0);
        });
}
