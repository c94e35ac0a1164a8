// The product catalogue on a large account set, side by side with the request
// it makes: the stand-in server with N generated products and a page size of N
// (one page), then, every round,
//   - the AA_GetPackData of the opening load alone (the client's request routine,
//     decoded into an in-memory table, no window), and 产品目录 from its creation to
//     the first painted page of rows;
//   - a name query alone and through the window's 查询, to its painted rows, in
//     both query modes, three times each;
//   - a full scroll of the grid, one page a step, each page painted: once right
//     after the opening, while the thumbnails still come in, and once after;
// and the client's memory. Medians over the rounds; every figure is measured.
//
//   bench_catalogue [--products N] [--rounds R] [--query TEXT] [--server PATH-OF-vrnsrv] [--port P] [--thread-arenas]
// (--port: the stand-in's port; 0, the default, lets the system choose one)
// Run it offscreen (QT_QPA_PLATFORM=offscreen) or on a display.
#include "tests/support/standinlogin.h"
#include "catalogue/goodslist.h"
#include "catalogue/goodsquery.h"

#include "core/localstore.h"
#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "core/settings.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <cstdio>

namespace {

constexpr int kSimpleByName = 1;  // 按产品名称查询
constexpr int kQueryTurns = 3;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
// A figure of /proc/self/status in MB: "VmRSS" resident now, "VmHWM" the peak.
double statusMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

bool setPageSize(const QString& dataDir, int n)
{
    sqlite3* db = nullptr;
    const QByteArray path = (dataDir + QStringLiteral("/account_1.db")).toUtf8();
    bool ok = sqlite3_open(path.constData(), &db) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 5000);
        const std::string sql = "update xt_accountset set cfgvalues='" + std::to_string(n) + "' where cfgkey='pagesize_p'";
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bool login(vrn::HttpClient& client)
{
    return MyStandInLogin(client, 1, QStringLiteral("admin"), QStringLiteral("{BENCH-CATALOGUE}"));
}

// The first paint of the grid's middle part with rows in it once armed (and
// when() holds: a load came), and when it ended. The paint is done inside the
// watch, within the paint the repaint manager set up, so its time is the end of
// the paint, not whenever the event loop next looks (after the thumbnails that
// came meanwhile, say).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TFrm_AA_GoodsList* w) : w_(w) {}
    bool painted = false;
    double ms = 0;  // on the armed clock
    void arm(const QElapsedTimer& clock, std::function<bool()> when = [] { return true; })
    {
        clock_ = &clock;
        when_ = std::move(when);
        painted = false;
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (inside_ || painted || !clock_ || e->type() != QEvent::Paint || !w_->core->FDM_Master1.isActive()
            || w_->core->FDM_Master1.rowCount() == 0 || !w_->isEnabled() || !when_())
            return false;
        // Through the other filters too: the view paints its viewport from one of them.
        inside_ = true;
        QCoreApplication::sendEvent(o, e);
        inside_ = false;
        ms = msSince(*clock_);
        painted = true;
        return true;
    }

private:
    TFrm_AA_GoodsList* w_;
    const QElapsedTimer* clock_ = nullptr;
    bool inside_ = false;
    std::function<bool()> when_;
};

// The port the started stand-in says it listens on; 0 when it did not come up.
int listeningPort(QProcess& p)
{
    if (!p.waitForStarted())
        return 0;
    const QDeadlineTimer deadline(std::chrono::minutes(10));  // a first start fills the account set
    const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray err;
    while (p.state() == QProcess::Running && !deadline.hasExpired()) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(err));
        if (m.hasMatch())
            return m.captured(1).toInt();
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    std::fprintf(stderr, "%s", err.constData());
    return 0;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// Runs the event loop until done() holds, checked each time the loop has nothing
// left to do (so right after the paint or step that made it true), and every 5 ms
// for what a worker changes without an event. QTest::qWaitFor sleeps 10 ms between
// its checks, which would be counted as the window's time.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    auto check = [&] {
        if (done())
            loop.quit();
    };
    const QMetaObject::Connection idle =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(idle);
    return done();
}

// One page a step from the top to the end, every band painted; the time of each step.
std::vector<double> scrollThrough(TFrm_AA_GoodsList* w)
{
    QScrollBar* bar = w->core->cxGrid1->mainView()->verticalScrollBar();
    std::vector<double> steps;
    for (int v = bar->minimum(); v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
        QElapsedTimer s;
        s.start();
        bar->setValue(v);
        for (int p = 0; p < 3; ++p)
            if (QTableView* view = w->core->cxGrid1->view(vrn::DataGrid::Part(p)))
                view->viewport()->repaint();
        steps.push_back(msSince(s));
        QApplication::processEvents();  // thumbnails that came meanwhile
    }
    return steps;
}

