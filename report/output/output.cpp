#include "report/output/output.h"

#include "report/render/pagerenderer.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <cmath>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace report {

QString noPrinterMessage() { return QStringLiteral("未找到打印机！"); }

PrinterResolver::PrinterResolver(std::vector<PrinterEntry> printers, QString defaultQueue, QMap<QString, QString> map)
    : m_printers(std::move(printers)), m_default(std::move(defaultQueue)), m_map(std::move(map))
{
}

bool PrinterResolver::isDefaultName(const QString& name)
{
    const QString n = name.trimmed();
    return n.isEmpty() || n.compare(u"Default", Qt::CaseInsensitive) == 0 || n == u"预设" || n == u"默认"
        || n == u"默认打印机";
}

QString PrinterResolver::normalised(const QString& name)
{
    QString n = name.trimmed();
    // \\server\queue -> queue
    if (n.startsWith(u"\\\\")) {
        const int cut = n.indexOf(u'\\', 2);
        if (cut > 0)
            n = n.mid(cut + 1);
    }
    QString out;
    for (QChar c : n)
        if (!c.isSpace() && c != u'_' && c != u'-')
            out += c.toLower();
    return out;
}

const PrinterEntry* PrinterResolver::find(const QString& name) const
{
    for (const auto& p : m_printers)
        if (p.name == name)
            return &p;
    return nullptr;
}

PrinterChoice PrinterResolver::resolve(const QString& templatePrinter) const
{
    PrinterChoice c;
    auto done = [&](const QString& q, PrinterChoice::How how) {
        c.ok = true;
        c.queue = q;
        c.how = how;
        return c;
    };
    const QString want = templatePrinter.trimmed();
    if (!isDefaultName(want)) {
        if (find(want))
            return done(want, PrinterChoice::How::ExactName);
        for (const auto& p : m_printers)
            if (!p.description.isEmpty() && p.description == want)
                return done(p.name, PrinterChoice::How::Description);
        const QString n = normalised(want);
        for (const auto& p : m_printers)
            if (normalised(p.name) == n || (!p.description.isEmpty() && normalised(p.description) == n))
                return done(p.name, PrinterChoice::How::Normalised);
        for (auto it = m_map.begin(); it != m_map.end(); ++it) {
            if (it.key().trimmed() == want || normalised(it.key()) == n) {
                if (const PrinterEntry* p = find(it.value().trimmed()))
                    return done(p->name, PrinterChoice::How::Mapped);
            }
        }
    }
    if (!m_default.isEmpty() && find(m_default))
        return done(m_default, isDefaultName(want) ? PrinterChoice::How::Default : PrinterChoice::How::Fallback);
    if (!m_printers.empty()) // no default set: the first queue rather than nothing
        return done(m_printers.front().name, PrinterChoice::How::Fallback);
    c.error = noPrinterMessage();
    return c;
}

bool RecordingPrintBackend::print(const PrintJob& job, const std::vector<const PreparedPage*>& pages, QString* error)
{
    if (failNext) {
        failNext = false;
        if (error)
            *error = QStringLiteral("打印失败");
        return false;
    }
    Record r;
    r.job = job;
    r.pageCount = int(pages.size());
    for (const PreparedPage* p : pages)
        r.pageSizesMm.push_back(p->sizeMm);
    r.pages = pages;
    records.push_back(r);
    return true;
}

namespace {

// Page output allocates and frees large buffers for every page (the writer's
// compression among them); with glibc's default thresholds each of them is
// mapped, trimmed back to the system and faulted in again on the next page.
// Raised once for the process, before the first page goes out.
void keepOutputBuffers()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
#endif
}

