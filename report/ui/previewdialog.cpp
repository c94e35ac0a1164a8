/*
 * Shows a prepared report one page at a time, with zoom, page buttons, text search and an outline,
 * and prints or exports it. The dialog keeps its own copy of the report, whose preview options
 * decide which buttons show and how the window starts. Moves between pages go through goToPage(),
 * which points the page view into that copy and then refreshes marks, zoom and controls. A page
 * setup replaces the whole copy, so hits, outline and page pointer must be renewed after it.
 * Printing and export read the same copy, and hooks can stand in for the dialogs they would open.
 */
#include "report/ui/previewdialog.h"

#include "report/output/output.h"
#include "report/render/pagerenderer.h"
#include "report/ui/pagesetupdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace report {

namespace {
constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;
constexpr int kMargin = 16; // grey border around the page
// Ascending, from kMinZoom to kMaxZoom: zoomIn() takes the first step above the present zoom and
// zoomOut(), walking back, the first below it.
const double kSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
} // namespace

// The current page on a grey desk, drawn through the page renderer, with the
// text found marked on it.
class PreviewPageView : public QWidget {
public:
    // Qt erases nothing under this widget, so paintEvent() has to cover the whole of it.
    explicit PreviewPageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    // Borrowed from the dialog's m_report.pages; it must be set anew whenever that vector changes.
    const PreparedPage* page = nullptr;
    double dpi = 96;
    std::vector<QRectF> marks;   // mm on the page

    // Goes from mm to inches to pixels, rounded: A4 at 96 dpi gives 794 x 1123. Without a page a
    // fixed size is used.
    QSize pagePixels() const
    {
        if (!page)
            return QSize(200, 280);
        return QSize(int(std::lround(page->sizeMm.width() / 25.4 * dpi)),
                     int(std::lround(page->sizeMm.height() / 25.4 * dpi)));
    }
    QSize sizeHint() const override { return pagePixels() + QSize(2 * kMargin, 2 * kMargin); }
    QPoint origin() const
    {
        const QSize ps = pagePixels();
        return QPoint((width() - ps.width()) / 2, (height() - ps.height()) / 2);
    }
    // A page rectangle in mm to this widget's pixels.
    QRectF toView(const QRectF& mm) const
    {
        // Scaled like the page but not rounded, and shifted by origin(): at 96 dpi a point 25.4 mm
        // from the left lands 96 pixels from the page's edge.
        const double k = dpi / 25.4;
        return QRectF(QPointF(origin()) + mm.topLeft() * k, mm.size() * k);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        if (!page)
            return;
        const QSize ps = pagePixels();
        const QPoint o = origin();
        p.fillRect(QRect(o + QPoint(3, 3), ps), QColor(70, 70, 70)); // shadow
        p.fillRect(QRect(o, ps), Qt::white);
        // The clip keeps the drawing inside the sheet and the translation puts the page's corner
        // at 0,0. Both are undone before the marks, because toView() adds the origin itself.
        p.save();
        p.setClipRect(QRect(o, ps));
        p.translate(o);
        RenderOptions ro;
        ro.preview = true;
        ro.snapBarcodes = dpi >= 150; // small zooms show true proportions
        PageRenderer(ro).paint(p, *page, dpi, dpi);
        p.restore();
        if (marks.empty())
            return;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(230, 120, 0), 1));
        p.setBrush(QColor(255, 200, 0, 100));
        for (const QRectF& m : marks)
            p.drawRect(toView(m).adjusted(-1, -1, 1, 1));
    }
};

