/*
 * Runs blocking HTTP requests on pooled libcurl easy handles. A client's settings are held in
 * Impl; perform() resets the handle, applies them anew and runs the transfer, during which libcurl
 * calls onWrite, onHeader and onProgress on the same thread. These fill the result and set
 * cancelled or timedOut, from which perform() afterwards works out the kind of failure. The shared
 * cookies, the idle handles and the default response time-out belong to the whole process and
 * outlive any one client.
 */
#include "httpclient.h"

#include "platform/data/bigbuffer.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace vrn {

namespace {

// curl_global_init has to run before the first easy handle is made, so the constructor calls this
// before it takes one. call_once makes clients created at the same moment on several threads wait
// for it.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

std::atomic<int> g_defaultResponseMs{30000};

// Largest announced reply that is given its whole buffer at once.
constexpr curl_off_t kMaxReserve = curl_off_t(512) * 1024 * 1024;
// Receive blocks: large replies (files) arrive in few blocks, each one call
// of the receive handler.
constexpr long kReceiveBuffer = 512 * 1024;

// The process's shared cookies. Never freed: clients may outlive static objects.
class SharedCookies {
public:
    static CURLSH* handle()
    {
        static SharedCookies* self = new SharedCookies;
        return self->share_;
    }

private:
    // Transfers on several threads reach the one cookie store, so libcurl needs the two lock
    // callbacks before anything is shared. Only cookies are: connections stay with their handles,
    // which is why IdleHandles passes whole handles on.
    SharedCookies()
    {
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCookies::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCookies::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<SharedCookies*>(self)->mutexes_[data % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<SharedCookies*>(self)->mutexes_[data % CURL_LOCK_DATA_LAST].unlock();
    }
    CURLSH* share_ = nullptr;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

// The easy handles of clients that have gone, each with the connections it keeps
// open. Windows make a client for every load; taking a kept handle saves the new
// connection, whose large reply would start with small TCP windows and meet a
// server worker that has not served this client yet. Never freed, as above.
class IdleHandles {
public:
    static IdleHandles& instance()
    {
        static auto* self = new IdleHandles;
        return *self;
    }
    CURL* take()
    {
        {
            std::lock_guard l(m_);
            if (!handles_.empty()) {
                CURL* c = handles_.back();  // the last one given back has the freshest connection
                handles_.pop_back();
                return c;
            }
        }
        return curl_easy_init();
    }
    // A handle whose cookies were never its own; it leaves the shared store here.
    void give(CURL* c)
    {
        // The reset drops options that point into the departing client, such as the callback data,
        // but leaves the handle's connections open for the next one. It leaves the share attached
        // too, so that is taken off separately.
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_SHARE, nullptr);
        {
            std::lock_guard l(m_);
            // With eight handles kept, a ninth is cleaned up instead, which closes its
            // connections. That happens after the lock is released, so other clients do not wait
            // for it.
            if (handles_.size() < kKept) {
                handles_.push_back(c);
                return;
            }
        }
        curl_easy_cleanup(c);
    }

private:
    static constexpr size_t kKept = 8;
    std::mutex m_;
    std::vector<CURL*> handles_;
};

// Loopback never goes through a proxy, whatever the environment says.
std::string noProxyList()
{
    // Setting CURLOPT_NOPROXY makes libcurl pass over the environment's list, so that list is
    // carried over here. The first variable that is not empty wins: with no_proxy=intranet the
    // result starts with intranet and the loopback names follow.
    std::string list;
    for (const char* var : {"no_proxy", "NO_PROXY"}) {
        if (const char* v = std::getenv(var); v && *v) {
            list = v;
            break;
        }
    }
    if (!list.empty())
        list += ',';
    list += "localhost,127.0.0.1,::1";
    return list;
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray HttpResult::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (sameName(h.first, name))
            return h.second;
    return {};
}

QList<QPair<QByteArray, QByteArray>> defaultRequestHeaders()
{
    return {
        {"Accept", "application/json;"},
        {"Accept-Charset", "UTF-8"},
        {"Accept-Encoding", "UTF-8"},
        {"Accept-Language", "zh-CN"},
        {"Content-Type", "application/json;UTF-8;"},
        {"User-Agent", "Embarcadero URI Client/1.0"},
    };
}

struct HttpClient::Impl {
    CURL* curl = nullptr;
    std::mutex busy;
    int connectMs = 5000;
    int responseMs = g_defaultResponseMs.load();
    bool redirects = false;
    HttpClient::Cookies cookies = HttpClient::Cookies::Shared;
    bool ownCookies = false;  // the handle held private cookies: never handed on
    QList<QPair<QByteArray, QByteArray>> headers = defaultRequestHeaders();
    ReceiveHandler onReceive;
    const std::atomic<bool>* abortFlag = nullptr;
    char* buffer = nullptr;  // the caller's body buffer, if any
    qint64 bufferCapacity = 0;
    qint64 bufferUsed = 0;
    bool spilled = false;

