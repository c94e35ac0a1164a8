/*
 * Checks how vrn::HttpClient behaves on the wire by sending real requests to loopback servers
 * whose handlers record, echo or delay. The tests run from headers, status, redirects and
 * time-outs through streamed bodies, caller buffers and ranges to what outlives a client: kept
 * connections and shared cookies. Handlers run on server threads, so Seen and CountingServer guard
 * what they record with a mutex. For resend rules a LoopbackProxy sits between client and server
 * and breaks replies, so the client's report can be compared with what the server really got. The
 * default time-out and the shared cookies belong to the process, so a test that changes them
 * restores them or runs last.
 */
#include "platform/net/httpclient.h"
#include "loopbackproxy.h"
#include "loopbackserver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using vrn::HttpClient;
using vrn::HttpRange;
using vrn::HttpResult;
using vrntest::LoopbackServer;

namespace {

// Carries a request from the handler's thread to the test's. It keeps copies, because the
// httplib::Request is gone once the handler has returned, and each new request overwrites the one
// before.
struct Seen {
    std::mutex m;
    std::string method, path, body;
    httplib::Headers headers;
    void record(const httplib::Request& req)
    {
        std::lock_guard l(m);
        method = req.method;
        path = req.path;
        body = req.body;
        headers = req.headers;
    }
    // httplib compares header names without regard to case, so any spelling finds the entry. The
    // marker keeps a header that was not sent apart from one sent with an empty value.
    std::string header(const std::string& name)
    {
        std::lock_guard l(m);
        auto it = headers.find(name);
        return it == headers.end() ? std::string("<absent>") : it->second;
    }
};

} // namespace

TEST(HttpClient, PostSendsProtocolHeadersAndBodyAsGiven)
{
    LoopbackServer srv;
    Seen seen;
    srv.http.Post("/VRNSrv/10.2/TServerMethods1/AA_GetPackData/", [&](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        // A compressed-looking reply must come back as the bytes sent: no decoding.
        res.set_header("Content-Encoding", "gzip");
        // The length is given explicitly: two raw bytes, a space and "raw" make 6, the same count
        // used in the comparison below.
        res.set_content(std::string("\x1f\x8b raw", 6), "application/json");
    });
    ASSERT_TRUE(srv.start());

    HttpClient client;
    EXPECT_EQ(client.connectTimeout(), 5000);
    EXPECT_EQ(client.responseTimeout(), 30000);
    const QByteArray body = R"({"loginflag":"0","accountid":1,"condition":"name='\u5F20'"})";
    const HttpResult r = client.post(srv.url("/VRNSrv/10.2/TServerMethods1/AA_GetPackData/"), body);

    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("\x1f\x8b raw", 6));
    EXPECT_EQ(r.header("content-encoding"), "gzip");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body.toStdString());
    // Values are compared to the letter, odd ones included. The "<absent>" rows matter as much as
    // the others: libcurl can add an Expect header to a POST by itself, and a cookie here would
    // mean that another test had left one in the shared store.
    const std::pair<const char*, const char*> expected[] = {
        {"Accept", "application/json;"},
        {"Accept-Charset", "UTF-8"},
        {"Accept-Encoding", "UTF-8"},
        {"Accept-Language", "zh-CN"},
        {"Content-Type", "application/json;UTF-8;"},
        {"User-Agent", "Embarcadero URI Client/1.0"},
        {"Content-Length", "59"},
        {"Expect", "<absent>"},
        {"Range", "<absent>"},
        {"Cookie", "<absent>"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(seen.header(name), value) << name;
}

// ok says that a complete reply arrived, whatever its status. A 500 page therefore comes back with
// ok true, its body intact and no error text, and callers have to look at status themselves.
TEST(HttpClient, StatusIsReportedNotJudged)
{
    LoopbackServer srv;
    srv.http.Post("/x/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html>error page</html>", "text/html");
    });
    ASSERT_TRUE(srv.start());
    HttpClient client;
    const HttpResult r = client.post(srv.url("/x/"), "{}");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "<html>error page</html>");
    EXPECT_TRUE(r.error.isEmpty());
}

