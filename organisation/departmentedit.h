#pragma once
// "部门资料": adds or edits one department (aa_department).

#include "core/patterns/editdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class TFrm_Clt_DepartmentEdit1 : public TMyEditDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_DepartmentEdit1(QWidget* owner = nullptr);

    QString PresetName;  // used once, by the first new department (the lookup's search text)

    QLineEdit* Edit1;  // 名称
    QLineEdit* Edit5;  // 助记码
    QLineEdit* Edit2;  // 负责人
    QLineEdit* Edit4;  // 单据代号
    QLineEdit* Edit3;  // 备注
    QCheckBox* CheckBox1;  // 停用标志

protected:
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
    QWidget* nameEditor() const override;
};
