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
    Reply = vrn::HttpResult();
    try {
        vrn::HttpClient client;
        client.setResponseTimeout(ResponseTimeoutMs);
        client.setAbortFlag(CancelFlag);
        client.setBodyBuffer(Buffer, BufferSize);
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
        Reply = client.post(BaseUrl + QStringLiteral("AA_GetFile_Thread/"), req.body());
    } catch (...) {
        Reply = vrn::HttpResult();
    }
}

namespace {
// Room a range's reply gets beyond its text: the envelope and the escapes of
// the line breaks (CR LF become 12 characters: 10 more every 78).
qint64 replySlack(qint64 rangeLength) { return rangeLength / 6 + 65536; }
} // namespace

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
    const QVector<TMyRange> ranges = MyRanges(out.fileSize, o.rangeCount);
    // Reply i lands at its range's start plus i slacks: it never reaches reply
    // i+1, and taking the texts out in order never overwrites a reply not yet read.
    const qint64 slack = replySlack(ranges.isEmpty() ? 0 : ranges.last().end - ranges.last().start);
    QByteArray text;
    try {
        text = vrn::bigBuffer(out.fileSize + slack * ranges.size());
    } catch (...) {
        return out;
    }
    std::vector<std::unique_ptr<TDownloadThread>> workers;
    for (int i = 0; i < ranges.size() && !cancelled(); ++i) {
        auto t = std::make_unique<TDownloadThread>(fileuid, i, ranges[i].start, ranges[i].end);
        t->OnReceive = o.onReceive;
        t->BaseUrl = o.baseUrl;
        t->AccountId = o.accountId;
        t->OpId = o.opId;
        t->ResponseTimeoutMs = o.responseTimeoutMs;
        t->CancelFlag = o.cancel;
        t->Buffer = text.data() + ranges[i].start + slack * i;
        t->BufferSize = ranges[i].end - ranges[i].start + slack;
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
        const vrn::HttpResult& reply = workers[i]->Reply;
        const qint64 n = reply.ok ? vrn::ReplyReader::stringInto(reply.body, QStringLiteral("filecontent"),
                                                                 text.data() + r.start, r.end - r.start)
                                  : -1;
        if (n > 0)
            out.received += n;
        if (n != r.end - r.start)
            complete = false;
    }
    workers.clear();
    out.complete = complete;
    if (complete) {
        text.truncate(vrn::base64DecodeInPlace(text.data(), out.fileSize));
        out.bytes = std::move(text);
    }
    return out;
}
