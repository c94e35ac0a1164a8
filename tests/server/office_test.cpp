// The office rules on the stand-in, by crafted requests as any client could send
// them: settings in one request for administrators, notices and notes kept their
// authors', who sees which note, the log written and pruned, the period
// conditions with SQL Server's date arithmetic on a fixed "now".
#include "vrnsrv.h"

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <set>

using ojson = nlohmann::ordered_json;

namespace {

// Runs the server inside the test process over a temporary data directory, sends it JSON requests
// as a chosen operator, and checks the outcome twice: by the message in the reply and by what lies
// in the account set's SQLite file. Requests go through call(), on which msg(), update(), remove()
// and load() are built; scalar(), text() and exec() open the file themselves and so pass by the
// server's rules. GoogleTest builds a new fixture for each test, so rows, sessions and the clock
// don't carry over. An empty message means the request was accepted.
class Office : public ::testing::Test {
protected:
    // The order matters: the data is opened before sessions are asked for, and the rights are
    // inserted last because the table must exist by then. A failed ASSERT here keeps the test body
    // from running on a half-built server.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vrnsrv::Options o;
        o.dataDir = dir.path();
        o.fastHash = true;
        // The lambda reads the member when it is called, not a copy taken here, so a test moves
        // the server's clock by assigning to now.
        o.now = [this] { return now; };
        server = std::make_unique<vrnsrv::Server>(o);
        ASSERT_TRUE(server->openData());
        // Sessions are kept under the operator's id, the same number that call() sends as opid;
        // the first argument is the account set, matching accountid 1 there and account_1.db
        // below.
        sessions[1] = server->openSession(1, 1);  // 管理员
        sessions[2] = server->openSession(1, 2);  // 张三
        ASSERT_FALSE(sessions[2].isEmpty());
        // 张三 keeps notes and notices here (the demo gives him neither right).
        ASSERT_TRUE(exec("INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (2,'0101303'),(2,'0101304'),"
                         "(2,'0101305'),(2,'0101403'),(2,'0101404'),(2,'0101405')"));
    }

