/*
 * Runs the online update dialog and the window that shows the change log. The dialog checks for a
 * version on a worker and keeps the answer in CheckResult, which decides whether its main button
 * checks again or downloads. The download runs on a thread of its own and comes back through
 * MyShowProgress and MyDownloadEnded. The cancel flag is shared with that thread and mirrored in
 * the session; it is false while a download runs or has succeeded, and closing the dialog depends
 * on it. Both windows show their text through MyShowMarkedText.
 */
#include "updatever.h"
#include "core/frameless.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/textutil.h"
#include "core/web.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <climits>

namespace {
// Milliseconds since the first call, so only the difference of two values means anything; a change
// of the system time is not meant to disturb it, as it would a wall clock.
qint64 MyTickCount()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The label belongs to parent, and the style of parent supplies the icon, so the picture follows
// the platform's look.
QLabel* picture(QWidget* parent, const char* name, QStyle::StandardPixmap pix, int size)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setPixmap(parent->style()->standardIcon(pix).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}
}

// Positions in marks count characters of text, with each line break as one, so text should have LF
// breaks only. Links are formatted before marks: merging changes only the properties that are set,
// so a mark over a link can change its colour and weight while the link stays clickable.
void MyShowMarkedText(QTextBrowser* view, const QString& text, const QList<TMyTextMark>& marks)
{
    view->setPlainText(text);
    QTextDocument* doc = view->document();
    // characterCount() includes the closing paragraph separator, so end is the last position a
    // cursor can take.
    const int end = doc->characterCount() - 1;
    auto apply = [&](int start, int length, const QTextCharFormat& f) {
        if (start < 0 || start >= end || length <= 0)
            return;
        QTextCursor c(doc);
        c.setPosition(start);
        // Clipped because a mark may be longer than the text: "未知" alone has the mark 0 to 3 but
        // end is 2, and setPosition() beyond the end would not move the cursor.
        c.setPosition(qMin(start + length, end), QTextCursor::KeepAnchor);
        c.mergeCharFormat(f);
    };
    for (const TMyTextLink& l : MyTextLinks(text)) {
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(l.href);
        f.setForeground(QColor(0x1E, 0x63, 0xB5));
        f.setFontUnderline(true);
        apply(l.start, l.length, f);
    }
    for (const TMyTextMark& m : marks) {
        QTextCharFormat f;
        if (m.bold)
            f.setFontWeight(QFont::Bold);
        // Black is still possible as a colour, since qRgb() sets the alpha bits and never gives 0.
        if (m.colour)
            f.setForeground(QColor(m.colour));
        apply(m.start, m.length, f);
    }
    // Puts the cursor at the start, so a long text is shown from its top.
    QTextCursor c(doc);
    c.setPosition(0);
    view->setTextCursor(c);
}

