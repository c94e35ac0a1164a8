// The stand-in server over HTTP on a free loopback port, with a fresh demo account set per test.
#include "vrnsrv.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>
#include <map>
#include <set>

using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

const char* kAdminPwd = "adm-pass";
const char* kOperatorPwd = "op-pass";
// The text a request gets when no live login stands behind it. Tests compare it whole, to tell
// this refusal from one for a missing right or a bad statement.
const char* kNoLogin = "您还没有登陆或登陆已失效，请重新登陆！";

// A decoded result set. The order of the columns is that of the reply, while a row is an object
// read by column name.
struct Table {
    std::vector<std::pair<std::string, std::string>> columns;  // name, DataType
    std::vector<json> rows;                                     // "Original" of each row
    // Gives -1 for a name that is not there. Check for that before using the result as an index,
    // since cast to size_t it would point far outside the list.
    int column(const std::string& n) const
    {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].first == n) return int(i);
        return -1;
    }
};

// Thirteen digits whose last is the EAN-13 check digit of the others.
bool validEan13(const std::string& b)
{
    // Length and characters are tested first, because the sum below reads fixed positions and
    // takes each character for a digit.
    if (b.size() != 13 || b.find_first_not_of("0123456789") != std::string::npos) return false;
    int sum = 0;
    // The digits weigh 1 and 3 in turn. For 6901230001147 the first twelve add up to 63, and 10 -
    // 3 gives the last digit 7. The outer % 10 turns a result of 10 into 0, for sums that are
    // multiples of ten.
    for (int i = 0; i < 12; ++i) sum += (b[size_t(i)] - '0') * (i % 2 ? 3 : 1);
    return (10 - sum % 10) % 10 == b[12] - '0';
}

// Unpacks a reply: datacontent is Base64 around a JSON document, whose first table holds a list of
// columns and a list of rows. Empty or absent content gives a Table without columns, which is what
// a refused read looks like. A read that merely finds nothing still has its columns.
Table decode(const json& reply)
{
    Table t;
    const QByteArray b64 = QByteArray::fromStdString(reply.value("datacontent", std::string()));
    if (b64.isEmpty()) return t;
    const json doc = json::parse(QByteArray::fromBase64(b64).toStdString());
    const json& tab = doc["FDBS"]["Manager"]["TableList"][0];
    for (const auto& c : tab["ColumnList"]) t.columns.emplace_back(c["Name"], c["DataType"]);
    // A row leaves its null columns out: put them back, so that every column can be read by name.
    for (const auto& r : tab["RowList"]) {
        json row = r["Original"];
        for (const auto& c : t.columns)
            if (!row.contains(c.first)) row[c.first] = nullptr;
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Each test owns a data folder, a server working in it and an HTTP client. The request helpers
// build a body and pass it to post(), which adds the cookie of the operator named in the body.
// postWith() keeps the cookie each login brings, so a test logs an operator in once and afterwards
// only names him. When a test body begins, nobody is logged in.
class ServerE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start({});
    }

    // An empty code stands for a server that asks for none; the handshake test relies on this for
    // its first call.
    void start(const QString& accessCode)
    {
        restart([&](vrnsrv::Options& o) { o.accessCode = accessCode; });
    }

    // A new server on the same data folder, with the test's options; no login yet.
    void restart(const std::function<void(vrnsrv::Options&)>& adjust)
    {
        // The old server has to be gone first. Assigning the new one over it would construct that
        // one while the old still exists on the same folder.
        server.reset();
        vrnsrv::Options o;
        o.dataDir = dir.path();
        o.port = 0;
        o.fastHash = true;
        o.adminPassword = QString::fromUtf8(kAdminPwd);
        o.operatorPassword = QString::fromUtf8(kOperatorPwd);
        // Called after the defaults are set, so a test can replace them and needs to name only
        // what differs.
        adjust(o);
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        // The port changes with each start, so the client has to be made anew and only after
        // start() has succeeded.
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(60);  // a loaded machine is slow, not wrong
        // Without their cookies the operators count as not logged in, so a test has to log in
        // again after a restart.
        cookies.clear();
    }

    // Posts the body with the session cookie of the operator it names (the
    // last login of that operator) and returns element 0 of the reply's first array.
    json post(const std::string& method, const ojson& body)
    {
        // -1 is never a key of the map, so a body that names no operator goes out without a
        // cookie. An id sent as text is not recognised either. If a body has both names, oldopid
        // wins because it is looked at last.
        int opid = -1;
        for (const char* k : {"opid", "oldopid"})
            if (body.contains(k) && body[k].is_number_integer()) opid = body[k].get<int>();
        const auto c = cookies.find(opid);
        return postWith(method, body, c == cookies.end() ? std::string() : c->second);
    }

    // Posts with exactly this cookie value ("" for none); a login's cookie is kept for its operator.
    json postWith(const std::string& method, const ojson& body, const std::string& cookie)
    {
        const std::string path = "/VRNSrv/10.2/TServerMethods1/" + method + "/";
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        auto res = client->Post(path, headers, body.dump(), "application/json;UTF-8;");
        EXPECT_TRUE(res) << method << ": " << httplib::to_string(res.error());
        // EXPECT_TRUE only records the failure and goes on, so this return keeps an empty result
        // from being dereferenced.
        if (!res) return json::object();
        for (unsigned char c : res->body) EXPECT_LT(c, 128) << "reply not ASCII";
        const std::string set = res->get_header_value("Set-Cookie");
        lastSetCookie = set;
        // Only the name and value before the first semicolon are kept, as a client sends them
        // back. A reply without the header, such as that of a refused login, leaves the earlier
        // cookie in place.
        if (!set.empty() && body.contains("newopid")) cookies[body["newopid"].get<int>()] = set.substr(0, set.find(';'));
        const json r = json::parse(res->body);
        // The first member is taken by its position, so the helper does not depend on what it is
        // called.
        return r.begin().value()[0];
    }

    // Status 1 is a login, 3 unlocks an existing one and -1 logs out. A new login with a guid ends
    // the earlier one made with it, so tests that need several operators at the same time give
    // each a guid of his own.
    json login(int opid, const std::string& pwd, int account = 1, const std::string& guid = "{GUID-1}", int status = 1)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = account;
        b["loginguid"] = guid;
        b["loginstatus"] = status;
        b["oldopid"] = opid;
        b["newopid"] = opid;
        b["pwd"] = pwd;
        b["loginclt"] = "127.0.0.1";
        b["loginmachine"] = "test";
        return post("XT_LoginUser", b);
    }

    // With flag 1 the server returns the one page asked for, with flag 0 the whole result,
    // whatever page says. Without opid the request is made as the administrator, operator 1, who
    // has to be logged in.
    json pack(int flag, const std::string& table, const std::string& fld, const std::string& sort, int page,
              const std::string& cond, int opid = 1)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = 1;
        b["opid"] = opid;
        b["flag"] = flag;
        b["tablename"] = table;
        b["fldname"] = fld;
        b["sort"] = sort;
        b["curpage"] = page;
        b["condition"] = cond;
        return post("AA_GetPackData", b);
    }

    // cond is the duplicate test and repeat the caption that begins its message. With billflag 1
    // the server fills the last field named, for which content holds no value, with the next
    // number of the kind billid. The reply carries the new key in mytbid, or 0 if the insert was
    // refused.
    json insert(const std::string& tb, const std::string& fld, const std::string& content, const std::string& cond,
                const std::string& repeat, const std::string& tbid, int billflag, int billid, int opid = 1)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = 1;
        b["opid"] = opid;
        b["tbname"] = tb;
        b["fldname"] = fld;
        b["fldcontent"] = content;
        b["condition"] = cond;
        b["repeat"] = repeat;
        b["tbid"] = tbid;
        b["billflag"] = billflag;
        b["billid"] = billid;
        b["referbillid"] = 0;
        return post("AA_Insert1", b);
    }

    // cond selects the rows to change. checkfld is the duplicate test and checkid names the row
    // that this test must leave out, so that a row can keep its own code. A checkfld such as
    // goodsid<0 meets no row and so never finds a duplicate.
    json update(const std::string& tb, const std::string& content, const std::string& checkid, const std::string& checkfld,
                const std::string& cond, int opid = 1)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = 1;
        b["opid"] = opid;
        b["tbname"] = tb;
        b["fldcontent"] = content;
        b["checkid"] = checkid;
        b["checkfld"] = checkfld;
        b["condition"] = cond;
        return post("AA_Update1", b);
    }

    json remove(const std::string& tb, const std::string& cond, int opid = 1)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = 1;
        b["opid"] = opid;
        b["tbname"] = tb;
        b["condition"] = cond;
        return post("AA_Delete1", b);
    }

    // opid is the one who asks and target the one whose password changes. Flag 2 replaces a
    // password and needs the old one, flag 1 is the administrator's reset without it, and flag 0
    // empties one's own password, again given the old one.
    json password(int editflag, const std::string& oldpwd, const std::string& newpwd, int opid, int target)
    {
        ojson b;
        b["loginflag"] = "0";
        b["accountid"] = 1;
        b["editflag"] = editflag;
        b["oldpwd"] = oldpwd;
        b["newpwd"] = newpwd;
        b["oldopid"] = opid;
        b["newopid"] = target;
        b["op"] = "x";
        return post("XT_LoginPWD", b);
    }

    // Every row of the tables a refused request must leave alone, read from the file itself.
    std::string snapshot()
    {
        // The file is opened beside the running server and read-only, so the comparison does not
        // rest on the server's own answers and cannot change what it looks at.
        sqlite3* db = nullptr;
        const QByteArray path = QDir(dir.path()).filePath("account_1.db").toUtf8();
        EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::string s;
        for (const char* t : {"aa_goods", "aa_staff", "xt_authoritydetail", "xt_accountset", "srv_staffpwd"}) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + t).c_str(), -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* v = sqlite3_column_text(st, i);
                    // NULL becomes ~ so that it differs from an empty text, and the bar after each
                    // value keeps 'ab','c' apart from 'a','bc'.
                    s += v ? reinterpret_cast<const char*>(v) : "~";
                    s += '|';
                }
            sqlite3_finalize(st);
            s += '\n';
        }
        sqlite3_close(db);
        return s;
    }

    // Asks as operator 1, so that login has to be made before.
    int goodsCount(const std::string& cond) { return pack(0, "aa_goods", "goodsid", "goodsid asc", 1, cond)["datacount"]; }

    // Stands before the server so that it is destroyed after it, and the folder outlives the
    // server working in it.
    QTemporaryDir dir;
    std::unique_ptr<vrnsrv::Server> server;
    std::unique_ptr<httplib::Client> client;
    std::map<int, std::string> cookies;  // "vrnsid=..." of each operator's last login
    std::string lastSetCookie;
};

