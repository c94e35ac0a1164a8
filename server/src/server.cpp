#include "vrnsrv.h"

#include "demoproducts.h"
#include "httpfront.h"
#include "servercore.h"
#include "site.h"

#include <QDateTime>

#include <cstdio>
#include <thread>

namespace vrnsrv {

// ---- the method table: one line an area (its methods live in server/src/<area>.cpp) ----
void registerLoginMethods(Methods& m);
void registerGenericMethods(Methods& m);
void registerMaintenanceMethods(Methods& m);
void registerColCfgMethods(Methods& m);
void registerCatalogueMethods(Methods& m);
void registerOrganisationMethods(Methods& m);
void registerPrintMethods(Methods& m);
void registerFileMethods(Methods& m);
void registerOfficeMethods(Methods& m);

namespace {

void registerAreas(Methods& m)
{
    registerLoginMethods(m);
    registerGenericMethods(m);
    registerMaintenanceMethods(m);
    registerColCfgMethods(m);
    registerCatalogueMethods(m);
    registerOrganisationMethods(m);
    registerPrintMethods(m);
    registerFileMethods(m);
    registerOfficeMethods(m);
}

// The protocol nests an object, its arrays and their values; anything deeper is not ours.
constexpr int kMaxNesting = 16;

// Keys that carry client SQL: their size is checked before anything parses them.
const char* const kFragmentKeys[] = {"condition", "fldcontent", "fldname", "sort", "tablename", "tbname", "checkid", "checkfld"};

} // namespace

struct Server::Impl {
    Core core;
    bool opened = false;
    std::unique_ptr<HttpFront> http;
    std::thread thread;
    std::atomic<bool> listenerDone{false};
    int boundPort = 0;

    Impl() { registerAreas(core.methods); }

    // One line per request on stderr; passwords and the access code are masked.
    static void logRequest(const QString& method, Json req)
    {
        for (const char* k : {"pwd", "oldpwd", "newpwd", "cltpwd"})
            if (req.contains(k)) req[k] = "***";
        const std::string line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toStdString()
                               + method.toStdString() + " " + req.dump() + "\n";
        std::fputs(line.c_str(), stderr);
    }

    // Account set, login and connection of a method that needs them; empty when admitted.
    QString admit(Call& call, const MethodSpec& spec)
    {
        if (spec.access == Access::Open) return {};
        const std::optional<int> accountid = call.id("accountid");
        const std::optional<int> opid = call.id(spec.operatorKey);
        if (!accountid) return kNoAccount;
        AccountSet* set = core.store.account(*accountid);
        if (!set || !set->inUse) return kNoAccount;
        if (!opid || *opid == 0) return kNoLogin;
        std::optional<Session> s = core.sessions.find(call.cookieToken(), *accountid, *opid);
        if (!s) return kNoLogin;
        QString err;
        Lease lease = set->lease(&err);
        if (!lease) return QStringLiteral("服务器打开账套失败：") + err;
        call.attach(set, std::move(lease));
        call.accountid = *accountid;
        call.opid = *opid;
        call.session = std::move(s);
        if (spec.access == Access::Admin && !call.isAdmin()) return kAdminOnly;
        return {};
    }

