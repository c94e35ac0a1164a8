#pragma once
// Export of a grid to a file: the rows as shown (visible columns in display order,
// captions, display texts, numbers as numbers) to XLSX, XLS, text, HTML or XML,
// and the export command with its save dialog.

#include <QDateTime>
#include <QString>

#include "platform/widgets/exporttable.h"

class QWidget;

namespace vrn {

class DataGrid;

enum class ExportFormat { Xlsx = 1, Xls = 2, Text = 3, Html = 4, Xml = 5 };

QString exportExtension(ExportFormat f);      // "xlsx", ...
QStringList exportFilters();                  // in the order of ExportFormat

// Rows of the view in view order; with row check boxes the ticked rows, or every row when none is ticked.
ExportSheet exportSheetFromGrid(const DataGrid& grid, const QString& title);

bool writeXlsx(const QString& path, const ExportSheet& s, QString* error = nullptr);
bool writeText(const QString& path, const ExportSheet& s, QString* error = nullptr);  // comma-separated, UTF-8
bool writeHtml(const QString& path, const ExportSheet& s, QString* error = nullptr);
bool writeXml(const QString& path, const ExportSheet& s, QString* error = nullptr);
bool writeExport(ExportFormat f, const QString& path, const ExportSheet& s, QString* error = nullptr);

// The file really written for the name the dialog returned: with the format's
// extension once (kept as typed when it is there, in place of another format's).
QString exportPath(const QString& chosen, ExportFormat f);
// The proposed name: window caption [+ "_" + tab caption] + "_" + yyyyMMddhhmmss.
QString exportFileName(const QString& windowCaption, const QString& tabCaption, const QDateTime& now);
// The caption of the tab page the widget lies directly on, or "".
QString tabCaptionOf(const QWidget* w);

enum class ExportOutcome { NoData, Cancelled, Refused, Failed, Written };

// The export command of the list windows: asks for the file through fileChooser(),
// asks before overwriting the file that will really be written, writes it and tells
// the user through widgetMessageSink(). The written path goes to *writtenPath.
ExportOutcome MyExportGrid(QWidget* window, DataGrid* grid, const QDateTime& now = QDateTime::currentDateTime(),
                           QString* writtenPath = nullptr);

} // namespace vrn