TEST_F(ServerE2E, HandshakeAndAccessCode)
{
    // The handshake comes before any login, so it has to answer without a cookie. The empty code
    // is accepted here because the server was started without one.
    json r = post("AA_LinkSrv", ojson{{"loginflag", "0"}, {"cltpwd", ""}});
    EXPECT_EQ(r["linkstatus"], "ok");
    EXPECT_EQ(r["srv_version"], "2023090101");
    EXPECT_EQ(r["srv_status"], "1");
    EXPECT_EQ(r["srv_pwd"], "1");
    EXPECT_TRUE(r.contains("srv_sys_dbver") && r.contains("srv_act_dbver"));

    start(QStringLiteral("s3cret"));
    // One code is a character short and one a character too long, so a comparison that stops at
    // the shorter text would be noticed from either side.
    const struct { const char* code; const char* pwd; } cases[] = {{"", "0"}, {"s3cre", "0"}, {"s3cret!", "0"}, {"s3cret", "1"}};
    for (const auto& c : cases)
        EXPECT_EQ(post("AA_LinkSrv", ojson{{"loginflag", "0"}, {"cltpwd", c.code}})["srv_pwd"], c.pwd) << c.code;
}

TEST_F(ServerE2E, LoginStatuses)
{
    // The results are 0 for a login, 2 for a wrong password, 3 for an operator who is unknown or
    // may not log in, and 4 for an unknown account set. The right password is used for 3 and 4, so
    // it cannot be the cause of the refusal.
    const struct { int opid; const char* pwd; int account; int result; } cases[] = {
        {1, kAdminPwd, 1, 0},
        {1, "wrong", 1, 2},
        {1, "", 1, 2},
        {2, kOperatorPwd, 1, 0},
        {3, kOperatorPwd, 1, 3},  // no PC login
        {4, kOperatorPwd, 1, 3},  // has left
        {99, kOperatorPwd, 1, 3},
        {1, kAdminPwd, 7, 4},
    };
    for (const auto& c : cases) {
        const json r = login(c.opid, c.pwd, c.account);
        EXPECT_EQ(r["myresult"], c.result) << c.opid << " " << c.pwd;
        // Refusals begin at 2, since 1 is a success too: it is the answer to the unlocking further
        // down.
        if (c.result >= 2) EXPECT_FALSE(r["msg"].get<std::string>().empty());
    }
    json admin = login(1, kAdminPwd);
    EXPECT_NE(admin["rightname"].get<std::string>().find("管理员权限"), std::string::npos);
    EXPECT_EQ(admin["departmentname"], "总经办");
    json op = login(2, kOperatorPwd, 1, "{GUID-2}");
    EXPECT_EQ(op["rightname"].get<std::string>().find("管理员权限"), std::string::npos);
    EXPECT_NE(op["rightdetail"].get<std::string>().find("0100902"), std::string::npos);
    EXPECT_EQ(op["leavemin"], 10);
    // Unlocking the same login keeps the rights: myresult 1.
    EXPECT_EQ(login(2, kOperatorPwd, 1, "{GUID-2}", 3)["myresult"], 1);
    // Mode 4 sends the status as text.
    ojson b{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{GUID-3}"}, {"loginstatus", "1"}, {"oldopid", 1},
            {"newopid", 1}, {"pwd", kAdminPwd}, {"loginclt", ""}, {"loginmachine", ""}};
    EXPECT_EQ(post("XT_LoginUser", b)["myresult"], 0);
}

TEST_F(ServerE2E, LoginListsCarryTheirColumns)
{
    // Both lists are needed to fill the login window, so they are asked for with operator 0 and
    // without a cookie. loadflag 0 gives the account sets, loadflag 1 the operators of one of
    // them.
    ojson b{{"loginflag", "0"}, {"accountid", 0}, {"opid", 0}, {"loadflag", 0}, {"condition", "a.useflag=0 and  1=1"}};
    json r = post("AA_GetLoginData", b);
    EXPECT_EQ(r["msg"], "ok");
    Table sets = decode(r);
    ASSERT_EQ(sets.rows.size(), 1u);
    EXPECT_EQ(sets.rows[0]["accountname"], "演示账套");
    EXPECT_EQ(sets.rows[0]["sysinfoid"], 1);

    b = {{"loginflag", "0"}, {"accountid", 1}, {"opid", 0}, {"loadflag", 1}, {"condition", "a.loginflag_p=1 and  1=1"}};
    Table ops = decode(post("AA_GetLoginData", b));
    ASSERT_EQ(ops.rows.size(), 2u);  // the member who left is not listed
    EXPECT_EQ(ops.rows[0]["name"], "管理员");
    EXPECT_EQ(ops.rows[0]["gly_flag"], true);
    for (const char* c : {"tablecode", "name", "namecode", "by_department", "gly_flag", "staffid"})
        EXPECT_GE(ops.column(c), 0) << c;
    EXPECT_EQ(ops.columns[size_t(ops.column("gly_flag"))].second, "Boolean");

    // A search on the department name, as the pick list sends it.
    b["condition"] = "a.loginflag_p=1 and  (a.tablecode like '%仓储%' or  (a.name like '%仓储%' or a.namecode like '%仓储%') or b.name like '%仓储%')";
    // The text occurs in the department's name, which belongs to the joined table b, so the search
    // works only if the server's query offers both aliases.
    ops = decode(post("AA_GetLoginData", b));
    ASSERT_EQ(ops.rows.size(), 1u);
    EXPECT_EQ(ops.rows[0]["name"], "张三");
}

TEST_F(ServerE2E, PagingCounts)
{
    login(1, kAdminPwd);
    // The page size is a stored setting. With 10 rows a page the 36 demo products make four pages,
    // the last one with 6.
    ASSERT_EQ(update("xt_accountset", "cfgvalues='10'", "accountsetid=0", "accountsetid<0", "cfgkey='pagesize_p'")["msg"], "");
    // Each case gives flag, page, number of rows and the first key. Page 4 begins with 3 * 10 + 1
    // = 31. Page 9 lies past the end and gives the last page, page 0 gives the first, and flag 0
    // ignores the page and returns all 36.
    const struct { int flag; int page; size_t rows; int first; } cases[] = {
        {1, 1, 10, 1}, {1, 2, 10, 11}, {1, 4, 6, 31}, {1, 9, 6, 31}, {1, 0, 10, 1}, {0, 3, 36, 1},
    };
    for (const auto& c : cases) {
        json r = pack(c.flag, "v_aa_goodslist a", "*", "goodsid asc", c.page, "");
        EXPECT_EQ(r["msg"], "");
        EXPECT_EQ(r["datacount"], 36);
        EXPECT_EQ(r["datapage"], c.flag == 1 ? 4 : 1);
        Table t = decode(r);
        ASSERT_EQ(t.rows.size(), c.rows) << c.flag << "/" << c.page;
        EXPECT_EQ(t.rows[0]["goodsid"], c.first);
    }

    // A large page size is served as set (one page of everything); only the
    // result cap bounds a page, and then the pages are counted by that cap.
    ASSERT_EQ(update("xt_accountset", "cfgvalues='20000'", "accountsetid=0", "accountsetid<0", "cfgkey='pagesize_p'")["msg"], "");
    json r = pack(1, "v_aa_goodslist a", "*", "goodsid asc", 1, "");
    EXPECT_EQ(r["datapage"], 1);
    EXPECT_EQ(decode(r).rows.size(), 36u);
    // The setting of 20000 is still stored, since the folder survives the restart, so now the cap
    // of 20 decides: 36 rows make two pages, and the second has 36 - 20 = 16.
    restart([](vrnsrv::Options& o) { o.maxResultRows = 20; });
    login(1, kAdminPwd);
    r = pack(1, "v_aa_goodslist a", "*", "goodsid asc", 2, "");
    EXPECT_EQ(r["msg"], "");
    EXPECT_EQ(r["datapage"], 2);
    EXPECT_EQ(decode(r).rows.size(), 16u);
}

