#include "picfile.h"

#include "core/rights.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "platform/data/base64.h"
#include "platform/data/bigbuffer.h"

#include <QFileInfo>
#include <QRegularExpression>

QString MyPicFileType(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

int MyPicShowFlag(const QString& fileName)
{
    const QString type = MyPicFileType(fileName);
    if (type.isEmpty())
        return 0;
    const QStringList entries = QString::fromLatin1(kMyPictureTypes).split(QLatin1Char(';'));
    for (const QString& e : entries)
        if (e.mid(1) == type)
            return 1;
    return 0;
}

QString MyStoredFileName(const QString& fileName) { return MyNewGuid() + MyPicFileType(fileName); }

QString MyFileSizeText(qint64 bytes) { return QString::number(bytes / 1024) + QLatin1Char('K'); }

bool MyStoredNameValid(const QString& name)
{
    static const QRegularExpression re(QStringLiteral(
        "^(l_|s_)?\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}(\\.[A-Za-z0-9_]{1,16})?$"));
    return re.match(name).hasMatch();
}

QString MyPlainFileName(const QString& name)
{
    QString s = name;
    const int cut = qMax(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        s = s.mid(cut + 1);
    s.remove(QChar(0));
    if (s.trimmed().isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        return QString();
    return s;
}

QString MyPicOwnerCondition(int kind, qint64 masterId, qint64 detailId)
{
    QString c = QStringLiteral("referbilltype=%1 and refermasterid=%2 and referdetailid=%3")
                    .arg(kind)
                    .arg(masterId)
                    .arg(detailId);
    if (!MyHasRight(QStringLiteral("0101802")))
        c += QStringLiteral(" and bm=0");
    return c;
}

QString MyPicRightCode(int kind, TMyPicOp op)
{
    if (kind == kMyOwnerGoods)
        return MyRightCode(10, int(op));
    if (kind == kMyOwnerStaff)
        return MyRightCode(4, int(op));
    return QString();
}

QString MyPicRefusalText(int kind, TMyPicOp op)
{
    return MyRefusalText(TMyRightPath::Base, kind == kMyOwnerStaff ? QStringLiteral("员工图文") : QStringLiteral("产品图文"),
                         int(op));
}

ServerRequest MyGetFileRequest(const QString& fileuid)
{
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("fileflag"), QStringLiteral("1")).addString(QStringLiteral("fileuid"), fileuid);
    return r;
}

QByteArray MyGetStoredFile(vrn::HttpClient& client, const QString& fileuid)
{
    try {
        const ServerReply reply = MyPostRequest(client, QStringLiteral("AA_GetFile"), MyGetFileRequest(fileuid));
        return vrn::base64Decode(reply.reader().bytes(QStringLiteral("filecontent")));
    } catch (...) {
        return {};
    }
}

namespace {
QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }
} // namespace

QString MyPicValueList(const TMyPicRow& row, int opid, const QString& opdate, bool withOwnerIds)
{
    QStringList v;
    v << QString::number(opid) << quoted(opdate) << QString::number(row.referbilltype);
    if (withOwnerIds)
        v << QString::number(row.refermasterid) << QString::number(row.referdetailid);
    v << MyFlagText(row.defaultflag) << MyFlagText(row.bm) << quoted(row.username) << quoted(row.filename)
      << quoted(row.remark) << quoted(row.filetype) << quoted(row.filesize) << quoted(row.filepath)
      << QStringLiteral("0") << QString::number(row.showflag);
    return v.join(QLatin1Char(','));
}

QString MyPicAssignList(const TMyPicRow& row)
{
    return QStringLiteral("defaultflag=") + MyFlagText(row.defaultflag) + QStringLiteral(",bm=") + MyFlagText(row.bm) +
           QStringLiteral(",username=") + quoted(row.username) + QStringLiteral(",remark=") + quoted(row.remark);
}

namespace {
ServerRequest postFile(int editflag, int fileflag, const QByteArray& filedata, const QString& filename,
                       const QString& fldname, const QString& fldcontent, qint64 tbid)
{
    ServerRequest r = ServerRequest::envelope();
    r.addNumber(QStringLiteral("editflag"), editflag).addNumber(QStringLiteral("fileflag"), fileflag);
    // The Base64 text is ASCII: no detour through UTF-16 for files of many megabytes.
    r.json()["filedata"] = vrn::bigString(filedata.constData(), size_t(filedata.size()));
    r.addString(QStringLiteral("filename"), filename)
        .addString(QStringLiteral("fldname"), fldname)
        .addString(QStringLiteral("fldcontent"), fldcontent)
        .addNumber(QStringLiteral("tbid"), tbid);
    return r;
}
} // namespace

ServerRequest MyPostFileAdd(const TMyPicRow& row, const QByteArray& filedata, const QString& opdate)
{
    return postFile(0, row.showflag, filedata, row.filename, QString::fromLatin1(kMyPicColumns),
                    MyPicValueList(row, MySession.opid, opdate), 0);
}

ServerRequest MyPostFileEdit(const TMyPicRow& row)
{
    return postFile(1, row.showflag, {}, row.filename, QString::fromLatin1(kMyPicColumns), MyPicAssignList(row),
                    row.picfileid);
}

ServerRequest MyPostFileDelete(const QString& filename, qint64 picfileid)
{
    return postFile(2, 2, {}, filename, QString(), QString(), picfileid);
}
