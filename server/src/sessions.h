#pragma once
// Live logins, by the random value of their session cookie. A login ends the earlier
// login of the same operator and login GUID, and the login whose cookie its client
// sent (a client changing its operator); the logout ends it too. One operator holds
// at most kMaxPerOperator logins: a login beyond them is refused.

#include "method.h"

#include <QHash>

#include <optional>
#include <shared_mutex>

namespace vrnsrv {

// The cookie that carries a session: "vrnsid=<64 hex digits>".
extern const char kSessionCookie[];

class Sessions {
public:
    static constexpr int kMaxPerOperator = 64;
    // Starts a login and returns its token, ending the earlier login of that operator
    // and GUID and the login of token replaces when it is of the same account set and
    // GUID; empty when the operator holds kMaxPerOperator other logins.
    QByteArray open(Session s, const QByteArray& replaces = {});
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
    static QString guidKey(const Session& s);
    mutable std::shared_mutex mu_;
    QHash<QByteArray, Session> byToken_;
    QHash<QString, QByteArray> byGuid_;  // by account set, operator and GUID (guidKey)
};

} // namespace vrnsrv
