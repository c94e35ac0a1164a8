/*
 * Checks what happens to a prepared report on its way out: which print queue is picked, how pages
 * are split into jobs, and what the written PDF and image files hold. Job tests mostly use a
 * RecordingPrintBackend, whose printer list must be filled before a report with pages can print,
 * and then read its records. File tests write into a temporary directory and read the result back
 * with QImage or command-line tools, skipping checks whose tool is not installed. Several tests
 * pass the same report both whole and as a PageStream and hold the two to the same expectations.
 */
#include "helpers.h"

#include "report/barcode/barcode.h"
#include "report/output/output.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

using namespace report;

namespace {

// Maps a printer name as stored in a template to a queue name. An entry does not promise that the
// queue exists: the second one points at a queue absent from kQueues, so resolving it has to end
// at the default queue.
const QMap<QString, QString> kMap = {
    {QStringLiteral("Zebra ZT410 (203 dpi)"), QStringLiteral("zebra_zt410")},
    {QStringLiteral("Ghost Printer"), QStringLiteral("no_such_queue")}, // map to a queue that is gone
};

// Queue name first, then description. The two differ in each entry, so a test can tell a match on
// the queue name (TSC_TE244) from one on the description (TSC TE244).
std::vector<PrinterEntry> kQueues = {
    {QStringLiteral("office_laser"), QStringLiteral("HP LaserJet 办公室")},
    {QStringLiteral("zebra_zt410"), QStringLiteral("Zebra ZT410")},
    {QStringLiteral("TSC_TE244"), QStringLiteral("TSC TE244")},
};

PreparedReport twoSizeReport(const QString& printer)
{
    PreparedReport r;
    r.printerName = printer;
    r.copies = 3;
    r.collate = false;
    // The last page returns to the first size on purpose. Splitting by runs of equal size gives
    // three jobs of 2, 1 and 1 pages; collecting pages by size would give two jobs and change the
    // page order.
    for (QSizeF s : {QSizeF(60, 40), QSizeF(60, 40), QSizeF(105, 62), QSizeF(60, 40)}) {
        PreparedPage p;
        p.sizeMm = s;
        r.pages.push_back(p);
    }
    return r;
}

} // namespace

TEST(PrinterChoice, TemplateNameMapAndDefault)
{
    // A row holds the name found in a template, the queue expected for it and the rule that must
    // have found it. Checking the rule as well matters because Default and Fallback both end at
    // office_laser. The PRINTSRV row differs from a description by a server prefix and letter
    // case, so it counts as Normalised, not Description.
    struct Case { const char* templ; const char* queue; PrinterChoice::How how; };
    const Case cases[] = {
        {"", "office_laser", PrinterChoice::How::Default},
        {"Default", "office_laser", PrinterChoice::How::Default},
        {"default", "office_laser", PrinterChoice::How::Default},
        {"预设", "office_laser", PrinterChoice::How::Default},
        {"默认", "office_laser", PrinterChoice::How::Default},
        {"默认打印机", "office_laser", PrinterChoice::How::Default},
        {"zebra_zt410", "zebra_zt410", PrinterChoice::How::ExactName},
        {"TSC TE244", "TSC_TE244", PrinterChoice::How::Description},
        {"\\\\PRINTSRV\\tsc te244", "TSC_TE244", PrinterChoice::How::Normalised},
        {"Zebra ZT410 (203 dpi)", "zebra_zt410", PrinterChoice::How::Mapped},  // Windows name, map entry
        {"Ghost Printer", "office_laser", PrinterChoice::How::Fallback},         // mapped queue missing
        {"Brother QL-800", "office_laser", PrinterChoice::How::Fallback},        // no map entry
    };
    const PrinterResolver resolver(kQueues, QStringLiteral("office_laser"), kMap);
    for (const auto& c : cases) {
        const PrinterChoice ch = resolver.resolve(QString::fromUtf8(c.templ));
        // A fallback is still ok: the flag says that a queue was found, not that it was the one
        // the template asked for.
        EXPECT_TRUE(ch.ok) << c.templ;
        EXPECT_EQ(ch.queue.toStdString(), c.queue) << c.templ;
        EXPECT_EQ(int(ch.how), int(c.how)) << c.templ;
    }
    // With no queues and no default, even a name that means "the default printer" has nothing to
    // resolve to, so the result carries the message for the user.
    const PrinterChoice none = PrinterResolver({}, QString(), kMap).resolve(QStringLiteral("预设"));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, QStringLiteral("未找到打印机！"));
}

