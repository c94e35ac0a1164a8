#pragma once
// "系统设置": the account set's function settings (xt_accountset, typeflag 0) and
// the document numbering rules (xt_billconfig), edited in two grids and saved
// together in one AA_EditBill request. Saved is 1 after a successful save.

#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "core/patterns/form.h"

#include <QSet>

class QPushButton;
class QTabWidget;
class TMyActivityIndicator;
class TMyCfgDelegate;
namespace vrn {
class DataGrid;
}

// A table model whose named columns alone are editable.
class TMyEditColumnsModel : public vrn::MemTableModel {
    Q_OBJECT
public:
    TMyEditColumnsModel(vrn::MemTable* table, QSet<QString> editable, QObject* parent);
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QSet<QString> m_editable;
};

class TFrm_Clt_SysCfg : public TMyFormDialog {
    Q_OBJECT
    Q_PROPERTY(int Saved MEMBER Saved)
public:
    explicit TFrm_Clt_SysCfg(QWidget* owner = nullptr);
    ~TFrm_Clt_SysCfg() override;

    int Saved = 0;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;  // 功能设置
    QWidget* TabSheet2;  // 编号设置
    vrn::DataGrid* cxGrid1;
    vrn::DataGrid* cxGrid2;
    vrn::MemTable FDM_Master1;  // xt_accountset
    vrn::MemTable FDM_Master2;  // xt_billconfig
    TMyEditColumnsModel* DS_Master1;
    TMyEditColumnsModel* DS_Master2;
    QPushButton* BitBtn4;  // 保存(&S)
    QPushButton* BitBtn1;  // 退出(&C)
    TMyActivityIndicator* AID_Tree;

    void BitBtn4Click();
    // A row is stored: the rules of its table (the yes/no value; the numbering
    // choices and the example of today).
    void FDM_Master1BeforePost(int row);
    void FDM_Master2BeforePost(int row);
    // Ends the cell editing in both grids, so a typed value is in the table.
    void postEdits();

protected:
    void FormShow() override;

private:
    void startLoads();
    TMyCfgDelegate* m_delegate1 = nullptr;
    TMyCfgDelegate* m_delegate2 = nullptr;
    bool m_posting = false;
};
