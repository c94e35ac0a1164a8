// The label print job of the catalogue, as the operator starts it: ROWS selected
// products, the sample template, label data from the stand-in server's PR_Print,
// laid out and printed page by page without a preview. The printer is a PDF file
// here (the same QPrinter path a queue gets, without the spooler).
//
//   bench_printjob --port P --rows N --pdf OUT.pdf [--csv ROWS.csv] [--repeat K]
//
// The server must run on 127.0.0.1:P with the demo account set holding at least
// N products (vrnsrv --demo-products N). Each run is timed from the click (the
// selection's condition is built and the job queued) until the last page has
// been handed to the printer. --csv writes the rows the job printed (name,
// price, barcode, qr, spec, code) for the floor program and gLabels.
// Prints: rows= pages= job_s= (median of the runs) runs_s=... data_s= (the label
// data request alone, after the runs) peak_kB=

#include "standin.h"

#include "core/localstore.h"
#include "platform/data/memtable.h"
#include "printing/printdata.h"
#include "printing/printjob.h"
#include "printing/printmenu.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"
#include "report/output/output.h"
#include "report/ui/reportoutputservice.h"
#include "workspace/settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int fail(const QString& why)
{
    std::fprintf(stderr, "bench_printjob: %s\n", why.toLocal8Bit().constData());
    return 1;
}

QString csvField(QString s)
{
    // gLabels' comma merge has no quoting: keep commas and line breaks out.
    s.replace(u',', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

bool writeCsv(vrn::HttpClient& client, const QString& condition, const QString& path, QString* why)
{
    vrn::MemTable t;
    if (!MyGetPrintData(t, client, 0, 0, 0, 0, condition, why))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = QStringLiteral("cannot write ") + path;
        return false;
    }
    f.write("name,price,barcode,qr,spec,code\n");
    for (int r = 0; r < t.rowCount(); ++r) {
        const QStringList cells = {
            csvField(t.text(r, QStringLiteral("产品名称"))), csvField(t.text(r, QStringLiteral("销售价"))),
            csvField(t.text(r, QStringLiteral("条码"))),     csvField(t.text(r, QStringLiteral("产品编号"))),
            csvField(t.text(r, QStringLiteral("规格型号"))), csvField(t.text(r, QStringLiteral("产品编号")))};
        f.write(cells.join(u',').toUtf8() + '\n');
    }
    return f.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    QApplication app(argc, argv);

    int port = 0, rows = 1000, repeat = 1;
    QString pdf, csv;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* a = argv[i];
        const QString v = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(a, "--port")) port = v.toInt();
        else if (!std::strcmp(a, "--rows")) rows = v.toInt();
        else if (!std::strcmp(a, "--repeat")) repeat = std::max(1, v.toInt());
        else if (!std::strcmp(a, "--pdf")) pdf = v;
        else if (!std::strcmp(a, "--csv")) csv = v;
        else return fail(QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(a)));
    }
    if (port <= 0 || rows <= 0 || pdf.isEmpty())
        return fail(QStringLiteral("usage: bench_printjob --port P --rows N --pdf OUT.pdf [--csv ROWS.csv] [--repeat K]"));

    QString err;
    const QString appDir = home.path() + QStringLiteral("/app");
    MySession.AppDir = appDir;
    if (!MyCreateStores(appDir, &err))
        return fail(err);
    vrn::HttpClient client;
    if (!printtest::loginAsAdmin(client, port, &err))
        return fail(err);

    PrintStyleStore store;
    PrintStyle style;
    style.stylename = QStringLiteral("产品标签");
    style.PrintFile = QStringLiteral("Sample_barcode.fr3");
    style.qty = 1;
    if (!store.insert(style) || !MyWriteSampleTemplate(PrintStyleStore::templatePath(style.PrintFile), &err))
        return fail(QStringLiteral("style: ") + err + store.lastError());

    MySetSettings(TMySettings());  // printpreview off: straight to the printer
    auto service = std::make_shared<report::ReportOutputService>();
    service->makeBackend = [pdf] { return report::makeSystemPrintBackend(pdf); };
    service->showMessage = [](const QString& m) { std::fprintf(stderr, "%s\n", m.toUtf8().constData()); };
    MySetPrintOutput(service);

    QWidget window;
    window.show();
    QList<qint64> ids;
    for (int i = 1; i <= rows; ++i)
        ids << i;
    std::vector<double> runs;
    int pages = -1;
    for (int run = 0; run < repeat; ++run) {
        QEventLoop loop;
        pages = -1;
        QString why;
        QElapsedTimer t;
        t.start();
        // The click: the selection's condition, then the queue.
        TMyPrintJobSpec spec;
        spec.RecID = style.RecID;
        spec.condition = MyGoodsCondition(ids);
        spec.keys = ids;
        TMyPrintQueue::instance().enqueue(&window, spec, [&](int n, const QString& e) {
            pages = n;
            why = e;
            loop.quit();
        });
        loop.exec();
        runs.push_back(t.nsecsElapsed() / 1e9);
        if (pages != rows)
            return fail(QStringLiteral("%1 pages of %2 rows: %3").arg(pages).arg(rows).arg(why));
    }
    // The label data request alone (server and reply), for where the time goes.
    QElapsedTimer dataTime;
    dataTime.start();
    {
        vrn::MemTable t;
        if (!MyGetPrintData(t, client, 0, 0, 0, 0, MyGoodsCondition(ids), &err))
            return fail(err);
    }
    const double dataS = dataTime.nsecsElapsed() / 1e9;
    if (!csv.isEmpty() && !writeCsv(client, MyGoodsCondition(ids), csv, &err))
        return fail(err);

    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    QString each;
    for (double s : runs)
        each += QStringLiteral("%1%2").arg(each.isEmpty() ? "" : ",").arg(s, 0, 'f', 3);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("rows=%d pages=%d job_s=%.3f runs_s=%s data_s=%.3f peak_kB=%ld\n", rows, pages,
                sorted[sorted.size() / 2], each.toLatin1().constData(), dataS, ru.ru_maxrss);
    MySetPrintOutput(nullptr);
    return 0;
}