// A job has one page size, so the four pages become three jobs, in page order. Page 4 has the size
// of pages 1 and 2 but cannot join them, because page 3 lies between.
TEST(PrintReport, RunsOfOnePageSizeAreOneJobWithCopies)
{
    RecordingPrintBackend backend;
    backend.printerList = kQueues;
    backend.defaultQueue = QStringLiteral("office_laser");
    PrintSettings settings;
    settings.printerMap = kMap;

    const PrintResult r = printReport(twoSizeReport(QStringLiteral("Zebra ZT410 (203 dpi)")), backend, settings);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.printer, QStringLiteral("zebra_zt410"));
    ASSERT_EQ(backend.records.size(), 3u);
    const int counts[] = {2, 1, 1};
    const QSizeF sizes[] = {QSizeF(60, 40), QSizeF(105, 62), QSizeF(60, 40)};
    for (size_t i = 0; i < 3; ++i) {
        const auto& rec = backend.records[i];
        EXPECT_EQ(rec.job.printer, QStringLiteral("zebra_zt410"));
        // Copies are handed to the job as a number and not multiplied into its pages: the first
        // job keeps a page count of 2 with copies at 3.
        EXPECT_EQ(rec.job.copies, 3);
        EXPECT_FALSE(rec.job.collate);
        EXPECT_EQ(rec.pageCount, counts[i]);
        EXPECT_EQ(rec.job.pageSizeMm, sizes[i]);
        for (QSizeF s : rec.pageSizesMm)
            EXPECT_EQ(s, sizes[i]);
    }
    // The total counts pages before copies: 2 + 1 + 1 = 4, not 12.
    EXPECT_EQ(r.pages, 4);
    EXPECT_EQ(r.jobs, 3);
}

TEST(PrintReport, AFallBackNamesTheTemplatePrinterThatIsNotInstalled)
{
    // An empty missing string means that nothing should be reported. The name comes back without
    // surrounding blanks, as the " Ghost Printer " row shows, and it is the template's name, not
    // the mapped queue no_such_queue.
    struct Case { const char* templ; const char* missing; };
    const Case cases[] = {
        {"Brother QL-800", "Brother QL-800"},   // no such queue, no map entry
        {" Ghost Printer ", "Ghost Printer"},    // its mapped queue is gone
        {"Default", ""}, {"", ""}, {"zebra_zt410", ""}, {"Zebra ZT410 (203 dpi)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ);
        // Two back-ends, so the whole and the page-by-page run do not share records.
        RecordingPrintBackend whole, byPage;
        for (RecordingPrintBackend* b : {&whole, &byPage}) {
            b->printerList = kQueues;
            b->defaultQueue = QStringLiteral("office_laser");
        }
        PrintSettings settings;
        settings.printerMap = kMap;
        const PreparedReport report = twoSizeReport(QString::fromUtf8(c.templ));
        // Both reports are printed before the loop body first runs; the braced list keeps the two
        // results alive until the loop ends.
        for (const PrintResult& r : {printReport(report, whole, settings), printReport(PageStream::of(report), byPage, settings)}) {
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.missingPrinter.toStdString(), c.missing);
            // Tests for a non-empty string. Rows asking for the default also end at office_laser,
            // but nothing is missing there.
            if (*c.missing)
                EXPECT_EQ(r.printer, QStringLiteral("office_laser"));
        }
    }
}

TEST(PrintReport, NoPrinterGivesMessageAndPrintsNothing)
{
    // The printer list is left empty, so the run has to stop at choosing a printer, before a job
    // reaches the back-end.
    RecordingPrintBackend backend;
    const PrintResult r = printReport(twoSizeReport(QStringLiteral("Default")), backend);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("未找到打印机！"));
    EXPECT_TRUE(backend.records.empty());

    // A failing job is a failure, not a success.
    backend.printerList = kQueues;
    backend.defaultQueue = QStringLiteral("office_laser");
    // A printer can be found now, so this failure comes from the job itself. The empty printer
    // name of the report stands for the default queue.
    backend.failNext = true;
    const PrintResult f = printReport(twoSizeReport(QString()), backend);
    EXPECT_FALSE(f.ok);
    EXPECT_FALSE(f.error.isEmpty());
}

