/*
 * Carries a request from its common fields to a judged result. ServerRequest collects the JSON,
 * MyPostRequest sends it to the base address plus method and decides whether the transport may
 * repeat it, and ServerReply parses what came back. Callers that read use MyRequestFailureText
 * when there is no answer. Writes go through MyWriteResult, which separates the server's own
 * message, a plain failure and an outcome nobody can know. Exceptions while posting become
 * results, and log entries carry the account and operator of MySession.
 */
#include "serverrequest.h"

#include "core/errorlog.h"
#include "core/session.h"

#include <QStringList>

// The logout and password requests pass false because they name the operator in fields of their
// own.
ServerRequest ServerRequest::envelope(bool withOpid)
{
    return envelope(MySession.accountid, withOpid ? std::optional<int>(MySession.opid) : std::nullopt);
}

ServerRequest ServerRequest::envelope(int accountid, std::optional<int> opid)
{
    ServerRequest r;
    r.addString(QStringLiteral("loginflag"), QStringLiteral("0"));
    r.addNumber(QStringLiteral("accountid"), accountid);
    if (opid)
        r.addNumber(QStringLiteral("opid"), *opid);
    return r;
}

// The UTF-8 key is a temporary that lives until the call ends. Returning the request itself allows
// the chained calls.
ServerRequest& ServerRequest::addString(const QString& key, const QString& value)
{
    vrn::addString(obj_, key.toUtf8().constData(), value);
    return *this;
}

ServerRequest& ServerRequest::addNumber(const QString& key, qint64 value)
{
    vrn::addNumber(obj_, key.toUtf8().constData(), value);
    return *this;
}

QByteArray ServerRequest::body() const
{
    return vrn::writeJsonAscii(obj_);
}

// The test reads http_ because the parameter has been moved from by then.
ServerReply::ServerReply(vrn::HttpResult http) : http_(std::move(http))
{
    // Only a whole body is read; the HTTP status is not looked at.
    if (http_.ok)
        reader_ = vrn::ReplyReader::parse(http_.body);
}

// Whatever is not listed counts as a write. A new read method works without an entry but is not
// resent; a method that saves must not be listed, or a repeat could save twice.
bool MyIsReadRequest(const QString& method, const vrn::OrderedJson& request)
{
    static const QStringList reads{
        QStringLiteral("AA_GetPackData"), QStringLiteral("AA_GetFile"),     QStringLiteral("AA_GetFile_Thread"),
        QStringLiteral("AA_LinkSrv"),     QStringLiteral("AA_GetLoginData"), QStringLiteral("PR_Warn"),
    };
    if (reads.contains(method))
        return true;
    // The query memory reads with cfgflag 0 and saves with 1.
    if (method == QLatin1String("AA_Frmquerycfg")) {
        // A missing "cfgflag", or one sent as the text "0", is treated as a save: only the integer
        // 0 makes it a read.
        const auto it = request.find("cfgflag");
        return it != request.end() && it->is_number_integer() && it->get<qint64>() == 0;
    }
    return false;
}

// A write whose reply was lost may already have been carried out, so it is not sent a second time.
vrn::HttpResend MyResendOf(const QString& method, const vrn::OrderedJson& request)
{
    return MyIsReadRequest(method, request) ? vrn::HttpResend::Allowed : vrn::HttpResend::Never;
}

ServerReply MyPostRequest(vrn::HttpClient& client, const QString& baseUrl, const QString& method,
                          const ServerRequest& request)
{
    try {
        // For AA_Delete1 the address is baseUrl followed by "AA_Delete1/". No separator is put in
        // between, so baseUrl has to bring its own.
        return ServerReply(
            client.post(baseUrl + method + QLatin1Char('/'), request.body(), MyResendOf(method, request.json())));
    } catch (...) {
        return ServerReply();
    }
}

ServerReply MyPostRequest(vrn::HttpClient& client, const QString& method, const ServerRequest& request)
{
    return MyPostRequest(client, MySession.BaseUrl, method, request);
}

