/*
 * Shows one report page as a stack of captioned bands and turns mouse, key and drop input into
 * calls on the designer window, which does the editing. strips() lays the bands out afresh on each
 * call; painting, hit testing and the rulers all measure from it in page millimetres, and toPx and
 * toMm convert to widget pixels. Prepared items stay in cache_ until rebuild(). A press chooses
 * the kind of drag, moves only repaint a preview, and the release hands the result to the window.
 */
#include "designcanvas.h"

#include "designerwindow.h"
#include "report/model/report.h"
#include "report/render/pagerenderer.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// The page's zero point lies 14 px beyond the ruler on both axes; toPx and toMm must use the same
// offset to stay each other's inverse.
constexpr double kOriginPx = DesignCanvas::kRuler + 14;

// Gives the order of bands from top to bottom. Types that share a rank, such as MasterData and
// GroupHeader, are then ordered by their stored top, so several groups and data bands can
// interleave.
int bandRank(BandType t)
{
    switch (t) {
    case BandType::ReportTitle: return 0;
    case BandType::PageHeader: return 1;
    case BandType::Header: return 2;
    case BandType::MasterData:
    case BandType::GroupHeader: return 3;   // a group header sits above its data band
    case BandType::DetailData:
    case BandType::GroupFooter: return 4;
    case BandType::Child: return 5;
    case BandType::Footer: return 6;
    case BandType::ReportSummary: return 7;
    case BandType::PageFooter: return 8;
    case BandType::Unknown: break;
    }
    return 9;
}

QRectF normalisedRect(QRectF r)
{
    // A rectangle with negative width would pass for a thin one in the tests below, so it is put
    // upright first.
    r = r.normalized();
    // Lines have no width or height: give them something to hit.
    if (r.width() < 1) r.adjust(-0.8, 0, 0.8, 0);
    // Callers pass millimetres: a horizontal line of height 0 can be hit within 0.8 mm above or
    // below it.
    if (r.height() < 1) r.adjust(0, -0.8, 0, 0.8);
    return r;
}

} // namespace

QString bandCaption(const Band* b)
{
    QString type;
    switch (b->type()) {
    case BandType::ReportTitle: type = QStringLiteral("报表标题"); break;
    case BandType::ReportSummary: type = QStringLiteral("报表汇总"); break;
    case BandType::PageHeader: type = QStringLiteral("页眉"); break;
    case BandType::PageFooter: type = QStringLiteral("页脚"); break;
    case BandType::Header: type = QStringLiteral("表头"); break;
    case BandType::Footer: type = QStringLiteral("表尾"); break;
    case BandType::MasterData: type = QStringLiteral("主数据"); break;
    case BandType::DetailData: type = QStringLiteral("从数据"); break;
    case BandType::Child: type = QStringLiteral("子栏"); break;
    case BandType::GroupHeader: type = QStringLiteral("分组头"); break;
    case BandType::GroupFooter: type = QStringLiteral("分组尾"); break;
    case BandType::Unknown: type = b->className(); break;
    }
    // The parts are joined in a fixed order: a data band Data1 without a data set, with 3 records
    // and 2 columns, reads "主数据：Data1（记录数 3） 2 列".
    QString s = type + QStringLiteral("：") + b->name();
    if (b->type() == BandType::GroupHeader && !b->condition().trimmed().isEmpty())
        s += QStringLiteral("（%1）").arg(b->condition().trimmed());
    if (b->type() == BandType::MasterData || b->type() == BandType::DetailData) {
        if (!b->dataSetName().isEmpty())
            s += QStringLiteral("（%1）").arg(b->dataSetName());
        else
            s += QStringLiteral("（记录数 %1）").arg(b->rowCount());
    }
    if (b->columns() > 1)
        s += QStringLiteral(" %1 列").arg(b->columns());
    return s;
}

DesignCanvas::DesignCanvas(DesignerWindow* window, int pageIndex, QWidget* parent)
    : QWidget(parent), window_(window), pageIndex_(pageIndex)
{
    // Without a focus policy the arrow and Delete keys would not reach keyPressEvent, and without
    // mouse tracking the cursor shape would change only while a button is down.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole exposed area itself,
    // even when there is no page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateSize();
}

ReportPage* DesignCanvas::page() const
{
    const auto& pages = window_->report().pages();
    // Null once the page index lies past the report's last page; callers have to test for it.
    return pageIndex_ < int(pages.size()) ? pages[size_t(pageIndex_)].get() : nullptr;
}

