#include "platform/widgets/datagrid.h"
#include "platform/widgets/datagrid_p.h"
#include "platform/widgets/roworderproxy.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <numeric>

namespace vrn {

namespace {

QColor orDefault(const QColor& c, const QColor& fallback) { return c.isValid() ? c : fallback; }

bool truthy(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return v.toBool();
}

const ImageItem* findImageItem(const GridColumn& c, const QVariant& v)
{
    for (const ImageItem& it : c.imageItems) {
        if (it.value == v || (it.value.toString() == v.toString() && v.isValid())) return &it;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- views

GridTableView::GridTableView(DataGrid* grid, bool noData, QWidget* parent)
    : PickingView<QTableView>(parent), showsNoData(noData), grid_(grid) {}

bool GridTableView::leads() const { return this == grid_->views_[1]; }

void GridTableView::follow()
{
    GridTableView* lead = grid_->views_[1];
    if (!lead || lead == this) return;  // (null while the grid builds its parts)
    // Its own bar only mirrors the position (for its own drags and keys); the rows go by the offset.
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() != lead->verticalScrollBar()->value()) {
        const QSignalBlocker quiet(bar);
        bar->setValue(lead->verticalScrollBar()->value());
    }
    QHeaderView* mine = verticalHeader();
    const int offset = lead->verticalHeader()->offset();
    if (mine->offset() != offset) {
        mine->setOffset(offset);
        viewport()->update();
    }
}

void GridTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (!dy) return;
    if (leads()) grid_->alignBands();
    else follow();
}

void GridTableView::updateGeometries()
{
    QTableView::updateGeometries();
    if (leads()) grid_->alignBands();
    else follow();
}

void GridTableView::wheelEvent(QWheelEvent* e)
{
    if (leads() || !grid_->views_[1]) QTableView::wheelEvent(e);
    else grid_->views_[1]->wheelEvent(e);
}

void GridTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model()) return;
    grid_->scrollToRow(index.row(), hint);
    // Sideways as the table view does it, per pixel, in this part only.
    if (isColumnHidden(index.column())) return;
    QHeaderView* h = horizontalHeader();
    const int pos = h->sectionPosition(index.column()), width = h->sectionSize(index.column());
    const int room = viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    if (hint == PositionAtCenter) bar->setValue(pos - (room - width) / 2);
    else if (pos < h->offset() || width > room) bar->setValue(pos);
    else if (pos - h->offset() + width > room) bar->setValue(pos - room + width);
}

void GridTableView::paintEvent(QPaintEvent* e)
{
    follow();
    QTableView::paintEvent(e);
    if (showsNoData && model() && model()->rowCount() == 0 && !grid_->noDataText().isEmpty()) {
        QPainter p(viewport());
        p.setFont(grid_->gridStyle().font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   grid_->noDataText());
    }
}

void GridTableView::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    if (grid_->fitWidth_ && this == grid_->view(DataGrid::Part::Middle)) grid_->fitMiddleColumns();
}

bool GridTableView::eventFilter(QObject* o, QEvent* e)
{
    if (!qobject_cast<QAbstractButton*>(o)) return QTableView::eventFilter(o, e);
    if (e->type() == QEvent::Paint) {
        auto* w = static_cast<QWidget*>(o);
        QPainter p(w);
        const GridStyle& s = grid_->gridStyle();
        QRect r = w->rect();
        p.fillRect(r, orDefault(s.header.background, palette().color(QPalette::Button)));
        p.setPen(s.gridLine.darker(115));
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        QRect tr = r.adjusted(3, 1, -2, -1);
        if (grid_->rowCheckBoxes()) {
            // The header box: ticked when every row is, half when some are.
            const int ticked = grid_->selectedRows().size();
            QStyleOptionButton b;
            b.rect = QRect(r.left() + 3, r.center().y() - 7, 14, 14);
            b.state = QStyle::State_Enabled |
                      (ticked == 0 ? QStyle::State_Off
                                   : ticked == grid_->rowCount() ? QStyle::State_On : QStyle::State_NoChange);
            w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &b, &p, w);
            tr.setLeft(tr.left() + 20);
        }
        p.setFont(s.font);
        p.setPen(orDefault(s.header.text, palette().color(QPalette::WindowText)));
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("序号"));
        return true;
    }
    if (grid_->rowCheckBoxes()) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) grid_->setAllRowsSelected(!grid_->allRowsSelected());
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            break;
        }
    }
    return QTableView::eventFilter(o, e);
}

// ---------------------------------------------------------------- headers

BandHeader::BandHeader(DataGrid* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), grid_(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

bool BandHeader::bandRow() const
{
    return grid_->viewKind() == DataGrid::ViewKind::Banded && grid_->bandHeadersVisible() && !grid_->bands().isEmpty();
}

int BandHeader::headerHeight() const
{
    QFontMetrics fm(grid_->gridStyle().font);
    const int one = fm.height() + 8;
    return bandRow() ? 2 * one : one;
}

QSize BandHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(headerHeight());
    return s;
}

