// The model over the DOM: defaults table, units, colours, fonts, typed views, edits.
#include "report/fr3/fr3log.h"
#include "report/model/defaults.h"
#include "report/model/fontmap.h"
#include "report/model/report.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <gtest/gtest.h>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace report;

namespace {
// Log lines are muted while the file loads, and the hook is cleared afterwards, which would also
// end a capture that was active at the time of the call. A failed load marks the test as failed
// but still returns the report. The report owns its pages, bands and views, so the caller must
// keep it for as long as it uses raw pointers to them.
std::unique_ptr<Report> loadFixture(const char* name)
{
    setErrorLogHook([](const QString&) {});
    auto r = std::make_unique<Report>();
    EXPECT_TRUE(r->load(QStringLiteral(VRN_FIXTURES "/") + QLatin1String(name)));
    setErrorLogHook({});
    return r;
}
} // namespace

TEST(Defaults, TableSpotChecks)
{
    struct Case { const char* cls; const char* attr; const char* value; };
    // Values are compared as the text a file would hold, so numbers, booleans and enum names are
    // all strings here. An attribute that a template leaves out is read through this table, so a
    // wrong entry changes each template that relies on it.
    const Case cases[] = {
        {"TfrxMemoView", "WordWrap", "True"}, {"TfrxMemoView", "GapX", "2"}, {"TfrxMemoView", "GapY", "1"},
        {"TfrxMemoView", "LineSpacing", "2"}, {"TfrxMemoView", "Clipped", "True"}, {"TfrxMemoView", "AllowExpressions", "True"},
        {"TfrxMemoView", "Color", "536870911"}, {"TfrxMemoView", "Frame.Width", "1"}, {"TfrxMemoView", "Frame.Color", "0"},
        {"TfrxSysMemoView", "ExpressionDelimiters", "[,]"},
        {"TfrxBarCodeView", "Zoom", "1"}, {"TfrxBarCodeView", "ShowText", "True"}, {"TfrxBarCodeView", "WideBarRatio", "2"},
        {"TfrxBarCodeView", "CalcCheckSum", "False"}, {"TfrxBarCodeView", "AutoSize", "True"}, {"TfrxBarCodeView", "Text", "12345678"},
        {"TfrxPictureView", "KeepAspectRatio", "True"}, {"TfrxPictureView", "Stretched", "True"},
        {"TfrxMemoView", "Font.Name", "Arial"}, {"TfrxMemoView", "Font.Height", "-13"}, {"TfrxMemoView", "ParentFont", "True"},
        {"TfrxReportPage", "PrintIfEmpty", "True"}, {"TfrxReportPage", "Orientation", "poPortrait"},
        {"TfrxMasterData", "RowCount", "0"}, {"TfrxMasterData", "StartNewPage", "False"},
        {"TfrxReport", "PrintOptions.Copies", "1"}, {"TfrxReport", "PrintOptions.Collate", "True"},
        {"TfrxReport", "PrintOptions.Printer", "Default"},
        {"TfrxCheckBoxView", "CheckStyle", "csCross"}, {"TfrxShapeView", "Shape", "skRectangle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaults::value(QString::fromLatin1(c.cls), QString::fromLatin1(c.attr)), QString::fromLatin1(c.value))
            << c.cls << "." << c.attr;
    // The result must be null and not merely empty, so that a caller can tell an attribute without
    // a default from one whose default is an empty text.
    EXPECT_TRUE(defaults::value(QStringLiteral("TfrxMemoView"), u"NoSuchThing").isNull());
}

TEST(Units, NumbersColoursSetsFonts)
{
    struct Num { const char* text; double value; };
    // The 7 is the fallback for text that is not a number. Both the point and the comma serve as
    // decimal separator, also with an exponent, and outer spaces are ignored. Text with two commas
    // is refused as a whole and gives 7, not the 1.2 at its start.
    for (const Num& n : {Num{"12.5", 12.5}, Num{"12,5", 12.5}, Num{"-2,685E-5", -2.685e-5}, Num{" 3 ", 3},
                         Num{"", 7}, Num{"abc", 7}, Num{"1,2,3", 7}})
        EXPECT_DOUBLE_EQ(units::parseNumber(QString::fromLatin1(n.text), 7), n.value) << n.text;
    // Output is rounded to six decimals and trailing zeros are dropped, so 12.0 becomes "12". A
    // tiny negative number that rounds to nothing must give "0" without a minus sign.
    EXPECT_EQ(units::formatNumber(3.7795276), QStringLiteral("3.779528"));
    EXPECT_EQ(units::formatNumber(12.0), QStringLiteral("12"));
    EXPECT_EQ(units::formatNumber(-1e-9), QStringLiteral("0"));
    EXPECT_NEAR(units::pxToMm(units::mmToPx(65)), 65, 1e-12);
    // One millimetre is 96 / 25.4, or about 3.7795 pixels, so 245.669 px comes back as 65 mm.
    EXPECT_NEAR(units::pxToMm(245.669291338583), 65, 1e-9);

    struct Col { const char* text; QColor color; };
    // A TColor keeps red in its lowest byte: 255 is red, and 32768, or 0x8000, is green at 128.
    // Negative numbers are Windows system colours, with the index in the low byte: -16777201 is
    // 0xFF00000F, index 15, the button face. 536870911 means no colour and gives transparent,
    // while 536870912, one higher, gives the caller's fallback. The fallback (1, 2, 3) differs
    // from every real result in the table.
    const Col cols[] = {
        {"255", QColor(255, 0, 0)}, {"16777215", QColor(255, 255, 255)}, {"32768", QColor(0, 128, 0)},
        {"-16777208", QColor(0, 0, 0)}, {"-16777201", QColor(0xF0, 0xF0, 0xF0)}, {"-16777211", QColor(255, 255, 255)},
        {"536870911", QColor(Qt::transparent)}, {"clRed", QColor(255, 0, 0)}, {"clNone", QColor(Qt::transparent)},
        {"536870912", QColor(1, 2, 3)}, {"junk", QColor(1, 2, 3)},
    };
    for (const Col& c : cols)
        EXPECT_EQ(units::colorFromText(QString::fromLatin1(c.text), QColor(1, 2, 3)), c.color) << c.text;
    EXPECT_EQ(units::colorToText(QColor(255, 0, 0)), QStringLiteral("255"));
    EXPECT_EQ(units::colorToText(Qt::transparent), QStringLiteral("536870911"));

    // A set may be stored as a number or as a bracketed list of names, where each name stands for
    // one bit by its place in the name list. Left and top together give 1 + 4 = 5, and 15 is all
    // four sides.
    EXPECT_EQ(units::parseSet(QStringLiteral("15"), units::frameTypeNames()), 15);
    EXPECT_EQ(units::parseSet(QStringLiteral("[ftLeft,ftTop]"), units::frameTypeNames()), 5);
    EXPECT_EQ(units::parseSet(QStringLiteral("[fsBold, fsUnderline]"), units::fontStyleNames()), 5);
    EXPECT_EQ(units::parseSet(QStringLiteral("[]"), units::fontStyleNames()), 0);
    // A negative font height is a size in pixels at 96 per inch: 13 * 72 / 96 = 9.75 points. The
    // way back must give the same -13, or a font would drift when it is read and set again.
    EXPECT_DOUBLE_EQ(units::fontHeightToPoints(-13), 9.75);
    EXPECT_EQ(units::pointsToFontHeight(9.75), -13);
}

TEST(FontMap, WindowsNamesMapToInstalledFamilies)
{
    // The result is checked against the families present on the machine, so a name nobody has,
    // such as NoSuchFont, must also end on an installed family and not be passed through.
    const QStringList installed = QFontDatabase::families();
    for (const char* n : {"宋体", "黑体", "微软雅黑", "SimSun", "Arial", "Times New Roman", "Courier New", "NoSuchFont"}) {
        const QString fam = FontMap::instance().family(QString::fromUtf8(n));
        EXPECT_TRUE(installed.contains(fam, Qt::CaseInsensitive)) << n << " -> " << fam.toStdString();
    }
    // Chinese names must land on a family with CJK glyphs.
    const QString song = FontMap::instance().family(QStringLiteral("宋体"));
    EXPECT_TRUE(QFontDatabase::writingSystems(song).contains(QFontDatabase::SimplifiedChinese)) << song.toStdString();
    const QFont arial = FontMap::instance().font(QStringLiteral("Arial"), 9, 0);
    // The size is asserted before the second family is indexed below; the first entry is the
    // mapped face.
    ASSERT_EQ(arial.families().size(), 2);
    // An empty name gives the family used as the CJK fallback, which is how the test learns what
    // to expect in second place.
    const QString cjk = FontMap::instance().family(QString());
    EXPECT_TRUE(QFontDatabase::writingSystems(cjk).contains(QFontDatabase::SimplifiedChinese)) << cjk.toStdString();
    EXPECT_EQ(arial.families()[1], cjk);   // the CJK fallback, shared by layout and drawing
    // A separate map is used so the override does not leak into the shared instance that other
    // tests read. The name is set as "Arial" and looked up as "arial", so matching ignores case.
    FontMap m;
    m.setMapping(QStringLiteral("Arial"), {QStringLiteral("WenQuanYi Zen Hei")});
    EXPECT_EQ(m.family(QStringLiteral("arial")), QStringLiteral("WenQuanYi Zen Hei"));
    // Style bits are 1 for bold, 2 for italic and 4 for underline, so 1 | 4 must leave italic off.
    const QFont f = m.font(QStringLiteral("Arial"), 9.75, 1 | 4);
    EXPECT_TRUE(f.bold() && f.underline() && !f.italic());
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 9.75);
}

TEST(FontMap, WindowsFacesLandOnInstalledFacesOfTheSameWidths)
{
    const QStringList installed = QFontDatabase::families();
    // Advance widths in thousandths of the em, as the Windows faces have them.
    struct Case { const char* windows; const char* family; const char* text; double width; };
    const Case cases[] = {
        {"Arial", "Liberation Sans", "0", 556}, {"Arial", "Liberation Sans", "W", 944},
        {"Times New Roman", "Liberation Serif", "0", 500}, {"Courier New", "Liberation Mono", "W", 600},
        // The GB faces draw Latin at half the em and Chinese at the full em.
        {"宋体", "WenQuanYi Zen Hei Mono", "0", 500}, {"宋体", "WenQuanYi Zen Hei Mono", "W", 500},
        {"新宋体", "WenQuanYi Zen Hei Mono", "i", 500}, {"黑体", "WenQuanYi Zen Hei Mono", "标", 1000},
        {"SimSun", "WenQuanYi Zen Hei Mono", "0", 500},
        // 微软雅黑 has proportional Latin, as Micro Hei does.
        {"微软雅黑", "WenQuanYi Micro Hei", "标", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        const QString want = QString::fromUtf8(c.family);
        // GTEST_SKIP returns from the whole test, so the first family that is not installed also
        // ends the cases after it. Failures found in earlier cases remain.
        if (!installed.contains(want, Qt::CaseInsensitive)) {
            const bool liberation = want.startsWith(QLatin1String("Liberation"));
            GTEST_SKIP() << want.toStdString() << " is not installed (scripts/setup installs "
                         << (liberation ? "fonts-liberation2" : "fonts-wqy-zenhei and fonts-wqy-microhei") << ")";
        }
        EXPECT_EQ(FontMap::instance().family(QString::fromUtf8(c.windows)), want);
        QFont f = FontMap::instance().font(QString::fromUtf8(c.windows), 10, 0);
        // At a pixel size of 1000 the em is 1000 pixels wide, so the measured advance can be
        // compared directly with the table: "0" in Arial should measure about 556. This replaces
        // the 10 points asked for above, and the tolerance of 2 leaves room for rounding.
        f.setPixelSize(1000);
        EXPECT_NEAR(QFontMetricsF(f).horizontalAdvance(QString::fromUtf8(c.text)), c.width, 2) << c.text;
    }
}

TEST(Model, LabelFixtureReadsAsTypedViews)
{
    auto r = loadFixture("label_105x62.fr3");
    ASSERT_EQ(r->pages().size(), 1u);
    ReportPage* p = r->pages()[0].get();
    EXPECT_DOUBLE_EQ(p->paperWidthMm(), 105);
    EXPECT_DOUBLE_EQ(p->paperHeightMm(), 62);
    EXPECT_DOUBLE_EQ(p->leftMarginMm(), 0);
    ASSERT_EQ(p->bands().size(), 1u);
    Band* b = p->bands()[0].get();
    EXPECT_EQ(b->type(), BandType::MasterData);
    EXPECT_EQ(b->dataSetName(), QStringLiteral("frxDBDataset1"));
    // The kinds are collected in list order, so the comparison checks the order of the objects in
    // the band as well as their types.
    std::vector<ViewKind> kinds;
    for (const auto& v : b->objects())
        kinds.push_back(v->kind());
    const std::vector<ViewKind> expected{ViewKind::Memo, ViewKind::Memo, ViewKind::Memo, ViewKind::Memo, ViewKind::Barcode,
                                         ViewKind::Line, ViewKind::Shape, ViewKind::CheckBox, ViewKind::Memo};
    EXPECT_EQ(kinds, expected);

    // Lookup ignores case, yet name() returns the spelling stored in the file.
    View* title = r->findObject(QStringLiteral("TITLE"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->name(), QStringLiteral("Title"));
    EXPECT_FALSE(title->visible());
    // static_cast checks nothing at run time, so these lines depend on the fixture holding an
    // object of this name and kind. If the fixture changes, the cast has to change with it.
    auto* m1 = static_cast<MemoView*>(r->findObject(QStringLiteral("memo1")));
    EXPECT_EQ(m1->font().name, QStringLiteral("宋体"));
    // 15.75 points corresponds to a height of 21 pixels, since 21 * 72 / 96 = 15.75.
    EXPECT_DOUBLE_EQ(m1->font().pointSize(), 15.75);
    EXPECT_EQ(m1->frame().sides, 15);
    EXPECT_NEAR(m1->frame().widthPx, 0.5, 1e-12);
    EXPECT_EQ(m1->dataField(), QStringLiteral("品名"));
    auto* m2 = static_cast<MemoView*>(r->findObject(QStringLiteral("Memo2")));
    EXPECT_EQ(m2->font().color, QColor(255, 0, 0));
    EXPECT_EQ(m2->font().style, 1);
    EXPECT_EQ(m2->hAlign(), 1);
    EXPECT_EQ(m2->vAlign(), 2);
    EXPECT_EQ(m2->displayFormat(), QStringLiteral("%2.2m"));
    EXPECT_TRUE(m2->wordWrap());
    auto* m4 = static_cast<MemoView*>(r->findObject(QStringLiteral("Memo4")));
    EXPECT_EQ(m4->font().name, QStringLiteral("Arial"));    // parent font: none stored above, so the default
    EXPECT_DOUBLE_EQ(m4->font().height, -13);
    auto* bc = static_cast<BarcodeView*>(r->findObject(QStringLiteral("BarCode1")));
    EXPECT_EQ(bc->barType(), QStringLiteral("bcCode128"));
    EXPECT_EQ(bc->expression(), QStringLiteral("<frxDBDataset1.\"条码\">"));
    EXPECT_DOUBLE_EQ(bc->zoom(), 1.5);
    EXPECT_TRUE(bc->showText());
    EXPECT_EQ(static_cast<ShapeView*>(r->findObject(QStringLiteral("Shape1")))->shape(), 1);
    EXPECT_EQ(static_cast<ShapeView*>(r->findObject(QStringLiteral("Shape1")))->fill(), QColor(0xF0, 0xF0, 0xF0));
    auto* cb = static_cast<CheckBoxView*>(r->findObject(QStringLiteral("CheckBox1")));
    EXPECT_EQ(cb->checkStyle(), 1);
    EXPECT_EQ(cb->checkColor(), QColor(0, 128, 0));
    EXPECT_TRUE(r->hasScriptHandlers());
    // The value keeps its inner quotes: the map holds the expression as written, not its result.
    EXPECT_EQ(r->variables().value(QStringLiteral("Shop")), QStringLiteral("'门店1'"));
    EXPECT_FALSE(r->variables().contains(QStringLiteral(" Label")));
    EXPECT_EQ(r->copies(), 1);
    EXPECT_TRUE(r->collate());
}

TEST(Model, OtherFixturesExposeTheirFeatures)
{
    auto codes = loadFixture("codes_on_page.fr3");
    ReportPage* p = codes->pages()[0].get();
    ASSERT_EQ(p->objects().size(), 2u);          // QR code and page number sit on the page
    auto* qr = static_cast<BarcodeView*>(p->objects()[0].get());
    // Two-dimensional codes share the BarcodeView class with linear ones, so the kind is what
    // tells them apart.
    EXPECT_EQ(qr->kind(), ViewKind::Barcode2D);
    EXPECT_EQ(qr->text(), QStringLiteral("商品编号 A-100"));
    EXPECT_EQ(qr->errorLevel(), QStringLiteral("ecM"));
    EXPECT_FALSE(qr->showText());
    // The backslashes are doubled only by the C++ literal; the name itself starts with two of
    // them, as a network printer path does.
    EXPECT_EQ(codes->printerName(), QStringLiteral("\\\\shop-pc\\Zebra ZD420"));
    EXPECT_EQ(codes->copies(), 2);
    EXPECT_FALSE(codes->collate());
    EXPECT_TRUE(codes->doublePass());
    // The expected left edge is about -7.1e-6 mm. The tolerance of 1e-12 is far smaller than that,
    // so a reader that dropped the exponent form or rounded the value to zero would fail.
    EXPECT_NEAR(codes->findObject(QStringLiteral("Memo1"))->rectMm().left(), -2.685e-5 / units::kPxPerMm, 1e-12);

    auto sheet = loadFixture("sheet_page_columns.fr3");
    ReportPage* sp = sheet->pages()[0].get();
    EXPECT_EQ(sp->columns(), 3);
    EXPECT_DOUBLE_EQ(sp->columnWidthMm(), 64.3);
    // Vectors compare element by element without a tolerance, so the positions must come out as
    // exactly these doubles.
    EXPECT_EQ(sp->columnPositionsMm(), (std::vector<double>{0, 64.3, 128.6}));
    EXPECT_DOUBLE_EQ(sp->topMarginMm(), 12.5);
    EXPECT_TRUE(sheet->attr(u"PropData").startsWith(QStringLiteral("044C656674")));

    auto band = loadFixture("sheet_band_columns.fr3");
    Band* mb = band->pages()[0]->bands()[1].get();
    EXPECT_EQ(mb->columns(), 3);
    // A width of 65 mm is about 245.669 pixels, so the check allows for the rounding of a unit
    // conversion, unlike the exact page column width above.
    EXPECT_NEAR(mb->columnWidthMm(), 65, 1e-9);
    EXPECT_NEAR(mb->columnGapMm(), 2.5, 1e-9);

    auto unk = loadFixture("unknown_objects.fr3");
    ASSERT_EQ(unk->pages().size(), 1u);           // the dialog page is not a report page
    // An object of a class the model does not know still gets a view and can be found by name, so
    // it is not silently lost.
    EXPECT_EQ(unk->findObject(QStringLiteral("Chart1"))->kind(), ViewKind::Unknown);
    EXPECT_EQ(unk->findObject(QStringLiteral("Button1")), nullptr);
    auto* rich = static_cast<RichView*>(unk->findObject(QStringLiteral("Rich1")));
    // Rich text comes back with its markup removed and a plain \n between lines, unlike memo text,
    // which keeps the \r\n of the file.
    EXPECT_EQ(rich->plainText(), QStringLiteral("注意事项\nKeep dry"));
    EXPECT_EQ(static_cast<MemoView*>(unk->findObject(QStringLiteral("Memo1")))->text(), QStringLiteral("after the chart & more"));
}

TEST(Units, ArgbColoursOfTheCrossPlatformEdition)
{
    struct Col { const char* text; QColor color; };
    // Here the bytes are alpha, red, green and blue from the top, so -65536, or 0xFFFF0000, is
    // opaque red. A number may be signed or unsigned: 4294967040 is 0xFFFFFF00, opaque yellow.
    // 2147483648 has only the top bit set and gives black with alpha 128, and 0 is fully
    // transparent. A leading $ marks hexadecimal.
    const Col cols[] = {
        {"-16777216", QColor(0, 0, 0)}, {"-1", QColor(255, 255, 255)}, {"-65536", QColor(255, 0, 0)},
        {"-16744448", QColor(0, 128, 0)}, {"-16776961", QColor(0, 0, 255)}, {"4294967040", QColor(255, 255, 0)},
        {"2147483648", QColor(0, 0, 0, 128)}, {"0", QColor(0, 0, 0, 0)}, {"$FF102030", QColor(0x10, 0x20, 0x30)},
        {"junk", QColor(1, 2, 3)}, {"", QColor(1, 2, 3)},
    };
    for (const Col& c : cols)
        EXPECT_EQ(units::colorFromText(QString::fromLatin1(c.text), QColor(1, 2, 3), true), c.color) << c.text;
    // The same number read as TColor is a system colour (the light grey text this once gave).
    EXPECT_EQ(units::colorFromText(QStringLiteral("-16777216"), Qt::black), QColor(0xC8, 0xC8, 0xC8));
    // The last colour has an alpha of 200 to show that partial transparency survives the trip.
    // White, the fallback, is not among the colours, so a failed parse cannot pass for a match.
    for (const QColor& c : {QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 128, 0), QColor(1, 2, 3, 200)})
        EXPECT_EQ(units::colorFromText(units::colorToText(c, true), Qt::white, true), c) << c.name().toStdString();
    EXPECT_EQ(units::colorToText(Qt::black, true), QStringLiteral("-16777216"));
    // No colour is 0 in this form, but 536870911 in the TColor form.
    EXPECT_EQ(units::colorToText(Qt::transparent, true), QStringLiteral("0"));
}

TEST(Model, CrossPlatformTemplatesReadTheirColoursAsArgbAndWriteThemSo)
{
    auto fmx = loadFixture("fmx_colours.fr3");
    EXPECT_TRUE(fmx->alphaColors());
    const View* m1 = fmx->findObject(QStringLiteral("Memo1"));
    const View* m2 = fmx->findObject(QStringLiteral("Memo2"));
    const View* sh = fmx->findObject(QStringLiteral("Shape1"));
    EXPECT_EQ(m1->font().color, QColor(0, 0, 0));
    // Defaults are stored as TColor even when the file uses ARGB, so they must not be decoded as
    // ARGB. Read that way, 536870911, or 0x1FFFFFFF, would be white with alpha 31, and the frame
    // default of 0 would be transparent instead of black.
    EXPECT_EQ(m1->fill().alpha(), 0);                 // no fill stored: the default, transparent
    EXPECT_EQ(m1->frame().color, QColor(0, 0, 0));    // default
    EXPECT_EQ(m2->font().color, QColor(255, 0, 0));
    EXPECT_EQ(m2->fill(), QColor(255, 255, 0));
    EXPECT_EQ(m2->frame().color, QColor(0, 0, 255));
    EXPECT_EQ(sh->fill().alpha(), 0);
    EXPECT_EQ(sh->frame().color, QColor(0, 128, 0));
    // An edited colour is written in the file's own form, the rest stays as it was.
    const QByteArray before = fmx->toBytes();
    fmx->findObject(QStringLiteral("Memo1"))->setColor(QStringLiteral("Font.Color"), QColor(0, 128, 0));
    QByteArray want = before;
    // Opaque green at 128 is 0xFF008000, which as a signed number is -16744448. The replacement
    // would change every match, so only Memo1 may have this font colour in the fixture.
    want.replace("Font.Color=\"-16777216\"", "Font.Color=\"-16744448\"");
    EXPECT_EQ(fmx->toBytes(), want);
    // A template of the ordinary edition keeps TColor.
    auto vcl = loadFixture("label_105x62.fr3");
    EXPECT_FALSE(vcl->alphaColors());
    EXPECT_EQ(vcl->findObject(QStringLiteral("Memo2"))->font().color, QColor(255, 0, 0));
    EXPECT_EQ(vcl->colorText(QColor(0, 128, 0)), QStringLiteral("32768"));
}

TEST(Model, EditsKeepNamesUniqueAndSurviveSaving)
{
    auto r = loadFixture("label_105x62.fr3");
    Band* b = r->pages()[0]->bands()[0].get();
    View* memo = b->addObject(ViewKind::Memo);
    View* bc = b->addObject(ViewKind::Barcode);
    // This memo goes on the page while the first went into a band, yet it gets the next number.
    // Names are unique across the whole report, not within one parent.
    View* memo2 = r->pages()[0]->addObject(ViewKind::Memo);
    EXPECT_EQ(memo->name(), QStringLiteral("Memo5"));
    EXPECT_EQ(memo2->name(), QStringLiteral("Memo6"));
    EXPECT_EQ(bc->name(), QStringLiteral("BarCode2"));
    // The text holds angle brackets, an ampersand and quotes, so it survives the reload below only
    // if it is escaped on writing and decoded on reading.
    static_cast<MemoView*>(memo)->setText(QStringLiteral("新文本 <x> & \"y\""));
    memo->setRectMm(QRectF(10, 20, 30, 5));
    Band* footer = r->pages()[0]->addBand(BandType::PageFooter);
    EXPECT_EQ(footer->name(), QStringLiteral("PageFooter1"));
    EXPECT_TRUE(b->removeObject(r->findObject(QStringLiteral("Shape1"))));
    // Removing the object from its band must also take it out of the lookup by name.
    EXPECT_EQ(r->findObject(QStringLiteral("Shape1")), nullptr);

    Report again;
    ASSERT_TRUE(again.loadFromData(r->toBytes()));
    auto* m = dynamic_cast<MemoView*>(again.findObject(QStringLiteral("memo5")));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text(), QStringLiteral("新文本 <x> & \"y\""));
    // Positions are saved in pixels with six decimals: 20 mm is written as 75.590551. The value
    // read back is therefore slightly off, and the tolerance allows for that.
    EXPECT_NEAR(m->rectMm().top(), 20, 1e-5);
    EXPECT_EQ(again.findObject(QStringLiteral("Shape1")), nullptr);
    // The two bands are the one from the fixture and the new footer; the single page object is
    // Memo6.
    EXPECT_EQ(again.pages()[0]->bands().size(), 2u);
    EXPECT_EQ(again.pages()[0]->objects().size(), 1u);
    // Saved again without edits: identical.
    EXPECT_EQ(Report().loadFromData(again.toBytes()), true);
    EXPECT_EQ(again.toBytes(), r->toBytes());

    // A file that stores memo text as Memo.UTF8 gets new memos in the same attribute.
    auto ansi = loadFixture("ansi_gbk.fr3");
    auto* nm = static_cast<MemoView*>(ansi->pages()[0]->bands()[0]->addObject(ViewKind::Memo));
    EXPECT_EQ(nm->textAttribute(), QStringLiteral("Memo.UTF8"));

    // Binding a band to a link the <Datasets> list lacks adds it there, once.
    auto sheet = loadFixture("sheet_band_columns.fr3");
    Band* data = sheet->pages()[0]->bands()[1].get();
    data->setDataSet(QStringLiteral("frxDBDataset2"));
    data->setDataSet(QStringLiteral("frxDBDataset2"));
    Fr3Node* list = sheet->document().root()->firstChild(u"Datasets");
    // One link was there before, so two calls with the same new name must add one entry, not two.
    // The assertion also protects the access to the second child.
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->value(u"DataSetName"), QStringLiteral("frxDBDataset2"));
    EXPECT_EQ(data->dataSetName(), QStringLiteral("frxDBDataset2"));
    data->setDataSet(QStringLiteral("frxDBDataset1"));
    // Going back to the first link neither adds a duplicate nor removes the entry the band no
    // longer uses.
    EXPECT_EQ(list->childCount(), 2);

    Report fresh;
    fresh.createNew();
    ASSERT_EQ(fresh.pages().size(), 1u);
    // A new report comes with one page, so the band can be added at once. Both add calls return
    // the new element, and numbering in an empty report starts at Memo1.
    fresh.pages()[0]->addBand(BandType::MasterData)->addObject(ViewKind::Memo);
    Report reread;
    ASSERT_TRUE(reread.loadFromData(fresh.toBytes()));
    EXPECT_NE(reread.findObject(QStringLiteral("Memo1")), nullptr);
}
