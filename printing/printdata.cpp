#include "printdata.h"
#include "printsync.h"

#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"
#include "platform/data/packedrows.h"
#include "platform/data/replystream.h"

#include <QFile>

ServerRequest MyPrintDataRequest(int cls, int type, int index, int tbid, const QString& condition)
{
    ServerRequest req = ServerRequest::envelope();
    req.addNumber(QStringLiteral("flag"), cls)
        .addNumber(QStringLiteral("flag1"), type)
        .addNumber(QStringLiteral("flag2"), index)
        .addNumber(QStringLiteral("tbid"), tbid)
        .addString(QStringLiteral("condition"), condition);
    return req;
}

bool MyGetPrintData(vrn::MemTable& table, vrn::HttpClient& client, int cls, int type, int index, int tbid,
                    const QString& condition, QString* error)
{
    table.close();
    auto fail = [&](const QString& why) {
        table.close();
        if (error)
            *error = why;
        return false;
    };
    try {
        QByteArray bytes;
        {
            // The reply goes before the rows are read: a long job never holds both.
            const ServerReply reply =
                MyPostRequest(client, QStringLiteral("PR_Print"), MyPrintDataRequest(cls, type, index, tbid, condition));
            if (!reply.received())
                return fail(MyRequestFailureText(reply.http(), QStringLiteral("PR_Print")));
            if (!reply.isValid())
                return fail(QStringLiteral("服务器的应答无法读取"));
            bytes = vrn::base64Decode(reply.reader().bytes(QStringLiteral("datacontent")));
            if (bytes.isEmpty()) {
                const QString msg = reply.text(QStringLiteral("msg"));
                return msg.isEmpty() ? true : fail(msg);
            }
        }
        const vrn::fdbs::ReadResult r = vrn::fdbs::read(bytes, table);
        if (!r.ok)
            return fail(QStringLiteral("打印数据无法读取：") + r.error);
        table.first();
        return true;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail(QStringLiteral("打印数据无法读取"));
    }
}

bool MyGetPrintRows(vrn::PackedRows& rows, vrn::HttpClient& client, int cls, int type, int index, int tbid,
                    const QString& condition, QString* error)
{
    rows.clear();
    auto fail = [&](const QString& why) {
        rows.clear();
        if (error)
            *error = why;
        return false;
    };
    try {
        vrn::Base64JsonDecoder base64;
        QByteArray bytes;
        bool payload = false, unreadable = false;
        auto take = [&](const char* text, qsizetype n) {
            bytes.resize(vrn::Base64JsonDecoder::maxBytes(n));
            bytes.resize(base64.feed(std::string_view(text, size_t(n)), bytes.data()));
            payload = payload || !bytes.isEmpty();
            if (!bytes.isEmpty() && !rows.feed(bytes.constData(), bytes.size()))
                unreadable = true;
            return !unreadable;
        };
        vrn::ReplyStream reply(QByteArrayLiteral("datacontent"), take);
        const vrn::HttpResult http = MyPostRequest(client, QStringLiteral("PR_Print"),
                                                   MyPrintDataRequest(cls, type, index, tbid, condition),
                                                   [&](const char* d, qsizetype n) { return reply.feed(d, n); });
        if (unreadable)
            return fail(QStringLiteral("打印数据无法读取：") + rows.error());
        if (!http.ok)
            return fail(MyRequestFailureText(http, QStringLiteral("PR_Print")));
        const vrn::ReplyReader envelope = reply.finish();
        if (!envelope.isValid())
            return fail(QStringLiteral("服务器的应答无法读取"));
        char tail[4];
        if (const qsizetype n = base64.finish(tail); n > 0) {
            payload = true;
            rows.feed(tail, n);
        }
        if (!payload) {
            const QString msg = envelope.text(QStringLiteral("msg"));
            return msg.isEmpty() ? true : fail(msg);
        }
        if (!rows.finish())
            return fail(QStringLiteral("打印数据无法读取：") + rows.error());
        return true;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail(QStringLiteral("打印数据无法读取"));
    }
}

int MyGetPrintPictures(vrn::MemTable& table, vrn::HttpClient& client, int printpicflag)
{
    const int picture = table.columnIndex(QStringLiteral("图片"));
    if (picture < 0 || printpicflag <= 0)
        return 0;
    const int nameCol = table.columnIndex(QStringLiteral("文件名称"));
    if (nameCol < 0)
        return 0;
    int asked = 0;
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString name = table.text(r, nameCol).trimmed();
        if (name.isEmpty())
            continue;
        ++asked;
        try {
            const QByteArray bytes = MyDownloadFile(client, QStringLiteral("1"),
                                                    printpicflag == 1 ? name : QStringLiteral("s_") + name);
            if (!bytes.isEmpty())
                table.setValue(r, picture, bytes);
        } catch (...) {
        }
    }
    table.mergeChanges();
    table.first();
    return asked;
}

ServerRequest MyStyleUploadRequest(const PrintStyle& s, const QByteArray& fileData, const QString& postop)
{
    ServerRequest req = ServerRequest::envelope();
    req.addString(QStringLiteral("stylename"), s.stylename)
        .addString(QStringLiteral("defaultname"), s.DefaultName)
        .addString(QStringLiteral("mydefinename"), s.MydefineName)
        .addString(QStringLiteral("printfile"), s.PrintFile)
        .addString(QStringLiteral("flag1"), QString::number(s.flag1))
        .addString(QStringLiteral("flag2"), QString::number(s.flag2))
        .addString(QStringLiteral("qty"), QString::number(s.qty))
        .addString(QStringLiteral("curno"), QString::number(s.curno))
        .addString(QStringLiteral("defaultstyle"), s.defaultstyle ? QStringLiteral("-1") : QStringLiteral("0"))
        .addString(QStringLiteral("remark"), s.remark)
        .addString(QStringLiteral("filedata"), QString::fromLatin1(vrn::base64Encode(fileData)))
        .addString(QStringLiteral("postop"), postop);
    return req;
}

QString MyUploadStyle(vrn::HttpClient& client, const PrintStyle& style, const QString& postop, QString* postdatetime)
{
    const QString failed = QStringLiteral("上传失败！");
    const QString path = PrintStyleStore::templatePath(style.PrintFile);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return failed + QStringLiteral("\r\n原因：报表文件不存在或丢失！");
    const QByteArray bytes = f.readAll();
    try {
        const ServerReply reply = MyPostRequest(client, QStringLiteral("PR_File"), MyStyleUploadRequest(style, bytes, postop));
        if (const TMyWriteOutcome w = MyWriteOutcome(reply, QStringLiteral("PR_File")); w.unknown)
            return MyUnknownResultText(failed, w.reason, MyCheckAfterText);
        if (!reply.received())
            return failed + QStringLiteral("\r\n原因：") + MyRequestFailureText(reply.http(), QStringLiteral("PR_File"));
        if (!reply.isValid() || !reply.contains(QStringLiteral("msg")))
            return failed + QStringLiteral("\r\n原因：服务器的应答无法读取");
        const QString msg = reply.text(QStringLiteral("msg"));
        if (msg.isEmpty() && postdatetime)
            *postdatetime = reply.text(QStringLiteral("postdatetime"));
        return msg;
    } catch (...) {
        return failed;
    }
}