void BandHeader::paintSection(QPainter* p, const QRect& rect0, int logical) const
{
    const GridStyle& s = grid_->gridStyle();
    QRect rect = rect0;
    if (bandRow()) rect.setTop(rect.top() + rect.height() / 2);
    const GridColumn* c = grid_->columnFor(logical);
    const CellStyle cs = c && c->headerStyle ? *c->headerStyle : s.header;
    p->save();
    p->fillRect(rect, orDefault(cs.background, palette().color(QPalette::Button)));
    p->setPen(s.gridLine.darker(115));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont f = s.font;
    f.setBold(cs.bold);
    p->setFont(f);
    p->setPen(orDefault(cs.text, palette().color(QPalette::WindowText)));
    QString text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
    QRect tr = rect.adjusted(4, 0, -4, 0);
    if (isSortIndicatorShown() && sortIndicatorSection() == logical) {
        // A small arrow at the right edge.
        const int a = 4, cx = rect.right() - 9, cy = rect.center().y();
        QPolygon tri;
        if (sortIndicatorOrder() == Qt::AscendingOrder)
            tri << QPoint(cx - a, cy + a / 2) << QPoint(cx + a, cy + a / 2) << QPoint(cx, cy - a / 2 - 1);
        else
            tri << QPoint(cx - a, cy - a / 2) << QPoint(cx + a, cy - a / 2) << QPoint(cx, cy + a / 2 + 1);
        p->setBrush(QColor(0x60, 0x60, 0x60));
        p->setPen(Qt::NoPen);
        p->drawPolygon(tri);
        p->setPen(orDefault(cs.text, palette().color(QPalette::WindowText)));
        tr.setRight(tr.right() - 12);
    }
    p->drawText(tr, Qt::AlignCenter, QFontMetrics(f).elidedText(text, Qt::ElideRight, tr.width()));
    p->restore();
}

void BandHeader::paintEvent(QPaintEvent* e)
{
    QHeaderView::paintEvent(e);
    if (!bandRow()) return;
    QPainter p(viewport());
    const GridStyle& s = grid_->gridStyle();
    const int h = height() / 2;
    const QList<GridBand> bands = grid_->bands();
    for (int b = 0; b < bands.size(); ++b) {
        if (!bands[b].visible) continue;
        int left = INT_MAX, right = INT_MIN;
        for (int c = 0; c < count(); ++c) {
            if (isSectionHidden(c) || grid_->bandOf(c) != b) continue;
            const int x = sectionViewportPosition(c);
            left = std::min(left, x);
            right = std::max(right, x + sectionSize(c));
        }
        if (left >= right) continue;
        const QRect r(left, 0, right - left, h);
        const CellStyle cs = bands[b].style ? *bands[b].style : s.headerBand;
        p.fillRect(r, orDefault(cs.background, palette().color(QPalette::Button).darker(103)));
        p.setPen(s.gridLine.darker(115));
        p.drawLine(r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        QFont f = s.font;
        f.setBold(cs.bold);
        p.setFont(f);
        p.setPen(orDefault(cs.text, palette().color(QPalette::WindowText)));
        p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                   QFontMetrics(f).elidedText(bands[b].caption, Qt::ElideRight, r.width() - 8));
    }
}

IndicatorHeader::IndicatorHeader(DataGrid* grid, QWidget* parent) : QHeaderView(Qt::Vertical, parent), grid_(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
}

int IndicatorHeader::indicatorWidth() const
{
    QFontMetrics fm(grid_->gridStyle().font);
    const int rows = model() ? model()->rowCount() : 0;
    const int digits = QString::number(std::max(rows, 1)).size();
    int w = std::max(fm.horizontalAdvance(QStringLiteral("序号")), fm.horizontalAdvance(QString(digits, QLatin1Char('8'))));
    w += 10;
    if (grid_->rowCheckBoxes()) w += 20;
    return w;
}

QRect IndicatorHeader::boxRect(const QRect& section)
{
    const QRect r = section.adjusted(1, 1, -1, -1);
    return QRect(r.left() + 2, r.center().y() - 7, 14, 14);
}

bool IndicatorHeader::onBox(int row, const QPoint& p) const
{
    if (!grid_->rowCheckBoxes() || row < 0) return false;
    // The box's strip of the row, a little wider than the box: an aimed click lands.
    const QRect section(0, sectionViewportPosition(row), width(), sectionSize(row));
    const QRect box = boxRect(section);
    return p.x() <= box.right() + 3 && section.contains(p);
}

QSize IndicatorHeader::sizeHint() const
{
    return QSize(indicatorWidth(), grid_->rowHeight());
}

void IndicatorHeader::paintSection(QPainter* p, const QRect& rect, int logical) const
{
    const GridStyle& s = grid_->gridStyle();
    const bool selected = grid_->selectionModel() && grid_->selectionModel()->isRowSelected(logical, {});
    p->save();
    p->fillRect(rect, orDefault(s.header.background, palette().color(QPalette::Button)));
    p->setPen(s.gridLine.darker(115));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    QRect r = rect.adjusted(1, 1, -1, -1);
    if (grid_->rowCheckBoxes()) {
        QStyleOptionButton o;
        o.rect = boxRect(rect);
        o.state = QStyle::State_Enabled | (selected ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, p, this);
        r.setLeft(r.left() + 20);
    }
    QFont f = s.font;
    const CellStyle& cs = selected ? s.indicatorSelected : s.header;
    f.setBold(cs.bold);
    p->setFont(f);
    p->setPen(orDefault(cs.text, palette().color(QPalette::WindowText)));
    // The proxy numbers rows by their position in the view.
    const QString number = model() ? model()->headerData(logical, Qt::Vertical).toString() : QString();
    p->drawText(r.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, number);
    if (logical == grid_->currentRow()) {
        // The focused row's mark at the indicator's edge.
        const int cy = r.center().y(), x = r.right() - 2;
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(s.focusLine);
        p->drawPolygon(QPolygon{QPoint(x - 5, cy - 5), QPoint(x, cy), QPoint(x - 5, cy + 5)});
    }
    p->restore();
}

// A click on a row's box ticks or unticks it (when it is let go); on its number it picks the row as a click on a cell does.
void IndicatorHeader::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const int row = logicalIndexAt(at);
    if (row < 0) {
        QHeaderView::mousePressEvent(e);
        return;
    }
    grid_->view(DataGrid::Part::Middle)->setFocus(Qt::MouseFocusReason);
    grid_->rowPicker()->press(row, e->button(), e->modifiers(), onBox(row, at));
}

