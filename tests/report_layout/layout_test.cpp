// Layout assertions on prepared pages: no pixels, only positions, texts and specs.
#include "report/barcode/barcode.h"
#include "report/data/tablesource.h"
#include "report/fr3/fr3log.h"
#include "report/layout/layoutahead.h"
#include "report/layout/textlayout.h"
#include "report/layout/preparer.h"
#include "report/model/fontmap.h"
#include "report/model/report.h"
#include "report/model/units.h"

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtEndian>

#include <thread>

#include <zint.h>

#include <gtest/gtest.h>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace report;

namespace {

const QString kFixtures = QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures/");

// Remembers the highest row the layout has read.
struct WatchedSource : TableSource {
    using TableSource::TableSource;
    QVariant value(int row, int field) const override
    {
        highest = std::max(highest, row);
        return TableSource::value(row, field);
    }
    mutable int highest = -1;
};

struct Env {
    WatchedSource ds1{QStringLiteral("frxDBDataset1"),
                    {{QStringLiteral("name")}, {QStringLiteral("ean")}, {QStringLiteral("sku")}, {QStringLiteral("size")},
                     {QStringLiteral("price"), FieldKind::Float}, {QStringLiteral("qty"), FieldKind::Integer},
                     {QStringLiteral("品名")}, {QStringLiteral("条码")}}};
    TableSource ds2{QStringLiteral("frxDBDataset2"), {{QStringLiteral("k")}, {QStringLiteral("v")}}};
    expr::FunctionRegistry fns = expr::FunctionRegistry::withBuiltins();
    QStringList warnings;
    bool placeholders = false;

    void addRows(int n)
    {
        for (int i = 0; i < n; ++i)
            ds1.addRow({QStringLiteral("P%1").arg(i), QStringLiteral("5901234123457"), QStringLiteral("AB"),
                        QString::number(10 + i), 12.5 * i, i % 2, QStringLiteral("商品%1").arg(i), QStringLiteral("69%1").arg(i)});
    }
    // The same pages, handed over one by one.
    int stream(const Report& r, const PageSink& sink, PreparedReport* info = nullptr)
    {
        const PrepareOptions o = options();
        return ReportPreparer::prepare(r, o, sink, info, &warnings);
    }
    PreparedReport prepare(const Report& r)
    {
        const PrepareOptions o = options();
        return ReportPreparer::prepare(r, o, &warnings);
    }
    PrepareOptions options()
    {
        PrepareOptions o;
        o.source = [this](const QString& n) -> const IDataSource* {
            if (n.compare(ds1.name(), Qt::CaseInsensitive) == 0) return &ds1;
            if (n.compare(ds2.name(), Qt::CaseInsensitive) == 0) return &ds2;
            return nullptr;
        };
        o.functions = &fns;
        o.placeholders = placeholders;
        o.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        return o;
    }
};

struct Found { int page; const PreparedItem* item; };
std::vector<Found> itemsNamed(const PreparedReport& r, const QString& name)
{
    std::vector<Found> out;
    for (size_t p = 0; p < r.pages.size(); ++p)
        for (const PreparedItem& it : r.pages[p].items)
            if (it.name == name)
                out.push_back({int(p), &it});
    return out;
}

QString textOf(const PreparedItem& it)
{
    QStringList l;
    for (const PreparedTextLine& t : it.text.lines)
        l << t.text;
    return l.join(QLatin1Char('\n'));
}

std::unique_ptr<Report> load(const QString& file)
{
    auto r = std::make_unique<Report>();
    EXPECT_TRUE(r->load(kFixtures + file));
    return r;
}

// A one-page template around the given bands; page attributes can be added.
std::unique_ptr<Report> inlineReport(const QString& bands, const QString& pageAttrs = QString(), const QString& reportAttrs = QString())
{
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.15\" %3>\n"
        "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" %4 PaperSize=\"256\" LeftMargin=\"0\" "
        "RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\" %2>\n%1\n  </TfrxReportPage>\n</TfrxReport>\n")
                            .arg(bands, pageAttrs, reportAttrs,
                                 pageAttrs.contains(QLatin1String("PaperHeight")) ? QString() : QStringLiteral("PaperHeight=\"50\""));
    auto r = std::make_unique<Report>();
    EXPECT_TRUE(r->loadFromData(xml.toUtf8()));
    return r;
}

} // namespace

TEST(Layout, EveryFixturePreparesWithoutData)
{
    struct Case { const char* file; size_t pages; };
    const Case cases[] = {
        {"label_105x62.fr3", 1}, {"sheet_page_columns.fr3", 1}, {"sheet_band_columns.fr3", 1}, {"codes_on_page.fr3", 1},
        {"picture_jpeg.fr3", 1}, {"ansi_gbk.fr3", 1}, {"unknown_objects.fr3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Env env;   // data link 1 bound but empty
        auto r = load(QString::fromLatin1(c.file));
        const PreparedReport p = env.prepare(*r);
        ASSERT_EQ(p.pages.size(), c.pages);
        const ReportPage& tp = *r->pages()[0];
        EXPECT_EQ(p.pages[0].sizeMm, QSizeF(tp.paperWidthMm(), tp.paperHeightMm()));
    }
    Report empty;
    Env env;
    EXPECT_TRUE(env.prepare(empty).pages.empty());
}

TEST(Layout, BandColumnsRunAcrossThenDownAndBreakPages)
{
    Env env;
    env.addRows(25);
    auto r = load(QStringLiteral("sheet_band_columns.fr3"));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_NEAR(p.pages[0].sizeMm.width(), 210, 1e-9);
    const auto memos = itemsNamed(p, QStringLiteral("Memo1"));
    ASSERT_EQ(memos.size(), 25u);
    for (int k = 0; k < 25; ++k) {
        SCOPED_TRACE(k);
        const int cell = k % 21, col = cell % 3, row = cell / 3;
        EXPECT_EQ(memos[size_t(k)].page, k / 21);
        EXPECT_NEAR(memos[size_t(k)].item->rectMm.left(), 5 + 1 + col * 67.5, 1e-3);
        EXPECT_NEAR(memos[size_t(k)].item->rectMm.top(), 10 + 6 + row * 36 + 1, 1e-3);
        EXPECT_EQ(textOf(*memos[size_t(k)].item), QStringLiteral("P%1").arg(k));
    }
    const auto headers = itemsNamed(p, QStringLiteral("Memo9"));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(textOf(*headers[0].item), QStringLiteral("Sheet 1 / 2"));
    EXPECT_EQ(textOf(*headers[1].item), QStringLiteral("Sheet 2 / 2"));
}

TEST(Layout, PageColumnsRunDownThenAcross)
{
    Env env;
    env.addRows(22);
    auto r = load(QStringLiteral("sheet_page_columns.fr3"));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 2u);
    const auto memos = itemsNamed(p, QStringLiteral("Memo1"));
    ASSERT_EQ(memos.size(), 22u);
    const double pos[] = {0, 64.3, 128.6};
    for (int k = 0; k < 22; ++k) {
        SCOPED_TRACE(k);
        const int cell = k % 21;
        EXPECT_EQ(memos[size_t(k)].page, k / 21);
        EXPECT_NEAR(memos[size_t(k)].item->rectMm.left(), 8 + pos[cell / 7] + 1, 1e-3);
        EXPECT_NEAR(memos[size_t(k)].item->rectMm.top(), 12.5 + (cell % 7) * 36 + 1, 1e-3);
    }
}

TEST(Layout, LabelFillingThePageGivesOnePagePerRowWithoutBlankPages)
{
    for (const char* height : {"234.330708661417", "234.7"}) {   // exactly 62 mm, and a hair taller
        SCOPED_TRACE(height);
        Env env;
        env.addRows(3);
        auto r = load(QStringLiteral("label_105x62.fr3"));
        r->pages()[0]->bands()[0]->setAttr(QStringLiteral("Height"), QString::fromLatin1(height));
        r->setAttr(QStringLiteral("PrintOptions.PageNumbers"), QStringLiteral("2-3"));
        r->setAttr(QStringLiteral("PrintOptions.PrintPages"), QStringLiteral("ppOdd"));
        r->setAttr(QStringLiteral("PrintOptions.Reverse"), QStringLiteral("True"));
        r->pages()[0]->setAttr(QStringLiteral("Duplex"), QStringLiteral("dmHorizontal"));
        const PreparedReport p = env.prepare(*r);
        EXPECT_EQ(p.pageNumbers, QStringLiteral("2-3"));
        EXPECT_EQ(p.printPages, 1);
        EXPECT_TRUE(p.reverse);
        EXPECT_EQ(p.duplex, 2);
        ASSERT_EQ(p.pages.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p.pages[size_t(i)].sizeMm, QSizeF(105, 62));
            const auto m = itemsNamed(p, QStringLiteral("Memo1"));
            EXPECT_EQ(m[size_t(i)].page, i);
            EXPECT_EQ(textOf(*m[size_t(i)].item).remove(QLatin1Char('\n')), QStringLiteral("商品%1").arg(i));
        }
        EXPECT_TRUE(itemsNamed(p, QStringLiteral("Title")).empty());   // invisible
        const auto bc = itemsNamed(p, QStringLiteral("BarCode1"));
        ASSERT_EQ(bc.size(), 3u);
        EXPECT_EQ(bc[2].item->barcode->data, QByteArray("692"));
        EXPECT_EQ(bc[2].item->barcode->zintSymbology, BARCODE_CODE128);
        EXPECT_NEAR(bc[2].item->barcode->moduleMm, 1.5 * 25.4 / 96, 1e-9);
        EXPECT_EQ(p.printerName, QStringLiteral("Default"));
    }
}

TEST(Layout, RowCountWithoutDataPrintsThatManyBands)
{
    Env env;
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"MasterData1\" Height=\"37.7953\" Left=\"0\" Top=\"0\" Width=\"377.95\" RowCount=\"4\">"
        "<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"#[Line#]\"/></TfrxMasterData>"));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 1u);
    const auto m = itemsNamed(p, QStringLiteral("Memo1"));
    ASSERT_EQ(m.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(textOf(*m[size_t(i)].item), QStringLiteral("#%1").arg(i + 1));
        EXPECT_NEAR(m[size_t(i)].item->rectMm.top(), i * 10.0, 1e-3);
    }
}

