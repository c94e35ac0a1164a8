/*
 * Turns barcode data into shapes with zint, fits them into a box and paints them. encodeBarcode
 * gives bars, dots and texts in module units; placeBarcode turns modules into device units, with U
 * along the symbol's width and V down its height; paintBarcode runs both, rotates the result and
 * draws it. A caller may encode beforehand into code.symbol and then call shapeBarcodeTexts, so
 * that painting at the reference resolution reuses finished glyphs; without these, paintBarcode
 * does the work itself. Failures travel as error texts in the encoded symbol and reach a log hook,
 * which is shared between threads under a mutex.
 */
#include "report/barcode/barcode.h"
#include "report/layout/glyphruns.h"

#include <zint.h>

#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <QMutex>
#include <QPainter>
#include <QPolygonF>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
#include <map>

namespace report {

namespace {

// Guards both the hook and the set of errors already reported, since barcodes may be painted on
// several threads.
QMutex g_logMutex;
std::function<void(const QString&)> g_logHook;
QSet<QString> g_logged;

// Reports a failure once per symbology, data and error text. The hook runs with the mutex held, so
// it must not call setBarcodeLogHook or paint a failing barcode itself: the mutex is not recursive
// and the thread would block on itself.
void logOnce(const PreparedBarcode& code, const QString& error)
{
    QMutexLocker lock(&g_logMutex);
    const QString key = QString::number(code.zintSymbology) + u'|' + QString::fromLatin1(code.data.toHex()) + u'|' + error;
    if (g_logged.contains(key))
        return;
    // After the clear, an error reported earlier may be reported once more.
    if (g_logged.size() > 1000) // long runs with many bad rows: keep memory bounded
        g_logged.clear();
    g_logged.insert(key);
    if (g_logHook)
        g_logHook(QStringLiteral("条码错误 (%1): %2").arg(QString::fromUtf8(code.data), error));
}

bool isEanFamily(int symbology)
{
    switch (symbology) {
    case BARCODE_EANX: case BARCODE_EANX_CHK: case BARCODE_EANX_CC: case BARCODE_UPCA: case BARCODE_UPCA_CHK:
    case BARCODE_UPCA_CC: case BARCODE_UPCE: case BARCODE_UPCE_CHK: case BARCODE_UPCE_CC: case BARCODE_ISBNX:
        return true;
    default:
        return false;
    }
}

// Chooses between the two layouts: a matrix symbol keeps the proportions of its modules, a linear
// one has its bars stretched to the box height. Unlisted types with several rows count as matrix,
// except two postal codes whose rows merely form the tall and short parts of single bars.
bool isMatrix(int symbology, int rows)
{
    switch (symbology) {
    case BARCODE_QRCODE: case BARCODE_MICROQR: case BARCODE_RMQR: case BARCODE_DATAMATRIX: case BARCODE_AZTEC:
    case BARCODE_AZRUNE: case BARCODE_MAXICODE: case BARCODE_PDF417: case BARCODE_PDF417COMP: case BARCODE_MICROPDF417:
    case BARCODE_HANXIN: case BARCODE_GRIDMATRIX: case BARCODE_DOTCODE: case BARCODE_CODEONE: case BARCODE_ULTRA:
    case BARCODE_CODE16K: case BARCODE_CODE49: case BARCODE_CODABLOCKF:
        return true;
    default:
        return rows > 1 && symbology != BARCODE_POSTNET && symbology != BARCODE_USPS_IMAIL;
    }
}

// Owns the zint symbol, so that the early returns of encodeBarcode free it along with its vector.
// It must not be copied, or the symbol would be deleted twice.
struct ZintSymbol {
    zint_symbol* s = ZBarcode_Create();
    ~ZintSymbol() { ZBarcode_Delete(s); }
};

// Most frequent value: the top and bottom of the ordinary bars of a linear code.
double modeOf(const std::vector<double>& values)
{
    // Values are counted in hundredths, so that tiny float differences fall together. Bottoms of
    // 50, 50 and 55 count as 5000 twice and 5500 once, giving 50. On a tie the smallest value
    // wins, because the map is ordered and the comparison strict.
    std::map<long, int> count;
    for (double v : values)
        ++count[std::lround(v * 100)];
    long best = 0;
    int bestN = -1;
    for (auto [k, n] : count)
        if (n > bestN) { best = k; bestN = n; }
    return best / 100.0;
}

} // namespace

void setBarcodeLogHook(std::function<void(const QString&)> hook)
{
    QMutexLocker lock(&g_logMutex);
    g_logHook = std::move(hook);
    // A new hook starts with an empty memory and so hears of errors that the previous one was
    // already told.
    g_logged.clear();
}

// Returns ok = false with an error text on failure. Everything needed is copied out of zint's
// vector, which is gone when the function returns.
EncodedBarcode encodeBarcode(const PreparedBarcode& code)
{
    EncodedBarcode out;
    if (!code.error.isEmpty()) {
        out.error = code.error;
        return out;
    }
    if (code.zintSymbology <= 0 || !ZBarcode_ValidID(code.zintSymbology)) {
        out.error = QStringLiteral("不支持的条码类型");
        return out;
    }
    if (code.data.isEmpty()) {
        out.error = QStringLiteral("条码内容为空");
        return out;
    }
    ZintSymbol z;
    zint_symbol* s = z.s;
    s->symbology = code.zintSymbology;
    s->option_1 = code.option1;
    s->option_2 = code.option2;
    s->option_3 = code.option3;
    s->input_mode = code.inputMode;
    // Our quiet zones are placed by the layout; ITF-14 keeps zint's, which sit
    // inside its bearer box.
    if (code.zintSymbology != BARCODE_ITF14)
        s->output_options |= BARCODE_NO_QUIET_ZONES;
    s->show_hrt = code.showText ? 1 : 0;
    s->scale = 0.5f; // vector units = modules
    // The length is passed explicitly, so data may hold zero bytes. The last argument is the
    // rotation: the symbol is built upright here and turned by paintBarcode.
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s, reinterpret_cast<const unsigned char*>(code.data.constData()),
                                                     int(code.data.size()), 0);
    // Codes below ZINT_ERROR are warnings; the symbol exists and is used.
    if (rc >= ZINT_ERROR || !s->vector) {
        out.error = QString::fromLatin1(s->errtxt);
        if (out.error.isEmpty())
            out.error = QStringLiteral("条码编码失败");
        return out;
    }
    const zint_vector* v = s->vector;
    out.matrix = isMatrix(code.zintSymbology, s->rows);
    out.width = v->width;
    out.height = v->height;

