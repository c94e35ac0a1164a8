#pragma once
// The ranged download of a stored file: one request for the length of its
// Base64 text, then four range requests in parallel, each on a thread of its
// own, joined in order. Every request has the client's time-outs (a stalled
// server ends the range, never the viewer) and stops when the cancel flag is set.

#include "core/request/serverrequest.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>

struct TMyRange {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const TMyRange&) const = default;
};
// chunk = size div count; range i = [i*chunk, i*chunk+chunk), the last ends at size.
QVector<TMyRange> MyRanges(qint64 size, int count = 4);

// AA_GetFile_Thread: the size form ("getflag" "0", positions as strings "0")
// and the range form ("getflag" "1", positions as numbers).
ServerRequest MyFileSizeRequest(const QString& fileuid);
ServerRequest MyFileRangeRequest(const QString& fileuid, qint64 startPos, qint64 endPos);

// One range worker. Made suspended (start() runs it); not freed when it ends.
class TDownloadThread : public QThread {
public:
    // Sender, Index, content length, bytes read so far, abort flag (in and out).
    using ReceiveEvent = std::function<void(vrn::HttpClient* sender, int index, qint64 length, qint64 read, bool* abort)>;

    TDownloadThread(const QString& FileUid, int Index, qint64 StartPos, qint64 EndPos);

    int Index;
    qint64 StartPos;
    qint64 EndPos;
    QString FileUid;
    ReceiveEvent OnReceive;

    // Set before start(): where to post, the login's envelope, the time-out of
    // the response, the flag that stops the transfer.
    QString BaseUrl;
    int AccountId = 0;
    int OpId = 0;
    int ResponseTimeoutMs = 30000;
    const std::atomic<bool>* CancelFlag = nullptr;

    // Where the reply lands, set before start() (null: a buffer of its own).
    char* Buffer = nullptr;
    qint64 BufferSize = 0;
    // The reply after the thread ended (its body a view of Buffer when it fit).
    vrn::HttpResult Reply;

protected:
    void run() override;
};

struct TMyRangedOptions {
    QString baseUrl;
    int accountId = 0;
    int opId = 0;
    int responseTimeoutMs = 30000;
    int rangeCount = 4;
    const std::atomic<bool>* cancel = nullptr;
    // Called on the range threads for every received block; may set *abort.
    TDownloadThread::ReceiveEvent onReceive;
    // Called once the size is known (0 when the size request failed).
    std::function<void(qint64 size)> onSize;
};
struct TMyRangedResult {
    qint64 fileSize = 0;     // characters of the Base64 text, 0 when unknown
    qint64 received = 0;     // characters of it the ranges brought
    bool complete = false;   // every range brought exactly its length
    bool cancelled = false;
    QByteArray bytes;        // the file, when complete
};
// Blocking; call on a worker thread, never on the GUI thread while ranges hand
// steps to it. Joins the range threads without polling. The replies land in
// one buffer, each a little after the place of its range's text; after the
// join each text is taken out of its reply into its place, and the whole is
// decoded there.
TMyRangedResult MyRangedDownloadRun(const QString& fileuid, const TMyRangedOptions& options);
