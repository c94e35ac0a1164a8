// What the catalogue sends: conditions, query memory, batch query, the product
// save, the batch update, the lookups and the grid's field list. Golden strings:
// the blanks in these fragments are part of the contract.
#include "catalogue/batchquery.h"
#include "catalogue/batchupdate.h"
#include "catalogue/goodsgrid.h"
#include "catalogue/goodsquery.h"
#include "catalogue/goodsrecord.h"
#include "catalogue/goodssave.h"
#include "catalogue/lookupsql.h"
#include "catalogue/patchkinds.h"

#include "core/session.h"
#include "platform/data/memtable.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString kFuzzyX =
    " and (a.tablecode like '%x%' or (a.name like '%x%' or a.namecode like '%x%') or a.goodsmodal like '%x%'  or"
    " a.providerno like '%x%' or a.by_texture like '%x%' or a.by_texturecode like '%x%' or a.by_parea like '%x%' or"
    " a.by_pareacode like '%x%' or a.by_goodsunit like '%x%' or a.by_unitcode like '%x%' or a.by_goodsbrand like"
    " '%x%' or a.by_brandcode like '%x%' or a.by_goodscolor like '%x%' or a.by_colorcode like '%x%' or a.by_company"
    " like '%x%' or a.by_companycode like '%x%' or a.barcode like '%x%' or a.remark like '%x%')";

TEST(GoodsConditions, StandardPanels)
{
    struct Case {
        const char* name;
        std::function<void(TMyGoodsPanel&)> set;
        QString level;
        QString expected;
    };
    const QList<Case> cases{
        {"nothing checked", [](TMyGoodsPanel&) {}, {}, "1=1 and a.useflag=0"},
        {"quoted name", [](TMyGoodsPanel& p) { p.name = {true, "O'Brien"}; }, {},
         "1=1 and (a.name like '%O''Brien%' or a.namecode like '%O''Brien%') and a.useflag=0"},
        {"checked row without text", [](TMyGoodsPanel& p) { p.code = {true, ""}; p.texture = {true, 0}; }, {},
         "1=1 and a.useflag=0"},
        {"text of an unchecked row", [](TMyGoodsPanel& p) { p.barcode = {false, "690"}; }, {}, "1=1 and a.useflag=0"},
        {"use state all", [](TMyGoodsPanel& p) { p.useIndex = 0; }, {}, "1=1"},
        {"use state stopped", [](TMyGoodsPanel& p) { p.useIndex = 2; }, {}, "1=1 and a.useflag=1"},
        {"category, its code quoted", [](TMyGoodsPanel&) {}, "01'02", "1=1 and a.useflag=0 and a.levelcode like '01''02%'"},
        {"update range", [](TMyGoodsPanel& p) { p.updateChecked = true; p.updateFrom = {2024, 1, 1}; p.updateTo = {2024, 1, 31}; }, {},
         "1=1 and convert(nvarchar,a.updatetime,23)>='2024-01-01' and convert(nvarchar,a.updatetime,23)<='2024-01-31'"
         " and a.useflag=0"},
        {"rows in panel order",
         [](TMyGoodsPanel& p) {
             p.remark = {true, "r"};
             p.store = {true, 2};
             p.texture = {true, 3};
             p.code = {true, "c"};
             p.company = {true, 9};
             p.pdays = {true, "12"};
         },
         "01",
         "1=1 and a.tablecode like '%c%' and a.textureid=3 and a.companyid=9 and a.pdays like '%12%' and a.storeid=2"
         " and a.remark like '%r%' and a.useflag=0 and a.levelcode like '01%'"},
        {"fuzzy", [](TMyGoodsPanel& p) { p.fuzzy = {true, "x"}; p.useIndex = 0; }, {}, "1=1" + kFuzzyX},
    };
    for (const Case& c : cases) {
        TMyGoodsPanel p;
        c.set(p);
        EXPECT_EQ(MyGoodsStandardCondition("1=1", p, c.level), c.expected) << c.name;
    }
}

