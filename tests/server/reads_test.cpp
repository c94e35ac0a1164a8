// What a caller's requests read and store, by crafted requests as any client could
// send them: conditions and subqueries see a table as the caller's own read of it
// would (other operators' private notes, confidential records without 0101802),
// the confidential flag changes only with its right, and a text longer than its
// column's declared size is refused by every write method with nothing stored.
#include "inprocessserver.h"

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

using ojson = nlohmann::ordered_json;

namespace {

class Reads : public vrntest::InProcessServer {
protected:
    void SetUp() override
    {
        InProcessServer::SetUp();
        sessions[1] = server->openSession(1, 1);  // 管理员
        sessions[2] = server->openSession(1, 2);  // 张三: no 0101802
        ASSERT_FALSE(sessions[2].isEmpty());
        // 张三 may work with product pictures, imports, notes and grid layouts, so that only the rules here can refuse him.
        ASSERT_TRUE(exec("INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (2,'0101003'),(2,'0101004'),(2,'0101005'),"
                         "(2,'0101103'),(2,'0100103'),(2,'0100104'),(2,'0100703'),(2,'0100704'),(2,'0100303'),(2,'0100304'),"
                         "(2,'0100503'),(2,'0100504'),(2,'0101303'),(2,'0101304'),(2,'0101703')"));
        // A confidential record and an open one of product 1.
        ASSERT_TRUE(exec("INSERT INTO aa_picfile (opid, referbilltype, refermasterid, referdetailid, defaultflag, bm, username, "
                         "filename, remark, showflag) VALUES (1,0,1,1,0,1,'secret.txt','{00000000-0000-0000-0000-000000000001}.txt',"
                         "'机密备注',0), (1,0,1,1,0,0,'open.txt','{00000000-0000-0000-0000-000000000002}.txt','公开备注',0)"));
        secret = scalar("select picfileid from aa_picfile where remark='机密备注'");
        open = scalar("select picfileid from aa_picfile where remark='公开备注'");
    }

