#pragma once
// The department tree of the staff picker and the staff list: the root 全部 and
// one child per department in use, each carrying a MyRec.

#include <QMetaType>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
namespace vrn {
class HttpClient;
class MemTable;
}

struct MyRec {
    int departmentid = 0;
    QString name;
};
Q_DECLARE_METATYPE(MyRec)

// The load every department tree makes: "departmentid,name" of aa_department in use, by name.
void MyLoadDepartments(vrn::MemTable& rows, vrn::HttpClient& client);
// Replaces the tree: the root, then the rows in order under it; expanded. withName
// keeps the name in the node's record too. A table that did not load leaves the root alone.
void MyFillDepartmentTree(QTreeWidget* tree, const vrn::MemTable& rows, bool withName);
// The department of a node; 0 for the root or no node.
int MyDepartmentOf(const QTreeWidgetItem* item);
MyRec MyDepartmentRec(const QTreeWidgetItem* item);
