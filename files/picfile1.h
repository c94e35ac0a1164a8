#pragma once
// The picture manager: the pictures and documents of one product or staff
// member as a wall of thumbnails, with add, edit, delete, view and download.

#include "files/picui.h"
#include "platform/data/memtable.h"
#include "core/patterns/form.h"
#include "platform/widgets/rowpicker.h"

#include <QListWidget>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolButton;

// The wall of thumbnails. A thumbnail's box is its selection: thumbnails are
// picked as the rows of every list (rowpicker.h).
class TMyThumbView : public vrn::PickingView<QListWidget> {
    Q_OBJECT
public:
    explicit TMyThumbView(QWidget* parent = nullptr);
    static constexpr int kThumb = 256;
    vrn::RowPicker* picker() const { return rowPicker(); }
    // The box in the top left corner of a thumbnail's cell.
    static QRect boxRect(const QRect& cell);
protected:
    bool onRowBox(const QModelIndex& i, const QPoint& p) const override;
};

class TFrm_Clt_PicFile1 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFile1(QWidget* owner = nullptr);

    // Set by the opener.
    int ReferBillType = 0;
    qint64 ReferMasterId = 0;
    qint64 ReferDetailId = 0;

    QString OwnerCondition;
    QString DownloadFileName;
    QString DownloadUserName;

    vrn::MemTable FDM_Master1;
    TMyThumbView* ImageEnMView1;
    QToolButton* ToolButton1;  // 新增
    QToolButton* ToolButton7;  // 修改
    QToolButton* ToolButton3;  // 删除
    QToolButton* ToolButton4;  // 退出
    QMenu* AutoResfreshPop1;
    QAction* N6;   // 刷新
    QAction* N3;   // 全选
    QAction* N4;   // 全清
    QAction* N10;  // 导出图文
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;
    QWidget* PL_Progress;
    QProgressBar* PB_Progress;

    // The records of the thumbnails, in view order; the checked (selected) ones.
    QList<PicThumbRecord> thumbRecords() const;
    QList<PicThumbRecord> checkedRecords() const;
    // " picfileid=a or picfileid=b ..." of the checked thumbnails.
    QString checkedCondition() const;

    void FormShow() override;
    void N6Click();
    void N3Click();
    void N4Click();
    void N10Click();
    void ToolButton1Click();
    void ToolButton7Click();
    void ToolButton3Click();
    void ImageEnMView1DblClick();

Q_SIGNALS:
    void loaded();  // a load or a delete has ended (tests)

private:
    void startLoad();
    void startDownload();
    void setStatusPanels();
    void openEditor(int editFlag, const QString& condition);
    void openViewer(const PicThumbRecord& r, int kind);
    // The focused thumbnail for 导出图文 and the viewers; nullptr ("请选勾选！"
    // when there are thumbnails) when none is selected.
    QListWidgetItem* chosenItem();
};

// Registers the windows of pictures, documents, import and export.
void MyRegisterFilesWindows();