TEST(HttpClient, GetWithRedirectAndCookieOptions)
{
    LoopbackServer srv;
    Seen seen;
    srv.http.Get("/api/start", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=abc; Path=/");
        res.set_redirect("/api/end");
    });
    srv.http.Get("/api/end", [&](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        res.set_content("ip:" + req.get_header_value("Cookie"), "text/plain");
    });
    ASSERT_TRUE(srv.start());

    struct Case { bool redirects; bool cookies; int status; QByteArray body; };
    // Without redirects the client stops at the 302 and /api/end is never asked. With redirects
    // but no cookies the second request goes out bare, giving "ip:"; with both, the cookie set by
    // the 302 itself is already sent to the target, giving "ip:sid=abc".
    const Case cases[] = {
        {false, false, 302, ""},
        {true, false, 200, "ip:"},
        {true, true, 200, "ip:sid=abc"},
    };
    for (const auto& c : cases) {
        HttpClient client;
        client.setConnectTimeout(3000);
        client.setResponseTimeout(10000);
        client.setFollowRedirects(c.redirects);
        client.setCookiesEnabled(c.cookies);
        const HttpResult r = client.get(srv.url("/api/start"));
        // Labels the cases 0, 2 and 3 in a failure message.
        SCOPED_TRACE(c.redirects * 2 + c.cookies);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
    // Only /api/end records, so these values come from the last case and show that the request
    // after a redirect still carries the client's default headers.
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.header("Accept-Language"), "zh-CN");
    EXPECT_EQ(seen.header("User-Agent"), "Embarcadero URI Client/1.0");
}

TEST(HttpClient, HeadersCanBeChangedPerClient)
{
    LoopbackServer srv;
    Seen seen;
    srv.http.Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(srv.start());
    HttpClient client;
    // Three effects of setHeader: a name in other case replaces the default instead of adding a
    // second line, an empty value removes the header, and an unknown name is added.
    client.setHeader("accept-language", "en");
    client.setHeader("Content-Type", "");
    client.setHeader("X-Extra", "1");
    ASSERT_TRUE(client.get(srv.url("/h")).ok);
    EXPECT_EQ(seen.header("Accept-Language"), "en");
    EXPECT_EQ(seen.header("Content-Type"), "<absent>");
    EXPECT_EQ(seen.header("X-Extra"), "1");
}

