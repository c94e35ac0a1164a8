#pragma once
// The online update "在线升级": checks the product web site for a newer
// client, shows what it brings, downloads the signed package with its
// progress and hands it to the upgrader (at once when opened at start-up,
// else when the client exits). The change log "升级日志" shows the change-log
// file of the installation.

#include "update.h"

#include "core/patterns/form.h"

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class TMyClickLabel;
namespace vrn {
class HttpClient;
}

class TFrm_PC_UpdateVer : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_PC_UpdateVer(QWidget* parent = nullptr);
    ~TFrm_PC_UpdateVer() override;

    // Components.
    QLabel* LB_Msg = nullptr;
    QLabel* Img_Large = nullptr;
    QLabel* Img_Small = nullptr;
    QLabel* LB_OldVer = nullptr;
    QLabel* LB_NewVer = nullptr;
    QLabel* Img_Info = nullptr;
    QLabel* LB_Title = nullptr;
    QTextBrowser* LB_Content = nullptr;
    QProgressBar* PB_Progress = nullptr;
    QLabel* LB_Progress = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    TMyClickLabel* LB_OfficialURL = nullptr;
    std::shared_ptr<vrn::HttpClient> NetHttp_UpdateVer;

    int CheckResult = 0;
    qint64 DownloadStartTick = 0;
    qint64 ElapsedMs = 0;
    qint64 TotalKb = 0;
    qint64 ReadKb = 0;
    qint64 SpeedKbs = 0;

    void MyStartCheck();     // the check worker
    void MyShowCheck();      // the display step
    void MyStartDownload();  // the download worker
    void BitBtn1Click();
    void BitBtn2Click();     // 取消
    // The progress step, on the GUI thread.
    void MyShowProgress(qint64 total, qint64 received);
    bool downloading() const { return m_downloading; }

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void MyDownloadEnded(int kind, const QString& message);
    void MySetCancelled(bool on);
    bool m_downloading = false;
    bool m_handingOver = false;
    // Seen by the download worker, which may outlive the window.
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

class TFrm_Clt_UpdateLog : public TMyFormWindow {
    Q_OBJECT
public:
    explicit TFrm_Clt_UpdateLog(QWidget* parent = nullptr);
    QTextBrowser* RichEdit1 = nullptr;
    // "AppDir/KQ_updatelog10.2.txt".
    static QString MyLogFile();

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
};

// Fills a text view with plain text, its web addresses as links and the marks.
void MyShowMarkedText(QTextBrowser* view, const QString& text, const QList<TMyTextMark>& marks);
