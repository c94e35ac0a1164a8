#include "platform/widgets/gridutils.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"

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

void MySetBusy(Spinner* spinner, bool on)
{
    if (spinner) spinner->setBusy(on);
}

} // namespace vrn
