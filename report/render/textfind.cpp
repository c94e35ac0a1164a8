#include "report/render/textfind.h"

#include "report/barcode/barcode.h"
#include "report/layout/glyphruns.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

constexpr double kMmPerDot = 25.4 / kReferenceDpi;

// One character of an object's text, or (line < 0) the break between two lines.
struct Char {
    QChar c;
    int line = -1;
    int pos = 0;
};

std::vector<Char> charsOf(const PreparedText& t)
{
    std::vector<Char> out;
    for (int l = 0; l < int(t.lines.size()); ++l) {
        if (l > 0)
            out.push_back({});
        const QString& s = t.lines[size_t(l)].text;
        for (int i = 0; i < s.size(); ++i)
            out.push_back({s[i], l, i});
    }
    return out;
}

bool same(QChar a, QChar b, Qt::CaseSensitivity cs)
{
    return cs == Qt::CaseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded();
}

// Where a match starting at `from` ends (one past), or -1.
int matchAt(const std::vector<Char>& hay, int from, const QString& needle, Qt::CaseSensitivity cs)
{
    int k = from;
    for (int j = 0; j < needle.size();) {
        if (k >= int(hay.size()))
            return -1;
        if (hay[size_t(k)].line < 0) {
            // A line break: the space it took, or none (text wrapped anywhere).
            if (needle[j] == QLatin1Char(' '))
                ++j;
            ++k;
            continue;
        }
        if (!same(hay[size_t(k)].c, needle[j], cs))
            return -1;
        ++j;
        ++k;
    }
    return k;
}

// The x of a position in a laid-out line, in mm from the line's start.
double xOf(const PreparedTextLine& line, const QFont& font, int pos)
{
    if (pos <= 0)
        return 0;
    if (pos >= line.text.size())
        return line.widthMm;
    QFont f = font;
    f.setHintingPreference(QFont::PreferNoHinting);
    QTextLayout tl(line.text, f, &referenceDevice());
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setUseDesignMetrics(true);
    tl.setTextOption(opt);
    tl.beginLayout();
    QTextLine l = tl.createLine();
    l.setLineWidth(1e9);
    tl.endLayout();
    return l.cursorToX(pos) * kMmPerDot;
}

std::vector<QRectF> rectsOf(const PreparedItem& it, const std::vector<Char>& hay, int from, int to)
{
    const PreparedText& t = it.text;
    // A piece of rich text has a font of its own.
    auto fontOf = [&t](const PreparedTextLine& l) {
        QFont f = l.style >= 0 && size_t(l.style) < t.styles.size() ? t.styles[size_t(l.style)].font : t.font;
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    };
    const QTransform toPage = rotationTransform(it.rectMm, t.rotation);
    std::vector<QRectF> out;
    for (int k = from; k < to;) {
        if (hay[size_t(k)].line < 0) {
            ++k;
            continue;
        }
        const int line = hay[size_t(k)].line, first = hay[size_t(k)].pos;
        int last = first;
        while (k < to && hay[size_t(k)].line == line)
            last = hay[size_t(k++)].pos;
        const PreparedTextLine& l = t.lines[size_t(line)];
        const QFont f = fontOf(l);
        const QFontMetricsF fm(f, &referenceDevice());
        const double ascent = fm.ascent() * kMmPerDot, descent = fm.descent() * kMmPerDot;
        const double x0 = xOf(l, f, first), x1 = xOf(l, f, last + 1);
        const QRectF local(l.baselineMm.x() + x0, l.baselineMm.y() - ascent, x1 - x0, ascent + descent);
        out.push_back(toPage.mapRect(local));
    }
    return out;
}

} // namespace

std::vector<QRectF> hitRects(const PreparedPage& page, const TextHit& hit)
{
    if (hit.item < 0 || size_t(hit.item) >= page.items.size())
        return {};
    const PreparedItem& it = page.items[size_t(hit.item)];
    const std::vector<Char> hay = charsOf(it.text);
    const int from = std::clamp(hit.from, 0, int(hay.size())), to = std::clamp(hit.to, from, int(hay.size()));
    return rectsOf(it, hay, from, to);
}

std::vector<TextHit> findText(const std::vector<PreparedPage>& pages, const QString& needle, Qt::CaseSensitivity cs)
{
    std::vector<TextHit> hits;
    if (needle.isEmpty())
        return hits;
    for (int p = 0; p < int(pages.size()); ++p) {
        const std::vector<PreparedItem>& items = pages[size_t(p)].items;
        std::vector<int> order;
        for (int i = 0; i < int(items.size()); ++i)
            if (items[size_t(i)].kind == PreparedItem::Kind::Text && !items[size_t(i)].text.lines.empty())
                order.push_back(i);
        // Objects whose tops differ by less than a tenth of a millimetre sit on one row.
        auto row = [&](int i) { return std::lround(items[size_t(i)].rectMm.top() * 10); };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            if (row(a) != row(b))
                return row(a) < row(b);
            return items[size_t(a)].rectMm.left() < items[size_t(b)].rectMm.left();
        });
        for (int i : order) {
            const PreparedItem& it = items[size_t(i)];
            const std::vector<Char> hay = charsOf(it.text);
            for (int s = 0; s < int(hay.size());) {
                const int end = hay[size_t(s)].line < 0 ? -1 : matchAt(hay, s, needle, cs);
                if (end < 0) {
                    ++s;
                    continue;
                }
                hits.push_back({p, i, s, end});
                s = end;
            }
        }
    }
    return hits;
}

} // namespace report