// ---- the update window ------------------------------------------------------------------------
TFrm_PC_UpdateVer::TFrm_PC_UpdateVer(QWidget* parent)
    : TMyFormDialog(MySession.UpdateMode == 2 ? nullptr : parent, Frame::Bare),
      m_cancelled(std::make_shared<std::atomic<bool>>(true))
{
    setObjectName(QStringLiteral("TFrm_PC_UpdateVer"));
    setWindowTitle(MyPassText(QStringLiteral("在线升级")));
    setFixedSize(394, 481);
    // m_cancelled is already true; this brings the session's flag in line with it, so that
    // closeEvent lets the window go before a download has started.
    MySetCancelled(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 8);
    root->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("Panel1"));
    header->setFixedHeight(80);
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#Panel1{background:#FFFFFF;}"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(12, 8, 12, 8);
    Img_Small = picture(header, "Img_Small", QStyle::SP_ComputerIcon, 32);
    LB_Msg = new QLabel(header);
    LB_Msg->setObjectName(QStringLiteral("LB_Msg"));
    LB_Msg->setWordWrap(true);
    QFont bold = LB_Msg->font();
    bold.setBold(true);
    LB_Msg->setFont(bold);
    Img_Large = picture(header, "Img_Large", QStyle::SP_ArrowUp, 56);
    hl->addWidget(Img_Small);
    hl->addWidget(LB_Msg, 1);
    hl->addWidget(Img_Large);
    root->addWidget(header);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    root->addWidget(bevel);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("GridPanel1"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(14, 10, 14, 4);
    grid->setVerticalSpacing(8);
    LB_OldVer = new QLabel(QStringLiteral("当前版本："), panel);
    LB_OldVer->setObjectName(QStringLiteral("LB_OldVer"));
    LB_OldVer->setFont(bold);
    LB_OldVer->setAlignment(Qt::AlignCenter);
    LB_NewVer = new QLabel(QStringLiteral("最新版本："), panel);
    LB_NewVer->setObjectName(QStringLiteral("LB_NewVer"));
    LB_NewVer->setFont(bold);
    LB_NewVer->setAlignment(Qt::AlignCenter);
    LB_NewVer->setStyleSheet(QStringLiteral("color:red;"));
    Img_Info = picture(panel, "Img_Info", QStyle::SP_MessageBoxInformation, 20);
    LB_Title = new QLabel(QStringLiteral("升级内容："), panel);
    LB_Title->setObjectName(QStringLiteral("LB_Title"));
    LB_Title->setFont(bold);
    LB_Title->setStyleSheet(QStringLiteral("color:red;"));
    LB_Content = new QTextBrowser(panel);
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setReadOnly(true);
    // The browser would otherwise try to load a clicked address into itself; the click goes to
    // MyOpenUrl instead.
    LB_Content->setOpenLinks(false);
    LB_Content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(LB_Content, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { MyOpenUrl(url.toString()); });
    PB_Progress = new QProgressBar(panel);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    PB_Progress->setTextVisible(false);
    // The bar and its label stay hidden until MyStartDownload shows them; MyDownloadEnded hides
    // them again.
    PB_Progress->hide();
    LB_Progress = new QLabel(panel);
    LB_Progress->setObjectName(QStringLiteral("LB_Progress"));
    LB_Progress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_Progress->setStyleSheet(QStringLiteral("color:green;"));
    LB_Progress->hide();
    BitBtn1 = new QPushButton(QStringLiteral("立即升级(&U)"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(bold);
    BitBtn1->setStyleSheet(QStringLiteral("color:red;"));
    BitBtn1->setMinimumHeight(30);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), panel);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setMinimumHeight(30);
    // Keeps Enter on BitBtn1: an auto-default button would become the default as soon as it had
    // the focus.
    BitBtn2->setAutoDefault(false);
    LB_OfficialURL = new TMyClickLabel(MySession.SiteUrl, panel);
    LB_OfficialURL->setObjectName(QStringLiteral("LB_OfficialURL"));
    LB_OfficialURL->setStyleSheet(QStringLiteral("color:blue;text-decoration:underline;"));
    LB_OfficialURL->setCursor(Qt::PointingHandCursor);
    LB_OfficialURL->setToolTip(QStringLiteral("点击打开官方网站"));
    LB_OfficialURL->setAlignment(Qt::AlignCenter);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(Img_Info);
    titleRow->addWidget(LB_Title, 1);
    grid->addWidget(LB_OldVer, 0, 0, 1, 2);
    grid->addWidget(LB_NewVer, 1, 0, 1, 2);
    grid->addLayout(titleRow, 2, 0, 1, 2);
    grid->addWidget(LB_Content, 3, 0, 5, 2);
    grid->addWidget(PB_Progress, 8, 0);
    grid->addWidget(LB_Progress, 8, 1);
    grid->addWidget(BitBtn1, 9, 0);
    grid->addWidget(BitBtn2, 9, 1);
    grid->addWidget(LB_OfficialURL, 10, 0, 1, 2);
    // The description spans rows 3 to 7, and only these stretch, so it takes the spare height.
    for (int r = 3; r < 8; ++r)
        grid->setRowStretch(r, 1);
    root->addWidget(panel, 1);

    // Shared, because the download thread keeps its own reference and may still use the client
    // after the window is gone.
    NetHttp_UpdateVer = std::make_shared<vrn::HttpClient>();
    NetHttp_UpdateVer->setConnectTimeout(5000);
    // 600000 ms are ten minutes, against five seconds for connecting.
    NetHttp_UpdateVer->setResponseTimeout(600000);
    // The preset headers are emptied first, so that their values do not mix with those set below.
    for (const auto& h : NetHttp_UpdateVer->headers())
        NetHttp_UpdateVer->setHeader(h.first, QByteArray());
    const QByteArray types = "text/javascript, text/html, application/xml, text/xml";
    NetHttp_UpdateVer->setHeader("Accept", types);
    NetHttp_UpdateVer->setHeader("Accept-Charset", "UTF-8;");
    NetHttp_UpdateVer->setHeader("Accept-Encoding", "UTF-8;");
    NetHttp_UpdateVer->setHeader("Accept-Language", "zh-CN");
    NetHttp_UpdateVer->setHeader("Content-Type", types);
    NetHttp_UpdateVer->setHeader("User-Agent", "Embarcadero URI Client/1.0");

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_PC_UpdateVer::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_PC_UpdateVer::BitBtn2Click);
    connect(LB_OfficialURL, &TMyClickLabel::clicked, this, [] { MyOpenUrl(MySession.SiteUrl); });
}