    // The bounds start inside out. If no shape widens them, l stays greater than r, which the
    // check after the loops takes as an empty symbol.
    double l = 1e9, r = -1e9, t = 1e9, b = -1e9;
    auto grow = [&](double x0, double y0, double x1, double y1) {
        l = std::min(l, x0); r = std::max(r, x1); t = std::min(t, y0); b = std::max(b, y1);
    };
    std::vector<double> tops, bottoms;
    for (const zint_vector_rect* q = v->rectangles; q; q = q->next) {
        QRectF rc(q->x, q->y, q->width, q->height);
        if (q->colour == 8) { // white: a light module drawn over dark ones
            out.lightBars.push_back(rc);
        } else {
            out.bars.push_back(rc);
            tops.push_back(q->y);
            bottoms.push_back(q->y + q->height);
        }
        grow(q->x, q->y, q->x + q->width, q->y + q->height);
    }
    for (const zint_vector_hexagon* h = v->hexagons; h; h = h->next) {
        out.hexagons.push_back({QPointF(h->x, h->y), h->diameter, h->rotation});
        grow(h->x - h->diameter / 2, h->y - h->diameter / 2, h->x + h->diameter / 2, h->y + h->diameter / 2);
    }
    for (const zint_vector_circle* c = v->circles; c; c = c->next) {
        out.circles.push_back({QPointF(c->x, c->y), c->diameter, c->width, c->colour != 0});
        // A ring's stroke is centred on its outline, so half of it lies outside the diameter.
        const double rr = c->diameter / 2 + c->width / 2;
        grow(c->x - rr, c->y - rr, c->x + rr, c->y + rr);
    }
    if (l > r) {
        out.error = QStringLiteral("条码为空");
        return out;
    }
    out.barsLeft = l; out.barsRight = r; out.barsTop = t; out.barsBottom = b;
    out.barHeight = b - t;
    // The bounds of a linear code include its longer guard bars. The ordinary bars decide instead:
    // with most bottoms at 50 and guards at 55, barsBottom becomes 50, and the 5 modules below are
    // handled apart by placeBarcode and mapY.
    if (!out.matrix && !tops.empty()) {
        const double top = modeOf(tops), bottom = modeOf(bottoms);
        out.barsTop = top;
        out.barsBottom = bottom;
        out.barHeight = bottom - top;
    }
    const bool small = isEanFamily(code.zintSymbology);
    for (const zint_vector_string* st = v->strings; st; st = st->next) {
        EncodedBarcode::Text tx;
        tx.text = QString::fromUtf8(reinterpret_cast<const char*>(st->text), st->length);
        tx.x = st->x;
        tx.width = st->width;
        tx.halign = st->halign;
        tx.small = small && (st->x <= l + 0.01 || st->x >= r - 0.01); // outside digit of EAN/UPC
        out.texts.push_back(tx);
    }
    out.ok = true;
    return out;
}

