#pragma once
// Live logins, by the random value of their session cookie. A login ends the earlier
// login of the same operator and login GUID, and the login whose cookie its client
// sent (a client changing its operator); the logout ends it too. One operator holds
// at most kMaxPerOperator logins: a login beyond them takes the place of the one
// least recently used if that one made no request for kIdleBeforeReplaceMs (a client
// that was switched off never logs out), else it is refused.

#include "method.h"

#include <QHash>

#include <mutex>
#include <optional>
#include <shared_mutex>

namespace vrnsrv {

// The cookie that carries a session: "vrnsid=<64 hex digits>".
extern const char kSessionCookie[];

class Sessions {
public:
    static constexpr int kMaxPerOperator = 64;
    static constexpr qint64 kIdleBeforeReplaceMs = 30 * 60 * 1000;
    // Starts a login at nowMs and returns its token, ending the earlier login of that
    // operator and GUID and the login of token replaces when it is of the same account
    // set and GUID; empty when the operator holds kMaxPerOperator other logins none of
    // which has been idle for kIdleBeforeReplaceMs.
    QByteArray open(Session s, qint64 nowMs, const QByteArray& replaces = {});
    // A request of this login came at nowMs.
    void touch(const QByteArray& token, qint64 nowMs);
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
    // When each login last made a request: apart, so that a request takes no write lock.
    mutable std::mutex useMu_;
    QHash<QByteArray, qint64> lastUse_;
};

} // namespace vrnsrv