namespace {

// Builds two pages of different size with the same layout: a memo, a bold price and an EAN-13
// barcode. The item rectangles reach at most 58 mm across and 38 mm down, so they fit the smaller
// 60 x 40 page too.
PreparedReport memoReport()
{
    PreparedReport r;
    const QStringList memos = {QStringLiteral("有机绿茶 250克"), QStringLiteral("精选苹果 1千克 产地山东")};
    int i = 0;
    for (const QString& m : memos) {
        PreparedPage p;
        p.sizeMm = i == 0 ? QSizeF(60, 40) : QSizeF(105, 62);
        p.items.push_back(testutil::textItem(m, QRectF(2, 2, 56, 8), 11));
        p.items.push_back(testutil::textItem(QStringLiteral("¥12.50"), QRectF(2, 9, 30, 6), 10,
                                             QStringLiteral("WenQuanYi Micro Hei"), true));
        BarcodeOptions o;
        o.autoSize = false;
        o.font.setPointSizeF(8);
        // Twelve digits are passed; the thirteenth, the check digit, is expected to be present
        // when the code is scanned.
        auto b = std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeEAN13", "690123456789", true, o));
        p.items.push_back(testutil::barcodeItem(b, QRectF(2, 16, 40, 22)));
        r.pages.push_back(p);
        ++i;
    }
    return r;
}

} // namespace

TEST(Export, PdfCarriesChineseTextAndExactPageSizes)
{
    testutil::ensureApp();
    if (!testutil::haveTool(QStringLiteral("pdftotext")) || !testutil::haveTool(QStringLiteral("pdfinfo")))
        GTEST_SKIP() << "poppler-utils missing";
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    QString err;
    ASSERT_TRUE(exportPdf(memoReport(), pdf, &err)) << err.toStdString();

    // The "-" sends the text to standard output, which is what run returns.
    const QString text = testutil::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("有机绿茶 250克"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("精选苹果"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("¥12.50")));

    // Given a page range, pdfinfo prints a line "Page 1 size: ..." for each page in it. Without
    // the range it prints a single "Page size:" line, which the pattern below would not match.
    const QString info = testutil::run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                   QStringLiteral("-l"), QStringLiteral("2"), pdf});
    const QRegularExpression re(QStringLiteral("Page +(\\d+) size: +([\\d.]+) x ([\\d.]+) pts"));
    const QSizeF want[] = {QSizeF(60, 40), QSizeF(105, 62)};
    int pages = 0;
    for (auto it = re.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        const int page = m.captured(1).toInt();
        // Must be an ASSERT, since the page number is used as an index into want just below.
        ASSERT_TRUE(page == 1 || page == 2);
        // Points to millimetres: 170.08 / 72 * 25.4 is about 60.
        EXPECT_NEAR(m.captured(2).toDouble() / 72 * 25.4, want[page - 1].width(), 0.1);
        EXPECT_NEAR(m.captured(3).toDouble() / 72 * 25.4, want[page - 1].height(), 0.1);
        ++pages;
    }
    // Guards the loop above: if the pattern matched nothing, none of its checks would have run.
    EXPECT_EQ(pages, 2) << info.toStdString();

    // The barcode in the PDF still scans.
    if (testutil::haveTool(QStringLiteral("pdftoppm")) && testutil::haveTool(QStringLiteral("zbarimg"))) {
        // With -singlefile the page number is left out of the output name, so the image is p1.png,
        // as read below.
        testutil::run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-f"),
                                                   QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                                   QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                                   dir.filePath(QStringLiteral("p1"))});
        const QString codes = testutil::run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"),
                                                                        dir.filePath(QStringLiteral("p1.png"))});
        // The check digit follows from 690123456789: the digits in odd places add up to 26, those
        // in even places to 34, and 26 + 3 * 34 = 128 needs 2 to reach 130.
        EXPECT_EQ(codes.trimmed(), QStringLiteral("EAN-13:6901234567892"));
    }
}

