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
};

class ReportPreparer {
public:
    // Re-entrant: no state outside the call. Warnings (unknown field, bad
    // expression, encode problems) go to `warnings` and, once each, to the error log.
    static PreparedReport prepare(const Report& report, const PrepareOptions& options, QStringList* warnings = nullptr);

    // Tolerance for a band that ends a hair below the printable area (designer rounding).
    static constexpr double kFitToleranceMm = 0.25;
};

} // namespace report
