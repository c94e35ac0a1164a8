/*
 * Checks how the pending changes of in-memory tables turn into the insert, edit and delete lists
 * of a save request, down to the exact bytes of the body. The Delta fixture fills two detail
 * tables, and request() resets the builder and adds both to one envelope. MySendSave then posts
 * the body, and only an accepted reply merges the changes, reaching both tables through the
 * builder. The account and operator numbers in the body come from the global MySession, so SetUp
 * sets them first. The DeltaValues tests look at single columns without a server.
 */
#include "core/request/delta.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "fakeserver.h"
#include "testtables.h"

#include <gtest/gtest.h>

using vrn::FieldType;
using vrn::MemTable;
using vrn::RowState;

namespace {

// Detail 0: one edited row with a cleared date, one deleted row, two new rows.
void fillDetail0(MemTable& t)
{
    vrntest::addColumns(t, {{"detailid", FieldType::Int32},
                            {"name", FieldType::WideString},
                            {"qty", FieldType::Double},
                            {"pdate", FieldType::Date},
                            {"updatetime", FieldType::DateTimeStamp},
                            {"useflag", FieldType::Boolean},
                            {"unitid", FieldType::Int32},
                            {"by_unit", FieldType::WideString},
                            {"pic", FieldType::Blob}});
    const QVector<QVariant> a{qlonglong(11), QStringLiteral("旧"), 1.0, QDate(2024, 1, 2),
                              QDateTime(QDate(2024, 1, 2), QTime(8, 9, 10)), true, qlonglong(3),
                              QStringLiteral("个"), QByteArray("\x89PNG")};
    const QVector<QVariant> b{qlonglong(12), QStringLiteral("b"), 1.0, QVariant(), QVariant(), false, qlonglong(3),
                              QVariant(), QVariant()};
    // Both rows start with identical value sets and no pending change, so only the calls below can
    // put them into the lists.
    t.appendStoredRow(RowState::Unchanged, a, a);
    t.appendStoredRow(RowState::Unchanged, b, b);
    // A cleared date and a unitid of 0 both go out as null in the edit list. The columns not
    // touched here, such as name and useflag, are sent as well.
    t.setValue(0, "pdate", QVariant());
    t.setValue(0, "unitid", qlonglong(0));
    t.setValue(0, "qty", 2.5);
    // A deleted row sends nothing but its key, here detailid=12.
    t.deleteRow(1);

    // updatetime is left unset on purpose: it is still listed, as null, while other unset columns
    // are dropped. by_unit and pic do get values and must nevertheless stay out of the request.
    int r = t.appendRow();
    t.setValue(r, "name", QStringLiteral("O'Brien"));
    t.setValue(r, "qty", 3.0);
    t.setValue(r, "pdate", QDate(2024, 3, 4));
    t.setValue(r, "useflag", false);
    t.setValue(r, "unitid", qlonglong(0));
    t.setValue(r, "by_unit", QStringLiteral("x"));
    t.setValue(r, "pic", QByteArray("bin"));
    // qty and pdate stay unset here, so this row has a shorter column list than the first one.
    // Each new row carries its own list.
    r = t.appendRow();
    t.setValue(r, "name", QStringLiteral("张三"));
    t.setValue(r, "updatetime", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    t.setValue(r, "useflag", true);
    t.setValue(r, "unitid", qlonglong(4));
}

void fillDetail1(MemTable& t)
{
    vrntest::addColumns(t, {{"otherid", FieldType::Int32}, {"code", FieldType::WideString}});
    const int r = t.appendRow();
    t.setValue(r, "code", QStringLiteral("A1"));
}

const char* const twoDetails =
    R"({"loginflag":"0","accountid":3,"opid":7,"tbname":"aa_goods",)"
    R"("detailtbname0":"aa_goodsdetail","insertcnt0":2,)"
    R"("insertdata0":["name,qty,pdate,updatetime,useflag,unitid","'O''Brien',3,'2024-03-04',null,0,null","detailid=0","","detailid"],)"
    R"("insertdata1":["name,updatetime,useflag,unitid","'\u5F20\u4E09','2024-05-06 07:08:09',1,4","detailid=0","","detailid"],)"
    R"("editcnt0":1,)"
    R"("editdata0":["name='\u65E7',qty=2.5,pdate=null,updatetime='2024-01-02 08:09:10',useflag=1,unitid=null","detailid=11","detailid=0","detailid=11"],)"
    R"("delcnt0":1,"deldata0":["detailid=12"],)"
    R"("detailtbname1":"aa_other","insertcnt1":1,"insertdata2":["code","'A1'","otherid=0","","otherid"],)"
    R"("editcnt1":0,"delcnt1":0})";

class Delta : public ::testing::Test {
protected:
    void SetUp() override
    {
        MySession.accountid = 3;
        MySession.opid = 7;
        fillDetail0(d0);
        fillDetail1(d1);
    }
    // Rebuilds everything from the current state of the tables, so it can be called repeatedly.
    // Without the reset the data keys would go on from the previous request. The third argument of
    // MyAddDetailJson is the detail number used in the key names.
    ServerRequest request()
    {
        ServerRequest req = ServerRequest::envelope();
        req.addString("tbname", "aa_goods");
        MyResetDetailJson(delta);
        MyAddDetailJson(d0, req, 0, "aa_goodsdetail", "detailid", delta);
        MyAddDetailJson(d1, req, 1, "aa_other", "otherid", delta);
        return req;
    }
    MemTable d0, d1;
    TMyDeltaBuilder delta;
};

} // namespace

TEST_F(Delta, TwoDetailsInOneRequest)
{
    const QByteArray body = request().body();
    EXPECT_EQ(body.toStdString(), twoDetails);
    // Where char is signed, a byte above 127 is negative, so this proves the body is plain ASCII.
    for (char ch : body)
        EXPECT_GE(ch, 0) << "byte above 127";
}

TEST_F(Delta, ListsOfOneTable)
{
    MyBuildDeltaLists(d0, "detailid", delta);
    EXPECT_EQ(delta.insertCount, 2);
    EXPECT_EQ(delta.editCount, 1);
    EXPECT_EQ(delta.deleteCount, 1);
    // The lists are flat: two inserts of five strings make 10, one edit makes 4. Index 1 is
    // therefore the values of the first new row, and the second row starts at index 5.
    EXPECT_EQ(delta.insertList.size(), 10);
    EXPECT_EQ(delta.editList.size(), 4);
    EXPECT_EQ(delta.insertList[1], QStringLiteral("'O''Brien',3,'2024-03-04',null,0,null"));
    EXPECT_EQ(delta.deleteList, QStringList{"detailid=12"});

    MemTable unchanged;
    vrntest::fillUnits(unchanged, {1, 2});
    // The same builder is used again with its lists still filled, so this also shows that each
    // call starts them afresh.
    MyBuildDeltaLists(unchanged, "unitid", delta);
    EXPECT_EQ(delta.insertCount + delta.editCount + delta.deleteCount, 0);
    EXPECT_TRUE(delta.insertList.isEmpty() && delta.editList.isEmpty() && delta.deleteList.isEmpty());
}

TEST_F(Delta, ResetStartsTheIndexesAgain)
{
    const QByteArray first = request().body();
    const QByteArray second = request().body(); // request() resets first
    EXPECT_EQ(first, second);
    // Two inserts of detail 0 and one of detail 1 make 3, although request() ran twice. Carried
    // over, the index would stand at 6.
    EXPECT_EQ(delta.insertIndex, 3);
    EXPECT_EQ(delta.editIndex, 1);
    EXPECT_EQ(delta.deleteIndex, 1);
}

TEST_F(Delta, AcceptedSaveIsNotSentAgain)
{
    vrntest::FakeServer server;
    vrn::HttpClient client;
    // A refused save keeps the changes; an accepted one merges them.
    server.reply("AA_EditBill", vrntest::replyWith({{"msg", "refused"}}));
    server.reply("AA_EditBill", "not JSON");
    server.reply("AA_EditBill", vrntest::replyWith({{"msg", ""}}));
    // The replies are used up in the order queued. A refusal returns the server's msg, an
    // unreadable reply returns the caller's fallback text, and an empty result means the save was
    // accepted.
    EXPECT_EQ(MySendSave(client, "AA_EditBill", request(), "保存失败！", &delta), QStringLiteral("refused"));
    EXPECT_EQ(MySendSave(client, "AA_EditBill", request(), "保存失败！", &delta), QStringLiteral("保存失败！"));
    EXPECT_TRUE(d0.hasPendingChanges());
    EXPECT_EQ(MySendSave(client, "AA_EditBill", request(), "保存失败！", &delta), QString());
    EXPECT_FALSE(d0.hasPendingChanges());
    EXPECT_FALSE(d1.hasPendingChanges());
    // Two stored and two new rows, less the deleted one, which is gone for good after the merge.
    EXPECT_EQ(d0.rowCount(), 3);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, twoDetails);
    EXPECT_EQ(seen[2].body, twoDetails);
    // With the changes merged, the counts are 0 and no data keys are written, but both details are
    // still named.
    EXPECT_EQ(request().body().toStdString(),
              R"({"loginflag":"0","accountid":3,"opid":7,"tbname":"aa_goods",)"
              R"("detailtbname0":"aa_goodsdetail","insertcnt0":0,"editcnt0":0,"delcnt0":0,)"
              R"("detailtbname1":"aa_other","insertcnt1":0,"editcnt1":0,"delcnt1":0})");
}

