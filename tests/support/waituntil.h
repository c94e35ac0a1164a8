#pragma once
// Waits for what a test checks, never for a fixed time: serves events (posted
// deletes included, as QTest::qWait does) until the condition holds or the limit
// passes. The limit is generous on purpose; it is only reached when the test fails.
// Needs no Qt Test module, so every test target may use it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <functional>

namespace vrntest {

[[nodiscard]] inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition())
            QThread::msleep(2);
    }
    return true;
}

} // namespace vrntest
