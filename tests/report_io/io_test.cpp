// Template I/O: byte-exact round trips, minimal edits, encodings, entities,
// malformed input, property data.
#include "report/fr3/delphipropdata.h"
#include "report/fr3/fr3document.h"
#include "report/fr3/fr3log.h"
#include "report/model/report.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace report;

namespace {

// A fixture that cannot be opened fails the calling test but does not stop it: the function
// returns a value, so it cannot use ASSERT, and the caller goes on with an empty array.
// VRN_FIXTURES has to be a string literal, since it is pasted to "/" at compile time.
QByteArray readFixture(const QString& name)
{
    QFile f(QStringLiteral(VRN_FIXTURES "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// The directory is read once, on the first call, and sorted by name so the loops run in the same
// order each time. Any *.fr3 file added there joins each loop over this list, so it must load
// without error and contain an object named Memo1 that stores a Left attribute.
const QStringList& fixtureNames()
{
    static const QStringList n = QDir(QStringLiteral(VRN_FIXTURES)).entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    return n;
}

// Captures error-log lines for the duration of a test.
struct LogCapture {
    QStringList lines;
    // The hook keeps a pointer to this object, so the capture must stay where it was built until
    // its destructor runs. The destructor clears the hook instead of putting an earlier one back,
    // so captures should follow one another and not nest.
    LogCapture() { setErrorLogHook([this](const QString& l) { lines << l; }); }
    ~LogCapture() { setErrorLogHook({}); }
};

// Replaces the value of attribute `attr` of the element whose Name is `name`.
QByteArray replaceAttr(QByteArray bytes, const QByteArray& name, const QByteArray& attr, const QByteArray& value)
{
    // The element must exist and must store the attribute in double quotes; the first element with
    // that name is the one changed.
    const qsizetype at = bytes.indexOf("Name=\"" + name + "\"");
    const qsizetype tagStart = bytes.lastIndexOf('<', at);
    // The leading space makes the match start at a whole attribute name, so Left does not match
    // the tail of a longer dotted name.
    const qsizetype a = bytes.indexOf(" " + attr + "=\"", tagStart);
    // The 3 stands for the space, the equals sign and the opening quote: for Left the value starts
    // 4 + 3 = 7 bytes after the match.
    const qsizetype vs = a + attr.size() + 3;
    const qsizetype ve = bytes.indexOf('"', vs);
    return bytes.replace(vs, ve - vs, value);
}

} // namespace

TEST(Fr3RoundTrip, EveryFixtureSavesByteForByte)
{
    // Without this count, an empty or wrong fixture directory would let the loop pass with nothing
    // checked.
    ASSERT_GE(fixtureNames().size(), 7);
    for (const QString& name : fixtureNames()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = readFixture(name);
        Report r;
        ASSERT_TRUE(r.load(QStringLiteral(VRN_FIXTURES "/") + name));
        EXPECT_FALSE(r.document().isModified());
        EXPECT_EQ(r.toBytes(), original);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("copy.fr3"));
        ASSERT_TRUE(r.save(out));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), original);
    }
}

TEST(Fr3RoundTrip, MovingOneObjectChangesExactlyItsLeft)
{
    for (const QString& name : fixtureNames()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = readFixture(name);
        Report r;
        ASSERT_TRUE(r.load(QStringLiteral(VRN_FIXTURES "/") + name));
        View* v = r.findObject(QStringLiteral("Memo1"));
        ASSERT_NE(v, nullptr);
        // Left is read in pixels, as the file stores it, while the rectangle is in millimetres.
        // The shift of 10 px is therefore converted, to about 2.646 mm, before the rectangle is
        // moved.
        const double left = v->number(u"Left");
        QRectF rect = v->rectMm();
        rect.moveLeft(rect.left() + units::pxToMm(10));
        v->setRectMm(rect);
        // Only Left is replaced in the expected bytes, so setRectMm must leave the text of the
        // other three sides alone even though they too went through millimetres. The new number
        // takes the writer's own form: "3,77953" becomes "13.77953", with a point.
        const QByteArray expected = replaceAttr(original, "Memo1", "Left", units::formatNumber(left + 10).toLatin1());
        EXPECT_EQ(r.toBytes(), expected);
        // Undoing the move restores the file's own spelling ("3,77953" stays with its comma).
        const qsizetype at = original.indexOf("Left=\"", original.indexOf("Name=\"Memo1\"")) + 6;
        // The old text is put back as text, not as a number, because formatting a number would
        // lose the comma. The modified flag must then drop again, so it reflects a difference from
        // the loaded bytes and not the fact that a setter ran.
        v->setAttr(QStringLiteral("Left"), QString::fromLatin1(original.mid(at, original.indexOf('"', at) - at)));
        EXPECT_EQ(r.toBytes(), original);
        EXPECT_FALSE(r.document().isModified());
    }
}

