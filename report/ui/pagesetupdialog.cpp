/*
 * Lets the user edit one page's paper size, orientation and margins in millimetres, with helpers
 * that build and size such dialogs. The constructor fills the boxes from a PageGeometry and ties
 * them together: a paper name sets width and height, an edited width or height picks the matching
 * name, and a change of orientation swaps the two. OK runs accept(), where showProblem() reads the
 * boxes back through geometry() and keeps the dialog open while they cannot be used.
 */
#include "report/ui/pagesetupdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace report {

namespace {
// Sizes are upright, in mm. The combo box lists these rows in this order and the custom entry
// after them, so a combo index is also an index here.
struct Paper { const char* name; double w, h; int code; };
const Paper kPapers[] = {{"A4", 210, 297, 9}, {"A5", 148, 210, 11}, {"A6", 105, 148, 70}, {"Letter", 215.9, 279.4, 1}};
} // namespace

QDoubleSpinBox* mmSpinBox(QWidget* parent, double v, double max)
{
    auto* b = new QDoubleSpinBox(parent);
    // Range and decimals come before the value, which is clamped and rounded to them: 2500 with a
    // max of 2000 becomes 2000.
    b->setRange(0, max);
    b->setDecimals(1);
    b->setSuffix(QStringLiteral(" mm"));
    b->setValue(v);
    return b;
}

QDialogButtonBox* okCancelButtons(QDialog* d)
{
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    bb->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    bb->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(bb, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(bb, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return bb;
}

void fitToContents(QDialog* d, QFormLayout* form)
{
    // A printer's or paper's name of some thirty characters.
    const int field = 30 * QFontMetrics(d->font()).averageCharWidth();
    for (int r = 0; r < form->rowCount(); ++r)
        if (QLayoutItem* it = form->itemAt(r, QFormLayout::FieldRole); it && it->widget())
            it->widget()->setMinimumWidth(std::max(field, it->widget()->minimumSizeHint().width()));
    QFont bold = d->font();
    bold.setBold(true);
    // The window icon and the three buttons of the title bar, each about as wide as the bar is high.
    const int bar = QFontMetrics(bold).height() + 10;
    // A bold font 16 pixels high gives a bar of 26, so 156 pixels are kept beside the title's
    // text.
    const int title = QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 6 * bar;
    // The minimum widths set above must reach the layout before its minimum size is read.
    d->layout()->activate();
    d->setMinimumWidth(std::max(d->layout()->minimumSize().width(), title));
    d->resize(std::max(d->minimumWidth(), d->sizeHint().width()), d->sizeHint().height());
}

PageSetupDialog::PageSetupDialog(QWidget* parent, const PageGeometry& g) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("页面设置"));
    auto* outer = new QVBoxLayout(this);
    form_ = new QFormLayout;
    outer->addLayout(form_);
    paper_ = new QComboBox(this);
    for (const Paper& pp : kPapers)
        paper_->addItem(QString::fromLatin1(pp.name));
    paper_->addItem(QStringLiteral("自定义"));
    width_ = mmSpinBox(this, g.paperMm.width());
    height_ = mmSpinBox(this, g.paperMm.height());
    orientation_ = new QComboBox(this);
    orientation_->addItems({QStringLiteral("纵向"), QStringLiteral("横向")});
    orientation_->setCurrentIndex(g.landscape ? 1 : 0);
    left_ = mmSpinBox(this, g.marginsMm.left(), 500);
    right_ = mmSpinBox(this, g.marginsMm.right(), 500);
    top_ = mmSpinBox(this, g.marginsMm.top(), 500);
    bottom_ = mmSpinBox(this, g.marginsMm.bottom(), 500);
    // Finds the paper within 0.5 mm of both values, either way up: 297 x 210 still gives A4.
    // Without a match the last entry, custom, is chosen.
    auto pick = [this] {
        const double w = width_->value(), h = height_->value();
        int idx = paper_->count() - 1;
        for (int i = 0; i < int(std::size(kPapers)); ++i)
            if ((std::abs(kPapers[i].w - w) < 0.5 && std::abs(kPapers[i].h - h) < 0.5)
                || (std::abs(kPapers[i].w - h) < 0.5 && std::abs(kPapers[i].h - w) < 0.5))
                idx = i;
        // Unblocked, the new index would run the handler below and overwrite what the user is
        // typing with the table's size.
        QSignalBlocker blk(paper_);
        paper_->setCurrentIndex(idx);
    };
    pick();
    // Custom lies past the table and leaves the size alone. Going from A4 to A5 passes through 148
    // x 297, where pick shows custom until the height is set too; i is this handler's own copy and
    // does not change with it.
    connect(paper_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0 || i >= int(std::size(kPapers))) return;
        const bool land = orientation_->currentIndex() == 1;
        width_->setValue(land ? kPapers[i].h : kPapers[i].w);
        height_->setValue(land ? kPapers[i].w : kPapers[i].h);
    });
    connect(width_, &QDoubleSpinBox::valueChanged, this, pick);
    connect(height_, &QDoubleSpinBox::valueChanged, this, pick);
    connect(orientation_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Both values are read before either is written, or the swap would lose one. Landscape on
        // 210 x 297 gives 297 x 210; a size already lying that way is left.
        const double w = width_->value(), h = height_->value();
        if ((i == 1) != (w > h)) {
            width_->setValue(h);
            height_->setValue(w);
        }
    });
    form_->addRow(QStringLiteral("纸张"), paper_);
    form_->addRow(QStringLiteral("宽度"), width_);
    form_->addRow(QStringLiteral("高度"), height_);
    form_->addRow(QStringLiteral("方向"), orientation_);
    form_->addRow(QStringLiteral("左边距"), left_);
    form_->addRow(QStringLiteral("右边距"), right_);
    form_->addRow(QStringLiteral("上边距"), top_);
    form_->addRow(QStringLiteral("下边距"), bottom_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setStyleSheet(QStringLiteral("color:#c00000;"));
    error_->setWordWrap(true);
    error_->hide();
    outer->addWidget(error_);
    outer->addWidget(okCancelButtons(this));
    // A reason once shown follows the values: it goes as soon as they fit.
    for (QDoubleSpinBox* b : {width_, height_, left_, right_, top_, bottom_})
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!error_->isHidden())
                showProblem();
        });
}

