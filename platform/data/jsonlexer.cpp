#include "platform/data/jsonlexer.h"

namespace vrn::detail {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes plain (escape-free) UTF-8 / CESU-8 bytes. A 3-byte sequence may
// carry one half of a surrogate pair, which is exactly what CESU-8 needs.
void appendPlain(const unsigned char* s, const unsigned char* e, std::vector<char16_t>& out)
{
    while (s < e) {
        const unsigned char b = *s;
        if (b < 0x80) {
            out.push_back(char16_t(b));
            ++s;
            continue;
        }
        auto cont = [&](int i) { return s + i < e && (s[i] & 0xC0) == 0x80; };
        if ((b & 0xE0) == 0xC0 && b >= 0xC2 && cont(1)) {
            out.push_back(char16_t(((b & 0x1F) << 6) | (s[1] & 0x3F)));
            s += 2;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            const unsigned cp = ((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            out.push_back(cp >= 0x800 ? char16_t(cp) : char16_t(0xFFFD));
            s += 3;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            const unsigned cp = ((b & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                out.push_back(char16_t(0xFFFD));
            }
            s += 4;
        } else {
            out.push_back(char16_t(0xFFFD));
            ++s;
        }
    }
}

} // namespace

void appendUtf16(std::string_view raw, bool escaped, std::vector<char16_t>& out)
{
    auto s = reinterpret_cast<const unsigned char*>(raw.data());
    auto e = s + raw.size();
    if (!escaped) {
        appendPlain(s, e, out);
        return;
    }
    while (s < e) {
        auto bs = static_cast<const unsigned char*>(std::memchr(s, '\\', size_t(e - s)));
        if (!bs) {
            appendPlain(s, e, out);
            return;
        }
        appendPlain(s, bs, out);
        s = bs + 1;
        if (s >= e) break;
        const char c = char(*s++);
        switch (c) {
        case '"': out.push_back(u'"'); break;
        case '\\': out.push_back(u'\\'); break;
        case '/': out.push_back(u'/'); break;
        case 'b': out.push_back(u'\b'); break;
        case 'f': out.push_back(u'\f'); break;
        case 'n': out.push_back(u'\n'); break;
        case 'r': out.push_back(u'\r'); break;
        case 't': out.push_back(u'\t'); break;
        case 'u': {
            unsigned v = 0;
            int i = 0;
            for (; i < 4 && s < e; ++i, ++s) {
                const int h = hexDigit(char(*s));
                if (h < 0) break;
                v = (v << 4) | unsigned(h);
            }
            out.push_back(i == 4 ? char16_t(v) : char16_t(0xFFFD));
            break;
        }
        default: out.push_back(char16_t(static_cast<unsigned char>(c))); break;
        }
    }
}

QString decodeString(std::string_view raw, bool escaped)
{
    if (!escaped) {
        bool ascii = true;
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
        if (ascii) return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    }
    std::vector<char16_t> buf;
    buf.reserve(raw.size());
    appendUtf16(raw, escaped, buf);
    return QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(buf.size()));
}

std::string decodeUtf8(std::string_view raw, bool escaped)
{
    if (!escaped) {
        bool ascii = true;
        for (char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
        if (ascii) return std::string(raw);
    }
    return decodeString(raw, escaped).toStdString();
}

} // namespace vrn::detail