TEST(Fr3RoundTrip, NewAttributesAndObjectsAreAppended)
{
    const QByteArray original = readFixture(QStringLiteral("sheet_band_columns.fr3"));
    Fr3Document d;
    ASSERT_TRUE(d.loadFromData(original));
    Fr3Node* page = d.root()->firstChild(u"TfrxReportPage");
    page->setValue(QStringLiteral("Duplex"), QStringLiteral("dmVertical"));
    QByteArray expected = original;
    // QByteArray::replace changes every match, so this expectation relies on the fixture having a
    // single tag that ends this way. The new attribute goes after the last stored one.
    expected.replace("BottomMargin=\"10\">", "BottomMargin=\"10\" Duplex=\"dmVertical\">");
    EXPECT_EQ(d.toBytes(), expected);

    // A child of a self-closing element opens it; indentation follows the depth.
    Fr3Node* item = d.root()->firstChild(u"Datasets")->child(0);
    Fr3Node* sub = item->addChild(QStringLiteral("x"));
    sub->setValue(QStringLiteral("A"), QStringLiteral("1"));
    // Indentation is two spaces a level: the item sits at depth 2 with four spaces, its new child
    // at depth 3 with six, and lines end in CRLF. The Duplex edit made above stays in the expected
    // bytes, so both edits are checked together.
    expected.replace("DataSetName=\"frxDBDataset1\"/>",
                     "DataSetName=\"frxDBDataset1\">\r\n      <x A=\"1\"/>\r\n    </item>");
    EXPECT_EQ(d.toBytes(), expected);
    // Setting the value it already has changes nothing.
    Fr3Document e;
    // A second document is needed because the first one already carries edits and would report
    // itself modified.
    ASSERT_TRUE(e.loadFromData(original));
    e.root()->setValue(QStringLiteral("Version"), QStringLiteral("4.7.157"));
    EXPECT_FALSE(e.isModified());
}

TEST(Fr3Encoding, AnsiFileDecodesAndWritesBackInItsDialect)
{
    const QByteArray original = readFixture(QStringLiteral("ansi_gbk.fr3"));
    Report r;
    ASSERT_TRUE(r.loadFromData(original));
    EXPECT_EQ(r.document().dialect(), Fr3Dialect::Ansi);
    EXPECT_EQ(r.printerName(), QStringLiteral("默认打印机"));
    auto* m1 = dynamic_cast<MemoView*>(r.findObject(QStringLiteral("Memo1")));
    auto* m2 = dynamic_cast<MemoView*>(r.findObject(QStringLiteral("Memo2")));
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->font().name, QStringLiteral("宋体"));
    EXPECT_EQ(m1->text(), QStringLiteral("商品名称"));
    // This file mixes two encodings: the font name is stored in GB18030, while text under
    // Memo.UTF8 is UTF-8 even in the ANSI dialect. The expected bytes below are built the same
    // way.
    EXPECT_EQ(m1->textAttribute(), QStringLiteral("Memo.UTF8"));
    EXPECT_EQ(m2->text(), QStringLiteral("零售价\r\n[AmtToCN(12.5)]"));

    m1->setAttr(QStringLiteral("Font.Name"), QStringLiteral("黑体"));
    m1->setText(QStringLiteral("价签"));
    QByteArray expected = original;
    const qsizetype at = expected.indexOf("Name=\"Memo1\"");
    QStringEncoder gb("GB18030");
    const QByteArray songGb = gb.encode(QStringLiteral("宋体"));
    const QByteArray heiGb = gb.encode(QStringLiteral("黑体"));
    // The search starts at the Memo1 element, so the same font name used by an earlier object is
    // not touched. The 11 in the next step is the length of Font.Name=" with its quote.
    const qsizetype fontAt = expected.indexOf("Font.Name=\"" + songGb, at);
    expected.replace(fontAt, 11 + songGb.size(), "Font.Name=\"" + heiGb);
    // This offset is looked up after the font name has been replaced, so a change in length there
    // could not make it stale.
    const qsizetype memoAt = expected.indexOf("Memo.UTF8=\"", at) + 11;
    expected.replace(memoAt, expected.indexOf('"', memoAt) - memoAt, QStringLiteral("价签").toUtf8());
    EXPECT_EQ(r.toBytes(), expected);

    // The UTF-8 dialect writes UTF-8.
    r.document().setDialect(Fr3Dialect::Utf8);
    EXPECT_TRUE(r.toBytes().contains("Font.Name=\"" + QStringLiteral("黑体").toUtf8()));
}

