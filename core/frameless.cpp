#include "frameless.h"
#include "localstore.h"
#include "messages.h"
#include "session.h"
#include "startup.h"

#include <QGridLayout>
#include <QPushButton>

#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

TMyFramelessLook::TMyFramelessLook(QDialog* form) : QObject(form), m_form(form)
{
    form->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    form->setAttribute(Qt::WA_StyledBackground, true);
    addDragSource(form);
}

void TMyFramelessLook::addDragSource(QWidget* w) { w->installEventFilter(this); }

void TMyFramelessLook::applyMask()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(m_form->rect()), 6, 6);
    m_form->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool TMyFramelessLook::eventFilter(QObject* watched, QEvent* event)
{
    // The rounded mask follows the form's size, from its first show on.
    if (watched == m_form && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        applyMask();
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            QWindow* win = m_form->windowHandle();
            // The window manager moves it when it can; offscreen and some
            // platforms cannot, so follow the mouse by hand there.
            if (win && win->startSystemMove())
                return true;
            m_dragging = true;
            m_pressOffset = me->globalPosition().toPoint() - m_form->frameGeometry().topLeft();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove && m_dragging) {
        auto* me = static_cast<QMouseEvent*>(event);
        m_form->move(me->globalPosition().toPoint() - m_pressOffset);
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease && m_dragging) {
        m_dragging = false;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TMyClickLabel::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(e);
        return;
    }
    e->accept();  // a click, not the start of a move of the form beneath
    emit clicked();
}

QWidget* MyMakeBrandBand(QWidget* parent, const QString& subtitle, QLabel** picture, QLabel** heading)
{
    auto* band = new QWidget(parent);
    band->setObjectName(QStringLiteral("Image1"));
    band->setAttribute(Qt::WA_StyledBackground, true);
    band->setStyleSheet(QStringLiteral(
        "#Image1{background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #2F6DB5,stop:1 #4E9BE0);}"
        "QLabel{color:white;background:transparent;}"));
    band->setFixedHeight(150);
    auto* lay = new QVBoxLayout(band);
    lay->setContentsMargins(32, 24, 32, 18);
    auto* title = new QLabel(QStringLiteral("Varnel条码标签打印软件"), band);
    title->setObjectName(QStringLiteral("Image2"));
    QFont f = title->font();
    f.setPointSize(20);
    f.setBold(true);
    title->setFont(f);
    auto* sub = new QLabel(subtitle, band);
    sub->setObjectName(QStringLiteral("LB_Heading"));
    QFont fs = sub->font();
    fs.setPointSize(12);
    sub->setFont(fs);
    lay->addWidget(title);
    lay->addWidget(sub);
    lay->addStretch();
    if (picture)
        *picture = title;
    if (heading)
        *heading = sub;
    return band;
}

bool MyOpenUrl(const QString& url)
{
    const QUrl u(url);
    if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(u);
}

bool MyIsValidHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress a;
    if (a.setAddress(host))
        return true;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return a.setAddress(host.mid(1, host.size() - 2)) && a.protocol() == QAbstractSocket::IPv6Protocol;
    static const QRegularExpression re(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return re.match(host).hasMatch();
}

QString MyCopyrightShort()
{
    return MyIniValue(QStringLiteral("Setup"), QStringLiteral("CopyrightShort"), QStringLiteral("版权所有 © Varnel"))
        .toString();
}

QString MyCopyrightLong()
{
    return MyIniValue(QStringLiteral("Setup"), QStringLiteral("CopyrightLong"),
                      QStringLiteral("本软件受著作权法保护，未经许可不得复制或传播。"))
        .toString();
}

bool MyManualExists()
{
    for (const char* name : {"使用说明.CHM", "使用说明.doc"})
        if (QFileInfo::exists(MySession.AppDir + QLatin1Char('/') + QString::fromUtf8(name)))
            return true;
    return false;
}

TMyBrandedForm MyBuildBrandedForm(QDialog* form, TMyFramelessLook* look, const QString& subtitle)
{
    form->setWindowTitle(subtitle);
    form->setFixedSize(680, 518);
    // Placed by us, centred on the desktop: a borderless window the window manager
    // placed is believed to stand at 0,0 by the toolkit, and then its pop-ups and
    // boxes open at the top left of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - QPoint(form->width() / 2, form->height() / 2));
    form->setStyleSheet(QStringLiteral("%1{background:#F4F8FC;border:1px solid #9DB7D5;}")
                            .arg(QLatin1String(form->metaObject()->className())));
    TMyBrandedForm f;
    f.root = new QVBoxLayout(form);
    f.root->setContentsMargins(1, 1, 1, 1);
    f.root->setSpacing(0);
    QLabel* pic = nullptr;
    QLabel* heading = nullptr;
    QWidget* band = MyMakeBrandBand(form, subtitle, &pic, &heading);
    // A borderless form shows no title bar: its heading is its caption.
    QObject::connect(form, &QWidget::windowTitleChanged, heading, &QLabel::setText);
    look->addDragSource(band);
    look->addDragSource(pic);
    f.root->addWidget(band);
    f.band = band;

    f.panel = new QWidget(form);
    f.panel->setObjectName(QStringLiteral("GridPanel1"));
    look->addDragSource(f.panel);
    f.grid = new QGridLayout(f.panel);
    f.grid->setContentsMargins(120, 36, 120, 12);
    f.grid->setHorizontalSpacing(12);
    f.grid->setVerticalSpacing(14);
    return f;
}

int MyAddFormRows(QGridLayout* grid, TMyFramelessLook* look, int row,
                  std::initializer_list<std::pair<QLabel*, QWidget*>> rows)
{
    for (auto [label, field] : rows) {
        look->addDragSource(label);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        field->setMinimumHeight(28);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    return row;
}

QHBoxLayout* MyCommandButtons(QPushButton* ok, QPushButton* cancel)
{
    auto* buttons = new QHBoxLayout;
    for (auto* b : {ok, cancel}) {
        b->setMinimumSize(120, 32);
        b->setAutoDefault(false);
    }
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addSpacing(16);
    buttons->addWidget(cancel);
    buttons->addStretch();
    return buttons;
}

TMyBrandLinks MyMakeBrandLinks(QWidget* form)
{
    TMyBrandLinks b;
    b.useDoc = new TMyClickLabel(QStringLiteral("使用说明"), form);
    b.officialUrl = new TMyClickLabel(MySession.SiteUrl, form);
    b.copyright = new TMyClickLabel(MyCopyrightShort(), form);
    for (auto* l : {b.useDoc, b.officialUrl, b.copyright})
        l->setCursor(Qt::PointingHandCursor);
    b.useDoc->setStyleSheet(QStringLiteral("color:#1E63B5;"));
    b.officialUrl->setStyleSheet(QStringLiteral("color:#1E63B5;text-decoration:underline;"));
    b.officialUrl->setToolTip(QStringLiteral("点击打开官方网站"));
    b.copyright->setStyleSheet(QStringLiteral("color:grey;"));
    b.useDoc->setVisible(MyManualExists());
    QObject::connect(b.useDoc, &TMyClickLabel::clicked, form, [] { MyOpenManual(); });
    QObject::connect(b.officialUrl, &TMyClickLabel::clicked, form, [] { MyOpenUrl(MySession.SiteUrl); });
    QObject::connect(b.copyright, &TMyClickLabel::clicked, form, [form] { MyShowInfo(MyCopyrightLong(), form); });
    return b;
}
