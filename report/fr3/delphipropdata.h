#pragma once
// Binary property data of templates: hex text of a Delphi property stream.
// Pictures carry a graphic class name and the image bytes; we sniff the bytes
// (JPEG, PNG, BMP, GIF) and keep everything else as it is.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace report {

struct DelphiGraphic {
    QString className;    // TJPEGImage, TPngImage, TBitmap, TMetafile ...
    QByteArray bytes;     // the image file bytes (without Delphi framing)
    QByteArray format;    // "jpeg", "png", "bmp", "gif"; empty when unknown (metafile ...)
    QImage image() const; // null for unknown formats
};

namespace propdata {

constexpr qsizetype kMaxHexChars = 64ll * 1024 * 1024;

// Hex to bytes; whitespace ignored. Odd length, bad digits or a blob over the cap: empty, ok=false.
QByteArray fromHex(const QString& hex, bool* ok = nullptr);
QString toHex(const QByteArray& bytes);   // upper case, as the format writes it

QByteArray sniffFormat(const QByteArray& bytes);   // "jpeg", "png", "bmp", "gif" or empty

// Decodes a Picture.PropData value; className empty when the stream is not a picture.
DelphiGraphic decodePicture(const QString& hex);
// Builds Picture.PropData for image file bytes (JPEG -> TJPEGImage, PNG -> TPngImage, BMP -> TBitmap).
QString encodePicture(const QByteArray& imageBytes);

} // namespace propdata
} // namespace report
