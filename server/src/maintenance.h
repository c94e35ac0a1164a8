#pragma once
// Server maintenance: backups of an account set into the server's backup
// folder, and reading one back by its plain name.

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace vrnsrv {

// The backup folder inside the data folder.
QString backupFolder(const QString& dataDir);
// Writes a copy of the account set's database into folder; the full path on
// success, empty with a reason otherwise.
QString backupAccountSet(sqlite3* db, int accountid, const QString& folder, QString* error);
// The bytes of a backup this server made for that account set. fileuid may
// be a full path (as the client got it); only its plain name counts, and it
// must be one of ours. false when it is not.
bool readBackup(const QString& folder, int accountid, const QString& fileuid, QByteArray* bytes);

} // namespace vrnsrv
