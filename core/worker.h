#pragma once
// Worker threads and the hand-off of their results to the GUI thread.
//
// A command's handler checks input and right on the GUI thread, then starts
// one short-lived worker (MyRunWorker). The worker never touches a widget: it
// hands each step to the GUI thread with a blocking call, and a step whose
// window has gone meanwhile is skipped. The closure classes keep the names
// the windows use; holders are shared pointers.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <tuple>

// Runs fn on the GUI thread and waits for it (directly when already there).
// An exception thrown by fn is thrown again in the caller.
void MySyncCall(const std::function<void()>& fn);
bool MyIsGuiThread();

// Call first in main(), before any thread runs: every thread allocates from one
// malloc arena (see worker.cpp).
void MyUseOneMemoryArena();

// Workers that are still running (for shutdown and tests).
int MyActiveWorkers();
// Processes events until no worker runs or timeoutMs passed; true when none runs.
bool MyWaitWorkers(int timeoutMs);

// ---- closures -------------------------------------------------------------------
class TMyClosure {
public:
    virtual ~TMyClosure() = default;
    virtual void Invoke() = 0;
};
using TMyProcHolder = std::shared_ptr<TMyClosure>;

// Body of a worker thread: callback(owner). The owner is guarded from the
// moment the closure is made (on the GUI thread); a body whose owner is gone
// before the thread starts does not run.
class TMyAnonymousProcedure : public TMyClosure {
public:
    using Callback = std::function<void(const QPointer<QObject>& owner)>;
    TMyAnonymousProcedure(Callback callback, QObject* owner) : FCallback(std::move(callback)), FOwner(owner) {}
    void Invoke() override
    {
        if (FOwner)
            FCallback(FOwner);
    }
    // Runs Invoke on a thread of its own (one kept from an earlier body when
    // one is free, else a new one) and then frees the closure.
    void Start(std::shared_ptr<TMyAnonymousProcedure> self);

private:
    Callback FCallback;
    QPointer<QObject> FOwner;
};
std::shared_ptr<TMyAnonymousProcedure> MakeAnonProc(TMyAnonymousProcedure::Callback callback, QObject* owner);
// Makes the closure and starts its thread at once.
void MyStartThread(TMyAnonymousProcedure::Callback callback, QObject* owner);

// callback(owner, values...) on the GUI thread; nothing when the owner is gone.
template <class Owner, class... Ts>
class TMySyncProcedureT : public TMyClosure {
public:
    using Callback = std::function<void(Owner*, Ts...)>;
    TMySyncProcedureT(Callback callback, QPointer<Owner> owner, Ts... values)
        : FValues(std::move(values)...), FCallback(std::move(callback)), FOwner(std::move(owner))
    {
    }
    void Invoke() override
    {
        Owner* o = FOwner.data();
        if (!o)
            return;
        std::apply([&](auto&... v) { FCallback(o, v...); }, FValues);
    }

private:
    std::tuple<Ts...> FValues;
    Callback FCallback;
    QPointer<Owner> FOwner;
};

using TMySyncProcedure = TMySyncProcedureT<QObject>;
template <class T1, class Owner = QObject>
using TMySyncProcedure1 = TMySyncProcedureT<Owner, T1>;
template <class T1, class T2, class Owner = QObject>
using TMySyncProcedure2 = TMySyncProcedureT<Owner, T1, T2>;
template <class T1, class T2, class T3, class Owner = QObject>
using TMySyncProcedure3 = TMySyncProcedureT<Owner, T1, T2, T3>;
template <class T1, class T2, class T3, class T4, class Owner = QObject>
using TMySyncProcedure4 = TMySyncProcedureT<Owner, T1, T2, T3, T4>;

// Runs the holder's closure on the GUI thread, waits, and releases it.
void MySynchronize(TMyProcHolder& holder);

// Factories: make the closure, store it in the holder (dropping what it held)
// and return the holder. Pass the owner as the QPointer a worker got from its
// road; a raw pointer is taken only where the owner is known to be alive.
template <class Owner, class... Ts, class F>
TMyProcHolder& MakeSyncProcT(TMyProcHolder& holder, F&& callback, const QPointer<Owner>& owner, Ts... values)
{
    holder = std::make_shared<TMySyncProcedureT<Owner, Ts...>>(
        typename TMySyncProcedureT<Owner, Ts...>::Callback(std::forward<F>(callback)), owner, std::move(values)...);
    return holder;
}

namespace vrn {
class MemTable;
}

