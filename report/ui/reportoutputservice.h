#pragma once
// The label engine's way out: modal preview or direct print of a prepared
// report, with the messages the user sees. Same shape as the facade's
// IReportOutput (showPreview, print).

#include "report/layout/prepared.h"
#include "report/output/output.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace report {

class ReportOutputService {
public:
    explicit ReportOutputService(QWidget* parent = nullptr) : m_parent(parent) {}
    virtual ~ReportOutputService() = default;

    // Modal, maximised preview; returns when it is closed.
    virtual void showPreview(const PreparedReport& report);
    // No dialog: the template's printer (or the map, or the default), its copies.
    // False when nothing was printed; the reason was shown.
    virtual bool print(const PreparedReport& report);

    QMap<QString, QString> printerMap;   // [PrinterMap] of config.ini
    std::function<std::unique_ptr<IPrintBackend>()> makeBackend; // default: the system printers
    std::function<void(const QString&)> showMessage;            // default: a "提示" box
    std::function<void(class PreviewDialog&)> onPreviewOpen;     // tests: drive the open dialog

private:
    void tell(const QString& text);
    QPointer<QWidget> m_parent;
};

} // namespace report
