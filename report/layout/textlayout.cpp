/*
 * Breaks plain text into lines that fit a box and places them in it. A first pass splits the text
 * into paragraphs, lets Qt break them at the reference resolution, and records each line's text,
 * measures and glyph runs. The total height is known only after that, so vertical alignment and
 * the output of positioned lines follow in a second pass. Layout is done in device dots, and
 * everything stored is in millimetres.
 */
#include "textlayout.h"

#include <QImage>
#include <QRegularExpression>
#include <QTextLayout>

namespace report {
namespace {

constexpr double kMmPerDot = 25.4 / kReferenceDpi;

} // namespace

// Clears out.lines first; empty text then returns 0 with a total height of 0. The result is the
// widest natural line, before any spreading of words and without the gaps.
double layoutText(PreparedText& out, const QString& text, const QFont& font, const TextBox& box, double* totalHeightMm)
{
    out.lines.clear();
    if (totalHeightMm)
        *totalHeightMm = 0;
    if (text.isEmpty())
        return 0;
    QFont f = font;
    f.setHintingPreference(QFont::PreferNoHinting);
    // Keeps at least 0.1 mm of width when the gaps take up the whole box.
    const double availMm = std::max(0.1, box.widthMm - 2 * box.gapXMm);
    const double availDots = availMm / kMmPerDot;

    struct Line {
        QString text;
        double widthMm, ascentMm, descentMm, heightMm;
        bool lastOfParagraph = false;
        std::vector<PreparedGlyphRun> runs;
    };
    std::vector<Line> lines;
    // "\r\n" comes first so that the pair counts as one break: "a\r\nb" gives two paragraphs, not
    // three.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    const QStringList paragraphs = text.split(breaks);
    for (const QString& para : paragraphs) {
        // An empty paragraph still takes up a line, so a space is laid out just to get its
        // measures.
        if (para.isEmpty()) {
            QTextLayout tl(QStringLiteral(" "), f, &referenceDevice());
            tl.beginLayout();
            QTextLine l = tl.createLine();
            l.setLineWidth(availDots);
            tl.endLayout();
            lines.push_back({QString(), 0, l.ascent() * kMmPerDot, l.descent() * kMmPerDot, l.height() * kMmPerDot});
            continue;
        }
        QTextLayout tl(para, f, &referenceDevice());
        QTextOption opt;
        opt.setWrapMode(box.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        opt.setUseDesignMetrics(true);
        tl.setTextOption(opt);
        tl.beginLayout();
        for (;;) {
            QTextLine l = tl.createLine();
            if (!l.isValid())
                break;
            // Without wrapping, the width is so large that alignment and fit are judged from the
            // natural width alone.
            l.setLineWidth(box.wordWrap ? availDots : 1e9);
            QString t = para.mid(l.textStart(), l.textLength());
            while (t.endsWith(QLatin1Char(' ')))
                t.chop(1);
            // Width of the visible text (without trailing spaces).
            double w = l.naturalTextWidth();
            // Trailing spaces were cut, so the remaining text is measured by itself; otherwise
            // right and centred lines could be placed by blanks.
            if (t.size() != l.textLength()) {
                QTextLayout probe(t, f, &referenceDevice());
                probe.beginLayout();
                QTextLine pl = probe.createLine();
                pl.setLineWidth(1e9);
                probe.endLayout();
                w = pl.naturalTextWidth();
            }
            lines.push_back({t, w * kMmPerDot, l.ascent() * kMmPerDot, l.descent() * kMmPerDot, l.height() * kMmPerDot,
                             false, glyphRunsOf(l)});
        }
        tl.endLayout();
        // Block alignment needs this mark, since the last line of a paragraph is not spread.
        if (!lines.empty())
            lines.back().lastOfParagraph = true;
    }

    double total = 0, widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Spacing stands only between lines: three lines of 4 mm with 1 mm spacing make 14 mm.
        total += lines[i].heightMm + (i ? box.lineSpacingMm : 0);
        widest = std::max(widest, lines[i].widthMm);
    }
    if (totalHeightMm)
        *totalHeightMm = total;
    // In a box 20 mm high with a 1 mm gap, 9 mm of text starts at 1 mm for top, 5.5 mm for centre
    // and 10 mm for bottom. Centring ignores the gap. Text taller than the box can start at a
    // negative y, which keepsInside then reports.
    double y = box.gapYMm;
    if (box.vAlign == 2) y = (box.heightMm - total) / 2;
    else if (box.vAlign == 1) y = box.heightMm - box.gapYMm - total;
    auto widthOf = [&](const QString& t) {
        QTextLayout probe(t, f, &referenceDevice());
        probe.beginLayout();
        QTextLine pl = probe.createLine();
        pl.setLineWidth(1e9);
        probe.endLayout();
        return pl.naturalTextWidth() * kMmPerDot;
    };
    // Whether every line's box stays within the item's box (a little slack for rounding).
    constexpr double kSlackMm = 1e-6;
    out.inside = true;
    auto keepsInside = [&](double x, double w, double baseline, const Line& l) {
        out.inside = out.inside && x >= -kSlackMm && x + w <= box.widthMm + kSlackMm
            && baseline - l.ascentMm >= -kSlackMm && baseline + l.descentMm <= box.heightMm + kSlackMm;
    };
    for (const Line& l : lines) {
        // Block alignment: words of a wrapped line spread over the width, one text run each.
        const QStringList words = box.hAlign == 3 && box.wordWrap && !l.lastOfParagraph
                                    ? l.text.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
        // A line with a single word has nothing to spread and takes the ordinary path below, where
        // it starts at the left gap.
        if (words.size() > 1) {
            std::vector<double> w;
            double sum = 0;
            for (const QString& word : words)
                sum += w.emplace_back(widthOf(word));
            // The width left over is shared among the spaces between words: 50 mm with four words
            // of 38 mm together gives 12 / 3 = 4 mm each. It never goes below 0, so words can't
            // overlap.
            const double gap = std::max(0.0, (availMm - sum) / (words.size() - 1));
            double x = box.gapXMm;
            for (qsizetype i = 0; i < words.size(); ++i) {
                keepsInside(x, w[size_t(i)], y + l.ascentMm, l);
                // Words get a text, a position and a width but no glyph runs, as those recorded
                // belong to the unspread line.
                out.lines.push_back({words[i], QPointF(x, y + l.ascentMm), w[size_t(i)]});
                x += w[size_t(i)] + gap;
            }
            y += l.heightMm + box.lineSpacingMm;
            continue;
        }
        PreparedTextLine pl;
        pl.text = l.text;
        pl.widthMm = l.widthMm;
        pl.runs = l.runs;
        double x = box.gapXMm;
        if (box.hAlign == 1) x = box.widthMm - box.gapXMm - l.widthMm;
        else if (box.hAlign == 2) x = (box.widthMm - l.widthMm) / 2;
        pl.baselineMm = QPointF(x, y + l.ascentMm);
        keepsInside(x, l.widthMm, pl.baselineMm.y(), l);
        out.lines.push_back(pl);
        y += l.heightMm + box.lineSpacingMm;
    }
    return widest;
}

} // namespace report