// The thread is not waited for. It owns references to the client and the flag, and it tests the
// flag and its guarded pointer before it calls back into the window.
TFrm_PC_UpdateVer::~TFrm_PC_UpdateVer()
{
    // A download still running finds the flag and stops at its next block.
    if (m_downloading && !m_handingOver)
        MySetCancelled(true);
}

// The two flags must change together, so set them only here: the download thread reads the shared
// one, which can outlive the window, and closeEvent reads the session's.
void TFrm_PC_UpdateVer::MySetCancelled(bool on)
{
    MySession.UpdateCancelled = on;
    *m_cancelled = on;
}

void TFrm_PC_UpdateVer::FormShow() { MyStartCheck(); }

void TFrm_PC_UpdateVer::MyStartCheck()
{
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在检测新版本，请稍候......");
    // At start-up no main window and no global overlay exist yet.
    opt.ownOverlay = MySession.UpdateMode != 1;
    // The display and the next action both depend on CheckResult, which the worker's step has to
    // set before this runs. The cast holds because the worker is started for this dialog.
    opt.onHide = [](QWidget* w) {
        auto* d = static_cast<TFrm_PC_UpdateVer*>(w);
        d->MyShowCheck();
        // In mode 2 a newer version is downloaded without waiting for a click.
        if (d->CheckResult == 2 && MySession.UpdateMode == 2)
            d->MyStartDownload();
    };
    MyRunWorker(this, opt, [](TMyRoadT<TFrm_PC_UpdateVer>& road) {
        // An exception counts as result 0, a failed check, so the window still gets its texts and
        // a button to try again.
        int result = 0;
        try {
            result = MyCheckUpdate();
        } catch (...) {
            result = 0;
        }
        // The worker does not write the member itself but hands the value, copied, to a step that
        // receives the window.
        road.step([result](TFrm_PC_UpdateVer* w) { w->CheckResult = result; });
    });
}

void TFrm_PC_UpdateVer::MyShowCheck()
{
    const TMyUpdateView v = MyUpdateView(CheckResult, MySession.UpdateTitle, MySession.UpdateContent);
    LB_NewVer->setText(v.newVer);
    LB_OldVer->setText(v.oldVer);
    LB_Title->setText(v.title);
    LB_Msg->setText(v.msg);
    BitBtn1->setText(v.button);
    BitBtn1->setEnabled(v.buttonEnabled);
    // The marks are computed from the same converted text that is shown; using v.content for one
    // of the two would shift them after each CR LF.
    const QString content = MyPlainLines(v.content);
    MyShowMarkedText(LB_Content, content, MyUpdateContentMarks(content));
}

