#pragma once
// "客户资料": adds or edits one customer (aa_company), its category picked from
// the customer category tree; codes left empty are numbered by the server.

#include "core/patterns/editdialog.h"
#include "core/patterns/edithead.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TMyActivityIndicator;
class TMyCategoryPopup;
namespace vrn {
class PopupEdit;
}

class TFrm_Clt_CompanyEdit1 : public TMyEditDialog, public TMyEditHead {
    Q_OBJECT
public:
    explicit TFrm_Clt_CompanyEdit1(QWidget* owner = nullptr);

    // Presets of a new customer: the category every new one starts with, the name the first one.
    int PresetTypeId = 0;
    QString PresetTypeName;
    QString PresetName;

    // The head (TMyEditHead): 客户名称 Edit1, 助记码 Edit2, 客户编号 Edit3, 联系电话 Edit4.
    QTabWidget* PageControl1;
    QWidget* GridPanel2;
    QLineEdit *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10, *Edit11, *Edit12, *Edit13, *Edit14, *Edit15;
    vrn::PopupEdit* Box_Goodstype;
    TMyCategoryPopup* Frm_Tree;
    QPlainTextEdit* Memo1;
    QCheckBox* CheckBox1;  // 停用标志
    QLabel* LB_UpdateLog;
    TMyActivityIndicator* AID_Tree;

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
    QWidget* nameEditor() const override;

private:
    QList<std::pair<QString, QLineEdit*>> laterTexts() const;
};