template <class Owner, class F>
TMyProcHolder& MakeSyncProc(TMyProcHolder& holder, F&& cb, const QPointer<Owner>& owner)
{
    return MakeSyncProcT<Owner>(holder, std::forward<F>(cb), owner);
}
template <class Owner, class F>
TMyProcHolder& MakeSyncProc1Int(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, int v)
{
    return MakeSyncProcT<Owner, int>(h, std::forward<F>(cb), o, v);
}
template <class Owner, class F>
TMyProcHolder& MakeSyncProc1Str(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, QString text)
{
    return MakeSyncProcT<Owner, QString>(h, std::forward<F>(cb), o, std::move(text));
}
template <class Owner, class F>
TMyProcHolder& MakeSyncProc1Bool(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, bool flag)
{
    return MakeSyncProcT<Owner, bool>(h, std::forward<F>(cb), o, flag);
}
// The table is not owned by the closure.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc1MemTable(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, vrn::MemTable* table)
{
    return MakeSyncProcT<Owner, vrn::MemTable*>(h, std::forward<F>(cb), o, table);
}
// The wait step of most windows: flag true shows, false hides.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc2(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, bool flag, QString text)
{
    return MakeSyncProcT<Owner, bool, QString>(h, std::forward<F>(cb), o, flag, std::move(text));
}
// The wait step of the list windows.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc3(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, bool flag, QString text, int value)
{
    return MakeSyncProcT<Owner, bool, QString, int>(h, std::forward<F>(cb), o, flag, std::move(text), value);
}
// Building the catalogue grid (table and grid not owned).
template <class Owner, class Grid, class F>
TMyProcHolder& MakeSyncProc3Grid(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, vrn::MemTable* table, Grid* grid,
                                 int value)
{
    return MakeSyncProcT<Owner, vrn::MemTable*, Grid*, int>(h, std::forward<F>(cb), o, table, grid, value);
}
// Filling the connection dialog: connection type, host, port, access code.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc4Con(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, int type, QString host, int port,
                                QString code)
{
    return MakeSyncProcT<Owner, int, QString, int, QString>(h, std::forward<F>(cb), o, type, std::move(host), port,
                                                            std::move(code));
}
// One result line of the Excel import: success flag, row number, message.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc3IntIntStr(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, int first, int second,
                                      QString text)
{
    return MakeSyncProcT<Owner, int, int, QString>(h, std::forward<F>(cb), o, first, second, std::move(text));
}
// A downloaded stream (not owned) handed to the GUI thread.
template <class Owner, class Stream, class F>
TMyProcHolder& MakeSyncProc1Stream(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, Stream* stream)
{
    return MakeSyncProcT<Owner, Stream*>(h, std::forward<F>(cb), o, stream);
}
// Progress of one download range; the callback may set the abort flag.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc4Progress(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, int range, qint64 total,
                                     qint64 received, bool* abort)
{
    return MakeSyncProcT<Owner, int, qint64, qint64, bool*>(h, std::forward<F>(cb), o, range, total, received, abort);
}
// Receive progress: total bytes first, received second.
template <class Owner, class F>
TMyProcHolder& MakeSyncProc2Int64(TMyProcHolder& h, F&& cb, const QPointer<Owner>& o, qint64 total, qint64 received)
{
    return MakeSyncProcT<Owner, qint64, qint64>(h, std::forward<F>(cb), o, total, received);
}

// ---- the worker road ---------------------------------------------------------------
class TFrm_WaitLoading1;

struct TMyRoadOptions {
    QString waitText;           // LoadingText, SavingText, ... or the window's own
    bool ownOverlay = false;    // dialogs without a main window: a DialogWaitForm of their own
    bool disableWindow = true;
    // The hide step activates the window and gives the focus back to the control
    // that had it when the show step disabled the window (else to the window).
    bool focusOnHide = true;
    std::function<void(QWidget*)> onShow;  // the window's own parts of the show step
    std::function<void(QWidget*)> onHide;  // ... and of the hide step
    // A failure that escaped the body, on the GUI thread (after the hide step).
    std::function<void(QWidget*, const QString& what)> onFailure;
    // Last, on the GUI thread after the hide step, also when the window is gone (nullptr then).
    std::function<void(QWidget*)> afterHide;
};

struct TMyRoadEnd;

// Handed to the body on the worker thread.
class TMyRoad {
public:
    explicit TMyRoad(QPointer<QWidget> w) : m_window(std::move(w)) {}
    // Runs step(window) on the GUI thread and waits; false (step skipped) when
    // the window is gone. Exceptions of the step come back here.
    bool syncWidget(const std::function<void(QWidget*)>& step);
    // The body's last GUI step, in one call with the road's hide step: the
    // overlay goes and the window is enabled and focused first, then the step
    // runs (its messages show over a live window, the focus it gives stands),
    // then the window's onHide. The finished window is painted once, enabled.
    bool lastWidgetStep(const std::function<void(QWidget*)>& step);
    template <class W, class F>
    bool sync(F&& step)
    {
        return syncWidget([&](QWidget* w) { step(static_cast<W*>(w)); });
    }
    bool alive() const { return !m_window.isNull(); }
    const QPointer<QWidget>& window() const { return m_window; }

private:
    friend void MyRunRoad(QWidget*, TMyRoadOptions, std::function<void(TMyRoad&)>);
    QPointer<QWidget> m_window;
    std::shared_ptr<TMyRoadEnd> m_end;  // the options and whether the hide step ran
};

// The road: show step, body (inside a catch-all), hide step, each GUI step
// guarded by the window's life. Call on the GUI thread; returns at once.
void MyRunRoad(QWidget* window, TMyRoadOptions options, std::function<void(TMyRoad&)> body);

// Typed form: body(TMyRoadT<W>&) with road.step([](W* w){ ... }).
template <class W>
class TMyRoadT : public TMyRoad {
public:
    using TMyRoad::TMyRoad;
    explicit TMyRoadT(const TMyRoad& road) : TMyRoad(road) {}
    template <class F>
    bool step(F&& f)
    {
        return syncWidget([&](QWidget* w) { f(static_cast<W*>(w)); });
    }
    template <class F>
    bool lastStep(F&& f)
    {
        return lastWidgetStep([&](QWidget* w) { f(static_cast<W*>(w)); });
    }
};
template <class W, class Body>
void MyRunWorker(W* window, TMyRoadOptions options, Body body)
{
    MyRunRoad(window, std::move(options), [body = std::move(body)](TMyRoad& road) mutable {
        TMyRoadT<W> typed(road);
        body(typed);
    });
}
