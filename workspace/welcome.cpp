/*
 * Shows the navigation page and acts on its links. A worker loads the notices and the count of
 * print styles into shared tables. A step on the window then fills the template, writes the result
 * to disk and loads it into the browser. Clicked links pass through MyNavigate, which either lets
 * the view go on or runs an action and keeps the page. Build and style sync share clients and
 * tables, so m_busy admits one of them at a time, and a successful sync starts a new build.
 */
#include "welcome.h"
#include "mainform.h"
#include "welcomepage.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"
#include "printing/printsync.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QResizeEvent>
#include <QSaveFile>
#include <QTextBrowser>
#include <QVBoxLayout>

TFrm_XT_Welcome::TFrm_XT_Welcome(QWidget* parent) : TMyFormWindow(parent, Sizing::ChildAtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_XT_Welcome"));
    setWindowTitle(QStringLiteral("导航窗口"));
    // Without a known main window area the form keeps its own default size.
    if (MySession.MainWidth > 0 && MySession.MainHeight > 0)
        resize(MySession.MainWidth, MySession.MainHeight);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    CppWebBrowser1 = new QTextBrowser(this);
    CppWebBrowser1->setObjectName(QStringLiteral("CppWebBrowser1"));
    // With link opening off, the browser only emits anchorClicked, so a click loads a page only
    // when MyNavigate returns true.
    CppWebBrowser1->setOpenLinks(false);
    CppWebBrowser1->setOpenExternalLinks(false);
    CppWebBrowser1->setFrameShape(QFrame::NoFrame);
    lay->addWidget(CppWebBrowser1);
    connect(CppWebBrowser1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (MyNavigate(url))
            CppWebBrowser1->setSource(url);
    });
    AID_Tree = new TMyActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->hide();

    Memo_Sample = MyWelcomeTemplate();
    NHP_Callboard = std::make_shared<vrn::HttpClient>();
    NHP_Print = std::make_shared<vrn::HttpClient>();
    FDM_Callboard = std::make_shared<vrn::MemTable>();
    FDM_Print = std::make_shared<vrn::MemTable>();
    // Must come last: it copies the shared pointers made above for the worker and uses AID_Tree.
    MyStartBuild();
}

TFrm_XT_Welcome::~TFrm_XT_Welcome() = default;

QString TFrm_XT_Welcome::MyPageFile() { return MySession.AppDir + QLatin1String("/Navigator/index.html"); }

// Files already in the folder are kept, even when their content differs from the shipped resource.
void TFrm_XT_Welcome::MyInstallPageAssets(const QString& folder)
{
    const QString root = QStringLiteral(":/navigator");
    MyWelcomeTemplate();  // registers the resources
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString res = it.next();
        // Drops the root and its slash: ":/navigator/css/a.css" becomes "css/a.css", so subfolders
        // are kept.
        const QString rel = res.mid(root.size() + 1);
        if (rel == QLatin1String("template.html"))
            continue;
        const QString target = folder + QLatin1Char('/') + rel;
        if (QFileInfo::exists(target))
            continue;
        // QFile::copy creates no folders, so the target's folder has to exist first.
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A file copied out of the Qt resources is read-only; this makes it writable for its
        // owner.
        if (QFile::copy(res, target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ReadOther);
    }
}

void TFrm_XT_Welcome::MyStartBuild()
{
    if (m_busy)
        return;  // the running worker rebuilds the page itself
    m_busy = true;
    MySetBusy(AID_Tree, true);
    // The worker holds its own shared pointers and a guarded window pointer, so clients and tables
    // stay valid if the window closes before the loads end.
    auto nhpCall = NHP_Callboard, nhpPrint = NHP_Print;
    auto fdmCall = FDM_Callboard, fdmPrint = FDM_Print;
    QPointer<QWidget> guard(this);
    MyStartThread(
        [=](const QPointer<QObject>&) {
            TMyRoadT<TFrm_XT_Welcome> road(guard);
            try {
                // If either load throws, the step that builds the page is skipped and the view
                // keeps what it had; the step after the catch still ends the busy state.
                MyGetPackData(*fdmCall, *nhpCall, 0, QStringLiteral("v_oa_callboard"),
                              QStringLiteral("title,by_op,opdate,callboardid"), QStringLiteral("callboardid desc"), 1,
                              QString::fromLatin1(kMyNoticeCondition));
                const int count = MyCheckPrintStyles(*fdmPrint, *nhpPrint);
                road.step([count](TFrm_XT_Welcome* w) {
                    w->StyleUpdateCount = count;
                    w->MyBuildWelcomePage();
                });
            } catch (...) {
            }
            road.step([](TFrm_XT_Welcome* w) {
                MySetBusy(w->AID_Tree, false);
                w->m_busy = false;
            });
        },
        this);
}