TEST(GoodsConditions, SimpleQueryEveryItem)
{
    const QStringList fragments{
        " and  a.tablecode like '%x%'",
        " and  (a.name like '%x%' or a.namecode like '%x%')",
        " and a.goodsmodal like '%x%'",
        " and  a.providerno like '%x%'",
        " and  (a.by_texture like '%x%' or a.by_texturecode like '%x%')",
        " and  (a.by_parea like '%x%' or a.by_pareacode like '%x%')",
        " and  (a.by_goodsunit like '%x%' or a.by_unitcode like '%x%')",
        " and  (a.by_goodsbrand like '%x%' or a.by_brandcode like '%x%')",
        " and  (a.by_goodscolor like '%x%' or a.by_colorcode like '%x%')",
        " and  (a.by_company like '%x%' or a.by_companycode like '%x%')",
        " and a.barcode like '%x%' ",
        " and a.remark like '%x%' ",
        kFuzzyX,
        "",
    };
    ASSERT_EQ(MyGoodsSimpleItems().size(), 14);
    EXPECT_EQ(MyGoodsSimpleItems()[kMyGoodsShowAll], "显示全部");
    const QString cat = " and a.levelcode like '0102%'";
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MyGoodsSimpleCondition("1=1", i, "x", {}), "1=1" + fragments[i]);
        // 显示全部 with a text ends without the category; everything else keeps it.
        EXPECT_EQ(MyGoodsSimpleCondition("1=1", i, "x", "0102"), "1=1" + fragments[i] + (i == kMyGoodsShowAll ? "" : cat));
        EXPECT_EQ(MyGoodsSimpleCondition("1=1", i, "", "0102"), "1=1" + cat);
        EXPECT_EQ(MyGoodsSimpleCondition("1=1", i, "", {}), "1=1");
    }
    EXPECT_EQ(MyGoodsSimpleCondition("1=1", -1, "x", "01"), "1=1 and a.levelcode like '01%'");
    EXPECT_EQ(MyGoodsSimpleCondition("1=1", 0, "a'b", {}), "1=1 and  a.tablecode like '%a''b%'");
}

TEST(GoodsConditions, ScanMatchesCodeOrBarcodeExactly)
{
    EXPECT_EQ(MyGoodsScanCondition(""), "");
    EXPECT_EQ(MyGoodsScanCondition("A'1"), " (a.tablecode='A''1' or a.barcode='A''1')");
    EXPECT_EQ(MyGoodsScanCondition(" 690 "), " (a.tablecode=' 690 ' or a.barcode=' 690 ')");
}

TEST(GoodsConditions, QueryMemoryBodyAndReply)
{
    MySession.accountid = 1;
    MySession.opid = 2;
    const auto body = [](int flag, TMyQueryMemory s) { return MyQueryMemoryRequest(flag, s).json().dump(); };
    EXPECT_EQ(body(0, {}),
              R"({"loginflag":"0","accountid":1,"opid":2,"cfgflag":0,"en_frmname":"Frm_AA_GoodsList",)"
              R"("cn_frmname":"产品目录","tree_id":"0","box_index":0,"edit_content":""})");
    EXPECT_EQ(body(1, {7, 12, "O'B"}),
              R"({"loginflag":"0","accountid":1,"opid":2,"cfgflag":1,"en_frmname":"Frm_AA_GoodsList",)"
              R"("cn_frmname":"产品目录","tree_id":7,"box_index":12,"edit_content":"O'B"})");

    const auto read = [](const char* json) {
        vrn::HttpResult h;
        h.ok = true;
        h.body = json;
        return MyReadQueryMemory(ServerReply(h));
    };
    auto r = read(R"({"result":[{"tree_id":"7","box_index":"3","edit_content":"\u886c\u886b"}]})");
    EXPECT_EQ(r.steps, 3);
    EXPECT_EQ(r.state.treeId, 7);
    EXPECT_EQ(r.state.boxIndex, 3);
    EXPECT_EQ(r.state.editContent, "衬衫");
    // Numbers as JSON numbers read the same; the reading stops at the first bad value.
    EXPECT_EQ(read(R"({"result":[{"tree_id":7,"box_index":2,"edit_content":""}]})").steps, 3);
    r = read(R"({"result":[{"tree_id":"5","box_index":"x","edit_content":"t"}]})");
    EXPECT_EQ(r.steps, 1);
    EXPECT_EQ(r.state.treeId, 5);
    EXPECT_EQ(read(R"({"result":[{"box_index":"1"}]})").steps, 0);
    EXPECT_EQ(read("not json").steps, 0);
}

TEST(BatchQuery, OneComparisonPerValueLine)
{
    QString c;
    ASSERT_TRUE(MyBatchQueryCondition(0, "A\n\nB'C\r\n D \n", &c));
    EXPECT_EQ(c, " and ( a.tablecode='A' or a.tablecode='B''C' or a.tablecode=' D ')");
    ASSERT_TRUE(MyBatchQueryCondition(2, "m", &c));
    EXPECT_EQ(c, " and ( a.goodsmodal='m')");
    ASSERT_TRUE(MyBatchQueryCondition(3, "p", &c));
    EXPECT_EQ(c, " and ( a.providerno='p')");
    EXPECT_EQ(MyBatchQueryItems(), (QStringList{"产品编号", "产品名称", "规格型号", "原厂编号", "条码"}));
    // Nothing but line breaks asks for input instead of loading every product.
    c = "kept";
    for (const char* text : {"", "\n", "\r\n\r\n", "\n\n\n"})
        EXPECT_FALSE(MyBatchQueryCondition(0, text, &c)) << text;
    EXPECT_EQ(c, "kept");
    EXPECT_FALSE(MyBatchQueryCondition(5, "A", &c));
}

// ---- the product save ----------------------------------------------------------------
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));

