#include "httpfront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vrnsrv {

namespace {

using Clock = std::chrono::steady_clock;

int waitFor(socket_t sock, short events, int ms)
{
    pollfd p{sock, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ms < 0 ? 0 : ms);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

void address(const sockaddr_storage& a, std::string& ip, int& port)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
        port = ntohs(v6->sin6_port);
    }
    ip = buf;
}

} // namespace

// ---- WorkerPool ----

WorkerPool::WorkerPool(int n)
{
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
    // Until a worker waits, a first connection would count as a shortage.
    std::unique_lock l(mu_);
    started_.wait(l, [&] { return idle_ == n; });
    starting_ = false;
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> fn)
{
    {
        std::lock_guard l(mu_);
        jobs_.push_back(std::move(fn));
        updateStarved();
    }
    cv_.notify_one();
}

void WorkerPool::shutdown()
{
    {
        std::lock_guard l(mu_);
        if (stopping_) return;
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
}

void WorkerPool::updateStarved() { starved_.store(std::max(0, int(jobs_.size()) - idle_), std::memory_order_relaxed); }

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock l(mu_);
            ++idle_;
            updateStarved();
            if (starting_) started_.notify_one();
            cv_.wait(l, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;  // stopping, nothing left
            fn = std::move(jobs_.front());
            jobs_.pop_front();
            updateStarved();
        }
        fn();
    }
}

// A socket whose reads of one request share one deadline.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, const HttpFront::Limits& l) : sock_(sock), limits_(l) {}

    // A new request starts: its clock and byte count start again.
    void beginRequest()
    {
        start_ = Clock::now();
        received_ = 0;
    }
    bool buffered() const { return pos_ < len_; }

    bool is_readable() const override { return buffered() || waitFor(sock_, POLLIN, remainingMs()) > 0; }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, limits_.writeMs) > 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!buffered()) {
            const int ms = remainingMs();
            if (ms <= 0 || waitFor(sock_, POLLIN, ms) <= 0) return -1;
            ssize_t n;
            do {
                n = ::recv(sock_, buf_, sizeof buf_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            pos_ = 0;
            len_ = size_t(n);
            received_ += n;
        }
        const size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (waitFor(sock_, POLLOUT, limits_.writeMs) <= 0) return -1;
        ssize_t n;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address(a, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address(a, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    // What is left of the time to receive this request: a base time, and more
    // for every block of bytes that has come.
    int remainingMs() const
    {
        const long long allowed = limits_.receiveMs
                             + (limits_.receiveBytesPerSecond > 0 ? received_ * 1000 / limits_.receiveBytesPerSecond : 0);
        const long long spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        return int(std::clamp<long long>(allowed - spent, 0, 1 << 30));
    }

    socket_t sock_;
    HttpFront::Limits limits_;
    Clock::time_point start_ = Clock::now();
    long long received_ = 0;
    char buf_[16384];
    size_t pos_ = 0;
    size_t len_ = 0;
};

HttpFront::HttpFront(const Limits& limits) : limits_(limits)
{
    new_task_queue = [this] {
        auto* p = new WorkerPool(limits_.workers);
        pool_ = p;
        return p;
    };
}

HttpFront::~HttpFront() = default;

bool HttpFront::widenBacklog()
{
    // listen() again on a listening socket sets its backlog (the kernel caps it at somaxconn).
    return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, limits_.backlog) == 0;
}

// The next request's first byte, within the keep-alive time; an idle
// connection closes early when others wait for a worker or the server stops.
bool HttpFront::waitForRequest(DeadlineStream& strm)
{
    if (strm.buffered()) return true;
    const auto until = Clock::now() + std::chrono::milliseconds(limits_.keepAliveMs);
    bool first = true;
    while (svr_sock_ != INVALID_SOCKET) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        const int rc = waitFor(strm.socket(), POLLIN, int(std::min<long long>(left, first ? 5 : 50)));
        if (rc > 0) return true;
        if (rc < 0) return false;
        first = false;
        WorkerPool* p = pool_;
        if (p && p->starved() > 0) return false;
    }
    return false;
}

bool HttpFront::process_and_close_socket(socket_t sock)
{
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    DeadlineStream strm(sock, limits_);
    bool ok = true;
    for (int left = limits_.keepAliveRequests; left > 0; --left) {
        // The first request of a new connection gets the whole receive time.
        if (left != limits_.keepAliveRequests && !waitForRequest(strm)) break;
        strm.beginRequest();
        bool closed = false;
        ok = process_request(strm, left == 1 || svr_sock_ == INVALID_SOCKET, closed, nullptr);
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace vrnsrv
