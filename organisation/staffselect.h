#pragma once
// "选择员工": tick staff members (operators) in a check-box list filtered by
// department and keyword. The opener reads the result after exec():
// Confirmed, tickedStaffIds() and, in mode 2, sourceOperatorId().
//
// Rows: the caption is the staff code; the sub-items are name, department,
// mnemonic code, staff id and the code again. The staff id is sub-item 3;
// callers use tickedStaffIds() rather than reading sub-items.

#include "departmenttree.h"

#include "platform/data/memtable.h"
#include "core/patterns/form.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFrm_AA_TwoQuery;
namespace vrn {
class RowPicker;
class HttpClient;
class PopupEdit;
}

class TFrm_Clt_StaffSelect1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_StaffSelect1(QWidget* owner = nullptr);
    ~TFrm_Clt_StaffSelect1() override;

    int PickMode = 0;  // 0 staff, 1 operators, 2 other operators (source chosen here), 3 other non-administrators
    int SourceId = 0;  // mode 3: the operator left out
    int Confirmed = 0;
    QString BaseCondition = QStringLiteral("1=1");
    int SortColumn = 0;
    int SortDirection = 1;  // toggles before every sort: the first click sorts descending
    bool SortText = true;

    QLabel* Label4;
    QLineEdit* Edit3;
    QPushButton* SpeedButton3;  // 查询
    QLabel* Label1;
    vrn::PopupEdit* Box_CZY;    // the source operator: name as text, id as tag
    QPushButton* SpeedButton2;  // 确定
    QPushButton* SpBtClose;     // 退出
    QTabWidget* PageControl1;
    QTreeWidget* TreeView1;     // departments
    QTreeWidget* ListView1;     // staff, with check boxes: a row's tick is its selection
    QWidget* PL_TwoQuery;
    TFrm_AA_TwoQuery* Frm_AA_TwoQuery1;  // drops down from Box_CZY
    vrn::MemTable FDM_Master1, FDM_Department;
    std::unique_ptr<vrn::HttpClient> NHP_Master1, NHP_Department;

    // The staff id of every ticked row, in list order.
    QList<int> tickedStaffIds() const;
    // The source operator (the tag of Box_CZY).
    int sourceOperatorId() const;
    // The sub-items of a row (name, department, mnemonic code, staff id, code).
    static QStringList subItems(const QTreeWidgetItem* row);

    void LoadDepartments();
    // The list's rows are picked as the rows of every list (rowpicker.h).
    vrn::RowPicker* Picker = nullptr;
    void LoadList();
    void SpeedButton3Click();   // keyword search
    void TreeView1Click();
    void SpeedButton2Click();   // confirm
    void sortBy(int column);
    QString listCondition() const;

protected:
    void FormShow() override;
};
