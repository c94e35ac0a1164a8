// 扫描打印 at a scanner's pace: the dialog offscreen, driven by key events as a
// USB scanner types (13 digits and Return, KEY_MS apart, the next code GAP_MS
// after the previous Return), against the stand-in with PRODUCTS products,
// printpreview off, printing to a recording back-end. Once a server delay of
// DELAYS (0: loopback as it is; 200: every reply 200 ms later).
//
//   bench_scanprint --vrnsrv PATH [--products 20000] [--scans 250] [--delays 0,200]
//                   [--key-ms 3] [--gap-ms 100]
//
// Each delay starts its own vrnsrv process on one data folder (the first fills it).
// Per scan: Return to the job handed to the printer. Then, with the dialog closed,
// each piece timed alone as often: the lookup request, the PR_Print request, the
// job's layout and output (template loaded, rows fetched beforehand), and what a
// job does besides: the template read, the style row read, the overlay's show and
// hide, a worker road with nothing to do. The dialog's own share is the road's
// median less the medians of the two requests and of the layout and output.
// Last line: key=value of every figure, per delay.

#include "standin.h"

#include "tests/support/scannerkeys.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/memtable.h"
#include "platform/data/packedrows.h"
#include "printing/printdata.h"
#include "printing/printjob.h"
#include "printing/printmenu.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"
#include "printing/scanprint.h"
#include "report/output/output.h"
#include "report/ui/reportoutputservice.h"
#include "core/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

int fail(const QString& why)
{
    std::fprintf(stderr, "bench_scanprint: %s\n", why.toLocal8Bit().constData());
    return 1;
}

QElapsedTimer& benchClock()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}
double nowMs() { return benchClock().nsecsElapsed() / 1e6; }

struct Stats {
    double median = 0, p95 = 0, p99 = 0;
    int n = 0;
};
Stats stats(std::vector<double> v)
{
    Stats s;
    s.n = int(v.size());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    s.median = at(0.5);
    s.p95 = at(0.95);
    s.p99 = at(0.99);
    return s;
}

// What reached the printer: the barcode of each job's first label and when.
struct Printed {
    std::mutex m;
    std::vector<std::pair<QByteArray, double>> jobs;
};

class TimedBackend : public report::IPrintBackend {
public:
    explicit TimedBackend(Printed& out) : m_out(out) {}
    std::vector<report::PrinterEntry> printers() const override { return {{QStringLiteral("Label"), QStringLiteral("Label")}}; }
    QString defaultPrinter() const override { return QStringLiteral("Label"); }
    bool print(const report::PrintJob&, const std::vector<const report::PreparedPage*>& pages, QString*) override
    {
        const double at = nowMs();
        QByteArray code;
        if (!pages.empty())
            for (const report::PreparedItem& it : pages.front()->items)
                if (it.kind == report::PreparedItem::Kind::Barcode && it.barcode) {
                    code = it.barcode->data;
                    break;
                }
        std::lock_guard l(m_out.m);
        m_out.jobs.emplace_back(code, at);
        return true;
    }

private:
    Printed& m_out;
};

// A stand-in process on dataDir; its port once it listens.
class ServerProcess {
public:
    bool start(const QString& exe, const QString& dataDir, int products, int delayMs, QString* why)
    {
        QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir,
                         QStringLiteral("--demo-products"), QString::number(products)};
        if (delayMs > 0)
            args << QStringLiteral("--delay-ms") << QString::number(delayMs);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(exe, args);
        if (!m_proc.waitForStarted(10000)) {
            *why = QStringLiteral("cannot start ") + exe;
            return false;
        }
        static const QRegularExpression re(QStringLiteral("listening on [0-9.]+:(\\d+)"));
        QByteArray err;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 900000) {
            m_proc.waitForReadyRead(200);
            err += m_proc.readAllStandardError();
            const auto m = re.match(QString::fromLocal8Bit(err));
            if (m.hasMatch()) {
                port = m.captured(1).toInt();
                return true;
            }
            if (m_proc.state() == QProcess::NotRunning) {
                *why = QStringLiteral("vrnsrv ended: ") + QString::fromLocal8Bit(err);
                return false;
            }
        }
        *why = QStringLiteral("vrnsrv did not start listening");
        return false;
    }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(20000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    ~ServerProcess() { stop(); }
    int port = 0;

private:
    QProcess m_proc;
};

struct Product {
    qint64 goodsid;
    QString barcode;
};

