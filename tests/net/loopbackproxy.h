#pragma once
// A loopback proxy in front of a server on another loopback port, for one test.
// Each request is read whole and forwarded on a connection of its own (so the
// server has done its work), and its reply comes back as the mode says: the
// faults a broken network or a server in trouble shows a client.

#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrntest {

class LoopbackProxy {
public:
    enum class Mode {
        Pass,         // the reply as it came
        Reset,        // forwarded, then the client's connection is reset without a reply
        CutBody,      // the head and half the body, then the connection closes
        LongLength,   // a Content-Length above the body sent, then the connection closes
        ShortLength,  // a Content-Length below it: the client reads a cut body as whole
        BrokenGzip,   // a broken gzip stream marked as such instead of the body
        HtmlPage,     // a gateway's error page instead of the reply
        Hold,         // the reply held back until the client gives up and goes
    };

    explicit LoopbackProxy(int targetPort) : target_(targetPort)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof addr;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 64) != 0
            || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackProxy()
    {
        {
            std::lock_guard l(m_);
            stop_ = true;
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);  // wakes every blocked read
        }
        cv_.notify_all();
        ::shutdown(listen_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard l(m_);
            workers.swap(workers_);
        }
        for (std::thread& t : workers)
            t.join();
        ::close(listen_);
    }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const { return port_; }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

    // From now on the fromRequest-th request of each client connection and those
    // after it are answered by mode; the ones before pass (2: only a kept-alive
    // connection's later requests meet it). With only, just the requests whose
    // head holds it (e.g. "/AA_Delete1/") meet the mode.
    void setMode(Mode mode, int fromRequest = 1, std::string only = {})
    {
        std::lock_guard l(m_);
        mode_ = mode;
        from_ = fromRequest;
        only_ = std::move(only);
    }
    int forwarded() const { return forwarded_.load(); }   // requests the server answered
    int connections() const { return connections_.load(); }  // client connections taken

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }

    struct Message {
        std::string head;  // up to and with the blank line
        std::string body;
    };

    static std::string lower(std::string s)
    {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    }
    // The value of a header of head (empty when absent).
    static std::string header(const std::string& head, const std::string& name)
    {
        const std::string h = lower(head), key = "\r\n" + lower(name) + ":";
        const size_t at = h.find(key);
        if (at == std::string::npos)
            return {};
        const size_t from = at + key.size(), to = h.find("\r\n", from);
        std::string v = head.substr(from, to - from);
        v.erase(0, v.find_first_not_of(' '));
        return v;
    }
    // head with the header set to value (appended when absent; removed for an empty value).
    static std::string withHeader(const std::string& head, const std::string& name, const std::string& value)
    {
        const std::string h = lower(head), key = "\r\n" + lower(name) + ":";
        std::string out = head;
        if (const size_t at = h.find(key); at != std::string::npos)
            out.erase(at, h.find("\r\n", at + 2) - at);
        if (!value.empty())
            out.insert(out.size() - 2, name + ": " + value + "\r\n");
        return out;
    }

    // One message from fd; buffer keeps what came after it. A reply without a
    // Content-Length runs to the end of the connection, a request has no body
    // then. False on a closed or broken connection.
    static bool readMessage(int fd, std::string& buffer, Message& m, bool reply)
    {
        char chunk[16384];
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, size_t(n));
        }
        m.head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        const std::string length = header(m.head, "Content-Length");
        if (length.empty() && !reply) {
            m.body.clear();
            return true;
        }
        if (length.empty()) {
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                buffer.append(chunk, size_t(n));
            m.body.swap(buffer);
            buffer.clear();
            return true;
        }
        const size_t want = std::stoul(length);
        while (buffer.size() < want) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, size_t(n));
        }
        m.body = buffer.substr(0, want);
        buffer.erase(0, want);
        return true;
    }
    static bool sendAll(int fd, const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // Asks the server on a connection of its own, so an idle one it closed meanwhile never matters.
    bool forward(const Message& request, Message& reply)
    {
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        if (!track(up))
            return false;
        int yes = 1;
        ::setsockopt(up, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        const sockaddr_in addr = loopback(target_);
        std::string buffer;
        const bool ok = ::connect(up, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0
                        && sendAll(up, withHeader(request.head, "Connection", "close") + request.body)
                        && readMessage(up, buffer, reply, true);
        untrack(up);
        ::close(up);
        if (ok)
            ++forwarded_;
        return ok;
    }

    bool track(int fd)
    {
        std::lock_guard l(m_);
        if (stop_ || fd < 0)
            return false;
        open_.insert(fd);
        return true;
    }
    void untrack(int fd)
    {
        std::lock_guard l(m_);
        open_.erase(fd);
    }

    void acceptLoop()
    {
        for (;;) {
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0)
                return;
            std::lock_guard l(m_);
            if (stop_) {
                ::close(c);
                return;
            }
            open_.insert(c);
            ++connections_;
            workers_.emplace_back([this, c] { serve(c); });
        }
    }

    // Until the client goes (or the proxy stops): holds a reply back.
    void waitForClientToGo(int c)
    {
        for (;;) {
            {
                std::unique_lock l(m_);
                if (cv_.wait_for(l, std::chrono::milliseconds(20), [this] { return stop_; }))
                    return;
            }
            pollfd p{c, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 0) > 0) {
                char b;
                if (::recv(c, &b, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                    return;
            }
        }
    }

    void serve(int c)
    {
        int yes = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::string buffer;
        for (int n = 1;; ++n) {
            Message request, reply;
            if (!readMessage(c, buffer, request, false) || !forward(request, reply))
                break;
            // The server closes its side because it was asked to; the client's connection stays.
            reply.head = withHeader(reply.head, "Connection", "");
            Mode mode;
            {
                std::lock_guard l(m_);
                const bool chosen = only_.empty() || request.head.find(only_) != std::string::npos;
                mode = n >= from_ && chosen ? mode_ : Mode::Pass;
            }
            if (mode == Mode::Pass) {
                if (!sendAll(c, reply.head + reply.body))
                    break;
                continue;
            }
            answerBadly(c, mode, reply);
            break;
        }
        untrack(c);
        ::close(c);
    }

    void answerBadly(int c, Mode mode, const Message& reply)
    {
        const std::string& body = reply.body;
        switch (mode) {
        case Mode::Reset: {
            linger hard{1, 0};  // the close sends a reset, not a goodbye
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            return;
        }
        case Mode::CutBody:
            sendAll(c, reply.head + body.substr(0, body.size() / 2));
            return;
        case Mode::LongLength:
            sendAll(c, withHeader(reply.head, "Content-Length", std::to_string(body.size() + 100)) + body);
            return;
        case Mode::ShortLength:
            sendAll(c, withHeader(reply.head, "Content-Length", std::to_string(body.size() / 2)) + body);
            return;
        case Mode::BrokenGzip: {
            const std::string gz = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "\xff\xfe broken";
            std::string head = withHeader(reply.head, "Content-Length", std::to_string(gz.size()));
            sendAll(c, withHeader(head, "Content-Encoding", "gzip") + gz);
            return;
        }
        case Mode::HtmlPage: {
            const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>"
                                     "<h1>502 Bad Gateway</h1><p>The upstream server did not answer in time.</p>"
                                     "</body></html>";
            sendAll(c, "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: "
                           + std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
            return;
        }
        case Mode::Hold:
            waitForClientToGo(c);
            return;
        case Mode::Pass:
            return;
        }
    }

    const int target_;
    int listen_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    Mode mode_ = Mode::Pass;
    int from_ = 1;
    std::string only_;
    std::set<int> open_;
    std::vector<std::thread> workers_;
    std::atomic<int> forwarded_{0};
    std::atomic<int> connections_{0};
};

// Each way the proxy loses a reply after the request went out, with the reason
// the client gives the operator for it.
struct LostReply {
    const char* name;
    LoopbackProxy::Mode mode;
    const char* reason;
};
inline const std::vector<LostReply>& lostReplies()
{
    using Mode = LoopbackProxy::Mode;
    static const std::vector<LostReply> all{
        {"reset after forwarding", Mode::Reset, "服务器没有应答"},
        {"cut body", Mode::CutBody, "服务器的应答不完整"},
        {"too long a length", Mode::LongLength, "服务器的应答不完整"},
        {"too short a length", Mode::ShortLength, "服务器的应答无法读取"},
        {"broken gzip", Mode::BrokenGzip, "服务器的应答无法读取"},
        {"an HTML page", Mode::HtmlPage, "服务器的应答无法读取"},
        {"no reply in time", Mode::Hold, "服务器应答超时"},
    };
    return all;
}

} // namespace vrntest
