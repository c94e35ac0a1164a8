/*
 * Drives the print preview window and the print service on small reports built in memory, with the
 * file dialog, the printer, message boxes and notices replaced by callbacks that record what they
 * are given. Each test first makes sure a QApplication exists, since widgets cannot be created
 * without one. The preview tests trigger toolbar actions by their visible text and read the
 * outcome back from the dialog's state, its widgets or the files it wrote. The service tests
 * install a factory for recording back-ends, call print or showPreview, and compare the recorded
 * jobs, return values and texts.
 */
#include "helpers.h"
#include "toolbaraction.h"

#include "report/barcode/barcode.h"
#include "report/ui/previewdialog.h"
#include "report/ui/reportoutputservice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

using namespace report;

namespace {

// Page index 1 measures 105 x 62 mm and the others 60 x 40, so a report of two or more pages mixes
// two sizes. The print tests count their jobs on that. The items are the same on each page apart
// from the page number in the first text.
PreparedReport sampleReport(int pages)
{
    PreparedReport r;
    r.printerName = QStringLiteral("Zebra ZT410");
    for (int i = 0; i < pages; ++i) {
        PreparedPage p;
        p.sizeMm = i == 1 ? QSizeF(105, 62) : QSizeF(60, 40);
        p.items.push_back(testutil::textItem(QStringLiteral("有机绿茶 250克 第%1张").arg(i + 1), QRectF(2, 1.5, 56, 6), 11));
        p.items.push_back(testutil::textItem(QStringLiteral("¥12.50"), QRectF(2, 7.5, 40, 5), 10,
                                             QStringLiteral("WenQuanYi Micro Hei"), true));
        // Twelve digits are given for a symbology of thirteen; in EAN-13 the last one is a check
        // digit computed from the others.
        BarcodeOptions o;
        o.autoSize = false;
        o.font = QFont(QStringLiteral("WenQuanYi Micro Hei"));
        o.font.setPointSizeF(8);
        p.items.push_back(testutil::barcodeItem(
            std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeEAN13", "690123456789", true, o)), QRectF(0, 13, 41, 26)));
        BarcodeOptions q;
        q.autoSize = false;
        q.showText = false;
        // Rectangles are in millimetres and chosen for the 60 x 40 page: this one ends at 43 + 15
        // = 58 mm across, and the lowest items end at 39 mm down. The larger second page therefore
        // keeps free room to the right and below.
        p.items.push_back(testutil::barcodeItem(
            std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeQR", "https://shop.example.com/p/1", false, q)),
            QRectF(43, 17, 15, 15)));
        // an object the engine does not draw, and a code that cannot be encoded
        PreparedItem ph;
        ph.kind = PreparedItem::Kind::Placeholder;
        ph.placeholderClass = QStringLiteral("TfrxChartView");
        ph.rectMm = QRectF(43, 2, 15, 8);
        p.items.push_back(ph);
        // EAN-13 takes digits only, so the letter makes this one impossible to encode. It is on
        // each page, so the export and print checks below also show that such an item does not
        // stop the output.
        p.items.push_back(testutil::barcodeItem(
            std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeEAN13", "69A", true, o)), QRectF(43, 33, 15, 6)));
        r.pages.push_back(p);
    }
    return r;
}

QAction* action(PreviewDialog& d, const QString& text) { return testutil::toolbarAction(d, text); }

} // namespace

TEST(Preview, NavigatesZoomsAndExports)
{
    testutil::ensureApp<QApplication>();
    PreviewDialog d(sampleReport(3));
    d.resize(1000, 700);
    d.show();
    // The fitting checks further down compare against the real viewport size, which is settled
    // only once the window is on the screen, so the test stops here if that does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* total = d.findChild<QLabel*>();
    (void)total;
    auto* box = d.findChild<QSpinBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(d.pageCount(), 3);
    // The spin box counts pages from 1 while currentPage() counts from 0, so the two differ by one
    // throughout.
    EXPECT_EQ(box->value(), 1);
    EXPECT_FALSE(action(d, QStringLiteral("上一页"))->isEnabled());

    action(d, QStringLiteral("下一页"))->trigger();
    EXPECT_EQ(d.currentPage(), 1);
    EXPECT_EQ(box->value(), 2);
    action(d, QStringLiteral("末页"))->trigger();
    EXPECT_EQ(d.currentPage(), 2);
    EXPECT_FALSE(action(d, QStringLiteral("下一页"))->isEnabled());
    // The other direction: typing 1 in the box must select page index 0.
    box->setValue(1);
    EXPECT_EQ(d.currentPage(), 0);
    // A page number past the end is clamped to the last page, index 2 of 3, and not ignored: the
    // call comes from page 0, so ignoring it would leave 0.
    d.goToPage(99);
    EXPECT_EQ(d.currentPage(), 2);
    action(d, QStringLiteral("首页"))->trigger();

    action(d, QStringLiteral("100%"))->trigger();
    EXPECT_DOUBLE_EQ(d.zoom(), 1.0);
    action(d, QStringLiteral("放大"))->trigger();
    EXPECT_GT(d.zoom(), 1.0);
    action(d, QStringLiteral("缩小"))->trigger();
    // The first step down undoes the step up and the second goes below 100%, which is why the
    // action is triggered twice.
    action(d, QStringLiteral("缩小"))->trigger();
    EXPECT_LT(d.zoom(), 1.0);
    auto* scroll = d.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    action(d, QStringLiteral("页宽"))->trigger();
    // maximumViewportSize() is the viewport without scroll bars. The page-width zoom may leave
    // room for a vertical bar, hence the tolerance of one bar's width plus two pixels for
    // rounding. The window keeps its size, so the same value serves the whole-page check below.
    const QSize room = scroll->maximumViewportSize();
    EXPECT_NEAR(scroll->widget()->sizeHint().width(), room.width(), scroll->verticalScrollBar()->sizeHint().width() + 2);
    action(d, QStringLiteral("整页"))->trigger();
    EXPECT_EQ(d.zoomMode(), PreviewDialog::ZoomMode::FitPage);
    const QSize fitted = scroll->widget()->sizeHint();
    EXPECT_LE(fitted.width(), room.width() + 1);
    EXPECT_LE(fitted.height(), room.height() + 1);
    // Staying within the room is not enough, as a tiny page would pass too. At least one side must
    // come within two pixels of the viewport, which makes it the largest zoom that still shows the
    // whole page.
    EXPECT_TRUE(fitted.width() >= room.width() - 2 || fitted.height() >= room.height() - 2) << "fills one side";

    // Set the variable to an existing directory to keep a picture of the window for looking at;
    // unset or empty, nothing is written.
    if (const QByteArray keep = qgetenv("VRN_KEEP_IMAGES"); !keep.isEmpty())
        d.grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/preview.png"));

    QTemporaryDir dir;
    QStringList asked;
    // Takes the place of the file dialog, which would wait for a user. The caption tells the two
    // exports apart. The image export gets a base name without extension and derives one file for
    // each page from it: out_1.png to out_3.png.
    d.chooseSaveFile = [&](const QString& caption, const QString&, const QString&) {
        asked << caption;
        return dir.filePath(caption == QStringLiteral("导出PDF") ? QStringLiteral("out.pdf") : QStringLiteral("out"));
    };
    QStringList messages;
    d.showMessage = [&](const QString& m) { messages << m; };
    action(d, QStringLiteral("导出PDF"))->trigger();
    action(d, QStringLiteral("导出图片"))->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("导出PDF"), QStringLiteral("导出图片")}));
    // Both exports report trouble through showMessage, so an empty list is the sign of success;
    // any text is printed with the failure.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    // QFileInfo gives size 0 for a file that does not exist, so this one check covers both a
    // missing and a nearly empty PDF.
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("out.pdf"))).size(), 1000);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("out_%1.png").arg(i)))) << i;

    int printed = 0;
    // This test looks only at the pages handed over. The result matters in the showPreview tests
    // below, where handlers return the number of pages printed.
    d.printHandler = [&](const PreparedReport& r) {
        printed = int(r.pages.size());
        return true;
    };
    action(d, QStringLiteral("打印"))->trigger();
    EXPECT_EQ(printed, 3);
}

