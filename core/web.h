#pragma once
// Product web site lookups, machine identity and the update check. All block;
// any thread may call them. Failures end in default values and a log line.

#include <QByteArray>
#include <QString>
#include <functional>

// What one GET brought back. ok is false when no answer came (no network,
// time-out, name not resolved); an answer with any HTTP status is ok.
struct TMyHttpGetResult {
    bool ok = false;
    QByteArray body;
    QString error;
};
using TMyHttpGetFn = std::function<TMyHttpGetResult(const QString& url, int connectMs, int responseMs)>;
// Replaces the transport of MyHttpGet (empty: the built-in one).
void MySetHttpGetBackend(TMyHttpGetFn fn);

// The body of a GET as UTF-8 text whatever the status; empty, and a W_10001
// log entry, on failure. Connection time-out 3000 ms, response 10000 ms.
QString MyHttpGet(const QString& url);

// Everything after the first "ip:" of body, untrimmed; empty without it.
QString MyTextAfterIp(const QString& body);
// The public address of this computer, or the server registered for
// MySession.ResolveAccount when that is set; "获取外网IP失败" when empty.
QString MyGetOutwardIp();
inline constexpr const char* kMyOutwardIpFailed = "获取外网IP失败";
// The demonstration server's address (empty when the page has no "ip:").
QString MyGetDemoServerIp();

// 2 a newer update exists, 1 none, 0 check failed; fills UpdateVersion/Title/Content.
int MyCheckUpdate();

QString MyGetMac();        // upper-case MD5 of the first adapter address "XX-XX-XX-XX-XX-XX"
QString MyGetHostName();
QString MyGetLocalIp();    // first IPv4 address of an interface that is up and not loopback
QString MyClientAddress(); // local + "[" + public + "]"
QString MyFileVersion();   // "a.b.c.dddd" of this build
QString MyMachineInfo();   // "@host@mac@os@fileversion(Build<ClientBuild>)"
