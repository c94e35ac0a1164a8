/*
 * Checks PackedRows, which takes a payload in pieces, keeps its rows in packed batches and unpacks
 * them when a value is read. The reference is fdbs::read(), which loads the same payload whole
 * into a MemTable: both must give the same columns and cells however the payload was cut. The
 * order of calls is feed() for each piece, then finish(), then reading. After a refusal, clear()
 * makes the object ready for a new payload.
 */
#include "platform/data/packedrows.h"
#include "fixture.h"

#include "platform/data/fdbs.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

using namespace vrn;

namespace {

using datatest::fixture;

Column col(const char* name, FieldType type)
{
    Column c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    return c;
}

// Labels of every kind of value, some cells null.
QByteArray labelPayload(int rows, const fdbs::WriteOptions& opt = {})
{
    MemTable t;
    t.addColumn(col("goodsid", FieldType::Int32));
    t.addColumn(col("产品名称", FieldType::WideString));
    t.addColumn(col("销售价", FieldType::FmtBCD));
    t.addColumn(col("生产日期", FieldType::Date));
    t.addColumn(col("图片", FieldType::Blob));
    t.addColumn(col("重量", FieldType::Double));
    t.open();
    for (int i = 0; i < rows; ++i) {
        const int r = t.appendRow();
        t.setValue(r, 0, i + 1);
        t.setValue(r, 1, QStringLiteral("产品 \"%1\" \\ {}[],").arg(i));
        // The price stays null in every third row and the blob is set in every fifth, so null and
        // filled cells alternate differently from column to column.
        if (i % 3)
            t.setValue(r, 2, QStringLiteral("%1.5").arg(i));
        t.setValue(r, 3, QDate(2024, 1, 1).addDays(i));
        if (i % 5 == 0)
            t.setValue(r, 4, QByteArray(i % 7 + 1, char(i)));
        // Quarters are exact in binary, so the values can be compared for equality after the trip
        // through text.
        t.setValue(r, 5, i / 4.0);
    }
    // Appended rows are pending inserts; merging turns them into unchanged rows before they are
    // written.
    t.mergeChanges();
    return fdbs::write(t, opt);
}

// The payload fed in pieces of `cut` bytes.
bool pack(PackedRows& p, const QByteArray& payload, int cut)
{
    // Stops at the first piece that is refused, so finish() runs only after all pieces were taken.
    // A broken payload may thus be reported by either call. The last piece is cut down to what is
    // left.
    for (qsizetype at = 0; at < payload.size(); at += cut)
        if (!p.feed(payload.constData() + at, std::min<qsizetype>(cut, payload.size() - at)))
            return false;
    return p.finish();
}

// The assertions end this helper, not the calling test, at the first difference. The text in what
// names the case in the message.
void expectSameRows(const PackedRows& p, const MemTable& t, const char* what)
{
    ASSERT_EQ(p.rowCount(), t.rowCount()) << what;
    ASSERT_EQ(p.columns().columnCount(), t.columnCount()) << what;
    for (int c = 0; c < t.columnCount(); ++c) {
        EXPECT_EQ(p.columns().column(c).name, t.column(c).name) << what;
        EXPECT_EQ(p.columns().column(c).type, t.column(c).type) << what;
    }
    // Forwards, then a few jumps back, as a second layout run reads them.
    for (int r : {0, t.rowCount() - 1, t.rowCount() / 2, 0})
        for (int row = r; row < t.rowCount() && row < r + 40; ++row)
            for (int c = 0; c < t.columnCount(); ++c)
                ASSERT_EQ(p.value(row, c), t.value(row, c)) << what << " row " << row << " col " << c;
    // One full pass in order, since the runs above cover at most 40 rows from each starting point.
    for (int row = 0; row < t.rowCount(); ++row)
        for (int c = 0; c < t.columnCount(); ++c)
            ASSERT_EQ(p.value(row, c), t.value(row, c)) << what << " row " << row << " col " << c;
}

} // namespace

