#pragma once
// The PDF viewer: one document of the picture manager, fetched whole.

#include "files/picui.h"
#include "core/patterns/form.h"

#include <QBuffer>

class QLabel;
class QPdfDocument;
class QPdfView;
class QTextEdit;
class QToolButton;
namespace vrn {
class MemTable;
}

class TFrm_Clt_PicFilePDF : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFilePDF(QWidget* owner = nullptr);
    ~TFrm_Clt_PicFilePDF() override;

    QString FileUid;
    int ReferBillType = 0;
    qint64 PicFileId = 0;
    vrn::MemTable* FDM_Master1 = nullptr;
    qint64 StartTick = 0;
    qint64 Elapsed = 0;
    qint64 Speed = 0;

    QToolButton* ToolButton5;  // 刷新
    QToolButton* ToolButton4;  // 退出
    QTextEdit* RichEdit1;
    QPdfView* dxPDFViewer1;
    QPdfDocument* Document;
    QLabel* LockedText;
    TMyProgressPanel Progress;

    void FormShow() override;
    void StartDownload();
    void ShowReceiveProgress(qint64 length, qint64 read);
    void FillInfoText();
    bool downloading() const { return m_busy; }

Q_SIGNALS:
    void downloadEnded();  // tests

protected:
    void reject() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowDocument(const QByteArray& bytes);
    void waitForDownload();
    QBuffer m_bytes;  // the document reads from it while it is shown
    bool m_busy = false;
};
