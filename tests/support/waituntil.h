#pragma once
// Waits for what a test checks, never for a fixed time: serves events (posted
// deletes included) until the condition holds or the limit passes. The limit
// is generous on purpose; it is only reached when the test fails.
#include <QTest>

#include <functional>

namespace vrntest {

[[nodiscard]] inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace vrntest
