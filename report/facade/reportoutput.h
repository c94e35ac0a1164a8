#pragma once
// Where prepared pages go: the preview window and the printer. The output
// module implements this; the facade only calls it.

#include "report/layout/prepared.h"

#include <QString>

namespace report {

class IReportOutput {
public:
    virtual ~IReportOutput() = default;
    // Modal preview (zoom, pages, print, export); returns when it is closed.
    virtual void showPreview(const PreparedReport& report) = 0;
    // Prints without a dialog to the printer the report names; false when nothing
    // was printed (no printer, back-end failure). Messages are the output's own.
    virtual bool print(const PreparedReport& report) = 0;
};

} // namespace report