namespace {

bool eanText(const PreparedBarcode& code) { return isEanFamily(code.zintSymbology); }

// Text under the bars: EAN/UPC keep zint's split digits, others show our own text.
std::vector<EncodedBarcode::Text> textsFor(const PreparedBarcode& code, const EncodedBarcode& sym)
{
    if (!code.showText)
        return {};
    // A matrix symbol with human text gets that text as one line across its width. EAN/UPC digits
    // stay split even when human text is given, because their positions belong to the groups of
    // bars. Without human text zint's strings serve.
    if (eanText(code) || code.humanText.isEmpty() || sym.matrix) {
        if (sym.matrix && !code.humanText.isEmpty()) {
            EncodedBarcode::Text t;
            t.text = code.humanText;
            t.x = (sym.barsLeft + sym.barsRight) / 2;
            t.width = sym.barsRight - sym.barsLeft;
            return {t};
        }
        return sym.texts;
    }
    EncodedBarcode::Text t;
    t.text = code.humanText;
    t.x = (sym.barsLeft + sym.barsRight) / 2;
    t.width = sym.barsRight - sym.barsLeft;
    return {t};
}

// Gives the left and right edge of a text in modules: for halign 1 x is the left edge, for 2 the
// right edge, otherwise the middle. The switch in paintBarcode must read halign the same way.
void textExtent(const EncodedBarcode::Text& t, double& l, double& r)
{
    switch (t.halign) {
    case 1: l = t.x; r = t.x + t.width; break;
    case 2: l = t.x - t.width; r = t.x; break;
    default: l = t.x - t.width / 2; r = t.x + t.width / 2; break;
    }
}

} // namespace

