#pragma once
#include <QString>

namespace vrnsrv {
// Operator passwords are kept as libsodium password hashes only.
// fast: the smallest work factors, for tests that create many account sets.
QString hashPassword(const QString& password, bool fast = false);
bool verifyPassword(const QString& hash, const QString& password);
}
