#pragma once
// "分类资料": adds a category beside or below the current one, or renames and
// renumbers it, through AA_Tree1. The tree window reloads when Saved or Unsure is set.

#include "core/patterns/form.h"

#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
namespace vrn {
class HttpClient;
}

class TFrm_Clt_TreeEdit1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_TreeEdit1(QWidget* owner = nullptr);
    ~TFrm_Clt_TreeEdit1() override;

    int NodeMode = 0;   // 0 sibling, 1 child, 2 edit
    int NodeId = 0;
    int ParentId = -1;
    QString TableName;
    QString KeyField;
    int Saved = 0;      // 1 after any successful save
    int Unsure = 0;     // 1 after a save whose reply was lost (it may have been stored)
    int Cancelled = 0;
    QString OldName, OldCode;

    QLabel* Label4;
    QLineEdit* Edit1;   // name
    QLabel* Label1;
    QLineEdit* Edit2;   // code
    QPushButton* BitBtn1;  // 保存新增(&S)
    QPushButton* BitBtn2;  // 保存退出(&A)
    QPushButton* BitBtn3;  // 取消退出(&C)
    std::unique_ptr<vrn::HttpClient> NHP_Master1;

    // One save on the GUI thread; true when it succeeded (or an edit had nothing to send).
    bool Save();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // Every way out (Esc, the close box, the buttons) passes the unsaved-change check.
    void done(int r) override;

private:
    bool mayClose();
};
