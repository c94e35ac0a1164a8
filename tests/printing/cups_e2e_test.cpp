// The real print path: a private cupsd with a cups-pdf queue named as the
// template's printer; three products with two copies through the print queue
// with printpreview off; the PDF the queue wrote is checked page by page.
#include "standin.h"

#include "../core/testenv.h"
#include "core/localstore.h"
#include "core/worker.h"
#include "printing/printjob.h"
#include "printing/sampletemplate.h"
#include "report/ui/reportoutputservice.h"
#include "workspace/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

const QString kQueue = QStringLiteral("VRN_LABEL60");

QString run(const QString& program, const QStringList& args, int* code = nullptr, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

// cupsd with its configuration, spool and socket in a temporary folder.
class PrivateCups {
public:
    ~PrivateCups() { stop(); }
    bool start(QString* why)
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/cupsd")) || !QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf"))) {
            *why = QStringLiteral("cupsd or the cups-pdf back-end is not installed (packages cups, printer-driver-cups-pdf)");
            return false;
        }
        if (geteuid() != 0) {
            *why = QStringLiteral("a private cupsd needs root (it runs its jobs as user lp)");
            return false;
        }
        const QString t = dir.path();
        QFile::setPermissions(t, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                     | QFileDevice::ExeOther);
        for (const char* d : {"etc", "spool/tmp", "cache", "state", "log", "run"})
            QDir(t).mkpath(QLatin1String(d));
        for (const char* d : {"spool", "spool/tmp", "cache", "state"})
            run(QStringLiteral("chgrp"), {QStringLiteral("lp"), t + u'/' + QLatin1String(d)}),
                run(QStringLiteral("chmod"), {QStringLiteral("0775"), t + u'/' + QLatin1String(d)});
        socket = t + QStringLiteral("/run/cups.sock");
        write(t + QStringLiteral("/etc/cupsd.conf"),
              QStringLiteral("Listen %1\nBrowsing Off\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n")
                  .arg(socket));
        write(t + QStringLiteral("/etc/cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\nUser lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n")
                  .arg(t));
        cupsd.setProcessChannelMode(QProcess::MergedChannels);
        cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                    {QStringLiteral("-f"), QStringLiteral("-c"), t + QStringLiteral("/etc/cupsd.conf"), QStringLiteral("-s"),
                     t + QStringLiteral("/etc/cups-files.conf")});
        if (!cupsd.waitForStarted(5000)) {
            *why = QStringLiteral("cupsd did not start: ") + cupsd.errorString();
            return false;
        }
        qputenv("CUPS_SERVER", socket.toLocal8Bit());
        QElapsedTimer w;
        w.start();
        int code = -1;
        QString out;
        while (w.elapsed() < 10000) {
            out = run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &code);
            if (code == 0 && out.contains(QStringLiteral("is running")))
                break;
            if (cupsd.state() != QProcess::Running) {
                *why = QStringLiteral("cupsd ended: ") + QString::fromLocal8Bit(cupsd.readAll()) + log();
                return false;
            }
            QThread::msleep(50);
        }
        if (code != 0) {
            *why = QStringLiteral("cupsd does not answer on %1: %2%3").arg(socket, out, log());
            return false;
        }
        out = run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), kQueue, QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                              QStringLiteral("-E"), QStringLiteral("-P"),
                                              QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd")}, &code);
        if (code != 0) {
            *why = QStringLiteral("lpadmin failed: ") + out;
            return false;
        }
        run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), kQueue});
        return true;
    }
    void stop()
    {
        if (cupsd.state() == QProcess::Running) {
            cupsd.terminate();
            if (!cupsd.waitForFinished(5000))
                cupsd.kill();
            cupsd.waitForFinished(2000);
        }
    }
    QString log() const
    {
        QFile f(dir.path() + QStringLiteral("/log/error_log"));
        return f.open(QIODevice::ReadOnly) ? QStringLiteral("\n") + QString::fromLocal8Bit(f.readAll().right(2000)) : QString();
    }
    static void write(const QString& path, const QString& text)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    QTemporaryDir dir;
    QString socket;
    QProcess cupsd;
};

class CupsPrint : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(cups.start(&err)) << "the real print path cannot be tested: " << err.toStdString();
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        ASSERT_TRUE(srv.start(&err)) << err.toStdString();
        started = QDateTime::currentDateTime().addSecs(-1);
    }
    void TearDown() override
    {
        MySetPrintOutput(nullptr);
        cups.stop();
        if (!pdf.isEmpty())
            QFile::remove(pdf);
    }
    // The newest PDF cups-pdf wrote for this run (into the job user's ~/PDF).
    QString outputPdf() const
    {
        const QDir out(QDir::homePath() + QStringLiteral("/PDF"));
        for (const QFileInfo& f : out.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time))
            if (f.lastModified() >= started)
                return f.absoluteFilePath();
        return {};
    }
    PrivateCups cups;
    printtest::StandIn srv;
    QDateTime started;
    QString pdf;
};

TEST_F(CupsPrint, ThreeProductsTwoCopiesComeOutOfTheQueueAndDecode)
{
    // A style whose template names the queue and asks for two copies.
    PrintStyleStore store;
    PrintStyle s;
    s.stylename = QStringLiteral("队列标签");
    s.PrintFile = QStringLiteral("queue.fr3");
    s.qty = 1;
    ASSERT_TRUE(store.insert(s));
    QString err;
    ASSERT_TRUE(MyWriteSampleTemplate(PrintStyleStore::templatePath(s.PrintFile), &err, kQueue, 2)) << err.toStdString();

    MySetSettings(TMySettings());  // printpreview off: straight to the printer
    auto service = std::make_shared<report::ReportOutputService>();
    QStringList shown;
    service->showMessage = [&](const QString& m) { shown << m; };
    MySetPrintOutput(service);
    QWidget window;
    window.show();
    int pages = -1;
    TMyPrintJobSpec spec;
    spec.RecID = s.RecID;
    spec.condition = QStringLiteral(" a.goodsid=1 or a.goodsid=2 or a.goodsid=3");
    spec.keys = {1, 2, 3};
    TMyPrintQueue::instance().enqueue(&window, spec, [&](int n, const QString&) { pages = n; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages >= 0 && !TMyPrintQueue::instance().busy(); }, 30000));
    ASSERT_EQ(pages, 3) << shown.join(u'\n').toStdString();

    // The queue finishes the job and cups-pdf writes its file.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), kQueue})
            .contains(kQueue);
    }, 60000)) << cups.log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(pdf = outputPdf()).isEmpty(); }, 20000)) << cups.log().toStdString();
    QTest::qWait(200);

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const auto pagesMatch = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pagesMatch.hasMatch()) << info.toStdString();
    EXPECT_EQ(pagesMatch.captured(1).toInt(), 6);  // three labels, two copies
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble() / 72 * 25.4, 60, 0.5);
    EXPECT_NEAR(size.captured(2).toDouble() / 72 * 25.4, 40, 0.5);

    // Every page at 300 dpi decodes to its product's barcode, in order, the set twice.
    QTemporaryDir png;
    int code = -1;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf,
                                      png.path() + QStringLiteral("/p")}, &code);
    ASSERT_EQ(code, 0);
    QStringList decoded;
    const QFileInfoList files = QDir(png.path()).entryInfoList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        decoded << run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"), f.absoluteFilePath()}).trimmed();
    const QStringList want = {"EAN-13:6901230001079", "EAN-13:6901230001147", "EAN-13:6901230001215"};
    EXPECT_EQ(decoded, want + want);
}

} // namespace
