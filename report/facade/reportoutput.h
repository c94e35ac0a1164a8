#pragma once
// Where prepared pages go: the preview window and the printer. The output
// module implements this; the facade only calls it.

#include "report/layout/prepared.h"

#include <QString>

namespace report {

class IReportOutput {
public:
    virtual ~IReportOutput() = default;
    // Modal preview (zoom, pages, print, export); returns when it is closed,
    // with the pages printed from it (0 when it was closed without printing).
    // notice: a line shown above the pages (why they are empty); empty for none.
    virtual int showPreview(const PreparedReport& report, const QString& notice) = 0;
    // The same with a way to lay the pages out again; an output that cannot use
    // it shows the pages it was given.
    virtual int showPreview(const PreparedReport& report, const QString& notice, const Relayout& relayout)
    {
        return showPreview(report, notice);
    }
    // Prints without a dialog to the printer the report names; false when nothing
    // was printed (no printer, back-end failure). Messages are the output's own.
    virtual bool print(const PreparedReport& report) = 0;
    // The same, page by page, for a job that must not be held whole (pages gets
    // how many were printed). By default the pages are collected and print() is
    // called; an output that can take them one at a time does so.
    virtual bool printStream(const PageStream& stream, int* pages = nullptr)
    {
        const PreparedReport r = stream.collect();
        if (pages)
            *pages = 0;
        if (r.pages.empty())
            return false;
        const bool ok = print(r);
        if (ok && pages)
            *pages = int(r.pages.size());
        return ok;
    }
};

} // namespace report
