#include "printjob.h"
#include "printdata.h"

#include "core/dm1.h"
#include "core/errorlog.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/textutil.h"
#include "core/worker.h"
#include "printing/reportfunctions.h"
#include "platform/net/httpclient.h"
#include "report/ui/reportoutputservice.h"
#include "core/settings.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

namespace {

constexpr const char* kLogPrint = "P_10001";

std::shared_ptr<report::IReportOutput>& outputSlot()
{
    static std::shared_ptr<report::IReportOutput> out;
    return out;
}

} // namespace

QString TMyPrintSettings::title(const QString& mydefineName) const
{
    return (useaccountname ? accountName : titlePrefix) + mydefineName;
}

TMyPrintSettings MyPrintSettingsNow()
{
    const TMySettings s = MySettings();
    TMyPrintSettings p;
    p.printpreview = s.printpreview;
    p.useaccountname = s.useaccountname;
    p.printpicflag = s.printpicflag;
    p.accountName = MySession.AccountName;
    p.titlePrefix = MyIniValue(QStringLiteral("Setup"), QStringLiteral("LabelTitlePrefix")).toString();
    return p;
}

std::shared_ptr<report::IReportOutput> MyPrintOutput()
{
    if (outputSlot())
        return outputSlot();
    if (Clt_DM1 && Clt_DM1->frxOutput)
        return std::shared_ptr<report::IReportOutput>(Clt_DM1->frxOutput, [](report::IReportOutput*) {});
    return nullptr;
}

void MySetPrintOutput(std::shared_ptr<report::IReportOutput> output) { outputSlot() = std::move(output); }

TMyPrintJob::TMyPrintJob(TMyPrintJobSpec spec, TMyPrintSettings settings)
    : m_spec(std::move(spec)), m_settings(std::move(settings))
{
    vrn::printing::installReportFunctions(m_report);
    for (int i = 1; i <= 5; ++i) {
        m_tables[size_t(i - 1)].setName(QStringLiteral("FDM_Print%1").arg(i));
        m_report.setDataLink(i, &m_tables[size_t(i - 1)]);
    }
    m_report.setOutput(MyPrintOutput());
}

TMyPrintJob::~TMyPrintJob() = default;

bool TMyPrintJob::directPrint() const
{
    return m_spec.mode != TMyPrintMode::Design && !m_settings.printpreview;
}

bool TMyPrintJob::fail(const QString& text, const QString& logLine)
{
    m_error = text;
    MyWriteErrorLog(m_spec.RecID, m_spec.tbid, 0, QLatin1String(kLogPrint), logLine);
    return false;
}

