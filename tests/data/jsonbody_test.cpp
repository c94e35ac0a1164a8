/*
 * Checks that an ordered JSON object is written as ASCII bytes with its keys in the order they
 * were added. The first tests fill an object through the add functions and compare the exact
 * output of writeJsonAscii(). The last test takes that output as the reference for the functions
 * that escape raw UTF-8 content without quotes, so that appending, writing into a buffer and
 * computing the length beforehand must agree with it.
 */
#include "platform/data/jsonbody.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace vrn;

TEST(JsonBody, KeepsOrderAndTypes)
{
    OrderedJson o;
    addString(o, "loginflag", QStringLiteral("0"));
    addNumber(o, "accountid", 3);
    addNumber(o, "opid", -12);
    addString(o, "tablename", QStringLiteral("v_aa_goodslist a"));
    addNull(o, "x");
    // The null QString in the middle is written as "", so the array keeps its three elements.
    addStringArray(o, QStringLiteral("insertdata0"), {QStringLiteral("a,b"), QString(), QStringLiteral("id=0")});
    EXPECT_EQ(writeJsonAscii(o),
              QByteArray(R"({"loginflag":"0","accountid":3,"opid":-12,"tablename":"v_aa_goodslist a","x":null,)"
                         R"("insertdata0":["a,b","","id=0"]})"));
}

TEST(JsonBody, Escapes)
{
    struct Case {
        const char* name;
        QString in;
        QByteArray out;
    };
    const Case cases[] = {
        {"chinese", QStringLiteral("name like '%张%'"), R"("name like '%\u5F20%'")"},
        {"quote and backslash", QStringLiteral("a\"b\\c"), R"("a\"b\\c")"},
        {"slash kept", QStringLiteral("a/b"), R"("a/b")"},
        {"control chars", QString::fromUtf8("\x01\n\r\t\x1f"), R"("\u0001\u000A\u000D\u0009\u001F")"},
        {"DEL stays, 0x80 escaped", QString::fromUtf8("\x7f\xc2\x80"), "\"\x7f\\u0080\""},
        {"beyond the BMP", QString::fromUtf8("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"},
        {"quoting is the caller's", QStringLiteral("name='O''Brien'"), R"("name='O''Brien'")"},
        {"empty", QString(), R"("")"},
    };
    for (const auto& c : cases) {
        OrderedJson o;
        addString(o, "k", c.in);
        const QByteArray body = writeJsonAscii(o);
        EXPECT_EQ(body, "{\"k\":" + c.out + "}") << c.name;
        // A byte of 0x80 or more is negative as signed char. The cast is needed because plain char
        // is unsigned on some platforms, where the check would pass for every byte.
        for (char ch : body) EXPECT_GE(static_cast<signed char>(ch), 0) << c.name;
    }
}

TEST(JsonBody, ChineseConditionIsPureAscii)
{
    OrderedJson o;
    addString(o, "condition", QStringLiteral("goodsname='条码标签打印机'"));
    const QByteArray body = writeJsonAscii(o);
    EXPECT_EQ(body, R"({"condition":"goodsname='\u6761\u7801\u6807\u7B7E\u6253\u5370\u673A'"})");
    EXPECT_EQ(body.count("\\u"), 7);
}

// A large text escaped in pieces (cut anywhere but inside a UTF-8 sequence)
// is what the whole value would have been, and its length is known first.
TEST(JsonBody, TextEscapedInPiecesIsTheWholeValue)
{
    // After the valid characters comes broken UTF-8: the lead byte 0xC3 without its continuation,
    // a stray 0x80 and 0xFF.
    const std::string text = std::string("AB\r\nC\"D\\E/\x01") + "\xE4\xB8\xAD\xF0\x9F\x98\x80" + "\xC3" + "x\x80\xFFz";
    OrderedJson o = OrderedJson::object();
    o["k"] = text;
    const QByteArray whole = writeJsonAscii(o);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        if (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            continue;  // the writer never cuts before a continuation byte
        std::string pieces = "{\"k\":\"";
        appendJsonAsciiContent(pieces, text.data(), cut);
        appendJsonAsciiContent(pieces, text.data() + cut, text.size() - cut);
        pieces += "\"}";
        EXPECT_EQ(QByteArray::fromStdString(pieces), whole) << cut;
    }
    // The 8 bytes taken off are the frame around the content: six for {"k":" and two for the
    // closing quote and brace.
    EXPECT_EQ(jsonAsciiContentLength(text.data(), text.size()), size_t(whole.size()) - 8);
    // Into a buffer, and the length of plain ASCII (counted the quick way), the same.
    for (const std::string& t : {text, std::string("QUJD\r\nRA==\"\\/\x1F\x7F end")}) {
        std::string appended;
        appendJsonAsciiContent(appended, t.data(), t.size());
        std::string buffer(t.size() * 6, '#');
        buffer.resize(writeJsonAsciiContent(buffer.data(), t.data(), t.size()));
        EXPECT_EQ(buffer, appended);
        EXPECT_EQ(jsonAsciiContentLength(t.data(), t.size()), appended.size());
    }
}
