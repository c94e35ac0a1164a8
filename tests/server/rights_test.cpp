// The stand-in refuses what an operator's rights refuse him in the client, by
// requests as any HTTP client could send them with his session: each write
// with and without its right, the ways to raise his own rights, and the rows
// of other operators.
#include "inprocessserver.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ojson = nlohmann::ordered_json;

namespace {

// Requests go to a server running in the test process through the inherited msg, call, text and
// scalar, and the tests compare the answers with what SQL then finds in the database. The static
// helpers only build JSON bodies, while grant, revoke, login and member send requests. A call
// without an operator number acts as 张三, staffid 2; a trailing 1 makes it the administrator's. An
// empty msg means the request was accepted. Refusals are therefore checked twice: the answer is
// not empty, and a probe query reads the same before and after.
class ServerRights : public vrntest::InProcessServer {
protected:
    // The administrator grants and revokes 张三's rights as the staff editor would store them.
    void grant(const std::string& code, int staffid = 2)
    {
        // The values are SQL text, so the key stands bare and the code in quotes: grant("0100605",
        // 3) sends 3,'0100605'. ASSERT_EQ in a void helper leaves only the helper, so after a
        // failed grant the calling test runs on, already marked as failed.
        ASSERT_EQ(msg("AA_Insert1", {{"tbname", "xt_authoritydetail"}, {"fldname", "staffid,tablecode"},
                                     {"fldcontent", std::to_string(staffid) + ",'" + code + "'"}, {"condition", ""}}, 1),
                  "");
    }
    void revoke(const std::string& code)
    {
        // The condition is fixed to staffid 2. Rights granted to another member by grant(code, id)
        // are not reached from here.
        ASSERT_EQ(msg("AA_Delete1", {{"tbname", "xt_authoritydetail"}, {"condition", "staffid=2 and tablecode='" + code + "'"}}, 1),
                  "");
    }