// The box is given as the unrotated symbol sees it, so the caller swaps sides and resolutions for
// a quarter turn. Results are relative to the box's top left corner. An unencoded symbol or an
// empty box leaves p.ok unset.
BarcodePlacement placeBarcode(const PreparedBarcode& code, const EncodedBarcode& sym, double boxU, double boxV,
                              const BarcodeTarget& target, double textHeightV)
{
    BarcodePlacement p;
    if (!sym.ok || boxU <= 0 || boxV <= 0)
        return p;
    const double q = std::max(0, code.quietZoneModules);
    const double bars = sym.barsRight - sym.barsLeft;
    double overL = 0, overR = 0;
    for (auto t : textsFor(code, sym)) {
        if (t.small)
            t.width = std::min(t.width, 7.0); // a digit, not zint's whole cell
        double l, r;
        textExtent(t, l, r);
        // Digits standing outside the bars need room of their own. One 7 modules wide and centred
        // 5 left of the bars begins at -8.5, so overL is 8.5 and the left margin is at least that,
        // even with a smaller quiet zone.
        overL = std::max(overL, sym.barsLeft - l);
        overR = std::max(overR, r - sym.barsRight);
    }
    // Module width in device dots: 0.33 mm at 203 dpi is 2.64, which snapping rounds to 3.
    const double wantedU = code.moduleMm * target.dpiU / 25.4;
    // Rounds down, unlike the fixed module size below: a symbol filling its box must not grow past
    // it. One dot is the least a snapped module can have.
    auto snapDots = [&](double dots) { return target.snap ? std::max(1.0, std::floor(dots)) : std::max(dots, 1e-3); };
    double marginL = std::max(q, overL), marginR = std::max(q, overR);
    double mU = 0, mV = 0;
    if (!sym.matrix) {
        bool keepInside = false;
        if (code.autoSize && code.moduleMm > 0) {
            mU = target.snap ? std::max(1.0, std::round(wantedU)) : wantedU;
            // A box sized for the bars (as templates store it): the quiet zone
            // shrinks to the room there is, the page around it stays blank.
            const double spare = boxU / mU - bars;
            // Room for outside digits is kept first and the rest of the margins shrinks in
            // proportion. With 90 modules of 2 dots in a box of 200, spare is 10; margins of 10 on
            // both sides and no digits outside give k = 10 / 20, so 5 modules remain on either
            // side.
            if (spare < marginL + marginR) {
                p.withQuietZone = false;
                const double flexible = (marginL - overL) + (marginR - overR);
                const double extra = spare - (overL + overR);
                const double k = extra > 0 && flexible > 0 ? extra / flexible : 0;
                marginL = overL + (marginL - overL) * k;
                marginR = overR + (marginR - overR) * k;
                keepInside = extra < 0;
            }
        } else {
            mU = boxU / (marginL + bars + marginR);
            // Less than a dot per module: give up the quiet zone, keep the digits' room and try
            // again.
            if (target.snap && mU < 1) {
                marginL = overL; marginR = overR;
                p.withQuietZone = false;
                mU = boxU / (marginL + bars + marginR);
            }
            mU = snapDots(mU);
        }
        // Scaling by the ratio of resolutions keeps modules equally long both ways on paper: 3
        // dots at 300 dpi across become 6 at 600 dpi down.
        mV = target.snap ? std::max(1.0, std::round(mU * target.dpiV / target.dpiU)) : mU * target.dpiV / target.dpiU;
        const double symU = bars * mU;
        double leftU;
        switch (code.hAlign) {
        case 1: leftU = boxU - marginR * mU - symU; break;
        // The bars are centred together with their margins, so unequal margins, as with a digit on
        // one side, move the bars off the middle.
        case 2: leftU = (boxU - (marginL + bars + marginR) * mU) / 2 + marginL * mU; break;
        default: leftU = marginL * mU; break;
        }
        if (keepInside && symU <= boxU) // the bars stay in the box, the digits may not
            leftU = std::clamp(leftU, 0.0, boxU - symU);
        // With whole-dot modules, a whole-dot start puts the edges of the bars on dots too, so
        // they print with even widths.
        if (target.snap)
            leftU = std::round(leftU);
        // The origin is where module 0 falls, not where the bars begin; a symbol x then maps to
        // originU + x * moduleU.
        p.originU = leftU - sym.barsLeft * mU;
        // Ordinary bars fill the height; parts below them (EAN guards, bearers)
        // keep their module size, EAN guards reach into the text line.
        const double above = 0;
        double belowExtra = 0;
        for (const auto& r : sym.bars)
            belowExtra = std::max(belowExtra, r.bottom() - sym.barsBottom);
        belowExtra *= mV;
        const double gap = eanText(code) ? 0 : textHeightV * 0.1; // text clear of the bars
        // EAN digits stand between the guard ends, so the taller of the two is enough: text of 20
        // dots over guards of 15 takes 20. For other codes the text goes below, and heights and
        // gap add up.
        const double reserve = eanText(code) && textHeightV > 0 ? std::max(textHeightV, belowExtra)
                                                                 : textHeightV + gap + belowExtra;
        double barH = boxV - reserve - above;
        // The text's share is given back to the bars here, so the text may end up below the box.
        if (barH < mV) // a box too flat for the text: bars first
            barH = std::max(mV, boxV - belowExtra);
        p.barHeightV = barH;
        p.originV = 0;
        p.textTopV = eanText(code) ? barH : barH + belowExtra + gap;
    } else {
        const double h = sym.barsBottom - sym.barsTop;
        // At least one dot stays for the symbol even when the text is as tall as the box, keeping
        // the division results positive.
        const double availV = std::max(1.0, boxV - textHeightV);
        if (code.autoSize && code.moduleMm > 0) {
            mU = target.snap ? std::max(1.0, std::round(wantedU)) : wantedU;
            // The box as the template stores it bounds the symbol: a longer value
            // than the designer saw (a larger version) or rounding up to whole
            // dots gives smaller modules rather than a symbol past the box.
            auto fit = [&](double quiet) {
                // Both sides are compared in inches, as the resolutions may differ. A 21-module
                // symbol with a quiet zone of 4 counts 29 modules; a width of 100 dots allows 3.4
                // dots a module, snapped to 3.
                const double inch = std::min(boxU / target.dpiU / (bars + 2 * quiet),
                                             availV / target.dpiV / (h + 2 * quiet));
                return target.snap ? std::floor(inch * target.dpiU) : inch * target.dpiU;
            };
            double most = fit(q);
            if (target.snap && most < 1 && q > 0) {
                p.withQuietZone = false;
                most = fit(0);
            }
            // The limit can shrink the wanted module but not enlarge it.
            if (most < mU)
                mU = target.snap ? std::max(1.0, most) : std::max(most, 1e-3);
        } else {
            double inch = std::min(boxU / target.dpiU / (bars + 2 * q), availV / target.dpiV / (h + 2 * q));
            // The coarser resolution decides, so that a module has at least a dot both ways before
            // the quiet zone is given up.
            if (target.snap && inch * std::min(target.dpiU, target.dpiV) < 1) {
                p.withQuietZone = false;
                marginL = marginR = 0;
                inch = std::min(boxU / target.dpiU / bars, availV / target.dpiV / h);
            }
            mU = snapDots(inch * target.dpiU);
        }
        mV = target.snap ? std::max(1.0, std::round(mU * target.dpiV / target.dpiU)) : mU * target.dpiV / target.dpiU;
        const double qz = p.withQuietZone ? q : 0;
        const double symU = bars * mU;
        double leftU;
        switch (code.hAlign) {
        case 1: leftU = boxU - qz * mU - symU; break;
        case 2: leftU = (boxU - symU) / 2; break;
        default: leftU = qz * mU; break;
        }
        if (target.snap)
            leftU = std::round(leftU);
        p.originU = leftU - sym.barsLeft * mU;
        // Taking off barsTop puts the first row exactly one quiet zone below the top of the box,
        // wherever zint's coordinates begin.
        p.originV = qz * mV - sym.barsTop * mV;
        p.barHeightV = h * mV;
        p.textTopV = qz * mV + h * mV;
    }
    p.moduleU = mU;
    p.moduleV = mV;
    p.ok = true;
    return p;
}

