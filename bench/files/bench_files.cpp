// Figures of the Excel import and the ranged download, each measured in this run:
//  - reading a 10,000-row, 20-column .xlsx with our reader, beside openpyxl
//    (read-only mode, every cell) reading the same file;
//  - the whole import of that file against the stand-in server, from file to
//    the last row stored, with the longest time between two progress steps;
//  - the ranged download of a 50 MB stored file on loopback.
// Usage: bench_files [--rows N] [--mb N] [--runs N] [--only read|import|download]

#include "tests/support/standinlogin.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/worker.h"
#include "files/inputdata1.h"
#include "files/picfile.h"
#include "files/rangeddownload.h"
#include "files/sheetreader.h"
#include "platform/data/base64.h"
#include "vrnsrv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTreeWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const char* const kCaptions[20] = {"*产品编号", "*产品名称", "规格型号", "原厂编号", "保质期", "批号", "生产日期",
                                   "长", "宽", "高", "最大库存", "最小库存", "进货价", "销售价", "成本价",
                                   "数量", "重量", "条码", "备注", "字符型1"};

QString writeBook(const QString& dir, int rows)
{
    const QString path = dir + "/goods.xlsx";
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "产品");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy\\-mm\\-dd");
    for (int c = 0; c < 20; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), kCaptions[c], nullptr);
    for (int r = 1; r <= rows; ++r) {
        const QByteArray code = QStringLiteral("B%1").arg(r, 6, 10, QLatin1Char('0')).toUtf8();
        const QByteArray name = QStringLiteral("测试产品Test%1").arg(r).toUtf8();
        worksheet_write_string(ws, lxw_row_t(r), 0, code.constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 1, name.constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 2, "M-100", nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 3, "P-7", nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 4, "12个月", nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 5, "20230901", nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 6, 45170 + r % 300, date);
        for (int c = 7; c <= 16; ++c)
            worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), (r % 97) * 1.25 + c, nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 17, 6900000000000.0 + r, nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 18, "备注 remark", nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 19, "字符", nullptr);
    }
    workbook_close(wb);
    return path;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ourRead(const QString& path, qint64* cells)
{
    QElapsedTimer t;
    t.start();
    auto r = MyMakeSheetReader(path);
    QString err;
    TMySheet s;
    if (!r->open(path, &err) || !r->readSheet(r->sheetNames().value(0), &s, &err)) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(err));
        return -1;
    }
    *cells = qint64(s.rows.size() + 1) * s.columns.size();
    return t.nsecsElapsed() / 1e9;
}

double openpyxlRead(const QString& path, qint64* cells)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VRN_BENCH_DIR "/read_openpyxl.py"), path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "openpyxl failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    *cells = parts.value(1).toLongLong();
    return parts.value(0).toDouble();
}

