#include "dialogs.h"
#include "messages.h"
#include "registry.h"
#include "rights.h"
#include "session.h"
#include "textutil.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TFrm_Clt_ShowBillInfo::TFrm_Clt_ShowBillInfo(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_ShowBillInfo"));
    setWindowTitle(MyPassText(QStringLiteral("提示")));
    MySetFormFrame(this, TMyFormFrame::Single);
    setFixedSize(444, 288);
    QFont base = font();
    base.setPixelSize(13);

    Label1 = new QLabel(MyPassText(QStringLiteral("以下为")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(base);
    Label1->setGeometry(10, 9, 120, 20);
    Label2 = new QLabel(MyPassText(QStringLiteral("失败")), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = base;
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setStyleSheet(QStringLiteral("color: red;"));
    Label2->setGeometry(136, 9, 110, 20);
    Label3 = new QLabel(MyPassText(QStringLiteral("的记录：")), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(base);
    Label3->setGeometry(252, 10, 180, 20);
    // Laid out left to right as one sentence: each label as wide as its text.
    Label1->adjustSize();
    Label2->adjustSize();
    Label3->adjustSize();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(10, 32, 425, 201);

    BitBtn3 = new QPushButton(MyPassText(QStringLiteral("退出(&C)")), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(335, 249, 100, 30);
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects too
}

void TFrm_Clt_ShowBillInfo::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    BitBtn3->setFocus();
}

void MyShowBillInfo(QWidget* opener, const QString& lines)
{
    TFrm_Clt_ShowBillInfo dlg(opener);
    dlg.Memo1->setPlainText(lines);
    dlg.exec();
}

namespace {
constexpr Qt::WindowStates kNotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Keeps a fixed frame fixed: the size it has when first shown, and its normal state
// when the window manager minimises or maximises it through a button it drew anyway.
class TMyFrameKeeper : public QObject {
public:
    explicit TMyFrameKeeper(QWidget* form) : QObject(form), m_form(form) { form->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != m_form)
            return false;
        if (e->type() == QEvent::Show && m_form->minimumSize() != m_form->maximumSize()) {
            m_form->setFixedSize(m_form->size());
            m_fixed = true;
        }
        // A layout that needs more room later (a line shown in one mode only) raises
        // the least size past the fixed one: the frame takes the new size as its one
        // size, so the window manager is never asked for a least size above the largest.
        if (e->type() == QEvent::Resize && m_fixed && m_form->minimumSize() != m_form->maximumSize())
            m_form->setFixedSize(m_form->size().expandedTo(m_form->minimumSize()));
        if (e->type() == QEvent::WindowStateChange && (m_form->windowState() & kNotNormal)) {
            QPointer<QWidget> form(m_form);
            // After the change has been delivered: the state is the form's own again.
            QMetaObject::invokeMethod(
                this,
                [form] {
                    if (form)
                        form->setWindowState(form->windowState() & ~kNotNormal);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_form;
    bool m_fixed = false;
};

// The flags of a fixed frame.
Qt::WindowFlags frameFlags(TMyFormFrame frame)
{
    switch (frame) {
    case TMyFormFrame::Single:
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    case TMyFormFrame::Bare:
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    case TMyFormFrame::Sizeable:
        break;
    }
    return {};
}
} // namespace

void MySetFormFrame(QWidget* form, TMyFormFrame frame)
{
    if (!form || frame == TMyFormFrame::Sizeable)
        return;
    form->setWindowFlags(frameFlags(frame));
    // One keeper a form, however often it is framed.
    static const char* const kKept = "vrnFrameKept";
    if (!form->property(kKept).toBool()) {
        form->setProperty(kKept, true);
        new TMyFrameKeeper(form);
    }
}

namespace {
// Forms size themselves when first shown, after Qt has centred them on their opener with
// their old size; a shown window keeps its centre, so it stays centred and on the screen.
void resizeForm(QWidget* form, int w, int h)
{
    if (w == form->width() && h == form->height())
        return;
    if (!form->isWindow() || !form->isVisible()) {
        form->resize(w, h);
        return;
    }
    const QPoint frame = form->geometry().topLeft() - form->pos();
    QRect r(QPoint(0, 0), QSize(w, h));
    r.moveCenter(form->geometry().center());
    if (const QScreen* screen = form->screen()) {
        const QRect avail = screen->availableGeometry();
        r.moveLeft(qBound(avail.left() + frame.x(), r.left(), qMax(avail.left() + frame.x(), avail.right() - w)));
        r.moveTop(qBound(avail.top() + frame.y(), r.top(), qMax(avail.top() + frame.y(), avail.bottom() - h)));
    }
    form->resize(w, h);
    form->move(r.topLeft() - frame);
}
} // namespace

void MyMinFormSize(QWidget* form)
{
    if (!form)
        return;
    // A child window of the main window is its frame: resizing the content
    // inside it would only cut the content off.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        if (!sub->isMaximized() && !sub->isMinimized())
            MyMinFormSize(sub);
        return;
    }
    resizeForm(form, qMax(form->width(), kMyMinFormWidth), qMax(form->height(), kMyMinFormHeight));
}

void MyMinChildSize(QWidget* child)
{
    if (child && qobject_cast<QMdiSubWindow*>(child->parentWidget()))
        MyMinFormSize(child);
}

namespace {
const char* const kKeptAtLeast = "vrnKeptAtLeastFormSize";
}

void MyMarkKeptAtLeastFormSize(QWidget* form)
{
    if (form)
        form->setProperty(kKeptAtLeast, true);
}

QSize MyLeastChildSize(const QMdiSubWindow* sub)
{
    if (!sub)
        return {};
    QSize least = sub->minimumSize().expandedTo(sub->minimumSizeHint());
    if (const QWidget* w = sub->widget(); w && w->property(kKeptAtLeast).toBool())
        least = least.expandedTo(QSize(kMyMinFormWidth, kMyMinFormHeight));
    return least;
}

void MyCloseWindow(QWidget* window)
{
    if (!window)
        return;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub->close();
    else
        window->close();
}

void MyDefaultFormSize(QWidget* form)
{
    if (form)
        resizeForm(form, MySession.MainWidth / 4 * 3, MySession.MainHeight / 4 * 3);
}

void MyPopupUnder(QWidget* control, QMenu* menu)
{
    if (control && menu)
        menu->popup(control->mapToGlobal(QPoint(0, control->height())));
}

namespace {
TMyPageHandler g_pageHandler;
}

void MySetPageHandler(TMyPageHandler handler) { g_pageHandler = std::move(handler); }

void MyActivatePage(int flag, const QString& caption)
{
    if (g_pageHandler)
        g_pageHandler(flag, caption);
}

namespace {
TMyStatusHandler g_statusHandler;
}

void MySetStatusHandler(TMyStatusHandler handler) { g_statusHandler = std::move(handler); }

void MyShowStatus(const QString& text)
{
    if (g_statusHandler)
        g_statusHandler(text);
}

void MyShowPicFiles(int kind, int masterId, int detailId, QWidget* owner)
{
    if (kind == 0 && !MyHasRight(QStringLiteral("0101002"))) {
        MyShowInfo(MyRefusalText(TMyRightPath::Staff, QStringLiteral("产品图文"), 2));
        return;
    }
    if (kind == 1 && !MyHasRight(QStringLiteral("0100402"))) {
        MyShowInfo(MyRefusalText(TMyRightPath::Staff, QStringLiteral("员工图文"), 2));
        return;
    }
    MyShowModal(QStringLiteral("TFrm_Clt_PicFile1"), owner,
                {{QStringLiteral("ReferBillType"), kind},
                 {QStringLiteral("ReferMasterId"), masterId},
                 {QStringLiteral("ReferDetailId"), detailId}});
}

void MyShowExport(int kind, vrn::MemTable* table, QWidget* view)
{
    if (kind == 0 && !MyHasRight(QStringLiteral("0101006"))) {
        MyShowInfo(MyRefusalText(TMyRightPath::Base, QStringLiteral("产品图文"), 6));
        return;
    }
    if (kind == 1 && !MyHasRight(QStringLiteral("0100406"))) {
        MyShowInfo(MyRefusalText(TMyRightPath::Base, QStringLiteral("员工图文"), 6));
        return;
    }
    MyShowModal(QStringLiteral("TFrm_Clt_OutputFile1"), nullptr,
                {{QStringLiteral("OpenerView"), MyPointerArg(view)},
                 {QStringLiteral("OpenerTable"), MyPointerArg(table)},
                 {QStringLiteral("ReferBillType"), kind}});
}

void MyShowOpLog(int recordId, int logKind)
{
    MyShowModal(QStringLiteral("TFrm_Clt_OpLog"), nullptr,
                {{QStringLiteral("BillId"), recordId}, {QStringLiteral("LogFlag"), logKind}});
}