bool TMyPrintJob::prepare(vrn::HttpClient& print, vrn::HttpClient& file)
{
    m_error.clear();
    for (vrn::MemTable& t : m_tables)
        t.close();
    {
        PrintStyleStore store;
        bool failed = false;
        const auto row = store.findByRecId(m_spec.RecID, &failed);
        if (failed)
            return fail(QStringLiteral("读取打印样式失败！\r\n原因：") + store.lastError(),
                        QStringLiteral("print style %1 cannot be read: %2").arg(m_spec.RecID).arg(store.lastError()));
        if (row)
            m_style = *row;
    }
    const QString path = PrintStyleStore::templatePath(m_style.PrintFile);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(QStringLiteral("报表文件不存在或丢失！"),
                    QStringLiteral("template of style %1 is missing: %2").arg(m_spec.RecID).arg(m_style.PrintFile));
    if (!m_report.loadFromFile(path))
        return fail(QStringLiteral("报表文件无法读取！"), QStringLiteral("template cannot be read: %1").arg(path));

    const int cls = m_style.flag1, type = m_style.flag2;
    const int tbid = m_spec.mode == TMyPrintMode::Products ? m_spec.tbid : 0;
    const QString condition = m_spec.mode == TMyPrintMode::Products ? m_spec.condition : QString();
    const int sets = MyDataSetCount(m_style.qty);
    const bool pictures = m_spec.mode == TMyPrintMode::Products && cls == 0 && type == 0 && m_settings.printpicflag > 0;
    // Straight to the printer, the labels are laid out page by page: their data
    // is held packed and read back as the layout goes (a preview holds its pages anyway).
    m_packed = m_spec.mode == TMyPrintMode::Products && !m_settings.printpreview;
    QString dataError;
    for (int i = 0; i < sets; ++i) {
        QString why;
        const bool ok = i == 0 && m_packed ? MyGetPrintRows(m_rows, print, cls, type, i, tbid, condition, &why)
                                           : MyGetPrintData(m_tables[size_t(i)], print, cls, type, i, tbid, condition, &why);
        const QString logLine = QStringLiteral("PR_Print of style %1, data set %2 failed: %3").arg(m_spec.RecID).arg(i + 1).arg(why);
        // What goes to the printer unseen needs its data; only the designer and
        // the preview can show a template without it.
        if (!ok && (m_spec.mode == TMyPrintMode::Products || directPrint()))
            return fail(QStringLiteral("获取打印数据失败！\r\n原因：") + why, logLine);
        if (!ok) {
            // The designer and the preview open on the template all the same,
            // with that data set empty: a style can be worked on without the server.
            MyWriteErrorLog(m_spec.RecID, m_spec.tbid, 0, QLatin1String(kLogPrint), logLine);
            if (dataError.isEmpty())
                dataError = why;
            continue;
        }
        if (i == 0 && pictures && !m_packed)
            MyGetPrintPictures(m_tables[0], file, m_settings.printpicflag);
    }
    if (m_packed) {
        m_report.setDataLink(1, &m_rows);
        if (pictures) {
            m_pictures = std::make_unique<vrn::HttpClient>();
            m_rows.setBatchHook([this](vrn::MemTable& batch) { MyGetPrintPictures(batch, *m_pictures, m_settings.printpicflag); });
        }
    }
    const int labels = m_packed ? m_rows.rowCount() : m_tables[0].rowCount();
    if (m_spec.mode == TMyPrintMode::Products && labels == 0)
        return fail(QStringLiteral("获取打印数据失败！\r\n原因：服务器没有返回要打印的产品"),
                    QStringLiteral("PR_Print of style %1 returned no rows").arg(m_spec.RecID));
    if (m_spec.mode != TMyPrintMode::Design)
        m_report.setTitle(m_settings.title(m_style.MydefineName));
    if (!dataError.isEmpty())
        m_report.setNotice(QStringLiteral("获取打印数据失败，数据集为空。原因：") + dataError);
    return true;
}

int TMyPrintJob::output()
{
    if (!m_error.isEmpty())
        return 0;
    switch (m_spec.mode) {
    case TMyPrintMode::Design:
        m_report.designReport(true);
        return 0;
    case TMyPrintMode::Preview:
    case TMyPrintMode::Products:
        if (!directPrint()) {
            // Only what was printed from the preview counts: closing it prints nothing.
            int printed = 0;
            m_report.showReport(true, &printed);
            return printed;
        }
        // Straight to the printer, page by page: a long job is never held whole.
        return m_report.printPageByPage();
    }
    return 0;
}

bool MyPreparePrint(TMyPrintJob& job, vrn::HttpClient& print, vrn::HttpClient& file) { return job.prepare(print, file); }
int MyOutputReport(TMyPrintJob& job) { return job.output(); }

void MyCountPrinted(vrn::MemTable& table, const QString& keyField, const QList<qint64>& keys, QAbstractItemModel* model)
{
    const int key = table.columnIndex(keyField);
    const int qty = table.columnIndex(QStringLiteral("printqty"));
    if (key < 0 || qty < 0)
        return;
    for (qint64 k : keys)
        for (int r = 0; r < table.rowCount(); ++r) {
            if (table.value(r, key).toLongLong() != k)
                continue;
            const QVariant now(table.text(r, qty).toDouble() + 1);
            if (model && model->setData(model->index(r, qty), now, Qt::EditRole))
                break;
            table.setValue(r, qty, now);
            break;
        }
}

// ---- the queue -------------------------------------------------------------------------

TMyPrintQueue& TMyPrintQueue::instance()
{
    static TMyPrintQueue* q = new TMyPrintQueue;
    return *q;
}

void TMyPrintQueue::enqueue(QWidget* window, TMyPrintJobSpec spec, Done done, const QString& waitText, bool keepInput)
{
    m_waiting.push_back({window, std::move(spec), std::move(done), waitText, keepInput});
    if (!m_running)
        startNext();
}