TEST(Layout, PrintIfEmptyDecidesAboutEmptyData)
{
    struct Case { const char* pageAttr; const char* reportAttr; int rows; size_t pages; };
    const Case cases[] = {
        {"", "", 0, 1}, {"PrintIfEmpty=\"False\"", "", 0, 0}, {"", "EngineOptions.PrintIfEmpty=\"False\"", 0, 0},
        {"PrintIfEmpty=\"False\"", "", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pageAttr) + c.reportAttr + std::to_string(c.rows));
        Env env;
        env.addRows(c.rows);
        auto r = inlineReport(QStringLiteral(
            "<TfrxReportTitle Name=\"ReportTitle1\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"377.95\">"
            "<TfrxMemoView Name=\"T\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"title\"/></TfrxReportTitle>"
            "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Left=\"0\" Top=\"40\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
            "<TfrxMemoView Name=\"D\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/></TfrxMasterData>"
            "<TfrxMemoView Name=\"OnPage\" Left=\"0\" Top=\"150\" Width=\"100\" Height=\"20\" Text=\"always\"/>"),
                              QString::fromLatin1(c.pageAttr), QString::fromLatin1(c.reportAttr));
        const PreparedReport p = env.prepare(*r);
        ASSERT_EQ(p.pages.size(), c.pages);
        if (c.pages) {
            EXPECT_EQ(itemsNamed(p, QStringLiteral("T")).size(), 1u);
            EXPECT_EQ(itemsNamed(p, QStringLiteral("OnPage")).size(), c.pages);
            EXPECT_EQ(itemsNamed(p, QStringLiteral("D")).size(), size_t(c.rows));
        }
    }
}

TEST(Layout, PageObjectsOnEveryPageTotalPagesAndCodesFromExpressions)
{
    Env env;
    env.addRows(3);
    auto r = load(QStringLiteral("codes_on_page.fr3"));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 3u);
    EXPECT_EQ(p.copies, 2);
    EXPECT_FALSE(p.collate);
    EXPECT_EQ(p.printerName, QStringLiteral("\\\\shop-pc\\Zebra ZD420"));
    EXPECT_TRUE(p.pageNumbers.isEmpty());
    EXPECT_EQ(p.printPages, 0);
    EXPECT_FALSE(p.reverse);
    EXPECT_EQ(p.duplex, 0);
    const auto pageNo = itemsNamed(p, QStringLiteral("PageNo"));
    const auto qr = itemsNamed(p, QStringLiteral("Barcode2D1"));
    ASSERT_EQ(pageNo.size(), 3u);
    ASSERT_EQ(qr.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(textOf(*pageNo[size_t(i)].item), QStringLiteral("%1/3").arg(i + 1));
        EXPECT_EQ(qr[size_t(i)].page, i);
        const PreparedBarcode& b = *qr[size_t(i)].item->barcode;
        EXPECT_EQ(b.zintSymbology, BARCODE_QRCODE);
        EXPECT_EQ(b.data, QStringLiteral("商品编号 A-100").toUtf8());
        EXPECT_EQ(b.inputMode, DATA_MODE);
        EXPECT_EQ(b.option1, 2);
        EXPECT_EQ(b.quietZoneModules, 0); // as the template says; the page around it is the margin
        EXPECT_FALSE(b.showText);
        EXPECT_NEAR(b.moduleMm, 4 * 25.4 / 96, 1e-9);
    }
    const auto ean = itemsNamed(p, QStringLiteral("BarCode1"));
    EXPECT_EQ(ean[0].item->barcode->zintSymbology, BARCODE_EANX);
    EXPECT_EQ(ean[0].item->barcode->data, QByteArray("590123412345"));   // CalcCheckSum drops the given digit
    // Encoded while laid out, the same symbol the painter would encode.
    ASSERT_TRUE(ean[0].item->barcode->symbol);
    const EncodedBarcode own = encodeBarcode(*ean[0].item->barcode);
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(ean[0].item->barcode->symbol->bars, own.bars);
    const auto c128 = itemsNamed(p, QStringLiteral("BarCode2"));
    EXPECT_EQ(c128[1].item->barcode->data, QByteArray("AB-11"));
    EXPECT_FALSE(c128[1].item->barcode->showText);
    EXPECT_TRUE(c128[1].item->barcode->error.isEmpty());
}

TEST(Layout, BandsComeInReportOrder)
{
    Env env;
    env.addRows(2);
    auto band = [](const char* cls, const char* name, int top, int h) {
        return QStringLiteral("<%1 Name=\"%2\" Height=\"%4\" Left=\"0\" Top=\"%3\" Width=\"377.95\" %5>"
                              "<TfrxMemoView Name=\"m%2\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"10\" Text=\"%2\"/></%1>")
            .arg(QLatin1String(cls), QLatin1String(name)).arg(top).arg(h)
            .arg(QLatin1String(QByteArray(cls) == "TfrxMasterData" ? "DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"" : ""));
    };
    // Written out of order on purpose: designer position decides attachment, type decides printing.
    const QString bands = band("TfrxPageFooter", "PF", 400, 19) + band("TfrxReportSummary", "S", 300, 19)
                        + band("TfrxHeader", "H", 100, 19) + band("TfrxMasterData", "D", 150, 19)
                        + band("TfrxFooter", "F", 200, 19) + band("TfrxPageHeader", "PH", 50, 19)
                        + band("TfrxReportTitle", "T", 0, 19);
    auto r = inlineReport(bands, QStringLiteral("PaperHeight=\"100\""));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 1u);
    std::vector<QString> order;
    std::vector<double> tops;
    for (const PreparedItem& it : p.pages[0].items) {
        order.push_back(textOf(it));
        tops.push_back(it.rectMm.top());
    }
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("T"), QStringLiteral("PH"), QStringLiteral("H"), QStringLiteral("D"),
                                           QStringLiteral("D"), QStringLiteral("F"), QStringLiteral("S"), QStringLiteral("PF")}));
    for (size_t i = 1; i + 1 < tops.size(); ++i)
        EXPECT_NEAR(tops[i] - tops[i - 1], 19 / units::kPxPerMm, 1e-6) << i;
    EXPECT_NEAR(tops.back(), 100 - 19 / units::kPxPerMm, 1e-6);   // page footer at the bottom
}

TEST(Layout, FilterAndDetailBands)
{
    // qty is 0,1,0,1,0,1: the filter keeps P1, P3, P5; P5 has no detail rows.
    for (const char* printIfDetailEmpty : {"False", "True"}) {
        SCOPED_TRACE(printIfDetailEmpty);
        Env env;
        env.addRows(6);
        env.ds2.addRow({QStringLiteral("P1"), QStringLiteral("a")});
        env.ds2.addRow({QStringLiteral("P3"), QStringLiteral("b")});
        env.ds2.addRow({QStringLiteral("P3"), QStringLiteral("c")});
        auto r = inlineReport(QStringLiteral(
            "<TfrxMasterData Name=\"M\" Height=\"10\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" "
            "PrintIfDetailEmpty=\"%1\" Filter=\"&#60;frxDBDataset1.&#34;qty&#34;&#62; &#62; 0\">"
            "<TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"10\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/></TfrxMasterData>"
            "<TfrxDetailData Name=\"Dt\" Height=\"10\" Left=\"0\" Top=\"20\" Width=\"377.95\" DataSet=\"frxDBDataset2\" DataSetName=\"frxDBDataset2\" "
            "Filter=\"&#60;frxDBDataset2.&#34;k&#34;&#62; = &#60;frxDBDataset1.&#34;name&#34;&#62;\">"
            "<TfrxMemoView Name=\"d\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"10\" Text=\"[frxDBDataset2.&#34;v&#34;] of [Line#]\"/></TfrxDetailData>")
                                  .arg(QLatin1String(printIfDetailEmpty)),
                              QStringLiteral("PaperHeight=\"200\""));
        const PreparedReport p = env.prepare(*r);
        std::vector<QString> texts;
        for (const PreparedItem& it : p.pages.at(0).items)
            texts.push_back(textOf(it));
        std::vector<QString> expected{QStringLiteral("P1"), QStringLiteral("a of 1"), QStringLiteral("P3"),
                                      QStringLiteral("b of 1"), QStringLiteral("c of 2")};
        if (QByteArray(printIfDetailEmpty) == "True")
            expected.push_back(QStringLiteral("P5"));
        EXPECT_EQ(texts, expected);
    }
}

TEST(Layout, TextLinesFormatsAndWarnings)
{
    Env env;
    env.ds1.addRow({QStringLiteral("x"), {}, {}, {}, 1234.5, 0});
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"100\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"wrap\" Left=\"0\" Top=\"0\" Width=\"75.59\" Height=\"100\" Font.Name=\"宋体\" Font.Height=\"-16\" ParentFont=\"False\" HAlign=\"haCenter\" "
        "Text=\"中华人民共和国商品条码标签打印&#13;&#10;第二段\"/>"
        "<TfrxMemoView Name=\"block\" Left=\"200\" Top=\"0\" Width=\"120\" Height=\"100\" HAlign=\"haBlock\" "
        "Text=\"one two three four five six seven eight nine ten\"/>"
        "<TfrxMemoView Name=\"nowrap\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"20\" WordWrap=\"False\" Text=\"a long line that does not wrap\"/>"
        "<TfrxMemoView Name=\"money\" Left=\"100\" Top=\"0\" Width=\"200\" Height=\"20\" DisplayFormat.FormatStr=\"%2.2m\" DisplayFormat.Kind=\"fkNumeric\" "
        "Text=\"[frxDBDataset1.&#34;price&#34;]\"/>"
        "<TfrxMemoView Name=\"comma\" Left=\"100\" Top=\"0\" Width=\"200\" Height=\"20\" DisplayFormat.FormatStr=\"%2.2f\" DisplayFormat.Kind=\"fkNumeric\" "
        "DisplayFormat.DecimalSeparator=\",\" DataSet=\"frxDBDataset1\" DataField=\"price\"/>"
        "<TfrxMemoView Name=\"zero\" Left=\"100\" Top=\"30\" Width=\"200\" Height=\"20\" HideZeros=\"True\" Text=\"[frxDBDataset1.&#34;qty&#34;]\"/>"
        "<TfrxMemoView Name=\"plain\" Left=\"100\" Top=\"30\" Width=\"200\" Height=\"20\" AllowExpressions=\"False\" Text=\"[frxDBDataset1.&#34;qty&#34;]\"/>"
        "<TfrxMemoView Name=\"html\" Left=\"100\" Top=\"60\" Width=\"200\" Height=\"40\" AllowHTMLTags=\"True\" Text=\"&#60;b&#62;Bold&#60;/b&#62;&#60;br&#62;&#60;font color=&#34;red&#34;&#62;x&#60;/font&#62; &#38;amp; y\"/>"
        "<TfrxMemoView Name=\"missing\" Left=\"100\" Top=\"60\" Width=\"200\" Height=\"20\" Text=\"&#60;[frxDBDataset1.&#34;nosuch&#34;]&#62;\"/>"
        "</TfrxMasterData>"));
    setErrorLogHook([](const QString&) {});
    const PreparedReport p = env.prepare(*r);
    setErrorLogHook([](const QString&) {});
    const PreparedItem& wrap = *itemsNamed(p, QStringLiteral("wrap")).at(0).item;
    ASSERT_GE(wrap.text.lines.size(), 3u);
    EXPECT_EQ(wrap.text.lines.back().text, QStringLiteral("第二段"));
    QString joined;
    const double w = 75.59 / units::kPxPerMm, gap = 2 / units::kPxPerMm;
    for (size_t i = 0; i + 1 < wrap.text.lines.size(); ++i) {
        const PreparedTextLine& l = wrap.text.lines[i];
        joined += l.text;
        EXPECT_LE(l.widthMm, w - 2 * gap + 1e-6);
        EXPECT_NEAR(l.baselineMm.x(), (w - l.widthMm) / 2, 1e-6);
        EXPECT_LT(l.baselineMm.y(), wrap.text.lines[i + 1].baselineMm.y());
    }
    EXPECT_EQ(joined, QStringLiteral("中华人民共和国商品条码标签打印"));
    EXPECT_TRUE(QFontInfo(wrap.text.font).family().contains(QLatin1String("WenQuanYi"), Qt::CaseInsensitive)
                || wrap.text.font.family().contains(QLatin1String("CJK")));
    EXPECT_DOUBLE_EQ(wrap.text.font.pointSizeF(), 12);
    EXPECT_EQ(itemsNamed(p, QStringLiteral("nowrap")).at(0).item->text.lines.size(), 1u);
    // Block alignment: the first wrapped line's words reach from gap to gap; the last line stays left.
    const PreparedItem& block = *itemsNamed(p, QStringLiteral("block")).at(0).item;
    ASSERT_GT(block.text.lines.size(), 3u);
    const PreparedTextLine& first = block.text.lines.front();
    EXPECT_EQ(first.text, QStringLiteral("one"));
    EXPECT_NEAR(first.baselineMm.x(), gap, 1e-6);
    const double y0 = first.baselineMm.y();
    const PreparedTextLine* end = nullptr;
    for (const PreparedTextLine& l : block.text.lines)
        if (std::abs(l.baselineMm.y() - y0) < 1e-9)
            end = &l;
    EXPECT_NEAR(end->baselineMm.x() + end->widthMm, 120 / units::kPxPerMm - gap, 1e-3);
    EXPECT_EQ(block.text.lines.back().text.split(QLatin1Char(' ')).last(), QStringLiteral("ten"));
    EXPECT_EQ(textOf(*itemsNamed(p, QStringLiteral("money")).at(0).item), QStringLiteral("¥1,234.50"));
    EXPECT_EQ(textOf(*itemsNamed(p, QStringLiteral("comma")).at(0).item), QStringLiteral("1234,50"));
    EXPECT_TRUE(itemsNamed(p, QStringLiteral("zero")).at(0).item->text.lines.empty());
    EXPECT_EQ(textOf(*itemsNamed(p, QStringLiteral("plain")).at(0).item), QStringLiteral("[frxDBDataset1.\"qty\"]"));
    EXPECT_EQ(textOf(*itemsNamed(p, QStringLiteral("missing")).at(0).item), QStringLiteral("<>"));
    EXPECT_EQ(textOf(*itemsNamed(p, QStringLiteral("html")).at(0).item), QStringLiteral("Bold\nx & y"));
    ASSERT_FALSE(env.warnings.isEmpty());
    EXPECT_TRUE(env.warnings.join(QLatin1Char('|')).contains(QLatin1String("nosuch")));
}

