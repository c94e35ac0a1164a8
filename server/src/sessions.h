#pragma once
// Live logins, by the random value of their session cookie. A login of a
// client's login GUID ends the earlier login of that GUID; the logout ends it too.

#include "method.h"

#include <QHash>

#include <optional>
#include <shared_mutex>

namespace vrnsrv {

// The cookie that carries a session: "vrnsid=<64 hex digits>".
extern const char kSessionCookie[];

class Sessions {
public:
    // Starts a login and returns its token; ends the earlier login of that GUID.
    QByteArray open(Session s);
    std::optional<Session> find(const QByteArray& token) const;
    // The login of this token, when it is of that account set and operator.
    std::optional<Session> find(const QByteArray& token, int accountid, int opid) const;
    void end(const QByteArray& token);
    // Every login of that operator (an operator who may no longer log in).
    void endOperator(int accountid, int opid);
    int count() const;

    // The session token of a request's Cookie header; empty when none.
    static QByteArray tokenOf(const std::string& cookieHeader);
    // The Set-Cookie value of a token.
    static std::string setCookie(const QByteArray& token);

private:
    void dropLocked(const QByteArray& token);
    mutable std::shared_mutex mu_;
    QHash<QByteArray, Session> byToken_;
    QHash<QString, QByteArray> byGuid_;
    quint64 seq_ = 0;
};

} // namespace vrnsrv
