// The label print job of the catalogue, as the operator starts it: ROWS selected
// products, the sample template, label data from the stand-in server's PR_Print,
// laid out and printed page by page without a preview. The printer is a PDF file
// here (the same QPrinter path a queue gets, without the spooler).
//
//   bench_printjob --port P --rows N --pdf OUT.pdf [--csv ROWS.csv] [--repeat K]
//                  [--parts 1] [--data-only 1]
//
// The server must run on 127.0.0.1:P with the demo account set holding at least
// N products (vrnsrv --demo-products N). Each run is timed from the click (the
// selection's condition is built and the job queued) until the last page has
// been handed to the printer. --csv writes the rows the job printed (name,
// price, barcode, qr, spec, code) for the floor program and gLabels.
// Prints: rows= pages= job_s= (median of the runs) runs_s=... data_s= (the
// label data request alone, median of as many requests after the runs), with
// --parts 1 also layout_s= (the pages laid out and dropped) and print_s= (the
// same pages, laid out beforehand, printed to the PDF printer), then peak_kB=
// (the process's peak after the runs, before those figures). --data-only 1
// times the data request alone.

#include "standin.h"

#include "core/localstore.h"
#include "platform/data/memtable.h"
#include "platform/data/packedrows.h"
#include "printing/printdata.h"
#include "printing/printjob.h"
#include "printing/printmenu.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"
#include "report/output/output.h"
#include "report/ui/reportoutputservice.h"
#include "core/settings.h"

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
    printtest::usePrivateHome(home);
    QApplication app(argc, argv);

    int port = 0, rows = 1000, repeat = 1;
    bool dataOnly = false, parts = false;
    QString pdf, csv;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* a = argv[i];
        const QString v = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(a, "--port")) port = v.toInt();
        else if (!std::strcmp(a, "--rows")) rows = v.toInt();
        else if (!std::strcmp(a, "--repeat")) repeat = std::max(1, v.toInt());
        else if (!std::strcmp(a, "--pdf")) pdf = v;
        else if (!std::strcmp(a, "--csv")) csv = v;
        else if (!std::strcmp(a, "--data-only")) dataOnly = v.toInt() != 0;
        else if (!std::strcmp(a, "--parts")) parts = v.toInt() != 0;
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
    for (int run = 0; run < (dataOnly ? 0 : repeat); ++run) {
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
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);   // the peak of the runs, before the figures below
    // The label data request alone (server and reply), for where the time goes:
    // the median of as many requests as runs.
    std::vector<double> datas;
    for (int run = 0; run < repeat; ++run) {
        QElapsedTimer dataTime;
        dataTime.start();
        vrn::MemTable t;
        if (!MyGetPrintData(t, client, 0, 0, 0, 0, MyGoodsCondition(ids), &err))
            return fail(err);
        datas.push_back(dataTime.nsecsElapsed() / 1e9);
    }
    std::sort(datas.begin(), datas.end());
    const double dataS = datas[datas.size() / 2];
    // The same request read as the job reads it: into packed rows as it arrives.
    std::vector<double> packs;
    qsizetype packedBytes = 0;
    for (int run = 0; run < repeat; ++run) {
        QElapsedTimer packTime;
        packTime.start();
        vrn::PackedRows rowsRead;
        if (!MyGetPrintRows(rowsRead, client, 0, 0, 0, 0, MyGoodsCondition(ids), &err))
            return fail(err);
        packs.push_back(packTime.nsecsElapsed() / 1e9);
        packedBytes = rowsRead.packedBytes();
    }
    std::sort(packs.begin(), packs.end());
    const double packS = packs[packs.size() / 2];
    if (dataOnly) {
        std::printf("rows=%d data_s=%.3f packed_s=%.3f packed_kB=%lld\n", rows, dataS, packS,
                    static_cast<long long>(packedBytes / 1024));
        return 0;
    }
    // Layout alone (the pages laid out and dropped), then printing alone (the
    // same pages, laid out beforehand, to a PDF printer): where the rest goes.
    std::vector<double> layouts, prints;
    if (parts) {
        vrn::MemTable t;
        if (!MyGetPrintData(t, client, 0, 0, 0, 0, MyGoodsCondition(ids), &err))
            return fail(err);
        report::FrxReport rep;
        if (!rep.loadFromFile(PrintStyleStore::templatePath(style.PrintFile)))
            return fail(QStringLiteral("the template does not load"));
        rep.setDataLink(1, &t);
        const report::PageStream stream = rep.pageStream();
        for (int run = 0; run < repeat; ++run) {
            QElapsedTimer lt;
            lt.start();
            stream.run([](const report::PreparedPage&) { return true; });
            layouts.push_back(lt.nsecsElapsed() / 1e9);
        }
        const report::PreparedReport held = stream.collect();
        for (int run = 0; run < repeat; ++run) {
            const auto backend = report::makeSystemPrintBackend(pdf);
            QElapsedTimer pt;
            pt.start();
            if (!report::printReport(held, *backend).ok)
                return fail(QStringLiteral("printing the laid-out pages failed"));
            prints.push_back(pt.nsecsElapsed() / 1e9);
        }
    }
    std::sort(layouts.begin(), layouts.end());
    std::sort(prints.begin(), prints.end());
    if (!csv.isEmpty() && !writeCsv(client, MyGoodsCondition(ids), csv, &err))
        return fail(err);

    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    QString each;
    for (double s : runs)
        each += QStringLiteral("%1%2").arg(each.isEmpty() ? "" : ",").arg(s, 0, 'f', 3);
    const QString partsText = parts ? QStringLiteral(" layout_s=%1 print_s=%2")
                                          .arg(layouts[layouts.size() / 2], 0, 'f', 3)
                                          .arg(prints[prints.size() / 2], 0, 'f', 3)
                                    : QString();
    std::printf("rows=%d pages=%d job_s=%.3f runs_s=%s data_s=%.3f packed_s=%.3f%s peak_kB=%ld\n", rows, pages,
                sorted[sorted.size() / 2], each.toLatin1().constData(), dataS, packS, partsText.toLatin1().constData(),
                ru.ru_maxrss);
    MySetPrintOutput(nullptr);
    return 0;
}
