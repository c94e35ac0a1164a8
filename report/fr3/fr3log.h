#pragma once
// One error-log seam for the whole label engine. The application points it at
// its dated error log; until then lines go to qWarning.

#include <QString>
#include <functional>

namespace report {

using ErrorLogHook = std::function<void(const QString& line)>;

void setErrorLogHook(ErrorLogHook hook);   // empty hook restores qWarning
void logError(const QString& line);

} // namespace report