// Takes the request by value so that it can be released early; a caller gains from this only by
// moving its request in.
vrn::HttpResult MyPostRequest(vrn::HttpClient& client, const QString& method, ServerRequest request,
                              const vrn::HttpClient::BodyHandler& onBody)
{
    try {
        const QByteArray body = request.body();
        const vrn::HttpResend resend = MyResendOf(method, request.json());
        // Frees the JSON tree before the transfer, leaving just the serialized body in memory.
        // Both lines above need the tree, so they have to come first.
        request = ServerRequest();
        return client.post(MySession.BaseUrl + method + QLatin1Char('/'), body, onBody, resend);
    } catch (...) {
        // Gives the caller an ordinary failed result. MyRequestFailureText then logs this error
        // text but returns the wording for Transfer.
        vrn::HttpResult r;
        r.error = QStringLiteral("请求无法发出");
        r.failure = vrn::HttpResult::Failure::Transfer;
        return r;
    }
}

// Returns a short reason for the user and logs the transport's own error if there is one. With a
// Timeout and no error text, both carry "服务器应答超时", in the log after the method name.
QString MyRequestFailureText(const vrn::HttpResult& http, const QString& what, const char* logCode)
{
    using F = vrn::HttpResult::Failure;
    QString reason;
    switch (http.failure) {
    case F::Connect: reason = QStringLiteral("连接服务器失败"); break;
    case F::ConnectTimeout: reason = QStringLiteral("连接超时"); break;
    case F::Timeout: reason = QStringLiteral("服务器应答超时"); break;
    case F::Cancelled: reason = QStringLiteral("传输已中止"); break;
    case F::Transfer: reason = QStringLiteral("网络传输失败"); break;
    // A result that names no failure is worded like a missing reply, so the reason is not left
    // empty.
    case F::None:
    case F::NoReply: reason = QStringLiteral("服务器没有应答"); break;
    }
    MyWriteErrorLog(0, MySession.accountid, MySession.opid, QLatin1String(logCode ? logCode : kLogRequest),
                    what + QStringLiteral("：") + (http.error.isEmpty() ? reason : http.error));
    return reason;
}

namespace {

// A JSON text that stops before its end: a reply cut by a wrong length but read as whole.
bool cutShort(const QByteArray& body)
{
    const QByteArray t = body.trimmed();
    // The empty test must come first, as front() needs at least one byte. Text that does not open
    // an object or array is not judged here.
    if (t.isEmpty() || (t.front() != '{' && t.front() != '['))
        return false;
    try {
        [[maybe_unused]] const auto whole = vrn::OrderedJson::parse(t.begin(), t.end());
        return false;
    } catch (const vrn::OrderedJson::parse_error& e) {
        // The parser reports where it stopped. For {"a":1 that is at or past the end of its 6
        // bytes, so input ran out; for {a:1, "b":2} it is byte 2 of 12, which is malformed and not
        // cut.
        return e.byte >= size_t(t.size());
    }
}

// A whole response that does not say what the server did: a server or gateway
// error (5xx: it failed while the request was handled), or a success that is no
// reply of the protocol (a page that is not JSON, a body in an encoding never
// asked for, a cut one). A refusal (4xx) and a reply of the server in a shape it
// should not have stay the plain failure.
bool notTheServers(const vrn::HttpResult& http)
{
    if (http.status >= 500)
        return true;
    // Redirects and refusals such as 302 or 404 end here as a plain failure.
    if (http.status < 200 || http.status > 299)
        return false;
    // Headers that are missing are not held against the reply. "application/json; charset=utf-8"
    // passes because only "json" is searched for, while "text/html" does not.
    const QByteArray type = http.header("Content-Type").toLower();
    const QByteArray encoding = http.header("Content-Encoding").trimmed().toLower();
    return (!type.isEmpty() && !type.contains("json")) || (!encoding.isEmpty() && encoding != "identity")
           || cutShort(http.body);
}

} // namespace

