#pragma once
// Windows code pages, as RTF, BIFF and ANSI-era files name them, to the names
// QStringDecoder knows them by.

#include <QByteArray>

namespace vrn {

// `fallback` for a code page without a decoder here.
inline QByteArray codePageDecoderName(int cp, const QByteArray& fallback)
{
    switch (cp) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GB18030";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1200: return "UTF-16LE";
    case 10000:
    case 32768: return "macintosh";
    case 367:
    case 32769: return "windows-1252";
    case 65001: return "UTF-8";
    default:
        if (cp >= 1250 && cp <= 1258)
            return "windows-" + QByteArray::number(cp);
        return fallback;
    }
}

} // namespace vrn
