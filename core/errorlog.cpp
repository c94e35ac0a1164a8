#include "errorlog.h"
#include "session.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace {
std::mutex g_logMutex;    // one entry at a time in the file
std::mutex g_clockMutex;
std::function<QDateTime()> g_clock;

QDateTime now()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}
}

void MySetErrorLogClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

QString MyErrorLogLine(const QDateTime& when, int first, int second, int third, const QString& code,
                       const QString& message)
{
    return QLatin1Char('[') + when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1String("] [") + code +
           QLatin1String("] [") + QString::number(first) + QLatin1Char('_') + QString::number(second) +
           QLatin1Char('_') + QString::number(third) + QLatin1String("] ") + message + QLatin1String("\r\n");
}

void MyWriteErrorLog(int first, int second, int third, const QString& code, const QString& message)
{
    // Without an install folder there is no log to write (never the file system's root).
    if (MySession.AppDir.isEmpty())
        return;
    try {
        const QDateTime when = now();  // the time the call started
        const QString line = MyErrorLogLine(when, first, second, third, code, message);
        std::lock_guard<std::mutex> lock(g_logMutex);
        const QString folder = MySession.AppDir + QLatin1String("/ErrorLog");
        QDir().mkpath(folder);
        QFile f(folder + QLatin1Char('/') + when.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String(".txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        QByteArray bytes;
        bytes.reserve(2 + line.size() * 2);
        bytes.append('\xFF').append('\xFE');
        for (QChar c : line) {
            const char16_t u = c.unicode();
            bytes.append(char(u & 0xFF)).append(char(u >> 8));
        }
        f.write(bytes);
    } catch (...) {
    }
}
