// The report component as print jobs use it.
#include "report/data/tablesource.h"
#include "report/facade/frxreport.h"
#include "report/fr3/fr3log.h"

#include <gtest/gtest.h>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace report;

namespace {

const QString kFixtures = QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures/");

struct RecordingOutput : IReportOutput {
    int previews = 0;
    std::vector<PreparedReport> printed;
    int showPreview(const PreparedReport& r, const QString&) override
    {
        ++previews;
        lastPages = r.pages.size();
        return 0;
    }
    bool print(const PreparedReport& r) override { printed.push_back(r); return true; }
    size_t lastPages = 0;
};

QString textOf(const PreparedReport& r, const QString& name)
{
    for (const PreparedPage& p : r.pages)
        for (const PreparedItem& it : p.items)
            if (it.name == name) {
                QStringList l;
                for (const PreparedTextLine& t : it.text.lines)
                    l << t.text;
                return l.join(QLatin1Char('\n'));
            }
    return QStringLiteral("<absent>");
}

struct Quiet {
    QStringList lines;
    Quiet() { setErrorLogHook([this](const QString& l) { lines << l; }); }
    ~Quiet() { setErrorLogHook([](const QString&) {}); }
};

} // namespace

TEST(FrxReport, MissingTemplateGivesAnEmptyReportAndNothingPrinted)
{
    Quiet q;
    FrxReport rep;
    auto out = std::make_shared<RecordingOutput>();
    rep.setOutput(out);
    EXPECT_FALSE(rep.loadFromFile(kFixtures + QStringLiteral("missing.fr3")));
    EXPECT_EQ(q.lines.size(), 1);
    EXPECT_EQ(rep.findObject(QStringLiteral("Title")), nullptr);
    EXPECT_FALSE(rep.setTitle(QStringLiteral("x")));
    EXPECT_FALSE(rep.prepareReport());
    EXPECT_TRUE(rep.preparedReport().pages.empty());
    EXPECT_FALSE(rep.print());
    EXPECT_TRUE(out->printed.empty());
    EXPECT_TRUE(rep.showReport());      // the preview opens on zero pages, as the original does
    EXPECT_EQ(out->lastPages, 0u);
    EXPECT_FALSE(rep.designReport());
}

TEST(FrxReport, TitleIsShownAndPrintedLiterally)
{
    Quiet q;
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("品名")}, {QStringLiteral("售价"), FieldKind::Float}});
    ds.addRow({QStringLiteral("苹果"), 3.5});
    FrxReport rep;
    ASSERT_TRUE(rep.loadFromFile(kFixtures + QStringLiteral("label_105x62.fr3")));
    rep.setDataLink(1, &ds);
    EXPECT_EQ(rep.dataLinkByName(QStringLiteral("FRXDBDATASET1")), &ds);
    EXPECT_EQ(rep.dataLinkByName(QStringLiteral("frxDBDataset6")), nullptr);
    ASSERT_TRUE(rep.setTitle(QStringLiteral("[总店] <价签>"), QStringLiteral("title")));
    ASSERT_TRUE(rep.prepareReport());
    EXPECT_EQ(textOf(rep.preparedReport(), QStringLiteral("Title")), QStringLiteral("[总店] <价签>"));
    EXPECT_EQ(textOf(rep.preparedReport(), QStringLiteral("Memo2")), QStringLiteral("¥3.50"));
}

