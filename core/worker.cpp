#include "worker.h"
#include "waitloading.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace {
std::atomic<int> g_workers{0};

// Threads for workers, kept a while after their body ends. A busy machine runs
// a new thread only after everything already waiting for a processor (several
// milliseconds under load, for every lookup and every print job), while a kept
// thread woken for the next body runs at once. Every body still has a thread
// of its own: a new one starts whenever no kept thread is free, so no body
// ever waits for another to end.
class TMyWorkerThreads {
public:
    static TMyWorkerThreads& instance()
    {
        static auto* threads = new TMyWorkerThreads;  // never destroyed: kept threads wait on it until the process ends
        return *threads;
    }
    void run(std::function<void()> body)
    {
        {
            std::lock_guard l(m_lock);
            if (m_idle > int(m_bodies.size())) {
                m_bodies.push_back(std::move(body));
                m_wake.notify_one();
                return;
            }
        }
        std::thread([this, body = std::move(body)]() mutable {
            body();
            body = nullptr;
            keep();
        }).detach();
    }

private:
    // Waits for further bodies; ends when none came for a while or enough threads wait already.
    void keep()
    {
        std::unique_lock l(m_lock);
        while (m_idle < kMaxIdle) {
            ++m_idle;
            const bool got = m_wake.wait_for(l, kIdleFor, [this] { return !m_bodies.empty(); });
            --m_idle;
            if (!got)
                return;
            std::function<void()> body = std::move(m_bodies.front());
            m_bodies.pop_front();
            l.unlock();
            body();
            body = nullptr;
            l.lock();
        }
    }
    static constexpr int kMaxIdle = 8;
    static constexpr std::chrono::seconds kIdleFor{30};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_bodies;
    int m_idle = 0;
};
}

// Each worker is a thread of its own, and glibc gives such threads malloc arenas
// of their own whose pages the process has not touched yet or gave back: a
// worker's reply and decoded table then fault in every page again, and a load
// costs up to three times its request. With one arena a worker reuses what the
// last one freed, and the client keeps half the resident memory. Its threads
// rarely allocate at the same moment, so the shared lock costs nothing.
void MyUseOneMemoryArena()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

