/*
 * Feeds reply bodies to a ReplyStream in pieces of several sizes and checks that the value of one
 * key reaches the sink while the other fields stay readable through the ReplyReader that finish()
 * returns. readInPieces does the feeding and gathers both halves, and the first test compares them
 * with a table of bodies. The second test takes the two early ends: a sink that returns false, and
 * a body that stops before its closing brackets.
 */
#include "platform/data/replystream.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

using namespace vrn;

namespace {

struct Read {
    QByteArray streamed;
    bool wasStreamed = false;
    ReplyReader reader;
};

// The body fed in pieces of `cut` bytes.
Read readInPieces(const QByteArray& body, int cut)
{
    Read r;
    ReplyStream s("datacontent", [&](const char* d, qsizetype n) {
        r.streamed.append(d, n);
        return true;
    });
    // The last piece is shorter when cut does not divide the size: 10 bytes with a cut of 7 go in
    // as 7 and 3.
    for (qsizetype at = 0; at < body.size(); at += cut)
        EXPECT_TRUE(s.feed(body.constData() + at, std::min<qsizetype>(cut, body.size() - at)));
    r.wasStreamed = s.streamed();
    r.reader = s.finish();
    return r;
}

// A character whose GB18030 form ends in a backslash byte.
QString backslashTrailed()
{
    QStringEncoder enc("GB18030");
    // Takes the first character with a two-byte form ending in 0x5C, and gives an empty string if
    // the codec has none.
    for (char16_t u = 0x4E00; u < 0x9FA5; ++u) {
        const QByteArray b = enc.encode(QString(QChar(u)));
        if (b.size() == 2 && b[1] == '\\')
            return QString(QChar(u));
    }
    return {};
}

} // namespace

TEST(ReplyStream, TheResultSetGoesOnAndTheRestIsReadAsBefore)
{
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray streamed;   // what the sink gets
        bool wasStreamed;
        QString msg;
    };
    const QString gbText = QStringLiteral("数据") + backslashTrailed();
    // Two characters plus the one from backslashTrailed; a size of 2 means the search came back
    // empty and the last case would prove nothing.
    ASSERT_EQ(gbText.size(), 3);
    const QByteArray gbMsg = QStringEncoder("GB18030").encode(gbText);
    const Case cases[] = {
        {"plain", R"({"result":[{"msg":"","datacontent":"QUJD\r\nREVG"}]})", R"(QUJD\r\nREVG)", true, ""},
        // As written between the quotes: the decoder resolves the escapes.
        {"escapes", R"({"result":[{"datacontent":"ab\/c\\d\u0041\"x","msg":"m"}]})", R"(ab\/c\\d\u0041\"x)", true, "m"},
        {"before the message, spaced", "{ \"result\" : [ { \"datacontent\" : \"Zm9v\" , \"msg\" : \"x\" } ] }", "Zm9v",
         true, "x"},
        {"not a string", R"({"result":[{"datacontent":null,"msg":"none"}]})", "", false, "none"},
        {"nested elsewhere", R"({"result":[{"msg":"","other":{"datacontent":"no"}},{"datacontent":"no"}]})", "", false,
         ""},
        {"key with a quote inside", R"({"result":[{"data\"content":"no","datacontent":"yes"}]})", "yes", true, ""},
        // A GB18030 character whose second byte is a backslash, then the result set.
        {"GB18030 message", "{\"result\":[{\"msg\":\"" + gbMsg + "\",\"datacontent\":\"QUJD\"}]}", "QUJD", true,
         gbText},
    };
    for (const Case& c : cases) {
        // A cut of 1 puts a boundary inside the key, every escape and every two-byte character,
        // while 1 << 20 exceeds each body and feeds it whole.
        for (int cut : {1, 2, 3, 7, 1 << 20}) {
            const Read r = readInPieces(c.body, cut);
            EXPECT_EQ(r.streamed, c.streamed) << c.name << " cut " << cut;
            EXPECT_EQ(r.wasStreamed, c.wasStreamed) << c.name;
            ASSERT_TRUE(r.reader.isValid()) << c.name << " cut " << cut;
            EXPECT_EQ(r.reader.text(QStringLiteral("msg")), c.msg) << c.name;
            // The key of a streamed value stays in the reader with an empty text, so its presence
            // can still be asked for.
            if (c.wasStreamed) {
                EXPECT_TRUE(r.reader.contains(QStringLiteral("datacontent"))) << c.name;
                EXPECT_TRUE(r.reader.text(QStringLiteral("datacontent")).isEmpty()) << c.name;
            }
        }
    }
}

TEST(ReplyStream, TheSinkStopsTheReadAndABrokenEnvelopeReadsAsInvalid)
{
    int calls = 0;
    // True for the first call and false for the second, which must make feed return false.
    ReplyStream s("datacontent", [&](const char*, qsizetype) { return ++calls < 2; });
    const QByteArray body = R"({"result":[{"datacontent":"AAAA\nBBBB\nCCCC"}]})";
    bool stopped = false;
    for (char ch : body)
        if (!s.feed(&ch, 1)) {
            stopped = true;
            break;
        }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(calls, 2);

    ReplyStream cut("datacontent", [](const char*, qsizetype) { return true; });
    const QByteArray half = R"({"result":[{"msg":"","datacontent":"QUJD)";
    EXPECT_TRUE(cut.feed(half.constData(), half.size()));
    EXPECT_FALSE(cut.finish().isValid());
}