TEST(Layout, StretchedBandsGrowWithTheirText)
{
    Env env;
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"37.7953\" Left=\"0\" Top=\"0\" Width=\"377.95\" RowCount=\"2\" Stretched=\"True\">"
        "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"75.59\" Height=\"18.89765\" StretchMode=\"smActualHeight\" VAlign=\"vaCenter\" "
        "Font.Name=\"宋体\" Font.Height=\"-16\" ParentFont=\"False\" Text=\"中华人民共和国商品条码标签打印\"/>"
        "<TfrxMemoView Name=\"B\" Left=\"0\" Top=\"18.89765\" Width=\"75.59\" Height=\"18.89765\" Text=\"below\"/>"
        "<TfrxMemoView Name=\"C\" Left=\"100\" Top=\"0\" Width=\"50\" Height=\"10\" StretchMode=\"smMaxHeight\" Text=\"side\"/>"
        "</TfrxMasterData>"),
                          QStringLiteral("PaperHeight=\"200\""));
    const PreparedReport p = env.prepare(*r);
    const auto a = itemsNamed(p, QStringLiteral("A")), b = itemsNamed(p, QStringLiteral("B")), c = itemsNamed(p, QStringLiteral("C"));
    ASSERT_EQ(a.size(), 2u);
    const PreparedItem& a0 = *a[0].item;
    ASSERT_GE(a0.text.lines.size(), 3u);
    EXPECT_GT(a0.rectMm.height(), 15.0);
    // Centred lines were placed for the designed 5 mm; after growing they start at the top gap.
    EXPECT_GT(a0.text.lines[0].baselineMm.y(), 1 / units::kPxPerMm);
    EXPECT_LT(a0.text.lines[0].baselineMm.y(), 5.0);
    EXPECT_LT(a0.text.lines.back().baselineMm.y(), a0.rectMm.height());
    EXPECT_NEAR(b[0].item->rectMm.top(), a0.rectMm.bottom(), 1e-6);
    const double bandH = b[0].item->rectMm.bottom();
    EXPECT_NEAR(a[1].item->rectMm.top(), bandH, 1e-6);
    EXPECT_NEAR(c[0].item->rectMm.bottom(), bandH, 1e-6);
}

TEST(Layout, HighlightsRestyleOrHideMemos)
{
    Env env;
    env.addRows(10);   // price 12.5 * i, qty i % 2
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"hl\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" DataSet=\"frxDBDataset1\" DataField=\"price\" "
        "Highlight.Condition=\"Value &#62; 100\" Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" Highlight.Color=\"65535\"/>"
        "<TfrxMemoView Name=\"hide\" Left=\"100\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[frxDBDataset1.&#34;name&#34;]\">"
        "<Highlights><item Condition=\"&#60;frxDBDataset1.&#34;qty&#34;&#62; = 1\" Visible=\"False\"/></Highlights></TfrxMemoView>"
        "</TfrxMasterData>"),
                          QStringLiteral("PaperHeight=\"300\""));
    const PreparedReport p = env.prepare(*r);
    const auto hl = itemsNamed(p, QStringLiteral("hl"));
    ASSERT_EQ(hl.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const bool on = 12.5 * i > 100;
        EXPECT_EQ(hl[size_t(i)].item->text.color, on ? QColor(255, 0, 0) : QColor(0, 0, 0)) << i;
        EXPECT_EQ(hl[size_t(i)].item->text.font.bold(), on) << i;
        EXPECT_EQ(hl[size_t(i)].item->fill, on ? QColor(255, 255, 0) : QColor(Qt::transparent)) << i;
    }
    const auto hidden = itemsNamed(p, QStringLiteral("hide"));
    ASSERT_EQ(hidden.size(), 5u);
    EXPECT_EQ(textOf(*hidden[1].item), QStringLiteral("P2"));
}

TEST(Layout, ARepeatedTextIsLaidOutInTheFontOfItsOwnRow)
{
    // Every row prints the same text; a highlight makes every other row bold.
    Env env;
    env.addRows(6);   // sku "AB" on every row, qty i % 2
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" Font.Height=\"-20\" "
        "Text=\"[frxDBDataset1.&#34;sku&#34;] WWWW\">"
        "<Highlights><item Condition=\"&#60;frxDBDataset1.&#34;qty&#34;&#62; = 1\" Font.Style=\"1\"/></Highlights></TfrxMemoView>"
        "</TfrxMasterData>"),
                          QStringLiteral("PaperHeight=\"300\""));
    const PreparedReport p = env.prepare(*r);
    const auto m = itemsNamed(p, QStringLiteral("m"));
    ASSERT_EQ(m.size(), 6u);
    const double plain = m[0].item->text.lines.at(0).widthMm, bold = m[1].item->text.lines.at(0).widthMm;
    EXPECT_GT(bold, plain);
    for (size_t i = 0; i < m.size(); ++i) {
        ASSERT_EQ(m[i].item->text.lines.size(), 1u) << i;
        EXPECT_EQ(textOf(*m[i].item), QStringLiteral("AB WWWW")) << i;
        EXPECT_EQ(m[i].item->text.font.bold(), i % 2 == 1) << i;
        EXPECT_DOUBLE_EQ(m[i].item->text.lines[0].widthMm, i % 2 ? bold : plain) << i;
    }
}

TEST(Layout, TextInsideItsBoxNeedsNoClipping)
{
    // What fits is drawn without a clip (the clip would change nothing); what
    // does not stays clipped.
    struct Case {
        const char* what;
        QString text;
        double widthMm, heightMm;
        bool wrap;
        int vAlign;
        bool inside;
    };
    const Case cases[] = {
        {"fits", QStringLiteral("规格：03-01"), 36, 4.5, true, 2, true},
        {"too wide without wrapping", QStringLiteral("一段放不下的很长很长很长的文字"), 10, 5, false, 0, false},
        {"too tall", QStringLiteral("一\n二\n三\n四"), 20, 5, true, 0, false},
        {"at the bottom", QStringLiteral("底部"), 20, 8, true, 1, true},
    };
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSizeF(9);
    for (const Case& c : cases) {
        PreparedText t;
        TextBox box;
        box.widthMm = c.widthMm;
        box.heightMm = c.heightMm;
        box.wordWrap = c.wrap;
        box.vAlign = c.vAlign;
        layoutText(t, c.text, f, box);
        EXPECT_EQ(t.inside, c.inside) << c.what;
    }
}

TEST(Layout, PicturesFromDataBlobs)
{
    QImage png(5, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    QBuffer buf(&pngBytes);
    buf.open(QIODevice::WriteOnly);
    png.save(&buf, "PNG");
    const QByteArray jp2("\x00\x00\x00\x0CjP  \r\n\x87\n", 12);
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("图片"), FieldKind::Blob}});
    ds.addRow({pngBytes});
    ds.addRow({QByteArray()});
    ds.addRow({jp2});
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"40\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
        "<TfrxPictureView Name=\"Pic\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" DataField=\"图片\"/>"
        "</TfrxMasterData>"),
                          QStringLiteral("PaperHeight=\"200\""));
    PrepareOptions o;
    o.source = [&](const QString&) -> const IDataSource* { return &ds; };
    int decoded = 0;
    o.imageDecoder = [&](const QByteArray& b) {
        ++decoded;
        return b == jp2 ? QImage(3, 3, QImage::Format_RGB32) : QImage();
    };
    const PreparedReport p = ReportPreparer::prepare(*r, o);
    const auto pics = itemsNamed(p, QStringLiteral("Pic"));
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[0].item->picture.size(), QSize(5, 4));
    EXPECT_TRUE(pics[1].item->picture.isNull());      // empty blob: nothing drawn
    EXPECT_EQ(pics[2].item->picture.size(), QSize(3, 3));
    EXPECT_EQ(decoded, 1);
}

