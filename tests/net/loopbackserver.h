#pragma once
// A cpp-httplib server on a free loopback port, run on its own thread for one test.

#include <httplib.h>

#include <QString>

#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrntest {

class LoopbackServer {
public:
    httplib::Server http;

    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds and listens; requests queue in the backlog until the thread accepts them.
    bool start()
    {
        // Small replies go out at once instead of waiting for the peer's delayed ACK.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        });
        // stop() waits for every kept-alive connection to time out: one second, not five, a test.
        http.set_keep_alive_timeout(1);
        port_ = http.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return false;
        thread_ = std::thread([this] { http.listen_after_bind(); });
        // stop() only reaches a server that is running, so wait until it is.
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void stop()
    {
        if (thread_.joinable()) {
            http.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }

private:
    int port_ = 0;
    std::thread thread_;
};

// A loopback port that takes each connection, reads the request and closes the
// connection without a word: the client gets an empty reply.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0)
                    return;
                readRequest(c);
                ::close(c);
            }
        });
    }
    ~SilentServer()
    {
        ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    // The whole request, so that closing sends no reset before the client has written it.
    static void readRequest(int c)
    {
        std::string got;
        char buf[4096];
        size_t want = std::string::npos;
        while (got.size() < want) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            got.append(buf, size_t(n));
            const size_t head = got.find("\r\n\r\n");
            if (want == std::string::npos && head != std::string::npos) {
                const size_t at = got.find("Content-Length:");
                want = head + 4 + (at != std::string::npos && at < head ? std::stoul(got.substr(at + 15)) : 0);
            }
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A loopback port nobody listens on: bound once, then released.
inline int refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // Kept bound, never listening, for the life of the test process: connections
    // are refused and no parallel test can take the port over.
    return port;
}

} // namespace vrntest