int thumbnailsShown(TFrm_AA_GoodsList* w)
{
    const vrn::MemTable& t = w->core->FDM_Master1;
    const int pic = t.columnIndex(QStringLiteral("picfile"));
    int n = 0;
    for (int r = 0; pic >= 0 && r < t.rowCount(); ++r)
        if (!t.isNull(r, pic))
            ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    // As the client's start-up does; --thread-arenas keeps glibc's arena per thread, to compare.
    bool threadArenas = false;
    for (int i = 1; i < argc; ++i)
        threadArenas = threadArenas || std::string_view(argv[i]) == "--thread-arenas";
    if (!threadArenas)
        MyUseOneMemoryArena();
    QApplication app(argc, argv);
    int products = 20000, rounds = 5, serverPort = 0;
    QString query = QStringLiteral("T恤");
    QString serverPath = QCoreApplication::applicationDirPath() + QStringLiteral("/vrnsrv");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            products = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--query"))
            query = args[++i];
        else if (args[i] == QLatin1String("--server"))
            serverPath = args[++i];
        else if (args[i] == QLatin1String("--port"))
            serverPort = args[++i].toInt();
    }
    QTemporaryDir data, appDir;
    MySession.AppDir = appDir.path();
    MyCreateStores(appDir.path());
    // The stand-in in a process of its own, as it runs beside the client, so that
    // the client's memory and threads are the client's alone.
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setReadChannel(QProcess::StandardError);
    QElapsedTimer fill;
    fill.start();
    server.start(serverPath, {QStringLiteral("--port"), QString::number(serverPort), QStringLiteral("--data"), data.path(),
                              QStringLiteral("--admin-password"), QStringLiteral("admin"), QStringLiteral("--demo-products"),
                              QString::number(products)});
    const int port = listeningPort(server);
    if (port <= 0) {
        std::fprintf(stderr, "server %s did not start\n", qPrintable(serverPath));
        return 1;
    }
    const double fillMs = msSince(fill);
    if (!setPageSize(data.path(), products)) {
        std::fprintf(stderr, "cannot set the page size\n");
        return 1;
    }
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(port);
    vrn::HttpClient client;
    if (!login(client)) {
        std::fprintf(stderr, "login refused\n");
        return 1;
    }
    {
        vrn::MemTable s;
        MyLoadSettings(s, client, true);
    }

    std::vector<double> rawOpen, winOpen, rawQuery, winQuery, rawSimple, winSimple, scrollDuring, scrollAfter, thumbsAll;
    int rows = 0, queryRows = 0, pages = 0, pictures = 0, shownAtScroll = 0, thumbnails = 0;
    const QString loadBefore = loadAverage();
    double rssBefore = statusMb("VmRSS"), rssLoaded = 0, tableMb = 0;
    QString fields, openCondition;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms up (and has the server draw the pictures)
        // 产品目录: creation to the first painted page.
        QElapsedTimer t;
        t.start();
        auto* w = new TFrm_AA_GoodsList;
        PaintWatch watch(w);
        watch.arm(t);
        QSignalSpy loads(w->core, &TMyListCore::loaded);
        w->core->cxGrid1->mainView()->viewport()->installEventFilter(&watch);
        w->resize(1366, 720);
        w->show();
        (void)waitFor([&] { return watch.painted; }, 120000);
        const double open = watch.ms;
        fields = w->core->FieldList;
        openCondition = w->LoadCondition;
        rows = w->core->FDM_Master1.rowCount();
        pictures = 0;
        const int file = w->core->FDM_Master1.columnIndex(QStringLiteral("by_filename"));
        for (int r = 0; file >= 0 && r < rows; ++r)
            if (!w->core->FDM_Master1.text(r, file).isEmpty())
                ++pictures;

        // A full scroll at once, while the thumbnails come in; then the rest of them.
        const int shownBefore = thumbnailsShown(w);
        const std::vector<double> during = scrollThrough(w);
        (void)waitFor([&] { return !w->thumbnailsPending(); }, 120000);
        const double allThumbs = msSince(t);

        // The same request alone.
        vrn::MemTable alone;
        t.restart();
        vrn::HttpClient own;
        MyGetPackData(alone, own, 1, QStringLiteral("v_aa_goodslist a"), fields, QStringLiteral("goodsid asc"), 1,
                      openCondition);
        const double raw = msSince(t);

        // A name query, alone and through the window's 查询 to its painted rows, in
        // both query modes (the simple one also writes the query memory).
        // Each query three times alone and three times through the window, taking
        // turns (alone first, then the window first, ...), so that neither side
        // always meets the connection and server state the other one left.
        auto timeQuery = [&](const QString& condition, std::vector<double>& alone, std::vector<double>& through) {
            auto byRequest = [&] {
                vrn::MemTable named;
                t.restart();
                vrn::HttpClient own;  // made for the request, as a worker makes its own
                MyGetPackData(named, own, 1, QStringLiteral("v_aa_goodslist a"), fields, QStringLiteral("goodsid asc"), 1,
                              condition);
                if (round > 0)
                    alone.push_back(msSince(t));
            };
            auto byWindow = [&] {
                const int loadsBefore = int(loads.count());
                watch.arm(t, [&] { return loads.count() > loadsBefore; });
                t.restart();
                w->SpeedButton28Click();
                (void)waitFor([&] { return watch.painted; }, 120000);
                if (round > 0)
                    through.push_back(watch.ms);
                (void)waitFor([&] { return MyActiveWorkers() == 0; }, 120000);
                queryRows = w->core->FDM_Master1.rowCount();
            };
            for (int turn = 0; turn < kQueryTurns; ++turn) {
                if (turn % 2 == 0) {
                    byRequest();
                    byWindow();
                } else {
                    byWindow();
                    byRequest();
                }
            }
        };
        w->CheckBox[3]->setChecked(true);
        w->Edit2->setText(query);
        timeQuery(MyGoodsStandardCondition(QStringLiteral("1=1"), w->panelState(), QString()), rawQuery, winQuery);
        w->CheckBox[3]->setChecked(false);
        w->RadioButton_Simple->click();
        w->LB_FixedFlag_EB_Fld->setCurrentIndex(kSimpleByName);
        w->LB_FixedFlag_EE_Condition->setText(query);
        timeQuery(MyGoodsSimpleCondition(QStringLiteral("1=1"), kSimpleByName, query, QString()), rawSimple, winSimple);
        w->LB_FixedFlag_EE_Condition->clear();
        w->RadioButton_Standard->click();

        // Back to every product and its thumbnails, then a full scroll.
        w->CheckBox[3]->setChecked(false);
        watch.arm(t);
        w->SpeedButton28Click();
        (void)waitFor([&] { return watch.painted && MyActiveWorkers() == 0; }, 120000);
        if (round == rounds) {
            rssLoaded = statusMb("VmRSS");
            tableMb = double(w->core->FDM_Master1.memoryUsage()) / (1024.0 * 1024.0);
        }
        const std::vector<double> after = scrollThrough(w);
        pages = int(after.size());
        thumbnails = thumbnailsShown(w);
        MyWaitWorkers(60000);
        delete w;
        QApplication::processEvents();
        if (round == 0)
            continue;
        shownAtScroll = shownBefore;
        rawOpen.push_back(raw);
        winOpen.push_back(open);
        thumbsAll.push_back(allThumbs);
        scrollDuring.insert(scrollDuring.end(), during.begin(), during.end());
        scrollAfter.insert(scrollAfter.end(), after.begin(), after.end());
    }

    const double ro = median(rawOpen), wo = median(winOpen), rq = median(rawQuery), wq = median(winQuery);
    std::printf("catalogue benchmark: %d products (made in %.0f ms), one page of %d rows, %d rounds after a warm-up%s\n",
                products, fillMs, rows, rounds, threadArenas ? ", a malloc arena per thread" : "");
    std::printf("%-34s %12s %12s %10s\n", "", "request (ms)", "window (ms)", "window/req");
    std::printf("%-34s %12.1f %12.1f %9.2fx\n", "open 产品目录 to first painted page", ro, wo, ro > 0 ? wo / ro : 0);
    std::printf("%-34s %12.1f %12.1f %9.2fx\n", qPrintable(QStringLiteral("name query '%1' (%2 rows)").arg(query).arg(queryRows)),
                rq, wq, rq > 0 ? wq / rq : 0);
    const double rs = median(rawSimple), ws = median(winSimple);
    std::printf("%-34s %12.1f %12.1f %9.2fx\n", "  the same in the simple query mode", rs, ws, rs > 0 ? ws / rs : 0);
    // A page's paint budget at 60 frames a second.
    auto overBudget = [](const std::vector<double>& v) { return std::count_if(v.begin(), v.end(), [](double ms) { return ms > 16.0; }); };
    std::printf("full scroll, %d pages a round (per page: median / p95 / p99 / max ms, steps over 16 ms):\n", pages);
    std::printf("  right after opening, %d of %d thumbnails shown at its start  %6.2f / %6.2f / %6.2f / %6.2f, %zu of %zu\n",
                shownAtScroll, pictures, median(scrollDuring), percentile(scrollDuring, 0.95),
                percentile(scrollDuring, 0.99), percentile(scrollDuring, 1.0), size_t(overBudget(scrollDuring)),
                scrollDuring.size());
    std::printf("  with every thumbnail shown (%d)                       %6.2f / %6.2f / %6.2f / %6.2f, %zu of %zu\n",
                thumbnails, median(scrollAfter), percentile(scrollAfter, 0.95), percentile(scrollAfter, 0.99),
                percentile(scrollAfter, 1.0), size_t(overBudget(scrollAfter)), scrollAfter.size());
    std::printf("every thumbnail shown %.0f ms after 产品目录 (median)\n", median(thumbsAll));
    std::printf("client memory (the stand-in runs apart): resident %.1f MB before the window, %.1f MB with the page "
                "loaded, peak %.1f MB; the page's rows %.1f MB\n",
                rssBefore, rssLoaded, std::max(statusMb("VmHWM"), rssLoaded), tableMb);  // the kernel's peak can lag
    std::printf("load average: %s at the start, %s at the end\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    server.terminate();
    server.waitForFinished(60000);
    return 0;
}
