/*
 * Encodes bytes as wrapped Base64 and decodes it again, whole, in place or piece by piece out of a
 * JSON string. All decoders share one lookup table and the same two steps: fastQuads takes runs of
 * four plain characters, and a slower loop gathers six bits at a time around line breaks and other
 * skipped characters. Base64JsonDecoder keeps the unfinished quad and a cut escape between calls,
 * so feed must get the pieces in order, with finish after the last one.
 */
#include "platform/data/base64.h"

#include "platform/data/bigbuffer.h"
#include "platform/data/hexdigit.h"

#include <array>

namespace vrn {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr qsizetype kLine = 76;      // characters a line
// 57 bytes are 19 groups of three, which give exactly the 76 characters of a line.
constexpr qsizetype kLineBytes = 57; // bytes a line

inline void encodeQuad(const unsigned char* s, char* o)
{
    // The bytes 1, 2, 3 give 0x010203, which splits into 0, 16, 8, 3 and so into "AQID".
    const unsigned v = (unsigned(s[0]) << 16) | (unsigned(s[1]) << 8) | unsigned(s[2]);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
}
} // namespace

// One pass into a buffer of the final size: large files are encoded without
// a second copy of their text.
QByteArray base64Encode(const QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    const qsizetype flat = (n + 2) / 3 * 4;
    // Taking one off flat avoids a break after a full last line: 57 bytes give 76 characters and
    // no break, 58 give 80 and one, so 82 in all.
    const qsizetype breaks = flat > 0 ? (flat - 1) / kLine : 0;
    QByteArray out = bigBuffer(flat + breaks * 2);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    char* o = out.data();
    qsizetype i = 0;
    while (n - i >= kLineBytes) {
        for (int k = 0; k < kLineBytes; k += 3, o += 4) encodeQuad(s + i + k, o);
        i += kLineBytes;
        if (i < n) {
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    for (; n - i >= 3; i += 3, o += 4) encodeQuad(s + i, o);
    if (n - i > 0) {
        // Missing bytes count as zero and their characters are then overwritten: a single byte 1
        // becomes "AQAA" and ends as "AQ==".
        const unsigned char last[3] = {s[i], n - i > 1 ? s[i + 1] : (unsigned char)0, 0};
        encodeQuad(last, o);
        o[3] = '=';
        if (n - i == 1) o[2] = '=';
    }
    return out;
}

namespace {
// Both marks must stay negative, because the decoders tell them from the values 0 to 63 by the
// sign.
constexpr signed char kSkip = -1;
constexpr signed char kPad = -2;

constexpr std::array<signed char, 256> makeTable()
{
    std::array<signed char, 256> t{};
    for (auto& v : t) v = kSkip;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    t['-'] = 62; // URL-safe alphabet decodes too
    t['_'] = 63;
    t['='] = kPad;
    return t;
}
constexpr auto kTable = makeTable();

// The three bytes of a whole quad, and the one or two of a last, unpadded one.
inline void putQuad(unsigned acc, unsigned char*& o)
{
    o[0] = static_cast<unsigned char>(acc >> 16);
    o[1] = static_cast<unsigned char>(acc >> 8);
    o[2] = static_cast<unsigned char>(acc);
    o += 3;
}
inline void putTail(unsigned acc, int n, unsigned char*& o)
{
    // Two characters hold 12 bits and three hold 18, so 4 or 2 spare bits are dropped: "AQ" gives
    // 16 >> 4 = 1. A lone character has too few bits for a byte and writes nothing.
    if (n == 2) {
        *o++ = static_cast<unsigned char>(acc >> 4);
    } else if (n == 3) {
        *o++ = static_cast<unsigned char>(acc >> 10);
        *o++ = static_cast<unsigned char>(acc >> 2);
    }
}

// Whole quads go the fast way; o may be s (it never passes it).
inline void fastQuads(const unsigned char*& s, const unsigned char* e, unsigned char*& o)
{
    while (e - s >= 4) {
        const int a = kTable[s[0]], b = kTable[s[1]], c = kTable[s[2]], d = kTable[s[3]];
        // One negative value makes the whole OR negative. The quad is then left unread for the
        // slower loop, which can skip or stop inside it.
        if ((a | b | c | d) < 0) break;
        putQuad((unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d), o);
        s += 4;
    }
}

qsizetype decode(const unsigned char* s, const unsigned char* e, unsigned char* out)
{
    unsigned char* o = out;
    unsigned acc = 0;
    int n = 0;
    while (s < e) {
        // The fast way is open only between quads, as it knows nothing of bits held in acc. After
        // a line break is skipped n is still 0, so it resumes at once.
        if (n == 0) {
            fastQuads(s, e, o);
            if (s >= e) break;
        }
        const int v = kTable[*s++];
        if (v == kPad) break;
        if (v < 0) continue; // line breaks, blanks, stray characters
        acc = (acc << 6) | unsigned(v);
        if (++n == 4) {
            putQuad(acc, o);
            n = 0;
            acc = 0;
        }
    }
    putTail(acc, n, o);
    return o - out;
}

// The character a JSON escape at p stands for (0: none that Base64 uses);
// *len its length, 0 when the escape is cut by the end at e.
unsigned char escaped(const char* p, const char* e, int* len)
{
    *len = 0;
    if (e - p < 2) return 0;
    if (p[1] != 'u') {
        *len = 2;
        switch (p[1]) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        default: return 0; // \r \n \t \b \f: white space
        }
    }
    // Leaving *len at 0 tells the caller to wait for more text, unlike a complete escape that
    // merely yields no character.
    if (e - p < 6) return 0;
    *len = 6;
    unsigned u = 0;
    for (int i = 2; i < 6; ++i) {
        const int h = hexDigit(p[i]);
        if (h < 0) return 0;
        u = (u << 4) | unsigned(h);
    }
    return u < 0x80 ? static_cast<unsigned char>(u) : 0;
}
} // namespace

QByteArray base64Decode(const QByteArray& text)
{
    // Rounded up for a last partial quad: 7 characters reserve 6 bytes and decode to 5 at most.
    QByteArray out = bigBuffer(text.size() / 4 * 3 + 3);
    const auto* s = reinterpret_cast<const unsigned char*>(text.constData());
    out.truncate(decode(s, s + text.size(), reinterpret_cast<unsigned char*>(out.data())));
    return out;
}

qsizetype base64DecodeInPlace(char* text, qsizetype size)
{
    auto* s = reinterpret_cast<unsigned char*>(text);
    return decode(s, s + size, s);
}

bool Base64JsonDecoder::decodeChar(unsigned char c, unsigned char*& o)
{
    const int v = kTable[c];
    if (v == kPad) {
        ended_ = true;
        return false;
    }
    if (v < 0) return true;
    acc_ = (acc_ << 6) | unsigned(v);
    if (++n_ == 4) {
        putQuad(acc_, o);
        n_ = 0;
        acc_ = 0;
    }
    return true;
}

qsizetype Base64JsonDecoder::feed(std::string_view piece, char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    const char* p = piece.data();
    const char* e = p + piece.size();
    // An escape the last piece cut: completed from the start of this one.
    while (pendingSize_ > 0 && p < e && !ended_) {
        pending_[pendingSize_++] = *p++;
        int len = 0;
        const unsigned char c = escaped(pending_, pending_ + pendingSize_, &len);
        if (len == 0 && pendingSize_ < 6) continue;
        pendingSize_ = 0;
        if (c) decodeChar(c, o);
    }
    while (p < e && !ended_) {
        // A backslash is marked as skipped in the table, so fastQuads stops before any quad that
        // contains an escape.
        if (n_ == 0) {
            auto* s = reinterpret_cast<const unsigned char*>(p);
            fastQuads(s, reinterpret_cast<const unsigned char*>(e), o);
            p = reinterpret_cast<const char*>(s);
            if (p >= e) break;
        }
        if (*p == '\\') {
            int len = 0;
            const unsigned char c = escaped(p, e, &len);
            if (len == 0) {
                // An escape counts as cut only with fewer than six characters left, so at most
                // five are stored and pending_ has room for the rest.
                pendingSize_ = int(e - p);
                for (int i = 0; i < pendingSize_; ++i) pending_[i] = p[i];
                break;
            }
            p += len;
            if (c) decodeChar(c, o);
            continue;
        }
        decodeChar(static_cast<unsigned char>(*p++), o);
    }
    return o - reinterpret_cast<unsigned char*>(out);
}

qsizetype Base64JsonDecoder::finish(char* out)
{
    auto* o = reinterpret_cast<unsigned char*>(out);
    // ended_ is not reset, so one decoder serves one text.
    putTail(acc_, n_, o);
    n_ = 0;
    acc_ = 0;
    return o - reinterpret_cast<unsigned char*>(out);
}

} // namespace vrn
