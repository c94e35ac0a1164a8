#include "layoutahead.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace report {

namespace {

// One thread kept for layouts: its font caches stay warm from job to job.
QThreadPool& layoutThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace

PageStream layOutAhead(PageStream stream, int depth)
{
    PageStream out;
    out.info = stream.info;
    out.run = [inner = std::move(stream.run), depth = std::max(1, depth)](const PageSink& sink) -> int {
        if (!inner)
            return 0;
        std::mutex m;
        std::condition_variable notEmpty, notFull, finished;
        std::deque<PreparedPage> queue;
        // Drawn pages go back to be freed where they were made: memory is
        // freed by the thread that took it, without contending for its arena.
        std::vector<PreparedPage> drawn;
        bool done = false, stop = false;
        // Each side sleeps only when it must and is woken only when it sleeps:
        // the layout refills the queue in bursts, not a page for every page drawn.
        bool layoutWaits = false, sinkWaits = false;
        const size_t full = size_t(depth), refill = size_t((depth - 1) / 2);
        int result = 0;
        std::exception_ptr error;
        layoutThread().start([&] {
            try {
                std::vector<PreparedPage> toFree;
                result = inner([&](const PreparedPage& p) {
                    PreparedPage copy = p;   // copied outside the lock
                    toFree.clear();
                    std::unique_lock l(m);
                    if (drawn.size() >= refill + 1)
                        toFree.swap(drawn);
                    if (queue.size() >= full && !stop) {
                        layoutWaits = true;
                        notFull.wait(l, [&] { return stop || queue.size() <= refill; });
                        layoutWaits = false;
                    }
                    if (stop)
                        return false;
                    queue.push_back(std::move(copy));
                    if (sinkWaits)
                        notEmpty.notify_one();
                    return true;
                });
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard l(m);
            done = true;
            notEmpty.notify_one();
            finished.notify_one();
        });
        bool stoppedHere = false;
        std::exception_ptr sinkError;
        for (;;) {
            std::unique_lock l(m);
            if (queue.empty() && !done) {
                sinkWaits = true;
                notEmpty.wait(l, [&] { return !queue.empty() || done; });
                sinkWaits = false;
            }
            if (queue.empty())
                break;
            PreparedPage page = std::move(queue.front());
            queue.pop_front();
            if (layoutWaits && queue.size() <= refill)
                notFull.notify_one();
            l.unlock();
            bool more = false;
            try {
                more = sink(page);
            } catch (...) {
                sinkError = std::current_exception();
            }
            l.lock();
            drawn.push_back(std::move(page));
            l.unlock();
            if (!more) {
                l.lock();
                stop = true;
                notFull.notify_one();
                stoppedHere = true;
                break;
            }
        }
        {
            // The layout thread uses what lives here until it is done.
            std::unique_lock l(m);
            finished.wait(l, [&] { return done; });
        }
        if (sinkError)
            std::rethrow_exception(sinkError);
        if (error)
            std::rethrow_exception(error);
        return stoppedHere ? -1 : result;
    };
    return out;
}

} // namespace report