TEST(Fr3Encoding, EntitiesDecodeAndEncode)
{
    // The input is raw bytes because the last two cases spell the same character in different
    // encodings. D6 D0 is not valid UTF-8, so it is read as GB18030. References that name no valid
    // character, such as &#0; or the surrogate &#xD800;, stay as literal text, as does a lone
    // ampersand.
    struct Case { QByteArray raw; QString decoded; };
    const Case cases[] = {
        {"a&#13;&#10;b", QStringLiteral("a\r\nb")},
        {"&lt;&amp;&quot;&apos;&gt;", QStringLiteral("<&\"'>")},
        {"&#34;&#60;&#62;&#38;", QStringLiteral("\"<>&")},
        {"&#x4E2D;&#25991;", QStringLiteral("中文")},
        {"&#128512;", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"&bogus; &#0; &#xD800; & alone", QStringLiteral("&bogus; &#0; &#xD800; & alone")},
        {"\xE4\xB8\xAD", QStringLiteral("中")},          // UTF-8
        {"\xD6\xD0", QStringLiteral("中")},              // GB18030
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fr3Tokenizer::decodeValue(c.raw, false), c.decoded) << c.raw.toStdString();
    // Only the quote character that surrounds the value is escaped, so the apostrophe stays here
    // and becomes &#39; in the next check. Line breaks are written as references because an XML
    // reader turns raw ones inside an attribute into spaces.
    EXPECT_EQ(Fr3Tokenizer::encodeValue(QStringLiteral("a<b>&\"'\r\n中"), '"', false, Fr3Dialect::Utf8),
              QByteArray("a&#60;b&#62;&#38;&#34;'&#13;&#10;") + QStringLiteral("中").toUtf8());
    EXPECT_EQ(Fr3Tokenizer::encodeValue(QStringLiteral("'中"), '\'', false, Fr3Dialect::Ansi), QByteArray("&#39;\xD6\xD0"));
    // With the third argument true the value is written as UTF-8 even in the ANSI dialect, which
    // is what Memo.UTF8 needs.
    EXPECT_EQ(Fr3Tokenizer::encodeValue(QStringLiteral("中"), '"', true, Fr3Dialect::Ansi), QStringLiteral("中").toUtf8());
}

TEST(Fr3Errors, MalformedOrMissingGivesEmptyReportAndOneLogLine)
{
    const QByteArray cases[] = {
        "", "not xml at all", "<TfrxReport", "<TfrxReport Version=\"1\">", "<a></b>", "<a b=1/>",
        "<a b=\"x/>", "<a/><b/>", "<a b=\"1\"c=\"2\"/>", "</a>", "<a b/>", "<a><!-- open </a>",
        QByteArray("<a>") + QByteArray(10, '\0'),
    };
    for (const QByteArray& c : cases) {
        SCOPED_TRACE(c.toStdString());
        // Each case gets its own capture, so the count below belongs to that input alone. Exactly
        // one line is expected: the document and the report must not both log the same failure.
        LogCapture log;
        Report r;
        EXPECT_FALSE(r.loadFromData(c));
        EXPECT_TRUE(r.isEmpty());
        EXPECT_TRUE(r.pages().empty());
        EXPECT_EQ(log.lines.size(), 1);
        EXPECT_EQ(r.findObject(QStringLiteral("Title")), nullptr);
        EXPECT_TRUE(r.toBytes().isEmpty());
    }
    LogCapture log;
    Report r;
    EXPECT_FALSE(r.load(QStringLiteral(VRN_FIXTURES "/no-such-file.fr3")));
    EXPECT_TRUE(r.pages().empty());
    EXPECT_EQ(log.lines.size(), 1);
}

TEST(Fr3Errors, TruncatedAndCorruptedFilesNeverCrash)
{
    // Thousands of failed loads would flood the log, so it is muted here and the hook is cleared
    // again at the end of the test.
    setErrorLogHook([](const QString&) {});
    for (const QString& name : fixtureNames()) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = readFixture(name);
        // Each cut parses a prefix from the start, so the cost grows with the square of the file
        // size; the step of 5 keeps the run short.
        for (qsizetype cut = 0; cut < original.size(); cut += 5) {
            Report r;
            const bool ok = r.loadFromData(original.left(cut));
            // A prefix is whole only when nothing but trailing bytes were cut.
            if (ok) {
                EXPECT_EQ(r.toBytes(), original.left(cut));
            }
        }
        // These are the characters that carry XML syntax, plus a NUL. Written over a value or a
        // name, some of them still leave a document that parses.
        for (const char bad : {'<', '>', '"', '/', '=', '\0', '&'}) {
            for (qsizetype at = 0; at < original.size(); at += 13) {
                QByteArray b = original;
                b[at] = bad;
                Report r;
                if (r.loadFromData(b)) {
                    EXPECT_EQ(r.toBytes(), b);   // whatever parses, saves back unchanged
                }
            }
        }
    }
    setErrorLogHook({});
}

