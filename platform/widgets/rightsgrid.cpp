#include "platform/widgets/rightsgrid.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

namespace vrn {

void MyDrawGridCell(QPainter* p, const RightsCell& c, const QPalette& pal, const QFont& font)
{
    p->save();
    QFont f = font;
    const int centred = Qt::AlignCenter | Qt::TextSingleLine;
    if (c.row == 0 || c.column == 0) {
        p->fillRect(c.rect, pal.color(QPalette::Button));
        p->setFont(f);
        p->setPen(pal.color(QPalette::ButtonText));
        p->drawText(c.rect, centred, c.text);
    } else if ((c.fixed || c.selected) && c.column > 1) {
        // A selected right keeps the window colour: the tick stays readable.
        p->fillRect(c.rect, pal.color(QPalette::Base));
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::red);
        p->drawText(c.rect, centred, c.text);
    } else if (c.column == 1) {
        p->fillRect(c.rect, pal.color(QPalette::Button));
        f.setBold(false);
        p->setFont(f);
        p->setPen(Qt::black);
        p->drawText(c.rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.text);
    } else {
        p->fillRect(c.rect, pal.color(QPalette::Base));
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::red);
        p->drawText(c.rect, centred, c.text);
    }
    p->restore();
}

void RightsGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    RightsCell c;
    c.column = idx.column();
    c.row = idx.row();
    c.rect = opt.rect;
    c.text = idx.data(Qt::DisplayRole).toString();
    c.selected = opt.state & QStyle::State_Selected;
    MyDrawGridCell(p, c, opt.palette, opt.font);
}

FixedCellsTable::FixedCellsTable(QWidget* parent) : QTableWidget(parent)
{
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    top_ = new QTableView(this);
    left_ = new QTableView(this);
    corner_ = new QTableView(this);
    for (QTableView* v : {top_, left_, corner_}) {
        v->setModel(model());
        v->setSelectionModel(selectionModel());
        v->setFocusPolicy(Qt::NoFocus);
        v->setFrameShape(QFrame::NoFrame);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setHorizontalScrollMode(ScrollPerPixel);
        v->setVerticalScrollMode(ScrollPerPixel);
        v->horizontalHeader()->hide();
        v->verticalHeader()->hide();
        v->setEditTriggers(NoEditTriggers);
        v->viewport()->installEventFilter(this);
        v->hide();
    }
    // The overlays follow the table's sizes, cells, painter and scrolling.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &FixedCellsTable::follow);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, &FixedCellsTable::follow);
    connect(horizontalHeader(), &QHeaderView::sectionCountChanged, this, &FixedCellsTable::follow);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &FixedCellsTable::follow);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, top_->horizontalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(), &QScrollBar::setValue);
}

void FixedCellsTable::setFixedCells(int rows, int columns)
{
    fixedRows_ = std::max(0, rows);
    fixedColumns_ = std::max(0, columns);
    follow();
}

QList<QWidget*> FixedCellsTable::viewports() const { return {viewport(), top_->viewport(), left_->viewport(), corner_->viewport()}; }

QModelIndex FixedCellsTable::cellAt(const QWidget* vp, const QPoint& at) const
{
    for (const QTableView* v : {static_cast<const QTableView*>(this), static_cast<const QTableView*>(top_),
                                static_cast<const QTableView*>(left_), static_cast<const QTableView*>(corner_)})
        if (vp == v->viewport())
            return v->indexAt(at);
    return {};
}

int FixedCellsTable::fixedWidth() const
{
    int w = 0;
    for (int c = 0; c < std::min(fixedColumns_, columnCount()); ++c)
        w += columnWidth(c);
    return w;
}

int FixedCellsTable::fixedHeight() const
{
    int h = 0;
    for (int r = 0; r < std::min(fixedRows_, rowCount()); ++r)
        h += rowHeight(r);
    return h;
}

QRect FixedCellsTable::scrollingRect() const
{
    return viewport()->rect().adjusted(fixedWidth(), fixedHeight(), 0, 0);
}

void FixedCellsTable::follow()
{
    for (QTableView* v : {top_, left_, corner_}) {
        if (v->itemDelegate() != itemDelegate())
            v->setItemDelegate(itemDelegate());
        v->setShowGrid(showGrid());
        v->setGridStyle(gridStyle());
        v->setFont(font());
        v->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        for (int c = 0; c < columnCount(); ++c) {
            v->setColumnWidth(c, columnWidth(c));
            v->setColumnHidden(c, (v == left_ || v == corner_) && c >= fixedColumns_);
        }
        for (int r = 0; r < rowCount(); ++r) {
            v->setRowHeight(r, rowHeight(r));
            v->setRowHidden(r, (v == top_ || v == corner_) && r >= fixedRows_);
        }
    }
    updateGeometries();
}

void FixedCellsTable::updateGeometries()
{
    QTableWidget::updateGeometries();
    if (!top_)
        return;
    const QRect vp = viewport()->geometry();
    const int w = std::min(fixedWidth(), vp.width()), h = std::min(fixedHeight(), vp.height());
    const bool rows = fixedRows_ > 0 && h > 0, columns = fixedColumns_ > 0 && w > 0;
    top_->setVisible(rows);
    left_->setVisible(columns);
    corner_->setVisible(rows && columns);
    top_->setGeometry(vp.x(), vp.y(), vp.width(), h);
    left_->setGeometry(vp.x(), vp.y(), w, vp.height());
    corner_->setGeometry(vp.x(), vp.y(), w, h);
    top_->horizontalScrollBar()->setRange(horizontalScrollBar()->minimum(), horizontalScrollBar()->maximum());
    left_->verticalScrollBar()->setRange(verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
    top_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    left_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    top_->raise();
    left_->raise();
    corner_->raise();
}

void FixedCellsTable::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTableWidget::scrollTo(index, hint);
    if (!index.isValid())
        return;
    // A scrolling cell comes out from under the fixed ones.
    const QRect cell = visualRect(index), room = scrollingRect();
    if (index.column() >= fixedColumns_ && cell.left() < room.left())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (room.left() - cell.left()));
    if (index.row() >= fixedRows_ && cell.top() < room.top())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (room.top() - cell.top()));
}

bool FixedCellsTable::eventFilter(QObject* o, QEvent* e)
{
    // The wheel over a fixed cell scrolls the table. The base class watches its scroll bars too:
    // their wheel stays theirs.
    const bool overlay = o == top_->viewport() || o == left_->viewport() || o == corner_->viewport();
    if (e->type() == QEvent::Wheel && overlay) {
        QCoreApplication::sendEvent(viewport(), e);
        return true;
    }
    return QTableWidget::eventFilter(o, e);
}

} // namespace vrn