    // Puts the common fields first, then the body's own, and hands the request to the server in
    // process, without a network. The session comes from the opid argument, so an operator needs
    // an entry in sessions; for an unknown id the map would create an empty one.
    ojson call(const char* method, int opid, ojson body)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = 1;
        b["opid"] = opid;
        // Copied after the common fields, so a body that has a key of the same name overrides it.
        for (auto it = body.begin(); it != body.end(); ++it)
            b[it.key()] = it.value();
        const QByteArray reply = server->call(QString::fromLatin1(method), QByteArray::fromStdString(b.dump()), sessions[opid]);
        // A reply that isn't JSON throws here. One without a result yields null, and msg() then
        // throws on converting it to a string, so neither can pass for the empty message of a
        // success.
        return ojson::parse(reply.toStdString())["result"][0];
    }
    std::string msg(const char* method, int opid, ojson body) { return call(method, opid, std::move(body))["msg"]; }
    // The condition serves both as checkid and as the condition of the write. When checkfld is
    // left out, one is built that matches no row with a positive key, so that the duplicate test
    // doesn't get in the way.
    std::string update(int opid, const std::string& table, const std::string& set, const std::string& cond,
                       const std::string& checkfld = "")
    {
        // The default takes the text before the first '=' and appends "<0": "goodsid=1" becomes
        // "goodsid<0". A condition without '=', or one using "<=", would give broken SQL, so such
        // callers must pass checkfld themselves.
        return msg("AA_Update1", opid,
                   {{"tbname", table}, {"fldcontent", set}, {"checkid", cond}, {"checkfld", checkfld.empty() ? cond.substr(0, cond.find('=')) + "<0" : checkfld},
                    {"condition", cond}});
    }
    std::string remove(int opid, const std::string& table, const std::string& cond)
    {
        return msg("AA_Delete1", opid, {{"tbname", table}, {"condition", cond}});
    }
    // The rows an operator's load brings (empty table and the message when refused).
    vrn::MemTable load(int opid, const std::string& table, const std::string& cond, std::string* message = nullptr,
                       const std::string& fields = "*", int flag = 0)
    {
        // With flag 0 the reply is read for its rows; the period test passes 1. The sort is left
        // empty, so callers shouldn't rely on the order of rows.
        const ojson r = call("AA_GetPackData", opid,
                             {{"flag", flag}, {"tablename", table}, {"fldname", fields}, {"sort", ""}, {"curpage", 1},
                              {"condition", cond}});
        if (message) *message = r["msg"];
        vrn::MemTable t;
        // Without datacontent the table stays empty, so a refusal and a read that matched nothing
        // both give rowCount() 0. Tests that must tell them apart look at the message as well.
        const QByteArray bytes = vrn::base64Decode(QByteArray::fromStdString(r.value("datacontent", std::string())));
        if (!bytes.isEmpty())
            vrn::fdbs::read(bytes, t);
        return t;
    }
    // Straight into the account set's file (what the server wrote, rows a test needs).
    long long scalar(const std::string& sql)
    {
        // A connection of its own for each query, so it sees what the server has committed rather
        // than what the server would answer.
        sqlite3* db = nullptr;
        sqlite3_open(QDir(dir.path()).filePath("account_1.db").toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        // Stays -1 when the SQL fails or brings no row, so a mistyped query isn't taken for a
        // count of 0. A NULL in the column does read as 0.
        long long v = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        // The statement goes before the connection, since sqlite3_close refuses to close while one
        // is open. Finalizing the null left by a failed prepare does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }
    std::string text(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(QDir(dir.path()).filePath("account_1.db").toUtf8().constData(), &db);
        sqlite3_stmt* st = nullptr;
        std::string v = "<none>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_text(st, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "<null>";
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }
    bool exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(QDir(dir.path()).filePath("account_1.db").toUtf8().constData(), &db);
        // Waits up to two seconds for a lock instead of failing at once, as the server works on
        // the same file.
        sqlite3_busy_timeout(db, 2000);
        // Runs several statements separated by semicolons and stops at the first error; without an
        // explicit transaction, those before it stay done.
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    // Writes the operator as both author and last editor, as the server demands. The condition is
    // the duplicate test on the title, so a title can be used once per test. Returns the new key
    // from mytbid, or 0 when the reply has none.
    qint64 insertNotice(int opid, const std::string& title)
    {
        const ojson r = call("AA_Insert1", opid,
                             {{"tbname", "oa_callboard"},
                              {"fldname", "title,content,opdate,opid,startdate,enddate,updatetime,updateopid"},
                              {"fldcontent", "'" + title + "','c','2024-05-06 10:00:00'," + std::to_string(opid)
                                                 + ",'2024-05-06 00:00:00','2024-05-07 00:00:00','2024-05-06 10:00:00',"
                                                 + std::to_string(opid)},
                              {"condition", "title='" + title + "'"}, {"repeat", "标题"}, {"tbid", "callboardid"},
                              {"billflag", 0}, {"billid", 0}, {"referbillid", 0}});
        EXPECT_EQ(r["msg"], "") << title;
        return r.value("mytbid", qint64(0));
    }
    // The flag decides who reads the note: 0 keeps it to its author, 1 shares it. The title must
    // be new, as with notices.
    qint64 insertNote(int opid, const std::string& title, int flag)
    {
        const ojson r = call("AA_Insert1", opid,
                             {{"tbname", "oa_note"}, {"fldname", "title,content,opdate,opid,flag,updatetime,updateopid"},
                              {"fldcontent", "'" + title + "','内容','2024-05-06 10:00:00'," + std::to_string(opid) + ","
                                                 + std::to_string(flag) + ",'2024-05-06 10:00:00'," + std::to_string(opid)},
                              {"condition", "title='" + title + "'"}, {"repeat", "标题"}, {"tbid", "noteid"},
                              {"billflag", 0}, {"billid", 0}, {"referbillid", 0}});
        EXPECT_EQ(r["msg"], "") << title;
        return r.value("mytbid", qint64(0));
    }

    QDateTime now{QDate(2024, 5, 6), QTime(10, 0)};
    // Declared before the server, so it is destroyed after it: members go in reverse order, and
    // the files are closed by the time the directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<vrnsrv::Server> server;
    std::map<int, QByteArray> sessions;
};

// Builds one AA_EditBill request that edits rows of two tables, with no inserts or deletes. An
// edit is an array of four strings that begins with the set list; an empty vector gives an edit
// count of 0 for its table.
ojson settingsBody(const std::vector<ojson>& edits0, const std::vector<ojson>& edits1)
{
    ojson b;
    for (const char* k : {"modalflag", "billflag", "updateflag", "tbid", "masterpk", "masterfldname", "masterfldcontent",
                          "passflag", "tbcnt", "picfilecnt", "billid"})
        b[k] = "";
    b["modalflag"] = "100";
    b["billflag"] = b["updateflag"] = b["tbid"] = b["passflag"] = b["picfilecnt"] = "0";
    b["tbcnt"] = "2";
    // The counter is not reset between the tables: with one edit for each, the xt_accountset row
    // is editdata0 and the xt_billconfig row editdata1. The edit counts tell where one table's
    // rows end.
    int k = 0;
    b["detailtbname0"] = "xt_accountset";
    b["insertcnt0"] = 0;
    b["editcnt0"] = edits0.size();
    for (const auto& e : edits0)
        b["editdata" + std::to_string(k++)] = e;
    b["delcnt0"] = 0;
    b["detailtbname1"] = "xt_billconfig";
    b["insertcnt1"] = 0;
    b["editcnt1"] = edits1.size();
    for (const auto& e : edits1)
        b["editdata" + std::to_string(k++)] = e;
    b["delcnt1"] = 0;
    return b;
}

TEST_F(Office, SettingsAreSavedTogetherByAnAdministratorOnly)
{
    // The key is looked up by cfgkey, so the test doesn't depend on the order in which the
    // settings were created.
    const long long preview = scalar("select accountsetid from xt_accountset where cfgkey='printpreview'");
    const std::string self = "accountsetid=" + std::to_string(preview);
    const ojson body = settingsBody({{"cfgvalues='0'", self, "accountsetid=0", self}},
                                    {{"billmark='CP',separator=''", "billconfigid=1", "billconfigid=0", "billconfigid=1"}});
    EXPECT_EQ(msg("AA_EditBill", 2, body), "操作被阻止！您没有此项权限，需要管理员权限！");
    // The setting still has its starting value 1, so the refusal came before anything was stored.
    // The same body then succeeds for the administrator, which shows that the operator alone made
    // the difference.
    EXPECT_EQ(text("select cfgvalues from xt_accountset where cfgkey='printpreview'"), "1");
    EXPECT_EQ(msg("AA_EditBill", 1, body), "");
    EXPECT_EQ(text("select cfgvalues from xt_accountset where cfgkey='printpreview'"), "0");
    // A cleared value is stored as cleared.
    EXPECT_EQ(text("select separator from xt_billconfig where billconfigid=1"), "");
    EXPECT_EQ(text("select billmark from xt_billconfig where billconfigid=1"), "CP");
    EXPECT_GE(scalar("select count(*) from xt_log where opcontent like '修改系统设置%' and opid=1"), 1);
    // A setting is logged by its name; its program key is no document number.
    const std::string lastOfPreview = " from xt_log where opcontent like '修改系统设置%' order by logid desc";
    EXPECT_EQ(text("select opcontent" + lastOfPreview), "修改系统设置：打印前预览");
    // An empty string, not NULL, is expected here: text() would return "<null>" for that.
    EXPECT_EQ(text("select billcode" + lastOfPreview), "");
    EXPECT_EQ(text("select opcontent from xt_log where opcontent like '修改编号设置%' order by logid desc"),
              "修改编号设置：产品编号");

    // One transaction: a bad second row undoes the first.
    const ojson bad = settingsBody({{"cfgvalues='1'", self, "accountsetid=0", self}},
                                   {{"billmark=(select pwdhash from srv_staffpwd)", "billconfigid=1", "billconfigid=0",
                                     "billconfigid=1"}});
    EXPECT_NE(msg("AA_EditBill", 1, bad), "");
    // The first edit is valid and would have set 1. Reading 0, the value saved earlier, shows that
    // it was undone along with the refused second one.
    EXPECT_EQ(text("select cfgvalues from xt_accountset where cfgkey='printpreview'"), "0");
    // A condition that holds for all rows must not pass as the address of one setting, even from
    // an administrator.
    const ojson wide = settingsBody({{"cfgvalues='1'", "1=1", "accountsetid=0", "1=1"}}, {});
    EXPECT_NE(msg("AA_EditBill", 1, wide), "");
    EXPECT_EQ(scalar("select count(*) from xt_accountset where cfgvalues='1' and cfgkey='printpreview'"), 0);
}

TEST_F(Office, SetListsAreValuesOrACounter)
{
    // Accepted are quoted texts, N'' texts, signed numbers, null and a column raised from its own
    // value. The first case has commas and a doubled quote inside one literal, a,b',c, so the list
    // can't be split at bare commas. Reading another column, a subquery, a concatenation or a
    // function call is refused, and printcnt=qty+1 fails because it counts from a different
    // column.
    const struct {
        const char* set;
        bool ok;
    } cases[] = {
        {"remark='a,b'',c'", true},
        {"remark=N'x',useflag=1,inprice=-2.5,companyid=null", true},
        {"printcnt=printcnt+1", true},
        {"remark=(select group_concat(title) from oa_note)", false},
        {"remark=name", false},
        {"printcnt=qty+1", false},
        {"remark='a'||name", false},
        {"remark=upper('a')", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update(1, "aa_goods", c.set, "goodsid=1") == "", c.ok) << c.set;
}

TEST_F(Office, NoticesAreTheirAuthorsAndAnyoneCountsAReading)
{
    const qint64 mine = insertNotice(1, "停电通知");
    const std::string cond = "callboardid=" + std::to_string(mine);
    // 张三 is no author of it, whatever he sends.
    EXPECT_EQ(update(2, "oa_callboard", "title='改'", cond), "该公告信息不是由您所新增，不能修改！");
    EXPECT_EQ(remove(2, "oa_callboard", cond), "该公告信息不是由您所新增，不能删除！");
    // Neither condition names exactly one notice by its key, so both are refused, whatever the
    // wording; the count below confirms the notice is still there.
    EXPECT_NE(remove(2, "oa_callboard", "callboardid>0"), "");
    EXPECT_NE(remove(2, "oa_callboard", cond + " or 1=1"), "");
    EXPECT_EQ(scalar("select count(*) from oa_callboard where callboardid=" + std::to_string(mine)), 1);
    // The reading count is everybody's, in exactly that form.
    EXPECT_EQ(update(2, "oa_callboard", "viewcnt=viewcnt+1", cond, "callboardid=0"), "");
    // Spaces don't matter to the comparison, but the step does: +100 is treated as an ordinary
    // edit and falls under the author's rule.
    EXPECT_EQ(update(2, "oa_callboard", "viewcnt = viewcnt + 1", cond, "callboardid=0"), "");
    EXPECT_EQ(update(2, "oa_callboard", "viewcnt=viewcnt+100", cond, "callboardid=0"), "该公告信息不是由您所新增，不能修改！");
    // Two accepted readings from a start of 0 make 2; the refused +100 left no trace.
    EXPECT_EQ(scalar("select viewcnt from oa_callboard where callboardid=" + std::to_string(mine)), 2);
    // A new notice carries its own operator; nobody hands one to another.
    EXPECT_EQ(call("AA_Insert1", 2,
                   {{"tbname", "oa_callboard"}, {"fldname", "title,content,opid,updateopid"},
                    {"fldcontent", "'冒名','c',1,1"}, {"condition", "title='冒名'"}, {"repeat", "标题"},
                    {"tbid", "callboardid"}, {"billflag", 0}, {"billid", 0}, {"referbillid", 0}})["msg"],
              "操作被阻止！发布人和更新人只能是当前操作员！");
    // Operator 1 is the author here, so the refusal concerns the column itself and not who is
    // asking.
    EXPECT_EQ(update(1, "oa_callboard", "opid=2", cond), "操作被阻止！不能修改发布人！");
    // The author himself edits and deletes.
    EXPECT_EQ(update(1, "oa_callboard", "title='新',updatetime='2024-05-06 10:00:00',updateopid=1", cond, "title='新'"), "");
    EXPECT_EQ(remove(1, "oa_callboard", cond), "");
}

// The navigation page's condition: the notices whose period holds today, by day.
TEST_F(Office, TheNavigationListsTheNoticesWhosePeriodHoldsToday)
{
    ASSERT_TRUE(exec("delete from oa_callboard"));
    // Style 23 turns a date into yyyy-mm-dd text, so the times drop out. With now at 10:00 on
    // 2024-05-06, a start at 15:00 and an end at 08:00 that day both count as today, while an end
    // at 23:59:59 the day before and a start at midnight the day after do not.
    ASSERT_TRUE(exec("insert into oa_callboard(title,content,opid,startdate,enddate) values"
                     "('今天下午起','c',1,'2024-05-06 15:00:00','2024-05-08 00:00:00'),"
                     "('今天上午止','c',1,'2024-05-01 00:00:00','2024-05-06 08:00:00'),"
                     "('昨天止','c',1,'2024-05-01 00:00:00','2024-05-05 23:59:59'),"
                     "('明天起','c',1,'2024-05-07 00:00:00','2024-05-09 00:00:00')"));
    std::string why;
    const vrn::MemTable t = load(2, "v_oa_callboard",
                                 "convert(nvarchar(20),startdate,23)<=convert(nvarchar(20),getdate(),23) and "
                                 "convert(nvarchar(20),enddate,23)>=convert(nvarchar(20),getdate(),23)",
                                 &why, "title,by_op,opdate,callboardid");
    EXPECT_EQ(why, "");
    // A set, because the request gives no sort and the rows may come in any order.
    std::set<std::string> titles;
    for (int r = 0; r < t.rowCount(); ++r)
        titles.insert(t.text(r, "title").toStdString());
    EXPECT_EQ(titles, (std::set<std::string>{"今天下午起", "今天上午止"}));
    // Fatal, so that the next line doesn't read a row that isn't there.
    ASSERT_GT(t.rowCount(), 0);
    EXPECT_EQ(t.text(0, "by_op"), "管理员");
}

TEST_F(Office, APrivateNoteIsSeenByItsAuthorAlone)
{
    // Both notes have the same author and differ in the flag, so what the administrator sees of
    // them depends on it alone.
    const qint64 secret = insertNote(2, "张三私有", 0);
    const qint64 shared = insertNote(2, "张三共享", 1);
    // The conditions a client would send for its own list: own notes, plus those others have
    // shared. They are ordinary client text, and the wider "1=1" further down must bring no more.
    const std::string list2 = "(opid=2) or (opid<>2 and flag=1)", list1 = "(opid=1) or (opid<>1 and flag=1)";
    auto titles = [](const vrn::MemTable& t) {
        std::set<std::string> s;
        for (int r = 0; r < t.rowCount(); ++r)
            s.insert(t.text(r, "title").toStdString());
        return s;
    };
    EXPECT_TRUE(titles(load(2, "v_oa_note", list2)).count("张三私有"));
    const auto adminSees = titles(load(1, "v_oa_note", list1));
    EXPECT_TRUE(adminSees.count("张三共享"));
    EXPECT_FALSE(adminSees.count("张三私有"));
    EXPECT_TRUE(adminSees.count("账套密码"));  // his own private demo note
    EXPECT_FALSE(titles(load(2, "v_oa_note", list2)).count("账套密码"));
    // Asking for more shows no more: the server decides who sees which note.
    EXPECT_FALSE(titles(load(1, "v_oa_note", "1=1")).count("张三私有"));
    std::string why;
    // The table itself is refused outright, as the main table and inside a field list. The view is
    // allowed in both places, but leaves out the private note.
    EXPECT_EQ(load(1, "oa_note", "1=1", &why).rowCount(), 0);
    EXPECT_NE(why, "");
    EXPECT_EQ(load(1, "aa_unit", "1=1", &why, "(select group_concat(title) from oa_note) as t").rowCount(), 0);
    EXPECT_NE(why, "");
    const vrn::MemTable through = load(1, "aa_unit", "1=1", &why, "(select group_concat(title) from v_oa_note) as t");
    ASSERT_GT(through.rowCount(), 0) << why;
    EXPECT_FALSE(through.text(0, "t").contains("张三私有"));
    // Nor edits or deletes of it, nor the log tells its title.
    const std::string cond = "noteid=" + std::to_string(secret);
    EXPECT_EQ(update(1, "oa_note", "flag=1", cond), "该记事信息不是由您所新增，不能修改！");
    EXPECT_EQ(remove(1, "oa_note", cond), "该记事信息不是由您所新增，不能删除！");
    EXPECT_EQ(scalar("select flag from oa_note where noteid=" + std::to_string(secret)), 0);
    EXPECT_EQ(scalar("select count(*) from xt_log where opcontent like '%张三私有%'"), 0);
    // The creation is logged under the note's key, though without its title. Exactly one row also
    // means that the two refused requests above added none under that key.
    EXPECT_EQ(scalar("select count(*) from xt_log where logflag=8 and billid=" + std::to_string(secret)), 1);
    // Values of a new note are plain values.
    EXPECT_NE(call("AA_Insert1", 1,
                   {{"tbname", "oa_note"}, {"fldname", "title,content,opid,flag,updateopid"},
                    {"fldcontent", "'抄','x'||(select content from oa_note where noteid=" + std::to_string(secret) + "),1,0,1"},
                    {"condition", "title='抄'"}, {"repeat", "标题"}, {"tbid", "noteid"}, {"billflag", 0}, {"billid", 0},
                    {"referbillid", 0}})["msg"],
              "");
    // The author edits his note.
    EXPECT_EQ(update(2, "oa_note", "flag=1,updatetime='2024-05-06 10:00:00',updateopid=2", cond), "");
    // The same condition that hid the note before now brings it, since its author has just set the
    // flag to 1.
    EXPECT_TRUE(titles(load(1, "v_oa_note", list1)).count("张三私有"));
    (void)shared;
}

TEST_F(Office, ChangesAreLoggedAndOnlyAnAdministratorPrunesTheLog)
{
    // The demo data may bring log rows of its own, so the test compares with this number instead
    // of a fixed count.
    const long long before = scalar("select count(*) from xt_log");
    const ojson r = call("AA_Insert1", 1,
                         {{"tbname", "aa_unit"}, {"fldname", "name,namecode,defaultflag,useflag"},
                          {"fldcontent", "'托盘','TP',0,0"}, {"condition", "name='托盘'"}, {"repeat", "单位"},
                          {"tbid", "unitid"}, {"billflag", 0}, {"billid", 0}, {"referbillid", 0}});
    ASSERT_EQ(r["msg"], "");
    EXPECT_EQ(update(1, "aa_goods", "remark='改'", "goodsid=2"), "");
    // One entry for the new unit and one for the changed product. The queries below tell them
    // apart by logflag, 6 for units and 1 for products.
    EXPECT_EQ(scalar("select count(*) from xt_log") - before, 2);
    EXPECT_EQ(text("select opcontent from xt_log where logflag=6 order by logid desc"), "新增单位：托盘");
    // The entry carries the server's clock, fixed by the fixture, and not the computer's time.
    EXPECT_EQ(text("select opdate from xt_log where logflag=1 order by logid desc"), "2024-05-06 10:00:00");
    EXPECT_EQ(text("select billcode from xt_log where logflag=1 order by logid desc"), "SP0002");
    EXPECT_EQ(scalar("select billid from xt_log where logflag=1 order by logid desc"), 2);
    EXPECT_EQ(scalar("select opid from xt_log where logflag=1 order by logid desc"), 1);
    EXPECT_EQ(text("select opcontent from xt_log where logflag=1 order by logid desc"), "修改产品：SP0002 印花短袖T恤");
    // The product's operation log, as the catalogue asks for it.
    EXPECT_GE(load(2, "v_xt_log", "billid=2 and logflag=1").rowCount(), 2);

    // Taken before the deletion, whose own entry gets a higher logid and so falls outside the
    // condition.
    const long long last = scalar("select max(logid) from xt_log");
    EXPECT_EQ(remove(2, "xt_log", "logid=" + std::to_string(last)), "操作被阻止！只有管理员才能删除系统日志！");
    EXPECT_EQ(update(1, "xt_log", "opcontent='x'", "logid=" + std::to_string(last)),
              "操作被阻止！系统日志由服务器记录，不能新增或修改！");
    EXPECT_EQ(scalar("select count(*) from xt_log where logid=" + std::to_string(last)), 1);
    EXPECT_EQ(remove(1, "xt_log", "logid<=" + std::to_string(last)), "");
    // Only the record of the deletion stays.
    EXPECT_EQ(scalar("select count(*) from xt_log"), 1);
    // The entry states how many rows went: with 5 at the start it would say 7. The refused
    // requests above logged nothing, or this number would be higher.
    EXPECT_EQ(text("select opcontent from xt_log"), "删除系统日志：" + std::to_string(before + 2) + "条");
}

// The system log is the administrator's: anybody else reads one product's log, with the
// right of the catalogue that opens it, and no other read of his shows a row of the log.
TEST_F(Office, TheLogIsTheAdministratorsAndOneRecordsLogHisWhoMayOpenIt)
{
    // Four changes by two operators, to two products and a unit, so the log holds rows both inside
    // and outside product 2's part. The totals are taken afterwards, and the reads that follow
    // must not add to them.
    ASSERT_EQ(update(1, "aa_goods", "remark='一'", "goodsid=2"), "");
    ASSERT_EQ(update(2, "aa_goods", "remark='二'", "goodsid=2"), "");
    ASSERT_EQ(update(1, "aa_goods", "remark='三'", "goodsid=1"), "");
    ASSERT_EQ(update(1, "aa_unit", "namecode='X'", "unitid=1"), "");
    const int all = int(scalar("select count(*) from xt_log"));
    const int product2 = int(scalar("select count(*) from xt_log where billid=2 and logflag=1"));
    ASSERT_GE(product2, 2);
    std::string why;
    // The administrator reads all of it, by every name.
    for (const char* table : {"v_xt_log a", "xt_log", "v_xt_logrows"}) {
        EXPECT_EQ(load(1, table, "1=1", &why).rowCount(), all) << table;
        EXPECT_EQ(why, "");
    }
    EXPECT_EQ(load(1, "v_xt_log", "billid=2 and logflag=1").rowCount(), product2);

    // 张三 (who may open the product catalogue) is refused the whole log, in any form.
    const char* whole[][2] = {
        {"v_xt_log a", "datediff(day,opdate,getdate())=0"},
        {"v_xt_log a", "1=1"},
        {"v_xt_log", ""},
        {"xt_log", "1=1"},
        {"v_xt_logrows", "opid=1"},
        {"v_xt_log", "billid=2 and logflag=1 or 1=1"},
        {"v_xt_log", "billid=2 and logflag=1 or logflag=6"},
        {"v_xt_log", "billid=1 and logflag=6"},  // a unit's log: no window of his opens it
        {"v_xt_log", "billid in (1,2) and logflag=1"},
    };
    // The forms with "or" begin like the permitted one, but AND binds tighter than OR, so
    // "billid=2 and logflag=1 or 1=1" covers the whole log. A list of two products is refused as
    // well.
    for (const auto& [table, cond] : whole) {
        EXPECT_EQ(load(2, table, cond, &why).rowCount(), 0) << table << " " << cond;
        EXPECT_EQ(why, "操作被阻止！只有管理员才能查看系统日志！") << table << " " << cond;
    }
    // One product's log, as the catalogue's 操作日志 asks for it, and nothing else even there.
    const vrn::MemTable one = load(2, "v_xt_log", "billid=2 and logflag=1", &why, "*, (select count(*) from xt_log) as n");
    EXPECT_EQ(why, "");
    ASSERT_EQ(one.rowCount(), product2);
    for (int r = 0; r < one.rowCount(); ++r) {
        // The subquery counts xt_log without a condition, yet must give product2 and not all: the
        // limit to one product holds for the field list too.
        EXPECT_EQ(one.value(r, QStringLiteral("n")).toInt(), product2);
        EXPECT_FALSE(one.text(r, QStringLiteral("by_op")).isEmpty());
    }

    // No other read of his sees the log: its rows, nor a count an administrator's read left.
    const char* through[] = {"goodsid in (select billid from v_xt_log where logflag=1)",
                             "goodsid in (select billid from xt_log where logflag=1)",
                             "exists (select 1 from v_xt_logrows where opid=1 and billid=goodsid)"};
    for (const char* cond : through) {
        // The administrator asks first and with the same text, so a count kept from his read would
        // show up in the other operator's answer.
        const ojson admin = call("AA_GetPackData", 1, {{"flag", 1}, {"tablename", "aa_goods"}, {"fldname", "*"}, {"sort", ""},
                                                       {"curpage", 1}, {"condition", cond}});
        ASSERT_EQ(admin["msg"], "") << cond;
        // Products 1 and 2 are the ones with changes logged above. For 张三 the same condition is
        // not an error but finds an empty log, hence 0 and no message.
        EXPECT_EQ(admin["datacount"], 2) << cond;
        const ojson his = call("AA_GetPackData", 2, {{"flag", 1}, {"tablename", "aa_goods"}, {"fldname", "*"}, {"sort", ""},
                                                     {"curpage", 1}, {"condition", cond}});
        EXPECT_EQ(his["msg"], "") << cond;
        EXPECT_EQ(his["datacount"], 0) << cond;
        EXPECT_EQ(load(2, "aa_goods", cond).rowCount(), 0) << cond;
    }

    // Without the catalogue's right not even that.
    ASSERT_TRUE(exec("DELETE FROM xt_authoritydetail WHERE staffid=2 AND tablecode='0100902'"));
    // The same read that worked above is now refused, with the message of the product catalogue's
    // right rather than the administrator's.
    EXPECT_EQ(load(2, "v_xt_log", "billid=2 and logflag=1", &why).rowCount(), 0);
    EXPECT_EQ(why, "操作被阻止！您没有产品目录的【浏览】权限！");
}

// DATEDIFF counts the boundaries crossed, not the time elapsed: from 2023-12-31 to 2024-01-01 is
// one day, one month and one year, but 0 weeks, because SQL Server's weeks begin on Sunday.
TEST_F(Office, PeriodConditionsCountBoundariesAsSqlServerDoes)
{
    // The log is emptied first so that these nine rows alone are counted. They sit close to day,
    // week, month and year boundaries; the one from 2022 must not appear in any result.
    ASSERT_TRUE(exec("delete from xt_log;"
                     "insert into xt_log(opid,opdate,opcontent) values"
                     "(1,'2024-01-07 09:00:00','sun'),(1,'2024-01-06 23:59:59','sat'),(1,'2024-01-01 00:00:00','mon'),"
                     "(1,'2023-12-31 12:00:00','sun-before'),(1,'2023-12-30 12:00:00','sat-before'),"
                     "(1,'2023-12-24 08:00:00','sun-2'),(1,'2023-12-01 08:00:00','dec-1'),(1,'2023-11-30 08:00:00','nov'),"
                     "(1,'2022-06-01 08:00:00','2022')"));
    // In the order of the counts below: current and previous day, week, month and year.
    const char* nodes[] = {"datediff(day,opdate,getdate())=0",   "datediff(day,opdate,getdate())=1",
                           "datediff(week,opdate,getdate())=0",  "datediff(week,opdate,getdate())=1",
                           "datediff(month,opdate,getdate())=0", "datediff(month,opdate,getdate())=1",
                           "datediff(year,opdate,getdate())=0",  "datediff(year,opdate,getdate())=1"};
    // On Sunday 2024-01-07 the current week holds just that day's row, and the previous one runs
    // from 2023-12-31 to 2024-01-06 with three. On Monday 2024-01-01 those three make up the
    // current week, and the previous one has the rows of 12-24 and 12-30.
    const struct {
        QDateTime now;
        int counts[8];  // 今日 昨日 本周 上周 本月 上月 今年 去年
    } cases[] = {
        // Sunday: a new week has begun today.
        {QDateTime(QDate(2024, 1, 7), QTime(18, 0)), {1, 1, 1, 3, 3, 4, 3, 5}},
        // Monday: the week began yesterday, on Sunday (rows later this week or month count too).
        {QDateTime(QDate(2024, 1, 1), QTime(18, 0)), {1, 1, 3, 2, 3, 4, 3, 5}},
    };
    for (const auto& c : cases) {
        // The server reads this member for getdate(), so the same rows are judged from another day
        // without being written again.
        now = c.now;
        for (int i = 0; i < 8; ++i) {
            std::string why;
            const vrn::MemTable t = load(1, "v_xt_log a", nodes[i], &why, "*", 1);
            EXPECT_EQ(why, "");
            EXPECT_EQ(t.rowCount(), c.counts[i]) << c.now.toString().toStdString() << " " << nodes[i];
        }
    }
}

} // namespace
