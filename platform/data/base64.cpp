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
    out.reserve(text.size() / 4 * 3 + 3);
    Base64Decoder d;
    d.decode(text.constData(), text.size(), out);
    d.finish(out);
    return out;
}

void Base64Decoder::decode(const char* text, qsizetype size, QByteArray& out)
{
    if (ended_ || size <= 0)
        return;
    const qsizetype at = out.size();
    out.resize(at + size / 4 * 3 + 3);
    auto* o = reinterpret_cast<unsigned char*>(out.data()) + at;
    auto* s = reinterpret_cast<const unsigned char*>(text);
    const auto* e = s + size;
    while (s < e) {
        // Whole quads between line breaks go the fast way.
        if (n_ == 0) {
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
        if (v == kPad) {
            ended_ = true;
            break;
        }
        if (v < 0) continue; // line breaks, blanks, stray characters
        acc_ = (acc_ << 6) | unsigned(v);
        if (++n_ == 4) {
            o[0] = static_cast<unsigned char>(acc_ >> 16);
            o[1] = static_cast<unsigned char>(acc_ >> 8);
            o[2] = static_cast<unsigned char>(acc_);
            o += 3;
            n_ = 0;
            acc_ = 0;
        }
    }
    out.truncate(o - reinterpret_cast<unsigned char*>(out.data()));
    if (ended_)
        flushPartial(out);
}

void Base64Decoder::finish(QByteArray& out)
{
    if (!ended_)
        flushPartial(out);
    ended_ = true;
}

void Base64Decoder::flushPartial(QByteArray& out)
{
    if (n_ == 2) {
        out.append(char(acc_ >> 4));
    } else if (n_ == 3) {
        out.append(char(acc_ >> 10));
        out.append(char(acc_ >> 2));
    }
    n_ = 0;
    acc_ = 0;
}

} // namespace vrn