std::vector<DesignCanvas::Strip> DesignCanvas::strips() const
{
    std::vector<Strip> out;
    ReportPage* p = page();
    if (!p)
        return out;
    std::vector<Band*> bands;
    for (const auto& b : p->bands())
        bands.push_back(b.get());
    // The order shown is by rank and top, not the order in the report. The stable sort keeps bands
    // that tie on both in their report order, so they do not swap places between calls.
    std::stable_sort(bands.begin(), bands.end(), [](Band* a, Band* b) {
        const int ra = bandRank(a->type()), rb = bandRank(b->type());
        return ra != rb ? ra < rb : a->topPx() < b->topPx();
    });
    double y = p->topMarginMm();
    // Captions and gaps have a fixed pixel size, so their size in millimetres shrinks as the zoom
    // grows. Band positions in page millimetres therefore depend on the zoom and hold only for the
    // current one.
    const double captionMm = kCaptionPx / scale(), gapMm = kBandGapPx / scale();
    const double printable = p->printableWidthMm();
    for (Band* b : bands) {
        Strip s;
        s.band = b;
        const double x = p->leftMarginMm() + b->leftMm();
        // The layout gives a band the printable width; a band's own columns are as wide as it is.
        double w = b->columns() > 1 ? units::pxToMm(b->number(u"Width")) : printable;
        // A multi-column band with no usable width falls back to the printable width, or it would
        // have no body to see or hit.
        if (w <= 0.1) w = printable;
        // The title runs across the printable width, so narrow label bands keep a readable caption.
        s.captionMm = QRectF(x, y, std::max(w, p->leftMarginMm() + printable - x), captionMm);
        s.bodyMm = QRectF(x, y + captionMm, w, std::max(0.0, b->heightMm()));
        y = s.bodyMm.bottom() + gapMm;
        out.push_back(s);
    }
    return out;
}

QRectF DesignCanvas::pageExtentMm() const
{
    ReportPage* p = page();
    if (!p)
        return {};
    double h = p->paperHeightMm(), w = p->paperWidthMm();
    // Swaps only when the stored size is still upright: 210 x 297 becomes 297 x 210, while a size
    // already stored as 297 x 210 stays.
    if (p->landscape() && w < h)
        std::swap(w, h);
    // Captions and gaps take up room that the printed page does not have, so the drawn paper grows
    // beyond its real size when the bands need it.
    for (const Strip& s : strips()) {
        h = std::max(h, s.bodyMm.bottom() + p->bottomMarginMm());
        w = std::max(w, s.bodyMm.right());
    }
    return QRectF(0, 0, w, h);
}

QRectF DesignCanvas::printableMm() const
{
    ReportPage* p = page();
    if (!p)
        return {};
    // Measured from the extent as drawn, so this area grows together with the paper.
    const QRectF e = pageExtentMm();
    return QRectF(p->leftMarginMm(), p->topMarginMm(), e.width() - p->leftMarginMm() - p->rightMarginMm(),
                  e.height() - p->topMarginMm() - p->bottomMarginMm());
}

// Pixels per millimetre: at zoom 1 and 96 dpi this is 96 / 25.4 = 3.78.
double DesignCanvas::scale() const { return window_->zoom() * logicalDpiX() / 25.4; }
QPointF DesignCanvas::toPx(QPointF mm) const { return QPointF(kOriginPx, kOriginPx) + mm * scale(); }
QPointF DesignCanvas::toMm(QPointF px) const { return (px - QPointF(kOriginPx, kOriginPx)) / scale(); }
QRectF DesignCanvas::toPx(const QRectF& mm) const { return QRectF(toPx(mm.topLeft()), toPx(mm.bottomRight())); }

void DesignCanvas::updateSize()
{
    QRectF e = pageExtentMm();
    // Objects hanging over the paper's edge stay reachable.
    for (const Strip& st : strips())
        for (const auto& v : st.band->objects())
            e = e.united(v->rectMm().translated(st.bodyMm.topLeft()));
    setMinimumSize(int(kOriginPx + e.right() * scale() + 30), int(kOriginPx + e.bottom() * scale() + 30));
    // Never smaller than the parent, so that the canvas also paints and takes clicks in the free
    // space around a small page.
    resize(std::max(minimumWidth(), parentWidget() ? parentWidget()->width() : 0),
           std::max(minimumHeight(), parentWidget() ? parentWidget()->height() : 0));
    update();
}

void DesignCanvas::rebuild()
{
    // Items are prepared again on their next use. This is needed after a change to the report's
    // content, as itemsFor does not notice one.
    cache_.clear();
    updateSize();
}