TEST(Export, ImagesOnePerPageWhiteBackground)
{
    testutil::ensureApp();
    QTemporaryDir dir;
    const PreparedReport r = memoReport();
    struct Case { const char* name; int dpi; };
    // The file extension picks the format, and the resolution varies with it so that the pixel
    // size is checked against the dpi passed in.
    for (const Case c : {Case{"label.png", 300}, Case{"label.jpg", 203}, Case{"label.bmp", 96}}) {
        QString err;
        const QStringList files = exportImages(r, dir.filePath(QString::fromUtf8(c.name)), &err, c.dpi);
        ASSERT_EQ(files.size(), 2) << err.toStdString();
        const QImage first(files[0]);
        ASSERT_FALSE(first.isNull()) << files[0].toStdString();
        // At 300 dpi, 60 / 25.4 * 300 = 708.7 gives 709 pixels; the height of 40 mm gives 472.
        EXPECT_EQ(first.width(), qRound(60 / 25.4 * c.dpi));
        EXPECT_EQ(first.height(), qRound(40 / 25.4 * c.dpi));
        EXPECT_EQ(QImage(files[1]).width(), qRound(105 / 25.4 * c.dpi));
        // This pixel lies in the top right corner, outside the item rectangles, which start 2 mm
        // from the top. The limit is 250 and not 255 because JPEG is lossy.
        EXPECT_GE(qGray(first.pixel(first.width() - 2, 1)), 250) << "white background";
        // mid(5) cuts off "label", leaving the extension: label.png becomes label_1.png for the
        // first page.
        EXPECT_TRUE(files[0].endsWith(QStringLiteral("label_1") + QString::fromUtf8(c.name).mid(5)));
    }
    QString err;
    // An unsupported format yields an empty list and a message.
    EXPECT_TRUE(exportImages(r, dir.filePath(QStringLiteral("label.gif")), &err).isEmpty());
    EXPECT_FALSE(err.isEmpty());
    // Cleared before the next call, or the old message would satisfy the next check.
    err.clear();
    // A missing directory is not created; the export fails and says why.
    EXPECT_TRUE(exportImages(r, dir.filePath(QStringLiteral("no/such/dir/label.png")), &err).isEmpty());
    EXPECT_FALSE(err.isEmpty());
    err.clear();
    EXPECT_FALSE(exportPdf(r, dir.filePath(QStringLiteral("no/such/dir/label.pdf")), &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(PrintReport, PrinterPathRepeatsCopiesInOrderWhenTheDeviceCannot)
{
    testutil::ensureApp();
    if (!testutil::haveTool(QStringLiteral("pdftotext")) || !testutil::haveTool(QStringLiteral("pdfinfo")))
        GTEST_SKIP() << "poppler-utils missing";
    // Copies are repeated inside a job, not over the whole report. Collated, the first job reads A
    // B A B; uncollated, A A B B. Page C follows in a job of its own.
    struct Case { bool collate; const char* firstJob; const char* secondJob; };
    // Whole and page by page (collated sets are laid out again then).
    for (const Case c : {Case{true, "A B A B", "C C"}, Case{false, "A A B B", "C C"}})
    for (const bool byPage : {false, true}) {
        SCOPED_TRACE(byPage ? "page by page" : "whole");
        PreparedReport r;
        r.copies = 2;
        r.collate = c.collate;
        for (const char* t : {"A", "B", "C"}) {
            PreparedPage p;
            // C gets the larger label, which forces the second job.
            p.sizeMm = *t == 'C' ? QSizeF(105, 62) : QSizeF(60, 40);
            p.items.push_back(testutil::textItem(QString::fromLatin1(t), QRectF(5, 5, 20, 10), 14));
            r.pages.push_back(p);
        }
        QTemporaryDir dir;
        // Given a file name, the back-end writes PDF files in place of paper. The second job goes
        // to job_2.pdf, next to the first.
        auto backend = makeSystemPrintBackend(dir.filePath(QStringLiteral("job.pdf")));
        const PrintResult res = byPage ? printReport(PageStream::of(r), *backend) : printReport(r, *backend);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.jobs, 2);
        // Reads a PDF as one string of page texts. pdftotext ends a page with a form feed, so the
        // split leaves an empty last part, which is dropped: "A\fB\f" becomes "A B".
        auto pagesOf = [](const QString& pdf) {
            QStringList out;
            for (const QString& page : testutil::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).split(u'\f'))
                if (!page.trimmed().isEmpty())
                    out << page.trimmed();
            return out.join(u' ');
        };
        EXPECT_EQ(pagesOf(dir.filePath(QStringLiteral("job.pdf"))), QString::fromLatin1(c.firstJob));
        EXPECT_EQ(pagesOf(dir.filePath(QStringLiteral("job_2.pdf"))), QString::fromLatin1(c.secondJob));
        const QString info = testutil::run(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("job_2.pdf"))});
        const QRegularExpression re(QStringLiteral("Page size: +([\\d.]+) x ([\\d.]+) pts"));
        const auto m = re.match(info);
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        // QPrinter keeps whole points: within half a point of the label size.
        EXPECT_NEAR(m.captured(1).toDouble(), 105 / 25.4 * 72, 0.5);
        EXPECT_NEAR(m.captured(2).toDouble(), 62 / 25.4 * 72, 0.5);
    }
}