// Maps the upright box, with its origin at 0,0, onto r, turning counterclockwise. At 90 the origin
// is r's bottom left corner and the symbol's width runs upwards; at 270 it is the top right corner
// and the width runs downwards.
QTransform rotationTransform(const QRectF& r, int rotation)
{
    // The double modulo brings negative angles into range: -90 becomes 270.
    switch (((rotation % 360) + 360) % 360) {
    case 90: return QTransform(0, -1, 1, 0, r.left(), r.bottom());
    case 180: return QTransform(-1, 0, 0, -1, r.right(), r.bottom());
    case 270: return QTransform(0, 1, -1, 0, r.right(), r.top());
    default: return QTransform(1, 0, 0, 1, r.left(), r.top());
    }
}

namespace {

void paintError(QPainter& p, const QRectF& rect, const QString& error, const BarcodePaintOptions& o)
{
    if (!o.showErrors)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::red);
    pen.setWidthF(std::max(1.0, o.dpiX / 96.0));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Drawn inside by half the pen width, so the frame does not spill over the item's edge.
    p.drawRect(rect.adjusted(pen.widthF() / 2, pen.widthF() / 2, -pen.widthF() / 2, -pen.widthF() / 2));
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(std::max(6, int(7 * o.dpiY / 72)));
    p.setFont(f);
    p.drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, error);
    p.restore();
}

} // namespace

