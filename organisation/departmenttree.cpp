#include "departmenttree.h"

#include "core/request/requests.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/images.h"

#include <QTreeWidget>

namespace {
constexpr int kRecRole = Qt::UserRole + 11;
}

void MyLoadDepartments(vrn::MemTable& rows, vrn::HttpClient& client)
{
    MyGetPackData(rows, client, 0, QStringLiteral("aa_department"), QStringLiteral("departmentid,name"),
                  QStringLiteral("name asc"), 1, QStringLiteral("useflag=0"));
}

void MyFillDepartmentTree(QTreeWidget* tree, const vrn::MemTable& rows, bool withName)
{
    tree->clear();
    const QVector<QIcon>& icons = MyImages::tree();
    QIcon icon;
    if (icons.size() > 1) {
        icon.addPixmap(icons[0].pixmap(16, 16), QIcon::Normal);
        icon.addPixmap(icons[1].pixmap(16, 16), QIcon::Selected);
    }
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("全部")});
    root->setIcon(0, icon);
    if (rows.isActive()) {
        for (int r = 0; r < rows.rowCount(); ++r) {
            MyRec rec{rows.value(r, QStringLiteral("departmentid")).toInt(), QString()};
            const QString name = rows.text(r, QStringLiteral("name"));
            if (withName)
                rec.name = name;
            auto* it = new QTreeWidgetItem(root, {name});
            it->setIcon(0, icon);
            it->setData(0, kRecRole, QVariant::fromValue(rec));
        }
    }
    tree->expandAll();
}

MyRec MyDepartmentRec(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kRecRole).value<MyRec>() : MyRec{};
}

int MyDepartmentOf(const QTreeWidgetItem* item) { return item && item->parent() ? MyDepartmentRec(item).departmentid : 0; }