    // State of the running transfer.
    HttpResult* result = nullptr;
    const HttpClient::BodyHandler* onBody = nullptr;
    qint64 received = 0;
    bool cancelled = false;
    bool timedOut = false;
    Clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;

    HttpResult perform(const QString& url, const QByteArray* postBody, const std::optional<HttpRange>& range,
                       const HttpClient::BodyHandler* body = nullptr, HttpResend resend = HttpResend::Allowed);

    static size_t onWrite(char* ptr, size_t size, size_t n, void* self);
    static size_t onHeader(char* ptr, size_t size, size_t n, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);
};

// A block goes to one of three places: the body handler, the caller's buffer or the result's own
// body. With a capacity of 1000 and two blocks of 600, the first is copied into the buffer; the
// second would reach 1200, so body takes a copy of the first 600 bytes and this block and later
// ones are appended to it.
size_t HttpClient::Impl::onWrite(char* ptr, size_t size, size_t n, void* self)
{
    auto* d = static_cast<Impl*>(self);
    const size_t bytes = size * n;
    curl_off_t length = -1;
    curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    QByteArray& body = d->result->body;
    d->received += qint64(bytes);
    if (d->onBody) {
        if (!(*d->onBody)(ptr, qsizetype(bytes))) {
            d->cancelled = true;
            return 0;
        }
    } else {
        if (d->buffer && !d->spilled) {
            if (d->bufferUsed + qint64(bytes) <= d->bufferCapacity) {
                std::memcpy(d->buffer + d->bufferUsed, ptr, bytes);
                d->bufferUsed += qint64(bytes);
            } else {
                // Larger than the caller's buffer: the rest goes on in one of its own.
                d->spilled = true;
                body = QByteArray(d->buffer, qsizetype(d->bufferUsed));
            }
        }
        if (!d->buffer || d->spilled) {
            // A large reply lands in one buffer of its announced size, never copied while it grows.
            if (body.isEmpty() && length > qsizetype(bytes) && length <= kMaxReserve) {
                body.reserve(qsizetype(length));
                adviseBigBuffer(body.data(), size_t(body.capacity()));
            }
            body.append(ptr, qsizetype(bytes));
        }
    }
    d->lastActivity = Clock::now();
    if (d->onReceive) {
        if (!d->onReceive(qint64(length), d->received)) {
            d->cancelled = true;
            return 0; // a short count makes curl stop
        }
    }
    return bytes;
}

size_t HttpClient::Impl::onHeader(char* ptr, size_t size, size_t n, void* self)
{
    auto* d = static_cast<Impl*>(self);
    const size_t bytes = size * n;
    QByteArray line(ptr, qsizetype(bytes));
    line = line.trimmed();
    if (line.startsWith("HTTP/")) {
        d->result->headers.clear(); // a new response (after 1xx or a redirect)
    } else if (const int colon = line.indexOf(':'); colon > 0) {
        // Splits at the first colon, so a value may contain more of them: "A: b:c" gives A and
        // b:c. The blank line that ends the headers has no colon and is dropped.
        d->result->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    d->lastActivity = Clock::now();
    return bytes;
}

// libcurl calls this even while nothing moves, which is what lets the abort flag and the silent
// wait work. A non-zero return ends the transfer. With responseMs at 30000 and the last byte at 12
// s, the first call after 42 s gives up; zero or less sets no limit. Bytes sent count as activity
// too, so a long upload is not taken for a silent server.
int HttpClient::Impl::onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* d = static_cast<Impl*>(self);
    const auto now = Clock::now();
    if (d->abortFlag && d->abortFlag->load()) {
        d->cancelled = true;
        return 1;
    }
    if (dlnow != d->lastDown || ulnow != d->lastUp) {
        d->lastDown = dlnow;
        d->lastUp = ulnow;
        d->lastActivity = now;
        return 0;
    }
    if (d->responseMs > 0 && now - d->lastActivity > std::chrono::milliseconds(d->responseMs)) {
        d->timedOut = true;
        return 1;
    }
    return 0;
}

// A null postBody makes a GET, a null body handler keeps the reply in the result. The lock is held
// for the whole transfer, so a second thread waits its turn, and a handler called from inside must
// not start a request on the same client: it would wait on a lock its own thread holds.
HttpResult HttpClient::Impl::perform(const QString& url, const QByteArray* postBody,
                                     const std::optional<HttpRange>& range, const HttpClient::BodyHandler* body,
                                     HttpResend resend)
{
    std::lock_guard lock(busy);
    HttpResult r;
    if (!curl) {
        r.error = QStringLiteral("HTTP client could not be created");
        r.failure = HttpResult::Failure::Transfer;
        return r;
    }
    // Clears pointers left from the previous request, such as its header list and body, while
    // connections, cookies and an attached share survive. Other options therefore have to be set
    // below for each request; the share is why setCookies() detaches it by hand.
    curl_easy_reset(curl);
    result = &r;
    onBody = body;
    received = 0;
    bufferUsed = 0;
    spilled = false;
    cancelled = false;
    timedOut = false;
    lastDown = lastUp = 0;
    lastActivity = Clock::now();

    char errbuf[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    const std::string noProxy = noProxyList();

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    // The only time limit given to libcurl. A slow reply may take as long as it likes while bytes
    // keep moving, which onProgress watches.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    // libcurl sends a request again only when it went out on a reused connection:
    // one that must not be sent twice never rides on one.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, resend == HttpResend::Never ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, redirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    if (cookies == HttpClient::Cookies::Shared)
        curl_easy_setopt(curl, CURLOPT_SHARE, SharedCookies::handle());
    if (cookies != HttpClient::Cookies::None)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

    // Headers go out literally: curl's own decoding stays off, so "Accept-Encoding"
    // is only what the protocol sends.
    curl_slist* list = nullptr;
    for (const auto& h : headers)
        list = curl_slist_append(list, (h.first + ": " + h.second).constData());
    if (range) {
        // A first of 100 and a last of 199 give bytes=100-199; a first of 500 with last -1 gives
        // bytes=500-, meaning from there to the end.
        QByteArray value = "Range: bytes=" + QByteArray::number(range->first) + '-';
        if (range->last >= 0)
            value += QByteArray::number(range->last);
        list = curl_slist_append(list, value.constData());
    }
    list = curl_slist_append(list, "Expect:"); // no 100-continue round trip
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The body is not copied: the caller's array has to stay unchanged until the transfer
        // ends. Its size is passed separately, so zero bytes inside it are sent too, and an empty
        // body is still a POST.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    r.status = int(status);
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &headerBytes);
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &bodyBytes);
    // Worked out after failures as well: any of the three shows that something left on a
    // connection, which tells a caller whether repeating a write could do it twice.
    r.sent = headerBytes > 0 || bodyBytes > 0 || status > 0;
    curl_slist_free_all(list);
    // errbuf lives on this stack frame, so the handle must not keep its address.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    result = nullptr;
    onBody = nullptr;
    // A view without a copy, also of the part that came before a failure. The next request writes
    // over the same buffer from its start. After a spill, body already holds everything.
    if (buffer && !spilled && !body)
        r.body = QByteArray::fromRawData(buffer, qsizetype(bufferUsed));