// The order matters: goToPage() touches the view, the page box and the outline action, so it must
// follow their creation. The zoom mode comes last because a fit is worked out from the page then
// shown.
PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent) : QDialog(parent), m_report(report)
{
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(900, 700);

    m_bar = buildToolBar();
    m_findBar = buildFindBar();

    m_scroll = new QScrollArea(this);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignCenter);
    // applyZoom() sizes the view; a resizable widget would be sized by the scroll area instead.
    m_scroll->setWidgetResizable(false);
    m_view = new PreviewPageView(m_scroll);
    m_scroll->setWidget(m_view);
    // The outline beside it and the find bar above it change its room.
    m_scroll->viewport()->installEventFilter(this);

    m_outline = new QTreeWidget(this);
    m_outline->setObjectName(QStringLiteral("outline"));
    m_outline->setHeaderHidden(true);
    m_outline->setToolTip(QStringLiteral("单击条目转到它所在的页"));
    connect(m_outline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { goToOutline(it); });
    connect(m_outline, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* it) { goToOutline(it); });
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->addWidget(m_outline);
    m_split->addWidget(m_scroll);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({std::max(40, m_report.preview.outlineWidth), 1000});
    m_split->setChildrenCollapsible(false);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("QLabel{background:#fff4c2;border:1px solid #e0c060;padding:4px;color:#604000;}"));
    m_notice->hide();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_bar);
    lay->addWidget(m_findBar);
    lay->addWidget(m_notice);
    lay->addWidget(m_split, 1);

    fillOutline();
    applyButtons();
    setOutlineShown(m_report.preview.outlineVisible && !m_report.outline.empty());
    goToPage(0);
    // Default mode uses the report's zoom factor when that is above zero, and fits the whole page
    // otherwise.
    switch (m_report.preview.zoomMode) {
    case PreviewOptions::ZoomMode::PageWidth: fitWidth(); break;
    case PreviewOptions::ZoomMode::WholePage:
    case PreviewOptions::ZoomMode::ManyPages: fitPage(); break;   // one page is shown at a time
    case PreviewOptions::ZoomMode::Default:
        if (m_report.preview.zoom > 0) setZoom(m_report.preview.zoom);
        else fitPage();
        break;
    }
}

QToolBar* PreviewDialog::buildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Makes one button: triggered runs slot, which may be a method or a lambda, and a key is also
    // named in the tooltip. The action is returned so that applyButtons() and updateControls() can
    // hide or disable it.
    auto add = [&](const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_print = add(QStringLiteral("打印"), QKeySequence::Print, &PreviewDialog::print);
    m_pageSetup = add(QStringLiteral("页面设置"), QKeySequence(), &PreviewDialog::pageSetup);
    m_pageSetup->setToolTip(QStringLiteral("纸张、方向和页边距，只用于这次打印和导出，不改模板"));
    bar->addSeparator();
    m_exportActions << add(QStringLiteral("导出PDF"), QKeySequence(), &PreviewDialog::exportPdf)
                    << add(QStringLiteral("导出图片"), QKeySequence(), &PreviewDialog::exportImages);
    bar->addSeparator();
    m_findAction = add(QStringLiteral("查找"), QKeySequence::Find, &PreviewDialog::showFindBar);
    // The empty slot leaves the work to toggled, which hands setOutlineShown() the new check
    // state.
    m_outlineAction = add(QStringLiteral("大纲"), QKeySequence(), [] {});
    m_outlineAction->setCheckable(true);
    connect(m_outlineAction, &QAction::toggled, this, &PreviewDialog::setOutlineShown);
    bar->addSeparator();
    m_zoomActions << add(QStringLiteral("放大"), QKeySequence::ZoomIn, &PreviewDialog::zoomIn)
                  << add(QStringLiteral("缩小"), QKeySequence::ZoomOut, &PreviewDialog::zoomOut)
                  << add(QStringLiteral("整页"), QKeySequence(), &PreviewDialog::fitPage)
                  << add(QStringLiteral("页宽"), QKeySequence(), &PreviewDialog::fitWidth)
                  << add(QStringLiteral("100%"), QKeySequence(), [this] { setZoom(1.0); });
    m_zoomLabel = new QLabel(bar);
    m_zoomLabel->setMinimumWidth(48);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    // A widget on a tool bar is shown and hidden through the action addWidget returns, so that
    // action joins the group, not the label.
    m_zoomActions << bar->addWidget(m_zoomLabel);
    bar->addSeparator();
    m_first = add(QStringLiteral("首页"), QKeySequence(Qt::CTRL | Qt::Key_Home), &PreviewDialog::firstPage);
    m_prev = add(QStringLiteral("上一页"), QKeySequence(Qt::Key_PageUp), &PreviewDialog::previousPage);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setMinimum(1);
    // Typing 12 reports once, when the entry is finished, instead of going to page 1 on the way.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setMinimumWidth(64);
    m_pageBox->setAlignment(Qt::AlignRight);
    m_pageBox->setToolTip(QStringLiteral("页码"));
    QAction* box = bar->addWidget(m_pageBox);
    m_pageTotal = new QLabel(bar);
    m_pageTotal->setContentsMargins(4, 0, 8, 0);
    QAction* total = bar->addWidget(m_pageTotal);
    m_next = add(QStringLiteral("下一页"), QKeySequence(Qt::Key_PageDown), &PreviewDialog::nextPage);
    m_last = add(QStringLiteral("末页"), QKeySequence(Qt::CTRL | Qt::Key_End), &PreviewDialog::lastPage);
    m_navActions << m_first << m_prev << box << total << m_next << m_last;
    bar->addSeparator();
    m_close = add(QStringLiteral("关闭"), QKeySequence(), &QDialog::accept);
    connect(m_pageBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { goToPage(v - 1); });
    return bar;
}