// The save's stamps read the client's clock and the logged-in operator.
class GoodsSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        MySetNowClock([] { return kNow; });
        MySession.opid = 3;
    }
    void TearDown() override { MySetNowClock({}); }
};

// The row the editor loaded: every compared column, typed as the server types them.
vrn::MemTable loadedProduct()
{
    vrn::MemTable t;
    for (const TMyGoodsField& f : MyGoodsFields()) {
        vrn::Column c;
        c.name = f.column;
        switch (f.kind) {
        case TMyGoodsKind::Key: case TMyGoodsKind::Id: c.type = vrn::FieldType::Int32; break;
        case TMyGoodsKind::Number: c.type = vrn::FieldType::FmtBCD; break;
        case TMyGoodsKind::Date: c.type = vrn::FieldType::Date; break;
        case TMyGoodsKind::Flag: c.type = vrn::FieldType::Boolean; break;
        default: c.type = vrn::FieldType::WideString;
        }
        t.addColumn(c);
    }
    t.open();
    t.appendRow();
    t.setValue(0, "goodsid", 5);
    t.setValue(0, "name", "衬衫");
    t.setValue(0, "tablecode", "SP0005");
    t.setValue(0, "companyid", 2);
    t.setValue(0, "inprice", "1.23456");
    t.setValue(0, "printcnt", "1");
    t.setValue(0, "useflag", false);
    t.mergeChanges();
    return t;
}

// The editors as the editor fills them from that row.
TMyGoodsEditors editorsOf(const vrn::MemTable& t)
{
    TMyGoodsEditors e;
    for (const TMyGoodsField& f : MyGoodsFields()) {
        switch (f.kind) {
        case TMyGoodsKind::Text: case TMyGoodsKind::Code: e.text[f.column] = t.text(0, f.column); break;
        case TMyGoodsKind::Id: e.id[f.column] = t.value(0, f.column).toInt(); break;
        case TMyGoodsKind::Number: e.number[f.column] = t.value(0, f.column).toDouble(); break;
        default: break;
        }
    }
    return e;
}

