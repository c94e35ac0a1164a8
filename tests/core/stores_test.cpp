// Local files: the error log, protected secrets, config.ini, the local stores, Tmp.
#include "errorlog.h"
#include "files.h"
#include "localstore.h"
#include "secrets.h"
#include "testenv.h"

#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <thread>
#include <vector>

namespace {
QByteArray utf16le(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return b;
}
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class ErrorLog : public CoreTest {
protected:
    void TearDown() override { MySetErrorLogClock({}); }
};

TEST_F(ErrorLog, EveryEntryHasItsMarkAndCrLf)
{
    const QDateTime t(QDate(2023, 9, 1), QTime(14, 30, 5));
    MySetErrorLogClock([t] { return t; });
    MyWriteErrorLog(0, -1, -1, QStringLiteral("W_10001"), QStringLiteral("连接失败"));
    MyWriteErrorLog(0, 12, 3, QStringLiteral("C_10000"), QStringLiteral("第2行：编号重复"));
    const QByteArray expected = QByteArray("\xFF\xFE") + utf16le(QStringLiteral("[2023-09-01 14:30:05] [W_10001] [0_-1_-1] 连接失败\r\n")) +
                                QByteArray("\xFF\xFE") +
                                utf16le(QStringLiteral("[2023-09-01 14:30:05] [C_10000] [0_12_3] 第2行：编号重复\r\n"));
    EXPECT_EQ(readAll(appFile(QStringLiteral("ErrorLog/2023-09-01.txt"))), expected);
}

TEST_F(ErrorLog, OneFilePerDay)
{
    QDateTime t(QDate(2023, 9, 1), QTime(23, 59, 59));
    MySetErrorLogClock([&t] { return t; });
    MyWriteErrorLog(0, -1, 0, QStringLiteral("U_10000"), QStringLiteral("a"));
    t = QDateTime(QDate(2023, 9, 2), QTime(0, 0, 0));
    MyWriteErrorLog(0, -1, 0, QStringLiteral("U_10000"), QStringLiteral("b"));
    EXPECT_TRUE(readAll(appFile(QStringLiteral("ErrorLog/2023-09-01.txt"))).endsWith(utf16le(QStringLiteral("a\r\n"))));
    EXPECT_TRUE(readAll(appFile(QStringLiteral("ErrorLog/2023-09-02.txt"))).startsWith("\xFF\xFE["));
}

TEST_F(ErrorLog, ConcurrentEntriesStayWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                MyWriteErrorLog(0, t, i, QStringLiteral("L_10000"), QStringLiteral("entry %1 of thread %2").arg(i).arg(t));
        });
    for (auto& th : threads)
        th.join();
    const QByteArray bytes = readAll(appFile(QLatin1String("ErrorLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String(".txt")));
    QString text = QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    const QStringList entries = text.split(QChar(0xFEFF), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 400);
    for (const QString& e : entries)
        EXPECT_TRUE(e.endsWith(QLatin1String("\r\n")) && e.count(QLatin1String("\r\n")) == 1 && e.startsWith(QLatin1Char('[')))
            << e.toStdString();
}

TEST_F(ErrorLog, UnwritableFolderIsIgnored)
{
    QFile blocker(appFile(QStringLiteral("ErrorLog")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    MyWriteErrorLog(0, -1, -1, QStringLiteral("W_10001"), QStringLiteral("lost"));  // must not throw or crash
    SUCCEED();
}

class Secrets : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySetSecretKeyFile(appFile(QStringLiteral("keys/secret.key")));
    }
    void TearDown() override { MySetSecretKeyFile(QString()); }
};

TEST_F(Secrets, RoundTripAndClearTextFallback)
{
    const QString clear = QStringLiteral("口令 O'Neil 123");
    const QString sealed = MyProtectSecret(clear);
    EXPECT_TRUE(sealed.startsWith(QLatin1String(kMySecretPrefix)));
    EXPECT_FALSE(sealed.contains(QStringLiteral("O'Neil")));
    EXPECT_NE(sealed, MyProtectSecret(clear));  // fresh nonce each time
    bool ok = false;
    EXPECT_EQ(MyUnprotectSecret(sealed, &ok), clear);
    EXPECT_TRUE(ok);
    EXPECT_EQ(MyUnprotectSecret(QStringLiteral("oldpass"), &ok), QStringLiteral("oldpass"));  // older installation
    EXPECT_TRUE(ok);
    EXPECT_EQ(MyProtectSecret(QString()), QString());
    const QFileDevice::Permissions perms = QFile::permissions(MySecretKeyFile());
    EXPECT_TRUE(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                          QFileDevice::WriteOther | QFileDevice::ExeOwner));

    // Another user's key (here: a new key file) does not open it, and nothing leaks.
    MySetSecretKeyFile(appFile(QStringLiteral("keys/other.key")));
    EXPECT_EQ(MyUnprotectSecret(sealed, &ok), QString());
    EXPECT_FALSE(ok);
    EXPECT_EQ(MyUnprotectSecret(QLatin1String(kMySecretPrefix) + QStringLiteral("garbage"), &ok), QString());
    EXPECT_FALSE(ok);
}

TEST_F(Secrets, RememberedLoginInConfigIni)
{
    TMyRememberedLogin none = MyReadRememberedLogin();  // no config.ini: defaults
    EXPECT_EQ(none.dbid, 0);
    EXPECT_TRUE(none.mypwd.isEmpty());

    {  // an older installation left the password in clear text
        QSettings ini(MyConfigIniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Other/mypwd"), QStringLiteral("secret1"));
        ini.setValue(QStringLiteral("Other/dbname"), QStringLiteral("演示账套"));
    }
    TMyRememberedLogin r = MyReadRememberedLogin();
    EXPECT_EQ(r.mypwd, QStringLiteral("secret1"));
    EXPECT_EQ(r.dbname, QStringLiteral("演示账套"));

    r.dbid = 2;
    r.myid = 5;
    r.myname = QStringLiteral("张三");
    MyWriteRememberedLogin(r);
    const QString stored = QSettings(MyConfigIniPath(), QSettings::IniFormat).value(QStringLiteral("Other/mypwd")).toString();
    EXPECT_NE(stored, QStringLiteral("secret1"));
    EXPECT_FALSE(readAll(MyConfigIniPath()).contains("secret1"));
    const TMyRememberedLogin back = MyReadRememberedLogin();
    EXPECT_EQ(back.mypwd, QStringLiteral("secret1"));
    EXPECT_EQ(back.dbid, 2);
    EXPECT_EQ(back.myid, 5);
    EXPECT_EQ(back.myname, QStringLiteral("张三"));
}

TEST_F(Secrets, ConnectionRowKeepsTheAccessCodeSealed)
{
    ASSERT_TRUE(MyCreateStores(MySession.AppDir));
    TMySrvCfg cfg;
    ASSERT_TRUE(MyReadSrvCfg(cfg));
    EXPECT_EQ(cfg.srvname, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(cfg.srvport, 6102);
    cfg.srvflag = 1;
    cfg.srvname = QStringLiteral("10.0.0.8");
    cfg.srvpwd = QStringLiteral("access-1");
    ASSERT_TRUE(MyWriteSrvCfg(cfg));
    EXPECT_FALSE(readAll(MyStorePath(TMyStore::ConCfg)).contains("access-1"));
    TMySrvCfg back;
    ASSERT_TRUE(MyReadSrvCfg(back));
    EXPECT_EQ(back.srvflag, 1);
    EXPECT_EQ(back.srvname, QStringLiteral("10.0.0.8"));
    EXPECT_EQ(back.srvpwd, QStringLiteral("access-1"));
    {  // clear text from an older installation
        TMyLocalDb db(TMyStore::ConCfg);
        QSqlQuery(db.database()).exec(QStringLiteral("update srvcfg set srvpwd='plain-code'"));
    }
    ASSERT_TRUE(MyReadSrvCfg(back));
    EXPECT_EQ(back.srvpwd, QStringLiteral("plain-code"));
}

class Stores : public CoreTest {};

TEST_F(Stores, TablesColumnsAndDefaults)
{
    ASSERT_TRUE(MyCreateStores(MySession.AppDir));
    struct Case {
        TMyStore store;
        const char* table;
        const char* columns;
    } cases[] = {
        {TMyStore::ConCfg, "srvcfg", "srvflag,srvname,srvport,srvpwd"},
        {TMyStore::GridCfg, "s_gridcfg",
         "recid,staffid,gridname,s_truecolname,s_bycolname,d_colcaption,m_colcaption,m_colwidth,m_colno,m_showflag,"
         "m_colfixleft,m_colfixright,d_colproperties,d_decimalplaces,d_readonly,d_coldisplayformat"},
        {TMyStore::PrintCfg, "printcfg",
         "RecID,stylename,DefaultName,MydefineName,PrintFile,curno,flag1,flag2,qty,defaultstyle,remark,postop,"
         "postaccountid,postdatetime"},
    };
    for (const Case& c : cases) {
        TMyLocalDb db(c.store);
        ASSERT_TRUE(db.isOpen()) << db.errorText().toStdString();
        const QSqlRecord rec = db.database().record(QLatin1String(c.table));
        QStringList names;
        for (int i = 0; i < rec.count(); ++i)
            names << rec.fieldName(i);
        EXPECT_EQ(names.join(QLatin1Char(',')), QLatin1String(c.columns));
    }
    TMyLocalDb grid(TMyStore::GridCfg);
    QSqlQuery q(grid.database());
    for (const char* g : {"产品目录主项", "客户目录主项", "员工目录主项"}) {
        q.prepare(QStringLiteral("select count(*), sum(m_showflag), count(distinct m_colno), min(m_colno) from s_gridcfg where gridname=?"));
        q.addBindValue(QString::fromUtf8(g));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_GE(q.value(0).toInt(), 15) << g;
        EXPECT_GE(q.value(1).toInt(), 8) << g;
        EXPECT_EQ(q.value(2).toInt(), q.value(0).toInt()) << g;  // distinct positions
        EXPECT_EQ(q.value(3).toInt(), 1) << g;
    }
    q.exec(QStringLiteral("select count(*) from s_gridcfg where gridname='产品目录主项' and s_truecolname in ('name','tablecode','barcode','printqty')"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 4);
}

TEST_F(Stores, ExistingStoreIsKept)
{
    ASSERT_TRUE(MyCreateStores(MySession.AppDir));
    TMySrvCfg cfg;
    cfg.srvname = QStringLiteral("kept.example");
    ASSERT_TRUE(MyWriteSrvCfg(cfg));
    ASSERT_TRUE(MyCreateStores(MySession.AppDir));
    TMySrvCfg back;
    ASSERT_TRUE(MyReadSrvCfg(back));
    EXPECT_EQ(back.srvname, QStringLiteral("kept.example"));
}

TEST_F(Stores, ConnectionsOfTheirOwnOnEveryThread)
{
    ASSERT_TRUE(MyCreateStores(MySession.AppDir));
    std::atomic<int> rows{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                TMyLocalDb db(TMyStore::GridCfg);
                QSqlQuery q(db.database());
                if (q.exec(QStringLiteral("select count(*) from s_gridcfg where gridname='员工目录主项'")) && q.next() &&
                    q.value(0).toInt() > 0)
                    ++rows;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(rows.load(), 40);
}

TEST_F(Stores, AppDirFromOptionVariableOrExecutable)
{
    char exe[] = "/opt/vrn/bin/vrnclt";
    char opt[] = "--appdir";
    char dir[] = "/tmp/vrn-x/";
    char eq[] = "--appdir=/tmp/vrn-y";
    {
        char* argv[] = {exe, opt, dir, nullptr};
        EXPECT_EQ(MyResolveAppDir(3, argv), QStringLiteral("/tmp/vrn-x"));
    }
    {
        char* argv[] = {exe, eq, nullptr};
        EXPECT_EQ(MyResolveAppDir(2, argv), QStringLiteral("/tmp/vrn-y"));
    }
    qputenv("VRN_APPDIR", "/tmp/vrn-z");
    char* argv[] = {exe, nullptr};
    EXPECT_EQ(MyResolveAppDir(1, argv), QStringLiteral("/tmp/vrn-z"));
    qunsetenv("VRN_APPDIR");
    EXPECT_EQ(MyResolveAppDir(1, argv), QCoreApplication::applicationDirPath());
}

class TmpFolder : public CoreTest {};

TEST_F(TmpFolder, ClearTmpRemovesTreeButNotLinkTargets)
{
    QDir app(MySession.AppDir);
    app.mkpath(QStringLiteral("Tmp/a/b"));
    app.mkpath(QStringLiteral("outside"));
    QFile(appFile(QStringLiteral("outside/keep.txt"))).open(QIODevice::WriteOnly);
    QFile(appFile(QStringLiteral("Tmp/a/b/f.txt"))).open(QIODevice::WriteOnly);
    QFile(appFile(QStringLiteral("Tmp/.hidden"))).open(QIODevice::WriteOnly);
    QFile ro(appFile(QStringLiteral("Tmp/a/readonly.txt")));
    ro.open(QIODevice::WriteOnly);
    ro.close();
    ro.setPermissions(QFileDevice::ReadOwner);
    ASSERT_TRUE(QFile::link(appFile(QStringLiteral("outside")), appFile(QStringLiteral("Tmp/link"))));
    MyClearTmp();
    EXPECT_FALSE(QFileInfo::exists(appFile(QStringLiteral("Tmp"))));
    EXPECT_TRUE(QFileInfo::exists(appFile(QStringLiteral("outside/keep.txt"))));
    MyClearTmp();  // a missing folder is no error
    MyDeleteFolder(QString());
}
