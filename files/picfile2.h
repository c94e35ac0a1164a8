#pragma once
// The full-size picture viewer: pages through the owner's pictures, each
// fetched by the ranged download, with zoom, rotation and export.

#include "files/picui.h"
#include "files/rangeddownload.h"
#include "core/patterns/form.h"

#include <QImage>
#include <QVector>

#include <atomic>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QStatusBar;
class QTextEdit;
class QToolButton;
namespace vrn {
class MemTable;
}

class TMyImageView;

class TFrm_Clt_PicFile2 : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFile2(QWidget* owner = nullptr);
    ~TFrm_Clt_PicFile2() override;

    // Set by the opener. The record list is the manager's own (not owned).
    QString FileUid;
    int ReferBillType = 0;
    qint64 PicFileId = 0;
    vrn::MemTable* FDM_Master1 = nullptr;

    qint64 FileSize = 0;
    qint64 ReadTotal = 0;
    qint64 RangeRead[4] = {0, 0, 0, 0};
    qint64 StartTick = 0;
    qint64 Elapsed = 0;
    qint64 Speed = 0;
    int RangeCount = 4;
    int RowCount = 0;
    int RowNo = 0;
    std::atomic<bool> Cancel{false};
    // Longest wait for the next byte of a reply (a stalled server ends the download).
    int ResponseTimeoutMs = 30000;

    QToolButton* SpBtFirst;
    QToolButton* SpBtPrior;
    QToolButton* SpBtNext;
    QToolButton* SpBtLast;
    QToolButton* ToolButton5;  // 导出
    QToolButton* ToolButton1;  // 操作日志 (hidden)
    QToolButton* ToolButton4;  // 退出
    QTextEdit* RichEdit1;
    TMyImageView* ImageEnView1;
    TMyProgressPanel Progress;
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;

    // The rows of the record list that are pictures (or .PSD), in its order.
    QVector<int> FilteredRows;
    QImage shownImage() const;
    bool downloading() const { return m_busy; }

    void FormShow() override;
    void SpBtFirstClick();
    void SpBtPriorClick();
    void SpBtNextClick();
    void SpBtLastClick();
    void ToolButton5Click();
    void StartDownload();
    void ShowRangeProgress(int range, qint64 length, qint64 read, bool* answer);
    void FillInfoText();

Q_SIGNALS:
    void downloadEnded();  // tests

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    bool navigationKey(int key);
    void applyFilter();
    void moveTo(int filteredIndex);
    void setNavigation();
    int currentTableRow() const;
    void waitForDownload();
    bool m_busy = false;
    int m_index = -1;  // into FilteredRows
    QByteArray m_format;  // of the shown picture, as its bytes told
};

// The picture view: fit on load, wheel zoom, hand drag, rotation in steps of 90 degrees.
class TMyImageView : public QWidget {
    Q_OBJECT
public:
    explicit TMyImageView(QWidget* parent = nullptr);
    void setImage(const QImage& img);
    void clear();
    void rotate(int degrees);
    QImage image() const { return m_image; }  // as rotated
    double zoom() const;
    QGraphicsView* view() const { return m_view; }

private:
    QGraphicsView* m_view;
    QGraphicsScene* m_scene;
    QGraphicsPixmapItem* m_item = nullptr;
    QImage m_image;
};