// Decides whether a write may have happened without the client knowing. Only unknown outcomes are
// logged here.
TMyWriteOutcome MyWriteOutcome(const ServerReply& reply, const QString& method)
{
    using F = vrn::HttpResult::Failure;
    TMyWriteOutcome out;
    const vrn::HttpResult& http = reply.http();
    // The outcome is known if the request did not go out, if the reply is valid whatever its
    // status, or if an invalid one is still the server's refusal. So a 500 with a valid reply
    // keeps its "msg", a 404 page is a plain failure and a 502 page is unknown.
    if (!http.sent || (reply.received() && (reply.isValid() || !notTheServers(http))))
        return out;
    out.unknown = true;
    QString log;
    if (reply.received()) {
        out.reason = QStringLiteral("服务器的应答无法读取");
        // A few printable bytes of what came instead (an error page names its sender).
        QByteArray start = http.body.left(120);
        // Works on the copy, so the body stays as received. Control and non-ASCII bytes become
        // blanks, which simplified() later folds, keeping the log entry on one line.
        for (char& c : start)
            if (uchar(c) < 32 || uchar(c) > 126)
                c = ' ';
        // %4 brings its own leading blank, as in "HTTP 502, 310 bytes of text/html (gzip) that are
        // no reply", and vanishes without an encoding.
        log = QStringLiteral("HTTP %1, %2 bytes of %3%4 that are no reply: %5")
                  .arg(http.status)
                  .arg(http.body.size())
                  .arg(QString::fromLatin1(http.header("Content-Type")))
                  .arg(http.header("Content-Encoding").isEmpty()
                           ? QString()
                           : QStringLiteral(" (") + QString::fromLatin1(http.header("Content-Encoding")) + QLatin1Char(')'))
                  .arg(QString::fromLatin1(start.simplified()));
    } else {
        switch (http.failure) {
        case F::Timeout: out.reason = QStringLiteral("服务器应答超时"); break;
        case F::NoReply: out.reason = QStringLiteral("服务器没有应答"); break;
        case F::Cancelled: out.reason = QStringLiteral("传输已中止"); break;
        // Other kinds, Transfer among them, mean that the request went out but no whole reply came
        // back.
        default: out.reason = QStringLiteral("服务器的应答不完整"); break;
        }
        log = http.error.isEmpty() ? out.reason : http.error;
    }
    MyWriteErrorLog(0, MySession.accountid, MySession.opid, QLatin1String(kLogRequest),
                    method + QStringLiteral("：结果未知：") + log);
    return out;
}

// Turns "保存失败！" into "保存结果未知：" plus the reason by cutting the last three characters. A text
// without that ending, or consisting of nothing else, starts with "操作".
QString MyUnknownResultText(const QString& failureText, const QString& reason, const QString& after)
{
    static const QString failed = QStringLiteral("失败！");
    const QString what = failureText.endsWith(failed) && failureText.size() > failed.size()
                             ? failureText.chopped(failed.size())
                             : QStringLiteral("操作");
    return what + QStringLiteral("结果未知：") + reason
           + (after.isEmpty() ? QString() : QStringLiteral("，") + after) + QStringLiteral("。");
}

// Call it once per reply, since each call on an unknown outcome writes another log entry.
QString MyWriteResult(const ServerReply& reply, const QString& method, const QString& failureText,
                      TMyWriteOutcome* outcome)
{
    const TMyWriteOutcome o = MyWriteOutcome(reply, method);
    if (outcome)
        *outcome = o;
    if (o.unknown)
        return MyUnknownResultText(failureText, o.reason, MyCheckAfterText);
    // Presence is tested, not content: an empty "msg" is returned as success, whereas a reply
    // without one gives failureText.
    return reply.contains(QStringLiteral("msg")) ? reply.text(QStringLiteral("msg")) : failureText;
}

// Each byte of text becomes one character, so it suits ASCII only; a UTF-8 letter of two bytes
// would arrive as two characters.
void MyAddJsonPair(vrn::OrderedJson& object, const char* name, const char* text)
{
    vrn::addString(object, name, QString::fromLatin1(text));
}

void MyAddJsonPair(ServerRequest& request, const char* name, const char* text)
{
    MyAddJsonPair(request.json(), name, text);
}

// Assigning a default reply releases the body and the parsed content; the object itself can be
// used again.
void MyFreeJson(ServerReply& reply)
{
    reply = ServerReply();
}
