/*
 * Keeps named labels on a status bar and reports mouse releases on them through panelClicked. One
 * event filter serves the bar and its labels: a resize of the bar recomputes the widths, a release
 * on a label emits that label's object name. Panels and fractions are matched by position, so
 * panels must be added in the order of the fractions.
 */
#include "platform/widgets/statuspanels.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>

namespace vrn {

StatusPanels::StatusPanels(QStatusBar* bar) : QObject(bar), bar_(bar)
{
    bar_->installEventFilter(this);
    bar_->setSizeGripEnabled(false);
}

QLabel* StatusPanels::addPanel(const QString& name, const QString& text)
{
    auto* l = new QLabel(text, bar_);
    l->setObjectName(name);
    l->setCursor(Qt::PointingHandCursor);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setContentsMargins(4, 0, 4, 0);
    l->setMinimumWidth(1);
    // Ignored keeps the text's length out of the layout, so a long text cannot widen the bar.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->installEventFilter(this);
    bar_->addWidget(l);
    panels_ << l;
    applyWidths();
    return l;
}

QLabel* StatusPanels::panel(const QString& name) const
{
    for (QLabel* l : panels_)
        if (l->objectName() == name) return l;
    return nullptr;
}

void StatusPanels::setText(const QString& name, const QString& text)
{
    if (QLabel* l = panel(name)) {
        l->setText(text);
        // The panel may be narrower than its text; the tooltip still shows it whole.
        l->setToolTip(text);
    }
}

QString StatusPanels::text(const QString& name) const
{
    QLabel* l = panel(name);
    return l ? l->text() : QString();
}

void StatusPanels::setWidthFractions(const QList<double>& f)
{
    fractions_ = f;
    applyWidths();
}

QList<int> StatusPanels::widthsFor(int outer) const
{
    QList<int> w;
    for (double f : fractions_) w << int(outer * f);
    return w;
}

void StatusPanels::applyWidths()
{
    const QList<int> w = widthsFor(bar_->width());
    // A maximum only: a fixed width would raise the bar's minimum and widen the window
    // on every resize.
    for (int i = 0; i < panels_.size() && i < w.size(); ++i) {
        panels_[i]->setMinimumWidth(0);
        // A bar 800 wide with a fraction of 0.25 gives 200, so a maximum of 196; a fraction of 0
        // still leaves 1.
        panels_[i]->setMaximumWidth(std::max(1, w[i] - 4));
    }
}

bool StatusPanels::eventFilter(QObject* o, QEvent* e)
{
    if (o == bar_ && e->type() == QEvent::Resize) applyWidths();
    if (e->type() == QEvent::MouseButtonRelease)
        if (auto* l = qobject_cast<QLabel*>(o); l && panels_.contains(l)) Q_EMIT panelClicked(l->objectName());
    return QObject::eventFilter(o, e);
}

} // namespace vrn