TEST_F(GoodsSave, NewProductWithANameOnly)
{
    TMyGoodsEditors e;
    e.text["name"] = "产品A1";
    e.text["namecode"] = "CPA1";
    e.number["printcnt"] = 1;
    const TMySaveRequest s = MyGoodsInsert(e);
    EXPECT_TRUE(s.insert);
    EXPECT_EQ(s.tbname, "aa_goods");
    EXPECT_EQ(s.fldname, "name,namecode,length,width,height,maxstock,minstock,inprice,outprice,costprice,qty,weight,"
                         "printcnt,fuserdef1,fuserdef2,fuserdef3,fuserdef4,fuserdef5,fuserdef6,useflag,startdate,"
                         "updatetime,updateopid,tablecode");
    EXPECT_EQ(s.fldcontent, "'产品A1','CPA1',0,0,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,'2024-05-06','2024-05-06 07:08:09',3");
    EXPECT_EQ(s.billflag, 1);
    EXPECT_EQ(s.billid, 1);
    EXPECT_EQ(s.referbillid, 0);
    EXPECT_EQ(s.repeat, "产品编号");
    EXPECT_EQ(s.tbid, "goodsid");
    // A numbered product's duplicate test never matches (a stored product without a code must not block it).
    EXPECT_EQ(s.condition, "goodsid<0");
    EXPECT_EQ(s.reloadView, "v_aa_goodslist");
}

TEST_F(GoodsSave, NewProductWithEveryKind)
{
    TMyGoodsEditors e;
    e.text["name"] = "O'Neil";
    e.text["tablecode"] = "A'1";
    e.text["remark"] = " ";
    e.text["suserdef18"] = "s";
    e.id["unitid"] = 3;
    e.id["qc2id"] = 2;
    e.number["inprice"] = 12.5;
    e.number["fuserdef6"] = -3;
    e.date["pdate"] = QDate(2024, 2, 29);
    e.date["duserdef3"] = QDate(2024, 3, 1);
    e.stopped = true;
    const TMySaveRequest s = MyGoodsInsert(e);
    EXPECT_EQ(s.fldname, "name,unitid,pdate,length,width,height,maxstock,minstock,inprice,outprice,costprice,qty,weight,"
                         "qc2id,printcnt,remark,suserdef18,fuserdef1,fuserdef2,fuserdef3,fuserdef4,fuserdef5,fuserdef6,"
                         "duserdef3,useflag,startdate,updatetime,updateopid,tablecode");
    EXPECT_EQ(s.fldcontent, "'O''Neil',3,'2024-02-29',0,0,0,0,0,12.5,0,0,0,0,2,0,' ','s',0,0,0,0,0,-3,'2024-03-01',1,"
                            "'2024-05-06','2024-05-06 07:08:09',3,'A''1'");
    EXPECT_EQ(s.billflag, 0);
    EXPECT_EQ(s.condition, "tablecode='A''1'");
}

TEST_F(GoodsSave, UnchangedProductSendsEmptyDatesAndStamps)
{
    const vrn::MemTable t = loadedProduct();
    const TMySaveRequest s = MyGoodsUpdate(editorsOf(t), t, 5);
    EXPECT_FALSE(s.insert);
    EXPECT_EQ(s.fldcontent, "pdate=null,duserdef1=null,duserdef2=null,duserdef3=null,"
                            "updatetime='2024-05-06 07:08:09',updateopid=3");
    EXPECT_EQ(s.checkid, "goodsid=5");
    EXPECT_EQ(s.checkfld, "goodsid<0");
    EXPECT_EQ(s.condition, "goodsid=5");
    EXPECT_EQ(s.reloadView, "v_aa_goodslist");
}

