#pragma once
// The RTF of rich-text objects read into formatted text: characters with their
// font, size, style and colour, paragraphs with their alignment, indents and
// spacing, as RichEdit and WordPad write them.

#include <QByteArray>
#include <QColor>
#include <QString>

#include <vector>

namespace report {

struct RichCharFormat {
    QString font;               // the RTF's font name; empty: the object's font
    double pointSize = 12;      // RTF's default when \fs is not given
    bool bold = false, italic = false, underline = false, strikeOut = false;
    QColor color;               // invalid: automatic (black)
    bool operator==(const RichCharFormat&) const = default;
};

// Lengths in twips (1/1440 in), as the RTF gives them.
struct RichParagraphFormat {
    int align = 0;              // 0 left, 1 right, 2 centre, 3 justified
    int leftIndent = 0, rightIndent = 0, firstIndent = 0;   // first line: relative to the left indent
    int spaceBefore = 0, spaceAfter = 0;
    int lineSpacing = 0;        // \sl: > 0 at least, < 0 exactly, 0 single
    bool lineMultiple = false;  // \slmult1: \sl is in 240ths of single spacing
    bool operator==(const RichParagraphFormat&) const = default;
};

struct RichText {
    // '\n' ends a paragraph, U+2028 breaks a line inside one, '\t' is a tab.
    QString text;
    std::vector<int> formatOf;                 // per character of text: index into formats
    std::vector<RichCharFormat> formats;
    std::vector<RichParagraphFormat> paragraphs; // one per paragraph: text.count('\n') + 1
    int defaultTab = 720;                      // twips

    // Unformatted text in the given format, one paragraph a line.
    static RichText fromPlain(const QString& plain, const RichCharFormat& format = {});
    int addFormat(const RichCharFormat& f);    // its index; an equal one is reused
    // Replaces [from, to) by `with`, which takes the format of the character at
    // `from`; line breaks in it start paragraphs formatted as the one it lands in.
    void replace(int from, int to, const QString& with);
};

// The RTF inside a property stream or other framing: from "{\rtf" to its closing brace.
QByteArray extractRtf(const QByteArray& bytes);
// \'hh bytes are read in the code page of their font's charset, else of
// \ansicpg (GB18030 when neither names one), \uN as Unicode. Destinations
// that hold no text (pictures, style sheets, \* groups) are skipped; the
// paragraph mark that ends the document adds no empty paragraph.
RichText parseRtf(const QByteArray& rtf);
// Paragraphs and line breaks become "\n"; trailing breaks are dropped.
QString rtfToPlainText(const QByteArray& rtf);

} // namespace report
