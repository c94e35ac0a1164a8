/*
 * Turns the XML bytes of a workbook's shared strings and of one worksheet into texts and rows of
 * cell texts. A pull scanner walks the buffer and hands out views into it, so the buffer must
 * outlive the scanner; text is copied only when it is appended, with its references resolved, to a
 * std::string. The two functions at the end wait for a Start they care about and let a helper
 * consume that element up to its matching End. Shared strings have to be read before the
 * worksheet, because a cell of type "s" holds only an index into them. Reading stops at the first
 * Error.
 */
#include "xlsxxml.h"

#include "platform/data/hexdigit.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace {

using View = std::string_view;

// The four characters XML counts as white space, whatever the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into the same characters, so it lives only as long as they do.
View trimmed(View v)
{
    while (!v.empty() && isSpace(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back()))
        v.remove_suffix(1);
    return v;
}

// The caller must rule out surrogates and values above 0x10FFFF. Example: U+20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Character data as XML gives it: entities and character references resolved,
// CR LF and lone CR as LF. An unknown entity stays as written.
void appendText(std::string& out, View raw, bool cdata)
{
    size_t i = 0;
    const size_t n = raw.size();
    while (i < n) {
        const char c = raw[i];
        if (c == '\r') {
            out += '\n';
            // CR LF is consumed as a pair, so it gives one line feed and not two.
            i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c != '&' || cdata) {
            // Copy the run up to the next special character at once.
            size_t j = i + 1;
            // The search starts one past i, so each turn moves on by at least one character. In
            // CDATA an ampersand is an ordinary character and does not end the run.
            while (j < n && raw[j] != '\r' && (cdata || raw[j] != '&'))
                ++j;
            out.append(raw.data() + i, j - i);
            i = j;
            continue;
        }
        const size_t semi = raw.find(';', i + 1);
        // A semicolon more than 12 characters away does not belong to this ampersand, which is
        // then plain text. The longest decimal reference needed, "&#1114111;", has its semicolon
        // at distance 9.
        if (semi == View::npos || semi - i > 12) {
            out += '&';
            ++i;
            continue;
        }
        const View name = raw.substr(i + 1, semi - i - 1);
        bool done = true;
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const View digits = name.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The digits must be used up to the last one, so "&#12a;" is refused. Zero, surrogates
            // and values above 0x10FFFF are refused too, which is what appendUtf8() relies on.
            if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && cp > 0 && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF))
                appendUtf8(out, char32_t(cp));
            else
                done = false;
        } else {
            done = false;
        }
        if (done) {
            i = semi + 1;
        } else {
            // Only the ampersand is consumed; the next turn copies the rest, so "&foo;" comes out
            // as "&foo;".
            out += '&';
            ++i;
        }
    }
}

// A pull scanner over the bytes of one XML part. Checks what a reader of these
// parts needs: tags closed, end tags matching their start tags, attributes quoted.
class Scanner {
public:
    // Start and End come in pairs even for a self-closing element, so code that counts depth needs
    // no special case for it.
    enum Kind { Start, End, Text, Eof, Error };

    Scanner(const char* begin, const char* end) : p_(begin), end_(end) {}

    Kind next();

    // Start and End: the element's name without its prefix.
    View name() const { return name_; }
    bool selfClosing() const { return selfClosing_; }
    // Start: the raw value of an attribute (by its name without prefix), empty when absent.
    View attribute(View name) const
    {
        // The first match wins. Prefixes were cut off when the tag was read, so "a:r" and "r" both
        // answer to "r".
        for (const auto& a : attrs_)
            if (a.first == name)
                return a.second;
        return {};
    }
    // Text: the raw characters and whether they came from a CDATA section.
    View text() const { return text_; }
    bool cdata() const { return cdata_; }
    const QString& errorText() const { return error_; }

    // Appends the character data up to the end of the element just started.
    bool readElementText(std::string& out);
    // Skips to the end of the element just started.
    bool skipElement();

private:
    // The value 5 still fits the range of an enum whose largest enumerator is 4. next() swallows
    // it, so callers never meet it in a switch.
    static constexpr Kind Skipped = Kind(Error + 1);  // step() only: nothing to report
    Kind step();
    // To the end of the element just started, its character data appended to out when set.
    bool readToEnd(std::string* out);
    // Keeps the first message and jumps to the end of the input. A later next() then gives Error
    // while elements are open but Eof when none are, so a caller must stop at the first Error.
    Kind fail(const char* why)
    {
        if (error_.isEmpty())
            error_ = QString::fromLatin1(why);
        p_ = end_;
        return Error;
    }
    static View localName(View n)
    {
        const size_t colon = n.find(':');
        return colon == View::npos ? n : n.substr(colon + 1);
    }
    bool skipPast(View marker)
    {
        // p_ stays where it is when the marker is not found.
        const View rest(p_, size_t(end_ - p_));
        const size_t at = rest.find(marker);
        if (at == View::npos)
            return false;
        p_ += at + marker.size();
        return true;
    }
    bool isNameChar(char c) const { return !isSpace(c) && c != '/' && c != '>' && c != '=' && c != '<'; }