TEST(HttpClient, NoResponseWithinTheResponseTimeoutIsATimeout)
{
    LoopbackServer srv;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    srv.http.Post("/slow/", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock l(m);
        // Waits far longer than the client's 200 ms, so the client has to give up first. The 10
        // seconds are only an upper limit that keeps the handler from blocking for good.
        cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(srv.start());

    HttpClient client;
    client.setResponseTimeout(200);
    const HttpResult r = client.post(srv.url("/slow/"), "{}");
    {
        // Set under the mutex, so the handler cannot miss the change between testing the flag and
        // going to sleep. Doing it before the checks lets the handler finish whatever their
        // outcome.
        std::lock_guard l(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpResult::Failure::Timeout);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.body.isEmpty());
}

TEST(HttpClient, ConnectionRefusedIsAConnectFailure)
{
    HttpClient client;
    const int port = vrntest::refusedPort();
    ASSERT_GT(port, 0);
    const HttpResult r = client.post(QStringLiteral("http://127.0.0.1:%1/VRNSrv/AA_Delete1/").arg(port), "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, HttpResult::Failure::Connect);
    // No reply means no status: 0 is what remains when the connection was never made.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(HttpClient, ReceiveHandlerSeesProgressAndCanStop)
{
    // 4 MiB is too much for one block, so the full run gets several progress calls and the stopped
    // one ends with most of the body missing.
    const std::string big(4 * 1024 * 1024, 'x');
    LoopbackServer srv;
    srv.http.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    ASSERT_TRUE(srv.start());

    // Let it run to the end once, then stop after the first block.
    for (const bool stop : {false, true}) {
        HttpClient client;
        qint64 length = 0, last = 0;
        int calls = 0;
        bool growing = true;
        client.setReceiveHandler([&](qint64 total, qint64 received) {
            ++calls;
            // last starts at 0, so even the first call must report more than nothing, and a
            // repeated or falling count clears the flag for good.
            growing = growing && received > last;
            length = total;
            last = received;
            return !stop;
        });
        const HttpResult r = client.get(srv.url("/big"));
        SCOPED_TRACE(stop);
        EXPECT_EQ(length, qint64(big.size()));
        EXPECT_TRUE(growing);
        if (stop) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.failure, HttpResult::Failure::Cancelled);
            // Returning false is final: the handler is not called again for this request.
            EXPECT_EQ(calls, 1);
            EXPECT_LT(r.body.size(), qsizetype(big.size()));
            // What arrived before the stop is kept, and the body holds exactly the bytes that the
            // single progress call counted.
            EXPECT_EQ(r.body.size(), last);
        } else {
            EXPECT_TRUE(r.ok);
            EXPECT_GT(calls, 1);
            EXPECT_EQ(last, qint64(big.size()));
            EXPECT_EQ(r.body.size(), qsizetype(big.size()));
        }
    }
}

TEST(HttpClient, ABodyHandlerTakesTheReplyAsItArrivesAndCanStopIt)
{
    std::string big(3 * 1024 * 1024, '\0');
    // The pattern repeats every 23 bytes, which no power of two is a multiple of. A block of 16384
    // bytes that got lost or swapped would shift the letters by 8 (16384 = 712 * 23 + 8) and fail
    // the comparison, where a uniform filling would hide it.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    LoopbackServer srv;
    srv.http.Post("/big/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/json");
    });
    ASSERT_TRUE(srv.start());
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        HttpClient client;
        qint64 progress = 0;
        client.setReceiveHandler([&](qint64, qint64 received) {
            progress = received;
            return true;
        });
        QByteArray seen;
        int blocks = 0;
        const HttpResult r = client.post(srv.url("/big/"), "{}", [&](const char* data, qsizetype n) {
            seen.append(data, n);
            // On the stopping run the first block makes blocks 1 and goes on, the second makes it
            // 2 and returns false. On the full run the left side is already true, so blocks stays
            // 0.
            return !stop || ++blocks < 2;
        });
        // Bytes given to a body handler are not collected in the result as well, on a full or a
        // stopped run.
        EXPECT_TRUE(r.body.isEmpty());
        if (stop) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.failure, HttpResult::Failure::Cancelled);
            EXPECT_LT(seen.size(), qsizetype(big.size()));
        } else {
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.status, 200);
            // The progress handler works beside the body handler, and its last count equals the
            // bytes handed over.
            EXPECT_EQ(progress, seen.size());
            EXPECT_EQ(seen, QByteArray::fromStdString(big));
        }
    }
}

// A body that fits the caller's buffer lands in it (the result is a view of
// it); a larger one goes on in a buffer of its own, whole; progress counts
// every byte either way.
TEST(HttpClient, BodyLandsInTheCallersBufferOrGoesOnInItsOwn)
{
    std::string big(3 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    LoopbackServer srv;
    srv.http.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    ASSERT_TRUE(srv.start());
    // The sizes sit around the limit. With a body of 3145733 bytes, rooms of 3145833 and 3145733
    // hold it, while 3145732 is one byte short and 1000 overflows early.
    for (const qint64 room : {qint64(big.size()) + 100, qint64(big.size()), qint64(big.size()) - 1, qint64(1000)}) {
        SCOPED_TRACE(room);
        // Declared before the client and the result, so it outlives both; a result that is only a
        // view of this memory would dangle otherwise.
        QByteArray buffer(room, '#');
        HttpClient client;
        client.setBodyBuffer(buffer.data(), buffer.size());
        qint64 last = 0;
        client.setReceiveHandler([&](qint64, qint64 received) {
            last = received;
            return true;
        });
        const HttpResult r = client.get(srv.url("/big"));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.body, QByteArray::fromStdString(big));
        EXPECT_EQ(last, qint64(big.size()));
        const bool fits = room >= qint64(big.size());
        // Equal addresses prove that nothing was copied when the body fits; when it does not, the
        // result must point elsewhere, although its content is the same.
        EXPECT_EQ(r.body.constData() == buffer.constData(), fits);
        if (fits) EXPECT_EQ(buffer.left(qsizetype(big.size())), QByteArray::fromStdString(big));
    }
}

