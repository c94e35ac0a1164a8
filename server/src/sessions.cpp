/*
 * Keeps the live logins in three hashes: session by token, token by guidKey, and time of last use
 * by token. Adding or dropping a login changes them under the exclusive lock on mu_, while lookups
 * and touch share that lock and so run side by side. lastUse_ has its own mutex, useMu_, taken
 * after mu_; the reverse order could deadlock. Sessions are handed out as copies, so a caller's
 * copy outlives the login's end.
 */
#include "sessions.h"

#include <sodium.h>

#include <mutex>

namespace vrnsrv {

const char kSessionCookie[] = "vrnsid";

QString Sessions::guidKey(const Session& s) { return QStringLiteral("%1/%2/%3").arg(s.accountid).arg(s.opid).arg(s.loginguid); }

QByteArray Sessions::open(Session s, qint64 nowMs, const QByteArray& replaces)
{
    // 32 random bytes become 64 hex digits, the length tokenOf insists on.
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    s.token = QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toHex();
    std::unique_lock l(mu_);
    // What this login replaces goes only when it is let in.
    const QByteArray same = byGuid_.value(guidKey(s));
    QByteArray client;
    // The operator is not compared: a client that changes its operator keeps its GUID, and its old
    // login must still be found.
    if (const auto it = byToken_.constFind(replaces);
        it != byToken_.constEnd() && it->accountid == s.accountid && it->loginguid == s.loginguid)
        client = replaces;
    int others = 0;
    QByteArray idlest;
    qint64 idlestUse = 0;
    {
        // This lock must end with the block, because dropLocked takes useMu_ again and a
        // std::mutex is not recursive.
        std::lock_guard u(useMu_);
        for (auto it = byToken_.cbegin(); it != byToken_.cend(); ++it) {
            if (it->accountid != s.accountid || it->opid != s.opid || it.key() == same || it.key() == client) continue;
            ++others;
            const qint64 used = lastUse_.value(it.key());
            if (idlest.isEmpty() || used < idlestUse) {
                idlest = it.key();
                idlestUse = used;
            }
        }
    }
    if (others >= kMaxPerOperator) {
        // With 64 others, an idlest login unused for 1,799,999 ms refuses the newcomer; at
        // 1,800,000 ms it gives way.
        if (nowMs - idlestUse < kIdleBeforeReplaceMs) return {};
        dropLocked(idlest);
    }
    // same and client may be empty or equal; dropLocked ignores a token it does not find.
    dropLocked(same);
    dropLocked(client);
    byGuid_.insert(guidKey(s), s.token);
    byToken_.insert(s.token, s);
    std::lock_guard u(useMu_);
    lastUse_.insert(s.token, nowMs);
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

void Sessions::touch(const QByteArray& token, qint64 nowMs)
{
    std::shared_lock l(mu_);
    std::lock_guard u(useMu_);
    // Requests may arrive here out of order, so the time only moves forward; an ended login gets
    // no new entry.
    if (const auto it = lastUse_.find(token); it != lastUse_.end() && *it < nowMs) *it = nowMs;
}

void Sessions::end(const QByteArray& token)
{
    std::unique_lock l(mu_);
    dropLocked(token);
}

void Sessions::endOperator(int accountid, int opid)
{
    std::unique_lock l(mu_);
    // Collected first, since dropLocked erases from the hash being walked.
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
    const QString key = guidKey(*it);
    const auto g = byGuid_.constFind(key);
    // The GUID entry goes only while it still names this token.
    if (g != byGuid_.constEnd() && *g == token) byGuid_.remove(key);
    byToken_.erase(it);
    std::lock_guard u(useMu_);
    lastUse_.remove(token);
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
