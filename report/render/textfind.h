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
    int from = 0, to = 0;          // characters of the object's lines, a line break counting one
};

// Every place `needle` occurs in the text objects of the pages, in reading
// order: page by page, objects top to bottom and left to right, then along the
// text. A match may run over the end of a wrapped line (a space in the needle
// stands for the break there). Matches do not overlap.
std::vector<TextHit> findText(const std::vector<PreparedPage>& pages, const QString& needle,
                              Qt::CaseSensitivity cs = Qt::CaseInsensitive);

// Where a hit is drawn on its page, in mm: one box a line it runs over. Only
// the hit shown needs them, so a search of many pages does not measure text.
std::vector<QRectF> hitRects(const PreparedPage& page, const TextHit& hit);

} // namespace report
