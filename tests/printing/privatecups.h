#pragma once
// A private cupsd (configuration, spool and socket in a temporary folder, pointed
// to by CUPS_SERVER, so the machine's printers are untouched) with a cups-pdf
// queue named as the label templates' printer. Needs root: cupsd runs its jobs
// as user lp. cups-pdf reads its settings from /etc/cups only, so each private
// queue names a settings file of its own there (cups-pdf-<name>.conf, removed at
// the end) that sends its PDFs to the queue's own folder, named by job, so two
// test programs printing at once never take each other's file. The print path
// keeps the first print server it talked to for the rest of the process (libcups,
// Qt's printers), so a test program starts one for all its tests (shared()).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace printtest {

inline const QString kQueue = QStringLiteral("VRN_LABEL60");

inline QString run(const QString& program, const QStringList& args, int* code = nullptr, int timeoutMs = 60000)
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
        removeStaleSettings();
        static int made = 0;
        name = QStringLiteral("vrntest%1x%2").arg(getpid()).arg(++made);
        QDir(t).mkpath(QStringLiteral("pdf"));
        // Label 1: every file carries its job's number ("…-job_7.pdf").
        write(settingsPath(),
              QStringLiteral("Out %1/pdf\nSpool %1/cups-pdf-spool\nLog %1/log\nLabel 1\nGrp lp\n").arg(t));
        out = run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), kQueue, QStringLiteral("-v"),
                                              QStringLiteral("cups-pdf:/") + name, QStringLiteral("-E"), QStringLiteral("-P"),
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
        if (!name.isEmpty())
            QFile::remove(settingsPath());
    }
    // Where cups-pdf writes this queue's PDFs.
    QString outDir() const { return dir.path() + QStringLiteral("/pdf"); }

    // Waits until the queue has completed a job not taken yet; that job's PDF,
    // whole (cups-pdf has ended with its job), taken now. Empty when none comes.
    QString waitForJobPdf(QString* why)
    {
        QElapsedTimer w;
        w.start();
        while (w.elapsed() < 60000) {
            const QList<int> jobs = completedJobs();
            const QFileInfoList files = QDir(outDir()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
            for (int job : jobs) {
                if (taken_.contains(job))
                    continue;
                for (const QFileInfo& f : files)
                    if (jobOf(f.fileName()) == job) {
                        taken_ << job;
                        return f.absoluteFilePath();
                    }
            }
            QThread::msleep(100);
        }
        *why = QStringLiteral("no PDF came out of the queue") + log();
        return {};
    }
    // The jobs completed so far count as taken: a test waits for its own.
    void takeCompleted() { taken_ += completedJobs(); }
    // The program's queue, started by the first test that asks; nullptr with why
    // when it cannot start. Stopped when the program ends.
    static PrivateCups* shared(QString* why)
    {
        static PrivateCups* cups = nullptr;
        static QString failed;
        static bool tried = false;
        if (!tried) {
            tried = true;
            cups = new PrivateCups;
            if (!cups->start(&failed)) {
                delete cups;
                cups = nullptr;
            } else {
                std::atexit([] { delete cups; });
            }
        }
        *why = failed;
        return cups;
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
    QString name;  // of the queue's cups-pdf settings
    QList<int> taken_;

private:
    QList<int> completedJobs() const
    {
        static const QRegularExpression job(QStringLiteral("^%1-(\\d+)\\s").arg(QRegularExpression::escape(kQueue)),
                                            QRegularExpression::MultilineOption);
        const QString done = run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                                             QStringLiteral("-o"), kQueue});
        QList<int> jobs;
        for (auto it = job.globalMatch(done); it.hasNext();)
            jobs << it.next().captured(1).toInt();
        std::sort(jobs.begin(), jobs.end());
        return jobs;
    }
    // The job a PDF of the queue came from; -1 for another file.
    static int jobOf(const QString& pdf)
    {
        static const QRegularExpression job(QStringLiteral("-job_(\\d+)\\.pdf$"));
        const auto m = job.match(pdf);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    QString settingsPath() const { return QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(name); }
    // Settings left by a test program that was killed before its end.
    static void removeStaleSettings()
    {
        static const QRegularExpression ours(QStringLiteral("^cups-pdf-vrntest(\\d+)x\\d+\\.conf$"));
        for (const QFileInfo& f : QDir(QStringLiteral("/etc/cups")).entryInfoList({QStringLiteral("cups-pdf-vrntest*.conf")}, QDir::Files)) {
            const auto m = ours.match(f.fileName());
            if (m.hasMatch() && kill(pid_t(m.captured(1).toLongLong()), 0) != 0 && errno == ESRCH)
                QFile::remove(f.absoluteFilePath());
        }
    }
};

// Page count, page size in mm, and each page at 300 dpi decoded by zbarimg.
struct QueuePdf {
    int pages = 0;
    QSizeF sizeMm;
    QStringList decoded;
};
inline QueuePdf readQueuePdf(const QString& pdf)
{
    QueuePdf r;
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    if (pages.hasMatch())
        r.pages = pages.captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    if (size.hasMatch())
        r.sizeMm = QSizeF(size.captured(1).toDouble() / 72 * 25.4, size.captured(2).toDouble() / 72 * 25.4);
    QTemporaryDir png;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf,
                                     png.path() + QStringLiteral("/p")});
    const QFileInfoList files = QDir(png.path()).entryInfoList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        r.decoded << run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"), f.absoluteFilePath()})
                         .trimmed();
    return r;
}

} // namespace printtest
