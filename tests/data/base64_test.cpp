#include "platform/data/base64.h"

#include <gtest/gtest.h>

#include <QList>

using namespace vrn;

TEST(Base64, LinesOf76WithCrLf)
{
    for (int n : {0, 1, 56, 57, 58, 114, 1000}) {
        QByteArray bytes(n, '\0');
        for (int i = 0; i < n; ++i) bytes[i] = char(i * 7);
        const QByteArray text = base64Encode(bytes);
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            const bool last = i == lines.size() - 1;
            if (!last) {
                EXPECT_TRUE(lines[i].endsWith('\r')) << n;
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

TEST(Base64, PiecesDecodeAsTheWholeWherever)
{
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + 1);
    const QList<QByteArray> texts = {base64Encode(bytes), base64Encode(bytes.left(299)), base64Encode(bytes.left(298)),
                                     "QU\r\nJ D!!RUY=ignored", "QUI="};
    for (const QByteArray& text : texts) {
        const QByteArray whole = base64Decode(text);
        for (int cut : {1, 2, 3, 5, 7, 77, 1000}) {
            Base64Decoder d;
            QByteArray out;
            for (qsizetype at = 0; at < text.size(); at += cut)
                d.decode(text.constData() + at, std::min<qsizetype>(cut, text.size() - at), out);
            d.finish(out);
            EXPECT_EQ(out, whole) << text.left(20).constData() << " cut " << cut;
        }
    }
}
