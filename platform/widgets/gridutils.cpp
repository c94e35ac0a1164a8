#include "platform/widgets/gridutils.h"

#include "platform/widgets/datagrid.h"

namespace vrn {

void MyClearSort(DataGrid* grid)
{
    if (grid) grid->clearSort();
}

void MyFocusFirstRow(DataGrid* grid)
{
    if (grid) grid->focusFirstRow();
}

void MySetGridStyle(DataGrid* grid, const QString& noDataText)
{
    if (!grid) return;
    grid->setGridStyle(defaultGridStyle());
    grid->setNoDataText(noDataText.isEmpty() ? defaultNoDataText() : noDataText);
}

} // namespace vrn
