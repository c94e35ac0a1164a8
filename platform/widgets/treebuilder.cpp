/*
 * Turns flat category rows into a tree, in a QTreeWidget or in a QStandardItemModel with an
 * optional view. buildTreeShape first settles the parents as plain indices; both MyFillTreeView
 * overloads then make one item per node and attach the items by those indices. Each item carries
 * its whole NODEDATA under NodeDataRole, which nodeData reads back from a widget item.
 */
#include "platform/widgets/treebuilder.h"

#include <QHash>
#include <QIcon>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

namespace vrn {

TreeShape buildTreeShape(const std::vector<TreeRow>& rows, bool withRoot)
{
    TreeShape t;
    t.nodes.reserve(rows.size() + 1);
    // The root's id and parentid are both -1, so it finds itself as parent and stays on top, while
    // rows with parentid -1 hang under it. This needs rows that do not use -1 as their own id.
    if (withRoot) t.nodes.push_back({-1, -1, QStringLiteral("全部"), QStringLiteral("-1"), QStringLiteral("-1")});
    t.nodes.insert(t.nodes.end(), rows.begin(), rows.end());
    const int n = int(t.nodes.size());
    t.parent.assign(n, -1);
    QHash<int, int> byId; // later rows with the same key win, as the map of texts does
    byId.reserve(n);
    for (int i = 0; i < n; ++i) byId.insert(t.nodes[i].id, i);
    for (int i = 0; i < n; ++i) {
        const int p = byId.value(t.nodes[i].parentid, -1);
        if (p < 0 || p == i) continue;
        // Hanging i under one of its own descendants would make a loop: leave it on top.
        bool loop = false;
        // The links made so far hold no loop, so this walk ends. With rows (id 1, parent 2) and
        // (id 2, parent 1), the first goes under the second; the walk for the second then meets
        // itself and it stays on top.
        for (int a = p; a >= 0; a = t.parent[a])
            if (a == i) { loop = true; break; }
        if (!loop) t.parent[i] = p;
    }
    return t;
}

namespace {

QIcon nodeIcon(const QList<QPixmap>& images)
{
    QIcon icon;
    if (!images.isEmpty()) icon.addPixmap(images[0], QIcon::Normal);
    if (images.size() > 1) icon.addPixmap(images[1], QIcon::Selected);
    return icon;
}

// Holds back repaints until the fill returns; null is accepted because the model overload may have
// no view.
struct PaintPause {
    QWidget* w;
    explicit PaintPause(QWidget* w) : w(w) { if (w) w->setUpdatesEnabled(false); }
    ~PaintPause() { if (w) w->setUpdatesEnabled(true); }
};

} // namespace

NODEDATA nodeData(const QTreeWidgetItem* item)
{
    return item ? item->data(0, NodeDataRole).value<NODEDATA>() : NODEDATA{};
}

void MyFillTreeView(const std::vector<TreeRow>& rows, bool withRoot, QTreeWidget* tree, const QList<QPixmap>& images)
{
    if (!tree) return;
    PaintPause pause(tree);
    tree->clear();
    const TreeShape t = buildTreeShape(rows, withRoot);
    const QIcon icon = nodeIcon(images);
    std::vector<QTreeWidgetItem*> items(t.nodes.size());
    // All items are made before any is attached, since a parent may come later in the rows than
    // its child.
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        auto* it = new QTreeWidgetItem(QStringList{t.nodes[i].name});
        it->setData(0, NodeDataRole, QVariant::fromValue(t.nodes[i]));
        if (!icon.isNull()) it->setIcon(0, icon);
        items[i] = it;
    }
    QList<QTreeWidgetItem*> top;
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        if (t.parent[i] < 0) top << items[i];
        else items[t.parent[i]]->addChild(items[i]);
    }
    tree->addTopLevelItems(top);
    tree->collapseAll();
    if (withRoot && !top.isEmpty()) top.first()->setExpanded(true);
}

void MyFillTreeView(const std::vector<TreeRow>& rows, bool withRoot, QStandardItemModel* model, QTreeView* view,
                    const QList<QPixmap>& images)
{
    if (!model) return;
    PaintPause pause(view);
    // This also drops the model's header labels, so they have to be set after the fill.
    model->clear();
    const TreeShape t = buildTreeShape(rows, withRoot);
    const QIcon icon = nodeIcon(images);
    std::vector<QStandardItem*> items(t.nodes.size());
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        auto* it = new QStandardItem(t.nodes[i].name);
        // Unlike a QTreeWidgetItem, a QStandardItem is editable by default.
        it->setEditable(false);
        it->setData(QVariant::fromValue(t.nodes[i]), NodeDataRole);
        if (!icon.isNull()) it->setIcon(icon);
        items[i] = it;
    }
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        if (t.parent[i] < 0) model->appendRow(items[i]);
        else items[t.parent[i]]->appendRow(items[i]);
    }
    if (view) {
        view->collapseAll();
        if (withRoot && model->rowCount() > 0) view->expand(model->index(0, 0));
    }
}

} // namespace vrn