void IndicatorHeader::mouseMoveEvent(QMouseEvent* e)
{
    const int row = logicalIndexAt(e->position().toPoint());
    if ((e->buttons() & Qt::LeftButton) && row >= 0)
        grid_->rowPicker()->dragTo(row, e->modifiers());
}

void IndicatorHeader::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const int row = logicalIndexAt(at);
    if (!grid_->rowPicker()->release(row, e->button(), e->modifiers(), onBox(row, at)))
        QHeaderView::mouseReleaseEvent(e);
}

void IndicatorHeader::mouseDoubleClickEvent(QMouseEvent* e)
{
    // On a box a double click is a press like the first.
    const QPoint at = e->position().toPoint();
    const int row = logicalIndexAt(at);
    if (e->button() == Qt::LeftButton && onBox(row, at))
        grid_->rowPicker()->press(row, e->button(), e->modifiers(), true);
    else
        QHeaderView::mouseDoubleClickEvent(e);
}

// ---------------------------------------------------------------- delegate

GridDelegate::GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& idx) const
{
    const GridColumn* c = grid_->columnFor(idx.column());
    return QSize(c ? c->width : 100, grid_->rowHeight());
}

void GridDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    const GridStyle& s = grid_->gridStyle();
    const GridColumn* c = grid_->columnFor(idx.column());
    const bool selected = opt.state & QStyle::State_Selected;
    const CellStyle& cs = selected ? s.selection : (idx.row() % 2 ? s.contentOdd : s.contentEven);
    const QRect rect = opt.rect;
    p->fillRect(rect, orDefault(cs.background, orDefault(s.content.background, Qt::white)));
    // The grid lines as one-pixel fills: the raster engine fills spans far faster than it draws lines.
    p->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), s.gridLine);
    p->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), s.gridLine);
    const QRect inner = rect.adjusted(4, 1, -4, -1);
    const ColumnKind kind = c ? c->kind : ColumnKind::Text;
    const QColor textColor = orDefault(cs.text, orDefault(s.content.text, Qt::black));
    auto drawText = [&](const QString& t, Qt::Alignment defAlign, const QRect& r) {
        if (t.isEmpty()) return;
        QFont f = s.font;
        f.setBold(cs.bold);
        p->setFont(f);
        p->setPen(textColor);
        const Qt::Alignment a = (c && c->alignment) ? c->alignment : defAlign;
        const QFontMetrics fm(f);
        // Most cells fit: no glyph is wider than the font's widest, so a text that fits
        // by that measure is drawn as it is, laid out once instead of twice.
        const bool fits = qsizetype(fm.maxWidth()) * t.size() <= r.width();
        p->drawText(r, int(a | Qt::AlignVCenter), fits ? t : fm.elidedText(t, Qt::ElideRight, r.width()));
    };
    switch (kind) {
    case ColumnKind::CheckBox: {
        QStyleOptionButton o;
        o.rect = QRect(rect.center().x() - 7, rect.center().y() - 7, 14, 14);
        o.state = QStyle::State_Enabled | (truthy(idx.data(Qt::EditRole)) ? QStyle::State_On : QStyle::State_Off);
        QWidget* w = const_cast<QWidget*>(opt.widget);
        (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, p, w);
        break;
    }
    case ColumnKind::Image: {
        const QVariant v = idx.data(Qt::EditRole);
        int image = -1;
        QString text;
        if (c && !c->imageItems.isEmpty()) {
            if (const ImageItem* it = findImageItem(*c, v)) {
                image = it->image;
                if (c->showDescription) text = it->description;
            }
        } else if (v.isValid() && !v.isNull()) {
            bool ok = false;
            image = v.toInt(&ok);
            if (!ok) image = -1;
        }
        const QList<QPixmap>& imgs = grid_->imageList();
        QRect tr = inner;
        if (image >= 0 && image < imgs.size()) {
            const QPixmap& pm = imgs[image];
            const QSize sz = pm.size().scaled(inner.size().boundedTo(pm.size()), Qt::KeepAspectRatio);
            QRect ir(QPoint(0, 0), sz);
            if (text.isEmpty()) ir.moveCenter(inner.center());
            else { ir.moveLeft(inner.left()); ir.moveTop(inner.center().y() - sz.height() / 2); tr.setLeft(ir.right() + 4); }
            p->drawPixmap(ir, pm);
        }
        drawText(text, Qt::AlignLeft, tr);
        break;
    }
    case ColumnKind::Picture: {
        const QVariant v = idx.data(Qt::EditRole);
        QPixmap pm;
        if (v.canConvert<QPixmap>() && v.typeId() == QMetaType::QPixmap) pm = v.value<QPixmap>();
        else if (v.typeId() == QMetaType::QImage) pm = QPixmap::fromImage(v.value<QImage>());
        else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            if (!b.isEmpty()) {
                const QString key = QStringLiteral("vrngrid:%1:%2").arg(qHash(b)).arg(b.size());
                if (!QPixmapCache::find(key, &pm)) {
                    pm.loadFromData(b);
                    QPixmapCache::insert(key, pm);
                }
            }
        }
        if (!pm.isNull()) {
            const QSize sz = pm.size().scaled(inner.size(), Qt::KeepAspectRatio);
            QRect ir(QPoint(0, 0), sz);
            ir.moveCenter(inner.center());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawPixmap(ir, pm);
        }
        break;
    }
    case ColumnKind::Number:
        drawText(grid_->displayText(idx.row(), idx.column()), Qt::AlignRight, inner);
        break;
    default:
        drawText(grid_->displayText(idx.row(), idx.column()), Qt::AlignLeft, inner);
        break;
    }
    // The focused row (the one 修改 and the other single-row commands act on) is
    // framed, ticked or not, so that it shows when nothing is ticked.
    if (idx.row() == grid_->currentRow()) {
        p->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), s.focusLine);
        p->fillRect(QRect(rect.left(), rect.bottom() - 1, rect.width(), 1), s.focusLine);
    }
}

