// What the catalogue needs of the stand-in server, through the client's own
// request layer: the query memory, the typed product view, every condition the
// builders make, numbering and duplicate tests, and long batch queries.
#include "goodsserver.h"

#include "catalogue/batchquery.h"
#include "catalogue/goodsquery.h"
#include "catalogue/goodsrecord.h"
#include "catalogue/goodssave.h"

#include "core/request/requests.h"
#include "core/request/serverrequest.h"

#include <gtest/gtest.h>

namespace {

class CatalogueServer : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(server.login(1, "admin"));
    }
    MyPackResult load(vrn::MemTable& t, const QString& condition, const QString& fields = QStringLiteral("*"))
    {
        return MyGetPackData(t, client, 0, QStringLiteral("v_aa_goodslist a"), fields, QStringLiteral("goodsid asc"), 1,
                             condition);
    }
    ServerReply memory(int flag, const TMyQueryMemory& s)
    {
        return MyPostRequest(client, QStringLiteral("AA_Frmquerycfg"), MyQueryMemoryRequest(flag, s));
    }
    vrntest::GoodsServer server;
    vrn::HttpClient client;
};

TEST_F(CatalogueServer, QueryMemoryPerOperatorAndWindow)
{
    ServerReply r = memory(0, {});
    EXPECT_EQ(r.text("msg"), "");
    EXPECT_FALSE(r.contains("tree_id")) << "nothing saved yet: nothing to apply";
    EXPECT_EQ(memory(1, {7, 12, "O'B 衬衫"}).text("msg"), "");
    r = memory(0, {});
    EXPECT_EQ(MyReadQueryMemory(r).steps, 3);
    EXPECT_EQ(r.text("tree_id"), "7");
    EXPECT_EQ(r.text("box_index"), "12");
    EXPECT_EQ(r.text("edit_content"), "O'B 衬衫");
    // The root is sent as the text "0".
    EXPECT_EQ(memory(1, {0, 3, ""}).text("msg"), "");
    EXPECT_EQ(memory(0, {}).text("tree_id"), "0");
    // An index out of range is refused with the key it came in.
    EXPECT_EQ(memory(1, {7, -1, ""}).text("msg"), "参数不正确：box_index");

    // Another operator has a memory of his own; a request without his login is refused.
    ASSERT_TRUE(server.login(2, "123456"));
    EXPECT_FALSE(memory(0, {}).contains("tree_id"));
    MySession.opid = 4;
    EXPECT_NE(memory(1, {1, 1, "x"}).text("msg"), "");
}

TEST_F(CatalogueServer, ProductViewIsTypedAsTheRecordSays)
{
    vrn::MemTable t;
    ASSERT_TRUE(load(t, "a.goodsid=0").loaded);
    EXPECT_EQ(t.rowCount(), 0);
    using F = vrn::FieldType;
    for (const TMyGoodsField& f : MyGoodsFields()) {
        SCOPED_TRACE(f.column.toStdString());
        const int c = t.columnIndex(f.column);
        ASSERT_GE(c, 0) << "the view lacks a column of the record";
        const F type = t.column(c).type;
        switch (f.kind) {
        case TMyGoodsKind::Key: case TMyGoodsKind::Id: EXPECT_EQ(type, F::Int32); break;
        case TMyGoodsKind::Number: EXPECT_TRUE(vrn::isNumericType(type)); break;
        case TMyGoodsKind::Date: EXPECT_EQ(type, F::Date); break;
        case TMyGoodsKind::Flag: EXPECT_EQ(type, F::Boolean); break;
        case TMyGoodsKind::Text: case TMyGoodsKind::Code: EXPECT_TRUE(vrn::isStringType(type)); break;
        default: break;
        }
        if (!f.byColumn.isEmpty())
            EXPECT_GE(t.columnIndex(f.byColumn), 0) << f.byColumn.toStdString();
    }
    EXPECT_EQ(t.column(t.columnIndex("picfile")).type, F::Blob);
    EXPECT_EQ(t.column(t.columnIndex("updatetime")).type, F::DateTimeStamp);
    for (const char* code : {"by_texturecode", "by_pareacode", "by_unitcode", "by_brandcode", "by_colorcode", "by_companycode"})
        EXPECT_GE(t.columnIndex(code), 0) << code;
}

