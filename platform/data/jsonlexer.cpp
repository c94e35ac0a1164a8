/*
 * Turns the raw text between the quotes of a JSON string into UTF-16 or UTF-8. One path, decodeTo
 * with decodePlain, yields UTF-16 code units and reads CESU-8 as well; the other, utf8To, yields
 * UTF-8 and copies unescaped bytes as they stand. Both jump from backslash to backslash and handle
 * the text between as one run. The functions that return or extend a container size it for the
 * worst case, decode, then cut it to the length written; the one with a fixed buffer reports lack
 * of room instead.
 */
#include "platform/data/jsonlexer.h"
#include "platform/data/hexdigit.h"

namespace vrn::detail {

namespace {

// Decodes plain (escape-free) UTF-8 / CESU-8 bytes. A 3-byte sequence may
// carry one half of a surrogate pair, which is exactly what CESU-8 needs.
// Never writes more units than there are bytes.
char16_t* decodePlain(const unsigned char* s, const unsigned char* e, char16_t* o)
{
    while (s < e) {
        const unsigned char b = *s;
        if (b < 0x80) {
            *o++ = char16_t(b);
            ++s;
            continue;
        }
        auto cont = [&](int i) { return s + i < e && (s[i] & 0xC0) == 0x80; };
        if ((b & 0xE0) == 0xC0 && b >= 0xC2 && cont(1)) {
            *o++ = char16_t(((b & 0x1F) << 6) | (s[1] & 0x3F));
            s += 2;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            // Under 0x800 the three bytes are an overlong form and give U+FFFD. Surrogate halves
            // pass: ED A0 BD ED B8 80 gives D83D DE00, the pair for U+1F600.
            const unsigned cp = ((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            *o++ = cp >= 0x800 ? char16_t(cp) : char16_t(0xFFFD);
            s += 3;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            const unsigned cp = ((b & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *o++ = char16_t(0xFFFD);
            }
            s += 4;
        } else {
            *o++ = char16_t(0xFFFD);
            ++s;
        }
    }
    return o;
}

// The whole string, escapes resolved; at most raw.size() units.
char16_t* decodeTo(std::string_view raw, bool escaped, char16_t* o)
{
    auto s = reinterpret_cast<const unsigned char*>(raw.data());
    auto e = s + raw.size();
    if (!escaped) return decodePlain(s, e, o);
    while (s < e) {
        auto bs = static_cast<const unsigned char*>(std::memchr(s, '\\', size_t(e - s)));
        if (!bs) return decodePlain(s, e, o);
        o = decodePlain(s, bs, o);
        s = bs + 1;
        // A lone backslash at the end of the text writes nothing.
        if (s >= e) break;
        const char c = char(*s++);
        switch (c) {
        case 'b': *o++ = u'\b'; break;
        case 'f': *o++ = u'\f'; break;
        case 'n': *o++ = u'\n'; break;
        case 'r': *o++ = u'\r'; break;
        case 't': *o++ = u'\t'; break;
        case 'u': {
            unsigned v = 0;
            int i = 0;
            for (; i < 4 && s < e; ++i, ++s) {
                const int h = hexDigit(char(*s));
                if (h < 0) break;
                v = (v << 4) | unsigned(h);
            }
            *o++ = i == 4 ? char16_t(v) : char16_t(0xFFFD);
            break;
        }
        default: *o++ = char16_t(static_cast<unsigned char>(c)); break; // \" \\ \/
        }
    }
    return o;
}

} // namespace

void appendUtf16(std::string_view raw, bool escaped, std::vector<char16_t>& out)
{
    const size_t old = out.size();
    // raw.size() is the upper bound of decodeTo; the surplus is cut off below. Resizing may move
    // the storage, so out.data() is taken after it.
    out.resize(old + raw.size());
    char16_t* end = decodeTo(raw, escaped, out.data() + old);
    out.resize(size_t(end - out.data()));
}

QString decodeString(std::string_view raw, bool escaped)
{
    if (!escaped) {
        bool ascii = true;
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
        if (ascii) return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    }
    QString out(qsizetype(raw.size()), Qt::Uninitialized);
    char16_t* b = reinterpret_cast<char16_t*>(out.data());
    out.truncate(decodeTo(raw, escaped, b) - b);
    return out;
}

namespace {
// Writes one to four bytes and returns the position after them. The caller has already replaced
// surrogate halves, which have no UTF-8 form.
char* putUtf8(char* o, unsigned cp)
{
    if (cp < 0x80) {
        *o++ = char(cp);
    } else if (cp < 0x800) {
        *o++ = char(0xC0 | (cp >> 6));
        *o++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = char(0xE0 | (cp >> 12));
        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
    } else {
        *o++ = char(0xF0 | (cp >> 18));
        *o++ = char(0x80 | ((cp >> 12) & 0x3F));
        *o++ = char(0x80 | ((cp >> 6) & 0x3F));
        *o++ = char(0x80 | (cp & 0x3F));
    }
    return o;
}

// Moves s past the digits only on success; after a failure s is unchanged and the characters there
// are read as ordinary text.
bool hex4(const char*& s, const char* e, unsigned& v)
{
    if (e - s < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexDigit(s[i]);
        if (h < 0) return false;
        v = (v << 4) | unsigned(h);
    }
    s += 4;
    return true;
}

// Escapes resolved into UTF-8. A "\\u" that is not followed by four hex digits
// turns 2 raw bytes into the 3 bytes of U+FFFD, so the output can be up to
// half as long again as the raw text (utf8Bound); every other form shrinks.
size_t utf8Bound(size_t raw) { return raw + raw / 2 + 1; }

// With an end, nullptr when the text does not fit before it. The output may
// be the raw text itself (it is never longer): the decode then runs in place.
char* utf8To(std::string_view raw, bool escaped, char* o, const char* end = nullptr)
{
    const char* s = raw.data();
    const char* e = s + raw.size();
    // Without an end no test fails, so utf8To then never returns nullptr and the caller must have
    // sized the buffer.
    auto room = [&](size_t n) { return !end || size_t(end - o) >= n; };
    // Encodes into a small buffer first because the byte count is known only afterwards, and
    // nothing may be written past end.
    auto put = [&](unsigned cp) {
        char buf[4];
        const size_t n = size_t(putUtf8(buf, cp) - buf);
        if (!room(n)) return false;
        std::memmove(o, buf, n);
        o += n;
        return true;
    };
    if (!escaped) {
        if (!room(raw.size())) return nullptr;
        std::memmove(o, s, raw.size());
        return o + raw.size();
    }
    while (s < e) {
        const char* bs = static_cast<const char*>(std::memchr(s, '\\', size_t(e - s)));
        if (!bs) bs = e;
        if (!room(size_t(bs - s))) return nullptr;
        std::memmove(o, s, size_t(bs - s));
        o += bs - s;
        s = bs + 1;
        if (s >= e) break;
        const char c = *s++;
        unsigned v = 0;
        switch (c) {
        case 'b': v = '\b'; break;
        case 'f': v = '\f'; break;
        case 'n': v = '\n'; break;
        case 'r': v = '\r'; break;
        case 't': v = '\t'; break;
        case 'u': {
            if (!hex4(s, e, v)) {
                v = 0xFFFD;
                break;
            }
            if (v >= 0xD800 && v <= 0xDBFF) {
                const char* save = s;
                unsigned lo = 0;
                if (e - s >= 6 && s[0] == '\\' && s[1] == 'u' && (s += 2, hex4(s, e, lo)) && lo >= 0xDC00 && lo <= 0xDFFF) {
                    v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                    break;
                }
                s = save;
                v = 0xFFFD;
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                v = 0xFFFD;
            }
            break;
        }
        default: // \" \\ \/ and anything else as itself
            // The byte goes out unchanged; if it begins a multi-byte character, the rest follows
            // with the next run.
            if (!room(1)) return nullptr;
            *o++ = c;
            continue;
        }
        if (!put(v)) return nullptr;
    }
    return o;
}
} // namespace

std::string decodeUtf8(std::string_view raw, bool escaped)
{
    // With escapes present the result can outgrow the raw text, so the larger bound is used.
    std::string out(escaped ? utf8Bound(raw.size()) : raw.size(), '\0');
    out.resize(size_t(utf8To(raw, escaped, out.data()) - out.data()));
    return out;
}

qsizetype decodeUtf8Into(std::string_view raw, bool escaped, char* out, qsizetype capacity)
{
    // A text that fills the buffer exactly fits, and no terminating zero is written. On -1 out may
    // already hold the first part.
    const char* end = utf8To(raw, escaped, out, out + capacity);
    return end ? end - out : -1;
}

QByteArray decodeUtf8Bytes(std::string_view raw, bool escaped)
{
    QByteArray out(qsizetype(escaped ? utf8Bound(raw.size()) : raw.size()), Qt::Uninitialized);
    out.truncate(utf8To(raw, escaped, out.data()) - out.data());
    return out;
}

} // namespace vrn::detail