TEST_F(GoodsSave, UpdateValues)
{
    const vrn::MemTable t = loadedProduct();
    const QString dates = "duserdef1=null,duserdef2=null,duserdef3=null,updatetime='2024-05-06 07:08:09',updateopid=3";
    struct Case {
        const char* name;
        std::function<void(TMyGoodsEditors&)> edit;
        QString expected;  // the assignments before the three custom dates
        QString checkfld = "goodsid<0";
    };
    const QList<Case> cases{
        {"quoted text", [](TMyGoodsEditors& e) { e.text["name"] = "O'Neil"; }, "name='O''Neil',pdate=null,"},
        {"cleared text", [](TMyGoodsEditors& e) { e.text["name"] = ""; }, "name='',pdate=null,"},
        {"new code, third and as the test",
         [](TMyGoodsEditors& e) {
             e.text["goodsmodal"] = "M";
             e.text["tablecode"] = "NEW";
             e.text["name"] = "n";
         },
         "name='n',tablecode='NEW',goodsmodal='M',pdate=null,", "tablecode='NEW'"},
        {"cleared customer", [](TMyGoodsEditors& e) { e.id["companyid"] = 0; }, "companyid=NULL,pdate=null,"},
        {"chosen unit", [](TMyGoodsEditors& e) { e.id["unitid"] = 4; }, "unitid=4,pdate=null,"},
        {"changed price", [](TMyGoodsEditors& e) { e.number["outprice"] = 12.5; }, "pdate=null,outprice=12.5,"},
        {"untouched price with more decimals than shown", [](TMyGoodsEditors&) {}, "pdate=null,"},
        {"stopped after the remark", [](TMyGoodsEditors& e) { e.stopped = true; e.text["remark"] = "r"; },
         "pdate=null,remark='r',useflag=1,"},
    };
    for (const Case& c : cases) {
        TMyGoodsEditors e = editorsOf(t);
        c.edit(e);
        const TMySaveRequest s = MyGoodsUpdate(e, t, 5);
        EXPECT_EQ(s.fldcontent, c.expected + dates) << c.name;
        EXPECT_EQ(s.checkfld, c.checkfld) << c.name;
    }

    // A set date is written, a cleared one is null.
    vrn::MemTable dated = loadedProduct();
    dated.setValue(0, "pdate", QDate(2023, 1, 2));
    dated.setValue(0, "duserdef1", QDate(2023, 1, 3));
    TMyGoodsEditors e = editorsOf(dated);
    e.date["pdate"] = QDate(2023, 1, 2);
    e.date["duserdef2"] = QDate(2024, 1, 1);
    EXPECT_EQ(MyGoodsUpdate(e, dated, 5).fldcontent,
              "duserdef1=null,duserdef2='2024-01-01',duserdef3=null,updatetime='2024-05-06 07:08:09',updateopid=3");
}

TEST_F(GoodsSave, NumbersIgnoreTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TMyGoodsEditors e;
    e.text["name"] = "n";
    e.number["inprice"] = 12.5;
    e.number["outprice"] = 1234567.125;
    e.number["weight"] = 0.1 + 0.2;
    const QString values = MyGoodsInsert(e).fldcontent;
    EXPECT_TRUE(values.startsWith("'n',0,0,0,0,0,12.5,1234567.125,0,0,0.3,")) << values.toStdString();
    QLocale::setDefault(QLocale::c());
}

TEST_F(GoodsSave, AnUpdateThatCannotBeBuiltSendsNothing)
{
    const vrn::MemTable t = loadedProduct();
    // After 保存新增 the dialog holds no stored record: an update of key 0 must not be sent.
    EXPECT_THROW(MyGoodsUpdate(editorsOf(t), t, 0), std::runtime_error);
    vrn::MemTable narrow;
    for (const char* name : {"goodsid", "name"}) {
        vrn::Column c;
        c.name = name;
        narrow.addColumn(c);
    }
    narrow.open();
    narrow.appendRow();
    EXPECT_THROW(MyGoodsUpdate(editorsOf(t), narrow, 5), std::runtime_error);
    EXPECT_THROW(MyGoodsUpdate(editorsOf(t), vrn::MemTable(), 5), std::runtime_error);
}

// ---- the batch update ----------------------------------------------------------------
TEST(BatchUpdate, AssignmentList)
{
    EXPECT_EQ(MyBatchSetList("textureid", 7, kNow, 3), "textureid=7,updatetime='2024-05-06 07:08:09',updateopid=3");
    EXPECT_EQ(MyBatchSetList("textureid", 0, kNow, 3), "textureid=null,updatetime='2024-05-06 07:08:09',updateopid=3");
    EXPECT_EQ(MyBatchSetList("useflag", 0, kNow, 3), "useflag=0,updatetime='2024-05-06 07:08:09',updateopid=3");
    EXPECT_EQ(MyBatchSetList("printcnt", 4, kNow, 3), "printcnt=4,updatetime='2024-05-06 07:08:09',updateopid=3");
    ASSERT_EQ(MyBatchCommands().size(), 14u);
    EXPECT_EQ(MyBatchCommands().front().patchKind, kMyBatchCategory);
    for (const TMyBatchCommand& c : MyBatchCommands()) {
        if (MyPatchIsDictionary(c.patchKind)) {
            EXPECT_EQ(c.textField, MyPatchKind(c.patchKind)->byField) << c.item.toStdString();
        }
    }
}