TEST(Preview, EmptyReportOpensWithoutPages)
{
    testutil::ensureApp<QApplication>();
    PreviewDialog d(PreparedReport{});
    d.show();
    EXPECT_EQ(d.pageCount(), 0);
    EXPECT_FALSE(action(d, QStringLiteral("下一页"))->isEnabled());
    bool asked = false;
    // With no pages the export has to give up before it asks for a name, so the callback must not
    // run at all. It would return an empty name if it did.
    d.chooseSaveFile = [&](const QString&, const QString&, const QString&) { asked = true; return QString(); };
    action(d, QStringLiteral("导出PDF"))->trigger();
    EXPECT_FALSE(asked);
}

TEST(ReportOutput, DirectPrintUsesTheTemplatePrinterAndSaysWhenThereIsNone)
{
    testutil::ensureApp<QApplication>();
    ReportOutputService out;
    QStringList messages;
    out.showMessage = [&](const QString& m) { messages << m; };
    // The service owns its back-end for one print; the records are copied out.
    struct Keeping : RecordingPrintBackend {
        std::vector<Record>* sink = nullptr;
        bool print(const PrintJob& j, const std::vector<const PreparedPage*>& p, QString* e) override
        {
            // The base class has to run first, since it adds the job to records; copying before
            // that would miss the current job. The copy replaces the whole sink each time, so
            // after the last job it holds all of this back-end's records.
            const bool ok = RecordingPrintBackend::print(j, p, e);
            *sink = records;
            return ok;
        }
    };
    std::vector<RecordingPrintBackend::Record> seen;
    std::vector<PrinterEntry> queues = {{QStringLiteral("zebra"), QStringLiteral("Zebra ZT410")}};
    // Runs anew for a print and captures queues by reference, so clearing that list later changes
    // what the next back-end offers without installing another factory.
    out.makeBackend = [&]() {
        auto b = std::make_unique<Keeping>();
        b->printerList = queues;
        b->defaultQueue = QStringLiteral("zebra");
        b->sink = &seen;
        return std::unique_ptr<IPrintBackend>(std::move(b));
    };
    PreparedReport r = sampleReport(2);
    r.copies = 2;
    EXPECT_TRUE(out.print(r));
    // The items below index into seen, so the size is asserted and not merely expected.
    ASSERT_EQ(seen.size(), 2u); // two page sizes
    // The template names the printer by its description, "Zebra ZT410", but the job carries the
    // queue name "zebra" that belongs to it.
    EXPECT_EQ(seen[0].job.printer, QStringLiteral("zebra"));
    EXPECT_EQ(seen[0].job.copies, 2);
    EXPECT_TRUE(messages.isEmpty());

    // Only the list is emptied; the back-end still names "zebra" as its default queue. A default
    // that is not in the list does not count as a printer, so print fails with one message.
    queues.clear();
    EXPECT_FALSE(out.print(r));
    EXPECT_EQ(messages, QStringList{QStringLiteral("未找到打印机！")});

    // Starts at -1 so that a callback that never ran cannot be taken for a preview with no pages.
    int pagesShown = -1;
    out.onPreviewOpen = [&](PreviewDialog& d) { pagesShown = d.pageCount(); };
    out.showPreview(r, QString());
    EXPECT_EQ(pagesShown, 2);
}