    Server::Reply dispatch(const QString& method, const QByteArray& body, const QByteArray& token)
    {
        Server::Reply reply;
        OrderedJson result;
        std::string raw;  // the element as its method wrote it (Call::rawResult)
        Json req;
        const bool shaped = nestingWithin(body, kMaxNesting);
        if (shaped) req = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        const MethodSpec* spec = nullptr;
        if (!shaped || req.is_discarded() || !req.is_object()) {
            result = message(QStringLiteral("请求格式错误！"));
        } else if (!(spec = core.methods.find(method, req))) {
            result = message(QStringLiteral("服务器不支持此方法：%1").arg(method));
        } else {
            if (core.opt.log) logRequest(method, req);
            QString refusal;
            for (const char* k : kFragmentKeys) {
                const auto it = req.find(k);
                if (it != req.end() && it->is_string() && it->get_ref<const std::string&>().size() > size_t(core.opt.maxFragmentChars) * 3)
                    refusal = QStringLiteral("语句太长，请缩小查询范围！");
            }
            Call call(core, req, method);
            call.setCookieToken(token);
            if (refusal.isEmpty()) refusal = admit(call, *spec);
            if (!refusal.isEmpty()) {
                result = message(refusal);
                for (auto it = spec->refusal.begin(); it != spec->refusal.end(); ++it) result[it.key()] = it.value();
            } else {
                try {
                    result = spec->handler(call);
                    raw = std::move(call.rawResult);
                } catch (const std::exception& e) {
                    result = message(QStringLiteral("服务器处理请求失败：%1").arg(QString::fromUtf8(e.what())));
                }
                reply.session = call.newSession;
            }
        }
        if (!raw.empty()) {
            reply.body.reserve(qsizetype(raw.size()) + 16);
            reply.body.append("{\"result\":[").append(raw.data(), qsizetype(raw.size())).append("]}");
        } else {
            OrderedJson envelope = OrderedJson::object();
            envelope["result"] = OrderedJson::array({result});
            reply.body = vrn::writeJsonAscii(envelope);
        }
        if (reply.body.size() > core.opt.maxReplyBytes) {
            OrderedJson small = OrderedJson::object();
            small["result"] = OrderedJson::array({message(QStringLiteral("返回的数据太大，请缩小查询范围！"))});
            reply.body = vrn::writeJsonAscii(small);
        }
        return reply;
    }
};

Server::Server(Options options) : d(std::make_unique<Impl>())
{
    d->core.opt = std::move(options);
}

Server::~Server()
{
    stop();
}

bool Server::openData(QString* error)
{
    if (d->opened) return true;
    const Options& o = d->core.opt;
    DemoSetup demo{o.adminPassword, o.operatorPassword, o.fastHash};
    ConnectionLimits limits;
    limits.maxValueBytes = o.maxValueBytes;
    if (!d->core.store.open(o.dataDir, demo, limits, error)) return false;
    if (o.demoProducts > 0) {
        AccountSet* set = d->core.store.account(1);
        Lease l = set ? set->lease(error) : Lease();
        QString why;
        if (!l || fillDemoProducts(l.db(), o.demoProducts, &why) < 0) {
            if (error && !why.isEmpty()) *error = QStringLiteral("demo products: ") + why;
            return false;
        }
    }
    d->opened = true;
    return true;
}

bool Server::start(QString* error)
{
    if (!openData(error)) return false;
    const Options& o = d->core.opt;
    HttpFront::Limits limits;
    limits.workers = qMax(1, o.workers);
    limits.receiveMs = o.receiveMs;
    limits.receiveBytesPerSecond = o.receiveBytesPerSecond;
    d->http = std::make_unique<HttpFront>(limits);
    d->http->set_payload_max_length(size_t(256) * 1024 * 1024);
    d->http->Post(R"(/VRNSrv/10\.2/TServerMethods1/([A-Za-z0-9_]+)/?)",
                  [this](const httplib::Request& req, httplib::Response& res) {
                      const Reply r = d->dispatch(QString::fromStdString(req.matches[1].str()),
                                                  QByteArray::fromStdString(req.body),
                                                  Sessions::tokenOf(req.get_header_value("Cookie")));
                      if (!r.session.isEmpty()) res.set_header("Set-Cookie", Sessions::setCookie(r.session));
                      res.set_content(r.body.constData(), size_t(r.body.size()), "application/json");
                  });
    if (o.site) addSiteRoutes(*d->http, o.siteVersion);
    const std::string host = o.host.toStdString();
    if (o.port == 0) {
        d->boundPort = d->http->bind_to_any_port(host);
        if (d->boundPort <= 0) {
            if (error) *error = QStringLiteral("cannot bind %1").arg(o.host);
            return false;
        }
    } else {
        if (!d->http->bind_to_port(host, o.port)) {
            if (error) *error = QStringLiteral("cannot bind %1:%2").arg(o.host).arg(o.port);
            return false;
        }
        d->boundPort = o.port;
    }
    d->http->widenBacklog();
    d->listenerDone = false;
    d->thread = std::thread([this] {
        d->http->listen_after_bind();
        d->listenerDone = true;
    });
    return true;
}

void Server::stop()
{
    if (d->thread.joinable()) {
        // A stop before the listener runs would be lost and the join would never end.
        while (!d->http->is_running() && !d->listenerDone) std::this_thread::yield();
        d->http->stop();
        d->thread.join();
    }
}

int Server::port() const { return d->boundPort; }

Server::Reply Server::request(const QString& method, const QByteArray& body, const QByteArray& session)
{
    return d->dispatch(method, body, session);
}

QByteArray Server::call(const QString& method, const QByteArray& body, const QByteArray& session)
{
    return d->dispatch(method, body, session).body;
}

QByteArray Server::openSession(int accountid, int opid, const QString& loginguid)
{
    AccountSet* set = d->core.store.account(accountid);
    if (!set) return {};
    Lease l = set->lease();
    if (!l) return {};
    Stmt st(l.db(), QStringLiteral("SELECT 1 FROM aa_staff WHERE staffid = ?"));
    if (!st.ok() || st.bind(1, qint64(opid)).step() != SQLITE_ROW) return {};
    Session s;
    s.accountid = accountid;
    s.opid = opid;
    s.loginguid = loginguid.isEmpty() ? QStringLiteral("{in-process-%1-%2}").arg(accountid).arg(opid) : loginguid;
    return d->core.sessions.open(s);
}

} // namespace vrnsrv