TEST(HttpClient, RangedRequestsSendARangeHeader)
{
    LoopbackServer srv;
    Seen seen;
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    // Always offers the whole alphabet; httplib cuts it down to the requested range for the GET
    // cases.
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        seen.record(req);
        res.set_content(alphabet, "text/plain");
    };
    srv.http.Get("/r", handler);
    srv.http.Post("/r", handler);
    ASSERT_TRUE(srv.start());

    // Both ends of a range count, and a last of -1 leaves it open. {3, 5} yields the 3 letters
    // "def"; for {20, -1} last becomes 25, which yields the 6 letters "uvwxyz".
    struct Case { bool post; HttpRange range; const char* header; };
    const Case cases[] = {
        {false, {3, 5}, "bytes=3-5"},
        {false, {20, -1}, "bytes=20-"},
        {true, {0, 9}, "bytes=0-9"},
    };
    HttpClient client; // one client, several requests in a row
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const HttpResult r = c.post ? client.post(srv.url("/r"), "{}", c.range) : client.get(srv.url("/r"), c.range);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(seen.header("Range"), c.header);
        EXPECT_EQ(seen.method, c.post ? "POST" : "GET");
        // For a POST only the header that went out is checked, not how the server answers it.
        if (!c.post) {
            const qint64 last = c.range.last < 0 ? qint64(alphabet.size()) - 1 : c.range.last;
            EXPECT_EQ(r.status, 206);
            EXPECT_EQ(r.body.toStdString(), alphabet.substr(c.range.first, last - c.range.first + 1));
        }
    }
    // The range belongs to its request only.
    ASSERT_TRUE(client.get(srv.url("/r")).ok);
    EXPECT_EQ(seen.header("Range"), "<absent>");
}

TEST(HttpClient, ClientsWorkOnWorkerThreadsAtOnce)
{
    LoopbackServer srv;
    srv.http.Post("/echo/", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body, "text/plain");
    });
    ASSERT_TRUE(srv.start());
    QByteArray got[4];
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // appends to its own element of got, so no lock is needed, and the array is read only
        // after the joins. Thread 2 ends with "22222"; a reply that went to the wrong client would
        // put another digit in.
        workers.emplace_back([&, i] {
            HttpClient client; // made, used and freed on the worker
            for (int k = 0; k < 5; ++k)
                got[i] += client.post(srv.url("/echo/"), QByteArray::number(i)).body;
        });
    }
    for (auto& t : workers)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], QByteArray::number(i).repeated(5));
}

TEST(HttpClient, AClientThatHasGoneHandsItsConnectionOnButNotItsOwnCookies)
{
    LoopbackServer srv;
    srv.http.Post("/port/", [](const httplib::Request& req, httplib::Response& res) {
        // The remote port is the client's end of the connection. Two requests that report the same
        // port therefore came in on the same connection.
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    srv.http.Post("/own/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "own=1; Path=/");
        res.set_content("{}", "application/json");
    });
    srv.http.Post("/echo/", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    ASSERT_TRUE(srv.start());
    // One client after the other, as the workers of a window make them: one connection.
    QByteArray first, second;
    {
        HttpClient c;
        first = c.post(srv.url("/port/"), "{}").body;
    }
    {
        HttpClient c;
        second = c.post(srv.url("/port/"), "{}").body;
    }
    // Without this check two failed requests would compare equal as empty bodies.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second);

    // A client's own cookies go with it, whatever client comes next.
    {
        HttpClient own;
        own.setCookies(HttpClient::Cookies::Private);
        ASSERT_TRUE(own.post(srv.url("/own/"), "{}").ok);
        // The private store works within its client: the cookie from the first reply goes out with
        // the second request.
        EXPECT_EQ(own.post(srv.url("/echo/"), "{}").body, "own=1");
    }
    // Tries each mode for the next client. Shared shows that the private cookie was not written to
    // the process's store, Private that a new private store starts empty.
    for (HttpClient::Cookies mode : {HttpClient::Cookies::Private, HttpClient::Cookies::None, HttpClient::Cookies::Shared}) {
        HttpClient next;
        next.setCookies(mode);
        EXPECT_EQ(next.post(srv.url("/echo/"), "{}").body, "") << int(mode);
    }
}

namespace {

// Counts the requests of each path and answers each at once.
struct CountingServer {
    LoopbackServer srv;
    std::mutex m;
    std::map<std::string, int> seen;
    CountingServer()
    {
        // One pattern serves every path of a single word: "/write/" is counted under "write". The
        // lock covers only the count and is released before the reply is filled in.
        srv.http.Post(R"(/(\w+)/)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard l(m);
                ++seen[req.matches[1]];
            }
            res.set_content(R"({"result":[{"msg":""}]})", "application/json");
        });
    }
    int count(const std::string& path)
    {
        std::lock_guard l(m);
        // A path that was not asked for yet yields 0, as operator[] creates the missing entry.
        return seen[path];
    }
};

} // namespace

