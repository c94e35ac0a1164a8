#pragma once
// The day's error log: AppDir/ErrorLog/yyyy-mm-dd.txt, UTF-16LE, every entry
// opened by its own byte-order mark so appended entries read like the first.

#include <QDateTime>
#include <QString>
#include <functional>

// Error codes the client writes.
inline constexpr const char* kLogWebGet = "W_10001";     // a GET of the product web site failed
inline constexpr const char* kLogUpdate = "U_10000";     // the update check failed
inline constexpr const char* kLogHandshake = "L_10000";  // the handshake failed
inline constexpr const char* kLogImportRow = "C_10000";  // an imported row was refused
inline constexpr const char* kLogRequest = "R_10000";    // a request to the server brought no reply

// Appends one entry; never fails (an entry that cannot be written is lost).
// Safe from any thread: entries written at the same moment come out whole.
void MyWriteErrorLog(int first, int second, int third, const QString& code, const QString& message);

// The line of one entry without its byte-order mark, CR LF included.
QString MyErrorLogLine(const QDateTime& when, int first, int second, int third, const QString& code,
                       const QString& message);

// The log's clock; tests fix it to write on chosen days. An empty function restores the real clock.
void MySetErrorLogClock(std::function<QDateTime()> clock);
