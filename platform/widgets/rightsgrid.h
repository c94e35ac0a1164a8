#pragma once
// Painter of the rights grid of the staff editor: row 0 and column 0 are the
// fixed header cells, column 1 the module captions, columns 2.. the operations
// with "√" in a granted cell.

#include <QList>
#include <QStyledItemDelegate>
#include <QTableWidget>

class QPainter;
class QTableView;

namespace vrn {

struct RightsCell {
    int column = 0;
    int row = 0;
    QRect rect;
    QString text;
    bool selected = false;
    bool fixed = false; // a fixed (header) cell of the grid
};

void MyDrawGridCell(QPainter* p, const RightsCell& cell, const QPalette& pal, const QFont& font);

// The same painting for a QTableWidget/QTableView whose row 0 and column 0 are cells.
class RightsGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
};

// A table whose leading rows and columns stay in place, as a grid's fixed cells,
// while the other cells scroll under them (per pixel, so that every cell can be
// brought wholly into the part that scrolls). The fixed cells are views of their
// own over the same model, selection and painter, lying over the table's edges.
class FixedCellsTable : public QTableWidget {
    Q_OBJECT
public:
    explicit FixedCellsTable(QWidget* parent = nullptr);
    void setFixedCells(int rows, int columns);
    int fixedRows() const { return fixedRows_; }
    int fixedColumns() const { return fixedColumns_; }
    // Where a mouse may land on the table: its own viewport and those of the fixed cells.
    QList<QWidget*> viewports() const;
    // The cell shown at a point of one of those viewports; invalid for any other widget.
    QModelIndex cellAt(const QWidget* viewport, const QPoint& at) const;
    // The part of the viewport that the scrolling cells show in, beside and below the fixed ones.
    QRect scrollingRect() const;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void updateGeometries() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void follow();
    int fixedWidth() const;
    int fixedHeight() const;
    int fixedRows_ = 0;
    int fixedColumns_ = 0;
    QTableView* top_ = nullptr;     // the fixed rows, scrolling sideways with the table
    QTableView* left_ = nullptr;    // the fixed columns, scrolling up and down with it
    QTableView* corner_ = nullptr;  // where both meet: never scrolls
};

} // namespace vrn
