#pragma once
// Text found on prepared pages, and where it is drawn: the preview's find.

#include "report/layout/prepared.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace report {

struct TextHit {
    int page = 0;                  // index among the pages searched
    int item = 0;                  // index among the page's items
    std::vector<QRectF> rectsMm;   // on the page, one a line the text runs over
};

// Every place `needle` occurs in the text objects of the pages, in reading
// order: page by page, objects top to bottom and left to right, then along the
// text. A match may run over the end of a wrapped line (a space in the needle
// stands for the break there). Matches do not overlap.
std::vector<TextHit> findText(const std::vector<PreparedPage>& pages, const QString& needle,
                              Qt::CaseSensitivity cs = Qt::CaseInsensitive);

} // namespace report