TEST(DeltaValues, OneColumnOfEachKind)
{
    struct Case {
        const char* column;
        FieldType type;
        QVariant value;
        const char* sql; // as listed for a new row and assigned in an edited one; nullptr: left out of a new row
    };
    // The long qty is 2^53 + 1, which a double cannot hold; going through one would yield ...992.
    // The FmtBCD price has 19 digits and must keep them all. Null is treated by column: pdate is
    // left out of a new row, while updatetime is listed as null. A zero unitid becomes null, but a
    // zero amount stays 0.
    const Case cases[] = {
        {"name", FieldType::WideString, QStringLiteral("O'Brien"), "'O''Brien'"},
        {"name", FieldType::WideString, QString(""), "''"},
        {"name", FieldType::WideString, QVariant(), nullptr},
        {"remark", FieldType::WideMemo, QStringLiteral("a\r\nb"), "'a\r\nb'"},
        {"qty", FieldType::Int64, qlonglong(9007199254740993LL), "9007199254740993"},
        {"price", FieldType::Double, 0.1, "0.1"},
        {"price", FieldType::Double, -2.0, "-2"},
        {"price", FieldType::FmtBCD, QStringLiteral("12345678901234567.89"), "12345678901234567.89"},
        {"useflag", FieldType::Boolean, true, "1"},
        {"pdate", FieldType::Date, QDate(2024, 2, 29), "'2024-02-29'"},
        {"pdate", FieldType::Date, QVariant(), nullptr},
        {"stamp", FieldType::DateTime, QDateTime(QDate(2024, 2, 29), QTime(0, 0)), "'2024-02-29 00:00:00'"},
        {"updatetime", FieldType::DateTimeStamp, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)),
         "'2024-02-29 23:59:58'"},
        {"updatetime", FieldType::DateTimeStamp, QVariant(), "null"},
        {"ptime", FieldType::Time, QTime(7, 5, 0), "'07:05:00'"},
        {"unitid", FieldType::Int32, qlonglong(0), "null"},
        {"brandid", FieldType::Int32, qlonglong(5), "5"},
        {"amount", FieldType::Int32, qlonglong(0), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.value.toString().toStdString());
        MemTable t;
        vrntest::addColumns(t, {{"id", FieldType::Int32}, {c.column, c.type}});
        const QVector<QVariant> stored{qlonglong(8), QVariant()};
        t.appendStoredRow(RowState::Unchanged, stored, stored);
        t.setValue(0, 0, qlonglong(8)); // edited, whatever the column holds
        t.setValue(0, 1, c.value);
        // The key is not set on the new row and is never listed, so the column under test is the
        // only one that can appear in the insert.
        const int r = t.appendRow();
        t.setValue(r, 1, c.value);
        TMyDeltaBuilder delta;
        MyBuildDeltaLists(t, "id", delta);
        // Fatal checks, because the lists are indexed right after them and would be too short
        // without a row.
        ASSERT_EQ(delta.insertCount, 1);
        ASSERT_EQ(delta.editCount, 1);
        EXPECT_EQ(delta.insertList[0], c.sql ? QString::fromLatin1(c.column) : QString());
        EXPECT_EQ(delta.insertList[1], c.sql ? QString::fromLatin1(c.sql) : QString());
        // An edited row always names the column: a cleared value goes out as null.
        EXPECT_EQ(delta.editList[0], QString::fromLatin1(c.column) + "=" + (c.sql ? c.sql : "null"));
        EXPECT_EQ(delta.editList[1], "id=8");
    }
}

TEST(DeltaValues, ColumnsNeverListed)
{
    MemTable t;
    vrntest::addColumns(t, {{"lineid", FieldType::Int32}, {"by_unit", FieldType::WideString},
                            {"goodsby_x", FieldType::WideString}, {"pic", FieldType::Blob}, {"qty", FieldType::Int32}});
    // Every column gets a value, so one that is missing from the list was left out by rule and not
    // for being null. The two by_ names carry that part at the start and in the middle.
    const int r = t.appendRow();
    t.setValue(r, "lineid", qlonglong(99));
    t.setValue(r, "by_unit", QStringLiteral("个"));
    t.setValue(r, "goodsby_x", QStringLiteral("y"));
    t.setValue(r, "pic", QByteArray("\x89PNG"));
    t.setValue(r, "qty", qlonglong(2));
    TMyDeltaBuilder delta;
    MyBuildDeltaLists(t, "lineid", delta);
    // The key was set to 99 and still goes out as lineid=0: a new row's own key value is not sent.
    EXPECT_EQ(delta.insertList, (QStringList{"qty", "2", "lineid=0", "", "lineid"}));
}
