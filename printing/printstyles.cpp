#include "printstyles.h"

#include "core/localstore.h"
#include "core/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

const char* const kColumns =
    "RecID,stylename,DefaultName,MydefineName,PrintFile,curno,flag1,flag2,qty,defaultstyle,remark,postop,"
    "postaccountid,postdatetime";

PrintStyle rowOf(const QSqlQuery& q)
{
    PrintStyle s;
    s.RecID = q.value(0).toInt();
    s.stylename = q.value(1).toString();
    s.DefaultName = q.value(2).toString();
    s.MydefineName = q.value(3).toString();
    s.PrintFile = q.value(4).toString();
    s.curno = q.value(5).toInt();
    s.flag1 = q.value(6).toInt();
    s.flag2 = q.value(7).toInt();
    s.qty = q.value(8).toInt();
    s.defaultstyle = q.value(9).toInt() != 0;
    s.remark = q.value(10).toString();
    s.postop = q.value(11).toString();
    s.postaccountid = q.value(12).toInt();
    s.postdatetime = PrintStyleStore::postTimeText(q.value(13));
    if (s.postdatetime.isEmpty())
        s.postdatetime = q.value(13).toString();  // an unreadable stamp is shown as it is
    return s;
}

// Yes is stored as -1, so "order by defaultstyle" lists the default styles first.
int yesNo(bool on) { return on ? -1 : 0; }

QVariant stampValue(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// The thirteen columns after RecID, in the order of the insert and the update.
void bindColumns(QSqlQuery& q, const PrintStyle& s)
{
    q.addBindValue(s.stylename);
    q.addBindValue(s.DefaultName);
    q.addBindValue(s.MydefineName);
    q.addBindValue(s.PrintFile);
    q.addBindValue(s.curno);
    q.addBindValue(s.flag1);
    q.addBindValue(s.flag2);
    q.addBindValue(s.qty);
    q.addBindValue(yesNo(s.defaultstyle));
    q.addBindValue(s.remark);
    q.addBindValue(s.postop);
    q.addBindValue(s.postaccountid);
    q.addBindValue(stampValue(s.postdatetime));
}

} // namespace

PrintStyleStore::PrintStyleStore() : m_own(std::make_unique<TMyLocalDb>(TMyStore::PrintCfg))
{
    if (!m_own->isOpen())
        m_error = m_own->errorText();
}

PrintStyleStore::PrintStyleStore(QSqlDatabase db) : m_db(std::move(db))
{
    if (!m_db.isOpen())
        m_error = m_db.lastError().text();
}

PrintStyleStore::~PrintStyleStore() = default;

QSqlDatabase PrintStyleStore::db() const { return m_own ? m_own->database() : m_db; }

bool PrintStyleStore::isOpen() const { return db().isOpen(); }

QList<PrintStyleItem> PrintStyleStore::listProductStyles()
{
    QList<PrintStyleItem> out;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("select RecID,stylename,flag2 from printcfg where flag1=0 order by defaultstyle,curno asc"))) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt()});
    return out;
}

QList<PrintStyle> PrintStyleStore::listAll()
{
    QList<PrintStyle> out;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("select %1 from printcfg order by flag1,flag2,curno asc").arg(QLatin1String(kColumns)))) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.push_back(rowOf(q));
    return out;
}

std::optional<PrintStyle> PrintStyleStore::findByFile(const QString& printFile, bool* failed)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("select %1 from printcfg where PrintFile=? order by RecID").arg(QLatin1String(kColumns)));
    q.addBindValue(printFile);
    const bool ok = q.exec();
    if (failed)
        *failed = !ok;
    if (!ok) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

std::optional<PrintStyle> PrintStyleStore::findByRecId(int recId, bool* failed)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("select %1 from printcfg where RecID=?").arg(QLatin1String(kColumns)));
    q.addBindValue(recId);
    const bool ok = q.exec();
    if (failed)
        *failed = !ok;
    if (!ok) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

bool PrintStyleStore::insert(PrintStyle& s)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "insert into printcfg(stylename,DefaultName,MydefineName,PrintFile,curno,flag1,flag2,qty,defaultstyle,remark,"
        "postop,postaccountid,postdatetime) values(?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    bindColumns(q, s);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    s.RecID = q.lastInsertId().toInt();
    return true;
}

