#pragma once
// Print jobs. A job owns its template, its five data sets and its state; it is
// prepared on a worker (style row, template, data sets, pictures, title) behind
// the wait overlay and output on the GUI thread (designer, preview or printer).
// One queue runs the jobs of the process strictly one after another: a job
// starts when the previous one's output has returned (its preview closed).

#include "printstyles.h"

#include "report/facade/frxreport.h"
#include "platform/data/memtable.h"
#include "platform/data/packedrows.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <deque>
#include <functional>
#include <memory>

namespace vrn {
class HttpClient;
}
struct TMyGridView;

// The three print settings of the account set, with the title's prefix.
struct TMyPrintSettings {
    bool printpreview = false;
    bool useaccountname = false;
    int printpicflag = 0;
    QString accountName;
    QString titlePrefix;  // used when useaccountname is off (setting "Setup/LabelTitlePrefix", empty by default)
    // The label title: prefix + MydefineName.
    QString title(const QString& mydefineName) const;
};
// The settings as loaded after the login (any thread).
TMyPrintSettings MyPrintSettingsNow();

enum class TMyPrintMode {
    Design,    // the style list's 编辑样式: the designer, nothing printed
    Preview,   // the style list's 预览样式: its sample row, preview or printer as printpreview says
    Products,  // catalogue and scan printing: preview or printer as printpreview says
};

struct TMyPrintJobSpec {
    TMyPrintMode mode = TMyPrintMode::Products;
    int RecID = 0;         // the style
    int tbid = 0;          // one product, or 0
    QString condition;     // " a.goodsid=1 or a.goodsid=2", or empty
    QList<qint64> keys;    // the products this job prints (for the print count)
};

class TMyPrintJob {
public:
    TMyPrintJob(TMyPrintJobSpec spec, TMyPrintSettings settings);
    ~TMyPrintJob();
    TMyPrintJob(const TMyPrintJob&) = delete;
    TMyPrintJob& operator=(const TMyPrintJob&) = delete;

    const TMyPrintJobSpec& spec() const { return m_spec; }
    const TMyPrintSettings& settings() const { return m_settings; }
    const PrintStyle& style() const { return m_style; }
    report::FrxReport& report() { return m_report; }
    vrn::MemTable& table(int n) { return m_tables[size_t(n - 1)]; }  // 1..5
    // Data set 1 of a job that goes straight to the printer: held packed, read
    // back a batch at a time while the labels are laid out (table(1) stays empty).
    const vrn::PackedRows& labelRows() const { return m_rows; }
    bool packed() const { return m_packed; }
    // Why the job prints nothing, for the operator; empty when it can go on.
    QString error() const { return m_error; }

    // Worker thread: the style, its template, data sets 1..qty, pictures, title.
    // A data set that cannot be fetched ends a job that prints; the designer and
    // the preview of a style open with it empty and say why (report().notice()).
    bool prepare(vrn::HttpClient& print, vrn::HttpClient& file);
    // GUI thread: the designer, the preview or the printer. The pages printed,
    // straight or from the preview; 0 when nothing was printed.
    int output();

private:
    bool fail(const QString& text, const QString& logLine);
    bool directPrint() const;  // straight to the printer, no preview
    TMyPrintJobSpec m_spec;
    TMyPrintSettings m_settings;
    PrintStyle m_style;
    report::FrxReport m_report;
    std::array<vrn::MemTable, 5> m_tables;
    vrn::PackedRows m_rows;
    bool m_packed = false;
    std::unique_ptr<vrn::HttpClient> m_pictures;   // the pictures of packed rows, fetched as they are read
    QString m_error;
};

// The Part's steps as functions of a job.
bool MyPreparePrint(TMyPrintJob& job, vrn::HttpClient& print, vrn::HttpClient& file);
int MyOutputReport(TMyPrintJob& job);

// Where jobs' pages go (preview and printer). The data module's output unless replaced (tests).
std::shared_ptr<report::IReportOutput> MyPrintOutput();
void MySetPrintOutput(std::shared_ptr<report::IReportOutput> output);

// +1 on printqty of each row of table whose keyField is one of keys (GUI
// thread; through the model when given, so the grid repaints the cells).
void MyCountPrinted(vrn::MemTable& table, const QString& keyField, const QList<qint64>& keys,
                    class QAbstractItemModel* model = nullptr);

class TMyPrintQueue : public QObject {
    Q_OBJECT
public:
    static TMyPrintQueue& instance();

    // Called on the GUI thread after the job's output: pages output and the
    // message shown (empty when none).
    using Done = std::function<void(int pages, const QString& error)>;
    // Queues a job for window: its prepare runs behind the overlay with window
    // disabled, its output follows on the GUI thread. A job whose window is gone
    // before its output is dropped. keepInput: the window stays enabled and keeps
    // its focus meanwhile (the scan dialog takes the next codes while jobs run).
    void enqueue(QWidget* window, TMyPrintJobSpec spec, Done done = {},
                 const QString& waitText = QStringLiteral("正在加载打印报表，请稍候......"), bool keepInput = false);
    bool busy() const { return m_running; }
    int pending() const { return int(m_waiting.size()); }
    // Events of the running job, for tests: "begin <RecID>" before its prepare,
    // "end <RecID>" after its output returned.
    std::function<void(const QString& event)> onEvent;

Q_SIGNALS:
    void idle();  // the last queued job has ended

private:
    struct Entry {
        QPointer<QWidget> window;
        TMyPrintJobSpec spec;
        Done done;
        QString waitText;
        bool keepInput = false;
    };
    void startNext();
    void finish(std::shared_ptr<TMyPrintJob> job, const Entry& e, bool windowAlive);
    // The job's end: its caller told, the next job started.
    void ended(std::shared_ptr<TMyPrintJob> job, const Entry& e, int pages, const QString& error);
    std::deque<Entry> m_waiting;
    bool m_running = false;
};

// The style list's design and preview of a style (tbid 0, empty condition: the
// server's sample row); with printpreview off the preview goes to the printer.
void MyPrintStyle(QWidget* window, bool design, int RecID);
