// The client's own reply reader and result-set codec read what the stand-in sends.
#include "inprocessserver.h"

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"
#include "platform/data/replyreader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vrn;

namespace {

// These tests hand their requests to the server object directly, without HTTP, so that a failure
// points to the reader or the codec and not to the transport.
class ClientRead : public vrntest::InProcessServer {
protected:
    void SetUp() override
    {
        // The base class has to finish first, because the session belongs to the server it sets
        // up.
        InProcessServer::SetUp();
        ASSERT_FALSE(session(1).isEmpty());
    }

    // As the request layer loads a result set: reply envelope, Base64, FDBS.
    bool load(const QByteArray& body, MemTable& t, ReplyReader* reply = nullptr)
    {
        ReplyReader r = ReplyReader::parse(server->call(QStringLiteral("AA_GetPackData"), body, session(1)));
        EXPECT_TRUE(r.isValid());
        const QByteArray bytes = base64Decode(r.text(QStringLiteral("datacontent")).toLatin1());
        // The text is taken out of the reader before the move, which leaves r unusable. The
        // hand-over comes before the empty test, so a caller can still look at the reply when load
        // returns false.
        if (reply) *reply = std::move(r);
        if (bytes.isEmpty()) return false;
        const fdbs::ReadResult res = fdbs::read(bytes, t);
        EXPECT_TRUE(res.ok) << res.error.toStdString();
        return res.ok;
    }

};

TEST_F(ClientRead, TypedRowsAndValues)
{
    MemTable t;
    ReplyReader r;
    // The condition picks the products 1 and 2, whose demo values are known.
    ASSERT_TRUE(load(R"({"loginflag":"0","accountid":1,"opid":1,"flag":1,"tablename":"v_aa_goodslist a","fldname":"*",)"
                     R"("sort":"goodsid asc","curpage":1,"condition":"a.goodsid<=2"})", t, &r));
    EXPECT_EQ(r.integer(QStringLiteral("datacount")), 2);
    EXPECT_EQ(r.integer(QStringLiteral("datapage")), 1);
    ASSERT_EQ(t.rowCount(), 2);
    // The types are checked apart from the values, because text() would give the same string for a
    // column of a wrong type.
    EXPECT_EQ(t.column(t.columnIndex(QStringLiteral("pdate"))).type, FieldType::Date);
    EXPECT_EQ(t.column(t.columnIndex(QStringLiteral("useflag"))).type, FieldType::Boolean);
    EXPECT_EQ(t.column(t.columnIndex(QStringLiteral("picfile"))).type, FieldType::Blob);
    EXPECT_EQ(t.text(0, QStringLiteral("name")), QStringLiteral("纯棉圆领T恤"));
    EXPECT_EQ(t.text(0, QStringLiteral("inprice")), QStringLiteral("35.5"));
    EXPECT_EQ(t.value(0, QStringLiteral("pdate")).toDate(), QDate(2023, 2, 2));
    EXPECT_EQ(t.text(0, QStringLiteral("updatetime")), QStringLiteral("2023-09-01 08:30:00"));
    EXPECT_EQ(t.value(0, QStringLiteral("useflag")).toBool(), false);
    EXPECT_TRUE(t.isNull(0, t.columnIndex(QStringLiteral("picfile"))));
    EXPECT_EQ(t.text(1, QStringLiteral("barcode")), QStringLiteral("6901230001147"));
}

TEST_F(ClientRead, ZeroRowsOpenWithColumns)
{
    MemTable t;
    ASSERT_TRUE(load(R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"tablename":"xt_authoritydetail","fldname":"*",)"
                     R"("sort":"tablecode asc","curpage":1,"condition":"staffid=0"})", t));
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.rowCount(), 0);
    // The columns are there although no row is, since the document lists them on their own.
    ASSERT_EQ(t.columnCount(), 3);
    EXPECT_EQ(t.column(0).name, QStringLiteral("authoritydetailid"));
}

} // namespace
