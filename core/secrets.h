#pragma once
// Secrets kept for the current user (the server access code, a remembered
// password): sealed with a random per-user key held in a file of mode 0600
// under the user's config folder. Sealed values carry a prefix; a value
// without it is clear text from an older installation and is read as it is.

#include <QByteArray>
#include <QString>

inline constexpr const char* kMySecretPrefix = "vrnsec1:";

// The key file, by default <config>/vrnclient/secret.key; tests point it elsewhere.
QString MySecretKeyFile();
void MySetSecretKeyFile(const QString& path);  // empty: back to the default

// Seals text; an empty text stays empty. Returns empty when no key can be made.
QString MyProtectSecret(const QString& clear);
// Opens a sealed value; a value without the prefix is returned unchanged.
// A sealed value that does not open (other user, key lost) gives empty, ok false.
QString MyUnprotectSecret(const QString& stored, bool* ok = nullptr);
bool MyIsProtectedSecret(const QString& stored);

// Ed25519 detached signature of bytes, or of a file's bytes, against a base64 public key.
bool MyVerifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64);
bool MyVerifyFileSignature(const QString& file, const QByteArray& signature, const QString& publicKeyBase64);