bool MyIsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void MySyncCall(const std::function<void()>& fn)
{
    if (MyIsGuiThread()) {
        fn();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw std::runtime_error("no application object");
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

int MyActiveWorkers() { return g_workers.load(); }

bool MyWaitWorkers(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (g_workers.load() > 0 && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return g_workers.load() == 0;
}

void TMyAnonymousProcedure::Start(std::shared_ptr<TMyAnonymousProcedure> self)
{
    ++g_workers;
    TMyWorkerThreads::instance().run([self = std::move(self)]() mutable {
        try {
            self->Invoke();
        } catch (...) {
            // an escaped failure ends the body silently
        }
        self.reset();
        --g_workers;
    });
}

std::shared_ptr<TMyAnonymousProcedure> MakeAnonProc(TMyAnonymousProcedure::Callback callback, QObject* owner)
{
    return std::make_shared<TMyAnonymousProcedure>(std::move(callback), owner);
}

void MyStartThread(TMyAnonymousProcedure::Callback callback, QObject* owner)
{
    auto p = MakeAnonProc(std::move(callback), owner);
    p->Start(p);
}

void MySynchronize(TMyProcHolder& holder)
{
    if (!holder)
        return;
    TMyProcHolder p = holder;
    try {
        MySyncCall([&] { p->Invoke(); });
    } catch (...) {
        holder.reset();
        throw;
    }
    holder.reset();
}

bool TMyRoad::syncWidget(const std::function<void(QWidget*)>& step)
{
    bool ran = false;
    QPointer<QWidget> w = m_window;  // copied here; read only on the GUI thread
    MySyncCall([&] {
        if (!w)
            return;
        ran = true;
        step(w.data());
    });
    return ran;
}

struct TMyRoadEnd {
    std::shared_ptr<const TMyRoadOptions> options;
    bool hidden = false;  // the last step ran the hide step
    // Disabling the window takes the focus from its control; the hide step gives it back.
    QPointer<QWidget> focus;
};

namespace {
void showStep(QWidget* w, TMyRoadEnd& end)
{
    const TMyRoadOptions& o = *end.options;
    QWidget* f = w->focusWidget();
    if (f && (f == w || w->isAncestorOf(f)))
        end.focus = f;
    TFrm_WaitLoading1* overlay;
    if (o.ownOverlay) {
        if (DialogWaitForm)
            delete DialogWaitForm.data();
        DialogWaitForm = new TFrm_WaitLoading1(w);
        DialogWaitForm->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        overlay = DialogWaitForm;
    } else {
        overlay = MyGlobalWait();
    }
    MyWaitStart(overlay);
    overlay->showWithText(o.waitText, w);
    if (o.disableWindow)
        w->setEnabled(false);
    if (o.onShow)
        o.onShow(w);
}

// The first control that Tab would reach in w: what Qt itself focuses when a
// window is activated with nothing focused yet (the window was disabled then).
QWidget* firstTabControl(QWidget* w)
{
    for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain())
        if (w->isAncestorOf(c) && c->window() == w->window() && (c->focusPolicy() & Qt::TabFocus) && c->isEnabled()
            && c->isVisible() && !c->focusProxy())
            return c;
    return nullptr;
}

// Overlay away, window enabled and focused: what the hide step does before onHide.
void releaseStep(QWidget* w, const TMyRoadEnd& end)
{
    const TMyRoadOptions& o = *end.options;
    if (o.ownOverlay) {
        if (DialogWaitForm) {
            MyWaitStop(DialogWaitForm);
            DialogWaitForm->hide();
            delete DialogWaitForm.data();
        }
    } else if (Frm_WaitLoading1) {
        MyWaitStop(Frm_WaitLoading1);
        Frm_WaitLoading1->hide();
    }
    if (!w)
        return;
    if (o.disableWindow)
        w->setEnabled(true);
    if (o.focusOnHide) {
        w->activateWindow();
        QWidget* f = end.focus.data();
        if (f && f->isEnabled() && f->isVisible() && (f == w || w->isAncestorOf(f)))
            f->setFocus(Qt::OtherFocusReason);
        else if (QWidget* first = firstTabControl(w))
            first->setFocus(Qt::TabFocusReason);
        else
            w->setFocus();
    }
}

void hideStep(QWidget* w, const TMyRoadEnd& end)
{
    releaseStep(w, end);
    if (w && end.options->onHide)
        end.options->onHide(w);
}
}

bool TMyRoad::lastWidgetStep(const std::function<void(QWidget*)>& step)
{
    if (!m_end)
        return syncWidget(step);
    bool ran = false;
    QPointer<QWidget> w = m_window;
    const std::shared_ptr<TMyRoadEnd> end = m_end;
    MySyncCall([&] {
        if (!w)
            return;
        ran = true;
        end->hidden = true;
        releaseStep(w.data(), *end);
        step(w.data());
        if (w && end->options->onHide)
            end->options->onHide(w.data());
    });
    return ran;
}

void MyRunRoad(QWidget* window, TMyRoadOptions options, std::function<void(TMyRoad&)> body)
{
    auto opts = std::make_shared<const TMyRoadOptions>(std::move(options));
    QPointer<QWidget> guarded(window);  // made here, on the GUI thread, while the window surely lives
    MyStartThread(
        [opts, guarded, body = std::move(body)](const QPointer<QObject>&) {
            TMyRoad road{guarded};
            road.m_end = std::make_shared<TMyRoadEnd>();
            road.m_end->options = opts;
            QString failure;
            bool failed = false;
            try {
                road.syncWidget([&](QWidget* w) { showStep(w, *road.m_end); });
                body(road);
            } catch (const std::exception& e) {
                failed = true;
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failed = true;
            }
            const bool hidden = road.m_end->hidden;
            if (hidden && !failed && !opts->afterHide)
                return;  // the last step did it all
            try {
                // Hide even when the window is gone: the shared overlay must not stay up.
                QPointer<QWidget> w = road.window();
                MySyncCall([&] {
                    if (!hidden)
                        hideStep(w.data(), *road.m_end);
                    if (failed && w && opts->onFailure)
                        opts->onFailure(w.data(), failure);
                    if (opts->afterHide)
                        opts->afterHide(w.data());
                });
            } catch (...) {
            }
        },
        window);
}
