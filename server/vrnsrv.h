#pragma once
// The stand-in application server: answers the client's server methods over
// HTTP on /VRNSrv/10.2/TServerMethods1/<method>/ from SQLite account sets.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace vrnsrv {

struct Options {
    QString dataDir;                               // system database and account-set files
    QString host = QStringLiteral("127.0.0.1");
    int port = 6102;                               // 0: any free port (see Server::port)
    bool site = false;                             // also answer the product web site's GET paths
    int siteVersion = 19;                          // update number the site offers (18: none)
    QString accessCode;                            // the handshake's "cltpwd" must equal it
    // Passwords of the demo operators, used only when the demo account set is created.
    QString adminPassword = QStringLiteral("admin");
    QString operatorPassword = QStringLiteral("123456");
    bool fastHash = false;                         // smallest hash work factors (tests)
    bool log = false;                              // one line per request on stderr, passwords masked
    int demoProducts = 0;                          // the demo account set holds at least this many products
    int delayMs = 0;                               // every method call is answered this much later (a slow network)

    // Load and abuse limits.
    int workers = 64;                              // connections served at once
    int receiveMs = 10000;                         // to receive a request's headers and a small body
    int receiveBytesPerSecond = 64 * 1024;         // slowest body rate that extends that time
    int queryMs = 5000;                            // each client statement, then it is stopped
    int maxResultRows = 200000;                    // rows of one result set
    qint64 maxResultBytes = 64LL * 1024 * 1024;    // text and blob bytes of one result set
    qint64 maxReplyBytes = 160LL * 1024 * 1024;    // one reply body (file replies of 80 MB fit)
    qint64 maxValueBytes = 100'000'000;            // one text or blob in SQLite
    int maxFragmentChars = 1 << 20;                // one SQL fragment of a request

    // The server's current time (getdate() and the time stamps it writes); empty: the computer's.
    std::function<QDateTime()> now;
    // Called by every write on its own thread before it waits for its turn (tests hold a writer there).
    std::function<void(const QString& method, int opid)> beforeWriteTurn;
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the data folder (creating the demo account set in an empty one),
    // binds the port and serves on background threads.
    bool start(QString* error = nullptr);
    void stop();
    int port() const;

    // How the writes of every account set were committed so far.
    struct WriteStats {
        quint64 writes = 0;       // writes committed
        quint64 commits = 0;      // commits that carried them
        quint64 checkpoints = 0;  // WAL checkpoints run beside them
    };
    WriteStats writeStats() const;

    // Opens the data folder only; for in-process calls without HTTP.
    bool openData(QString* error = nullptr);

    struct Reply {
        QByteArray body;
        QByteArray session;  // the session a login of this call started (its cookie value)
    };
    // One method call as the HTTP route makes it: request body and the value of
    // the session cookie in, reply body out.
    Reply request(const QString& method, const QByteArray& body, const QByteArray& session = {});
    QByteArray call(const QString& method, const QByteArray& body, const QByteArray& session = {});
    // A login of that operator without a password, for in-process callers
    // (tests, tools): the session value to pass to call(). Empty when the
    // account set or the operator does not exist.
    QByteArray openSession(int accountid, int opid, const QString& loginguid = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vrnsrv
