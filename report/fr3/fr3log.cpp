/*
 * Sends error lines to an installed hook, or to qWarning when there is none; a mutex guards the
 * hook.
 */
#include "fr3log.h"

#include <QDebug>
#include <QMutex>

namespace report {
namespace {
QMutex g_mutex;
ErrorLogHook& hook()
{
    static ErrorLogHook h;
    return h;
}
} // namespace

void setErrorLogHook(ErrorLogHook h)
{
    QMutexLocker lock(&g_mutex);
    hook() = std::move(h);
}

void logError(const QString& line)
{
    // Copied under the lock but called outside it, so a hook may itself log or replace the hook
    // without deadlock.
    ErrorLogHook h;
    {
        QMutexLocker lock(&g_mutex);
        h = hook();
    }
    if (h)
        h(line);
    else
        qWarning().noquote() << "report:" << line;
}

} // namespace report
