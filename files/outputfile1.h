#pragma once
// The bulk export: the stored pictures and documents of the products selected
// in the catalogue, written into one folder under their own names.

#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "core/patterns/form.h"

#include <QHash>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TMyActivityIndicator;
namespace vrn {
class DataGrid;
}

// A name not yet taken: "a.jpg", then "a (2).jpg", "a (3).jpg", ...
QString MyUniqueFileName(const QString& name, const std::function<bool(const QString&)>& taken);

class TFrm_Clt_OutputFile1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_OutputFile1(QWidget* owner = nullptr);

    // Set by the opener (not owned).
    QWidget* OpenerView = nullptr;
    vrn::MemTable* OpenerTable = nullptr;
    int ReferBillType = 0;
    // The owners to gather when no opener view is given (tests, other callers).
    QList<qint64> OwnerIds;

    QString EmptyCondition;
    QString OwnerCondition;
    QString ExportPath;
    qint64 ReferMasterId = 0;
    qint64 ReferDetailId = 0;
    bool FileSaved = false;

    vrn::MemTable FDM_Master1;
    vrn::MemTableModel* Model;
    QLabel* Label1;
    TMyActivityIndicator* AID_Tree;
    QProgressBar* ProgressBar1;
    QLineEdit* Edit_OldPath;
    QPushButton* Edit_OldPathButton;
    QPushButton* SpeedButton2;  // 删除
    QPushButton* SpeedButton4;  // 清空
    vrn::DataGrid* cxGDBTV_M;
    QPushButton* BitBtn4;  // 导出(&O)
    QPushButton* BitBtn1;  // 退出(&C)

    // The owners of the opener's selected rows, last selected first.
    QList<qint64> selectedOwners() const;

    void FormShow() override;
    void Edit_OldPathPropertiesButtonClick();
    void SpeedButton2Click();
    void SpeedButton4Click();
    void BitBtn4Click();

Q_SIGNALS:
    void workEnded();  // gathering or export has ended (tests)

private:
    void StartGather();
    void setColumns();
    QHash<QString, qint64> m_written;  // lower-case names written, by picfileid
};
