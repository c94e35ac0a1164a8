// The RTF of rich-text objects read into formatted text, as RichEdit and
// WordPad write it: code pages, Unicode, destinations, character and
// paragraph formatting; and replacing a stretch of it (expressions).
#include "report/model/rtftext.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace report;

namespace {

QString textOf(const char* rtf) { return parseRtf(QByteArray(rtf)).text; }

// The format of the first character of `needle`.
const RichCharFormat& formatAt(const RichText& t, const QString& needle)
{
    const qsizetype at = t.text.indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString();
    return t.formats[size_t(t.formatOf[size_t(std::max<qsizetype>(at, 0))])];
}

} // namespace

TEST(RichText, TextInItsCodePagesAndDestinations)
{
    struct Case { const char* name; const char* rtf; QString text; };
    const Case cases[] = {
        {"Windows-1252 escapes", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\f0 Per\\'edodo \\'e0\\par}",
         QStringLiteral("Período à")},
        {"the font's charset over the document's code page",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0\\'c9\\'cc\\'c6\\'b7\\par}",
         QStringLiteral("商品")},
        {"default font's charset", "{\\rtf1\\ansi\\ansicpg1252\\deff1{\\fonttbl{\\f1\\fnil\\fcharset134 x;}}\\'c9\\'cc}",
         QStringLiteral("商")},
        {"double-byte character with a plain trail byte", "{\\rtf1\\ansi\\ansicpg936 \\'81@\\'81\\'40}", QStringLiteral("丂丂")},
        {"\\u with its fallback characters", "{\\rtf1\\uc1 a\\u21830?b\\uc2\\u21697\\'c6\\'b7c\\uc1\\u8220\\ldblquote d}",
         QStringLiteral("a商b品c“d")},
        {"surrogate pair", "{\\rtf1\\u-10179?\\u-8694?}", QString::fromUtf8("\xF0\x9F\x98\x8A")},
        {"destinations without text",
         "{\\rtf1{\\*\\generator Msftedit 5.41;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title t}}"
         "{\\pict\\pngblip 89504e47}{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}A\\par}",
         QStringLiteral("A")},
        {"field: its result, not its instruction", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}",
         QStringLiteral("link")},
        {"binary data holding braces", "{\\rtf1 {\\pict\\bin4 }}{{}B}", QStringLiteral("B")},
        {"escaped characters and symbols", "{\\rtf1 a\\{b\\}c\\\\d\\~e\\emdash f\\tab g\\line h\\par}",
         QStringLiteral("a{b}c\\d\u00A0e—f\tg\u2028h")},
        {"hidden text", "{\\rtf1 a{\\v hidden}b\\v c\\v0 d}", QStringLiteral("abd")},
        {"the closing paragraph mark adds no paragraph", "{\\rtf1 A\\par\\par}", QStringLiteral("A\n")},
        {"text after the document's group", "{\\rtf1 A}B", QStringLiteral("A")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.rtf), c.text) << c.name;
    const RichText two = parseRtf("{\\rtf1 A\\par\\par}");
    EXPECT_EQ(two.paragraphs.size(), 2u);
    EXPECT_EQ(two.formatOf.size(), size_t(two.text.size()));
    // Lines and paragraphs both end a line of the plain text.
    EXPECT_EQ(rtfToPlainText("{\\rtf1 a\\line b\\par c\\par}"), QStringLiteral("a\nb\nc"));
}

TEST(RichText, CharacterFormatting)
{
    const RichText t = parseRtf(
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
        "\\f0\\fs20 a{\\b\\i\\ul\\cf1 b}c\\strike d\\strike0\\f1\\fs32 e\\ulw f\\ulnone g\\b\\cf2 h\\b0\\cf0 i\\plain j}");
    ASSERT_EQ(t.text, QStringLiteral("abcdefghij"));
    struct Case { const char* at; QString font; double size; bool b, i, u, s; QColor color; };
    const Case cases[] = {
        {"a", "Arial", 10, false, false, false, false, QColor()},
        {"b", "Arial", 10, true, true, true, false, QColor(255, 0, 0)},
        {"c", "Arial", 10, false, false, false, false, QColor()},   // the group's end restores
        {"d", "Arial", 10, false, false, false, true, QColor()},
        {"e", "宋体", 16, false, false, false, false, QColor()},
        {"f", "宋体", 16, false, false, true, false, QColor()},
        {"g", "宋体", 16, false, false, false, false, QColor()},
        {"h", "宋体", 16, true, false, false, false, QColor(0, 0, 255)},
        {"i", "宋体", 16, false, false, false, false, QColor()},      // \cf0: automatic
        {"j", "Arial", 12, false, false, false, false, QColor()},     // \plain: the default font at 12 pt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const RichCharFormat& f = formatAt(t, QString::fromLatin1(c.at));
        EXPECT_EQ(f.font, c.font);
        EXPECT_DOUBLE_EQ(f.pointSize, c.size);
        EXPECT_EQ(f.bold, c.b);
        EXPECT_EQ(f.italic, c.i);
        EXPECT_EQ(f.underline, c.u);
        EXPECT_EQ(f.strikeOut, c.s);
        EXPECT_EQ(f.color, c.color);
    }
}

