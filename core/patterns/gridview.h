#pragma once
// A list's grid view (cxGDBTV_M): the grid, the in-memory table it shows
// (FDM_Master1) and the model between them. Edit dialogs get it as OpenerView:
// its focused row names the record, and the saved row is copied into its table.

#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"

#include <QString>

#include <functional>

struct TMyGridView {
    vrn::DataGrid* grid = nullptr;
    vrn::MemTable* table = nullptr;
    vrn::MemTableModel* model = nullptr;
    QString KeyField;
    // Reads what the view shows again from the server (the list's own load); an
    // edit dialog calls it once it has closed when a save's outcome was unknown.
    std::function<void()> reload;

    // Table row of the focused grid row, -1 when none.
    int focusedRow() const;
    // The key of the focused row (invalid when none).
    QVariant focusedKey() const;
    // After the table changed under the model: reset and put the focus on row.
    void refreshAt(int tableRow);
};