bool login(vrn::HttpClient& client)
{
    return MyStandInLogin(client, 1, QStringLiteral("bench"), QStringLiteral("{BENCH}"));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    int rows = 10000, mb = 50, runs = 3;
    QByteArray only;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--rows") rows = atoi(argv[++i]);
        else if (a == "--mb") mb = atoi(argv[++i]);
        else if (a == "--runs") runs = atoi(argv[++i]);
        else if (a == "--only") only = argv[++i];
    }
    auto part = [&](const char* name) { return only.isEmpty() || only == name; };
    QTemporaryDir dir;
    const QString book = writeBook(dir.path(), rows);
    std::printf("machine: %d cores, load %s\n", QThread::idealThreadCount(),
                QProcess::execute("true") == 0 ? qPrintable(QString::fromLatin1(
                    [] { QFile f("/proc/loadavg"); f.open(QIODevice::ReadOnly); return f.readAll().trimmed(); }()))
                                               : "?");

    // 1. Reading, side by side.
    if (part("read")) {
    std::vector<double> ours, theirs;
    qint64 ourCells = 0, theirCells = 0;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(ourRead(book, &ourCells));
        theirs.push_back(openpyxlRead(book, &theirCells));
    }
    const double o = median(ours), t = median(theirs);
    std::printf("read %d rows x 20 columns: ours %.3f s (%lld cells), openpyxl read-only %.3f s (%lld cells), "
                "openpyxl/ours %.1f x\n",
                rows, o, (long long)ourCells, t, (long long)theirCells, o > 0 ? t / o : 0.0);
    }

    // 2. The whole import against the stand-in.
    vrnsrv::Options opt;
    opt.dataDir = dir.path() + "/srv";
    opt.port = 0;
    opt.fastHash = true;
    opt.adminPassword = QStringLiteral("bench");
    vrnsrv::Server server(opt);
    QString err;
    if (!server.start(&err)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(err));
        return 1;
    }
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server.port());
    MySession.AppDir = dir.path();
    vrn::HttpClient client;
    if (!login(client)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    if (part("import")) {
        TFrm_Clt_InputData1 w;
        w.InFlag = 0;
        w.show();
        QElapsedTimer total;
        total.start();
        w.chooseFile(book);
        w.BitBtn2->click();
        qint64 last = total.elapsed(), longest = 0;
        int steps = 0;
        QObject::connect(w.ProgressBar1, &QProgressBar::valueChanged, [&](int) {
            const qint64 now = total.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++steps;
        });
        // The window's own event loop serves the import's hand-offs, as in the application.
        QEventLoop loop;
        QObject::connect(&w, &TFrm_Clt_InputData1::importEnded, &loop, &QEventLoop::quit);
        w.BitBtn2->click();
        loop.exec();
        longest = std::max(longest, total.elapsed() - last);
        vrn::MemTable count;
        const int stored = MyGetPackData(count, client, 1, QStringLiteral("aa_goods"), QStringLiteral("goodsid"),
                                         QStringLiteral("goodsid"), 1, QStringLiteral("tablecode like 'B%'"))
                               .datacount;
        std::printf("import %d rows: %.1f s from file to the last row stored (%d stored, %d refused), "
                    "%d progress steps, longest gap between two %.3f s\n",
                    rows, total.elapsed() / 1000.0, stored, w.ListView2->topLevelItemCount(), steps, longest / 1000.0);
    }

    // 3. Ranged download of a stored file.
    if (!part("download")) {
        server.stop();
        return 0;
    }
    QByteArray file(mb * 1024 * 1024, '\0');
    quint32 x = 1;
    for (qsizetype i = 0; i < file.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        file[i] = char(x >> 24);
    }
    TMyPicRow row;
    row.referbilltype = 0;
    row.refermasterid = row.referdetailid = 1;
    row.username = QStringLiteral("big.bin");
    row.filename = MyStoredFileName(row.username);
    row.filetype = QStringLiteral(".bin");
    row.filesize = MyFileSizeText(file.size());
    // The server parses, decodes and writes the whole body before it answers:
    // on a loaded machine that takes longer than the client's usual 30 s.
    vrn::HttpClient uploader;
    uploader.setResponseTimeout(600000);
    QElapsedTimer up;
    up.start();
    const ServerReply put = MyPostRequest(uploader, QStringLiteral("AA_PostFile"),
                                          MyPostFileAdd(row, vrn::base64Encode(file), QStringLiteral("2023-09-01 00:00:00")));
    if (!put.isValid() || !put.text(QStringLiteral("msg")).isEmpty()) {
        std::fprintf(stderr, "upload failed: %s\n",
                     put.isValid() ? qPrintable(put.text(QStringLiteral("msg"))) : "no reply");
        return 1;
    }
    std::printf("upload of %d MB (AA_PostFile, one request): %.1f s\n", mb, up.nsecsElapsed() / 1e9);
    // Plain, then as the viewer runs it: every received block of every range
    // is handed to the window thread (blocking) for the progress bar.
    for (const bool viewer : {false, true}) {
        std::vector<double> rates;
        double first = 0;
        bool same = true;
        int blocks = 0;
        for (int i = 0; i < runs; ++i) {
            TMyRangedOptions ro;
            ro.baseUrl = MySession.BaseUrl;
            ro.accountId = 1;
            ro.opId = 1;
            if (viewer)
                ro.onReceive = [&](vrn::HttpClient*, int, qint64, qint64, bool* abort) {
                    MySyncCall([&] { ++blocks; });
                    *abort = false;
                };
            QElapsedTimer t;
            t.start();
            TMyRangedResult r;
            std::atomic<bool> done{false};
            std::thread worker([&] {
                r = MyRangedDownloadRun(row.filename, ro);
                done = true;
                QMetaObject::invokeMethod(&app, [] {}, Qt::QueuedConnection);
            });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            worker.join();
            const double s = t.nsecsElapsed() / 1e9;
            same = same && r.complete && r.bytes == file;
            if (!r.complete)
                std::printf("run %d: the ranges came back incomplete (%lld of %lld characters)\n", i + 1,
                            (long long)r.received, (long long)r.fileSize);
            rates.push_back(file.size() / 1048576.0 / s);
            if (i == 0)
                first = rates.back();
        }
        if (!viewer)
            std::printf("ranged download of %d MB (4 ranges, with the decode): median %.0f MB/s over %d runs "
                        "(first run, the server making the text: %.0f MB/s), bytes %s\n",
                        mb, median(rates), runs, first, same ? "equal" : "DIFFERENT");
        else
            std::printf("the same with the viewer's progress hand-off: median %.0f MB/s, %d blocks a run, bytes %s\n",
                        median(rates), runs > 0 ? blocks / runs : 0, same ? "equal" : "DIFFERENT");
    }
    server.stop();
    return 0;
}
