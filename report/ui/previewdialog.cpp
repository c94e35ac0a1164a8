#include "report/ui/previewdialog.h"

#include "report/output/output.h"
#include "report/render/pagerenderer.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace report {

namespace {
constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;
constexpr int kMargin = 16; // grey border around the page
const double kSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
} // namespace

// The current page on a grey desk, drawn through the page renderer.
class PreviewPageView : public QWidget {
public:
    explicit PreviewPageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    const PreparedPage* page = nullptr;
    double dpi = 96;

    QSize pagePixels() const
    {
        if (!page)
            return QSize(200, 280);
        return QSize(int(std::lround(page->sizeMm.width() / 25.4 * dpi)),
                     int(std::lround(page->sizeMm.height() / 25.4 * dpi)));
    }
    QSize sizeHint() const override { return pagePixels() + QSize(2 * kMargin, 2 * kMargin); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        if (!page)
            return;
        const QSize ps = pagePixels();
        const QPoint origin((width() - ps.width()) / 2, (height() - ps.height()) / 2);
        p.fillRect(QRect(origin + QPoint(3, 3), ps), QColor(70, 70, 70)); // shadow
        p.fillRect(QRect(origin, ps), Qt::white);
        p.save();
        p.setClipRect(QRect(origin, ps));
        p.translate(origin);
        RenderOptions o;
        o.preview = true;
        o.snapBarcodes = dpi >= 150; // small zooms show true proportions
        PageRenderer(o).paint(p, *page, dpi, dpi);
        p.restore();
    }
};

PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent) : QDialog(parent), m_report(report)
{
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(900, 700);

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [&](const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("打印"), QKeySequence::Print, &PreviewDialog::print);
    add(QStringLiteral("导出PDF"), QKeySequence(), &PreviewDialog::exportPdf);
    add(QStringLiteral("导出图片"), QKeySequence(), &PreviewDialog::exportImages);
    bar->addSeparator();
    add(QStringLiteral("放大"), QKeySequence::ZoomIn, &PreviewDialog::zoomIn);
    add(QStringLiteral("缩小"), QKeySequence::ZoomOut, &PreviewDialog::zoomOut);
    add(QStringLiteral("整页"), QKeySequence(), &PreviewDialog::fitPage);
    add(QStringLiteral("页宽"), QKeySequence(), &PreviewDialog::fitWidth);
    add(QStringLiteral("100%"), QKeySequence(), [this] { setZoom(1.0); });
    m_zoomLabel = new QLabel(bar);
    m_zoomLabel->setMinimumWidth(48);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_zoomLabel);
    bar->addSeparator();
    m_first = add(QStringLiteral("首页"), QKeySequence(Qt::CTRL | Qt::Key_Home), &PreviewDialog::firstPage);
    m_prev = add(QStringLiteral("上一页"), QKeySequence(Qt::Key_PageUp), &PreviewDialog::previousPage);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setMinimum(1);
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setMinimumWidth(64);
    m_pageBox->setAlignment(Qt::AlignRight);
    m_pageBox->setToolTip(QStringLiteral("页码"));
    bar->addWidget(m_pageBox);
    m_pageTotal = new QLabel(bar);
    m_pageTotal->setContentsMargins(4, 0, 8, 0);
    bar->addWidget(m_pageTotal);
    m_next = add(QStringLiteral("下一页"), QKeySequence(Qt::Key_PageDown), &PreviewDialog::nextPage);
    m_last = add(QStringLiteral("末页"), QKeySequence(Qt::CTRL | Qt::Key_End), &PreviewDialog::lastPage);
    bar->addSeparator();
    add(QStringLiteral("关闭"), QKeySequence(), &QDialog::accept);
    connect(m_pageBox, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { goToPage(v - 1); });

    m_scroll = new QScrollArea(this);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setWidgetResizable(false);
    m_view = new PreviewPageView(m_scroll);
    m_scroll->setWidget(m_view);

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("QLabel{background:#fff4c2;border:1px solid #e0c060;padding:4px;color:#604000;}"));
    m_notice->hide();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    lay->addWidget(m_notice);
    lay->addWidget(m_scroll, 1);

    goToPage(0);
    fitPage();
}

