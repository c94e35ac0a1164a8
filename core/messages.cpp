/*
 * Routes information boxes and questions through whichever sink is installed, falling back to a
 * static one built on modal message boxes. The free functions add the fixed title, pass the text
 * through MyPassText and call the current sink. Notices that must not take the keyboard go by
 * default to a queue object owned by the window, which shows one panel at a time and runs its
 * callback after closing. The recording sink puts itself into the same global pointer for its
 * lifetime and logs messages instead of showing them.
 */
#include "messages.h"
#include "textutil.h"

#include "platform/widgets/uiseams.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace {
class BoxSink : public TMyMessageSink {
public:
    void info(QWidget* parent, const QString& title, const QString& text) override
    {
        vrn::execMessageBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
    }
    bool question(QWidget* parent, const QString& title, const QString& text, bool defaultYes) override
    {
        // A result other than Yes counts as false, so a box that ends without a choice is never
        // taken as consent.
        return vrn::execMessageBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                                   defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
    }
};
BoxSink g_boxes;
// Null stands for g_boxes. The pointer is not owned, so an installed sink has to stay alive until
// another one or nullptr replaces it.
TMyMessageSink* g_sink = nullptr;

// A window's panels of MyShowInfoInWindow: the first shown over the middle of
// the window, the others waiting. A child of the window, so it goes with it.
// The panel is a child widget, not a window of its own: the window system never
// moves the keyboard to it, and nothing in it takes the focus.
class InfoPanels : public QObject {
public:
    // The queue is found again by its object name among the window's direct children, so there is
    // no separate list of windows to keep up to date. With make false a mere query never creates a
    // queue.
    static InfoPanels* of(const QWidget* parent, bool make)
    {
        if (!parent)
            return nullptr;
        QWidget* window = parent->window();
        auto* q = window->findChild<QObject*>(QStringLiteral("vrnInfoPanels"), Qt::FindDirectChildrenOnly);
        if (!q && make)
            q = new InfoPanels(window);
        // The class has no Q_OBJECT for a checked cast, so the name alone vouches for the type: no
        // other direct child of a window may carry it.
        return static_cast<InfoPanels*>(q);
    }
    void add(const QString& title, const QString& text, std::function<void()> closed)
    {
        // Queued first and shown only if no panel is up, so a new notice cannot overtake waiting
        // ones.
        m_waiting.push_back({title, text, std::move(closed)});
        if (!m_panel)
            showNext();
    }
    bool busy() const { return m_panel || !m_waiting.empty(); }
    bool closeShown()
    {
        if (!m_panel)
            return false;
        m_panel->hide();
        // The click that leads here comes from a button inside this panel; deleting the panel at
        // once would destroy the sender in the middle of its own signal.
        m_panel->deleteLater();
        // Reset by hand because the QPointer turns null only at the real deletion; until then
        // add() and busy() would take the hidden panel for one still up.
        m_panel = nullptr;
        // What follows may add another; the waiting ones come first.
        std::function<void()> closed = std::move(m_closed);
        m_closed = nullptr;
        // With A up and B waiting, B is shown before A's callback runs, so a C added by that
        // callback queues behind B. The callback was moved to a local because showNext stores B's
        // in m_closed. It runs last since it may destroy the window, and this object with it.
        showNext();
        if (closed)
            closed();
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_window && m_panel) {
            if (e->type() == QEvent::Resize)
                place();
            // Esc closes the panel, not the window under it; the window's shortcuts do not take it first.
            if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)
                && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape
                && static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
                // Accepting the ShortcutOverride makes Qt deliver the same press again as a
                // KeyPress. Only that second event closes the panel; acting on both would let one
                // Esc take down two queued panels.
                e->accept();
                if (e->type() == QEvent::KeyPress)
                    closeShown();
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    struct Info {
        QString title;
        QString text;
        std::function<void()> closed;
    };
    explicit InfoPanels(QWidget* window) : QObject(window), m_window(window)
    {
        // This is the name of() searches for; without it each message would get a queue of its own
        // and the panels would cover each other.
        setObjectName(QStringLiteral("vrnInfoPanels"));
        window->installEventFilter(this);
    }
    // Expects that no panel is up: it replaces m_panel and m_closed without looking at them. Both
    // callers see to that.
    void showNext()
    {
        if (m_waiting.empty())
            return;
        Info n = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_closed = std::move(n.closed);
        auto* panel = new QFrame(m_window);
        panel->setObjectName(QStringLiteral("vrnInfoPanel"));
        panel->setAttribute(Qt::WA_StyledBackground, true);
        panel->setStyleSheet(QStringLiteral("#vrnInfoPanel{background:palette(window);border:1px solid #6F8FB8;}"
                                            "#infoTitle{background:#DCE7F5;border-bottom:1px solid #B7C9E2;"
                                            "font-weight:bold;padding:4px 10px;}"));
        auto* title = new QLabel(n.title, panel);
        title->setObjectName(QStringLiteral("infoTitle"));
        auto* icon = new QLabel(panel);
        const int side = panel->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, panel);
        icon->setPixmap(panel->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, panel).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(n.text, panel);
        text->setObjectName(QStringLiteral("infoText"));
        text->setWordWrap(true);
        text->setMinimumWidth(300);
        auto* ok = new QPushButton(MyPassText(QStringLiteral("确定")), panel);
        ok->setObjectName(QStringLiteral("infoButton"));
        // Closed by a click only: Return and Space belong to the window's keys.
        ok->setFocusPolicy(Qt::NoFocus);
        // Inside a QDialog a push button is auto-default from the start, so Enter could press it
        // even without focus.
        ok->setAutoDefault(false);
        ok->setDefault(false);
        connect(ok, &QPushButton::clicked, this, &InfoPanels::closeShown);
        auto* body = new QHBoxLayout;
        body->setContentsMargins(14, 12, 14, 4);
        body->setSpacing(12);
        body->addWidget(icon);
        body->addWidget(text, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(14, 4, 14, 10);
        buttons->addStretch();
        buttons->addWidget(ok);
        auto* top = new QVBoxLayout(panel);
        top->setContentsMargins(1, 1, 1, 1);
        top->setSpacing(0);
        top->addWidget(title);
        top->addLayout(body);
        top->addLayout(buttons);
        m_panel = panel;
        place();
        panel->show();
        panel->raise();
    }
    void place()
    {
        // At least 420 wide, but leaving 20 on each side of a narrow window. A window 1000 wide
        // with a hint of 350 gives 420 at x = 290; one 400 wide gives 360 at x = 20.
        const int width = qMin(m_window->width() - 40, qMax(420, m_panel->minimumSizeHint().width()));
        // The wrapped text makes the height depend on the width chosen above. heightForWidth
        // returns -1 when the layout has no such dependence, and then the size hint serves.
        const int fitted = m_panel->heightForWidth(width);
        const int height = qMin(m_window->height(), fitted > 0 ? fitted : m_panel->sizeHint().height());
        m_panel->setGeometry((m_window->width() - width) / 2, (m_window->height() - height) / 2, width, height);
    }
    QWidget* m_window;
    QPointer<QFrame> m_panel;
    // Belongs to the panel now up; waiting entries carry their own callback until showNext moves
    // it here.
    std::function<void()> m_closed;
    std::deque<Info> m_waiting;
};
}

