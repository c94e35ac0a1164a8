// vrnsrv --port PORT --data DIR [--host ADDR] [--site] [--site-version N] [--log] [--access-code CODE]
//        [--admin-password PWD] [--operator-password PWD] [--demo-products N] [--delay-ms N]
#include "vrnsrv.h"

#include <QString>

#include <malloc.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vrnsrv --port PORT --data DIR [--host ADDR] [--site] [--site-version N] [--log] [--access-code CODE]\n"
                 "              [--admin-password PWD] [--operator-password PWD] [--demo-products N] [--delay-ms N]\n"
                 "The passwords apply when the demo account set is created in an empty DIR;\n"
                 "VRNSRV_ACCESS_CODE, VRNSRV_ADMIN_PASSWORD and VRNSRV_OPERATOR_PASSWORD set them too.\n"
                 "--demo-products N fills the demo account set with generated products up to N.\n"
                 "--delay-ms N answers every method call N ms later, as over a slow network.\n");
}

QString env(const char* name, const QString& fallback)
{
    const char* v = std::getenv(name);
    return v ? QString::fromLocal8Bit(v) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    // Replies of a few hundred kilobytes come and go all the time: keep the freed
    // memory for the next one instead of mapping and faulting it in again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Workers allocate in parallel: no global lock around SQLite's memory statistics.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

    vrnsrv::Options opt;
    opt.accessCode = env("VRNSRV_ACCESS_CODE", opt.accessCode);
    opt.adminPassword = env("VRNSRV_ADMIN_PASSWORD", opt.adminPassword);
    opt.operatorPassword = env("VRNSRV_OPERATOR_PASSWORD", opt.operatorPassword);
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        auto next = [&](QString& out) {
            if (i + 1 >= argc) return false;
            out = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        QString v;
        if (a == "--site") opt.site = true;
        else if (a == "--log") opt.log = true;
        else if (a == "--port" && next(v)) {
            bool ok = false;
            opt.port = v.toInt(&ok);
            if (!ok || opt.port < 0 || opt.port > 65535) { usage(); return 2; }
        } else if (a == "--site-version" && next(v)) {
            bool ok = false;
            opt.siteVersion = v.toInt(&ok);
            if (!ok) { usage(); return 2; }
        } else if (a == "--data" && next(v)) opt.dataDir = v;
        else if (a == "--host" && next(v)) opt.host = v;
        else if (a == "--access-code" && next(v)) opt.accessCode = v;
        else if (a == "--admin-password" && next(v)) opt.adminPassword = v;
        else if (a == "--operator-password" && next(v)) opt.operatorPassword = v;
        else if (a == "--demo-products" && next(v)) {
            bool ok = false;
            opt.demoProducts = v.toInt(&ok);
            if (!ok || opt.demoProducts < 0 || opt.demoProducts > 10'000'000) { usage(); return 2; }
        } else if (a == "--delay-ms" && next(v)) {
            bool ok = false;
            opt.delayMs = v.toInt(&ok);
            if (!ok || opt.delayMs < 0 || opt.delayMs > 600'000) { usage(); return 2; }
        }
        else { usage(); return 2; }
    }
    if (opt.dataDir.isEmpty()) { usage(); return 2; }

    // The serving threads inherit the blocked signals; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vrnsrv::Server server(opt);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "vrnsrv: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "vrnsrv: listening on %s:%d, data in %s\n", opt.host.toLocal8Bit().constData(), server.port(),
                 opt.dataDir.toLocal8Bit().constData());
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    const vrnsrv::Server::WriteStats w = server.writeStats();
    std::fprintf(stderr, "vrnsrv: stopped; %llu writes committed in %llu commits, %llu WAL checkpoints\n",
                 static_cast<unsigned long long>(w.writes), static_cast<unsigned long long>(w.commits),
                 static_cast<unsigned long long>(w.checkpoints));
    return 0;
}
