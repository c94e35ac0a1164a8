/*
 * Renders small prepared pages and reads the resulting pixels back. Most samples are taken in
 * millimetres, so an image has to be at 10 pixels a millimetre before at() or inkBox() may be used
 * on it: it is either rendered at kDpi or scaled down first. Two tests draw one page twice, with
 * the glyph runs kept from the layout and with the runs cleared, and compare the results. The
 * others cover placement of each item, scaling into a target rectangle and rendering on several
 * threads. Each test calls testutil::ensureApp() before it lays out or paints.
 */
#include "helpers.h"

#include "report/barcode/barcode.h"
#include "report/layout/glyphruns.h"
#include "report/layout/richlayout.h"
#include "report/layout/textlayout.h"
#include "report/model/rtftext.h"
#include "report/output/output.h"
#include "report/render/pagerenderer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <thread>

using namespace report;

namespace {

constexpr double kDpi = 254; // 10 dots a millimetre

// Truncates to a pixel index, so 2.1 mm reads pixel 21. It holds only for images at 10 pixels a
// millimetre.
QRgb at(const QImage& img, double xMm, double yMm) { return img.pixel(int(xMm * 10), int(yMm * 10)); }
// Grays from 100 to 245 are neither dark nor white, so an antialiased edge pixel fails both tests
// instead of passing one by chance.
bool dark(QRgb p) { return qGray(p) < 100; }
bool white(QRgb p) { return qGray(p) > 245; }

// Bounding box (mm) of the non-white pixels inside r.
QRectF inkBox(const QImage& img, const QRectF& rMm)
{
    // The minima start above and the maxima below any pixel index, so the first ink pixel sets all
    // four. rr still at -1 afterwards means no ink was found.
    int l = 1 << 30, t = 1 << 30, rr = -1, b = -1;
    for (int y = int(rMm.top() * 10); y < int(rMm.bottom() * 10); ++y)
        for (int x = int(rMm.left() * 10); x < int(rMm.right() * 10); ++x)
            if (qGray(img.pixel(x, y)) < 160) {
                l = std::min(l, x); rr = std::max(rr, x); t = std::min(t, y); b = std::max(b, y);
            }
    // The last pixel counts in full, hence the + 1: ink in columns 20 to 29 gives left 2.0 and
    // width 1.0. Without ink the result is the null rectangle, which callers compare with
    // QRectF().
    return rr < 0 ? QRectF() : QRectF(l / 10.0, t / 10.0, (rr - l + 1) / 10.0, (b - t + 1) / 10.0);
}

PreparedItem base(PreparedItem::Kind k, QRectF r)
{
    PreparedItem it;
    it.kind = k;
    it.rectMm = r;
    return it;
}

} // namespace