QToolBar* PreviewDialog::buildFindBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("findBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* label = new QLabel(QStringLiteral("查找："), bar);
    label->setContentsMargins(6, 0, 2, 0);
    bar->addWidget(label);
    m_findEdit = new QLineEdit(bar);
    m_findEdit->setObjectName(QStringLiteral("findText"));
    m_findEdit->setPlaceholderText(QStringLiteral("要查找的文字"));
    m_findEdit->setToolTip(QStringLiteral("回车查找下一个，Shift+回车查找上一个"));
    m_findEdit->setMinimumWidth(200);
    m_findEdit->setMaximumWidth(320);   // the buttons stay beside the text
    m_findEdit->installEventFilter(this);
    bar->addWidget(m_findEdit);
    QAction* prev = bar->addAction(QStringLiteral("上一个"));
    prev->setShortcut(QKeySequence::FindPrevious);
    prev->setToolTip(QStringLiteral("上一个 (%1)").arg(prev->shortcut().toString(QKeySequence::NativeText)));
    connect(prev, &QAction::triggered, this, &PreviewDialog::findPrevious);
    QAction* next = bar->addAction(QStringLiteral("下一个"));
    next->setShortcut(QKeySequence::FindNext);
    next->setToolTip(QStringLiteral("下一个 (%1)").arg(next->shortcut().toString(QKeySequence::NativeText)));
    connect(next, &QAction::triggered, this, &PreviewDialog::findNext);
    m_findCase = new QCheckBox(QStringLiteral("区分大小写"), bar);
    bar->addWidget(m_findCase);
    m_findStatus = new QLabel(bar);
    m_findStatus->setObjectName(QStringLiteral("findStatus"));
    m_findStatus->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(m_findStatus);
    QAction* close = bar->addAction(QStringLiteral("关闭查找"));
    connect(close, &QAction::triggered, this, &PreviewDialog::hideFindBar);
    // resetFind() repaints m_view, which the constructor creates after this bar, so the text must
    // not be changed while the bars are being built.
    connect(m_findEdit, &QLineEdit::textChanged, this, &PreviewDialog::resetFind);
    connect(m_findCase, &QCheckBox::toggled, this, &PreviewDialog::resetFind);
    bar->hide();
    return bar;
}