TEST(BatchUpdate, WalkFromTheLastRowWithItsReport)
{
    QList<qlonglong> sent;
    const TMyBatchOutcome out = MyBatchUpdateWalk({{0, 11}, {1, 12}, {2, 13}}, [&](qlonglong id) {
        sent << id;
        return id == 12 ? QStringLiteral("编号重复，请重新输入！") : QString();
    });
    EXPECT_EQ(sent, (QList<qlonglong>{13, 12, 11}));
    EXPECT_EQ(out.updated, (QList<qlonglong>{13, 11}));
    EXPECT_EQ(out.report, "序号：2：编号重复，请重新输入！\r\n");

    sent.clear();
    const TMyBatchOutcome broken = MyBatchUpdateWalk({{0, 11}, {4, 12}, {5, 13}}, [&](qlonglong id) -> QString {
        sent << id;
        if (id == 12)
            throw std::runtime_error("连接中断");
        return {};
    });
    EXPECT_EQ(sent, (QList<qlonglong>{13, 12}));
    EXPECT_EQ(broken.updated, (QList<qlonglong>{13}));
    EXPECT_EQ(broken.report, "更新失败：连接中断！\r\n");
    EXPECT_TRUE(MyBatchUpdateWalk({}, [](qlonglong) { return QString(); }).report.isEmpty());
}

TEST(PatchKinds, CopiesAndUnknownKinds)
{
    for (const char* text : {"0", "-2", "abc", "", "99999999999", "1.5"})
        EXPECT_EQ(MyPatchCopiesValue(text), 1) << text;
    EXPECT_EQ(MyPatchCopiesValue("5"), 5);
    EXPECT_EQ(MyPatchKind(2)->table, "aa_unit");
    EXPECT_EQ(MyPatchKind(2)->byField, "by_goodsunit");
    EXPECT_EQ(MyPatchKind(kMyPatchCompanyFlag)->label, "名称：");
    EXPECT_EQ(MyPatchKind(-16), nullptr);
    EXPECT_EQ(MyPatchKind(11), nullptr);
}

// ---- lookups ---------------------------------------------------------------------------
TEST(Lookups, LoadConditionsOfTheBindings)
{
    struct Case {
        const char* binding;
        bool twoLevel;
        QString table, filter, department, expected;
    };
    const QList<Case> cases{
        {"unit", false, "aa_unit", {}, {}, " 1=1 and a.useflag=0"},
        {"quality inspectors", true, "v_aa_stafflist", "zjy_flag=1", {}, " 1=1 and a.useflag=0 and zjy_flag=1"},
        {"department, restricted operator", false, "aa_department", {}, "departmentid=3",
         " 1=1 and a.useflag=0 and departmentid=3"},
        {"department, administrator", false, "aa_department", {}, {}, " 1=1 and a.useflag=0"},
        {"restriction only for departments", false, "aa_unit", {}, "departmentid=3", " 1=1 and a.useflag=0"},
        {"staff picker", true, "v_aa_stafflist", "(loginflag_p=1 or loginflag_m=1)", {},
         " 1=1 and a.useflag=0 and (loginflag_p=1 or loginflag_m=1)"},
        {"customers, no filter: no trailing and", true, "aa_company", {}, {}, " 1=1 and a.useflag=0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyLookupLoadCondition(MyLookupSearchCondition(c.twoLevel, c.table, {}), c.twoLevel, c.table, c.filter,
                                        c.department),
                  c.expected)
            << c.binding;
}

