#pragma once
// Blocking HTTP client on libcurl's easy interface. One object serves one
// request at a time; any thread may use it. Failures come back in the result.
// A new client takes over the open connections of one that has gone (unless
// that one held cookies of its own), so short-lived clients do not reconnect.
// A request that may not be sent twice goes on a connection of its own (HttpResend).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vrn {

struct HttpResult {
    // Why no complete response arrived, in the few kinds a user is told about.
    enum class Failure {
        None,
        Connect,         // no connection: refused, host unknown
        Timeout,         // connected, but no answer within the response time-out
        Cancelled,       // stopped by the receive handler or the abort flag
        Transfer,        // anything else on the way
        ConnectTimeout,  // no connection within the connection time-out
        NoReply,         // the server closed the connection without a (whole) reply
    };

    bool ok = false;     // a complete response arrived; its status is not judged here
    // Some of the request went out on a connection: the server may have acted on it,
    // whatever came back. False when no connection was made.
    bool sent = false;
    int status = 0;      // HTTP status, 0 when none arrived
    QByteArray body;     // what arrived, also the part before a failure
    QString error;       // libcurl's own text of the failure (for the log); empty when ok
    Failure failure = Failure::None;
    QList<QPair<QByteArray, QByteArray>> headers; // response headers of the final response

    // First response header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Whether the transport may send a request a second time. libcurl sends it again,
// on a fresh connection, when the kept-alive connection it went out on turns out
// dead, though the server may have received it already: for a request that changes
// data that would do the change twice.
enum class HttpResend {
    Allowed,  // a read: on a kept connection, sent once more if that one was dead
    Never,    // a write: on a connection of its own, so it is sent once
};

// Byte range of a ranged request: "bytes=first-last", last < 0 for open-ended.
struct HttpRange {
    qint64 first = 0;
    qint64 last = -1;
};

class HttpClient {
public:
    // Called for every received block with the announced content length (-1 when
    // unknown) and the bytes received so far; return false to stop the transfer.
    using ReceiveHandler = std::function<bool(qint64 contentLength, qint64 received)>;

    // Set up as every application-server client: the six protocol headers,
    // connection time-out 5000 ms, the process's response time-out (30000 ms
    // unless set below), no redirects, and
    // the process's shared cookies (the session cookie of the login goes with
    // every client of that login).
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    int connectTimeout() const;
    void setConnectTimeout(int ms);
    // Longest wait for the next byte of the response (not a limit on the whole transfer).
    int responseTimeout() const;
    void setResponseTimeout(int ms);
    // The response time-out clients made from now on start with (30000 ms).
    static int defaultResponseTimeout();
    static void setDefaultResponseTimeout(int ms);
    bool followRedirects() const;
    void setFollowRedirects(bool on);
    enum class Cookies {
        Shared,   // one in-memory store for every client of the process that uses it
        Private,  // kept in memory for this client only
        None,
    };
    Cookies cookies() const;
    void setCookies(Cookies mode);
    // true: Private, false: None.
    bool cookiesEnabled() const;
    void setCookiesEnabled(bool on);

    // Request headers sent with every request, in order. An empty value removes the header.
    QList<QPair<QByteArray, QByteArray>> headers() const;
    QByteArray header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);

    void setReceiveHandler(ReceiveHandler handler);
    // A flag another thread may set to stop the running transfer, also while no
    // byte arrives (checked about once a second). Not owned; null for none.
    void setAbortFlag(const std::atomic<bool>* flag);

    // The next transfers write their body into this buffer (not owned) rather
    // than into one of their own: HttpResult::body is then a view of it, valid
    // while the buffer lives. A body larger than the capacity goes on in a
    // buffer of its own. Null: always its own.
    void setBodyBuffer(char* data, qint64 capacity);

    HttpResult post(const QString& url, const QByteArray& body, std::optional<HttpRange> range = std::nullopt);
    HttpResult post(const QString& url, const QByteArray& body, HttpResend resend);
    // The same with the response body handed to onBody block by block as it
    // arrives, not kept (the result's body stays empty): for replies too long
    // to hold. onBody returns false to stop the transfer.
    using BodyHandler = std::function<bool(const char* data, qsizetype size)>;
    HttpResult post(const QString& url, const QByteArray& body, const BodyHandler& onBody,
                    HttpResend resend = HttpResend::Allowed);
    HttpResult get(const QString& url, std::optional<HttpRange> range = std::nullopt);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The request headers of the application-server protocol, in the order they are sent.
QList<QPair<QByteArray, QByteArray>> defaultRequestHeaders();

} // namespace vrn
