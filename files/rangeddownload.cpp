#include "rangeddownload.h"

#include "platform/data/base64.h"
#include "platform/data/bigbuffer.h"

#include <memory>
#include <vector>

QVector<TMyRange> MyRanges(qint64 size, int count)
{
    QVector<TMyRange> out;
    if (count < 1)
        return out;
    const qint64 chunk = size / count;
    for (int i = 0; i < count; ++i) {
        TMyRange r{i * chunk, i * chunk + chunk};
        if (i == count - 1)
            r.end = size;
        out << r;
    }
    return out;
}

namespace {
ServerRequest fileThreadRequest(int accountId, int opId, const QString& fileuid)
{
    ServerRequest r = ServerRequest::envelope(accountId, opId);
    r.addString(QStringLiteral("fileflag"), QStringLiteral("1")).addString(QStringLiteral("fileuid"), fileuid);
    return r;
}
} // namespace

ServerRequest MyFileSizeRequest(const QString& fileuid)
{
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("fileflag"), QStringLiteral("1"))
        .addString(QStringLiteral("fileuid"), fileuid)
        .addString(QStringLiteral("getflag"), QStringLiteral("0"))
        .addString(QStringLiteral("startpos"), QStringLiteral("0"))
        .addString(QStringLiteral("endpos"), QStringLiteral("0"));
    return r;
}

ServerRequest MyFileRangeRequest(const QString& fileuid, qint64 startPos, qint64 endPos)
{
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("fileflag"), QStringLiteral("1"))
        .addString(QStringLiteral("fileuid"), fileuid)
        .addString(QStringLiteral("getflag"), QStringLiteral("1"))
        .addNumber(QStringLiteral("startpos"), startPos)
        .addNumber(QStringLiteral("endpos"), endPos);
    return r;
}

TDownloadThread::TDownloadThread(const QString& FileUid, int Index, qint64 StartPos, qint64 EndPos)
    : Index(Index), StartPos(StartPos), EndPos(EndPos), FileUid(FileUid)
{
}

void TDownloadThread::run()
{
    Received = -1;
    try {
        vrn::HttpClient client;
        client.setResponseTimeout(ResponseTimeoutMs);
        client.setAbortFlag(CancelFlag);
        if (OnReceive)
            client.setReceiveHandler([this, &client](qint64 length, qint64 read) {
                bool abort = false;
                OnReceive(&client, Index, length, read, &abort);
                return !abort;
            });
        ServerRequest req = fileThreadRequest(AccountId, OpId, FileUid);
        req.addString(QStringLiteral("getflag"), QStringLiteral("1"))
            .addNumber(QStringLiteral("startpos"), StartPos)
            .addNumber(QStringLiteral("endpos"), EndPos);
        const vrn::HttpResult http = client.post(BaseUrl + QStringLiteral("AA_GetFile_Thread/"), req.body());
        if (http.ok && Target)
            Received = vrn::ReplyReader::stringInto(http.body, QStringLiteral("filecontent"), Target, EndPos - StartPos);
    } catch (...) {
        Received = -1;
    }
}

TMyRangedResult MyRangedDownloadRun(const QString& fileuid, const TMyRangedOptions& o)
{
    TMyRangedResult out;
    auto cancelled = [&] { return o.cancel && o.cancel->load(); };
    try {
        vrn::HttpClient sizeClient;
        sizeClient.setResponseTimeout(o.responseTimeoutMs);
        sizeClient.setAbortFlag(o.cancel);
        ServerRequest req = fileThreadRequest(o.accountId, o.opId, fileuid);
        req.addString(QStringLiteral("getflag"), QStringLiteral("0"))
            .addString(QStringLiteral("startpos"), QStringLiteral("0"))
            .addString(QStringLiteral("endpos"), QStringLiteral("0"));
        const ServerReply reply = MyPostRequest(sizeClient, o.baseUrl, QStringLiteral("AA_GetFile_Thread"), req);
        if (const auto n = reply.integer(QStringLiteral("filesize")); n && *n > 0)
            out.fileSize = *n;
    } catch (...) {
        out.fileSize = 0;
    }
    if (o.onSize)
        o.onSize(out.fileSize);
    // One buffer for the whole text: each range writes its own part of it.
    QByteArray text;
    try {
        text = vrn::bigBuffer(out.fileSize);
    } catch (...) {
        return out;
    }
    std::vector<std::unique_ptr<TDownloadThread>> workers;
    const QVector<TMyRange> ranges = MyRanges(out.fileSize, o.rangeCount);
    for (int i = 0; i < ranges.size() && !cancelled(); ++i) {
        auto t = std::make_unique<TDownloadThread>(fileuid, i, ranges[i].start, ranges[i].end);
        t->OnReceive = o.onReceive;
        t->BaseUrl = o.baseUrl;
        t->AccountId = o.accountId;
        t->OpId = o.opId;
        t->ResponseTimeoutMs = o.responseTimeoutMs;
        t->CancelFlag = o.cancel;
        t->Target = text.data() + ranges[i].start;
        workers.push_back(std::move(t));
    }
    for (auto& t : workers)
        t->start();
    // The join blocks; a cancel ends every transfer through its abort flag.
    for (auto& t : workers)
        t->wait();
    out.cancelled = cancelled();
    if (out.cancelled)
        return out;
    bool complete = workers.size() == size_t(ranges.size()) && out.fileSize > 0;
    for (size_t i = 0; i < workers.size(); ++i) {
        const TMyRange& r = ranges[int(i)];
        if (workers[i]->Received > 0)
            out.received += workers[i]->Received;
        if (workers[i]->Received != r.end - r.start)
            complete = false;
    }
    out.complete = complete;
    if (complete) {
        text.truncate(vrn::base64DecodeInPlace(text.data(), text.size()));
        out.bytes = std::move(text);
    }
    return out;
}
