#include "password.h"

#include <sodium.h>

namespace vrnsrv {
namespace {
bool ready()
{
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

} // namespace vrnsrv
