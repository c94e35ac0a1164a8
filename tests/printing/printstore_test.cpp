// The print-style store, the template download and the sync with the server's list.
#include "printing/printstyles.h"
#include "printing/printsync.h"

#include "../request/fakeserver.h"
#include "core/localstore.h"
#include "core/session.h"
#include "platform/data/base64.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Created on the first call and then reused, because Qt allows one application object at a time.
// argc, argv and the name are static since QCoreApplication keeps referring to them for as long as
// it lives, so locals would dangle.
QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "printstore_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// gtest builds a new fixture for each test, so every StoreTest starts with its own empty folder
// and freshly created stores. The rule tests further down call static functions and do without it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // A failed ASSERT here leaves SetUp at once, and gtest then skips the test body, so no
        // test runs without a folder or its stores.
        ASSERT_TRUE(dir.isValid());
        // MySession is shared by the whole process, so it must be pointed at this test's folder
        // each time. The ids 3 and 7 reappear in the request body that the sync test expects.
        MySession.AppDir = dir.path();
        MySession.accountid = 3;
        MySession.opid = 7;
        QString err;
        ASSERT_TRUE(MyCreateStores(dir.path(), &err)) << err.toStdString();
    }
    QString printFile(const QString& name) const { return dir.path() + QStringLiteral("/Print/") + name; }
    // The marker text keeps a file that cannot be opened apart from one that exists but is empty.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Builds a row that is not yet stored. Its type name, heading, qty 1 and postaccountid 1
    // differ on purpose from what fillStyles writes, so a test can tell which side a column came
    // from. Fields not set here keep the PrintStyle defaults.
    PrintStyle local(const QString& file, const QString& name, int curno, const QString& posted)
    {
        PrintStyle s;
        s.stylename = name;
        s.DefaultName = QStringLiteral("产品标签");
        s.MydefineName = QStringLiteral("本地抬头");
        s.PrintFile = file;
        s.curno = curno;
        s.qty = 1;
        s.postaccountid = 1;
        s.postdatetime = posted;
        return s;
    }
    // Removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

// The server's list as PR_Warn brings it.
struct ServerRow {
    const char* file;
    const char* name;
    // An invalid QVariant stands for a style without a post date.
    QVariant posted;
};
// Columns are added before open() and rows after it. Only file, name and post date vary by row;
// the other columns hold fixed values that the assertions look for, such as curno 40 and qty 3.
void fillStyles(vrn::MemTable& t, const std::vector<ServerRow>& rows)
{
    using vrn::FieldType;
    for (auto [n, type] : std::vector<std::pair<const char*, FieldType>>{
             {"PrintFile", FieldType::WideString}, {"stylename", FieldType::WideString},
             {"DefaultName", FieldType::WideString}, {"MydefineName", FieldType::WideString},
             {"curno", FieldType::Int32}, {"flag1", FieldType::Int32}, {"flag2", FieldType::Int32},
             {"qty", FieldType::Int32}, {"defaultstyle", FieldType::Boolean}, {"remark", FieldType::WideString},
             {"postop", FieldType::WideString}, {"postaccountid", FieldType::Int32},
             {"postdatetime", FieldType::DateTime}}) {
        vrn::Column c;
        c.name = QLatin1String(n);
        c.type = type;
        t.addColumn(c);
    }
    t.open();
    for (const ServerRow& r : rows) {
        const int i = t.appendRow();
        t.setValue(i, QStringLiteral("PrintFile"), QString::fromUtf8(r.file));
        t.setValue(i, QStringLiteral("stylename"), QString::fromUtf8(r.name));
        t.setValue(i, QStringLiteral("DefaultName"), QStringLiteral("服务器类型"));
        t.setValue(i, QStringLiteral("MydefineName"), QStringLiteral("服务器抬头"));
        t.setValue(i, QStringLiteral("curno"), 40);
        t.setValue(i, QStringLiteral("flag1"), 0);
        t.setValue(i, QStringLiteral("flag2"), 2);
        t.setValue(i, QStringLiteral("qty"), 3);
        t.setValue(i, QStringLiteral("defaultstyle"), true);
        t.setValue(i, QStringLiteral("remark"), QStringLiteral("服务器说明"));
        t.setValue(i, QStringLiteral("postop"), QStringLiteral("管理员"));
        t.setValue(i, QStringLiteral("postaccountid"), 9);
        // Skipping the call leaves the cell as appendRow made it, which gives the row an empty
        // post date.
        if (r.posted.isValid())
            t.setValue(i, QStringLiteral("postdatetime"), r.posted);
    }
    t.mergeChanges();
}

