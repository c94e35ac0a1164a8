#pragma once
// What the designer draws for a band: its objects laid out by the real engine,
// with expressions shown raw and barcodes encoding a sample value.

#include "report/layout/prepared.h"

#include <QHash>
#include <QRectF>
#include <QString>

#include <vector>

namespace report {

class Element;
class Report;

struct DesignItems {
    // Prepared items per object Name, relative to the band's (or printable area's) top-left.
    QHash<QString, std::vector<PreparedItem>> byName;
    // Where each barcode's bars and digits land, in the same millimetres: an
    // auto-sized symbol keeps its module width and may reach past its box.
    QHash<QString, QRectF> paintedMm;
};

// owner: a Band, or a ReportPage for the objects placed on the page itself.
DesignItems designItems(const Report& report, const Element& owner, double widthMm, double heightMm);

// A value the bar type encodes, for drawing a barcode whose value comes from data.
QString sampleBarcodeValue(const QString& barType);

// Moves items by (dx, dy) mm.
void translateItems(std::vector<PreparedItem>& items, double dxMm, double dyMm);

} // namespace report
