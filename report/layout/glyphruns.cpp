/*
 * Records the shaped glyphs of a laid-out line as plain data and later draws them on a painter.
 * Fonts are stored by family, style, weight, slant and pixel size, and looked up again through a
 * cache each drawing thread owns. Both directions are all or nothing: one unusable font gives an
 * empty result or a false return, never part of a line.
 */
#include "glyphruns.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

namespace report {

const QImage& referenceDevice()
{
    thread_local QImage dev = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        // Qt stores the resolution in whole dots per metre: 1200 / 0.0254 is about 47244.09,
        // rounded to 47244.
        const int dpm = int(kReferenceDpi / 0.0254 + 0.5);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return dev;
}

namespace {

// The drawing thread's own font for a run (fonts are not shared between
// threads); invalid when that font is not installed as it was.
QRawFont rawFontFor(const PreparedGlyphRun& run)
{
    struct Entry {
        QString family, styleName;
        int weight;
        bool italic;
        double pixelSize;
        QRawFont font;
    };
    // Failed lookups are cached as invalid fonts too, so a missing font is not searched for again
    // on each run.
    thread_local std::vector<Entry> cache;
    for (const Entry& e : cache)
        if (e.pixelSize == run.pixelSize && e.weight == run.weight && e.italic == run.italic && e.family == run.family
            && e.styleName == run.styleName)
            return e.font;
    QFont font(run.family);
    font.setStyleName(run.styleName);
    font.setWeight(QFont::Weight(run.weight));
    font.setItalic(run.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid()) {
        raw.setPixelSize(run.pixelSize);
        // Qt substitutes another font when the wanted one is missing, and glyph indexes mean
        // nothing in a different font, so a changed name makes the result invalid.
        if (raw.familyName() != run.family || raw.styleName() != run.styleName)
            raw = QRawFont();
    }
    // Keeps the cache to at most 65 entries; emptying it only costs new lookups.
    if (cache.size() > 64)
        cache.clear();
    cache.push_back({run.family, run.styleName, run.weight, run.italic, run.pixelSize, raw});
    return raw;
}

} // namespace

std::vector<PreparedGlyphRun> glyphRunsOf(const QTextLine& line)
{
    // -1, -1 asks Qt for the whole line.
    return glyphRunsOf(line, -1, -1, QPointF(line.x(), line.y() + line.ascent()));
}

std::vector<PreparedGlyphRun> glyphRunsOf(const QTextLine& line, int from, int length, const QPointF& origin)
{
    std::vector<PreparedGlyphRun> out;
    for (const QGlyphRun& g : line.glyphRuns(from, length)) {
        const QRawFont raw = g.rawFont();
        if (!raw.isValid() || raw.familyName().isEmpty())
            return {};
        PreparedGlyphRun r;
        r.family = raw.familyName();
        r.styleName = raw.styleName();
        r.weight = raw.weight();
        r.italic = raw.style() != QFont::StyleNormal;
        r.pixelSize = raw.pixelSize();
        r.glyphs = g.glyphIndexes();
        r.positions = g.positions();
        // Makes positions independent of the layout: with origin (100, 950) a glyph at (160, 950)
        // is stored as (60, 0).
        for (QPointF& p : r.positions)
            p -= origin;
        out.push_back(std::move(r));
    }
    return out;
}

bool drawGlyphRuns(QPainter& painter, const std::vector<PreparedGlyphRun>& runs, const QPointF& base, bool underline,
                   bool strikeOut)
{
    // Each run drawn from its first glyph: the painter puts underline and
    // strike-out at the point it is given, from there on.
    std::vector<std::pair<QPointF, QGlyphRun>> ready;
    ready.reserve(runs.size());
    // Every font is resolved before anything is drawn, so a failure at the last run still leaves
    // the painter untouched.
    for (const PreparedGlyphRun& r : runs) {
        const QRawFont font = rawFontFor(r);
        if (!font.isValid())
            return false;
        QGlyphRun g;
        g.setRawFont(font);
        g.setGlyphIndexes(r.glyphs);
        const QPointF first = r.positions.isEmpty() ? QPointF() : r.positions.front();
        QList<QPointF> at = r.positions;
        // What is taken off here is added to the draw point below, so glyphs stay in place:
        // positions 60 and 90 become 0 and 30, drawn from base + 60.
        for (QPointF& q : at)
            q -= first;
        g.setPositions(at);
        g.setUnderline(underline);
        g.setStrikeOut(strikeOut);
        ready.emplace_back(base + first, std::move(g));
    }
    for (const auto& [at, g] : ready)
        painter.drawGlyphRun(at, g);
    return true;
}

} // namespace report
