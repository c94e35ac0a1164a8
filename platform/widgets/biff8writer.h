#pragma once
// Writes an Excel 97-2003 workbook (BIFF8 in a compound document) with one sheet:
// a bold caption row, shared strings for text, NUMBER records for numbers.

#include <QByteArray>
#include <QString>

#include "platform/widgets/exporttable.h"

namespace vrn {

// The Workbook stream alone (for tests) and the whole file; streamName: "Book"
// for the workbooks of Excel 5.0/95.
QByteArray biff8WorkbookStream(const ExportSheet& sheet);
QByteArray compoundFile(const QByteArray& workbookStream, const QString& streamName = QStringLiteral("Workbook"));
// False (and *error) when the sheet does not fit (65535 rows, 256 columns) or the file cannot be written.
bool writeXls(const QString& path, const ExportSheet& sheet, QString* error = nullptr);

} // namespace vrn