// A request that must not go twice never rides on a kept-alive connection, where
// libcurl would send it again when the connection turns out dead after it went;
// a read still does, and gets its answer on that one retry.
TEST(HttpClient, AWriteIsSentOnceAReadIsSentAgainWhenItsKeptConnectionDied)
{
    CountingServer server;
    ASSERT_TRUE(server.srv.start());
    vrntest::LoopbackProxy proxy(server.srv.port());
    ASSERT_GT(proxy.port(), 0);
    HttpClient client;
    ASSERT_TRUE(client.post(proxy.url("/read/"), "{}").ok);  // a kept connection now
    ASSERT_EQ(proxy.connections(), 1);

    // Every request is forwarded and its connection reset without a reply.
    proxy.setMode(vrntest::LoopbackProxy::Mode::Reset);
    // The client holds a kept connection at this point, yet the write must open the second one.
    // The server's count of 1 shows that the request did arrive although the client saw no reply,
    // which is why sending it again could apply it twice.
    const HttpResult w = client.post(proxy.url("/write/"), "{}", vrn::HttpResend::Never);
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.sent);
    EXPECT_EQ(w.failure, HttpResult::Failure::NoReply);
    EXPECT_EQ(server.count("write"), 1) << "sent once";
    EXPECT_EQ(proxy.connections(), 2) << "on a connection of its own";

    // Only a kept connection's later requests are reset: the read on it dies and is
    // sent again, once, on a fresh connection, which answers.
    proxy.setMode(vrntest::LoopbackProxy::Mode::Reset, 2);
    // This is the second request on the first connection, so it reaches the server and is then
    // reset. The retry is the first request on connection 3 and passes. That brings the reads to 1
    // + 1 + 1 = 3.
    const HttpResult r = client.post(proxy.url("/read/"), "{}");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, R"({"result":[{"msg":""}]})");
    EXPECT_EQ(server.count("read"), 3) << "the first read, the one that died, its retry";
    EXPECT_EQ(proxy.connections(), 3);

    // A write on a sound link takes a fresh connection too, and the next read reuses it.
    proxy.setMode(vrntest::LoopbackProxy::Mode::Pass);
    ASSERT_TRUE(client.post(proxy.url("/write/"), "{}", vrn::HttpResend::Never).ok);
    EXPECT_EQ(proxy.connections(), 4);
    ASSERT_TRUE(client.post(proxy.url("/read/"), "{}").ok);
    // Still 4: the read opened no connection, so a write's fresh one does not cost the reads their
    // reuse.
    EXPECT_EQ(proxy.connections(), 4);
    EXPECT_EQ(server.count("write"), 2);
}

