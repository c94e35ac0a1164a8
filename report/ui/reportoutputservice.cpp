#include "report/ui/reportoutputservice.h"

#include "report/ui/previewdialog.h"

#include <QMessageBox>

namespace report {

void ReportOutputService::tell(const QString& text)
{
    if (showMessage)
        showMessage(text);
    else
        QMessageBox::information(m_parent, QStringLiteral("提示"), text);
}

void ReportOutputService::showPreview(const PreparedReport& report)
{
    PreviewDialog d(report, m_parent);
    d.printerMap = printerMap;
    d.showMessage = [this](const QString& t) { tell(t); };
    d.setWindowState(d.windowState() | Qt::WindowMaximized);
    if (onPreviewOpen)
        onPreviewOpen(d);
    else
        d.exec();
}

bool ReportOutputService::print(const PreparedReport& report)
{
    if (report.pages.empty())
        return false;
    std::unique_ptr<IPrintBackend> backend = makeBackend ? makeBackend() : makeSystemPrintBackend();
    PrintSettings settings;
    settings.printerMap = printerMap;
    const PrintResult r = printReport(report, *backend, settings);
    if (!r.ok)
        tell(r.error);
    return r.ok;
}

} // namespace report