bool PrintStyleStore::update(const PrintStyle& s)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "update printcfg set stylename=?,DefaultName=?,MydefineName=?,PrintFile=?,curno=?,flag1=?,flag2=?,qty=?,"
        "defaultstyle=?,remark=?,postop=?,postaccountid=?,postdatetime=? where RecID=?"));
    bindColumns(q, s);
    q.addBindValue(s.RecID);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool PrintStyleStore::remove(int recId)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("delete from printcfg where RecID=?"));
    q.addBindValue(recId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool PrintStyleStore::refreshFromServer(int recId, const PrintStyle& server)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("update printcfg set stylename=?,MydefineName=?,defaultstyle=?,remark=?,postdatetime=?,"
                             "postop=? where RecID=?"));
    q.addBindValue(server.stylename);
    q.addBindValue(server.MydefineName);
    q.addBindValue(yesNo(server.defaultstyle));
    q.addBindValue(server.remark);
    q.addBindValue(stampValue(server.postdatetime));
    q.addBindValue(server.postop);
    q.addBindValue(recId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool PrintStyleStore::setPosted(int recId, const QString& postop, const QString& postdatetime)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("update printcfg set postop=?,postdatetime=? where RecID=?"));
    q.addBindValue(postop);
    q.addBindValue(stampValue(postTimeText(postdatetime).isEmpty() ? postdatetime : postTimeText(postdatetime)));
    q.addBindValue(recId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

int PrintStyleStore::nextCurno(int flag2, bool* failed)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("select max(curno) as iMax from printcfg where flag1=0 and flag2=?"));
    q.addBindValue(flag2);
    const bool ok = q.exec() && q.next();
    if (failed)
        *failed = !ok;
    if (!ok) {
        m_error = q.lastError().text();
        if (m_error.trimmed().isEmpty())
            m_error = db().isOpen() ? QStringLiteral("查询没有结果") : QStringLiteral("打印配置文件无法打开");
        return 0;
    }
    return q.value(0).isNull() ? 1 : q.value(0).toInt() + 1;
}

bool PrintStyleStore::nameExists(const QString& stylename, int flag2, bool* failed)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("select count(RecID) as iCnt from printcfg where stylename=? and flag1=0 and flag2=?"));
    q.addBindValue(stylename);
    q.addBindValue(flag2);
    const bool ok = q.exec() && q.next();
    if (failed)
        *failed = !ok;
    if (!ok) {
        m_error = q.lastError().text();
        return false;
    }
    return q.value(0).toInt() > 0;
}

QString PrintStyleStore::newLocalFileName(int curno)
{
    for (;;) {
        const QString part = QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString name = QStringLiteral("aa_barcode%1_%2.fr3").arg(curno).arg(part);
        if (!QFileInfo::exists(templatePath(name)) && !findByFile(name))
            return name;
    }
}

QDateTime PrintStyleStore::postTime(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QDateTime();
    QDateTime t;
    if (value.typeId() == QMetaType::QDateTime)
        t = value.toDateTime();
    else if (value.typeId() == QMetaType::QDate)
        t = value.toDate().startOfDay();
    else {
        const QString s = value.toString().trimmed();
        if (s.isEmpty())
            return QDateTime();
        for (const char* f : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss",
                              "yyyy-MM-ddThh:mm:ss.zzz", "yyyy-MM-dd hh:mm", "yyyy/MM/dd hh:mm:ss", "yyyy-MM-dd",
                              "yyyy/MM/dd"}) {
            t = QDateTime::fromString(s, QLatin1String(f));
            if (t.isValid())
                break;
        }
        if (!t.isValid())
            t = QDateTime::fromString(s, Qt::ISODate);
    }
    if (!t.isValid())
        return QDateTime();
    // To the second: an upload's answer and the server's list may differ in milliseconds.
    const QTime tm = t.time();
    t.setTime(QTime(tm.hour(), tm.minute(), tm.second()));
    return t;
}

QString PrintStyleStore::postTimeText(const QVariant& value)
{
    const QDateTime t = postTime(value);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

bool PrintStyleStore::isOutOfDate(const QVariant& localPostdatetime, const QVariant& serverPostdatetime)
{
    const QDateTime server = postTime(serverPostdatetime);
    if (!server.isValid())
        return false;
    const QDateTime local = postTime(localPostdatetime);
    return !local.isValid() || local < server;
}

bool PrintStyleStore::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32 || c.unicode() == 127)
            return false;
    return name.trimmed() == name;
}

QString PrintStyleStore::templateFolder() { return MySession.AppDir + QLatin1String("/Print"); }

QString PrintStyleStore::templatePath(const QString& printFile)
{
    return isPlainFileName(printFile) ? templateFolder() + QLatin1Char('/') + printFile : QString();
}

QString PrintStyleStore::sampleTemplatePath() { return MySession.AppDir + QLatin1String("/Print_bak/Sample_barcode.fr3"); }

bool MyWriteFileAtomic(const QString& path, const QByteArray& bytes, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("无法创建文件夹 %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

bool MyCopyFileAtomic(const QString& source, const QString& target, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    return MyWriteFileAtomic(target, in.readAll(), error);
}
