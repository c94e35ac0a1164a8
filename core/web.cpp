/*
 * Fetches short replies from the product's web site over blocking HTTP GETs, reads addresses and
 * update details out of them, and builds the texts that identify this computer. Lookups go through
 * MyHttpGet, which picks the installed backend or the built-in transport and turns a failure into
 * a log entry and an empty string, so the parsers behind it treat an empty body as no answer.
 * MySession supplies the URLs and account values, and MyCheckUpdate writes the update texts back
 * into it.
 */
#include "web.h"
#include "errorlog.h"
#include "session.h"
#include "textutil.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QSysInfo>
#include <mutex>
#include "platform/net/httpclient.h"

#ifndef VRN_FILE_VERSION
// Fallback for builds that don't define the version themselves.
#define VRN_FILE_VERSION "1.0.0.0000"
#endif

namespace {
// Guards g_backend, which one thread may replace while another starts a request.
std::mutex g_backendMutex;
TMyHttpGetFn g_backend;

TMyHttpGetResult transportGet(const QString& url, int connectMs, int responseMs)
{
    // A client of its own for this call: the protocol headers, redirects and cookies on.
    vrn::HttpClient client;
    client.setConnectTimeout(connectMs);
    client.setResponseTimeout(responseMs);
    client.setFollowRedirects(true);
    client.setCookiesEnabled(true);
    const vrn::HttpResult r = client.get(url);
    TMyHttpGetResult out;
    out.ok = r.ok;
    out.body = r.ok ? r.body : QByteArray();
    out.error = r.error;
    return out;
}
}

void MySetHttpGetBackend(TMyHttpGetFn fn)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(fn);
}

QString MyHttpGet(const QString& url)
{
    TMyHttpGetFn fn;
    {
        // Copy under the lock, call after releasing it: a request can take seconds and would
        // otherwise hold up other lookups, and a backend that calls MySetHttpGetBackend would
        // deadlock.
        std::lock_guard<std::mutex> lock(g_backendMutex);
        fn = g_backend;
    }
    TMyHttpGetResult r;
    // A throwing backend ends up on the same path as one that returns ok = false, so no exception
    // from the request reaches the caller.
    try {
        r = fn ? fn(url, 3000, 10000) : transportGet(url, 3000, 10000);
    } catch (const std::exception& e) {
        r.ok = false;
        r.error = QString::fromUtf8(e.what());
    } catch (...) {
        r.ok = false;
        r.error = QStringLiteral("unknown failure");
    }
    if (!r.ok) {
        MyWriteErrorLog(0, -1, -1, QLatin1String(kLogWebGet), r.error);
        return QString();
    }
    return QString::fromUtf8(r.body);
}

QString MyTextAfterIp(const QString& body)
{
    const qsizetype at = body.indexOf(QLatin1String("ip:"));
    return at < 0 ? QString() : body.mid(at + 3);
}

QString MyGetOutwardIp()
{
    QString body;
    if (MySession.ResolveAccount.isEmpty())
        body = MyHttpGet(MySession.SiteUrl + QLatin1String("/api/getmywanip.php"));
    else
        body = MyHttpGet(MySession.SiteUrl + QLatin1String("/api/getwanip.php?type=2&softid=") +
                         QString::number(MySession.ProductNo) + QLatin1String("&version=") +
                         MyVersionText(MySession.VersionNo) + QLatin1String("&accountname=") +
                         MyUrlEncode(MySession.ResolveAccount));
    QString ip = MyTextAfterIp(body);
    // Covers both a failed GET and a reply without "ip:". The result is therefore never empty;
    // compare with kMyOutwardIpFailed to detect failure.
    if (ip.isEmpty())
        ip = QString::fromUtf8(kMyOutwardIpFailed);
    return ip;
}

QString MyGetDemoServerIp() { return MyTextAfterIp(MyHttpGet(MySession.SiteUrl + QLatin1String("/testip.html"))); }