TEST(PrintReport, PageNumbersOddEvenAndReverse)
{
    // printPages is 0 for all pages, 1 for odd and 2 for even. Odd and even go by the page number
    // in the report, not by the place in the selection: "2-5" with 1 leaves 3 and 5, and reversing
    // gives 5, 3.
    struct Case { const char* numbers; int printPages; bool reverse; std::vector<int> want; };
    const Case cases[] = {
        {"", 0, false, {1, 2, 3, 4, 5, 6}},
        {"1-3,5", 0, false, {1, 2, 3, 5}},
        {"5-", 0, false, {5, 6}},
        {"2;4 9 x-y", 0, false, {2, 4}},        // out of range and malformed parts ignored
        {"", 1, false, {1, 3, 5}},
        {"", 2, true, {6, 4, 2}},
        {"2-5", 1, true, {5, 3}},
    };
    PreparedReport r;
    for (int i = 0; i < 6; ++i) {
        PreparedPage p;
        p.sizeMm = QSizeF(60, 40);
        r.pages.push_back(p);
    }
    for (const auto& c : cases) {
        r.pageNumbers = QString::fromLatin1(c.numbers);
        r.printPages = c.printPages;
        r.reverse = c.reverse;
        std::vector<int> got;
        // The result points into r.pages, so subtracting the start of the array gives the index,
        // and adding 1 the page number. The pointers hold as long as r.pages is not changed.
        for (const PreparedPage* p : pagesToPrint(r))
            got.push_back(int(p - r.pages.data()) + 1);
        EXPECT_EQ(got, c.want) << c.numbers << " " << c.printPages << " " << c.reverse;
    }
    RecordingPrintBackend backend;
    backend.printerList = kQueues;
    backend.defaultQueue = QStringLiteral("office_laser");
    r.pageNumbers = QStringLiteral("2-3");
    r.printPages = 0;
    r.reverse = true;
    r.duplex = 1;
    ASSERT_TRUE(printReport(r, backend).ok);
    ASSERT_EQ(backend.records.size(), 1u);
    // Compares addresses, not contents: a whole report is printed from its own pages without
    // copying them. Pages 2 and 3 reversed are the indices 2 and 1.
    EXPECT_EQ(backend.records[0].pages, (std::vector<const PreparedPage*>{&r.pages[2], &r.pages[1]}));
    EXPECT_EQ(backend.records[0].job.duplex, 1);
}

