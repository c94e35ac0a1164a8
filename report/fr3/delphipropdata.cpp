/*
 * Converts picture properties between hex text and image file bytes wrapped in Delphi framing.
 * Decoding peels off an optional property name with its length, then a class name, then an
 * optional image length; the leading bytes of the payload, not the class name, decide the format.
 * Encoding builds the nested framing from the inside out, because each length has to count what it
 * encloses. The functions share no state.
 */
#include "delphipropdata.h"

#include "platform/data/hexdigit.h"

#include <QtEndian>

namespace report {

QImage DelphiGraphic::image() const
{
    if (format.isEmpty() || bytes.isEmpty())
        return QImage();
    return QImage::fromData(bytes, format.constData());
}

namespace propdata {
namespace {

// A Delphi short string holding an identifier at `pos`; returns its length or 0.
int identifierAt(const QByteArray& b, qsizetype pos)
{
    if (pos >= b.size())
        return 0;
    const int len = uchar(b[pos]);
    // The limit of 63 also keeps bare images apart from framing: files in the four sniffed formats
    // start with 0xFF, 0x89, 'G' (71) or 'B' (66), all above 63, so none passes as an identifier.
    if (len == 0 || len > 63 || pos + 1 + len > b.size())
        return 0;
    for (int i = 0; i < len; ++i) {
        const char c = b[pos + 1 + i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ok)
            return 0;
    }
    return len;
}

quint32 u32At(const QByteArray& b, qsizetype pos)
{
    // With fewer than four bytes left the result is larger than any remaining size, so callers
    // fall back to taking everything that is left.
    if (pos + 4 > b.size())
        return 0xFFFFFFFFu;
    return qFromLittleEndian<quint32>(b.constData() + pos);
}

} // namespace

QByteArray fromHex(const QString& hex, bool* ok)
{
    if (ok) *ok = false;
    if (hex.size() > kMaxHexChars)
        return QByteArray();
    QByteArray out;
    out.reserve(hex.size() / 2);
    // Holds a high digit waiting for its partner, or -1. For "4D" it becomes 4, then 4 << 4 | 13
    // gives 0x4D. Whitespace may fall between the two digits.
    int hi = -1;
    for (QChar c : hex) {
        if (c.isSpace())
            continue;
        const int d = vrn::hexDigit(c.unicode());
        if (d < 0)
            return QByteArray();
        if (hi < 0) {
            hi = d;
        } else {
            out.append(char(hi << 4 | d));
            hi = -1;
        }
    }
    if (hi >= 0)
        return QByteArray();
    if (ok) *ok = true;
    return out;
}

QString toHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray sniffFormat(const QByteArray& b)
{
    if (b.startsWith("\xFF\xD8\xFF")) return "jpeg";
    if (b.startsWith("\x89PNG\r\n\x1A\n")) return "png";
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a")) return "gif";
    // Two letters are weak evidence, so there must also be more data than the 14-byte BMP file
    // header.
    if (b.startsWith("BM") && b.size() > 14) return "bmp";
    return QByteArray();
}

DelphiGraphic decodePicture(const QString& hex)
{
    DelphiGraphic g;
    bool ok = false;
    QByteArray b = fromHex(hex, &ok);
    if (!ok || b.isEmpty())
        return g;
    // Optional property name ("Data") with a binary value: name, 0x0A, int32 length.
    qsizetype pos = 0;
    // For 04 "Data" 0A, len is 4, the 0x0A sits at index 5, the length at 6 and the body at 10. If
    // neither branch below matches, pos stays 0 and this first identifier is read as the class
    // name.
    if (const int len = identifierAt(b, 0); len > 0 && pos + 1 + len < b.size() && uchar(b[1 + len]) == 0x0A) {
        const quint32 size = u32At(b, 1 + len + 1);
        const qsizetype body = 1 + len + 1 + 4;
        if (identifierAt(b, body) > 0) {
            pos = body;
            // A declared size beyond the available bytes is ignored, and reading goes on at pos in
            // the uncut buffer.
            if (size <= quint32(b.size() - pos))
                b = b.mid(pos, qsizetype(size)), pos = 0;
        } else if (QByteArray f = sniffFormat(b.mid(body)); !f.isEmpty()) {
            // The cross-platform edition's framing: the class name itself ("PNG"),
            // 0x0A, the length and the file.
            g.className = QString::fromLatin1(b.mid(1, len));
            g.format = f;
            g.bytes = size <= quint32(b.size() - body) ? b.mid(body, qsizetype(size)) : b.mid(body);
            return g;
        }
    }
    const int clen = identifierAt(b, pos);
    if (clen == 0) {
        // No framing at all: perhaps bare image bytes.
        g.format = sniffFormat(b.mid(pos));
        if (!g.format.isEmpty())
            g.bytes = b.mid(pos);
        return g;
    }
    g.className = QString::fromLatin1(b.mid(pos + 1, clen));
    const QByteArray rest = b.mid(pos + 1 + clen);
    // The image may follow the class name directly, so this is tried before skipping four length
    // bytes; encodePicture writes PNG and GIF that way.
    if (QByteArray f = sniffFormat(rest); !f.isEmpty()) {
        g.format = f;
        g.bytes = rest;
        return g;
    }
    const quint32 size = u32At(rest, 0);
    if (QByteArray f = sniffFormat(rest.mid(4)); !f.isEmpty()) {
        g.format = f;
        g.bytes = size <= quint32(rest.size() - 4) ? rest.mid(4, qsizetype(size)) : rest.mid(4);
        return g;
    }
    // A TBitmap can carry its size and then the file, or something else we do not know.
    g.bytes = rest;
    // The format stays empty here, so image() returns a null image while the bytes are kept.
    return g;
}

QString encodePicture(const QByteArray& img)
{
    const QByteArray fmt = sniffFormat(img);
    // Bytes of an unrecognised format also get the TBitmap name.
    QByteArray cls = fmt == "jpeg" ? "TJPEGImage" : fmt == "png" ? "TPngImage" : fmt == "gif" ? "TGIFImage" : "TBitmap";
    QByteArray body;
    body.append(char(cls.size())).append(cls);
    if (fmt != "png" && fmt != "gif") {
        char sz[4];
        qToLittleEndian<quint32>(quint32(img.size()), sz);
        body.append(sz, 4);
    }
    body.append(img);
    QByteArray out;
    out.append(char(4)).append("Data").append(char(0x0A));
    char sz[4];
    // The outer length covers the class name with its length byte, the optional image length and
    // the image. A 100-byte PNG gives 1 + 9 + 100 = 110, and 120 bytes in total, or 240 hex
    // digits.
    qToLittleEndian<quint32>(quint32(body.size()), sz);
    out.append(sz, 4).append(body);
    return toHex(out);
}

} // namespace propdata
} // namespace report