TEST(PageRender, ItemKindsLandWhereTheLayoutPutThem)
{
    testutil::ensureApp();
    PreparedPage page;
    page.sizeMm = QSizeF(100, 60);

    PreparedItem framed = testutil::textItem(QStringLiteral("框"), QRectF(2, 2, 20, 10), 10);
    framed.frame.sides = 1 | 8; // left and bottom only
    framed.frame.widthMm = 0.5;
    framed.fill = QColor(0, 0, 255);
    page.items.push_back(framed);

    PreparedItem line = base(PreparedItem::Kind::Line, {});
    line.lineFromMm = QPointF(30, 5);
    line.lineToMm = QPointF(50, 5);
    line.frame.widthMm = 0.5;
    page.items.push_back(line);

    PreparedItem ellipse = base(PreparedItem::Kind::Shape, QRectF(60, 2, 20, 10));
    ellipse.shape = PreparedShapeKind::Ellipse;
    ellipse.fill = QColor(0, 200, 0);
    page.items.push_back(ellipse);

    PreparedItem checked = base(PreparedItem::Kind::CheckBox, QRectF(2, 20, 8, 8));
    checked.checked = true;
    page.items.push_back(checked);
    PreparedItem unchecked = base(PreparedItem::Kind::CheckBox, QRectF(12, 20, 8, 8));
    page.items.push_back(unchecked);

    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The picture is 2:1 in a square box, so keeping its aspect leaves half of the box empty.
    // Stretched to the full box it would turn the sample at (40, 35) red.
    PreparedItem pic = base(PreparedItem::Kind::Picture, QRectF(30, 20, 20, 20)); // aspect kept: 20 x 10
    pic.picture = red;
    page.items.push_back(pic);

    // Built with a box 30 wide and 6 high, then given the upright box with the sides swapped, to
    // go with the rotation of 90.
    PreparedItem turned = testutil::textItem(QStringLiteral("竖排文字测试"), QRectF(0, 0, 30, 6), 10);
    turned.rectMm = QRectF(60, 20, 6, 30); // the box as placed on the page
    turned.text.rotation = 90;
    page.items.push_back(turned);

    PreparedItem hidden = base(PreparedItem::Kind::Shape, QRectF(75, 40, 20, 10));
    hidden.fill = Qt::black;
    hidden.printable = false; // Printable=False: preview only
    page.items.push_back(hidden);

    PreparedItem ph = base(PreparedItem::Kind::Placeholder, QRectF(75, 20, 20, 10));
    ph.placeholderClass = QStringLiteral("TfrxChartView");
    page.items.push_back(ph);

    const QImage img = renderPageImage(page, kDpi);
    ASSERT_EQ(img.width(), 1000);

    EXPECT_EQ(qBlue(at(img, 15, 4)), 255) << "fill";
    // White also has a blue of 255, so the low red is what proves the fill was painted.
    EXPECT_LT(qRed(at(img, 15, 4)), 20);
    // dark() cannot tell the frame from the fill here: pure blue has a qGray of 255 * 5 / 32 = 39,
    // which is below 100. Each channel is tested instead.
    auto black = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    EXPECT_TRUE(black(at(img, 2.1, 6))) << "left frame";
    EXPECT_TRUE(black(at(img, 12, 11.9))) << "bottom frame";
    EXPECT_FALSE(black(at(img, 12, 2.1))) << "no top frame";
    EXPECT_FALSE(black(at(img, 21.9, 6))) << "no right frame";
    EXPECT_TRUE(dark(at(img, 40, 5))) << "line";
    EXPECT_TRUE(white(at(img, 40, 6))) << "line is thin";
    EXPECT_EQ(qGreen(at(img, 70, 7)), 200) << "ellipse fill";
    // With half axes 10 and 5 around (70, 7) this point gives 0.95² + 0.9² = 1.71, above 1 and so
    // outside the ellipse but inside its box.
    EXPECT_TRUE(white(at(img, 60.5, 2.5))) << "ellipse corner stays empty";
    EXPECT_TRUE(dark(at(img, 6, 24))) << "check mark";
    EXPECT_EQ(inkBox(img, QRectF(12, 20, 8, 8)), QRectF()) << "unchecked draws nothing";
    EXPECT_EQ(at(img, 40, 25), qRgb(255, 0, 0)) << "picture";
    EXPECT_TRUE(white(at(img, 40, 35))) << "aspect ratio kept";

    // Searched 1 mm beyond the box on each side, so that ink spilling over the edge is seen by the
    // contains() check below.
    const QRectF ink = inkBox(img, QRectF(59, 19, 8, 32));
    ASSERT_FALSE(ink.isEmpty());
    // Six full-width characters of 10 pt are about 21 mm long and 3.5 mm across, a ratio near 6.
    // Text left unturned or wrapped in the narrow box would not reach 3.
    EXPECT_GT(ink.height(), 3 * ink.width()) << "turned text runs up the page";
    EXPECT_TRUE(QRectF(60, 20, 6, 30).adjusted(-0.2, -0.2, 0.2, 0.2).contains(ink));
    EXPECT_GT(ink.bottom(), 40) << "90 degrees reads bottom to top";

    EXPECT_TRUE(white(at(img, 85, 21))) << "placeholder only in preview";
    EXPECT_TRUE(white(at(img, 85, 45))) << "not printable";
    const QImage preview = renderPageImage(page, kDpi, true);
    EXPECT_FALSE(white(at(preview, 85, 21)));
    EXPECT_TRUE(dark(at(preview, 85, 45)));
}

