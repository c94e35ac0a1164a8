#pragma once
// Conveniences for grids over the in-memory tables (only with the data library).

#include <QList>

#include "platform/widgets/gridcolumn.h"

namespace vrn {

class DataGrid;
class MemTable;
class MemTableModel;

// Shows the model in the grid; columns are found by the table's column names
// (case-insensitive), whatever captions the model's header shows.
void bindMemTableModel(DataGrid& grid, MemTableModel* model);

// One column per table column, in table order, with the kind of its type:
// numbers right-aligned as the model gives them, booleans as check boxes,
// dates as dates, blobs as pictures.
QList<GridColumn> columnsFromTable(const MemTable& table, int width = 100);

} // namespace vrn
