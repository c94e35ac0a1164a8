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

int ReportOutputService::showPreview(const PreparedReport& report, const QString& notice)
{
    return showPreview(report, notice, Relayout());
}

int ReportOutputService::showPreview(const PreparedReport& report, const QString& notice, const Relayout& relayout)
{
    PreviewDialog d(report, m_parent);
    d.printerMap = printerMap;
    d.showMessage = [this](const QString& t) { tell(t); };
    d.setRelayout(relayout);
    d.setNotice(notice);
    d.applyWindowOptions();
    if (onPreviewOpen)
        onPreviewOpen(d);
    else
        d.exec();
    return d.printedPages();
}

bool ReportOutputService::print(const PreparedReport& report)
{
    if (report.pages.empty())
        return false;
    return printStream(PageStream::of(report));
}

bool ReportOutputService::printStream(const PageStream& stream, int* pages)
{
    if (pages)
        *pages = 0;
    std::unique_ptr<IPrintBackend> backend = makeBackend ? makeBackend() : makeSystemPrintBackend();
    PrintSettings settings;
    settings.printerMap = printerMap;
    const PrintResult r = printReport(stream, *backend, settings);
    if (!r.ok)
        tell(r.error);
    else if (r.pages > 0 && !r.missingPrinter.isEmpty() && showNotice)
        showNotice(QStringLiteral("模板指定的打印机“%1”未安装，标签已打印到“%2”。").arg(r.missingPrinter, r.printer));
    if (pages)
        *pages = r.pages;
    return r.ok && r.pages > 0;
}

} // namespace report
