#pragma once
// Rich text objects: the RTF read once a run, its expressions expanded for each
// print with the object's delimiters, its paragraphs laid out into lines whose
// pieces carry their own font, colour, underline and strike-out.

#include "prepared.h"
#include "report/expr/expression.h"
#include "report/model/views.h"

#include <QStringList>

#include <memory>

namespace report {

struct RichPlan {
    RichText text;                 // as the RTF holds it
    bool expressions = true;
    expr::TextTemplate parts;      // over text.text
    FrFont font;                   // the object's, for text the RTF gives no font
    double gapXMm = 0, gapYMm = 0;
    // The last print's values and lines: labels repeat values.
    bool haveLast = false;
    QStringList lastValues;
    PreparedText lastLaidOut;
    double lastHeightMm = 0;
};

std::shared_ptr<RichPlan> planRich(const RichView& view);

// Fills it.text for the row ctx is on (it.rectMm set); returns the height of
// the lines in mm.
double prepareRich(PreparedItem& it, RichPlan& plan, expr::EvalContext& ctx);

// The formatted text laid out in a box of widthMm (gaps included) from the top.
double layoutRichText(PreparedText& out, const RichText& text, const FrFont& objectFont, double widthMm,
                      double heightMm, double gapXMm, double gapYMm);

// Whether its expressions refer to TotalPages# (the layout then counts pages first).
bool richUsesTotalPages(const RichView& view);

} // namespace report
