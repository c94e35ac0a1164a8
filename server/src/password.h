#pragma once
#include <QHash>
#include <QString>

#include <mutex>

namespace vrnsrv {
// Operator passwords are kept as libsodium password hashes only.
// fast: the smallest work factors, for tests that create many account sets.
QString hashPassword(const QString& password, bool fast = false);
bool verifyPassword(const QString& hash, const QString& password);

// Wrong passwords slow down whoever sends them, counted three ways: one operator's
// from one source, any operators' from one source, and one operator's from every
// source. Past a limit a source waits before its next check (a second, doubled for
// each further wrong one, at most a minute) and is answered at once meanwhile.
// Checks still running count as wrong ones until they end, and a source runs few
// at once: its guesses never take every hash slot from the others. Wrong ones a
// source sends past its own limit count for it alone, so that one source's
// guessing never makes the operator wait on the others; a right password starts
// its operator's counts over; counts are forgotten a quarter of an hour after the last.
class PasswordThrottle {
public:
    struct Limits {
        int perPair = 5;          // one operator's wrong passwords from one source
        int perSource = 10;       // any operators' from one source
        int perOperator = 20;     // one operator's from every source
        int pairChecks = 1;       // checks of one operator's password from one source at once
        int sourceChecks = 2;     // checks from one source at once
        int operatorChecks = 64;  // one operator's at once while none was wrong (as many as his logins)
        int firstWaitMs = 1000;
        int maxWaitMs = 60000;
        int forgetMs = 15 * 60 * 1000;
    };
    PasswordThrottle() = default;
    explicit PasswordThrottle(const Limits& limits) : limits_(limits) {}

    // Where a login comes from: its address; on loopback, which every program of the
    // server's own machine shares, the client's login GUID (anything else would make
    // one local program's guessing every local operator's wait).
    static QString source(const QString& address, const QString& loginguid);
    // 0 when a check of operator's password from source may run now (it then runs
    // until done()); else the seconds to wait.
    int begin(const QString& op, const QString& source, qint64 nowMs);
    void done(const QString& op, const QString& source, bool right, qint64 nowMs);

private:
    struct Count {
        int wrong = 0;        // counted wrong ones
        int running = 0;      // checks begun and not yet done
        qint64 until = 0;     // no check before this
        qint64 last = 0;      // the last counted wrong one
    };
    // The wait of a count before one more check, for nowMs; 0 when it may begin.
    int waitMs(const Count& c, int limit, int checks, qint64 nowMs) const;
    void wrong(Count& c, int limit, qint64 nowMs) const;
    // A count as it stands (forgotten ones as none); at() makes it when there is none.
    Count peek(const QHash<QString, Count>& counts, const QString& key, qint64 nowMs) const;
    Count& at(QHash<QString, Count>& counts, const QString& key, qint64 nowMs);
    void prune(qint64 nowMs);

    Limits limits_;
    std::mutex mu_;
    QHash<QString, Count> pairs_, sources_, operators_;
    qsizetype pruneAt_ = 4096;
};
}
