#pragma once
// The password dialog "更改登陆密码" of the logged-in operator.

#include "core/patterns/form.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class TFrm_Clt_UserChangePWD : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_UserChangePWD(QWidget* parent = nullptr);

    int PwdEditFlag = 2;  // 2 change, 0 reset to empty
    QComboBox* ComboBox1;
    QLineEdit* MaskEdit1;  // old
    QLineEdit* MaskEdit2;  // new
    QLineEdit* MaskEdit3;  // new again
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QToolButton* SpeedButton1;

    void BitBtn1Click();
    void SpeedButton1Click();
    bool running() const { return m_running; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void MyStartPassword();
    bool m_running = false;
};