TEST(RichText, ParagraphFormatting)
{
    const RichText t = parseRtf("{\\rtf1\\deftab567\\pard\\qc\\li567\\ri283\\fi-283\\sb120\\sa240\\sl360\\slmult1 P1\\par"
                                "\\pard\\qr P2\\line still P2\\par\\qj P3\\par\\pard P4}");
    ASSERT_EQ(t.text, QStringLiteral("P1\nP2\u2028still P2\nP3\nP4"));
    ASSERT_EQ(t.paragraphs.size(), 4u);
    const RichParagraphFormat& p1 = t.paragraphs[0];
    EXPECT_EQ(p1.align, 2);
    EXPECT_EQ(p1.leftIndent, 567);
    EXPECT_EQ(p1.rightIndent, 283);
    EXPECT_EQ(p1.firstIndent, -283);
    EXPECT_EQ(p1.spaceBefore, 120);
    EXPECT_EQ(p1.spaceAfter, 240);
    EXPECT_EQ(p1.lineSpacing, 360);
    EXPECT_TRUE(p1.lineMultiple);
    RichParagraphFormat right;
    right.align = 1;
    EXPECT_EQ(t.paragraphs[1], right);                 // \pard reset everything else
    EXPECT_EQ(t.paragraphs[2].align, 3);               // no \pard: only the alignment changed
    EXPECT_EQ(t.paragraphs[3], RichParagraphFormat{});
    EXPECT_EQ(t.defaultTab, 567);
}

TEST(RichText, ReplacingTakesTheFormatAndParagraphWhereItLands)
{
    RichText t = parseRtf("{\\rtf1\\pard\\qc A{\\b [x]}B\\par\\pard\\qr C [y] D\\par}");
    ASSERT_EQ(t.text, QStringLiteral("A[x]B\nC [y] D"));
    // Last to first, as expressions are replaced.
    t.replace(int(t.text.indexOf(QLatin1String("[y]"))), int(t.text.indexOf(QLatin1String("[y]"))) + 3, QStringLiteral("1\r\n2"));
    t.replace(1, 4, QStringLiteral("bold"));
    EXPECT_EQ(t.text, QStringLiteral("AboldB\nC 1\n2 D"));
    ASSERT_EQ(t.formatOf.size(), size_t(t.text.size()));
    EXPECT_TRUE(formatAt(t, QStringLiteral("bold")).bold);
    EXPECT_FALSE(formatAt(t, QStringLiteral("B")).bold);
    ASSERT_EQ(t.paragraphs.size(), 3u);
    EXPECT_EQ(t.paragraphs[0].align, 2);
    EXPECT_EQ(t.paragraphs[1].align, 1);
    EXPECT_EQ(t.paragraphs[2].align, 1);               // the value's line break: a paragraph like its own
    // A stretch over a paragraph mark joins the two paragraphs.
    t.replace(int(t.text.indexOf(QLatin1Char('B'))), int(t.text.indexOf(QLatin1Char('C'))) + 1, QString());
    EXPECT_EQ(t.text, QStringLiteral("Abold 1\n2 D"));
    EXPECT_EQ(t.paragraphs.size(), 2u);
    // Unformatted text: one paragraph a line.
    const RichText plain = RichText::fromPlain(QStringLiteral("a\nb"));
    EXPECT_EQ(plain.paragraphs.size(), 2u);
    EXPECT_EQ(plain.formatOf.size(), 3u);
}
