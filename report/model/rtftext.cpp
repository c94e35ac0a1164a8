#include "rtftext.h"

#include "platform/data/codepage.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace report {

RichText RichText::fromPlain(const QString& plain, const RichCharFormat& format)
{
    RichText t;
    t.formats.push_back(format);
    t.paragraphs.push_back({});
    t.replace(0, 0, plain);
    return t;
}

int RichText::addFormat(const RichCharFormat& f)
{
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i] == f)
            return int(i);
    formats.push_back(f);
    return int(formats.size() - 1);
}

void RichText::replace(int from, int to, const QString& with0)
{
    from = std::clamp(from, 0, int(text.size()));
    to = std::clamp(to, from, int(text.size()));
    QString with = with0;
    with.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (formats.empty())
        formats.push_back({});
    if (paragraphs.empty())
        paragraphs.push_back({});
    const int format = from < int(text.size()) ? formatOf[size_t(from)] : from > 0 ? formatOf[size_t(from - 1)] : 0;
    const int para = int(QStringView(text).left(from).count(QLatin1Char('\n')));
    const int removed = int(QStringView(text).mid(from, to - from).count(QLatin1Char('\n')));
    const int added = int(with.count(QLatin1Char('\n')));
    const auto p = paragraphs.begin() + std::min(para + 1, int(paragraphs.size()));
    paragraphs.erase(p, p + std::min(removed, int(paragraphs.end() - p)));
    const RichParagraphFormat pf = paragraphs[size_t(std::min(para, int(paragraphs.size()) - 1))];
    paragraphs.insert(paragraphs.begin() + std::min(para + 1, int(paragraphs.size())), size_t(added), pf);
    text.replace(from, to - from, with);
    formatOf.erase(formatOf.begin() + from, formatOf.begin() + to);
    formatOf.insert(formatOf.begin() + from, size_t(with.size()), format);
}

QByteArray extractRtf(const QByteArray& b)
{
    const qsizetype start = b.indexOf("{\\rtf");
    if (start < 0)
        return QByteArray();
    int depth = 0;
    for (qsizetype i = start; i < b.size(); ++i) {
        const char c = b[i];
        if (c == '\\') { ++i; continue; }
        if (c == '{') ++depth;
        else if (c == '}' && --depth == 0)
            return b.mid(start, i - start + 1);
    }
    return b.mid(start);
}

namespace {

// The code page of a font charset; 0 for "the document's" (DEFAULT_CHARSET and those without one).
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

bool doubleByte(int cp) { return cp == 936 || cp == 950 || cp == 932 || cp == 949; }

class RtfReader {
public:
    explicit RtfReader(const QByteArray& in) : in_(in) {}
    RichText read();

private:
    enum class Dest { Text, FontTable, ColorTable, Skip };
    struct Font { QString name; int charset = -1; };
    struct State {
        Dest dest = Dest::Text;
        RichCharFormat chr;
        int font = -1;
        RichParagraphFormat para;
        int uc = 1;
        bool hidden = false;
    };

    void word(const QByteArray& w, bool hasArg, int arg);
    void put(const QString& s);
    void putByte(char c);
    void flush();
    int codePage() const;
    void paragraph();
    void commitFont();
    void commitColor();
    int fontOf(const State& st) const { return st.font < 0 ? deff_ : st.font; }
    int formatIndex(const State& st);

