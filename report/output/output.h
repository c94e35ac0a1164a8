#pragma once
// Output of prepared reports: printer choice, printing through a back-end
// (the real QPrinter or a recorder for tests), PDF and image export.

#include "report/layout/prepared.h"

#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace report {

struct PrinterEntry {
    QString name;         // CUPS queue
    QString description;
};

// Result of choosing a printer for a template's PrintOptions.Printer.
struct PrinterChoice {
    bool ok = false;
    QString queue;
    enum class How { Default, ExactName, Description, Normalised, Mapped, Fallback, None } how = How::None;
    QString error;        // "未找到打印机！" when there is no printer at all
};

QString noPrinterMessage();

class PrinterResolver {
public:
    // map: the [PrinterMap] section of config.ini, template name -> queue.
    PrinterResolver(std::vector<PrinterEntry> printers, QString defaultQueue, QMap<QString, QString> map = {});
    PrinterChoice resolve(const QString& templatePrinter) const;
    static bool isDefaultName(const QString& name);
    static QString normalised(const QString& name);

private:
    const PrinterEntry* find(const QString& name) const;
    std::vector<PrinterEntry> m_printers;
    QString m_default;
    QMap<QString, QString> m_map;
};

// One print job: a run of pages of the same size.
struct PrintJob {
    QString printer;
    QString documentName;
    QSizeF pageSizeMm;    // as printed, orientation applied
    bool landscape = false;
    int copies = 1;
    bool collate = true;
    int duplex = 0;       // 0 none, 1 long edge, 2 short edge
};

// One open print job that takes its pages one at a time.
class IPrintJobSink {
public:
    virtual ~IPrintJobSink() = default;
    virtual bool page(const PreparedPage& page, QString* error) = 0;
    // Whole sets the caller sends again after the first: collated copies the
    // device cannot make itself.
    virtual int setsToRepeat() const { return 0; }
    virtual bool finish(QString* error) = 0;
};

class IPrintBackend {
public:
    virtual ~IPrintBackend() = default;
    virtual std::vector<PrinterEntry> printers() const = 0;
    virtual QString defaultPrinter() const = 0;
    // Prints pages as one job; false with error set on failure.
    virtual bool print(const PrintJob& job, const std::vector<const PreparedPage*>& pages, QString* error) = 0;
    // The same job page by page; nullptr with error set when it cannot start.
    // By default the pages are kept and handed to print() at finish.
    virtual std::unique_ptr<IPrintJobSink> begin(const PrintJob& job, QString* error);
};

// Keeps a job's pages and hands them to the back-end's print() at finish.
class CollectingPrintJob : public IPrintJobSink {
public:
    CollectingPrintJob(IPrintBackend& backend, PrintJob job)
        : m_backend(backend), m_job(std::move(job)), m_pages(std::make_shared<std::vector<PreparedPage>>()) {}
    bool page(const PreparedPage& page, QString*) override;
    bool finish(QString* error) override;
    std::shared_ptr<std::vector<PreparedPage>> pages() const { return m_pages; }

private:
    IPrintBackend& m_backend;
    PrintJob m_job;
    std::shared_ptr<std::vector<PreparedPage>> m_pages;
};

// QPrinter on the CUPS queues: high resolution, exact page size, full page,
// zero margins, copies and collation (repeated by us when the driver cannot).
// With outputPdf set, QPrinter writes its PDF there instead (one printer named
// "PDF"; job n > 1 goes to name_n.pdf), which is how the printer path is tested.
std::unique_ptr<IPrintBackend> makeSystemPrintBackend(const QString& outputPdf = {});

// Records what would have been printed.
class RecordingPrintBackend : public IPrintBackend {
public:
    struct Record {
        PrintJob job;
        int pageCount = 0;
        std::vector<QSizeF> pageSizesMm;
        std::vector<const PreparedPage*> pages;
        // Owns the pages of a job that came page by page (pages point into it).
        std::shared_ptr<std::vector<PreparedPage>> kept;
    };
    std::vector<PrinterEntry> printerList;
    QString defaultQueue;
    std::vector<Record> records;
    bool failNext = false;

    std::vector<PrinterEntry> printers() const override { return printerList; }
    QString defaultPrinter() const override { return defaultQueue; }
    bool print(const PrintJob& job, const std::vector<const PreparedPage*>& pages, QString* error) override;
    std::unique_ptr<IPrintJobSink> begin(const PrintJob& job, QString* error) override;

private:
    std::shared_ptr<std::vector<PreparedPage>> m_keepNext;
};

struct PrintSettings {
    QMap<QString, QString> printerMap;  // [PrinterMap] of config.ini
    int copiesOverride = 0;             // > 0 replaces the template's copies
    QString documentName = QStringLiteral("标签");
};

struct PrintResult {
    bool ok = false;
    QString error;
    QString printer;
    QString missingPrinter;  // the template's printer, when it is not installed and printer is the fall-back
    int jobs = 0;
    int pages = 0;
};

// Direct print, no dialog: printer chosen from the report's printer name.
// Consecutive pages of the same size form one job.
PrintResult printReport(const PreparedReport& report, IPrintBackend& backend, const PrintSettings& settings = {});
// The same page by page: each page goes to the back-end as it is laid out and
// is dropped. Collated copies the device cannot make lay the run out again;
// only Reverse needs every page at once.
PrintResult printReport(const PageStream& stream, IPrintBackend& backend, const PrintSettings& settings = {});

// PageNumbers ("1-3,5", "4-") and PrintPages (odd/even) as a test of page
// numbers, without knowing the page count.
class PageSelection {
public:
    explicit PageSelection(const PreparedReport& options);
    bool wants(int number) const;   // 1-based

private:
    bool m_all = true;
    std::vector<std::pair<int, int>> m_ranges;
    int m_printPages = 0;
};

// The pages to print after PageNumbers ("1-3,5"), PrintPages (odd/even) and
// Reverse, in printing order.
std::vector<const PreparedPage*> pagesToPrint(const PreparedReport& report);

// Splits pages into runs of equal size and orientation.
std::vector<std::vector<const PreparedPage*>> pageRuns(const std::vector<const PreparedPage*>& pages);
std::vector<std::vector<const PreparedPage*>> pageRuns(const PreparedReport& report);

// PDF with each page at its own size, drawn at dpi (1200 by default).
// Each page's exact size goes into its page box as the file is written.
bool exportPdf(const PreparedReport& report, const QString& path, QString* error = nullptr, int dpi = 1200,
               const QString& title = {});
// The same page by page: no more than the page being drawn is held.
bool exportPdf(const PageStream& stream, const QString& path, QString* error = nullptr, int dpi = 1200,
               const QString& title = {}, int* pages = nullptr);

// One image per page, white background: PNG, JPEG or BMP after the suffix of
// path (or format). One page: path itself; several: stem_1.ext, stem_2.ext ...
// Returns the files written.
QStringList exportImages(const PreparedReport& report, const QString& path, QString* error = nullptr, int dpi = 300,
                         const QByteArray& format = {});

// One page as an image at dpi (white background).
QImage renderPageImage(const PreparedPage& page, double dpi, bool preview = false);

} // namespace report