    const char* p_;
    const char* end_;
    View name_;
    // Replaced by the next Text; the views themselves point into the input, not into the scanner.
    View text_;
    bool cdata_ = false;
    bool selfClosing_ = false;
    bool pendingEnd_ = false;  // the End of a self-closing element is still to come
    // Belongs to the latest Start and is refilled by the next one.
    std::vector<std::pair<View, View>> attrs_;
    // Full names, prefix included, of the elements still open, innermost last. Self-closing
    // elements never enter it.
    std::vector<View> open_;
    QString error_;
};

Scanner::Kind Scanner::next()
{
    // Comments, instructions and declarations are skipped in a loop: a run of
    // them must not deepen the stack.
    for (;;) {
        const Kind k = step();
        if (k != Skipped)
            return k;
    }
}

Scanner::Kind Scanner::step()
{
    // This must come before the end-of-input test: the last element may be self-closing and its
    // End is still owed. name_ still holds that element's name.
    if (pendingEnd_) {
        pendingEnd_ = false;
        selfClosing_ = false;
        return End;
    }
    // Input that is empty or ends with all elements closed is a normal Eof.
    if (p_ >= end_) {
        if (!open_.empty())
            return fail("unexpected end of the document");
        return Eof;
    }
    if (*p_ != '<') {
        const char* s = p_;
        while (p_ < end_ && *p_ != '<')
            ++p_;
        // White space between tags is reported too, and CDATA sections or comments split the
        // content of one element into several Text events, so readers must append.
        text_ = View(s, size_t(p_ - s));
        cdata_ = false;
        return Text;
    }
    // substr() clips to what is left, so the comparisons need no bounds checks. Comments and CDATA
    // are tested before "<!" because they begin with it as well.
    const View rest(p_, size_t(end_ - p_));
    if (rest.substr(0, 4) == "<!--") {
        // The opener is stepped over first, so that the dashes of "<!-->" cannot also serve as the
        // closing marker.
        p_ += 4;
        return skipPast("-->") ? Skipped : fail("unterminated comment");
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
        const char* s = p_ + 9;
        p_ = s;
        if (!skipPast("]]>"))
            return fail("unterminated CDATA section");
        // p_ already stands behind the "]]>", hence the 3. For "<![CDATA[ab]]>" s is at 9 and p_
        // at 14, which leaves 2 characters.
        text_ = View(s, size_t(p_ - 3 - s));
        cdata_ = true;
        return Text;
    }
    if (rest.substr(0, 2) == "<?") {
        p_ += 2;
        return skipPast("?>") ? Skipped : fail("unterminated processing instruction");
    }
    if (rest.substr(0, 2) == "<!") {
        // A document type declaration: skipped whole, its entities are never expanded.
        int depth = 0;
        // A '>' inside the square brackets belongs to an inner declaration: "<!DOCTYPE a [<!ENTITY
        // b "c">]>" ends at its last character, not at the first '>'.
        for (++p_; p_ < end_; ++p_) {
            if (*p_ == '[')
                ++depth;
            else if (*p_ == ']')
                --depth;
            else if (*p_ == '>' && depth <= 0)
                break;
        }
        if (p_ >= end_)
            return fail("unterminated declaration");
        ++p_;
        return Skipped;
    }
    if (rest.substr(0, 2) == "</") {
        p_ += 2;
        const char* s = p_;
        while (p_ < end_ && isNameChar(*p_))
            ++p_;
        const View full(s, size_t(p_ - s));
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (p_ >= end_ || *p_ != '>' || full.empty())
            return fail("malformed end tag");
        ++p_;
        // Names are compared with their prefix, and only with the innermost open element, so
        // "<a><b></a>" fails here.
        if (open_.empty() || open_.back() != full)
            return fail("end tag does not match its start tag");
        open_.pop_back();
        name_ = localName(full);
        return End;
    }
    ++p_;
    const char* s = p_;
    while (p_ < end_ && isNameChar(*p_))
        ++p_;
    const View full(s, size_t(p_ - s));
    // Catches a '<' followed by white space, by '=' or '>', or by the end of the input.
    if (full.empty())
        return fail("malformed start tag");
    attrs_.clear();
    selfClosing_ = false;
    for (;;) {
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (p_ >= end_)
            return fail("unterminated start tag");
        if (*p_ == '>') {
            ++p_;
            break;
        }
        if (*p_ == '/') {
            // The slash has to stand directly before the '>'.
            if (p_ + 1 >= end_ || p_[1] != '>')
                return fail("malformed start tag");
            p_ += 2;
            selfClosing_ = true;
            break;
        }
        const char* an = p_;
        while (p_ < end_ && isNameChar(*p_))
            ++p_;
        const View attrName(an, size_t(p_ - an));
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (attrName.empty() || p_ >= end_ || *p_ != '=')
            return fail("malformed attribute");
        ++p_;
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\''))
            return fail("attribute value not quoted");
        // Only the same kind of quote ends the value, so the other kind, '>' and '/' may stand
        // inside it.
        const char quote = *p_++;
        const char* vs = p_;
        while (p_ < end_ && *p_ != quote)
            ++p_;
        if (p_ >= end_)
            return fail("unterminated attribute value");
        attrs_.emplace_back(localName(attrName), View(vs, size_t(p_ - vs)));
        ++p_;
    }
    name_ = localName(full);
    // A self-closing element has no end tag to match. It is kept off open_, and the next step()
    // reports its End before reading further.
    if (selfClosing_)
        pendingEnd_ = true;
    else
        open_.push_back(full);
    return Start;
}

