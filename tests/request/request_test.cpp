/*
 * Drives the request functions against a loopback server and checks both ends: the exact body that
 * went out, and the text, table and session counts that came back. Each test starts from a fresh
 * fixture whose server redirects the global MySession, queues replies by method name, calls a
 * request function and then reads the recorded requests. Replies must be queued before the call,
 * because the server answers with its default otherwise. Tests of transport failures move
 * MySession.BaseUrl to a closed port, a silent or slow server, or a proxy that spoils the reply.
 * Those that read the error log also point MySession.AppDir at a temporary folder.
 */
#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "fakeserver.h"
#include "../net/loopbackproxy.h"
#include "testtables.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using vrn::HttpClient;
using vrn::MemTable;
using vrntest::FakeServer;
using vrntest::replyWith;
using json = nlohmann::ordered_json;

namespace {

// The server is built before SetUp runs, so BaseUrl already points at it when a test body starts.
// A test that wants another address must set BaseUrl itself, and the next test's new server sets
// it again.
class Requests : public ::testing::Test {
protected:
    // MySession is global and outlives a test, so the values that end up in bodies and log lines
    // are set again each time. The expected strings below depend on them: accountid 3 and opid 7
    // appear in the JSON and in the log prefix [0_3_7].
    void SetUp() override
    {
        MySession.accountid = 3;
        MySession.opid = 7;
        MySession.OpName = QStringLiteral("管理员");
        MySession.loginguid = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
        MySession.loginclt = QStringLiteral("127.0.0.1[1.2.3.4]");
        MySession.loginmachine = QStringLiteral("box");
        // The counts 9 and 99 appear in none of the replies, so a test can tell a count that was
        // left alone from one that was written or reset to 0.
        MySession.datapage = 9;
        MySession.datacount = 99;
    }
    FakeServer server;
    HttpClient client;
    MemTable table;
};

// Today's error log of the install folder dir, as text.
QString todaysLog(const QString& dir)
{
    // The name is built from the current date at each call and the file is read anew, so a caller
    // sees lines added since its last look. A log not yet written reads as an empty string.
    QFile f(dir + QStringLiteral("/ErrorLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
            QStringLiteral(".txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray raw = f.readAll();
    // The log is read as UTF-16, so the byte count is halved to get the number of code units: 10
    // bytes give 5 units.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
}

int countOf(const std::vector<vrntest::Recorded>& seen, const std::string& method)
{
    return int(std::count_if(seen.begin(), seen.end(), [&](const vrntest::Recorded& r) { return r.method == method; }));
}

bool pureAscii(const std::string& s)
{
    // The loop variable must be unsigned. Where char is signed, a UTF-8 byte such as 0xE5 would be
    // negative and pass the test against 127.
    for (unsigned char ch : s)
        if (ch > 127)
            return false;
    return true;
}

} // namespace

// Bodies are compared as whole strings, so the order of the keys, the spelling of numbers against
// quoted text and the upper-case hex of the escapes are all part of what is checked. A key added
// or moved in a request breaks the matching case here.
TEST_F(Requests, BodiesOfTheGenericMethods)
{
    struct Case {
        const char* method;
        std::function<void()> call;
        const char* body;
    };
    const Case cases[] = {
        {"AA_GetPackData",
         [&] { MyGetPackData(table, client, 1, "v_aa_goodslist a", "*", "goodsid asc", 2, "a.name like '%张%'"); },
         R"({"loginflag":"0","accountid":3,"opid":7,"flag":1,"tablename":"v_aa_goodslist a","fldname":"*","sort":"goodsid asc","curpage":2,"condition":"a.name like '%\u5F20%'"})"},
        {"AA_Insert1",
         [&] {
             MyInsertRecord(0, table, client, "aa_unit", "name,namecode,defaultflag,useflag", "'O''Neil','ON',1,0",
                            "name='O''Neil'", "单位", "unitid", 0, 0, 0, "v_aa_unit");
         },
         R"({"loginflag":"0","accountid":3,"opid":7,"tbname":"aa_unit","fldname":"name,namecode,defaultflag,useflag","fldcontent":"'O''Neil','ON',1,0","condition":"name='O''Neil'","repeat":"\u5355\u4F4D","tbid":"unitid","billflag":0,"billid":0,"referbillid":0})"},
        {"AA_Insert1",
         [&] {
             MyInsertRecord(0, table, client, "aa_goods", "name,tablecode", "'米'", "tablecode=''", "产品编号",
                            "goodsid", 1, 12, 4, "v_aa_goodslist");
         },
         R"({"loginflag":"0","accountid":3,"opid":7,"tbname":"aa_goods","fldname":"name,tablecode","fldcontent":"'\u7C73'","condition":"tablecode=''","repeat":"\u4EA7\u54C1\u7F16\u53F7","tbid":"goodsid","billflag":1,"billid":12,"referbillid":4})"},
        {"AA_Update1",
         [&] {
             MyUpdateRecord(0, table, client, "aa_unit", "name='米',useflag=1", "unitid=5", "unitid<0", "unitid=5",
                            "v_aa_unit", "unitid");
         },
         R"({"loginflag":"0","accountid":3,"opid":7,"tbname":"aa_unit","fldcontent":"name='\u7C73',useflag=1","checkid":"unitid=5","checkfld":"unitid<0","condition":"unitid=5"})"},
        {"AA_Delete1", [&] { MyDeleteRecord(client, "aa_unit", "unitid=5"); },
         R"({"loginflag":"0","accountid":3,"opid":7,"tbname":"aa_unit","condition":"unitid=5"})"},
        {"XT_LoginUser", [&] { MyLogout(client); },
         R"({"loginflag":"0","accountid":3,"loginguid":"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}","loginstatus":"-1","oldopid":7,"newopid":7,"pwd":"","loginclt":"127.0.0.1[1.2.3.4]","loginmachine":"box"})"},
        {"XT_LoginPWD", [&] { MyChangePassword(client, 1, "", "1234", 12); },
         R"({"loginflag":"0","accountid":3,"editflag":1,"oldpwd":"","newpwd":"1234","oldopid":7,"newopid":12,"op":"\u7BA1\u7406\u5458"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.forget();
        c.call();
        const auto seen = server.seen();
        // Exactly one request is expected: the inserts and the update pass 0 as their first
        // argument, which turns the reload off. The assertion stops the test here if nothing
        // arrived, since seen[0] would then be out of range.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].body, c.body);
        EXPECT_TRUE(pureAscii(seen[0].body));
    }
}

// A write's result is the msg of the first object in the reply's array. An empty msg means success
// and gives an empty string, any other msg is handed to the caller as it is, and a reply without
// one gives the function's own failure text.
TEST_F(Requests, WriteResultsFromReplies)
{
    struct Case {
        std::string reply;
        QString insert, erase; // results of the insert and the delete
    };
    const QString saveFailed = QStringLiteral("保存失败！"), deleteFailed = QStringLiteral("删除失败！");
    // The refused shapes differ by one step each: no JSON, an empty body, an empty array, an
    // object where the array belongs, a string where the object belongs, and an object without
    // msg. The last case shows that the name of the outer key does not matter.
    const Case cases[] = {
        {"this is not JSON", saveFailed, deleteFailed},
        {"", saveFailed, deleteFailed},
        {R"({"result":[]})", saveFailed, deleteFailed},
        {R"({"result":{"msg":""}})", saveFailed, deleteFailed},
        {R"({"result":["msg"]})", saveFailed, deleteFailed},
        {R"({"result":[{"other":"1"}]})", saveFailed, deleteFailed},
        {R"({"result":[{"msg":""}]})", "", ""},
        {R"({"anyname":[{"msg":"\u4EA7\u54C1\u7F16\u53F7\u91CD\u590D"}]})", QStringLiteral("产品编号重复"),
         QStringLiteral("产品编号重复")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The same reply is queued under both methods because each method has its own queue and
        // each request takes one entry from it.
        server.reply("AA_Insert1", c.reply);
        server.reply("AA_Delete1", c.reply);
        EXPECT_EQ(MyInsertRecord(1, table, client, "aa_unit", "name", "'a'", "name='a'", "单位", "unitid", 0, 0, 0,
                                 "v_aa_unit"),
                  c.insert);
        EXPECT_EQ(MyDeleteRecord(client, "aa_unit", "unitid=5"), c.erase);
    }
    // No "mytbid" in any of them: nothing was reloaded.
    for (const auto& r : server.seen())
        EXPECT_NE(r.method, "AA_GetPackData");
}

TEST_F(Requests, PasswordChangeTexts)
{
    // Flags 0 and 1 share the reset wording and flag 2 has the change wording, but this is the
    // fallback for an unreadable reply. A msg from the server replaces it, as the last call shows.
    for (int flag : {0, 1, 2}) {
        server.reply("XT_LoginPWD", "not JSON");
        EXPECT_EQ(MyChangePassword(client, flag, "a", "b", 7),
                  flag == 2 ? QStringLiteral("修改密码失败！") : QStringLiteral("重置密码失败！"));
    }
    server.reply("XT_LoginPWD", R"({"result":[{"msg":"\u539F\u5BC6\u7801\u9519\u8BEF"}]})");
    EXPECT_EQ(MyChangePassword(client, 2, "a", "b", 7), QStringLiteral("原密码错误"));
}

// The reload is a second request, AA_GetPackData, made by MyInsertRecord itself. It needs three
// things together: a non-zero first argument, a msg that is present and empty, and a mytbid that
// reads as a non-zero number. Each false case takes away one of them.
TEST_F(Requests, InsertReloadsTheNewRowOnlyAfterASuccessWithAKey)
{
    MemTable stored;
    // The stored table holds row 57 and the caller's table rows 1 and 2, so the row count alone
    // tells whether the reload replaced the contents: 1 after a reload, 2 without.
    vrntest::fillUnits(stored, {57});
    const std::string reload = replyWith({{"msg", ""}, {"datacontent", vrntest::datacontent(stored)},
                                          {"datapage", 1}, {"datacount", 1}});
    struct Case {
        int reload;
        json reply;
        bool reloads;
    };
    // The key may come as a number or as text, so 57 and "57" both reload, while 0 and "x57" count
    // as no key. A mytbid beside a refusal, or without any msg, is ignored.
    const Case cases[] = {
        {1, {{"msg", ""}, {"mytbid", 57}}, true},
        {1, {{"msg", ""}, {"mytbid", "57"}}, true},
        {0, {{"msg", ""}, {"mytbid", 57}}, false},
        {1, {{"msg", ""}}, false},
        {1, {{"msg", ""}, {"mytbid", 0}}, false},
        {1, {{"msg", ""}, {"mytbid", "x57"}}, false},
        {1, {{"msg", "refused"}, {"mytbid", 57}}, false},
        {1, {{"mytbid", 57}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        server.forget();
        vrntest::fillUnits(table, {1, 2});
        server.reply("AA_Insert1", replyWith(c.reply));
        // Queued even where no reload is expected, so that a wrong one would change the table and
        // be noticed. Unused entries stay queued because forget() clears just the log, but each
        // holds the same text, so later cases are unaffected.
        server.reply("AA_GetPackData", reload);
        MyInsertRecord(c.reload, table, client, "aa_goods", "name", "'a'", "", "产品编号", "goodsid", 0, 0, 0,
                       "v_aa_goodslist");
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), c.reloads ? 2u : 1u);
        if (c.reloads) {
            EXPECT_EQ(seen[1].method, "AA_GetPackData");
            // The condition joins the key column passed to the insert with the returned key:
            // "goodsid" and 57 become goodsid=57. The same column gives the sort order, and the
            // view gives the table name.
            EXPECT_EQ(seen[1].body,
                      R"({"loginflag":"0","accountid":3,"opid":7,"flag":0,"tablename":"v_aa_goodslist","fldname":"*","sort":"goodsid asc","curpage":1,"condition":"goodsid=57"})");
            ASSERT_TRUE(table.isActive());
            ASSERT_EQ(table.rowCount(), 1);
            // The reply's table brings its own columns, so unitid is found here although the
            // insert named goodsid.
            EXPECT_EQ(table.text(0, "unitid"), "57");
            EXPECT_EQ(table.currentRow(), 0);
        } else {
            // The caller's table is left as it was.
            EXPECT_TRUE(table.isActive());
            EXPECT_EQ(table.rowCount(), 2);
        }
    }
}

// An update has no returned key to work with, so its reload reuses the condition the caller gave
// for the update, here unitid=5, and sorts by the key column passed last. A refused update sends
// no second request and leaves the caller's two rows in place.
TEST_F(Requests, UpdateReloadsByItsConditionAfterASuccess)
{
    MemTable stored;
    vrntest::fillUnits(stored, {5});
    const std::string reload = replyWith({{"msg", ""}, {"datacontent", vrntest::datacontent(stored)},
                                          {"datapage", 1}, {"datacount", 1}});
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        server.forget();
        vrntest::fillUnits(table, {1, 2});
        server.reply("AA_Update1", replyWith({{"msg", ok ? "" : "refused"}}));
        server.reply("AA_GetPackData", reload);
        const QString r = MyUpdateRecord(1, table, client, "aa_unit", "name='x'", "unitid=5", "unitid<0",
                                         "unitid=5", "v_aa_unit a", "unitid");
        const auto seen = server.seen();
        EXPECT_EQ(r, ok ? QString() : QStringLiteral("refused"));
        ASSERT_EQ(seen.size(), ok ? 2u : 1u);
        if (ok) {
            EXPECT_EQ(seen[1].body,
                      R"({"loginflag":"0","accountid":3,"opid":7,"flag":0,"tablename":"v_aa_unit a","fldname":"*","sort":"unitid asc","curpage":1,"condition":"unitid=5"})");
            ASSERT_EQ(table.rowCount(), 1);
            EXPECT_EQ(table.text(0, "unitid"), "5");
        } else {
            EXPECT_EQ(table.rowCount(), 2);
        }
    }
}

// Loading has three outcomes: an open table with the reply's counts, a closed table with no error
// when nothing was found, and a closed table with an error text. Whenever the table ends up
// closed, both counts drop to 0, even if the reply carried others.
TEST_F(Requests, PackDataFillsTheTableOrLeavesItClosed)
{
    MemTable three, none;
    vrntest::fillUnits(three, {4, 5, 6});
    vrntest::fillUnits(none, {});
    struct Case {
        const char* name;
        std::string reply;
        bool active;
        int rows, pages, count;
        const char* error;  // "": an answer, loaded or nothing found
    };
    // "no rows, columns kept" and "empty datacontent" are different answers: the first is a table
    // with columns and zero rows and stays open, the second holds no table at all and closes. A
    // missing datacontent key is an error, unlike an empty one. A null error asks for some text
    // without fixing its wording.
    const Case cases[] = {
        {"rows", replyWith({{"datacontent", vrntest::datacontent(three)}, {"datapage", 3}, {"datacount", 45}}),
         true, 3, 3, 45, ""},
        {"counts as text", replyWith({{"datacontent", vrntest::datacontent(three)}, {"datapage", "2"}, {"datacount", "30"}}),
         true, 3, 2, 30, ""},
        {"no rows, columns kept", replyWith({{"datacontent", vrntest::datacontent(none)}, {"datapage", 0}, {"datacount", 0}}),
         true, 0, 0, 0, ""},
        {"empty datacontent", replyWith({{"datacontent", ""}, {"datapage", 3}, {"datacount", 45}}), false, 0, 0, 0, ""},
        {"empty datacontent and msg", replyWith({{"msg", ""}, {"datacontent", ""}}), false, 0, 0, 0, ""},
        {"refused", replyWith({{"msg", "refused"}, {"datacontent", ""}}), false, 0, 0, 0, "refused"},
        {"no datacontent", replyWith({{"datapage", 3}, {"datacount", 45}}), false, 0, 0, 0, "服务器的应答无法读取"},
        {"not FDBS", replyWith({{"datacontent", "bm90IGEgdGFibGU="}, {"datapage", 3}, {"datacount", 45}}), false, 0, 0, 0,
         nullptr},
        {"not JSON", "<html>502</html>", false, 0, 0, 0, "服务器的应答无法读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is filled and the counts set to 9 and 99 before each case, so a load that
        // changed nothing could not pass for one that closed the table and reset the counts.
        vrntest::fillUnits(table, {1, 2});
        MySession.datapage = 9;
        MySession.datacount = 99;
        server.reply("AA_GetPackData", c.reply);
        const MyPackResult r = MyGetPackData(table, client, 1, "v_aa_unit", "*", "unitid asc", 1, "");
        EXPECT_EQ(table.isActive(), c.active);
        EXPECT_EQ(r.loaded, c.active);
        EXPECT_EQ(table.rowCount(), c.rows);
        EXPECT_EQ(MySession.datapage, c.pages);
        EXPECT_EQ(MySession.datacount, c.count);
        EXPECT_EQ(r.datapage, c.pages);
        EXPECT_EQ(r.datacount, c.count);
        if (c.error)
            EXPECT_EQ(r.error, QString::fromUtf8(c.error));
        else
            EXPECT_FALSE(r.error.isEmpty());
        if (c.active) {
            EXPECT_EQ(table.columnIndex("name"), 1);
            // A load puts the cursor on the first row; an open table without rows has no current
            // row, which reads as -1.
            EXPECT_EQ(table.currentRow(), c.rows ? 0 : -1);
        }
    }
}

// The login state is written on the GUI thread only: a load on a worker hands
// its counts back in its result and leaves MySession to the load's GUI step.
TEST_F(Requests, AWorkerLoadLeavesTheSessionCountsToTheGuiStep)
{
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static. The object is not deleted here and stays for the tests that follow, and it is
    // created just when none exists, since Qt allows a single instance.
    static int argc = 1;
    static char name[] = "test_request";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    MemTable three;
    vrntest::fillUnits(three, {4, 5, 6});
    server.reply("AA_GetPackData", replyWith({{"datacontent", vrntest::datacontent(three)}, {"datapage", 3}, {"datacount", 45}}));
    MyPackResult r;
    // The worker has a table and a client of its own and hands back nothing but r. The join comes
    // before r is read, so the two threads do not touch it at the same time.
    std::thread([&] {
        MemTable t;
        HttpClient c;
        r = MyGetPackData(t, c, 1, "v_aa_unit", "*", "unitid asc", 1, "");
    }).join();
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(r.datapage, 3);
    EXPECT_EQ(r.datacount, 45);
    // Still the values from SetUp, although the reply said 3 and 45. They reach MySession when
    // MyKeepPackCounts is called on this thread below.
    EXPECT_EQ(MySession.datapage, 9) << "written from a worker";
    EXPECT_EQ(MySession.datacount, 99);
    MyKeepPackCounts(r);
    EXPECT_EQ(MySession.datapage, 3);
    EXPECT_EQ(MySession.datacount, 45);
    // On the GUI thread the load keeps them itself.
    server.reply("AA_GetPackData", replyWith({{"datacontent", vrntest::datacontent(three)}, {"datapage", 3}, {"datacount", 45}}));
    // Set back to 9 because MyKeepPackCounts has just stored 3; otherwise the last check would
    // hold without the load writing anything.
    MySession.datapage = 9;
    MyGetPackData(table, client, 1, "v_aa_unit", "*", "unitid asc", 1, "");
    EXPECT_EQ(MySession.datapage, 3);
}

// With nothing listening, a read still closes the table and clears the counts, and each write
// gives its plain failure text. The fixture's own server stays up but must see no request, which
// shows that BaseUrl is read at the time of the call.
TEST_F(Requests, ServerDownGivesTheDefaultTexts)
{
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(vrntest::refusedPort());
    vrntest::fillUnits(table, {1, 2});
    MyGetPackData(table, client, 1, "v_aa_unit", "*", "unitid asc", 1, "");
    EXPECT_FALSE(table.isActive());
    EXPECT_EQ(MySession.datapage, 0);
    EXPECT_EQ(MySession.datacount, 0);
    EXPECT_EQ(MyInsertRecord(1, table, client, "aa_unit", "name", "'a'", "", "", "unitid", 0, 0, 0, "v_aa_unit"),
              QStringLiteral("保存失败！"));
    EXPECT_EQ(MyUpdateRecord(1, table, client, "aa_unit", "name='a'", "unitid=1", "unitid<0", "unitid=1",
                             "v_aa_unit", "unitid"),
              QStringLiteral("保存失败！"));
    EXPECT_EQ(MyDeleteRecord(client, "aa_unit", "unitid=1"), QStringLiteral("删除失败！"));
    EXPECT_EQ(MyChangePassword(client, 0, "", "x", 9), QStringLiteral("重置密码失败！"));
    // The logout gives no text to compare; this call checks that it returns when the server cannot
    // be reached.
    MyLogout(client);
    EXPECT_TRUE(server.seen().empty());
}

// A request that gets no reply says why in a few Chinese words, whatever libcurl
// called it; libcurl's own text goes to the error log only.
TEST_F(Requests, NoReplyIsToldInChineseAndTheTransportsTextIsLogged)
{
    QTemporaryDir dir;
    // Sends the error log to a folder of this test, so the line counts below start from zero.
    MySession.AppDir = dir.path();
    const auto logText = [&] { return todaysLog(dir.path()); };
    vrntest::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    vrntest::LoopbackServer slow;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    slow.http.Post(R"(/VRNSrv/10.2/TServerMethods1/(\w+)/)", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock l(m);
        // Holds the reply well past the client's 300 ms limit. The wait ends when release is set,
        // or after 20 seconds if the test stops early.
        cv.wait_for(l, std::chrono::seconds(20), [&] { return release; });
        res.set_content("{\"result\":[{}]}", "application/json");
    });
    ASSERT_TRUE(slow.start());
    const QString path = QStringLiteral("/VRNSrv/10.2/TServerMethods1/");
    const struct {
        const char* name;
        QString base;
        int responseMs;
        const char* reason;
        const char* logged;  // part of libcurl's text
    } cases[] = {
        {"empty reply", QStringLiteral("http://127.0.0.1:%1").arg(silent.port()) + path, 30000, "服务器没有应答",
         "Empty reply from server"},
        {"refused", QStringLiteral("http://127.0.0.1:%1").arg(vrntest::refusedPort()) + path, 30000, "连接服务器失败",
         "127.0.0.1 port"},
        {"no answer in time", slow.url(path), 300, "服务器应答超时", "No response within 300 ms"},
    };
    int lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MySession.BaseUrl = c.base;
        client.setResponseTimeout(c.responseMs);
        const MyPackResult r = MyGetPackData(table, client, 1, "v_aa_unit", "*", "unitid asc", 1, "");
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.error, QString::fromUtf8(c.reason));
        const QString log = logText();
        // The log grows across the cases, so the expected count goes up by one each time: 1, 2, 3.
        // That shows one line per failed request, neither missing nor doubled.
        EXPECT_EQ(log.count(QStringLiteral("[R_10000] [0_3_7] AA_GetPackData：")), ++lines);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
    }
    {
        std::lock_guard l(m);
        // Set under the mutex the handler waits with, then announced, so the held handler returns
        // now instead of using up its 20 seconds.
        release = true;
    }
    cv.notify_all();

    // Every kind of failure has its words; a reply that never came (no transport
    // result at all) is "服务器没有应答".
    using F = vrn::HttpResult::Failure;
    const std::pair<F, const char*> kinds[] = {
        {F::Connect, "连接服务器失败"}, {F::ConnectTimeout, "连接超时"}, {F::Timeout, "服务器应答超时"},
        {F::NoReply, "服务器没有应答"}, {F::Cancelled, "传输已中止"},   {F::Transfer, "网络传输失败"},
        {F::None, "服务器没有应答"},
    };
    for (const auto& [kind, words] : kinds) {
        vrn::HttpResult http;
        http.failure = kind;
        http.error = QStringLiteral("curl says %1").arg(int(kind));
        // The call both returns the short words and writes the log line, so it must come before
        // the log is read. Each kind has its own number in the text, and the closing \r\n keeps a
        // number from matching the start of a longer one.
        EXPECT_EQ(MyRequestFailureText(http, QStringLiteral("PR_Print")), QString::fromUtf8(words));
        EXPECT_TRUE(logText().contains(QStringLiteral("[R_10000] [0_3_7] PR_Print：curl says %1\r\n").arg(int(kind))));
    }
    // The temporary folder goes away with this test while MySession lives on, so its path must not
    // stay behind.
    MySession.AppDir.clear();
}

// Every request that changes data goes out once: the proxy forwards it and then
// resets the connection, and the server has it exactly once, whichever of the
// client's kept connections was there. A read still gets its answer on the one
// retry a dead kept connection earns it.
TEST_F(Requests, AWriteReachesTheServerOnceAReadIsRetriedOnce)
{
    using Mode = vrntest::LoopbackProxy::Mode;
    // The proxy stands in front of the fixture's server, so the recorded requests show what was
    // really delivered even when the client gets no answer.
    vrntest::LoopbackProxy proxy(QUrl(server.baseUrl()).port());
    MySession.BaseUrl = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    // Makes one good read in Pass mode, so the client holds an open connection when the request
    // under test starts. That is the situation where a resend could happen. It has to run before
    // each case, because the case before it broke the connection.
    const auto keptConnection = [&] {
        proxy.setMode(Mode::Pass);
        return MyPostRequest(client, "AA_GetPackData", ServerRequest::envelope()).received();
    };
    const struct {
        const char* method;
        json keys;
    } writes[] = {
        {"AA_Insert1", {}},   {"AA_Update1", {}},  {"AA_Delete1", {}},   {"AA_EditMulit", {}},
        {"AA_EditBill", {}},  {"AA_PostFile", {}}, {"AA_InputData", {}}, {"AA_InputFile", {}},
        {"AA_Tree1", {}},     {"XT_ColCfg", {}},   {"XT_ColCopy", {}},   {"XT_RightCopy", {}},
        {"PR_Print", {}},     {"PR_File", {}},     {"XT_LoginPWD", {}},  {"XT_LoginUser", {}},
        {"XT_BakMyData", {}}, {"XT_Refresh", {}},  {"AA_Frmquerycfg", {{"cfgflag", 1}}},
        {"AA_NotKnownHere", {}},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.method);
        ASSERT_TRUE(keptConnection());
        proxy.setMode(Mode::Reset);
        server.forget();
        ServerRequest req = ServerRequest::envelope();
        // An entry without keys is a null json value, over which this loop runs zero times, so the
        // plain envelope is sent.
        for (const auto& [k, v] : w.keys.items())
            req.json()[k] = v;
        EXPECT_FALSE(MyPostRequest(client, w.method, req).received());
        // The reply was lost but the server has the request. A count of 2 would mean a resend,
        // which for a real insert could store the row twice.
        EXPECT_EQ(countOf(server.seen(), w.method), 1);
    }
    // The streamed form of the print data request too.
    ASSERT_TRUE(keptConnection());
    proxy.setMode(Mode::Reset);
    server.forget();
    // This overload takes a callback for the incoming data, so the rule against resending is
    // checked for that path separately.
    const vrn::HttpResult printed =
        MyPostRequest(client, "PR_Print", ServerRequest::envelope(), [](const char*, qsizetype) { return true; });
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(countOf(server.seen(), "PR_Print"), 1);