// The template's Buttons: what it leaves out is hidden (and its keys do nothing).
void PreviewDialog::applyButtons()
{
    const PreviewOptions& o = m_report.preview;
    m_print->setVisible(o.has(PreviewOptions::Print));
    m_pageSetup->setVisible(o.has(PreviewOptions::PageSetup));
    for (QAction* a : m_exportActions)
        a->setVisible(o.has(PreviewOptions::Export) || o.has(PreviewOptions::ExportQuick));
    m_findAction->setVisible(o.has(PreviewOptions::Find));
    m_outlineAction->setVisible(o.has(PreviewOptions::Outline));
    for (QAction* a : m_zoomActions)
        a->setVisible(o.has(PreviewOptions::Zoom));
    for (QAction* a : m_navActions)
        a->setVisible(o.has(PreviewOptions::Navigator));
    m_close->setVisible(!o.has(PreviewOptions::NoClose));
    // A separator shows only between two groups that both show something.
    bool before = false, group = false;
    // pending is the last separator met, hidden until a visible action follows it. With print
    // shown, the exports hidden and find shown, the separator before the exports stays hidden and
    // the one after them appears, because before still remembers print. An empty first group
    // leaves before false, so no separator leads the bar, and one with nothing after it stays
    // hidden.
    QAction* pending = nullptr;
    for (QAction* a : m_bar->actions()) {
        if (a->isSeparator()) {
            if (group)
                before = true;
            group = false;
            a->setVisible(false);
            pending = a;
            continue;
        }
        if (!a->isVisible())
            continue;
        if (!group && before && pending)
            pending->setVisible(true);
        group = true;
    }
}

PreviewDialog::~PreviewDialog() = default;

int PreviewDialog::showModal(const PreparedReport& report, QWidget* parent)
{
    PreviewDialog d(report, parent);
    // Set before exec(), so the window opens in the right state.
    d.applyWindowOptions();
    return d.exec();
}

void PreviewDialog::applyWindowOptions()
{
    if (m_report.preview.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

int PreviewDialog::pageCount() const { return int(m_report.pages.size()); }

void PreviewDialog::setNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

QString PreviewDialog::notice() const { return m_notice->text(); }

// An index out of range is clamped: with 5 pages, -1 goes to page 0 and 9 to page 4. An empty
// report leaves the view without a page and m_page at 0.
void PreviewDialog::goToPage(int index)
{
    if (pageCount() == 0) {
        m_page = 0;
        m_view->page = nullptr;
    } else {
        m_page = std::clamp(index, 0, pageCount() - 1);
        m_view->page = &m_report.pages[size_t(m_page)];
    }
    updateMarks();
    applyZoom(); // pages may differ in size
    updateControls();
}

void PreviewDialog::updateControls()
{
    const int n = pageCount();
    // setMaximum and setValue can both change the value, which would call goToPage() again from
    // here.
    QSignalBlocker block(m_pageBox);
    m_pageBox->setMaximum(std::max(1, n));
    m_pageBox->setValue(m_page + 1);
    m_pageBox->setEnabled(n > 1);
    m_pageTotal->setText(QStringLiteral("/ %1 页").arg(n));
    m_first->setEnabled(m_page > 0);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
    m_pageSetup->setEnabled(bool(m_relayout) && n > 0);
    m_outlineAction->setEnabled(!m_report.outline.empty());
    m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(m_zoom * 100)));
}

// Works out the zoom and sizes the view for it. In Fixed mode m_zoom stands; in the fit modes it
// is computed again on each call, so a resized window or a page of another size is refitted.
// m_zoom is relative to the screen's logical dpi, with 96 as the fallback.
void PreviewDialog::applyZoom()
{
    const double screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    if (m_view->page && m_mode != ZoomMode::Fixed) {
        // As if no scroll bars were shown: a fitted page needs none.
        const QSize room = m_scroll->maximumViewportSize() - QSize(2 * kMargin, 2 * kMargin);
        const double wIn = m_view->page->sizeMm.width() / 25.4, hIn = m_view->page->sizeMm.height() / 25.4;
        // Take a page of 10 by 15 inches in a room of 960 x 900 pixels: the width alone gives 96
        // dpi, the height 60, which FitPage takes. For FitWidth the page would be 1440 pixels
        // high, so a scroll bar of, say, 16 pixels is taken off and 94.4 dpi remain.
        double dpi = room.width() / wIn;
        if (m_mode == ZoomMode::FitPage)
            dpi = std::min(dpi, room.height() / hIn);
        else if (hIn * dpi > room.height()) // a vertical scroll bar will take width
            dpi = (room.width() - m_scroll->verticalScrollBar()->sizeHint().width()) / wIn;
        // Also covers a window smaller than the grey border, where the room turns negative: the
        // zoom is then kMinZoom.
        m_zoom = std::clamp(dpi / screenDpi, kMinZoom, kMaxZoom);
    }
    m_view->dpi = screenDpi * m_zoom;
    const QSize want = m_view->sizeHint();
    const QSize room = m_mode == ZoomMode::Fixed ? m_scroll->viewport()->size() : m_scroll->maximumViewportSize();
    // At least as large as the room, so the grey desk fills the viewport and origin() centres the
    // page in it.
    m_view->resize(std::max(want.width(), room.width()), std::max(want.height(), room.height()));
    m_view->update();
    if (m_zoomLabel)
        m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(m_zoom * 100)));
}

