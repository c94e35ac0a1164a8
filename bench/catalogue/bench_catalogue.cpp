// The product catalogue on a large account set, side by side with the request
// it makes: the stand-in server with N generated products and the largest page
// it serves (page size N, at most 10,000), then, every round,
//   - the AA_GetPackData of the opening load alone (the client's request routine,
//     decoded into an in-memory table, no window), and 产品目录 from its creation to
//     the first painted page of rows;
//   - a name query alone and through the window's 查询, to its painted rows;
//   - a full scroll of the grid, one page a step, each page painted: once right
//     after the opening, while the thumbnails still come in, and once after;
// and the client's memory. Medians over the rounds; every figure is measured.
//
//   bench_catalogue [--products N] [--rounds R] [--query TEXT]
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
#include "vrnsrv.h"
#include "workspace/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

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
double heapMb() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }
double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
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

bool login(vrn::HttpClient& client)
{
    return MyStandInLogin(client, 1, QStringLiteral("admin"), QStringLiteral("{BENCH-CATALOGUE}"));
}

// Waits until the grid's middle part painted with rows in it, from now on.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TFrm_AA_GoodsList* w) : w_(w) {}
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && w_->core->FDM_Master1.isActive() && w_->core->FDM_Master1.rowCount() > 0
            && w_->isEnabled())
            painted = true;
        return false;
    }

private:
    TFrm_AA_GoodsList* w_;
};

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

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
    QApplication app(argc, argv);
    int products = 20000, rounds = 5;
    QString query = QStringLiteral("T恤");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--products"))
            products = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--query"))
            query = args[++i];
    }
    QTemporaryDir data, appDir;
    MySession.AppDir = appDir.path();
    MyCreateStores(appDir.path());
    vrnsrv::Options o;
    o.dataDir = data.path();
    o.port = 0;
    o.fastHash = true;
    o.demoProducts = products;
    o.maxResultRows = std::max(o.maxResultRows, products + 100);
    vrnsrv::Server server(o);
    QString err;
    QElapsedTimer fill;
    fill.start();
    if (!server.start(&err)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(err));
        return 1;
    }
    const double fillMs = msSince(fill);
    if (!setPageSize(data.path(), products)) {
        std::fprintf(stderr, "cannot set the page size\n");
        return 1;
    }
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server.port());
    vrn::HttpClient client;
    if (!login(client)) {
        std::fprintf(stderr, "login refused\n");
        return 1;
    }
    {
        vrn::MemTable s;
        MyLoadSettings(s, client, true);
    }

    std::vector<double> rawOpen, winOpen, rawQuery, winQuery, scrollDuring, scrollAfter, thumbsAll;
    int rows = 0, queryRows = 0, pages = 0, pictures = 0, shownAtScroll = 0, thumbnails = 0;
    double heapBefore = heapMb(), heapLoaded = 0, rssLoaded = 0, tableMb = 0;
    QString fields, openCondition;
    for (int round = 0; round <= rounds; ++round) {  // round 0 warms up (and has the server draw the pictures)
        // 产品目录: creation to the first painted page.
        QElapsedTimer t;
        t.start();
        auto* w = new TFrm_AA_GoodsList;
        PaintWatch watch(w);
        QSignalSpy loads(w->core, &TMyListCore::loaded);
        w->core->cxGrid1->mainView()->viewport()->installEventFilter(&watch);
        w->resize(1366, 720);
        w->show();
        (void)QTest::qWaitFor([&] { return watch.painted; }, 120000);
        const double open = msSince(t);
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
        (void)QTest::qWaitFor([&] { return !w->thumbnailsPending(); }, 120000);
        const double allThumbs = msSince(t);

        // The same request alone.
        vrn::MemTable alone;
        t.restart();
        MyGetPackData(alone, client, 1, QStringLiteral("v_aa_goodslist a"), fields, QStringLiteral("goodsid asc"), 1,
                      openCondition);
        const double raw = msSince(t);

        // A name query, alone and through the window.
        w->CheckBox[3]->setChecked(true);
        w->Edit2->setText(query);
        TMyGoodsPanel panel = w->panelState();
        const QString qc = MyGoodsStandardCondition(QStringLiteral("1=1"), panel, QString());
        t.restart();
        vrn::MemTable named;
        MyGetPackData(named, client, 1, QStringLiteral("v_aa_goodslist a"), fields, QStringLiteral("goodsid asc"), 1, qc);
        const double rawQ = msSince(t);
        const int loadsBefore = int(loads.count());
        watch.painted = false;
        t.restart();
        w->SpeedButton28Click();
        (void)QTest::qWaitFor([&] { return watch.painted && loads.count() > loadsBefore; }, 120000);
        const double winQ = msSince(t);
        (void)QTest::qWaitFor([&] { return MyActiveWorkers() == 0; }, 120000);
        queryRows = w->core->FDM_Master1.rowCount();

        // Back to every product and its thumbnails, then a full scroll.
        w->CheckBox[3]->setChecked(false);
        watch.painted = false;
        w->SpeedButton28Click();
        (void)QTest::qWaitFor([&] { return watch.painted && MyActiveWorkers() == 0; }, 120000);
        if (round == rounds) {
            heapLoaded = heapMb();
            rssLoaded = rssMb();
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
        rawQuery.push_back(rawQ);
        winQuery.push_back(winQ);
        thumbsAll.push_back(allThumbs);
        scrollDuring.insert(scrollDuring.end(), during.begin(), during.end());
        scrollAfter.insert(scrollAfter.end(), after.begin(), after.end());
    }

    const double ro = median(rawOpen), wo = median(winOpen), rq = median(rawQuery), wq = median(winQuery);
    std::printf("catalogue benchmark: %d products (made in %.0f ms), one page of %d rows, %d rounds after a warm-up\n",
                products, fillMs, rows, rounds);
    std::printf("%-34s %12s %12s %10s\n", "", "request (ms)", "window (ms)", "window/req");
    std::printf("%-34s %12.1f %12.1f %9.2fx\n", "open 产品目录 to first painted page", ro, wo, ro > 0 ? wo / ro : 0);
    std::printf("%-34s %12.1f %12.1f %9.2fx\n", qPrintable(QStringLiteral("name query '%1' (%2 rows)").arg(query).arg(queryRows)),
                rq, wq, rq > 0 ? wq / rq : 0);
    std::printf("full scroll, %d pages a round (per page: median / p95 / max ms):\n", pages);
    std::printf("  right after opening, %d of %d thumbnails shown at its start  %6.2f / %6.2f / %6.2f\n", shownAtScroll,
                pictures, median(scrollDuring), percentile(scrollDuring, 0.95), percentile(scrollDuring, 1.0));
    std::printf("  with every thumbnail shown (%d)                       %6.2f / %6.2f / %6.2f\n", thumbnails,
                median(scrollAfter), percentile(scrollAfter, 0.95), percentile(scrollAfter, 1.0));
    std::printf("every thumbnail shown %.0f ms after 产品目录 (median)\n", median(thumbsAll));
    std::printf("client memory with the page loaded: heap %.1f MB (%.1f MB before the window), resident %.1f MB, "
                "table rows %.1f MB\n",
                heapLoaded, heapBefore, rssLoaded, tableMb);
    server.stop();
    return 0;
}