// Whether any of a request went out decides whether the server may have acted on
// it: not when no connection was made, always when a reply (good or bad) came.
TEST(HttpClient, ARequestSaysWhetherItWentOut)
{
    CountingServer server;
    ASSERT_TRUE(server.srv.start());
    vrntest::LoopbackProxy proxy(server.srv.port());
    using Mode = vrntest::LoopbackProxy::Mode;
    // ok and sent are independent. A cut body fails but was sent, and an HTML page in place of the
    // expected JSON still counts as ok, since the client does not judge content.
    const struct {
        const char* name;
        Mode mode;
        bool ok;
    } cases[] = {
        {"answered", Mode::Pass, true},
        {"reset after sending", Mode::Reset, false},
        {"cut body", Mode::CutBody, false},
        {"an error page", Mode::HtmlPage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.setMode(c.mode);
        HttpClient client;
        const HttpResult r = client.post(proxy.url("/write/"), "{}", vrn::HttpResend::Never);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_TRUE(r.sent);
    }
    HttpClient client;
    const HttpResult refused = client.post(QStringLiteral("http://127.0.0.1:%1/write/").arg(vrntest::refusedPort()), "{}",
                                           vrn::HttpResend::Never);
    EXPECT_EQ(refused.failure, HttpResult::Failure::Connect);
    // The one case in which a write may be repeated without risk of doing it twice, as the server
    // has seen nothing of it.
    EXPECT_FALSE(refused.sent);
}

// The process's response time-out is where clients start from; one client's own stays its own.
TEST(HttpClient, TheDefaultResponseTimeoutIsAProcessSetting)
{
    EXPECT_EQ(HttpClient::defaultResponseTimeout(), 30000);
    HttpClient before;
    // The default is read when a client is constructed: before keeps 30000 and after starts with
    // 250. It is put back ahead of the checks, which also shows that after holds on to its own
    // value, and leaves later tests the usual default.
    HttpClient::setDefaultResponseTimeout(250);
    HttpClient after;
    HttpClient::setDefaultResponseTimeout(30000);
    EXPECT_EQ(before.responseTimeout(), 30000);
    EXPECT_EQ(after.responseTimeout(), 250);
    EXPECT_EQ(HttpClient().responseTimeout(), 30000);
}

// Last in this file: it leaves a cookie in the process's shared store.
TEST(HttpClient, ASessionCookieGoesWithEveryClientThatSharesTheStore)
{
    LoopbackServer srv;
    srv.http.Post("/VRNSrv/login/", [](const httplib::Request&, httplib::Response& res) {
        // Cookies are matched by host and path but not by port, so this one would also go to
        // another test's loopback server under /VRNSrv/. The first test expects no Cookie header
        // on such a path.
        res.set_header("Set-Cookie", "vrnsid=abc123; Path=/VRNSrv/; HttpOnly; SameSite=Strict");
        res.set_content("{}", "application/json");
    });
    srv.http.Post("/VRNSrv/echo/", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    ASSERT_TRUE(srv.start());
    {
        HttpClient login; // gone before the others ask: the cookie stays with the process
        ASSERT_TRUE(login.post(srv.url("/VRNSrv/login/"), "{}").ok);
    }
    std::vector<std::thread> workers;
    QByteArray got[3];
    // The clients are made on other threads than the one that logged in, so the store has to work
    // across threads as well as across clients.
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&, i] { got[i] = HttpClient().post(srv.url("/VRNSrv/echo/"), "{}").body; });
    for (auto& t : workers)
        t.join();
    for (const QByteArray& g : got)
        EXPECT_EQ(g, "vrnsid=abc123");

    struct Case { HttpClient::Cookies mode; QByteArray sent; };
    // The cookie is in the shared store by now, so an empty echo means that the mode keeps the
    // client away from it.
    for (const Case& c : {Case{HttpClient::Cookies::Private, ""}, Case{HttpClient::Cookies::None, ""}}) {
        HttpClient other;
        other.setCookies(c.mode);
        EXPECT_EQ(other.post(srv.url("/VRNSrv/echo/"), "{}").body, c.sent);
    }
    // A client leaving the shared store for its own no longer sends the shared cookie.
    HttpClient leaving;
    EXPECT_EQ(leaving.post(srv.url("/VRNSrv/echo/"), "{}").body, "vrnsid=abc123");
    // The change is made on a client that has just sent the cookie, so it must take effect on the
    // next request and not only on a new client.
    leaving.setCookies(HttpClient::Cookies::None);
    EXPECT_EQ(leaving.post(srv.url("/VRNSrv/echo/"), "{}").body, "");
}