QPointF DesignCanvas::ownerOriginMm(const View* v) const
{
    // Object positions are relative to their owner: the body of the band, or the top-left of the
    // printable area for an object lying on the page itself.
    if (Band* b = v->band()) {
        for (const Strip& s : strips())
            if (s.band == b)
                return s.bodyMm.topLeft();
        // The object's band is not among this page's strips.
        return {};
    }
    ReportPage* p = page();
    return p ? QPointF(p->leftMarginMm(), p->topMarginMm()) : QPointF();
}

QRectF DesignCanvas::objectRectMm(const View* v) const
{
    return v->rectMm().translated(ownerOriginMm(v));
}

QRectF DesignCanvas::frameRectMm(const View* v) const
{
    // The frame is the stored box joined with what was really painted, as content can reach beyond
    // its box. With a box 20 mm wide and content 32 mm wide from the same corner, the frame is 32
    // mm wide, so the overhanging part can be clicked too.
    const QRectF box = objectRectMm(v);
    const DesignItems* items = ownerItems(v);
    const QRectF painted = items ? items->paintedMm.value(v->name()) : QRectF();
    return painted.isNull() ? box : box.united(painted.translated(ownerOriginMm(v)));
}

const DesignItems* DesignCanvas::ownerItems(const View* v) const
{
    if (Band* b = v->band()) {
        // The result points into cache_, so it is for immediate use and must not be kept across
        // rebuild().
        for (const Strip& s : strips())
            if (s.band == b)
                return &itemsFor(b->name(), *b, s.bodyMm.width(), s.bodyMm.height());
        return nullptr;
    }
    ReportPage* p = page();
    if (!p || v->page() != p)
        return nullptr;
    const QRectF printable = printableMm();
    // The control character keeps the page's key apart from band names. paintEvent uses the same
    // key, so both share one entry.
    return &itemsFor(QStringLiteral("\x01page"), *p, printable.width(), printable.height());
}

Band* DesignCanvas::bandAt(QPointF mm, QPointF* local) const
{
    for (const Strip& s : strips()) {
        // The caption counts as part of the band. A point on it gives a negative local y, which
        // the caller has to limit.
        if (s.bodyMm.adjusted(0, -s.captionMm.height(), 0, 0).contains(mm)) {
            if (local)
                *local = mm - s.bodyMm.topLeft();
            return s.band;
        }
    }
    return nullptr;
}

View* DesignCanvas::objectAt(QPointF mm) const
{
    ReportPage* p = page();
    if (!p)
        return nullptr;
    // Searches against the painting order, so the object on top is found first: page objects are
    // painted after the bands, and later objects over earlier ones.
    for (auto it = p->objects().rbegin(); it != p->objects().rend(); ++it)
        if (normalisedRect(frameRectMm(it->get())).contains(mm))
            return it->get();
    const auto ss = strips();
    for (auto s = ss.rbegin(); s != ss.rend(); ++s)
        for (auto it = s->band->objects().rbegin(); it != s->band->objects().rend(); ++it)
            if (normalisedRect(frameRectMm(it->get())).contains(mm))
                return it->get();
    return nullptr;
}

QRect DesignCanvas::visibleRect() const
{
    // The position turns negative as the canvas scrolls: scrolled down by 200 px, pos().y() is
    // -200 and the visible part starts at y 200.
    if (auto* vp = parentWidget())
        return QRect(-pos(), vp->size()).intersected(rect());
    return rect();
}

const DesignItems& DesignCanvas::itemsFor(const QString& key, const Element& owner, double w, double h) const
{
    // w and h matter only when the entry is first built. A later call with another size gets the
    // old items until rebuild() clears them.
    auto it = cache_.find(key);
    if (it == cache_.end())
        it = cache_.insert(key, designItems(window_->report(), owner, w, h));
    return *it;
}

double DesignCanvas::snapMm(double v) const
{
    // Rounds to the nearest grid multiple: 7.3 on a 2 mm grid gives 8.
    return window_->snapToGrid() ? std::round(v / window_->gridMm()) * window_->gridMm() : v;
}

