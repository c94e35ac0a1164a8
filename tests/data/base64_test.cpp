/*
 * Checks the Base64 encoder and three ways of decoding: into a new array, in place, and piece by
 * piece from the inside of a JSON string. The encoder is measured against Qt's own toBase64,
 * in-place decoding against base64Decode, and the piecewise decoder against known bytes.
 */
#include "platform/data/base64.h"
#include "platform/data/jsonbody.h"

#include <gtest/gtest.h>

#include <QList>

using namespace vrn;

TEST(Base64, LinesOf76WithCrLf)
{
    // 57 bytes give exactly 76 characters, so 56, 57 and 58 stand around one full line, while 171
    // fills three lines and 172 starts a fourth.
    for (int n : {0, 1, 2, 3, 56, 57, 58, 114, 171, 172, 1000}) {
        QByteArray bytes(n, '\0');
        for (int i = 0; i < n; ++i) bytes[i] = char(i * 7);
        const QByteArray text = base64Encode(bytes);
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const bool last = i == lines.size() - 1;
            if (!last) {
                EXPECT_TRUE(lines[i].endsWith('\r')) << n;
                // Splitting at "\n" leaves the "\r" on the line, hence 77 and not 76.
                EXPECT_EQ(lines[i].size(), 77) << n;
            } else {
                EXPECT_FALSE(lines[i].endsWith('\r')) << n;
                EXPECT_LE(lines[i].size(), 76) << n;
            }
        }
        EXPECT_EQ(QByteArray(text).replace("\r\n", ""), bytes.toBase64()) << n;
        EXPECT_EQ(base64Decode(text), bytes) << n;
    }
}

TEST(Base64, DecodeIgnoresBreaksAndBlanks)
{
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QU\r\nJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QQ\n==\n", "A"},
        {" Q U J D R A ==\r\n", "ABCD"},
        {"", ""},
        {"\r\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(base64Decode(c.in), c.out) << c.in.constData();
}

TEST(Base64, InPlaceDecodeGivesTheSameBytes)
{
    for (const QByteArray& text : {base64Encode(QByteArray(1000, 'x')), QByteArray("QQ\r\n=="), QByteArray(" Q U J D R A ==\r\n"),
                                   QByteArray("QUJD=QUJD"), QByteArray("")}) {
        QByteArray copy = text;
        // The decoded bytes overwrite the front of the buffer and the call returns their count;
        // without the cut the tail of the old text would remain.
        copy.truncate(base64DecodeInPlace(copy.data(), copy.size()));
        EXPECT_EQ(copy, base64Decode(text)) << text.constData();
    }
}

// The inside of a JSON string holding Base64, however a writer escaped it and
// wherever the pieces are cut (inside an escape too), decodes to the bytes of
// the unescaped text.
TEST(Base64, JsonTextDecodesInAnyPieces)
{
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 37 + 11);
    const QByteArray text = base64Encode(bytes);  // has "+", "/" and CR LF
    std::string ours;
    appendJsonAsciiContent(ours, text.constData(), size_t(text.size()));  // \u000D\u000A
    QByteArray other = text;
    other.replace("\r\n", "\\r\\n").replace("/", "\\/");  // another writer: \r\n and \/
    struct Case {
        QByteArray raw;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QByteArray::fromStdString(ours), bytes},
        {other, bytes},
        {"QUJD", "ABC"},
        {"QQ==QUJD", "A"},             // nothing after the padding
        {"QU\\u004A\\u0044", "ABC"},   // letters escaped
        {"QUJD\\u4E2D\\tRA==", "ABCD"},  // what is no Base64 is passed over
        {"QUJ", "AB"},                 // unpadded end
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string_view raw(c.raw.constData(), size_t(c.raw.size()));
        for (size_t piece : {raw.size() + 1, size_t(1), size_t(2), size_t(5), size_t(77)}) {
            if (piece == 0) continue;
            Base64JsonDecoder d;
            QByteArray out(Base64JsonDecoder::maxBytes(qsizetype(raw.size())) + 3, '\0');
            qsizetype n = 0;
            // Each call returns only the bytes it wrote, so n is both the running total and the
            // next place to write.
            for (size_t at = 0; at < raw.size(); at += piece) n += d.feed(raw.substr(at, piece), out.data() + n);
            // Must follow the last piece: "QUJ" lacks its fourth character, yet feed and finish
            // together have to yield "AB".
            n += d.finish(out.data() + n);
            out.truncate(n);
            EXPECT_EQ(out, c.bytes) << c.raw.left(40).constData() << " in pieces of " << piece;
        }
    }
}
