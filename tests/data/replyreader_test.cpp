#include "platform/data/replyreader.h"

#include "platform/data/base64.h"

#include <gtest/gtest.h>

using namespace vrn;

TEST(ReplyReader, Shapes)
{
    struct Case {
        const char* body;
        bool valid;
    };
    const Case cases[] = {
        {R"({"result":[{"msg":""}]})", true},
        {R"({"anything":[{"msg":"x"},1,"two"],"more":{}})", true},
        {" \r\n{ \"r\" : [ { \"msg\" : \"\" } ] } \n", true},
        {R"({"result":[]})", false},
        {R"({"result":[1]})", false},
        {R"({"result":["x",{}]})", false},
        {R"({"result":{"msg":""}})", false},
        {R"({})", false},
        {R"([{"msg":""}])", false},
        {R"({"result":[{"msg":""}]} trailing)", false},
        {R"({"result":[{"msg":""})", false},
        {"<html><body>500 Internal Server Error</body></html>", false},
        {"", false},
        {R"({"error":"Access violation"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyReader::parse(c.body).isValid(), c.valid) << c.body;
}

TEST(ReplyReader, ValuesAsWritten)
{
    const auto r = ReplyReader::parse(
        R"({"result":[{"msg":"","mytbid":57,"f":12.50,"e":1E3,"big":12345678901234567890,"neg":-0,)"
        R"("s":"\u4E2D\u6587\n\"q\"","b":true,"n":null,"a":[1, "x"],"o":{"k" : 2},"dup":"first","dup":"second"}]})");
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.keys(), QStringList({"msg", "mytbid", "f", "e", "big", "neg", "s", "b", "n", "a", "o", "dup", "dup"}));
    EXPECT_TRUE(r.contains("msg"));
    EXPECT_EQ(r.text("msg"), QString());
    EXPECT_EQ(r.text("mytbid"), "57");
    EXPECT_EQ(r.integer("mytbid"), 57);
    EXPECT_EQ(r.text("f"), "12.50");
    EXPECT_EQ(r.text("e"), "1E3");
    EXPECT_EQ(r.text("big"), "12345678901234567890");
    EXPECT_EQ(r.text("neg"), "-0");
    EXPECT_EQ(r.text("s"), QStringLiteral("中文\n\"q\""));
    EXPECT_EQ(r.text("b"), "true");
    EXPECT_EQ(r.text("n"), "null");
    EXPECT_EQ(r.text("a"), R"([1,"x"])");
    EXPECT_EQ(r.text("o"), R"({"k":2})");
    EXPECT_EQ(r.text("dup"), "first");
    EXPECT_FALSE(r.integer("f"));
    EXPECT_FALSE(r.integer("big"));
    EXPECT_FALSE(r.integer("absent"));
    EXPECT_FALSE(r.contains("absent"));
    EXPECT_EQ(r.text("absent"), QString());
}

TEST(ReplyReader, IntegerFromStringAndGb18030Body)
{
    const auto r = ReplyReader::parse(R"({"result":[{"datapage":"3","datacount":" 41 "}]})");
    EXPECT_EQ(r.integer("datapage"), 3);
    EXPECT_EQ(r.integer("datacount"), 41);
    // Raw GB18030 bytes of "保存失败！" decode as text.
    const QByteArray gb("{\"result\":[{\"msg\":\"\xb1\xa3\xb4\xe6\xca\xa7\xb0\xdc\xa3\xa1\"}]}");
    const auto g = ReplyReader::parse(gb);
    ASSERT_TRUE(g.isValid());
    EXPECT_EQ(g.text("msg"), QStringLiteral("保存失败！"));
}

TEST(ReplyReader, DeepNestingIsRefusedNotCrashed)
{
    QByteArray body = R"({"result":[{"x":)";
    body += QByteArray(100000, '[');
    EXPECT_FALSE(ReplyReader::parse(body).isValid());
}

TEST(ReplyReader, DatacontentThroughBase64)
{
    // As the server sends a result set: Base64 in 76-column lines, the CR LF
    // escaped in the JSON string.
    const QByteArray fdbs = R"({"FDBS":{"Manager":{"TableList":[{"ColumnList":[{"Name":"goodsname","DataType":"WideString"}],)"
                            R"("RowList":[{"Original":{"goodsname":"条码标签"}}]}]}}})";
    QByteArray b64 = fdbs.toBase64();
    for (qsizetype i = 76; i < b64.size(); i += 78) b64.insert(i, "\\r\\n");
    const auto r = ReplyReader::parse(R"({"result":[{"msg":"","datacontent":")" + b64 + R"(","datapage":1}]})");
    ASSERT_TRUE(r.isValid());
    const QString content = r.text("datacontent");
    EXPECT_TRUE(content.contains("\r\n"));
    EXPECT_EQ(base64Decode(content.toLatin1()), fdbs);
}

