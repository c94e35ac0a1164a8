#pragma once
#include <QByteArray>

namespace vrn {
// Base64 wrapped every 76 characters with CR LF, no line break after the last line.
QByteArray base64Encode(const QByteArray& bytes);
// Decoding ignores line breaks and other white space.
QByteArray base64Decode(const QByteArray& text);

// The same decoding piece by piece, for text that arrives in blocks: a quad
// may be split anywhere. The first '=' ends the data.
class Base64Decoder {
public:
    // Appends the bytes of the next piece of text to out.
    void decode(const char* text, qsizetype size, QByteArray& out);
    // After the last piece: the bytes of an unfinished last quad.
    void finish(QByteArray& out);

private:
    void flushPartial(QByteArray& out);
    unsigned acc_ = 0;
    int n_ = 0;
    bool ended_ = false;
};
}
