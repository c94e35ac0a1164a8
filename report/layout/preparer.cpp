/*
 * Turns a report template and its data into pages of items placed in millimetres. Both prepare()
 * overloads build a Pass, which walks the report pages, sorts their bands into data bands with
 * headers, groups and details, and prints those row by row. Control runs from run() through
 * runPage(), printGroup(), printRow() and printBand() down to placeView(), which appends one
 * finished item. The steps share the vertical position, the current row of each data source and
 * the stacks of open groups, so a row must be set before anything is evaluated on it. A group kept
 * together that runs out of room throws KeepRestart; its printGroup() then rolls the layout back
 * and repeats the group further on. A second pass is made when the template asks for it or prints
 * the page count, which is known only after the first.
 */
#include "preparer.h"

#include "report/barcode/barcode.h"
#include "report/fr3/delphipropdata.h"
#include "report/fr3/fr3log.h"
#include "richlayout.h"
#include "textlayout.h"
#include "totals.h"


#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace report {

namespace {

bool truthy(const QVariant& v) { return expr::toBool(v); }

// Memos with AllowHTMLTags print their text without the tags (styles inside a memo are not drawn).
QString stripHtmlTags(QString s)
{
    static const QRegularExpression br(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("</?(b|i|u|s|sub|sup|font|nowrap)(\\s[^>]*)?>"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Line breaks are replaced before the other tags go, and only the tags listed in the pattern
    // are removed: "a<br>b" becomes two lines, while "<x>" stays in the text as it is.
    s.replace(br, QStringLiteral("\n"));
    s.remove(tag);
    // The ampersand is decoded last. "&amp;lt;" thus ends as the visible text "&lt;"; decoded
    // first, it would turn into "&lt;" early and then into "<".
    s.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

PreparedFrame frameOf(const View& v)
{
    const FrFrame f = v.frame();
    PreparedFrame p;
    // Only the four lowest bits are kept, one for each side of the frame; anything above them in
    // the template's value is dropped.
    p.sides = f.sides & 15;
    p.widthMm = units::pxToMm(f.widthPx);
    // A fully transparent frame colour is taken as black, so a frame that has sides is still
    // visible.
    p.color = f.color.alpha() == 0 ? QColor(Qt::black) : f.color;
    p.style = f.penStyle();
    return p;
}

// What the layout reads of an object for every row, read from the template
// once a run: the attribute lookups cost more than the layout itself.
struct ViewPlan {
    bool visible = true;
    QString name;
    QRectF rectMm;
    QColor fill;
    PreparedFrame frame;
    bool printable = true;
    QString dataField, dataSet;
    // memo
    bool clipped = true, allowExpressions = true, html = false, hideZeros = false;
    expr::DisplayKind displayKind = expr::DisplayKind::Text;
    QString displayFormat, decimalSeparator, thousandSeparator;
    QString text;
    expr::TextTemplate textTemplate;
    std::vector<Highlight> highlights;
    FrFont font;
    QFont qfont;                 // of font, without a highlight's style
    int rotation = 0;
    double gapX = 0, gapY = 0, spacing = 0;
    int hAlign = 0, vAlign = 0;
    bool wordWrap = true, autoWidth = false;
    QString stretchMode;
    // The last text laid out with the template's font: labels repeat values.
    bool haveLast = false;
    // The cache holds one text only, and only when it was laid out with the template's own font
    // and a fixed width. Each row gives an object a box of the same size, so an equal text needs
    // no new layout; see layoutMemo().
    QString lastText;
    PreparedText lastLaidOut;
    double lastHeight = 0;
    std::shared_ptr<RichPlan> rich;
    // barcode
    QString barType, expression, staticText;
    bool calcCheckSum = false;
    BarcodeOptions barcode;
    // picture
    bool keepAspect = true, stretched = true, center = false, embedded = false;
    // line
    QPointF lineFrom, lineVector;
    bool diagonal = false;
    // shape
    PreparedShapeKind shape = PreparedShapeKind::Rectangle;
    double curve = 0;
    // check box
    bool checked = false;
    // A negative uncheckStyle means that an unchecked box gets no mark; from 0 up it is the mark
    // drawn in place of the check.
    int checkStyle = 0, uncheckStyle = -1;
    QColor checkColor;
};

// The same of a band.
struct BandPlan {
    bool visible = true;
    BandType type = BandType::Unknown;
    double heightMm = 0, leftMm = 0, columnWidthMm = 0, columnGapMm = 0;
    bool stretched = false;      // Stretched, with an object that follows its text
    QString child;               // lower case
    int columns = 0, rowCount = 0;
    QString dataSet, filter;
    QString outlineText;         // an expression; empty: no outline entry
    bool startNewPage = false, printIfDetailEmpty = false, reprintOnNewPage = false;
    QString condition;           // group header: an expression; empty: one group
    bool keepTogether = false;
};

// A group header over a data band's rows, outermost first, and the footer that closes it.
struct GroupLevel {
    const Band* header = nullptr;
    const Band* footer = nullptr;
};

// One data band with what prints around its rows. Details nest in the same type, so printGroup()
// calls itself for them with the master standing on its current row. The band pointers belong to
// the report, which has to outlive the pass.
struct DataGroup {
    const Band* data = nullptr;
    const Band* header = nullptr;
    const Band* footer = nullptr;
    std::vector<GroupLevel> groups;
    std::vector<DataGroup> details;
};

// The groups of one run of a data band: how many are open and the values
// their conditions had when they opened.
struct GroupRun {
    const DataGroup* data = nullptr;
    const IDataSource* src = nullptr;
    // The open groups are the levels 0 to open - 1, so a group cannot stay open once the one
    // around it has closed. Entries of values from open on are left over from groups already
    // closed and are not compared.
    size_t open = 0;
    std::vector<QVariant> values;
    std::vector<bool> outlined;   // an open group's outline entry holds what prints inside it
    int lastRow = -1;             // the row printed last: a group's footer prints on its last row
};

// Thrown when a group kept together does not fit where it began: it is laid
// out again from its header in the next column or page.
struct KeepRestart {
    size_t keep;                  // index into the open keeps
};

// One run over the whole report, good for a single call of run(). It keeps references to the
// report and the options, and the callbacks put into ctx_ capture this, so a copied or moved Pass
// would still call back into the old object. All positions are millimetres from the top left
// corner of the paper.
class Pass {
public:
    // sink: finished pages go there as soon as nothing can drop them any more;
    // without one every page stays in the result.
    Pass(const Report& r, const PrepareOptions& o, int totalPages, QStringList* warnings, bool quiet = false,
         const PageSink* sink = nullptr)
        : rep_(r), opt_(o), warnings_(warnings), pageSink_(sink)
    {
        quiet_ = quiet || o.quiet;
        ctx_.source = [this](const QString& name) { return source(name); };
        // A source that was not moved yet stands on row 0, so fields read outside a data band, in
        // a title for example, come from the first row.
        ctx_.currentRow = [this](const IDataSource* s) { return rows_.value(s, 0); };
        ctx_.functions = o.functions;
        ctx_.variables = r.variables();
        ctx_.totalPages = totalPages;
        // The time is taken once for the pass: a report that runs for a while prints the same time
        // on its first and its last page.
        ctx_.now = o.now.isValid() ? o.now : QDateTime::currentDateTime();
        ctx_.warn = [this](const QString& w) { warn(w); };
        ctx_.aggregate = [this](const std::shared_ptr<const expr::AggregateCall>& c, QVariant* v) { return aggregateValue(c, v); };
    }

    // Moves the result out when done, so it can be called only once. With a sink the pages already
    // handed over are no longer in the result.
    PreparedReport run();
    // Pages handed to the sink; -1 when the sink stopped the run.
    int handedOver() const { return stopped_ ? -1 : int(flushed_); }

private:
    void flush();
    const IDataSource* source(const QString& name) const { return opt_.source && !name.isEmpty() ? opt_.source(name) : nullptr; }
    // Each message is reported once in a pass, however many rows cause it. The text itself is the
    // key, so messages must not contain row values that change unless one line for each value is
    // wanted.
    void warn(const QString& w)
    {
        if (warned_.contains(w))
            return;
        warned_.insert(w);
        if (quiet_)
            return;
        if (warnings_)
            warnings_->push_back(w);
        logError(w);
    }
    QVariant eval(const QString& text);
    QVariant fieldValue(const QString& dataSet, const QString& field);
    QByteArray blobValue(const QString& dataSet, const QString& field);

    // Page flow
    void runPage(const ReportPage& p, int index);
    void newPage();
    void finishPage();
    // Two cases answer yes whatever the height. While a page is being begun, a title or header
    // that asked for a break would begin page after page without end. At the top of a column, a
    // band taller than the column would find no more room in the next one either, so it prints
    // there and runs over.
    bool fits(double h) const { return inNewPage_ || y_ <= colTop_ + 1e-9 || y_ + h <= bottom_ + ReportPreparer::kFitToleranceMm; }
    void breakColumnOrPage();
    double columnX() const;
    // Where a band's outline entry went (list null: it made none).
    struct OutlineRef {
        // A list and an index, not a pointer to the entry, since later entries of the same list
        // may move its elements in memory.
        std::vector<PreparedOutlineItem>* list = nullptr;
        size_t index = 0;
    };
    // outline false: no outline entry (a group header printed again on a new page).
    OutlineRef printBand(const Band* b, int depth = 0, bool outline = true);
    // yMm: the band's top on the current page.
    OutlineRef addOutline(const BandPlan& bp, double yMm);
    bool stretches(const Band* b) const;
    double buildStretched(const Band* b, double x, std::vector<PreparedItem>& items);
    OutlineRef printDataRow(const Band* b);
    void printGroup(const DataGroup& g);
    void printRow(const DataGroup& g);

    // Groups: a header opens a group before its first row, the footer closes it after its last.
    void attachGroupFooter(const Band* footer, DataGroup* last, DataGroup* master);
    void noteOwners(const std::vector<DataGroup>& masters, const std::vector<const Band*>& bands);
    void setRow(const IDataSource* src, int row);
    QVariant groupValue(const Band* header);
    void openGroups(GroupRun& run, size_t k, int line);
    void openGroup(GroupRun& run, size_t level, const QVariant& value, size_t k, int line);
    void closeGroups(GroupRun& run, size_t downTo);
    // What a group kept together comes back to when it has to begin again.
    struct LayoutMark {
        // The number of pages and of items tells how much to cut off again. Page numbers are not
        // saved: newPage() switches the open keeps off, so a rollback does not reach across a
        // page.
        size_t page = 0, items = 0, outlineSize = 0, keeps = 0;
        double y = 0, rowY = 0;
        int pageCol = 0, bandCol = 0, rowsOnPage = 0, contentOnPage = 0, totalRows = 0, line = 0;
        QHash<const IDataSource*, int> rows;
        Totals::Cursors cursors;
        std::vector<const Band*> activeHeaders;
        std::vector<std::vector<PreparedOutlineItem>*> outlineLevels;
        Totals::Mark totals;
    };
    LayoutMark markLayout() const;
    void rollBackLayout(const LayoutMark& m);
    struct Keep {
        const GroupRun* owner = nullptr;   // the run whose group it keeps
        // A copy of the run from before the group opened, so its open count equals level.
        // Restoring it makes openGroups() open the group, and those inside it, once more.
        GroupRun run;                      // as it stood before the group opened
        size_t level = 0, firstRow = 0;
        int line = 0;
        bool atTop = false;                // began at the top of a column: nothing to gain by beginning again
        bool off = false;                  // the group went on over a new page all the same
        LayoutMark mark;
    };
    std::vector<Keep> keeps_;              // open groups kept together, outermost first

    // Totals
    bool aggregateValue(const std::shared_ptr<const expr::AggregateCall>& call, QVariant* value);
    const Band* totalsBand(const expr::AggregateCall& call);
    Totals totals_;
    Totals::Cursors cursors_;              // the rows the data bands being printed stand on
    const Band* evalBand_ = nullptr;       // the band whose objects are being laid out
    // Set while page furniture prints (title, headers, footer), and passed on to the totals so
    // that they can tell such bands from those that print in the flow of the rows.
    bool pageFlow_ = false;                // a page is being finished or begun
    int contentOnPage_ = 0;                // rows and group bands on the page
    QHash<QString, const Band*> bandsByName_;   // every band of the report, lower-case name
    QHash<const Band*, const Band*> ownerOf_;   // a header's, footer's or group band's data band; a child's parent band
    const Band* pageData_ = nullptr;       // the page's first data band: what its page footer totals
    bool hasDetailRows(const DataGroup& g);
    std::vector<int> collectRows(const Band* b, const IDataSource** src);
    void placeBand(const Band* b, double x, double y);

    // Objects
    ViewPlan& plan(const View& v);
    const BandPlan& plan(const Band* b);
    void placeView(const View& v, QPointF origin);
    void placeBackPicture();
    QString memoText(const ViewPlan& m);
    const Highlight* pickHighlight(const ViewPlan& m);
    // Set by placeView() just before layoutMemo() and put back to -1 right after: the font style
    // of a highlight, or -1 for the template's.
    int styleOverride_ = -1;
    // The value memoText() formatted last. pickHighlight() reads it, so the two have to run in
    // this order for the same memo.
    QVariant lastValue_;
    void layoutMemo(PreparedItem& it, ViewPlan& v, const QString& text);
    void prepareBarcode(PreparedItem& it, const ViewPlan& b);

    const Report& rep_;
    const PrepareOptions& opt_;
    QStringList* warnings_;
    const PageSink* pageSink_ = nullptr;
    size_t flushed_ = 0;           // pages already handed to the sink (gone from out_.pages)
    bool stopped_ = false;
    bool anyDataInReport_ = false; // some visible page has a visible data band
    bool inReportPage_ = false;
    bool pageHasData_ = false;     // of the report page being run
    size_t pageFirst_ = 0;         // its first page, counted from the report's start
    int rowsBeforePage_ = 0;
    PreparedReport out_;
    expr::EvalContext ctx_;
    QHash<QString, expr::Expression> cache_;
    QHash<const IDataSource*, int> rows_;
    struct Graphic { QString className; QImage image; };
    // The picture an object or a page embeds, decoded once for the run.
    Graphic embeddedPicture(const Element* owner, const QString& propData);
    QHash<const Element*, Graphic> pictures_;
    QSet<QString> warned_;
    // References to the plans are held across calls that add more plans. std::unordered_map keeps
    // its elements in place as it grows, so they stay valid; a container that moves its elements
    // would break printBand() and printGroup(), among others.
    std::unordered_map<const View*, ViewPlan> viewPlans_;
    std::unordered_map<const Band*, BandPlan> bandPlans_;

    const ReportPage* page_ = nullptr;
    int pageIndex_ = 0;
    // Where outline entries go: the report's outline, then the children of the
    // master rows being printed.
    std::vector<std::vector<PreparedOutlineItem>*> outlineLevels_;
    QSizeF paperMm_;
    bool landscape_ = false;
    int pageColumns_ = 0;
    double pageColumnWidthMm_ = 0;
    std::vector<double> columnPositions_;
    const Band* title_ = nullptr;
    const Band* summary_ = nullptr;
    const Band* pageHeader_ = nullptr;
    const Band* pageFooter_ = nullptr;
    QHash<QString, const Band*> children_;
    // Headers to print again at the top of a new page, outermost first. Opening pushes and closing
    // pops, so the order of the two has to stay nested.
    std::vector<const Band*> activeHeaders_;
    double left_ = 0, top_ = 0, width_ = 0, contentBottom_ = 0;
    // y_ is where the next band goes, bottom_ where the space for bands ends, colTop_ where the
    // columns of this page begin below its headers, and rowY_ the top of the label row being
    // filled.
    double y_ = 0, bottom_ = 0, colTop_ = 0, rowY_ = 0;
    int pageCol_ = 0, bandCol_ = 0, rowsOnPage_ = 0, pagesOfPage_ = 0;
    int pageNo_ = 0;
    int totalRows_ = 0;
    bool quiet_ = false;
    bool inNewPage_ = false;
    std::vector<PreparedItem>* sink_ = nullptr;   // set while a stretched band is laid out
    // Filled in step with the items in sink_: entry i is the object that made item i, and its text
    // height stands at i in sinkTextHeights_. Objects that are not drawn add to none of the three.
    std::vector<const View*> sinkViews_;
    std::vector<double> sinkTextHeights_;
    double lastTextHeight_ = 0;
    bool havePage_ = false;
};

QVariant Pass::eval(const QString& text)
{
    // Parsed once for each text and then evaluated for every row. An expression that does not
    // parse is kept too, so it is not parsed again, and gives an invalid value.
    auto it = cache_.find(text);
    if (it == cache_.end())
        it = cache_.insert(text, expr::Expression::parse(text));
    if (!it->isValid()) {
        warn(QStringLiteral("expression \"%1\" does not parse: %2").arg(text, it->error()));
        return QVariant();
    }
    return it->evaluate(ctx_);
}

QVariant Pass::fieldValue(const QString& dataSet, const QString& field)
{
    return expr::fieldValue(ctx_, dataSet, field);
}

QByteArray Pass::blobValue(const QString& dataSet, const QString& field)
{
    const IDataSource* s = source(dataSet);
    const int f = s ? s->fieldIndex(field) : -1;
    if (f < 0) {
        warn(QStringLiteral("unknown field %1.\"%2\"").arg(dataSet, field));
        return QByteArray();
    }
    const QVariant v = s->value(rows_.value(s, 0), f);
    // Only a value that is a byte array counts as a picture. Other types, a null value among them,
    // give an empty array, which placeView() takes as no picture, without a warning.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

PreparedReport printOptionsOf(const Report& rep)
{
    PreparedReport out;
    out.printerName = rep.printerName();
    out.copies = rep.copies();
    out.collate = rep.collate();
    out.pageNumbers = rep.attr(u"PrintOptions.PageNumbers").trimmed();
    const QString pp = rep.attr(u"PrintOptions.PrintPages");
    out.printPages = pp == QLatin1String("ppOdd") ? 1 : pp == QLatin1String("ppEven") ? 2 : 0;
    out.reverse = rep.boolean(u"PrintOptions.Reverse");
    if (!rep.pages().empty()) {
        // The duplex setting is read from the first page of the template and holds for the whole
        // result.
        const QString d = rep.pages()[0]->attr(u"Duplex");
        out.duplex = d == QLatin1String("dmVertical") ? 1 : d == QLatin1String("dmHorizontal") ? 2 : 0;
    }
    PreviewOptions& pv = out.preview;
    pv.buttons = quint32(std::max(0, rep.integer(u"PreviewOptions.Buttons")));
    // Written by every designer; a template from elsewhere without it keeps the fitted page.
    if (rep.has(u"PreviewOptions.Zoom"))
        pv.zoom = std::max(0.0, rep.number(u"PreviewOptions.Zoom"));
    const QString mode = rep.attr(u"PreviewOptions.ZoomMode");
    pv.zoomMode = mode == QLatin1String("zmWholePage") ? PreviewOptions::ZoomMode::WholePage
                : mode == QLatin1String("zmPageWidth") ? PreviewOptions::ZoomMode::PageWidth
                : mode == QLatin1String("zmManyPages") ? PreviewOptions::ZoomMode::ManyPages
                                                       : PreviewOptions::ZoomMode::Default;
    pv.maximized = rep.boolean(u"PreviewOptions.Maximized");
    pv.outlineVisible = rep.boolean(u"PreviewOptions.OutlineVisible");
    pv.outlineExpand = rep.boolean(u"PreviewOptions.OutlineExpand");
    pv.outlineWidth = rep.integer(u"PreviewOptions.OutlineWidth");
    return out;
}

// Drops the entries of pages from `first` on (pages left out after all).
void dropOutlineFrom(std::vector<PreparedOutlineItem>& list, int first)
{
    // An entry goes together with its children. With first 3, an entry on page 2 stays, but the
    // recursion still removes its children on page 3, as a master row's details may run on to the
    // next page.
    list.erase(std::remove_if(list.begin(), list.end(), [first](const PreparedOutlineItem& e) { return e.page >= first; }),
               list.end());
    for (PreparedOutlineItem& e : list)
        dropOutlineFrom(e.children, first);
}

PreparedReport Pass::run()
{
    out_ = printOptionsOf(rep_);
    if (rep_.isDotMatrix())
        warn(QStringLiteral("dot-matrix report: its pages (TfrxDMPPage) and objects (TfrxDMPMemoView ...) are kept but not printed"));
    // A hidden data band still runs through its rows: its groups, header and footer print.
    auto hasData = [](const ReportPage& p) {
        return std::any_of(p.bands().begin(), p.bands().end(),
                           [](const auto& b) { return b->type() == BandType::MasterData; });
    };
    for (const auto& p : rep_.pages()) {
        // Band names are compared without case. When a name occurs twice, the first band in page
        // order keeps it, so a total that names its band finds that one.
        for (const auto& b : p->bands())
            if (!bandsByName_.contains(b->name().toLower()))
                bandsByName_.insert(b->name().toLower(), b.get());
        anyDataInReport_ = anyDataInReport_ || (p->visible() && hasData(*p));
        // The key is the page's index in the template, with hidden pages counted, so
        // out_.pageGeometry runs parallel to rep_.pages(). runPage() relies on that when it looks
        // its geometry up.
        const int i = int(out_.pageGeometry.size());
        const auto set = opt_.pageSetup.find(i);
        // A changed page setup without a positive paper size is not used; the page falls back to
        // the size and margins of the template.
        const bool usable = set != opt_.pageSetup.end() && set->second.paperMm.width() > 0 && set->second.paperMm.height() > 0;
        out_.pageGeometry.push_back(usable ? set->second : ReportPreparer::geometryOf(*p));
    }
    // The bottom of the stack is the report's own outline. Further levels point at the children of
    // an entry, and stay valid because new entries go only into the innermost list: an outer list
    // does not grow while one of its entries is open.
    outlineLevels_ = {&out_.outline};
    for (size_t i = 0; i < rep_.pages().size(); ++i) {
        const ReportPage& p = *rep_.pages()[i];
        if (!p.visible() || stopped_)
            continue;
        // Counted from the start of the report, with the pages already handed over. To index
        // out_.pages, flushed_ has to be subtracted again.
        pageFirst_ = flushed_ + out_.pages.size();
        const int pageNoBefore = pageNo_;
        rowsBeforePage_ = totalRows_;
        pageHasData_ = hasData(p);
        inReportPage_ = true;
        runPage(p, int(i));
        inReportPage_ = false;
        // A page with a master band that printed no row is taken back: its pages, its outline
        // entries and its page numbers. If two pages were numbered 4 and 5, the next report page
        // starts at 4 again.
        if (pageHasData_ && totalRows_ == rowsBeforePage_ && !p.printIfEmpty()) {
            // Nothing of this page was handed over: flush() holds such pages back.
            out_.pages.erase(out_.pages.begin() + qsizetype(pageFirst_ - flushed_), out_.pages.end());
            dropOutlineFrom(out_.outline, int(pageFirst_));
            pageNo_ = pageNoBefore;
        }
        flush();
    }
    // When no data band of a visible page gave a row, the whole result is emptied, pages without
    // data bands included. flush() has held everything back until here, so nothing can have
    // reached the sink.
    if (anyDataInReport_ && totalRows_ == 0 && !rep_.printIfEmpty()) {
        out_.pages.clear();
        out_.outline.clear();
    }
    flush();
    return std::move(out_);
}

// Hands the finished pages to the sink, except those that may still be dropped:
// all of them while the report may yet come out empty, and the pages of a
// report page whose data band has printed no row so far.
void Pass::flush()
{
    if (!pageSink_ || stopped_)
        return;
    if (anyDataInReport_ && totalRows_ == 0 && !rep_.printIfEmpty())
        return;
    // The page being filled is left out, since bands and its footer are still to come. With 4
    // pages handed over, 3 in the list and the last still open, end is 6: two pages go out, one
    // stays, and flushed_ becomes 6.
    size_t end = flushed_ + out_.pages.size() - (havePage_ ? 1 : 0);
    // inReportPage_ is tested first because page_ points to the page being run only while it is
    // set. Taking the smaller end lets the pages of earlier report pages go all the same.
    if (inReportPage_ && pageHasData_ && totalRows_ == rowsBeforePage_ && !page_->printIfEmpty())
        end = std::min(end, pageFirst_);
    if (end <= flushed_)
        return;
    const size_t n = end - flushed_;
    // A sink that returns false stops the loop, and stopped_ keeps printGroup() and run() from
    // going on. flushed_ still moves by the whole batch; handedOver() then answers -1, not a
    // count.
    for (size_t i = 0; i < n && !stopped_; ++i)
        stopped_ = !(*pageSink_)(out_.pages[i]);
    out_.pages.erase(out_.pages.begin(), out_.pages.begin() + qsizetype(n));
    flushed_ = end;
}

// Lays out one page of the template, as many sheets as its data needs. Bands are first put in
// order and tied to their data bands, then the owners for the totals are noted, and only then is
// the first sheet begun, because its title and headers may already ask for totals.
void Pass::runPage(const ReportPage& p, int index)
{
    page_ = &p;
    pageIndex_ = index;
    const PageGeometry& g = out_.pageGeometry[size_t(index)];
    paperMm_ = g.paperMm;
    landscape_ = g.landscape;
    pageColumns_ = p.columns();
    pageColumnWidthMm_ = p.columnWidthMm();
    columnPositions_ = pageColumns_ > 1 ? p.columnPositionsMm() : std::vector<double>();
    left_ = g.marginsMm.left();
    top_ = g.marginsMm.top();
    // The printable width and the bottom edge come from the geometry in use, which may differ from
    // the template's when the caller gave another paper.
    width_ = g.paperMm.width() - g.marginsMm.left() - g.marginsMm.right();
    contentBottom_ = g.paperMm.height() - g.marginsMm.bottom();
    title_ = summary_ = pageHeader_ = pageFooter_ = nullptr;
    children_.clear();
    activeHeaders_.clear();
    pagesOfPage_ = 0;
    havePage_ = false;

    // Bands in designer order; headers attach to the data band below, footers to the one above.
    std::vector<const Band*> sorted;
    for (const auto& b : p.bands())
        sorted.push_back(b.get());
    // The sort is stable, so bands with the same top keep the order they have in the template.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Band* a, const Band* b) { return a->topPx() < b->topPx(); });
    std::vector<DataGroup> masters;
    const Band* pendingHeader = nullptr;
    std::vector<GroupLevel> pendingGroups;
    DataGroup* last = nullptr;
    // last points into this vector, or into the details of its last element. With room for every
    // band reserved, no push_back moves the elements; without it the pointer would dangle and a
    // footer would be written into freed memory.
    masters.reserve(sorted.size());
    for (const Band* b : sorted) {
        switch (b->type()) {
        case BandType::GroupHeader: pendingGroups.push_back({b, nullptr}); break;
        case BandType::GroupFooter: attachGroupFooter(b, last, masters.empty() ? nullptr : &masters.back()); break;
        case BandType::ReportTitle: if (!title_) title_ = b; break;
        case BandType::ReportSummary: if (!summary_) summary_ = b; break;
        case BandType::PageHeader: if (!pageHeader_) pageHeader_ = b; break;
        case BandType::PageFooter: if (!pageFooter_) pageFooter_ = b; break;
        // Only the header nearest above a data band counts: a second one before the band replaces
        // the first.
        case BandType::Header: pendingHeader = b; break;
        case BandType::Child: children_.insert(b->name().toLower(), b); break;
        case BandType::MasterData:
            masters.push_back({b, pendingHeader, nullptr, std::move(pendingGroups), {}});
            masters.back().details.reserve(sorted.size());
            pendingHeader = nullptr;
            // The vector was moved from above. clear() puts it into a known empty state before the
            // next group headers are collected.
            pendingGroups.clear();
            last = &masters.back();
            break;
        case BandType::DetailData:
            // A detail band with no master above it runs as a master itself, so its rows still
            // print. Later detail bands then hang below it.
            if (masters.empty()) {
                masters.push_back({b, pendingHeader, nullptr, std::move(pendingGroups), {}});
                last = &masters.back();
            } else {
                masters.back().details.push_back({b, pendingHeader, nullptr, std::move(pendingGroups), {}});
                last = &masters.back().details.back();
            }
            pendingHeader = nullptr;
            pendingGroups.clear();
            break;
        case BandType::Footer:
            // The first footer after a data band is the one that prints; further ones for the same
            // band are passed over.
            if (last && !last->footer) last->footer = b;
            break;
        case BandType::Unknown:
            warn(QStringLiteral("band class %1 is not printed").arg(b->className()));
            break;
        }
    }
    for (const GroupLevel& l : pendingGroups)
        warn(QStringLiteral("group header %1 has no data band below it: not printed").arg(l.header->name()));
    noteOwners(masters, sorted);

    newPage();
    for (const DataGroup& g : masters)
        if (!stopped_)
            printGroup(g);
    // The summary follows the last data band in the normal flow, so it can begin a new sheet.
    // finishPage() comes after it, to put the footer on whichever sheet it ended on.
    if (summary_)
        printBand(summary_);
    finishPage();
}

// Ends the sheet in work and begins the next. The order matters: the footer goes on while the old
// sheet is still the last one, flush() may then hand that sheet over, and only after that is the
// new one added. Restoring pageFlow_ to its former value, not to false, lets a break inside other
// page work keep its state.
void Pass::newPage()
{
    const bool flow = pageFlow_;
    pageFlow_ = true;
    // A group kept together that goes on over a new page all the same stays where it is.
    for (Keep& k : keeps_)
        k.off = true;
    finishPage();
    flush();
    inNewPage_ = true;
    contentOnPage_ = 0;
    PreparedPage pg;
    pg.sizeMm = paperMm_;
    pg.landscape = landscape_;
    pg.sourcePage = pageIndex_;
    out_.pages.push_back(std::move(pg));
    havePage_ = true;
    ++pageNo_;
    ++pagesOfPage_;
    ctx_.page = pageNo_;
    y_ = top_;
    colTop_ = top_;
    // The footer's height is taken off beforehand, so bands stop above it. For a bottom edge at
    // 287 mm and a footer of 10 mm, bottom_ is 277. A hidden footer takes no room.
    bottom_ = contentBottom_ - (pageFooter_ && plan(pageFooter_).visible ? plan(pageFooter_).heightMm : 0);
    pageCol_ = bandCol_ = rowsOnPage_ = 0;
    // The background comes first, then the page's own objects, then the bands, so each is drawn
    // over the one before it.
    placeBackPicture();
    for (const auto& v : page_->objects())
        placeView(*v, QPointF(left_, top_));
    // The title prints on the first sheet only and above the page header. It uses the same y_, so
    // the header begins below it.
    if (pagesOfPage_ == 1 && title_)
        printBand(title_);
    if (pageHeader_ && (pagesOfPage_ > 1 || pageHeader_->printOnFirstPage()))
        printBand(pageHeader_);
    // A group header printed again makes no second outline entry: its group is already listed
    // where it began.
    for (const Band* h : activeHeaders_)
        printBand(h, 0, h->type() != BandType::GroupHeader);
    // Taken after title and headers are placed, so further columns begin below them. From here on
    // fits() may refuse a band again.
    colTop_ = y_;
    inNewPage_ = false;
    pageFlow_ = flow;
}

// Prints the footer at its fixed place above the bottom margin. It goes through placeBand() and
// not printBand(), so it neither asks for room nor moves y_. havePage_ makes a second call for the
// same sheet do nothing.
void Pass::finishPage()
{
    if (!havePage_)
        return;
    havePage_ = false;
    if (pageFooter_ && plan(pageFooter_).visible) {
        const bool flow = pageFlow_;
        pageFlow_ = true;
        placeBand(pageFooter_, left_ + plan(pageFooter_).leftMm, contentBottom_ - plan(pageFooter_).heightMm);
        totals_.bandPrinted(pageFooter_, true);
        pageFlow_ = flow;
    }
}

void Pass::breakColumnOrPage()
{
    // A group kept together that began lower down begins again in the next column or page.
    for (size_t i = 0; i < keeps_.size(); ++i)
        if (!keeps_[i].atTop && !keeps_[i].off)
            throw KeepRestart{i};
    const int cols = pageColumns_;
    if (cols > 1 && pageCol_ + 1 < cols) {
        // The next column of the same sheet goes on below the headers. Only after the last column
        // is a new sheet begun.
        ++pageCol_;
        y_ = colTop_;
        bandCol_ = 0;
        return;
    }
    newPage();
}

double Pass::columnX() const
{
    if (pageColumns_ <= 1 || pageCol_ == 0)
        return left_;
    // Positions given by the template come first, then the column width, then an even share. With
    // 190 mm of printable width, 2 columns and neither of them set, the second column starts 95 mm
    // right of the margin.
    if (size_t(pageCol_) < columnPositions_.size())
        return left_ + columnPositions_[size_t(pageCol_)];
    double w = pageColumnWidthMm_;
    if (w <= 0)
        w = width_ / pageColumns_;
    return left_ + pageCol_ * w;
}

void Pass::placeBand(const Band* b, double x, double y)
{
    // evalBand_ tells aggregateValue() which band asks for a total. The outer value is put back,
    // so the setting does not outlast the band's objects.
    const Band* outer = evalBand_;
    evalBand_ = b;
    for (const auto& v : b->objects())
        placeView(*v, QPointF(x, y));
    evalBand_ = outer;
}

Pass::OutlineRef Pass::addOutline(const BandPlan& bp, double yMm)
{
    if (bp.outlineText.isEmpty())
        return {};
    const Band* outer = evalBand_;
    // Without a band, aggregateValue() declines the call. An outline text is evaluated before its
    // band's objects are placed.
    evalBand_ = nullptr;   // no totals in outline texts
    const QString text = expr::toText(eval(bp.outlineText)).trimmed();
    evalBand_ = outer;
    if (text.isEmpty())
        return {};
    std::vector<PreparedOutlineItem>* list = outlineLevels_.back();
    // The page is an index from 0 over the whole report: with 4 pages handed over and 1 in the
    // list, it is 4. y_ alone would not tell the page, and the position in out_.pages changes with
    // each flush.
    list->push_back({text, int(flushed_ + out_.pages.size()) - 1, yMm, {}});
    return {list, list->size() - 1};
}

// Prints a band at y_, then moves y_ down by its height and goes on with its child band. A hidden
// band returns at once, and so takes no room and does not print its child. Room is asked for once:
// after a break the band prints even if it is still too tall.
Pass::OutlineRef Pass::printBand(const Band* b, int depth, bool outline)
{
    if (!b)
        return {};
    const BandPlan& bp = plan(b);
    if (!bp.visible)
        return {};
    OutlineRef entry;
    const bool fullWidth = bp.type == BandType::PageHeader || bp.type == BandType::PageFooter
                        || bp.type == BandType::ReportTitle || bp.type == BandType::ReportSummary;
    // A function, not a value, since a break can change the column between the test for room and
    // the printing.
    auto bandX = [&] { return (fullWidth ? left_ : columnX()) + bp.leftMm; };
    double h = bp.heightMm;
    if (bp.stretched) {
        // Lay the band out first: its height depends on its text.
        std::vector<PreparedItem> items;
        h = buildStretched(b, bandX(), items);
        if (!fits(h)) {
            breakColumnOrPage();
            items.clear();
            h = buildStretched(b, bandX(), items);   // again: Page# and the column changed
        }
        if (outline)
            entry = addOutline(bp, y_);
        // The items were laid out with the band's top at 0. Both the rectangle and the line ends
        // are moved down, because a line is drawn from its end points.
        for (PreparedItem& it : items) {
            it.rectMm.translate(0, y_);
            it.lineFromMm += QPointF(0, y_);
            it.lineToMm += QPointF(0, y_);
            out_.pages.back().items.push_back(std::move(it));
        }
    } else {
        if (!fits(h))
            breakColumnOrPage();
        if (outline)
            entry = addOutline(bp, y_);
        placeBand(b, bandX(), y_);
    }
    // Reported after the band's objects are laid out, so the totals in the band itself are read
    // before it counts as printed.
    totals_.bandPrinted(b, pageFlow_);
    y_ += h;
    // The limit ends chains of children that lead back to themselves. Depth 0 is the band, so at
    // most eight children follow one another below it.
    if (!bp.child.isEmpty() && depth < 8) {
        if (const Band* c = children_.value(bp.child))
            printBand(c, depth + 1);
    }
    return entry;
}

bool Pass::stretches(const Band* b) const
{
    for (const auto& v : b->objects())
        if (v->kind() == ViewKind::Memo && v->attr(u"StretchMode") != QLatin1String("smDontStretch"))
            return true;
    return false;
}

// Lays the objects out in items with the band's top at 0 and returns the height the band needs.
// While sink_ is set, placeView() writes there and not to the page, so the caller may throw the
// items away and build them again after a break.
double Pass::buildStretched(const Band* b, double x, std::vector<PreparedItem>& items)
{
    sink_ = &items;
    sinkViews_.clear();
    sinkTextHeights_.clear();
    placeBand(b, x, 0);
    sink_ = nullptr;
    // Memos that follow their text (smActualHeight), and the objects below them moved by as much.
    struct Grow { double bottom0, delta; };
    std::vector<Grow> grows;
    std::vector<bool> moved(items.size(), false);
    for (size_t i = 0; i < items.size(); ++i) {
        const View* v = sinkViews_[i];
        if (v->kind() != ViewKind::Memo || plan(*v).stretchMode != QLatin1String("smActualHeight"))
            continue;
        const ViewPlan& m = plan(*v);
        PreparedItem& it = items[i];
        // Rotated text keeps the box of the template: its height here is not measured along the
        // height of the box.
        if (it.text.rotation != 0)
            continue;
        const double gapY = units::pxToMm(m.gapY);
        const double total = sinkTextHeights_[i];
        const double oldH = it.rectMm.height(), newH = total + 2 * gapY;
        // Lines were placed for the old height: move them to the top gap.
        const double oldY0 = m.vAlign == 2 ? (oldH - total) / 2 : m.vAlign == 1 ? oldH - gapY - total : gapY;
        // layoutText() has placed the lines for the old height. For a box of 5 mm, a text of 9 mm,
        // a gap of 0.5 mm and centred text, they start at (5 - 9) / 2 = -2; adding 0.5 + 2 puts
        // the first line at the gap of the new box, which is 10 mm high.
        for (PreparedTextLine& l : it.text.lines)
            l.baselineMm.ry() += gapY - oldY0;
        it.text.inside = false;   // moved after the test: clipped as drawn
        const double bottom0 = it.rectMm.bottom();
        it.rectMm.setHeight(newH);
        moved[i] = true;
        // Only growth is noted. A memo whose text is shorter than its box shrinks, but the objects
        // below it stay where they are.
        if (newH > oldH)
            grows.push_back({bottom0, newH - oldH});
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (moved[i])
            continue;
        double shift = 0;
        // An object moves when it begins at or below the former bottom of a memo that grew. The
        // largest growth counts, not the sum: below two memos side by side that grew by 4 and 7
        // mm, it moves by 7. The small tolerance takes in objects that touch the memo.
        for (const Grow& g : grows)
            if (items[i].rectMm.top() >= g.bottom0 - 1e-6)
                shift = std::max(shift, g.delta);
        items[i].rectMm.translate(0, shift);
        items[i].lineFromMm += QPointF(0, shift);
        items[i].lineToMm += QPointF(0, shift);
    }
    // The height of the template is the least the band gets. Lines are measured by their lower
    // end, as their rectangle may have a negative height.
    double h = plan(b).heightMm;
    for (const PreparedItem& it : items)
        h = std::max(h, it.kind == PreparedItem::Kind::Line ? std::max(it.lineFromMm.y(), it.lineToMm.y()) : it.rectMm.bottom());
    // smMaxHeight: down to the bottom of the stretched band.
    for (size_t i = 0; i < items.size(); ++i)
        if (plan(*sinkViews_[i]).stretchMode == QLatin1String("smMaxHeight"))
            items[i].rectMm.setBottom(h);
    return h;
}

Pass::OutlineRef Pass::printDataRow(const Band* b)
{
    const BandPlan& bp = plan(b);
    // Counted in rows on this sheet, so the first row after a break does not cause another one and
    // leave a blank sheet.
    if (bp.startNewPage && rowsOnPage_ > 0)
        newPage();
    const int cols = bp.columns;
    if (cols <= 1)
        return printBand(b);
    // Label sheet: cells across, then the next row down.
    const double h = bp.heightMm;
    // The first cell takes the room of the whole row and moves y_ below it; the other cells use
    // rowY_. With y_ at 50 and a height of 30, rowY_ is 50 and y_ 80. In the third of three cells
    // 60 mm wide with a gap of 3, x lies 126 mm further right, and bandCol_ returns to 0.
    if (bandCol_ == 0) {
        if (!fits(h))
            breakColumnOrPage();
        rowY_ = y_;
        y_ += h;
    }
    const OutlineRef entry = addOutline(bp, rowY_);   // the row the cell sits in
    placeBand(b, columnX() + bp.leftMm + bandCol_ * (bp.columnWidthMm + bp.columnGapMm), rowY_);
    totals_.bandPrinted(b, pageFlow_);
    bandCol_ = (bandCol_ + 1) % cols;
    return entry;
}

// Lists the rows of a band that pass its filter. An unknown data set gives none, while a band
// without a data set runs rowCount times. Detail bands are collected anew for each master row, so
// their filter can depend on the master's current row.
std::vector<int> Pass::collectRows(const Band* b, const IDataSource** srcOut)
{
    std::vector<int> out;
    const BandPlan& bp = plan(b);
    const QString& ds = bp.dataSet;
    const IDataSource* src = nullptr;
    int n = 0;
    if (!ds.isEmpty()) {
        src = source(ds);
        if (!src)
            warn(QStringLiteral("band %1: unknown data link \"%2\"").arg(b->name(), ds));
        n = src ? src->rowCount() : 0;
    } else {
        n = std::max(0, bp.rowCount);
    }
    *srcOut = src;
    const QString& filter = bp.filter;
    // The filter reads fields through rows_, so the source is moved to each row in turn. The
    // former row is put back, since a caller may be in the middle of the same source.
    const int saved = src ? rows_.value(src, 0) : 0;
    for (int i = 0; i < n; ++i) {
        if (src)
            rows_[src] = i;
        if (filter.isEmpty() || truthy(eval(filter)))
            out.push_back(i);
    }
    if (src)
        rows_[src] = saved;
    return out;
}

bool Pass::hasDetailRows(const DataGroup& g)
{
    for (const DataGroup& d : g.details) {
        const IDataSource* src = nullptr;
        if (!collectRows(d.data, &src).empty())
            return true;
    }
    return false;
}

// Prints the rows of a data band between its header and footer, and opens and closes the groups on
// the way. A band without rows prints neither header nor footer. The loop stands inside a for so
// that a group kept together can start again from its first row.
void Pass::printGroup(const DataGroup& g)
{
    const IDataSource* src = nullptr;
    const std::vector<int> rows = collectRows(g.data, &src);
    if (rows.empty())
        return;
    const BandPlan& bp = plan(g.data);
    if (bp.columns > 1 && (!g.details.empty() || !bp.child.isEmpty()))
        warn(QStringLiteral("band %1: detail and child bands of a band with columns are not printed").arg(g.data->name()));
    if (g.header) {
        printBand(g.header);
        // Pushed only after the header was printed. If printing it begins a new sheet, newPage()
        // does not know it yet, and it appears there once and not twice.
        if (plan(g.header).reprintOnNewPage)
            activeHeaders_.push_back(g.header);
    }
    const int savedLine = ctx_.line;
    // The topmost cursor belongs to the band being run; setRow() depends on this. Cursors below it
    // are those of the masters, so a total sees the whole chain of rows.
    if (src)
        cursors_.push_back({src, rows.front()});
    GroupRun run;
    run.data = &g;
    run.src = src;
    run.values.resize(g.groups.size());
    run.outlined.assign(g.groups.size(), false);
    int line = 0;
    const bool needDetail = !g.details.empty() && !bp.printIfDetailEmpty && bp.columns <= 1;
    size_t k = 0;
    for (;;) {
        try {
            for (; k < rows.size() && !stopped_; ++k) {
                // The row has to be set before the test for details, whose filters may read it,
                // and before the group conditions are evaluated.
                setRow(src, rows[k]);
                if (needDetail && !hasDetailRows(g))
                    continue;   // PrintIfDetailEmpty off: a master row without detail rows is left out
                if (!g.groups.empty())
                    openGroups(run, k, line);
                ctx_.line = ++line;
                printRow(g);
                run.lastRow = rows[k];
            }
            // Inside the try block, because the last group's footer may be what does not fit, and
            // then the group has to restart as well.
            closeGroups(run, 0);
            break;
        } catch (const KeepRestart& e) {
            // The throw may come from a detail band deep inside, or belong to a group further out.
            // Each run takes only its own restarts and passes the others up to the run that owns
            // them.
            if (keeps_[e.keep].owner != &run)
                throw;
            // The group did not fit below what was on the page: from its header again, further on.
            Keep keep = std::move(keeps_[e.keep]);
            // The keep was moved out of keeps_ beforehand, since the rollback removes it from
            // there.
            rollBackLayout(keep.mark);
            run.open = keep.run.open;
            run.values = keep.run.values;
            run.outlined = keep.run.outlined;
            run.lastRow = keep.run.lastRow;
            // This call does not throw again: the groups still open around this one were passed
            // over when the restart was chosen, so none of them can ask for one. In the new place
            // the group counts as begun at the top and is not moved a second time.
            breakColumnOrPage();
            k = keep.firstRow;
            line = keep.line;
        }
    }
    bandCol_ = 0;
    ctx_.line = savedLine;
    if (src)
        cursors_.pop_back();
    // Taken off before the footer prints: if the footer alone goes to a new sheet, the header is
    // not repeated above it.
    if (g.header && plan(g.header).reprintOnNewPage)
        activeHeaders_.pop_back();
    if (g.footer)
        printBand(g.footer);
}

// One row of a data band, printed or (the band hidden) only counted, and its detail rows.
void Pass::printRow(const DataGroup& g)
{
    const BandPlan& bp = plan(g.data);
    // The totals hear of the row before the band is laid out, so that its own objects can include
    // it, and also for a hidden band, whose rows count in its footers. The cursors let the totals
    // return to the row later.
    totals_.rowStarted(g.data, bp.visible, cursors_);
    OutlineRef entry;
    if (bp.visible) {
        entry = printDataRow(g.data);
        ++rowsOnPage_;
        ++contentOnPage_;
    }
    totals_.rowDone();
    // Counts hidden rows and detail rows too. run() and flush() take a page for empty by this
    // number, not by what was drawn.
    ++totalRows_;
    if (bp.columns <= 1 && !g.details.empty()) {
        // The detail rows' entries sit under their master row's.
        const bool nest = entry.list != nullptr;
        // The level is pushed only when the band made an entry; otherwise the details' entries go
        // into the list around it. The pop depends on the same flag, which keeps the stack in
        // balance.
        if (nest)
            outlineLevels_.push_back(&(*entry.list)[entry.index].children);
        for (const DataGroup& d : g.details)
            printGroup(d);
        if (nest)
            outlineLevels_.pop_back();
    }
}

void Pass::setRow(const IDataSource* src, int row)
{
    if (!src)
        return;
    rows_[src] = row;
    cursors_.back().second = row;
}

QVariant Pass::groupValue(const Band* header)
{
    const QString& c = plan(header).condition;
    return c.isEmpty() ? QVariant() : eval(c);
}

// Before a row: the groups whose condition changed close (inner ones first),
// and every group not open yet opens on this row.
void Pass::openGroups(GroupRun& run, size_t k, int line)
{
    // All conditions are evaluated on the new row first, because closeGroups() goes back to the
    // previous row for the footers. For groups region and city, a new city closes level 1 only; a
    // new region closes both, even when the city has the same value.
    const size_t n = run.data->groups.size();
    QVarLengthArray<QVariant, 4> now;
    for (const GroupLevel& l : run.data->groups)
        now.push_back(groupValue(l.header));
    size_t changed = run.open;
    for (size_t i = 0; i < run.open; ++i)
        if (!expr::sameValue(now[qsizetype(i)], run.values[i])) {
            changed = i;
            break;
        }
    closeGroups(run, changed);
    for (size_t i = run.open; i < n; ++i)
        openGroup(run, i, now[qsizetype(i)], k, line);
}

void Pass::openGroup(GroupRun& run, size_t level, const QVariant& value, size_t k, int line)
{
    const Band* h = run.data->groups[level].header;
    const BandPlan& hp = plan(h);
    bandCol_ = 0;   // a label row begun stays as it is; the group begins below it
    // Group bands count here as well as rows, so a group that is first on its sheet does not leave
    // an empty sheet before it.
    if (hp.startNewPage && contentOnPage_ > 0)
        newPage();
    if (hp.keepTogether) {
        Keep keep;
        keep.owner = &run;
        // The copy is made after a page wanted by the group itself has begun and before its header
        // prints, so a restart repeats the header but not that page break.
        keep.run = run;
        keep.level = level;
        keep.firstRow = k;
        keep.line = line;
        keep.atTop = inNewPage_ || y_ <= colTop_ + 1e-9;
        keep.mark = markLayout();
        keeps_.push_back(std::move(keep));
    }
    const OutlineRef entry = printBand(h);
    if (hp.visible)
        ++contentOnPage_;
    // As in printGroup(), pushed after printing, so a break caused by this header does not print
    // it twice.
    if (hp.reprintOnNewPage)
        activeHeaders_.push_back(h);
    run.values[level] = value;
    run.open = level + 1;
    if (entry.list) {
        outlineLevels_.push_back(&(*entry.list)[entry.index].children);
        run.outlined[level] = true;
    }
}

// Closes the open groups from the innermost down to `downTo`; their footers
// print on the last row of the group.
void Pass::closeGroups(GroupRun& run, size_t downTo)
{
    if (run.open <= downTo)
        return;
    const int current = run.src ? rows_.value(run.src, 0) : 0;
    // Footers are printed on the last row of the group, but the conditions have already been read
    // on the next one. The new row is put back at the end, so that the groups opening now start on
    // it.
    if (run.lastRow >= 0)
        setRow(run.src, run.lastRow);
    while (run.open > downTo) {
        const size_t i = run.open - 1;
        const GroupLevel& l = run.data->groups[i];
        bandCol_ = 0;
        if (l.footer) {
            // The header is still in activeHeaders_ here, so a footer that goes to a new sheet has
            // its group's header above it. It is removed just below.
            printBand(l.footer);
            if (plan(l.footer).visible)
                ++contentOnPage_;
        }
        if (plan(l.header).reprintOnNewPage)
            activeHeaders_.pop_back();
        if (run.outlined[i]) {
            outlineLevels_.pop_back();
            run.outlined[i] = false;
        }
        // A closed group no longer needs its keep. Groups close from the inside out, so if this
        // one has a keep, it is the last in the list.
        if (!keeps_.empty() && keeps_.back().owner == &run && keeps_.back().level == i)
            keeps_.pop_back();
        run.open = i;
    }
    setRow(run.src, current);
}

Pass::LayoutMark Pass::markLayout() const
{
    LayoutMark m;
    // Handed over pages count as well, so the number stays comparable when flush() shortens
    // out_.pages.
    m.page = flushed_ + out_.pages.size();
    m.items = out_.pages.empty() ? 0 : out_.pages.back().items.size();
    // It is enough to measure the innermost list: what prints after the mark goes into it or below
    // entries added to it, and these go with their parent.
    m.outlineSize = outlineLevels_.back()->size();
    m.keeps = keeps_.size();
    m.y = y_;
    m.rowY = rowY_;
    m.pageCol = pageCol_;
    m.bandCol = bandCol_;
    m.rowsOnPage = rowsOnPage_;
    m.contentOnPage = contentOnPage_;
    m.totalRows = totalRows_;
    m.line = ctx_.line;
    m.rows = rows_;
    m.cursors = cursors_;
    m.activeHeaders = activeHeaders_;
    m.outlineLevels = outlineLevels_;
    m.totals = totals_.mark();
    return m;
}

// Takes back what was laid out since the mark: it is all on the page the mark was made on.
void Pass::rollBackLayout(const LayoutMark& m)
{
    if (m.page == flushed_ + out_.pages.size() && !out_.pages.empty()) {
        std::vector<PreparedItem>& items = out_.pages.back().items;
        items.erase(items.begin() + qsizetype(std::min(m.items, items.size())), items.end());
    }
    outlineLevels_ = m.outlineLevels;
    std::vector<PreparedOutlineItem>& list = *outlineLevels_.back();
    list.erase(list.begin() + qsizetype(std::min(m.outlineSize, list.size())), list.end());
    keeps_.erase(keeps_.begin() + qsizetype(std::min(m.keeps, keeps_.size())), keeps_.end());
    y_ = m.y;
    rowY_ = m.rowY;
    pageCol_ = m.pageCol;
    bandCol_ = m.bandCol;
    rowsOnPage_ = m.rowsOnPage;
    contentOnPage_ = m.contentOnPage;
    totalRows_ = m.totalRows;
    // The line number, rows, cursors and stacks are put back from the mark because the exception
    // left the functions in between without running the lines that restore them.
    ctx_.line = m.line;
    rows_ = m.rows;
    cursors_ = m.cursors;
    activeHeaders_ = m.activeHeaders;
    totals_.rollBack(m.totals);
}

// A group footer closes the innermost open group of the data band above it
// (or of that band's master) that has no footer yet.
void Pass::attachGroupFooter(const Band* footer, DataGroup* last, DataGroup* master)
{
    // The band just above the footer is tried first, then its master. For headers A and B over one
    // band, the first footer closes B and the second A. When both pointers name the same band, the
    // second try finds nothing new.
    for (DataGroup* g : {last, master}) {
        if (!g)
            continue;
        for (size_t i = g->groups.size(); i-- > 0;)
            if (!g->groups[i].footer) {
                g->groups[i].footer = footer;
                return;
            }
    }
    warn(QStringLiteral("group footer %1 has no group header above it: not printed").arg(footer->name()));
}

void Pass::noteOwners(const std::vector<DataGroup>& masters, const std::vector<const Band*>& bands)
{
    // Records which band each header, footer or group band belongs to, for totalsBand(). It has to
    // run after children_ is filled. A child points to the band that names it, not straight to the
    // data band, so the way up may take several steps.
    ownerOf_.clear();
    pageData_ = masters.empty() ? nullptr : masters.front().data;
    std::function<void(const DataGroup&)> note = [&](const DataGroup& g) {
        for (const Band* b : {g.header, g.footer})
            if (b)
                ownerOf_.insert(b, g.data);
        for (const GroupLevel& l : g.groups) {
            ownerOf_.insert(l.header, g.data);
            if (l.footer)
                ownerOf_.insert(l.footer, g.data);
        }
        for (const DataGroup& d : g.details)
            note(d);
    };
    for (const DataGroup& g : masters)
        note(g);
    for (const Band* b : bands)
        if (const Band* c = children_.value(plan(b).child); c && c != b)
            ownerOf_.insert(c, b);
}

bool Pass::aggregateValue(const std::shared_ptr<const expr::AggregateCall>& call, QVariant* value)
{
    // Returning false leaves the call unanswered, as for objects that stand on the page itself.
    // Once a band is set the answer is true, even when no data band is found; the value is then
    // invalid.
    if (!evalBand_)
        return false;
    *value = QVariant();
    const Band* data = totalsBand(*call);
    if (!data)
        return true;
    bool notNumber = false;
    *value = totals_.value(evalBand_, data, call, pageFlow_, [this, &call](const Totals::Cursors& at) {
        // The totals call back with the rows they noted for a value. The sources are moved there,
        // the argument is evaluated and the rows are put back, so the band being printed does not
        // notice.
        Totals::Cursors saved;
        for (const auto& [src, row] : at) {
            saved.push_back({src, rows_.value(src, 0)});
            rows_[src] = row;
        }
        const QVariant v = call->valueFor(ctx_);
        for (const auto& [src, row] : saved)
            rows_[src] = row;
        return v;
    }, &notNumber);
    if (notNumber)
        warn(QStringLiteral("%1 in band %2: values that are not numbers are left out").arg(call->name, evalBand_->name()));
    return true;
}

// The data band whose rows a call adds up: the one it names, else the one the
// band it sits in belongs to, else the page's first.
const Band* Pass::totalsBand(const expr::AggregateCall& call)
{
    auto isData = [](const Band* b) { return b && (b->type() == BandType::MasterData || b->type() == BandType::DetailData); };
    if (!call.band.isEmpty()) {
        // A band named in the call may lie on another page of the report, since all pages were
        // entered in run(). A name that is not a data band gives a warning and no value, not the
        // total of some other band.
        const Band* b = bandsByName_.value(call.band.toLower());
        if (isData(b))
            return b;
        warn(QStringLiteral("%1: there is no data band %2").arg(call.name, call.band));
        return nullptr;
    }
    const Band* b = evalBand_;
    // For the child of a group footer the way is child, footer, data band. The limit of eight
    // steps ends the search should child bands refer to each other in a circle.
    for (int i = 0; i < 8 && b && !isData(b); ++i)
        b = ownerOf_.value(b);
    if (isData(b))
        return b;
    if (!pageData_)
        warn(QStringLiteral("%1 in band %2: no data band to add up").arg(call.name, evalBand_->name()));
    return pageData_;
}

// ---- objects

const BandPlan& Pass::plan(const Band* b)
{
    // Attributes are read at the first use of the band and stay for the run; a change to the
    // template after that has no effect on this pass.
    auto it = bandPlans_.find(b);
    if (it != bandPlans_.end())
        return it->second;
    BandPlan p;
    p.visible = b->visible();
    p.type = b->type();
    p.heightMm = b->heightMm();
    p.leftMm = b->leftMm();
    // Needs both the flag and a memo that is not fixed in height. Without such a memo the band
    // takes the simpler way in printBand(), which lays it out only once.
    p.stretched = b->boolean(u"Stretched") && stretches(b);
    p.child = b->childName().toLower();
    p.columns = b->columns();
    p.columnWidthMm = b->columnWidthMm();
    // A label sheet without a column width uses the band's own width, so its cells do not fall on
    // top of each other.
    if (p.columnWidthMm <= 0)
        p.columnWidthMm = units::pxToMm(b->number(u"Width"));
    p.columnGapMm = b->columnGapMm();
    p.rowCount = b->rowCount();
    p.dataSet = b->dataSetName();
    p.filter = b->filter().trimmed();
    p.outlineText = b->attr(u"OutlineText").trimmed();
    p.startNewPage = b->startNewPage();
    p.printIfDetailEmpty = b->printIfDetailEmpty();
    p.reprintOnNewPage = b->reprintOnNewPage();
    p.condition = b->condition().trimmed();
    p.keepTogether = b->keepTogether();
    return bandPlans_.emplace(b, std::move(p)).first->second;
}

ViewPlan& Pass::plan(const View& v)
{
    // Fields outside the kind of the object keep their defaults. A reference to the plan is handed
    // out without const, because layoutMemo() stores its last text in it.
    auto it = viewPlans_.find(&v);
    if (it != viewPlans_.end())
        return it->second;
    ViewPlan p;
    p.visible = v.visible();
    p.name = v.name();
    p.rectMm = v.rectMm();
    p.fill = v.fill();
    p.frame = frameOf(v);
    p.printable = v.printable();
    p.dataField = v.dataField();
    p.dataSet = v.dataSetName();
    p.rotation = v.rotation();
    switch (v.kind()) {
    case ViewKind::Memo: {
        const auto& m = static_cast<const MemoView&>(v);
        p.clipped = m.clipped();
        p.allowExpressions = m.allowExpressions();
        p.html = m.boolean(u"AllowHTMLTags");
        p.hideZeros = m.hideZeros();
        p.displayKind = expr::displayKindFromName(m.displayKind());
        p.displayFormat = m.displayFormat();
        p.decimalSeparator = m.displayDecimalSeparator();
        p.thousandSeparator = m.displayThousandSeparator();
        p.text = m.text();
        if (p.allowExpressions)
            p.textTemplate = expr::TextTemplate(p.text, m.openDelimiter(), m.closeDelimiter());
        p.highlights = m.highlights();
        p.gapX = m.gapXPx();
        p.gapY = m.gapYPx();
        p.spacing = m.lineSpacingPx();
        p.hAlign = m.hAlign();
        p.vAlign = m.vAlign();
        p.wordWrap = m.wordWrap();
        p.autoWidth = m.autoWidth();
        p.stretchMode = m.attr(u"StretchMode");
        break;
    }
    case ViewKind::Rich:
        p.rich = planRich(static_cast<const RichView&>(v));
        break;
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: {
        const auto& b = static_cast<const BarcodeView&>(v);
        p.barType = b.barType();
        // An expression of nothing but blanks is stored as empty, so prepareBarcode() goes on to
        // the fixed text and does not evaluate it.
        p.expression = b.expression().trimmed().isEmpty() ? QString() : b.expression();
        p.staticText = b.text();
        p.calcCheckSum = b.calcCheckSum();
        BarcodeOptions& o = p.barcode;
        o.showText = b.showText();
        o.zoom = b.zoom() > 0 ? b.zoom() : 1;
        o.autoSize = b.autoSize();
        o.rotation = b.rotation();
        o.hAlign = b.hAlign();
        o.font = b.font().qfont();
        o.barColor = b.barColor().alpha() == 0 ? QColor(Qt::black) : b.barColor();
        o.background = b.fill();
        if (b.is2D()) {
            o.errorLevel = b.errorLevel();
            o.encoding = b.encoding();
            o.codePage = b.codePage();
            o.pixelSize = int(b.pixelSize());
            // The template's quiet zone as it stands, 0 included: the page around
            // the object is the light margin then.
            o.quietZone = std::max(0, b.quietZone());
        }
        break;
    }
    case ViewKind::Picture: {
        const auto& pv = static_cast<const PictureView&>(v);
        p.embedded = pv.hasEmbeddedPicture();
        p.keepAspect = pv.keepAspectRatio();
        p.stretched = pv.stretched();
        p.center = pv.center();
        break;
    }
    case ViewKind::Line: {
        const auto& l = static_cast<const LineView&>(v);
        // Width/Height may be negative for diagonals: the raw values.
        p.lineFrom = QPointF(units::pxToMm(l.number(u"Left")), units::pxToMm(l.number(u"Top")));
        p.lineVector = QPointF(units::pxToMm(l.number(u"Width")), units::pxToMm(l.number(u"Height")));
        p.diagonal = l.diagonal();
        break;
    }
    case ViewKind::Shape: {
        const auto& sh = static_cast<const ShapeView&>(v);
        // The number is carried over unchanged, so the two enumerations have to list the shapes
        // with the same values.
        p.shape = PreparedShapeKind(sh.shape());
        p.curve = sh.curve();
        break;
    }
    case ViewKind::CheckBox: {
        const auto& c = static_cast<const CheckBoxView&>(v);
        p.checked = c.checked();
        p.expression = c.expression().trimmed().isEmpty() ? QString() : c.expression();
        p.checkStyle = c.checkStyle();
        p.uncheckStyle = c.uncheckStyle();
        p.checkColor = c.checkColor();
        break;
    }
    case ViewKind::Unknown:
        break;
    }
    if (v.kind() == ViewKind::Memo) {
        p.font = v.font();
        p.qfont = p.font.qfont();
    }
    return viewPlans_.emplace(&v, std::move(p)).first->second;
}

// Gives the text of a memo for the current rows. A bound field comes first, then the fixed text
// when expressions are off, then the text with its parts filled in. On the way lastValue_ is set
// for pickHighlight().
QString Pass::memoText(const ViewPlan& m)
{
    const expr::DisplayKind kind = m.displayKind;
    const QString& fmt = m.displayFormat;
    const QString& sep = m.decimalSeparator;
    const bool hideZeros = m.hideZeros;
    // part: the [ ... ] part's number, -1 for the bound field's value
    auto format = [&](const QVariant& v, int part) -> QString {
        lastValue_ = v;
        bool ok = false;
        // ok is read after toFloat() has set it, so text that is no number is not mistaken for
        // zero. Booleans are left out, and False still prints.
        if (hideZeros && v.typeId() != QMetaType::Bool && expr::toFloat(v, &ok) == 0 && ok)
            return QString();
        // A format written in the part itself goes before that of the memo. The separators come
        // from the memo in both cases.
        if (const expr::PartFormat& own = m.textTemplate.partFormat(part); own.given)
            return expr::formatDisplay(own.kind, own.formatStr, sep, v, m.thousandSeparator);
        if (fmt.isEmpty() || kind == expr::DisplayKind::Text)
            return expr::toText(v);
        return expr::formatDisplay(kind, fmt, sep, v, m.thousandSeparator);
    };
    if (!m.dataField.isEmpty() && m.allowExpressions)
        return format(fieldValue(m.dataSet, m.dataField), -1);
    // Stands for memos without parts. If the text has some, each call of format() replaces it, so
    // with several parts the last one is the value the highlights see.
    lastValue_ = m.text;
    if (!m.allowExpressions)
        return m.text;
    QString out = m.textTemplate.expand(ctx_, format);
    if (m.html)
        out = stripHtmlTags(out);
    return out;
}

// The first highlight whose condition holds, or nullptr.
const Highlight* Pass::pickHighlight(const ViewPlan& m)
{
    const std::vector<Highlight>& hs = m.highlights;
    if (hs.empty())
        return nullptr;
    // `Value` is the memo's value, as a literal the expression can read.
    QString literal;
    bool ok = false;
    // The value becomes source text the expression parser can read. A Double gets 17 digits,
    // enough to give the same number back; text is quoted with its quotes doubled, so it's becomes
    // 'it''s'. A string that looks like a number stays a string.
    const double d = expr::toFloat(lastValue_, &ok);
    if (lastValue_.typeId() == QMetaType::Bool) literal = lastValue_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    else if (ok && lastValue_.typeId() != QMetaType::QString) literal = QString::number(d, 'g', 17);
    else literal = QLatin1Char('\'') + expr::toText(lastValue_).replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
    // The report may have a variable of this name itself. It is put back afterwards, or removed if
    // there was none, so Value has this meaning only while the conditions are tested.
    const bool had = ctx_.variables.contains(QStringLiteral("Value"));
    const QString saved = ctx_.variables.value(QStringLiteral("Value"));
    ctx_.variables.insert(QStringLiteral("Value"), literal);
    const Highlight* hit = nullptr;
    for (const Highlight& h : hs)
        if (truthy(eval(h.condition))) {
            hit = &h;
            break;
        }
    if (had) ctx_.variables.insert(QStringLiteral("Value"), saved);
    else ctx_.variables.remove(QStringLiteral("Value"));
    return hit;
}

void Pass::layoutMemo(PreparedItem& it, ViewPlan& v, const QString& text)
{
    FrFont f = v.font;
    // A highlight with the same style as the template changes nothing in the layout, so the
    // prepared font and the cached lines can still be used.
    const bool restyled = styleOverride_ >= 0 && styleOverride_ != f.style;
    if (styleOverride_ >= 0)
        f.style = styleOverride_;
    it.kind = PreparedItem::Kind::Text;
    it.text.font = restyled ? f.qfont() : v.qfont;
    it.text.color = f.color;
    it.text.rotation = v.rotation;
    it.text.underline = f.style & 4;
    it.text.strikeOut = f.style & 8;
    // The same text in the same box and font gives the same lines.
    const bool reuse = !restyled && !v.autoWidth;
    if (reuse && v.haveLast && v.lastText == text) {
        // Only the lines and the inside flag are copied; font, colour and rotation were set above.
        // The text height has to be restored too, since buildStretched() reads it as if the text
        // had just been laid out.
        it.text.lines = v.lastLaidOut.lines;
        it.text.inside = v.lastLaidOut.inside;
        lastTextHeight_ = v.lastHeight;
        return;
    }
    TextBox box;
    // Turned by 90 or 270 degrees, the text runs along the height of the box, so width and height
    // change places for the layout.
    const bool sideways = it.text.rotation == 90 || it.text.rotation == 270;
    box.widthMm = sideways ? it.rectMm.height() : it.rectMm.width();
    box.heightMm = sideways ? it.rectMm.width() : it.rectMm.height();
    box.gapXMm = units::pxToMm(v.gapX);
    box.gapYMm = units::pxToMm(v.gapY);
    box.lineSpacingMm = units::pxToMm(v.spacing);
    box.hAlign = v.hAlign;
    box.vAlign = v.vAlign;
    box.wordWrap = v.wordWrap && !v.autoWidth;
    const double widest = layoutText(it.text, text, it.text.font, box, &lastTextHeight_);
    // The box shrinks or grows to the widest line, keeping the edge the text is aligned to. From
    // 10 to 50 mm and with 20 mm needed, it becomes 30 to 50 aligned right, 20 to 40 centred and
    // 10 to 30 otherwise. The lines are then laid out again, as they were placed for the old
    // width.
    if (v.autoWidth && !sideways) {
        const double w = widest + 2 * box.gapXMm;
        if (v.hAlign == 1) it.rectMm.setLeft(it.rectMm.right() - w);
        else if (v.hAlign == 2) it.rectMm.adjust((it.rectMm.width() - w) / 2, 0, -(it.rectMm.width() - w) / 2, 0);
        else it.rectMm.setWidth(w);
        box.widthMm = w;
        layoutText(it.text, text, it.text.font, box);
    }
    if (reuse) {
        v.haveLast = true;
        v.lastText = text;
        v.lastLaidOut.lines = it.text.lines;
        v.lastLaidOut.inside = it.text.inside;
        v.lastHeight = lastTextHeight_;
    }
}

void Pass::prepareBarcode(PreparedItem& it, const ViewPlan& b)
{
    it.kind = PreparedItem::Kind::Barcode;
    auto pb = std::make_shared<PreparedBarcode>();
    QString data;
    // The bound field decides as soon as one is named: an empty value does not fall back to the
    // expression or the fixed text.
    if (!b.dataField.isEmpty())
        data = expr::toText(fieldValue(b.dataSet, b.dataField));
    else if (!b.expression.isEmpty())
        data = expr::toText(eval(b.expression));
    else
        data = b.staticText;
    *pb = barcodeSpecFor(b.barType, data, b.calcCheckSum, b.barcode);
    // An error for empty data is not reported, since a row may simply have no code to print.
    if (!pb->error.isEmpty() && !data.isEmpty())
        warn(QStringLiteral("%1: %2").arg(b.name, pb->error));
    pb->symbol = std::make_shared<const EncodedBarcode>(encodeBarcode(*pb));
    shapeBarcodeTexts(*pb);
    it.barcode = std::move(pb);
}

// Turns one object into an item at the given origin, with its text, picture or code for the
// current rows. Every way to leave out an object returns before the end, so the lists of a
// stretched band stay in step. The item goes to sink_ while that is set, else to the last page.
void Pass::placeView(const View& v, QPointF origin)
{
    ViewPlan& p = plan(v);
    if (!p.visible)
        return;
    PreparedItem it;
    // Cleared for each object, so one without text does not pass on the height of the memo before
    // it.
    lastTextHeight_ = 0;
    it.name = p.name;
    it.rectMm = p.rectMm.translated(origin);
    it.fill = p.fill;
    it.frame = p.frame;
    it.printable = p.printable;
    switch (v.kind()) {
    case ViewKind::Memo: {
        it.text.clipped = p.clipped;
        lastValue_ = QVariant();
        const QString text = memoText(p);
        const Highlight* h = pickHighlight(p);
        // A highlight can hide the memo. It then adds no item at all, and a stretched band does
        // not count it for its height.
        if (h && !h->visible)
            return;
        styleOverride_ = h && h->applyFont ? h->fontStyle : -1;
        layoutMemo(it, p, text);
        styleOverride_ = -1;
        if (h && h->applyFont && h->fontColor.isValid() && h->fontColor.alpha() > 0)
            it.text.color = h->fontColor;
        if (h && h->applyFill && h->fill.isValid())
            it.fill = h->fill;
        break;
    }
    case ViewKind::Rich:
        lastTextHeight_ = prepareRich(it, *p.rich, ctx_);
        break;
    case ViewKind::Barcode:
    case ViewKind::Barcode2D:
        prepareBarcode(it, p);
        break;
    case ViewKind::Picture: {
        it.kind = PreparedItem::Kind::Picture;
        if (!p.dataField.isEmpty()) {
            const QByteArray bytes = blobValue(p.dataSet, p.dataField);
            if (!bytes.isEmpty()) {
                // Qt's own formats are tried first, then the decoder of the caller, if there is
                // one. A warning comes only when both fail.
                it.picture = QImage::fromData(bytes);
                if (it.picture.isNull() && opt_.imageDecoder)
                    it.picture = opt_.imageDecoder(bytes);
                if (it.picture.isNull())
                    warn(QStringLiteral("%1: picture data is not an image we can read").arg(p.name));
            }
        } else if (p.embedded) {
            const Graphic g = embeddedPicture(&v, v.attr(u"Picture.PropData"));
            it.picture = g.image;
            if (it.picture.isNull() && !g.className.isEmpty()) {
                // A metafile or another graphic we cannot draw: kept in the file, a placeholder here.
                if (!opt_.placeholders)
                    warn(QStringLiteral("pictures of class %1 are kept but not printed").arg(g.className));
                it.kind = PreparedItem::Kind::Placeholder;
                it.placeholderClass = g.className;
            }
        }
        it.keepAspect = p.keepAspect;
        it.stretched = p.stretched;
        it.centerPicture = p.center;
        break;
    }
    case ViewKind::Line: {
        it.kind = PreparedItem::Kind::Line;
        const double w = p.lineVector.x(), h = p.lineVector.y();
        const QPointF a = origin + p.lineFrom;
        it.lineFromMm = a;
        // A line that is not diagonal follows its longer side: 50 mm by 0.3 mm is drawn exactly
        // level, 50 mm long. Negative sizes are kept and run to the left or upwards.
        if (p.diagonal) it.lineToMm = a + QPointF(w, h);
        else if (std::abs(w) >= std::abs(h)) it.lineToMm = a + QPointF(w, 0);
        else it.lineToMm = a + QPointF(0, h);
        it.frame.sides = 0;   // the pen is the frame's width, colour and style
        it.fill = Qt::transparent;
        break;
    }
    case ViewKind::Shape: {
        it.kind = PreparedItem::Kind::Shape;
        it.shape = p.shape;
        // Without a curve the corner is a quarter of the shorter side, 3 mm for a shape of 40 by
        // 12 mm. Otherwise it is five pixels for each unit of the curve, converted to millimetres.
        const double r = p.curve > 0 ? units::pxToMm(p.curve * 5) : std::min(it.rectMm.width(), it.rectMm.height()) / 4;
        it.curveMm = it.shape == PreparedShapeKind::RoundRectangle ? r : 0;
        break;
    }
    case ViewKind::CheckBox: {
        it.kind = PreparedItem::Kind::CheckBox;
        // The bound field goes before the expression, and both before the fixed state of the
        // template.
        bool on = p.checked;
        if (!p.dataField.isEmpty())
            on = truthy(fieldValue(p.dataSet, p.dataField));
        else if (!p.expression.isEmpty())
            on = truthy(eval(p.expression));
        it.checkColor = p.checkColor;
        if (on) {
            it.checked = true;
            it.checkStyle = p.checkStyle;
        } else if (p.uncheckStyle >= 0) {
            it.checked = true;   // drawn with the unchecked mark
            it.checkStyle = p.uncheckStyle;
        }
        break;
    }
    case ViewKind::Unknown:
        if (!opt_.placeholders) {
            // Gradients, charts, cross-tabs, sub-reports ...: kept in the file, not drawn.
            warn(QStringLiteral("objects of class %1 are kept but not printed").arg(v.className()));
            return;
        }
        it.kind = PreparedItem::Kind::Placeholder;
        it.placeholderClass = v.className();
        break;
    }
    // The three lists must grow together; buildStretched() uses one index for all of them.
    if (sink_) {
        sink_->push_back(std::move(it));
        sinkViews_.push_back(&v);
        sinkTextHeights_.push_back(lastTextHeight_);
        return;
    }
    out_.pages.back().items.push_back(std::move(it));
}

// The page's background picture: the whole paper, under everything on it.
void Pass::placeBackPicture()
{
    const QString hex = page_->backPictureData();
    const Graphic g = embeddedPicture(page_, hex);
    if (g.image.isNull()) {
        // A page without picture data is the normal case and stays silent. The warning depends on
        // whether a class name could be read from the data.
        if (!hex.trimmed().isEmpty())
            warn(g.className.isEmpty() ? QStringLiteral("page %1: background picture is not an image we can read").arg(page_->name())
                                       : QStringLiteral("pictures of class %1 are kept but not printed").arg(g.className));
        return;
    }
    PreparedItem it;
    it.kind = PreparedItem::Kind::Picture;
    it.name = page_->name();
    it.rectMm = QRectF(QPointF(0, 0), paperMm_);
    it.picture = g.image;
    it.keepAspect = false;
    it.stretched = true;
    it.printable = page_->backPicturePrintable();
    it.frame.sides = 0;
    out_.pages.back().items.push_back(std::move(it));
}

Pass::Graphic Pass::embeddedPicture(const Element* owner, const QString& propData)
{
    // The owner's address is the key, so an object has one picture for the run. One that failed to
    // decode is stored as well and not tried again for each row. The result is returned by value,
    // which is cheap as QImage shares its pixels.
    auto c = pictures_.find(owner);
    if (c == pictures_.end()) {
        const DelphiGraphic d = propdata::decodePicture(propData);
        c = pictures_.insert(owner, Graphic{d.className, d.image()});
    }
    return *c;
}

// Looks at the texts of memos and rich objects on pages and bands, and stops at the first that
// uses the page count. Hidden objects are looked at too, which at worst costs a second pass.
bool usesTotalPages(const Report& r)
{
    for (const auto& p : r.pages()) {
        auto scan = [](const std::vector<std::unique_ptr<View>>& list) {
            for (const auto& v : list)
                if (v->kind() == ViewKind::Memo) {
                    const auto& m = static_cast<const MemoView&>(*v);
                    if (m.allowExpressions() && expr::textUsesTotalPages(m.text(), m.openDelimiter(), m.closeDelimiter()))
                        return true;
                } else if (v->kind() == ViewKind::Rich && richUsesTotalPages(static_cast<const RichView&>(*v))) {
                    return true;
                }
            return false;
        };
        if (scan(p->objects()))
            return true;
        for (const auto& b : p->bands())
            if (scan(b->objects()))
                return true;
    }
    return false;
}

} // namespace

// Collects the totals that stand where no band is being laid out, without running the report. Each
// name is listed once, in the order found.
ReportPreparer::Unprinted ReportPreparer::unprinted(const Report& report)
{
    Unprinted out;
    out.dotMatrix = report.isDotMatrix();
    auto add = [&out](const QStringList& names) {
        for (const QString& a : names)
            if (!out.aggregates.contains(a))
                out.aggregates << a;
    };
    auto expression = [&add](const QString& text) {
        if (!text.trimmed().isEmpty())
            add(expr::Expression::parse(text).aggregates());
    };
    // Totals are added up for the objects of bands; on the page itself, in a
    // band's filter or a group's condition nothing is.
    for (const auto& p : report.pages()) {
        for (const auto& v : p->objects()) {
            if (v->kind() == ViewKind::Memo) {
                const auto& m = static_cast<const MemoView&>(*v);
                if (m.allowExpressions())
                    add(expr::textAggregates(m.text(), m.openDelimiter(), m.closeDelimiter()));
                for (const Highlight& h : m.highlights())
                    expression(h.condition);
            } else if (v->kind() == ViewKind::Barcode || v->kind() == ViewKind::Barcode2D || v->kind() == ViewKind::CheckBox) {
                expression(v->attr(u"Expression"));
            }
        }
        for (const auto& b : p->bands()) {
            expression(b->filter());
            if (b->type() == BandType::GroupHeader)
                expression(b->condition());
        }
    }
    return out;
}

PreparedReport ReportPreparer::printOptions(const Report& report)
{
    return report.isEmpty() ? PreparedReport() : printOptionsOf(report);
}

// Size, margins and orientation as the template has them. run() uses this for pages the caller
// gave no usable setup for.
PageGeometry ReportPreparer::geometryOf(const ReportPage& p)
{
    PageGeometry g;
    g.paperMm = QSizeF(p.paperWidthMm(), p.paperHeightMm());
    g.landscape = p.landscape();
    g.marginsMm = QMarginsF(p.leftMarginMm(), p.topMarginMm(), p.rightMarginMm(), p.bottomMarginMm());
    g.paperSize = p.integer(u"PaperSize");
    return g;
}

PreparedReport ReportPreparer::prepare(const Report& report, const PrepareOptions& options, QStringList* warnings)
{
    if (report.isEmpty())
        return PreparedReport();
    // The first pass runs with a page count of 0 and is the one that reports warnings. If no text
    // needs the count, its result is final and the report is run only once.
    PreparedReport first = Pass(report, options, 0, warnings).run();
    if (!report.doublePass() && !usesTotalPages(report))
        return first;
    // Second pass with the page count known; the layout does not depend on it.
    return Pass(report, options, int(first.pages.size()), nullptr, true).run();
}

// Gives the pages to the sink as they are finished, so they need not all be held in memory.
// Returns the number of pages handed over, 0 for an empty report and -1 when the sink stopped the
// run.
int ReportPreparer::prepare(const Report& report, const PrepareOptions& options, const PageSink& sink,
                            PreparedReport* info, QStringList* warnings, bool quiet)
{
    if (report.isEmpty()) {
        if (info)
            *info = PreparedReport();
        return 0;
    }
    int totalPages = 0;
    const bool countFirst = report.doublePass() || usesTotalPages(report);
    if (countFirst) {
        // The count pass lays every page out and drops it at once.
        const PageSink count = [](const PreparedPage&) { return true; };
        // The counting sink accepts every page, so handedOver() gives the full number here and not
        // -1. It counts just the pages that are kept, since flush() holds back those that may
        // still be dropped.
        Pass pass(report, options, 0, warnings, quiet, &count);
        pass.run();
        totalPages = pass.handedOver();
    }
    // After a counting pass the warnings have been reported, so this one is quiet and does not
    // repeat them.
    Pass pass(report, options, totalPages, countFirst ? nullptr : warnings, quiet || countFirst, &sink);
    pass.run();
    // info receives the print and preview options only; the pages went to the sink, and the
    // outline of the pass is not passed on.
    if (info)
        *info = printOptionsOf(report);
    return pass.handedOver();
}

} // namespace report
