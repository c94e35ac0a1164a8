#include "platform/data/base64.h"

#include <array>

namespace vrn {

QByteArray base64Encode(const QByteArray& bytes)
{
    const QByteArray flat = bytes.toBase64();
    constexpr qsizetype kLine = 76;
    QByteArray out;
    out.reserve(flat.size() + (flat.size() / kLine + 1) * 2);
    for (qsizetype i = 0; i < flat.size(); i += kLine) {
        if (i) out.append("\r\n", 2);
        out.append(flat.constData() + i, qMin(kLine, flat.size() - i));
    }
    return out;
}

namespace {
constexpr signed char kSkip = -1;
constexpr signed char kPad = -2;

constexpr std::array<signed char, 256> makeTable()
{
    std::array<signed char, 256> t{};
    for (auto& v : t) v = kSkip;
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    t['-'] = 62; // URL-safe alphabet decodes too
    t['_'] = 63;
    t['='] = kPad;
    return t;
}
constexpr auto kTable = makeTable();
} // namespace

QByteArray base64Decode(const QByteArray& text)
{
    QByteArray out;
    out.resize(text.size() / 4 * 3 + 3);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    auto* s = reinterpret_cast<const unsigned char*>(text.constData());
    const auto* e = s + text.size();
    unsigned acc = 0;
    int n = 0;
    while (s < e) {
        // Whole quads between line breaks go the fast way.
        if (n == 0) {
            while (e - s >= 4) {
                const int a = kTable[s[0]], b = kTable[s[1]], c = kTable[s[2]], d = kTable[s[3]];
                if ((a | b | c | d) < 0) break;
                const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
                o[0] = static_cast<unsigned char>(v >> 16);
                o[1] = static_cast<unsigned char>(v >> 8);
                o[2] = static_cast<unsigned char>(v);
                o += 3;
                s += 4;
            }
            if (s >= e) break;
        }
        const int v = kTable[*s++];
        if (v == kPad) break;
        if (v < 0) continue; // line breaks, blanks, stray characters
        acc = (acc << 6) | unsigned(v);
        if (++n == 4) {
            o[0] = static_cast<unsigned char>(acc >> 16);
            o[1] = static_cast<unsigned char>(acc >> 8);
            o[2] = static_cast<unsigned char>(acc);
            o += 3;
            n = 0;
            acc = 0;
        }
    }
    if (n == 2) {
        *o++ = static_cast<unsigned char>(acc >> 4);
    } else if (n == 3) {
        *o++ = static_cast<unsigned char>(acc >> 10);
        *o++ = static_cast<unsigned char>(acc >> 2);
    }
    out.truncate(o - reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

} // namespace vrn
