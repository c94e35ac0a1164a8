#pragma once
#include <QByteArray>

namespace vrn {
// Base64 wrapped every 76 characters with CR LF, no line break after the last line.
QByteArray base64Encode(const QByteArray& bytes);
// Decoding ignores line breaks and other white space.
QByteArray base64Decode(const QByteArray& text);
}
