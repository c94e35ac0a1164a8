#pragma once
// 批量查询(查询内容一行一个): a pasted list of values, one a line, and the column
// they are compared with. The opener reads Confirmed and BatchCondition.

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFrm_Clt_BatchQuery1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_BatchQuery1(QWidget* owner = nullptr);

    int Confirmed = 0;
    QString BatchCondition;

    QLabel* Label6;
    QComboBox* ComboBox1;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn4;  // 确定(&O)
    QPushButton* BitBtn1;  // 退出(&C)

    void BitBtn4Click();

protected:
    void showEvent(QShowEvent* e) override;
};