TEST(PageRender, TargetRectScalesThePage)
{
    testutil::ensureApp();
    PreparedPage page;
    page.sizeMm = QSizeF(50, 20);
    PreparedItem box = base(PreparedItem::Kind::Shape, QRectF(25, 0, 25, 20));
    box.fill = Qt::black;
    page.items.push_back(box);
    // A 50 x 20 mm page in a target of 100 x 40 pixels gives 2 pixels a millimetre. The box from
    // 25 to 50 mm lands on x 150 to 200 and y 50 to 90, so the samples lie left of it, in it, past
    // the right edge and below the bottom.
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    PageRenderer().paint(p, page, QRectF(100, 50, 100, 40));
    p.end();
    EXPECT_TRUE(white(img.pixel(140, 70)));
    EXPECT_TRUE(dark(img.pixel(160, 70)));
    EXPECT_TRUE(white(img.pixel(210, 70)));
    EXPECT_TRUE(white(img.pixel(160, 95)));
}

TEST(PageRender, GlyphsTheLayoutShapedDrawAsTheTextShapedAnew)
{
    // At the layout's resolution the printer draws the glyphs the layout
    // shaped (texts and barcode digits) instead of shaping them again.
    testutil::ensureApp();
    PreparedPage page;
    page.sizeMm = QSizeF(60, 40);
    PreparedItem memo = base(PreparedItem::Kind::Text, QRectF(2, 2, 56, 14));
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSizeF(11);
    memo.text.font = f;
    TextBox box;
    box.widthMm = 56;
    box.heightMm = 14;
    layoutText(memo.text, QStringLiteral("纯棉圆领T恤 cotton tee, long enough to wrap onto a second line"), f, box);
    ASSERT_GE(memo.text.lines.size(), 2u);
    // A line without runs would be shaped anew on both pages, and the comparison would prove
    // nothing for it.
    for (const PreparedTextLine& l : memo.text.lines)
        ASSERT_FALSE(l.runs.empty()) << l.text.toStdString();
    BarcodeOptions o;
    o.autoSize = false;
    auto code = std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeEAN13", "690123456789", true, o));
    code->symbol = std::make_shared<const EncodedBarcode>(encodeBarcode(*code));
    shapeBarcodeTexts(*code);
    ASSERT_EQ(code->shapedTexts.size(), 3u);
    page.items = {memo, testutil::barcodeItem(code, QRectF(2, 17, 40, 21))};

    PreparedPage anew = page;
    for (PreparedTextLine& l : anew.items[0].text.lines)
        l.runs.clear();
    // The barcode is held by pointer, so copying the page does not copy it. Clearing the texts
    // through the shared object would empty them for both pages.
    auto plain = std::make_shared<PreparedBarcode>(*code);
    plain->shapedTexts.clear();
    anew.items[1].barcode = plain;
    {
        // Checks directly that the runs can be drawn. If they could not, equal images might only
        // mean that both pages were shaped anew.
        QImage probe(100, 100, QImage::Format_RGB32);
        QPainter p(&probe);
        EXPECT_TRUE(drawGlyphRuns(p, memo.text.lines[0].runs, QPointF(0, 50))) << "the glyphs' font is found again";
    }
    const QImage shaped = renderPageImage(page, kReferenceDpi);
    EXPECT_EQ(shaped, renderPageImage(anew, kReferenceDpi));
    // Scaled to 10 pixels a millimetre, the resolution inkBox() expects for a page of 60 x 40 mm.
    EXPECT_LT(inkBox(shaped.scaled(600, 400), QRectF(0, 0, 60, 40)).top(), 10) << "the text was drawn";
}

