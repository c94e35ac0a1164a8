#pragma once
// Prepared pages: the result of laying a report out once. Every output (screen,
// preview, printer, PDF, images) only draws these; nothing is laid out twice.
// Geometry is in millimetres from the page's top-left corner.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace report {

struct PreparedFrame {
    int sides = 0;            // 1 left, 2 right, 4 top, 8 bottom
    double widthMm = 0.2646;  // 1 px at 96 dpi
    QColor color = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
};

// Glyphs of a line as the layout shaped them at its reference resolution
// (1200 dpi), in one font: a printer at that resolution draws them as they are
// instead of shaping the text again.
struct PreparedGlyphRun {
    QString family, styleName;
    int weight = 400;
    bool italic = false;
    double pixelSize = 0;
    QList<quint32> glyphs;
    QList<QPointF> positions; // reference dots from the line's baseline start
};

// One line of text placed by the layout (or a piece of one in a style of its own).
struct PreparedTextLine {
    QString text;
    QPointF baselineMm;       // relative to the item's rect, before rotation
    double widthMm = 0;
    std::vector<PreparedGlyphRun> runs;   // empty: drawn from text
    int style = -1;           // index into PreparedText::styles; -1: the text's own font and colour
};

// The font, colour and decorations of a piece of rich text.
struct PreparedTextStyle {
    QFont font;
    QColor color = Qt::black;
    bool underline = false;
    bool strikeOut = false;
};

struct PreparedText {
    QFont font;               // family resolved to an installed one; size in points
    QColor color = Qt::black;
    std::vector<PreparedTextLine> lines;
    int rotation = 0;         // 0, 90, 180, 270 degrees counter-clockwise
                              // lines are placed in the unturned box (rect width x height
                              // for 0/180, height x width for 90/270); the renderer turns
                              // that box onto rectMm, 90 reading bottom to top
    bool clipped = true;
    bool inside = false;      // every line's box lies within the item's: clipping would change nothing
    bool underline = false;
    bool strikeOut = false;
    std::vector<PreparedTextStyle> styles;   // rich text: the styles its lines name
};

struct EncodedBarcode;   // report/barcode/barcode.h

// report::barcodeSpecFor (report/barcode/barcode.h) fills one from a BarType and a value.
struct PreparedBarcode {
    int zintSymbology = 0;    // BARCODE_* of zint
    int option1 = -1, option2 = 0, option3 = 0;
    int inputMode = 0;        // DATA_MODE, GS1_MODE ...
    QByteArray data;          // bytes handed to zint
    QString humanText;        // text drawn under the bars when showText
    bool showText = true;
    QFont font;
    QColor barColor = Qt::black;
    QColor background = Qt::transparent;
    int rotation = 0;
    double moduleMm = 0;      // 0: fit to the rect; else the wanted module width
    bool autoSize = false;
    int hAlign = 0;           // 0 left, 1 right, 2 centre
    int quietZoneModules = 10;
    QString error;            // encode error found while preparing (drawn in preview only)
    // The symbol, encoded while laying out so that drawing only draws; null:
    // the painter encodes it.
    std::shared_ptr<const EncodedBarcode> symbol;
    // Its human-readable texts shaped while laying out, at the reference
    // resolution, in the order they are drawn; empty: the painter shapes them.
    struct ShapedText {
        double width = 0;                    // reference dots
        std::vector<PreparedGlyphRun> runs;
    };
    std::vector<ShapedText> shapedTexts;
    double textAscent = 0, textDescent = 0;  // reference dots
};

enum class PreparedShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };

struct PreparedItem {
    enum class Kind { Text, Barcode, Picture, Line, Shape, CheckBox, Placeholder };
    Kind kind = Kind::Text;
    QString name;             // the object's Name, for tests and the designer
    QRectF rectMm;
    bool printable = true;    // false: shown in preview, left out when printing
    QColor fill = Qt::transparent;
    PreparedFrame frame;

    PreparedText text;                 // Kind::Text
    std::shared_ptr<PreparedBarcode> barcode; // Kind::Barcode (1D and 2D)
    QImage picture;                    // Kind::Picture
    bool keepAspect = true, stretched = true, centerPicture = false;
    QPointF lineFromMm, lineToMm;      // Kind::Line, absolute page coordinates
    PreparedShapeKind shape = PreparedShapeKind::Rectangle; // Kind::Shape
    double curveMm = 0;
    bool checked = false;              // Kind::CheckBox
    int checkStyle = 0;                // 0 cross, 1 check, 2 line cross, 3 plus
    QColor checkColor = Qt::black;
    QString placeholderClass;          // Kind::Placeholder
};

