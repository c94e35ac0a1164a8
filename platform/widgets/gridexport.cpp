/*
 * Exports a grid to a file. MyExportGrid runs the dialogue with the operator, exportSheetFromGrid
 * copies the shown columns and rows into an ExportSheet, and writeExport picks the writer for the
 * format. The writers see only that copy and never the grid, so every format gets the same
 * captions, texts and numbers. Text, HTML and XML are built in memory and saved in one go, while
 * the xlsx file is produced by libxlsxwriter. Writers report failure by returning false, with a
 * reason in the optional error string.
 */
#include "platform/widgets/gridexport.h"

#include "platform/widgets/biff8writer.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/roworderproxy.h"
#include "platform/widgets/uiseams.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTableView>
#include <QTabWidget>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

namespace vrn {

// The extension comes without its dot; a value outside the enumeration gives a null string.
QString exportExtension(ExportFormat f)
{
    switch (f) {
    case ExportFormat::Xlsx: return QStringLiteral("xlsx");
    case ExportFormat::Xls: return QStringLiteral("xls");
    case ExportFormat::Text: return QStringLiteral("txt");
    case ExportFormat::Html: return QStringLiteral("html");
    case ExportFormat::Xml: return QStringLiteral("xml");
    }
    return QString();
}

// The order matters: MyExportGrid turns the index of the chosen filter, plus one, into an
// ExportFormat. A new format has to be added at the same place in both.
QStringList exportFilters()
{
    return {QStringLiteral("Excel2007 文件(*.xlsx)"), QStringLiteral("Excel2003 文件(*.xls)"),
            QStringLiteral("文本文件(*.txt)"), QStringLiteral("HTML文件(*.html)"), QStringLiteral("XML文件(*.xml)")};
}

namespace {

// Spreadsheets show "5." for 5 under "#.####"; columns whose decimals are all
// optional are written in the general format, which shows 5 and 0.5.
QString spreadsheetFormat(const QString& f)
{
    // "#.####" has no 0 after the point and gives an empty format, "#,##0.00" is kept, and a
    // pattern without a point is kept as well.
    const int dot = f.indexOf(QLatin1Char('.'));
    if (dot >= 0 && !f.mid(dot + 1).contains(QLatin1Char('0'))) return QString();
    return f;
}

} // namespace

// Takes a snapshot of the grid as the operator sees it: columns from left to right, rows in view
// order, so sorting and moved columns carry over.
ExportSheet exportSheetFromGrid(const DataGrid& grid, const QString& title)
{
    ExportSheet s;
    s.title = title;
    const QList<int> cols = grid.visibleColumnsInOrder();
    for (int mc : cols) {
        ExportColumn ec;
        const GridColumn* c = grid.columnFor(mc);
        ec.field = c ? c->field : QString();
        // Asked of the proxy, so the file carries the caption that its horizontal header supplies.
        ec.caption = grid.proxy()->headerData(mc, Qt::Horizontal).toString();
        ec.width = grid.view(DataGrid::Part::Middle)->horizontalHeader()->sectionSize(mc);
        if (c) {
            // The three views share the model's columns and each hides those it does not show, so
            // the width comes from the view where this column's section is visible. The middle
            // view's size above is just the starting value.
            for (auto p : {DataGrid::Part::Left, DataGrid::Part::Middle, DataGrid::Part::Right})
                if (!grid.view(p)->horizontalHeader()->isSectionHidden(mc))
                    ec.width = grid.view(p)->horizontalHeader()->sectionSize(mc);
        }
        ec.numeric = c && c->kind == ColumnKind::Number;
        ec.numberFormat = c ? spreadsheetFormat(grid.numberFormatFor(*c)) : QString();
        s.columns << ec;
    }
    // Ticked rows only when some are ticked; with none ticked every shown row.
    QList<int> rows;
    if (grid.rowCheckBoxes()) rows = grid.selectedRows();
    // Also reached when check boxes are on but nothing is ticked, as the selection is then empty.
    if (rows.isEmpty()) {
        rows.reserve(grid.rowCount());
        for (int r = 0; r < grid.rowCount(); ++r) rows << r;
    }
    s.rows.reserve(rows.size());
    for (int r : rows) {
        std::vector<ExportCell> line;
        line.reserve(cols.size());
        for (int k = 0; k < cols.size(); ++k) {
            ExportCell cell;
            cell.text = grid.displayText(r, cols[k]);
            double d = 0;
            // The display text is kept for number cells too, because the text and HTML writers use
            // it. A number column's empty or unreadable cell stays a text cell, so a spreadsheet
            // shows a blank and not 0.
            if (s.columns[k].numeric && grid.numberValue(r, cols[k], &d)) {
                cell.isNumber = true;
                cell.number = d;
            }
            line.push_back(std::move(cell));
        }
        s.rows.push_back(std::move(line));
    }
    return s;
}

namespace {

// Makes a title acceptable as a worksheet name: Excel forbids these seven characters and allows at
// most 31. "In/Out" becomes "In_Out", and a blank title becomes "Sheet1".
QString sheetName(const QString& title)
{
    QString name = title.trimmed();
    for (QChar bad : QStringLiteral("[]:*?/\\")) name.replace(bad, QLatin1Char('_'));
    if (name.isEmpty()) name = QStringLiteral("Sheet1");
    return name.left(31);
}

bool saveBytes(const QString& path, const QByteArray& data, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed open, write
    // or commit leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

QString htmlEscape(const QString& s)
{
    QString out;
    out.reserve(s.size() + 8);
    // Goes character by character in a single pass, so the ampersands of the entities it adds are
    // not escaped again.
    for (QChar c : s) {
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\n': out += QLatin1String("<br>"); break;
        // Dropped because the line feed already makes the break; a CR LF pair gives one <br>.
        case '\r': break;
        default: out += c;
        }
    }
    return out;
}

// Used both for joining fields and for deciding which to quote. A different separator must be set
// here so that the two stay in step.
constexpr QLatin1Char kTextSeparator(',');

// Fields with the separator, a line break or a quote are quoted, quotes doubled.
QString textField(const QString& s)
{
    if (!s.contains(kTextSeparator) && !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')) &&
        !s.contains(QLatin1Char('"')))
        return s;
    QString q = s;
    // Inner quotes are doubled before the outer ones are added, which must stay single: 5" pipe
    // becomes "5"" pipe".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

// Writes one caption line and one line per row, with cells as displayed. A number shown as
// 1,234.50 contains the separator and is therefore quoted by textField.
bool writeText(const QString& path, const ExportSheet& s, QString* error)
{
    QString out;
    QStringList line;
    for (const ExportColumn& c : s.columns) line << textField(c.caption);
    out += line.join(kTextSeparator) + QLatin1Char('\n');
    for (const auto& row : s.rows) {
        line.clear();
        for (const ExportCell& cell : row) line << textField(cell.text);
        out += line.join(kTextSeparator) + QLatin1Char('\n');
    }
    return saveBytes(path, out.toUtf8(), error);
}

bool writeHtml(const QString& path, const ExportSheet& s, QString* error)
{
    QString out;
    out += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") + htmlEscape(s.title) +
           QLatin1String("</title>\n<style>table{border-collapse:collapse}th,td{border:1px solid #999;padding:2px 6px}"
                         "th{background:#eee}td.n{text-align:right}</style>\n</head>\n<body>\n<table>\n<tr>");
    // Captions and cells pass through htmlEscape, so markup characters in the data appear as text.
    for (const ExportColumn& c : s.columns) out += QLatin1String("<th>") + htmlEscape(c.caption) + QLatin1String("</th>");
    out += QLatin1String("</tr>\n");
    for (const auto& row : s.rows) {
        out += QLatin1String("<tr>");
        for (const ExportCell& cell : row)
            out += (cell.isNumber ? QLatin1String("<td class=\"n\">") : QLatin1String("<td>")) + htmlEscape(cell.text) +
                   QLatin1String("</td>");
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</table>\n</body>\n</html>\n");
    return saveBytes(path, out.toUtf8(), error);
}

// Needs no escaping of its own, since QXmlStreamWriter escapes attributes and characters. The
// element calls must stay balanced: each writeEndElement closes the element opened last.
bool writeXml(const QString& path, const ExportSheet& s, QString* error)
{
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("table"));
    w.writeAttribute(QStringLiteral("title"), s.title);
    w.writeStartElement(QStringLiteral("columns"));
    for (const ExportColumn& c : s.columns) {
        w.writeStartElement(QStringLiteral("column"));
        w.writeAttribute(QStringLiteral("field"), c.field);
        w.writeAttribute(QStringLiteral("caption"), c.caption);
        if (c.numeric) w.writeAttribute(QStringLiteral("type"), QStringLiteral("number"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("rows"));
    for (const auto& row : s.rows) {
        w.writeStartElement(QStringLiteral("row"));
        // Bounded by both lengths, because a cell takes its field name from the column at the same
        // index.
        for (int k = 0; k < int(row.size()) && k < s.columns.size(); ++k) {
            w.writeStartElement(QStringLiteral("cell"));
            w.writeAttribute(QStringLiteral("field"), s.columns[k].field);
            // 17 significant digits bring back exactly the same double when read. The element's
            // text beside it is the number as displayed, which may be rounded.
            if (row[k].isNumber) w.writeAttribute(QStringLiteral("value"), QString::number(row[k].number, 'g', 17));
            w.writeCharacters(row[k].text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return saveBytes(path, data, error);
}

bool writeXlsx(const QString& path, const ExportSheet& s, QString* error)
{
    const QByteArray fname = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(fname.constData());
    if (!wb) {
        if (error) *error = QStringLiteral("cannot create the workbook");
        return false;
    }
    const QByteArray name = sheetName(s.title).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.constData());
    // libxlsxwriter returns null for a name it refuses, for example one that begins with an
    // apostrophe; a null name lets it choose a default.
    if (!ws) ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    // One entry per column, null where the general format applies, so that the cell loop can index
    // it by column.
    QList<lxw_format*> numFmt;
    for (int c = 0; c < s.columns.size(); ++c) {
        lxw_format* f = nullptr;
        if (s.columns[c].numeric && !s.columns[c].numberFormat.isEmpty()) {
            f = workbook_add_format(wb);
            format_set_num_format(f, s.columns[c].numberFormat.toUtf8().constData());
        }
        numFmt << f;
        // Pixels become character widths at about 7 pixels each: 100 gives 14.3. Narrow columns
        // get at least 4, so 20 pixels give 4 and not 2.9.
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(4.0, s.columns[c].width / 7.0), nullptr);
        // 32767 characters is the most an Excel cell holds; longer text would be refused, so it is
        // cut here and in the rows below.
        worksheet_write_string(ws, 0, lxw_col_t(c), s.columns[c].caption.left(32767).toUtf8().constData(), head);
    }
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const auto& row = s.rows[r];
        for (int c = 0; c < int(row.size()) && c < s.columns.size(); ++c) {
            const ExportCell& cell = row[c];
            // Row 0 holds the captions, so data row r goes to r + 1. Cells with empty text are not
            // written at all.
            if (cell.isNumber)
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.number, numFmt[c]);
            else if (!cell.text.isEmpty())
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.text.left(32767).toUtf8().constData(),
                                       nullptr);
        }
    }
    // The file is put together only here, so most write errors show up at this point. The call
    // also frees the workbook with its sheets and formats; none of them may be used afterwards.
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        if (error) *error = QString::fromUtf8(lxw_strerror(e));
        return false;
    }
    return true;
}

bool writeExport(ExportFormat f, const QString& path, const ExportSheet& s, QString* error)
{
    switch (f) {
    case ExportFormat::Xlsx: return writeXlsx(path, s, error);
    case ExportFormat::Xls: return writeXls(path, s, error);
    case ExportFormat::Text: return writeText(path, s, error);
    case ExportFormat::Html: return writeHtml(path, s, error);
    case ExportFormat::Xml: return writeXml(path, s, error);
    }
    return false;
}

// Makes the name end in the extension of the chosen format, ignoring case. For xlsx, "report.xls"
// becomes "report.xlsx", while "data.v2" becomes "data.v2.xlsx" because an unknown ending counts
// as part of the name.
QString exportPath(const QString& chosen, ExportFormat f)
{
    const QString ext = QLatin1Char('.') + exportExtension(f);
    if (chosen.endsWith(ext, Qt::CaseInsensitive)) return chosen;
    // A name that carries another export format's extension gets this one instead.
    for (int other = int(ExportFormat::Xlsx); other <= int(ExportFormat::Xml); ++other) {
        const QString o = QLatin1Char('.') + exportExtension(ExportFormat(other));
        // The size check keeps a name that is nothing but an extension from being cut down to
        // nothing: ".xls" becomes ".xls.xlsx".
        if (chosen.endsWith(o, Qt::CaseInsensitive) && chosen.size() > o.size())
            return chosen.left(chosen.size() - o.size()) + ext;
    }
    return chosen + ext;
}

QString exportFileName(const QString& windowCaption, const QString& tabCaption, const QDateTime& now)
{
    QString n = windowCaption;
    if (!tabCaption.isEmpty()) n += QLatin1Char('_') + tabCaption;
    // The time goes down to the second, so repeated exports of one window are offered different
    // names.
    return n + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddhhmmss"));
}

// Finds the tab a widget stands on by climbing from its parent, the page, through the
// QStackedWidget in which QTabWidget keeps its pages. The widget must be a direct child of the
// page; any other nesting gives an empty caption.
QString tabCaptionOf(const QWidget* w)
{
    if (!w) return QString();
    const QWidget* page = w->parentWidget();
    if (!page) return QString();
    const auto* stack = qobject_cast<const QStackedWidget*>(page->parentWidget());
    if (!stack) return QString();
    const auto* tabs = qobject_cast<const QTabWidget*>(stack->parentWidget());
    if (!tabs) return QString();
    const int i = tabs->indexOf(const_cast<QWidget*>(page));
    // The ampersand marks the shortcut letter in a tab's text and does not belong in a file name.
    return i >= 0 ? tabs->tabText(i).remove(QLatin1Char('&')) : QString();
}

// Every way out has its own outcome. The missing data and the success are announced here, whereas
// Failed is told by the return value alone.
ExportOutcome MyExportGrid(QWidget* window, DataGrid* grid, const QDateTime& now, QString* writtenPath)
{
    if (!grid) return ExportOutcome::NoData;
    WidgetMessageSink& sink = widgetMessageSink();
    if (grid->rowCount() == 0) {
        sink.info(window, QStringLiteral("当前无数据！"));
        return ExportOutcome::NoData;
    }
    const QString caption = window ? window->windowTitle() : QString();
    SaveFileRequest req;
    req.title = QStringLiteral("另存为");
    req.fileName = exportFileName(caption, tabCaptionOf(grid), now);
    req.defaultSuffix = QStringLiteral("xlsx");
    req.filters = exportFilters();
    const SaveFileChoice choice = fileChooser().chooseSaveFile(window, req);
    if (!choice.accepted) return ExportOutcome::Cancelled;
    // The filter index counts from 0 and the formats from 1. An index outside the list is clamped,
    // so -1 gives the first format.
    const ExportFormat fmt = ExportFormat(std::clamp(choice.filterIndex, 0, 4) + 1);
    QString path = choice.fileName.trimmed();
    if (path.isEmpty()) return ExportOutcome::Cancelled;
    // Done before the existence check, so the question about overwriting concerns the file that
    // will really be written.
    path = exportPath(path, fmt);
    if (QFileInfo::exists(path) &&
        !sink.question(window, QStringLiteral("询问"), QStringLiteral("文件名已存在，是否覆盖？")))
        return ExportOutcome::Refused;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    // Any exception is turned into a failure here, so the wait cursor is always taken back;
    // override cursors are stacked and one left behind would stay on screen.
    try {
        ok = writeExport(fmt, path, exportSheetFromGrid(*grid, caption));
    } catch (...) {
        ok = false;
    }
    QApplication::restoreOverrideCursor();
    if (!ok) return ExportOutcome::Failed;
    // Set only after a successful write, and with the extension as corrected above, so it can
    // differ from the name the operator chose.
    if (writtenPath) *writtenPath = path;
    sink.info(window, QStringLiteral("导出成功！已保存到本机电脑上：") + path);
    return ExportOutcome::Written;
}

} // namespace vrn
