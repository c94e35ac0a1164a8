#pragma once
// The HTTP side of the server: cpp-httplib's routing with our own connection
// loop. A request must arrive whole within a time (longer for a large body
// that keeps coming at a fair rate), so slow senders cannot hold workers; an
// idle kept-alive connection gives its worker up when others wait for one.

#include <httplib.h>

#include <atomic>

namespace vrnsrv {

class HttpFront : public httplib::Server {
public:
    struct Limits {
        int workers = 64;
        int receiveMs = 10000;              // headers and a small body, from the first byte
        int receiveBytesPerSecond = 65536;  // each such many bytes received add a second
        int keepAliveMs = 5000;             // an idle connection waits this long for its next request
        int keepAliveRequests = 10000;      // requests on one connection
        int writeMs = 30000;                // to send a reply
    };
    explicit HttpFront(const Limits& limits);
    ~HttpFront() override;

    class Pool;

private:
    bool process_and_close_socket(socket_t sock) override;
    bool waitForRequest(class DeadlineStream& strm);

    Limits limits_;
    std::atomic<Pool*> pool_{nullptr};
};

} // namespace vrnsrv
