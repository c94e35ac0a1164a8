#pragma once
// The column configuration dialog "表格列配置": captions, widths, order,
// visibility and fixed sides of one grid, saved as the operator's own rows,
// restored to the defaults, or copied to other operators.

#include "platform/data/memtable.h"
#include "core/patterns/form.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QPushButton;
class QTableView;
class QWidget;
class ServerRequest;
namespace vrn {
class HttpClient;
class MemTableModel;
}

// The staff picker the copy asks for its operators (the staff subsystem plugs in
// the real one; without it the copy sends nothing).
struct TMyStaffPick {
    bool Confirmed = false;
    int SourceOpId = 0;       // the source operator chosen in the picker
    QList<int> CheckedIds;    // staffid of every checked entry
};
class TMyStaffPicker {
public:
    virtual ~TMyStaffPicker() = default;
    // PickMode 2: other operators, the source preset to the logged-in one.
    virtual TMyStaffPick pickOperators(QWidget* owner, int presetSourceOpId) = 0;
};
TMyStaffPicker* MyStaffPicker();
// What 复制操作员列配置 says while no picker is plugged in.
QString MyStaffPickerMissingText();
void MySetStaffPicker(TMyStaffPicker* picker);  // not owned; nullptr removes it

// The XT_ColCfg body for the rows of cfg: every text quoted, booleans 1/0, nulls null.
ServerRequest MyColCfgRequest(const vrn::MemTable& cfg, const QString& gridName);
ServerRequest MyColCopyRequest(const QString& gridName, int sourceOpId, const QStringList& targets);

class TFrm_Clt_GridCfg : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_GridCfg(QWidget* owner = nullptr);
    ~TFrm_Clt_GridCfg() override;

    QString GridName;
    int Changed = 0;
    QString CfgSource;
    int SourceOpId = 0;
    QStringList CopyTargets;

    QTableView* cxGDBTV_M;
    QPushButton* SpeedButton7;  // 恢复默认列配置
    QPushButton* SpeedButton6;  // 复制操作员列配置
    QPushButton* BitBtn1;       // 保存(&S)
    QPushButton* BitBtn3;       // 退出(&C)
    vrn::MemTable FDM_Master1;
    vrn::MemTableModel* DS_Master1;
    std::unique_ptr<vrn::HttpClient> NHP_Edit1;

    void LoadCfg();
    void BitBtn1Click();
    void SpeedButton7Click();
    void SpeedButton6Click();

protected:
    void FormShow() override;

private:
    void applyLoaded();
};

QString MySaveColCfg(TFrm_Clt_GridCfg* dialog);
QString MyCopyColCfg(TFrm_Clt_GridCfg* dialog);
// Right 0101703, then the dialog; its Changed (0 when refused).
int MyShowGridCfg(const QString& gridName, QWidget* opener = nullptr);