bool GridDelegate::editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& opt, const QModelIndex& idx)
{
    const GridColumn* c = grid_->columnFor(idx.column());
    if (c && c->kind == ColumnKind::CheckBox) {
        if (!(idx.flags() & Qt::ItemIsEditable) || c->readOnly) return false;
        if (e->type() == QEvent::MouseButtonRelease || (e->type() == QEvent::KeyPress &&
                                                        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space)) {
            m->setData(idx, !truthy(idx.data(Qt::EditRole)), Qt::EditRole);
            return true;
        }
        return e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseButtonPress;
    }
    return QStyledItemDelegate::editorEvent(e, m, opt, idx);
}

// ---------------------------------------------------------------- grid

DataGrid::DataGrid(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    style_ = defaultGridStyle();
    noDataText_ = defaultNoDataText();
    proxy_ = new RowOrderProxy(this);
    selection_ = new QItemSelectionModel(proxy_, this);
    picker_ = new RowPicker(selection_, this);
    picker_->setIndexOfRow([this](int r) {
        const QList<int> cols = visibleColumnsInOrder();
        return proxy_->index(r, cols.isEmpty() ? 0 : cols.first());
    });
    delegate_ = new GridDelegate(this);

    auto* lay = new QGridLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        auto* v = new GridTableView(this, i == 1, this);
        v->setHorizontalHeader(new BandHeader(this, v));
        v->setVerticalHeader(new IndicatorHeader(this, v));
        v->setFrameShape(QFrame::NoFrame);
        v->setShowGrid(false);
        v->setWordWrap(false);
        v->setItemDelegate(delegate_);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        v->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        v->horizontalHeader()->setSectionsMovable(true);
        v->horizontalHeader()->setSortIndicatorShown(false);
        v->horizontalHeader()->setMinimumSectionSize(8);
        v->setCornerButtonEnabled(false);
        if (i != 0) v->verticalHeader()->hide();
        v->setModel(proxy_);
        v->setSelectionModel(selection_);
        v->setRowPicker(picker_);
        views_[i] = v;
        const Part part = Part(i);
        connect(v->horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::onSectionClicked);
        connect(v->horizontalHeader(), &QHeaderView::sectionMoved, this, [this, part] { onSectionMoved(part); });
        connect(v->horizontalHeader(), &QHeaderView::sectionResized, this,
                [this, part](int logical, int, int n) { onSectionResized(part, logical, n); });
        // A part beside the middle one moved by itself (a drag past its edge): the middle one moves.
        // Not when its range is not the middle one's yet: that value is only its stale layout clamped.
        if (i != 1)
            connect(v->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, v](int value) {
                QScrollBar* lead = views_[1]->verticalScrollBar();
                if (v->verticalScrollBar()->maximum() == lead->maximum()) lead->setValue(value);
            });
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
            if (i.isValid()) Q_EMIT rowDoubleClicked(i.row());
        });
        lay->addWidget(v, 0, i);
    }
    // The corner cell of the indicator says "序号".
    if (auto* corner = views_[0]->findChild<QAbstractButton*>())
        corner->installEventFilter(views_[0]);
    views_[0]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    views_[2]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    views_[0]->horizontalHeader()->setStretchLastSection(false);

    // The vertical bar sits beside the rows, below the column headers.
    vbarBox_ = new QWidget(this);
    auto* vbox = new QVBoxLayout(vbarBox_);
    vbox->setContentsMargins(0, 0, 0, 0);
    vbox->setSpacing(0);
    vbar_ = new QScrollBar(Qt::Vertical, vbarBox_);
    vbox->addWidget(vbar_);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    lay->addWidget(vbarBox_, 0, 3);
    lay->addWidget(hbar_, 1, 1);
    lay->setColumnStretch(1, 1);
    QScrollBar* mv = views_[1]->verticalScrollBar();
    connect(mv, &QScrollBar::rangeChanged, this, [this](int lo, int hi) {
        vbar_->setRange(lo, hi);
        vbar_->setPageStep(views_[1]->verticalScrollBar()->pageStep());
        vbarBox_->setVisible(hi > lo);
    });
    connect(mv, &QScrollBar::valueChanged, vbar_, &QScrollBar::setValue);
    connect(vbar_, &QScrollBar::valueChanged, mv, &QScrollBar::setValue);
    QScrollBar* mh = views_[1]->horizontalScrollBar();
    connect(mh, &QScrollBar::rangeChanged, this, [this](int lo, int hi) {
        hbar_->setRange(lo, hi);
        hbar_->setPageStep(views_[1]->horizontalScrollBar()->pageStep());
        hbar_->setSingleStep(20);
        hbar_->setVisible(hi > lo);
    });
    connect(mh, &QScrollBar::valueChanged, hbar_, &QScrollBar::setValue);
    connect(hbar_, &QScrollBar::valueChanged, mh, &QScrollBar::setValue);
    vbarBox_->hide();
    hbar_->hide();

    connect(selection_, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur, const QModelIndex& prev) {
        // The frame and the mark move with the focus: both rows repaint in every part.
        for (const QModelIndex& i : {prev, cur}) {
            if (!i.isValid()) continue;
            for (GridTableView* v : views_) {
                const int y = v->rowViewportPosition(i.row());
                v->viewport()->update(QRect(0, y, v->viewport()->width(), v->rowHeight(i.row())));
            }
            views_[0]->verticalHeader()->viewport()->update();
        }
        Q_EMIT currentRowChanged(cur.isValid() ? cur.row() : -1);
    });
    // The indicator repaints the numbers of rows whose selection changed.
    connect(selection_, &QItemSelectionModel::selectionChanged, views_[0]->verticalHeader()->viewport(),
            qOverload<>(&QWidget::update));
    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
        if (auto* corner = views_[0]->findChild<QAbstractButton*>()) corner->update();
    });
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
        rebindColumns();
        applyLayout();
        sortColumn_ = -1;
        updateSortIndicators();
    });
    connect(proxy_, &QAbstractItemModel::columnsInserted, this, [this] { rebindColumns(); applyLayout(); });
    connect(proxy_, &QAbstractItemModel::columnsRemoved, this, [this] { rebindColumns(); applyLayout(); });
    connect(proxy_, &QAbstractItemModel::rowsInserted, this, &DataGrid::updateFixedWidths);
    connect(proxy_, &QAbstractItemModel::rowsRemoved, this, &DataGrid::updateFixedWidths);
    connect(proxy_, &RowOrderProxy::orderDropped, this, [this] { sortColumn_ = -1; updateSortIndicators(); });
    applyStyle();
    applyLayout();
}