// Result 2 downloads and result 0 checks again; with result 1 MyShowCheck has disabled the button.
// After a failed download CheckResult is still 2, so the next click repeats the download and not
// the check.
void TFrm_PC_UpdateVer::BitBtn1Click()
{
    if (m_downloading)
        return;
    if (CheckResult == 2)
        MyStartDownload();
    else
        MyStartCheck();
}

void TFrm_PC_UpdateVer::BitBtn2Click()
{
    MySetCancelled(true);
    // Calls the base class directly, because this class's reject() leads back here and would
    // recurse without end.
    QDialog::reject();
}

// Escape arrives here in a QDialog, so it cancels a running download just as the button does.
void TFrm_PC_UpdateVer::reject() { BitBtn2Click(); }

void TFrm_PC_UpdateVer::closeEvent(QCloseEvent* e)
{
    // Alt+F4 cannot leave a running or finished download.
    if (!MySession.UpdateCancelled && !m_handingOver) {
        e->ignore();
        return;
    }
    // For a visible dialog the base class calls reject(), so a permitted close also passes through
    // BitBtn2Click.
    QDialog::closeEvent(e);
}

void TFrm_PC_UpdateVer::MyStartDownload()
{
    // Both the button and the end of a check can lead here; a second thread would write the same
    // upgrader file.
    if (m_downloading)
        return;
    m_downloading = true;
    DownloadStartTick = MyTickCount();
    // From here on closeEvent refuses to close the window, until a cancel, a failure or the
    // handover. It must come before the thread starts, which would otherwise find the flag set and
    // stop.
    MySetCancelled(false);
    LB_Progress->clear();
    LB_Progress->show();
    PB_Progress->setRange(0, 100);
    PB_Progress->setValue(0);
    PB_Progress->show();
    BitBtn1->setEnabled(false);
    BitBtn1->setText(QStringLiteral("正在下载(&U)"));

    // The thread works on copies: shared references for the client and the flag, plain strings for
    // the session values, and a guarded pointer that becomes null when the window is destroyed.
    auto client = NetHttp_UpdateVer;
    auto cancelled = m_cancelled;
    const QString url = MySession.PackageUrl;
    const QString file = MySession.UpgraderFile;
    QPointer<TFrm_PC_UpdateVer> self(this);
    MyStartThread(
        [=](const QPointer<QObject>&) {
            TMyProcHolder step;
            const TMyDownloadResult r =
                MyDownloadUpdate(*client, url, file, *cancelled, [&](qint64 total, qint64 received) {
                    MakeSyncProc2Int64(
                        step, [](TFrm_PC_UpdateVer* w, qint64 t, qint64 got) { w->MyShowProgress(t, got); }, self,
                        total, received);
                    MySynchronize(step);
                });
            // The call captures r by reference, so it has to finish before the thread's function
            // returns. A cancelled download ends without a message, since the cancel has already
            // closed the window.
            MySyncCall([&] {
                // After 取消 the window may be gone: nothing of it is touched.
                if (self && !*cancelled)
                    self->MyDownloadEnded(int(r.kind), r.message);
            });
        },
        this);
}

void TFrm_PC_UpdateVer::MyShowProgress(qint64 total, qint64 received)
{
    // A progress call may already be on its way when the user cancels.
    if (*m_cancelled)
        return;
    TotalKb = total / 1024;
    ReadKb = received / 1024;
    // At least 1, because the next line divides by it.
    ElapsedMs = qMax<qint64>(MyTickCount() - DownloadStartTick, 1);
    SpeedKbs = ReadKb * 1000 / ElapsedMs;
    LB_Progress->setText(MyProgressText(total, received, ElapsedMs));
    if (total <= 0) {
        PB_Progress->setRange(0, 0);  // length unknown: a busy bar
        return;
    }
    // The bar counts in ints: large packages in KB.
    const bool kb = total > INT_MAX;
    // Range and value must use the same unit. A package of 3221225472 bytes is above INT_MAX,
    // 2147483647, so its range becomes 3145728.
    PB_Progress->setRange(0, int(kb ? TotalKb : total));
    PB_Progress->setValue(int(kb ? ReadKb : received));
}

