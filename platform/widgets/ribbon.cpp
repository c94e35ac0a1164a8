#include "platform/widgets/ribbon.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrn {

namespace {
const char* kRibbonStyle = R"(
vrn--Ribbon { background: #dfe9f5; }
QTabBar#RibbonTabs::tab { background: transparent; padding: 4px 14px; margin-top: 2px;
    border: 1px solid transparent; border-bottom: none; color: #15428b; }
QTabBar#RibbonTabs::tab:selected { background: #f3f7fc; border-color: #8db2e3;
    border-top-left-radius: 3px; border-top-right-radius: 3px; }
QTabBar#RibbonTabs::tab:hover:!selected { background: #eaf1fb; }
QStackedWidget#RibbonPages { background: #f3f7fc; border: 1px solid #8db2e3; }
QLabel#RibbonGroupCaption { color: #3e6aaa; }
QToolButton#RibbonAppButton { background: #2b579a; color: white; border: none; padding: 4px 12px;
    border-top-left-radius: 3px; border-top-right-radius: 3px; }
QToolButton#RibbonAppButton:hover { background: #3c6cb4; }
QToolButton#RibbonAppButton::menu-indicator { image: none; width: 0; }
QFrame#RibbonSeparator { color: #c5d5ea; }
)";
} // namespace

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QFrame(parent), caption_(caption)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 2, 4, 1);
    v->setSpacing(1);
    grid_ = new QGridLayout;
    grid_->setSpacing(1);
    grid_->setContentsMargins(0, 0, 0, 0);
    v->addLayout(grid_, 1);
    auto* cap = new QLabel(caption, this);
    cap->setObjectName(QStringLiteral("RibbonGroupCaption"));
    cap->setAlignment(Qt::AlignCenter);
    v->addWidget(cap);
}

QToolButton* RibbonGroup::make(const QString& objectName, const QString& caption, const QIcon& icon, bool large)
{
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setText(caption);
    b->setToolTip(caption);
    const int side = large ? 32 : 16;
    QPixmap pm = icon.pixmap(side, side);
    // Small pictures are brought to the button's size so that captions line up.
    if (!pm.isNull() && pm.width() < side && pm.height() < side)
        pm = pm.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    b->setIcon(pm.isNull() ? icon : QIcon(pm));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    if (large) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setMinimumWidth(std::max(56, b->fontMetrics().horizontalAdvance(caption) + 14));
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(16, 16));
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    return b;
}

QToolButton* RibbonGroup::addLargeButton(const QString& objectName, const QString& caption, const QIcon& icon)
{
    QToolButton* b = make(objectName, caption, icon, true);
    if (smallRow_ > 0) { ++column_; smallRow_ = 0; }
    grid_->addWidget(b, 0, column_++, 3, 1);
    return b;
}

QToolButton* RibbonGroup::addSmallButton(const QString& objectName, const QString& caption, const QIcon& icon)
{
    QToolButton* b = make(objectName, caption, icon, false);
    grid_->addWidget(b, smallRow_, column_, 1, 1, Qt::AlignLeft);
    if (++smallRow_ == 3) { smallRow_ = 0; ++column_; }
    return b;
}

QToolButton* RibbonGroup::addDropDownButton(const QString& objectName, const QString& caption, QMenu* menu,
                                            const QIcon& icon, bool large)
{
    QToolButton* b = large ? addLargeButton(objectName, caption, icon) : addSmallButton(objectName, caption, icon);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
    if (large) b->setMinimumWidth(b->minimumWidth() + 8);
    return b;
}

RibbonPage::RibbonPage(QWidget* parent) : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(2, 2, 2, 0);
    row_->setSpacing(2);
    row_->addStretch(1);
}

RibbonGroup* RibbonPage::addGroup(const QString& caption)
{
    const int at = row_->count() - 1; // before the stretch
    if (!groups_.isEmpty()) {
        auto* sep = new QFrame(this);
        sep->setObjectName(QStringLiteral("RibbonSeparator"));
        sep->setFrameShape(QFrame::VLine);
        sep->setFrameShadow(QFrame::Plain);
        row_->insertWidget(at, sep);
    }
    auto* g = new RibbonGroup(caption, this);
    row_->insertWidget(row_->count() - 1, g);
    groups_ << g;
    return g;
}

Ribbon::Ribbon(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(kRibbonStyle));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    top->setContentsMargins(0, 0, 0, 0);
    appButton_ = new QToolButton(this);
    appButton_->setObjectName(QStringLiteral("RibbonAppButton"));
    appButton_->setText(QStringLiteral("系统"));
    appButton_->setPopupMode(QToolButton::InstantPopup);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("RibbonTabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    top->addWidget(appButton_);
    top->addWidget(tabs_);
    top->addStretch(1);
    v->addLayout(top);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("RibbonPages"));
    stack_->setFixedHeight(96);
    v->addWidget(stack_);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0) stack_->setCurrentIndex(i);
        Q_EMIT currentPageChanged(i);
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

RibbonPage* Ribbon::addPage(const QString& caption)
{
    auto* p = new RibbonPage(stack_);
    stack_->addWidget(p);
    tabs_->addTab(caption);
    return p;
}

int Ribbon::pageCount() const { return stack_->count(); }
RibbonPage* Ribbon::page(int i) const { return qobject_cast<RibbonPage*>(stack_->widget(i)); }
QString Ribbon::pageCaption(int i) const { return tabs_->tabText(i); }
int Ribbon::currentPage() const { return tabs_->currentIndex(); }
void Ribbon::setCurrentPage(int i) { tabs_->setCurrentIndex(i); }

void Ribbon::setApplicationMenu(QMenu* menu) { appButton_->setMenu(menu); }
void Ribbon::setApplicationButtonText(const QString& t) { appButton_->setText(t); }

QToolButton* Ribbon::button(const QString& objectName) const
{
    return findChild<QToolButton*>(objectName);
}

} // namespace vrn
