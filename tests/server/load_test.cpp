// The server under many clients: the worker pool and kept-alive connections.
#include "httpfront.h"
#include "vrnsrv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using nlohmann::json;

namespace {

using namespace std::chrono_literals;

void waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(done());
}

TEST(WorkerPool, AQueuedConnectionIsAShortageOnlyWhenNoWorkerIsFree)
{
    vrnsrv::WorkerPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> running{0}, finished{0};
    auto job = [&] {
        ++running;
        while (!release) std::this_thread::sleep_for(1ms);
        ++finished;
    };
    pool.enqueue(job);
    waitUntil([&] { return running == 1; });
    // One worker is still free: the next connection is taken at once, nobody starves.
    pool.enqueue(job);
    EXPECT_EQ(pool.starved(), 0);
    waitUntil([&] { return running == 2; });
    EXPECT_EQ(pool.starved(), 0);
    // Both busy: a third waits with no worker to take it.
    pool.enqueue(job);
    EXPECT_EQ(pool.starved(), 1);
    release = true;
    waitUntil([&] { return finished == 3; });
    waitUntil([&] { return pool.starved() == 0; });
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One handshake on a raw kept-alive connection; false when the server closed it.
bool handshake(int fd)
{
    const std::string body = R"({"loginflag":"0","cltpwd":""})";
    const std::string req = "POST /VRNSrv/10.2/TServerMethods1/AA_LinkSrv/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
    std::string got;
    char buf[4096];
    while (got.find("\"linkstatus\"") == std::string::npos || got.find("}]}") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
    }
    return true;
}

TEST(KeptAliveConnections, StayOpenWhileWorkersAreFree)
{
    QTemporaryDir dir;
    vrnsrv::Options o;
    o.dataDir = dir.path();
    o.port = 0;
    o.fastHash = true;
    o.workers = 6;
    vrnsrv::Server server(o);
    ASSERT_TRUE(server.start());
    // Two counters keep their connections; they sit idle while others come and go.
    int idle[2];
    for (int& fd : idle) {
        fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(handshake(fd));
    }
    for (int i = 0; i < 40; ++i) {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Post("/VRNSrv/10.2/TServerMethods1/AA_LinkSrv/", R"({"loginflag":"0","cltpwd":""})", "application/json");
        ASSERT_TRUE(res);
        std::this_thread::sleep_for(2ms);
    }
    // Their next requests are answered on the same connections.
    for (int fd : idle) {
        EXPECT_TRUE(handshake(fd));
        ::close(fd);
    }
}

} // namespace