namespace {

// Every object the cross-reference table lists starts where it says.
QString xrefProblems(const QByteArray& pdf)
{
    // The search runs from the end because a PDF reader starts at the last startxref.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return QStringLiteral("no startxref");
    // Skips the nine letters of the keyword and takes the number on the next line. If there is
    // none, the offset becomes 0 and the check below reports it.
    const qsizetype at = pdf.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (!pdf.mid(at).startsWith("xref"))
        return QStringLiteral("startxref does not point at the table");
    const QList<QByteArray> lines = pdf.mid(at, 64 * 1024 * 1024).split('\n');
    // The line after "xref" gives the first object number and the count: "0 6" covers objects 0 to
    // 5.
    const QList<QByteArray> head = lines.value(1).trimmed().split(' ');
    const int first = head.value(0).toInt(), count = head.value(1).toInt();
    int checked = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray e = lines.value(2 + i);
        // An entry is a ten-digit offset, a blank, a five-digit generation and a blank, which puts
        // the type letter at index 17. Free entries, marked f, have no object to look for. value()
        // gives an empty line past the end, and the size test skips it.
        if (e.size() < 18 || e[17] != 'n')
            continue;
        const qsizetype off = e.left(10).toLongLong();
        if (!pdf.mid(off).startsWith(QByteArray::number(first + i) + " 0 obj"))
            return QStringLiteral("object %1 is not at %2").arg(first + i).arg(off);
        ++checked;
    }
    // An empty string means no problem. A table without a single object in use is reported, so
    // that a check that looked at nothing does not pass.
    return checked > 0 ? QString() : QStringLiteral("no objects listed");
}

} // namespace

TEST(Export, EveryPageBoxIsExactAndTheOffsetsStayRight)
{
    testutil::ensureApp();
    if (!testutil::haveTool(QStringLiteral("pdfinfo")))
        GTEST_SKIP() << "poppler-utils missing";
    // Sizes that are no whole number of points, changing from page to page.
    const QSizeF sizes[] = {QSizeF(60, 40), QSizeF(105, 62), QSizeF(50.8, 25.4), QSizeF(100, 150)};
    PreparedReport r;
    for (int i = 0; i < 30; ++i) {
        PreparedPage p;
        // The size changes after three pages: 1 to 3 are 60 x 40, 4 to 6 are 105 x 62, and so on
        // round the four sizes.
        p.sizeMm = sizes[(i / 3) % 4];
        // Pages 7, 14, 21 and 28. Their sizeMm is already turned, and the box in the PDF must
        // equal it as it stands, so the flag must not swap the sides again.
        p.landscape = i % 7 == 6;
        if (p.landscape)
            p.sizeMm.transpose();
        p.items.push_back(testutil::textItem(QStringLiteral("第%1页").arg(i + 1), QRectF(2, 2, 40, 10), 10));
        r.pages.push_back(p);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("boxes.pdf"));
    QString err;
    int pages = -1;
    ASSERT_TRUE(exportPdf(PageStream::of(r), pdf, &err, 1200, {}, &pages)) << err.toStdString();
    EXPECT_EQ(pages, 30);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(xrefProblems(bytes), QString());
    // The box is written with fractions of a point: 60 / 25.4 * 72 = 170.078740 and 40 / 25.4 * 72
    // = 113.385827.
    EXPECT_TRUE(bytes.contains("/MediaBox [0 0 170.078740 113.385827]"));

    const QString info = testutil::run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                   QStringLiteral("-l"), QStringLiteral("30"), pdf});
    const QRegularExpression re(QStringLiteral("Page +(\\d+) size: +([\\d.]+) x ([\\d.]+) pts"));
    int seen = 0;
    for (auto it = re.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        const PreparedPage& want = r.pages[size_t(m.captured(1).toInt() - 1)];
        // Tight enough to catch rounding to whole points: 170 in place of 170.0787 would be about
        // 0.028 mm off.
        EXPECT_NEAR(m.captured(2).toDouble() / 72 * 25.4, want.sizeMm.width(), 0.01) << m.captured(0).toStdString();
        EXPECT_NEAR(m.captured(3).toDouble() / 72 * 25.4, want.sizeMm.height(), 0.01) << m.captured(0).toStdString();
        ++seen;
    }
    EXPECT_EQ(seen, 30) << info.toStdString();
    // The text of each page is drawn where its page is.
    if (testutil::haveTool(QStringLiteral("pdftotext"))) {
        // Part i of the split is the text of page i + 1. The first page, one in between and the
        // last are compared.
        const QStringList texts = testutil::run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).split(u'\f');
        for (int i : {0, 9, 29})
            EXPECT_EQ(texts.value(i).trimmed(), QStringLiteral("第%1页").arg(i + 1));
    }
}

