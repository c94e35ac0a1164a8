#pragma once
// The label engine's way out: modal preview or direct print of a prepared
// report, with the messages the user sees. FrxReport::setOutput takes it.

#include "report/facade/reportoutput.h"
#include "report/layout/prepared.h"
#include "report/output/output.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace report {

class ReportOutputService : public IReportOutput {
public:
    explicit ReportOutputService(QWidget* parent = nullptr) : m_parent(parent) {}

    // Modal, maximised preview; returns when it is closed, with the pages printed from it.
    int showPreview(const PreparedReport& report, const QString& notice) override;
    // The same; its page setup lays the pages out again through relayout.
    int showPreview(const PreparedReport& report, const QString& notice, const Relayout& relayout) override;
    // No dialog: the template's printer (or the map, or the default), its copies.
    // False when nothing was printed; the reason was shown.
    bool print(const PreparedReport& report) override;
    // The same page by page: each page goes to the printer as it is laid out.
    bool printStream(const PageStream& stream, int* pages = nullptr) override;

    QMap<QString, QString> printerMap;   // [PrinterMap] of config.ini
    std::function<std::unique_ptr<IPrintBackend>()> makeBackend; // default: the system printers
    std::function<void(const QString&)> showMessage;            // default: a "提示" box
    // What the operator should notice without a question: a template printer
    // that is not installed, and the printer the labels went to instead.
    // Default: nothing is shown.
    std::function<void(const QString&)> showNotice;
    std::function<void(class PreviewDialog&)> onPreviewOpen;     // tests: drive the open dialog

private:
    void tell(const QString& text);
    QPointer<QWidget> m_parent;
};

} // namespace report