    if (code == CURLE_OK) {
        r.ok = true;
        return r;
    }
    QString text = QString::fromUtf8(errbuf).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        r.failure = HttpResult::Failure::Connect;
        break;
    case CURLE_OPERATION_TIMEDOUT: {
        // Only the connection has a limit of curl's own; the wait for the answer is ours.
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        r.failure = connected > 0 ? HttpResult::Failure::Timeout : HttpResult::Failure::ConnectTimeout;
        break;
    }
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // A stop from a callback may also surface as one of these codes; it then falls through to
        // the flags below, so it is not reported as a server that hung up.
        if (!timedOut && !cancelled) {
            r.failure = HttpResult::Failure::NoReply;
            break;
        }
        [[fallthrough]];
    default:
        if (timedOut) {
            r.failure = HttpResult::Failure::Timeout;
            text = QStringLiteral("No response within %1 ms").arg(responseMs);
        } else if (cancelled) {
            r.failure = HttpResult::Failure::Cancelled;
            text = QStringLiteral("Transfer stopped by the receiver");
        } else {
            r.failure = HttpResult::Failure::Transfer;
        }
    }
    r.error = text;
    return r;
}

HttpClient::HttpClient() : d(std::make_unique<Impl>())
{
    globalInit();
    d->curl = IdleHandles::instance().take();
}