void DesignCanvas::paintEvent(QPaintEvent* ev)
{
    QPainter p(this);
    // Comes before the test for a page because nothing else clears the widget.
    p.fillRect(ev->rect(), QColor(0x9a, 0xa3, 0xad));
    ReportPage* pg = page();
    if (!pg)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const double s = scale();
    const QRectF paper = toPx(pageExtentMm());
    p.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(paper, Qt::white);
    // Margins.
    p.setPen(QPen(QColor(0xb0, 0xb8, 0xc8), 1, Qt::DashLine));
    const QRectF printable = printableMm();
    if (pg->leftMarginMm() > 0 || pg->topMarginMm() > 0 || pg->rightMarginMm() > 0 || pg->bottomMarginMm() > 0)
        p.drawRect(toPx(printable));

    const PageRenderer renderer(RenderOptions{true, false});
    // Pixels per inch that match scale(), so the renderer's output lines up with the boxes drawn
    // through toPx.
    const double dpi = s * 25.4;
    // The distance is snapped, not the position, so objects lying off the grid keep their offsets
    // to each other. The release computes the same distance, so the objects land where the preview
    // showed them.
    const QPointF moveDelta = drag_ == Drag::Move ? QPointF(snapMm(currentMm_.x() - pressMm_.x()), snapMm(currentMm_.y() - pressMm_.y())) : QPointF();
    const QStringList sel = window_->selection();

    auto drawObjects = [&](const Element& owner, const std::vector<std::unique_ptr<View>>& views, QPointF origin,
                           const QString& key, double w, double h) {
        const DesignItems& items = itemsFor(key, owner, w, h);
        for (const auto& v : views) {
            const bool moving = drag_ == Drag::Move && sel.contains(v->name());
            const QPointF o = origin + (moving ? moveDelta : QPointF());
            const QRectF r = v->rectMm().translated(o);
            p.save();
            // Prepared items are placed relative to their owner, so the painter moves to the
            // owner's origin, plus the drag distance for a selected object.
            p.translate(toPx(o));
            auto found = items.byName.find(v->name());
            bool drew = false;
            if (found != items.byName.end()) {
                for (const PreparedItem& it : *found) {
                    renderer.paintItem(p, it, dpi, dpi);
                    drew = drew || it.kind != PreparedItem::Kind::Text || !it.text.lines.empty();
                }
            }
            p.restore();
            const QRectF pr = toPx(r);
            // A picture fed from a data field has no image at design time, so the field's name
            // stands in its place.
            if (v->kind() == ViewKind::Picture && !static_cast<const PictureView*>(v.get())->hasEmbeddedPicture()) {
                p.setPen(QColor(0x70, 0x70, 0x70));
                p.drawText(pr, Qt::AlignCenter | Qt::TextWordWrap,
                           v->dataField().isEmpty() ? QStringLiteral("图片") : QStringLiteral("图片\n%1").arg(v->dataField()));
            }
            // Every object keeps a faint outline, so empty memos can be found.
            if (v->kind() != ViewKind::Line) {
                p.setPen(QPen(QColor(0x90, 0xa0, 0xc0), 0, Qt::DotLine));
                p.setBrush(Qt::NoBrush);
                p.drawRect(pr);
            }
            // Hidden objects are still drawn, under a hatch, so that they can be found and
            // selected.
            if (!v->visible()) {
                p.fillRect(pr, QBrush(QColor(0x80, 0x80, 0x80, 110), Qt::BDiagPattern));
            }
            Q_UNUSED(drew);
        }
    };

    // Bands.
    QFont capFont = font();
    capFont.setPixelSize(12);
    for (const Strip& st : strips()) {
        const QRectF cap = toPx(st.captionMm), body = toPx(st.bodyMm);
        const bool bandSel = sel.contains(st.band->name());
        p.fillRect(cap, bandSel ? QColor(0x9c, 0xc3, 0xe6) : QColor(0xdd, 0xe6, 0xf0));
        p.setPen(QColor(0x30, 0x40, 0x60));
        p.setFont(capFont);
        p.drawText(cap.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, bandCaption(st.band));
        // Grid.
        if (window_->gridVisible()) {
            // Points closer than 5 px would run together, so the grid is thinned to every fifth: a
            // 1 mm grid at 3.78 px per mm shows points 5 mm apart.
            const double step = window_->gridMm() * s >= 5 ? window_->gridMm() : window_->gridMm() * 5;
            p.setPen(QPen(QColor(0xc8, 0xd0, 0xdc), std::max(1.0, s * 0.08)));
            std::vector<QPointF> pts;
            // The small allowance keeps the last row and column of points when repeated addition
            // ends a little above the edge.
            for (double y = 0; y <= st.bodyMm.height() + 1e-6; y += step)
                for (double x = 0; x <= st.bodyMm.width() + 1e-6; x += step)
                    pts.push_back(toPx(st.bodyMm.topLeft() + QPointF(x, y)));
            p.drawPoints(pts.data(), int(pts.size()));
        }
        p.setPen(QPen(bandSel ? QColor(0x20, 0x60, 0xc0) : QColor(0xb0, 0xbc, 0xcc), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(body);
        if (!st.band->visible())
            p.fillRect(body, QBrush(QColor(0x80, 0x80, 0x80, 60), Qt::BDiagPattern));
        // Label sheets: the other columns repeat this band; show where they fall.
        if (st.band->columns() > 1) {
            // A band without a column width repeats at its own width. With columns of 50 mm and a
            // gap of 2 mm, the third one starts 2 * 52 = 104 mm to the right of the first.
            const double cw = st.band->columnWidthMm() > 0 ? st.band->columnWidthMm() : st.bodyMm.width();
            p.setPen(QPen(QColor(0xb8, 0xc0, 0xd0), 1, Qt::DashLine));
            for (int c = 1; c < st.band->columns(); ++c) {
                const QRectF ghost = toPx(st.bodyMm.translated(c * (cw + st.band->columnGapMm()), 0));
                p.fillRect(ghost, QColor(0xf4, 0xf6, 0xfa));
                p.drawRect(ghost);
                p.drawText(ghost, Qt::AlignCenter, QStringLiteral("第 %1 列").arg(c + 1));
            }
        }
        // Drawn after the column outlines, whose fill would otherwise hide objects that reach out
        // of the band.
        drawObjects(*st.band, st.band->objects(), st.bodyMm.topLeft(), st.band->name(), st.bodyMm.width(), st.bodyMm.height());
        if (drag_ == Drag::BandHeight && dragName_ == st.band->name()) {
            p.setPen(QPen(QColor(0x20, 0x60, 0xc0), 1, Qt::DashLine));
            // Uses the same snapping and lower limit of zero as the release, so the line shows the
            // height that will be set.
            const double y = toPx(QPointF(0, st.bodyMm.top() + std::max(0.0, snapMm(st.bodyMm.height() + currentMm_.y() - pressMm_.y())))).y();
            p.drawLine(QPointF(body.left(), y), QPointF(body.right(), y));
        }
    }
    if (strips().empty()) {
        p.setPen(QColor(0x80, 0x88, 0x98));
        QFont hf = font();
        hf.setPixelSize(14);
        p.setFont(hf);
        p.drawText(toPx(printable).adjusted(10, 10, -10, -10), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("页面上还没有栏。\n请用“添加栏”添加一个主数据栏（选择 frxDBDataset1），再插入文本和条码。"));
    }
    // Page objects come last and lie above the bands, the order that objectAt relies on.
    if (!pg->objects().empty())
        drawObjects(*pg, pg->objects(), printable.topLeft(), QStringLiteral("\x01page"), printable.width(), printable.height());

    // Selection handles.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (View* v : window_->selectedViews()) {
        // The selection belongs to the window and may hold objects of other pages.
        if (v->page() != pg)
            continue;
        QRectF r = frameRectMm(v);
        if (drag_ == Drag::Move)
            r.translate(moveDelta);
        // A resize moves the stored box, which the handles then follow.
        if (drag_ == Drag::Resize && dragName_ == v->name())
            r = resizedRect(objectRectMm(v), handle_, currentMm_ - pressMm_, ownerOriginMm(v));
        const QRectF pr = toPx(r);
        p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(pr);
        p.setPen(QColor(0x10, 0x30, 0x80));
        p.setBrush(QColor(0x30, 0x80, 0xf0));
        // Three positions each way without the centre give the eight handles. handleAt computes
        // the same points, so the two have to change together.
        const double xs[3] = {pr.left(), pr.center().x(), pr.right()};
        const double ys[3] = {pr.top(), pr.center().y(), pr.bottom()};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != 1 || j != 1)
                    p.drawRect(QRectF(xs[i] - 3, ys[j] - 3, 6, 6));
    }
    if (drag_ == Drag::Rubber) {
        p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1, Qt::DashLine));
        p.setBrush(QColor(0x30, 0x80, 0xf0, 40));
        p.drawRect(toPx(QRectF(pressMm_, currentMm_).normalized()));
    }
    // Painted last, so that page content scrolled beneath the rulers is covered.
    paintRulers(p);
}

