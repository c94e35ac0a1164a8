#pragma once
// The data-bound grid of every list window: a table or banded view over any
// QAbstractItemModel, columns described at run time, fixed columns on either
// side, the "序号" row-number indicator, sorting, styles and the row-check mode.
//
// Raw values are read with Qt::EditRole (numbers, booleans, dates, image indexes,
// picture bytes); text columns show Qt::DisplayRole. Nothing is computed per row
// when a model is loaded: cells are formatted when they are painted.

#include <QAbstractItemView>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>

#include "platform/widgets/gridcolumn.h"
#include "platform/widgets/gridstyle.h"
#include "platform/widgets/numberformat.h"

class QAbstractItemModel;
class QItemSelectionModel;
class QScrollBar;
class QTableView;

namespace vrn {

class RowOrderProxy;
class RowPicker;
class GridTableView;
class GridDelegate;

class DataGrid : public QFrame {
    Q_OBJECT
public:
    enum class ViewKind { Table, Banded };
    enum class Part { Left, Middle, Right };

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // The model is not owned; it may be reset or replaced at any time, and may go
    // before the grid (the grid then shows nothing).
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const;
    // How a field name finds its model column; by default the horizontal header text
    // (case-insensitive). Models whose headers show captions install their own.
    void setFieldResolver(std::function<int(const QString& field)> resolver);
    RowOrderProxy* proxy() const { return proxy_; }

    void setViewKind(ViewKind k);
    ViewKind viewKind() const { return kind_; }
    void setBands(const QList<GridBand>& bands);
    QList<GridBand> bands() const { return bands_; }
    void setBandHeadersVisible(bool on);
    bool bandHeadersVisible() const { return bandHeaders_; }

    // Columns. Model columns without a description are hidden.
    void setColumns(const QList<GridColumn>& columns);
    void clearColumns();
    // The description with the current widths and orders (after the user moved or
    // resized columns), for saving the configuration.
    QList<GridColumn> columns() const;
    const GridColumn* columnFor(int modelColumn) const;
    int modelColumnOf(const QString& field) const; // -1 when the model has no such column
    // Model columns as shown from left to right (fixed left, scrolling, fixed right).
    QList<int> visibleColumnsInOrder() const;

    void setGridStyle(const GridStyle& s);
    const GridStyle& gridStyle() const { return style_; }
    void setNoDataText(const QString& t);
    QString noDataText() const { return noDataText_; }
    void setNumberSettings(const NumberSettings& s);
    const NumberSettings& numberSettings() const { return numbers_; }
    void setImageList(const QList<QPixmap>& images);
    const QList<QPixmap>& imageList() const { return images_; }
    int rowHeight() const { return rowHeight_; }

    // Check boxes in the indicator column: the check is the row's selection.
    // Rows are picked as every list picks them (rowpicker.h): the focused row is
    // always a selected row; a plain click on a cell or the row's number, or a key
    // move, selects that row alone; a click on a row's box ticks or unticks it and
    // keeps the others; Ctrl/Shift-click and Ctrl+Space add or remove; the header
    // box ticks every row (or none when all are ticked); setCurrentRow and a
    // load's focusFirstRow select the row they focus. Export writes the ticked
    // rows, or every shown row when none is ticked.
    void setRowCheckBoxes(bool on);
    bool rowCheckBoxes() const { return rowChecks_; }
    void setEditable(bool on);
    void setSortingEnabled(bool on) { sortingEnabled_ = on; }
    // The scrolling part's columns share its whole width in the ratio of their
    // configured widths (pick lists); off by default.
    void setColumnsFitWidth(bool on);
    bool columnsFitWidth() const { return fitWidth_; }
    // Whether the user may drag column headers to reorder them; on by default.
    void setColumnsMovable(bool on);
    bool columnsMovable() const { return movable_; }

    // Rows, in view order (0-based).
    int rowCount() const;
    int sourceRow(int viewRow) const;
    int viewRow(int sourceRow) const;
    int currentRow() const;
    // Focuses the row and selects it alone.
    void setCurrentRow(int viewRow);
    // Scrolls every band so that the row shows (one vertical position for all of them).
    void scrollToRow(int viewRow, QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
    // The row a one-row command (修改 and the like) acts on: the focused row,
    // or -1 when no row is selected.
    int commandRow() const;
    QList<int> selectedRows() const;       // view rows, ascending
    QList<int> selectedSourceRows() const; // source rows of selectedRows()
    void setRowSelected(int viewRow, bool on);
    void clearSelection();
    // Every row ticked (the header box), or none.
    void setAllRowsSelected(bool on);
    bool allRowsSelected() const;
    void focusFirstRow();

    void sortByColumn(int modelColumn, Qt::SortOrder order);
    void clearSort();
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // The cell as shown: formatted number, date text, picture-list text, "√" for a
    // ticked check box. Also what the export writes.
    QString displayText(int viewRow, int modelColumn) const;
    QVariant rawValue(int viewRow, int modelColumn) const;
    // The number of a number column's cell; false when the cell is empty or not a number.
    bool numberValue(int viewRow, int modelColumn, double* out) const;
    QString numberFormatFor(const GridColumn& c) const;

    QTableView* view(Part p) const;
    QTableView* mainView() const { return view(Part::Middle); }
    QItemSelectionModel* selectionModel() const;
    RowPicker* rowPicker() const { return picker_; }

Q_SIGNALS:
    void columnMoved(const QString& field, int newPosition);
    void columnResized(const QString& field, int newWidth);
    void rowDoubleClicked(int viewRow);
    void currentRowChanged(int viewRow);
    void sortChanged(int modelColumn, Qt::SortOrder order);

private:
    friend class GridDelegate;
    friend class GridTableView;
    friend class BandHeader;
    friend class IndicatorHeader;
    Part partOf(const GridColumn& c) const;
    int bandOf(int modelColumn) const;
    void rebindColumns();
    void applyLayout();
    void updateFixedWidths();
    void updateSortIndicators();
    void onSectionClicked(int logical);
    void onSectionMoved(Part p);
    void onSectionResized(Part p, int logical, int newSize);
    void alignBands();
    void applyStyle();

    ViewKind kind_ = ViewKind::Table;
    QList<GridBand> bands_;
    bool bandHeaders_ = true;
    QList<GridColumn> columns_;
    QVector<int> descOf_; // model column -> index into columns_, or -1
    GridStyle style_;
    QString noDataText_;
    NumberSettings numbers_;
    QList<QPixmap> images_;
    bool rowChecks_ = false;
    bool editable_ = false;
    bool sortingEnabled_ = true;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    int rowHeight_ = 24;
    bool applying_ = false;
    bool fitWidth_ = false;
    bool movable_ = true;
    void fitMiddleColumns();

    QPointer<QAbstractItemModel> model_;
    std::function<int(const QString&)> resolver_;
    RowOrderProxy* proxy_ = nullptr;
    QItemSelectionModel* selection_ = nullptr;
    RowPicker* picker_ = nullptr;
    GridTableView* views_[3] = {nullptr, nullptr, nullptr};
    GridDelegate* delegate_ = nullptr;
    QWidget* vbarBox_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
};

} // namespace vrn
