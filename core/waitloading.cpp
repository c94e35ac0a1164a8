#include "waitloading.h"
#include "session.h"
#include "textutil.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

QPointer<TFrm_WaitLoading1> Frm_WaitLoading1;
QPointer<TFrm_WaitLoading1> DialogWaitForm;

// Watches every window the application shows: a modal window shown over a
// visible overlay puts that overlay aside until every such window has gone.
class TMyOverlayModalGuard : public QObject {
public:
    static TMyOverlayModalGuard* instance()
    {
        static TMyOverlayModalGuard* guard = [] {
            auto* g = new TMyOverlayModalGuard;
            qApp->installEventFilter(g);
            return g;
        }();
        return guard;
    }
    void add(TFrm_WaitLoading1* o) { m_overlays << Entry{o, {}}; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if ((t == QEvent::Show || t == QEvent::Hide) && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && !qobject_cast<TFrm_WaitLoading1*>(w)) {
                if (t == QEvent::Show && w->isModal())
                    modalShown(w);
                else if (t == QEvent::Hide)
                    modalGone(w);
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    struct Entry {
        QPointer<TFrm_WaitLoading1> overlay;
        QList<QPointer<QWidget>> blockers;  // modal windows shown over it
    };
    void modalShown(QWidget* w)
    {
        bool used = false;
        for (Entry& en : m_overlays) {
            if (!en.overlay || !(en.overlay->isVisible() || en.overlay->m_suspended))
                continue;
            if (!en.blockers.contains(w))
                en.blockers << w;
            en.overlay->m_suspended = true;
            en.overlay->hide();
            used = true;
        }
        if (used && !m_watched.contains(w)) {
            m_watched << w;
            connect(w, &QObject::destroyed, this, [this] { modalGone(nullptr); });
        }
    }
    void modalGone(QWidget* w)
    {
        m_overlays.removeIf([](const Entry& en) { return en.overlay.isNull(); });
        for (Entry& en : m_overlays) {
            if (en.blockers.isEmpty())
                continue;
            en.blockers.removeAll(QPointer<QWidget>(w));
            en.blockers.removeAll(QPointer<QWidget>());
            if (!en.blockers.isEmpty())
                continue;
            QPointer<TFrm_WaitLoading1> ov = en.overlay;
            QTimer::singleShot(MyOverlayReturnMs, this, [this, ov] {
                // Back unless stopped meanwhile or put aside again.
                for (const Entry& again : std::as_const(m_overlays)) {
                    if (again.overlay == ov && ov && ov->m_suspended && again.blockers.isEmpty()) {
                        ov->m_suspended = false;
                        ov->show();
                        ov->raise();
                    }
                }
            });
        }
    }
    QList<Entry> m_overlays;
    QList<QPointer<QWidget>> m_watched;  // windows whose end we follow
};

TMyActivityIndicator::TMyActivityIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(40, 40);
}

void TMyActivityIndicator::start()
{
    m_timer->start();
    update();
}

void TMyActivityIndicator::stop()
{
    m_timer->stop();
    update();
}

bool TMyActivityIndicator::isAnimating() const { return m_timer->isActive(); }

void TMyActivityIndicator::setColor(const QColor& c)
{
    m_color = c;
    update();
}

void TMyActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 4;
    const QRectF outer((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const qreal ring = side * 0.22;
    const QRectF mid = outer.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
    // Twelve sectors; the leading one bright, the trail fading.
    for (int i = 0; i < 12; ++i) {
        const int age = (m_step - i + 12) % 12;
        const int alpha = isAnimating() ? qMax(40, 255 - age * 20) : 90;
        QColor c = m_color;
        c.setAlpha(alpha);
        QPen pen(c, ring, Qt::SolidLine, Qt::FlatCap);
        p.setPen(pen);
        const int startAngle = (90 - i * 30) * 16;
        p.drawArc(mid, startAngle - 12 * 16, 24 * 16);
    }
}

TFrm_WaitLoading1::TFrm_WaitLoading1(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Frm_WaitLoading1"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(450, 180);
    setWindowOpacity(234 / 255.0);
    const QColor colour = QColor::fromRgb(QRgb(kMyWaitColour));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setAutoFillBackground(true);
    GridPanel1->setPalette(pal);
    auto* outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(GridPanel1, 0, 0);

    auto* grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(12, 8, 16, 8);
    grid->setHorizontalSpacing(8);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    ActivityIndicator1 = new TMyActivityIndicator(GridPanel1);
    ActivityIndicator1->setColor(Qt::white);
    ActivityIndicator1->setObjectName(QStringLiteral("ActivityIndicator1"));
    ActivityIndicator1->setFixedSize(64, 64);
    grid->addWidget(ActivityIndicator1, 0, 0, Qt::AlignCenter);

    LB_Content = new QLabel(GridPanel1);
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setWordWrap(true);
    LB_Content->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(16);
    f.setBold(true);
    LB_Content->setFont(f);
    LB_Content->setPalette(pal);
    LB_Content->setText(MyPassText(QStringLiteral("正在加载数据，请稍候......")));
    grid->addWidget(LB_Content, 0, 1, 1, 3);

    ActivityIndicator1->start();
    TMyOverlayModalGuard::instance()->add(this);
}

void TFrm_WaitLoading1::showWithText(const QString& text, QWidget* over)
{
    LB_Content->setText(MyPassText(text));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    m_suspended = false;
    m_keysTo = over ? over->window() : nullptr;
    show();
    raise();
    repaint();
}

bool TFrm_WaitLoading1::event(QEvent* e)
{
    // The window it waits for, unless a modal window (a message box) has the keyboard now.
    QWidget* keysTo = m_keysTo;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && keysTo && modal != keysTo)
        keysTo = modal;
    switch (e->type()) {
    case QEvent::WindowActivate:
        if (keysTo && keysTo != this && keysTo->isVisible())
            keysTo->activateWindow();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (keysTo && keysTo != this) {
            auto* k = static_cast<QKeyEvent*>(e);
            QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), ushort(k->count()));
            QCoreApplication::sendEvent(keysTo->focusWidget() ? keysTo->focusWidget() : keysTo, &copy);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

TFrm_WaitLoading1* MyGlobalWait()
{
    if (!Frm_WaitLoading1)
        Frm_WaitLoading1 = new TFrm_WaitLoading1(nullptr);
    return Frm_WaitLoading1;
}

void MyWaitStart(TFrm_WaitLoading1* form)
{
    if (form)
        form->ActivityIndicator1->start();
}

void MyWaitStop(TFrm_WaitLoading1* form)
{
    if (!form)
        return;
    form->m_suspended = false;
    form->LB_Content->setText(QString());
    form->ActivityIndicator1->stop();
}

void MySetBusy(TMyActivityIndicator* indicator, bool on)
{
    if (!indicator)
        return;
    indicator->setVisible(on);
    if (on)
        indicator->start();
    else
        indicator->stop();
}
