#pragma once
// The state every worker shares: options, databases, logins and the method table.

#include "method.h"
#include "password.h"
#include "sessions.h"
#include "store.h"
#include "vrnsrv.h"

#include <semaphore>

namespace vrnsrv {

struct Core {
    Options opt;
    Store store;
    Sessions sessions;
    Methods methods;
    // Password hashes are slow and take memory: a few at a time.
    std::counting_semaphore<64> hashSlots{4};
    PasswordThrottle passwords;

    // A password hash or check, within the slots.
    template <class F>
    auto hashing(F&& f)
    {
        hashSlots.acquire();
        struct Release {
            std::counting_semaphore<64>& s;
            ~Release() { s.release(); }
        } release{hashSlots};
        return f();
    }
};

// Whether the JSON text nests objects and arrays no deeper than maxDepth
// (checked on the raw bytes, before anything parses or walks it).
bool nestingWithin(const QByteArray& json, int maxDepth);

// The next code of a numbering kind (xt_billconfig billid) for a table's tablecode.
QString nextCode(sqlite3* db, const QString& table, int billid);

} // namespace vrnsrv
