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