void DesignCanvas::paintRulers(QPainter& p)
{
    // The rulers stick to the edges of the visible part, not of the canvas, and so stay in view
    // while scrolling.
    const QRect vr = visibleRect();
    const double s = scale();
    const QRectF ext = pageExtentMm();
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect top(vr.left(), vr.top(), vr.width(), kRuler), left(vr.left(), vr.top(), kRuler, vr.height());
    p.fillRect(top, QColor(0xf4, 0xf4, 0xf0));
    p.fillRect(left, QColor(0xf4, 0xf4, 0xf0));
    p.setPen(QColor(0x60, 0x60, 0x60));
    // Leaves room for the numbers: at 3.78 px per mm they stand 20 mm apart, from 6 px per mm on
    // 10 mm apart.
    const int labelEvery = s >= 6 ? 10 : (s >= 2.5 ? 20 : 50);
    // Both rulers count as the position fields do: across from the printable
    // area's left edge, down from the top of each band.
    ReportPage* pg = page();
    const double left0 = pg ? pg->leftMarginMm() : 0;
    // Counts from the paper's edge, so the left margin has negative numbers: with a margin of 10
    // mm the ruler starts at -10 and shows 0 where the printable area begins.
    for (int mm = int(std::floor(-left0)); mm <= int(ext.width() - left0); ++mm) {
        const double x = toPx(QPointF(left0 + mm, 0)).x();
        if (x < vr.left() + kRuler || x > vr.right())
            continue;
        const int len = mm % 10 == 0 ? 12 : (mm % 5 == 0 ? 8 : 4);
        // Below 2.2 px per mm the single millimetres would merge, so only the ticks at multiples
        // of 5 remain.
        if (mm % 10 != 0 && s < 2.2 && mm % 5 != 0)
            continue;
        p.drawLine(QPointF(x, top.bottom()), QPointF(x, top.bottom() - len));
        if (mm % labelEvery == 0)
            p.drawText(QPointF(x + 2, top.top() + 10), QString::number(mm));
    }
    for (const Strip& st : strips()) {
        const QRectF cap = toPx(st.captionMm);
        p.fillRect(QRectF(left.left(), cap.top(), kRuler, cap.height()), QColor(0xdd, 0xe6, 0xf0));
        // Each band starts again at 0, as object positions are relative to their band.
        for (int mm = 0; mm <= int(st.bodyMm.height() + 1e-6); ++mm) {
            const double y = toPx(QPointF(0, st.bodyMm.top() + mm)).y();
            if (y < vr.top() + kRuler || y > vr.bottom())
                continue;
            const int len = mm % 10 == 0 ? 12 : (mm % 5 == 0 ? 8 : 4);
            if (mm % 10 != 0 && s < 2.2 && mm % 5 != 0)
                continue;
            p.drawLine(QPointF(left.right(), y), QPointF(left.right() - len, y));
            if (mm % labelEvery == 0 && mm > 0) {
                // The number is turned to read from bottom to top beside its tick; the saved state
                // keeps the turn from affecting the next one.
                p.save();
                p.translate(left.left() + 2, y - 2);
                p.rotate(-90);
                p.drawText(QPointF(0, 8), QString::number(mm));
                p.restore();
            }
        }
    }
    // The corner is filled after both rulers because they overlap there.
    p.fillRect(QRect(vr.topLeft(), QSize(kRuler, kRuler)), QColor(0xe0, 0xe0, 0xdc));
    p.drawText(QRect(vr.topLeft(), QSize(kRuler, kRuler)), Qt::AlignCenter, QStringLiteral("mm"));
    p.setPen(QColor(0xa0, 0xa0, 0xa0));
    p.drawLine(top.bottomLeft(), top.bottomRight());
    p.drawLine(left.topRight(), left.bottomRight());
}