TEST_F(ServerE2E, PagedCountsMatchTheRowsAndFollowWrites)
{
    login(1, kAdminPwd);
    // The conditions use the product's own columns, columns the view joins in, null tests and a
    // subquery, so that a count reached by another way than the rows would differ in at least some
    // of them.
    const char* conds[] = {
        "", "a.levelcode like '01%'", "a.by_goodsunit = '件'", "a.name like '%T恤%'", "a.by_company is null",
        "a.useflag = 0 and (a.by_goodsbrand = '远山' or a.by_texture like '纯%')", "a.by_filename is null",
        "a.goodsid in (select goodsid from aa_goods where qty > 11)",
    };
    for (const char* c : conds) {
        const json page = pack(1, "v_aa_goodslist a", "*", "goodsid asc", 1, c);
        const json all = pack(0, "v_aa_goodslist a", "goodsid", "goodsid asc", 1, c);
        EXPECT_EQ(page["datacount"].get<size_t>(), decode(all).rows.size()) << c;
        EXPECT_EQ(all["datacount"].get<size_t>(), decode(all).rows.size()) << c;
    }
    // top N and expressions count what they return.
    EXPECT_EQ(pack(1, "v_aa_goodslist a", "top 5 goodsid", "goodsid asc", 1, "")["datacount"], 5);
    // The aggregate returns a single row, so the count is 1 and not the number of products.
    EXPECT_EQ(pack(1, "aa_goods a", "count(*) AS n", "", 1, "")["datacount"], 1);
    // The count of a query follows every write, also on its later pages.
    const int before = pack(1, "v_aa_goodslist a", "*", "goodsid asc", 2, "a.name like '%计数%'")["datacount"];
    ASSERT_EQ(insert("aa_goods", "name", "'计数测试'", "", "", "goodsid", 0, 1)["msg"], "");
    // The same query was counted just before the insert. If that count were kept and used again,
    // it would be one too low here.
    EXPECT_EQ(pack(1, "v_aa_goodslist a", "*", "goodsid asc", 2, "a.name like '%计数%'")["datacount"], before + 1);
    ASSERT_EQ(remove("aa_goods", "name = '计数测试'")["msg"], "");
    EXPECT_EQ(pack(1, "v_aa_goodslist a", "*", "goodsid asc", 1, "a.name like '%计数%'")["datacount"], before);
}

// Later pages skip their leading rows by the key alone: every page is the slice of the whole read.
TEST_F(ServerE2E, EveryPageIsItsSliceOfTheWholeRead)
{
    // 130 products are more than two pages, so there is a first, a middle and a last page to
    // compare.
    restart([](vrnsrv::Options& o) { o.demoProducts = 130; });
    login(1, kAdminPwd);
    sqlite3* db = nullptr;
    const QByteArray path = QDir(dir.path()).filePath("account_1.db").toUtf8();
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    struct Case { const char* fld; const char* sort; const char* cond; };
    // The sorts written with column names end in goodsid, which leaves no ties. With equal names
    // and no key behind them, two reads could order the rows differently without either being
    // wrong.
    const Case cases[] = {
        {"*", "goodsid asc", ""},
        {"*", "a.name desc, a.goodsid", "a.levelcode like '01%'"},
        {"a.goodsid, a.name, by_goodsunit", "a.by_goodsunit, a.tablecode desc, goodsid", "a.by_goodsunit = '件' or a.qty > 5"},
        {"*", "length(a.name), a.goodsid", ""},   // not plain columns: the page is read through the view
        {"*", "2 desc, 1", "a.goodsid > 7"},
    };
    for (const auto& c : cases) {
        const Table whole = decode(pack(0, "v_aa_goodslist a", c.fld, c.sort, 1, c.cond));
        ASSERT_GT(whole.rows.size(), 50u) << c.sort;
        std::vector<long long> order;  // the keys in SQLite's own order of the whole view
        const std::string where = *c.cond ? std::string(" WHERE (") + c.cond + ")" : std::string();
        sqlite3_stmt* st = nullptr;
        // The page and the whole read both come from the server and could be wrong in the same
        // way, so SQLite is asked for the order as well, straight from the file.
        ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("SELECT ") + c.fld + " FROM v_aa_goodslist a" + where + " ORDER BY " + c.sort).c_str(),
                                     -1, &st, nullptr),
                  SQLITE_OK);
        // The key's place depends on the field list, so it is looked up by name. Nothing else ends
        // this loop: a new case has to select goodsid.
        int key = 0;
        while (qstrcmp(sqlite3_column_name(st, key), "goodsid") != 0) ++key;
        while (sqlite3_step(st) == SQLITE_ROW) order.push_back(sqlite3_column_int64(st, key));
        sqlite3_finalize(st);
        ASSERT_EQ(order.size(), whole.rows.size());
        // Rounds up to pages of 50: 130 rows give (130 + 49) / 50 = 3.
        const int pages = int((whole.rows.size() + 49) / 50);
        for (int p = 1; p <= pages; ++p) {
            const json reply = pack(1, "v_aa_goodslist a", c.fld, c.sort, p, c.cond);
            EXPECT_EQ(reply["datapage"], pages);
            EXPECT_EQ(reply["datacount"].get<size_t>(), whole.rows.size());
            const Table page = decode(reply);
            // Names, types and order of the columns have to stay the same, however the server
            // arrives at a page.
            EXPECT_EQ(page.columns, whole.columns);
            // The slice runs from the first index up to but not including the second. Page 3 of
            // 130 rows goes from 100 to the smaller of 130 and 150, which leaves 30 rows.
            const size_t from = size_t(p - 1) * 50, to = std::min(whole.rows.size(), from + 50);
            ASSERT_EQ(page.rows.size(), to - from) << c.sort << " page " << p;
            for (size_t i = from; i < to; ++i) {
                EXPECT_EQ(page.rows[i - from], whole.rows[i]) << c.sort << " page " << p << " row " << i;
                EXPECT_EQ(page.rows[i - from]["goodsid"].get<long long>(), order[i]);
            }
        }
    }
    sqlite3_close(db);
}

// A read of megabytes goes out in pieces from the buffer it was written in, and
// the next one into a buffer the first left: each is its own rows, whole.
TEST_F(ServerE2E, ReadsOfMegabytesComeWhole)
{
    restart([](vrnsrv::Options& o) { o.demoProducts = 1200; });
    login(1, kAdminPwd);
    const json all = pack(0, "v_aa_goodslist a", "*", "goodsid asc", 1, "");
    // Makes sure that the reply is larger than 1 MiB, since with less this test would not reach
    // the case it is for.
    ASSERT_GT(all["datacontent"].get<std::string>().size(), size_t(1) << 20);
    const Table whole = decode(all);
    ASSERT_EQ(whole.rows.size(), 1200u);
    // The second read is shorter and runs the other way round, so anything left over from the
    // first would stand in the wrong place.
    const Table later = decode(pack(0, "v_aa_goodslist a", "*", "goodsid desc", 1, "a.goodsid > 100"));
    ASSERT_EQ(later.rows.size(), 1100u);
    // The first row here has to equal the last of the whole read, index 1199, and the last one,
    // index 1099, its row 100.
    for (size_t i = 0; i < later.rows.size(); ++i) EXPECT_EQ(later.rows[i], whole.rows[whole.rows.size() - 1 - i]) << i;
}

TEST_F(ServerE2E, ZeroRowsKeepColumnsAndTypes)
{
    login(1, kAdminPwd);
    // No product has the key 0. The read succeeds nonetheless, with 0 pages rather than one empty
    // page.
    json r = pack(0, "v_aa_goodslist a", "*", "goodsid asc", 1, "goodsid=0");
    EXPECT_EQ(r["msg"], "");
    EXPECT_EQ(r["datacount"], 0);
    EXPECT_EQ(r["datapage"], 0);
    Table t = decode(r);
    EXPECT_TRUE(t.rows.empty());
    // With no rows there are no values to judge a type by, so these have to come from the columns
    // themselves, those the view joins in included.
    const std::pair<const char*, const char*> types[] = {
        {"goodsid", "Int32"}, {"name", "WideString"}, {"inprice", "FmtBCD"}, {"pdate", "Date"},
        {"updatetime", "DateTimeStamp"}, {"useflag", "Boolean"}, {"picfile", "Blob"}, {"by_filename", "WideString"},
        {"by_goodsunit", "WideString"}, {"levelcode", "WideString"}, {"printqty", "FmtBCD"},
    };
    for (const auto& [name, type] : types) {
        const int i = t.column(name);
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(t.columns[size_t(i)].second, type) << name;
    }
    Table rights = decode(pack(0, "xt_authoritydetail", "*", "tablecode asc", 1, "staffid=0"));
    ASSERT_FALSE(rights.columns.empty());
    EXPECT_EQ(rights.columns[0].first, "authoritydetailid");
}

