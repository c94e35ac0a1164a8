#pragma once
// The report model: pages, bands and objects as typed views over the template
// DOM. Editing goes through here so the DOM stays the one source of truth.

#include "../fr3/fr3document.h"
#include "views.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace report {

enum class BandType {
    ReportTitle, ReportSummary, PageHeader, PageFooter, Header, Footer,
    MasterData, DetailData, Child, GroupHeader, GroupFooter, Unknown
};

BandType bandTypeOf(const QString& className);
QString classNameOf(BandType t);
bool isBandClass(const QString& className);   // every band class, also the ones we do not print

class ReportPage;

class Band : public Element {
public:
    Band(Fr3Node* node, ReportPage* page);
    ~Band() override;
    BandType type() const { return type_; }
    ReportPage* page() const { return page_; }
    const std::vector<std::unique_ptr<View>>& objects() const { return objects_; }

    double heightMm() const { return units::pxToMm(number(u"Height")); }
    double leftMm() const { return units::pxToMm(number(u"Left")); }
    double topPx() const { return number(u"Top"); }
    bool visible() const { return boolean(u"Visible"); }
    QString dataSetName() const;                 // DataSetName, else DataSet
    int rowCount() const { return integer(u"RowCount"); }
    int columns() const { return integer(u"Columns"); }
    double columnWidthMm() const { return units::pxToMm(number(u"ColumnWidth")); }
    double columnGapMm() const { return units::pxToMm(number(u"ColumnGap")); }
    bool startNewPage() const { return boolean(u"StartNewPage"); }
    QString filter() const { return attr(u"Filter"); }
    QString childName() const { return attr(u"Child"); }
    bool printIfDetailEmpty() const { return boolean(u"PrintIfDetailEmpty"); }
    bool reprintOnNewPage() const { return boolean(u"ReprintOnNewPage"); }
    bool printOnFirstPage() const { return boolean(u"PrintOnFirstPage"); }
    QString condition() const { return attr(u"Condition"); }   // group header: an expression
    bool keepTogether() const { return boolean(u"KeepTogether"); }

    View* addObject(ViewKind kind);              // unique name, DOM node appended
    bool removeObject(View* v);
    // Binds the band to a data link (DataSet and DataSetName), listing it in <Datasets>.
    void setDataSet(const QString& name);

private:
    friend class Report;
    BandType type_;
    ReportPage* page_;
    std::vector<std::unique_ptr<View>> objects_;
};

class ReportPage : public Element {
public:
    ReportPage(Fr3Node* node, Report* report);
    ~ReportPage() override;
    Report* report() const { return report_; }
    const std::vector<std::unique_ptr<Band>>& bands() const { return bands_; }
    // Objects placed on the page outside bands: printed on every page.
    const std::vector<std::unique_ptr<View>>& objects() const { return objects_; }

    double paperWidthMm() const { return number(u"PaperWidth"); }
    double paperHeightMm() const { return number(u"PaperHeight"); }
    double leftMarginMm() const { return number(u"LeftMargin"); }
    double rightMarginMm() const { return number(u"RightMargin"); }
    double topMarginMm() const { return number(u"TopMargin"); }
    double bottomMarginMm() const { return number(u"BottomMargin"); }
    bool landscape() const { return attr(u"Orientation") == QLatin1String("poLandscape"); }
    bool visible() const { return boolean(u"Visible"); }
    bool printIfEmpty() const { return boolean(u"PrintIfEmpty"); }
    int columns() const { return integer(u"Columns"); }
    double columnWidthMm() const { return number(u"ColumnWidth"); }
    std::vector<double> columnPositionsMm() const;  // ColumnPositions.Text, one mm value a line
    // The background picture (BackPicture.PropData, empty for none), laid over the whole paper.
    QString backPictureData() const { return attr(u"BackPicture.PropData"); }
    bool backPicturePrintable() const { return boolean(u"BackPicturePrintable"); }

    // The paper less the left and right margins: the width the layout gives every band.
    double printableWidthMm() const { return paperWidthMm() - leftMarginMm() - rightMarginMm(); }
    // A band without columns of its own stores that width; only bands that differ are written.
    void fitBandsToPrintableWidth();

    Band* addBand(BandType type);
    bool removeBand(Band* b);
    View* addObject(ViewKind kind);
    bool removeObject(View* v);

private:
    friend class Report;
    Report* report_;
    std::vector<std::unique_ptr<Band>> bands_;
    std::vector<std::unique_ptr<View>> objects_;
};

class Report : public Element {
public:
    Report();
    ~Report() override;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // A missing or malformed file leaves an empty report (no pages), logs, returns false.
    bool load(const QString& path);
    bool loadFromData(const QByteArray& bytes, const QString& origin = QString());
    // The same without the load-time notes in the error log (the designer
    // rebuilds the model from its own bytes after every edit).
    bool reloadFromData(const QByteArray& bytes, const QString& origin = QString());
    void clear();        // empty report, as before any load
    void createNew();    // one empty A4 page
    bool save(const QString& path, QString* error = nullptr) const { return doc_.save(path, error); }
    QByteArray toBytes() const { return doc_.toBytes(); }
    bool isEmpty() const { return doc_.isEmpty(); }
    Fr3Document& document() { return doc_; }
    const Fr3Document& document() const { return doc_; }

    const std::vector<std::unique_ptr<ReportPage>>& pages() const { return pages_; }

    // Report attributes with their defaults.
    QString printerName() const { return attr(u"PrintOptions.Printer"); }
    int copies() const { return std::max(1, integer(u"PrintOptions.Copies")); }
    bool collate() const { return boolean(u"PrintOptions.Collate"); }
    bool doublePass() const { return boolean(u"EngineOptions.DoublePass"); }
    bool printIfEmpty() const { return boolean(u"EngineOptions.PrintIfEmpty"); }
    QString scriptText() const { return attr(u"ScriptText.Text"); }
    // Event handlers anywhere in the template (they are kept but never run).
    bool hasScriptHandlers() const;
    // A dot-matrix report (DotMatrixReport, TfrxDMPPage pages): kept, never printed.
    bool isDotMatrix() const;
    // <Variables>: name -> expression text (categories, whose names start with a space, left out).
    QHash<QString, QString> variables() const;

    // Any object by Name, case-insensitive, across pages and bands.
    View* findObject(const QString& name) const;
    Element* findComponent(const QString& name) const;  // objects, bands and pages
    QString uniqueName(const QString& base) const;       // "Memo" -> "Memo3"
    // The memo text attribute this file uses ("Text" unless the file uses another).
    QString memoTextAttribute() const;

    ReportPage* addPage();
    bool removePage(ReportPage* p);
    // Adds <item DataSet=.. DataSetName=..> to <Datasets> when it is not there.
    void ensureDataset(const QString& name);

private:
    void build();
    Fr3Document doc_;
    Fr3Node placeholder_{QStringLiteral("TfrxReport")};
    bool quiet_ = false;
    std::vector<std::unique_ptr<ReportPage>> pages_;
};

// Wraps a DOM node as the typed view of its class.
std::unique_ptr<View> makeView(Fr3Node* node, Element* owner);

} // namespace report