// Escapes right before, after and as the quotes: where a string ends.
TEST(ReplyReader, EscapesNextToQuotesEndTheStringWhereTheyShould)
{
    struct Case {
        const char* value;  // as written between the quotes
        const char* text;   // nullptr: the reply does not read
    };
    const Case cases[] = {
        {R"(\")", "\""},
        {R"(a\\)", "a\\"},
        {R"(\\\")", "\\\""},
        {R"(\\\\)", "\\\\"},
        {R"(x\"y\"z)", "x\"y\"z"},
        {R"(\"\"\r\n\"")", nullptr},  // the last quote ends it; a stray quote follows
        {R"(\u000D\u000A\"AB\u000D\u000A)", "\r\n\"AB\r\n"},
        {R"(ab\)", nullptr},          // the closing quote is escaped: no end
        {R"(\\\)", nullptr},
    };
    for (const auto& c : cases) {
        const QByteArray body = QByteArray(R"({"result":[{"v":")") + c.value + R"(","n":1}]})";
        const auto r = ReplyReader::parse(body);
        ASSERT_EQ(r.isValid(), c.text != nullptr) << body.constData();
        if (c.text) {
            EXPECT_EQ(r.bytes("v"), QByteArray(c.text)) << body.constData();
            EXPECT_EQ(r.integer("n"), 1) << body.constData();
        }
    }
}

TEST(ReplyReader, EveryTruncationIsInvalid)
{
    const QByteArray full = R"({"result":[{"msg":"\u4E2D","mytbid":57,"a":[1,{"b":null}],"t":true},2],"x":"y"})";
    for (qsizetype n = 0; n < full.size(); ++n) EXPECT_FALSE(ReplyReader::parse(full.left(n)).isValid()) << n;
    EXPECT_TRUE(ReplyReader::parse(full).isValid());
}

// A "\u" without four hex digits decodes to U+FFFD: three bytes for two.
// Replies full of them decode whole (the buffer once was sized to the raw text).
TEST(ReplyReader, BrokenUnicodeEscapesDecodeWhole)
{
    for (int n : {1, 7, 1000, 100000}) {
        SCOPED_TRACE(n);
        const QByteArray body = R"({"result":[{"msg":")" + QByteArray("\\uZZ").repeated(n) + R"(end"}]})";
        const auto r = ReplyReader::parse(body);
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.bytes("msg"), QByteArray("\xEF\xBF\xBDZZ").repeated(n) + "end");
        EXPECT_EQ(r.text("msg"), QString(QStringLiteral("\uFFFDZZ")).repeated(n) + "end");
    }
}

// Written straight into a buffer, a value is what bytes() gives; anything
// else (no envelope, no such key, too long for the buffer) is -1.
TEST(ReplyReader, StringIntoIsBytesWithoutCopies)
{
    struct Case {
        QByteArray body;
        const char* key;
        qsizetype capacity;
        qsizetype written;  // -1, or the size of bytes(key)
    };
    const QByteArray gb("{\"result\":[{\"msg\":\"\xD6\xD0\",\"filecontent\":\"QUJD\"}]}");  // a GB18030 body
    const Case cases[] = {
        {R"({"result":[{"msg":"","filecontent":"QUJD\u000D\u000ARA=="}]})", "filecontent", 100, 10},
        {R"({"result":[{"msg":"","filecontent":"QUJD\u000D\u000ARA=="}]})", "filecontent", 10, 10},
        {R"({"result":[{"msg":"","filecontent":"QUJD\u000D\u000ARA=="}]})", "filecontent", 9, -1},
        {R"({"result":[{"filecontent":"first","filecontent":"second"}]})", "filecontent", 100, 5},
        {R"({"result":[{"filecontent":12}]})", "filecontent", 100, 2},
        {R"({"result":[{"msg":""}]})", "filecontent", 100, -1},
        {R"({"result":[{"filecontent":"QUJD"}]} trailing)", "filecontent", 100, -1},
        {R"({"result":[{"filecontent":"QUJD")", "filecontent", 100, -1},
        {R"({"r":[{"\u0066ilecontent":"x\/y"}],"more":{"a":[1]}})", "filecontent", 100, 3},
        {gb, "filecontent", 100, 4},
        {gb, "msg", 100, 3},
    };
    for (const Case& c : cases) {
        QByteArray out(qMax<qsizetype>(c.capacity, 1), '#');
        const qsizetype n = ReplyReader::stringInto(c.body, c.key, out.data(), c.capacity);
        EXPECT_EQ(n, c.written) << c.body.constData() << " " << c.key;
        if (n >= 0) EXPECT_EQ(out.left(n), ReplyReader::parse(c.body).bytes(c.key)) << c.body.constData();
    }
}

// Decoded in place: the value goes to the start of the body it stands in
// (its text is never longer), as bytes() reads it from a copy.
TEST(ReplyReader, StringIntoDecodesInPlace)
{
    for (const QByteArray body : {QByteArray(R"({"result":[{"msg":"","filecontent":"QUJD\u000D\u000ARA==\r\nx\/y"}]})"),
                                  QByteArray(R"({"result":[{"filecontent":"plain","msg":"\u4E2D"}]})")}) {
        QByteArray copy = body;
        copy.detach();
        const QByteArray expected = ReplyReader::parse(body).bytes("filecontent");
        const qsizetype n = ReplyReader::stringInto(QByteArray::fromRawData(copy.constData(), copy.size()), "filecontent",
                                                    copy.data(), expected.size());
        ASSERT_EQ(n, expected.size()) << body.constData();
        EXPECT_EQ(copy.left(n), expected);
    }
}
