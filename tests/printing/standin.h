#pragma once
// The stand-in server on a free loopback port with the demo account set, and
// the client logged in as its administrator (the session cookie is shared by
// every HTTP client of the process). Benchmarks log in to a running server with
// loginAsAdmin.
#include "tests/support/standinlogin.h"
#include "vrnsrv.h"

#include "core/request/serverrequest.h"
#include "core/session.h"
#include "platform/net/httpclient.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace printtest {

// A runtime and configuration folder of the program's own under home (lock
// files, the secret key), set before the application object is made.
inline void usePrivateHome(const QTemporaryDir& home)
{
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
}

// A product-label style of one data set over the sample label in Print/<file>; s.RecID set.
inline bool addSampleStyle(PrintStyle& s, const QString& name, const QString& file, QString* why)
{
    s.stylename = name;
    s.DefaultName = QStringLiteral("产品标签");
    s.PrintFile = file;
    s.qty = 1;
    s.defaultstyle = true;
    PrintStyleStore store;
    if (!store.insert(s)) {
        *why = store.lastError();
        return false;
    }
    return MyWriteSampleTemplate(PrintStyleStore::templatePath(file), why);
}

// The client session of the demo account set's administrator on the server at port.
inline bool loginAsAdmin(vrn::HttpClient& client, int port, QString* error)
{
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(port);
    MySession.accountid = 1;
    MySession.opid = 1;
    MySession.OpName = QStringLiteral("管理员");
    MySession.AccountName = QStringLiteral("演示账套");
    MySession.rightname = QStringLiteral("管理员权限");
    QString refusal;
    if (!MyStandInLogin(client, 1, QStringLiteral("admin"), QStringLiteral("{PRINT-TEST}"), &refusal)) {
        *error = QStringLiteral("login refused: ") + refusal;
        return false;
    }
    return true;
}

class StandIn {
public:
    // demoProducts: at least this many products (every 40th with a picture);
    // delayMs: every request answered that much later, as over a slow network.
    bool start(QString* error, int demoProducts = 0, int delayMs = 0)
    {
        vrnsrv::Options o;
        o.dataDir = dir.path();
        o.port = 0;
        o.fastHash = true;
        o.demoProducts = demoProducts;
        o.delayMs = delayMs;
        server = std::make_unique<vrnsrv::Server>(o);
        if (!server->start(error))
            return false;
        return loginAsAdmin(client, server->port(), error);
    }
    QTemporaryDir dir;
    std::unique_ptr<vrnsrv::Server> server;
    vrn::HttpClient client;
};

} // namespace printtest