TMyAnswer TMyMessageSink::questionYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    const int r = vrn::execMessageBox(parent, QMessageBox::Question, title, text,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Whatever is neither Yes nor No is reported as Cancel.
    return r == QMessageBox::Yes ? TMyAnswer::Yes : r == QMessageBox::No ? TMyAnswer::No : TMyAnswer::Cancel;
}

// Callers must cope with two orders: with a window the call returns first and closed runs later,
// while without one the box blocks and closed runs before the return.
void TMyMessageSink::infoInWindow(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed)
{
    if (InfoPanels* q = InfoPanels::of(parent, true)) {
        q->add(title, text, std::move(closed));
        return;
    }
    info(parent, title, text);  // no window to show it in: the box
    if (closed)
        closed();
}

bool TMyMessageSink::infoInWindowShown(const QWidget* parent) const
{
    const InfoPanels* q = InfoPanels::of(parent, false);
    return q && q->busy();
}

bool TMyMessageSink::closeInfoInWindow(const QWidget* parent)
{
    InfoPanels* q = InfoPanels::of(parent, false);
    return q && q->closeShown();
}

TMyMessageSink* MyMessageSink() { return g_sink ? g_sink : &g_boxes; }
void MySetMessageSink(TMyMessageSink* sink) { g_sink = sink; }