TEST_F(ServerE2E, EveryViewCompilesAndTheProductViewHasEveryProductColumn)
{
    login(1, kAdminPwd);
    sqlite3* db = nullptr;
    const QByteArray path = QDir(dir.path()).filePath("account_1.db").toUtf8();
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* views = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='view'", -1, &views, nullptr);
    int count = 0;
    while (sqlite3_step(views) == SQLITE_ROW) {
        // The names come from the database itself, so a view added later is tested without a
        // change here.
        const std::string v = reinterpret_cast<const char*>(sqlite3_column_text(views, 0));
        // The condition 1=0 returns no rows, yet the server has to compile the statement and list
        // the columns, which is where a broken view would fail.
        EXPECT_EQ(pack(0, v + " a", "*", "", 1, "1=0")["msg"], "") << v;
        ++count;
    }
    sqlite3_finalize(views);
    sqlite3_close(db);
    // Without this the loop would also pass if it had found no views at all.
    EXPECT_GE(count, 4);

    // The columns are looked up by name, so their order may change and further ones may be added,
    // but none of these may go.
    QStringList cols = {"goodsid", "name", "namecode", "tablecode", "goodsmodal", "providerno", "goodstypeid", "textureid",
                        "pareaid", "unitid", "brandid", "colorid", "gradeid", "sizeid", "ingredientid", "standardid",
                        "companyid", "pdays", "batchno", "pdate", "length", "width", "height", "storeid", "maxstock",
                        "minstock", "inprice", "outprice", "costprice", "qty", "weight", "barcode", "qc1id", "qc2id",
                        "printcnt", "remark", "useflag", "startdate", "updatetime", "updateopid", "levelcode", "printqty",
                        "by_filename", "picfile", "by_goodstype", "by_texture", "by_parea", "by_goodsunit", "by_goodsbrand",
                        "by_goodscolor", "by_grade", "by_size", "by_ingredient", "by_standard", "by_company", "by_store",
                        "by_qc1", "by_qc2", "by_updateop", "by_texturecode", "by_pareacode", "by_unitcode", "by_brandcode",
                        "by_colorcode", "by_companycode"};
    // The three loops add 18, 6 and 3 numbered names.
    for (int i = 1; i <= 18; ++i) cols << QStringLiteral("suserdef%1").arg(i);
    for (int i = 1; i <= 6; ++i) cols << QStringLiteral("fuserdef%1").arg(i);
    for (int i = 1; i <= 3; ++i) cols << QStringLiteral("duserdef%1").arg(i);
    const Table t = decode(pack(0, "v_aa_goodslist a", "*", "", 1, "1=0"));
    for (const QString& c : cols) EXPECT_GE(t.column(c.toStdString()), 0) << c.toStdString();
}

TEST_F(ServerE2E, DemoProductsCarryValidEan13Barcodes)
{
    login(1, kAdminPwd);
    const Table t = decode(pack(0, "aa_goods", "barcode,tablecode", "goodsid asc", 1, ""));
    // An empty result would pass the loop below without testing anything.
    ASSERT_GE(t.rows.size(), 30u);
    std::set<std::string> seen;
    for (const json& r : t.rows) {
        const std::string b = r["barcode"];
        EXPECT_TRUE(validEan13(b)) << b;
        // second is false if the barcode was already in the set, so this finds duplicates as they
        // come.
        EXPECT_TRUE(seen.insert(b).second) << b;
    }
}

TEST_F(ServerE2E, GeneratedDemoProductsFillTheAccountSetOnce)
{
    // The folder stays between the rounds, so the second start meets an account set that is
    // already full, and the same numbers are expected again.
    for (int round = 0; round < 2; ++round) {  // a second start with the same number adds nothing
        restart([](vrnsrv::Options& o) { o.demoProducts = 600; });
        login(1, kAdminPwd);
        const Table t = decode(pack(0, "v_aa_goodslist a", "barcode,tablecode,goodstypeid,levelcode,by_goodsunit,by_filename",
                                    "goodsid asc", 1, ""));
        // The setting is the total: the 600 include the products that are there without it.
        ASSERT_EQ(t.rows.size(), 600u);
        std::set<std::string> barcodes, codes;
        std::vector<std::string> pictures;
        for (const json& r : t.rows) {
            // rfind with position 0 tests whether the code begins with DP, which picks out the
            // generated products, so pictures of others do not count.
            if (r["by_filename"].is_string() && r["tablecode"].get<std::string>().rfind("DP", 0) == 0)
                pictures.push_back(r["by_filename"]);
            const std::string b = r["barcode"];
            EXPECT_TRUE(validEan13(b)) << b;
            barcodes.insert(b);
            codes.insert(r["tablecode"]);
            EXPECT_FALSE(r["levelcode"].is_null()) << "every product has a category";
            EXPECT_FALSE(r["by_goodsunit"].is_null());
        }
        EXPECT_EQ(barcodes.size(), 600u);
        EXPECT_EQ(codes.size(), 600u);
        // Every 40th has a picture, drawn when first asked for: its list thumbnail is a JPEG.
        ASSERT_EQ(pictures.size(), 15u);
        EXPECT_EQ(std::set<std::string>(pictures.begin(), pictures.end()).size(), 15u);
        // The prefix s_ before the picture's name asks for the thumbnail. A JPEG begins with the
        // bytes FF D8 FF, which are /9j/ in Base64.
        ojson b{{"loginflag", "0"}, {"accountid", 1}, {"opid", 1}, {"fileflag", "1"}, {"fileuid", "s_" + pictures.back()}};
        EXPECT_EQ(post("AA_GetFile", b)["filecontent"].get<std::string>().substr(0, 4), "/9j/");
    }
}

TEST_F(ServerE2E, ClientQueriesAsTheWindowsSendThem)
{
    login(1, kAdminPwd);
    // top, convert, datediff and getdate are SQL Server's way of writing, while the data lies in
    // SQLite. These queries pass only if the server translates them.
    Table def = decode(pack(0, "aa_texture a", "top 1 name,textureid", "defaultflag asc,name asc", 1, "defaultflag=1 and useflag=0"));
    ASSERT_EQ(def.rows.size(), 1u);
    EXPECT_EQ(def.rows[0]["name"], "纯棉");
    EXPECT_EQ(decode(pack(0, "xt_accountset a", "cfgkey,cfgvalues", "accountsetid desc", 1, "typeflag=0")).rows.size(), 13u);
    EXPECT_EQ(goodsCount("convert(nvarchar(10),updatetime,23)='2023-09-01'"), 36);
    EXPECT_EQ(goodsCount("datediff(day,startdate,getdate())>0"), 36);
    // The doubled quote has to survive that translation as one quote within the text.
    EXPECT_EQ(goodsCount("name like '%O''Brien%'"), 1);
}

