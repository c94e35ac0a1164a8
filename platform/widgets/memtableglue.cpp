// Conveniences over vrn::MemTable (built when the data library is part of the build).
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/memtablegrid.h"
#include "platform/widgets/treebuilder.h"

#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTreeWidget>

namespace vrn {

void bindMemTableModel(DataGrid& grid, MemTableModel* model)
{
    grid.setFieldResolver([model = QPointer<MemTableModel>(model)](const QString& field) {
        return model && model->table() ? model->table()->columnIndex(field) : -1;
    });
    grid.setModel(model);
}

DataGrid* makePickGrid(QWidget* parent, MemTableModel* model, QObject* keyFilter)
{
    auto* grid = new DataGrid(parent);
    bindMemTableModel(*grid, model);
    MySetGridStyle(grid);
    grid->setSortingEnabled(false);
    grid->setColumnsFitWidth(true);
    grid->setToolTip(QStringLiteral("双击选择数据......"));
    for (int p = 0; p < 3; ++p)
        if (QTableView* v = grid->view(DataGrid::Part(p))) {
            v->horizontalHeader()->hide();
            if (keyFilter) v->installEventFilter(keyFilter);
        }
    return grid;
}

QList<GridColumn> columnsFromTable(const MemTable& table, int width)
{
    QList<GridColumn> cols;
    for (int i = 0; i < table.columnCount(); ++i) {
        const Column& c = table.column(i);
        GridColumn g;
        g.field = c.name;
        g.caption = c.name;
        g.width = width;
        g.order = i;
        if (isNumericType(c.type)) g.kind = ColumnKind::Number;
        else if (c.type == FieldType::Boolean) g.kind = ColumnKind::CheckBox;
        else if (isDateTimeType(c.type) && c.type != FieldType::Time) g.kind = ColumnKind::Date;
        else if (isBlobType(c.type)) g.kind = ColumnKind::Picture;
        cols << g;
    }
    return cols;
}

std::vector<TreeRow> treeRowsFromTable(const MemTable& table, const QString& keyColumn, bool* ok)
{
    std::vector<TreeRow> rows;
    const int key = table.columnIndex(keyColumn), par = table.columnIndex(QStringLiteral("parentid"));
    const int name = table.columnIndex(QStringLiteral("name")), level = table.columnIndex(QStringLiteral("levelcode"));
    const int code = table.columnIndex(QStringLiteral("tablecode"));
    if (!table.isActive() || key < 0 || par < 0) {
        if (ok) *ok = false;
        return rows;
    }
    rows.reserve(table.rowCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        TreeRow t;
        t.id = table.value(r, key).toInt();
        t.parentid = table.isNull(r, par) ? -1 : table.value(r, par).toInt();
        if (name >= 0) t.name = table.text(r, name);
        if (level >= 0) t.levelcode = table.text(r, level);
        if (code >= 0) t.tablecode = table.text(r, code);
        rows.push_back(t);
    }
    if (ok) *ok = true;
    return rows;
}

bool MyFillTreeView(const MemTable& table, bool withRoot, QTreeWidget* tree, const QString& keyColumn,
                    const QList<QPixmap>& images)
{
    bool ok = false;
    const std::vector<TreeRow> rows = treeRowsFromTable(table, keyColumn, &ok);
    if (!ok) return false; // the tree keeps what it showed and stays paintable
    MyFillTreeView(rows, withRoot, tree, images);
    return true;
}

} // namespace vrn
