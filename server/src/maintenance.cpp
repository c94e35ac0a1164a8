#include "maintenance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vrnsrv {

QString backupFolder(const QString& dataDir) { return QDir(dataDir).absoluteFilePath(QStringLiteral("backup")); }

QString backupAccountSet(sqlite3* db, int accountid, const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("备份文件夹不能创建！");
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString name = QStringLiteral("%1_%2.bak").arg(accountid).arg(stamp);
    for (int n = 1; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = QStringLiteral("%1_%2_%3.bak").arg(accountid).arg(stamp).arg(n);
    const QString path = QDir(folder).absoluteFilePath(name);
    sqlite3_stmt* st = nullptr;
    const QByteArray target = path.toUtf8();
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(st, 1, target.constData(), target.size(), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        *error = QStringLiteral("备份失败：") + QString::fromUtf8(sqlite3_errmsg(db));
        QFile::remove(path);
        return {};
    }
    return path;
}

bool readBackup(const QString& folder, int accountid, const QString& fileuid, QByteArray* bytes)
{
    // Either separator may come back from the client.
    const int cut = qMax(fileuid.lastIndexOf(QLatin1Char('/')), fileuid.lastIndexOf(QLatin1Char('\\')));
    const QString name = fileuid.mid(cut + 1);
    static const QRegularExpression ours(QStringLiteral("^([0-9]{1,9})_[0-9]{14}(_[0-9]{1,4})?\\.bak$"));
    const auto m = ours.match(name);
    if (!m.hasMatch() || m.captured(1).toInt() != accountid)
        return false;
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return !bytes->isEmpty();
}

} // namespace vrnsrv

// ---- the maintenance methods ----------------------------------------------------

#include "platform/data/base64.h"
#include "servercore.h"

namespace vrnsrv {

namespace {

// Views, key values and mnemonic codes need no rebuilding in SQLite; the
// request still needs a live login.
OrderedJson refresh(Call& c)
{
    const qint64 flag = c.num("refreshflag", -1);
    if (flag < 0 || flag > 2) return message(QStringLiteral("不支持的刷新类型！"));
    return message({});
}

OrderedJson bakMyData(Call& c)
{
    OrderedJson r = OrderedJson::object();
    auto refuse = [&](const QString& why) {
        r["msg"] = u8(why);
        r["backfile"] = "";
        return r;
    };
    if (!c.hasRight(QStringLiteral("0101603"))) return refuse(QStringLiteral("操作被阻止！您没有备份数据的权限！"));
    QString error;
    const QString path = backupAccountSet(c.db, c.accountid, backupFolder(c.options().dataDir), &error);
    if (path.isEmpty()) return refuse(error);
    r["msg"] = "";
    r["backfile"] = u8(path);
    return r;
}

// fileflag "0": a backup made by XT_BakMyData, for an administrator of that
// account set; no other file of the server is ever read.
OrderedJson getBackup(Call& c)
{
    OrderedJson r = OrderedJson::object();
    QByteArray bytes;
    if (!readBackup(backupFolder(c.options().dataDir), c.accountid, c.str("fileuid"), &bytes)) {
        r["msg"] = u8(QStringLiteral("文件不存在！"));
        r["filecontent"] = "";
        return r;
    }
    r["msg"] = "";
    r["filecontent"] = vrn::base64Encode(bytes).toStdString();
    return r;
}

// AA_GetFile of a kind nobody answers.
OrderedJson unknownFile(Call&)
{
    OrderedJson r = message(QStringLiteral("不支持的文件类型！"));
    r["filecontent"] = "";
    return r;
}

} // namespace

void registerMaintenanceMethods(Methods& m)
{
    m.add(QStringLiteral("XT_Refresh"), refresh);
    m.add(QStringLiteral("XT_BakMyData"), bakMyData, Access::Operator, {{"backfile", ""}});
    m.addForm(QStringLiteral("AA_GetFile"), "fileflag", QStringLiteral("0"), getBackup, Access::Admin, {{"filecontent", ""}});
    m.add(QStringLiteral("AA_GetFile"), unknownFile, Access::Operator, {{"filecontent", ""}});
}

} // namespace vrnsrv