    const QByteArray& in_;
    std::vector<State> stack_{State{}};
    QHash<int, Font> fonts_;
    int deff_ = -1;
    int ansiCodePage_ = 0;
    std::vector<QColor> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorGiven_ = false;
    int tableFont_ = -1, tableCharset_ = -1;
    QString tableName_;
    QByteArray pending_;   // \'hh bytes waiting for their code page
    int skipChars_ = 0;    // fallback characters of a \uN still to drop
    RichText out_;
    RichParagraphFormat lastPara_;
    int lastFormat_ = -1;
    bool closed_ = false;
};

int RtfReader::codePage() const
{
    const State& st = stack_.back();
    const int charset = st.dest == Dest::FontTable ? tableCharset_ : fonts_.value(fontOf(st)).charset;
    if (const int cp = codePageOfCharset(charset))
        return cp;
    return ansiCodePage_;
}

void RtfReader::flush()
{
    if (pending_.isEmpty())
        return;
    QStringDecoder dec(vrn::codePageDecoderName(codePage(), "GB18030").constData());
    const QString s = dec.isValid() ? QString(dec.decode(pending_)) : QString::fromLatin1(pending_);
    pending_.clear();
    put(s);
}

void RtfReader::putByte(char c)
{
    if (skipChars_ > 0) {
        --skipChars_;
        return;
    }
    pending_.append(c);
}

void RtfReader::put(const QString& s0)
{
    // Only \par ends a paragraph: a line feed decoded from \'0a or \u10 is no text.
    QString s = s0;
    s.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (s.isEmpty())
        return;
    State& st = stack_.back();
    if (st.dest == Dest::FontTable) {
        tableName_ += s;
    } else if (st.dest == Dest::Text && !st.hidden) {
        const int f = formatIndex(st);
        out_.text += s;
        out_.formatOf.insert(out_.formatOf.end(), size_t(s.size()), f);
        lastPara_ = st.para;
    }
}

int RtfReader::formatIndex(const State& st)
{
    RichCharFormat c = st.chr;
    c.font = fonts_.value(fontOf(st)).name;
    if (lastFormat_ < 0 || !(out_.formats[size_t(lastFormat_)] == c))
        lastFormat_ = out_.addFormat(c);
    return lastFormat_;
}

void RtfReader::paragraph()
{
    flush();
    const State& st = stack_.back();
    if (st.dest != Dest::Text)
        return;
    out_.text += QLatin1Char('\n');
    out_.formatOf.push_back(formatIndex(st));
    out_.paragraphs.push_back(st.para);
    lastPara_ = st.para;
}

void RtfReader::commitFont()
{
    if (tableFont_ >= 0)
        fonts_.insert(tableFont_, Font{tableName_.trimmed(), tableCharset_});
    tableName_.clear();
    tableFont_ = -1;
    tableCharset_ = -1;
}

void RtfReader::commitColor()
{
    colors_.push_back(colorGiven_ ? QColor(red_, green_, blue_) : QColor());
    red_ = green_ = blue_ = 0;
    colorGiven_ = false;
}

void RtfReader::word(const QByteArray& w, bool hasArg, int arg)
{
    State& st = stack_.back();
    const bool on = !hasArg || arg != 0;
    if (w == "fonttbl") { st.dest = Dest::FontTable; return; }
    if (w == "colortbl") { st.dest = Dest::ColorTable; return; }
    static const char* const skipped[] = {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
                                          "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
                                          "listtable", "listoverridetable", "fldinst", "themedata", "latentstyles",
                                          "colorschememapping", "datastore", "xmlnstbl", "rsidtbl", "revtbl",
                                          "filetbl", "generator", "pn", "nonshppict", "shp"};
    for (const char* s : skipped)
        if (w == s) {
            st.dest = Dest::Skip;
            return;
        }
    if (w == "ansicpg" && hasArg) { ansiCodePage_ = arg; return; }
    if (w == "mac") { ansiCodePage_ = 10000; return; }
    if (w == "pc") { ansiCodePage_ = 437; return; }
    if (w == "pca") { ansiCodePage_ = 850; return; }
    if (w == "deff" && hasArg) { deff_ = arg; return; }
    if (w == "deftab" && hasArg) { out_.defaultTab = arg > 0 ? arg : 720; return; }
    if (w == "uc" && hasArg) { st.uc = std::max(0, arg); return; }
    if (w == "u" && hasArg) {
        put(QString(QChar(char16_t(arg < 0 ? arg + 65536 : arg))));
        skipChars_ = st.uc;
        return;
    }
    if (st.dest == Dest::FontTable) {
        if (w == "f" && hasArg) {
            tableName_.clear();
            tableFont_ = arg;
            tableCharset_ = -1;
        } else if (w == "fcharset" && hasArg) {
            tableCharset_ = arg;
        }
        return;
    }
    if (st.dest == Dest::ColorTable) {
        if (w == "red") red_ = arg, colorGiven_ = true;
        else if (w == "green") green_ = arg, colorGiven_ = true;
        else if (w == "blue") blue_ = arg, colorGiven_ = true;
        return;
    }
    if (st.dest == Dest::Skip)
        return;
    RichCharFormat& c = st.chr;
    RichParagraphFormat& p = st.para;
    // characters
    if (w == "par" || w == "sect" || w == "page" || w == "row") { paragraph(); return; }
    if (w == "line") { put(QString(QChar(0x2028))); return; }
    if (w == "tab" || w == "cell") { put(QStringLiteral("\t")); return; }
    static const struct { const char* word; char16_t c; } symbols[] = {
        {"emdash", 0x2014}, {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
    };
    for (const auto& s : symbols)
        if (w == s.word) {
            put(QString(QChar(s.c)));
            return;
        }
    // character formatting
    if (w == "plain") {
        c = RichCharFormat{};
        st.font = -1;
        st.hidden = false;
    } else if (w == "f" && hasArg) {
        st.font = arg;
    } else if (w == "fs" && hasArg) {
        if (arg > 0) c.pointSize = arg / 2.0;
    } else if (w == "b") {
        c.bold = on;
    } else if (w == "i") {
        c.italic = on;
    } else if (w == "ulnone") {
        c.underline = false;
    } else if (w.startsWith("ul") && w != "ulc") {   // \ul, \uld, \uldb, \ulw, \ulwave ...
        c.underline = on;
    } else if (w == "strike" || w == "striked") {
        c.strikeOut = on;
    } else if (w == "cf" && hasArg) {
        c.color = arg > 0 && arg < int(colors_.size()) ? colors_[size_t(arg)] : QColor();
    } else if (w == "v") {
        st.hidden = on;
    }
    // paragraph formatting
    else if (w == "pard") {
        p = RichParagraphFormat{};
    } else if (w == "ql") {
        p.align = 0;
    } else if (w == "qr") {
        p.align = 1;
    } else if (w == "qc") {
        p.align = 2;
    } else if (w == "qj") {
        p.align = 3;
    } else if (w == "li" && hasArg) {
        p.leftIndent = arg;
    } else if (w == "ri" && hasArg) {
        p.rightIndent = arg;
    } else if (w == "fi" && hasArg) {
        p.firstIndent = arg;
    } else if (w == "sb" && hasArg) {
        p.spaceBefore = arg;
    } else if (w == "sa" && hasArg) {
        p.spaceAfter = arg;
    } else if (w == "sl" && hasArg) {
        p.lineSpacing = arg == 1000 ? 0 : arg;   // \sl1000: "single", as some writers put it
    } else if (w == "slmult" && hasArg) {
        p.lineMultiple = arg != 0;
    }
}

RichText RtfReader::read()
{
    const qsizetype n = in_.size();
    for (qsizetype i = 0; i < n && !closed_; ++i) {
        const char ch = in_[i];
        if (ch == '{') {
            flush();
            skipChars_ = 0;
            stack_.push_back(stack_.back());
            if (i + 2 < n && in_[i + 1] == '\\' && in_[i + 2] == '*')
                stack_.back().dest = Dest::Skip;
            continue;
        }
        if (ch == '}') {
            flush();
            skipChars_ = 0;
            if (stack_.back().dest == Dest::FontTable && tableFont_ >= 0 && !tableName_.trimmed().isEmpty())
                commitFont();   // an entry without its ';'
            if (stack_.size() > 1)
                stack_.pop_back();
            closed_ = stack_.size() == 1;   // the document's own group ended
            continue;
        }
        if (ch == '\\') {
            if (i + 1 >= n)
                break;
            const char d = in_[i + 1];
            if (d == '\'') {
                bool ok = false;
                const int v = in_.mid(i + 2, 2).toInt(&ok, 16);
                i += 3;
                if (ok)
                    putByte(char(v));
                continue;
            }
            if (!std::isalpha(uchar(d))) {
                ++i;
                flush();
                if (skipChars_ > 0) {
                    --skipChars_;
                    continue;
                }
                if (d == '\\' || d == '{' || d == '}') put(QString(QLatin1Char(d)));
                else if (d == '~') put(QString(QChar(0xA0)));
                else if (d == '_') put(QString(QChar(0x2011)));
                else if (d == '\r' || d == '\n') paragraph();
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && std::isalpha(uchar(in_[j])))
                ++j;
            const QByteArray w = in_.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < n && (in_[k] == '-' || std::isdigit(uchar(in_[k])))) {
                ++k;
                while (k < n && std::isdigit(uchar(in_[k])))
                    ++k;
            }
            const bool hasArg = k > j && !(k == j + 1 && in_[j] == '-');
            const int arg = hasArg ? in_.mid(j, k - j).toInt() : 0;
            if (k < n && in_[k] == ' ')
                ++k;
            i = k - 1;
            if (w == "bin" && hasArg && arg > 0) {
                i = std::min(n - 1, i + arg);   // raw bytes, never text
                continue;
            }
            flush();
            if (w != "u" && skipChars_ > 0) {
                // A control word stands in for one fallback character (\u8220\ldblquote).
                --skipChars_;
                continue;
            }
            word(w, hasArg, arg);
            continue;
        }
        if (ch == '\r' || ch == '\n')
            continue;
        State& st = stack_.back();
        if (st.dest == Dest::Skip)
            continue;
        if (st.dest == Dest::ColorTable) {
            if (ch == ';')
                commitColor();
            continue;
        }
        if (st.dest == Dest::FontTable && ch == ';') {
            flush();
            commitFont();
            continue;
        }
        if (uchar(ch) >= 0x80) {
            putByte(ch);
            continue;
        }
        // The trail byte of a double-byte character may be plain ASCII.
        if (!pending_.isEmpty() && doubleByte(codePage())) {
            qsizetype at = 0;
            while (at < pending_.size())
                at += uchar(pending_[at]) >= 0x81 ? 2 : 1;
            if (at > pending_.size()) {
                pending_.append(ch);
                continue;
            }
        }
        flush();
        if (skipChars_ > 0) {
            --skipChars_;
            continue;
        }
        put(QString(QLatin1Char(ch)));
    }
    flush();
    out_.paragraphs.push_back(lastPara_);
    // The mark that ends the document is no paragraph of its own.
    if (out_.text.endsWith(QLatin1Char('\n'))) {
        out_.text.chop(1);
        out_.formatOf.pop_back();
        out_.paragraphs.pop_back();
    }
    if (out_.formats.empty())
        out_.formats.push_back(stack_.front().chr);
    return std::move(out_);
}

} // namespace

RichText parseRtf(const QByteArray& rtf)
{
    return RtfReader(rtf).read();
}

QString rtfToPlainText(const QByteArray& rtf)
{
    QString out = parseRtf(rtf).text;
    out.replace(QChar(0x2028), QLatin1Char('\n'));
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace report
