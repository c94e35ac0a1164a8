#pragma once
// Text shaped once where it is laid out and drawn as glyphs where it is printed:
// the runs of a laid-out line, and their drawing on a painter of another thread
// (each thread draws with fonts of its own).

#include "prepared.h"

#include <QPointF>

#include <vector>

class QImage;
class QPainter;
class QTextLine;

namespace report {

// The resolution text is laid out at; a printer of this resolution draws the glyphs as they are.
constexpr double kReferenceDpi = 1200;

// A paint device of that resolution for laying text out, one a thread.
const QImage& referenceDevice();

// The glyph runs of a laid-out line, positions from the line's baseline start
// in reference dots; empty when a run's font has no name to find it again by.
std::vector<PreparedGlyphRun> glyphRunsOf(const QTextLine& line);
// The same of the characters [from, from + length) of the line, positions from
// origin (layout coordinates).
std::vector<PreparedGlyphRun> glyphRunsOf(const QTextLine& line, int from, int length, const QPointF& origin);

// Draws the runs with their baseline start at base (painter units, one a
// reference dot); false, nothing drawn, when a run's font is not installed as
// it was. The painter's pen gives the colour.
bool drawGlyphRuns(QPainter& painter, const std::vector<PreparedGlyphRun>& runs, const QPointF& base,
                   bool underline = false, bool strikeOut = false);

} // namespace report
