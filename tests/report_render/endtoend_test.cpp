// Template -> prepare -> print / PDF, through the report component as jobs use it.
#include "helpers.h"

#include "report/barcode/barcode.h"
#include "report/data/tablesource.h"
#include "report/facade/frxreport.h"
#include "report/output/output.h"
#include "report/ui/previewdialog.h"
#include "report/ui/reportoutputservice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <climits>

using namespace report;

namespace {

// One label's data as UTF-8. The barcodes end in their correct check digit, so the scanner returns
// them unchanged. Two QR values are links and the third holds Chinese text, which covers both
// kinds of content.
struct LabelRow { const char* name; const char* price; const char* barcode; const char* qr; };
const LabelRow kRows[] = {
    {"有机绿茶 250克", "12.50", "6901234567892", "https://shop.example.com/p/6901234567892?r=00001"},
    {"精选苹果 1千克", "8.90", "6912345678902", "https://shop.example.com/p/6912345678902?r=00002"},
    {"进口牛奶 1升", "15.00", "6923456789012", "商品 6923456789012"},
};

// addRow takes values by position, so they must follow the order in which the fields were added.
// Prices go in as text, and the test later looks for exactly the same digits, such as 8.90.
TableSource labelTable()
{
    TableSource t(QStringLiteral("frxDBDataset1"));
    for (const char* f : {"name", "price", "barcode", "qr"})
        t.addField(QString::fromLatin1(f));
    for (const auto& r : kRows)
        t.addRow({QString::fromUtf8(r.name), QString::fromUtf8(r.price), QString::fromUtf8(r.barcode),
                  QString::fromUtf8(r.qr)});
    return t;
}

} // namespace

TEST(EndToEnd, TemplateLabelsPrintAndExportWithReadableCodes)
{
    testutil::ensureApp<QApplication>();
    FrxReport report;
    ASSERT_TRUE(report.loadFromFile(QStringLiteral(VRN_FIXTURES "/label_60x40.fr3")));
    const TableSource table = labelTable();
    report.setDataLink(1, &table);

    auto out = std::make_shared<ReportOutputService>();
    // Outlives the backends: makeBackend hands their ownership away, and their own records go when
    // they do.
    std::vector<RecordingPrintBackend::Record> printed;
    // Copies its records to the test's vector after a print call, whether that call succeeded or
    // not.
    struct Keeping : RecordingPrintBackend {
        std::vector<Record>* sink = nullptr;
        bool print(const PrintJob& j, const std::vector<const PreparedPage*>& p, QString* e) override
        {
            const bool ok = RecordingPrintBackend::print(j, p, e);
            *sink = records;
            return ok;
        }
    };
    // Offers a single queue that is also the default, so the job is expected to go there without a
    // printer being chosen.
    out->makeBackend = [&] {
        auto b = std::make_unique<Keeping>();
        b->printerList = {{QStringLiteral("label_printer"), QStringLiteral("TSC TE244")}};
        b->defaultQueue = QStringLiteral("label_printer");
        b->sink = &printed;
        return std::unique_ptr<IPrintBackend>(std::move(b));
    };
    QStringList messages;
    // Messages are collected instead of shown; a normal print is expected to raise none.
    out->showMessage = [&](const QString& m) { messages << m; };
    report.setOutput(out);

    // Nothing here has called prepareReport, so print() has to do it; the prepared pages are then
    // used again for the PDF.
    ASSERT_TRUE(report.print());
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].job.printer, QStringLiteral("label_printer"));
    // Three data rows make three labels, sent as one job.
    EXPECT_EQ(printed[0].pageCount, 3);
    EXPECT_EQ(printed[0].job.pageSizeMm, QSizeF(60, 40));

    // Only the PDF half needs the tools; the print checks above have already run by now.
    if (!testutil::haveTool(QStringLiteral("pdftotext")) || !testutil::haveTool(QStringLiteral("zbarimg"))
        || !testutil::haveTool(QStringLiteral("pdftoppm")))
        GTEST_SKIP() << "poppler-utils or zbar-tools missing";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    ASSERT_TRUE(exportPdf(report.preparedReport(), pdf));
    // pdftotext ends a page with a form feed, so after the split index i holds page i. The value()
    // calls below give an empty string when a page is missing.
    const QStringList pages = testutil::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).split(u'\f');
    // Writes p-1.png to p-3.png. pdftoppm pads the number to the width of the page count, so from
    // ten pages on the names built below would no longer match.
    testutil::run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                               QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("p"))});
    for (int i = 0; i < 3; ++i) {
        const LabelRow& r = kRows[i];
        EXPECT_TRUE(pages.value(i).contains(QString::fromUtf8(r.name))) << i;
        EXPECT_TRUE(pages.value(i).contains(u'¥' + QString::fromUtf8(r.price))) << i;
        QStringList codes = testutil::run(QStringLiteral("zbarimg"),
                                          {QStringLiteral("-q"), QStringLiteral("--nodbus"),
                                           dir.filePath(QStringLiteral("p-%1.png").arg(i + 1))})
                                .split(u'\n', Qt::SkipEmptyParts);
        // The order in which codes are found depends on the scan. Sorted, EAN-13 comes before
        // QR-Code, as in the expected text.
        codes.sort();
        EXPECT_EQ(codes.join(u'|').toStdString(), (QStringList{QStringLiteral("EAN-13:") + QString::fromUtf8(r.barcode),
                                      QStringLiteral("QR-Code:") + QString::fromUtf8(r.qr)}).join(u'|').toStdString())
            << "page " << i + 1;
    }
}

