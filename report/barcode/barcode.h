#pragma once
// Barcodes: the mapping of template barcode types to zint, encoding with zint's
// vector output, and painting with module widths snapped to whole device dots.

#include "report/layout/prepared.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <vector>

class QPainter;

namespace report {

// Appearance settings of a template barcode object that the mapping needs.
struct BarcodeOptions {
    bool showText = true;
    double zoom = 1.0;           // module width = zoom px at 96 dpi when autoSize
    bool autoSize = true;
    int rotation = 0;            // 0, 90, 180, 270 counter-clockwise
    int hAlign = 0;              // 0 left, 1 right, 2 centre
    QFont font;
    QColor barColor = Qt::black;
    QColor background = Qt::transparent;
    // 2D codes
    QString errorLevel;          // "ecL".."ecH" (QR); empty = L
    QString encoding;            // qrAuto, qrUTF8NoBOM, qrUTF8BOM, qrISO88591 ...
    int codePage = 0;            // 936 -> GB18030 bytes
    int pixelSize = 0;           // 2D module in px at 96 dpi (times zoom) when autoSize; 0 = zoom alone
    int quietZone = -1;          // modules around the symbol; -1 = the type's own
};

// Maps a template BarType ("bcCodeEAN13", "bcCode128", "bcCodeQR" ...) and its
// value to what the renderer needs. An unknown type or unusable value gives a
// code with zintSymbology 0 or a non-empty error; the caller keeps the object.
PreparedBarcode barcodeSpecFor(const QString& barType, const QString& value, bool calcCheckSum,
                               const BarcodeOptions& options = {});

// True when the renderer knows the type (the mapping table).
bool isSupportedBarType(const QString& barType);
std::vector<QString> supportedBarTypes();

// A symbol as zint drew it, in module units (x to the right, y down).
struct EncodedBarcode {
    struct Text { QString text; double x = 0; double width = 0; int halign = 0; bool small = false; }; // small: EAN/UPC digit beside the bars
    struct Hexagon { QPointF centre; double diameter = 0; int rotation = 0; };
    struct Circle { QPointF centre; double diameter = 0; double width = 0; bool background = false; };
    bool ok = false;
    QString error;
    bool matrix = false;          // square modules, no stretching (2D and stacked)
    double width = 0, height = 0; // zint's vector size in modules
    double barsLeft = 0, barsRight = 0, barsTop = 0, barsBottom = 0;
    double barHeight = 0;         // height of the ordinary bars of a linear code
    std::vector<QRectF> bars;
    std::vector<QRectF> lightBars; // drawn in the background colour
    std::vector<Hexagon> hexagons;
    std::vector<Circle> circles;
    std::vector<Text> texts;
};

EncodedBarcode encodeBarcode(const PreparedBarcode& code);

// Where the symbol lands in a box of the given device size (already turned by
// the rotation: u along the bars' run, v across). All values in device dots.
struct BarcodePlacement {
    bool ok = false;
    double moduleU = 0, moduleV = 0; // module size in dots (whole when snapping)
    double originU = 0, originV = 0; // top-left of the symbol's module grid
    double barHeightV = 0;        // linear codes: dots of the ordinary bars
    double textTopV = 0;          // where the human-readable line starts
    bool withQuietZone = true;
};

struct BarcodeTarget {
    double dpiU = 300, dpiV = 300;
    bool snap = true;             // whole dots; off only for tiny previews
};

// textHeightV: height of the human-readable line in dots (0 without text).
BarcodePlacement placeBarcode(const PreparedBarcode& code, const EncodedBarcode& symbol,
                              double boxU, double boxV, const BarcodeTarget& target, double textHeightV = 0);

// The font scaled to a device of dpiY whatever the device's logical dpi, unhinted.
QFont deviceFont(const QFont& font, double dpiY, const class QPaintDevice* device);

// Shapes code's human-readable texts at the reference resolution into
// code.shapedTexts (the layout does it, so that a printer only draws them).
// Needs code.symbol.
void shapeBarcodeTexts(PreparedBarcode& code);

struct BarcodePaintOptions {
    double dpiX = 300, dpiY = 300;
    bool showErrors = false;      // preview and designer: red frame and text
    bool snap = true;
};

// Paints code into rectDevice (device pixels of the painter). Returns false on an
// encode error (logged once through the log hook).
bool paintBarcode(QPainter& painter, const PreparedBarcode& code, const QRectF& rectDevice,
                  const BarcodePaintOptions& options);

// Receives one line per distinct encode error ("条码错误 ...").
void setBarcodeLogHook(std::function<void(const QString&)> hook);

// Maps a local box of size (w, h) after rotation onto rect (device pixels):
// 90 reads bottom to top. Shared with the text painter.
QTransform rotationTransform(const QRectF& rect, int rotation);

} // namespace report
