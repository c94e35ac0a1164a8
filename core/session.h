#pragma once
// The login state: one process-wide record, written on the GUI thread (and by
// the handshake and the login); workers take copies of what they need.

#include <QString>
#include <atomic>

struct TMySession {
    // Connection
    QString AppDir;                 // no trailing separator
    int srvflag = 0;
    QString srvname = QStringLiteral("127.0.0.1");
    int srvport = 6102;
    QString srvpwd;
    QString ResolveAccount;
    QString BaseUrl;
    bool Connected = false;
    int ClientBuild = 2023090101;
    int srv_version = 0;
    int srv_sys_dbver = 0;
    int srv_act_dbver = 8;
    int ProductNo = 10;
    double VersionNo = 10.2;

    // Login
    bool LoggedIn = false;
    QString loginguid;
    QString loginclt;
    QString loginmachine;
    int accountid = 0;
    QString AccountName;
    int opid = 0;
    QString OpName;
    QString rightname;
    QString rightdetail;
    int departmentid = 0;
    QString departmentname;
    int leavemin = 0;
    int printwayid = 0;
    QString printwayname;
    bool ConCfgTopLevel = true;
    bool LoginTopLevel = true;

    // Paging (written on the GUI thread: MyKeepPackCounts) and window size
    std::atomic<int> datapage{0};
    std::atomic<int> datacount{0};
    int MainWidth = 0;
    int MainHeight = 0;

    // Texts and addresses fixed at start
    QString TitlePrefix;
    QString LoadingText;
    QString SavingText;
    QString DeletingText;
    QString GridCfgText;
    QString ConnectingText;
    QString ExitingText;
    QString NoDataText;
    QString SiteUrl;
    QString ConCfgPool;
    QString GridCfgPool;
    QString PrintCfgPool;

    // Update
    QString UpgraderFile;
    bool UpdateCancelled = true;
    int UpdateNo = 18;
    QString PackageUrl;
    QString UpdateInfoUrl;
    int UpdateMode = 0;
    QString UpdateVersion;
    QString UpdateTitle;
    QString UpdateContent;
};

extern TMySession MySession;