namespace {

// Dark pixel bounds (inclusive) of img within the region.
QRect darkBounds(const QImage& img, const QRect& region)
{
    // The start values make the first dark pixel set all four edges; r still at -1 means none was
    // found and yields a null rectangle. Because the edges are inclusive, callers add 1 to right()
    // or bottom() to get the outer border.
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    // Clipping lets a caller pass a region that runs past the image, as the QR test does with its
    // width.
    const QRect area = region.intersected(img.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                l = std::min(l, x); r = std::max(r, x);
                t = std::min(t, y); b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

} // namespace

TEST(EndToEnd, QrWithoutQuietZoneStartsAtItsBoxAndStaysOnTheLabel)
{
    // A 2D code with QuietZone 0 and PixelSize 4 near the right edge of a 60 mm
    // label, its value longer than the box was drawn for.
    testutil::ensureApp<QApplication>();
    FrxReport report;
    ASSERT_TRUE(report.loadFromFile(QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures/codes_on_page.fr3")));
    TableSource ds(QStringLiteral("frxDBDataset1"));
    for (const char* f : {"ean", "sku", "size"})
        ds.addField(QString::fromLatin1(f));
    // Declared Float to go with the number 2.0 in the row; the three fields added without a kind
    // are given text.
    ds.addField(QStringLiteral("price"), FieldKind::Float);
    ds.addRow({QStringLiteral("6901234567892"), QStringLiteral("X"), QStringLiteral("1"), 2.0});
    report.setDataLink(1, &ds);
    ASSERT_TRUE(report.prepareReport());
    ASSERT_FALSE(report.preparedReport().pages.empty());
    const PreparedPage& page = report.preparedReport().pages[0];
    // Will point into the report's own page, so it holds only until the report is prepared again.
    // If several items had the name, the last would win.
    const PreparedItem* qr = nullptr;
    for (const PreparedItem& it : page.items)
        if (it.name == QStringLiteral("Barcode2D1"))
            qr = &it;
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(qr->barcode);
    const int quiet = qr->barcode->quietZoneModules;
    EXPECT_EQ(quiet, 0);
    const EncodedBarcode sym = encodeBarcode(*qr->barcode);
    ASSERT_TRUE(sym.ok);
    // Width of the symbol in modules without any quiet zone; the drawn module size is worked out
    // from it below.
    const double modules = sym.barsRight - sym.barsLeft;

    const double dpi = 300;
    const QImage img = renderPageImage(page, dpi);
    // Converts millimetres to dots without rounding, so the box keeps its fractions and the checks
    // below need some leeway.
    auto dots = [&](double mm) { return mm / 25.4 * dpi; };
    const QRectF box(dots(qr->rectMm.left()), dots(qr->rectMm.top()), dots(qr->rectMm.width()), dots(qr->rectMm.height()));
    // Nothing else on the page lies right of the Code 128 box, which ends a module before this one.
    const QRect ink = darkBounds(img, QRect(int(box.left() - 6), int(box.top()) - 6, img.width(), int(box.height()) + 12));
    // A null rectangle would make the sizes below meaningless. The search starts 6 dots left of
    // and above the box and reaches the page's right edge, so ink that strays outside the box is
    // caught too.
    ASSERT_FALSE(ink.isNull());
    // right() is inclusive, hence the 1: ink from 100 to 349 over 25 modules would be 250 / 25 =
    // 10 dots a module.
    const double module = (ink.right() + 1 - ink.left()) / modules;
    EXPECT_GE(module, 1.0);
    // PixelSize 4 at 300 dpi is 4 * 300 / 96 = 12.5 dots; the added half allows for rounding up to
    // 13.
    EXPECT_LE(module, 4 * dpi / 96 + 0.5) << "no larger than PixelSize asks";
    // One module of leeway. With a quiet zone of 0 the ink has to begin at the box's own corner.
    EXPECT_NEAR(ink.left(), box.left() + quiet * module, module);
    EXPECT_NEAR(ink.top(), box.top() + quiet * module, module);
    // Whichever ends first, the box or the paper, is the limit for the ink.
    EXPECT_LE(ink.right() + 1, std::min(box.right(), double(img.width())));
    EXPECT_LE(ink.bottom() + 1, box.bottom());

    if (!testutil::haveTool(QStringLiteral("zbarimg")))
        GTEST_SKIP() << "zbar-tools missing";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(img.save(file));
    const QStringList codes = testutil::run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"), file})
                                  .split(u'\n', Qt::SkipEmptyParts);
    // A search in the list, not equality, because the page carries a Code 128 as well.
    EXPECT_TRUE(codes.contains(QStringLiteral("QR-Code:商品编号 A-100"))) << codes.join(u'|').toStdString();
}

namespace {

// The page's pixels from each way out: preview, the printer path (to a PDF
// file) and the PDF export, the files read back with pdftoppm. Empty images
// when poppler-utils is missing.
struct ThreeWays {
    // One image per page, in page order. printed and exported both stay empty when pdftoppm is
    // missing.
    std::vector<QImage> preview, printed, exported;
    // The ways that drew, each with its name.
    std::vector<std::pair<const char*, const std::vector<QImage>*>> drawn() const
    {
        // The pointers refer to this object's own vectors, so the result must not outlive it.
        std::vector<std::pair<const char*, const std::vector<QImage>*>> out;
        // Ways without images are left out, so a test looping over the result runs on the preview
        // alone when there are no PDF tools.
        for (const auto& w : {std::pair{"preview", &preview}, std::pair{"printed", &printed}, std::pair{"exported", &exported}})
            if (!w.second->empty())
                out.push_back(w);
        return out;
    }
};

// A template of the engine's fixtures prepared through the report component
// (data set 1 from data1) and drawn every way; nothing when it does not give
// `pages` pages.
ThreeWays drawFixture(const char* file, size_t pages, double dpi, QTemporaryDir& dir, const IDataSource* data1 = nullptr)
{
    // The checks are EXPECT because gtest's ASSERT needs a function returning void. A wrong page
    // count returns the empty result instead, and the callers stop on it by asserting that preview
    // is not empty.
    ThreeWays out;
    testutil::ensureApp<QApplication>();
    FrxReport report;
    EXPECT_TRUE(report.loadFromFile(QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures/") + QLatin1String(file)));
    if (data1)
        report.setDataLink(1, data1);
    EXPECT_TRUE(report.prepareReport());
    const PreparedReport& r = report.preparedReport();
    EXPECT_EQ(r.pages.size(), pages);
    if (r.pages.size() != pages)
        return out;
    // The last argument selects preview mode, in which a background meant only for the screen is
    // drawn too.
    for (const PreparedPage& p : r.pages)
        out.preview.push_back(renderPageImage(p, dpi, true));
    if (!testutil::haveTool(QStringLiteral("pdftoppm")))
        return out;
    // Given a file path, the system backend writes the job to that PDF, so the printer path can be
    // checked without a printer.
    auto backend = makeSystemPrintBackend(dir.filePath(QStringLiteral("job.pdf")));
    const PrintResult res = printReport(r, *backend);
    EXPECT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_TRUE(exportPdf(r, dir.filePath(QStringLiteral("export.pdf"))));
    for (const char* name : {"job", "export"}) {
        const QString stem = dir.filePath(QString::fromLatin1(name));
        testutil::run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                   stem + QStringLiteral(".pdf"), stem});
        // The first letter tells the two apart: job came from the printer path, export from the
        // PDF export.
        std::vector<QImage>& into = *name == 'j' ? out.printed : out.exported;
        // Page numbers start at 1 without padding, which fits pdftoppm for fewer than ten pages. A
        // file that cannot be read adds a null image, so the list keeps its length. The conversion
        // gives both PDF ways one pixel format.
        for (size_t i = 0; i < r.pages.size(); ++i)
            into.push_back(QImage(stem + QStringLiteral("-%1.png").arg(i + 1)).convertToFormat(QImage::Format_RGB32));
    }
    return out;
}

// Measured from the page's top left corner and truncated to a pixel: 2 mm at 300 dpi is 23.6, so
// pixel 23.
QColor at(const QImage& img, double xMm, double yMm, double dpi)
{
    return img.pixelColor(int(xMm / 25.4 * dpi), int(yMm / 25.4 * dpi));
}

// Compares channel by channel and ignores alpha. At the default tolerance 245 still matches 255
// and 244 does not, which keeps the pale colours of the background test apart: they differ by at
// least 15 in some channel.
bool near(const QColor& a, const QColor& b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Hex form such as #ffe0e0, for the failure messages.
std::string name(const QColor& c) { return c.name().toStdString(); }

} // namespace

TEST(EndToEnd, ThePageBackgroundLiesUnderTheLabelInPreviewPrintAndPdf)
{
    const double dpi = 300;
    // Must live through the whole test: drawFixture writes its PDFs and page images here, and the
    // scanner's input is added below under other names.
    QTemporaryDir dir;
    const ThreeWays ways = drawFixture("back_picture.fr3", 2, dpi, dir);
    ASSERT_FALSE(ways.preview.empty());
    // The picture's four pale quarters reach the paper's corners, margins included.
    const struct { double x, y; QColor color; } quarters[] = {
        {2, 2, QColor(255, 224, 224)}, {58, 2, QColor(224, 255, 224)}, {2, 38, QColor(224, 224, 255)}, {58, 38, QColor(240, 240, 208)}};
    // Kept so that the skip can come after the loop, once the preview has been checked.
    const bool pdfs = !ways.printed.empty();
    for (const auto& [way, images] : ways.drawn()) {
        SCOPED_TRACE(way);
        ASSERT_EQ(images->size(), 2u);
        const QImage& first = (*images)[0];
        ASSERT_FALSE(first.isNull());
        for (const auto& q : quarters)
            EXPECT_TRUE(near(at(first, q.x, q.y, dpi), q.color)) << q.x << "," << q.y << " " << name(at(first, q.x, q.y, dpi));
        // The memo's white fill and the bars lie over it.
        EXPECT_TRUE(near(at(first, 53, 7, dpi), Qt::white)) << name(at(first, 53, 7, dpi));
        if (testutil::haveTool(QStringLiteral("zbarimg"))) {
            const QString file = dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(way)));
            ASSERT_TRUE(first.save(file));
            // Equality asks for this one code and nothing else, read with the coloured background
            // in place; trimmed() removes the final newline.
            EXPECT_EQ(testutil::run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"), file}).trimmed(),
                      QStringLiteral("EAN-13:6901234567892"));
        }
        // The second page's background is for the screen only (BackPicturePrintable False).
        const QColor second = at((*images)[1], 2, 2, dpi);
        // The same point is pale red on the screen and bare paper in both PDFs.
        EXPECT_TRUE(near(second, QString::fromLatin1(way) == QLatin1String("preview") ? QColor(255, 224, 224) : QColor(Qt::white)))
            << name(second);
    }
    if (!pdfs)
        GTEST_SKIP() << "poppler-utils missing: preview only";
}

TEST(EndToEnd, CrossPlatformColoursPrintAsTheDesignerShowedThem)
{
    const double dpi = 300;
    QTemporaryDir dir;
    const ThreeWays ways = drawFixture("fmx_colours.fr3", 1, dpi, dir);
    ASSERT_FALSE(ways.preview.empty());
    for (const auto& [way, images] : ways.drawn()) {
        SCOPED_TRACE(way);
        const QImage& img = images->front();
        // Ink of the first memo: black, not the light grey the number means as TColor.
        int darkest = 255;
        // The minimum is taken because antialiased letter edges are lighter than the ink itself.
        // Light grey text would stay well above 40.
        for (int y = int(2 / 25.4 * dpi); y < int(10 / 25.4 * dpi); ++y)
            for (int x = int(2 / 25.4 * dpi); x < int(58 / 25.4 * dpi); ++x)
                darkest = std::min(darkest, qGray(img.pixel(x, y)));
        EXPECT_LT(darkest, 40);
        // The second: yellow fill, red text, blue frame.
        EXPECT_TRUE(near(at(img, 55, 16, dpi), QColor(255, 255, 0))) << name(at(img, 55, 16, dpi));
        bool red = false;
        // Glyph edges blend with the yellow fill, so one pixel close to full red is enough, and
        // both loops stop there.
        for (int y = int(13 / 25.4 * dpi); y < int(19 / 25.4 * dpi) && !red; ++y)
            for (int x = int(3 / 25.4 * dpi); x < int(20 / 25.4 * dpi) && !red; ++x)
                red = near(img.pixelColor(x, y), QColor(255, 0, 0), 30);
        EXPECT_TRUE(red);
        // A thin frame line can blend with its surroundings at the sampled pixel, hence the wider
        // tolerance.
        EXPECT_TRUE(near(at(img, 30, 12.2, dpi), QColor(0, 0, 255), 40)) << name(at(img, 30, 12.2, dpi));
        // The shape: no fill, a green outline.
        EXPECT_TRUE(near(at(img, 30, 29, dpi), Qt::white)) << name(at(img, 30, 29, dpi));
        // On the outline near the top edge, while the point before it lies inside the shape and
        // must stay white.
        EXPECT_TRUE(near(at(img, 30, 24.1, dpi), QColor(0, 128, 0), 40)) << name(at(img, 30, 24.1, dpi));
    }
}

TEST(EndToEnd, APriceListsGroupsAndTotalsAreTheSameInPreviewPrintAndPdf)
{
    testutil::ensureApp<QApplication>();
    FrxReport report;
    ASSERT_TRUE(report.loadFromFile(QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures/price_list.fr3")));
    TableSource table(QStringLiteral("frxDBDataset1"));
    table.addField(QStringLiteral("类别"));
    table.addField(QStringLiteral("品名"));
    // A number and not text, since the footers sum and average it.
    table.addField(QStringLiteral("单价"), FieldKind::Float);
    const struct { const char* category; const char* name; double price; } rows[] = {
        {"饮料", "可乐", 3.5}, {"饮料", "雪碧", 3.5}, {"饮料", "果汁", 6},
        {"零食", "薯片", 8.5}, {"零食", "饼干", 5}, {"零食", "瓜子", 12}, {"零食", "糖果", 2.5}, {"零食", "坚果", 30},
        {"日用", "牙刷", 9.9}, {"日用", "牙膏", 15.8}, {"日用", "毛巾", 20},
    };
    // Rows go in group by group. The groups come to 13, 58 and 45.7, together 116.7 over 11 rows,
    // so the average of 10.609 prints as 10.61.
    for (const auto& r : rows)
        table.addRow({QString::fromUtf8(r.category), QString::fromUtf8(r.name), r.price});
    report.setDataLink(1, &table);
    ASSERT_TRUE(report.prepareReport());
    const PreparedReport& r = report.preparedReport();
    // The break falls after the third row of the second group: page 1 holds six rows worth 13 +
    // 8.5 + 5 + 12 = 38.5, and page 2 the other five, worth 78.2.
    ASSERT_EQ(r.pages.size(), 2u);

    // The preview finds a group's footer and the report's total where they printed.
    PreviewDialog preview(r);
    // Page numbers count from 0. The second group ends on the second page, so its footer is
    // expected there although its heading already prints on the first.
    for (const auto& [text, page] : {std::pair{"饮料：3 种，小计 13", 0}, std::pair{"零食：5 种，小计 58", 1},
                                     std::pair{"共 11 种，合计 116.7", 1}, std::pair{"本页 6 种 38.5 元", 0}}) {
        SCOPED_TRACE(text);
        preview.setFindText(QString::fromUtf8(text));
        EXPECT_TRUE(preview.findNext());
        // A footer printed twice, or repeated on the other page, would raise the count and fail
        // here.
        EXPECT_EQ(preview.findHitCount(), 1);
        EXPECT_EQ(preview.currentPage(), page);
    }

    if (!testutil::haveTool(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "poppler-utils missing";
    QTemporaryDir dir;
    auto backend = makeSystemPrintBackend(dir.filePath(QStringLiteral("job.pdf")));
    const PrintResult printed = printReport(r, *backend);
    ASSERT_TRUE(printed.ok) << printed.error.toStdString();
    ASSERT_TRUE(exportPdf(r, dir.filePath(QStringLiteral("export.pdf"))));
    // Printed and exported, the same lines in the same order, page by page.
    const QStringList want{QStringLiteral("价目表"), QStringLiteral("饮料"), QStringLiteral("饮料：3 种，小计 13"),
                           QStringLiteral("零食"), QStringLiteral("本页 6 种 38.5 元，第 1/2 页"), QStringLiteral("\f"),
                           QStringLiteral("零食"), QStringLiteral("零食：5 种，小计 58"), QStringLiteral("日用"),
                           QStringLiteral("日用：3 种，小计 45.7"), QStringLiteral("共 11 种，合计 116.7"),
                           QStringLiteral("均价 10.61，最低 2.5，最高 30"), QStringLiteral("本页 5 种 78.2 元，第 2/2 页")};
    QString texts[2];
    for (int i = 0; i < 2; ++i) {
        const QString pdf = dir.filePath(QLatin1String(i ? "export.pdf" : "job.pdf"));
        texts[i] = testutil::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        SCOPED_TRACE(texts[i].toStdString());
        // Moves past each hit, so the lines must come in the listed order, and the second group's
        // heading has to turn up again after the form feed. Inside this loop the name hides the
        // helper at().
        qsizetype at = 0;
        for (const QString& w : want) {
            const qsizetype found = texts[i].indexOf(w, at);
            EXPECT_GE(found, 0) << w.toStdString();
            // A missing line leaves the position alone, so the lines after it are still looked
            // for.
            if (found >= 0)
                at = found + w.size();
        }
    }
    // Beyond the listed lines, both files must give the same text down to the spacing that -layout
    // produces.
    EXPECT_EQ(texts[0], texts[1]);
}

// A rich text prints its values in its formatting every way out: the PDF's
// text holds the values and no brackets, the page the colours of its pieces.
TEST(EndToEnd, RichTextPrintsItsValuesAndColoursInPreviewPrintAndPdf)
{
    const double dpi = 300;
    QTemporaryDir dir;
    // The fields come from the constructor here, and addRow fills them in that order.
    TableSource ds(QStringLiteral("frxDBDataset1"), {{QStringLiteral("COD_PRO")}, {QStringLiteral("NOME")}});
    ds.addRow({QStringLiteral("P-001"), QStringLiteral("绿茶")});
    const ThreeWays ways = drawFixture("rich_fields.fr3", 1, dpi, dir, &ds);
    ASSERT_FALSE(ways.preview.empty());
    for (const auto& [way, images] : ways.drawn()) {
        SCOPED_TRACE(way);
        const QImage& img = images->front();
        // Counts nearly pure red and nearly pure blue pixels over the whole page. The minimum of
        // 50 rules out a few stray dots but does not depend on exact glyph shapes.
        int red = 0, blue = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
                blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
            }
        EXPECT_GT(red, 50);    // "Código: P-001"
        EXPECT_GT(blue, 50);   // "商品 绿茶"
    }
    if (ways.exported.empty())
        GTEST_SKIP() << "poppler-utils missing: preview only";
    // Reads the PDF that drawFixture left in dir, so the name must match the one used there.
    const QString text = testutil::run(QStringLiteral("pdftotext"), {dir.filePath(QStringLiteral("export.pdf")), QStringLiteral("-")});
    for (const QString& want : {QStringLiteral("Período de 01/03/2024 à 31/03/2024"), QStringLiteral("Código: P-001"),
                                QStringLiteral("Total: 3"), QStringLiteral("绿茶")})
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << " in " << text.toStdString();
    // An opening bracket would mean that a field expression was printed as written and not
    // replaced by its value.
    EXPECT_FALSE(text.contains(QLatin1Char('['))) << text.toStdString();
}

// A picture of the cross-platform edition prints as it shows.
TEST(EndToEnd, CrossPlatformPngPicturesPrintInPreviewPrintAndPdf)
{
    const double dpi = 300;
    QTemporaryDir dir;
    const ThreeWays ways = drawFixture("fmx_png_picture.fr3", 1, dpi, dir);
    ASSERT_FALSE(ways.preview.empty());
    // The sample points run along the picture's diagonal, two near opposite corners and one at its
    // centre, so a picture left much smaller than its frame would miss one of them.
    for (const auto& [way, images] : ways.drawn()) {
        SCOPED_TRACE(way);
        // Picture1 stretched over 2..26 x 2..18 mm, the fixture's magenta.
        for (const QPointF& mm : {QPointF(4, 4), QPointF(14, 10), QPointF(24, 16)})
            EXPECT_TRUE(near(at(images->front(), mm.x(), mm.y(), dpi), QColor(255, 0, 255))) << mm.x() << "," << mm.y();
        // 7 mm below the picture's lower edge the paper must still be white, so the magenta has
        // not spread past its frame.
        EXPECT_TRUE(near(at(images->front(), 14, 25, dpi), Qt::white));
    }
}
