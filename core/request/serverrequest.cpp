#include "serverrequest.h"

#include "core/errorlog.h"
#include "core/session.h"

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

ServerReply::ServerReply(vrn::HttpResult http) : http_(std::move(http))
{
    // Only a whole body is read; the HTTP status is not looked at.
    if (http_.ok)
        reader_ = vrn::ReplyReader::parse(http_.body);
}

ServerReply MyPostRequest(vrn::HttpClient& client, const QString& baseUrl, const QString& method,
                          const ServerRequest& request)
{
    try {
        return ServerReply(client.post(baseUrl + method + QLatin1Char('/'), request.body()));
    } catch (...) {
        return ServerReply();
    }
}

ServerReply MyPostRequest(vrn::HttpClient& client, const QString& method, const ServerRequest& request)
{
    return MyPostRequest(client, MySession.BaseUrl, method, request);
}

vrn::HttpResult MyPostRequest(vrn::HttpClient& client, const QString& method, ServerRequest request,
                              const vrn::HttpClient::BodyHandler& onBody)
{
    try {
        const QByteArray body = request.body();
        request = ServerRequest();
        return client.post(MySession.BaseUrl + method + QLatin1Char('/'), body, onBody);
    } catch (...) {
        vrn::HttpResult r;
        r.error = QStringLiteral("请求无法发出");
        r.failure = vrn::HttpResult::Failure::Transfer;
        return r;
    }
}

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
    case F::None:
    case F::NoReply: reason = QStringLiteral("服务器没有应答"); break;
    }
    MyWriteErrorLog(0, MySession.accountid, MySession.opid, QLatin1String(logCode ? logCode : kLogRequest),
                    what + QStringLiteral("：") + (http.error.isEmpty() ? reason : http.error));
    return reason;
}

void MyAddJsonPair(vrn::OrderedJson& object, const char* name, const char* text)
{
    vrn::addString(object, name, QString::fromLatin1(text));
}

void MyAddJsonPair(ServerRequest& request, const char* name, const char* text)
{
    MyAddJsonPair(request.json(), name, text);
}

void MyFreeJson(ServerReply& reply)
{
    reply = ServerReply();
}
