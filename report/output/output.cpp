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
#include <deque>
#include <limits>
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
    r.kept = std::move(m_keepNext);
    records.push_back(r);
    return true;
}

std::unique_ptr<IPrintJobSink> RecordingPrintBackend::begin(const PrintJob& job, QString*)
{
    struct Job : CollectingPrintJob {
        Job(RecordingPrintBackend& b, const PrintJob& j) : CollectingPrintJob(b, j), owner(b) {}
        bool finish(QString* error) override
        {
            owner.m_keepNext = pages();
            return CollectingPrintJob::finish(error);
        }
        RecordingPrintBackend& owner;
    };
    return std::make_unique<Job>(*this, job);
}

std::unique_ptr<IPrintJobSink> IPrintBackend::begin(const PrintJob& job, QString*)
{
    return std::make_unique<CollectingPrintJob>(*this, job);
}

bool CollectingPrintJob::page(const PreparedPage& page, QString*)
{
    m_pages->push_back(page);
    return true;
}

bool CollectingPrintJob::finish(QString* error)
{
    std::vector<const PreparedPage*> pages;
    pages.reserve(m_pages->size());
    for (const PreparedPage& p : *m_pages)
        pages.push_back(&p);
    return m_backend.print(m_job, pages, error);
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
        std::unique_ptr<IPrintJobSink> sink = begin(job, error);
        if (!sink)
            return false;
        for (int set = 0; set <= sink->setsToRepeat(); ++set)
            for (const PreparedPage* p : pages)
                if (!sink->page(*p, error))
                    return false;
        return sink->finish(error);
    }

    std::unique_ptr<IPrintJobSink> begin(const PrintJob& job, QString* error) override;

private:
    QString m_outputPdf;
    int m_jobs = 0;
};

// QPrinter and its painter for one job. Copies the driver cannot make are
// repeated here (uncollated) or asked of the caller as whole sets (collated).
class SystemPrintJob : public IPrintJobSink {
public:
    SystemPrintJob(const QPrinterInfo& info, const PrintJob& job) : m_printer(info, QPrinter::HighResolution), m_job(job) {}