TEST(FrxReport, ScriptFunctionsGoToTheUserHandler)
{
    Quiet q;
    FrxReport rep;
    rep.addFunction(QStringLiteral("function AmtToCN(dAmt: Double): String;"), QStringLiteral("小写金额转大写"),
                    QStringLiteral("小写金额转大写的函数"));
    rep.addFunction(QStringLiteral("function NumToCN(sTmp: String): String;"), QStringLiteral("数字转大写"), QStringLiteral("数字转大写的函数"));
    QStringList calls;
    rep.setUserFunctionHandler([&](const QString& name, const QVariantList& args) -> QVariant {
        calls << name + QLatin1Char(':') + args.value(0).toString();
        return name.compare(QLatin1String("AmtToCN"), Qt::CaseInsensitive) == 0 ? QVariant(QStringLiteral("壹拾贰元伍角")) : QVariant();
    });
    const expr::FunctionInfo* fi = rep.functions().find(QStringLiteral("amttocn"));
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->category, QStringLiteral("小写金额转大写"));
    EXPECT_EQ(fi->description, QStringLiteral("小写金额转大写的函数"));
    // Functions stay across loads.
    ASSERT_TRUE(rep.loadFromFile(kFixtures + QStringLiteral("ansi_gbk.fr3")));
    ASSERT_TRUE(rep.prepareReport());
    EXPECT_EQ(textOf(rep.preparedReport(), QStringLiteral("Memo2")), QStringLiteral("零售价\n壹拾贰元伍角"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("AmtToCN:12.5")});
}

TEST(FrxReport, OutputsReceiveThePreparedPages)
{
    Quiet q;
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("ean")}, {QStringLiteral("sku")}, {QStringLiteral("size")},
                                                    {QStringLiteral("price"), FieldKind::Float}});
    ds.addRow({QStringLiteral("6901234567892"), QStringLiteral("X"), QStringLiteral("1"), 2.0});
    ds.addRow({QStringLiteral("6901234567892"), QStringLiteral("X"), QStringLiteral("2"), 2.5});
    FrxReport rep;
    auto out = std::make_shared<RecordingOutput>();
    rep.setOutput(out);
    ASSERT_TRUE(rep.loadFromFile(kFixtures + QStringLiteral("codes_on_page.fr3")));
    rep.setDataLink(1, &ds);
    EXPECT_TRUE(rep.showDialog());
    ASSERT_TRUE(rep.showReport());
    EXPECT_EQ(out->previews, 1);
    EXPECT_EQ(out->lastPages, 2u);
    ASSERT_TRUE(rep.prepareReport());
    ASSERT_TRUE(rep.print());
    EXPECT_FALSE(rep.showDialog());
    ASSERT_EQ(out->printed.size(), 1u);
    EXPECT_EQ(out->printed[0].pages.size(), 2u);
    EXPECT_EQ(out->printed[0].copies, 2);
    EXPECT_EQ(out->printed[0].printerName, QStringLiteral("\\\\shop-pc\\Zebra ZD420"));
    EXPECT_EQ(textOf(out->printed[0], QStringLiteral("Memo1")), QStringLiteral("2.00"));
    EXPECT_FALSE(rep.designReport());
    EXPECT_EQ(out->printed.size(), 1u);
    // Page by page: the same pages reach the output, none is kept by the report.
    rep.clear();
    ASSERT_TRUE(rep.loadFromFile(kFixtures + QStringLiteral("codes_on_page.fr3")));
    rep.setDataLink(1, &ds);
    rep.setShowDialog(true);
    EXPECT_EQ(rep.printPageByPage(), 2);
    EXPECT_FALSE(rep.showDialog());
    ASSERT_EQ(out->printed.size(), 2u);
    EXPECT_EQ(textOf(out->printed[1], QStringLiteral("Memo1")), QStringLiteral("2.00"));
    EXPECT_EQ(textOf(out->printed[1], QStringLiteral("PageNo")), textOf(out->printed[0], QStringLiteral("PageNo")));
    EXPECT_EQ(out->printed[1].copies, 2);
    EXPECT_TRUE(rep.preparedReport().pages.empty());
    rep.setOutput(nullptr);
    EXPECT_EQ(rep.printPageByPage(), 0);
    rep.setOutput(out);
    // Unbinding the link: the band has no rows, the page still prints once (PrintIfEmpty).
    rep.setDataLink(1, nullptr);
    ASSERT_TRUE(rep.prepareReport());
    EXPECT_EQ(rep.preparedReport().pages.size(), 1u);
}