HttpClient::~HttpClient()
{
    if (!d->curl)
        return;
    // Cookies survive a reset, so a handle that held private ones is destroyed rather than passed
    // to the next client, and its connections close with it.
    if (d->ownCookies)
        curl_easy_cleanup(d->curl);
    else
        IdleHandles::instance().give(d->curl);
}

int HttpClient::connectTimeout() const { return d->connectMs; }
void HttpClient::setConnectTimeout(int ms) { d->connectMs = ms; }
int HttpClient::responseTimeout() const { return d->responseMs; }
void HttpClient::setResponseTimeout(int ms) { d->responseMs = ms; }
int HttpClient::defaultResponseTimeout() { return g_defaultResponseMs.load(); }
void HttpClient::setDefaultResponseTimeout(int ms) { g_defaultResponseMs.store(ms); }
bool HttpClient::followRedirects() const { return d->redirects; }
void HttpClient::setFollowRedirects(bool on) { d->redirects = on; }
HttpClient::Cookies HttpClient::cookies() const { return d->cookies; }
void HttpClient::setCookies(Cookies mode)
{
    // A handle that leaves the shared store keeps no part of it.
    if (d->curl && d->cookies == Cookies::Shared && mode != Cookies::Shared)
        curl_easy_setopt(d->curl, CURLOPT_SHARE, nullptr);
    d->cookies = mode;
    // Never cleared again: going back to Shared later does not return the handle to the pool.
    if (mode == Cookies::Private)
        d->ownCookies = true;
}
// A new client uses the shared store and so gives false here, although it takes part in cookies.
// Likewise setCookiesEnabled(false) selects None and does not restore Shared.
bool HttpClient::cookiesEnabled() const { return d->cookies == Cookies::Private; }
void HttpClient::setCookiesEnabled(bool on) { setCookies(on ? Cookies::Private : Cookies::None); }

QList<QPair<QByteArray, QByteArray>> HttpClient::headers() const { return d->headers; }

QByteArray HttpClient::header(const QByteArray& name) const
{
    for (const auto& h : d->headers)
        if (sameName(h.first, name))
            return h.second;
    return {};
}

void HttpClient::setHeader(const QByteArray& name, const QByteArray& value)
{
    // An existing header keeps its place and spelling: setting "accept" changes the value of
    // "Accept". An empty value for an absent name does nothing.
    for (qsizetype i = 0; i < d->headers.size(); ++i) {
        if (sameName(d->headers[i].first, name)) {
            if (value.isEmpty())
                d->headers.removeAt(i);
            else
                d->headers[i].second = value;
            return;
        }
    }
    if (!value.isEmpty())
        d->headers.append({name, value});
}

void HttpClient::setReceiveHandler(ReceiveHandler handler) { d->onReceive = std::move(handler); }
void HttpClient::setAbortFlag(const std::atomic<bool>* flag) { d->abortFlag = flag; }
void HttpClient::setBodyBuffer(char* data, qint64 capacity)
{
    // A null pointer and a capacity of zero or less both end as no buffer, so onWrite() can test
    // the pointer alone.
    d->buffer = capacity > 0 ? data : nullptr;
    d->bufferCapacity = d->buffer ? capacity : 0;
}

HttpResult HttpClient::post(const QString& url, const QByteArray& body, std::optional<HttpRange> range)
{
    return d->perform(url, &body, range);
}

HttpResult HttpClient::post(const QString& url, const QByteArray& body, HttpResend resend)
{
    return d->perform(url, &body, std::nullopt, nullptr, resend);
}

HttpResult HttpClient::post(const QString& url, const QByteArray& body, const BodyHandler& onBody, HttpResend resend)
{
    // An empty function becomes null, so the body is kept in the result and no empty function is
    // called. The pointer stays good for the whole transfer, as the call blocks.
    return d->perform(url, &body, std::nullopt, onBody ? &onBody : nullptr, resend);
}

HttpResult HttpClient::get(const QString& url, std::optional<HttpRange> range)
{
    return d->perform(url, nullptr, range);
}

} // namespace vrn