    static ojson insert(const char* table, const std::string& fld, const std::string& values)
    {
        // Both fld and values go into the request as they are, so the caller writes the quotes and
        // keeps the two lists in the same order. This lets a test send an expression such as 1+1,
        // or a key as quoted text.
        return {{"tbname", table}, {"fldname", fld}, {"fldcontent", values}, {"condition", ""}, {"repeat", ""}, {"tbid", ""},
                {"billflag", 0}, {"billid", 0}, {"referbillid", 0}};
    }
    static ojson update(const char* table, const std::string& set, const std::string& cond)
    {
        // The row condition is sent twice, as checkid and as condition. Tests vary one argument
        // and both fields follow it.
        return {{"tbname", table}, {"fldcontent", set}, {"checkid", cond}, {"checkfld", ""}, {"condition", cond}};
    }
    static ojson remove(const char* table, const std::string& cond) { return {{"tbname", table}, {"condition", cond}}; }
    static ojson staff(const char* updateflag, int id, const std::string& fld, const std::string& values)
    {
        // Updateflag "1" adds a member, with id 0 and a field list beside the values. Updateflag
        // "2" edits the member id, with an empty field list and a set list such as name='李四四' as
        // the values. The three zero counts mean the request carries no rights rows; withRight
        // adds one.
        return {{"updateflag", updateflag}, {"tbcnt", 1}, {"tbname", "aa_staff"}, {"fldname", fld}, {"fldcontent", values},
                {"condition", ""}, {"repeat", "员工编号"}, {"tbid", "staffid"}, {"checkid", ""}, {"checkfld", ""},
                {"m_tbid", id}, {"billflag", 0}, {"billid", "3"}, {"referbillid", "0"},
                {"detailtbname0", "xt_authoritydetail"}, {"insertcnt0", 0}, {"editcnt0", 0}, {"delcnt0", 0}};
    }
    static ojson withRight(ojson b, const char* code)
    {
        // The body is taken by value, so the staff request passed in stays as it was. The code is
        // wrapped in SQL quotes, and insertcnt0 has to go to 1 along with the row it announces.
        b["insertdata0"] = {"tablecode", std::string("'") + code + "'", "authoritydetailid=0", "", "authoritydetailid"};
        b["insertcnt0"] = 1;
        return b;
    }
    // XT_LoginUser as an operator types it in the login dialog.
    ojson login(int staffid, const std::string& pwd)
    {
        // The same key is sent as old and new operator, and the call goes out without a session.
        // Callers read two fields of the first result row: myresult, which is 0 for a successful
        // login, and msg.
        const ojson b{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{K}"}, {"loginstatus", 1}, {"oldopid", staffid},
                      {"newopid", staffid}, {"pwd", pwd}, {"loginclt", "x"}, {"loginmachine", "x"}};
        return ojson::parse(server->call("XT_LoginUser", QByteArray::fromStdString(b.dump())).toStdString())["result"][0];
    }
    // A member the administrator adds with the given rights (and a PC login unless told): his key.
    int member(const std::string& code, std::initializer_list<const char*> rights = {}, bool login = true)
    {
        // For code 005 this adds 员工005 with useflag 0 and no administrator flag. The login
        // argument decides loginflag_p, which matters later: 张三 with the staff delete right may
        // delete a member without a PC login but not one who has it.
        const ojson made = call("AA_Insert1", insert("aa_staff", "tablecode,name,useflag,loginflag_p,gly_flag",
                                                     "'" + code + "','员工" + code + "',0," + (login ? "1" : "0") + ",0"), 1);
        EXPECT_EQ(made["msg"], "");
        // A refused insert gives the key 0 here. The failure is recorded by the line above, but
        // the helper still returns, because ASSERT macros cannot be used in a function that
        // returns a value.
        const int id = made.value("mytbid", 0);
        for (const char* r : rights) grant(r, id);
        return id;
    }
    static ojson settings(const char* table, const char* data, std::vector<std::string> item)
    {
        ojson b{{"modalflag", "100"}, {"tbcnt", "1"}, {"detailtbname0", table}, {"insertcnt0", 0}, {"editcnt0", 0}, {"delcnt0", 0}};
        // The names are put together from the kind of change: "insert" gives insertcnt0 and
        // insertdata0, "edit" gives editcnt0 and editdata0. The count overwrites the 0 set above,
        // so one request carries exactly one change.
        b[std::string(data) + "cnt0"] = 1;
        b[std::string(data) + "data0"] = item;
        return b;
    }
    static ojson colCfg(int rows)
    {
        ojson b{{"gridname", "产品目录主项"}, {"rowcnt", rows}, {"fldname", "staffid,gridname,s_truecolname,m_colwidth"}};
        // Widths count up from 80, so colCfg(2) sends 80 and 81. The rows name staffid 0, yet the
        // tests look for them under the caller's key: the server has to file a layout under
        // whoever sends it.
        for (int i = 0; i < rows; ++i) b["insertdata" + std::to_string(i)] = {"0,'产品目录主项','name'," + std::to_string(80 + i)};
        return b;
    }

};

// Each write of each method: refused and nothing stored without its right, stored with it.
TEST_F(ServerRights, EachWriteNeedsItsModuleRight)
{
    // The cases run in order on one database and some depend on that order: member 3 is edited
    // before he is deleted, and goods 1 is left in place for the print at the end. A new case must
    // change what its probe reads, or the last check of the loop fails.
    struct Case {
        const char* method;
        ojson body;
        const char* right;
        std::string probe;  // what the write changes
    } cases[] = {
        {"AA_Insert1", insert("aa_unit", "name,namecode", "'打','D'"), "0100103", "SELECT count(*) FROM aa_unit WHERE name='打'"},
        {"AA_Update1", update("aa_brand", "name='改'", "brandid=1"), "0100104", "SELECT name FROM aa_brand WHERE brandid=1"},
        {"AA_Delete1", remove("aa_color", "colorid=3"), "0100105", "SELECT count(*) FROM aa_color"},
        {"AA_Insert1", insert("aa_printway", "name", "'通道3'"), "0100103", "SELECT count(*) FROM aa_printway"},
        {"AA_Insert1", insert("aa_department", "parentid,tablecode,name,levelcode", "-1,'D09','新部门','09'"), "0100203",
         "SELECT count(*) FROM aa_department"},
        {"AA_Update1", update("aa_company", "remark='x'", "companyid=1"), "0100604", "SELECT remark FROM aa_company WHERE companyid=1"},
        {"AA_Delete1", remove("aa_company", "companyid=2"), "0100605", "SELECT count(*) FROM aa_company"},
        {"AA_Update1", update("aa_goods", "remark='x'", "goodsid=1"), "0100904", "SELECT remark FROM aa_goods WHERE goodsid=1"},
        {"AA_Delete1", remove("aa_goods", "goodsid=2"), "0100905", "SELECT count(*) FROM aa_goods"},
        {"AA_Insert1", insert("oa_note", "title,opid,updateopid", "'记',2,2"), "0101303", "SELECT count(*) FROM oa_note"},
        {"AA_Insert1", insert("oa_callboard", "title,opid,updateopid", "'告',2,2"), "0101403", "SELECT count(*) FROM oa_callboard"},
        {"AA_Insert1", insert("xt_authoritydetail", "staffid,tablecode", "3,'0100102'"), "0101903",
         "SELECT count(*) FROM xt_authoritydetail WHERE staffid=3"},
        {"AA_Tree1",
         {{"treeflag", "0"}, {"tbname", "aa_goodstype"}, {"fldcontent", "'新类','XL',-1"}, {"keyid", "goodstypeid"},
          {"parentid", -1}, {"tbcode", ""}},
         "0100803", "SELECT count(*) FROM aa_goodstype"},
        {"AA_Tree1",
         {{"treeflag", "1"}, {"tbname", "aa_companytype"}, {"fldcontent", "name='改名'"}, {"keyid", "companytypeid"}, {"tbid", 2}},
         "0100504", "SELECT name FROM aa_companytype WHERE companytypeid=2"},
        {"AA_EditMulit", staff("1", 0, "name,tablecode", "'赵六','009'"), "0100303", "SELECT count(*) FROM aa_staff"},
        {"AA_EditMulit", staff("2", 3, "", "name='李四四'"), "0100304", "SELECT name FROM aa_staff WHERE staffid=3"},
        {"AA_Delete1", remove("aa_staff", "staffid=3"), "0100305", "SELECT count(*) FROM aa_staff"},
        {"XT_ColCfg", colCfg(2), "0101703", "SELECT count(*) FROM aa_stafflvcfg WHERE staffid=2"},
        {"PR_Print", {{"flag", 0}, {"flag1", 0}, {"flag2", 0}, {"tbid", 1}, {"condition", ""}}, "0100907",
         "SELECT printqty FROM aa_goods WHERE goodsid=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.body.dump());
        // Rights granted in an earlier case are still held, and several cases share a code such as
        // 0100103. Each case therefore starts by taking its right away.
        revoke(c.right);
        const std::string before = text(c.probe);
        const ojson refused = call(c.method, c.body);
        EXPECT_NE(refused["msg"], "");
        // A refused print must not hand over its sheet along with the refusal. For methods whose
        // answer has no datacontent the default makes this check pass.
        EXPECT_EQ(refused.value("datacontent", std::string()), "");
        EXPECT_EQ(text(c.probe), before);
        grant(c.right);
        // The identical body is sent again, so the right is the only difference between the
        // refused and the accepted request.
        EXPECT_EQ(msg(c.method, c.body), "");
        EXPECT_NE(text(c.probe), before);
    }
}

TEST_F(ServerRights, TablesOfTheirOwnMethodsAreNotWrittenByTheGenericOnes)
{
    // The count alone would miss an update in place. Joining the bm values, and the style names in
    // the next query, also shows a row that was changed and not added or removed.
    const std::string pictures = "SELECT count(*) || '|' || group_concat(bm) FROM aa_picfile";
    const std::string styles = "SELECT count(*) || '|' || group_concat(stylename) FROM pr_printcfg";
    const std::string p0 = text(pictures), s0 = text(styles);
    // The administrator is tried as well, since he holds every right: his refusal shows that the
    // table itself is closed to these methods, whatever the operator may do.
    for (int opid : {1, 2}) {
        SCOPED_TRACE(opid);
        EXPECT_NE(msg("AA_Insert1", insert("aa_picfile", "opid,referbilltype,refermasterid,bm,filename", "2,0,1,0,'{X}.jpg'"), opid), "");
        EXPECT_NE(msg("AA_Update1", update("aa_picfile", "bm=0", "picfileid>0"), opid), "");
        // Conditions such as picfileid>0 and 1=1 take in whole tables, so a single accepted
        // request would be plain to see in the probes at the end.
        EXPECT_NE(msg("AA_Delete1", remove("aa_picfile", "picfileid>0"), opid), "");
        EXPECT_NE(msg("AA_Insert1", insert("pr_printcfg", "PrintFile,stylename", "'x.fr3','x'"), opid), "");
        EXPECT_NE(msg("AA_Update1", update("pr_printcfg", "stylename='y'", "1=1"), opid), "");
        EXPECT_NE(msg("AA_Insert1", insert("pr_labelpic", "图片", "null"), opid), "");
    }
    EXPECT_EQ(text(pictures), p0);
    EXPECT_EQ(text(styles), s0);
}

TEST_F(ServerRights, TheReadingCountAndTheStyleSampleNeedNoModuleRight)
{
    const int views = std::stoi(text("SELECT viewcnt FROM oa_callboard WHERE callboardid=1"));
    EXPECT_EQ(msg("AA_Update1", update("oa_callboard", "viewcnt=viewcnt+1", "callboardid=1")), "");
    // Same row and same column as the accepted request, so the refusal rests on the value alone:
    // the count may go up by one but may not be set. With 5 views before, the row must read 6
    // afterwards, not 99.
    EXPECT_NE(msg("AA_Update1", update("oa_callboard", "viewcnt=99", "callboardid=1")), "");
    EXPECT_EQ(text("SELECT viewcnt FROM oa_callboard WHERE callboardid=1"), std::to_string(views + 1));
    // Without the print right the print-style list still shows a style's sample, and nothing is counted.
    revoke("0100907");
    const std::string qty = text("SELECT group_concat(coalesce(printqty,0)) FROM aa_goods");
    // Neither a product key nor a condition makes this a sample: tbid is 0 and the condition
    // empty.
    const ojson sample = call("PR_Print", {{"flag", 0}, {"flag1", 0}, {"flag2", 0}, {"tbid", 0}, {"condition", ""}});
    EXPECT_EQ(sample["msg"], "");
    EXPECT_NE(sample["datacontent"], "");
    // With tbid still 0, the condition alone picks goods 1. That makes it a real print, which
    // needs the right just taken away.
    EXPECT_NE(msg("PR_Print", {{"flag", 0}, {"flag1", 0}, {"flag2", 0}, {"tbid", 0}, {"condition", "a.goodsid=1"}}), "");
    EXPECT_EQ(text("SELECT group_concat(coalesce(printqty,0)) FROM aa_goods"), qty);
}

// Every type of label job counts what it printed, one job a product or one for all;
// a style's sample counts nothing.
TEST_F(ServerRights, EveryTypeOfLabelJobCountsWhatItPrints)
{
    // The inner query sorts by key, so the joined counts come in the order of goods 1, 2 and 3.
    // With coalesce a product never printed shows as 0; group_concat would otherwise skip it and
    // shift the others.
    const std::string counts = "SELECT group_concat(coalesce(printqty,0), '|') FROM (SELECT printqty FROM aa_goods "
                               "WHERE goodsid IN (1,2,3) ORDER BY goodsid)";
    auto print = [&](int type, int tbid, const char* condition) {
        return msg("PR_Print", {{"flag", 0}, {"flag1", type}, {"flag2", 0}, {"tbid", tbid}, {"condition", condition}});
    };
    // A common start at 0 lets the expected count follow from the number of passes alone.
    ASSERT_TRUE(exec("UPDATE aa_goods SET printqty=0 WHERE goodsid IN (1,2,3)"));
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        // Each pass prints goods 1 by its key, goods 2 and 3 by a condition, and then a sample.
        // Every product gains one per pass, so the text reads 1|1|1 after type 0, 2|2|2 after type
        // 1 and 3|3|3 after type 2. A counted sample would push a number too high.
        ASSERT_EQ(print(type, 1, ""), "");
        ASSERT_EQ(print(type, 0, " a.goodsid=2 or a.goodsid=3"), "");
        ASSERT_EQ(print(type, 0, ""), "");
        const std::string n = std::to_string(type + 1);
        EXPECT_EQ(text(counts), n + "|" + n + "|" + n);
    }
}

// With the rights-setting right 张三 sets others' rights, never his own flag or rights, nor an administrator's.
TEST_F(ServerRights, NoWayToRaiseOnesOwnRights)
{
    // These rights are granted before the counts below are taken, so own0 already includes them.
    // They also clear the ordinary module checks, which leaves the rules on his own and the
    // administrators' rows to refuse.
    for (const char* code : {"0101903", "0100304", "0100303"}) grant(code);
    const std::string flag = "SELECT gly_flag FROM aa_staff WHERE staffid=2";
    const std::string own = "SELECT count(*) FROM xt_authoritydetail WHERE staffid=2";
    const std::string admins = "SELECT count(*) FROM xt_authoritydetail WHERE staffid=1";
    const std::string own0 = text(own), admins0 = text(admins);
    // A member with rights to copy from.
    grant("0100605", 3);
    // The bodies are kept as text so that methods of different shapes fit one table. Several
    // entries reach the same key by different spellings: 2, '2' as text, and 1+1 with the columns
    // swapped. A check that compared the text of the value would let the last two through. Others
    // move a row of member 3 to him, copy rights onto himself, or set the administrator's
    // password.
    const std::string refusedOnes[][2] = {
        {"AA_Update1", update("aa_staff", "gly_flag=1", "staffid=2").dump()},
        {"AA_EditMulit", staff("2", 2, "", "gly_flag=1").dump()},
        {"AA_EditMulit", withRight(staff("2", 2, "", "name='张三'"), "0101703").dump()},
        {"AA_EditMulit", withRight(staff("2", 1, "", "name='管理员'"), "0101703").dump()},
        {"AA_Insert1", insert("xt_authoritydetail", "staffid,tablecode", "2,'0101703'").dump()},
        {"AA_Insert1", insert("xt_authoritydetail", "staffid,tablecode", "'2','0101703'").dump()},
        {"AA_Insert1", insert("xt_authoritydetail", "tablecode,staffid", "'0101703',1+1").dump()},
        {"AA_Insert1", insert("xt_authoritydetail", "staffid,tablecode", "1,'0101703'").dump()},
        {"AA_Update1", update("xt_authoritydetail", "staffid=2", "staffid=3").dump()},
        {"AA_Update1", update("xt_authoritydetail", "tablecode='0101703'", "staffid=2 and tablecode='0100102'").dump()},
        {"AA_Delete1", remove("xt_authoritydetail", "staffid in (1,2)").dump()},
        {"XT_RightCopy", ojson{{"souid", 3}, {"rowcnt", 1}, {"insertdata0", {"2"}}}.dump()},
        {"XT_LoginPWD", ojson{{"oldopid", 2}, {"newopid", 1}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", "x"}}.dump()},
    };
    for (const auto& [method, body] : refusedOnes) {
        SCOPED_TRACE(method + " " + body);
        EXPECT_NE(msg(method.c_str(), ojson::parse(body)), "");
        // All three readings are taken after each request, so a request that got through is named
        // by the trace and not found only at the end.
        EXPECT_EQ(text(flag), "0");
        EXPECT_EQ(text(own), own0);
        EXPECT_EQ(text(admins), admins0);
    }
    // Another operator's rights stay his to set.
    EXPECT_EQ(msg("XT_RightCopy", {{"souid", 3}, {"rowcnt", 1}, {"insertdata0", {"4"}}}), "");
    // The target ends up with exactly what member 3 holds, the one right granted above.
    EXPECT_EQ(text("SELECT group_concat(tablecode) FROM xt_authoritydetail WHERE staffid=4"), "0100605");
    // The administrator neither drops his own flag nor edits his own rights rows.
    EXPECT_NE(msg("AA_Update1", update("aa_staff", "gly_flag=0", "staffid=1"), 1), "");
    EXPECT_NE(msg("AA_Insert1", insert("xt_authoritydetail", "staffid,tablecode", "1,'0100102'"), 1), "");
    EXPECT_EQ(text("SELECT gly_flag FROM aa_staff WHERE staffid=1"), "1");
    EXPECT_EQ(text(admins), admins0);
}

TEST_F(ServerRights, OtherOperatorsRowsAreNotHis)
{
    // The administrator's grid layout and query memory.
    ASSERT_EQ(msg("XT_ColCfg", colCfg(2), 1), "");
    ASSERT_EQ(msg("AA_Frmquerycfg", {{"en_frmname", "Frm_AA_GoodsList"}, {"cn_frmname", "产品目录"}, {"cfgflag", 1},
                                     {"tree_id", 3}, {"box_index", 1}, {"edit_content", "T恤"}}, 1),
              "");
    // 张三 gets a query row too, so the accepted update and delete near the end have something of
    // his to work on.
    ASSERT_EQ(msg("AA_Frmquerycfg", {{"en_frmname", "Frm_AA_GoodsList"}, {"cn_frmname", "产品目录"}, {"cfgflag", 1},
                                     {"tree_id", 0}, {"box_index", 0}, {"edit_content", ""}}),
              "");
    // Even with the staff and column rights.
    for (const char* code : {"0100304", "0100305", "0101703"}) grant(code);
    // One layout row of his own, for the same grid as the administrator's. The conditions below
    // that name only the grid therefore match rows of both.
    ASSERT_EQ(msg("XT_ColCfg", colCfg(1)), "");
    const std::string admin = "SELECT idlemin || '|' || printwayid || '|' || name || '|' || coalesce(phone,'') FROM aa_staff WHERE staffid=1";
    // In SQLite joining a null gives null for the whole text. The coalesce keeps idlemin readable
    // when member 3 has no print way set.
    const std::string others = "SELECT idlemin || '|' || coalesce(printwayid,'-') FROM aa_staff WHERE staffid=3";
    const std::string layout = "SELECT count(*) || '|' || sum(m_colwidth) FROM aa_stafflvcfg WHERE staffid=1";
    const std::string memory = "SELECT group_concat(opid || ':' || edit_content) FROM xt_frmquerycfg";
    const std::string a0 = text(admin), o0 = text(others), l0 = text(layout), m0 = text(memory);
    // The three conditions name the administrator alone, him together with 张三's own row, and
    // everybody but 张三. The second one checks that a row he may change does not carry along one he
    // may not.
    const char* refusedOnes[][2] = {
        {"AA_Update1", "staffid=1"},
        {"AA_Update1", "staffid=1 or staffid=2"},
        {"AA_Update1", "staffid<>2"},
    };
    for (const auto& [method, cond] : refusedOnes) {
        SCOPED_TRACE(cond);
        EXPECT_NE(msg(method, update("aa_staff", "idlemin=99,printwayid=2", cond)), "");
    }
    // An edit of member 3 is allowed with 0100304, so the right is taken away for this one request
    // to show that even idlemin of another member needs it.
    revoke("0100304");
    EXPECT_NE(msg("AA_Update1", update("aa_staff", "idlemin=99", "staffid=3")), "");
    grant("0100304");
    EXPECT_NE(msg("AA_EditMulit", staff("2", 1, "", "phone='110'")), "");
    EXPECT_NE(msg("AA_Update1", update("aa_staff", "phone='110'", "staffid=1")), "");
    EXPECT_NE(msg("AA_Delete1", remove("aa_staff", "staffid=1")), "");
    EXPECT_NE(msg("AA_Update1", update("aa_stafflvcfg", "m_colwidth=1", "staffid=1")), "");
    EXPECT_NE(msg("AA_Update1", update("aa_stafflvcfg", "m_colwidth=1", "gridname='产品目录主项'")), "");
    // This tries to take over a row by changing its owner: the new value names 张三, but the row
    // belongs to the administrator.
    EXPECT_NE(msg("AA_Update1", update("aa_stafflvcfg", "staffid=2", "staffid=1")), "");
    EXPECT_NE(msg("AA_Delete1", remove("aa_stafflvcfg", "gridname='产品目录主项'")), "");
    EXPECT_NE(msg("AA_Insert1", insert("aa_stafflvcfg", "staffid,gridname,m_colwidth", "1,'产品目录主项',5")), "");
    EXPECT_NE(msg("AA_Update1", update("xt_frmquerycfg", "edit_content='x'", "opid=1")), "");
    EXPECT_NE(msg("AA_Update1", update("xt_frmquerycfg", "opid=2", "opid=1")), "");
    EXPECT_NE(msg("AA_Delete1", remove("xt_frmquerycfg", "1=1")), "");
    EXPECT_NE(msg("AA_Insert1", insert("xt_frmquerycfg", "opid,en_frmname,edit_content", "1,'Frm_X','x'")), "");
    EXPECT_EQ(text(admin), a0);
    EXPECT_EQ(text(others), o0);
    EXPECT_EQ(text(layout), l0);
    EXPECT_EQ(text(memory), m0);

    // His own rows stay his to change; the administrator may change anybody's.
    EXPECT_EQ(msg("AA_Update1", update("aa_stafflvcfg", "m_colwidth=7", "staffid=2")), "");
    EXPECT_EQ(msg("AA_Delete1", remove("aa_stafflvcfg", "staffid=2 and gridname='产品目录主项'")), "");
    EXPECT_EQ(msg("AA_Update1", update("xt_frmquerycfg", "edit_content='x'", "opid=2")), "");
    EXPECT_EQ(msg("AA_Delete1", remove("xt_frmquerycfg", "opid=2")), "");
    EXPECT_EQ(msg("AA_Update1", update("aa_stafflvcfg", "m_colwidth=9", "staffid=1"), 1), "");
    EXPECT_EQ(msg("AA_Update1", update("aa_staff", "idlemin=5", "staffid=3"), 1), "");
}

// The seen case: a member is given a login and deleted; everything his key held goes with
// him, and no write brings the key back, for the holder of every staff right nor for the administrator.
TEST_F(ServerRights, ADeletedOperatorsLoginGoesWithHimAndHisKeyNeverComesBack)
{
    const ojson made = call("AA_Insert1", insert("aa_staff", "tablecode,name,useflag,loginflag_p,gly_flag", "'005','赵六',0,1,0"), 1);
    ASSERT_EQ(made["msg"], "");
    const int id = made["mytbid"];
    const std::string sid = std::to_string(id);
    ASSERT_EQ(text("SELECT max(staffid) FROM aa_staff"), sid);  // the highest key: a reused one would be his
    ASSERT_EQ(msg("XT_LoginPWD", {{"oldopid", 1}, {"newopid", id}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", "old-pass"}}, 1), "");
    grant("0100902", id);
    grant("0101703", id);
    // The login is proved to work before the delete; otherwise the failing login afterwards would
    // say nothing.
    ASSERT_EQ(login(id, "old-pass")["myresult"], 0);
    ASSERT_EQ(msg("XT_ColCfg", colCfg(2), id), "");
    ASSERT_EQ(msg("AA_Frmquerycfg", {{"en_frmname", "Frm_AA_GoodsList"}, {"cn_frmname", "产品目录"}, {"cfgflag", 1},
                                     {"tree_id", 3}, {"box_index", 1}, {"edit_content", "T恤"}}, id),
              "");
    const std::string held = "SELECT (SELECT count(*) FROM srv_staffpwd WHERE staffid=" + sid + ") || '|' || "
                             "(SELECT count(*) FROM xt_authoritydetail WHERE staffid=" + sid + ") || '|' || "
                             "(SELECT count(*) FROM aa_stafflvcfg WHERE staffid=" + sid + ") || '|' || "
                             "(SELECT count(*) FROM xt_frmquerycfg WHERE opid=" + sid + ")";
    // One password, the two rights granted above, the two rows of colCfg(2) and one query row.
    // Each number above zero gives the delete something to clear in that table.
    ASSERT_EQ(text(held), "1|2|2|1");
    const ojson read{{"flag", 0}, {"tablename", "aa_unit"}, {"fldname", "*"}, {"sort", ""}, {"curpage", 1}, {"condition", ""}};
    // His session can read now, so the refusal of this same request later comes from the deletion.
    ASSERT_EQ(msg("AA_GetPackData", read, id), "");

    ASSERT_EQ(msg("AA_Delete1", remove("aa_staff", "staffid=" + sid), 1), "");
    EXPECT_EQ(text(held), "0|0|0|0");
    // His live login ended with him; his password logs in as nobody.
    EXPECT_EQ(msg("AA_GetPackData", read, id), "您还没有登陆或登陆已失效，请重新登陆！");
    EXPECT_NE(login(id, "old-pass")["myresult"], 0);

    // Every way to bring the key back, as 张三 with all staff rights and the rights right, and as the administrator.
    for (const char* code : {"0100303", "0100304", "0101903"}) grant(code);
    // The highest key is part of the probe because a moved key leaves count and names as they are.
    // Changing member 3 to the deleted key would show only there.
    const std::string staffRows = "SELECT count(*) || '|' || max(staffid) || '|' || group_concat(name) FROM aa_staff";
    const std::string rows0 = text(staffRows);
    const std::string key = "不能指定或修改主键字段：";
    struct Way {
        const char* method;
        ojson body;
        std::string refusal;  // part of the answer
    };
    // The key column is tried in other spellings: mixed case after a blank, and the SQLite names
    // rowid, _rowid_ and oid, which all mean the integer primary key. An insert refuses rowid as
    // an unknown field, while an update reports these names as ROWID. Both methods that add or
    // edit members are covered.
    const Way ways[] = {
        {"AA_Insert1", insert("aa_staff", "staffid,tablecode,name,useflag,loginflag_p,gly_flag", sid + ",'003','赵六',0,1,0"),
         key + "staffid"},
        {"AA_Insert1", insert("aa_staff", "name, StaffID", "'赵六'," + sid), key + "StaffID"},
        {"AA_Insert1", insert("aa_staff", "name,rowid", "'赵六'," + sid), "字段不存在：rowid"},
        {"AA_EditMulit", staff("1", 0, "staffid,name,tablecode", sid + ",'赵六','009'"), key + "staffid"},
        {"AA_Update1", update("aa_staff", "staffid=" + sid, "staffid=3"), key + "staffid"},
        {"AA_Update1", update("aa_staff", "name='赵六',staffid=" + sid, "staffid=3"), key + "staffid"},
        {"AA_Update1", update("aa_staff", "_rowid_=" + sid, "staffid=3"), key + "ROWID"},
        {"AA_EditMulit", staff("2", 3, "", "staffid=" + sid), key + "staffid"},
        {"AA_EditMulit", staff("2", 3, "", "oid=" + sid), key + "ROWID"},
    };
    for (int opid : {2, 1})
        for (const Way& w : ways) {
            SCOPED_TRACE(std::to_string(opid) + " " + w.method + " " + w.body.dump());
            const std::string answer = msg(w.method, w.body, opid);
            // Only part of the answer is compared, so text before or after it does not matter. The
            // wording still counts: a refusal for want of a right would not contain it and would
            // fail here.
            EXPECT_NE(answer.find(w.refusal), std::string::npos) << answer;
            EXPECT_EQ(text(staffRows), rows0);
        }
    EXPECT_EQ(text("SELECT count(*) FROM aa_staff WHERE staffid=" + sid), "0");
    EXPECT_NE(login(id, "old-pass")["myresult"], 0);

    // A new member gets a key nobody had: nothing the deleted one left can attach to him.
    const ojson next = call("AA_EditMulit", staff("1", 0, "name,useflag,loginflag_p,tablecode", "'孙七',0,1,'007'"), 1);
    ASSERT_EQ(next["msg"], "");
    // The deleted member had the highest key, so numbering by the highest row present would hand
    // it out again: with id 9 gone, the next would be 9. The expected 10 also shows that the
    // refused inserts used up no number. This method returns the key as text.
    EXPECT_EQ(next["tbid"], std::to_string(id + 1));
    // The old password is tried on the new key. The answer that no password is set shows that none
    // was passed on, which a plain failed login would leave open.
    EXPECT_EQ(login(id + 1, "old-pass")["msg"], "尚未设置登陆密码，请联系管理员重置密码！");
    EXPECT_EQ(text(held), "0|0|0|0");
}

// What an older server left under the key of a deleted member goes when the data
// folder is opened by this one; the members' own rows stay.
TEST_F(ServerRights, AnOlderServersLeftoversOfDeletedMembersGoAtUpgrade)
{
    // Written straight into the database, since the server's own methods would not leave such
    // rows. Key 77 stands for a deleted member and key 2 for a present one. Removing the step's
    // row from srv_schema makes the server treat the step as not yet done, so it runs at the next
    // opening.
    ASSERT_TRUE(exec("INSERT INTO srv_staffpwd (staffid, pwdhash) VALUES (77, 'x');"
                     "INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (77, '0100102');"
                     "INSERT INTO aa_stafflvcfg (staffid, gridname) VALUES (77, 'g'), (2, 'g');"
                     "INSERT INTO xt_frmquerycfg (opid, en_frmname) VALUES (77, 'f'), (2, 'f');"
                     "DELETE FROM srv_schema WHERE step = '170-organisation-member-keys.sql';"));
    const std::string left = "SELECT (SELECT count(*) FROM srv_staffpwd WHERE staffid=77) + "
                             "(SELECT count(*) FROM xt_authoritydetail WHERE staffid=77) + "
                             "(SELECT count(*) FROM aa_stafflvcfg WHERE staffid=77) + "
                             "(SELECT count(*) FROM xt_frmquerycfg WHERE opid=77)";
    const std::string kept = "SELECT (SELECT count(*) FROM srv_staffpwd WHERE staffid<>77) || '|' || (SELECT count(*) FROM "
                             "xt_authoritydetail WHERE staffid=2) || '|' || (SELECT count(*) FROM aa_stafflvcfg WHERE staffid=2)"
                             " || '|' || (SELECT count(*) FROM xt_frmquerycfg WHERE opid=2)";
    // Four planted rows, one in each table. Without this check a failed insert would pass for a
    // clean-up.
    ASSERT_EQ(text(left), "4");
    const std::string kept0 = text(kept);
    // Opening the data folder again is what runs the step; nothing is deleted by a request here.
    open();
    EXPECT_EQ(text(left), "0");
    EXPECT_EQ(text(kept), kept0);
}

// No write method lets anybody name or change the key of any table the generic methods
// write (the administrator holds every right, so only the key rule refuses), and keys
// are numbered without reuse.
TEST_F(ServerRights, KeysAreTheServersInEveryWritableTable)
{
    // The fields and values are a row the server accepts as it stands. A table newly opened to the
    // generic methods needs its entry here, with the columns its insert requires.
    struct Table {
        const char* name;
        const char* key;
        const char* fields;  // of a row the administrator may add
        const char* values;
    } tables[] = {
        {"aa_texture", "textureid", "name", "'K'"},       {"aa_parea", "pareaid", "name", "'K'"},
        {"aa_unit", "unitid", "name", "'K'"},             {"aa_brand", "brandid", "name", "'K'"},
        {"aa_color", "colorid", "name", "'K'"},           {"aa_grade", "gradeid", "name", "'K'"},
        {"aa_size", "sizeid", "name", "'K'"},             {"aa_ingredient", "ingredientid", "name", "'K'"},
        {"aa_standard", "standardid", "name", "'K'"},     {"aa_store", "storeid", "name", "'K'"},
        {"aa_printway", "printwayid", "name", "'K'"},     {"aa_department", "departmentid", "name", "'K'"},
        {"aa_staff", "staffid", "name", "'K'"},
        {"aa_companytype", "companytypeid", "name,tablecode,parentid,levelcode", "'K','K9',-1,'99'"},
        {"aa_company", "companyid", "name", "'K'"},
        {"aa_goodstype", "goodstypeid", "name,tablecode,parentid,levelcode", "'K','K9',-1,'99'"},
        {"aa_goods", "goodsid", "name", "'K'"},
        {"oa_note", "noteid", "title,opid,updateopid", "'K',1,1"},
        {"oa_callboard", "callboardid", "title,opid,updateopid", "'K',1,1"},
        {"xt_authoritydetail", "authoritydetailid", "staffid,tablecode", "3,'0100102'"},
        {"aa_stafflvcfg", "stafflvcfgid", "staffid,gridname,m_colwidth", "1,'K',5"},
        {"xt_accountset", "accountsetid", "cfgkey,cfgvalues", "'k','v'"},
        {"xt_billconfig", "billconfigid", "billid,billtype", "9,'K'"},
    };
    const std::string refused = "操作被阻止！不能指定或修改主键字段：";
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        const std::string key = t.key, table = t.name;
        // The plain insert has to succeed first. It shows that table, fields and values are
        // acceptable, so the refusal of the same insert with a key added can come from the key
        // alone.
        const ojson added = call("AA_Insert1", insert(t.name, t.fields, t.values), 1);
        ASSERT_EQ(added["msg"], "");
        const std::string id = std::to_string(added["mytbid"].get<long long>());
        const std::string rows = "SELECT count(*) || '|' || max(" + key + ") FROM " + table;
        const std::string rows0 = text(rows);
        EXPECT_EQ(msg("AA_Insert1", insert(t.name, key + "," + t.fields, "999999," + std::string(t.values)), 1), refused + key);
        // The key is set to a constant, to an expression on itself, and through SQLite's own name
        // for it. The last is reported under ROWID and not under the column's name, so the loop
        // looks only for the common beginning of the answer.
        for (const std::string& set : {key + "=999999", key + "=" + key + "+1", std::string("rowid=999999")}) {
            const std::string answer = msg("AA_Update1", update(t.name, set, key + "=" + id), 1);
            EXPECT_NE(answer.find(refused), std::string::npos) << set << ": " << answer;
        }
        EXPECT_EQ(text(rows), rows0);
        EXPECT_EQ(text("SELECT count(*) FROM " + table + " WHERE " + key + "=" + id), "1");
        // Keys are never reused: the numbering remembers the highest key ever given.
        EXPECT_NE(text("SELECT sql FROM sqlite_master WHERE name='" + table + "'").find("AUTOINCREMENT"), std::string::npos);
    }
    // The settings in one request: the same for their inserts and edits.
    const std::string setting = "SELECT count(*) || '|' || max(accountsetid) FROM xt_accountset";
    const std::string setting0 = text(setting);
    const std::string first = text("SELECT min(accountsetid) FROM xt_accountset");
    EXPECT_EQ(msg("AA_EditBill", settings("xt_accountset", "insert", {"accountsetid,cfgkey,cfgvalues", "999999,'k2','v'"}), 1),
              refused + "accountsetid");
    // An edit item is a set list followed by the condition of its row. An existing key is used so
    // that a row not found cannot be the reason for the refusal.
    EXPECT_NE(msg("AA_EditBill", settings("xt_accountset", "edit", {"accountsetid=999999", "accountsetid=" + first}), 1)
                  .find(refused + "accountsetid"),
              std::string::npos);
    EXPECT_EQ(text(setting), setting0);
}

// A new member is checked as the change of a blank one: his login flags need an
// administrator, his administrator flag the rights right, by either method that adds him.
TEST_F(ServerRights, ANewMemberIsCheckedAsAChangeIs)
{
    // 张三 may add members throughout. What varies is whether he also holds the right to set rights,
    // and which flags the new row carries.
    grant("0100303");
    struct Case {
        const char* fields;  // besides the name
        const char* values;
        bool rightsRight;    // 张三 also holds 0101903
        // Login flags are refused even with 0101903, as they need the administrator. The
        // administrator flag needs 0101903 and passes with it, unless a login comes along in the
        // same row. Writing 1 as text changes nothing. The last two cases carry flags that give no
        // access and are stored without 0101903.
        bool stored;
    } cases[] = {
        {"useflag,loginflag_p", "0,1", true, false},
        {"loginflag_m", "1", true, false},
        {"gly_flag", "1", false, false},
        {"gly_flag", "'1'", false, false},
        {"gly_flag,loginflag_p", "1,1", true, false},
        {"gly_flag", "1", true, true},   // as on an update: the flag without a login
        {"useflag", "1", false, true},   // has left, never logged in
        {"loginflag_p", "0", false, true},
    };
    int n = 0;
    for (const char* method : {"AA_Insert1", "AA_EditMulit"})
        for (const Case& c : cases) {
            // The counter runs on across both methods, giving 16 different names, so the count by
            // name below can only be 0 or 1.
            const std::string name = "新员工" + std::to_string(++n);
            SCOPED_TRACE(std::string(method) + " " + c.fields + " " + c.values);
            if (c.rightsRight) grant("0101903");
            const std::string fields = std::string("name,") + c.fields, values = "'" + name + "'," + c.values;
            const std::string answer = msg(method, std::string(method) == "AA_Insert1" ? insert("aa_staff", fields, values)
                                                                                       : staff("1", 0, fields, values));
            EXPECT_EQ(answer.empty(), c.stored) << answer;
            // The refused cases fall into two kinds that rightsRight tells apart: with the right
            // only a login flag is left to object to, without it the administrator flag is the
            // field he may not set.
            if (!c.stored)
                EXPECT_EQ(answer, c.rightsRight ? "操作被阻止！设置新员工的登陆权限需要管理员权限！" : "您没有权限修改字段：gly_flag");
            EXPECT_EQ(text("SELECT count(*) FROM aa_staff WHERE name='" + name + "'"), c.stored ? "1" : "0");
            // The next case must start without the right; the cases that expect the gly_flag
            // refusal depend on it.
            if (c.rightsRight) revoke("0101903");
        }
    // The administrator gives a new member his login.
    EXPECT_EQ(msg("AA_Insert1", insert("aa_staff", "name,useflag,loginflag_p,loginflag_m", "'B1',0,1,1"), 1), "");
    EXPECT_EQ(msg("AA_EditMulit", staff("1", 0, "name,loginflag_p,gly_flag", "'B2',1,1"), 1), "");
    EXPECT_EQ(text("SELECT count(*) FROM aa_staff WHERE name IN ('B1','B2')"), "2");
}

// 我的设置 as 张三 with exactly his demo rights: his own row, no staff right needed.
TEST_F(ServerRights, OwnSettingsNeedNoStaffRight)
{
    EXPECT_EQ(msg("AA_Update1", update("aa_staff", "idlemin=15,printwayid=2", "staffid=2")), "");
    EXPECT_EQ(text("SELECT idlemin || '|' || printwayid FROM aa_staff WHERE staffid=2"), "15|2");
    // Null clears the print way again, shown as a dash by the next query. Both settings accept a
    // second change.
    EXPECT_EQ(msg("AA_Update1", update("aa_staff", "idlemin=20,printwayid=null", "staffid=2")), "");
    EXPECT_EQ(text("SELECT idlemin || '|' || coalesce(printwayid,'-') FROM aa_staff WHERE staffid=2"), "20|-");
    // Anything else of his own row is the staff editor's.
    EXPECT_NE(msg("AA_Update1", update("aa_staff", "idlemin=1,name='张三丰'", "staffid=2")), "");
    EXPECT_EQ(text("SELECT name || '|' || idlemin FROM aa_staff WHERE staffid=2"), "张三|20");
}

// Compared in full by the tests below, for a session that has ended and for a waiting write whose
// operator may no longer log in.
constexpr const char* kNoLogin = "您还没有登陆或登陆已失效，请重新登陆！";

// A condition whose rows differ from one reading to the next (random(), a sub-select
// of the table written) is read once inside the write: the rows checked are the rows
// written. 张三 holds the staff and the column rights; the coin is tossed often
// enough that a split reading would have let one of these through.
TEST_F(ServerRights, AWriteChangesOnlyTheRowsItsChecksSaw)
{
    // This member has a PC login, so 张三 may not delete him even with the staff delete right
    // granted in the next line. That makes the first road one that must be refused whenever the
    // condition matches.
    const std::string v = std::to_string(member("005"));
    for (const char* code : {"0100303", "0100304", "0100305", "0101703"}) grant(code);
    ASSERT_EQ(msg("XT_ColCfg", colCfg(2), 1), "");
    ASSERT_EQ(msg("AA_Frmquerycfg", {{"en_frmname", "Frm_AA_GoodsList"}, {"cn_frmname", "产品目录"}, {"cfgflag", 1},
                                     {"tree_id", 3}, {"box_index", 1}, {"edit_content", "T恤"}}, 1),
              "");
    // SQLite works out random() anew for each row it tests, so this lets a row through about half
    // the time. If check and write each read the condition, the check would miss the row and the
    // write would hit it in about one try of four. Forty tries would then all pass by luck about
    // once in a hundred thousand runs.
    const std::string coin = " and abs(random())%2=0";
    const struct {
        const char* method;
        ojson body;
        std::string probe;  // what it must not change
    } roads[] = {
        {"AA_Delete1", remove("aa_staff", "staffid=" + v + coin), "SELECT count(*) FROM aa_staff WHERE staffid=" + v},
        {"AA_Update1", update("aa_staff", "phone='13911112222'", "staffid=1" + coin), "SELECT phone FROM aa_staff WHERE staffid=1"},
        {"AA_Update1", update("aa_staff", "loginflag_p=1", "staffid=3" + coin), "SELECT loginflag_p FROM aa_staff WHERE staffid=3"},
        {"AA_Update1", update("aa_stafflvcfg", "m_colwidth=1", "staffid=1" + coin),
         "SELECT group_concat(m_colwidth) FROM aa_stafflvcfg WHERE staffid=1"},
        {"AA_Delete1", remove("xt_frmquerycfg", "opid=1" + coin), "SELECT count(*) FROM xt_frmquerycfg WHERE opid=1"},
    };
    const std::string nothing = "要修改的记录不存在或已被删除！";
    for (const auto& r : roads) {
        SCOPED_TRACE(std::string(r.method) + " " + r.body.dump());
        const std::string before = text(r.probe);
        int refused = 0;
        for (int i = 0; i < 40; ++i) {
            const std::string answer = msg(r.method, r.body);
            // An empty answer or the one for no matching record means that the coin kept the row
            // out. Anything else is a real refusal, and at least one is needed below to show that
            // the rule was met at all.
            if (!answer.empty() && answer != nothing) ++refused;
            ASSERT_EQ(text(r.probe), before) << "try " << i << ": " << answer;
        }
        EXPECT_GT(refused, 0);
    }
}

// The administrator's delete of members: what each member's key holds goes with exactly the
// members the delete removes, however its condition reads the tables it changes.
TEST_F(ServerRights, AMembersLoginAndSettingsGoWithExactlyTheMembersDeleted)
{
    // Rows whose member no longer exists, counted in each of the four tables. Four zeros show that
    // nothing was left behind, though not that a kept member lost nothing; settled checks that
    // apart.
    const std::string orphans =
        "SELECT (SELECT count(*) FROM srv_staffpwd WHERE staffid NOT IN (SELECT staffid FROM aa_staff)) || '|' || "
        "(SELECT count(*) FROM xt_authoritydetail WHERE staffid NOT IN (SELECT staffid FROM aa_staff)) || '|' || "
        "(SELECT count(*) FROM aa_stafflvcfg WHERE staffid NOT IN (SELECT staffid FROM aa_staff)) || '|' || "
        "(SELECT count(*) FROM xt_frmquerycfg WHERE opid NOT IN (SELECT staffid FROM aa_staff))";
    int serial = 10;
    // Each call adds two members who hold one thing in every table the delete must clear, and two
    // rights. Their sessions are opened here too, so that a later read tells a login that was
    // ended from one that goes on.
    auto pair = [&] {
        std::vector<int> ids;
        for (int k = 0; k < 2; ++k) {
            const int id = member(std::to_string(++serial), {"0100102", "0100902"});
            const std::string sid = std::to_string(id);
            EXPECT_EQ(msg("XT_LoginPWD", {{"oldopid", 1}, {"newopid", id}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", "pw"}}, 1), "");
            EXPECT_TRUE(exec("INSERT INTO aa_stafflvcfg (staffid, gridname) VALUES (" + sid + ", 'g');"
                             "INSERT INTO xt_frmquerycfg (opid, en_frmname) VALUES (" + sid + ", 'f');"));
            session(id);
            ids.push_back(id);
        }
        return ids;
    };
    const ojson read{{"flag", 0}, {"tablename", "aa_unit"}, {"fldname", "*"}, {"sort", ""}, {"curpage", 1}, {"condition", ""}};
    // Gone wholly (row, login, settings, one log row) or kept wholly, each member.
    auto settled = [&](const std::vector<int>& ids) {
        EXPECT_EQ(text(orphans), "0|0|0|0");
        for (int id : ids) {
            const std::string sid = std::to_string(id);
            const bool kept = scalar("SELECT count(*) FROM aa_staff WHERE staffid=" + sid) == 1;
            SCOPED_TRACE(sid + (kept ? " kept" : " deleted"));
            // The log must agree with the table: one deletion entry for a deleted member, none for
            // a kept one.
            EXPECT_EQ(scalar("SELECT count(*) FROM xt_log WHERE logflag=3 AND billid=" + sid + " AND opcontent LIKE '删除员工%'"),
                      kept ? 0 : 1);
            EXPECT_EQ(msg("AA_GetPackData", read, id), kept ? "" : kNoLogin);
            if (kept) {
                // Exactly the two rights given by pair: a kept member must not lose his because
                // his row was looked at.
                EXPECT_EQ(scalar("SELECT count(*) FROM xt_authoritydetail WHERE staffid=" + sid), 2);
            }
        }
    };

    // The condition as it stands when the delete begins names A alone: B stays, with everything of his.
    std::vector<int> ab = pair();
    const std::string a = std::to_string(ab[0]), b = std::to_string(ab[1]);
    // While A still has rights the second half is false and only A matches. If his rights were
    // deleted first and the condition read again for the staff rows, the not exists would turn
    // true and B would go as well.
    ASSERT_EQ(msg("AA_Delete1", remove("aa_staff", "staffid=" + a + " or (staffid=" + b +
                                                       " and not exists(select 1 from xt_authoritydetail where staffid=" + a + "))"),
                  1),
              "");
    EXPECT_EQ(scalar("SELECT count(*) FROM aa_staff WHERE staffid=" + b), 1);
    settled(ab);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ab = pair();
        // The coin falls for each member apart, so both, either or none may go. The answer must be
        // empty in each of these cases, as deleting no row is not an error here.
        ASSERT_EQ(msg("AA_Delete1", remove("aa_staff", "staffid in (" + std::to_string(ab[0]) + "," + std::to_string(ab[1]) +
                                                           ") and abs(random())%2=0"),
                      1),
                  "");
        settled(ab);
    }
}

// Holds the writes of one operator before they wait for their turn, until released.
struct WriteGate {
    // The mutex guards all the fields below, which the writing thread and the test both use. One
    // condition variable serves both directions: the writer reports that it waits, and the test
    // reports that it may go on.
    std::mutex m;
    std::condition_variable cv;
    int opid = 0;
    bool waiting = false, open = false;
    void pass(int who)
    {
        std::unique_lock l(m);
        // Other operators go straight through, so the test can send its change while one operator
        // is held. Once the gate is open the held operator passes too, which also covers a write
        // that arrives after release.
        if (who != opid || open) return;
        waiting = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    bool reached()
    {
        std::unique_lock l(m);
        // The time limit turns a write that never gets to the gate, perhaps because it was refused
        // earlier, into a failed check instead of a test that hangs.
        return cv.wait_for(l, std::chrono::seconds(60), [&] { return waiting; });
    }
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void hold(int who)
    {
        // Sets the gate for the next case, so it has to be called before the writing thread starts
        // and after the previous one has been joined. Closing it again under a waiting writer
        // would keep him there.
        std::lock_guard l(m);
        opid = who;
        waiting = open = false;
    }
};

// A write that passed its checks and then waits for its turn stores nothing when, before
// that turn, its operator is deleted, leaves, loses his login or the right, or logs out.
TEST_F(ServerRights, AWriteWaitingForItsTurnIsRefusedWhenItsOperatorMayNoLongerWrite)
{
    WriteGate gate;
    // The hook is set before open(), because the options are read when the server starts. It runs
    // on the thread that handles the request, so blocking in the gate holds up that write and
    // leaves the test's thread free.
    adjust = [&](vrnsrv::Options& o) { o.beforeWriteTurn = [&](const QString&, int opid) { gate.pass(opid); }; };
    open();
    const struct {
        const char* what;
        std::function<std::string(int)> change;  // as the administrator, or as the operator himself
        std::string answer;
    } cases[] = {
        {"deleted", [&](int id) { return msg("AA_Delete1", remove("aa_staff", "staffid=" + std::to_string(id)), 1); }, kNoLogin},
        {"left", [&](int id) { return msg("AA_Update1", update("aa_staff", "useflag=1", "staffid=" + std::to_string(id)), 1); },
         kNoLogin},
        {"no PC login",
         [&](int id) { return msg("AA_Update1", update("aa_staff", "loginflag_p=0", "staffid=" + std::to_string(id)), 1); }, kNoLogin},
        {"logged out",
         [&](int id) {
             // The guid has to be the one his session was opened with, and status -1 ends that
             // login. The answer of the logout is not looked at, so an empty text is returned to
             // fit the other changes.
             const ojson out{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{in-process-1-" + std::to_string(id) + "}"},
                             {"loginstatus", "-1"}, {"oldopid", id}, {"newopid", id}, {"pwd", ""}, {"loginclt", ""}, {"loginmachine", ""}};
             server->call("XT_LoginUser", QByteArray::fromStdString(out.dump()), session(id));
             return std::string();
         },
         kNoLogin},
        {"right withdrawn",
         [&](int id) {
             return msg("AA_Delete1", remove("xt_authoritydetail", "staffid=" + std::to_string(id) + " and tablecode='0100103'"), 1);
         },
         "操作被阻止！您的权限已被修改，请重新登陆！"},
    };
    int serial = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = member(std::to_string(++serial), {"0100103"});
        const std::string sid = std::to_string(id);
        // Both sessions are taken before the gate closes and before a second thread runs.
        session(id);
        session(1);
        gate.hold(id);
        // A stored write answers with an empty text, so the starting value must be something else:
        // a thread that set nothing would otherwise look like success.
        std::string answer = "<none>";
        std::thread writer([&] { answer = msg("AA_Insert1", insert("aa_unit", "name,namecode", "'待写" + sid + "','D'"), id); });
        // The change may only be made once the write stands at the gate. Made earlier, it would
        // meet the first checks and the check at the turn would go untested.
        ASSERT_TRUE(gate.reached());
        EXPECT_EQ(c.change(id), "");
        gate.release();
        // The answer is written by the other thread, so it may be read only after the join.
        writer.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(scalar("SELECT count(*) FROM aa_unit WHERE name='待写" + sid + "'"), 0);
        // No trace of the refused write may stay in the log either.
        EXPECT_EQ(scalar("SELECT count(*) FROM xt_log WHERE opid=" + sid), 0);
    }
}

// What a write checks of the rows it names by key is read in its own turn: a change
// made while it waits for that turn is what it is checked against.
TEST_F(ServerRights, AWriteChecksTheRowsItNamesAsItsTurnFindsThem)
{
    WriteGate gate;
    adjust = [&](vrnsrv::Options& o) { o.beforeWriteTurn = [&](const QString&, int opid) { gate.pass(opid); }; };
    open();
    for (const char* code : {"0101903", "0100305", "0101004"}) grant(code);
    session(1);
    session(2);
    auto id = [](int n) { return std::to_string(n); };
    // Each case uses up its own members: m1 is deleted, m2 promoted, and source has a right worth
    // copying to target. Member m6 is added without a PC login because 张三 deletes him, and with a
    // login he would be refused.
    const int m1 = member("71"), m2 = member("72"), source = member("74", {"0100605"}), target = member("75"),
              m6 = member("76", {}, false);
    auto promote = [&](int m) { return msg("AA_Update1", update("aa_staff", "gly_flag=1", "staffid=" + id(m)), 1); };
    const struct {
        const char* what;
        // The change must come from the other operator, since the gate holds up every write of
        // this one. So the administrator's password write waits while 张三 deletes the member, and
        // in the other cases it is the reverse.
        int holder;  // whose write waits
        const char* method;
        ojson body;
        std::function<std::string()> change;
        std::string probe;
    } cases[] = {
        {"a rights row of a member deleted meanwhile", 2, "AA_Insert1",
         insert("xt_authoritydetail", "staffid,tablecode", id(m1) + ",'0100102'"),
         [&] { return msg("AA_Delete1", remove("aa_staff", "staffid=" + id(m1)), 1); },
         "SELECT count(*) FROM xt_authoritydetail WHERE staffid=" + id(m1)},
        {"a rights row of a member made an administrator meanwhile", 2, "AA_Insert1",
         insert("xt_authoritydetail", "staffid,tablecode", id(m2) + ",'0100102'"), [&] { return promote(m2); },
         "SELECT count(*) FROM xt_authoritydetail WHERE staffid=" + id(m2)},
        {"a rights copy from a member made an administrator meanwhile", 2, "XT_RightCopy",
         {{"souid", source}, {"rowcnt", 1}, {"insertdata0", {id(target)}}}, [&] { return promote(source); },
         "SELECT count(*) FROM xt_authoritydetail WHERE staffid=" + id(target)},
        {"a password of a member deleted meanwhile", 1, "XT_LoginPWD",
         {{"oldopid", 1}, {"newopid", m6}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", "pw"}},
         [&] { return msg("AA_Delete1", remove("aa_staff", "staffid=" + id(m6)), 2); },
         "SELECT count(*) FROM srv_staffpwd WHERE staffid=" + id(m6)},
        {"a picture record made confidential meanwhile", 2, "AA_PostFile",
         {{"editflag", 1}, {"tbid", 1}, {"filename", ""}, {"fldcontent", "defaultflag=1,bm=0,username='x.jpg',remark='改过'"}},
         [&] {
             return msg("AA_PostFile", {{"editflag", 1}, {"tbid", 1}, {"filename", ""},
                                        {"fldcontent", "defaultflag=1,bm=-1,username='x.jpg',remark='机密'"}}, 1);
         },
         "SELECT bm || '|' || remark FROM aa_picfile WHERE picfileid=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gate.hold(c.holder);
        std::string answer = "<none>";
        std::thread writer([&] { answer = msg(c.method, c.body, c.holder); });
        ASSERT_TRUE(gate.reached());
        EXPECT_EQ(c.change(), "");
        // The probe is read after the change, which may itself alter it: the picture goes to bm -1
        // with the remark 机密. Reading it earlier would blame the waiting write for that
        // difference.
        const std::string changed = text(c.probe);
        gate.release();
        writer.join();
        // The refusals differ from case to case, so any text will do; the probe decides whether
        // something was stored.
        EXPECT_NE(answer, "");
        EXPECT_EQ(text(c.probe), changed);
    }
}

// An operator inserting from eight threads is deleted meanwhile: every insert he stores
// comes before the deletion, in the order the log records them.
TEST_F(ServerRights, InsertsRacingTheirOperatorsDeletionStopAtIt)
{
    session(1);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int id = member(std::to_string(40 + round), {"0100103"});
        const std::string sid = std::to_string(id), tag = "并发" + std::to_string(round) + "-";
        session(id);
        // Counts the inserts answered as stored, across all eight threads, to be compared with the
        // rows found at the end.
        std::atomic<int> acked{0};
        std::vector<std::thread> threads;
        // Each thread writes until it is refused (his login ended, or his rights went first).
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int k = 0; k < 5000; ++k) {
                    const std::string name = tag + std::to_string(t) + "-" + std::to_string(k);
                    if (!msg("AA_Insert1", insert("aa_unit", "name,namecode", "'" + name + "','B'"), id).empty()) return;
                    ++acked;
                }
            });
        // The delete waits for 40 stored inserts so that it falls among writes under way and not
        // before the first. The limit keeps the wait from going on for ever when inserts are
        // refused from the start.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (acked < 40 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        ASSERT_EQ(msg("AA_Delete1", remove("aa_staff", "staffid=" + sid), 1), "");
        // With every thread ended, no insert can still be on its way when the log and the rows are
        // counted.
        for (auto& th : threads) th.join();
        const long long cut = scalar("SELECT logid FROM xt_log WHERE logflag=3 AND billid=" + sid + " AND opcontent LIKE '删除员工%'");
        ASSERT_GT(cut, 0);
        // Log numbers show the order in which the writes took effect. His last entry must be below
        // that of his deletion, and the coalesce gives 0 if he has none.
        EXPECT_LT(scalar("SELECT coalesce(max(logid),0) FROM xt_log WHERE opid=" + sid), cut);
        // Checked both ways at once: fewer rows would mean that an acknowledged insert was lost,
        // more rows that a refused one was stored after all.
        EXPECT_EQ(scalar("SELECT count(*) FROM aa_unit WHERE name LIKE '" + tag + "%'"), acked.load());
    }
}

} // namespace
