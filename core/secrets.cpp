#include "secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>
#include <sodium.h>

namespace {
std::mutex g_keyMutex;
QString g_keyFile;

bool sodiumReady()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Reads the user's key, making it on first use.
bool loadKey(unsigned char key[crypto_secretbox_KEYBYTES])
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    const QString path = MySecretKeyFile();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray k = f.readAll();
        if (k.size() != crypto_secretbox_KEYBYTES)
            return false;
        memcpy(key, k.constData(), crypto_secretbox_KEYBYTES);
        return true;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile nf(path);
    if (!nf.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    crypto_secretbox_keygen(key);
    const bool ok = nf.write(reinterpret_cast<const char*>(key), crypto_secretbox_KEYBYTES) == crypto_secretbox_KEYBYTES;
    nf.close();
    if (!ok)
        nf.remove();
    return ok;
}
}

QString MySecretKeyFile()
{
    if (!g_keyFile.isEmpty())
        return g_keyFile;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/vrnclient/secret.key");
}

void MySetSecretKeyFile(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_keyFile = path;
}

bool MyIsProtectedSecret(const QString& stored) { return stored.startsWith(QLatin1String(kMySecretPrefix)); }

QString MyProtectSecret(const QString& clear)
{
    if (clear.isEmpty() || !sodiumReady())
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key))
        return QString();
    const QByteArray msg = clear.toUtf8();
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(msg.constData()),
                          msg.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    return QLatin1String(kMySecretPrefix) + QString::fromLatin1(box.toBase64());
}

QString MyUnprotectSecret(const QString& stored, bool* ok)
{
    if (ok)
        *ok = true;
    if (!MyIsProtectedSecret(stored))
        return stored;
    if (ok)
        *ok = false;
    if (!sodiumReady())
        return QString();
    const QByteArray box = QByteArray::fromBase64(stored.mid(int(strlen(kMySecretPrefix))).toLatin1());
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QString();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key))
        return QString();
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype clen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray msg(clen - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(msg.data()),
                                              nonce + crypto_secretbox_NONCEBYTES, clen, nonce, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0)
        return QString();
    if (ok)
        *ok = true;
    return QString::fromUtf8(msg);
}

bool MyVerifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64)
{
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES)
        return false;
    const QByteArray pk = QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1());
    if (pk.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                                       reinterpret_cast<const unsigned char*>(pk.constData())) == 0;
}

bool MyVerifyFileSignature(const QString& file, const QByteArray& signature, const QString& publicKeyBase64)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return MyVerifySignature(f.readAll(), signature, publicKeyBase64);
}
