#pragma once
// Folder clean-up and the downloaded upgrader.

#include <QByteArray>
#include <QString>

// Deletes every file and subfolder inside path (the folder itself stays).
// Links are removed as links, never followed. Failures are ignored.
void MyDeleteFolder(const QString& path);
// Deletes AppDir/Tmp with everything in it; a missing folder is no error.
void MyClearTmp();
// Starts MySession.UpgraderFile when a download waits (UpdateCancelled false)
// and its Ed25519 signature (UpgraderFile + ".sig", raw or base64) verifies
// against the installation's public key. Returns whether it was started.
bool MyRunUpgrader();
// The signature check alone.
bool MyUpgraderSignatureOk(const QString& file);
// A stored signature, raw (64 bytes) or base64, as its 64 bytes.
QByteArray MySignatureBytes(const QByteArray& stored);
