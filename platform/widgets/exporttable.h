#pragma once
// What a grid export writes: one sheet of captions and cells, numbers kept as numbers.

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace vrn {

struct ExportCell {
    bool isNumber = false;
    double number = 0;
    QString text;           // display text (also for numbers, as shown)
};

struct ExportColumn {
    QString field;
    QString caption;
    int width = 100;        // pixels
    bool numeric = false;
    QString numberFormat;   // "#,##0.00"-style pattern, may be empty
};

struct ExportSheet {
    QString title;          // window caption, names the sheet
    QList<ExportColumn> columns;
    std::vector<std::vector<ExportCell>> rows;
};

} // namespace vrn
