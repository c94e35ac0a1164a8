#pragma once
// The dictionary entry dialog: name, mnemonic code, default and use flags of
// one entry of any dictionary table, named by its opener.

#include "core/patterns/editdialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class TFrm_AA_BaseEdit1 : public TMyEditDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_BaseEdit1(QWidget* owner = nullptr);

    // Set by the opener.
    QString LookupTable;   // e.g. "aa_unit"
    QString NameColumn = QStringLiteral("name");
    QString LookupKey;     // e.g. "unitid"
    QString ItemCaption;   // e.g. "单位"
    QString PresetName;    // used once, by the first new record

    QLabel* Label4;
    QLineEdit* Edit1;
    QLabel* Label1;
    QLineEdit* Edit2;
    QCheckBox* CheckBox2;  // 默认标志
    QCheckBox* CheckBox1;  // 停用标志

protected:
    void showEvent(QShowEvent* e) override;
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
    QWidget* nameEditor() const override;
};
