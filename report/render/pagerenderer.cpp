#include "report/render/pagerenderer.h"

#include "report/barcode/barcode.h"
#include "report/layout/glyphruns.h"

#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

QMutex g_fontMutex;
QString g_cjk = QStringLiteral("WenQuanYi Micro Hei");

struct Scale {
    double x, y;
    double px(double mm) const { return mm * x / 25.4; }
    double py(double mm) const { return mm * y / 25.4; }
    QRectF rect(const QRectF& mm) const
    {
        return QRectF(QPointF(px(mm.left()), py(mm.top())), QPointF(px(mm.right()), py(mm.bottom())));
    }
    QPointF point(const QPointF& mm) const { return QPointF(px(mm.x()), py(mm.y())); }
};

QRectF snapped(const QRectF& r)
{
    return QRectF(QPointF(std::round(r.left()), std::round(r.top())), QPointF(std::round(r.right()), std::round(r.bottom())));
}

QPen framePen(const PreparedFrame& f, const Scale& s)
{
    QPen pen(f.color);
    pen.setWidthF(std::max(1.0, s.px(f.widthMm)));
    pen.setStyle(f.style);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void paintFrame(QPainter& p, const PreparedItem& it, const QRectF& r, const Scale& s)
{
    const int sides = it.frame.sides;
    if (!sides || it.frame.color.alpha() == 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(framePen(it.frame, s));
    p.setBrush(Qt::NoBrush);
    if (sides & 1) p.drawLine(r.topLeft(), r.bottomLeft());
    if (sides & 2) p.drawLine(r.topRight(), r.bottomRight());
    if (sides & 4) p.drawLine(r.topLeft(), r.topRight());
    if (sides & 8) p.drawLine(r.bottomLeft(), r.bottomRight());
    p.restore();
}

// Draws the lines from the glyphs the layout shaped, at the reference
// resolution only; false (nothing drawn) when a line has none or a font is missing.
bool paintGlyphRuns(QPainter& p, const PreparedText& t, double su, double sv)
{
    if (std::abs(su - kReferenceDpi) > 1e-6 || std::abs(sv - kReferenceDpi) > 1e-6)
        return false;
    if (t.lines.size() == 1)
        return !t.lines[0].runs.empty()
            && drawGlyphRuns(p, t.lines[0].runs, QPointF(t.lines[0].baselineMm.x() * su / 25.4,
                                                          t.lines[0].baselineMm.y() * sv / 25.4),
                             t.underline, t.strikeOut);
    // Every line's runs at their places, drawn together: all of them or none.
    std::vector<PreparedGlyphRun> all;
    for (const PreparedTextLine& line : t.lines) {
        if (line.runs.empty() && !line.text.isEmpty())
            return false;
        const QPointF base(line.baselineMm.x() * su / 25.4, line.baselineMm.y() * sv / 25.4);
        for (PreparedGlyphRun r : line.runs) {
            for (QPointF& q : r.positions)
                q += base;
            all.push_back(std::move(r));
        }
    }
    return drawGlyphRuns(p, all, QPointF(0, 0), t.underline, t.strikeOut);
}

// A text's font on the device, with the Chinese fallback family behind its own.
QFont textFont(const QFont& font, double dpiY, const QPaintDevice* device, bool underline, bool strikeOut)
{
    QFont f = deviceFont(font, dpiY, device);
    QStringList fams = f.families();
    if (fams.isEmpty())
        fams << f.family();
    const QString cjk = cjkFallbackFamily();
    if (!cjk.isEmpty() && !fams.contains(cjk))
        fams << cjk;
    f.setFamilies(fams);
    if (underline) f.setUnderline(true);
    if (strikeOut) f.setStrikeOut(true);
    return f;
}

// Rich text: every piece in its own font, colour, underline and strike-out.
void paintStyledLines(QPainter& p, const PreparedText& t, double su, double sv)
{
    const bool reference = std::abs(su - kReferenceDpi) <= 1e-6 && std::abs(sv - kReferenceDpi) <= 1e-6;
    for (const PreparedTextLine& line : t.lines) {
        const bool own = line.style >= 0 && size_t(line.style) < t.styles.size();
        const PreparedTextStyle st = own ? t.styles[size_t(line.style)] : PreparedTextStyle{t.font, t.color, t.underline, t.strikeOut};
        p.setPen(st.color);
        const QPointF base(line.baselineMm.x() * su / 25.4, line.baselineMm.y() * sv / 25.4);
        if (reference && !line.runs.empty() && drawGlyphRuns(p, line.runs, base, st.underline, st.strikeOut))
            continue;
        p.setFont(textFont(st.font, sv, p.device(), st.underline, st.strikeOut));
        p.drawText(base, line.text);
    }
}

void paintText(QPainter& p, const PreparedItem& it, const QRectF& r, const Scale& s)
{
    const PreparedText& t = it.text;
    if (t.lines.empty())
        return;
    const int rot = ((t.rotation % 360) + 360) % 360;
    const bool turned = rot == 90 || rot == 270;
    const double su = turned ? s.y : s.x, sv = turned ? s.x : s.y;
    p.save();
    if (t.clipped && !t.inside)
        p.setClipRect(r, Qt::IntersectClip);
    p.setTransform(rotationTransform(r, rot), true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(t.color);
    if (!t.styles.empty()) {
        paintStyledLines(p, t, su, sv);
    } else if (!paintGlyphRuns(p, t, su, sv)) {
        p.setFont(textFont(t.font, sv, p.device(), t.underline, t.strikeOut));
        for (const PreparedTextLine& line : t.lines)
            p.drawText(QPointF(line.baselineMm.x() * su / 25.4, line.baselineMm.y() * sv / 25.4), line.text);
    }
    p.restore();
}

void paintPicture(QPainter& p, const PreparedItem& it, const QRectF& r, const Scale& s)
{
    const QImage& img = it.picture;
    if (img.isNull() || r.isEmpty())
        return;
    QRectF dst;
    if (it.stretched) {
        dst = r;
        if (it.keepAspect) {
            const QSizeF fit = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
            dst = QRectF(r.topLeft(), fit);
            if (it.centerPicture)
                dst.moveCenter(r.center());
        }
    } else {
        // natural size: the image's own resolution, 96 dpi when it has none
        const double dpmX = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() : 96 / 0.0254;
        const double dpmY = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() : 96 / 0.0254;
        dst = QRectF(r.topLeft(), QSizeF(s.px(img.width() / dpmX * 1000), s.py(img.height() / dpmY * 1000)));
        if (it.centerPicture)
            dst.moveCenter(r.center());
    }
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(dst, img);
    p.restore();
}

void paintShape(QPainter& p, const PreparedItem& it, const QRectF& r, const Scale& s)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, it.shape != PreparedShapeKind::Rectangle);
    QPen pen = framePen(it.frame, s);
    if (it.frame.color.alpha() == 0)
        pen = Qt::NoPen;
    p.setPen(pen);
    p.setBrush(it.fill.alpha() ? QBrush(it.fill) : QBrush(Qt::NoBrush));
    const double hw = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2;
    const QRectF in = r.adjusted(hw, hw, -hw, -hw);
    switch (it.shape) {
    case PreparedShapeKind::Rectangle: p.drawRect(in); break;
    case PreparedShapeKind::RoundRectangle: {
        const double c = std::max(s.px(it.curveMm), 0.0);
        p.drawRoundedRect(in, c, c);
        break;
    }
    case PreparedShapeKind::Ellipse: p.drawEllipse(in); break;
    case PreparedShapeKind::Triangle:
        p.drawPolygon(QPolygonF({QPointF(in.center().x(), in.top()), in.bottomRight(), in.bottomLeft()}));
        break;
    case PreparedShapeKind::Diamond:
        p.drawPolygon(QPolygonF({QPointF(in.center().x(), in.top()), QPointF(in.right(), in.center().y()),
                                 QPointF(in.center().x(), in.bottom()), QPointF(in.left(), in.center().y())}));
        break;
    case PreparedShapeKind::Diagonal1: p.drawLine(in.bottomLeft(), in.topRight()); break;
    case PreparedShapeKind::Diagonal2: p.drawLine(in.topLeft(), in.bottomRight()); break;
    }
    p.restore();
}

void paintCheck(QPainter& p, const PreparedItem& it, const QRectF& r)
{
    if (!it.checked)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double side = std::min(r.width(), r.height());
    QRectF box(0, 0, side, side);
    box.moveCenter(r.center());
    const QRectF in = box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
    QPen pen(it.checkColor);
    pen.setWidthF(std::max(1.0, side * 0.12));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    switch (it.checkStyle) {
    case 1: // check mark
        p.drawPolyline(QPolygonF({QPointF(in.left(), in.center().y()), QPointF(in.left() + in.width() * 0.4, in.bottom()),
                                  in.topRight()}));
        break;
    case 2: // line cross: the diagonals over the whole box
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    case 3: // plus
        p.drawLine(QPointF(in.center().x(), in.top()), QPointF(in.center().x(), in.bottom()));
        p.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        break;
    default: // cross
        p.drawLine(in.topLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomLeft());
        break;
    }
    p.restore();
}

void paintPlaceholder(QPainter& p, const PreparedItem& it, const QRectF& r, const Scale& s)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, QColor(235, 235, 235));
    p.fillRect(r, QBrush(QColor(170, 170, 170), Qt::BDiagPattern));
    p.setPen(QColor(120, 120, 120));
    p.drawRect(r);
    QFont f(cjkFallbackFamily());
    int px = std::max(6, int(s.py(2.5)));
    f.setPixelSize(px);
    // shrink the class name until it fits the box
    while (px > 6 && QFontMetricsF(f).horizontalAdvance(it.placeholderClass) > r.width() - 4) {
        px = std::max(6, int(px * 0.85));
        f.setPixelSize(px);
    }
    p.setFont(f);
    p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, it.placeholderClass);
    p.restore();
}

} // namespace