TEST(Lookups, SearchesByTable)
{
    EXPECT_EQ(MyLookupSearchCondition(false, "aa_unit", "O'B"), " (a.name like '%O''B%' or a.namecode like '%O''B%')");
    EXPECT_EQ(MyLookupSearchCondition(true, "aa_company", "O'B"),
              " ((a.name like '%O''B%' or a.namecode like '%O''B%') or a.tablecode like '%O''B%' or a.linkman like"
              " '%O''B%' or a.phone like '%O''B%' or a.adr like '%O''B%')");
    EXPECT_EQ(MyLookupSearchCondition(true, "v_aa_stafflist", "x"),
              " ((a.name like '%x%' or a.namecode like '%x%') or a.tablecode like '%x%' or a.phone like '%x%' or"
              " a.adr like '%x%' or a.remark like '%x%')");
    EXPECT_EQ(MyLookupSearchCondition(true, "aa_other", "x"), " (a.name like '%x%' or a.namecode like '%x%')");
    EXPECT_EQ(MyLookupLoadCondition(MyLookupSearchCondition(true, "aa_company", "x"), true, "aa_company", {}, {}),
              " ((a.name like '%x%' or a.namecode like '%x%') or a.tablecode like '%x%' or a.linkman like '%x%' or"
              " a.phone like '%x%' or a.adr like '%x%') and a.useflag=0");
}

TEST(Lookups, AddTargetsAndCaptions)
{
    struct Case {
        bool twoLevel;
        QString table, right, dialog, module;
    };
    for (const Case& c : QList<Case>{{false, "aa_department", "0100203", "TFrm_Clt_DepartmentEdit1", "部门目录"},
                                     {false, "aa_unit", "0100103", "TFrm_AA_BaseEdit1", "系统字典"},
                                     {false, "aa_house", "", "", ""},
                                     {true, "v_aa_stafflist", "0100303", "TFrm_AA_StaffEdit1", "员工目录"},
                                     {true, "aa_company", "0100603", "TFrm_Clt_CompanyEdit1", "客户目录"},
                                     {true, "aa_other", "", "", ""}}) {
        const TMyLookupAdd a = MyLookupAdd(c.twoLevel, c.table);
        EXPECT_EQ(a.right, c.right) << c.table.toStdString();
        EXPECT_EQ(a.dialog, c.dialog) << c.table.toStdString();
        EXPECT_EQ(a.module, c.module) << c.table.toStdString();
    }
    EXPECT_EQ(MyLookupItemCaption("aa_store"), "仓库");
    EXPECT_EQ(MyLookupItemCaption("aa_printway"), "通道");
    EXPECT_EQ(MyLookupItemCaption("aa_department"), "");
    EXPECT_EQ(MyLookupKind("v_aa_stafflist"), "aa_staff");
    EXPECT_EQ(MyLookupPanelWidth(true, "aa_company"), 600);
    EXPECT_EQ(MyLookupPanelWidth(true, "v_aa_stafflist"), 400);
    EXPECT_EQ(MyLookupPanelWidth(true, "aa_other"), 300);
    EXPECT_EQ(MyLookupPanelWidth(false, "aa_unit"), 400);
}

// ---- grid -------------------------------------------------------------------------------
TEST(GoodsGrid, FieldListTakesIdentifiersOnly)
{
    EXPECT_EQ(MyGoodsFieldList({}), "goodsid");
    EXPECT_EQ(MyGoodsFieldList({{"picfile", "by_filename"}, {"name", ""}, {"tablecode", ""}}),
              "goodsid,picfile,by_filename,name,tablecode");
    EXPECT_EQ(MyGoodsFieldList({{"name,(select 1)", ""}, {"barcode", "x y"}, {"", ""}, {"_a1", "b2"}}),
              "goodsid,barcode,_a1,b2");
}

TEST(GoodsRecord, ColumnsTheBuildersName)
{
    EXPECT_EQ(MyGoodsField("Printcnt")->caption, "打印份数");
    EXPECT_EQ(MyGoodsField("printqty")->kind, TMyGoodsKind::Derived);
    EXPECT_EQ(MyGoodsField("nothing"), nullptr);
    EXPECT_EQ(MyGoodsColumns(TMyGoodsKind::Id).size(), 14);
    EXPECT_EQ(MyGoodsColumns(TMyGoodsKind::Date), (QStringList{"pdate", "duserdef1", "duserdef2", "duserdef3"}));
    for (const TMyGoodsField& f : MyGoodsFields()) {
        if (f.kind != TMyGoodsKind::Text)
            continue;
        EXPECT_EQ(f.maxLength, f.column == "name" || f.column == "namecode" ? 200
                                   : f.column == "goodsmodal"                   ? 100
                                   : f.column == "remark"                       ? 500
                                                                                : 50)
                << f.column.toStdString();
    }
}

} // namespace