// Gives the index of the handle under px, or -1, and writes viewName only on a hit. Where handles
// of several selected objects overlap, the first in the selection wins.
int DesignCanvas::handleAt(QPointF px, QString* viewName) const
{
    for (View* v : window_->selectedViews()) {
        if (v->page() != page())
            continue;
        const QRectF pr = toPx(frameRectMm(v));
        const double xs[3] = {pr.left(), pr.center().x(), pr.right()};
        const double ys[3] = {pr.top(), pr.center().y(), pr.bottom()};
        int idx = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // The centre is skipped without being counted, so index 4 is the middle of the
                // right side, as resizedRect expects.
                if (i == 1 && j == 1)
                    continue;
                // The target is 8 px wide, a little larger than the 6 px square drawn.
                if (QRectF(xs[i] - 4, ys[j] - 4, 8, 8).contains(px)) {
                    *viewName = v->name();
                    return idx;
                }
                ++idx;
            }
    }
    return -1;
}

// Handles: 0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom, 7 bottom-right.
// r is in page millimetres; the grid is that of the object's band (origin).
QRectF DesignCanvas::resizedRect(const QRectF& r, int h, QPointF d, QPointF origin) const
{
    // Snapping has to happen in the owner's coordinates, since bands start at arbitrary page
    // positions. Only the edges that the handle moves are snapped: a left edge at 3.2 mm dragged
    // by 1.1 mm goes to 4 on a 1 mm grid, and the right edge stays.
    const QRectF lr = r.translated(-origin);
    double l = lr.left(), t = lr.top(), rt = lr.right(), b = lr.bottom();
    if (h == 0 || h == 3 || h == 5) l = snapMm(l + d.x());
    if (h == 2 || h == 4 || h == 7) rt = snapMm(rt + d.x());
    if (h == 0 || h == 1 || h == 2) t = snapMm(t + d.y());
    if (h == 5 || h == 6 || h == 7) b = snapMm(b + d.y());
    // Keeps the size from going negative. A left edge dragged from 10 to 30 past a right edge at
    // 20 pushes the right edge along to 30, with width 0.
    if (rt < l) rt = l;
    if (b < t) b = t;
    return QRectF(QPointF(l, t), QPointF(rt, b)).translated(origin);
}