bool Scanner::readElementText(std::string& out) { return readToEnd(&out); }

bool Scanner::skipElement() { return readToEnd(nullptr); }

// Call it right after the Start, before another next(). The matching End is consumed, so the
// caller goes on with whatever follows the element. Text of nested elements counts too:
// "<t>a<b>c</b>d</t>" appends "acd". Nothing is cleared first, and false means the scan failed
// with part of the text possibly appended.
bool Scanner::readToEnd(std::string* out)
{
    for (int depth = 1;;) {
        switch (next()) {
        case Start:
            ++depth;
            break;
        case End:
            if (--depth == 0)
                return true;
            break;
        case Text:
            if (out)
                appendText(*out, text_, cdata_);
            break;
        case Eof:
        case Error:
            return false;
        }
    }
}

// Rows are made dense (every row as wide as the widest): a few bytes naming a
// far cell must not make billions of empty ones.
constexpr qint64 kMaxCells = 20'000'000;

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The UTF-16 unit of an "_xHHHH_" at i, or -1.
int escapeAt(const QString& s, qsizetype i)
{
    // The length test also covers an i beyond the end, which decodeEscapes() passes when it looks
    // for a second half. "_x000D_" takes 7 characters and gives 13.
    if (i + 7 > s.size() || s[i] != QLatin1Char('_') || s[i + 1] != QLatin1Char('x') || s[i + 6] != QLatin1Char('_'))
        return -1;
    int u = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int d = vrn::hexDigit(s[k].unicode());
        if (d < 0)
            return -1;
        u = u * 16 + d;
    }
    return u;
}

// Excel writes what XML cannot carry (a CR would come back as LF) as "_xHHHH_",
// and an underscore that would start such a text as "_x005F_".
QString decodeEscapes(QString s)
{
    // Most texts hold no escape and leave here without being rebuilt.
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        // The decoded character is not looked at again: in "_x005F_x000D_" the first 7 characters
        // give '_', the rest starts with 'x' and is copied, and the result is the literal
        // "_x000D_".
        const int u = escapeAt(s, i);
        if (u < 0) {
            out += s[i++];
            continue;
        }
        // A character above 0xFFFF is written as two escapes in a row, such as "_xD83D__xDE00_":
        // 14 characters for one pair.
        if (QChar::isHighSurrogate(char32_t(u))) {
            const int low = escapeAt(s, i + 7);
            if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
                out += QChar(char16_t(u));
                out += QChar(char16_t(low));
                i += 14;
                continue;
            }
        }
        if (QChar::isSurrogate(char32_t(u))) {  // half a pair means nothing: kept as written
            out += s[i++];
            continue;
        }
        out += QChar(char16_t(u));
        i += 7;
    }
    return out;
}