TEST(PrintReport, PageByPageGivesTheSameJobsAsTheWholeReport)
{
    struct Case { const char* numbers; int printPages; bool reverse; bool collate; };
    // The last row selects pages 4 and 2, both 60 x 40, although page 3 between them has another
    // size. "3-" with odd pages leaves page 3 alone.
    const Case cases[] = {
        {"", 0, false, false}, {"", 0, false, true}, {"2-3", 0, false, true}, {"3-", 1, false, false}, {"", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numbers) + " " + std::to_string(c.printPages) + " " + std::to_string(c.reverse));
        PreparedReport r = twoSizeReport(QStringLiteral("TSC TE244"));
        r.pageNumbers = QString::fromLatin1(c.numbers);
        r.printPages = c.printPages;
        r.reverse = c.reverse;
        r.collate = c.collate;
        r.duplex = 2;
        RecordingPrintBackend whole, byPage;
        for (RecordingPrintBackend* b : {&whole, &byPage}) {
            b->printerList = kQueues;
            b->defaultQueue = QStringLiteral("office_laser");
        }
        // The whole report is the reference; the page-by-page run is compared with it job by job.
        const PrintResult a = printReport(r, whole);
        const PrintResult b = printReport(PageStream::of(r), byPage);
        ASSERT_TRUE(a.ok && b.ok) << b.error.toStdString();
        EXPECT_EQ(b.printer, a.printer);
        EXPECT_EQ(b.jobs, a.jobs);
        EXPECT_EQ(b.pages, a.pages);
        ASSERT_EQ(byPage.records.size(), whole.records.size());
        for (size_t i = 0; i < whole.records.size(); ++i) {
            const auto &x = whole.records[i], &y = byPage.records[i];
            EXPECT_EQ(y.job.printer, x.job.printer);
            EXPECT_EQ(y.job.pageSizeMm, x.job.pageSizeMm);
            EXPECT_EQ(y.job.copies, x.job.copies);
            EXPECT_EQ(y.job.collate, x.job.collate);
            EXPECT_EQ(y.job.duplex, x.job.duplex);
            EXPECT_EQ(y.pageSizesMm, x.pageSizesMm);
            ASSERT_EQ(y.pages.size(), x.pages.size());
            // Pages that came one by one are kept by the record; a reversed stream is printed
            // from a whole report held only for the call, so its pages are gone by now.
            if (y.kept)
                for (size_t k = 0; k < x.pages.size(); ++k)
                    EXPECT_EQ(y.pages[k]->sizeMm, x.pages[k]->sizeMm);
            else
                EXPECT_TRUE(c.reverse);
        }
    }
    // No pages: nothing printed and no printer asked for, so no message either.
    RecordingPrintBackend none;
    // The temporary report lives until the full statement ends, so it is there for the whole print
    // call.
    const PrintResult empty = printReport(PageStream::of(PreparedReport{}), none);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.pages, 0);
    EXPECT_TRUE(empty.error.isEmpty());
    // A back-end that fails stops the run with its reason.
    none.printerList = kQueues;
    none.failNext = true;
    int laidOut = 0;
    // A named report, alive for as long as the stream made from it is used.
    const PreparedReport failing = twoSizeReport(QString());
    PageStream s = PageStream::of(failing);
    // Keeps the original function before s.run is replaced. The new one counts a page and passes
    // on the sink's answer; calling s.run there instead would call itself without end.
    const auto inner = s.run;
    s.run = [&](const PageSink& sink) { return inner([&](const PreparedPage& p) { ++laidOut; return sink(p); }); };
    const PrintResult f = printReport(s, none);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.error, QStringLiteral("打印失败"));
    // Pages 1 and 2 form the first job. Page 3 has another size, so its arrival ends that job and
    // brings out the failure; page 4 is not asked for.
    EXPECT_EQ(laidOut, 3) << "stops at the end of the first job, which failed";
}