QDoubleSpinBox* PageSetupDialog::marginBox(Qt::Edge edge) const
{
    switch (edge) {
    case Qt::LeftEdge: return left_;
    case Qt::RightEdge: return right_;
    case Qt::TopEdge: return top_;
    case Qt::BottomEdge: return bottom_;
    }
    return left_;
}

PageGeometry PageSetupDialog::geometry() const
{
    PageGeometry g;
    g.paperMm = QSizeF(width_->value(), height_->value());
    g.landscape = orientation_->currentIndex() == 1;
    // QMarginsF takes left, top, right, bottom, which is not the order of the rows.
    g.marginsMm = QMarginsF(left_->value(), top_->value(), right_->value(), bottom_->value());
    const int idx = paper_->currentIndex();
    g.paperSize = idx >= 0 && idx < int(std::size(kPapers)) ? kPapers[idx].code : 256;
    return g;
}

void PageSetupDialog::showEvent(QShowEvent* e)
{
    fitToContents(this, form_);   // with the rows a caller added
    QDialog::showEvent(e);
}

// isHidden rather than isVisible, so the answer holds even while the dialog is not on screen.
QString PageSetupDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

bool PageSetupDialog::showProblem()
{
    const PageGeometry g = geometry();
    QString why;
    // Margins that just use up the paper are refused as well: 105 + 105 on a width of 210 leaves
    // nothing.
    if (g.paperMm.width() < 1 || g.paperMm.height() < 1)
        why = QStringLiteral("纸张的宽度和高度不能为零。");
    else if (g.marginsMm.left() + g.marginsMm.right() >= g.paperMm.width()
             || g.marginsMm.top() + g.marginsMm.bottom() >= g.paperMm.height())
        why = QStringLiteral("页边距超出了纸张大小，请减小页边距。");
    // Taken before the label changes, as the dialog shrinks only when a line that was showing goes
    // away.
    const bool was = !error_->isHidden();
    error_->setText(why);
    error_->setVisible(!why.isEmpty());
    if (was && why.isEmpty() && layout()) {
        layout()->activate();
        resize(width(), sizeHint().height());   // without the line's room
    }
    return !why.isEmpty();
}

void PageSetupDialog::accept()
{
    if (!showProblem())
        QDialog::accept();
}

} // namespace report