DataGrid::~DataGrid()
{
    // A model among the grid's children goes after its views: it must not reach back.
    if (model_)
        disconnect(model_, &QObject::destroyed, this, nullptr);
    // The views ask the grid for its style while they go; let them go while it still has one.
    for (GridTableView*& v : views_) {
        delete v;
        v = nullptr;
    }
}

void DataGrid::setModel(QAbstractItemModel* m)
{
    if (model_)
        disconnect(model_, &QObject::destroyed, this, nullptr);
    model_ = m;
    proxy_->setSourceModel(m);
    // A model that goes first leaves the grid as an empty one would: no rows, no
    // columns bound. The reset reaches the views and the grid, nothing outside.
    if (m)
        connect(m, &QObject::destroyed, this, [this] { proxy_->setSourceModel(nullptr); });
}

QAbstractItemModel* DataGrid::model() const { return model_; }

void DataGrid::setFieldResolver(std::function<int(const QString&)> r)
{
    resolver_ = std::move(r);
    rebindColumns();
    applyLayout();
}

QTableView* DataGrid::view(Part p) const { return views_[int(p)]; }

QItemSelectionModel* DataGrid::selectionModel() const { return selection_; }

void DataGrid::setViewKind(ViewKind k)
{
    kind_ = k;
    applyLayout();
}

void DataGrid::setBands(const QList<GridBand>& b)
{
    bands_ = b;
    applyLayout();
}

void DataGrid::setBandHeadersVisible(bool on)
{
    bandHeaders_ = on;
    applyLayout();
}

void DataGrid::setColumns(const QList<GridColumn>& cols)
{
    columns_ = cols;
    rebindColumns();
    applyLayout();
}

void DataGrid::clearColumns() { setColumns({}); }

const GridColumn* DataGrid::columnFor(int mc) const
{
    if (mc < 0 || mc >= descOf_.size() || descOf_[mc] < 0) return nullptr;
    return &columns_[descOf_[mc]];
}

int DataGrid::modelColumnOf(const QString& field) const
{
    for (int mc = 0; mc < descOf_.size(); ++mc)
        if (descOf_[mc] >= 0 && columns_[descOf_[mc]].field.compare(field, Qt::CaseInsensitive) == 0) return mc;
    if (!model_) return -1;
    if (resolver_) return resolver_(field);
    for (int mc = 0; mc < model_->columnCount(); ++mc)
        if (model_->headerData(mc, Qt::Horizontal).toString().compare(field, Qt::CaseInsensitive) == 0) return mc;
    return -1;
}

void DataGrid::rebindColumns()
{
    const int n = model_ ? model_->columnCount() : 0;
    descOf_.fill(-1, n);
    proxy_->clearCaptions();
    QHash<QString, int> byName;
    for (int mc = 0; mc < n; ++mc) {
        const QString name = model_->headerData(mc, Qt::Horizontal, Qt::DisplayRole).toString().toLower();
        if (!byName.contains(name)) byName.insert(name, mc);
    }
    for (int i = 0; i < columns_.size(); ++i) {
        const int mc = resolver_ ? resolver_(columns_[i].field) : byName.value(columns_[i].field.toLower(), -1);
        if (mc < 0 || mc >= n || descOf_[mc] >= 0) continue;
        descOf_[mc] = i;
        proxy_->setCaption(mc, columns_[i].caption.isEmpty() ? columns_[i].field : columns_[i].caption);
    }
}

int DataGrid::bandOf(int mc) const
{
    const GridColumn* c = columnFor(mc);
    if (!c || kind_ != ViewKind::Banded) return -1;
    if (c->band >= 0 && c->band < bands_.size()) return c->band;
    // Without a band of its own a column joins the first band of its fixed kind.
    for (int b = 0; b < bands_.size(); ++b)
        if (bands_[b].fixed == c->fixed) return b;
    return -1;
}

DataGrid::Part DataGrid::partOf(const GridColumn& c) const
{
    FixedKind f = c.fixed;
    if (kind_ == ViewKind::Banded && c.band >= 0 && c.band < bands_.size()) f = bands_[c.band].fixed;
    return f == FixedKind::Left ? Part::Left : f == FixedKind::Right ? Part::Right : Part::Middle;
}

