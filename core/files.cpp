#include "files.h"
#include "localstore.h"
#include "secrets.h"
#include "session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

void MyDeleteFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo top(path);
    if (!top.isDir() || top.isSymLink())
        return;
    try {
        QDir dir(path);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& e : entries) {
            if (e.isSymLink() || !e.isDir()) {
                QFile::remove(e.absoluteFilePath());
            } else {
                MyDeleteFolder(e.absoluteFilePath());
                dir.rmdir(e.fileName());
            }
        }
    } catch (...) {
    }
}

void MyClearTmp()
{
    const QString path = MySession.AppDir + QLatin1String("/Tmp");
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        QFile::remove(path);
        return;
    }
    if (!fi.isDir())
        return;
    MyDeleteFolder(path);
    QDir(MySession.AppDir).rmdir(QStringLiteral("Tmp"));
}

QByteArray MySignatureBytes(const QByteArray& stored)
{
    return stored.size() == 64 ? stored : QByteArray::fromBase64(stored.trimmed());
}

bool MyUpgraderSignatureOk(const QString& file)
{
    QFile sig(file + QLatin1String(".sig"));
    if (!sig.open(QIODevice::ReadOnly))
        return false;
    return MyVerifyFileSignature(file, MySignatureBytes(sig.readAll()), MySettingUpgraderKey());
}

bool MyRunUpgrader()
{
    const QString file = MySession.UpgraderFile;
    if (file.isEmpty() || MySession.UpdateCancelled || !QFileInfo::exists(file))
        return false;
    if (!MyUpgraderSignatureOk(file))
        return false;
    QFile f(file);
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return QProcess::startDetached(file, {});
}
