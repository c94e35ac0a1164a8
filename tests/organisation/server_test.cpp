// The stand-in server's organisation methods in process: category trees, the
// staff record with its rights, the rights copy, and the deletes it refuses.
#include "vrnsrv.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using ojson = nlohmann::ordered_json;

namespace {

// Calls the server's methods in process with JSON bodies and checks both the reply and the stored
// rows. SetUp opens a fresh data directory and two sessions, the administrator's and operator 2's,
// then a second, read-only connection to the account database. Static builders assemble the long
// request bodies, call() adds the login fields and unwraps the reply, and text() and count() read
// the tables past the server. An empty msg means success, so a refusal is tested by its message
// and usually by the rows it left alone.
class OrgServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        vrnsrv::Options o;
        o.dataDir = dir.path();
        o.fastHash = true;
        o.adminPassword = QStringLiteral("adm");
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        // The data must be opened first: it creates the account database, which the connection
        // below opens read-only and so could not create.
        ASSERT_TRUE(server->openData(&err)) << err.toStdString();
        admin = server->openSession(1, 1);
        op = server->openSession(1, 2);
        ASSERT_EQ(sqlite3_open_v2(QDir(dir.path()).filePath("account_1.db").toUtf8().constData(), &db,
                                  SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(db); }

    // Element 0 of the reply of method, called as operator opid with that operator's session.
    ojson call(const char* method, ojson body, int opid = 1)
    {
        // The body is merged over these defaults, so a field given by the test wins. Operators 1
        // and 2 use the sessions from SetUp; any other id gets a new session for each call.
        ojson b{{"loginflag", "0"}, {"accountid", 1}, {"opid", opid}};
        b.update(body);
        const QByteArray reply = server->call(QString::fromLatin1(method), QByteArray::fromStdString(b.dump()),
                                              opid == 1 ? admin : opid == 2 ? op : server->openSession(1, opid));
        const ojson r = ojson::parse(reply.toStdString());
        // The reply is an object whose first member holds an array. The member's name is not
        // looked at, only element 0 of its value.
        return r.begin().value()[0];
    }
    std::string msg(const char* method, ojson body, int opid = 1) { return call(method, std::move(body), opid)["msg"]; }

    std::string text(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        std::string v = "<none>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_type(st, 0) == SQLITE_NULL ? "<null>" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return v;
    }
    long long count(const std::string& sql) { return std::stoll(text("SELECT count(*) FROM " + sql)); }

    // Any table but aa_goodstype gets the customer category key, including the aa_staff body that
    // must be refused. The name is put between SQL quotes as it is, and a quote in tbcode has to
    // arrive already doubled: A''1 is stored as A'1.
    static ojson treeAdd(const char* table, int parent, const char* name, const char* tbcode)
    {
        const std::string key = std::string(table) == "aa_goodstype" ? "goodstypeid" : "companytypeid";
        return {{"treeflag", "0"}, {"tbname", table}, {"fldcontent", std::string("'") + name + "','X'," + std::to_string(parent)},
                {"condition", "tablecode='vrn2020'"}, {"keyid", key}, {"parentid", parent}, {"tbcode", tbcode}};
    }
    // Changes one customer category. fld is a ready SET list such as name='经销',tablecode='01', and
    // checkfld is the client's own statement about the code, which the server must not rely on.
    static ojson treeUpdate(int id, const std::string& fld, const char* checkfld = "'vrn2020'")
    {
        return {{"treeflag", "1"}, {"updateflag", "0"}, {"tbname", "aa_companytype"}, {"fldcontent", fld},
                {"checkfld", checkfld}, {"keyid", "companytypeid"}, {"tbid", id}, {"parentid", -1}};
    }
    // With billflag 1 the tests name tablecode last in fldname but give no value for it, and the
    // server supplies the number. With billflag 0 the code stands in fldcontent and is repeated in
    // code for the duplicate check.
    static ojson staffInsert(const std::string& fldname, const std::string& fldcontent, int billflag,
                             const std::string& code = "")
    {
        return {{"updateflag", "1"}, {"tbcnt", 1}, {"tbname", "aa_staff"}, {"fldname", fldname},
                {"fldcontent", fldcontent}, {"condition", "tablecode='" + code + "'"}, {"repeat", "员工编号"},
                {"tbid", "staffid"}, {"checkid", "tablecode='" + code + "'"}, {"checkfld", ""}, {"m_tbid", 0},
                {"billflag", billflag}, {"billid", "3"}, {"referbillid", "0"}, {"detailtbname0", "xt_authoritydetail"},
                {"insertcnt0", 0}, {"editcnt0", 0}, {"delcnt0", 0}};
    }
    // The condition and checkid both pick the member by id. The counts of right rows start at 0;
    // grant() raises the insert count, and the delete entries are filled in by the test.
    static ojson staffUpdate(int id, const std::string& fld)
    {
        const std::string self = "staffid=" + std::to_string(id);
        return {{"updateflag", "2"}, {"tbcnt", 1}, {"tbname", "aa_staff"}, {"fldname", ""}, {"fldcontent", fld},
                {"condition", self}, {"repeat", "员工编号"}, {"tbid", "staffid"}, {"checkid", self},
                {"checkfld", "staffid<0"}, {"m_tbid", id}, {"billflag", 0}, {"billid", "3"}, {"referbillid", "0"},
                {"detailtbname0", "xt_authoritydetail"}, {"insertcnt0", 0}, {"editcnt0", 0}, {"delcnt0", 0}};
    }
    // Appends right rows after those already in the body and then raises insertcnt0, so calls add
    // up: two codes on a new body become insertdata0 and insertdata1 with a count of 2. The body
    // must already hold insertcnt0, as the two staff builders provide. Codes are quoted without
    // escaping, which lets a test send a malformed one unchanged.
    static void grant(ojson& b, std::initializer_list<const char*> codes)
    {
        int k = b["insertcnt0"].get<int>();
        for (const char* c : codes)
            b["insertdata" + std::to_string(k++)] = {"tablecode", std::string("'") + c + "'", "authoritydetailid=0", "",
                                                      "authoritydetailid"};
        b["insertcnt0"] = k;
    }

    // Declared before the server so that it is destroyed after it: the directory is removed once
    // the server has gone.
    QTemporaryDir dir;
    std::unique_ptr<vrnsrv::Server> server;
    QByteArray admin, op;
    sqlite3* db = nullptr;
};

TEST_F(OrgServer, TreeAddNumbersCodesAndKeepsLevelCodesFixedWidth)
{
    // Customer categories 01 and 02 exist.
    EXPECT_EQ(msg("AA_Tree1", treeAdd("aa_companytype", -1, "批发", "")), "");
    EXPECT_EQ(text("SELECT tablecode || '|' || levelcode FROM aa_companytype WHERE name='批发'"), "03|03");
    // The level code is the parent's 01 plus two digits of its own, 0101, whatever code was typed.
    EXPECT_EQ(msg("AA_Tree1", treeAdd("aa_companytype", 1, "华东", "A''1")), "");
    EXPECT_EQ(text("SELECT tablecode || '|' || levelcode || '|' || parentid FROM aa_companytype WHERE name='华东'"),
              "A'1|0101|1");
    // The typed A'1 does not count as a number, so the first generated code under 01 is 0101. The
    // level code does count that sibling and moves on to 0102.
    EXPECT_EQ(msg("AA_Tree1", treeAdd("aa_companytype", 1, "华南", "")), "");
    EXPECT_EQ(text("SELECT tablecode || '|' || levelcode FROM aa_companytype WHERE name='华南'"), "0101|0102");
    // The typed built-in code is a code like any other.
    EXPECT_EQ(msg("AA_Tree1", treeAdd("aa_companytype", -1, "X", "vrn2020")), "");
    EXPECT_EQ(text("SELECT tablecode FROM aa_companytype WHERE name='X'"), "vrn2020");

    // In order: a code already taken, a parent that does not exist, an empty name, and a table
    // that is not a category tree.
    struct Refused {
        ojson body;
        const char* why;
    } refused[] = {
        {treeAdd("aa_companytype", -1, "重复", "A''1"), "编号重复，请重新输入！"},
        {treeAdd("aa_companytype", 77, "孤儿", ""), "上级分类不存在！"},
        {treeAdd("aa_companytype", -1, "", ""), "名称不能为空！"},
        {treeAdd("aa_staff", -1, "X", ""), "数据表不存在或不允许修改：aa_staff"},
    };
    for (auto& r : refused)
        EXPECT_EQ(msg("AA_Tree1", r.body), r.why) << r.body.dump();
    ojson wrongKey = treeAdd("aa_companytype", -1, "Y", "");
    wrongKey["keyid"] = "goodstypeid";
    EXPECT_NE(msg("AA_Tree1", wrongKey), "");
    // Two seeded rows plus the four accepted adds; none of the refused ones left a row.
    EXPECT_EQ(count("aa_companytype"), 6);
}

TEST_F(OrgServer, TreeUpdateTestsCodesAgainstTheStoredRows)
{
    // Sending a row's own code back is no duplicate, so a client may submit every field even if
    // only the name changed.
    EXPECT_EQ(msg("AA_Tree1", treeUpdate(1, "name='经销',namecode='JX',tablecode='01'")), "");
    EXPECT_EQ(text("SELECT name FROM aa_companytype WHERE companytypeid=1"), "经销");
    // Another category's code is refused even when checkfld says "unchanged".
    EXPECT_EQ(msg("AA_Tree1", treeUpdate(1, "tablecode='02'")), "编号重复，请重新输入！");
    // An emptied code gets a number.
    EXPECT_EQ(msg("AA_Tree1", treeUpdate(2, "tablecode=''", "''")), "");
    // Numbering goes on to 03; the row does not get its former 02 back.
    EXPECT_EQ(text("SELECT tablecode FROM aa_companytype WHERE companytypeid=2"), "03");
    // The place in the tree, the level code, the key and a subquery as a value are all refused in
    // an update.
    for (const char* bad : {"parentid=5", "levelcode='99'", "name=(SELECT pwdhash FROM srv_staffpwd)", "companytypeid=9"})
        EXPECT_NE(msg("AA_Tree1", treeUpdate(1, bad)), "") << bad;
    // Parent -1 joined to level code 01 reads -101, the seeded values.
    EXPECT_EQ(text("SELECT parentid || levelcode FROM aa_companytype WHERE companytypeid=1"), "-101");
    EXPECT_EQ(msg("AA_Tree1", treeUpdate(42, "tablecode='42'")), "要修改的分类不存在！");
}

TEST_F(OrgServer, CategoriesAndDepartmentsInUseAreNotDeleted)
{
    auto del = [&](const char* table, const std::string& cond, int opid = 1) {
        return msg("AA_Delete1", {{"tbname", table}, {"condition", cond}}, opid);
    };
    EXPECT_EQ(del("aa_companytype", "companytypeid=1"), "该分类已被使用，不能删除！");
    EXPECT_EQ(del("aa_goodstype", "goodstypeid=1"), "该类别包含下级分类，请先删除下级分类！");
    // Naming the parent together with its subcategories gets past the subcategory check, and the
    // check for use then refuses the delete.
    EXPECT_EQ(del("aa_goodstype", "goodstypeid in (1,3,4,5)"), "该分类已被使用，不能删除！");
    EXPECT_EQ(del("aa_department", "departmentid=2"), "该部门已有员工，不能删除！");
    // Treeflag 2 deletes the whole tree. One category in use is enough to refuse it, and both rows
    // remain.
    EXPECT_EQ(msg("AA_Tree1", {{"treeflag", "2"}, {"tbname", "aa_companytype"}}), "该分类已被使用，不能全部删除！");
    EXPECT_EQ(count("aa_companytype"), 2);

    ASSERT_EQ(msg("AA_Tree1", treeAdd("aa_companytype", 2, "空", "")), "");
    EXPECT_EQ(del("aa_companytype", "name='空'"), "");
    ASSERT_EQ(msg("AA_Insert1", {{"tbname", "aa_department"}, {"fldname", "name,useflag"}, {"fldcontent", "'新部门',0"},
                                 {"condition", "name='新部门'"}, {"repeat", "名称"}, {"tbid", "departmentid"},
                                 {"billflag", 0}, {"billid", 0}, {"referbillid", 0}}),
              "");
    EXPECT_EQ(del("aa_department", "name='新部门'"), "");

    // With the companies gone nothing uses the categories any more, so the same request that was
    // refused above now empties the table.
    ASSERT_EQ(del("aa_company", "companyid>0"), "");
    EXPECT_EQ(msg("AA_Tree1", {{"treeflag", "2"}, {"tbname", "aa_companytype"}}), "");
    EXPECT_EQ(count("aa_companytype"), 0);
}

TEST_F(OrgServer, NewMemberIsNumberedWithItsRightsAndLogsInOnceAPasswordIsSet)
{
    // Ten fields but nine values: tablecode comes last without one, and billflag 1 has the server
    // number it, YG001 here.
    ojson b = staffInsert("name,useflag,loginflag_p,loginflag_m,gly_flag,zjy_flag,startdate,updatetime,updateopid,tablecode",
                          "'赵六',0,1,0,0,0,'2024-01-02','2024-01-02 10:00:00',1", 1);
    grant(b, {"0100302", "0100303"});
    const ojson r = call("AA_EditMulit", b);
    ASSERT_EQ(r["msg"], "");
    // The new id comes back as a string and goes straight into the SQL texts below.
    ASSERT_TRUE(r["tbid"].is_string());
    const std::string id = r["tbid"];
    EXPECT_EQ(text("SELECT tablecode FROM aa_staff WHERE staffid=" + id), "YG001");
    EXPECT_EQ(count("xt_authoritydetail WHERE staffid=" + id), 2);

    // Without a password the new operator cannot log in; the administrator's reset sets one.
    const ojson login{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{G}"}, {"loginstatus", 1}, {"oldopid", std::stoi(id)},
                      {"newopid", std::stoi(id)}, {"pwd", ""}, {"loginclt", "x"}, {"loginmachine", "x"}};
    // Calls the server without a session, since a login comes before there is one.
    auto loginReply = [&](const std::string& pwd) {
        ojson l = login;
        l["pwd"] = pwd;
        return ojson::parse(server->call("XT_LoginUser", QByteArray::fromStdString(l.dump())).toStdString())["result"][0];
    };
    EXPECT_EQ(loginReply("")["msg"], "尚未设置登陆密码，请联系管理员重置密码！");
    // oldopid is the administrator who resets and newopid the member who gets the password. The
    // old password stays empty because the administrator does not know it.
    const ojson reset{{"loginflag", "0"}, {"accountid", 1}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", "s3cret"},
                      {"oldopid", 1}, {"newopid", std::stoi(id)}, {"op", "管理员"}};
    ASSERT_EQ(ojson::parse(server->call("XT_LoginPWD", QByteArray::fromStdString(reset.dump()), admin).toStdString())["result"][0]["msg"], "");
    EXPECT_EQ(loginReply("s3cret")["myresult"], 0);

    // A code in use is refused with the field's name.
    ojson dup = staffInsert("name,tablecode", "'重名','YG001'", 0, "YG001");
    EXPECT_EQ(msg("AA_EditMulit", dup), "员工编号重复，请重新输入！");
}

TEST_F(OrgServer, RightsAndTheAdministratorFlagNeedTheRightsRight)
{
    // 张三 (operator 2) may add and edit staff, but holds no 0101903.
    for (const char* code : {"0100303", "0100304"})
        ASSERT_EQ(msg("AA_Insert1", {{"tbname", "xt_authoritydetail"}, {"fldname", "staffid,tablecode"},
                                     {"fldcontent", std::string("2,'") + code + "'"}, {"condition", ""}}),
                  "");
    ojson withRights = staffInsert("name,useflag,tablecode", "'孙七',0", 1);
    grant(withRights, {"0100102"});
    // The right rows alone cause this refusal, and the administrator flag alone causes the next
    // one, as each body holds only one of the two.
    EXPECT_EQ(msg("AA_EditMulit", withRights, 2), "操作被阻止！您没有权限设置的权限！");
    EXPECT_EQ(msg("AA_EditMulit", staffInsert("name,gly_flag,tablecode", "'孙七',1", 1), 2), "您没有权限修改字段：gly_flag");
    // A refused request leaves nothing behind, not even the member without the rights.
    EXPECT_EQ(count("aa_staff WHERE name='孙七'"), 0);
    // Nor may 张三 take the administrator's login away.
    EXPECT_NE(msg("AA_EditMulit", staffUpdate(1, "loginflag_p=0,updatetime='2024-01-02 10:00:00',updateopid=2"), 2), "");
    EXPECT_EQ(text("SELECT loginflag_p FROM aa_staff WHERE staffid=1"), "1");

    // A code that is no right code is refused.
    ojson bad = staffUpdate(3, "updatetime='2024-01-02 10:00:00',updateopid=1");
    grant(bad, {"02'; DROP"});
    EXPECT_NE(msg("AA_EditMulit", bad), "");
    EXPECT_EQ(count("xt_authoritydetail WHERE staffid=3"), 0);
}

TEST_F(OrgServer, UpdateDeletesOnlyTheMembersOwnRightRows)
{
    ojson give = staffUpdate(3, "updatetime='2024-01-02 10:00:00',updateopid=1");
    grant(give, {"0100102", "0100202"});
    ASSERT_EQ(msg("AA_EditMulit", give), "");
    // The server assigns the row ids, so they are read back from the table: one row of member 3
    // and one that belongs to member 2.
    const std::string own = text("SELECT authoritydetailid FROM xt_authoritydetail WHERE staffid=3 AND tablecode='0100102'");
    const std::string other = text("SELECT authoritydetailid FROM xt_authoritydetail WHERE staffid=2 LIMIT 1");
    ojson take = staffUpdate(3, "updatetime='2024-01-02 10:00:00',updateopid=1");
    take["delcnt0"] = 2;
    take["deldata0"] = {"authoritydetailid=" + own};
    take["deldata1"] = {"authoritydetailid=" + other};
    // The request succeeds although the second entry names another member's row: that entry has no
    // effect, and member 3 goes from two rows to one.
    ASSERT_EQ(msg("AA_EditMulit", take), "");
    EXPECT_EQ(count("xt_authoritydetail WHERE staffid=3"), 1);
    EXPECT_EQ(count("xt_authoritydetail WHERE authoritydetailid=" + other), 1);
    // Here the entry is not a plain id comparison, and the whole request is refused rather than
    // the entry passed over. The count drops to 1 so that this entry stands alone.
    take["deldata0"] = {"authoritydetailid=1 or 1=1"};
    take["delcnt0"] = 1;
    EXPECT_NE(msg("AA_EditMulit", take), "");
}

TEST_F(OrgServer, TheCallerKeepsAdministratorRightsAndItsRow)
{
    // The administrator is both the caller and the member edited, and that is what blocks the
    // change. The delete further down is refused for the same reason.
    EXPECT_EQ(msg("AA_EditMulit", staffUpdate(1, "gly_flag=0,updatetime='2024-01-02 10:00:00',updateopid=1")),
              "操作被阻止！不能取消自己的管理员权限！");
    EXPECT_EQ(text("SELECT gly_flag FROM aa_staff WHERE staffid=1"), "1");
    EXPECT_EQ(msg("AA_Delete1", {{"tbname", "aa_staff"}, {"condition", "staffid=1"}}), "操作被阻止！不能删除当前登陆的操作员！");

    // A deleted member's rights go with the row.
    ASSERT_EQ(msg("AA_Delete1", {{"tbname", "aa_staff"}, {"condition", "staffid=2"}}), "");
    EXPECT_EQ(count("xt_authoritydetail WHERE staffid=2"), 0);
}

TEST_F(OrgServer, RightCopyReplacesTheTargetsRowsWithTheSources)
{
    // Builds one insertdata entry for each target, each an array holding the staff id as a string.
    auto copy = [&](int source, std::vector<std::string> targets, int opid = 1) {
        ojson b{{"souid", source}, {"rowcnt", targets.size()}};
        for (size_t i = 0; i < targets.size(); ++i)
            b["insertdata" + std::to_string(i)] = {targets[i]};
        return msg("XT_RightCopy", b, opid);
    };
    // In order: a caller without the right, an administrator as source, a source without rights,
    // an administrator as target, and a list with one id that is not a number.
    EXPECT_EQ(copy(2, {"3"}, 2), "操作被阻止！您没有权限设置的权限！");
    EXPECT_EQ(copy(1, {"3"}), "源操作员是管理员，其权限不能复制！");
    EXPECT_EQ(copy(3, {"4"}), "源操作员没有权限明细，不能复制！");
    EXPECT_EQ(copy(2, {"1"}), "不能复制到管理员：管理员");
    EXPECT_EQ(copy(2, {"3", "x"}), "目标操作员不正确！");
    // Staff 3 was a valid target in the last call, yet gets nothing: one bad target stops the
    // whole copy.
    EXPECT_EQ(count("xt_authoritydetail WHERE staffid IN (3,4)"), 0);

    // Staff 4 gets a row beforehand, so the copy has to replace rows there, while for staff 3 it
    // only adds them.
    ojson b = staffUpdate(4, "updatetime='2024-01-02 10:00:00',updateopid=1");
    grant(b, {"0101302"});
    ASSERT_EQ(msg("AA_EditMulit", b), "");
    // The source is among its own targets, and the copy still succeeds.
    EXPECT_EQ(copy(2, {"3", "4", "2"}), "");
    // The ordered subquery gives the joined codes a fixed order, so equal sets of rights compare
    // as equal strings.
    const std::string source = text("SELECT group_concat(tablecode) FROM (SELECT tablecode FROM xt_authoritydetail WHERE staffid=2 ORDER BY 1)");
    for (const char* t : {"3", "4"})
        EXPECT_EQ(text(std::string("SELECT group_concat(tablecode) FROM (SELECT tablecode FROM xt_authoritydetail WHERE staffid=") + t
                       + " ORDER BY 1)"),
                  source)
            << t;
}

} // namespace