    QPrinter& printer() { return m_printer; }
    bool start(QString* error)
    {
        m_printer.setDocName(m_job.documentName);
        m_printer.setFullPage(true);
        m_printer.setPageSize(exactSize(m_job.pageSizeMm, m_job.landscape));
        m_printer.setPageOrientation(m_job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        m_printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        if (m_job.duplex == 1)
            m_printer.setDuplex(QPrinter::DuplexLongSide);
        else if (m_job.duplex == 2)
            m_printer.setDuplex(QPrinter::DuplexShortSide);
        m_copies = std::max(1, m_job.copies);
        m_driverCopies = m_printer.supportsMultipleCopies();
        if (m_driverCopies) {
            m_printer.setCopyCount(m_copies);
            m_printer.setCollateCopies(m_job.collate);
        }
        if (!m_painter.begin(&m_printer)) {
            if (error)
                *error = QStringLiteral("无法打开打印机 %1").arg(m_job.printer);
            return false;
        }
        m_dpi = m_printer.resolution();
        return true;
    }
    bool page(const PreparedPage& page, QString* error) override
    {
        const int times = m_driverCopies || m_job.collate ? 1 : m_copies;
        for (int i = 0; i < times; ++i) {
            if (!m_first && !m_printer.newPage()) {
                if (error)
                    *error = QStringLiteral("打印失败");
                m_painter.end();
                return false;
            }
            m_first = false;
            // Full page: device origin is the paper corner.
            m_renderer.paint(m_painter, page, m_dpi, m_dpi);
        }
        return true;
    }
    int setsToRepeat() const override { return m_driverCopies || !m_job.collate ? 0 : m_copies - 1; }
    bool finish(QString*) override { return m_painter.end(); }

private:
    QPrinter m_printer;
    PrintJob m_job;
    QPainter m_painter;
    const PageRenderer m_renderer;
    double m_dpi = 0;
    int m_copies = 1;
    bool m_driverCopies = false;
    bool m_first = true;
};

std::unique_ptr<IPrintJobSink> SystemPrintBackend::begin(const PrintJob& job, QString* error)
{
    keepOutputBuffers();
    auto sink = std::make_unique<SystemPrintJob>(m_outputPdf.isEmpty() ? QPrinterInfo::printerInfo(job.printer)
                                                                       : QPrinterInfo(), job);
    if (!m_outputPdf.isEmpty()) {
        ++m_jobs;
        const QFileInfo fi(m_outputPdf);
        sink->printer().setOutputFormat(QPrinter::PdfFormat);
        sink->printer().setOutputFileName(m_jobs == 1 ? m_outputPdf
                                                      : fi.path() + u'/' + fi.completeBaseName() + u'_'
                                              + QString::number(m_jobs) + QStringLiteral(".pdf"));
    }
    if (!sink->start(error))
        return nullptr;
    return sink;
}

bool sameSize(const PreparedPage& a, const PreparedPage& b)
{
    return a.landscape == b.landscape && std::abs(a.sizeMm.width() - b.sizeMm.width()) < 0.01
        && std::abs(a.sizeMm.height() - b.sizeMm.height()) < 0.01;
}

// The page box numbers of size pt in exactly old.size() bytes (decimals
// dropped until they fit, then padded); empty when they cannot fit.
QByteArray boxNumbers(const QByteArray& old, const QSizeF& pt)
{
    QByteArray now = QByteArray::number(pt.width(), 'f', 6) + ' ' + QByteArray::number(pt.height(), 'f', 6);
    while (now.size() > old.size() && now.contains('.')) {
        const qsizetype sp = now.indexOf(' ');
        QByteArray w = now.left(sp), h = now.mid(sp + 1);
        (w.size() >= h.size() ? w : h).chop(1);
        now = w + ' ' + h;
    }
    return now.size() <= old.size() ? now.leftJustified(old.size(), ' ') : QByteArray();
}

// Passes the PDF writer's bytes on to the file and writes each page's exact
// size into its "/MediaBox [0 0 W H]" on the way (the writer keeps whole
// points there). The numbers keep their length, so every offset the writer
// counts stays right, and nothing is read back.
class PageBoxDevice : public QIODevice {
public:
    explicit PageBoxDevice(const QString& path) : m_file(path) {}
    bool openFile() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) && open(QIODevice::WriteOnly); }
    // The exact size of the next page whose box is written, in points.
    void addPage(const QSizeF& points) { m_sizes.push_back(points); }
    bool finish()
    {
        pass(true);
        close();
        m_file.close();
        return !m_failed && m_file.error() == QFileDevice::NoError;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        m_buf.append(data, len);
        pass(false);
        return m_failed ? -1 : len;
    }

private:
    void pass(bool all)
    {
        static const QByteArray key("/MediaBox [0 0 ");
        constexpr qsizetype kMaxNumbers = 64;   // longer: not a page box of ours
        qsizetype done = 0;                     // bytes of m_buf that can go out
        for (;;) {
            const qsizetype at = m_buf.indexOf(key, done);
            if (at < 0) {
                // A key may begin in the last few bytes: keep them for the next write.
                done = all ? m_buf.size() : std::max(done, m_buf.size() - (key.size() - 1));
                break;
            }
            const qsizetype start = at + key.size();
            const qsizetype end = m_buf.indexOf(']', start);
            if (end < 0 && !all && m_buf.size() - start < kMaxNumbers) {
                done = at;
                break;
            }
            if (end < 0 || end - start >= kMaxNumbers) {
                done = start;
                continue;
            }
            if (!m_sizes.empty()) {
                const QByteArray now = boxNumbers(m_buf.mid(start, end - start), m_sizes.front());
                m_sizes.pop_front();
                if (!now.isEmpty())
                    m_buf.replace(start, now.size(), now);
            }
            done = end;
        }
        if (done > 0) {
            if (m_file.write(m_buf.constData(), done) != done)
                m_failed = true;
            m_buf.remove(0, done);
        }
    }

    QFile m_file;
    QByteArray m_buf;
    std::deque<QSizeF> m_sizes;
    bool m_failed = false;
};

