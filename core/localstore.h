#pragma once
// The install folder and what the client keeps there: config.ini and the
// three local stores (SQLite files with the tables the client expects).

#include <QSqlDatabase>
#include <QMap>
#include <QString>
#include <QVariant>

// AppDir: "--appdir DIR" (or "--appdir=DIR"), else $VRN_APPDIR, else the
// executable's folder; absolute, no trailing separator.
QString MyResolveAppDir(int argc, char** argv);

// ---- config.ini (QSettings, ini format, UTF-8) --------------------------------
QString MyConfigIniPath();  // AppDir/config.ini
QVariant MyIniValue(const QString& section, const QString& key, const QVariant& defaultValue = QVariant());
void MySetIniValue(const QString& section, const QString& key, const QVariant& value);  // written at once

// Section "Other": the single-instance override and the remembered login.
int MyReadMoreSoft();
void MyWriteMoreSoft(int value);
struct TMyRememberedLogin {
    int dbid = 0;
    QString dbname;
    int myid = 0;
    QString myname;
    QString mypwd;  // clear text in memory; sealed in the file
};
// A password in clear text left by an older installation is returned as it is.
TMyRememberedLogin MyReadRememberedLogin();
void MyWriteRememberedLogin(const TMyRememberedLogin& login);

// Installation settings (section "Setup"): the product web site's base address
// (scheme and host, no trailing slash) and the upgrader's Ed25519 public key
// (base64; by default the key the build was made with).
QString MySettingSiteUrl();
QString MySettingUpgraderKey();

// Section "PrinterMap": printer names stored in templates (made on other systems)
// to the names of this system's print queues.
QMap<QString, QString> MyReadPrinterMap();

// ---- local stores --------------------------------------------------------------
enum class TMyStore { ConCfg, GridCfg, PrintCfg };
QString MyStoreFileName(TMyStore store);  // "cltconcfg.db", "cltgridcfg.db", "cltprintcfg.db"
QString MyStorePath(TMyStore store);      // in AppDir

// A connection of its own to one store, for the thread that makes it; closed
// and removed when it goes. QSqlDatabase may only be used on its own thread.
class TMyLocalDb {
public:
    explicit TMyLocalDb(TMyStore store);
    ~TMyLocalDb();
    TMyLocalDb(const TMyLocalDb&) = delete;
    TMyLocalDb& operator=(const TMyLocalDb&) = delete;
    bool isOpen() const;
    QString errorText() const;
    QSqlDatabase database() const;

private:
    QString m_name;
    QString m_error;
};

// The connection row of cltconcfg; the access code is sealed on write, clear text accepted on read.
struct TMySrvCfg {
    int srvflag = 0;
    QString srvname = QStringLiteral("127.0.0.1");
    int srvport = 6102;
    QString srvpwd;  // clear
};
bool MyReadSrvCfg(TMySrvCfg& cfg);
bool MyWriteSrvCfg(const TMySrvCfg& cfg);

// Writes each store that is absent in dir, with its tables and default rows
// (the build step runs this through vrn_mkstores). false with a reason on failure.
bool MyCreateStores(const QString& dir, QString* error = nullptr);