void PreviewDialog::setZoom(double zoom)
{
    // Leaves the fit modes, so a later resize keeps this zoom.
    m_mode = ZoomMode::Fixed;
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    applyZoom();
}

void PreviewDialog::zoomIn()
{
    // The tolerance stops a zoom already on a step from finding that step again: 1.0 goes to 1.25,
    // a fitted 0.63 to 0.75. At the top no step is larger and kMaxZoom stays.
    for (double s : kSteps)
        if (s > m_zoom + 1e-6)
            return setZoom(s);
    setZoom(kMaxZoom);
}

void PreviewDialog::zoomOut()
{
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < m_zoom - 1e-6)
            return setZoom(*it);
    setZoom(kMinZoom);
}

void PreviewDialog::fitPage()
{
    // The mode is remembered, so later calls of applyZoom() fit the page again.
    m_mode = ZoomMode::FitPage;
    applyZoom();
}

void PreviewDialog::fitWidth()
{
    m_mode = ZoomMode::FitWidth;
    applyZoom();
}

void PreviewDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    applyZoom();
}

bool PreviewDialog::eventFilter(QObject* watched, QEvent* e)
{
    // The find box gets this filter before the constructor creates m_scroll, hence the test for
    // null. The event still goes on to the viewport.
    if (m_scroll && watched == m_scroll->viewport() && e->type() == QEvent::Resize)
        applyZoom();
    if (watched == m_findEdit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Shift turns the direction round. Returning true keeps Enter from reaching the
            // dialog, where it could press a default button.
            find(!(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            // Passed on after the bar is hidden, the key could reach keyPressEvent(), which would
            // find no bar open and close the preview.
            hideFindBar();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void PreviewDialog::keyPressEvent(QKeyEvent* e)
{
    // These keys do not go through the actions' shortcuts, so whether the template shows the
    // buttons is checked by hand. With the group hidden the key is swallowed.
    const bool nav = m_first->isVisible(), zoom = m_zoomActions.first()->isVisible();
    switch (e->key()) {
    case Qt::Key_Home: if (nav) firstPage(); return;
    case Qt::Key_End: if (nav) lastPage(); return;
    case Qt::Key_Plus: if (zoom) zoomIn(); return;
    case Qt::Key_Minus: if (zoom) zoomOut(); return;
    case Qt::Key_Escape:
        // The first Escape closes the find bar, the next one the dialog.
        if (findBarShown()) {
            hideFindBar();
            return;
        }
        break;
    default: break;
    }
    QDialog::keyPressEvent(e);
}

// ---- find

void PreviewDialog::showFindBar()
{
    if (!m_findAction->isVisible())
        return;
    m_findBar->show();
    m_findEdit->setFocus();
    m_findEdit->selectAll();
}

void PreviewDialog::hideFindBar()
{
    m_findBar->hide();
    // The hits themselves stay: if the text is unchanged, the next find forward begins at the
    // first of them.
    m_hit = -1;
    updateMarks();
}

// The hits belong to other text or other pages: the next find searches again.
void PreviewDialog::resetFind()
{
    // Makes find() search anew. The hit index is reset before updateMarks(), which then finds no
    // current hit and drops the marks.
    m_findDirty = true;
    m_hits.clear();
    m_hit = -1;
    m_findStatus->clear();
    updateMarks();
}

bool PreviewDialog::findBarShown() const { return !m_findBar->isHidden(); }

void PreviewDialog::setFindText(const QString& text) { m_findEdit->setText(text); }

void PreviewDialog::setFindCaseSensitive(bool on) { m_findCase->setChecked(on); }

QString PreviewDialog::findStatus() const { return m_findStatus->text(); }

// Null when no hit is current. The pointer goes into m_hits, so it lasts only until the next
// search or reset.
const TextHit* PreviewDialog::currentHit() const
{
    return m_hit >= 0 && m_hit < int(m_hits.size()) ? &m_hits[size_t(m_hit)] : nullptr;
}

// Searches anew after resetFind() and otherwise steps through the hits it has. Returns false for
// an empty text or when nothing is found; else showHit() moves to the hit.
bool PreviewDialog::find(bool forward)
{
    const QString needle = m_findEdit->text();
    if (needle.isEmpty()) {
        m_findStatus->clear();
        return false;
    }
    const int n0 = int(m_hits.size());
    bool wrapped = false;
    if (m_findDirty) {
        m_hits = findText(m_report.pages, needle, m_findCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
        m_findDirty = false;
        const int n = int(m_hits.size());
        // The first hit from the page shown on (backwards: the last up to it).
        m_hit = -1;
        // With hits on pages 0, 2 and 5 and page 3 showing, forward takes the one on 5, backward
        // the one on 2. From page 6 forward finds none ahead, starts over at the first and sets
        // wrapped.
        if (forward) {
            for (int i = 0; i < n && m_hit < 0; ++i)
                if (m_hits[size_t(i)].page >= m_page)
                    m_hit = i;
            if (m_hit < 0 && n > 0) {
                m_hit = 0;
                wrapped = true;
            }
        } else {
            for (int i = n - 1; i >= 0 && m_hit < 0; --i)
                if (m_hits[size_t(i)].page <= m_page)
                    m_hit = i;
            if (m_hit < 0 && n > 0) {
                m_hit = n - 1;
                wrapped = true;
            }
        }
    } else if (n0 > 0) {
        // Of three hits, forward from index 2 wraps to 0; backward from 0, or from -1 after the
        // bar was hidden, wraps to 2.
        if (forward) {
            wrapped = m_hit + 1 >= n0;
            m_hit = wrapped ? 0 : m_hit + 1;
        } else {
            wrapped = m_hit <= 0;
            m_hit = wrapped ? n0 - 1 : m_hit - 1;
        }
    }
    if (m_hits.empty()) {
        m_hit = -1;
        updateMarks();
        m_findStatus->setText(QStringLiteral("未找到“%1”。").arg(needle));
        return false;
    }
    showHit(!wrapped ? QString()
            : forward ? QStringLiteral("已到末尾，从头继续。") : QStringLiteral("已到开头，从末尾继续。"));
    return true;
}

void PreviewDialog::showHit(const QString& wrapNote)
{
    const TextHit& h = m_hits[size_t(m_hit)];
    m_findStatus->setText(wrapNote + QStringLiteral("第 %1 处，共 %2 处").arg(m_hit + 1).arg(m_hits.size()));
    // Must come before goToPage(), whose updateMarks() copies these rectangles to the view.
    m_hitRects = hitRects(m_report.pages[size_t(h.page)], h);
    goToPage(h.page);
    if (m_hitRects.empty())
        return;
    QRectF all;
    for (const QRectF& r : m_hitRects)
        all = all.united(r);
    // Computed after goToPage(), because the new page may have another size and zoom.
    const QRectF v = m_view->toView(all);
    // ensureVisible takes a point and margins round it: the centre with half the size plus 40
    // pixels asks for the whole hit and some space about it.
    m_scroll->ensureVisible(int(v.center().x()), int(v.center().y()), int(v.width() / 2) + 40, int(v.height() / 2) + 40);
}

void PreviewDialog::updateMarks()
{
    const TextHit* h = currentHit();
    if (!h)
        m_hitRects.clear();
    // Marks show just on the hit's own page. Paging away keeps m_hitRects, so they are back on
    // return.
    m_view->marks = h && h->page == m_page ? m_hitRects : std::vector<QRectF>();
    m_view->update();
}

// ---- outline

void PreviewDialog::fillOutline()
{
    m_outline->clear();
    // A std::function, because the lambda has to call itself for the children.
    const std::function<void(const std::vector<PreparedOutlineItem>&, QTreeWidgetItem*)> add =
        [&](const std::vector<PreparedOutlineItem>& list, QTreeWidgetItem* parent) {
            for (const PreparedOutlineItem& e : list) {
                auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_outline);
                it->setText(0, e.text);
                it->setToolTip(0, QStringLiteral("第 %1 页").arg(e.page + 1));
                // goToOutline() reads the page index and the height in mm back from these two
                // roles.
                it->setData(0, Qt::UserRole, e.page);
                it->setData(0, Qt::UserRole + 1, e.yMm);
                add(e.children, it);
            }
        };
    add(m_report.outline, nullptr);
    // Branches only where some entry has entries below it.
    m_outline->setRootIsDecorated(std::any_of(m_report.outline.begin(), m_report.outline.end(),
                                              [](const PreparedOutlineItem& e) { return !e.children.empty(); }));
    if (m_report.preview.outlineExpand)
        m_outline->expandAll();
}

bool PreviewDialog::outlineShown() const { return !m_outline->isHidden(); }

void PreviewDialog::setOutlineShown(bool on)
{
    on = on && !m_report.outline.empty();
    {
        // toggled is connected to this method, so a check set from here must not emit it.
        QSignalBlocker block(m_outlineAction);
        m_outlineAction->setChecked(on);
    }
    m_outline->setVisible(on);
}

void PreviewDialog::goToOutline(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The page goes first, as toView() below depends on the size and zoom of the page shown.
    goToPage(item->data(0, Qt::UserRole).toInt());
    const double yMm = item->data(0, Qt::UserRole + 1).toDouble();
    // The band's top at the top of the window, where the page scrolls.
    const QRectF v = m_view->toView(QRectF(0, yMm, 0, 0));
    // Leaves 8 pixels above the entry. The scroll bar limits the value to its own range, so a page
    // that fits does not move.
    m_scroll->verticalScrollBar()->setValue(int(v.top()) - 8);
}

// ---- page setup

void PreviewDialog::setRelayout(Relayout relayout)
{
    // updateControls() enables the page setup button only when there is a function to lay the
    // report out again.
    m_relayout = std::move(relayout);
    updateControls();
}

// Starts from the geometry of the template page that the shown page came from. When that index is
// not in pageGeometry, size and orientation come from the page itself and the margins keep their
// defaults.
void PreviewDialog::pageSetup()
{
    if (!m_relayout || pageCount() == 0)
        return;
    const PreparedPage& page = m_report.pages[size_t(m_page)];
    const int source = page.sourcePage;
    PageGeometry g;
    if (source >= 0 && size_t(source) < m_report.pageGeometry.size()) {
        g = m_report.pageGeometry[size_t(source)];
    } else {
        g.paperMm = page.sizeMm;
        g.landscape = page.landscape;
    }
    bool ok = false;
    // The hook stands in for the dialog; what g holds when it returns true is applied.
    if (choosePageSetup) {
        ok = choosePageSetup(g);
    } else {
        PageSetupDialog dlg(this, g);
        ok = dlg.exec() == QDialog::Accepted;
        if (ok)
            g = dlg.geometry();
    }
    if (ok)
        applyPageSetup(source, g);
}

void PreviewDialog::applyPageSetup(int templatePage, const PageGeometry& geometry)
{
    if (!m_relayout)
        return;
    // Collected by template page, so changes made earlier to other template pages go into the new
    // layout too.
    m_setups[templatePage] = geometry;
    const PreviewOptions keep = m_report.preview;
    // Replacing the report can leave m_view->page pointing at old pages until goToPage() sets it
    // again. The steps between may ask for a repaint but must not paint at once or run the event
    // loop.
    m_report = m_relayout(m_setups);
    // The buttons were set up from these options, so they stay in force over those of the new
    // report.
    m_report.preview = keep;
    resetFind();
    fillOutline();
    setOutlineShown(m_outlineAction->isChecked());
    // Stays on the same page index, or goes to the last page if there are fewer now.
    goToPage(m_page);
}

void PreviewDialog::print()
{
    if (pageCount() == 0)
        return;
    // Adds up over several prints; a negative result counts as 0.
    m_printed += std::max(0, printHandler ? printHandler(m_report) : defaultPrint(m_report));
}

// Returns the page count of the print result, or 0 when no printer is resolved, the dialog is
// cancelled or printing fails. The report must have at least one page, which print() checks first.
int PreviewDialog::defaultPrint(const PreparedReport& report)
{
    auto backend = makeSystemPrintBackend();
    const PrinterResolver resolver(backend->printers(), backend->defaultPrinter(), printerMap);
    const PrinterChoice choice = resolver.resolve(report.printerName);
    auto tell = [this](const QString& t) {
        if (showMessage) showMessage(t);
        else QMessageBox::information(this, QStringLiteral("提示"), t);
    };
    if (!choice.ok) {
        tell(choice.error);
        return 0;
    }
    const PreparedPage& first = report.pages.front();
    // Serves the print dialog and carries its answers; nothing is painted on it. The pages go to
    // the backend through printReport().
    QPrinter printer(QPrinterInfo::printerInfo(choice.queue), QPrinter::HighResolution);
    printer.setFullPage(true);
    // The size is given upright and the turn separately: a landscape page of 297 x 210 becomes 210
    // x 297 with Landscape.
    const QSizeF portrait = first.landscape ? first.sizeMm.transposed() : first.sizeMm;
    printer.setPageSize(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    printer.setPageOrientation(first.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setCopyCount(std::max(1, report.copies));
    printer.setCollateCopies(report.collate);
    QPrintDialog dlg(&printer, this);
    dlg.setMinMax(1, pageCount());
    if (dlg.exec() != QDialog::Accepted)
        return 0;
    // The user's choice of printer and copies; pages keep their own size.
    PreparedReport chosen;
    chosen.printerName = printer.printerName();
    chosen.copies = printer.copyCount();
    chosen.collate = printer.collateCopies();
    // The dialog counts from 1 and includes both ends: pages 2 to 4 become indexes 1 to 3, held
    // within the report.
    int from = 0, to = pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange) {
        from = std::max(0, printer.fromPage() - 1);
        to = std::min(to, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_page;
    }
    for (int i = from; i <= to; ++i)
        chosen.pages.push_back(report.pages[size_t(i)]);
    const PrintResult r = printReport(chosen, *backend);
    if (!r.ok)
        tell(r.error);
    return r.ok ? r.pages : 0;
}

void PreviewDialog::exportPdf()
{
    if (pageCount() == 0)
        return;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = dir + QStringLiteral("/标签.pdf");
    const QString file = chooseSaveFile
        ? chooseSaveFile(QStringLiteral("导出PDF"), suggested, QStringLiteral("PDF 文件 (*.pdf)"))
        : QFileDialog::getSaveFileName(this, QStringLiteral("导出PDF"), suggested, QStringLiteral("PDF 文件 (*.pdf)"));
    if (file.isEmpty())
        return;
    QString err;
    // The qualified name is needed, as plain exportPdf would find this method instead.
    if (!report::exportPdf(m_report, file, &err)) {
        if (showMessage) showMessage(err);
        else QMessageBox::warning(this, QStringLiteral("提示"), err);
    }
}

void PreviewDialog::exportImages()
{
    if (pageCount() == 0)
        return;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filter = QStringLiteral("PNG 图片 (*.png);;JPEG 图片 (*.jpg);;BMP 图片 (*.bmp)");
    const QString suggested = dir + QStringLiteral("/标签.png");
    QString file = chooseSaveFile ? chooseSaveFile(QStringLiteral("导出图片"), suggested, filter)
                                  : QFileDialog::getSaveFileName(this, QStringLiteral("导出图片"), suggested, filter);
    if (file.isEmpty())
        return;
    // A name without a suffix becomes a PNG: labels turns into labels.png.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".png");
    QString err;
    // An empty list counts as failure, and so does an error text that comes with a list of files.
    if (report::exportImages(m_report, file, &err).isEmpty() || !err.isEmpty()) {
        if (showMessage) showMessage(err);
        else QMessageBox::warning(this, QStringLiteral("提示"), err);
    }
}

} // namespace report
