#pragma once
// Lays a report out once into prepared pages: bands in order, label-sheet
// columns, page breaks, data rows, expressions, text lines, barcode specs.

#include "prepared.h"
#include "report/data/datasource.h"
#include "report/expr/expression.h"
#include "report/model/report.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace report {

struct PrepareOptions {
    // Data links by name, case-insensitive ("frxDBDataset1"); nullptr when not bound.
    std::function<const IDataSource*(const QString& name)> source;
    const expr::FunctionRegistry* functions = nullptr;
    QDateTime now;               // invalid: the current time
    bool placeholders = false;   // objects of classes we do not draw become placeholders (designer)
    // Pictures from data in formats Qt does not read (JPEG 2000 ...): the program's own loader.
    std::function<QImage(const QByteArray&)> imageDecoder;
    // Paper, orientation and margins in place of the template's, by page index
    // (the preview's page setup); the template itself is left as it is.
    PageSetups pageSetup;
    bool quiet = false;          // no warnings: the report is laid out again
};

class ReportPreparer {
public:
    // Re-entrant: no state outside the call. Warnings (unknown field, bad
    // expression, encode problems) go to `warnings` and, once each, to the error log.
    static PreparedReport prepare(const Report& report, const PrepareOptions& options, QStringList* warnings = nullptr);
    // The same pages, handed to sink one by one as each is finished (a page is
    // held back only while it may still be dropped), so a long job never holds
    // more than a page or two. info gets the print options. Returns the pages
    // handed over, -1 when the sink stopped the run. quiet: no warnings (a run
    // laid out again).
    static int prepare(const Report& report, const PrepareOptions& options, const PageSink& sink,
                       PreparedReport* info = nullptr, QStringList* warnings = nullptr, bool quiet = false);
    // The print options prepare() puts into its result, without laying anything out.
    static PreparedReport printOptions(const Report& report);
    // A template page's own paper, orientation and margins.
    static PageGeometry geometryOf(const ReportPage& page);

    // What a template holds that is kept but prints nothing, for the designer to
    // name: a dot-matrix report, aggregate functions where nothing is added up
    // (on the page outside bands, in a filter or a group condition; upper case,
    // each once).
    struct Unprinted {
        bool dotMatrix = false;
        QStringList aggregates;
    };
    static Unprinted unprinted(const Report& report);

    // Tolerance for a band that ends a hair below the printable area (designer rounding).
    static constexpr double kFitToleranceMm = 0.25;
};

} // namespace report
