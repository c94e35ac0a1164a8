#pragma once
// The login dialog "系统登陆" (start-up, change of operator, unlock, change of
// account set) with its pick lists of account sets and operators.

#include "core/patterns/form.h"

#include <QLineEdit>
#include <QRect>
#include <memory>

class QCheckBox;
class QPushButton;
class QToolButton;
class QTableView;
class QFrame;
class QLabel;
class TMyClickLabel;
class TMyFramelessLook;
class TMyActivityIndicator;
namespace vrn {
class DataGrid;
class MemTable;
class MemTableModel;
class HttpClient;
}

// A read-only edit showing a name, with the id in Tag (0 = none) and a drop button.
class TMyPopupEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMyPopupEdit(QWidget* parent = nullptr);
    int Tag = 0;
    void setEntry(int id, const QString& name)
    {
        Tag = id;
        setText(name);
    }
    void clearEntry() { setEntry(0, QString()); }
signals:
    void popupRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// Where a pick list of a box opens: below the box or, without room, above it,
// shorter or over the fields beneath; always inside `inside` (global rects).
QRect MyPopupPlace(const QRect& box, QSize size, const QRect& inside);

class TFrm_Clt_LoginUser : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_LoginUser(QWidget* parent = nullptr);
    ~TFrm_Clt_LoginUser() override;

    int LoginMode = 1;  // 1 start-up, 2 change operator, 3 unlock, 4 change account set

    TMyPopupEdit* Box_LoginAct;
    TMyPopupEdit* Box_LoginUser;
    QLineEdit* MaskEdit1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QCheckBox* CheckBox1;
    QToolButton* SpeedButton1;
    TMyClickLabel* LB_Ver;
    TMyClickLabel* LB_UseDoc;
    TMyClickLabel* LB_OfficialURL;
    TMyClickLabel* LB_CopyRight_S;

    // Pick lists.
    int LoadFlag = 0;  // 0 account sets, 1 operators
    QString ListCondition;
    QString SearchCondition = QStringLiteral(" 1=1");
    bool Rebuilding = false;
    QString ListResult;
    QFrame* PL_Login;
    QLineEdit* Edit1;
    QToolButton* SpBtClear;
    QToolButton* SpBtRefresh;
    QToolButton* SpBtClose;
    vrn::DataGrid* cxGrid1;
    QTableView* cxGDBTV_Q;  // cxGrid1's table view
    TMyActivityIndicator* AID_PopData;
    vrn::MemTable* FDM_Pop;

    void BitBtn1Click();
    void BitBtn2Click();
    void SpeedButton1Click();
    void Box_LoginActPropertiesInitPopup();
    void Box_LoginUserPropertiesInitPopup();
    void Edit1Change();
    void MyStartLoginList();
    void MyPickLoginRow();
    bool loginRunning() const { return m_loginRunning; }
    bool listRunning() const { return m_listRuns > 0; }

    // The search fragment for t (already without surrounding blanks).
    static QString MySearchCondition(int loadFlag, const QString& t);
    // The condition sent for a list.
    static QString MyListCondition(int loadFlag, const QString& search);
    // The version line "V10.2(Build2023090101)[A8-S0]".
    static QString MyVersionLine();

    struct Snapshot {
        int accountid = 0;
        QString account;
        int userid = 0;
        QString user;
        QString pwd;
        bool remember = false;
    };
    Snapshot snapshot() const;
    // The body of XT_LoginUser for the mode and the entries.
    static QByteArray MyLoginBody(int mode, const Snapshot& s);

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void MyStartLogin();
    void buildColumns();
    void openPopup(TMyPopupEdit* box);
    void closePopup();  // the pop-up goes, its box takes the focus (caret at the end)
    bool m_loginRunning = false;
    bool m_finished = false;
    int m_listRuns = 0;
    quint64 m_listGeneration = 0;
    TMyPopupEdit* m_popupBox = nullptr;
    vrn::MemTableModel* m_model;
    TMyFramelessLook* m_look;
};

// Starts the main window's exit sequence (registered by the main window).
void MyStartExit();
void MySetExitStarter(std::function<void()> starter);
