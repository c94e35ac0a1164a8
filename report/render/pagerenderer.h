#pragma once
// Draws prepared pages. One painter path serves screen, printer, PDF and images:
// geometry is converted from millimetres to device pixels here, fonts get their
// size per device (no painter scaling for text), barcodes snap to device dots.

#include "report/layout/prepared.h"

#include <QString>

class QPainter;

namespace report {

struct RenderOptions {
    bool preview = false;     // preview and designer: encode errors and placeholders visible
    bool snapBarcodes = true; // whole device dots per module
};

// Family used when a text's own family lacks a glyph (Chinese text).
QString cjkFallbackFamily();
void setCjkFallbackFamily(const QString& family);

class PageRenderer {
public:
    explicit PageRenderer(RenderOptions options = {}) : m_options(options) {}

    // The page's top-left lands at the painter's origin; dpi maps millimetres to
    // painter units.
    void paint(QPainter& painter, const PreparedPage& page, double dpiX, double dpiY) const;
    // The page scaled into target (painter units); dpi from the target's size.
    void paint(QPainter& painter, const PreparedPage& page, const QRectF& target) const;

    void paintItem(QPainter& painter, const PreparedItem& item, double dpiX, double dpiY) const;

private:
    RenderOptions m_options;
};

} // namespace report
