#pragma once
#include <QByteArray>

#include <string_view>

namespace vrn {
// Base64 wrapped every 76 characters with CR LF, no line break after the last line.
QByteArray base64Encode(const QByteArray& bytes);
// Decoding ignores line breaks and other white space.
QByteArray base64Decode(const QByteArray& text);
// The same decode over the text itself (the bytes are never longer than their
// text): the first returned count of characters are the bytes.
qsizetype base64DecodeInPlace(char* text, qsizetype size);

// Decodes Base64 text as it stands between the quotes of a JSON string (its
// escapes, such as \u000D\u000A or \/, resolved on the way), piece by piece:
// a large upload goes from the request body to a file without a copy of its
// text. Bytes out are as base64Decode of the unescaped text.
class Base64JsonDecoder {
public:
    // Bytes the next feed of n characters may write at most.
    static qsizetype maxBytes(qsizetype n) { return n / 4 * 3 + 3; }
    // Decodes what it can of the piece into out; returns the bytes written.
    qsizetype feed(std::string_view piece, char* out);
    // The bytes of a last, unpadded quad (at most 2).
    qsizetype finish(char* out);

private:
    char pending_[6] = {};  // an escape cut by the end of a piece
    int pendingSize_ = 0;
    unsigned acc_ = 0;
    int n_ = 0;
    bool ended_ = false;  // after "=" nothing more is decoded
    bool decodeChar(unsigned char c, unsigned char*& o);
};
}