void DesignCanvas::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF px = e->position();
    // Both points start out equal, so a click without movement gives a distance of zero on
    // release.
    pressMm_ = currentMm_ = toMm(px);
    QString name;
    // Handles come before objects because they lie on the frame and partly over the object, where
    // objectAt would start a move instead.
    handle_ = handleAt(px, &name);
    if (handle_ >= 0) {
        drag_ = Drag::Resize;
        dragName_ = name;
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (View* v = objectAt(pressMm_)) {
        QStringList sel = window_->selection();
        // Shift adds the object to the selection or takes it out, and starts no drag.
        if (shift) {
            if (sel.contains(v->name())) sel.removeAll(v->name());
            else sel.append(v->name());
            window_->setSelection(sel);
            return;
        }
        // Pressing an object that is already selected leaves the selection alone, so that several
        // objects can be moved together.
        if (!sel.contains(v->name()))
            window_->setSelection({v->name()});
        drag_ = Drag::Move;
        return;
    }
    // The lower edge of a band drags its height.
    for (const Strip& s : strips()) {
        // Within 4 px of the lower edge counts as a grab. Objects were tested earlier, so one that
        // covers the edge is moved instead.
        if (std::abs(toPx(s.bodyMm.bottomLeft()).y() - px.y()) <= 4 && px.x() >= toPx(s.bodyMm.topLeft()).x()
            && px.x() <= toPx(s.bodyMm.topRight()).x()) {
            drag_ = Drag::BandHeight;
            dragName_ = s.band->name();
            window_->setSelection({s.band->name()});
            return;
        }
        if (s.captionMm.contains(pressMm_)) {
            window_->setSelection({s.band->name()});
            return;
        }
    }
    // With Shift the old selection stays, for the rubber band to add to on release.
    if (!shift)
        window_->setSelection({});
    drag_ = Drag::Rubber;
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF px = e->position();
    // Without a drag, only the cursor changes. As in mousePressEvent, handles come first and an
    // object wins over the band edge beneath it.
    if (drag_ == Drag::None) {
        QString name;
        const int h = handleAt(px, &name);
        Qt::CursorShape c = Qt::ArrowCursor;
        if (h == 0 || h == 7) c = Qt::SizeFDiagCursor;
        else if (h == 2 || h == 5) c = Qt::SizeBDiagCursor;
        else if (h == 1 || h == 6) c = Qt::SizeVerCursor;
        else if (h == 3 || h == 4) c = Qt::SizeHorCursor;
        else {
            for (const Strip& s : strips())
                if (std::abs(toPx(s.bodyMm.bottomLeft()).y() - px.y()) <= 4)
                    c = Qt::SplitVCursor;
            if (objectAt(toMm(px)))
                c = Qt::SizeAllCursor;
        }
        setCursor(c);
        return;
    }
    // Only the preview follows the mouse; the report stays as it is until the release.
    currentMm_ = toMm(px);
    update();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || drag_ == Drag::None)
        return;
    currentMm_ = toMm(e->position());
    const Drag d = drag_;
    // Cleared before the change is handed over, because a repaint in between would otherwise add
    // the drag distance to objects that have already moved.
    drag_ = Drag::None;
    const QPointF delta = currentMm_ - pressMm_;
    switch (d) {
    case Drag::Move: {
        const double dx = snapMm(delta.x()), dy = snapMm(delta.y());
        // Movement that snaps to zero, such as a plain click, causes no edit.
        if (std::abs(dx) > 1e-9 || std::abs(dy) > 1e-9)
            window_->moveSelection(dx, dy, QStringLiteral("移动"));
        break;
    }
    case Drag::Resize:
        if (View* v = window_->report().findObject(dragName_)) {
            // Starts from the stored box, not from the wider painted frame, and is turned back
            // into the owner's coordinates before it is set.
            const QRectF r = resizedRect(objectRectMm(v), handle_, delta, ownerOriginMm(v));
            window_->setObjectRect(dragName_, r.translated(-ownerOriginMm(v)));
        }
        break;
    case Drag::BandHeight:
        if (auto* b = dynamic_cast<Band*>(window_->report().findComponent(dragName_)))
            window_->setBandHeight(dragName_, std::max(0.0, snapMm(b->heightMm() + delta.y())));
        break;
    case Drag::Rubber: {
        const QRectF r = QRectF(pressMm_, currentMm_).normalized();
        QStringList sel = (e->modifiers() & Qt::ShiftModifier) ? window_->selection() : QStringList();
        auto take = [&](const View* v) {
            // Touching the rubber band is enough; an object need not lie fully inside. The name
            // test avoids duplicates when Shift has kept the old selection.
            if (r.intersects(normalisedRect(frameRectMm(v))) && !sel.contains(v->name()))
                sel.append(v->name());
        };
        // Up to 0.3 mm both ways counts as a click on empty space: nothing is picked, so the
        // selection ends up empty, or unchanged with Shift.
        if (r.width() > 0.3 || r.height() > 0.3) {
            for (const Strip& s : strips())
                for (const auto& v : s.band->objects())
                    take(v.get());
            if (page())
                for (const auto& v : page()->objects())
                    take(v.get());
        }
        window_->setSelection(sel);
        break;
    }
    case Drag::None:
        break;
    }
    update();
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    // An object wins over the band it lies on. The band's caption works too, as bandAt includes
    // it.
    if (View* v = objectAt(toMm(e->position()))) {
        window_->setSelection({v->name()});
        window_->editObjectText(v->name());
    } else if (Band* b = bandAt(toMm(e->position()))) {
        window_->setSelection({b->name()});
        window_->editBand(b->name());
    }
}