// A rich text's expressions (report variables, fields, a sum) print their
// values in the formatting they stand in; every piece keeps its own font,
// style and colour, and the paragraphs their alignment and indents.
TEST(Layout, RichTextExpandsItsExpressionsInItsOwnFormatting)
{
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("COD_PRO")}, {QStringLiteral("NOME")}});
    ds.addRow({QStringLiteral("P-001"), QStringLiteral("绿茶")});
    ds.addRow({QStringLiteral("P-002"), QStringLiteral("红茶")});
    const expr::FunctionRegistry fns = expr::FunctionRegistry::withBuiltins();
    PrepareOptions o;
    o.source = [&ds](const QString& n) -> const IDataSource* { return n.compare(ds.name(), Qt::CaseInsensitive) == 0 ? &ds : nullptr; };
    o.functions = &fns;
    QStringList warnings;
    auto r = load(QStringLiteral("rich_fields.fr3"));
    const PreparedReport p = ReportPreparer::prepare(*r, o, &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    const auto rich = itemsNamed(p, QStringLiteral("Rich1"));
    ASSERT_EQ(rich.size(), 2u);
    auto piece = [](const PreparedItem& it, const QString& text) -> const PreparedTextLine* {
        for (const PreparedTextLine& l : it.text.lines)
            if (l.text == text)
                return &l;
        ADD_FAILURE() << "no piece " << text.toStdString() << " in " << textOf(it).toStdString();
        return nullptr;
    };
    const PreparedItem& it = *rich[0].item;
    for (const PreparedTextLine& l : it.text.lines)
        EXPECT_FALSE(l.text.contains(QLatin1Char('[')) || l.text.contains(QLatin1Char(']'))) << l.text.toStdString();
    const PreparedTextLine* title = piece(it, QStringLiteral("Período de 01/03/2024 à 31/03/2024"));
    const PreparedTextLine* code = piece(it, QStringLiteral("Código: P-001"));
    const PreparedTextLine* total = piece(it, QStringLiteral("Total: "));
    const PreparedTextLine* sum = piece(it, QStringLiteral("3"));
    const PreparedTextLine* price = piece(it, QStringLiteral("9,99 €"));
    const PreparedTextLine* name = piece(it, QStringLiteral("商品 绿茶"));
    ASSERT_TRUE(title && code && total && sum && price && name);
    auto style = [&it](const PreparedTextLine* l) { return it.text.styles.at(size_t(l->style)); };
    EXPECT_TRUE(style(title).font.bold());
    EXPECT_DOUBLE_EQ(style(title).font.pointSizeF(), 14);
    EXPECT_EQ(style(title).color, QColor(Qt::black));
    EXPECT_TRUE(style(code).font.italic());
    EXPECT_FALSE(style(code).font.bold());
    EXPECT_EQ(style(code).color, QColor(255, 0, 0));
    EXPECT_TRUE(style(total).underline);
    EXPECT_TRUE(style(sum).underline && style(sum).font.bold());   // the value takes the format it stands in
    EXPECT_TRUE(style(price).strikeOut && !style(price).underline);
    EXPECT_EQ(style(name).color, QColor(0, 0, 255));
    EXPECT_EQ(style(name).font.family(), FontMap::instance().family(QStringLiteral("宋体")));
    EXPECT_DOUBLE_EQ(style(name).font.pointSizeF(), 14);
    // Alignment, indent and lines.
    const double w = it.rectMm.width(), gap = units::pxToMm(2);
    EXPECT_NEAR(title->baselineMm.x() + title->widthMm / 2, w / 2, 0.3);           // \qc
    EXPECT_NEAR(code->baselineMm.x(), gap + 10, 0.05);                              // \li567: 1 cm
    EXPECT_NEAR(price->baselineMm.x() + price->widthMm, w - gap, 0.3);             // \qr
    EXPECT_NEAR(name->baselineMm.x() + name->widthMm, w - gap, 0.3);               // \qr after \line
    EXPECT_LT(title->baselineMm.y(), code->baselineMm.y());
    EXPECT_LT(code->baselineMm.y(), total->baselineMm.y());
    EXPECT_DOUBLE_EQ(total->baselineMm.y(), price->baselineMm.y());
    EXPECT_LT(price->baselineMm.y(), name->baselineMm.y());
    EXPECT_LE(total->baselineMm.x() + total->widthMm, sum->baselineMm.x() + 1e-6);
    EXPECT_LT(sum->baselineMm.x() + sum->widthMm, price->baselineMm.x());
    // Every row its own values.
    EXPECT_NE(piece(*rich[1].item, QStringLiteral("Código: P-002")), nullptr);
    EXPECT_NE(piece(*rich[1].item, QStringLiteral("商品 红茶")), nullptr);
    // Without AllowExpressions the brackets print as written.
    r->findObject(QStringLiteral("Rich1"))->setAttr(QStringLiteral("AllowExpressions"), QStringLiteral("False"));
    const PreparedReport raw = ReportPreparer::prepare(*r, o);
    EXPECT_NE(piece(*itemsNamed(raw, QStringLiteral("Rich1")).at(0).item, QStringLiteral("Total: ")), nullptr);
    EXPECT_NE(piece(*itemsNamed(raw, QStringLiteral("Rich1")).at(0).item, QStringLiteral("[1+2]")), nullptr);
}

// TotalPages# in a rich text counts the pages first, as in a memo.
TEST(Layout, RichTextPageNumbersCountThePagesFirst)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 [Page#]/[TotalPages#]\\par}";
    QByteArray stream = QByteArray(1, char(8)) + "RichEdit" + QByteArray(1, char(0x0A));
    char size[4];
    qToLittleEndian<quint32>(quint32(rtf.size()), size);
    stream += QByteArray(size, 4) + rtf;
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"MasterData1\" Height=\"188\" Width=\"370\" RowCount=\"2\" StartNewPage=\"True\">"
        "<TfrxRichView Name=\"Rich1\" Width=\"200\" Height=\"40\" PropData=\"%1\"/></TfrxMasterData>")
                              .arg(QString::fromLatin1(stream.toHex())));
    Env env;
    const PreparedReport p = env.prepare(*r);
    const auto rich = itemsNamed(p, QStringLiteral("Rich1"));
    ASSERT_EQ(rich.size(), 2u);
    EXPECT_EQ(textOf(*rich[0].item), QStringLiteral("1/2"));
    EXPECT_EQ(textOf(*rich[1].item), QStringLiteral("2/2"));
}

// A picture of the cross-platform edition (its class name "PNG" framing the file) is drawn.
TEST(Layout, CrossPlatformPngPicturesAreDrawn)
{
    Env env;
    auto r = load(QStringLiteral("fmx_png_picture.fr3"));
    const PreparedReport p = env.prepare(*r);
    const auto pics = itemsNamed(p, QStringLiteral("Picture1"));
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].item->kind, PreparedItem::Kind::Picture);
    EXPECT_EQ(pics[0].item->picture.size(), QSize(12, 8));
    EXPECT_EQ(pics[0].item->picture.pixelColor(5, 5), QColor(255, 0, 255));
    EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(Layout, PicturesRichTextAndUnknownObjects)
{
    Env env;
    auto pic = load(QStringLiteral("picture_jpeg.fr3"));
    const PreparedReport pp = env.prepare(*pic);
    ASSERT_EQ(pp.pages.size(), 1u);
    const PreparedItem& img = *itemsNamed(pp, QStringLiteral("Picture1")).at(0).item;
    EXPECT_EQ(img.kind, PreparedItem::Kind::Picture);
    EXPECT_EQ(img.picture.size(), QSize(24, 16));
    EXPECT_TRUE(img.centerPicture);
    EXPECT_NEAR(img.rectMm.left(), 2 + 2, 1e-3);
    // A graphic we cannot draw stays in the file and shows as a placeholder.
    pic->findObject(QStringLiteral("Picture1"))->setAttr(QStringLiteral("Picture.PropData"), QStringLiteral("09544D65746166696C65010203"));
    const PreparedReport mp = env.prepare(*pic);
    const PreparedItem& meta = *itemsNamed(mp, QStringLiteral("Picture1")).at(0).item;
    EXPECT_EQ(meta.kind, PreparedItem::Kind::Placeholder);
    EXPECT_EQ(meta.placeholderClass, QStringLiteral("TMetafile"));

    setErrorLogHook([](const QString&) {});
    auto unk = load(QStringLiteral("unknown_objects.fr3"));
    const PreparedReport up = env.prepare(*unk);
    EXPECT_TRUE(itemsNamed(up, QStringLiteral("Chart1")).empty());
    EXPECT_EQ(textOf(*itemsNamed(up, QStringLiteral("Rich1")).at(0).item), QStringLiteral("注意事项\nKeep dry"));
    EXPECT_EQ(textOf(*itemsNamed(up, QStringLiteral("Memo1")).at(0).item), QStringLiteral("after the chart & more"));
    env.placeholders = true;
    const PreparedReport withPh = env.prepare(*unk);
    setErrorLogHook([](const QString&) {});
    ASSERT_EQ(itemsNamed(withPh, QStringLiteral("Chart1")).size(), 1u);
    EXPECT_EQ(itemsNamed(withPh, QStringLiteral("Chart1"))[0].item->placeholderClass, QStringLiteral("TfrxChartView"));
}

TEST(Layout, EveryKindOfObjectKeptButNotPrintedIsNamedOnce)
{
    QStringList logged;
    setErrorLogHook([&](const QString& l) { logged << l; });
    auto r = inlineReport(QStringLiteral(
        "<TfrxReportTitle Name=\"T\" Height=\"150\" Left=\"0\" Top=\"0\" Width=\"377\">"
        "<TfrxGradientView Name=\"Grad1\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" BeginColor=\"16777215\" EndColor=\"255\" Style=\"gsHorizontal\"/>"
        "<TfrxGradientView Name=\"Grad2\" Left=\"0\" Top=\"30\" Width=\"100\" Height=\"20\"/>"
        "<TfrxChartView Name=\"Chart1\" Left=\"120\" Top=\"0\" Width=\"100\" Height=\"50\"/>"
        "<TfrxPictureView Name=\"Pic1\" Left=\"240\" Top=\"0\" Width=\"50\" Height=\"50\" Picture.PropData=\"09544D65746166696C65010203\"/>"
        "<TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"60\" Width=\"100\" Height=\"20\" Text=\"drawn\"/>"
        "</TfrxReportTitle>"));
    const QStringList expected{QStringLiteral("objects of class TfrxGradientView are kept but not printed"),
                               QStringLiteral("objects of class TfrxChartView are kept but not printed"),
                               QStringLiteral("pictures of class TMetafile are kept but not printed")};
    Env env;
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_TRUE(itemsNamed(p, QStringLiteral("Grad1")).empty());
    EXPECT_EQ(textOf(*itemsNamed(p, QStringLiteral("Memo1")).at(0).item), QStringLiteral("drawn"));
    for (const QStringList* seen : {&env.warnings, &logged}) {
        QStringList got = *seen;
        got.sort();
        QStringList want = expected;
        want.sort();
        EXPECT_EQ(got, want);
    }
    // The designer draws them as placeholders: nothing to warn about.
    Env designer;
    designer.placeholders = true;
    logged.clear();
    designer.prepare(*r);
    EXPECT_TRUE(designer.warnings.isEmpty()) << designer.warnings.join(u'|').toStdString();
    setErrorLogHook({});
}

