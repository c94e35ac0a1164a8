/*
 * Lays out formatted text in two stages. planRich gathers once what stays the same between prints,
 * and prepareRich then evaluates the expressions for each print, puts their values into a copy of
 * the text and has it laid out, reusing the last layout while the values stay the same. The layout
 * walks the paragraphs, lets Qt break each into lines at the reference resolution, and cuts every
 * line into pieces of one format. Positions end up in millimetres from the top left corner of the
 * item's box, and pieces refer to shared styles by index.
 */
#include "richlayout.h"

#include "glyphruns.h"
#include "report/model/fontmap.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace report {
namespace {

constexpr double kMmPerDot = 25.4 / kReferenceDpi;
constexpr double kSlackMm = 1e-6;

// RTF measures are twips, 1440 to the inch, so 720 twips give 12.7 mm.
double twipsToMm(int twips) { return twips / 1440.0 * 25.4; }
double twipsToDots(int twips) { return twips / 1440.0 * kReferenceDpi; }

// An instance serves one run(): styles_ holds indices into out_.styles, which run() clears without
// resetting styles_. The constructor arguments are kept by reference and must outlive the object.
class RichLayout {
public:
    RichLayout(PreparedText& out, const RichText& text, const FrFont& objectFont) : out_(out), text_(text), objectFont_(objectFont)
    {
        fonts_.resize(text.formats.size());
        styles_.assign(text.formats.size(), -1);
    }
    double run(double widthMm, double heightMm, double gapXMm, double gapYMm);

private:
    const QFont& font(int format);
    int style(int format);
    // One piece of a line: characters [from, to) of the paragraph in one format.
    void piece(const QTextLine& line, const QString& para, int from, int to, int format, double baselineMm);

