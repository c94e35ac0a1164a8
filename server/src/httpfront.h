#pragma once
// The HTTP side of the server: cpp-httplib's routing with our own connection
// loop. A request must arrive whole within a time (longer for a large body
// that keeps coming at a fair rate), so slow senders cannot hold workers; an
// idle kept-alive connection gives its worker up when others wait for one.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vrnsrv {

// The workers: a fixed set of threads taking connections in turn.
class WorkerPool : public httplib::TaskQueue {
public:
    explicit WorkerPool(int n);
    ~WorkerPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    // Connections waiting that no idle worker is about to take. A connection
    // just queued while a worker is free is no shortage (counting it closed
    // kept-alive connections whose clients had already sent their next request).
    int starved() const { return starved_.load(std::memory_order_relaxed); }

private:
    void run();
    void updateStarved();  // under mu_

    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable started_;  // the constructor waits for every worker to be idle
    bool starting_ = true;
    int idle_ = 0;  // workers waiting for a job
    std::atomic<int> starved_{0};
    bool stopping_ = false;
};

class HttpFront : public httplib::Server {
public:
    struct Limits {
        int workers = 64;
        int receiveMs = 10000;              // headers and a small body, from the first byte
        int receiveBytesPerSecond = 65536;  // each such many bytes received add a second
        int keepAliveMs = 5000;             // an idle connection waits this long for its next request
        int keepAliveRequests = 10000;      // requests on one connection
        int writeMs = 30000;                // to send a reply
        int backlog = 1024;                 // connections the kernel holds until they are taken
    };
    explicit HttpFront(const Limits& limits);
    ~HttpFront() override;

    // After binding: the library listens with a backlog of 5, and a burst of
    // clients connecting at once (counters starting, or coming back after their
    // idle connections closed) overflowed it, their requests failing.
    bool widenBacklog();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool waitForRequest(class DeadlineStream& strm);

    Limits limits_;
    std::atomic<WorkerPool*> pool_{nullptr};
};

} // namespace vrnsrv