struct PreparedPage {
    QSizeF sizeMm;                     // paper size as printed (orientation applied)
    bool landscape = false;
    int sourcePage = 0;                // the template page it was laid out from (0-based)
    std::vector<PreparedItem> items;   // drawn in order
};

// Paper, orientation and margins of a template page as the layout uses them.
struct PageGeometry {
    QSizeF paperMm;                    // PaperWidth x PaperHeight: orientation applied
    bool landscape = false;
    QMarginsF marginsMm;
    int paperSize = 256;               // the DMPAPER code the template names (256 custom)
    bool operator==(const PageGeometry&) const = default;
};

// Geometry that replaces a template page's own for one run, by template page index.
using PageSetups = std::map<int, PageGeometry>;

// An entry of the report's outline: a band's OutlineText as it printed.
struct PreparedOutlineItem {
    QString text;
    int page = 0;                      // 0-based, among the report's pages
    double yMm = 0;                    // the band's top on that page
    std::vector<PreparedOutlineItem> children;   // of the bands printed inside it (detail rows)
};

// The template's PreviewOptions.
struct PreviewOptions {
    // Bits of Buttons, in the order the format stores them.
    enum Button : quint32 {
        Print = 1u << 0, Load = 1u << 1, Save = 1u << 2, Export = 1u << 3, Zoom = 1u << 4, Find = 1u << 5,
        Outline = 1u << 6, PageSetup = 1u << 7, Tools = 1u << 8, Edit = 1u << 9, Navigator = 1u << 10,
        ExportQuick = 1u << 11, NoClose = 1u << 12,
    };
    static constexpr quint32 kDefaultButtons = 4095;   // print .. quick export, as before any template is loaded
    enum class ZoomMode { Default, WholePage, PageWidth, ManyPages };

    quint32 buttons = kDefaultButtons;
    double zoom = 0;                   // Zoom when ZoomMode is Default; 0: not given, the page is fitted
    ZoomMode zoomMode = ZoomMode::Default;
    bool maximized = true;
    bool outlineVisible = false;       // the outline shown when the preview opens
    bool outlineExpand = true;
    int outlineWidth = 120;            // pixels
    bool has(Button b) const { return (buttons & b) != 0; }
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
    // From the template's print options.
    QString printerName;
    int copies = 1;
    bool collate = true;
    QString pageNumbers;               // PrintOptions.PageNumbers ("1-3,5"); empty: all
    int printPages = 0;                // PrintOptions.PrintPages: 0 all, 1 odd, 2 even
    bool reverse = false;              // PrintOptions.Reverse
    int duplex = 0;                    // first page's Duplex: 0 none, 1 long edge (dmVertical), 2 short edge (dmHorizontal)
    PreviewOptions preview;
    // What the layout made besides the pages.
    std::vector<PreparedOutlineItem> outline;
    std::vector<PageGeometry> pageGeometry;   // by template page index, as laid out

    PreparedReport optionsOnly() const // the print and preview options, nothing laid out
    {
        PreparedReport r;
        r.preview = preview;
        r.printerName = printerName;
        r.copies = copies;
        r.collate = collate;
        r.pageNumbers = pageNumbers;
        r.printPages = printPages;
        r.reverse = reverse;
        r.duplex = duplex;
        return r;
    }
};

// Lays the same report out again with other paper, orientation or margins for
// some of its pages (the preview's page setup).
using Relayout = std::function<PreparedReport(const PageSetups& setups)>;

// Takes pages one at a time, in order; false stops the run that feeds it.
using PageSink = std::function<bool(const PreparedPage& page)>;

// A prepared report handed over page by page, so that printing and PDF export
// never hold more than a page or two of a long job. `info` carries the print
// options (its pages stay empty). run() lays the report out from the start on
// every call, the same pages each time, and returns how many it handed over
// (-1 when the sink stopped it).
struct PageStream {
    PreparedReport info;
    std::function<int(const PageSink& sink)> run;

    // Over pages already held; they must outlive the stream.
    static PageStream of(const PreparedReport& held)
    {
        PageStream s;
        s.info = held.optionsOnly();
        s.run = [&held](const PageSink& sink) {
            for (const PreparedPage& p : held.pages)
                if (!sink(p))
                    return -1;
            return int(held.pages.size());
        };
        return s;
    }
    // Runs it once and keeps every page.
    PreparedReport collect() const
    {
        PreparedReport r = info.optionsOnly();
        if (run)
            run([&r](const PreparedPage& p) {
                r.pages.push_back(p);
                return true;
            });
        return r;
    }
};

} // namespace report
