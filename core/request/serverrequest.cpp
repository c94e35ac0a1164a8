#include "serverrequest.h"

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