TEST(Fr3Errors, CapsRefuseHugeOrDeepInput)
{
    LogCapture log;
    Fr3Document d;
    EXPECT_FALSE(d.loadFromData(QByteArray(Fr3Document::kMaxFileBytes + 1, ' ')));
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    EXPECT_FALSE(d.loadFromData(deep));
    EXPECT_EQ(log.lines.size(), 2);
    bool ok = true;
    // Adding 2 instead of 1 keeps the parity of the cap, so a half byte at the end is not what
    // gets refused. The flag starts as true, so the call itself has to set it to false.
    EXPECT_TRUE(propdata::fromHex(QString(propdata::kMaxHexChars + 2, QLatin1Char('0')), &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(Fr3PropData, PicturesAreFoundWhateverTheFraming)
{
    // The sides differ, so a swapped width and height would show up in the size checks.
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::green);
    auto bytesOf = [&](const char* fmt) {
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, fmt);
        return b;
    };
    for (const char* fmt : {"PNG", "JPEG", "BMP"}) {
        SCOPED_TRACE(fmt);
        const QByteArray file = bytesOf(fmt);
        const DelphiGraphic framed = propdata::decodePicture(propdata::encodePicture(file));
        // Comparing bytes and not pixels proves the picture is carried as it is: a JPEG encoded a
        // second time would not match.
        EXPECT_EQ(framed.bytes, file);
        EXPECT_EQ(framed.image().size(), QSize(8, 6));
        // Without the property name, and bare bytes.
        QByteArray cls = "\x0ATJPEGImage";
        char sz[4];
        qToLittleEndian<quint32>(quint32(file.size()), sz);
        // The header names TJPEGImage for the PNG and BMP files as well, so the decoder has to
        // find the picture whatever the class name says. The byte 0x0A before the name is its
        // length, 10, and the four bytes after it are the file size, lowest byte first.
        EXPECT_EQ(propdata::decodePicture(propdata::toHex(cls + QByteArray(sz, 4) + file)).bytes, file);
        EXPECT_EQ(propdata::decodePicture(propdata::toHex(file)).bytes, file);
    }
    {
        // The cross-platform edition's: the class name itself, 0x0A, the length, the file.
        const QByteArray png = bytesOf("PNG");
        char sz[4];
        qToLittleEndian<quint32>(quint32(png.size()), sz);
        const DelphiGraphic g = propdata::decodePicture(propdata::toHex(QByteArray("\x03PNG\x0A") + QByteArray(sz, 4) + png));
        EXPECT_EQ(g.className, QStringLiteral("PNG"));
        EXPECT_EQ(g.bytes, png);
        EXPECT_EQ(g.image().size(), QSize(8, 6));
    }
    const DelphiGraphic meta = propdata::decodePicture(propdata::toHex("\x09TMetafile\x01\x02\x03"));
    EXPECT_EQ(meta.className, QStringLiteral("TMetafile"));
    // The class name is still reported when the payload is not a picture that can be decoded, so a
    // caller can tell what was stored.
    EXPECT_TRUE(meta.image().isNull());
    EXPECT_TRUE(propdata::decodePicture(QStringLiteral("zz")).bytes.isEmpty());

    Report r;
    ASSERT_TRUE(r.load(QStringLiteral(VRN_FIXTURES "/picture_jpeg.fr3")));
    auto* pic = dynamic_cast<PictureView*>(r.findObject(QStringLiteral("Picture1")));
    // dynamic_cast gives null both for a missing object and for one of another kind, so this one
    // check covers both.
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(propdata::decodePicture(pic->attr(u"Picture.PropData")).className, QStringLiteral("TJPEGImage"));
    EXPECT_EQ(pic->embeddedImage().size(), QSize(24, 16));
}

TEST(Fr3Save, AtomicSaveFailsCleanly)
{
    Report r;
    ASSERT_TRUE(r.load(QStringLiteral(VRN_FIXTURES "/label_105x62.fr3")));
    // The capture starts after the load, so the single line it expects can only come from the
    // failed save.
    LogCapture log;
    QString err;
    EXPECT_FALSE(r.save(QStringLiteral("/nonexistent-dir/x/y.fr3"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(log.lines.size(), 1);
}

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while QGuiApplication is being constructed, so this must be
    // set first. It lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must live until the tests are done, since font queries depend on it.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