// Sets a point size that makes the font come out at its nominal size for dpiY, whatever resolution
// the device claims. 9 pt for 300 dpi on a 72 dpi device becomes 37.5 pt. Hinting is off, so that
// widths follow the size rather than the pixel grid.
QFont deviceFont(const QFont& f, double dpiY, const QPaintDevice* device)
{
    QFont g(f);
    double pt = f.pointSizeF();
    if (pt <= 0)
        pt = f.pixelSize() > 0 ? f.pixelSize() * 0.75 : 9.0;
    const double devDpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    g.setPointSizeF(pt * dpiY / devDpi);
    g.setHintingPreference(QFont::PreferNoHinting);
    return g;
}

// Needs code.symbol encoded first. It stores shapes for the complete list of texts or for none;
// paintBarcode compares the counts and shapes the texts itself when they differ.
void shapeBarcodeTexts(PreparedBarcode& code)
{
    code.shapedTexts.clear();
    if (!code.symbol || !code.symbol->ok)
        return;
    const auto texts = textsFor(code, *code.symbol);
    if (texts.empty())
        return;
    // Labels repeat their digits (a company prefix, a check digit): the last
    // texts shaped on this thread are kept.
    struct Shaped {
        QFont font;
        QString text;
        PreparedBarcode::ShapedText shape;
        double ascent, descent;
    };
    // One cache per thread, so no lock is needed.
    thread_local std::vector<Shaped> recent;
    const QFont font = deviceFont(code.font, kReferenceDpi, &referenceDevice());
    std::optional<QFontMetricsF> fm;
    std::vector<PreparedBarcode::ShapedText> shaped;
    double ascent = 0, descent = 0;
    for (const auto& t : texts) {
        auto hit = std::find_if(recent.begin(), recent.end(),
                                [&](const Shaped& r) { return r.text == t.text && r.font == font; });
        if (hit == recent.end()) {
            if (!fm)
                fm.emplace(font, &referenceDevice());
            QTextLayout tl(t.text, font, &referenceDevice());
            tl.beginLayout();
            QTextLine line = tl.createLine();
            // Wide enough that the text cannot wrap; a single line is read.
            line.setLineWidth(1e9);
            tl.endLayout();
            PreparedBarcode::ShapedText st;
            st.width = fm->horizontalAdvance(t.text);
            st.runs = glyphRunsOf(line);
            if (st.runs.empty() && !t.text.isEmpty())
                return;   // the painter shapes them all
            // The entry added first goes, however recently it was used. Erasing and adding
            // invalidate iterators, hence the new value for hit below.
            if (recent.size() >= 64)
                recent.erase(recent.begin());
            recent.push_back({font, t.text, std::move(st), fm->ascent(), fm->descent()});
            hit = recent.end() - 1;
        }
        shaped.push_back(hit->shape);
        ascent = hit->ascent;
        descent = hit->descent;
    }
    code.shapedTexts = std::move(shaped);
    code.textAscent = ascent;
    code.textDescent = descent;
}

