#pragma once
// Painter of the rights grid of the staff editor: row 0 and column 0 are the
// fixed header cells, column 1 the module captions, columns 2.. the operations
// with "√" in a granted cell.

#include <QStyledItemDelegate>

class QPainter;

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

} // namespace vrn
