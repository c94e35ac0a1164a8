#pragma once
// Request and reply envelopes of the application server.

#include "writeoutcome.h"

#include "platform/data/jsonbody.h"
#include "platform/data/replyreader.h"
#include "platform/net/httpclient.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The body of a request: an ordered JSON object, written as pure ASCII.
class ServerRequest {
public:
    ServerRequest() = default; // an empty object, for requests with an envelope of their own

    // "loginflag":"0", "accountid" and, when withOpid, "opid" of the login state.
    static ServerRequest envelope(bool withOpid = true);
    static ServerRequest envelope(int accountid, std::optional<int> opid);

    ServerRequest& addString(const QString& key, const QString& value);
    ServerRequest& addNumber(const QString& key, qint64 value);

    vrn::OrderedJson& json() { return obj_; }
    const vrn::OrderedJson& json() const { return obj_; }
    QByteArray body() const;

private:
    vrn::OrderedJson obj_ = vrn::OrderedJson::object();
};

// The reply: the transport result and, when a body arrived, its envelope read leniently.
class ServerReply {
public:
    ServerReply() = default;
    explicit ServerReply(vrn::HttpResult http);

    bool received() const { return http_.ok; } // a whole response arrived (any status)
    bool isValid() const { return reader_.isValid(); }
    bool contains(const QString& key) const { return reader_.contains(key); }
    QString text(const QString& key) const { return reader_.text(key); }
    std::optional<qint64> integer(const QString& key) const { return reader_.integer(key); }

    const vrn::HttpResult& http() const { return http_; }
    const vrn::ReplyReader& reader() const { return reader_; }

private:
    vrn::HttpResult http_;
    vrn::ReplyReader reader_;
};

// Whether a request only reads. A read may be sent again by the transport when the
// kept connection it went out on was dead; every other request changes data on the
// server (a method not known here counts as one) and is sent once.
bool MyIsReadRequest(const QString& method, const vrn::OrderedJson& request);
vrn::HttpResend MyResendOf(const QString& method, const vrn::OrderedJson& request);

// POSTs the body to baseUrl + method + "/", a write sent once (MyResendOf); never throws.
ServerReply MyPostRequest(vrn::HttpClient& client, const QString& baseUrl, const QString& method,
                          const ServerRequest& request);
// Same, with the login state's BaseUrl.
ServerReply MyPostRequest(vrn::HttpClient& client, const QString& method, const ServerRequest& request);
// Same, with the reply's body handed to onBody as it arrives instead of kept
// (a reply too long to hold); the caller reads the envelope. The request is
// let go once written out. Never throws.
vrn::HttpResult MyPostRequest(vrn::HttpClient& client, const QString& method, ServerRequest request,
                              const vrn::HttpClient::BodyHandler& onBody);

// Why a request brought no reply, in a few words for the operator ("连接服务器失败",
// "连接超时", "服务器没有应答", ...). The transport's own text goes to the error
// log only, under logCode, with what (the method or address asked) in front.
QString MyRequestFailureText(const vrn::HttpResult& http, const QString& what, const char* logCode = nullptr);

// The outcome of a write's reply. An unknown one goes to the error log under
// the request code with the method and the transport's own text.
TMyWriteOutcome MyWriteOutcome(const ServerReply& reply, const QString& method);
// What the caller of a write is told: "msg" when a readable reply carried it (empty:
// done), the unknown-outcome text when the request went out and its reply could not
// be read, else failureText (nothing was sent, or the reply had no "msg").
QString MyWriteResult(const ServerReply& reply, const QString& method, const QString& failureText,
                      TMyWriteOutcome* outcome = nullptr);

// Adds name = text as a JSON string (the one-character flags such as "loginflag":"0").
void MyAddJsonPair(vrn::OrderedJson& object, const char* name, const char* text);
void MyAddJsonPair(ServerRequest& request, const char* name, const char* text);

// Drops a read reply. Replies free themselves; this only empties one early.
void MyFreeJson(ServerReply& reply);