// Raw line breaks are not allowed inside a JSON string, so those in the base64 text become
// escapes. The size is sent as text and counts the decoded bytes: "N1" is sent as TjE= with
// filesize "2".
std::string fileReply(const QByteArray& content)
{
    return "{\"result\":[{\"filecontent\":\"" + vrn::base64Encode(content).replace("\r\n", "\\r\\n").toStdString()
         + "\",\"filesize\":\"" + std::to_string(content.size()) + "\"}]}";
}

// The text must include the three millisecond digits. Without them the result is an invalid
// QDateTime, which still makes a valid QVariant, so fillStyles would not treat it as a missing
// date.
QDateTime at(const char* text) { return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); }

TEST_F(StoreTest, SyncDownloadsMissingAndNewerStylesAndKeepsLocalColumns)
{
    {
        PrintStyleStore store;
        // The dates cover the cases: old lies before the server's February date, newer after it,
        // a'b has none, same has none on either side, and ms differs by 900 milliseconds only. The
        // curno values 5 to 9 stay below 10 so they can't be mistaken for the server's 40.
        for (PrintStyle s : {local(QStringLiteral("old.fr3"), QStringLiteral("旧"), 5, QStringLiteral("2024-01-01 10:00:00")),
                             local(QStringLiteral("newer.fr3"), QStringLiteral("新"), 6, QStringLiteral("2024-05-01 10:00:00")),
                             local(QStringLiteral("a'b.fr3"), QStringLiteral("引号"), 7, QString()),
                             local(QStringLiteral("same.fr3"), QStringLiteral("都空"), 8, QString()),
                             local(QStringLiteral("ms.fr3"), QStringLiteral("毫秒"), 9, QStringLiteral("2024-03-01 08:00:00"))})
            ASSERT_TRUE(store.insert(s)) << store.lastError().toStdString();
    }
    vrn::MemTable styles;
    // Each server name for a style that also exists locally ends in 改, so a later check on that
    // ending shows whether the row was overwritten.
    fillStyles(styles, {{"new1.fr3", "缺少", at("2024-02-01 00:00:00.000")},
                        {"old.fr3", "旧改", at("2024-02-01 00:00:00.000")},
                        {"newer.fr3", "新改", at("2024-02-01 00:00:00.000")},
                        {"a'b.fr3", "引号改", at("2024-02-01 00:00:00.000")},
                        {"empty.fr3", "空文件", at("2024-02-01 00:00:00.000")},
                        {"../evil.fr3", "越界", at("2024-02-01 00:00:00.000")},
                        {"same.fr3", "都空改", QVariant()},
                        {"ms.fr3", "毫秒改", at("2024-03-01 08:00:00.900")}});
    vrntest::FakeServer server;
    // Replies are handed out in request order: new1, old, a'b, empty. If a skipped style such as
    // newer were requested, the contents would land in the wrong files and the checks below would
    // fail.
    server.reply("AA_GetFile", fileReply("N1"));
    server.reply("AA_GetFile", fileReply("OLD2"));
    server.reply("AA_GetFile", fileReply("Q4"));
    server.reply("AA_GetFile", fileReply(""));
    vrn::HttpClient client;

    {
        PrintStyleStore store;
        EXPECT_EQ(MyCountStylesToUpdate(styles, store), 4);  // new1, old, a'b, empty
    }
    // An empty string means success. The empty download of empty.fr3 does not turn the sync into a
    // failure.
    EXPECT_EQ(MySyncPrintCfg(styles, client), QString());

    std::vector<std::string> asked;
    for (const auto& r : server.seen())
        if (r.method == "AA_GetFile")
            asked.push_back(r.body);
    // Must be an ASSERT, since the next lines index up to asked[3].
    ASSERT_EQ(asked.size(), 4u);
    // Compares the whole body, so key order and number or string form count too. The apostrophe
    // goes through unescaped, as JSON needs no escape for it.
    EXPECT_EQ(asked[2], R"({"loginflag":"0","accountid":3,"opid":7,"fileflag":"2","fileuid":"a'b.fr3"})");
    EXPECT_NE(asked[0].find("\"fileuid\":\"new1.fr3\""), std::string::npos);
    EXPECT_NE(asked[3].find("\"fileuid\":\"empty.fr3\""), std::string::npos);

    EXPECT_EQ(read(printFile("new1.fr3")), "N1");
    EXPECT_EQ(read(printFile("old.fr3")), "OLD2");
    EXPECT_EQ(read(printFile("a'b.fr3")), "Q4");
    EXPECT_FALSE(QFile::exists(printFile("newer.fr3")));
    EXPECT_FALSE(QFile::exists(printFile("empty.fr3")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/evil.fr3")));
    // Three files for four downloads: the empty one leaves nothing behind.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Print")).entryList(QDir::Files).size(), 3);

    PrintStyleStore store;
    // A style unknown locally takes its columns from the server, including curno, flag2 and qty,
    // which an update leaves alone.
    const auto inserted = store.findByFile(QStringLiteral("new1.fr3"));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->stylename, QStringLiteral("缺少"));
    EXPECT_EQ(inserted->DefaultName, QStringLiteral("服务器类型"));
    EXPECT_EQ(inserted->MydefineName, QStringLiteral("服务器抬头"));
    EXPECT_EQ(inserted->curno, 40);
    EXPECT_EQ(inserted->flag2, 2);
    EXPECT_EQ(inserted->qty, 3);
    EXPECT_TRUE(inserted->defaultstyle);
    EXPECT_EQ(inserted->remark, QStringLiteral("服务器说明"));
    EXPECT_EQ(inserted->postop, QStringLiteral("管理员"));
    EXPECT_EQ(inserted->postaccountid, 9);
    // Stored as text without the milliseconds, which is why dates are compared to the second.
    EXPECT_EQ(inserted->postdatetime, QStringLiteral("2024-02-01 00:00:00"));

    // These rows existed before, so the sync updates them: name, heading, default mark, remark,
    // poster and post date come from the server.
    for (const char* f : {"old.fr3", "a'b.fr3"}) {
        const auto s = store.findByFile(QString::fromUtf8(f));
        ASSERT_TRUE(s) << f;
        EXPECT_TRUE(s->stylename.endsWith(QStringLiteral("改"))) << f;
        EXPECT_EQ(s->MydefineName, QStringLiteral("服务器抬头"));
        EXPECT_TRUE(s->defaultstyle);
        EXPECT_EQ(s->remark, QStringLiteral("服务器说明"));
        EXPECT_EQ(s->postop, QStringLiteral("管理员"));
        EXPECT_EQ(s->postdatetime, QStringLiteral("2024-02-01 00:00:00"));
        // The local columns stay.
        EXPECT_EQ(s->DefaultName, QStringLiteral("产品标签"));
        EXPECT_EQ(s->flag2, 0);
        EXPECT_EQ(s->qty, 1);
        EXPECT_EQ(s->postaccountid, 1);
        // Still the local 5 and 7, not the server's 40.
        EXPECT_LT(s->curno, 10);
    }
    for (const char* f : {"newer.fr3", "same.fr3", "ms.fr3"})
        EXPECT_FALSE(store.findByFile(QString::fromUtf8(f))->stylename.endsWith(QStringLiteral("改"))) << f;
    // With no content received, no row is added either, so the style stays due for the next sync.
    EXPECT_FALSE(store.findByFile(QStringLiteral("empty.fr3")));
    EXPECT_FALSE(store.findByFile(QStringLiteral("../evil.fr3")));
    // Only the style whose download came back empty is still to do.
    EXPECT_EQ(MyCountStylesToUpdate(styles, store), 1);
}

// The sync handles one style at a time, so a failing insert stops it at that style while earlier
// ones stay stored.
TEST_F(StoreTest, DatabaseErrorEndsTheSyncAndKeepsWhatWasDone)
{
    {
        TMyLocalDb db(TMyStore::PrintCfg);
        QSqlQuery q(db.database());
        // The trigger is stored in the database itself, so it also acts on the connection the sync
        // uses. raise(abort) fails the insert of c.fr3 alone, and its text must turn up in the
        // sync's message.
        ASSERT_TRUE(q.exec(QStringLiteral("create trigger boom before insert on printcfg when new.PrintFile='c.fr3' "
                                          "begin select raise(abort,'磁盘已满'); end")));
    }
    vrn::MemTable styles;
    // None of these has a post date, yet a.fr3 and b.fr3 are fetched: a style missing locally is
    // due whatever its date.
    fillStyles(styles, {{"a.fr3", "A", QVariant()}, {"b.fr3", "B", QVariant()}, {"c.fr3", "C", QVariant()},
                        {"d.fr3", "D", QVariant()}});
    vrntest::FakeServer server;
    // Four replies are ready though three get used, so a request for d would be answered and show
    // up in the count.
    for (int i = 0; i < 4; ++i)
        server.reply("AA_GetFile", fileReply("X"));
    vrn::HttpClient client;
    const QString r = MySyncPrintCfg(styles, client);
    EXPECT_TRUE(r.startsWith(QStringLiteral("同步失败！详细信息："))) << r.toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("磁盘已满"))) << r.toStdString();
    PrintStyleStore store;
    EXPECT_TRUE(store.findByFile(QStringLiteral("a.fr3")));
    EXPECT_TRUE(store.findByFile(QStringLiteral("b.fr3")));
    EXPECT_FALSE(store.findByFile(QStringLiteral("d.fr3")));
    // The three requests are a, b and c. The file of c was fetched before its insert failed.
    EXPECT_EQ(server.seen().size(), 3u);  // d was never asked for
}

