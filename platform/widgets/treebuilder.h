#pragma once
// The category tree: NODEDATA records hung under their parents, optionally
// below a root "全部". Bad rows (self parents, parent cycles, missing parents)
// leave their node at the top level instead of looping.

#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>

#include <vector>

class QStandardItemModel;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace vrn {

struct NODEDATA {
    int id = -1;
    int parentid = -1;
    QString name;
    QString levelcode;
    QString tablecode;
};

// A category row as the tree builder reads it.
using TreeRow = NODEDATA;

// The shape of the tree: for every node (the root first when withRoot, then the
// rows in order) the index of its parent node, -1 at the top level. Children of
// a node appear in node order.
struct TreeShape {
    std::vector<NODEDATA> nodes;
    std::vector<int> parent;
};
TreeShape buildTreeShape(const std::vector<TreeRow>& rows, bool withRoot);

// Node data role of the items (QVariant of NODEDATA).
constexpr int NodeDataRole = Qt::UserRole + 1;

// Replaces the content of the tree with the rows. Images: index 0 normal, 1 selected.
// Collapses everything and, with the root, expands the root one level.
void MyFillTreeView(const std::vector<TreeRow>& rows, bool withRoot, QTreeWidget* tree,
                    const QList<QPixmap>& images = {});
void MyFillTreeView(const std::vector<TreeRow>& rows, bool withRoot, QStandardItemModel* model, QTreeView* view,
                    const QList<QPixmap>& images = {});
NODEDATA nodeData(const QTreeWidgetItem* item);

} // namespace vrn

#ifdef VRN_WIDGETS_HAVE_DATA
namespace vrn {
class MemTable;
// From a loaded category table; keyColumn names the id column (e.g. "goodstypeid").
// A table that is not open (a failed load) leaves the tree as it was; returns false.
bool MyFillTreeView(const MemTable& table, bool withRoot, QTreeWidget* tree, const QString& keyColumn,
                    const QList<QPixmap>& images = {});
std::vector<TreeRow> treeRowsFromTable(const MemTable& table, const QString& keyColumn, bool* ok = nullptr);
} // namespace vrn
#endif

Q_DECLARE_METATYPE(vrn::NODEDATA)
