#pragma once
// Internals of DataGrid: the views, headers and the cell painter.

#include "platform/widgets/rowpicker.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vrn {

class DataGrid;

// One part of the grid. The middle part scrolls; the parts beside it lay their
// rows where it lays its own (the same offset, read from it whenever it moves
// or lays out and before they paint), so the bands cannot show different rows.
class GridTableView : public PickingView<QTableView> {
    Q_OBJECT
public:
    GridTableView(DataGrid* grid, bool showsNoData, QWidget* parent);
    bool showsNoData;
    // Down or up to a row: the grid's one vertical position; sideways in this part.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // A part beside the middle one takes the middle one's vertical offset.
    void follow();
    void layoutNow() { executeDelayedItemsLayout(); }
protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    bool onRowBox(const QModelIndex&, const QPoint&) const override { return false; }  // the boxes are in the indicator
    bool eventFilter(QObject* o, QEvent* e) override; // paints the corner cell "序号"
private:
    bool leads() const;
    DataGrid* grid_;
};

// Column headers; in the banded view a caption row for the bands above them.
class BandHeader : public QHeaderView {
    Q_OBJECT
public:
    BandHeader(DataGrid* grid, QWidget* parent);
    QSize sizeHint() const override;
    int headerHeight() const;
protected:
    void paintEvent(QPaintEvent* e) override;
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;
private:
    bool bandRow() const;
    DataGrid* grid_;
};

// The row-number indicator: "序号" above, 1.. in view order, a selected row in maroon bold.
class IndicatorHeader : public QHeaderView {
    Q_OBJECT
public:
    IndicatorHeader(DataGrid* grid, QWidget* parent);
    QSize sizeHint() const override;
    int indicatorWidth() const;
    // The row's box in a section of the indicator.
    static QRect boxRect(const QRect& section);
protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
private:
    bool onBox(int row, const QPoint& p) const;
    DataGrid* grid_;
};

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DataGrid* grid);
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& opt, const QModelIndex& idx) override;
private:
    DataGrid* grid_;
};

} // namespace vrn
