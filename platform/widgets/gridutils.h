#pragma once
// The grid operations every list window shares.

#include <QString>

namespace vrn {

class DataGrid;

// Removes the sort from every column: rows return to the order the server sent.
void MyClearSort(DataGrid* grid);
// Focuses the grid, scrolls to the top and selects the first row.
void MyFocusFirstRow(DataGrid* grid);
// The common styles and the no-data text.
void MySetGridStyle(DataGrid* grid, const QString& noDataText = QString());

} // namespace vrn