// The thread calls this only when the download was not cancelled. A failure makes the window
// usable again; a success closes it and hands over to the upgrader.
void TFrm_PC_UpdateVer::MyDownloadEnded(int kind, const QString& message)
{
    m_downloading = false;
    LB_Progress->clear();
    LB_Progress->hide();
    PB_Progress->hide();
    if (kind != TMyDownloadResult::Done) {
        // Nothing waits: the window can be left again and the download tried again.
        MySetCancelled(true);
        BitBtn1->setText(QStringLiteral("立即升级(&U)"));
        BitBtn1->setEnabled(true);
        MyShowInfo(message, this);
        return;
    }
    BitBtn1->setText(QStringLiteral("开始升级(&U)"));
    BitBtn1->setEnabled(false);
    // Set before done(), so that closeEvent no longer refuses, although the cancel flag stays
    // false after a success.
    m_handingOver = true;
    const int mode = MySession.UpdateMode;
    // Read before done(), which closes the dialog; the code after it needs only these two locals.
    // In mode 2 the dialog was created without a parent.
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    done(QDialog::Accepted);
    if (mode == 1) {
        // The exit finds the upgrader waiting, asks nothing and starts it at the end.
        if (main)
            main->close();
    } else {
        MyRunUpgrader();
    }
}

// ---- the change log -----------------------------------------------------------------------------
QString TFrm_Clt_UpdateLog::MyLogFile()
{
    // The file name contains the version, so another version looks for another file.
    return MySession.AppDir + QStringLiteral("/KQ_updatelog") + MyVersionText(MySession.VersionNo) +
           QStringLiteral(".txt");
}

TFrm_Clt_UpdateLog::TFrm_Clt_UpdateLog(QWidget* parent) : TMyFormWindow(parent, Sizing::ChildAtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_Clt_UpdateLog"));
    setWindowTitle(MyPassText(QStringLiteral("升级日志")));
    // The size is taken over only when both values are known; otherwise the window keeps its
    // default size.
    if (MySession.MainWidth > 0 && MySession.MainHeight > 0)
        resize(MySession.MainWidth, MySession.MainHeight);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    RichEdit1 = new QTextBrowser(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setOpenLinks(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lay->addWidget(RichEdit1);
    connect(RichEdit1, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { MyOpenUrl(url.toString()); });

    QFile f(MyLogFile());
    // A file that cannot be opened leaves the view empty, without a message.
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        // A byte-order mark names the encoding; without one the text is in the Chinese code page.
        const auto bom = QStringConverter::encodingForData(bytes);
        QStringDecoder dec = bom ? QStringDecoder(*bom) : QStringDecoder("GB18030");
        // The decoder is invalid when Qt has no GB18030 converter; the bytes are then read as
        // UTF-8.
        QString text = dec.isValid() ? QString(dec.decode(bytes)) : QString::fromUtf8(bytes);
        // A mark left in the text would count as a character and move the introduction's fixed
        // position, 171, by one.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        RichEdit1->setPlainText(MyPlainLines(text));
    }
}

void TFrm_Clt_UpdateLog::FormShow()
{
    // Read back from the view, which gives LF for each line break, so the positions of the marks
    // match the document. The constructor only loads the text; the colours and links are added
    // here.
    const QString text = RichEdit1->toPlainText();
    MyShowMarkedText(RichEdit1, text, MyUpdateLogMarks(text));
    RichEdit1->setFocus();
}

void TFrm_Clt_UpdateLog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        MyCloseWindow(this);
        return;
    }
    // Other keys go straight to QWidget, whose default ignores them and so passes them on to a
    // parent widget, if the window is embedded in one.
    QWidget::keyPressEvent(e);
}