namespace {

// Everything a page draws, as text: sizes, names, places, lines, codes.
QString signature(const PreparedPage& p)
{
    QString s = QStringLiteral("%1x%2 %3\n").arg(p.sizeMm.width()).arg(p.sizeMm.height()).arg(p.landscape);
    for (const PreparedItem& it : p.items) {
        s += QStringLiteral("%1 %2 %3,%4 %5x%6").arg(it.name).arg(int(it.kind)).arg(it.rectMm.left()).arg(it.rectMm.top())
                 .arg(it.rectMm.width()).arg(it.rectMm.height());
        for (const PreparedTextLine& l : it.text.lines)
            s += QStringLiteral(" [%1 @%2,%3]").arg(l.text).arg(l.baselineMm.x()).arg(l.baselineMm.y());
        if (it.barcode)
            s += QStringLiteral(" {%1 %2}").arg(it.barcode->zintSymbology).arg(QString::fromUtf8(it.barcode->data));
        s += u'\n';
    }
    return s;
}

const char* kTwoPages =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.15\" %1>\n"
    "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"50\" PaperSize=\"256\" %2>\n"
    "    <TfrxMasterData Name=\"MasterData1\" Height=\"94.5\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
    "<TfrxMemoView Name=\"D\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"[frxDBDataset1.&#34;name&#34;] [Page#]/[TotalPages#]\"/></TfrxMasterData>\n"
    "  </TfrxReportPage>\n"
    "  <TfrxReportPage Name=\"Page2\" PaperWidth=\"60\" PaperHeight=\"40\" PaperSize=\"256\">\n"
    "    <TfrxMemoView Name=\"Fixed\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"fixed [Page#]\"/>\n"
    "  </TfrxReportPage>\n</TfrxReport>\n";

} // namespace

TEST(Layout, PageByPageGivesTheSamePagesAsTheWholeReport)
{
    struct Case { const char* file; const char* reportAttr; const char* pageAttr; int rows; size_t pages; };
    const Case cases[] = {
        {"sheet_band_columns.fr3", "", "", 25, 2},   // label sheet, "Sheet N / total": the count pass first
        {"sheet_page_columns.fr3", "", "", 22, 2},
        {"label_105x62.fr3", "", "", 7, 7},          // one label a page
        {"codes_on_page.fr3", "", "", 3, 3},
        {nullptr, "", "", 5, 5 + 1},                 // a row a page, then a page without data
        {nullptr, "", "PrintIfEmpty=\"False\"", 0, 1}, // the empty data page is dropped, the fixed one stays
        {nullptr, "EngineOptions.PrintIfEmpty=\"False\"", "", 0, 0}, // no row at all: nothing
        {nullptr, "", "", 0, 2},                     // an empty data page that prints anyway
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "two pages") + " " + c.reportAttr + c.pageAttr + " " + std::to_string(c.rows));
        Env env;
        env.addRows(c.rows);
        std::unique_ptr<Report> r;
        if (c.file) {
            r = load(QString::fromLatin1(c.file));
        } else {
            r = std::make_unique<Report>();
            ASSERT_TRUE(r->loadFromData(QString::fromLatin1(kTwoPages).arg(QString::fromLatin1(c.reportAttr),
                                                                            QString::fromLatin1(c.pageAttr)).toUtf8()));
        }
        const PreparedReport whole = env.prepare(*r);
        ASSERT_EQ(whole.pages.size(), c.pages);
        std::vector<QString> got;
        PreparedReport info;
        const int n = env.stream(*r, [&](const PreparedPage& p) {
            got.push_back(signature(p));
            return true;
        }, &info);
        EXPECT_EQ(n, int(c.pages));
        ASSERT_EQ(got.size(), c.pages);
        for (size_t i = 0; i < c.pages; ++i)
            EXPECT_EQ(got[i], signature(whole.pages[i])) << "page " << i + 1;
        EXPECT_TRUE(info.pages.empty());
        EXPECT_EQ(info.printerName, whole.printerName);
        EXPECT_EQ(info.copies, whole.copies);
        EXPECT_EQ(info.collate, whole.collate);
    }
}

TEST(Layout, PagesGoOutAsTheyAreFinishedAndTheSinkCanStopTheRun)
{
    Env env;
    env.addRows(200);
    auto r = load(QStringLiteral("label_105x62.fr3"));   // one row a page
    std::vector<int> readWhenHanded;
    const int n = env.stream(*r, [&](const PreparedPage&) {
        readWhenHanded.push_back(env.ds1.highest);
        return true;
    });
    ASSERT_EQ(n, 200);
    // Page k goes out when row k+1 starts the next page, not after the last row.
    for (int k = 0; k + 1 < n; ++k)
        ASSERT_LE(readWhenHanded[size_t(k)], k + 1) << "page " << k + 1;

    env.ds1.highest = -1;
    int handed = 0;
    EXPECT_EQ(env.stream(*r, [&](const PreparedPage&) { return ++handed < 3; }), -1);
    EXPECT_EQ(handed, 3);
    EXPECT_LE(env.ds1.highest, 4) << "the run ends where the sink stopped it";
}

TEST(Layout, LaidOutAheadTheSamePagesComeToTheCallingThread)
{
    Env env;
    env.addRows(120);
    for (const char* file : {"label_105x62.fr3", "sheet_band_columns.fr3"}) {
        SCOPED_TRACE(file);
        auto r = load(QString::fromLatin1(file));
        PageStream direct;
        direct.run = [&](const PageSink& sink) { return env.stream(*r, sink); };
        std::vector<QString> want;
        const int n = direct.run([&](const PreparedPage& p) {
            want.push_back(signature(p));
            return true;
        });
        const PageStream ahead = layOutAhead(direct, 4);
        std::vector<QString> got;
        bool sameThread = true;
        const auto caller = std::this_thread::get_id();
        EXPECT_EQ(ahead.run([&](const PreparedPage& p) {
            sameThread = sameThread && std::this_thread::get_id() == caller;
            got.push_back(signature(p));
            return true;
        }), n);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(sameThread);
    }
    // The sink stops the layout within the pages laid out ahead.
    auto r = load(QStringLiteral("label_105x62.fr3"));
    PageStream direct;
    direct.run = [&](const PageSink& sink) { return env.stream(*r, sink); };
    env.ds1.highest = -1;
    int handed = 0;
    EXPECT_EQ(layOutAhead(direct, 4).run([&](const PreparedPage&) { return ++handed < 3; }), -1);
    EXPECT_EQ(handed, 3);
    EXPECT_LE(env.ds1.highest, 3 + 4 + 2);
    // A layout that fails comes back as its exception.
    PageStream failing;
    failing.run = [](const PageSink& sink) -> int {
        sink(PreparedPage());
        throw std::runtime_error("layout failed");
    };
    EXPECT_THROW(layOutAhead(failing, 2).run([](const PreparedPage&) { return true; }), std::runtime_error);
}

namespace {

// One data link over the given source, the time fixed.
PreparedReport prepareWith(const Report& r, const IDataSource& ds, QStringList* warnings)
{
    PrepareOptions o;
    o.source = [&ds](const QString& n) { return n.compare(ds.name(), Qt::CaseInsensitive) == 0 ? &ds : nullptr; };
    o.now = QDateTime(QDate(2024, 3, 5), QTime(8, 30, 15));
    const expr::FunctionRegistry fns = expr::FunctionRegistry::withBuiltins();
    o.functions = &fns;
    return ReportPreparer::prepare(r, o, warnings);
}

QString textNamed(const PreparedReport& p, const char* name)
{
    const auto found = itemsNamed(p, QString::fromLatin1(name));
    return found.empty() ? QStringLiteral("<missing>") : textOf(*found.front().item);
}

} // namespace

TEST(Layout, FormatsWrittenInsideTheBracketsFormatTheirOwnPart)
{
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("price"), FieldKind::Decimal},
                                                     {QStringLiteral("qty"), FieldKind::Integer},
                                                     {QStringLiteral("promo"), FieldKind::Boolean},
                                                     {QStringLiteral("made"), FieldKind::DateTime}});
    ds.addRow({QStringLiteral("1235.50"), qlonglong(7), true, QDateTime(QDate(2024, 2, 29), QTime(17, 45))});
    auto r = load(QStringLiteral("inline_formats.fr3"));
    QStringList warnings;
    const PreparedReport p = prepareWith(*r, ds, &warnings);
    ASSERT_EQ(p.pages.size(), 1u);
    const struct { const char* memo; const char* text; } want[] = {
        {"Memo1", "日期 05.03.2024"},
        {"Memo2", "时间 08:30"},
        {"Memo3", "单价 1,235.50 元"},
        {"Memo4", "No.007"},
        {"Memo5", "促销 是"},
        {"Memo6", "上\n下"},                                    // #13#10 still a line break
        {"Memo7", "1235.50 / 7.0 / 2024-02-29 17:45"},           // the memo's own format for the rest
    };
    for (const auto& w : want)
        EXPECT_EQ(textNamed(p, w.memo), QString::fromUtf8(w.text)) << w.memo;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
}

TEST(Layout, ThousandsAreGroupedApartFromADecimalComma)
{
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("price"), FieldKind::Float}});
    ds.addRow({1235.5});
    auto r = load(QStringLiteral("decimal_comma.fr3"));
    QStringList warnings;
    const PreparedReport p = prepareWith(*r, ds, &warnings);
    ASSERT_EQ(p.pages.size(), 1u);
    const struct { const char* memo; const char* text; } want[] = {
        {"Memo1", "1.235,50"},      // %2.2n beside a decimal comma
        {"Memo2", "1.235,50 EUR"},  // #,##0.00 likewise
        {"Memo3", "1 235,50"},      // the template's ThousandSeparator
        {"Memo4", "1,235.50"},      // the point keeps the comma
        {"Memo5", "¥1.235,50"},     // a bracket's own format, the memo's separator
    };
    for (const auto& w : want)
        EXPECT_EQ(textNamed(p, w.memo), QString::fromUtf8(w.text)) << w.memo;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
}