// Underline and strike-out lie under and through their own text, whether the
// printer draws the glyphs the layout shaped or shapes the text anew.
TEST(PageRender, UnderlineAndStrikeOutFollowTheirText)
{
    testutil::ensureApp();
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(14);
    auto memo = [&](bool underline, bool strikeOut) {
        PreparedItem it = base(PreparedItem::Kind::Text, QRectF(2, 2, 56, 12));
        it.text.font = f;
        it.text.underline = underline;
        it.text.strikeOut = strikeOut;
        TextBox box;
        box.widthMm = 56;
        box.heightMm = 12;
        // Right-aligned, so the text starts well inside the box. A decoration drawn from the box
        // edge at 2 mm would then show up in the left bound.
        box.hAlign = 1;
        layoutText(it.text, QStringLiteral("UNDERLINE"), f, box);
        return it;
    };
    // The RTF case is made comparable to the memos: \qr aligns right, and \fs28 counts half
    // points, which gives the same 14 pt.
    auto rich = [&](const char* rtf) {
        PreparedItem it = base(PreparedItem::Kind::Text, QRectF(2, 2, 56, 12));
        layoutRichText(it.text, parseRtf(rtf), FrFont{}, 56, 12, 0.5, 0.3);
        return it;
    };
    const struct { const char* name; PreparedItem item; } cases[] = {
        {"underlined memo", memo(true, false)},
        {"struck-out memo", memo(false, true)},
        {"rich text", rich("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\qr\\f0\\fs28 plain {\\ul UNDER} {\\strike STRIKE}}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.item.text.lines.empty());
        for (const PreparedTextLine& l : c.item.text.lines)
            ASSERT_FALSE(l.runs.empty()) << l.text.toStdString();
        PreparedPage page;
        page.sizeMm = QSizeF(60, 16);
        page.items = {c.item};
        PreparedPage anew = page;
        for (PreparedTextLine& l : anew.items[0].text.lines)
            l.runs.clear();
        const QRectF shaped = inkBox(renderPageImage(page, kReferenceDpi).scaled(600, 160), QRectF(0, 0, 60, 16));
        const QRectF plain = inkBox(renderPageImage(anew, kReferenceDpi).scaled(600, 160), QRectF(0, 0, 60, 16));
        // A null box has all its edges at 0, so two blank pages would agree on every bound below.
        ASSERT_FALSE(plain.isNull());
        EXPECT_NEAR(shaped.left(), plain.left(), 0.3);
        EXPECT_NEAR(shaped.right(), plain.right(), 0.3);
        EXPECT_NEAR(shaped.top(), plain.top(), 0.3);
        EXPECT_NEAR(shaped.bottom(), plain.bottom(), 0.3);
        EXPECT_GT(plain.left(), 5) << "right-aligned: the decoration does not start at the box";
    }
}

TEST(PageRender, WorkerThreadsDrawTheSamePixels)
{
    // Jobs render on their worker threads; nothing may be shared between them.
    testutil::ensureApp();
    PreparedPage page;
    page.sizeMm = QSizeF(60, 40);
    page.items.push_back(testutil::textItem(QStringLiteral("多线程 标签"), QRectF(2, 2, 56, 8), 11));
    BarcodeOptions o;
    o.autoSize = false;
    page.items.push_back(testutil::barcodeItem(
        std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeEAN13", "690123456789", true, o)), QRectF(2, 12, 36, 26)));
    page.items.push_back(testutil::barcodeItem(
        std::make_shared<PreparedBarcode>(barcodeSpecFor("bcCodeQR", "线程 test", false, o)), QRectF(40, 14, 18, 18)));
    const QImage want = renderPageImage(page, 203);
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock. The index is captured by value because the loop goes on changing it.
    std::vector<QImage> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            // Repeated so that the threads overlap for longer. Only the image of the last round is
            // kept and compared, after every thread has been joined.
            for (int n = 0; n < 5; ++n)
                got[i] = renderPageImage(page, 203);
        });
    for (auto& t : threads)
        t.join();
    for (const QImage& img : got)
        EXPECT_EQ(img, want);
}