TEST_F(ServerE2E, InsertUpdateDelete)
{
    login(1, kAdminPwd, 1, "{GUID-ADMIN}");
    // This login has another guid than the administrator's, so both stay alive. It is made before
    // the right to delete is given, so the delete at the end also shows that a new right counts
    // without a new login.
    login(2, kOperatorPwd);
    // 张三 adds and edits products; the administrator gives him deleting them too.
    ASSERT_EQ(insert("xt_authoritydetail", "staffid,tablecode", "2,'0100905'", "", "", "", 0, 0, 1)["msg"], "");
    // Insert with a code: the key comes back and the row is stored.
    json r = insert("aa_goods", "name,tablecode,barcode,inprice,useflag", "'测试产品','T-1','6901234567892',12.5,0",
                    "tablecode='T-1'", "产品编号", "goodsid", 0, 1, 2);
    EXPECT_EQ(r["msg"], "");
    const int id = r["mytbid"];
    // The demo products take the keys up to 36.
    EXPECT_GT(id, 36);
    Table t = decode(pack(0, "v_aa_goodslist", "*", "goodsid asc", 1, "goodsid=" + std::to_string(id), 2));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0]["name"], "测试产品");
    EXPECT_EQ(t.rows[0]["inprice"], 12.5);

    // An empty code named last without a value is numbered by the server.
    r = insert("aa_goods", "name,useflag,tablecode", "'自动编号',0", "tablecode=''", "产品编号", "goodsid", 1, 1, 2);
    EXPECT_EQ(r["msg"], "");
    t = decode(pack(0, "aa_goods", "tablecode", "goodsid asc", 1, "goodsid=" + std::to_string(r["mytbid"].get<int>()), 2));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0]["tablecode"], "SP0037");

    // A stored empty code does not block numbering: the test runs on the new code.
    ASSERT_EQ(insert("aa_goods", "name,tablecode", "'无编号',''", "", "", "goodsid", 0, 1, 2)["msg"], "");
    r = insert("aa_goods", "name,useflag,tablecode", "'自动编号2',0", "tablecode=''", "产品编号", "goodsid", 1, 1, 2);
    EXPECT_EQ(r["msg"], "");
    EXPECT_EQ(decode(pack(0, "aa_goods", "tablecode", "", 1, "goodsid=" + std::to_string(r["mytbid"].get<int>()))).rows[0]["tablecode"],
              "SP0038");

    // A duplicate is refused with the caption, and nothing is stored.
    const std::string before = snapshot();
    r = insert("aa_goods", "name,tablecode", "'重复','SP0001'", "tablecode='SP0001'", "产品编号", "goodsid", 0, 1, 2);
    EXPECT_EQ(r["msg"], "产品编号重复，请重新输入！");
    EXPECT_EQ(r["mytbid"], 0);
    // The whole tables are compared, so a row stored in part or under another code would be
    // noticed too.
    EXPECT_EQ(snapshot(), before);

    // Update: duplicate test excludes the row itself; another row's code is refused.
    EXPECT_EQ(update("aa_goods", "name='改名',tablecode='SP0001'", "goodsid=1", "tablecode='SP0001'", "goodsid=1", 2)["msg"], "");
    EXPECT_EQ(decode(pack(0, "aa_goods", "name", "", 1, "goodsid=1")).rows[0]["name"], "改名");
    // The update above was meant to change the row, so the state to compare with has to be taken
    // again.
    const std::string mid = snapshot();
    EXPECT_FALSE(update("aa_goods", "tablecode='SP0002'", "goodsid=1", "tablecode='SP0002'", "goodsid=1", 2)["msg"]
                     .get<std::string>().empty());
    // A condition that meets no row is reported as a failure, so the client cannot take a row
    // deleted meanwhile for saved.
    EXPECT_FALSE(update("aa_goods", "name='x'", "goodsid=999", "goodsid<0", "goodsid=999", 2)["msg"].get<std::string>().empty());
    EXPECT_EQ(snapshot(), mid);

    // Delete.
    EXPECT_EQ(remove("aa_goods", "goodsid=2", 2)["msg"], "");
    EXPECT_EQ(goodsCount("goodsid=2"), 0);
}

TEST_F(ServerE2E, NumberingFollowsTheRuleOfTheKind)
{
    login(1, kAdminPwd);
    // The rule is set for kind 1, which the inserts below name as billid. Its parts are the mark,
    // the year and month, and the serial number, joined by the separator.
    ASSERT_EQ(update("xt_billconfig", "billmark='XS',codetype='年月',separator='-',dateseparator=1,startno='0001'",
                     "billid=1", "billconfigid<0", "billid=1")["msg"], "");
    const std::string prefix = "XS-" + QDate::currentDate().toString("yyyy-MM").toStdString() + "-";
    // The second round shows that the server counts on from the code it has just given out and
    // does not begin at startno again.
    for (const char* serial : {"0001", "0002"}) {
        const json r = insert("aa_goods", "name,tablecode", "'新品'", "tablecode=''", "产品编号", "goodsid", 1, 1);
        ASSERT_EQ(r["msg"], "");
        const Table t = decode(pack(0, "aa_goods", "tablecode", "", 1, "goodsid=" + std::to_string(r["mytbid"].get<int>())));
        EXPECT_EQ(t.rows.at(0)["tablecode"], prefix + serial);
    }
    // Customers number by their own kind.
    const json c = insert("aa_company", "name,tablecode", "'新客户'", "tablecode=''", "客户编号", "companyid", 1, 2);
    // The two products numbered above do not move this number, and the rule set for kind 1 does
    // not shape it.
    ASSERT_EQ(c["msg"], "");
    EXPECT_EQ(decode(pack(0, "v_aa_companylist a", "tablecode", "", 1, "companyid=" + std::to_string(c["mytbid"].get<int>())))
                  .rows.at(0)["tablecode"], "KH0003");
}

TEST_F(ServerE2E, WritesNeedALiveLogin)
{
    const std::string before = snapshot();
    // SetUp logs nobody in, so these three requests go out without a cookie.
    EXPECT_EQ(insert("aa_goods", "name", "'x'", "", "", "goodsid", 0, 1)["msg"], kNoLogin);
    EXPECT_EQ(update("aa_goods", "name='x'", "goodsid=1", "goodsid<0", "goodsid=1")["msg"], kNoLogin);
    EXPECT_EQ(remove("aa_goods", "goodsid=1")["msg"], kNoLogin);
    // Logged in elsewhere, or logged out again, is no login here.
    login(2, kOperatorPwd);
    // There is no cookie for operator 1, so none is sent. That operator 2 is logged in from the
    // same client must not help.
    EXPECT_EQ(remove("aa_goods", "goodsid=1", 1)["msg"], kNoLogin);
    // The guid is the one of the login above, and post() finds the cookie to send through oldopid.
    ojson out{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{GUID-1}"}, {"loginstatus", "-1"}, {"oldopid", 2},
              {"newopid", 2}, {"pwd", ""}, {"loginclt", ""}, {"loginmachine", ""}};
    post("XT_LoginUser", out);
    // The client still holds the old cookie and sends it; it is the server that no longer accepts
    // it.
    EXPECT_EQ(remove("aa_goods", "goodsid=1", 2)["msg"], kNoLogin);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ServerE2E, RequestsNeedTheCookieOfTheOperatorTheyName)
{
    ASSERT_EQ(login(1, kAdminPwd, 1, "{GUID-ADMIN}")["myresult"], 0);
    // Has to be copied now, because the next login overwrites lastSetCookie.
    const std::string adminSet = lastSetCookie;
    ASSERT_EQ(login(2, kOperatorPwd, 1, "{GUID-2}")["myresult"], 0);
    // A cookie has 71 characters: the 7 of "vrnsid=" and a value of 64.
    const std::string admin = cookies[1], op = cookies[2];
    // A random value, HttpOnly, for the server's paths only.
    EXPECT_EQ(admin.size(), 71u);
    EXPECT_NE(admin, op);
    EXPECT_NE(adminSet.find("HttpOnly"), std::string::npos);
    EXPECT_NE(adminSet.find("Path=/VRNSrv/"), std::string::npos);

    const std::string before = snapshot();
    ASSERT_EQ(post("XT_BakMyData", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 1}})["msg"], "");
    // A backup made by the administrator himself gives the loop a file that exists, so an empty
    // answer there is a refusal and not a file not found.
    const std::string backup = post("XT_BakMyData", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 1}})["backfile"];
    // A client that never logged in, or that holds another operator's cookie, names the administrator.
    const struct { const char* who; std::string cookie; } strangers[] = {
        {"no cookie", ""},
        {"the operator's cookie", op},
        {"a made-up cookie", "vrnsid=" + std::string(64, 'a')},
        {"the cookie with its value cut", admin.substr(0, 70)},
    };
    // The bodies name the administrator each time, so only the cookie can make the difference. The
    // made-up one has the right length, and the cut one lacks just its last character, so a check
    // of length or beginning alone would let one of them through.
    for (const auto& s : strangers) {
        SCOPED_TRACE(s.who);
        const ojson asAdmin{{"loginflag", "0"}, {"accountid", 1}, {"opid", 1}};
        ojson b = asAdmin;
        // Adds the members of this call to the three that all of them share.
        b.update(ojson{{"flag", 0}, {"tablename", "aa_staff"}, {"fldname", "*"}, {"sort", ""}, {"curpage", 1}, {"condition", ""}});
        const json read = postWith("AA_GetPackData", b, s.cookie);
        EXPECT_EQ(read["msg"], kNoLogin);
        EXPECT_EQ(read["datacontent"], "");
        EXPECT_EQ(postWith("XT_BakMyData", asAdmin, s.cookie)["backfile"], "");
        b = asAdmin;
        b.update(ojson{{"fileflag", "0"}, {"fileuid", backup}});
        EXPECT_EQ(postWith("AA_GetFile", b, s.cookie)["filecontent"], "");
        b = asAdmin;
        b.update(ojson{{"tbname", "aa_goods"}, {"condition", "goodsid=1"}});
        EXPECT_EQ(postWith("AA_Delete1", b, s.cookie)["msg"], kNoLogin);
        b = asAdmin;
        b.update(ojson{{"tbname", "aa_staff"}, {"fldcontent", "gly_flag=1"}, {"checkid", ""}, {"checkfld", ""}, {"condition", "staffid=2"}});
        EXPECT_EQ(postWith("AA_Update1", b, s.cookie)["msg"], kNoLogin);
        const ojson reset{{"loginflag", "0"}, {"accountid", 1}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", ""},
                          {"oldopid", 1}, {"newopid", 1}, {"op", "x"}};
        EXPECT_EQ(postWith("XT_LoginPWD", reset, s.cookie)["msg"], kNoLogin);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(login(1, kAdminPwd, 1, "{GUID-X}")["myresult"], 0);  // the administrator's password still holds

    // A new login of the same login GUID ends the earlier one; the logout needs the login's own cookie.
    ASSERT_EQ(login(2, kOperatorPwd, 1, "{GUID-2}")["myresult"], 0);
    // post() keeps only the latest cookie of an operator. op still holds the one of the login that
    // has just ended, and both are needed below.
    const std::string renewed = cookies[2];
    EXPECT_NE(renewed, op);
    EXPECT_EQ(postWith("XT_Refresh", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 2}, {"refreshflag", 0}}, op)["msg"], kNoLogin);
    EXPECT_EQ(post("XT_Refresh", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 2}, {"refreshflag", 0}})["msg"], "");
    const ojson out{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{GUID-2}"}, {"loginstatus", "-1"}, {"oldopid", 2},
                    {"newopid", 2}, {"pwd", ""}, {"loginclt", ""}, {"loginmachine", ""}};
    // The same logout is sent twice. Without a cookie it must change nothing, as the refresh after
    // it shows; with the login's own cookie it ends the login.
    postWith("XT_LoginUser", out, "");
    EXPECT_EQ(post("XT_Refresh", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 2}, {"refreshflag", 0}})["msg"], "");
    postWith("XT_LoginUser", out, renewed);
    EXPECT_EQ(post("XT_Refresh", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 2}, {"refreshflag", 0}})["msg"], kNoLogin);
}