void DataGrid::applyLayout()
{
    applying_ = true;
    const int n = proxy_->columnCount();
    for (int i = 0; i < 3; ++i) {
        QHeaderView* h = views_[i]->horizontalHeader();
        // Columns of this part, ordered by band, then configured order.
        QList<int> mine;
        for (int mc = 0; mc < n; ++mc) {
            const GridColumn* c = columnFor(mc);
            const bool show = c && c->visible && int(partOf(*c)) == i &&
                              (bandOf(mc) < 0 || bands_[bandOf(mc)].visible);
            h->setSectionHidden(mc, !show);
            if (show) {
                mine << mc;
                h->resizeSection(mc, std::max(c->width, 8));
            }
        }
        // A table view keeps the column groups of a banded configuration together too.
        auto group = [this](int mc) { return kind_ == ViewKind::Banded ? bandOf(mc) : columnFor(mc)->band; };
        std::stable_sort(mine.begin(), mine.end(), [this, group](int a, int b) {
            const int ba = group(a), bb = group(b);
            if (ba != bb) return ba < bb;
            return columnFor(a)->order < columnFor(b)->order;
        });
        for (int t = 0; t < mine.size(); ++t) {
            const int from = h->visualIndex(mine[t]);
            if (from != t) h->moveSection(from, t);
        }
        h->setFixedHeight(static_cast<BandHeader*>(h)->headerHeight());
        if (i == 1) vbarBox_->layout()->setContentsMargins(0, h->height(), 0, 0);
        h->viewport()->update();
    }
    updateFixedWidths();
    applying_ = false;
    if (fitWidth_) fitMiddleColumns();
}

void DataGrid::setColumnsFitWidth(bool on)
{
    fitWidth_ = on;
    if (on) fitMiddleColumns();
}

void DataGrid::fitMiddleColumns()
{
    QHeaderView* h = views_[1]->horizontalHeader();
    QList<int> shown;
    int configured = 0;
    for (int mc = 0; mc < h->count(); ++mc) {
        const GridColumn* c = columnFor(mc);
        if (!c || h->isSectionHidden(mc)) continue;
        shown << mc;
        configured += std::max(c->width, 8);
    }
    const int room = views_[1]->viewport()->width();
    if (shown.isEmpty() || configured <= 0 || room <= 0) return;
    const bool was = applying_;
    applying_ = true;  // the configured widths stay what they are
    int used = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const int w = i + 1 == shown.size() ? room - used
                                             : std::max(8, int(qint64(std::max(columnFor(shown[i])->width, 8)) * room / configured));
        h->resizeSection(shown[i], std::max(8, w));
        used += w;
    }
    applying_ = was;
}

void DataGrid::updateFixedWidths()
{
    auto* ind = static_cast<IndicatorHeader*>(views_[0]->verticalHeader());
    for (int i : {0, 2}) {
        QHeaderView* h = views_[i]->horizontalHeader();
        int w = 0;
        for (int mc = 0; mc < h->count(); ++mc)
            if (!h->isSectionHidden(mc)) w += h->sectionSize(mc);
        if (i == 0) {
            w += ind->indicatorWidth();
            views_[0]->setFixedWidth(w);
        } else {
            views_[2]->setVisible(w > 0);
            views_[2]->setFixedWidth(std::max(w, 1));
        }
    }
    views_[0]->updateGeometry();
    // Vertical headers keep their size hint; make the view re-read it.
    ind->updateGeometry();
    QMetaObject::invokeMethod(views_[0], "updateGeometries");
}

void DataGrid::applyStyle()
{
    QFontMetrics fm(style_.font);
    rowHeight_ = fm.height() + 8;
    for (GridTableView* v : views_) {
        v->setFont(style_.font);
        v->horizontalHeader()->setFont(style_.font);
        v->verticalHeader()->setFont(style_.font);
        v->verticalHeader()->setDefaultSectionSize(rowHeight_);
        v->verticalHeader()->setMinimumSectionSize(rowHeight_);
        QPalette pal = v->palette();
        pal.setColor(QPalette::Base, orDefault(style_.background.background, Qt::white));
        v->setPalette(pal);
        v->viewport()->update();
    }
    applyLayout();
}

void DataGrid::setGridStyle(const GridStyle& s)
{
    style_ = s;
    applyStyle();
}

void DataGrid::setNoDataText(const QString& t)
{
    noDataText_ = t;
    views_[1]->viewport()->update();
}

void DataGrid::setNumberSettings(const NumberSettings& s)
{
    numbers_ = s;
    for (GridTableView* v : views_) v->viewport()->update();
}

void DataGrid::setImageList(const QList<QPixmap>& images)
{
    images_ = images;
    for (GridTableView* v : views_) v->viewport()->update();
}

void DataGrid::setRowCheckBoxes(bool on)
{
    rowChecks_ = on;
    views_[0]->setCornerButtonEnabled(on);
    updateFixedWidths();
    views_[0]->verticalHeader()->viewport()->update();
    if (auto* corner = views_[0]->findChild<QAbstractButton*>()) corner->update();
}

bool DataGrid::allRowsSelected() const
{
    return rowCount() > 0 && selectedRows().size() == rowCount();
}

void DataGrid::setAllRowsSelected(bool on)
{
    if (proxy_->columnCount() == 0) return;
    picker_->setAll(on);
}

void DataGrid::setColumnsMovable(bool on)
{
    movable_ = on;
    for (GridTableView* v : views_)
        v->horizontalHeader()->setSectionsMovable(on);
}

void DataGrid::setEditable(bool on)
{
    editable_ = on;
    for (GridTableView* v : views_)
        v->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed
                              : QAbstractItemView::NoEditTriggers);
}