struct Round {
    int delayMs = 0;
    int scans = 0, printed = 0, inOrder = 0, messages = 0;
    Stats road, lookup, prPrint, layoutOutput, templateRead, styleRead, overlay, emptyRoad;
    double share = 0;
    qint64 worstLateMs = 0;
    QString slowest;  // "scan:ms" of the slowest scans, slowest first
};

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// The scans through the dialog: Return -> printer per scan, how many came out and in order.
bool scanRun(QWidget& window, const std::vector<Product>& products, int keyMs, int gapMs, Printed& printed, Round& r,
             QString* why)
{
    TMyRecordingSink sink;
    auto* d = new TFrm_Clt_ScanPrint1(&window);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->show();
    d->activateWindow();
    if (!waitFor([d] { return d->isEnabled() && d->BoxPrintStyle->count() > 0 && MyActiveWorkers() == 0; }, 20000)) {
        *why = QStringLiteral("the dialog did not load its styles");
        delete d;
        return false;
    }
    // Keys go to the window that has the focus: under a window manager the dialog has it only once it is active.
    if (!QTest::qWaitForWindowActive(d, 10000)) {
        *why = QStringLiteral("the dialog did not become active");
        delete d;
        return false;
    }
    d->Edit1->setFocus();
    // A window manager may still move the focus about once the last dialog has
    // gone: start when the box has kept it a while.
    QElapsedTimer steady;
    steady.start();
    waitFor([&] {
        if (QApplication::focusWidget() != d->Edit1)
            steady.restart();
        return steady.elapsed() > 300;
    }, 10000);
    {
        std::lock_guard l(printed.m);
        printed.jobs.clear();
    }
    QStringList codes;
    std::map<QByteArray, int> indexOf;
    for (int i = 0; i < int(products.size()); ++i) {
        codes << products[size_t(i)].barcode;
        indexOf[products[size_t(i)].barcode.toLatin1()] = i;
    }
    std::vector<double> enter(products.size(), -1);
    ScannerKeys keys(d->windowHandle(), codes, keyMs, gapMs);
    keys.onEnter = [&](int i) { enter[size_t(i)] = nowMs(); };
    keys.start();
    auto count = [&] {
        std::lock_guard l(printed.m);
        return int(printed.jobs.size());
    };
    // Until every scan came out, or nothing more comes for a while after the last key.
    int last = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (count() < int(products.size())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
        if (count() != last) {
            last = count();
            quiet.restart();
        }
        if (keys.done() && quiet.elapsed() > 15000)
            break;
    }
    waitFor([] { return !TMyPrintQueue::instance().busy() && MyActiveWorkers() == 0; }, 30000);
    r.scans = int(products.size());
    r.messages = int(sink.shown.size());
    for (const auto& m : sink.shown)
        std::fprintf(stderr, "message: %s (the box holds \"%s\")\n", m.text.toUtf8().constData(),
                     d->Edit1->text().toUtf8().constData());
    r.worstLateMs = keys.worstLateMs();
    std::vector<double> road;
    std::vector<std::pair<double, int>> byScan;
    int expect = 0;
    {
        std::lock_guard l(printed.m);
        r.printed = int(printed.jobs.size());
        for (const auto& [code, at] : printed.jobs) {
            const auto it = indexOf.find(code);
            if (it == indexOf.end())
                continue;
            if (it->second == expect) {
                ++r.inOrder;
                ++expect;
            }
            if (enter[size_t(it->second)] >= 0) {
                road.push_back(at - enter[size_t(it->second)]);
                byScan.emplace_back(road.back(), it->second);
            }
        }
    }
    r.road = stats(road);
    std::sort(byScan.begin(), byScan.end(), std::greater<>());
    for (size_t i = 0; i < std::min<size_t>(5, byScan.size()); ++i)
        r.slowest += QStringLiteral("%1%2:%3").arg(i ? " " : "").arg(byScan[i].second + 1).arg(byScan[i].first, 0, 'f', 0);
    d->close();
    delete d;
    QCoreApplication::processEvents();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    MyUseOneMemoryArena();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    printtest::usePrivateHome(home);
    QApplication app(argc, argv);
    benchClock();
    // The offscreen platform says so at every show of the overlay.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType t, const QMessageLogContext& c, const QString& m) {
        if (!m.contains(QLatin1String("does not support raise()")))
            previous(t, c, m);
    });

    QString vrnsrv;
    int products = 20000, scans = 250, keyMs = 3, gapMs = 100;
    QList<int> delays{0, 200};
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* a = argv[i];
        const QString v = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(a, "--vrnsrv")) vrnsrv = v;
        else if (!std::strcmp(a, "--products")) products = v.toInt();
        else if (!std::strcmp(a, "--scans")) scans = v.toInt();
        else if (!std::strcmp(a, "--key-ms")) keyMs = v.toInt();
        else if (!std::strcmp(a, "--gap-ms")) gapMs = v.toInt();
        else if (!std::strcmp(a, "--delays")) {
            delays.clear();
            for (const QString& s : v.split(u','))
                delays << s.toInt();
        } else
            return fail(QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(a)));
    }
    if (vrnsrv.isEmpty() || products < scans || scans <= 0 || delays.isEmpty())
        return fail(QStringLiteral("usage: bench_scanprint --vrnsrv PATH [--products N] [--scans K] [--delays 0,200]"));

    QString err;
    const QString appDir = home.path() + QStringLiteral("/app");
    MySession.AppDir = appDir;
    if (!MyCreateStores(appDir, &err))
        return fail(err);
    PrintStyle style;
    if (!printtest::addSampleStyle(style, QStringLiteral("产品标签"), QStringLiteral("Sample_barcode.fr3"), &err))
        return fail(QStringLiteral("style: ") + err);
    const QString templatePath = PrintStyleStore::templatePath(style.PrintFile);
    MySetSettings(TMySettings());  // printpreview off: straight to the printer
    Printed printed;
    auto service = std::make_shared<report::ReportOutputService>();
    service->makeBackend = [&printed] { return std::make_unique<TimedBackend>(printed); };
    service->showMessage = [](const QString& m) { std::fprintf(stderr, "%s\n", m.toUtf8().constData()); };
    MySetPrintOutput(service);

    QWidget window;  // the catalogue the dialog belongs to
    window.resize(800, 600);
    window.show();

    QTemporaryDir data;
    std::vector<Product> chosen;
    std::vector<Round> rounds;
    for (int delay : delays) {
        ServerProcess srv;
        if (!srv.start(vrnsrv, data.path(), products, delay, &err))
            return fail(err);
        vrn::HttpClient client;
        if (!printtest::loginAsAdmin(client, srv.port, &err))
            return fail(err);
        if (chosen.empty()) {
            // Codes spread over the whole catalogue, each a product's barcode.
            vrn::MemTable t;
            const MyPackResult pr = MyGetPackData(t, client, 0, QStringLiteral("v_aa_goodslist a"),
                                                  QStringLiteral("a.goodsid,a.barcode"), QStringLiteral("goodsid asc"), 1,
                                                  QStringLiteral(" a.useflag=0 and a.barcode like '693%'"));
            if (!pr.loaded || t.rowCount() < scans)
                return fail(QStringLiteral("the demo products did not come: ") + pr.error);
            const int step = t.rowCount() / scans;
            for (int i = 0; i < scans; ++i)
                chosen.push_back({t.value(i * step, 0).toLongLong(), t.text(i * step, 1)});
        }
        Round r;
        r.delayMs = delay;
        // Warm the process (fonts, barcodes, the server's caches) with a few scans of their own.
        {
            Round warm;
            std::vector<Product> few(chosen.begin(), chosen.begin() + std::min<size_t>(5, chosen.size()));
            if (!scanRun(window, few, keyMs, gapMs, printed, warm, &err))
                return fail(err);
        }
        if (!scanRun(window, chosen, keyMs, gapMs, printed, r, &err))
            return fail(err);

        // Each piece alone, as many times as there were scans.
        std::vector<double> lookups, prints, layouts, templates, styleRows, overlays, roads;
        vrn::HttpClient lookupClient, printClient;
        for (const Product& p : chosen) {
            vrn::MemTable found;
            double t0 = nowMs();
            MyGetPackData(found, lookupClient, 0, QStringLiteral("v_aa_goodslist a"), QStringLiteral("a.goodsid"),
                          QStringLiteral("goodsid asc"), 1, TFrm_Clt_ScanPrint1::LookupCondition(p.barcode));
            lookups.push_back(nowMs() - t0);
            vrn::PackedRows rows;
            t0 = nowMs();
            MyGetPrintRows(rows, printClient, 0, 0, 0, 0, MyGoodsCondition({p.goodsid}), &err);
            prints.push_back(nowMs() - t0);
        }
        {
            vrn::PackedRows rows;
            MyGetPrintRows(rows, printClient, 0, 0, 0, 0, MyGoodsCondition({chosen.front().goodsid}), &err);
            report::FrxReport rep;
            rep.loadFromFile(templatePath);
            rep.setDataLink(1, &rows);
            rep.setOutput(service);
            for (size_t i = 0; i < chosen.size(); ++i) {
                const double t0 = nowMs();
                if (rep.printPageByPage() != 1)
                    return fail(QStringLiteral("the layout alone printed no label"));
                layouts.push_back(nowMs() - t0);
            }
            std::lock_guard l(printed.m);
            printed.jobs.clear();
        }
        for (size_t i = 0; i < chosen.size(); ++i) {
            report::FrxReport rep;
            double t0 = nowMs();
            rep.loadFromFile(templatePath);
            templates.push_back(nowMs() - t0);
            t0 = nowMs();
            {
                PrintStyleStore store;
                store.findByRecId(style.RecID);
            }
            styleRows.push_back(nowMs() - t0);
        }
        for (size_t i = 0; i < chosen.size(); ++i) {
            const double t0 = nowMs();
            TFrm_WaitLoading1* o = MyGlobalWait();
            MyWaitStart(o);
            o->showWithText(QStringLiteral("正在加载数据，请稍候......"));
            MyWaitStop(o);
            o->hide();
            overlays.push_back(nowMs() - t0);
        }
        for (size_t i = 0; i < chosen.size(); ++i) {
            bool ended = false;
            TMyRoadOptions o;
            o.disableWindow = false;
            o.focusOnHide = false;
            o.afterHide = [&ended](QWidget*) { ended = true; };
            const double t0 = nowMs();
            MyRunRoad(&window, o, [](TMyRoad&) {});
            waitFor([&] { return ended; }, 10000);
            roads.push_back(nowMs() - t0);
        }
        r.lookup = stats(lookups);
        r.prPrint = stats(prints);
        r.layoutOutput = stats(layouts);
        r.templateRead = stats(templates);
        r.styleRead = stats(styleRows);
        r.overlay = stats(overlays);
        r.emptyRoad = stats(roads);
        r.share = r.road.median - r.lookup.median - r.prPrint.median - r.layoutOutput.median;
        rounds.push_back(r);
        srv.stop();
    }

    auto row = [&](const char* what, const std::function<QString(const Round&)>& f) {
        std::printf("%-44s", what);
        for (const Round& r : rounds)
            std::printf(" | %-28s", f(r).toUtf8().constData());
        std::printf("\n");
    };
    auto three = [](const Stats& s) {
        return QStringLiteral("%1 / %2 / %3").arg(s.median, 0, 'f', 1).arg(s.p95, 0, 'f', 1).arg(s.p99, 0, 'f', 1);
    };
    std::printf("%d products, %d scans, %d ms a key, next code %d ms after Return; ms: median / p95 / p99\n", products,
                scans, keyMs, gapMs);
    row("server", [](const Round& r) { return r.delayMs ? QStringLiteral("+%1 ms a reply").arg(r.delayMs) : QStringLiteral("loopback"); });
    row("scans printed / in order / messages", [](const Round& r) {
        return QStringLiteral("%1 of %2 / %3 / %4").arg(r.printed).arg(r.scans).arg(r.inOrder).arg(r.messages);
    });
    row("Return -> printer (road)", [&](const Round& r) { return three(r.road); });
    row("lookup alone", [&](const Round& r) { return three(r.lookup); });
    row("PR_Print alone", [&](const Round& r) { return three(r.prPrint); });
    row("layout and output alone", [&](const Round& r) { return three(r.layoutOutput); });
    row("dialog's own share (road - the three, medians)", [](const Round& r) { return QString::number(r.share, 'f', 1); });
    row("  template read alone", [&](const Round& r) { return three(r.templateRead); });
    row("  style row read alone", [&](const Round& r) { return three(r.styleRead); });
    row("  overlay show + hide alone", [&](const Round& r) { return three(r.overlay); });
    row("  empty worker road alone", [&](const Round& r) { return three(r.emptyRoad); });
    row("latest key delivered late by (ms)", [](const Round& r) { return QString::number(r.worstLateMs); });
    row("slowest scans (scan:ms)", [](const Round& r) { return r.slowest; });
    for (const Round& r : rounds)
        std::printf("delay_ms=%d scans=%d printed=%d in_order=%d messages=%d road_med=%.1f road_p95=%.1f road_p99=%.1f "
                    "lookup_med=%.1f print_med=%.1f layout_med=%.1f share_med=%.1f template_med=%.2f style_med=%.2f "
                    "overlay_med=%.2f road0_med=%.2f key_late_max=%lld%s",
                    r.delayMs, r.scans, r.printed, r.inOrder, r.messages, r.road.median, r.road.p95, r.road.p99,
                    r.lookup.median, r.prPrint.median, r.layoutOutput.median, r.share, r.templateRead.median,
                    r.styleRead.median, r.overlay.median, r.emptyRoad.median, static_cast<long long>(r.worstLateMs),
                    &r == &rounds.back() ? "\n" : " ; ");
    MySetPrintOutput(nullptr);
    const bool ok = std::all_of(rounds.begin(), rounds.end(), [](const Round& r) { return r.inOrder == r.scans; });
    return ok ? 0 : 3;
}
