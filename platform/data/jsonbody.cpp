/*
 * Serialises an ordered JSON tree, or the inside of one string, as pure ASCII JSON text.
 * writeValue walks the tree and escapeContent turns UTF-8 into escapes; both write to a sink given
 * as a template parameter, so the same code can append to a string, fill a ready buffer or only
 * count. writeJsonAscii runs the walk twice, first counting, then writing, and depends on both
 * passes producing the same bytes. The add helpers fill objects with the UTF-8 text the writer
 * expects.
 */
#include "platform/data/jsonbody.h"

#include "platform/data/bigbuffer.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstring>

namespace vrn {

namespace {

// Where escaped text goes: a string, or only its length.
struct StringSink {
    std::string& out;
    void append(const char* s, size_t n) { out.append(s, n); }
    void push(char c) { out.push_back(c); }
};
struct CountSink {
    size_t n = 0;
    void append(const char*, size_t k) { n += k; }
    void push(char) { ++n; }
};

template <class Sink>
void escapeUnit(Sink& out, unsigned u)
{
    static const char* hex = "0123456789ABCDEF";
    char buf[6] = {'\\', 'u', hex[(u >> 12) & 15], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
    out.append(buf, 6);
}

// The bytes hold UTF-8; every code point below 32 or above 127 becomes
// \uXXXX (two escapes, a surrogate pair, beyond the BMP).
template <class Sink>
void escapeContent(Sink& out, const unsigned char* p, const unsigned char* e)
{
    while (p < e) {
        // Runs of plain printable ASCII (all of a result set's Base64) go out in one piece.
        const auto* run = p;
        while (run < e && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\') ++run;
        if (run != p) {
            out.append(reinterpret_cast<const char*>(p), size_t(run - p));
            p = run;
            // Back to the loop test: the run may have ended at the end of the input, where *p must
            // not be read.
            continue;
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == '"') out.append("\\\"", 2);
            else if (b == '\\') out.append("\\\\", 2);
            else if (b < 0x20) escapeUnit(out, b);
            else out.push(char(b));
            ++p;
            continue;
        }
        // A byte that starts no valid sequence is replaced by U+FFFD and skipped alone, so
        // decoding resumes at the very next byte.
        unsigned cp = 0xFFFD;
        int len = 1;
        // Tests the bound before it reads, so a sequence cut off at the end of the input counts as
        // bad.
        auto cont = [&](int i) { return p + i < e && (p[i] & 0xC0) == 0x80; };
        if ((b & 0xE0) == 0xC0 && b >= 0xC2 && cont(1)) {
            cp = ((b & 0x1F) << 6) | (p[1] & 0x3F);
            len = 2;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            len = 3;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        p += len;
        if (cp >= 0x10000) {
            escapeUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            escapeUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            escapeUnit(out, cp);
        }
    }
}

const unsigned char* bytesOf(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Writes into a buffer of the length a CountSink measured.
struct BufferSink {
    // Moves on with each write, so its distance from the start of the buffer is the length
    // written. No bound is checked here: the caller provides the room.
    char* p;
    void append(const char* s, size_t n)
    {
        std::memcpy(p, s, n);
        p += n;
    }
    void push(char c) { *p++ = c; }
};

template <class Sink>
void writeString(Sink& out, const std::string& s)
{
    out.push('"');
    escapeContent(out, bytesOf(s.data()), bytesOf(s.data()) + s.size());
    out.push('"');
}

template <class Sink>
void writeText(Sink& out, const std::string& s)
{
    out.append(s.data(), s.size());
}

template <class Sink>
void writeValue(Sink& out, const OrderedJson& v)
{
    switch (v.type()) {
    case OrderedJson::value_t::object: {
        out.push('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push(',');
            first = false;
            writeString(out, it.key());
            out.push(':');
            writeValue(out, it.value());
        }
        out.push('}');
        break;
    }
    case OrderedJson::value_t::array: {
        out.push('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out.push(',');
            first = false;
            writeValue(out, e);
        }
        out.push(']');
        break;
    }
    case OrderedJson::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case OrderedJson::value_t::boolean: out.append(v.get<bool>() ? "true" : "false", v.get<bool>() ? 4 : 5); break;
    case OrderedJson::value_t::number_integer: writeText(out, std::to_string(v.get<std::int64_t>())); break;
    case OrderedJson::value_t::number_unsigned: writeText(out, std::to_string(v.get<std::uint64_t>())); break;
    case OrderedJson::value_t::number_float: {
        const double d = v.get<double>();
        // JSON has no notation for NaN or infinity, so null stands in.
        if (!std::isfinite(d)) {
            out.append("null", 4);
            break;
        }
        char buf[32];
        // Shortest text that reads back as the same double, independent of the locale: 0.1 gives
        // 0.1 and 1.0 gives 1. The longest takes 24 characters, so 32 suffice.
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        out.append(buf, size_t(r.ptr - buf));
        break;
    }
    default: out.append("null", 4); break;
    }
}

} // namespace

// Measured first, then written into a buffer of that size: a body that holds
// a large file is never copied while it grows.
QByteArray writeJsonAscii(const OrderedJson& value)
{
    CountSink count;
    writeValue(count, value);
    QByteArray out = bigBuffer(qsizetype(count.n));
    BufferSink sink{out.data()};
    writeValue(sink, value);
    return out;
}

void appendJsonAsciiContent(std::string& out, const char* s, size_t n)
{
    StringSink sink{out};
    escapeContent(sink, bytesOf(s), bytesOf(s) + n);
}

size_t writeJsonAsciiContent(char* out, const char* s, size_t n)
{
    BufferSink sink{out};
    escapeContent(sink, bytesOf(s), bytesOf(s) + n);
    return size_t(sink.p - out);
}

size_t jsonAsciiContentLength(const char* s, size_t n)
{
    // Pure ASCII (a file's Base64 text) is counted in one simple pass: each
    // control character becomes six, a quote or backslash two.
    const unsigned char* p = bytesOf(s);
    size_t extra = 0;
    unsigned char high = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        high |= c;
        // Counts only what is added to n: a letter, a line feed and a quote are 3 bytes plus 5
        // plus 1, so 9.
        extra += c < 0x20 ? 5 : (c == '"' || c == '\\') ? 1 : 0;
    }
    // high gathers the bits of all bytes; a set top bit means some byte was not ASCII, and the
    // real escaper has to measure the text.
    if (!(high & 0x80))
        return n + extra;
    CountSink sink;
    escapeContent(sink, p, p + n);
    return sink.n;
}

void addString(OrderedJson& obj, const char* key, const QString& value)
{
    // A null obj becomes an object on first use; a key already there keeps its place and gets the
    // new value.
    obj[key] = value.toStdString();
}

void addNumber(OrderedJson& obj, const char* key, qint64 value)
{
    obj[key] = static_cast<std::int64_t>(value);
}

void addNull(OrderedJson& obj, const char* key)
{
    obj[key] = nullptr;
}

void addStringArray(OrderedJson& obj, const QString& key, const QStringList& values)
{
    // Made an array at once, so an empty list is written as [] and not as null.
    auto arr = OrderedJson::array();
    for (const auto& v : values) arr.push_back(v.toStdString());
    obj[key.toStdString()] = std::move(arr);
}

} // namespace vrn
