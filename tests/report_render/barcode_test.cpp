/*
 * Follows a barcode from its type name and value to the pixels on a page. barcodeSpecFor turns
 * name, value and options into a PreparedBarcode, encodeBarcode makes the module pattern,
 * placeBarcode sets module size and origin in dots, and renderPageImage draws the finished page.
 * The tests look in at these stages: on the spec's fields, on the placement arithmetic, or on a
 * rendered image that an external scanner reads back. A bad value can be refused while the spec is
 * built or later by the encoder, and both ways are covered. Tests that render call
 * testutil::ensureApp first.
 */
#include "helpers.h"

#include "report/barcode/barcode.h"
#include "report/output/output.h"
#include "report/render/pagerenderer.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStringDecoder>

using namespace report;

namespace {

// One scanner round trip: the first three fields go to barcodeSpecFor, while zbarType and decoded
// are joined, as in "EAN-13:6901234567892", to form the exact line expected from zbarimg.
struct DecodeCase {
    const char* barType;
    const char* value;
    // With calc on, an EAN check digit is worked out: 690123456789 gives 26 + 3 * 34 = 128, so a 2
    // brings the sum to 130.
    bool calc;
    const char* zbarType;   // as zbarimg names it
    const char* decoded;    // what the scanner must read
    // The QR rows set it; it picks the square page and box in pageWith, where linear codes get a
    // wide one.
    bool twoD = false;
};

// Every type of the mapping table that zbar can read. Not readable by zbar 0.23
// and therefore only checked to encode and draw (see NotDecodableByZbarStillDraw):
// Code 2 of 5 industrial and matrix, MSI, Code 11, Plessey, Pharmacode, PostNet,
// USPS Intelligent Mail, Deutsche Post, UPC add-ons on their own, Data Matrix,
// PDF417, Aztec, MaxiCode.
const DecodeCase kDecodable[] = {
    {"bcCodeEAN13", "690123456789", true, "EAN-13", "6901234567892"},
    {"bcCodeEAN13", "6901234567890", true, "EAN-13", "6901234567892"},   // check digit recomputed
    {"bcCodeEAN13", "6901234567892", false, "EAN-13", "6901234567892"},  // given check digit kept
    {"bcCodeEAN13", "123456", true, "EAN-13", "0000001234565"},           // short value padded
    {"bcCodeEAN8", "1234567", true, "EAN-8", "12345670"},
    {"bcCodeUPC_A", "01234567890", true, "EAN-13", "0012345678905"}, // zbar reports UPC-A as EAN-13,
    {"bcCodeUPC_E0", "123456", true, "EAN-13", "0012345000065"}, // expanded by zbar,
    {"bcCode128", "abc-123 xyz", false, "CODE-128", "abc-123 xyz"},
    {"bcCode128A", "LABEL 42", false, "CODE-128", "LABEL 42"},
    {"bcCode128B", "Hello, World", false, "CODE-128", "Hello, World"},
    {"bcCode128C", "1234567890", false, "CODE-128", "1234567890"},
    {"bcCodeEAN128", "[01]09501101530003", false, "CODE-128", "0109501101530003"},
    {"bcCodeEAN128", "(01)09501101530003(10)AB12", false, "CODE-128", "010950110153000310AB12"},
    {"bcCode39", "ABC-123", false, "CODE-39", "ABC-123"},
    {"bcCode39Extended", "CODE 39", false, "CODE-39", "CODE 39"},
    {"bcCode93", "Code93 test", false, "CODE-93", "Code93 test"},
    {"bcCode_2_5_interleaved", "1234567890", false, "I2/5", "1234567890"},
    {"bcCode_ITF_14", "1234567890123", true, "I2/5", "12345678901231"},
    {"bcCodeCodabar", "A123456B", false, "Codabar", "A123456B"},
    {"bcCodeQR", "条码打印测试 https://shop.example.com/p/6901234567892?r=00001", false, "QR-Code",
     "条码打印测试 https://shop.example.com/p/6901234567892?r=00001", true},
    {"bcCodeQR", "12345678", false, "QR-Code", "12345678", true},
};

// Type and value pairs. No expected text is kept, because the test only asks that they encode and
// leave ink.
const char* kNotDecodable[][2] = {
    {"bcCode_2_5_industrial", "123456"}, {"bcCode_2_5_matrix", "123456"}, {"bcCodeMSI", "123456"},
    {"bcCode11", "123-45"}, {"bcCodePlessey", "12AB"}, {"bcPharmacode", "1234"}, {"bcCodePostNet", "12345"},
    {"bcCodeUSPSIntelligentMail", "01234567094987654321"}, {"bcDeutsche_Post_Identcode", "12345678901"},
    {"bcDeutsche_Post_Leitcode", "1234567890123"}, {"bcCodeUPC_Supp2", "12"}, {"bcCodeUPC_Supp5", "12345"},
    {"bcCodeDataMatrix", "数据矩阵 123"}, {"bcCodePDF417", "PDF417 条码"}, {"bcCodeAztec", "Aztec 123"},
    {"bcCodeMaxiCode", "MAXICODE 123"},
};

QFont labelFont()
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(9);
    return f;
}