// Reads FDM_Callboard while m_busy is still set, so no other worker is filling the table. PageHtml
// receives the new text even when the folder or file cannot be written.
void TFrm_XT_Welcome::MyBuildWelcomePage()
{
    const QString file = MyPageFile();
    PageHtml = MyBuildWelcomeHtml(Memo_Sample, MyNoticesOf(*FDM_Callboard), StyleUpdateCount);
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    MyInstallPageAssets(folder);
    // UTF-8, as the page declares: every character of a notice survives.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(PageHtml.toUtf8());
    // QSaveFile replaces the old page only on commit, so a failed write leaves the previous
    // index.html whole.
    if (!f.commit())
        return;
    const QUrl url = QUrl::fromLocalFile(file);
    // setSource does not read an address again that is already shown, so a rebuilt page at the
    // same path needs reload.
    if (CppWebBrowser1->source() == url)
        CppWebBrowser1->reload();
    else
        CppWebBrowser1->setSource(url);
}

// True only for a local file lying directly in the page's folder; a file in a subfolder is
// refused. Links with an action return false, so the view stays on the page.
bool TFrm_XT_Welcome::MyNavigate(const QUrl& url)
{
    const TMyWelcomeLink link = MyWelcomeLinkAction(MyWelcomeLinkName(url.toString()), StyleUpdateCount);
    switch (link.kind) {
    case TMyWelcomeLink::LetThrough:
        // Only pages of the page's own folder are shown.
        return url.isLocalFile() &&
               QFileInfo(url.toLocalFile()).absolutePath() == QFileInfo(MyPageFile()).absolutePath();
    case TMyWelcomeLink::Command:
        // RunCommand, when set, takes precedence over the main window; with neither of them the
        // click has no effect.
        if (RunCommand)
            RunCommand(link.handler);
        else if (auto* main = qobject_cast<TFrm_Main*>(window()))
            main->runCommand(link.handler);
        return false;
    case TMyWelcomeLink::Notice:
        MyShowModal(QStringLiteral("TFrm_Clt_CallboardQuery1"), this, {{QStringLiteral("CallboardId"), link.noticeId}});
        return false;
    case TMyWelcomeLink::SyncStyles:
        // One worker at a time on the page's clients and tables.
        if (!m_busy && MyAskQuestion(QStringLiteral("是否确定同步打印样式？"), this))
            MyStartStyleSync();
        return false;
    case TMyWelcomeLink::Nothing:
        break;
    }
    return false;
}

void TFrm_XT_Welcome::MyStartStyleSync()
{
    // Checked here as well because the method is public and can be called without going through
    // MyNavigate.
    if (m_busy)
        return;
    m_busy = true;
    auto nhpPrint = NHP_Print;
    auto fdmPrint = FDM_Print;
    // Filled by the worker and read in onHide. An empty text means success, any other text is
    // shown to the user as it is.
    auto result = std::make_shared<QString>();
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在同步打印样式，请稍候......");
    opt.onHide = [result](QWidget* w) {
        auto* page = static_cast<TFrm_XT_Welcome*>(w);
        // Has to be cleared before MyStartBuild, which returns at once while m_busy is set.
        page->m_busy = false;
        QString r = *result;
        if (r.isEmpty()) {
            r = QStringLiteral("同步成功！");
            page->MyStartBuild();
        }
        MyShowInfo(r, page);
    };
    // Without this a failed run would leave m_busy set and block every later build and sync.
    opt.onFailure = [](QWidget* w, const QString&) { static_cast<TFrm_XT_Welcome*>(w)->m_busy = false; };
    MyRunWorker(this, opt, [=](TMyRoadT<TFrm_XT_Welcome>&) {
        try {
            *result = MySyncPrintCfg(*fdmPrint, *nhpPrint);
        } catch (const std::exception& e) {
            *result = QStringLiteral("同步失败！详细信息：") + QString::fromUtf8(e.what());
        }
    });
}

void TFrm_XT_Welcome::resizeEvent(QResizeEvent* e)
{
    TMyFormWindow::resizeEvent(e);  // the sub-window at least the least form size
    // Keeps the indicator 16 pixels from the top and right edges: a width of 1000 and an indicator
    // of 40 give x = 944. Raising it keeps it above the browser, which fills the layout.
    AID_Tree->move(width() - AID_Tree->width() - 16, 16);
    AID_Tree->raise();
}