int MyCheckUpdate()
{
    const QString body = MyHttpGet(MySession.UpdateInfoUrl);
    // A failed GET leaves here too, as an empty body; MyHttpGet has already logged it.
    if (!body.contains(QLatin1String("version")))
        return 0;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &pe);
    QString failure;
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        failure = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a JSON object");
    } else {
        const QJsonObject o = doc.object();
        // Accepts a member as string or number: 1024 and "1024" both give "1024". Absent and null
        // members clear ok. From 1e15 upwards the number turns into exponent form, which the
        // integer parse below rejects.
        auto text = [&](const char* key, bool& ok) {
            const QJsonValue v = o.value(QLatin1String(key));
            ok = !v.isUndefined() && !v.isNull();
            if (v.isDouble())
                return QString::number(v.toDouble(), 'g', 15);
            return v.toString();
        };
        bool okV = false, okT = false, okC = false;
        const QString version = text("version", okV);
        const QString title = text("title", okT);
        const QString content = text("content", okC);
        if (!okV || !okT || !okC) {
            failure = QStringLiteral("update description lacks a member");
        } else {
            // Stored only once all three members are present, but before the version is parsed: a
            // non-numeric version returns 0 with these texts already replaced.
            MySession.UpdateVersion = version;
            MySession.UpdateTitle = title;
            MySession.UpdateContent = content;
            bool isInt = false;
            const qlonglong n = version.trimmed().toLongLong(&isInt);
            if (!isInt)
                failure = QStringLiteral("'%1' is not a valid integer value").arg(version);
            else
                return n > MySession.UpdateNo ? 2 : 1;
        }
    }
    MyWriteErrorLog(0, -1, 0, QLatin1String(kLogUpdate), failure);
    return 0;
}

namespace {
// Sorting by index keeps the choice independent of the enumeration order. Adapters that are down
// count as well, so losing a connection doesn't by itself change the result of MyGetMac.
QNetworkInterface firstAdapter()
{
    QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.index() < b.index(); });
    for (const QNetworkInterface& i : all) {
        if (i.flags() & QNetworkInterface::IsLoopBack)
            continue;
        const QString hw = i.hardwareAddress();
        if (hw.isEmpty() || hw == QLatin1String("00:00:00:00:00:00"))
            continue;
        return i;
    }
    return QNetworkInterface();
}
}

QString MyGetMac()
{
    const QNetworkInterface i = firstAdapter();
    if (!i.isValid())
        return QString();
    // Letter case and separator are part of the hashed text: "0a:1b:..." becomes "0A-1B-..."
    // first. Changing either gives the same machine a different value.
    const QString text = i.hardwareAddress().toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString MyGetHostName() { return QHostInfo::localHostName(); }

QString MyGetLocalIp()
{
    // The host name resolves to a loopback address on many Linux systems; the
    // server wants the address it can be reached at, so take an interface's.
    QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.index() < b.index(); });
    for (const QNetworkInterface& i : all) {
        // Unlike firstAdapter, this requires the interface to be up, since the address must be
        // usable now.
        if ((i.flags() & QNetworkInterface::IsLoopBack) || !(i.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                return e.ip().toString();
    }
    return QString();
}

QString MyClientAddress()
{
    const QString local = MyGetLocalIp();
    const QString pub = MyGetOutwardIp();
    return pub.isEmpty() ? local : local + QLatin1Char('[') + pub + QLatin1Char(']');
}

QString MyFileVersion() { return QStringLiteral(VRN_FILE_VERSION); }

QString MyMachineInfo()
{
    const QString os = QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelType() + QLatin1Char(' ') +
                       QSysInfo::kernelVersion();
    return QLatin1Char('@') + MyGetHostName() + QLatin1Char('@') + MyGetMac() + QLatin1Char('@') + os +
           QLatin1Char('@') + MyFileVersion() + QLatin1String("(Build") + QString::number(MySession.ClientBuild) +
           QLatin1Char(')');
}
