#pragma once
// The online update without its windows: the display of a check's result,
// the marks of the description and of the change log, the progress line and
// the package download. No widgets; any thread may call these.

#include <QList>
#include <QRgb>
#include <QString>
#include <atomic>
#include <functional>

namespace vrn {
class HttpClient;
}

// What the update window shows after a check (0 failed, 1 up to date, 2 newer).
struct TMyUpdateView {
    QString newVer;   // LB_NewVer
    QString oldVer;   // LB_OldVer
    QString title;    // LB_Title
    QString content;  // LB_Content
    QString msg;      // LB_Msg
    QString button;   // BitBtn1
    bool buttonEnabled = true;
};
TMyUpdateView MyUpdateView(int checkResult, const QString& updateTitle, const QString& updateContent);

// A run of characters of a plain text (line breaks count one) to format.
struct TMyTextMark {
    int start = 0;
    int length = 0;
    bool bold = false;
    QRgb colour = 0;  // 0: unchanged
    bool operator==(const TMyTextMark&) const = default;
};
// Line breaks as the text views count them: CR LF and CR become LF.
QString MyPlainLines(const QString& text);
// The description's keyword lines ("增加：", "优化：", "修正：", "未知", a line with
// "正式版发布！"), the first occurrence of each made bold.
QList<TMyTextMark> MyUpdateContentMarks(const QString& text);
// The change log's colours: the introduction green, each "升级内容：" line's
// head red and bold, each "正式版发布！" line's head maroon and bold.
QList<TMyTextMark> MyUpdateLogMarks(const QString& text);
// Web addresses in a text (http://, https://, www.): start, length and the address to open.
struct TMyTextLink {
    int start = 0;
    int length = 0;
    QString href;
};
QList<TMyTextLink> MyTextLinks(const QString& text);

// "512K/s[2048K/10240K]" from the announced length, the bytes received and the
// ms since the start (counted as at least 1).
QString MyProgressText(qint64 total, qint64 received, qint64 elapsedMs);

// The package download: the package and its signature (package address +
// ".sig") fetched into memory; kept only with HTTP 200, a body of the
// announced length and a signature that verifies with the installation's key.
// Any earlier upgrader is deleted first; a cancelled or failed download leaves
// no file. progress gets (content length, bytes received) on the worker.
struct TMyDownloadResult {
    enum Kind { Done, Cancelled, Failed };
    Kind kind = Failed;
    QString message;  // what to show when Failed
};
TMyDownloadResult MyDownloadUpdate(vrn::HttpClient& client, const QString& packageUrl, const QString& upgraderFile,
                                   const std::atomic<bool>& cancelled,
                                   const std::function<void(qint64 total, qint64 received)>& progress);

inline constexpr const char* kMyNoUpdateFile = "暂无更新文件！";
