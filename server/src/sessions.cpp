#include "sessions.h"

#include <sodium.h>

#include <mutex>

namespace vrnsrv {

const char kSessionCookie[] = "vrnsid";

namespace {
// One operator's logins are capped: the oldest goes first.
constexpr int kMaxLoginsPerOperator = 64;
}

QByteArray Sessions::open(Session s)
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    s.token = QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toHex();
    std::unique_lock l(mu_);
    if (const auto it = byGuid_.constFind(s.loginguid); it != byGuid_.constEnd()) dropLocked(*it);
    int same = 0;
    QByteArray oldest;
    quint64 oldestSeq = 0;
    for (auto it = byToken_.cbegin(); it != byToken_.cend(); ++it) {
        if (it->accountid != s.accountid || it->opid != s.opid) continue;
        ++same;
        if (oldest.isEmpty() || it->seq < oldestSeq) { oldest = it.key(); oldestSeq = it->seq; }
    }
    if (same >= kMaxLoginsPerOperator) dropLocked(oldest);
    s.seq = ++seq_;
    byGuid_.insert(s.loginguid, s.token);
    byToken_.insert(s.token, s);
    return s.token;
}

std::optional<Session> Sessions::find(const QByteArray& token) const
{
    if (token.isEmpty()) return std::nullopt;
    std::shared_lock l(mu_);
    const auto it = byToken_.constFind(token);
    if (it == byToken_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<Session> Sessions::find(const QByteArray& token, int accountid, int opid) const
{
    std::optional<Session> s = find(token);
    if (s && (s->accountid != accountid || s->opid != opid)) return std::nullopt;
    return s;
}

void Sessions::end(const QByteArray& token)
{
    std::unique_lock l(mu_);
    dropLocked(token);
}

void Sessions::endOperator(int accountid, int opid)
{
    std::unique_lock l(mu_);
    QList<QByteArray> gone;
    for (auto it = byToken_.cbegin(); it != byToken_.cend(); ++it)
        if (it->accountid == accountid && it->opid == opid) gone << it.key();
    for (const QByteArray& t : gone) dropLocked(t);
}

int Sessions::count() const
{
    std::shared_lock l(mu_);
    return int(byToken_.size());
}

void Sessions::dropLocked(const QByteArray& token)
{
    const auto it = byToken_.find(token);
    if (it == byToken_.end()) return;
    const auto g = byGuid_.constFind(it->loginguid);
    if (g != byGuid_.constEnd() && *g == token) byGuid_.remove(it->loginguid);
    byToken_.erase(it);
}

QByteArray Sessions::tokenOf(const std::string& header)
{
    const QByteArray h = QByteArray::fromStdString(header);
    const QByteArray name = QByteArray(kSessionCookie) + '=';
    for (QByteArray part : h.split(';')) {
        part = part.trimmed();
        if (part.startsWith(name)) {
            const QByteArray v = part.mid(name.size()).trimmed();
            if (v.size() == 64) return v;
        }
    }
    return {};
}

std::string Sessions::setCookie(const QByteArray& token)
{
    return std::string(kSessionCookie) + "=" + token.toStdString() + "; Path=/VRNSrv/; HttpOnly; SameSite=Strict";
}

} // namespace vrnsrv
