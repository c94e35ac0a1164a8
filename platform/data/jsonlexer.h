#pragma once
// A small JSON tokenizer over UTF-8 bytes, shared by the FDBS codec and the
// reply reader. It keeps numbers as the raw text of their token and decodes
// strings from UTF-8 or CESU-8 (surrogates written as two 3-byte sequences).
// Internal to the data library.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vrn::detail {

enum class Tok { End, Error, ObjBegin, ObjEnd, ArrBegin, ArrEnd, Colon, Comma, String, Number, True, False, Null };

class Lexer {
public:
    Lexer(const char* b, const char* e) : begin_(b), p_(b), end_(e) {}

    const char* pos() const { return p_; }
    void seek(const char* p) { p_ = p; }
    const char* begin() const { return begin_; }
    const char* end() const { return end_; }

    void ws()
    {
        while (p_ < end_) {
            const char c = *p_;
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
                ++p_;
            else
                break;
        }
    }
    bool atEnd() { ws(); return p_ >= end_; }
    char peek() { ws(); return p_ < end_ ? *p_ : '\0'; }
    bool eat(char c)
    {
        ws();
        if (p_ < end_ && *p_ == c) { ++p_; return true; }
        return false;
    }

    // At a '"': the bytes between the quotes, without decoding.
    bool rawString(std::string_view& raw, bool& escaped)
    {
        ws();
        if (p_ >= end_ || *p_ != '"') return false;
        const char* s = ++p_;
        const char* q = static_cast<const char*>(std::memchr(s, '"', size_t(end_ - s)));
        if (!q) return false;
        const char* bs = static_cast<const char*>(std::memchr(s, '\\', size_t(q - s)));
        if (!bs) {
            raw = std::string_view(s, size_t(q - s));
            escaped = false;
            p_ = q + 1;
            return true;
        }
        // From escape to escape by memchr: a large value (Base64 text with its
        // line breaks escaped) has one every few dozen characters.
        const char* c = bs;  // a backslash before q; it escapes c[1]
        for (;;) {
            if (c + 1 == q) {  // the quote is escaped: the string goes on
                q = static_cast<const char*>(std::memchr(q + 1, '"', size_t(end_ - (q + 1))));
                if (!q) return false;
            }
            c = static_cast<const char*>(std::memchr(c + 2, '\\', size_t(q - (c + 2))));
            if (!c) break;
        }
        raw = std::string_view(s, size_t(q - s));
        escaped = true;
        p_ = q + 1;
        return true;
    }

    // At a number: its token as written, checked against the JSON grammar.
    bool number(std::string_view& tok)
    {
        ws();
        const char* s = p_;
        const char* c = p_;
        if (c < end_ && *c == '-') ++c;
        if (c >= end_) return false;
        if (*c == '0') {
            ++c;
        } else if (*c >= '1' && *c <= '9') {
            while (c < end_ && unsigned(*c - '0') < 10) ++c;
        } else {
            return false;
        }
        if (c < end_ && *c == '.') {
            ++c;
            const char* f = c;
            while (c < end_ && unsigned(*c - '0') < 10) ++c;
            if (c == f) return false;
        }
        if (c < end_ && (*c == 'e' || *c == 'E')) {
            ++c;
            if (c < end_ && (*c == '+' || *c == '-')) ++c;
            const char* f = c;
            while (c < end_ && unsigned(*c - '0') < 10) ++c;
            if (c == f) return false;
        }
        tok = std::string_view(s, size_t(c - s));
        p_ = c;
        return true;
    }

    bool literal(const char* word)
    {
        ws();
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // Kind of the value that starts here, without consuming it.
    Tok peekValue()
    {
        switch (peek()) {
        case '{': return Tok::ObjBegin;
        case '[': return Tok::ArrBegin;
        case '"': return Tok::String;
        case 't': return Tok::True;
        case 'f': return Tok::False;
        case 'n': return Tok::Null;
        case '-': case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return Tok::Number;
        case '\0': return Tok::End;
        default: return Tok::Error;
        }
    }

    // Skips one value of any kind, checking its syntax. Depth is bounded so
    // hostile nesting cannot exhaust the stack.
    bool skipValue(int depth = 0)
    {
        if (depth > kMaxDepth) return false;
        std::string_view sv;
        bool esc;
        switch (peekValue()) {
        case Tok::String: return rawString(sv, esc);
        case Tok::Number: return number(sv);
        case Tok::True: return literal("true");
        case Tok::False: return literal("false");
        case Tok::Null: return literal("null");
        case Tok::ArrBegin:
            ++p_;
            if (eat(']')) return true;
            do {
                if (!skipValue(depth + 1)) return false;
            } while (eat(','));
            return eat(']');
        case Tok::ObjBegin:
            ++p_;
            if (eat('}')) return true;
            do {
                if (!rawString(sv, esc) || !eat(':') || !skipValue(depth + 1)) return false;
            } while (eat(','));
            return eat('}');
        default: return false;
        }
    }

    static constexpr int kMaxDepth = 256;

private:
    const char* begin_;
    const char* p_;
    const char* end_;
};

// Appends the UTF-16 code units of a JSON string's raw content (escapes
// resolved, UTF-8 and CESU-8 decoded, bad bytes as U+FFFD).
void appendUtf16(std::string_view raw, bool escaped, std::vector<char16_t>& out);
QString decodeString(std::string_view raw, bool escaped);
// The raw content as UTF-8 bytes; escapes resolved (a lone surrogate escape
// becomes U+FFFD), other bytes copied as they are.
std::string decodeUtf8(std::string_view raw, bool escaped);
QByteArray decodeUtf8Bytes(std::string_view raw, bool escaped);
// The same into out; the bytes written, or -1 when they exceed capacity.
qsizetype decodeUtf8Into(std::string_view raw, bool escaped, char* out, qsizetype capacity);

// ASCII case-insensitive comparison of a member name.
inline bool ieq(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace vrn::detail
