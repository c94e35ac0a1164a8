#pragma once
// Modal preview of a prepared report: zoom, page navigation, find, outline,
// page setup, print, export. The template's preview options choose the buttons
// and the zoom it opens with.

#include "report/layout/prepared.h"
#include "report/render/textfind.h"

#include <QDialog>
#include <QMap>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace report {

class PreviewPageView;

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class ZoomMode { Fixed, FitPage, FitWidth };

    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);
    ~PreviewDialog() override;

    // Maximised (unless the template says otherwise) and modal, as the preview of a print job is shown.
    static int showModal(const PreparedReport& report, QWidget* parent = nullptr);
    // Maximised unless the template's preview options say otherwise.
    void applyWindowOptions();

    const PreparedReport& report() const { return m_report; }
    int currentPage() const { return m_page; } // 0-based
    int pageCount() const;
    double zoom() const { return m_zoom; }      // 1.0 = true size on this screen
    ZoomMode zoomMode() const { return m_mode; }
    // Pages sent to a printer from this preview so far.
    int printedPages() const { return m_printed; }
    // A line above the pages (why they are empty); empty hides it.
    void setNotice(const QString& text);
    QString notice() const;

    // Find: the text searched for, the hits and the one shown.
    void setFindText(const QString& text);
    void setFindCaseSensitive(bool on);
    int findHitCount() const { return int(m_hits.size()); }
    int findHitIndex() const { return m_hit; }   // -1: none shown
    const TextHit* currentHit() const;
    std::vector<QRectF> currentHitRects() const { return m_hitRects; }   // mm on its page
    QString findStatus() const;
    bool findBarShown() const;

    // Lays the report out again for the page setup; without it page setup is off.
    void setRelayout(Relayout relayout);

    QTreeWidget* outlineTree() const { return m_outline; }
    bool outlineShown() const;

    // Seams: what print and export ask the user. Defaults are the Qt dialogs.
    // printHandler gets the pages and returns how many it printed.
    std::function<int(const PreparedReport&)> printHandler;
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)> chooseSaveFile;
    std::function<void(const QString& text)> showMessage;
    // Page setup asks here (default: the page setup dialog); false: cancelled.
    std::function<bool(PageGeometry& geometry)> choosePageSetup;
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
    void showFindBar();
    void hideFindBar();
    // Next or previous hit; past the last one it goes on from the first (and
    // the status says so). False when there is none.
    bool findNext() { return find(true); }
    bool findPrevious() { return find(false); }
    void setOutlineShown(bool on);
    // Asks for the current page's paper, orientation and margins, then lays the pages out again.
    void pageSetup();
    // The same without asking: the template page's geometry for this preview only.
    void applyPageSetup(int templatePage, const PageGeometry& geometry);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QToolBar* buildToolBar();
    QToolBar* buildFindBar();
    void applyButtons();
    void applyZoom();
    void updateControls();
    void updateMarks();
    bool find(bool forward);
    void resetFind();
    void showHit(const QString& wrapNote);
    void fillOutline();
    void goToOutline(QTreeWidgetItem* item);
    int defaultPrint(const PreparedReport& report);

    PreparedReport m_report;
    Relayout m_relayout;
    PageSetups m_setups;
    int m_page = 0;
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::FitPage;
    QSplitter* m_split = nullptr;
    QScrollArea* m_scroll = nullptr;
    PreviewPageView* m_view = nullptr;
    QTreeWidget* m_outline = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageTotal = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_notice = nullptr;
    int m_printed = 0;
    QAction* m_first = nullptr;
    QAction* m_prev = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QAction* m_print = nullptr;
    QAction* m_pageSetup = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_outlineAction = nullptr;
    QList<QAction*> m_exportActions, m_zoomActions, m_navActions;
    QAction* m_close = nullptr;
    QToolBar* m_bar = nullptr;
    // find
    QToolBar* m_findBar = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QCheckBox* m_findCase = nullptr;
    QLabel* m_findStatus = nullptr;
    std::vector<TextHit> m_hits;
    int m_hit = -1;
    std::vector<QRectF> m_hitRects;   // of the hit shown
    bool m_findDirty = true;
};

} // namespace report