TEST_F(StoreTest, MenuListsClassZeroDefaultStylesFirstThenByNumber)
{
    PrintStyleStore store;
    struct R { const char* name; int curno; bool def; int flag1; };
    // The insertion order differs from the expected one, so unsorted output can't pass. "other"
    // would come first by its default mark and number 0, but its flag1 of 1 keeps it off the list.
    for (R r : {R{"c3", 3, false, 0}, R{"d2", 2, true, 0}, R{"c1", 1, false, 0}, R{"d9", 9, true, 0},
                R{"other", 0, true, 1}}) {
        PrintStyle s = local(QStringLiteral("%1.fr3").arg(QLatin1String(r.name)), QLatin1String(r.name), r.curno, {});
        s.defaultstyle = r.def;
        s.flag1 = r.flag1;
        ASSERT_TRUE(store.insert(s));
    }
    QStringList names;
    for (const PrintStyleItem& i : store.listProductStyles())
        names << i.stylename;
    // Defaults come first by number (2, 9), then the rest by number (1, 3).
    EXPECT_EQ(names, (QStringList{"d2", "d9", "c1", "c3"}));
}

// Numbers and names are kept per flag2 group; the second style goes into group 1 to show that.
TEST_F(StoreTest, NumberingNamesAndNewFileNames)
{
    PrintStyleStore store;
    // An empty group starts at 1.
    EXPECT_EQ(store.nextCurno(0), 1);
    PrintStyle a = local(QStringLiteral("x.fr3"), QStringLiteral("标签"), 4, {});
    ASSERT_TRUE(store.insert(a));
    PrintStyle b = local(QStringLiteral("y.fr3"), QStringLiteral("别类"), 9, {});
    b.flag2 = 1;
    ASSERT_TRUE(store.insert(b));
    // Highest number in the group plus one: 4 gives 5 here, and 9 gives 10 in group 1. If flag2
    // were ignored, both would be 10.
    EXPECT_EQ(store.nextCurno(0), 5);
    EXPECT_EQ(store.nextCurno(1), 10);
    EXPECT_TRUE(store.nameExists(QStringLiteral("标签"), 0));
    EXPECT_FALSE(store.nameExists(QStringLiteral("标签"), 1));
    // The quote must be treated as part of the name, giving a plain "not found".
    EXPECT_FALSE(store.nameExists(QStringLiteral("标'签"), 0));

    // The same number is passed twice, so the names must differ in the part after the prefix.
    const QString n1 = store.newLocalFileName(5), n2 = store.newLocalFileName(5);
    EXPECT_TRUE(n1.startsWith(QStringLiteral("aa_barcode5_"))) << n1.toStdString();
    EXPECT_TRUE(n1.endsWith(QStringLiteral(".fr3")));
    EXPECT_NE(n1, n2);
    // Generated names have to pass the same check that refuses unfit names.
    EXPECT_TRUE(PrintStyleStore::isPlainFileName(n1));
}

