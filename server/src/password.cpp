/*
 * Hashes and checks passwords with libsodium and keeps counts of wrong attempts that decide how
 * long a login must wait. begin() reads three counts without making entries, and only when none
 * asks for a wait does it mark a running check in each. done() takes those marks back and records
 * the outcome, so each begin() that returned 0 needs one done() with the same operator and source.
 * Both lock mu_; the helpers they call take no lock themselves. The caller supplies the time.
 */
#include "password.h"

#include <sodium.h>

#include <QtGlobal>

namespace vrnsrv {
namespace {
bool ready()
{
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure; the static keeps the first result.
    static const bool ok = sodium_init() >= 0;
    return ok;
}
}

QString hashPassword(const QString& password, bool fast)
{
    if (!ready()) return {};
    const QByteArray p = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const auto ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, p.constData(), p.size(), ops, mem) != 0) return {};
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString& hash, const QString& password)
{
    if (!ready() || hash.isEmpty()) return false;
    const QByteArray h = hash.toLatin1();
    const QByteArray p = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), p.constData(), p.size()) == 0;
}

QString PasswordThrottle::source(const QString& address, const QString& loginguid)
{
    QString a = address.trimmed().toLower();
    if (a.startsWith(QLatin1String("::ffff:")) && a.contains(QLatin1Char('.'))) a = a.mid(7);
    const bool loopback = a.isEmpty() || a == QLatin1String("::1") || a.startsWith(QLatin1String("127."));
    return loopback ? QStringLiteral("lo|") + loginguid : a;
}

int PasswordThrottle::waitMs(const Count& c, int limit, int checks, qint64 nowMs) const
{
    if (nowMs < c.until) return int(qMin<qint64>(c.until - nowMs, limits_.maxWaitMs));
    // Running checks may all turn out wrong: no more of them than the limit leaves, and past it one, after its wait.
    const int room = qMin(checks, c.wrong >= limit ? 1 : limit - c.wrong);
    return c.running >= room ? limits_.firstWaitMs : 0;
}

void PasswordThrottle::wrong(Count& c, int limit, qint64 nowMs) const
{
    ++c.wrong;
    c.last = nowMs;
    if (c.wrong < limit) return;
    // With a limit of 5 and the default waits, the fifth wrong one costs 1 s, the sixth 2 s, the
    // eleventh 64 s cut to 60 s. The cap of 16 keeps the shift from overflowing.
    const int doublings = qMin(c.wrong - limit, 16);
    c.until = nowMs + qMin<qint64>(qint64(limits_.firstWaitMs) << doublings, limits_.maxWaitMs);
}

PasswordThrottle::Count PasswordThrottle::peek(const QHash<QString, Count>& counts, const QString& key, qint64 nowMs) const
{
    const auto it = counts.constFind(key);
    if (it == counts.constEnd() || (it->running == 0 && nowMs - it->last > limits_.forgetMs)) return {};
    return *it;
}

PasswordThrottle::Count& PasswordThrottle::at(QHash<QString, Count>& counts, const QString& key, qint64 nowMs)
{
    Count& c = counts[key];
    if (c.running == 0 && nowMs - c.last > limits_.forgetMs) c = Count{};
    return c;
}

void PasswordThrottle::prune(qint64 nowMs)
{
    // Now and then, so that a sweep costs little a check.
    if (pairs_.size() + sources_.size() + operators_.size() < pruneAt_) return;
    // Entries with running checks stay, because done() still has to count them down.
    for (QHash<QString, Count>* counts : {&pairs_, &sources_, &operators_})
        for (auto it = counts->begin(); it != counts->end();)
            it = it->running == 0 && nowMs - it->last > limits_.forgetMs ? counts->erase(it) : ++it;
    pruneAt_ = qMax<qsizetype>(4096, 2 * (pairs_.size() + sources_.size() + operators_.size()));
}

int PasswordThrottle::begin(const QString& op, const QString& source, qint64 nowMs)
{
    std::lock_guard l(mu_);
    const QString pair = op + QLatin1Char('|') + source;
    const Count o = peek(operators_, op, nowMs), s = peek(sources_, source, nowMs), p = peek(pairs_, pair, nowMs);
    // An operator's honest clients may log in many at once until one of them is wrong.
    const int wait = qMax(qMax(waitMs(p, limits_.perPair, limits_.pairChecks, nowMs), waitMs(s, limits_.perSource, limits_.sourceChecks, nowMs)),
                          waitMs(o, o.wrong > 0 ? limits_.perOperator : limits_.operatorChecks, limits_.operatorChecks, nowMs));
    // Rounds up to whole seconds, 1001 ms to 2, since 0 would mean the check may run.
    if (wait > 0) return qMax(1, (wait + 999) / 1000);
    prune(nowMs);
    ++at(pairs_, pair, nowMs).running;
    ++at(sources_, source, nowMs).running;
    ++at(operators_, op, nowMs).running;
    return 0;
}

void PasswordThrottle::done(const QString& op, const QString& source, bool right, qint64 nowMs)
{
    std::lock_guard l(mu_);
    const QString pair = op + QLatin1Char('|') + source;
    Count& o = operators_[op];
    Count& s = sources_[source];
    Count& p = pairs_[pair];
    --p.running;
    --s.running;
    --o.running;
    if (right) {
        // Other checks may still be running, so that number survives the reset. The source's count
        // is left alone: one right password does not clear its wrong guesses at other operators.
        for (Count* c : {&p, &o}) {
            const int running = c->running;
            *c = Count{};
            c->running = running;
        }
        return;
    }
    // Past its own limit a pair's wrong ones are its own: they do not lock the operator for others.
    const bool counted = p.wrong < limits_.perPair;
    wrong(p, limits_.perPair, nowMs);
    if (!counted) return;
    wrong(s, limits_.perSource, nowMs);
    wrong(o, limits_.perOperator, nowMs);
}

} // namespace vrnsrv