int DataGrid::rowCount() const { return proxy_->rowCount(); }
int DataGrid::sourceRow(int r) const { return (r < 0 || r >= rowCount()) ? -1 : proxy_->sourceRow(r); }
int DataGrid::viewRow(int s) const { return (s < 0 || s >= rowCount()) ? -1 : proxy_->proxyRow(s); }

int DataGrid::currentRow() const
{
    const QModelIndex i = selection_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void DataGrid::setCurrentRow(int r)
{
    if (r < 0 || r >= rowCount() || proxy_->columnCount() == 0) return;
    picker_->pick(r, RowPicker::How::Alone);
    scrollToRow(r);
}

void DataGrid::scrollToRow(int r, QAbstractItemView::ScrollHint hint)
{
    if (r < 0 || r >= rowCount()) return;
    GridTableView* lead = views_[1];
    // Its range and offsets as the rows are now, not as its last layout left them.
    lead->layoutNow();
    const QHeaderView* h = lead->verticalHeader();
    const int room = lead->viewport()->height(), height = h->sectionSize(r), y = h->sectionViewportPosition(r);
    int top = h->visualIndex(r);
    if (hint == QAbstractItemView::EnsureVisible) {
        if (y >= 0 && height <= room && y + height <= room) return;
        hint = (y < 0 || height > room) ? QAbstractItemView::PositionAtTop : QAbstractItemView::PositionAtBottom;
    }
    if (hint == QAbstractItemView::PositionAtBottom || hint == QAbstractItemView::PositionAtCenter) {
        // Rows above it while they fit (below it or around it).
        const int limit = hint == QAbstractItemView::PositionAtBottom ? room : room / 2;
        for (int used = height; top > 0; --top) {
            used += h->sectionSize(h->logicalIndex(top - 1));
            if (used > limit) break;
        }
    }
    lead->verticalScrollBar()->setValue(top);
}

void DataGrid::alignBands()
{
    for (GridTableView* v : {views_[0], views_[2]})
        if (v) v->follow();
}

int DataGrid::commandRow() const { return picker_->commandRow(); }

QList<int> DataGrid::selectedRows() const { return picker_->selectedRows(); }

QList<int> DataGrid::selectedSourceRows() const
{
    QList<int> out;
    for (int r : selectedRows()) out << sourceRow(r);
    return out;
}

void DataGrid::setRowSelected(int r, bool on)
{
    if (r < 0 || r >= rowCount() || proxy_->columnCount() == 0) return;
    picker_->setSelected(r, on);
}

void DataGrid::clearSelection() { selection_->clearSelection(); }

void DataGrid::focusFirstRow()
{
    views_[1]->setFocus(Qt::OtherFocusReason);
    if (rowCount() == 0) return;
    scrollToRow(0, QAbstractItemView::PositionAtTop);
    setCurrentRow(0);
}

QList<int> DataGrid::visibleColumnsInOrder() const
{
    QList<int> out;
    for (GridTableView* v : views_) {
        if (v == views_[2] && !v->isVisibleTo(const_cast<DataGrid*>(this)) && v->horizontalHeader()->count() == 0) continue;
        QHeaderView* h = v->horizontalHeader();
        for (int vis = 0; vis < h->count(); ++vis) {
            const int mc = h->logicalIndex(vis);
            if (!h->isSectionHidden(mc)) out << mc;
        }
    }
    return out;
}

QList<GridColumn> DataGrid::columns() const
{
    QList<GridColumn> out = columns_;
    for (int mc = 0; mc < descOf_.size(); ++mc) {
        const int d = descOf_[mc];
        if (d < 0) continue;
        GridColumn& c = out[d];
        QHeaderView* h = views_[int(partOf(c))]->horizontalHeader();
        if (h->isSectionHidden(mc)) continue;
        c.width = h->sectionSize(mc);
        // Position among the shown columns of its band in the same view.
        int pos = 0;
        for (int vis = 0; vis < h->visualIndex(mc); ++vis) {
            const int other = h->logicalIndex(vis);
            if (!h->isSectionHidden(other) && bandOf(other) == bandOf(mc)) ++pos;
        }
        c.order = pos;
    }
    return out;
}

void DataGrid::onSectionMoved(Part p)
{
    if (applying_) return;
    QHeaderView* h = views_[int(p)]->horizontalHeader();
    const QList<GridColumn> now = columns();
    for (int mc = 0; mc < descOf_.size(); ++mc) {
        const int d = descOf_[mc];
        if (d < 0 || h->isSectionHidden(mc) || partOf(columns_[d]) != p) continue;
        if (columns_[d].order != now[d].order) {
            columns_[d].order = now[d].order;
            Q_EMIT columnMoved(columns_[d].field, now[d].order);
        }
    }
    h->viewport()->update();
}

void DataGrid::onSectionResized(Part p, int logical, int newSize)
{
    if (applying_) return;
    if (logical < descOf_.size() && descOf_[logical] >= 0) {
        columns_[descOf_[logical]].width = newSize;
        Q_EMIT columnResized(columns_[descOf_[logical]].field, newSize);
    }
    if (p != Part::Middle) updateFixedWidths();
}

void DataGrid::onSectionClicked(int logical)
{
    if (!sortingEnabled_ || rowChecks_) return;
    const GridColumn* c = columnFor(logical);
    if (!c || c->kind == ColumnKind::Picture) return;
    const Qt::SortOrder o = (sortColumn_ == logical && sortOrder_ == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                                         : Qt::AscendingOrder;
    sortByColumn(logical, o);
}

void DataGrid::sortByColumn(int mc, Qt::SortOrder order)
{
    const int n = rowCount();
    if (!model_ || mc < 0 || mc >= proxy_->columnCount()) return;
    const GridColumn* c = columnFor(mc);
    const ColumnKind kind = c ? c->kind : ColumnKind::Text;
    std::vector<int> idx(n);
    std::iota(idx.begin(), idx.end(), 0);
    auto raw = [&](int r) { return model_->index(r, mc).data(Qt::EditRole); };
    const bool desc = order == Qt::DescendingOrder;
    if (kind == ColumnKind::Number || kind == ColumnKind::CheckBox || kind == ColumnKind::Image ||
        kind == ColumnKind::Date) {
        // Empty cells sort before every value.
        std::vector<double> key(n);
        std::vector<char> has(n);
        for (int r = 0; r < n; ++r) {
            const QVariant v = raw(r);
            bool ok = v.isValid() && !v.isNull();
            double k = 0;
            if (ok) {
                if (kind == ColumnKind::CheckBox) k = truthy(v) ? 1 : 0;
                else if (kind == ColumnKind::Date) {
                    if (v.typeId() == QMetaType::QDate) k = double(v.toDate().toJulianDay()) * 86400.0;
                    else if (v.typeId() == QMetaType::QDateTime) k = double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 + 2440588.0 * 86400.0;
                    else {
                        const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
                        ok = dt.isValid();
                        k = ok ? double(dt.toMSecsSinceEpoch()) / 1000.0 + 2440588.0 * 86400.0 : 0;
                    }
                } else k = v.toDouble(&ok);
            }
            key[r] = k;
            has[r] = ok;
        }
        auto less = [&](int a, int b) {
            if (has[a] != has[b]) return !has[a];
            return has[a] && key[a] < key[b];
        };
        if (desc) std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return less(b, a); });
        else std::stable_sort(idx.begin(), idx.end(), less);
    } else {
        std::vector<QString> key(n);
        for (int r = 0; r < n; ++r) key[r] = model_->index(r, mc).data(Qt::DisplayRole).toString();
        QCollator coll(QLocale(QLocale::Chinese, QLocale::China));
        coll.setNumericMode(true);
        auto less = [&](int a, int b) { return coll.compare(key[a], key[b]) < 0; };
        if (desc) std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return less(b, a); });
        else std::stable_sort(idx.begin(), idx.end(), less);
    }
    proxy_->setRowOrder(std::move(idx));
    sortColumn_ = mc;
    sortOrder_ = order;
    updateSortIndicators();
    Q_EMIT sortChanged(mc, order);
}

