#pragma once
// The product or customer category tree (aa_goodstype / aa_companytype) as a
// window to maintain it and as a picker.
//
// Picker use: create the window (directly or through the registry with
// {"SelectMode": 1, "TableName", "KeyField", "Caption"}: the factory hides the
// editing commands and shows 开始更新), exec() it, then read Selected and the
// current node (properties "Selected", "NodeId", "NodeName") before deleting it.
// Selected 0 or NodeId -1 (the root 全部) means nothing was chosen.
// MyPickCategory does all of this.

#include "platform/data/memtable.h"
#include "platform/widgets/treebuilder.h"
#include "core/patterns/form.h"

#include <QString>

#include <memory>

struct TMyWriteOutcome;

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
namespace vrn {
class HttpClient;
}

class TFrm_Clt_TreeList : public TMyFormDialog {
    Q_OBJECT
    Q_PROPERTY(int Selected READ selected)
    Q_PROPERTY(int NodeId READ nodeId)
    Q_PROPERTY(QString NodeName READ nodeName)
public:
    explicit TFrm_Clt_TreeList(QWidget* owner = nullptr);
    ~TFrm_Clt_TreeList() override;

    int SelectMode = 0;  // 0 maintain, other: pick
    int Selected = 0;
    QString TableName;
    QString KeyField;

    QTreeWidget* TreeView1;
    QPushButton* SpBtAdd1;     // 新增同级
    QPushButton* SpBtAdd2;     // 新增下级
    QPushButton* SpBtEdit;     // 修改
    QPushButton* SpBtDelete;   // 删除
    QPushButton* SpeedButton1; // 开始更新 (picker)
    QPushButton* SpBtClose;    // 退出
    QMenu* AutoResfreshPop1;
    QAction *N6, *N4, *N8, *N9;
    std::unique_ptr<vrn::HttpClient> NHP_Master1;
    vrn::MemTable FDM_Master1;

    // Hides the editing commands and shows 开始更新, as a picker's opener does.
    void usePickerLayout();

    // The current node's record (id -1 for the root or when there is none).
    vrn::NODEDATA currentNode() const;
    QTreeWidgetItem* currentTreeItem() const;
    int selected() const { return Selected; }
    int nodeId() const { return currentNode().id; }
    QString nodeName() const { return currentNode().name; }

    void StartLoad();
    void SpBtAdd1Click() { openEditor(0); }
    void SpBtAdd2Click() { openEditor(1); }
    void SpBtEditClick() { openEditor(2); }
    void SpBtDeleteClick();
    void N4Click();
    void Choose();  // double click, Enter, 开始更新

    // The parent id the editor of a mode gets for the current node.
    int parentIdFor(int nodeMode) const;

Q_SIGNALS:
    void loaded();

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool checkRight(int op);
    void openEditor(int nodeMode);
    // A delete whose reply was lost: says so and reads the tree again; false when the outcome is known.
    bool reloadAfterUnknown(const TMyWriteOutcome& outcome, const QString& failureText);
};

// The category picker: true with the chosen node when one other than the root was chosen.
bool MyPickCategory(QWidget* owner, const QString& tableName, const QString& keyField, const QString& caption,
                    vrn::NODEDATA* chosen);