    const struct {
        const char* method;
        json keys;
    } reads[] = {
        {"AA_GetPackData", {}}, {"AA_GetFile", {}}, {"AA_Frmquerycfg", {{"cfgflag", 0}}}, {"PR_Warn", {}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.method);
        ASSERT_TRUE(keptConnection());
        proxy.setMode(Mode::Reset, 2);  // the kept connection dies under the request
        server.forget();
        ServerRequest req = ServerRequest::envelope();
        for (const auto& [k, v] : r.keys.items())
            req.json()[k] = v;
        EXPECT_TRUE(MyPostRequest(client, r.method, req).received());
        // Both attempts reach the server because the proxy forwards before it resets: one lost and
        // one answered make 2. A count of 1 would mean no retry, and 3 one too many.
        EXPECT_EQ(countOf(server.seen(), r.method), 2) << "the one that died and its retry";
    }
}

// A write that went out and brought back nothing readable has an unknown outcome:
// the text says so and why, the error log has the transport's own words under the
// request code; one that never left (no connection) stays the plain failure.
TEST_F(Requests, AWriteWhoseReplyIsLostHasAnUnknownOutcome)
{
    using Mode = vrntest::LoopbackProxy::Mode;
    QTemporaryDir dir;
    MySession.AppDir = dir.path();
    vrntest::LoopbackProxy proxy(QUrl(server.baseUrl()).port());
    const QString base = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    const struct {
        const char* name;
        Mode mode;
        const char* reason;
        const char* logged;  // part of the error log line
    } cases[] = {
        {"reset after forwarding", Mode::Reset, "服务器没有应答", "Connection reset by peer"},
        {"cut body", Mode::CutBody, "服务器的应答不完整", "transfer closed with"},
        {"too long a length", Mode::LongLength, "服务器的应答不完整", "100 bytes remaining"},
        {"too short a length", Mode::ShortLength, "服务器的应答无法读取", "HTTP 200, 11 bytes of application/json"},
        {"broken gzip", Mode::BrokenGzip, "服务器的应答无法读取", "(gzip) that are no reply"},
        {"an HTML page", Mode::HtmlPage, "服务器的应答无法读取", "of text/html that are no reply: <html><head><title>502 Bad Gateway"},
        {"no reply in time", Mode::Hold, "服务器应答超时", "No response within 300 ms"},
    };
    int lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MySession.BaseUrl = base;
        proxy.setMode(c.mode);
        server.forget();
        // The server answers with a success, so the delete counts as done there and the proxy
        // alone spoils the answer. This is why the text must not claim that the delete failed.
        server.reply("AA_Delete1", R"({"result":[{"msg":""}]})");
        // Must come before the client below is built, which picks the value up on construction.
        // Only the Hold case gets 300 ms; the others need the long limit to reach their own
        // failure.
        vrn::HttpClient::setDefaultResponseTimeout(c.mode == Mode::Hold ? 300 : 30000);
        HttpClient fresh;  // takes the process's time-out
        TMyWriteOutcome outcome;
        EXPECT_EQ(MyDeleteRecord(fresh, "aa_unit", "unitid=5", &outcome),
                  QStringLiteral("删除结果未知：%1，请刷新后核对。").arg(QString::fromUtf8(c.reason)));
        EXPECT_TRUE(outcome.unknown);
        EXPECT_EQ(outcome.reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(countOf(server.seen(), "AA_Delete1"), 1) << "the server did it";
        const QString log = todaysLog(dir.path());
        EXPECT_EQ(log.count(QStringLiteral("[R_10000] [0_3_7] AA_Delete1：结果未知：")), ++lines);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
    }
    // The default is shared by the whole process, so the short limit of the last case must not
    // reach clients built later.
    vrn::HttpClient::setDefaultResponseTimeout(30000);

    // The same texts for the other writes; a save's outcome keeps its reload from running.
    proxy.setMode(Mode::CutBody);
    server.forget();
    // The reply carries an empty msg and a key, and the insert asks for a reload, so it would
    // reload if it could be read. The zero count of AA_GetPackData below therefore comes from the
    // lost reply.
    server.reply("AA_Insert1", R"({"result":[{"msg":"","mytbid":57}]})");
    TMyWriteOutcome saved;
    EXPECT_EQ(MyInsertRecord(1, table, client, "aa_unit", "name", "'a'", "name='a'", "单位", "unitid", 0, 0, 0,
                             "v_aa_unit", &saved),
              QStringLiteral("保存结果未知：服务器的应答不完整，请刷新后核对。"));
    EXPECT_TRUE(saved.unknown);
    EXPECT_EQ(countOf(server.seen(), "AA_GetPackData"), 0);
    EXPECT_EQ(MyChangePassword(client, 2, "a", "b", 7), QStringLiteral("修改密码结果未知：服务器的应答不完整，请刷新后核对。"));

    // A reply that reads, and a request that never left, are what they always were.
    proxy.setMode(Mode::Pass);
    server.reply("AA_Delete1", R"({"result":[{"msg":""}]})");
    TMyWriteOutcome done;
    // A separate outcome object receives the result here; a readable success leaves unknown false
    // and the text empty.
    EXPECT_EQ(MyDeleteRecord(client, "aa_unit", "unitid=5", &done), QString());
    EXPECT_FALSE(done.unknown);
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(vrntest::refusedPort());
    TMyWriteOutcome refused;
    // With the connection refused the request cannot have changed anything, so the text is the
    // plain failure and unknown stays false.
    EXPECT_EQ(MyDeleteRecord(client, "aa_unit", "unitid=5", &refused), QStringLiteral("删除失败！"));
    EXPECT_FALSE(refused.unknown);
    // The loop logged seven such lines, and the cut insert and password replies add two, which
    // makes 9. The refused delete must not add a tenth.
    EXPECT_EQ(todaysLog(dir.path()).count(QStringLiteral("结果未知")), lines + 2);
    MySession.AppDir.clear();
}