void DataGrid::clearSort()
{
    if (proxy_->isSorted()) proxy_->setRowOrder({});
    const bool had = sortColumn_ >= 0;
    sortColumn_ = -1;
    updateSortIndicators();
    if (had) Q_EMIT sortChanged(-1, Qt::AscendingOrder);
}

void DataGrid::updateSortIndicators()
{
    for (GridTableView* v : views_) {
        QHeaderView* h = v->horizontalHeader();
        const bool here = sortColumn_ >= 0 && sortColumn_ < h->count() && !h->isSectionHidden(sortColumn_);
        h->blockSignals(true);
        h->setSortIndicatorShown(here);
        if (here) h->setSortIndicator(sortColumn_, sortOrder_);
        h->blockSignals(false);
        h->viewport()->update();
    }
}

QVariant DataGrid::rawValue(int r, int mc) const
{
    return proxy_->index(r, mc).data(Qt::EditRole);
}

QString DataGrid::numberFormatFor(const GridColumn& c) const
{
    return c.numberKind >= 0 ? MyNumberFormat(c.numberKind, numbers_) : c.displayFormat;
}

bool DataGrid::numberValue(int r, int mc, double* out) const
{
    const QVariant v = rawValue(r, mc);
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok && out) *out = d;
    return ok;
}

QString DataGrid::displayText(int r, int mc) const
{
    const QModelIndex i = proxy_->index(r, mc);
    if (!i.isValid()) return QString();
    const GridColumn* c = columnFor(mc);
    const ColumnKind kind = c ? c->kind : ColumnKind::Text;
    switch (kind) {
    case ColumnKind::Number: {
        double d = 0;
        if (!numberValue(r, mc, &d)) return i.data(Qt::DisplayRole).toString();
        // Decimals arrive as exact texts; format those digits, not the nearest double.
        const QVariant raw = i.data(Qt::EditRole);
        const bool exact = raw.typeId() == QMetaType::QString;
        QString f = numberFormatFor(*c);
        if (f.isEmpty() && c->decimals >= 0)
            f = QStringLiteral("0") + (c->decimals > 0 ? QStringLiteral(".") + QString(c->decimals, QLatin1Char('0')) : QString());
        if (!f.isEmpty()) return exact ? formatFloat(f, raw.toString()) : formatFloat(f, d);
        return i.data(Qt::DisplayRole).toString();
    }
    case ColumnKind::CheckBox:
        return truthy(i.data(Qt::EditRole)) ? QStringLiteral("√") : QString();
    case ColumnKind::Image: {
        if (c->imageItems.isEmpty()) return QString();
        const ImageItem* it = findImageItem(*c, i.data(Qt::EditRole));
        return it ? it->description : QString();
    }
    case ColumnKind::Picture:
        return QString();
    case ColumnKind::Date: {
        const QVariant v = i.data(Qt::EditRole);
        const QString f = c->displayFormat;
        if (v.typeId() == QMetaType::QDate) return v.toDate().toString(f.isEmpty() ? QStringLiteral("yyyy-MM-dd") : f);
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            if (!f.isEmpty()) return dt.toString(f);
            return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                            : dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        return i.data(Qt::DisplayRole).toString();
    }
    default:
        return i.data(Qt::DisplayRole).toString();
    }
}

} // namespace vrn