void DesignCanvas::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // Arrow keys move by one template pixel, or by a grid step with Ctrl. The step is passed on
    // without snapping, so an object off the grid stays off it.
    const double step = ctrl ? window_->gridMm() : units::pxToMm(1);
    double dx = 0, dy = 0;
    switch (e->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    case Qt::Key_Delete: window_->deleteSelection(); return;
    // Unhandled keys go to the base class, so that Qt can pass them on to the parent.
    default: QWidget::keyPressEvent(e); return;
    }
    if (shift)
        window_->resizeSelection(dx, dy);
    else
        window_->moveSelection(dx, dy, QStringLiteral("移动"));
}

void DesignCanvas::wheelEvent(QWheelEvent* e)
{
    if (!(e->modifiers() & Qt::ControlModifier)) {
        QWidget::wheelEvent(e);   // the scroll area scrolls
        return;
    }
    static const double steps[] = {0.5, 0.75, 1, 1.5, 2, 3, 4};
    const double z = window_->zoom();
    // Zooming in stops at the first larger step, while zooming out runs on and keeps the last
    // smaller one: from 1.2 that is 1.5 or 1. The small tolerance keeps the current step from
    // counting as its own neighbour, and beyond either end the zoom stays.
    double next = z;
    if (e->angleDelta().y() > 0) {
        for (double st : steps)
            if (st > z + 1e-6) { next = st; break; }
    } else {
        for (double st : steps)
            if (st < z - 1e-6) next = st;
    }
    window_->setZoom(next);
    e->accept();
}

void DesignCanvas::dragEnterEvent(QDragEnterEvent* e)
{
    // Accepted for the whole canvas; whether there is a band under the pointer is decided on each
    // move.
    if (e->mimeData()->hasFormat(DesignerWindow::kFieldMime))
        e->acceptProposedAction();
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasFormat(DesignerWindow::kFieldMime) && bandAt(toMm(e->position())))
        e->acceptProposedAction();
    else
        e->ignore();
}

void DesignCanvas::dropEvent(QDropEvent* e)
{
    const QStringList parts = QString::fromUtf8(e->mimeData()->data(DesignerWindow::kFieldMime)).split(QLatin1Char('\n'));
    // The payload has to be exactly two texts parted by a line break; anything else is dropped
    // without a change.
    if (parts.size() != 2)
        return;
    const QPointF mm = toMm(e->position());
    QPointF local;
    Band* b = bandAt(mm, &local);
    if (!b)
        return;
    View* target = objectAt(mm);
    // A drop on the caption has a negative y and is raised to 0: local (12.3, -2) on a 1 mm grid
    // becomes (12, 0). The last argument names the object under the pointer, or is empty when
    // there is none.
    window_->dropField(parts[0], parts[1], b->name(), QPointF(snapMm(std::max(0.0, local.x())), snapMm(std::max(0.0, local.y()))),
                       target ? target->name() : QString());
    e->acceptProposedAction();
}

} // namespace report