// Puts one barcode on a page with 5 mm of white around its box. It works on a copy of the spec, so
// the rotation set here does not reach the caller's object.
PreparedPage pageWith(const PreparedBarcode& b, bool twoD, int rotation = 0)
{
    auto spec = std::make_shared<PreparedBarcode>(b);
    spec->rotation = rotation;
    PreparedPage page;
    page.sizeMm = twoD ? QSizeF(40, 40) : QSizeF(70, 40);
    QRectF r = twoD ? QRectF(5, 5, 30, 30) : QRectF(5, 5, 60, 30);
    // A linear code turned by 90 or 270 degrees runs down the page, so page and box swap sides and
    // the bars still have 60 mm to spread over. The 2D box is square and needs no swap.
    if (!twoD && (rotation == 90 || rotation == 270)) {
        page.sizeMm = QSizeF(40, 70);
        r = QRectF(5, 5, 30, 60);
    }
    page.items.push_back(testutil::barcodeItem(spec, r));
    return page;
}

// Returns what zbarimg prints, one line per symbol in the form type:data, or an empty list if it
// reads nothing. The image goes into a temporary directory that is deleted on return.
QStringList decode(const QImage& img, const QString& tag)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(tag + QStringLiteral(".png"));
    img.save(file);
    // The variable's value is taken as a directory, which has to exist: QImage::save does not
    // create one.
    if (const QByteArray keep = qgetenv("VRN_KEEP_IMAGES"); !keep.isEmpty()) // for looking at failures
        img.save(QString::fromLocal8Bit(keep) + u'/' + tag + QStringLiteral(".png"));
    QStringList lines = testutil::run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"), file})
                            .split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

// The tuple holds case, dpi and rotation, in the order the Combine calls below supply them. The
// application object is set up once for the suite, before a test makes a font or a page image.
class BarcodeDecode : public ::testing::TestWithParam<std::tuple<DecodeCase, double, int>> {
protected:
    static void SetUpTestSuite() { testutil::ensureApp(); }
};

} // namespace

TEST_P(BarcodeDecode, ScannerReadsInput)
{
    if (!testutil::haveTool(QStringLiteral("zbarimg")))
        GTEST_SKIP() << "zbarimg missing (zbar-tools)";
    const auto& [c, dpi, rotation] = GetParam();
    BarcodeOptions o;
    o.font = labelFont();
    o.autoSize = false; // fit to the box, snapped to dots
    const PreparedBarcode spec = barcodeSpecFor(QString::fromUtf8(c.barType), QString::fromUtf8(c.value), c.calc, o);
    ASSERT_TRUE(spec.error.isEmpty()) << spec.error.toStdString();
    const QImage img = renderPageImage(pageWith(spec, c.twoD, rotation), dpi);
    const QStringList got = decode(img, QString::fromUtf8(c.barType) + u'_' + QString::number(int(dpi)) + u'_' + QString::number(rotation));
    const QString want = QString::fromUtf8(c.zbarType) + u':' + QString::fromUtf8(c.decoded);
    // The joined comparison also fails on a second, false reading, since the expected text has
    // just one symbol.
    EXPECT_EQ(got.join(u'|').toStdString(), want.toStdString()) << c.barType << " " << c.value << " at " << dpi << " dpi, rotation " << rotation;
}

// 21 cases at two resolutions make 42 tests, unrotated.
INSTANTIATE_TEST_SUITE_P(AllTypes, BarcodeDecode,
                         ::testing::Combine(::testing::ValuesIn(kDecodable), ::testing::Values(203.0, 300.0),
                                            ::testing::Values(0)));
// The same 21 cases turned both ways, at 300 dpi only.
INSTANTIATE_TEST_SUITE_P(Rotated, BarcodeDecode,
                         ::testing::Combine(::testing::ValuesIn(kDecodable), ::testing::Values(300.0),
                                            ::testing::Values(90, 270)));