TEST(ReportOutput, PreviewTellsThePagesPrintedFromItAndShowsItsNotice)
{
    testutil::ensureApp<QApplication>();
    ReportOutputService out;
    const PreparedReport r = sampleReport(2);
    // Closed at once, and with a print dialog the operator cancelled: nothing printed.
    QString notice;
    // Starts as true, the opposite of what is expected, so the check below also proves that the
    // callback ran.
    bool noticeShown = true;
    out.onPreviewOpen = [&](PreviewDialog& d) {
        notice = d.notice();
        // isHidden() tells whether the label itself was hidden, whatever its window's state.
        // isVisible() would also be false just because the dialog is not on the screen yet.
        noticeShown = !d.findChild<QLabel*>(QStringLiteral("notice"))->isHidden();
    };
    EXPECT_EQ(out.showPreview(r, QString()), 0);
    EXPECT_FALSE(noticeShown);
    out.onPreviewOpen = [&](PreviewDialog& d) {
        d.printHandler = [](const PreparedReport&) { return 0; };
        action(d, QStringLiteral("打印"))->trigger();
    };
    EXPECT_EQ(out.showPreview(r, QString()), 0);
    // Printed twice, once only the current page.
    out.onPreviewOpen = [&](PreviewDialog& d) {
        notice = d.notice();
        noticeShown = !d.findChild<QLabel*>(QStringLiteral("notice"))->isHidden();
        d.printHandler = [](const PreparedReport& p) { return int(p.pages.size()); };
        action(d, QStringLiteral("打印"))->trigger();
        d.printHandler = [](const PreparedReport&) { return 1; };
        action(d, QStringLiteral("打印"))->trigger();
    };
    // The result adds up over the whole time the preview is open: the first handler reports 2
    // pages, the second 1, which gives 3.
    EXPECT_EQ(out.showPreview(r, QStringLiteral("获取打印数据失败，数据集为空。")), 3);
    EXPECT_TRUE(noticeShown);
    EXPECT_EQ(notice, QStringLiteral("获取打印数据失败，数据集为空。"));
}

TEST(ReportOutput, DirectPrintSaysOnceWhichPrinterStoodInForAMissingOne)
{
    testutil::ensureApp<QApplication>();
    ReportOutputService out;
    QStringList messages, notices;
    out.showMessage = [&](const QString& m) { messages << m; };
    out.showNotice = [&](const QString& m) { notices << m; };
    // The requested printer is in neither entry, so the job goes to the default queue, "office".
    // The Zebra is listed second so that falling back to the first entry that happens to fit the
    // template would show.
    out.makeBackend = [] {
        auto b = std::make_unique<RecordingPrintBackend>();
        b->printerList = {{QStringLiteral("office"), QStringLiteral("HP 办公室")}, {QStringLiteral("zebra"), QStringLiteral("Zebra ZT410")}};
        b->defaultQueue = QStringLiteral("office");
        return std::unique_ptr<IPrintBackend>(std::move(b));
    };
    PreparedReport r = sampleReport(3);   // two page sizes: two jobs, one notice
    r.printerName = QStringLiteral("ZDesigner GK888t");
    EXPECT_TRUE(out.print(r));
    EXPECT_EQ(notices, QStringList{QStringLiteral("模板指定的打印机“ZDesigner GK888t”未安装，标签已打印到“office”。")});
    // The template's own printer, or the default it asks for: nothing to say.
    for (const char* name : {"Zebra ZT410", "预设"}) {
        r.printerName = QString::fromUtf8(name);
        EXPECT_TRUE(out.print(r));
    }
    EXPECT_EQ(notices.size(), 1);
    // Printing elsewhere counts as success with a notice, not as an error, so nothing may arrive
    // in the message list through all three prints.
    EXPECT_TRUE(messages.isEmpty());
}