// Returns false when the code can't be encoded or placed. A box under one unit counts as success,
// as there is nothing to show.
bool paintBarcode(QPainter& painter, const PreparedBarcode& code, const QRectF& rectIn, const BarcodePaintOptions& o)
{
    // Edges are rounded rather than the size, so items that share an edge still meet, and snapped
    // modules start on a whole dot.
    const QRectF rect(QPointF(std::round(rectIn.left()), std::round(rectIn.top())),
                      QPointF(std::round(rectIn.right()), std::round(rectIn.bottom())));
    if (rect.width() < 1 || rect.height() < 1)
        return true;
    std::optional<EncodedBarcode> encodedHere;
    if (!code.symbol)
        encodedHere = encodeBarcode(code);
    const EncodedBarcode& sym = code.symbol ? *code.symbol : *encodedHere;
    if (!sym.ok) {
        logOnce(code, sym.error);
        paintError(painter, rect, sym.error, o);
        return false;
    }
    const int rot = ((code.rotation % 360) + 360) % 360;
    const bool turned = rot == 90 || rot == 270;
    const double boxU = turned ? rect.height() : rect.width();
    const double boxV = turned ? rect.width() : rect.height();
    BarcodeTarget target;
    // At a quarter turn the symbol's width runs down the page, so it takes the vertical
    // resolution.
    target.dpiU = turned ? o.dpiY : o.dpiX;
    target.dpiV = turned ? o.dpiX : o.dpiY;
    target.snap = o.snap;

    const auto texts = textsFor(code, sym);
    // Texts shaped by the layout are drawn as they are on a device of its resolution.
    const bool shaped = !texts.empty() && code.shapedTexts.size() == texts.size()
        && std::abs(target.dpiU - kReferenceDpi) < 1e-6 && std::abs(target.dpiV - kReferenceDpi) < 1e-6;
    const QFont font = deviceFont(code.font, target.dpiV, painter.device());
    std::optional<QFontMetricsF> metrics;
    auto fm = [&]() -> const QFontMetricsF& {
        if (!metrics)
            metrics.emplace(font, painter.device());
        return *metrics;
    };
    const double textH = texts.empty() ? 0 : shaped ? code.textAscent + code.textDescent : fm().ascent() + fm().descent();
    const BarcodePlacement pl = placeBarcode(code, sym, boxU, boxV, target, textH);
    if (!pl.ok)
        return false;

    const double mU = pl.moduleU, mV = pl.moduleV;

    painter.save();
    // Combined with the painter's own transform. From here on coordinates are those of the upright
    // box, and the save above needs the restore at the end.
    painter.setTransform(rotationTransform(rect, rot), true);
    if (code.background.alpha() > 0)
        painter.fillRect(QRectF(0, 0, boxU, boxV), code.background);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);

    // A linear code has three zones: the ordinary bars stretch to barHeightV, while parts above
    // and below keep module scale. With bars from 0 to 50, barHeightV 120 and mV 3, y = 25 gives
    // 60 and a guard end at 55 gives 120 + 15 = 135.
    auto mapY = [&](double y) {
        if (sym.matrix)
            return pl.originV + y * mV;
        if (y <= sym.barsTop)
            return (y - sym.barsTop) * mV;
        if (y <= sym.barsBottom)
            return (y - sym.barsTop) / sym.barHeight * pl.barHeightV;
        return pl.barHeightV + (y - sym.barsBottom) * mV;
    };
    auto mapRect = [&](const QRectF& r) {
        const double x0 = pl.originU + r.left() * mU, x1 = pl.originU + r.right() * mU;
        return QRectF(QPointF(x0, mapY(r.top())), QPointF(x1, mapY(r.bottom())));
    };
    std::vector<QRectF> dev;
    dev.reserve(sym.bars.size());
    for (const QRectF& r : sym.bars)
        dev.push_back(mapRect(r));
    painter.setBrush(code.barColor);
    if (!dev.empty())
        painter.drawRects(dev.data(), int(dev.size()));
    const QColor light = code.background.alpha() > 0 ? code.background : QColor(Qt::white);
    // Light bars come after the dark ones because they are meant to cover parts of them.
    if (!sym.lightBars.empty()) {
        dev.clear();
        for (const QRectF& r : sym.lightBars)
            dev.push_back(mapRect(r));
        painter.setBrush(light);
        painter.drawRects(dev.data(), int(dev.size()));
    }
    if (!sym.hexagons.empty() || !sym.circles.empty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(code.barColor);
        for (const auto& h : sym.hexagons) {
            const double cx = pl.originU + h.centre.x() * mU, cy = mapY(h.centre.y());
            const double rr = h.diameter / 2 * mU;
            QPolygonF poly;
            for (int i = 0; i < 6; ++i) {
                // The first corner lies on the vertical axis, or on the horizontal one for a
                // quarter turn; the other five follow at 60 degree steps.
                const double a = (h.rotation == 90 || h.rotation == 270 ? 0.0 : 90.0) + 60.0 * i;
                poly << QPointF(cx + rr * std::cos(a * M_PI / 180), cy + rr * std::sin(a * M_PI / 180));
            }
            painter.drawPolygon(poly);
        }
        for (const auto& c : sym.circles) {
            const QPointF centre(pl.originU + c.centre.x() * mU, mapY(c.centre.y()));
            const QColor col = c.background ? light : code.barColor;
            if (c.width > 0) {
                QPen pen(col);
                pen.setWidthF(c.width * mU);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(centre, c.diameter / 2 * mU, c.diameter / 2 * mV);
                // Back to no pen, or the next filled circle would get an outline and grow by it.
                painter.setPen(Qt::NoPen);
            } else {
                painter.setBrush(col);
                painter.drawEllipse(centre, c.diameter / 2 * mU, c.diameter / 2 * mV);
            }
        }
    }
    if (!texts.empty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(code.barColor);
        const double baseline = pl.textTopV + (shaped ? code.textAscent : fm().ascent());
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto& t = texts[i];
            const double room = t.width * mU * (t.small ? 1.6 : 1.0); // small EAN digits may use the quiet zone
            double w = shaped ? code.shapedTexts[i].width : fm().horizontalAdvance(t.text);
            const bool shrink = room > 0 && w > room;   // narrow symbol: shrink the digits, never overlap
            QFont f = font;
            if (shrink) {
                // Width follows the point size: 12 pt text 40 wide in a room of 30 becomes 9 pt.
                // It is measured again because the alignment below needs the real width.
                f.setPointSizeF(f.pointSizeF() * room / w);
                w = QFontMetricsF(f, painter.device()).horizontalAdvance(t.text);
            }
            const double x = pl.originU + t.x * mU;
            double left;
            switch (t.halign) {
            case 1: left = x; break;
            case 2: left = x - w; break;
            default: left = x - w / 2; break;
            }
            // Stored glyphs have the full size, so shrunk text can't use them. If drawing the runs
            // fails, the text is drawn the ordinary way.
            if (shaped && !shrink && drawGlyphRuns(painter, code.shapedTexts[i].runs, QPointF(left, baseline)))
                continue;
            painter.setFont(f);
            painter.drawText(QPointF(left, baseline), t.text);
        }
    }
    painter.restore();
    return true;
}

} // namespace report