QPageLayout pageLayoutOf(const PreparedPage& p)
{
    return QPageLayout(exactSize(p.sizeMm, p.landscape), p.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

std::unique_ptr<IPrintBackend> makeSystemPrintBackend(const QString& outputPdf)
{
    return std::make_unique<SystemPrintBackend>(outputPdf);
}

PageSelection::PageSelection(const PreparedReport& options)
    : m_all(options.pageNumbers.trimmed().isEmpty()), m_printPages(options.printPages)
{
    // "1-3,5;7" : ranges and single pages; "4-" to the end; bad parts ignored
    for (const QString& part :
         options.pageNumbers.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        const int dash = int(part.indexOf(u'-'));
        bool ok1 = true, ok2 = true;
        int from, to;
        if (dash < 0) {
            from = to = part.toInt(&ok1);
        } else {
            from = dash == 0 ? 1 : part.left(dash).toInt(&ok1);
            to = dash == part.size() - 1 ? std::numeric_limits<int>::max() : part.mid(dash + 1).toInt(&ok2);
        }
        if (ok1 && ok2 && from <= to)
            m_ranges.emplace_back(std::max(1, from), to);
    }
}

bool PageSelection::wants(int number) const
{
    if ((m_printPages == 1 && number % 2 == 0) || (m_printPages == 2 && number % 2 == 1))
        return false;
    if (m_all)
        return true;
    for (const auto& [from, to] : m_ranges)
        if (number >= from && number <= to)
            return true;
    return false;
}

std::vector<const PreparedPage*> pagesToPrint(const PreparedReport& report)
{
    const PageSelection selection(report);
    std::vector<const PreparedPage*> out;
    for (size_t i = 0; i < report.pages.size(); ++i)
        if (selection.wants(int(i) + 1))
            out.push_back(&report.pages[i]);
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

namespace {
// The printer a job went to, and the template's when that one was not found.
void noteChoice(PrintResult& r, const PrinterChoice& choice, const QString& templatePrinter)
{
    r.printer = choice.queue;
    if (choice.how == PrinterChoice::How::Fallback && !PrinterResolver::isDefaultName(templatePrinter))
        r.missingPrinter = templatePrinter.trimmed();
}
} // namespace

PrintResult printReport(const PreparedReport& report, IPrintBackend& backend, const PrintSettings& settings)
{
    PrintResult r;
    const PrinterResolver resolver(backend.printers(), backend.defaultPrinter(), settings.printerMap);
    const PrinterChoice choice = resolver.resolve(report.printerName);
    if (!choice.ok) {
        r.error = choice.error;
        return r;
    }
    noteChoice(r, choice, report.printerName);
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

PrintResult printReport(const PageStream& stream, IPrintBackend& backend, const PrintSettings& settings)
{
    if (stream.info.reverse) {
        // Last page first: the whole report is needed before the first page goes out.
        const PreparedReport held = stream.collect();
        return printReport(held, backend, settings);
    }
    PrintResult r;
    // The printer is chosen when the first page comes: a report without pages asks for none.
    PrinterChoice choice;
    const PageSelection selection(stream.info);
    // The open job: a run of selected pages of one size, [first, first + count).
    std::unique_ptr<IPrintJobSink> job;
    PreparedPage shape;
    int first = 0, count = 0, selected = 0;
    bool failed = false;
    QString err;
    auto endJob = [&]() {
        if (!job)
            return true;
        for (int set = 0; set < job->setsToRepeat() && !failed; ++set) {
            int number = 0, index = 0;
            stream.run([&](const PreparedPage& p) {
                if (!selection.wants(++number))
                    return true;
                const int i = index++;
                if (i >= first + count)
                    return false;
                if (i >= first && !job->page(p, &err))
                    failed = true;
                return !failed;
            });
        }
        if (!failed && !job->finish(&err))
            failed = true;
        job.reset();
        if (failed)
            return false;
        ++r.jobs;
        r.pages += count;
        return true;
    };
    int number = 0;
    stream.run([&](const PreparedPage& p) {
        if (!selection.wants(++number))
            return true;
        if (!choice.ok) {
            const PrinterResolver resolver(backend.printers(), backend.defaultPrinter(), settings.printerMap);
            choice = resolver.resolve(stream.info.printerName);
            if (!choice.ok) {
                err = choice.error;
                failed = true;
                return false;
            }
            noteChoice(r, choice, stream.info.printerName);
        }
        if (!job || !sameSize(shape, p)) {
            if (!endJob())
                return false;
            PrintJob pj;
            pj.printer = choice.queue;
            pj.documentName = settings.documentName;
            pj.pageSizeMm = p.sizeMm;
            pj.landscape = p.landscape;
            pj.copies = settings.copiesOverride > 0 ? settings.copiesOverride : std::max(1, stream.info.copies);
            pj.collate = stream.info.collate;
            pj.duplex = stream.info.duplex;
            job = backend.begin(pj, &err);
            if (!job) {
                failed = true;
                return false;
            }
            shape.sizeMm = p.sizeMm;
            shape.landscape = p.landscape;
            first = selected;
            count = 0;
        }
        if (!job->page(p, &err)) {
            failed = true;
            return false;
        }
        ++count;
        ++selected;
        return true;
    });
    if (!failed)
        endJob();
    if (failed) {
        r.error = err.isEmpty() ? QStringLiteral("打印失败") : err;
        return r;
    }
    r.ok = true;
    return r;
}

bool exportPdf(const PreparedReport& report, const QString& path, QString* error, int dpi, const QString& title)
{
    return exportPdf(PageStream::of(report), path, error, dpi, title);
}

bool exportPdf(const PageStream& stream, const QString& path, QString* error, int dpi, const QString& title, int* pages)
{
    auto cannotWrite = [&] {
        if (error)
            *error = QStringLiteral("无法写入 %1").arg(path);
        return false;
    };
    if (pages)
        *pages = 0;
    keepOutputBuffers();
    PageBoxDevice out(path);
    if (!out.openFile())
        return cannotWrite();
    QPdfWriter writer(&out);
    writer.setResolution(dpi);
    writer.setCreator(QStringLiteral("vrnclient"));
    if (!title.isEmpty())
        writer.setTitle(title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    const PageRenderer renderer;
    PreparedPage shape;   // size and orientation of the page before
    bool begun = false, beginFailed = false;
    const int n = stream.run([&](const PreparedPage& p) {
        if (!begun) {
            writer.setPageLayout(pageLayoutOf(p));
            if (!painter.begin(&writer)) {
                beginFailed = true;
                return false;
            }
            begun = true;
        } else {
            if (!sameSize(shape, p))
                writer.setPageLayout(pageLayoutOf(p));
            writer.newPage();
        }
        // The writer keeps page sizes in whole points and flips y with that
        // height; the box gets the exact size, so shift the drawing to match.
        const QSizeF exact = p.sizeMm / 25.4 * 72;
        const double roundedH = writer.pageLayout().fullRectPoints().height();
        painter.save();
        painter.translate(0, -(exact.height() - roundedH) / 72 * dpi);
        renderer.paint(painter, p, dpi, dpi);
        painter.restore();
        out.addPage(exact);
        shape.sizeMm = p.sizeMm;
        shape.landscape = p.landscape;
        return true;
    });
    if (beginFailed || (!begun && !painter.begin(&writer)))
        return cannotWrite();
    if (!painter.end() || !out.finish())
        return cannotWrite();
    if (pages)
        *pages = std::max(0, n);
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