QPageSize exactSize(const QSizeF& mm, bool landscape)
{
    // QPageSize is always portrait; orientation goes to the layout.
    QSizeF portrait = landscape ? mm.transposed() : mm;
    return QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

class SystemPrintBackend : public IPrintBackend {
public:
    explicit SystemPrintBackend(QString outputPdf) : m_outputPdf(std::move(outputPdf)) {}

    std::vector<PrinterEntry> printers() const override
    {
        if (!m_outputPdf.isEmpty())
            return {{QStringLiteral("PDF"), QStringLiteral("PDF")}};
        std::vector<PrinterEntry> out;
        for (const QPrinterInfo& i : QPrinterInfo::availablePrinters())
            out.push_back({i.printerName(), i.description()});
        return out;
    }
    QString defaultPrinter() const override
    {
        return m_outputPdf.isEmpty() ? QPrinterInfo::defaultPrinterName() : QStringLiteral("PDF");
    }

    bool print(const PrintJob& job, const std::vector<const PreparedPage*>& pages, QString* error) override
    {
        if (pages.empty())
            return true;
        keepOutputBuffers();
        QPrinter printer(m_outputPdf.isEmpty() ? QPrinterInfo::printerInfo(job.printer) : QPrinterInfo(),
                         QPrinter::HighResolution);
        if (!m_outputPdf.isEmpty()) {
            ++m_jobs;
            const QFileInfo fi(m_outputPdf);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_jobs == 1 ? m_outputPdf
                                                  : fi.path() + u'/' + fi.completeBaseName() + u'_'
                                          + QString::number(m_jobs) + QStringLiteral(".pdf"));
        }
        printer.setDocName(job.documentName);
        printer.setFullPage(true);
        printer.setPageSize(exactSize(job.pageSizeMm, job.landscape));
        printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        if (job.duplex == 1)
            printer.setDuplex(QPrinter::DuplexLongSide);
        else if (job.duplex == 2)
            printer.setDuplex(QPrinter::DuplexShortSide);
        const int copies = std::max(1, job.copies);
        const bool driverCopies = printer.supportsMultipleCopies();
        if (driverCopies) {
            printer.setCopyCount(copies);
            printer.setCollateCopies(job.collate);
        }
        QPainter painter;
        if (!painter.begin(&printer)) {
            if (error)
                *error = QStringLiteral("无法打开打印机 %1").arg(job.printer);
            return false;
        }
        const double dpi = printer.resolution();
        const PageRenderer renderer;
        // Without driver copies we repeat the pages: whole sets when collating.
        std::vector<const PreparedPage*> order;
        const int n = driverCopies ? 1 : copies;
        if (job.collate)
            for (int c = 0; c < n; ++c)
                order.insert(order.end(), pages.begin(), pages.end());
        else
            for (const PreparedPage* p : pages)
                order.insert(order.end(), size_t(n), p);
        bool first = true;
        for (const PreparedPage* p : order) {
            if (!first && !printer.newPage()) {
                if (error)
                    *error = QStringLiteral("打印失败");
                painter.end();
                return false;
            }
            first = false;
            // Full page: device origin is the paper corner.
            renderer.paint(painter, *p, dpi, dpi);
        }
        return painter.end();
    }

private:
    QString m_outputPdf;
    int m_jobs = 0;
};

bool sameSize(const PreparedPage& a, const PreparedPage& b)
{
    return a.landscape == b.landscape && std::abs(a.sizeMm.width() - b.sizeMm.width()) < 0.01
        && std::abs(a.sizeMm.height() - b.sizeMm.height()) < 0.01;
}

// Rewrites "/MediaBox [0 0 170.000000 113.000000]" with the exact size in the
// same number of bytes, so the cross-reference offsets stay valid.
bool fixPdfPageBoxes(const QString& path, const std::vector<QSizeF>& points)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray pdf = f.readAll();
    static const QByteArray key("/MediaBox [0 0 ");
    qsizetype at = 0;
    bool changed = false;
    for (const QSizeF& pt : points) {
        at = pdf.indexOf(key, at);
        if (at < 0)
            break;
        const qsizetype start = at + key.size();
        const qsizetype end = pdf.indexOf(']', start);
        if (end < 0)
            break;
        const QByteArray old = pdf.mid(start, end - start);
        QByteArray now = QByteArray::number(pt.width(), 'f', 6) + ' ' + QByteArray::number(pt.height(), 'f', 6);
        while (now.size() > old.size() && now.contains('.')) { // drop decimals until it fits
            const qsizetype sp = now.indexOf(' ');
            QByteArray w = now.left(sp), h = now.mid(sp + 1);
            (w.size() >= h.size() ? w : h).chop(1);
            now = w + ' ' + h;
        }
        if (now.size() <= old.size()) {
            now = now.leftJustified(old.size(), ' ');
            pdf.replace(start, old.size(), now);
            changed = true;
        }
        at = end;
    }
    if (!changed)
        return true;
    f.seek(0);
    return f.write(pdf) == pdf.size();
}

} // namespace

std::unique_ptr<IPrintBackend> makeSystemPrintBackend(const QString& outputPdf)
{
    return std::make_unique<SystemPrintBackend>(outputPdf);
}

std::vector<const PreparedPage*> pagesToPrint(const PreparedReport& report)
{
    const int n = int(report.pages.size());
    std::vector<bool> wanted(size_t(n), report.pageNumbers.trimmed().isEmpty());
    // "1-3,5;7" : ranges and single pages; "4-" to the end; bad parts ignored
    for (QString part : report.pageNumbers.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        const int dash = int(part.indexOf(u'-'));
        bool ok1 = true, ok2 = true;
        int from, to;
        if (dash < 0) {
            from = to = part.toInt(&ok1);
        } else {
            from = dash == 0 ? 1 : part.left(dash).toInt(&ok1);
            to = dash == part.size() - 1 ? n : part.mid(dash + 1).toInt(&ok2);
        }
        if (!ok1 || !ok2)
            continue;
        for (int i = std::max(1, from); i <= std::min(n, to); ++i)
            wanted[size_t(i - 1)] = true;
    }
    std::vector<const PreparedPage*> out;
    for (int i = 0; i < n; ++i) {
        const int number = i + 1;
        if (!wanted[size_t(i)])
            continue;
        if ((report.printPages == 1 && number % 2 == 0) || (report.printPages == 2 && number % 2 == 1))
            continue;
        out.push_back(&report.pages[size_t(i)]);
    }
    if (report.reverse)
        std::reverse(out.begin(), out.end());
    return out;
}

