#pragma once
// "我的设置": the operator's own idle-lock minutes and default print channel,
// stored in his aa_staff row and, once saved, in the login state at once.

#include "platform/data/memtable.h"
#include "core/patterns/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The minutes as the field keeps them: a negative number or a text that is
// not a whole number becomes "0"; a whole number stays as typed.
QString MyMinutesText(const QString& text);
// The minutes the save sends (0 for anything the rule above turns into "0").
int MyMinutesValue(const QString& text);
// "idlemin=<n>,printwayid=<id>", or "printwayid=null" for no channel (id 0).
QString MyMyCfgAssignments(int minutes, int channelId);

class TFrm_Clt_MyCfg : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_MyCfg(QWidget* owner = nullptr);
    ~TFrm_Clt_MyCfg() override;

    QLabel* Label4;
    QLineEdit* Edit1;
    QLabel* Label1;
    QComboBox* ComboBox1;  // item data: the channel id (0 for the empty item)
    QPushButton* BitBtn1;  // 保存(&S)
    QPushButton* BitBtn2;  // 退出(&C)
    vrn::MemTable FDM_Master1;

    void Edit1Exit();
    void BitBtn1Click();

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void fillChannels();
    void focusMinutes();
};