TEST(PrintStyleRules, OutOfDateIsComparedToTheSecond)
{
    struct Case { QVariant local, server; bool out; };
    // Fractions are dropped, so 00:00:00.900 equals 00:00:00, and the "T" form equals the one with
    // a space. An unreadable local date counts as older than a readable server date; an unreadable
    // server date never makes a style due.
    const Case cases[] = {
        {QString(), QVariant(), false},                                          // both empty
        {QString(), QString(), false},
        {QString(), QStringLiteral("2024-01-01 00:00:00"), true},                // never uploaded here
        {QStringLiteral("2024-01-01 00:00:00"), at("2024-01-01 00:00:00.900"), false},
        {QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:01"), true},
        {QStringLiteral("2024-01-02 00:00:00"), QStringLiteral("2024-01-01 23:59:59"), false},
        {QStringLiteral("2024-01-01T00:00:00"), QStringLiteral("2024-01-01 00:00:00"), false},
        {QStringLiteral("坏的"), QStringLiteral("2024-01-01 00:00:00"), true},
        {QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("坏的"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintStyleStore::isOutOfDate(c.local, c.server), c.out)
            << c.local.toString().toStdString() << " / " << c.server.toString().toStdString();
}

TEST(PrintStyleRules, OnlyPlainFileNamesArePaths)
{
    // Quotes, inner spaces, non-ASCII letters and a missing extension are all fine. "..fr3" passes
    // because dots matter only when they are the whole name.
    for (const char* ok : {"aa_barcode1.fr3", "a'b.fr3", "标签 A.fr3", "FILE0001", "..fr3"})
        EXPECT_TRUE(PrintStyleStore::isPlainFileName(QString::fromUtf8(ok))) << ok;
    // Refused are the empty name, the dot names, either kind of slash, a colon, a control
    // character and a leading space.
    for (const char* bad : {"", ".", "..", "../x.fr3", "..\\x.fr3", "/etc/passwd", "a/b", "C:x.fr3", "a\tb",
                            " lead.fr3"})
        EXPECT_FALSE(PrintStyleStore::isPlainFileName(QString::fromUtf8(bad))) << bad;
    // Refused for its length alone, since the letter itself is allowed.
    EXPECT_FALSE(PrintStyleStore::isPlainFileName(QString(256, u'a')));
}

TEST_F(StoreTest, DownloadMakesThePrintFolderAndReplacesWhole)
{
    // Creating the stores does not create this folder, so the first download has to.
    ASSERT_FALSE(QDir(dir.path() + QStringLiteral("/Print")).exists());
    vrntest::FakeServer server;
    server.reply("AA_GetFile", fileReply("first"));
    server.reply("AA_GetFile", "not json");
    server.reply("AA_GetFile", fileReply("second"));
    vrn::HttpClient client;
    EXPECT_TRUE(MyGetFile(client, QStringLiteral("t.fr3")));
    EXPECT_FALSE(MyGetFile(client, QStringLiteral("t.fr3")));  // unparsable: the file stays
    EXPECT_EQ(read(printFile("t.fr3")), "first");
    EXPECT_TRUE(MyGetFile(client, QStringLiteral("t.fr3")));
    EXPECT_EQ(read(printFile("t.fr3")), "second");
    EXPECT_FALSE(MyGetFile(client, QStringLiteral("../t.fr3")));
    EXPECT_EQ(server.seen().size(), 3u);  // the hostile name asked nothing
    // Hidden files are listed too, so a leftover temporary file from any of the downloads would
    // show.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Print")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("t.fr3")});
}

} // namespace