PreviewDialog::~PreviewDialog() = default;

int PreviewDialog::showModal(const PreparedReport& report, QWidget* parent)
{
    PreviewDialog d(report, parent);
    d.setWindowState(d.windowState() | Qt::WindowMaximized);
    return d.exec();
}

int PreviewDialog::pageCount() const { return int(m_report.pages.size()); }

void PreviewDialog::setNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

QString PreviewDialog::notice() const { return m_notice->text(); }

void PreviewDialog::goToPage(int index)
{
    if (pageCount() == 0) {
        m_page = 0;
        m_view->page = nullptr;
    } else {
        m_page = std::clamp(index, 0, pageCount() - 1);
        m_view->page = &m_report.pages[size_t(m_page)];
    }
    applyZoom(); // pages may differ in size
    updateControls();
}

void PreviewDialog::updateControls()
{
    const int n = pageCount();
    QSignalBlocker block(m_pageBox);
    m_pageBox->setMaximum(std::max(1, n));
    m_pageBox->setValue(m_page + 1);
    m_pageBox->setEnabled(n > 1);
    m_pageTotal->setText(QStringLiteral("/ %1 页").arg(n));
    m_first->setEnabled(m_page > 0);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
    m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(m_zoom * 100)));
}

void PreviewDialog::applyZoom()
{
    const double screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    if (m_view->page && m_mode != ZoomMode::Fixed) {
        // As if no scroll bars were shown: a fitted page needs none.
        const QSize room = m_scroll->maximumViewportSize() - QSize(2 * kMargin, 2 * kMargin);
        const double wIn = m_view->page->sizeMm.width() / 25.4, hIn = m_view->page->sizeMm.height() / 25.4;
        double dpi = room.width() / wIn;
        if (m_mode == ZoomMode::FitPage)
            dpi = std::min(dpi, room.height() / hIn);
        else if (hIn * dpi > room.height()) // a vertical scroll bar will take width
            dpi = (room.width() - m_scroll->verticalScrollBar()->sizeHint().width()) / wIn;
        m_zoom = std::clamp(dpi / screenDpi, kMinZoom, kMaxZoom);
    }
    m_view->dpi = screenDpi * m_zoom;
    const QSize want = m_view->sizeHint();
    const QSize room = m_mode == ZoomMode::Fixed ? m_scroll->viewport()->size() : m_scroll->maximumViewportSize();
    m_view->resize(std::max(want.width(), room.width()), std::max(want.height(), room.height()));
    m_view->update();
    if (m_zoomLabel)
        m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(m_zoom * 100)));
}

void PreviewDialog::setZoom(double zoom)
{
    m_mode = ZoomMode::Fixed;
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    applyZoom();
}

void PreviewDialog::zoomIn()
{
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

void PreviewDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Home: firstPage(); return;
    case Qt::Key_End: lastPage(); return;
    case Qt::Key_Plus: zoomIn(); return;
    case Qt::Key_Minus: zoomOut(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void PreviewDialog::print()
{
    if (pageCount() == 0)
        return;
    m_printed += std::max(0, printHandler ? printHandler(m_report) : defaultPrint(m_report));
}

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
    QPrinter printer(QPrinterInfo::printerInfo(choice.queue), QPrinter::HighResolution);
    printer.setFullPage(true);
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
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".png");
    QString err;
    if (report::exportImages(m_report, file, &err).isEmpty() || !err.isEmpty()) {
        if (showMessage) showMessage(err);
        else QMessageBox::warning(this, QStringLiteral("提示"), err);
    }
}

} // namespace report
