#pragma once
// The common grid styles (content, even/odd rows, selection, header, footer,
// groups, bands) as one value the grid paints from.

#include <QColor>
#include <QFont>
#include <QString>

namespace vrn {

// A colour as the stored settings write it: 0x00BBGGRR.
QColor colorFromTColor(int tcolor);

struct CellStyle {
    QColor background; // invalid: no fill of its own (the layer below shows)
    QColor text;       // invalid: the palette's window text
    bool bold = false;
};

struct GridStyle {
    QFont font;                // the grid's font (CJK capable, 15 px)
    CellStyle content;         // Style_Content
    CellStyle contentEven;     // Style_ContentEven
    CellStyle contentOdd;      // Style_ContentOdd
    CellStyle selection;       // Style_Selection
    CellStyle header;          // Style_Header
    CellStyle footer;          // Style_Footer
    CellStyle group;           // Style_Group
    CellStyle groupSummary;    // Style_GroupSummary
    CellStyle background;      // Style_Background
    CellStyle headerBand;      // Style_Header_Band
    CellStyle footerBand;      // Style_Footer_Band
    CellStyle backgroundBand1; // Style_Background_Band1 (left fixed band)
    CellStyle backgroundBand2; // Style_Background_Band2 (scrolling band)
    CellStyle backgroundBand3; // Style_Background_Band3 (right fixed band)
    CellStyle fixcolBand;      // Style_Fixcol_Band (headers of fixed columns)
    QColor gridLine = QColor(0xD0, 0xD0, 0xD0);
    CellStyle indicatorSelected; // row number of a selected row: maroon bold
    QColor focusLine = QColor(0x1E, 0x5A, 0xC8);  // frame and mark of the focused row
};

// The data module's styles with the colour values of the settings.
GridStyle defaultGridStyle();

// The text an empty grid shows.
QString defaultNoDataText();

} // namespace vrn