TEST(Barcode, NotDecodableByZbarStillDraw)
{
    testutil::ensureApp();
    for (const auto& c : kNotDecodable) {
        BarcodeOptions o;
        o.font = labelFont();
        o.autoSize = false;
        const PreparedBarcode spec = barcodeSpecFor(QString::fromUtf8(c[0]), QString::fromUtf8(c[1]), false, o);
        const EncodedBarcode enc = encodeBarcode(spec);
        EXPECT_TRUE(enc.ok) << c[0] << ": " << enc.error.toStdString();
        const bool twoD = enc.matrix;
        const QImage img = renderPageImage(pageWith(spec, twoD), 300);
        // The loops sample every second pixel in both directions, a quarter of the image. More
        // than 50 dark samples show that something was drawn, not that it is readable.
        int dark = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                dark += qGray(img.pixel(x, y)) < 128;
        EXPECT_GT(dark, 50) << c[0];
    }
}

TEST(Barcode, SpecMapping)
{
    // Expected outcome of the mapping before the encoder runs. data can differ from the value:
    // padded, shortened or given brackets.
    struct Case { const char* type; const char* value; bool calc; int symbology; QByteArray data; int inputMode; };
    // With calc on, a check digit already in the value is dropped, so 6901234567890 becomes
    // 690123456789; with calc off it stays. The upper-case type name shows that case does not
    // matter. UPC_E1 gets a leading 1, and a one-digit supplement is padded to 05. An EAN-128
    // value without brackets gets them around 01, while one in parentheses keeps its text and
    // switches the input mode instead. QR data keeps its outer spaces.
    const Case cases[] = {
        {"bcCodeEAN13", "6901234567890", true, BARCODE_EANX, "690123456789", UNICODE_MODE},
        {"bcCodeEAN13", "6901234567890", false, BARCODE_EANX, "6901234567890", UNICODE_MODE},
        {"BCCODEEAN8", "12345670", true, BARCODE_EANX, "1234567", UNICODE_MODE},
        {"bcCodeUPC_E1", "234567", true, BARCODE_UPCE, "1234567", UNICODE_MODE},
        {"bcCodeUPC_Supp2", "5", false, BARCODE_EANX, "05", UNICODE_MODE},
        {"bcCode128C", "0042", false, BARCODE_CODE128, "0042", UNICODE_MODE},
        {"bcCodeEAN128", "0109501101530003", false, BARCODE_GS1_128, "[01]09501101530003", GS1_MODE | GS1NOCHECK_MODE},
        {"bcCodeEAN128", "(01)09501101530003", false, BARCODE_GS1_128, "(01)09501101530003", GS1_MODE | GS1PARENS_MODE},
        {"bcCodeQR", " 条码 ", false, BARCODE_QRCODE, QByteArray(" 条码 "), DATA_MODE},
    };
    for (const auto& c : cases) {
        const PreparedBarcode b = barcodeSpecFor(QString::fromUtf8(c.type), QString::fromUtf8(c.value), c.calc);
        EXPECT_TRUE(b.error.isEmpty()) << c.type;
        EXPECT_EQ(b.zintSymbology, c.symbology) << c.type;
        EXPECT_EQ(b.data, c.data) << c.type << " " << c.value;
        EXPECT_EQ(b.inputMode, c.inputMode) << c.type;
    }
    // For Code 39, calc shows up in option2 as 1 or 0.
    EXPECT_EQ(barcodeSpecFor("bcCode39", "A", true).option2, 1);
    EXPECT_EQ(barcodeSpecFor("bcCode39", "A", false).option2, 0);

    // ecQ becomes option1 = 3; without an error level it is 1, the lowest of the four QR levels.
    BarcodeOptions qr;
    qr.errorLevel = QStringLiteral("ecQ");
    EXPECT_EQ(barcodeSpecFor("bcCodeQR", "x", false, qr).option1, 3);
    EXPECT_EQ(barcodeSpecFor("bcCodeQR", "x", false).option1, 1);
    // The BOM variant puts the three bytes EF BB BF before the UTF-8 text.
    qr.encoding = QStringLiteral("qrUTF8BOM");
    EXPECT_EQ(barcodeSpecFor("bcCodeQR", "码", false, qr).data, QByteArray("\xEF\xBB\xBF") + QByteArray("码"));
    BarcodeOptions gb;
    // Code page 936 gives the character as its two GBK bytes, where UTF-8 would take three.
    gb.codePage = 936;
    EXPECT_EQ(barcodeSpecFor("bcCodeQR", "码", false, gb).data, QByteArray("\xC2\xEB"));

    // Errors stay on the spec; the object is kept and drawn as an error in preview.
    EXPECT_FALSE(barcodeSpecFor("bcGS1DatabarE", "1", false).error.isEmpty());
    // Refused while the spec is built: 14 digits for a 13-digit code, a letter among the digits,
    // and a value of blanks only.
    EXPECT_FALSE(barcodeSpecFor("bcCodeEAN13", "69012345678901", true).error.isEmpty());
    EXPECT_FALSE(barcodeSpecFor("bcCodeEAN13", "69A", true).error.isEmpty());
    EXPECT_FALSE(barcodeSpecFor("bcCode128", "   ", false).error.isEmpty());
    EXPECT_TRUE(isSupportedBarType("bcCodeQR"));
    EXPECT_FALSE(isSupportedBarType("bcGS1DatabarE"));
}

