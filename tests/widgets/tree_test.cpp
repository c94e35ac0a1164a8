#include "platform/widgets/treebuilder.h"
#include "testutil.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace vrn;

namespace {

TreeRow row(int id, int parent, const char* name)
{
    return {id, parent, QString::fromUtf8(name), QStringLiteral("L%1").arg(id), QStringLiteral("T%1").arg(id)};
}

// The tree as text: "name(child,child)" for each top-level item, joined by " ".
QString outline(const QTreeWidgetItem* it)
{
    QString s = it->text(0);
    if (it->childCount()) {
        QStringList kids;
        for (int i = 0; i < it->childCount(); ++i) kids << outline(it->child(i));
        s += QLatin1Char('(') + kids.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return s;
}

QString outline(const QTreeWidget& t)
{
    QStringList top;
    for (int i = 0; i < t.topLevelItemCount(); ++i) top << outline(t.topLevelItem(i));
    return top.join(QLatin1Char(' '));
}

} // namespace

TEST(TreeBuilder, ShapesFromRows)
{
    vrntest::app();
    struct Case { const char* what; std::vector<TreeRow> rows; bool root; const char* want; };
    const Case cases[] = {
        {"example", {row(1, -1, "甲"), row(2, 1, "乙"), row(3, 2, "丙"), row(4, 9, "丁")}, true, "全部(甲(乙(丙))) 丁"},
        {"example reordered", {row(2, 1, "乙"), row(1, -1, "甲"), row(3, 2, "丙"), row(4, 9, "丁")}, true,
         "全部(甲(乙(丙))) 丁"},
        {"without root", {row(1, -1, "甲"), row(2, 1, "乙"), row(5, -1, "戊")}, false, "甲(乙) 戊"},
        {"children keep row order", {row(1, -1, "甲"), row(3, 1, "丙"), row(2, 1, "乙")}, true, "全部(甲(丙,乙))"},
        {"self parent", {row(1, 1, "甲"), row(2, 1, "乙")}, true, "全部 甲(乙)"},
        {"two-cycle", {row(1, 2, "甲"), row(2, 1, "乙"), row(3, -1, "丙")}, true, "全部(丙) 乙(甲)"},
        {"three-cycle", {row(1, 3, "甲"), row(2, 1, "乙"), row(3, 2, "丙")}, false, "丙(甲(乙))"},
        {"empty", {}, true, "全部"},
        {"empty without root", {}, false, ""},
    };
    for (const Case& c : cases) {
        QTreeWidget tree;
        MyFillTreeView(c.rows, c.root, &tree);
        EXPECT_EQ(outline(tree), QString::fromUtf8(c.want)) << c.what;
    }
}

TEST(TreeBuilder, RefillReplacesNodesAndKeepsRecords)
{
    vrntest::app();
    QTreeWidget tree;
    MyFillTreeView({row(1, -1, "甲"), row(2, 1, "乙"), row(3, 2, "丙")}, true, &tree);
    MyFillTreeView({row(7, -1, "庚"), row(8, 7, "辛")}, true, &tree);
    ASSERT_EQ(outline(tree), QStringLiteral("全部(庚(辛))"));
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_FALSE(root->child(0)->isExpanded()); // the rest is collapsed
    const NODEDATA r = nodeData(root), g = nodeData(root->child(0)->child(0));
    EXPECT_EQ(r.id, -1);
    EXPECT_EQ(r.levelcode, "-1");
    EXPECT_EQ(r.tablecode, "-1");
    EXPECT_EQ(g.id, 8);
    EXPECT_EQ(g.parentid, 7);
    EXPECT_EQ(g.levelcode, "L8");
    EXPECT_EQ(g.tablecode, "T8");
    EXPECT_TRUE(tree.updatesEnabled());
}

TEST(TreeBuilder, ItemModelForm)
{
    vrntest::app();
    QStandardItemModel model;
    QTreeView view;
    view.setModel(&model);
    MyFillTreeView({row(1, -1, "甲"), row(2, 1, "乙"), row(4, 9, "丁")}, true, &model, &view);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.item(0)->text(), "全部");
    EXPECT_EQ(model.item(0)->child(0)->child(0)->text(), "乙");
    EXPECT_EQ(model.item(1)->text(), "丁");
    EXPECT_TRUE(view.isExpanded(model.index(0, 0)));
    EXPECT_EQ(model.item(1)->data(NodeDataRole).value<NODEDATA>().parentid, 9);
}
