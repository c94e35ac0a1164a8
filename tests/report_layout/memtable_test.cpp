// The data link over the client's in-memory table.
#include "platform/data/memtable.h"
#include "report/data/memtablesource.h"
#include "report/facade/frxreport.h"

#include <gtest/gtest.h>

using namespace report;

namespace {
// The name is decoded as UTF-8, so the Chinese literals below arrive intact. Column properties
// other than name and type keep their defaults.
vrn::Column col(const char* name, vrn::FieldType t)
{
    vrn::Column c;
    c.name = QString::fromUtf8(name);
    c.type = t;
    return c;
}
} // namespace

TEST(MemTableSource, FieldsKindsAndValues)
{
    vrn::MemTable t;
    t.addColumn(col("品名", vrn::FieldType::WideString));
    t.addColumn(col("数量", vrn::FieldType::Int32));
    t.addColumn(col("售价", vrn::FieldType::FmtBCD));
    t.addColumn(col("重量", vrn::FieldType::Double));
    t.addColumn(col("日期", vrn::FieldType::Date));
    t.addColumn(col("时间戳", vrn::FieldType::DateTime));
    t.addColumn(col("促销", vrn::FieldType::Boolean));
    t.addColumn(col("图片", vrn::FieldType::Blob));
    t.open();
    // appendRow returns the index that the setValue calls need. Column 5 gets no value, which
    // leaves it null for the check further down.
    const int r = t.appendRow();
    t.setValue(r, 0, QStringLiteral("苹果"));
    t.setValue(r, 1, 3);
    t.setValue(r, 2, QStringLiteral("12.50"));
    t.setValue(r, 3, 0.25);
    t.setValue(r, 4, QDate(2026, 3, 1));
    t.setValue(r, 6, true);
    t.setValue(r, 7, QByteArray("\xFF\xD8"));
    t.mergeChanges();

    // The source is given the table's address and reads it live, not from a snapshot: once
    // t.close() has run, its row count drops to 0.
    MemTableSource s(QStringLiteral("frxDBDataset1"), &t);
    EXPECT_EQ(s.name(), QStringLiteral("frxDBDataset1"));
    EXPECT_EQ(s.fieldNames().size(), 8);
    // In the order of the addColumn calls, since fields are looked up by position. FmtBCD becomes
    // Decimal, and its text keeps the trailing zero of 12.50.
    const FieldKind kinds[] = {FieldKind::String, FieldKind::Integer, FieldKind::Decimal, FieldKind::Float,
                               FieldKind::Date, FieldKind::DateTime, FieldKind::Boolean, FieldKind::Blob};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.fieldKind(i), kinds[i]) << i;
    EXPECT_EQ(s.fieldIndex(QStringLiteral("售价")), 2);
    EXPECT_EQ(s.fieldIndex(QStringLiteral("nosuch")), -1);
    ASSERT_EQ(s.rowCount(), 1);
    EXPECT_EQ(s.value(0, 0), QVariant(QStringLiteral("苹果")));
    EXPECT_EQ(s.value(0, 2).toString(), QStringLiteral("12.50"));
    EXPECT_FALSE(s.value(0, 5).isValid());      // null
    EXPECT_FALSE(s.value(1, 0).isValid());      // no such row
    EXPECT_FALSE(s.value(0, 99).isValid());
    t.close();
    EXPECT_EQ(s.rowCount(), 0);
    // Without a table the source acts as an empty one: zero rows, and -1 for a name lookup.
    MemTableSource none(QStringLiteral("frxDBDataset2"), nullptr);
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_EQ(none.fieldIndex(QStringLiteral("x")), -1);
}

TEST(MemTableSource, LabelsPrintFromTheTable)
{
    vrn::MemTable t;
    t.addColumn(col("品名", vrn::FieldType::WideString));
    t.addColumn(col("售价", vrn::FieldType::Currency));
    t.addColumn(col("条码", vrn::FieldType::WideString));
    t.open();
    for (int i = 0; i < 2; ++i) {
        const int r = t.appendRow();
        t.setValue(r, 0, QStringLiteral("商品%1").arg(i));
        // The rows get 1.5 and 2.5 as text; the second decimal and the currency sign expected
        // below are added while the report is prepared.
        t.setValue(r, 1, QStringLiteral("%1.5").arg(i + 1));
        t.setValue(r, 2, QStringLiteral("690000000000%1").arg(i));
    }
    FrxReport rep;
    ASSERT_TRUE(rep.loadFromFile(QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures/label_105x62.fr3")));
    // Must come before prepareReport, which fills the labels from it. The raw table goes in, and
    // dataLink(1) hands back a source already named frxDBDataset1.
    rep.setDataLink(1, &t);
    ASSERT_NE(rep.dataLink(1), nullptr);
    EXPECT_EQ(rep.dataLink(1)->name(), QStringLiteral("frxDBDataset1"));
    ASSERT_TRUE(rep.prepareReport());
    const PreparedReport& p = rep.preparedReport();
    ASSERT_EQ(p.pages.size(), 2u);
    QStringList prices;
    for (const PreparedPage& pg : p.pages)
        for (const PreparedItem& it : pg.items)
            if (it.name == QLatin1String("Memo2"))
                prices << it.text.lines.at(0).text;
    EXPECT_EQ(prices, (QStringList{QStringLiteral("¥1.50"), QStringLiteral("¥2.50")}));
}
