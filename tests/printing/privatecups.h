#pragma once
// A private cupsd (configuration, spool and socket in a temporary folder, pointed
// to by CUPS_SERVER, so the machine's printers are untouched) with a cups-pdf
// queue named as the label templates' printer. Needs root: cupsd runs its jobs
// as user lp; the PDFs go to that user's ~/PDF.

#include <QDateTime>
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

// The newest PDF cups-pdf wrote since `since` that is not one of `seen`; empty when none.
inline QString newestPdf(const QDateTime& since, const QStringList& seen = {})
{
    const QDir out(QDir::homePath() + QStringLiteral("/PDF"));
    for (const QFileInfo& f : out.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time))
        if (f.lastModified() >= since && !seen.contains(f.absoluteFilePath()))
            return f.absoluteFilePath();
    return {};
}

// Waits until the queue has completed one job more than the `seen` PDFs and
// cups-pdf's new file is there; its path.
inline QString waitForQueuePdf(const PrivateCups& cups, const QDateTime& since, QString* why,
                               const QStringList& seen = {})
{
    QElapsedTimer w;
    w.start();
    while (w.elapsed() < 60000) {
        const QString done = run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                                             QStringLiteral("-o"), kQueue});
        const QString pdf = newestPdf(since, seen);
        if (done.count(kQueue) > seen.size() && !pdf.isEmpty()) {
            QThread::msleep(200);
            return pdf;
        }
        QThread::msleep(100);
    }
    *why = QStringLiteral("no PDF came out of the queue") + cups.log();
    return {};
}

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