QString cjkFallbackFamily()
{
    QMutexLocker lock(&g_fontMutex);
    return g_cjk;
}

void setCjkFallbackFamily(const QString& family)
{
    QMutexLocker lock(&g_fontMutex);
    g_cjk = family;
}

void PageRenderer::paint(QPainter& painter, const PreparedPage& page, double dpiX, double dpiY) const
{
    for (const PreparedItem& item : page.items)
        paintItem(painter, item, dpiX, dpiY);
}

void PageRenderer::paint(QPainter& painter, const PreparedPage& page, const QRectF& target) const
{
    if (page.sizeMm.width() <= 0 || page.sizeMm.height() <= 0)
        return;
    const double dpiX = target.width() / (page.sizeMm.width() / 25.4);
    const double dpiY = target.height() / (page.sizeMm.height() / 25.4);
    painter.save();
    painter.translate(target.topLeft());
    paint(painter, page, dpiX, dpiY);
    painter.restore();
}

void PageRenderer::paintItem(QPainter& p, const PreparedItem& it, double dpiX, double dpiY) const
{
    if (!it.printable && !m_options.preview)
        return;
    const Scale s{dpiX, dpiY};
    const QRectF r = snapped(s.rect(it.rectMm));
    using K = PreparedItem::Kind;
    if (it.kind != K::Shape && it.kind != K::Line && it.fill.alpha() > 0)
        p.fillRect(r, it.fill);
    switch (it.kind) {
    case K::Text:
        paintText(p, it, r, s);
        break;
    case K::Barcode:
        if (it.barcode) {
            BarcodePaintOptions o;
            o.dpiX = dpiX;
            o.dpiY = dpiY;
            o.showErrors = m_options.preview;
            o.snap = m_options.snapBarcodes;
            paintBarcode(p, *it.barcode, r, o);
        }
        break;
    case K::Picture:
        paintPicture(p, it, r, s);
        break;
    case K::Line: {
        p.save();
        const bool straight = it.lineFromMm.x() == it.lineToMm.x() || it.lineFromMm.y() == it.lineToMm.y();
        p.setRenderHint(QPainter::Antialiasing, !straight);
        QPen pen = framePen(it.frame, s);
        p.setPen(pen);
        p.drawLine(s.point(it.lineFromMm), s.point(it.lineToMm));
        p.restore();
        return; // a line has no frame of its own
    }
    case K::Shape:
        paintShape(p, it, r, s);
        return; // the frame is the outline
    case K::CheckBox:
        paintCheck(p, it, r);
        break;
    case K::Placeholder:
        if (m_options.preview)
            paintPlaceholder(p, it, r, s);
        return;
    }
    paintFrame(p, it, r, s);
}

} // namespace report