TEST_F(CatalogueServer, EveryConditionTheBuildersMakeRuns)
{
    TMyGoodsPanel all;
    all.updateChecked = true;
    all.updateFrom = QDate(2023, 9, 1);
    all.updateTo = QDate(2023, 9, 1);
    for (TMyGoodsPanel::Text* t : {&all.code, &all.name, &all.model, &all.providerNo, &all.pdays, &all.barcode,
                                   &all.remark, &all.fuzzy})
        *t = {true, ""};
    all.name = {true, "O'Brien"};
    all.fuzzy = {true, "O'Brien"};
    for (TMyGoodsPanel::Ref* r : {&all.texture, &all.parea, &all.unit, &all.brand, &all.color, &all.company, &all.store})
        *r = {true, 1};
    vrn::MemTable t;
    ASSERT_TRUE(load(t, MyGoodsStandardCondition("1=1", all, "02")).loaded);
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, "goodsid"), "36");
    // The update range of the day the demo rows were written.
    TMyGoodsPanel day;
    day.updateChecked = true;
    day.updateFrom = day.updateTo = QDate(2023, 9, 1);
    day.useIndex = 0;
    EXPECT_EQ(load(t, MyGoodsStandardCondition("1=1", day, {})).datacount, 36);
    day.updateFrom = day.updateTo = QDate(2023, 9, 2);
    EXPECT_EQ(load(t, MyGoodsStandardCondition("1=1", day, {})).datacount, 0);
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(load(t, MyGoodsSimpleCondition("1=1", i, "X'", "01")).loaded);
    }
    EXPECT_EQ(load(t, MyGoodsSimpleCondition("1=1", 1, "NZK", {})).datacount, 6) << "by the mnemonic code";
    EXPECT_EQ(load(t, MyGoodsScanCondition("6901230001079")).datacount, 1);
}

TEST_F(CatalogueServer, ABatchQueryOfThousandsOfCodes)
{
    QString text;
    for (int i = 1; i <= 1500; ++i)
        text += QStringLiteral("SP%1\n").arg(i, 4, 10, QLatin1Char('0'));
    QString condition;
    ASSERT_TRUE(MyBatchQueryCondition(0, text, &condition));
    vrn::MemTable t;
    const MyPackResult r = load(t, QStringLiteral("1=1") + condition, QStringLiteral("goodsid,tablecode"));
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(t.rowCount(), 36);
}

TEST_F(CatalogueServer, NumberingDuplicatesAndTheKeyOfAnUpdate)
{
    // A product stored without a code must not refuse the numbered ones.
    ASSERT_TRUE(server.exec("insert into aa_goods(name, tablecode) values('无编号', '')"));
    TMyGoodsEditors e;
    e.text["name"] = "新品";
    const TMySaveRequest ins = MyGoodsInsert(e);
    vrn::MemTable t;
    EXPECT_EQ(MyInsertRecord(1, t, client, ins.tbname, ins.fldname, ins.fldcontent, ins.condition, ins.repeat, ins.tbid,
                             ins.billflag, ins.billid, ins.referbillid, ins.reloadView),
              "");
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, "tablecode"), "SP0037");
    // A kept code is refused with the caption the request names.
    e.text["tablecode"] = "SP0001";
    const TMySaveRequest dup = MyGoodsInsert(e);
    EXPECT_EQ(MyInsertRecord(1, t, client, dup.tbname, dup.fldname, dup.fldcontent, dup.condition, dup.repeat, dup.tbid,
                             dup.billflag, dup.billid, dup.referbillid, dup.reloadView),
              "产品编号重复，请重新输入！");

    // The code test of an update leaves the product itself out.
    const auto update = [&](int id, const QString& set, const QString& checkfld) {
        const QString key = QStringLiteral("goodsid=%1").arg(id);
        return MyUpdateRecord(0, t, client, "aa_goods", set, key, checkfld, key, "v_aa_goodslist", "goodsid");
    };
    EXPECT_EQ(update(1, "tablecode='SP0001'", "tablecode='SP0001'"), "");
    EXPECT_EQ(update(2, "tablecode='SP0001'", "tablecode='SP0001'"), "编号重复，请重新输入！");
    EXPECT_EQ(update(2, "textureid=2", "goodsid=0"), "");
    // An update of no stored product is a failure, never a success.
    EXPECT_NE(update(0, "name='x'", "goodsid<0"), "");
}

} // namespace
