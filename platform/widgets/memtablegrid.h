#pragma once
// Conveniences for grids over the in-memory tables (only with the data library).

#include <QList>

class QObject;
class QWidget;

#include "platform/widgets/gridcolumn.h"

namespace vrn {

class DataGrid;
class MemTable;
class MemTableModel;

// Shows the model in the grid; columns are found by the table's column names
// (case-insensitive), whatever captions the model's header shows.
void bindMemTableModel(DataGrid& grid, MemTableModel* model);

// A pick list's grid over the model: the common style, rows in the server's order,
// every column in the grid's width, no column headers, "双击选择数据......" as its
// tip; keyFilter sees the keys of each of its views first.
DataGrid* makePickGrid(QWidget* parent, MemTableModel* model, QObject* keyFilter);

// One column per table column, in table order, with the kind of its type:
// numbers right-aligned as the model gives them, booleans as check boxes,
// dates as dates, blobs as pictures.
QList<GridColumn> columnsFromTable(const MemTable& table, int width = 100);

} // namespace vrn
