#pragma once
// Breaks memo text into lines once, with unhinted fonts at a reference
// resolution, so every output draws the same lines.

#include "glyphruns.h"
#include "prepared.h"

#include <QFont>
#include <QString>

namespace report {

struct TextBox {
    double widthMm = 0, heightMm = 0;   // the text area before rotation (width along the text)
    double gapXMm = 0, gapYMm = 0;
    double lineSpacingMm = 0;
    int hAlign = 0;                     // 0 left, 1 right, 2 centre, 3 block (words of wrapped lines become runs of their own)
    int vAlign = 0;                     // 0 top, 1 bottom, 2 centre
    bool wordWrap = true;
};


// Fills out.lines; returns the widest line in mm. totalHeightMm: the height of
// all lines with their spacing (without the gaps).
double layoutText(PreparedText& out, const QString& text, const QFont& font, const TextBox& box,
                  double* totalHeightMm = nullptr);

} // namespace report
