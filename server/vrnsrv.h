#pragma once
// The stand-in application server: answers the client's server methods over
// HTTP on /VRNSrv/10.2/TServerMethods1/<method>/ from SQLite account sets.

#include <QByteArray>
#include <QString>

#include <memory>

namespace vrnsrv {

struct Options {
    QString dataDir;                               // system database and account-set files
    QString host = QStringLiteral("127.0.0.1");
    int port = 6102;                               // 0: any free port (see Server::port)
    bool site = false;                             // also answer the product web site's GET paths
    QString accessCode;                            // the handshake's "cltpwd" must equal it
    // Passwords of the demo operators, used only when the demo account set is created.
    QString adminPassword = QStringLiteral("admin");
    QString operatorPassword = QStringLiteral("123456");
    bool fastHash = false;                         // smallest hash work factors (tests)
    bool log = false;                              // one line per request on stderr, passwords masked
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the data folder (creating the demo account set in an empty one),
    // binds the port and serves on a background thread.
    bool start(QString* error = nullptr);
    void stop();
    int port() const;

    // Opens the data folder only; for in-process calls without HTTP.
    bool openData(QString* error = nullptr);
    // One method call as the HTTP route makes it: request body in, reply body out.
    QByteArray call(const QString& method, const QByteArray& body);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vrnsrv