// The text of the <si> or <is> just started: its <t> parts outside phonetic runs.
bool readRichText(Scanner& x, std::string& out)
{
    // Callers reuse one string for many entries, so the previous text has to go first.
    out.clear();
    // depth counts only elements entered here, such as <r>; <rPh> and <t> are consumed with their
    // End. "<si><r><t>a</t></r><r><t>b</t></r></si>" goes 1, 2, 1, 2, 1, 0 and gives "ab".
    for (int depth = 1;;) {
        switch (x.next()) {
        case Scanner::Start:
            if (x.name() == "rPh") {
                if (!x.skipElement())
                    return false;
            } else if (x.name() == "t") {
                if (!x.readElementText(out))
                    return false;
            } else {
                ++depth;
            }
            break;
        case Scanner::End:
            if (--depth == 0)
                return true;
            break;
        // Text outside a <t>, such as indentation between tags, is not part of the entry.
        case Scanner::Text:
            break;
        case Scanner::Eof:
        case Scanner::Error:
            return false;
        }
    }
}

// Gives a message even when reading stopped without one being recorded.
QString failText(const Scanner& x)
{
    return x.errorText().isEmpty() ? QStringLiteral("unexpected end of the document") : x.errorText();
}

// "BC12" -> column 54 (0-based), row 12.
bool cellRef(View ref, int* col, int* row)
{
    int c = 0;
    size_t i = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        // Tested before each multiplication, so c never exceeds 16384 * 26 + 26 and cannot
        // overflow. Columns beyond the sheet's limit can still come out; the caller rejects them.
        if (c > 16384)
            return false;
        // The letters are base 26 with digits 1 to 26, and | 0x20 folds the case: B gives 2, then
        // C gives 2 * 26 + 3 = 55, which is column 54 counted from 0.
        c = c * 26 + ((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    // Both letters and digits are needed: "BC" and "12" alone fail. On failure col and row keep
    // the caller's values.
    if (i == 0 || i == ref.size())
        return false;
    // The row is not checked for range: "A0" gives 0, and the caller drops it.
    int r = 0;
    const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (ec != std::errc() || end != ref.data() + ref.size())
        return false;
    *col = c - 1;
    *row = r;
    return true;
}

// The whole trimmed text must be a number. Empty text, "12a", a leading '+' or a value too large
// for int give the fallback.
int toInt(View v, int fallback)
{
    v = trimmed(v);
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && end == v.data() + v.size() ? n : fallback;
}

// The text of a number cell: integers keep every digit as written, dates by
// style, other numbers the shared number rule.
QString numberText(const std::string& raw, char kind, const QString& code, bool date1904)
{
    const View v = trimmed(raw);
    if (v.empty())
        return QString();
    // Digits with at most one leading minus; a lone "-" is not a number.
    bool plainInt = true;
    for (size_t i = 0; i < v.size() && plainInt; ++i)
        plainInt = (v[i] >= '0' && v[i] <= '9') || (i == 0 && v[i] == '-' && v.size() > 1);
    double d = 0;
    const char* b = v.data();
    const char* e = v.data() + v.size();
    // from_chars() does not accept a leading plus.
    if (*b == '+')
        ++b;
    const auto [end, ec] = std::from_chars(b, e, d);
    const bool ok = end == e && ec == std::errc();  // out of range stays as written
    if (kind && ok)
        return MySheetDateText(d, date1904, kind == 2, code);
    // Returned from the text itself, because a double cannot hold every integer above 2^53. With a
    // leading zero, "007" goes on to the number rule, while "0" alone stays here.
    if (plainInt && !(v.size() > 1 && v[0] == '0'))
        return QString::fromLatin1(v.data(), qsizetype(v.size()));
    if (ok)
        return MySheetNumberText(d);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

} // namespace

// Cells refer to these texts by position. On bad XML the entries read so far are returned and the
// error is set; on success the error is left untouched, so the caller should pass it in empty.
QStringList MyXlsxSharedStrings(const QByteArray& xml, QString* error)
{
    QStringList out;
    Scanner x(xml.constData(), xml.constData() + xml.size());
    std::string text;
    for (;;) {
        const Scanner::Kind k = x.next();
        if (k == Scanner::Eof)
            break;
        if (k == Scanner::Error) {
            if (error)
                *error = failText(x);
            break;
        }
        if (k == Scanner::Start && x.name() == "si") {
            if (!readRichText(x, text)) {
                if (error)
                    *error = failText(x);
                break;
            }
            // An empty <si/> adds its empty text too; leaving it out would shift the index of
            // every entry after it.
            out << decodeEscapes(fromUtf8(text));
        }
    }
    return out;
}

// The result is cleared first and filled only after the whole part has been scanned, so a false
// return leaves it empty. Cells are collected in a grid whose rows may differ in width.
bool MyXlsxReadSheetXml(const QByteArray& xml, const TMyXlsxContext& cx, TMySheet* out, QString* error)
{
    *out = TMySheet();
    QVector<QStringList> grid;  // index 0 = sheet row 1
    Scanner x(xml.constData(), xml.constData() + xml.size());
    int rowNo = 0, nextCol = 0, width = 0;
    std::string value, inlineText;
    bool ok = true;
    for (;;) {
        const Scanner::Kind k = x.next();
        if (k == Scanner::Eof)
            break;
        if (k == Scanner::Error) {
            ok = false;
            break;
        }
        if (k != Scanner::Start)
            continue;
        if (x.name() == "row") {
            // A row without a number follows the one before it: after row 4 it becomes row 5.
            rowNo = toInt(x.attribute("r"), rowNo + 1);
            nextCol = 0;
            continue;
        }
        if (x.name() != "c")
            continue;
        int col = -1, row = rowNo;
        if (cellRef(x.attribute("r"), &col, &row)) {
            // The cell's own reference outranks its <row>, and later cells without one continue
            // from it: after "C5" comes D5.
            rowNo = row;
        } else {
            // A cell without reference follows the one before it in its row.
            col = nextCol;
        }
        nextCol = col + 1;
        // Read before going into the cell, since the next Start clears the attributes. The view
        // stays good because it points into xml.
        const View type = x.attribute("t");
        const int style = toInt(x.attribute("s"), 0);
        value.clear();
        inlineText.clear();
        bool hasInline = false;
        // Each child is consumed whole, so the only End seen here is that of the <c> itself.
        for (int depth = 1; ok && depth > 0;) {
            switch (x.next()) {
            case Scanner::Start:
                if (x.name() == "v") {
                    ok = x.readElementText(value);
                } else if (x.name() == "is") {
                    ok = readRichText(x, inlineText);
                    hasInline = true;
                } else {
                    // A formula (<f>) is passed over; the result stored beside it in <v> gives the
                    // text.
                    ok = x.skipElement();
                }
                break;
            case Scanner::End:
                --depth;
                break;
            case Scanner::Text:
                break;
            case Scanner::Eof:
            case Scanner::Error:
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
        QString text;
        if (type == "s") {
            // An unreadable index or one outside the list leaves the text empty, and the cell is
            // dropped below.
            const int i = toInt(value, -1);
            if (i >= 0 && i < cx.strings.size())
                text = cx.strings[i];
        } else if (type == "inlineStr") {
            text = decodeEscapes(fromUtf8(hasInline ? inlineText : value));
        } else if (type == "str" || type == "e") {
            text = fromUtf8(value);
        } else if (type == "b") {
            const View v = trimmed(value);
            text = v.empty() ? QString() : (v == "1" ? QStringLiteral("True") : QStringLiteral("False"));
        } else if (!value.empty()) {
            // A style outside the tables counts as a plain number, and value() gives an empty code
            // for it.
            const char kind = style >= 0 && style < cx.xfDate.size() ? cx.xfDate[style] : 0;
            text = numberText(value, kind, cx.xfCode.value(style), cx.date1904);
        }
        // The limits are those of an Excel sheet: 16384 columns (XFD is index 16383) and 1048576
        // rows. Cells without text are dropped before the grid grows, so formatting alone does not
        // widen it.
        if (row < 1 || col < 0 || col > 16383 || row > 1048576 || text.isEmpty())
            continue;
        width = qMax(width, col + 1);
        // Checked before anything is allocated, and in 64 bits, as the largest product does not
        // fit in 32. With a text in XFD1, row 1220 passes (19,988,480 cells) and row 1221 does
        // not. Rows may come out of order, hence the larger of row and grid size.
        if (qint64(width) * qMax<qint64>(row, grid.size()) > kMaxCells) {
            if (error)
                *error = QStringLiteral("工作表过大：第%1行第%2列超出可读取的范围").arg(row).arg(col + 1);
            return false;
        }
        while (grid.size() < row)
            grid.append(QStringList());  // grows geometrically; resize() would copy every row each time
        QStringList& line = grid[row - 1];
        while (line.size() <= col)
            line << QString();
        // If a cell occurs twice, the later text wins.
        line[col] = text;
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("工作表内容错误：") + failText(x);
        return false;
    }
    // Sheet row 1 becomes the column titles, even when it is blank and the first text stands
    // further down.
    if (!grid.isEmpty()) {
        out->columns = grid[0];
        out->rows = grid.mid(1);
    }
    MySheetFinish(out);
    return true;
}