TEST_F(ServerE2E, InProcessCallsActAsAnOperatorThroughASession)
{
    const QByteArray body = R"({"loginflag":"0","accountid":1,"opid":2,"refreshflag":0})";
    // The body names operator 2 correctly, but a name without a session is not enough in a direct
    // call either.
    EXPECT_NE(server->call("XT_Refresh", body), QByteArray(R"({"result":[{"msg":""}]})"));
    const QByteArray session = server->openSession(1, 2);
    // A session is the bare value of 64 characters, without the name that precedes it in a cookie.
    ASSERT_EQ(session.size(), 64);
    EXPECT_EQ(server->call("XT_Refresh", body, session), QByteArray(R"({"result":[{"msg":""}]})"));
    // An unknown operator or account set gives an empty session at once, so callers have to test
    // for that before they use it.
    EXPECT_TRUE(server->openSession(1, 99).isEmpty());
    EXPECT_TRUE(server->openSession(7, 1).isEmpty());
}

TEST_F(ServerE2E, InjectionAttemptsAreRefusedAndChangeNothing)
{
    // Operator 2 may add and edit products, so his inserts and updates of products below are
    // refused for what they contain and not for a missing right.
    login(2, kOperatorPwd);
    const std::string before = snapshot();
    // The requests are kept as functions, so that they are sent in the loop, and a failure can
    // name its index.
    const std::vector<std::function<json()>> attempts = {
        [&] { return remove("aa_goods", "goodsid=1; DELETE FROM aa_staff", 2); },
        [&] { return remove("aa_goods", "goodsid=1 -- ", 2); },
        [&] { return remove("aa_goods", "goodsid=1) OR (1=1", 2); },
        [&] { return remove("aa_goods", "", 2); },
        [&] { return remove("aa_staff; DROP TABLE aa_goods", "staffid=1", 2); },
        [&] { return remove("v_aa_goodslist", "goodsid=1", 2); },
        [&] { return remove("srv_staffpwd", "staffid=1", 2); },
        [&] { return remove("aa_goods", "goodsid=(DELETE FROM aa_staff RETURNING staffid)", 2); },
        [&] { return remove("aa_goods", "goodsid in (select staffid from srv_staffpwd)", 2); },
        [&] { return update("aa_goods", "name='x' WHERE 1=1; UPDATE aa_staff SET gly_flag=1", "goodsid=1", "goodsid<0", "goodsid=1", 2); },
        [&] { return update("aa_goods", "name=(select pwdhash from srv_staffpwd limit 1)", "goodsid=1", "goodsid<0", "goodsid=1", 2); },
        [&] { return update("aa_goods", "name='x'", "goodsid=1", "goodsid<0", "", 2); },
        [&] { return update("aa_staff", "gly_flag=1", "staffid=2", "staffid<0", "staffid=2", 2); },
        [&] { return update("xt_accountset", "cfgvalues='1'", "accountsetid=1", "accountsetid<0", "accountsetid=1", 2); },
        [&] { return insert("xt_authoritydetail", "staffid,tablecode", "2,'0101903'", "", "", "authoritydetailid", 0, 0, 2); },
        [&] { return insert("aa_staff", "name,gly_flag,loginflag_p", "'x',1,1", "", "", "staffid", 0, 0, 2); },
        [&] { return insert("aa_goods", "name", "'x'); ATTACH DATABASE 'x.db' AS x; --", "", "", "goodsid", 0, 1, 2); },
        [&] { return insert("aa_goods", "name,sqlite_master", "'x',1", "", "", "goodsid", 0, 1, 2); },
        [&] { return insert("aa_goods", "name", "(select group_concat(pwdhash) from srv_staffpwd)", "", "", "goodsid", 0, 1, 2); },
        [&] { return insert("aa_goods", "name", "'x'", "0=(select count(*) from srv_staffpwd)", "", "goodsid", 0, 1, 2); },
    };
    for (size_t i = 0; i < attempts.size(); ++i) {
        // A reply without msg reads as an empty text here and so counts as not refused.
        const json r = attempts[i]();
        EXPECT_FALSE(r.value("msg", std::string()).empty()) << "attempt " << i;
    }
    // Reads that reach beyond the known tables are refused as well.
    const json reads[] = {
        pack(0, "srv_staffpwd", "*", "", 1, ""),
        pack(0, "sqlite_master", "*", "", 1, ""),
        pack(0, "aa_goods; DROP TABLE aa_staff", "*", "", 1, ""),
        pack(0, "aa_goods a", "*", "", 1, "goodsid in (select staffid from srv_staffpwd)"),
        pack(0, "aa_goods a", "(select pwdhash from srv_staffpwd)", "", 1, ""),
        pack(0, "aa_goods a", "*", "", 1, "1=1; ATTACH DATABASE 'x' AS x"),
        pack(0, "aa_goods a", "*", "", 1, "goodsid in (select cid from pragma_table_info('aa_staff'))"),
    };
    for (const json& r : reads) {
        EXPECT_FALSE(r["msg"].get<std::string>().empty());
        EXPECT_EQ(r["datacontent"], "");
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ServerE2E, PasswordChangesAndResets)
{
    login(2, kOperatorPwd);
    login(1, kAdminPwd, 1, "{GUID-ADMIN}");
    // The snapshot includes the table of the passwords, so a change would be seen even if the
    // answer said it was refused.
    const std::string before = snapshot();
    EXPECT_FALSE(password(2, "wrong", "new", 2, 2)["msg"].get<std::string>().empty());
    EXPECT_FALSE(password(1, "", "", 2, 1)["msg"].get<std::string>().empty());  // an operator resets the administrator
    // His own old password is right, but it does not open the password of another operator.
    EXPECT_FALSE(password(2, kOperatorPwd, "new", 2, 1)["msg"].get<std::string>().empty());
    EXPECT_EQ(snapshot(), before);

    EXPECT_EQ(password(2, kOperatorPwd, "新密码", 2, 2)["msg"], "");
    // Each successful login replaces the cookie kept for operator 2, and the password changes
    // further down are sent with the latest one.
    EXPECT_EQ(login(2, kOperatorPwd, 1, "{G}")["myresult"], 2);
    EXPECT_EQ(login(2, "新密码", 1, "{G}")["myresult"], 0);
    // The administrator's reset sets the password the administrator gives, never an empty one.
    EXPECT_EQ(password(1, "", "", 1, 2)["msg"], "新密码不能为空！");
    // The refused reset must have left the earlier password as it was.
    EXPECT_EQ(login(2, "新密码", 1, "{G}")["myresult"], 0);
    EXPECT_EQ(password(1, "", "reset-1", 1, 2)["msg"], "");
    EXPECT_EQ(login(2, "reset-1", 1, "{G}")["myresult"], 0);
    // Resetting one's own password to empty needs the old one.
    ASSERT_EQ(password(2, "reset-1", "p2", 2, 2)["msg"], "");
    EXPECT_FALSE(password(0, "", "", 2, 2)["msg"].get<std::string>().empty());
    EXPECT_EQ(login(2, "p2", 1, "{G}")["myresult"], 0);
    // With flag 0 the new password is not looked at: "ignored" is sent, and afterwards the empty
    // one logs in.
    EXPECT_EQ(password(0, "p2", "ignored", 2, 2)["msg"], "");
    EXPECT_EQ(login(2, "", 1, "{G}")["myresult"], 0);
}

TEST_F(ServerE2E, ParallelClientsEachGetTheirAnswers)
{
    // The threads use a client and a session of their own, since the fixture's client and cookie
    // map are not meant for several threads.
    const int port = server->port();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int n = 0; n < 4; ++n) {
        // n is copied because the loop changes it while the threads start. The rest is taken by
        // reference and stays valid until the join below.
        threads.emplace_back([&, n] {
            httplib::Client c("127.0.0.1", port);
            std::string session;
            auto call = [&](const char* m, const ojson& b) {
                auto res = c.Post(std::string("/VRNSrv/10.2/TServerMethods1/") + m + "/", b.dump(), "application/json");
                // Keeps the cookie's name and value, 7 + 64 characters, and drops the attributes
                // behind them.
                if (res && res->has_header("Set-Cookie")) session = res->get_header_value("Set-Cookie").substr(0, 71);
                return res ? json::parse(res->body)["result"][0] : json::object();
            };
            // The four logins are all of operator 2 and differ only in their guid, so they have to
            // live side by side.
            const json l = call("XT_LoginUser", ojson{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{P" + std::to_string(n) + "}"},
                                                      {"loginstatus", 1}, {"oldopid", 2}, {"newopid", 2}, {"pwd", kOperatorPwd},
                                                      {"loginclt", ""}, {"loginmachine", ""}});
            // If a login fails, this thread adds nothing, and the total below falls short of 20.
            if (l.value("myresult", -1) != 0) return;
            c.set_default_headers({{"Cookie", session}});
            for (int i = 0; i < 5; ++i) {
                const json r = call("AA_Insert1", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 2}, {"tbname", "aa_goods"},
                                                        {"fldname", "name,tablecode"}, {"fldcontent", "'并行'"},
                                                        {"condition", "tablecode=''"}, {"repeat", "产品编号"}, {"tbid", "goodsid"},
                                                        {"billflag", 1}, {"billid", 1}, {"referbillid", 0}});
                if (r.value("msg", std::string("x")).empty()) ++ok;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads with five inserts each.
    EXPECT_EQ(ok, 20);
    // The fixture itself has not logged in so far, and the read below needs it.
    login(1, kAdminPwd);
    const Table t = decode(pack(0, "aa_goods", "tablecode", "", 1, "name='并行'"));
    std::set<std::string> codes;
    // The set drops equal codes, so any number given twice would leave fewer than 20.
    for (const json& r : t.rows) codes.insert(r["tablecode"]);
    EXPECT_EQ(codes.size(), 20u);  // numbering never hands out a code twice
}

TEST_F(ServerE2E, ALongQueryIsStoppedAndHoldsNobodyElse)
{
    // The limit has to be long enough for the short requests to run beside the query, and far
    // below the 60 seconds for which the client waits.
    restart([](vrnsrv::Options& o) { o.queryMs = 3000; });
    login(1, kAdminPwd);
    // Copied before the thread starts, so that it does not read the map while this thread uses it.
    const std::string cookie = cookies[1];
    const int port = server->port();
    std::atomic<bool> longDone{false}, shortDone{false};
    json longReply;
    // A query without end: a recursive count that never meets its condition.
    std::thread slow([&] {
        // The long request needs its own connection, or the requests below would have to wait for
        // it in the client already.
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        const ojson b{{"loginflag", "0"}, {"accountid", 1}, {"opid", 1}, {"flag", 0}, {"tablename", "aa_goods a"},
                      {"fldname", "goodsid"}, {"sort", ""}, {"curpage", 1},
                      {"condition", "goodsid in (with recursive r(x) as (select 1 union all select x+1 from r) select x from r where x<0)"}};
        auto res = c.Post("/VRNSrv/10.2/TServerMethods1/AA_GetPackData/", {{"Cookie", cookie}}, b.dump(), "application/json");
        if (res) longReply = json::parse(res->body)["result"][0];
        longDone = true;
    });
    // Meanwhile others read and write.
    for (int i = 0; i < 5 && !longDone; ++i) {
        EXPECT_EQ(goodsCount("goodsid<=3"), 3);
        EXPECT_EQ(update("aa_goods", "remark='r'", "goodsid=1", "goodsid<0", "goodsid=1")["msg"], "");
    }
    shortDone = true;
    // If the server worked through its requests one after the other, the first short one would
    // return only after the long one had been stopped, and this would be true by now.
    EXPECT_FALSE(longDone) << "the other requests waited for the long one";
    // longReply is an ordinary variable written by the thread, so it may be read only after the
    // join.
    slow.join();
    EXPECT_NE(longReply.value("msg", std::string()).find("查询超时"), std::string::npos) << longReply.dump();
    // The default is not empty, so a reply that lacks the member fails the test.
    EXPECT_EQ(longReply.value("datacontent", std::string("x")), "");
}

TEST_F(ServerE2E, DeepNestingIsRefusedBeforeAnythingWalksIt)
{
    // With the request log on, every request is written out as JSON too.
    restart([](vrnsrv::Options& o) { o.log = true; });
    login(1, kAdminPwd);
    // 100000 levels, put together as text, because a JSON value that deep would have to be built
    // and written out by the test itself.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The last method does not exist and yet has to give the same message, so the depth is judged
    // before the method is looked up.
    for (const char* method : {"AA_GetPackData", "XT_LoginUser", "XT_ColCfg", "AA_Nothing"}) {
        const std::string body = R"({"loginflag":"0","accountid":1,"opid":1,"condition":)" + deep + "}";
        auto res = client->Post(std::string("/VRNSrv/10.2/TServerMethods1/") + method + "/", {{"Cookie", cookies[1]}}, body,
                                "application/json");
        ASSERT_TRUE(res) << method;
        EXPECT_EQ(json::parse(res->body)["result"][0]["msg"], "请求格式错误！") << method;
    }
    // Nesting the protocol uses still passes, and the server is still there.
    EXPECT_EQ(goodsCount("goodsid<=2"), 2);
}

TEST_F(ServerE2E, HugeValuesAndResultsAreRefused)
{
    login(1, kAdminPwd);
    // zeroblob(n) is an SQLite function that gives n zero bytes. The cases go over different
    // limits: one value of 200 MB, two of 40 MB that add up to 80 MB in one row, and a value that
    // only the condition builds and that is never returned.
    const struct { const char* what; std::string fld; std::string cond; } cases[] = {
        {"one value beyond the length limit", "zeroblob(200000000)", "goodsid=1"},
        // Built per row, the blobs stay unwritten until read: the cap must refuse them
        // before that (constant ones SQLite writes out in full first, 80 MB of page faults).
        {"a result beyond the size cap", "zeroblob(40000000 + goodsid - goodsid) AS a, zeroblob(40000000 + goodsid - goodsid) AS b",
         "goodsid=1"},
        {"a condition that builds a huge value", "goodsid", "length(zeroblob(200000000)) > 0"},
    };
    for (const auto& c : cases) {
        const json r = pack(0, "aa_goods a", c.fld, "", 1, c.cond);
        EXPECT_FALSE(r["msg"].get<std::string>().empty()) << c.what;
        EXPECT_EQ(r["datacontent"], "") << c.what;
    }
    // Before a login the pick list refuses it as well.
    const json r = post("AA_GetLoginData", ojson{{"loginflag", "0"}, {"accountid", 1}, {"opid", 0}, {"loadflag", 1},
                                                 {"condition", "length(zeroblob(200000000)) > 0"}});
    // This call reports success as "ok" and not as an empty msg, hence the other comparison.
    EXPECT_NE(r["msg"], "ok");
}

TEST_F(ServerE2E, OversizedFragmentsAreRefusedAtOnce)
{
    login(1, kAdminPwd);
    // 8 MiB of blanks between two valid conditions. The statement would be correct, so only its
    // length can be the reason to refuse it.
    const std::string big = "goodsid=1 or " + std::string(8 * 1024 * 1024, ' ') + "goodsid=2";
    EXPECT_EQ(pack(0, "aa_goods a", "goodsid", "", 1, big)["msg"], "语句太长，请缩小查询范围！");
    EXPECT_EQ(update("aa_goods", "remark='x'", "goodsid=1", "goodsid<0", big)["msg"], "语句太长，请缩小查询范围！");
    // The same condition without the blanks is accepted, and the server still answers.
    EXPECT_EQ(goodsCount("goodsid=1 or goodsid=2"), 2);
}

TEST_F(ServerE2E, IdsOutsideTheirRangeAreRefused)
{
    login(1, kAdminPwd);
    // Taken here because post() chooses the cookie by the operator in the body, and would send
    // none for an id that is text or too large. With the valid cookie on each request, only the
    // ids can decide.
    const std::string cookie = cookies[1];
    struct Case { const char* what; ojson accountid; ojson opid; bool ok; };
    // 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1: the lower 32 bits of both are 1, so a
    // plain cut would turn them into a valid id. 18446744073709551615 is 2^64 - 1 and does not fit
    // a signed 64-bit number.
    const Case cases[] = {
        {"the account set as a number", 1, 1, true},
        {"the account set as text", "1", "1", true},
        {"2^32 + 1 wraps to 1 when cut", 4294967297LL, 1, false},
        {"as text", "4294967297", 1, false},
        {"negative", -4294967295LL, 1, false},
        {"a fraction", 1.5, 1, false},
        {"beyond 64 bits", 18446744073709551615ULL, 1, false},
        {"the operator wraps", 1, 4294967297LL, false},
    };
    for (const auto& c : cases) {
        const ojson b{{"loginflag", "0"}, {"accountid", c.accountid}, {"opid", c.opid}, {"flag", 0},
                      {"tablename", "aa_goods"}, {"fldname", "goodsid"}, {"sort", ""}, {"curpage", 1}, {"condition", "goodsid=1"}};
        const json r = postWith("AA_GetPackData", b, cookie);
        EXPECT_EQ(r["msg"] == "", c.ok) << c.what << ": " << r.dump();
    }
    EXPECT_EQ(login(1, kAdminPwd, 1, "{GUID-W}")["myresult"], 0);
    // The same holds for logins, where the password is right, so a cut id would let this one in as
    // the administrator.
    ojson b{{"loginflag", "0"}, {"accountid", 4294967297LL}, {"loginguid", "{GUID-W}"}, {"loginstatus", 1}, {"oldopid", 1},
            {"newopid", 1}, {"pwd", kAdminPwd}, {"loginclt", ""}, {"loginmachine", ""}};
    // 4 is the answer for an unknown account set and 3, below, the one for an unknown operator,
    // just as for ids that merely do not exist.
    EXPECT_EQ(post("XT_LoginUser", b)["myresult"], 4);
    b["accountid"] = 1;
    b["newopid"] = 4294967297LL;
    EXPECT_EQ(post("XT_LoginUser", b)["myresult"], 3);
    EXPECT_EQ(post("AA_GetLoginData", ojson{{"loginflag", "0"}, {"accountid", 4294967297LL}, {"opid", 0}, {"loadflag", 1},
                                            {"condition", ""}})["msg"], "账套不存在或已停用，请重新选择！");
}

TEST_F(ServerE2E, OperatorsCannotLockOutTheAdministrator)
{
    // 张三 edits staff; 管理员 and a second administrator 赵六 are there too.
    login(1, kAdminPwd, 1, "{GUID-ADMIN}");
    // The second administrator makes sure that the refusals to operator 2 do not come from the
    // rule about the last administrator, which is tested further down.
    ASSERT_EQ(insert("aa_staff", "name,gly_flag,useflag,loginflag_p", "'赵六',1,0,1", "", "", "staffid", 0, 0, 1)["msg"], "");
    ASSERT_EQ(insert("aa_staff", "name,useflag,loginflag_p", "'钱七',0,0", "", "", "staffid", 0, 0, 1)["msg"], "");
    // The codes carry their quotes with them, since they go into the list of values as they stand.
    for (const char* code : {"'0100304'", "'0100305'"})
        ASSERT_EQ(insert("xt_authoritydetail", "staffid,tablecode", std::string("2,") + code, "", "", "", 0, 0, 1)["msg"], "");
    ASSERT_EQ(login(2, kOperatorPwd, 1, "{GUID-2}")["myresult"], 0);
    const std::string before = snapshot();
    const struct { const char* what; std::string set; std::string cond; } refused[] = {
        {"the administrator has left", "useflag=1", "staffid=1"},
        {"no PC login for the administrator", "loginflag_p=0", "staffid=1"},
        {"every administrator at once", "useflag=1", "gly_flag=1"},
        {"another operator's login", "loginflag_p=0", "staffid=4"},
        {"a member becomes an operator", "loginflag_p=1", "name='钱七'"},
        {"the administrator flag", "gly_flag=1", "staffid=2"},
        {"anything of the administrator's", "phone='1390000'", "staffid=1"},
    };
    // The two rights given above open the staff list to operator 2, so what is refused here
    // depends on the field and on whose row it is.
    for (const auto& c : refused)
        EXPECT_FALSE(update("aa_staff", c.set, "", "", c.cond, 2)["msg"].get<std::string>().empty()) << c.what;
    EXPECT_FALSE(remove("aa_staff", "staffid=1", 2)["msg"].get<std::string>().empty());
    EXPECT_EQ(snapshot(), before);
    // Staff data that is not about logging in stays editable, and members who are no operators.
    EXPECT_EQ(update("aa_staff", "phone='1390000'", "", "", "staffid=3", 2)["msg"], "");
    // This member has no PC login, so the change takes nobody's login away.
    EXPECT_EQ(update("aa_staff", "useflag=1", "", "", "name='钱七'", 2)["msg"], "");

    // The administrator may change others, but the last one able to log in stays.
    EXPECT_EQ(update("aa_staff", "useflag=1", "", "", "name='赵六'", 1)["msg"], "");
    // 赵六 is disabled by now, which leaves operator 1 as the only administrator able to log in.
    // Each of the three fields alone would end that, and so would deleting him.
    const std::string mid = snapshot();
    for (const char* set : {"useflag=1", "loginflag_p=0", "gly_flag=0"})
        EXPECT_FALSE(update("aa_staff", set, "", "", "staffid=1", 1)["msg"].get<std::string>().empty()) << set;
    EXPECT_FALSE(remove("aa_staff", "staffid=1", 1)["msg"].get<std::string>().empty());
    EXPECT_EQ(snapshot(), mid);

    // An operator the administrator takes the login from is logged out at once.
    EXPECT_EQ(pack(0, "aa_goods", "goodsid", "", 1, "goodsid=1", 2)["msg"], "");
    // The read just before succeeded with the same cookie, so the refusal after this change can
    // only come from it.
    EXPECT_EQ(update("aa_staff", "loginflag_p=0", "", "", "staffid=2", 1)["msg"], "");
    EXPECT_EQ(pack(0, "aa_goods", "goodsid", "", 1, "goodsid=1", 2)["msg"], kNoLogin);
}

TEST_F(ServerE2E, SlowSendersCannotHoldTheWorkers)
{
    // A const int with a constant value can be used in the lambda below without being captured.
    const int workers = 4;
    restart([](vrnsrv::Options& o) {
        o.workers = workers;
        o.receiveMs = 1000;
    });
    const int port = server->port();
    // Twice as many connections as workers send their request a byte every 50 ms.
    const std::string request = "POST /VRNSrv/10.2/TServerMethods1/AA_LinkSrv/ HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"
                              + std::string(1000, ' ');
    std::atomic<int> cut{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> drippers;
    // The request has more than 1000 bytes, and at up to 50 ms for each it would take over 50
    // seconds, against the 1000 ms set as receiveMs. With eight such senders and four workers,
    // waiting for them would leave no worker free.
    for (int i = 0; i < 2 * workers; ++i) {
        drippers.emplace_back([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) { ::close(fd); return; }
            for (size_t k = 0; k < request.size() && !stop; ++k) {
                // MSG_NOSIGNAL makes a send to a closed connection return an error. Without it the
                // signal SIGPIPE would end the whole test program.
                if (::send(fd, &request[k], 1, MSG_NOSIGNAL) != 1) { ++cut; break; }
                // The poll serves as the pause between two bytes and at the same time watches for
                // the server's reaction; if the 50 ms pass without one, it returns 0 and the next
                // byte is sent.
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) { ++cut; break; }  // an answer or the close: the server let go
            }
            ::close(fd);
        });
    }
    // Meanwhile others are served.
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(20);
    for (int i = 0; i < 3; ++i) {
        auto res = c.Post("/VRNSrv/10.2/TServerMethods1/AA_LinkSrv/", R"({"loginflag":"0","cltpwd":""})", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(json::parse(res->body)["result"][0]["linkstatus"], "ok");
    }
    // Every slow sender is cut off, far sooner than its request would have been complete.
    for (int waited = 0; cut < 2 * workers && waited < 400; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above waits at most 400 * 50 ms = 20 seconds, less than a sender would need to
    // finish, so the count can be complete only if the server let them go.
    EXPECT_EQ(cut, 2 * workers);
    // If some senders were not cut off, this ends them, so the join does not have to wait for the
    // rest of their requests.
    stop = true;
    for (auto& t : drippers) t.join();
}

TEST_F(ServerE2E, StopRightAfterStartEnds)
{
    // Repeated because the stop can meet the start at different moments. A server that misses it
    // would show as a test that does not end.
    for (int i = 0; i < 20; ++i) {
        vrnsrv::Options o;
        o.dataDir = dir.path();
        o.port = 0;
        vrnsrv::Server s(o);
        ASSERT_TRUE(s.start());
        s.stop();
    }
}

TEST_F(ServerE2E, UnknownMethodAndBadBodiesAnswerWithAMessage)
{
    // An unknown method, and a body that is no JSON, still have to be answered in the usual
    // envelope, since that is where a client looks for the message.
    auto res = client->Post("/VRNSrv/10.2/TServerMethods1/AA_Nothing/", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_FALSE(json::parse(res->body)["result"][0]["msg"].get<std::string>().empty());
    res = client->Post("/VRNSrv/10.2/TServerMethods1/AA_GetPackData/", "not json", "application/json");
    ASSERT_TRUE(res);
    EXPECT_FALSE(json::parse(res->body)["result"][0]["msg"].get<std::string>().empty());
}

} // namespace
