#include "uploadlist.h"

#include "core/request/serverrequest.h"
#include "core/textutil.h"
#include "platform/data/base64.h"

#include <QFile>
#include <QFileInfo>

namespace {
QVariant cell(const vrn::MemTable& t, int row, const char* col) { return t.value(row, QString::fromLatin1(col)); }
} // namespace

bool TMyUploadList::append(const TMyPicRow& r)
{
    if (!hasColumns())
        return false;
    if (!table.isActive())
        table.open();
    const int row = table.appendRow();
    auto set = [&](const char* col, const QVariant& v) {
        if (table.columnIndex(QString::fromLatin1(col)) >= 0)
            table.setValue(row, QString::fromLatin1(col), v);
    };
    set("upstatus", r.upstatus);
    set("referbilltype", r.referbilltype);
    set("refermasterid", r.refermasterid);
    set("referdetailid", r.referdetailid);
    set("defaultflag", r.defaultflag);
    set("bm", r.bm);
    set("username", r.username);
    set("filename", r.filename);
    set("remark", r.remark);
    set("filetype", r.filetype);
    set("filesize", r.filesize);
    set("filepath", r.filepath);
    set("showflag", r.showflag);
    return true;
}

bool TMyUploadList::addFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || !MyFileSizeOk(fi.size() / 1024))
        return false;
    TMyPicRow r;
    r.referbilltype = ReferBillType;
    r.refermasterid = ReferMasterId;
    r.referdetailid = ReferDetailId;
    r.username = fi.fileName();
    r.filename = MyStoredFileName(r.username);
    r.filetype = MyPicFileType(r.username);
    r.showflag = MyPicShowFlag(r.username);
    r.defaultflag = r.showflag == 1;
    r.filesize = MyFileSizeText(fi.size());
    r.filepath = fi.absoluteFilePath();
    return append(r);
}

bool TMyUploadList::addCameraFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || !MyFileSizeOk(fi.size() / 1024))
        return false;
    TMyPicRow r;
    r.referbilltype = ReferBillType;
    r.refermasterid = ReferMasterId;
    r.referdetailid = ReferDetailId;
    r.defaultflag = true;
    r.username = fi.fileName();
    const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    r.filename = MyNewGuid() + ext;
    r.filetype = ext;
    r.showflag = 1;
    r.filesize = MyFileSizeText(fi.size());
    r.filepath = fi.absoluteFilePath();
    return append(r);
}

bool TMyUploadList::copyRow(int row)
{
    if (row < 0 || row >= table.rowCount())
        return false;
    TMyPicRow r = record(row);
    if (!QFileInfo(r.filepath).isFile())
        return false;
    // A copy of its own: two records never share one stored file.
    r.filename = MyNewGuid() + r.filetype;
    r.upstatus = kMyRowWaiting;
    r.defaultflag = false;
    r.picfileid = 0;
    return append(r);
}

bool TMyUploadList::canRemove(int row) const { return row >= 0 && row < table.rowCount() && state(row) != kMyRowSaved; }

bool TMyUploadList::removeRow(int row)
{
    if (!canRemove(row))
        return false;
    m_reasons.remove(table.text(row, QStringLiteral("filename")));
    table.deleteRow(row);
    return true;
}

int TMyUploadList::clearUnsaved()
{
    int removed = 0;
    for (int row = table.rowCount() - 1; row >= 0; --row)
        if (removeRow(row))
            ++removed;
    return removed;
}

int TMyUploadList::state(int row) const { return cell(table, row, "upstatus").toInt(); }

void TMyUploadList::setState(int row, int state, const QString& reason)
{
    if (row < 0 || row >= table.rowCount())
        return;
    table.setValue(row, QStringLiteral("upstatus"), state);
    const QString key = table.text(row, QStringLiteral("filename"));
    if (reason.isEmpty())
        m_reasons.remove(key);
    else
        m_reasons.insert(key, reason);
}

QString TMyUploadList::reason(int row) const { return m_reasons.value(table.text(row, QStringLiteral("filename"))); }

TMyPicRow TMyUploadList::record(int row) const
{
    TMyPicRow r;
    r.picfileid = cell(table, row, "picfileid").toLongLong();
    r.referbilltype = cell(table, row, "referbilltype").toInt();
    r.refermasterid = cell(table, row, "refermasterid").toLongLong();
    r.referdetailid = cell(table, row, "referdetailid").toLongLong();
    r.defaultflag = cell(table, row, "defaultflag").toBool();
    r.bm = cell(table, row, "bm").toBool();
    r.username = table.text(row, QStringLiteral("username"));
    r.filename = table.text(row, QStringLiteral("filename"));
    r.remark = table.text(row, QStringLiteral("remark"));
    r.filetype = table.text(row, QStringLiteral("filetype"));
    r.filesize = table.text(row, QStringLiteral("filesize"));
    r.filepath = table.text(row, QStringLiteral("filepath"));
    r.showflag = cell(table, row, "showflag").toInt();
    r.upstatus = cell(table, row, "upstatus").toInt();
    return r;
}

QVector<TMyPicRow> TMyUploadList::records() const
{
    QVector<TMyPicRow> out;
    for (int i = 0; i < table.rowCount(); ++i)
        out << record(i);
    return out;
}

bool MyUploadRows(vrn::HttpClient& client, const QVector<TMyPicRow>& rows, const TMyUploadOptions& o,
                  const std::function<void(const TMyUploadOutcome&)>& onOutcome, const std::function<void()>& onStep)
{
    for (int i = 0; i < rows.size(); ++i) {
        const TMyPicRow& r = rows[i];
        auto step = [&] {
            if (onStep)
                onStep();
        };
        if (r.upstatus == kMyRowSaved) {
            step();
            continue;
        }
        if (o.refuse) {
            const QString why = o.refuse(r);
            if (!why.isEmpty()) {
                if (onOutcome)
                    onOutcome({i, true, why});
                step();
                continue;
            }
        }
        QByteArray data;
        if (o.readFiles) {
            QFile f(r.filepath);
            if (!f.exists()) {
                step();
                continue;
            }
            if (!f.open(QIODevice::ReadOnly)) {
                step();
                return false;
            }
            data = vrn::base64Encode(f.readAll());
            if (data.isEmpty()) {
                step();
                continue;
            }
        }
        TMyUploadOutcome out;
        out.row = i;
        try {
            const ServerRequest req = o.build(r, data);
            data.clear();  // one file's bytes at a time
            const ServerReply reply = MyPostRequest(client, o.method, req);
            if (reply.isValid() && reply.contains(QStringLiteral("msg"))) {
                out.answered = !o.needTbid || reply.integer(QStringLiteral("tbid")).has_value();
                out.msg = reply.text(QStringLiteral("msg"));
            } else if (const TMyWriteOutcome w = MyWriteOutcome(reply, o.method); w.unknown) {
                // The row may be stored: it says so rather than waiting to be sent again unmarked.
                out.answered = true;
                out.msg = MyUnknownResultText(QStringLiteral("上传失败！"), w.reason, MyCheckAfterText);
            }
        } catch (...) {
            out.answered = false;
        }
        if (onOutcome)
            onOutcome(out);
        step();
    }
    return true;
}
