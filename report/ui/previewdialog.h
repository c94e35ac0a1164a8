#pragma once
// Modal preview of a prepared report: zoom, page navigation, print, export.

#include "report/layout/prepared.h"

#include <QDialog>
#include <QMap>

#include <functional>

class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace report {

class PreviewPageView;

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class ZoomMode { Fixed, FitPage, FitWidth };

    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);
    ~PreviewDialog() override;

    // Maximised and modal, as the preview of a print job is shown.
    static int showModal(const PreparedReport& report, QWidget* parent = nullptr);

    int currentPage() const { return m_page; } // 0-based
    int pageCount() const;
    double zoom() const { return m_zoom; }      // 1.0 = true size on this screen
    ZoomMode zoomMode() const { return m_mode; }
    // Pages sent to a printer from this preview so far.
    int printedPages() const { return m_printed; }
    // A line above the pages (why they are empty); empty hides it.
    void setNotice(const QString& text);
    QString notice() const;

    // Seams: what print and export ask the user. Defaults are the Qt dialogs.
    // printHandler gets the pages and returns how many it printed.
    std::function<int(const PreparedReport&)> printHandler;
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)> chooseSaveFile;
    std::function<void(const QString& text)> showMessage;
    QMap<QString, QString> printerMap; // [PrinterMap] of config.ini, for presetting the print dialog

public Q_SLOTS:
    void goToPage(int index);
    void firstPage() { goToPage(0); }
    void previousPage() { goToPage(m_page - 1); }
    void nextPage() { goToPage(m_page + 1); }
    void lastPage() { goToPage(pageCount() - 1); }
    void zoomIn();
    void zoomOut();
    void setZoom(double zoom);
    void fitPage();
    void fitWidth();
    void print();
    void exportPdf();
    void exportImages();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void applyZoom();
    void updateControls();
    int defaultPrint(const PreparedReport& report);

    PreparedReport m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::FitPage;
    QScrollArea* m_scroll = nullptr;
    PreviewPageView* m_view = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageTotal = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_notice = nullptr;
    int m_printed = 0;
    QAction* m_first = nullptr;
    QAction* m_prev = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
};

} // namespace report