TEST(Layout, ThePageBackgroundCoversThePaperUnderEverythingElse)
{
    Env env;
    auto r = load(QStringLiteral("back_picture.fr3"));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(p.pages[i].items.size(), 2u);
        const PreparedItem& back = p.pages[i].items.front();
        EXPECT_EQ(back.kind, PreparedItem::Kind::Picture);
        EXPECT_EQ(back.rectMm, QRectF(0, 0, 60, 40));   // margins included
        EXPECT_EQ(back.picture.size(), QSize(32, 32));
        EXPECT_TRUE(back.stretched);
        EXPECT_FALSE(back.keepAspect);
        EXPECT_EQ(back.printable, i == 0) << "BackPicturePrintable";
        EXPECT_EQ(p.pages[i].items[1].name, i == 0 ? QStringLiteral("Memo1") : QStringLiteral("Memo2"));
    }
    EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'|').toStdString();
    // A metafile background is named once and leaves the page as it was; so does data that is no picture.
    QStringList logged;
    setErrorLogHook([&](const QString& l) { logged << l; });
    r->pages()[0]->setAttr(QStringLiteral("BackPicture.PropData"), QStringLiteral("09544D65746166696C65010203"));
    r->pages()[1]->setAttr(QStringLiteral("BackPicture.PropData"), QStringLiteral("0102"));
    Env other;
    const PreparedReport m = other.prepare(*r);
    setErrorLogHook([](const QString&) {});
    ASSERT_EQ(m.pages.size(), 2u);
    EXPECT_EQ(m.pages[0].items.front().name, QStringLiteral("Memo1"));
    EXPECT_EQ(m.pages[1].items.front().name, QStringLiteral("Memo2"));
    const QStringList want{QStringLiteral("pictures of class TMetafile are kept but not printed"),
                           QStringLiteral("page Page2: background picture is not an image we can read")};
    EXPECT_EQ(other.warnings, want);
    EXPECT_EQ(logged, want);
}

