#pragma once
// The window both upload lists are built on: the picture editor and the bulk
// import. One grid of waiting, saved and failed rows over TMyUploadList, the
// file choice, delete and clear that keep saved rows, and the save run that
// sends one request per waiting or failed row.

#include "files/uploadlist.h"
#include "platform/data/memtablemodel.h"
#include "core/patterns/form.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TMyActivityIndicator;
namespace vrn {
class DataGrid;
}

// The list's model: check boxes editable, the refusal reason as the status cell's hint.
class TMyUploadModel : public vrn::MemTableModel {
public:
    explicit TMyUploadModel(TMyUploadList* list, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TMyUploadList* m_list;
};

class TMyUploadWindow : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TMyUploadWindow(QWidget* owner = nullptr);

    TMyUploadList List;
    vrn::MemTable& FDM_Master1;
    TMyUploadModel* Model;
    vrn::DataGrid* cxGDBTV_M;
    QLabel* Label1;
    QPushButton* SpBtAdd;       // 选择图文
    QPushButton* SpeedButton2;  // 删除
    QPushButton* SpeedButton4;  // 清空
    QPushButton* BitBtn4;       // 保存(&O)
    QPushButton* BitBtn1;       // 退出(&C)
    TMyActivityIndicator* AID_Tree;
    QProgressBar* ProgressBar1;
    QString LoadCondition;
    int Saved = 0;

    void SpBtAddClick();
    void SpeedButton2Click();
    void SpeedButton4Click();
    void BitBtn4Click();
    // Adds the files as waiting rows (the file dialog's choice).
    void addFiles(const QStringList& paths);

Q_SIGNALS:
    void loaded();  // the row load or a save run has ended (tests)

protected:
    // The window's own checks before a save; false stops it.
    virtual bool beforeSave() { return true; }
    virtual TMyUploadOptions uploadOptions() = 0;
    void FormShow() override;
    void startLoad(const QString& table, const QString& sort);
    void refreshModel();
    QHBoxLayout* ButtonRow;
    QVBoxLayout* Layout;
};
