#pragma once
// "员工资料": adds or edits one staff member (who may be an operator) together
// with the member's rights, saved in one AA_EditMulit request. The rights tab
// and the administrator flag are there for holders of 0101903 and administrators.

#include "rightsmatrix.h"

#include "core/patterns/editdialog.h"
#include "core/patterns/edithead.h"
#include "core/request/delta.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QTabWidget;
class TFrm_AA_OneQuery;
class TMyActivityIndicator;
struct TMyStaffFields;
namespace vrn {
class FixedCellsTable;
class NullableDateEdit;
class PopupEdit;
}

class TFrm_AA_StaffEdit1 : public TMyEditDialog, public TMyEditHead {
    Q_OBJECT
public:
    explicit TFrm_AA_StaffEdit1(QWidget* owner = nullptr);
    ~TFrm_AA_StaffEdit1() override;

    // Presets of a new member.
    int PresetDepartmentId = 0;
    QString PresetDepartmentName;
    QString PresetName;  // spent by the first new member

    // The head (TMyEditHead): 员工姓名 Edit1, 助记码 Edit2, 员工编号 Edit3, 联系电话 Edit4.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* GridPanel2;
    QLineEdit *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10, *Edit11, *Edit12, *Edit13, *Edit14;
    vrn::NullableDateEdit *Edit_D1, *Edit_D2, *Edit_D3;
    QComboBox* Box_Sex;
    QComboBox* Box_EDU;
    vrn::PopupEdit* Box_Department;
    QPlainTextEdit* Memo1;
    QCheckBox *CB_GLY, *CB_ZJY, *CB_LZ, *CB_PDL, *CB_MDL;
    QLabel* LB_UpdateLog;
    TMyActivityIndicator *AID_Department, *AID_Right;
    QWidget* PL_OneQuery;
    TFrm_AA_OneQuery* Frm_AA_OneQuery1;

    // The rights tab.
    vrn::FixedCellsTable* StringGrid1;
    QMenu* PopupMenu2;
    QAction *N4, *N5, *N7, *N8, *N10, *N11;
    RightsMatrix Rights;
    int SelCol = 0, SelRow = 0;
    vrn::MemTable FDM_Right;
    TMyDeltaBuilder RightDelta;
    bool rightsLoading() const { return m_rightsLoading; }
    bool rightsLoadFailed() const { return m_rightsFailed; }

    // The fields as the request takes them.
    TMyStaffFields fields() const;

    void Edit9Exit();
    // A press on a data cell of the rights grid (left button: toggles it).
    void StringGrid1MouseDown(int row, int col, Qt::MouseButton button);

Q_SIGNALS:
    void rightsLoaded();

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void fillEditors(const vrn::MemTable* record) override;
    bool validate() override;
    TMySaveRequest buildInsert() override;
    TMySaveRequest buildUpdate() override;
    QWidget* nameEditor() const override;
    TMySaveSender saveSender(const TMySaveRequest& req) override;

private:
    void startRights();
    void showRights();
    void markCells(bool on, int row, int col);  // row/col 0: all
    void updateSaveButtons();
    bool m_rightsLoading = false;
    bool m_rightsFailed = false;
    bool m_addRight = false, m_editRight = false;
};
