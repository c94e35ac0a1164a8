#pragma once
// One hexadecimal digit's value, for the decoders of escapes and hex dumps
// (JSON, Base64 text, spreadsheet XML, template picture data).

namespace vrn {

// 0..15, or -1 when c is no hexadecimal digit.
constexpr int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

} // namespace vrn
