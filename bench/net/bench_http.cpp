// The cost of sending a write once: a small POST on loopback that may ride on a
// kept-alive connection (a read) against one that takes a connection of its own
// (a write, HttpResend::Never), with a server that keeps connections alive.
#include "platform/net/httpclient.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QString>

#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

struct Server {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    Server()
    {
        http.Post("/VRNSrv/10.2/TServerMethods1/AA_Update1/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"result":[{"msg":""}]})", "application/json");
        });
        // As the stand-in does: small replies go out at once, not after the peer's delayed ACK.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        });
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::yield();
    }
    ~Server()
    {
        http.stop();
        thread.join();
    }
};

void post(benchmark::State& state, vrn::HttpResend resend)
{
    static Server server;
    const QString url = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/AA_Update1/").arg(server.port);
    const QByteArray body = R"({"loginflag":"0","accountid":1,"opid":1,"tbname":"aa_goods","fldcontent":"printcnt=2",)"
                            R"("checkid":"goodsid=1","checkfld":"goodsid<0","condition":"goodsid=1"})";
    vrn::HttpClient client;
    for (auto _ : state) {
        const vrn::HttpResult r = client.post(url, body, resend);
        if (!r.ok)
            state.SkipWithError("request failed");
    }
}

void BM_PostKeptConnection(benchmark::State& state) { post(state, vrn::HttpResend::Allowed); }
void BM_PostOwnConnection(benchmark::State& state) { post(state, vrn::HttpResend::Never); }
BENCHMARK(BM_PostKeptConnection)->UseRealTime();
BENCHMARK(BM_PostOwnConnection)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
