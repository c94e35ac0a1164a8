#pragma once
// Internals of DataGrid: the views, headers and the cell painter.

#include "platform/widgets/rowpicker.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

namespace vrn {

class DataGrid;

class GridTableView : public PickingView<QTableView> {
    Q_OBJECT
public:
    GridTableView(DataGrid* grid, bool showsNoData, QWidget* parent);
    bool showsNoData;
protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override; // paints the corner cell "序号"
private:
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
protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
private:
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