    PreparedText& out_;
    const RichText& text_;
    const FrFont& objectFont_;
    std::vector<std::optional<QFont>> fonts_;
    std::vector<int> styles_;
    double gapXMm_ = 0, widthMm_ = 0, heightMm_ = 0;
};

// Builds the font on first use and keeps it by format index. The returned reference stays valid
// because fonts_ gets its full size in the constructor and doesn't grow.
const QFont& RichLayout::font(int format)
{
    std::optional<QFont>& f = fonts_[size_t(format)];
    if (!f) {
        const RichCharFormat& c = text_.formats[size_t(format)];
        // Packs the four flags into one number, so bold with underline gives 1 | 4 = 5.
        const int bits = (c.bold ? 1 : 0) | (c.italic ? 2 : 0) | (c.underline ? 4 : 0) | (c.strikeOut ? 8 : 0);
        f = FontMap::instance().font(c.font.isEmpty() ? objectFont_.name : c.font,
                                     c.pointSize > 0 ? c.pointSize : objectFont_.pointSize(), bits);
        f->setHintingPreference(QFont::PreferNoHinting);
    }
    return *f;
}

int RichLayout::style(int format)
{
    int& s = styles_[size_t(format)];
    // -1 marks a format no piece has used yet, so out_.styles gets an entry only for formats that
    // are drawn, in order of first use.
    if (s < 0) {
        const RichCharFormat& c = text_.formats[size_t(format)];
        PreparedTextStyle st;
        st.font = font(format);
        st.color = c.color.isValid() ? c.color : QColor(Qt::black);
        st.underline = c.underline;
        st.strikeOut = c.strikeOut;
        out_.styles.push_back(st);
        s = int(out_.styles.size() - 1);
    }
    return s;
}

void RichLayout::piece(const QTextLine& line, const QString& para, int from, int to, int format, double baselineMm)
{
    const RichCharFormat& c = text_.formats[size_t(format)];
    QString t = para.mid(from, to - from);
    // Trailing spaces show nothing unless a line is drawn under or through them, so only then do
    // they stay and count in the width.
    while (t.endsWith(QLatin1Char(' ')) && !c.underline && !c.strikeOut)
        t.chop(1);
    // A piece of blanks alone is dropped before style() is called, and so adds no style either.
    if (t.trimmed().isEmpty() && !c.underline && !c.strikeOut)
        return;
    // Asking the line for both ends includes its indent, alignment and tab stops, which the
    // piece's own text could not give.
    const double x0 = line.cursorToX(from), x1 = line.cursorToX(from + int(t.size()));
    PreparedTextLine pl;
    pl.text = t;
    pl.baselineMm = QPointF(gapXMm_ + x0 * kMmPerDot, baselineMm);
    pl.widthMm = (x1 - x0) * kMmPerDot;
    pl.runs = glyphRunsOf(line, from, int(t.size()), QPointF(x0, line.y() + line.ascent()));
    pl.style = style(format);
    // inside stays false once any piece leaves the box. The vertical test uses the ascent and
    // descent of the whole line, not those of the piece.
    out_.inside = out_.inside && pl.baselineMm.x() >= -kSlackMm && pl.baselineMm.x() + pl.widthMm <= widthMm_ + kSlackMm
        && baselineMm - line.ascent() * kMmPerDot >= -kSlackMm && baselineMm + line.descent() * kMmPerDot <= heightMm_ + kSlackMm;
    out_.lines.push_back(std::move(pl));
}

double RichLayout::run(double widthMm, double heightMm, double gapXMm, double gapYMm)
{
    out_.lines.clear();
    out_.styles.clear();
    out_.inside = true;
    gapXMm_ = gapXMm;
    widthMm_ = widthMm;
    heightMm_ = heightMm;
    // With gaps wider than the box the width would be negative; one dot is kept so that lines can
    // still be made.
    const double availDots = std::max(1.0, (widthMm - 2 * gapXMm) / kMmPerDot);
    const QString& all = text_.text;
    double y = gapYMm;
    int start = 0;
    for (const RichParagraphFormat& pf : text_.paragraphs) {
        int end = int(all.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(all.size());
        const QString para = all.mid(start, end - start);
        // An empty paragraph is as high as its mark's font.
        const int mark = end < int(all.size()) ? text_.formatOf[size_t(end)] : end > 0 ? text_.formatOf[size_t(end - 1)] : 0;
        // Neighbouring characters of one format become one range: formats 0 0 1 1 1 give {0, 2}
        // and {2, 3}. Offsets in the ranges count from the paragraph, while formatOf counts from
        // the start of the whole text, hence start + a.
        QList<QTextLayout::FormatRange> ranges;
        for (int a = 0; a < int(para.size());) {
            const int f = text_.formatOf[size_t(start + a)];
            int b = a + 1;
            while (b < int(para.size()) && text_.formatOf[size_t(start + b)] == f)
                ++b;
            QTextCharFormat cf;
            cf.setFont(font(f));
            ranges.push_back({a, b - a, cf});
            a = b;
        }
        // An empty paragraph is laid out as a single space so that it yields a line with a height;
        // the loop over pieces skips it, so the space is not output.
        QTextLayout tl(para.isEmpty() ? QStringLiteral(" ") : para, font(para.isEmpty() ? mark : text_.formatOf[size_t(start)]),
                       &referenceDevice());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        opt.setUseDesignMetrics(true);
        opt.setAlignment(pf.align == 1 ? Qt::AlignRight : pf.align == 2 ? Qt::AlignHCenter : pf.align == 3 ? Qt::AlignJustify : Qt::AlignLeft);
        // Without a tab width in the text, stops stand 720 twips, half an inch, apart.
        opt.setTabStopDistance(twipsToDots(text_.defaultTab > 0 ? text_.defaultTab : 720));
        tl.setTextOption(opt);
        tl.setFormats(ranges);
        tl.beginLayout();
        std::vector<QTextLine> lines;
        for (bool first = true;; first = false) {
            QTextLine l = tl.createLine();
            if (!l.isValid())
                break;
            // firstIndent is added to leftIndent and may be negative: with 360 and -360 the first
            // line starts at 0 and the following ones a quarter inch in.
            const double indent = twipsToDots(pf.leftIndent + (first ? pf.firstIndent : 0));
            l.setLineWidth(std::max(1.0, availDots - indent - twipsToDots(pf.rightIndent)));
            // Every line stays at height 0 in the layout, since y below adds up the heights in
            // millimetres with the paragraph's own spacing.
            l.setPosition(QPointF(indent, 0));
            lines.push_back(l);
        }
        tl.endLayout();
        y += twipsToMm(pf.spaceBefore);
        for (const QTextLine& l : lines) {
            const double natural = l.height() * kMmPerDot;
            double h = natural;
            // A multiple is in 240ths of the natural height, so 360 gives one and a half lines.
            // Otherwise a positive value is a minimum and a negative one an exact height: -240
            // gives 4.23 mm even when the font is taller. Zero keeps the natural height.
            if (pf.lineSpacing != 0) {
                if (pf.lineMultiple) h = natural * std::abs(pf.lineSpacing) / 240.0;
                else if (pf.lineSpacing > 0) h = std::max(natural, twipsToMm(pf.lineSpacing));
                else h = twipsToMm(-pf.lineSpacing);
            }
            // The baseline depends on the ascent alone, so extra line spacing falls below the
            // text.
            const double baseline = y + l.ascent() * kMmPerDot;
            // Pieces: runs of one format, cut at tabs and line breaks (and at spaces
            // of justified lines, whose words stand apart).
            const int ls = l.textStart(), le = ls + l.textLength();
            for (int a = ls; a < le && !para.isEmpty();) {
                const QChar ch = para[a];
                // Separators belong to no piece; the gap they leave comes from the x position of
                // the next piece.
                if (ch == QLatin1Char('\t') || ch == QChar(0x2028) || (pf.align == 3 && ch == QLatin1Char(' '))) {
                    ++a;
                    continue;
                }
                const int f = text_.formatOf[size_t(start + a)];
                int b = a + 1;
                while (b < le && text_.formatOf[size_t(start + b)] == f && para[b] != QLatin1Char('\t') && para[b] != QChar(0x2028)
                       && !(pf.align == 3 && para[b] == QLatin1Char(' ')))
                    ++b;
                piece(l, para, a, b, f, baseline);
                a = b;
            }
            y += h;
        }
        y += twipsToMm(pf.spaceAfter);
        // Steps over the newline that ended this paragraph.
        start = end + 1;
    }
    // The gap above the text is taken off again, and none is added below.
    return y - gapYMm;
}

} // namespace

double layoutRichText(PreparedText& out, const RichText& text, const FrFont& objectFont, double widthMm, double heightMm,
                      double gapXMm, double gapYMm)
{
    return RichLayout(out, text, objectFont).run(widthMm, heightMm, gapXMm, gapYMm);
}

std::shared_ptr<RichPlan> planRich(const RichView& view)
{
    auto p = std::make_shared<RichPlan>();
    p->text = view.richText();
    p->expressions = view.allowExpressions();
    // The template is parsed from the text as read, so its part spans are offsets into plan.text.
    if (p->expressions)
        p->parts = expr::TextTemplate(p->text.text, view.openDelimiter(), view.closeDelimiter());
    p->font = view.font();
    p->gapXMm = units::pxToMm(view.number(u"GapX"));
    p->gapYMm = units::pxToMm(view.number(u"GapY"));
    return p;
}

// Needs it.rectMm set, as its size is the box of the layout. The plan is changed here: it keeps
// the last values with their lines.
double prepareRich(PreparedItem& it, RichPlan& plan, expr::EvalContext& ctx)
{
    it.kind = PreparedItem::Kind::Text;
    it.text.clipped = true;
    it.text.color = plan.font.color;
    // The values in the order the parts stand, each as a memo would print it.
    QStringList values;
    if (plan.expressions)
        plan.parts.expand(ctx, [&](const QVariant& v, int index) {
            const expr::PartFormat& own = plan.parts.partFormat(index);
            values << (own.given ? expr::formatDisplay(own.kind, own.formatStr, QString(), v) : expr::toText(v));
            return values.back();
        });
    // Without expressions the values stay empty, so after the first print the stored lines are
    // used again.
    if (!plan.haveLast || plan.lastValues != values) {
        // The values go into a copy, because plan.text must keep its expressions for the next
        // print.
        RichText text = plan.text;
        // Works from the last part to the first so that the spans still to come stay right: in
        // "A[x]B[y]", replacing [x] first would shift [y].
        for (int i = int(values.size()) - 1; i >= 0; --i) {
            const auto [from, to] = plan.parts.partSpan(i);
            text.replace(from, to, values[i]);
        }
        plan.lastHeightMm = layoutRichText(plan.lastLaidOut, text, plan.font, it.rectMm.width(), it.rectMm.height(),
                                           plan.gapXMm, plan.gapYMm);
        plan.lastValues = values;
        plan.haveLast = true;
    }
    it.text.lines = plan.lastLaidOut.lines;
    it.text.styles = plan.lastLaidOut.styles;
    it.text.inside = plan.lastLaidOut.inside;
    // When nothing was drawn there is no style, and the item's font stays as it was.
    if (!it.text.styles.empty())
        it.text.font = it.text.styles.front().font;
    return plan.lastHeightMm;
}

bool richUsesTotalPages(const RichView& view)
{
    return view.allowExpressions()
        && expr::textUsesTotalPages(view.richText().text, view.openDelimiter(), view.closeDelimiter());
}

} // namespace report