TEST(PackedRows, RowsReadBackAsTheWholePayloadReadsThem)
{
    fdbs::WriteOptions pretty;
    pretty.pretty = true;
    fdbs::WriteOptions bare;
    bare.withMetadata = false;   // no column list: read whole
    struct Case {
        const char* what;
        QByteArray payload;
    };
    const Case cases[] = {
        {"labels", labelPayload(1000)},
        {"pretty labels", labelPayload(50, pretty)},
        {"labels without metadata", labelPayload(50, bare)},
        {"row states and a journal", fixture("states.json")},
        {"pretty with a BOM", fixture("pretty_bom.json")},
        {"CESU-8 text", fixture("cesu8.json")},
        {"no rows", fixture("zero_rows.json")},
        {"hex blobs", fixture("blob_hex.json")},
        {"nulls left out", fixture("null_omitted.json")},
    };
    for (const Case& c : cases) {
        MemTable whole;
        // Reads the payload in one go as the reference for all the cuts below.
        const fdbs::ReadResult r = fdbs::read(c.payload, whole);
        ASSERT_TRUE(r.ok) << c.what;
        // Cutting after every byte splits names, numbers, escapes and UTF-8 sequences at each
        // possible place, while 1 << 24, or 16 MiB, hands over the generated labels in one piece.
        for (int cut : {1, 13, 4096, 1 << 24}) {
            // Small batches, most of them compressed.
            PackedRows p(7, 2000);
            ASSERT_TRUE(pack(p, c.payload, cut)) << c.what << " cut " << cut << ": " << p.error().toStdString();
            EXPECT_TRUE(p.isActive()) << c.what;
            expectSameRows(p, whole, c.what);
        }
    }
}

TEST(PackedRows, AThousandLabelsArePackedSmallerThanTheirPayload)
{
    const QByteArray payload = labelPayload(2000);
    PackedRows p(256, 64 * 1024);
    ASSERT_TRUE(pack(p, payload, 16384));
    EXPECT_EQ(p.rowCount(), 2000);
    EXPECT_LT(p.packedBytes(), payload.size() / 2);
}

TEST(PackedRows, BrokenPayloadsAreRefused)
{
    const QByteArray good = labelPayload(20);
    QByteArray badRow = good;
    // Matches just the label with id 7, as 17 has a 1 after the colon. The damage therefore lies
    // inside the rows, after some good ones.
    badRow.replace("\"goodsid\":7,", "\"goodsid\":7,,");
    QByteArray badBracket = good;
    badBracket.replace("\"goodsid\":7,", "\"goodsid\":[7,");
    const struct {
        const char* what;
        QByteArray payload;
    } cases[] = {
        {"cut in a row", good.left(good.indexOf("\"goodsid\":9"))},
        {"cut after the rows", good.left(good.size() - 3)},
        {"a malformed row", badRow},
        {"an unclosed bracket", badBracket},
        {"not JSON", "hello"},
        {"text after the end", good + "{}"},
    };
    for (const auto& c : cases) {
        // Four rows to a batch, so the 20 labels would fill five batches and the damage at id 7
        // falls into the second.
        PackedRows p(4);
        EXPECT_FALSE(pack(p, c.payload, 5)) << c.what;
        EXPECT_FALSE(p.error().isEmpty()) << c.what;
    }
    // clear() makes it usable again.
    PackedRows p(4);
    // Leaves the object in its failed state, from which clear() has to bring it back.
    EXPECT_FALSE(pack(p, "hello", 5));
    p.clear();
    EXPECT_TRUE(pack(p, good, 5)) << p.error().toStdString();
    EXPECT_EQ(p.rowCount(), 20);
}

TEST(PackedRows, TheHookSeesEachBatchAsItIsReadBack)
{
    // With 10 rows to a batch, the 35 labels form four batches that start with the ids 1, 11, 21
    // and 31.
    PackedRows p(10);
    QList<int> firstIds;
    p.setBatchHook([&](MemTable& batch) {
        // Row 0 here is the first row of the batch, not of the whole result.
        firstIds << batch.value(0, 0).toInt();
        for (int r = 0; r < batch.rowCount(); ++r)
            batch.setValue(r, 1, QStringLiteral("changed"));
    });
    ASSERT_TRUE(pack(p, labelPayload(35), 100));
    EXPECT_EQ(p.value(0, 1).toString(), QStringLiteral("changed"));
    EXPECT_EQ(p.value(34, 1).toString(), QStringLiteral("changed"));
    // Row 12 is the third row of the second batch, and its id 13 shows that the hook's edits left
    // the other columns alone.
    EXPECT_EQ(p.value(12, 0).toInt(), 13);
    // The hook runs when a batch is unpacked for reading, not when it is packed. Rows 0, 34 and 12
    // were read in that order, so the batches appear as 1, 31, 11, and the one starting with 21
    // was never unpacked.
    EXPECT_EQ(firstIds, (QList<int>{1, 31, 11}));
}
