#pragma once
// 批量更新: asks for the one value a batch update writes into every selected row
// of a list. The opener sets PatchKind, shows it modally and, when Confirmed is 1,
// reads PatchValue, PatchText and PatchByField (also as PatchShowField()).

#include "core/patterns/form.h"

class QComboBox;
class QLabel;
class QPushButton;

// Also made through the window registry ("TFrm_AA_PatchEdit1", argument "PatchKind"):
// the results are then read as the properties of the same names.
class TFrm_AA_PatchEdit1 : public TMyFormDialog {
    Q_OBJECT
    Q_PROPERTY(int PatchKind MEMBER PatchKind)
    Q_PROPERTY(int Confirmed MEMBER Confirmed)
    Q_PROPERTY(int PatchValue MEMBER PatchValue)
    Q_PROPERTY(QString PatchText MEMBER PatchText)
    Q_PROPERTY(QString PatchByField MEMBER PatchByField)
    Q_PROPERTY(QString PatchShowField READ PatchShowField)
public:
    explicit TFrm_AA_PatchEdit1(QWidget* owner = nullptr);

    int PatchKind = 0;
    int Confirmed = 0;
    int PatchValue = -1;   // -1: no choice (a kind without entries)
    QString PatchText;
    QString PatchByField;  // display column of the chosen dictionary entry; empty for the other kinds
    QString PatchShowField() const { return PatchByField; }

    QLabel* Label4;
    QComboBox* BoxGoodsFlag;
    QPushButton* BitBtn2;  // 确定(&O)
    QPushButton* BitBtn3;  // 取消(&C)

    void BitBtn2Click();
    bool isFilled() const { return m_filled; }

Q_SIGNALS:
    void filled();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormShow() override;
    bool m_filled = false;
};