// Widths of the dark and light runs across the bars, in dots.
static std::vector<int> runsAcross(const QImage& img, int y)
{
    // Both margins are trimmed first, so the list starts and ends with a dark run. Dots light,
    // light, dark, dark, light, dark, light give 2, 1, 1; a row without dark dots gives an empty
    // list.
    std::vector<int> runs;
    int x = 0;
    while (x < img.width() && qGray(img.pixel(x, y)) >= 128) ++x;
    int last = img.width() - 1;
    while (last > x && qGray(img.pixel(last, y)) >= 128) --last;
    while (x <= last) {
        const bool dark = qGray(img.pixel(x, y)) < 128;
        int n = 0;
        while (x <= last && (qGray(img.pixel(x, y)) < 128) == dark) { ++n; ++x; }
        runs.push_back(n);
    }
    return runs;
}

TEST(Barcode, ModulesAreWholeDotsAt203Dpi)
{
    testutil::ensureApp();
    struct Case { const char* type; const char* value; bool autoSize; double zoom; double widthMm; };
    const Case cases[] = {
        {"bcCodeEAN13", "690123456789", false, 1, 41},
        {"bcCodeEAN13", "690123456789", true, 1, 41},   // 0.2646 mm = 2.08 dots -> 2
        {"bcCode128", "abc123", true, 1.3, 50},          // 2.7 dots -> 3
        {"bcCode128", "abc123", false, 1, 37.3},
    };
    for (const auto& c : cases) {
        BarcodeOptions o;
        o.showText = false;
        o.autoSize = c.autoSize;
        o.zoom = c.zoom;
        const PreparedBarcode spec = barcodeSpecFor(c.type, c.value, true, o);
        const EncodedBarcode enc = encodeBarcode(spec);
        ASSERT_TRUE(enc.ok);
        const double dpi = 203;
        // The box is rounded to whole dots: 41 mm at 203 dpi is 327.7, so 328.
        const double boxU = std::round(c.widthMm / 25.4 * dpi);
        const BarcodePlacement pl = placeBarcode(spec, enc, boxU, 100, BarcodeTarget{dpi, dpi, true});
        ASSERT_TRUE(pl.ok);
        EXPECT_EQ(pl.moduleU, std::floor(pl.moduleU)) << c.type;
        EXPECT_GE(pl.moduleU, 1);
        EXPECT_EQ(pl.originU, std::floor(pl.originU));
        // The 25.4 factors cancel, leaving zoom * dpi / 96 rounded to whole dots, with one dot as
        // the minimum.
        if (c.autoSize)
            EXPECT_EQ(pl.moduleU, std::max(1.0, std::round(c.zoom * 25.4 / 96 * dpi / 25.4)));

        // And on the pixels: every run is a whole number of modules.
        PreparedPage page;
        page.sizeMm = QSizeF(c.widthMm + 10, 20);
        // The left edge at 5.03 mm is 40.2 dots, off the dot grid, so the drawing has to snap it
        // for the runs to come out whole.
        page.items.push_back(testutil::barcodeItem(std::make_shared<PreparedBarcode>(spec), QRectF(5.03, 3, c.widthMm, 12)));
        const QImage img = renderPageImage(page, dpi);
        // The row at 6 mm cuts through the box, which spans 3 to 15 mm.
        const auto runs = runsAcross(img, int(6 / 25.4 * dpi));
        // Keeps the loop below from passing on a blank or nearly blank row.
        ASSERT_GT(runs.size(), 10u);
        const int m = int(pl.moduleU);
        for (int r : runs)
            EXPECT_EQ(r % m, 0) << c.type << " run " << r << " module " << m;
    }
}