void MyShowInfo(const QString& text, QWidget* parent)
{
    MyMessageSink()->info(parent, MyPassText(QStringLiteral("提示")), MyPassText(text));
}

void MyShowInfoInWindow(const QString& text, QWidget* parent, std::function<void()> closed)
{
    MyMessageSink()->infoInWindow(parent, MyPassText(QStringLiteral("提示")), MyPassText(text), std::move(closed));
}

bool MyInfoInWindowShown(const QWidget* parent) { return MyMessageSink()->infoInWindowShown(parent); }
bool MyCloseInfoInWindow(const QWidget* parent) { return MyMessageSink()->closeInfoInWindow(parent); }

bool MyAskQuestion(const QString& text, QWidget* parent, TMyQuestion kind)
{
    // Only Confirm makes Yes the default button; Destructive leaves it on No.
    return MyMessageSink()->question(parent, MyPassText(QStringLiteral("询问")), MyPassText(text),
                                     kind == TMyQuestion::Confirm);
}

TMyAnswer MyAskYesNoCancel(const QString& text, QWidget* parent)
{
    return MyMessageSink()->questionYesNoCancel(parent, MyPassText(QStringLiteral("询问")), MyPassText(text));
}

namespace {
// Whether the window a message was shown over took input then.
bool overEnabled(const QWidget* parent) { return !parent || parent->isEnabled(); }
} // namespace

// Keeps the raw pointer, not MyMessageSink(), so a null that stood for the message boxes is put
// back as null. Nested recorders must end in reverse order, or a pointer to a dead one is
// restored.
TMyRecordingSink::TMyRecordingSink() : m_previous(g_sink) { g_sink = this; }
TMyRecordingSink::~TMyRecordingSink() { g_sink = m_previous; }

void TMyRecordingSink::info(QWidget* parent, const QString& title, const QString& text)
{
    shown.push_back({false, title, text, false, overEnabled(parent)});
}

bool TMyRecordingSink::question(QWidget* parent, const QString& title, const QString& text, bool defaultYes)
{
    // Recorded before the answer is looked up, so a question with no queued answer is logged too.
    // With true and false queued, three questions get true, false and then false from the empty
    // queue.
    shown.push_back({true, title, text, defaultYes, overEnabled(parent)});
    if (answers.empty())
        return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

void TMyRecordingSink::infoInWindow(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed)
{
    // Logged like a plain information. The callback runs before the return, so a test needs no
    // event loop to see what follows the closing.
    shown.push_back({false, title, text, false, overEnabled(parent)});
    if (closed)
        closed();
}

TMyAnswer TMyRecordingSink::questionYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    // Logged with Yes as default, matching the base class's box. Its answers come from a queue
    // apart from that of the Yes/No questions.
    shown.push_back({true, title, text, true, overEnabled(parent)});
    if (answers3.empty())
        return TMyAnswer::Cancel;
    const TMyAnswer a = answers3.front();
    answers3.pop_front();
    return a;
}

QStringList TMyRecordingSink::texts() const
{
    QStringList l;
    for (const auto& s : shown)
        l << s.text;
    return l;
}