void TMyPrintQueue::startNext()
{
    while (!m_waiting.empty() && !m_waiting.front().window)
        m_waiting.pop_front();   // its window closed while it waited
    if (m_waiting.empty()) {
        m_running = false;
        Q_EMIT idle();
        return;
    }
    m_running = true;
    Entry e = std::move(m_waiting.front());
    m_waiting.pop_front();
    auto job = std::make_shared<TMyPrintJob>(e.spec, MyPrintSettingsNow());
    if (onEvent)
        onEvent(QStringLiteral("begin %1").arg(e.spec.RecID));
    TMyRoadOptions o;
    o.waitText = MyPassText(e.waitText);
    o.disableWindow = !e.keepInput;
    o.focusOnHide = !e.keepInput;
    o.afterHide = [this, job, e](QWidget* w) {
        // The output follows the worker, on the GUI thread, once the overlay is down.
        const bool alive = w != nullptr;
        QMetaObject::invokeMethod(this, [this, job, e, alive] { finish(job, e, alive); }, Qt::QueuedConnection);
    };
    MyRunRoad(e.window, o, [job](TMyRoad&) {
        if (Clt_DM1 && Clt_DM1->NHP_Print && Clt_DM1->NHP_File1) {
            job->prepare(*Clt_DM1->NHP_Print, *Clt_DM1->NHP_File1);
        } else {
            vrn::HttpClient print, file;
            job->prepare(print, file);
        }
    });
}

namespace {

// The output of a job for a window that keeps taking keys, straight to the
// printer: the output's own messages (no printer, a failed print) come back in
// error instead of a box of the output's, which would take the keyboard.
int outputKeepingKeys(TMyPrintJob& job, QString* error)
{
    auto* service = dynamic_cast<report::ReportOutputService*>(MyPrintOutput().get());
    if (!service || job.settings().printpreview)
        return job.output();  // a preview takes the keyboard anyway, and its messages belong to it
    auto own = std::exchange(service->showMessage, [error](const QString& text) {
        *error += (error->isEmpty() ? QString() : QStringLiteral("\r\n")) + text;
    });
    // The service's own messages come back however the output ends.
    const auto restore = qScopeGuard([&] { service->showMessage = std::move(own); });
    return job.output();
}

} // namespace

void TMyPrintQueue::finish(std::shared_ptr<TMyPrintJob> job, const Entry& e, bool windowAlive)
{
    int pages = 0;
    QString error;
    if (windowAlive && e.window) {
        error = job->error();
        if (!e.keepInput) {
            if (!error.isEmpty())
                MyShowInfo(MyPassText(error), e.window);
            else
                pages = job->output();
        } else if (error.isEmpty()) {
            pages = outputKeepingKeys(*job, &error);
        }
        if (!error.isEmpty() && e.keepInput) {
            // The window goes on taking keys: a message that leaves it the keyboard,
            // and the next job waits until the operator has closed it (or the window has gone).
            struct Once {
                bool done = false;
                QMetaObject::Connection windowGone;
            };
            auto once = std::make_shared<Once>();
            auto go = [this, job, e, pages, error, once] {
                if (std::exchange(once->done, true))
                    return;
                disconnect(once->windowGone);
                ended(job, e, pages, error);
            };
            once->windowGone = connect(e.window.data(), &QObject::destroyed, this,
                                       [this, go] { QTimer::singleShot(0, this, go); });
            MyShowInfoInWindow(MyPassText(error), e.window, go);
            return;
        }
    }
    ended(job, e, pages, error);
}

void TMyPrintQueue::ended(std::shared_ptr<TMyPrintJob> job, const Entry& e, int pages, const QString& error)
{
    if (e.done && e.window)
        e.done(pages, error);
    if (onEvent)
        onEvent(QStringLiteral("end %1").arg(e.spec.RecID));
    job.reset();
    startNext();
}

void MyPrintStyle(QWidget* window, bool design, int RecID)
{
    TMyPrintJobSpec spec;
    spec.mode = design ? TMyPrintMode::Design : TMyPrintMode::Preview;
    spec.RecID = RecID;
    TMyPrintQueue::instance().enqueue(window, spec, {}, MySession.LoadingText.isEmpty()
                                                            ? QStringLiteral("正在加载数据，请稍候......")
                                                            : MySession.LoadingText);
}