    ojson call(const char* method, int opid, ojson body) { return InProcessServer::call(method, std::move(body), opid); }
    std::string msg(const char* method, int opid, ojson body) { return InProcessServer::msg(method, std::move(body), opid); }
    ojson insertBody(const std::string& table, const std::string& fields, const std::string& values, const std::string& cond)
    {
        return {{"tbname", table}, {"fldname", fields}, {"fldcontent", values}, {"condition", cond}, {"repeat", "名称"},
                {"tbid", ""}, {"billflag", 0}, {"billid", 0}, {"referbillid", 0}};
    }
    std::string update(int opid, const std::string& table, const std::string& set, const std::string& cond,
                       const std::string& checkfld = "")
    {
        return msg("AA_Update1", opid,
                   {{"tbname", table}, {"fldcontent", set}, {"checkid", cond}, {"checkfld", checkfld}, {"condition", cond}});
    }
    // The rows a read brings (empty and the message when refused).
    vrn::MemTable load(int opid, const std::string& table, const std::string& cond, std::string* message = nullptr,
                       const std::string& fields = "*")
    {
        const ojson r = call("AA_GetPackData", opid,
                             {{"flag", 0}, {"tablename", table}, {"fldname", fields}, {"sort", ""}, {"curpage", 1},
                              {"condition", cond}});
        if (message) *message = r["msg"];
        vrn::MemTable t;
        const QByteArray bytes = vrn::base64Decode(QByteArray::fromStdString(r.value("datacontent", std::string())));
        if (!bytes.isEmpty()) vrn::fdbs::read(bytes, t);
        return t;
    }
    long long secret = 0, open = 0;
};

// The administrator's private demo note "账套密码": a guess at it and a guess beside it answer alike.
TEST_F(Reads, DuplicateTestsAnswerAlikeForRowsTheCallerCannotRead)
{
    ASSERT_EQ(scalar("select count(*) from oa_note where opid=1 and flag=0 and title='账套密码'"), 1);
    const std::string note = "title,content,opdate,opid,flag,updatetime,updateopid";
    const std::string values = "'我的','x','2024-05-06 10:00:00',2,0,'2024-05-06 10:00:00',2";
    struct Guess {
        const char* table;
        std::string match, miss;
    } guesses[] = {
        {"oa_note", "opid=1 and title like '账%'", "opid=1 and title like '无%'"},
        {"oa_note", "title='账套密码'", "title='无此标题'"},
        {"aa_unit", "exists(select 1 from v_oa_note where title like '账%')", "exists(select 1 from v_oa_note where title like '无%')"},
        {"aa_unit", "exists(select 1 from aa_picfile where remark like '机密%')", "exists(select 1 from aa_picfile where remark like '无%')"},
        {"aa_unit", "exists(select 1 from \"aa_picfile\" p where p.bm=1)", "exists(select 1 from [aa_picfile] p where p.bm=2)"},
    };
    int n = 0;
    for (const Guess& g : guesses) {
        const bool isNote = std::string(g.table) == "oa_note";
        auto insert = [&](const std::string& cond) {
            const std::string name = "猜" + std::to_string(n++);
            return isNote ? call("AA_Insert1", 2, insertBody("oa_note", note, "'" + name + "','x','2024-05-06 10:00:00',2,0,"
                                                                                  "'2024-05-06 10:00:00',2", cond))
                          : call("AA_Insert1", 2, insertBody("aa_unit", "name", "'" + name + "'", cond));
        };
        const ojson a = insert(g.match), b = insert(g.miss);
        EXPECT_EQ(a["msg"], b["msg"]) << g.match;
        EXPECT_EQ(a["msg"], "") << g.match;
    }
    // checkfld of an update of his own note, and a like on the other's content.
    const ojson mine = call("AA_Insert1", 2, insertBody("oa_note", note, values, "noteid<0"));
    ASSERT_EQ(mine["msg"], "");
    const std::string self = "noteid=" + std::to_string(scalar("select max(noteid) from oa_note where opid=2"));
    for (const std::string& checkfld : {std::string("opid=1 and flag=0 and content like '%'"),
                                         std::string("opid=1 and title='账套密码'"), std::string("opid=1 and title='无'")})
        EXPECT_EQ(update(2, "oa_note", "title='我的',updatetime='2024-05-06 10:00:00',updateopid=2", self, checkfld), "")
            << checkfld;
    // A qualified name of a restricted table is refused, and SQLite's quoted forms read through the view.
    std::string why;
    EXPECT_EQ(load(2, "aa_unit", "exists(select 1 from main.aa_picfile)", &why).rowCount(), 0);
    EXPECT_NE(why, "");
    EXPECT_EQ(load(2, "aa_unit", "exists(select 1 from 'aa_picfile' where bm=1)", &why).rowCount(), 0);
    EXPECT_NE(why, "");
}

TEST_F(Reads, SubqueriesOfAnyReadSeeNoConfidentialRecord)
{
    const std::string subquery = "(select group_concat(remark) from aa_picfile) as t";
    const std::string listed = "(select group_concat(remark) from v_aa_picfilelist a where a.bm<>0) as t";
    std::string why;
    const vrn::MemTable op = load(2, "aa_unit", "1=1", &why, subquery);
    ASSERT_GT(op.rowCount(), 0) << why;
    EXPECT_FALSE(op.text(0, "t").contains("机密备注"));
    EXPECT_TRUE(op.text(0, "t").contains("公开备注"));
    const vrn::MemTable op2 = load(2, "aa_unit", "1=1", &why, listed);
    ASSERT_GT(op2.rowCount(), 0) << why;
    EXPECT_EQ(op2.text(0, "t"), "");
    // In a condition too, and as the main table under any name.
    EXPECT_EQ(load(2, "aa_unit", "exists(select 1 from aa_picfile x where x.remark='机密备注')").rowCount(), 0);
    EXPECT_EQ(load(2, "aa_picfile a", "a.bm<>0").rowCount(), 0);
    EXPECT_EQ(load(2, "aa_picfile", "aa_picfile.picfileid=" + std::to_string(secret)).rowCount(), 0);
    EXPECT_EQ(load(2, "aa_picfile a", "a.picfileid=" + std::to_string(open)).rowCount(), 1);
    // Nor copied into a row he may read.
    EXPECT_EQ(msg("AA_Insert1", 2, insertBody("aa_unit", "name", "ifnull((select remark from aa_picfile where bm<>0),'')||'副本'", "1=0")), "");
    EXPECT_EQ(scalar("select count(*) from aa_unit where name like '机密%'"), 0);
    // The administrator and a holder of 0101802 see it.
    EXPECT_TRUE(load(1, "aa_unit", "1=1", &why, subquery).text(0, "t").contains("机密备注"));
    ASSERT_TRUE(exec("INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (2,'0101802')"));
    EXPECT_TRUE(load(2, "aa_unit", "1=1", &why, subquery).text(0, "t").contains("机密备注"));
    EXPECT_EQ(load(2, "aa_picfile a", "a.bm<>0").rowCount(), 1);
}

TEST_F(Reads, TheConfidentialFlagChangesOnlyWithItsRight)
{
    const std::string s = "picfileid=" + std::to_string(secret), o = "picfileid=" + std::to_string(open);
    // Generic writes of the confidential record: refused (or not found), nothing stored.
    EXPECT_NE(update(2, "aa_picfile", "bm=0", s), "");
    EXPECT_NE(update(2, "aa_picfile", "remark='改'", s), "");
    msg("AA_Delete1", 2, {{"tbname", "aa_picfile"}, {"condition", s}});
    EXPECT_EQ(scalar("select bm from aa_picfile where " + s), 1);
    EXPECT_EQ(scalar("select count(*) from aa_picfile where remark='机密备注'"), 1);
    // Nor marking an open record confidential.
    EXPECT_NE(update(2, "aa_picfile", "bm=1", o), "");
    EXPECT_EQ(scalar("select bm from aa_picfile where " + o), 0);
    // The picture editor always sends the flag: unchanged it saves, changed it needs the right.
    auto edit = [&](int opid, long long id, const char* bm) {
        return msg("AA_PostFile", opid,
                   {{"editflag", 1}, {"tbid", id}, {"filename", ""},
                    {"fldcontent", std::string("defaultflag=0,bm=") + bm + ",username='open.txt',remark='改过'"}});
    };
    EXPECT_EQ(edit(2, open, "0"), "");
    EXPECT_NE(edit(2, open, "-1"), "");
    EXPECT_EQ(scalar("select bm from aa_picfile where " + o), 0);
    EXPECT_NE(edit(2, secret, "0"), "");
    EXPECT_EQ(scalar("select bm from aa_picfile where " + s), 1);
    // The file of the record stays refused to him.
    EXPECT_NE(msg("AA_GetFile", 2, {{"fileflag", "1"}, {"fileuid", "{00000000-0000-0000-0000-000000000001}.txt"}}), "");
    // The administrator changes it.
    EXPECT_EQ(edit(1, secret, "0"), "");
    EXPECT_EQ(scalar("select bm from aa_picfile where " + s), 0);
    EXPECT_EQ(scalar("select count(*) from aa_picfile where remark='改过'"), 2);
}

// A text one character longer than its declared size, through each write method.
TEST_F(Reads, TextsLongerThanTheirColumnsAreRefusedByEveryWriteMethod)
{
    auto chars = [](int n, const char* c = "字") {
        std::string s;
        for (int i = 0; i < n; ++i) s += c;
        return s;
    };
    const long long goods = scalar("select count(*) from aa_goods");
    ojson inputFields = ojson::array({"*产品编号", "*产品名称", "条码", "备注"});
    auto inputRow = [&](const std::string& code, const std::string& name, const std::string& barcode, const std::string& remark) {
        return ojson{{"inflag", 0}, {"rowno", 2}, {"inputfld", inputFields}, {"inputdata", ojson::array({code, name, barcode, remark})}};
    };
    const std::string product = "name,tablecode,barcode,remark";
    struct Case {
        const char* method;
        int opid;
        ojson body;
        std::string refusal;   // what msg contains
        std::string stored;    // a count that must stay 0
    } cases[] = {
        {"AA_Insert1", 2, insertBody("aa_goods", product, "'" + chars(201) + "','L1','1','r'", "tablecode='L1'"),
         "产品名称超过200个字符！", "aa_goods where tablecode='L1'"},
        {"AA_Insert1", 2, insertBody("aa_goods", product, "'n','L2','" + chars(51, "1") + "','r'", "tablecode='L2'"),
         "条码超过50个字符！", "aa_goods where tablecode='L2'"},
        {"AA_Insert1", 2, insertBody("aa_goods", product, "'n','L3','1','" + chars(501, "a") + "'", "tablecode='L3'"),
         "备注超过500个字符！", "aa_goods where tablecode='L3'"},
        {"AA_Update1", 2,
         {{"tbname", "aa_goods"}, {"fldcontent", "name='" + chars(201) + "'"}, {"checkid", "goodsid=1"}, {"checkfld", ""},
          {"condition", "goodsid=1"}},
         "产品名称超过200个字符！", "aa_goods where length(name)>200"},
        {"AA_Update1", 2,
         {{"tbname", "aa_goods"}, {"fldcontent", "barcode='" + chars(51, "9") + "'"}, {"checkid", "goodsid=1"},
          {"checkfld", ""}, {"condition", "goodsid=1"}},
         "条码超过50个字符！", "aa_goods where length(barcode)>50"},
        {"AA_InputData", 2, inputRow("L4", chars(201), "1", "r"), "产品名称超过200个字符！", "aa_goods where tablecode='L4'"},
        {"AA_InputData", 2, inputRow("L5", "n", chars(51, "1"), "r"), "条码超过50个字符！", "aa_goods where tablecode='L5'"},
        {"AA_InputData", 2, inputRow("L6", "n", "1", chars(501)), "备注超过500个字符！", "aa_goods where tablecode='L6'"},
        {"AA_PostFile", 2,
         {{"editflag", 1}, {"tbid", open}, {"filename", ""},
          {"fldcontent", "defaultflag=0,bm=0,username='open.txt',remark='" + chars(201) + "'"}},
         "备注超过200个字符！", "aa_picfile where length(remark)>200"},
        {"AA_Tree1", 1,
         {{"treeflag", "0"}, {"tbname", "aa_goodstype"}, {"fldcontent", "'" + chars(101) + "','X',-1"},
          {"condition", "tablecode='vrn2020'"}, {"keyid", "goodstypeid"}, {"parentid", -1}, {"tbcode", ""}},
         "名称超过100个字符！", "aa_goodstype where length(name)>100"},
        {"XT_ColCfg", 2,
         {{"gridname", "宽表"}, {"rowcnt", 1}, {"fldname", "staffid,gridname,s_truecolname,m_colcaption"},
          {"insertdata0", ojson::array({"2,'宽表','name','" + chars(101) + "'"})}},
         "自定义列名超过100个字符！", "aa_stafflvcfg where gridname='宽表'"},
    };
    for (const Case& c : cases) {
        const std::string m = msg(c.method, c.opid, c.body);
        EXPECT_NE(m.find(c.refusal), std::string::npos) << c.method << " " << c.refusal << ": " << m;
        EXPECT_EQ(scalar("select count(*) from " + c.stored), 0) << c.method << " " << c.refusal;
    }
    EXPECT_EQ(scalar("select count(*) from aa_goods"), goods);
    // An import row that is refused is not imported and says why, as the import window lists it.
    EXPECT_EQ(msg("AA_InputData", 2, inputRow("L7", chars(201), "1", "r")), "产品名称超过200个字符！");

    // At the size, counted in characters (not bytes) as nvarchar counts them: a character
    // beyond the BMP takes two.
    EXPECT_EQ(msg("AA_Insert1", 2, insertBody("aa_goods", product, "'" + chars(200) + "','M1','" + chars(50, "1") + "','" + chars(500) + "'",
                                               "tablecode='M1'")),
              "");
    EXPECT_EQ(msg("AA_InputData", 2, inputRow("M2", chars(200), chars(50, "1"), chars(500))), "");
    EXPECT_NE(msg("AA_Insert1", 2, insertBody("aa_goods", product, "'" + chars(100, "\xF0\x9F\x98\x80") + "x','M3','1','r'",
                                               "tablecode='M3'")),
              "");
    EXPECT_EQ(msg("AA_Insert1", 2, insertBody("aa_goods", product, "'" + chars(100, "\xF0\x9F\x98\x80") + "','M4','1','r'",
                                               "tablecode='M4'")),
              "");
    EXPECT_EQ(scalar("select count(*) from aa_goods"), goods + 3);
    // A stored text already too long does not stop a change of another column.
    ASSERT_TRUE(exec("UPDATE aa_goods SET name='" + chars(300) + "' WHERE goodsid=1"));
    EXPECT_EQ(update(2, "aa_goods", "barcode='6900000000001'", "goodsid=1"), "");
}

} // namespace