TEST(Layout, DotMatrixReportsAreNamedOnceAndFooterTotalsPrint)
{
    QStringList logged;
    setErrorLogHook([&](const QString& l) { logged << l; });
    // A dot-matrix report prints nothing and says so, once.
    Report dmp;
    ASSERT_TRUE(dmp.load(QStringLiteral(VRN_FIXTURES "/dot_matrix.fr3")));
    EXPECT_TRUE(dmp.isDotMatrix());
    Env env;
    env.addRows(3);
    EXPECT_TRUE(env.prepare(dmp).pages.empty());
    const QString dmpLine = QStringLiteral("dot-matrix report: its pages (TfrxDMPPage) and objects (TfrxDMPMemoView ...) are kept but not printed");
    EXPECT_EQ(env.warnings, QStringList{dmpLine});
    EXPECT_EQ(logged, QStringList{dmpLine});
    const ReportPreparer::Unprinted du = ReportPreparer::unprinted(dmp);
    EXPECT_TRUE(du.dotMatrix);
    EXPECT_TRUE(du.aggregates.isEmpty());
    QFile f(QStringLiteral(VRN_FIXTURES "/dot_matrix.fr3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(dmp.toBytes(), f.readAll());
    EXPECT_FALSE(load(QStringLiteral("label_105x62.fr3"))->isDotMatrix());

    // Footer totals over the rows above them (price 0, 12.5, 25), nothing to warn about.
    logged.clear();
    auto agg = load(QStringLiteral("aggregates.fr3"));
    Env data;
    data.addRows(3);
    const PreparedReport p = data.prepare(*agg);
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(itemsNamed(p, QStringLiteral("Memo1")).size(), 3u);
    EXPECT_EQ(textNamed(p, "Total"), QStringLiteral("合计：37.5 共 3 件，最高 25"));
    EXPECT_TRUE(data.warnings.isEmpty()) << data.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(logged.isEmpty());
    const ReportPreparer::Unprinted au = ReportPreparer::unprinted(*agg);
    EXPECT_FALSE(au.dotMatrix);
    EXPECT_TRUE(au.aggregates.isEmpty());
    setErrorLogHook([](const QString&) {});
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    report::setErrorLogHook([](const QString&) {});   // tests that read the log set their own hook
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// An outline as text: "text@page:top" (page from 1, top in whole mm), children in brackets.
QString outlineOf(const std::vector<PreparedOutlineItem>& list)
{
    QStringList out;
    for (const PreparedOutlineItem& e : list) {
        QString s = QStringLiteral("%1@%2:%3").arg(e.text).arg(e.page + 1).arg(e.yMm, 0, 'f', 0);
        if (!e.children.empty())
            s += QLatin1Char('(') + outlineOf(e.children) + QLatin1Char(')');
        out << s;
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(Layout, OutlineEntriesFollowTheBandsAsTheyPrint)
{
    Env env;
    env.addRows(3);   // P0 P1 P2
    env.ds2.addRow({QStringLiteral("P0"), QStringLiteral("a")});
    env.ds2.addRow({QStringLiteral("P0"), QStringLiteral("b")});
    env.ds2.addRow({QStringLiteral("P2"), QStringLiteral("c")});
    // Bands of 10 mm on pages of 50 mm: five to a page. The second template page
    // prints no row and is left out; the third has no data band and stays.
    const QString band = QStringLiteral("Height=\"37.7953\" Left=\"0\" Width=\"377.95\"");
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.15\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"50\" LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\">"
        "<TfrxReportTitle Name=\"T\" %1 Top=\"0\" OutlineText=\"'目录'\"/>"
        "<TfrxMasterData Name=\"M\" %1 Top=\"50\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" PrintIfDetailEmpty=\"True\" "
        "OutlineText=\"&#60;frxDBDataset1.&#34;name&#34;&#62;\">"
        "<TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"10\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/></TfrxMasterData>"
        "<TfrxDetailData Name=\"D\" %1 Top=\"100\" DataSet=\"frxDBDataset2\" DataSetName=\"frxDBDataset2\" "
        "Filter=\"&#60;frxDBDataset2.&#34;k&#34;&#62; = &#60;frxDBDataset1.&#34;name&#34;&#62;\" "
        "OutlineText=\"&#60;frxDBDataset2.&#34;v&#34;&#62; + ' #' + IntToStr(&#60;Line#&#62;)\"/>"
        "</TfrxReportPage>"
        "<TfrxReportPage Name=\"Page2\" PaperWidth=\"100\" PaperHeight=\"50\" PrintIfEmpty=\"False\">"
        "<TfrxReportTitle Name=\"T2\" %1 Top=\"0\" OutlineText=\"'第二页'\"/>"
        "<TfrxMasterData Name=\"M2\" %1 Top=\"50\" DataSet=\"frxDBDataset2\" DataSetName=\"frxDBDataset2\" Filter=\"1 = 0\" "
        "OutlineText=\"'不会出现'\"/></TfrxReportPage>"
        "<TfrxReportPage Name=\"Page3\" PaperWidth=\"100\" PaperHeight=\"50\" LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"5\" BottomMargin=\"0\">"
        "<TfrxReportTitle Name=\"T3\" %1 Top=\"0\" OutlineText=\"'附页'\"/>"
        "<TfrxPageFooter Name=\"F3\" %1 Top=\"100\" OutlineText=\"''\"/></TfrxReportPage>\n</TfrxReport>\n").arg(band);
    Report r;
    ASSERT_TRUE(r.loadFromData(xml.toUtf8()));
    const PreparedReport p = env.prepare(r);
    ASSERT_EQ(p.pages.size(), 3u);
    EXPECT_EQ(outlineOf(p.outline),
              QStringLiteral("目录@1:0 P0@1:10(a #1@1:20 b #2@1:30) P1@1:40 P2@2:0(c #1@2:10) 附页@3:5"));
    EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'\n').toStdString();
}

TEST(Layout, OutlineEntriesOfLabelCellsPointAtTheRowTheySitIn)
{
    Env env;
    env.addRows(11);
    // Cells of 10 mm, two across, five rows to a page of 50 mm.
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"37.7953\" Left=\"0\" Top=\"0\" Width=\"188.98\" Columns=\"2\" ColumnWidth=\"188.98\" "
        "DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" OutlineText=\"&#60;frxDBDataset1.&#34;name&#34;&#62;\">"
        "<TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"10\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/></TfrxMasterData>"));
    const PreparedReport p = env.prepare(*r);
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(outlineOf(p.outline), QStringLiteral("P0@1:0 P1@1:0 P2@1:10 P3@1:10 P4@1:20 P5@1:20 P6@1:30 P7@1:30 "
                                                   "P8@1:40 P9@1:40 P10@2:0"));
    // The cells themselves sit on those rows, side by side.
    const auto m = itemsNamed(p, QStringLiteral("m"));
    ASSERT_EQ(m.size(), 11u);
    EXPECT_NEAR(m[3].item->rectMm.top(), 10, 1e-3);
    EXPECT_NEAR(m[3].item->rectMm.left(), 50, 1e-3);
    EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'\n').toStdString();
}

TEST(Layout, PageSetupLaysTheReportOutOnOtherPaperWithoutTouchingTheTemplate)
{
    Env env;
    env.addRows(4);
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"37.7953\" Left=\"0\" Top=\"0\" Width=\"226.77\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\">"
        "<TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"50\" Height=\"10\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/></TfrxMasterData>"));
    const QByteArray before = r->toBytes();
    const PageGeometry own{QSizeF(100, 50), false, QMarginsF(0, 0, 0, 0), 256};

    PreparedReport p = env.prepare(*r);   // four rows of 10 mm on one page of 50 mm
    ASSERT_EQ(p.pages.size(), 1u);
    ASSERT_EQ(p.pageGeometry.size(), 1u);
    EXPECT_EQ(p.pageGeometry[0], own);

    struct Case { const char* what; PageGeometry g; size_t pages; QPointF firstMemo, lastMemo; int lastPage; };
    const Case cases[] = {
        // 20 mm inside the margins: two rows a page
        {"smaller paper, margins", {QSizeF(60, 25), false, QMarginsF(5, 3, 5, 2), 256}, 2, {5, 3}, {5, 13}, 1},
        {"A4 landscape", {QSizeF(297, 210), true, QMarginsF(10, 10, 10, 10), 9}, 1, {10, 10}, {10, 40}, 0},
        {"no paper: the template's own", {QSizeF(0, 0), false, QMarginsF(), 256}, 1, {0, 0}, {0, 30}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareOptions o = env.options();
        o.pageSetup[0] = c.g;
        o.pageSetup[3] = PageGeometry{QSizeF(10, 10), false, QMarginsF(), 256};   // no such page: ignored
        p = ReportPreparer::prepare(*r, o);
        ASSERT_EQ(p.pages.size(), c.pages);
        const PageGeometry used = c.g.paperMm.isEmpty() ? own : c.g;
        EXPECT_EQ(p.pageGeometry.at(0), used);
        for (const PreparedPage& pg : p.pages) {
            EXPECT_EQ(pg.sizeMm, used.paperMm);
            EXPECT_EQ(pg.landscape, used.landscape);
            EXPECT_EQ(pg.sourcePage, 0);
        }
        const auto m = itemsNamed(p, QStringLiteral("m"));
        ASSERT_EQ(m.size(), 4u);
        EXPECT_NEAR(m.front().item->rectMm.left(), c.firstMemo.x(), 1e-3);
        EXPECT_NEAR(m.front().item->rectMm.top(), c.firstMemo.y(), 1e-3);
        EXPECT_EQ(m.back().page, c.lastPage);
        EXPECT_NEAR(m.back().item->rectMm.left(), c.lastMemo.x(), 1e-3);
        EXPECT_NEAR(m.back().item->rectMm.top(), c.lastMemo.y(), 1e-3);
    }
    EXPECT_EQ(r->toBytes(), before);
}

TEST(Layout, PreviewOptionsComeFromTheTemplate)
{
    using Z = PreviewOptions::ZoomMode;
    struct Case { const char* attrs; quint32 buttons; double zoom; Z mode; bool maximized, outline, expand; int width; };
    const Case cases[] = {
        {"", 4095, 0, Z::Default, true, false, true, 120},
        {"PreviewOptions.Buttons=\"167935\" PreviewOptions.Zoom=\"1,5\"", 167935, 1.5, Z::Default, true, false, true, 120},
        {"PreviewOptions.Zoom=\"2\" PreviewOptions.ZoomMode=\"zmPageWidth\" PreviewOptions.Maximized=\"False\" "
         "PreviewOptions.OutlineVisible=\"True\" PreviewOptions.OutlineExpand=\"False\" PreviewOptions.OutlineWidth=\"200\"",
         4095, 2, Z::PageWidth, false, true, false, 200},
        {"PreviewOptions.ZoomMode=\"zmWholePage\" PreviewOptions.Buttons=\"0\"", 0, 0, Z::WholePage, true, false, true, 120},
        {"PreviewOptions.ZoomMode=\"zmManyPages\" PreviewOptions.Buttons=\"[pbPrint]\"", 4095, 0, Z::ManyPages, true, false, true, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        Env env;
        auto r = inlineReport(QString(), QString(), QString::fromLatin1(c.attrs));
        for (const PreviewOptions& o : {env.prepare(*r).preview, ReportPreparer::printOptions(*r).preview}) {
            EXPECT_EQ(o.buttons, c.buttons);
            EXPECT_DOUBLE_EQ(o.zoom, c.zoom);
            EXPECT_EQ(o.zoomMode, c.mode);
            EXPECT_EQ(o.maximized, c.maximized);
            EXPECT_EQ(o.outlineVisible, c.outline);
            EXPECT_EQ(o.outlineExpand, c.expand);
            EXPECT_EQ(o.outlineWidth, c.width);
        }
    }
}

namespace {

// A price list's rows, sorted by category as the server sends them.
struct PriceRow { const char* category; const char* name; double price; };
const PriceRow kPrices[] = {
    {"饮料", "可乐", 3.5}, {"饮料", "雪碧", 3.5}, {"饮料", "果汁", 6},
    {"零食", "薯片", 8.5}, {"零食", "饼干", 5}, {"零食", "瓜子", 12}, {"零食", "糖果", 2.5}, {"零食", "坚果", 30},
    {"日用", "牙刷", 9.9}, {"日用", "牙膏", 15.8}, {"日用", "毛巾", 20},
};

// One data link with the given fields; every report prepared over it.
struct OneSource {
    TableSource ds;
    expr::FunctionRegistry fns = expr::FunctionRegistry::withBuiltins();
    QStringList warnings;
    explicit OneSource(QVector<TableSource::Field> fields) : ds(QStringLiteral("frxDBDataset1"), std::move(fields)) {}
    PrepareOptions options()
    {
        PrepareOptions o;
        o.source = [this](const QString& n) -> const IDataSource* {
            return n.compare(ds.name(), Qt::CaseInsensitive) == 0 ? &ds : nullptr;
        };
        o.functions = &fns;
        o.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        return o;
    }
    PreparedReport prepare(const Report& r)
    {
        const PrepareOptions o = options();
        return ReportPreparer::prepare(r, o, &warnings);
    }
};

struct PriceEnv : OneSource {
    PriceEnv() : OneSource({{QStringLiteral("类别")}, {QStringLiteral("品名")}, {QStringLiteral("单价"), FieldKind::Float}})
    {
        for (const PriceRow& r : kPrices)
            ds.addRow({QString::fromUtf8(r.category), QString::fromUtf8(r.name), r.price});
    }
};

// What each page prints, in order: its texts with " | " between them.
std::vector<QString> pageTexts(const PreparedReport& p)
{
    std::vector<QString> out;
    for (const PreparedPage& pg : p.pages) {
        QStringList l;
        for (const PreparedItem& it : pg.items)
            if (it.kind == PreparedItem::Kind::Text)
                l << textOf(it);
        out.push_back(l.join(QStringLiteral(" | ")));
    }
    return out;
}

// Handed over page by page, the report gives the same pages as laid out whole.
void expectSamePagesStreamed(OneSource& env, const Report& r, const PreparedReport& whole)
{
    std::vector<QString> streamed;
    const PrepareOptions o = env.options();
    EXPECT_EQ(ReportPreparer::prepare(r, o, [&](const PreparedPage& pg) { streamed.push_back(signature(pg)); return true; }),
              int(whole.pages.size()));
    ASSERT_EQ(streamed.size(), whole.pages.size());
    for (size_t i = 0; i < streamed.size(); ++i)
        EXPECT_EQ(streamed[i], signature(whole.pages[i])) << i;
}

const Band* bandNamed(const Report& r, const char* name)
{
    for (const auto& b : r.pages()[0]->bands())
        if (b->name() == QLatin1String(name))
            return b.get();
    return nullptr;
}

} // namespace

TEST(Layout, APriceListPrintsAGroupACategoryWithItsCountAndTheTotals)
{
    PriceEnv env;
    auto r = load(QStringLiteral("price_list.fr3"));
    const PreparedReport p = env.prepare(*r);
    // The group header comes before a category's first row and again on the page it goes on to;
    // its footer after its last row. A row's third column runs on; the page footer totals its page.
    const QString columns = QStringLiteral("品名 | 单价 | 累计");
    const std::vector<QString> want{
        QStringLiteral("价目表 | %1 | 饮料 | 可乐 | 3.5 | 3.5 | 雪碧 | 3.5 | 7 | 果汁 | 6 | 13 | 饮料：3 种，小计 13 | "
                       "零食 | 薯片 | 8.5 | 21.5 | 饼干 | 5 | 26.5 | 瓜子 | 12 | 38.5 | 本页 6 种 38.5 元，第 1/2 页").arg(columns),
        QStringLiteral("%1 | 零食 | 糖果 | 2.5 | 41 | 坚果 | 30 | 71 | 零食：5 种，小计 58 | "
                       "日用 | 牙刷 | 9.9 | 80.9 | 牙膏 | 15.8 | 96.7 | 毛巾 | 20 | 116.7 | 日用：3 种，小计 45.7 | "
                       "共 11 种，合计 116.7 | 均价 10.61，最低 2.5，最高 30 | 本页 5 种 78.2 元，第 2/2 页").arg(columns)};
    EXPECT_EQ(pageTexts(p), want);
    // One outline entry a group, where its header first printed.
    EXPECT_EQ(outlineOf(p.outline), QStringLiteral("饮料@1:17 零食@1:42 日用@2:30"));
    EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(ReportPreparer::unprinted(*r).aggregates.isEmpty());

    expectSamePagesStreamed(env, *r, p);
}

TEST(Layout, AGroupKeptTogetherOrOnANewPageBeginsAtTheTopOfOne)
{
    // A group that does not fit below what the page holds goes to the next page
    // whole, header, rows and footer; with StartNewPage every group but the
    // first begins a page. The page totals count what their page shows.
    const QString columns = QStringLiteral("品名 | 单价 | 累计");
    const std::vector<QString> want{
        QStringLiteral("价目表 | %1 | 饮料 | 可乐 | 3.5 | 3.5 | 雪碧 | 3.5 | 7 | 果汁 | 6 | 13 | 饮料：3 种，小计 13 | 本页 3 种 13 元，第 1/3 页").arg(columns),
        QStringLiteral("%1 | 零食 | 薯片 | 8.5 | 21.5 | 饼干 | 5 | 26.5 | 瓜子 | 12 | 38.5 | 糖果 | 2.5 | 41 | 坚果 | 30 | 71 | "
                       "零食：5 种，小计 58 | 本页 5 种 58 元，第 2/3 页").arg(columns),
        QStringLiteral("%1 | 日用 | 牙刷 | 9.9 | 80.9 | 牙膏 | 15.8 | 96.7 | 毛巾 | 20 | 116.7 | 日用：3 种，小计 45.7 | "
                       "共 11 种，合计 116.7 | 均价 10.61，最低 2.5，最高 30 | 本页 3 种 45.7 元，第 3/3 页").arg(columns)};
    for (const char* attr : {"KeepTogether", "StartNewPage"}) {
        SCOPED_TRACE(attr);
        PriceEnv env;
        auto r = load(QStringLiteral("price_list.fr3"));
        const_cast<Band*>(bandNamed(*r, "GroupHeader1"))->setAttr(QString::fromLatin1(attr), QStringLiteral("True"));
        const PreparedReport p = env.prepare(*r);
        EXPECT_EQ(pageTexts(p), want);
        EXPECT_EQ(outlineOf(p.outline), QStringLiteral("饮料@1:17 零食@2:10 日用@3:10"));
        EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'\n').toStdString();
        expectSamePagesStreamed(env, *r, p);
    }

    // A group taller than a page begins on a fresh one, then runs on over the next.
    PriceEnv env;
    for (int i = 0; i < 12; ++i)
        env.ds.addRow({QStringLiteral("文具"), QStringLiteral("笔%1").arg(i), 1.0});
    auto r = load(QStringLiteral("price_list.fr3"));
    const_cast<Band*>(bandNamed(*r, "GroupHeader1"))->setAttr(QStringLiteral("KeepTogether"), QStringLiteral("True"));
    const std::vector<QString> pages = pageTexts(env.prepare(*r));
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_TRUE(pages[3].startsWith(columns + QStringLiteral(" | 文具 | 笔0 | 1 | 117.7"))) << pages[3].toStdString();
    EXPECT_TRUE(pages[4].startsWith(columns + QStringLiteral(" | 文具 | 笔10 | 1 | 127.7 | 笔11 | 1 | 128.7 | 文具：12 种，小计 12")))
        << pages[4].toStdString();
}

TEST(Layout, AggregatesAddUpTheRowsOfTheirDataBand)
{
    // Four rows: price 0, 12.5, 25, 37.5; qty 0, 1, 0, 1; names P0 .. P3.
    const QString price = QStringLiteral("&#60;frxDBDataset1.&#34;price&#34;&#62;");
    struct Case {
        const char* master;   // attributes of the data band
        QString row, footer;
        QStringList rows;     // what each row prints
        QString total;        // what the footer prints
        QString warning;
    };
    const Case cases[] = {
        {"", QStringLiteral("[%1]").arg(price),
         QStringLiteral("[SUM(%1,M)] [COUNT(M)] [AVG(%1,M)] [MIN(%1,M)] [MAX(%1,M)]").arg(price),
         {"0", "12.5", "25", "37.5"}, QStringLiteral("75 4 18.75 0 37.5"), {}},
        // Without a band: the footer's own data band.
        {"", QStringLiteral("x"), QStringLiteral("[SUM(%1)] [COUNT()]").arg(price), {"x", "x", "x", "x"}, QStringLiteral("75 4"), {}},
        {"", QStringLiteral("x"), QStringLiteral("[SUM(&#60;frxDBDataset1.&#34;qty&#34;&#62;, M) * 10 + COUNT(M)]"),
         {"x", "x", "x", "x"}, QStringLiteral("24"), {}},
        // In the data band itself: the row's own value, or with flag 2 a running total.
        {"", QStringLiteral("[SUM(%1,M)]/[SUM(%1,M,2)]/[COUNT(M,2)]").arg(price), QStringLiteral("[SUM(%1,M,2)]").arg(price),
         {"0/0/1", "12.5/12.5/2", "25/37.5/3", "37.5/75/4"}, QStringLiteral("75"), {}},
        // A hidden band runs through its rows all the same: flag 1 counts them.
        {"Visible=\"False\"", QStringLiteral("x"), QStringLiteral("[SUM(%1,M)]|[SUM(%1,M,1)]|[COUNT(M,3)]").arg(price),
         {}, QStringLiteral("0|75|4"), {}},
        {"", QStringLiteral("x"), QStringLiteral("[MIN(&#60;frxDBDataset1.&#34;name&#34;&#62;,M)]-[MAX(&#60;frxDBDataset1.&#34;name&#34;&#62;,M)]"),
         {"x", "x", "x", "x"}, QStringLiteral("P0-P3"), {}},
        {"", QStringLiteral("x"), QStringLiteral("[SUM(&#60;frxDBDataset1.&#34;name&#34;&#62;,M)]"), {"x", "x", "x", "x"},
         QStringLiteral("0"), QStringLiteral("SUM in band F: values that are not numbers are left out")},
        {"", QStringLiteral("x"), QStringLiteral("[SUM(%1,Nope)]").arg(price), {"x", "x", "x", "x"}, QString(),
         QStringLiteral("SUM: there is no data band Nope")},
        {"", QStringLiteral("x"), QStringLiteral("[COUNT(F)]"), {"x", "x", "x", "x"}, QString(), QStringLiteral("COUNT: there is no data band F")},
        {"", QStringLiteral("x"), QStringLiteral("[COUNT(M,'x')]"), {"x", "x", "x", "x"}, QString(), QStringLiteral("COUNT 的标志应是整数")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.footer.toStdString());
        Env env;
        env.addRows(4);
        auto r = inlineReport(QStringLiteral(
            "<TfrxMasterData Name=\"M\" Height=\"18.9\" Left=\"0\" Top=\"20\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" %1>"
            "<TfrxMemoView Name=\"R\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"%2\"/></TfrxMasterData>"
            "<TfrxFooter Name=\"F\" Height=\"18.9\" Left=\"0\" Top=\"60\" Width=\"377.95\">"
            "<TfrxMemoView Name=\"T\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"%3\"/></TfrxFooter>")
                                  .arg(QLatin1String(c.master), c.row, c.footer),
                              QStringLiteral("PaperHeight=\"200\""));
        const PreparedReport p = env.prepare(*r);
        ASSERT_EQ(p.pages.size(), 1u);
        QStringList rows;
        for (const Found& f : itemsNamed(p, QStringLiteral("R")))
            rows << textOf(*f.item);
        EXPECT_EQ(rows, c.rows);
        const auto total = itemsNamed(p, QStringLiteral("T"));
        ASSERT_EQ(total.size(), 1u);
        EXPECT_EQ(textOf(*total[0].item), c.total);
        EXPECT_EQ(env.warnings, c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
    }
}

TEST(Layout, NestedGroupsOpenAndCloseInOrderAndTotalTheirOwnRows)
{
    OneSource env({{QStringLiteral("大类")}, {QStringLiteral("小类")}, {QStringLiteral("品名")}});
    for (const char* row : {"A1 x 1", "A2 x 2", "A3 y 3", "B1 y 4", "B2 y 5"}) {
        const QStringList f = QString::fromLatin1(row).split(u' ');
        env.ds.addRow({f[0], f[1], f[2]});
    }
    auto field = [](const char* f) { return QStringLiteral("&#60;frxDBDataset1.&#34;%1&#34;&#62;").arg(QString::fromUtf8(f)); };
    auto band = [](const char* cls, const char* name, int top, const QString& attrs, const QString& text) {
        return QStringLiteral("<%1 Name=\"%2\" Height=\"18.9\" Left=\"0\" Top=\"%3\" Width=\"377.95\" %4>"
                              "<TfrxMemoView Name=\"m%2\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"%5\"/></%1>")
            .arg(QLatin1String(cls), QLatin1String(name)).arg(top).arg(attrs, text);
    };
    // The outer group's condition is an expression, the inner one's a field; the
    // inner group begins again under a new outer one though its value stays.
    const QString outer = QStringLiteral("Copy(%1, 1, 1)").arg(field("大类"));
    auto bands = [&](const char* master) {
        return band("TfrxHeader", "H", 0, {}, QStringLiteral("head"))
        + band("TfrxGroupHeader", "G0", 20, QStringLiteral("Condition=\"%1\" OutlineText=\"%1\"").arg(outer), QStringLiteral("[%1]").arg(outer))
        + band("TfrxGroupHeader", "G1", 40, QStringLiteral("Condition=\"frxDBDataset1.&#34;小类&#34;\" OutlineText=\"%1\"").arg(field("小类")),
               QStringLiteral("[%1]").arg(field("小类")))
        + band("TfrxMasterData", "M", 60, QStringLiteral("DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" OutlineText=\"%1\" %2")
                                              .arg(field("品名"), QLatin1String(master)),
               QStringLiteral("[%1]").arg(field("品名")))
        + band("TfrxGroupFooter", "F1", 80, {}, QStringLiteral("[%1]=[COUNT(M,1)]").arg(field("小类")))
        + band("TfrxGroupFooter", "F0", 100, {}, QStringLiteral("[%1]=[COUNT(M,1)]").arg(outer))
        + band("TfrxFooter", "F", 120, {}, QStringLiteral("all=[COUNT(M,1)]"));
    };
    struct Case { const char* master; QString texts; QString outline; };
    const Case cases[] = {
        {"", QStringLiteral("head | A | x | 1 | 2 | x=2 | y | 3 | y=1 | A=3 | B | y | 4 | 5 | y=2 | B=2 | all=5"),
         QStringLiteral("A@1:5(x@1:10(1@1:15 2@1:20) y@1:30(3@1:35)) B@1:50(y@1:55(4@1:60 5@1:65))")},
        // With the rows hidden only the groups print: a summary of the rows.
        {"Visible=\"False\"", QStringLiteral("head | A | x | x=2 | y | y=1 | A=3 | B | y | y=2 | B=2 | all=5"),
         QStringLiteral("A@1:5(x@1:10 y@1:20) B@1:35(y@1:40)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master);
        env.warnings.clear();
        auto r = inlineReport(bands(c.master), QStringLiteral("PaperHeight=\"200\""));
        const PreparedReport p = env.prepare(*r);
        EXPECT_EQ(pageTexts(p), std::vector<QString>{c.texts});
        EXPECT_EQ(outlineOf(p.outline), c.outline);
        EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'\n').toStdString();
    }
}

TEST(Layout, TotalsOutsideBandsAreNamedAndPrintEmpty)
{
    // On the page itself and in a filter nothing is added up; the designer names them.
    Env env;
    env.addRows(3);
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"18.9\" Left=\"0\" Top=\"20\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" "
        "Filter=\"SUM(&#60;frxDBDataset1.&#34;qty&#34;&#62;) = 0\">"
        "<TfrxMemoView Name=\"R\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"[COUNT(M)]\"/></TfrxMasterData>"
        "<TfrxMemoView Name=\"OnPage\" Left=\"0\" Top=\"150\" Width=\"100\" Height=\"20\" Text=\"[MAX(&#60;frxDBDataset1.&#34;qty&#34;&#62;)]\"/>"),
                          QStringLiteral("PaperHeight=\"200\""));
    const PreparedReport p = env.prepare(*r);
    EXPECT_EQ(pageTexts(p), std::vector<QString>{QStringLiteral(" | 1 | 1 | 1")});
    EXPECT_EQ(env.warnings, QStringList({QStringLiteral("aggregate function MAX is computed in bands only: here it prints empty"),
                                         QStringLiteral("aggregate function SUM is computed in bands only: here it prints empty")}));
    EXPECT_EQ(ReportPreparer::unprinted(*r).aggregates, QStringList({"MAX", "SUM"}));
}

TEST(Layout, ADetailBandsFooterTotalsTheRowsOfItsMasterRow)
{
    Env env;
    env.addRows(3);
    for (const char* kv : {"P0 a", "P0 b", "P2 c"}) {
        const QStringList f = QString::fromLatin1(kv).split(u' ');
        env.ds2.addRow({f[0], f[1]});
    }
    auto r = inlineReport(QStringLiteral(
        "<TfrxMasterData Name=\"M\" Height=\"18.9\" Left=\"0\" Top=\"0\" Width=\"377.95\" DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\" PrintIfDetailEmpty=\"True\">"
        "<TfrxMemoView Name=\"m\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"[frxDBDataset1.&#34;name&#34;]\"/></TfrxMasterData>"
        "<TfrxDetailData Name=\"D\" Height=\"18.9\" Left=\"0\" Top=\"40\" Width=\"377.95\" DataSet=\"frxDBDataset2\" DataSetName=\"frxDBDataset2\" "
        "Filter=\"&#60;frxDBDataset2.&#34;k&#34;&#62; = &#60;frxDBDataset1.&#34;name&#34;&#62;\">"
        "<TfrxMemoView Name=\"d\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"[frxDBDataset2.&#34;v&#34;]\"/></TfrxDetailData>"
        "<TfrxFooter Name=\"DF\" Height=\"18.9\" Left=\"0\" Top=\"80\" Width=\"377.95\">"
        "<TfrxMemoView Name=\"df\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"[frxDBDataset1.&#34;name&#34;]: [COUNT(D)]\"/></TfrxFooter>"
        "<TfrxReportSummary Name=\"S\" Height=\"18.9\" Left=\"0\" Top=\"120\" Width=\"377.95\">"
        "<TfrxMemoView Name=\"s\" Left=\"0\" Top=\"0\" Width=\"370\" Height=\"18.9\" Text=\"[COUNT(M)] [COUNT(D)]\"/></TfrxReportSummary>"),
                          QStringLiteral("PaperHeight=\"200\""));
    const PreparedReport p = env.prepare(*r);
    EXPECT_EQ(pageTexts(p), std::vector<QString>{QStringLiteral("P0 | a | b | P0: 2 | P1 | P2 | c | P2: 1 | 3 3")});
    EXPECT_TRUE(env.warnings.isEmpty()) << env.warnings.join(u'\n').toStdString();
}