std::vector<std::vector<const PreparedPage*>> pageRuns(const std::vector<const PreparedPage*>& pages)
{
    std::vector<std::vector<const PreparedPage*>> runs;
    for (const PreparedPage* p : pages) {
        if (runs.empty() || !sameSize(*runs.back().back(), *p))
            runs.emplace_back();
        runs.back().push_back(p);
    }
    return runs;
}

std::vector<std::vector<const PreparedPage*>> pageRuns(const PreparedReport& report)
{
    std::vector<const PreparedPage*> all;
    for (const PreparedPage& p : report.pages)
        all.push_back(&p);
    return pageRuns(all);
}

PrintResult printReport(const PreparedReport& report, IPrintBackend& backend, const PrintSettings& settings)
{
    PrintResult r;
    const PrinterResolver resolver(backend.printers(), backend.defaultPrinter(), settings.printerMap);
    const PrinterChoice choice = resolver.resolve(report.printerName);
    if (!choice.ok) {
        r.error = choice.error;
        return r;
    }
    r.printer = choice.queue;
    for (const auto& run : pageRuns(pagesToPrint(report))) {
        PrintJob job;
        job.printer = choice.queue;
        job.documentName = settings.documentName;
        job.pageSizeMm = run.front()->sizeMm;
        job.landscape = run.front()->landscape;
        job.copies = settings.copiesOverride > 0 ? settings.copiesOverride : std::max(1, report.copies);
        job.collate = report.collate;
        job.duplex = report.duplex;
        QString err;
        if (!backend.print(job, run, &err)) {
            r.error = err.isEmpty() ? QStringLiteral("打印失败") : err;
            return r;
        }
        ++r.jobs;
        r.pages += int(run.size());
    }
    r.ok = true;
    return r;
}

bool exportPdf(const PreparedReport& report, const QString& path, QString* error, int dpi, const QString& title)
{
    keepOutputBuffers();
    QPdfWriter writer(path);
    writer.setResolution(dpi);
    writer.setCreator(QStringLiteral("vrnclient"));
    if (!title.isEmpty())
        writer.setTitle(title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (!report.pages.empty()) {
        const PreparedPage& p0 = report.pages.front();
        writer.setPageLayout(QPageLayout(exactSize(p0.sizeMm, p0.landscape),
                                         p0.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    }
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    }
    const PageRenderer renderer;
    const PreparedPage* prev = nullptr;
    std::vector<QSizeF> exactPoints;
    for (const PreparedPage& p : report.pages) {
        if (prev) {
            if (!sameSize(*prev, p))
                writer.setPageLayout(QPageLayout(exactSize(p.sizeMm, p.landscape),
                                                 p.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                                 QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
            writer.newPage();
        }
        // The writer keeps page sizes in whole points and flips y with that
        // height; we fix the page box afterwards, so shift the drawing to match.
        const QSizeF exact = p.sizeMm / 25.4 * 72;
        const double roundedH = writer.pageLayout().fullRectPoints().height();
        painter.save();
        painter.translate(0, -(exact.height() - roundedH) / 72 * dpi);
        renderer.paint(painter, p, dpi, dpi);
        painter.restore();
        exactPoints.push_back(exact);
        prev = &p;
    }
    if (!painter.end()) {
        if (error)
            *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    }
    if (!fixPdfPageBoxes(path, exactPoints)) {
        if (error)
            *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    }
    return true;
}

QImage renderPageImage(const PreparedPage& page, double dpi, bool preview)
{
    const int w = std::max(1, int(std::lround(page.sizeMm.width() / 25.4 * dpi)));
    const int h = std::max(1, int(std::lround(page.sizeMm.height() / 25.4 * dpi)));
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter painter(&img);
    RenderOptions o;
    o.preview = preview;
    PageRenderer(o).paint(painter, page, dpi, dpi);
    painter.end();
    return img;
}

QStringList exportImages(const PreparedReport& report, const QString& path, QString* error, int dpi,
                         const QByteArray& format)
{
    QStringList written;
    const QFileInfo fi(path);
    QByteArray fmt = format.isEmpty() ? fi.suffix().toLower().toLatin1() : format.toLower();
    if (fmt == "jpg")
        fmt = "jpeg";
    if (fmt != "png" && fmt != "jpeg" && fmt != "bmp") {
        if (error)
            *error = QStringLiteral("不支持的图片格式 %1").arg(QString::fromLatin1(fmt));
        return written;
    }
    const int n = int(report.pages.size());
    for (int i = 0; i < n; ++i) {
        const QString file = n == 1 ? path
                                    : fi.path() + u'/' + fi.completeBaseName() + u'_' + QString::number(i + 1)
                + (fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix());
        QImageWriter w(file, fmt);
        if (fmt == "jpeg")
            w.setQuality(95);
        if (!w.write(renderPageImage(report.pages[size_t(i)], dpi))) {
            if (error)
                *error = QStringLiteral("无法写入 %1: %2").arg(file, w.errorString());
            return written;
        }
        written << file;
    }
    return written;
}

} // namespace report