TEST(Barcode, HorizontalAlignmentUsesSpareWidth)
{
    BarcodeOptions o;
    o.showText = false;
    o.autoSize = true;
    PreparedBarcode spec = barcodeSpecFor("bcCode128", "ABC", false, o);
    const EncodedBarcode enc = encodeBarcode(spec);
    const double box = 1000;
    // Left bar edge by hAlign value: 0 left, 1 right, 2 centred.
    double left[3];
    for (int a = 0; a < 3; ++a) {
        spec.hAlign = a;
        const BarcodePlacement pl = placeBarcode(spec, enc, box, 100, BarcodeTarget{300, 300, true});
        // barsLeft and barsRight count modules from the origin, so it is the bars that are
        // measured and not the symbol's outer area.
        left[a] = pl.originU + enc.barsLeft * pl.moduleU;
        const double right = pl.originU + enc.barsRight * pl.moduleU;
        // Left and right leave exactly the quiet zone. Centring may be a dot off, since half of
        // the spare width need not be a whole number of dots.
        if (a == 0) EXPECT_EQ(left[a], spec.quietZoneModules * pl.moduleU);
        if (a == 1) EXPECT_EQ(right, box - spec.quietZoneModules * pl.moduleU);
        if (a == 2) EXPECT_NEAR(left[a], box - right, 1.0);
    }
    EXPECT_LT(left[0], left[2]);
    EXPECT_LT(left[2], left[1]);
}

TEST(Barcode, EncodeErrorShowsInPreviewOnlyAndIsLoggedOnce)
{
    testutil::ensureApp();
    QStringList log;
    // The hook holds the local log by reference, so it is cleared at the end, before that list
    // goes away.
    setBarcodeLogHook([&](const QString& line) { log << line; });
    // With calc off the digit is passed on as given, so the spec carries no error and the encoder
    // is the one to refuse it; the right digit would be 2.
    const PreparedBarcode spec = barcodeSpecFor("bcCodeEAN13", "6901234567890", false); // wrong check digit
    EXPECT_TRUE(spec.error.isEmpty());
    EXPECT_FALSE(encodeBarcode(spec).ok);
    const PreparedPage page = pageWith(spec, false);
    // Counts strongly red pixels, by which the preview's error drawing is recognised.
    auto redPixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
            }
        return n;
    };
    const QImage printed = renderPageImage(page, 150, false);
    const QImage preview = renderPageImage(page, 150, true);
    // Same size and format as the print, so that the comparison turns on the pixels alone.
    QImage white(printed.size(), printed.format());
    white.fill(Qt::white);
    EXPECT_EQ(printed, white) << "print output draws nothing for a bad code";
    EXPECT_GT(redPixels(preview), 100);
    EXPECT_EQ(log.size(), 1) << "two paints, one log line";
    EXPECT_TRUE(log.value(0).contains(u"6901234567890"));
    setBarcodeLogHook({});
}

TEST(Barcode, AutoSizeKeepsBarsInsideATemplateSizedBox)
{
    // Templates store an EAN-13 box of (95 + 8) modules at Zoom 1.
    BarcodeOptions o;
    o.autoSize = true;
    o.zoom = 1;
    for (int align = 0; align < 3; ++align) {
        o.hAlign = align;
        const PreparedBarcode spec = barcodeSpecFor("bcCodeEAN13", "690123456789", true, o);
        const EncodedBarcode enc = encodeBarcode(spec);
        for (double dpi : {203.0, 300.0, 600.0}) {
            // At 203 dpi the box is 218 dots. A module of 203 / 96 = 2.1 dots rounds to 2, so the
            // 95 modules of bars take 190 and leave 28 for alignment and quiet zone to share.
            const double box = std::round(103 / 96.0 * dpi);
            const BarcodePlacement pl = placeBarcode(spec, enc, box, 200, BarcodeTarget{dpi, dpi, true}, 30);
            const double left = pl.originU + enc.barsLeft * pl.moduleU, right = pl.originU + enc.barsRight * pl.moduleU;
            EXPECT_GE(left, 0) << dpi << " align " << align;
            EXPECT_LE(right, box) << dpi << " align " << align;
        }
    }
}
