#include "vrnsrv.h"

#include "demoproducts.h"
#include "httpfront.h"
#include "replybuffers.h"
#include "servercore.h"
#include "site.h"

#include "platform/data/bigbuffer.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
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
void registerRightsRules(Methods& m);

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
    registerRightsRules(m);
}

// The protocol nests an object, its arrays and their values; anything deeper is not ours.
constexpr int kMaxNesting = 16;

// Keys that carry client SQL: their size is checked before anything parses them.
const char* const kFragmentKeys[] = {"condition", "fldcontent", "fldname", "sort", "tablename", "tbname", "checkid", "checkfld"};

// Methods whose request may carry a whole file's Base64 text under this key.
// Above kLiftBytes the value is lifted out of the body before the parse and
// the method decodes it from the raw text: a JSON parser would build a copy
// of 70 MB a character at a time.
const std::pair<const char*, const char*> kFileKeys[] = {{"AA_PostFile", "filedata"}, {"AA_InputFile", "filedata"}};
constexpr qsizetype kLiftBytes = 1 << 20;
constexpr size_t kMaxBody = size_t(256) * 1024 * 1024;

// The closing quote of a JSON string whose text starts at p; nullptr when none.
const char* stringEnd(const char* p, const char* e)
{
    const char* from = p;
    while (from < e) {
        const char* q = static_cast<const char*>(std::memchr(from, '"', size_t(e - from)));
        if (!q) return nullptr;
        qsizetype slashes = 0;
        while (q - slashes - 1 >= p && q[-slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return q;
        from = q + 1;
    }
    return nullptr;
}

const char* skipBlanks(const char* p, const char* e)
{
    while (p < e && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    return p;
}

// The text between the quotes of the string value of a top-level key, found
// without parsing; false when the body is not that simple shape or names the
// key twice (it is then parsed whole, and judged, as any other).
bool topLevelString(const QByteArray& body, const char* key, qsizetype* begin, qsizetype* end)
{
    bool found = false;
    const char* const b = body.constData();
    const char* const e = b + body.size();
    const size_t keyLen = std::strlen(key);
    const char* p = skipBlanks(b, e);
    if (p >= e || *p != '{') return false;
    ++p;
    for (;;) {
        p = skipBlanks(p, e);
        if (p >= e || *p != '"') return false;
        const char* k = p + 1;
        const char* ke = stringEnd(k, e);
        if (!ke) return false;
        p = skipBlanks(ke + 1, e);
        if (p >= e || *p != ':') return false;
        p = skipBlanks(p + 1, e);
        if (p >= e) return false;
        if (*p == '"') {
            const char* ve = stringEnd(p + 1, e);
            if (!ve) return false;
            if (size_t(ke - k) == keyLen && std::memcmp(k, key, keyLen) == 0) {
                if (found) return false;
                found = true;
                *begin = p + 1 - b;
                *end = ve - b;
            }
            p = ve + 1;
        } else {
            // A number, literal, array or object: to the comma or brace that ends it.
            int depth = 0;
            while (p < e) {
                const char c = *p;
                if (c == '"') {
                    const char* se = stringEnd(p + 1, e);
                    if (!se) return false;
                    p = se + 1;
                    continue;
                }
                if (c == '[' || c == '{') ++depth;
                else if (c == ']' || c == '}') {
                    if (depth == 0) break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
                ++p;
            }
        }
        p = skipBlanks(p, e);
        if (p < e && *p == '}') return found && skipBlanks(p + 1, e) == e;
        if (p >= e || *p != ',') return false;
        ++p;
    }
}

// A reply: its text, or its text around a file's Base64 text that is escaped
// only while it is written (head + bulk + tail).
struct Outgoing {
    QByteArray head;
    std::shared_ptr<const QByteArray> bulk;
    qsizetype bulkStart = 0;
    qsizetype bulkLength = 0;
    qsizetype bulkEscaped = 0;
    std::string raw;  // a method's element as it wrote it, between head and tail (never with a bulk)
    QByteArray tail;
    QByteArray session;

    qsizetype size() const { return head.size() + bulkEscaped + qsizetype(raw.size()) + tail.size(); }
    QByteArray flat() const
    {
        if (!raw.empty()) return head + QByteArray::fromStdString(raw) + tail;
        if (!bulk) return head;
        std::string mid;
        mid.reserve(size_t(bulkEscaped));
        vrn::appendJsonAsciiContent(mid, bulk->constData() + bulkStart, size_t(bulkLength));
        return head + QByteArray::fromStdString(mid) + tail;
    }
};

// Writes an Outgoing in pieces: its text is never copied whole.
class OutgoingWriter {
public:
    explicit OutgoingWriter(Outgoing o) : o_(std::move(o)) {}
    ~OutgoingWriter() { keepReplyBuffer(std::move(o_.raw)); }
    OutgoingWriter(const OutgoingWriter&) = delete;
    OutgoingWriter& operator=(const OutgoingWriter&) = delete;
    bool write(size_t offset, httplib::DataSink& sink)
    {
        const qsizetype at = qsizetype(offset);
        if (at < o_.head.size()) return sink.write(o_.head.constData() + at, size_t(o_.head.size() - at));
        const qsizetype inBulk = at - o_.head.size();
        const qsizetype middle = o_.raw.empty() ? o_.bulkEscaped : qsizetype(o_.raw.size());
        if (inBulk >= middle) {
            const qsizetype inTail = inBulk - middle;
            return sink.write(o_.tail.constData() + inTail, size_t(o_.tail.size() - inTail));
        }
        if (!o_.raw.empty()) return sink.write(o_.raw.data() + inBulk, size_t(middle - inBulk));
        // Pieces go out in order; a range asked for again starts over.
        while (inBulk < pieceAt_ || inBulk >= pieceAt_ + pieceSize_) {
            if (inBulk < pieceAt_) {
                pieceAt_ = 0;
                read_ = 0;
                pieceSize_ = 0;
                continue;
            }
            if (read_ >= o_.bulkLength) return false;
            pieceAt_ += pieceSize_;
            nextPiece();
        }
        const qsizetype from = inBulk - pieceAt_;
        return sink.write(piece_.get() + from, size_t(pieceSize_ - from));
    }

private:
    static constexpr qsizetype kPiece = 256 * 1024;

    void nextPiece()
    {
        const char* src = o_.bulk->constData() + o_.bulkStart;
        qsizetype end = qMin(o_.bulkLength, read_ + kPiece);
        // Never between the bytes of one UTF-8 sequence.
        for (int back = 0; back < 3 && end < o_.bulkLength && end > read_ + 1 && (static_cast<unsigned char>(src[end]) & 0xC0) == 0x80; ++back) --end;
        if (!piece_)
            piece_.reset(new char[size_t(kPiece) * 6]);  // room for the longest escapes
        pieceSize_ = qsizetype(vrn::writeJsonAsciiContent(piece_.get(), src + read_, size_t(end - read_)));
        read_ = end;
    }

    Outgoing o_;
    std::unique_ptr<char[]> piece_;  // escaped text of the bulk from pieceAt_
    qsizetype pieceSize_ = 0;
    qsizetype pieceAt_ = 0;
    qsizetype read_ = 0;     // characters of the bulk text escaped so far
};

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
        core.sessions.touch(s->token, serverClockMs(&call.options()));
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

    Outgoing dispatch(const QString& method, const QByteArray& body, const QByteArray& token, const QString& peer = {})
    {
        Outgoing reply;
        OrderedJson result;
        std::string raw;  // the element as its method wrote it (Call::rawResult)
        Json req;
        // A file's text is lifted out first; the rest is parsed as usual.
        const char* liftKey = nullptr;
        qsizetype liftBegin = 0, liftEnd = 0;
        if (body.size() > kLiftBytes) {
            for (const auto& [m, key] : kFileKeys)
                if (method == QLatin1String(m) && topLevelString(body, key, &liftBegin, &liftEnd) && liftEnd - liftBegin > kLiftBytes)
                    liftKey = key;
        }
        const QByteArray parsed = liftKey ? body.left(liftBegin) + body.mid(liftEnd) : body;
        const bool shaped = nestingWithin(parsed, kMaxNesting);
        if (shaped) req = Json::parse(parsed.constData(), parsed.constData() + parsed.size(), nullptr, false);
        const MethodSpec* spec = nullptr;
        std::optional<Call::BulkText> bulk;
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
            call.peer = peer;
            if (liftKey) call.setLifted(liftKey, std::string_view(body.constData() + liftBegin, size_t(liftEnd - liftBegin)));
            if (refusal.isEmpty()) refusal = admit(call, *spec);
            if (!refusal.isEmpty()) {
                result = message(refusal);
                for (auto it = spec->refusal.begin(); it != spec->refusal.end(); ++it) result[it.key()] = it.value();
            } else {
                try {
                    result = spec->handler(call);
                    raw = std::move(call.rawResult);
                    bulk = std::move(call.bulkReply);
                } catch (const Refusal& r) {
                    result = message(r.message);
                    for (auto it = spec->refusal.begin(); it != spec->refusal.end(); ++it) result[it.key()] = it.value();
                } catch (const std::exception& e) {
                    result = message(QStringLiteral("服务器处理请求失败：%1").arg(QString::fromUtf8(e.what())));
                }
                reply.session = call.newSession;
            }
        }
        const bool rawReply = !raw.empty();
        if (raw.size() >= kKeptReplyBytes) {
            // Sent as it is, not copied: a page of many rows is megabytes.
            reply.head = "{\"result\":[";
            reply.raw = std::move(raw);
            reply.tail = "]}";
        } else if (rawReply) {
            // A small one goes out in one piece.
            reply.head.reserve(qsizetype(raw.size()) + 16);
            reply.head.append("{\"result\":[").append(raw.data(), qsizetype(raw.size())).append("]}");
        } else {
            OrderedJson envelope = OrderedJson::object();
            envelope["result"] = OrderedJson::array({std::move(result)});
            reply.head = vrn::writeJsonAscii(envelope);
        }
        if (!rawReply && bulk && bulk->text) {
            // The text goes where the handler left its key empty.
            const QByteArray marker = QByteArray("\"") + bulk->key.c_str() + "\":\"\"";
            const qsizetype at = reply.head.indexOf(marker);
            if (at >= 0) {
                const qsizetype cut = at + marker.size() - 1;
                reply.tail = reply.head.mid(cut);
                reply.head.truncate(cut);
                reply.bulk = bulk->text;
                reply.bulkStart = bulk->start;
                reply.bulkLength = bulk->length;
                reply.bulkEscaped = qsizetype(vrn::jsonAsciiContentLength(bulk->text->constData() + bulk->start, size_t(bulk->length)));
            }
        }
        if (reply.size() > core.opt.maxReplyBytes) {
            OrderedJson small = OrderedJson::object();
            small["result"] = OrderedJson::array({message(QStringLiteral("返回的数据太大，请缩小查询范围！"))});
            const QByteArray session = reply.session;
            reply = Outgoing();
            reply.head = vrn::writeJsonAscii(small);
            reply.session = session;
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
    d->http->set_payload_max_length(kMaxBody);
    d->http->Post(R"(/VRNSrv/10\.2/TServerMethods1/([A-Za-z0-9_]+)/?)",
                  [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                      // The body is read into one buffer of its announced size (a file upload
                      // is never copied while it grows) and parsed in place.
                      std::string body;
                      const size_t announced = size_t(std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10));
                      body.reserve(std::min(announced, kMaxBody));
                      vrn::adviseBigBuffer(body.data(), body.capacity());
                      const bool whole = read([&](const char* data, size_t n) {
                          body.append(data, n);
                          return true;
                      });
                      if (!whole) return;  // httplib answers a body too large or cut
                      if (const int ms = d->core.opt.delayMs; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                      Outgoing r = d->dispatch(QString::fromStdString(req.matches[1].str()),
                                               QByteArray::fromRawData(body.data(), qsizetype(body.size())),
                                               Sessions::tokenOf(req.get_header_value("Cookie")), QString::fromStdString(req.remote_addr));
                      if (!r.session.isEmpty()) res.set_header("Set-Cookie", Sessions::setCookie(r.session));
                      if (!r.bulk && r.raw.empty() && r.head.size() < 65536) {
                          res.set_content(r.head.constData(), size_t(r.head.size()), "application/json");
                          return;
                      }
                      const size_t size = size_t(r.size());
                      auto writer = std::make_shared<OutgoingWriter>(std::move(r));
                      res.set_content_provider(size, "application/json",
                                               [writer](size_t offset, size_t, httplib::DataSink& sink) {
                                                   return writer->write(offset, sink);
                                               });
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

Server::WriteStats Server::writeStats() const
{
    WriteStats out;
    for (AccountSet* set : d->core.store.accounts()) {
        const WriteQueue::Stats s = set->writes.stats();
        out.writes += s.turnsKept;
        out.commits += s.commits;
        out.checkpoints += s.checkpoints;
    }
    return out;
}

Server::Reply Server::request(const QString& method, const QByteArray& body, const QByteArray& session)
{
    const Outgoing o = d->dispatch(method, body, session);
    return Reply{o.flat(), o.session};
}

QByteArray Server::call(const QString& method, const QByteArray& body, const QByteArray& session)
{
    return d->dispatch(method, body, session).flat();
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
    return d->core.sessions.open(s, serverClockMs(&d->core.opt));
}

} // namespace vrnsrv
