/*
 * Lays out a band's or page's objects for the designer canvas by running the real report engine
 * over doctored copies. The owner's view objects are cloned into a temporary one-band report and
 * stripped of what depends on data; that report is then written to bytes, reloaded and prepared
 * without any data source. The prepared items of the first page are grouped by object name. Each
 * barcode item is also painted into an off-screen image, because its ink can land outside its box.
 * The template itself is just read, since the edits go to the clones.
 */
#include "designrender.h"

#include "report/barcode/barcode.h"
#include "report/layout/preparer.h"
#include "report/model/report.h"
#include "report/render/pagerenderer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace report {

// The type is matched by lower-cased substring, so prefixes and letter case do not matter; a type
// that matches none of the tests gets eight plain digits.
QString sampleBarcodeValue(const QString& barType)
{
    const QString t = barType.toLower();
    // The last digit is the EAN-13 check digit: 9+1+3+5+7+9 = 34, times 3 is 102, plus 6+0+2+4+6+8
    // = 26 makes 128, and 2 brings it to 130.
    if (t.contains(QLatin1String("ean13"))) return QStringLiteral("6901234567892");
    if (t.contains(QLatin1String("ean8"))) return QStringLiteral("12345670");
    if (t.contains(QLatin1String("upc_a"))) return QStringLiteral("123456789012");
    if (t.contains(QLatin1String("upc_e"))) return QStringLiteral("01234565");
    if (t.contains(QLatin1String("supp2"))) return QStringLiteral("12");
    if (t.contains(QLatin1String("supp5"))) return QStringLiteral("12345");
    if (t.contains(QLatin1String("ean128"))) return QStringLiteral("(01)06901234567892");
    if (t.contains(QLatin1String("codabar"))) return QStringLiteral("A123456A");
    if (t.contains(QLatin1String("postnet"))) return QStringLiteral("12345");
    if (t.contains(QLatin1String("intelligentmail"))) return QStringLiteral("01234567094987654321");
    return QStringLiteral("12345678");
}

// Line end points are stored apart from the box, so all three must shift together or a line would
// part from its rectangle.
void translateItems(std::vector<PreparedItem>& items, double dx, double dy)
{
    for (PreparedItem& it : items) {
        it.rectMm.translate(dx, dy);
        it.lineFromMm += QPointF(dx, dy);
        it.lineToMm += QPointF(dx, dy);
    }
}

namespace {

// Lets copies that take their font from the parent find the same one in the temporary report. Font
// attributes that the source lacks are left as they are on the target.
void copyFontAttributes(const Fr3Node* from, Fr3Node* to)
{
    for (int i = 0; i < from->attributeCount(); ++i) {
        const Fr3Attribute& a = from->attribute(i);
        if (a.nameString().startsWith(QLatin1String("Font.")))
            to->setValue(a.nameString(), a.value);
    }
}

// The object as the designer shows it: visible, text raw, no data, no highlights.
void makeDesignCopy(Fr3Node* n, const Report& report)
{
    const ViewKind kind = viewKindOf(n->tag());
    n->setValue(QStringLiteral("Visible"), QStringLiteral("True"));
    n->setValue(QStringLiteral("Printable"), QStringLiteral("True"));
    // Runs backwards because a removal shifts the attributes behind it. The upper-case test drops
    // OnBeforePrint but keeps a name such as Only.
    for (int i = n->attributeCount() - 1; i >= 0; --i) {
        const QString name = n->attribute(i).nameString();
        if (name.startsWith(QLatin1String("Highlight.")) || (name.startsWith(QLatin1String("On")) && name.size() > 2 && name[2].isUpper()))
            n->removeAttribute(name);
    }
    while (Fr3Node* h = n->firstChild(u"Highlights"))
        n->removeChild(h);
    const QString field = n->value(u"DataField");
    // DataSetName wins; DataSet is the fallback when it is empty.
    const QString ds = n->value(u"DataSetName").isEmpty() ? n->value(u"DataSet") : n->value(u"DataSetName");
    switch (kind) {
    // A bound memo shows its reference as text: data set Goods with field Name becomes
    // [Goods."Name"].
    case ViewKind::Memo: {
        MemoView m(n, kind, nullptr);
        const QString attr = m.textAttribute();
        if (!field.isEmpty())
            n->setValue(attr, QStringLiteral("[%1.\"%2\"]").arg(ds, field));
        // With expressions off the brackets stay literal; the text format and HideZeros keep a
        // memo reading 0 from being reformatted or blanked.
        n->setValue(QStringLiteral("AllowExpressions"), QStringLiteral("False"));
        n->setValue(QStringLiteral("DisplayFormat.Kind"), QStringLiteral("fkText"));
        n->setValue(QStringLiteral("HideZeros"), QStringLiteral("False"));
        Q_UNUSED(report);
        break;
    }
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: {
        BarcodeView b(n, kind, nullptr);
        QString value = b.text();
        const QString expr = n->value(u"Expression");
        if (kind == ViewKind::Barcode2D) {
            // A short sample: the expression's own text would make a denser symbol than the data does.
            if (!expr.isEmpty() || !field.isEmpty() || value.isEmpty())
                value = QStringLiteral("6901234567892");
        } else if (!expr.isEmpty() || !field.isEmpty() || value.isEmpty()
                   || !barcodeSpecFor(b.barType(), value, b.calcCheckSum()).error.isEmpty()) {
            // A typed value survives only if it encodes without error for this bar type; a bound,
            // empty or unencodable one gives way to the sample, so that there are bars to draw.
            value = sampleBarcodeValue(b.barType());
        }
        // With the other value sources gone, Text alone carries what is encoded.
        n->removeAttribute(u"Expression");
        n->removeAttribute(u"DataField");
        n->removeAttribute(u"HexData");
        n->setValue(QStringLiteral("Text"), value);
        break;
    }
    case ViewKind::Rich:
        n->setValue(QStringLiteral("AllowExpressions"), QStringLiteral("False"));
        break;
    case ViewKind::CheckBox:
    case ViewKind::Picture:
        n->removeAttribute(u"Expression");
        n->removeAttribute(u"DataField");
        break;
    default:
        break;
    }
    // Nested views need the same treatment, or a child would still carry its bindings.
    for (int i = 0; i < n->childCount(); ++i)
        if (isViewClass(n->child(i)->tag()))
            makeDesignCopy(n->child(i), report);
}

// The box of the pixels a barcode item paints, found by painting it as the designer does.
QRectF paintedRectMm(const PreparedItem& it)
{
    // Eight pixels per millimetre is 203.2 dpi, so ink is located to 0.125 mm.
    constexpr double kPxPerMm = 8;
    // The bars may run past the box along their run; across it they fill the box.
    double along = 3, across = 3;   // digits beside the bars, quiet zones
    // The full symbol length is added at both ends, since the overrun may fall on either: 95
    // modules of 0.25 mm give 23.75 + 3 = 26.75 mm per end.
    if (it.barcode && it.barcode->symbol && it.barcode->symbol->ok)
        along += it.barcode->symbol->width * it.barcode->moduleMm;
    // Brings negative angles into 0..359, so -90 becomes 270 and swaps the axes as well.
    const int rot = it.barcode ? ((it.barcode->rotation % 360) + 360) % 360 : 0;
    if (rot == 90 || rot == 270)
        std::swap(along, across);
    const QRectF area = it.rectMm.normalized().adjusted(-along, -across, along, across);
    QImage img(int(std::ceil(area.width() * kPxPerMm)), int(std::ceil(area.height() * kPxPerMm)),
               QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return {};
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&img);
        p.translate(-area.left() * kPxPerMm, -area.top() * kPxPerMm);
        PageRenderer(RenderOptions{true, false}).paintItem(p, it, kPxPerMm * 25.4, kPxPerMm * 25.4);
    }
    // The bounds start inverted, so a right edge still at -1 means that no pixel was painted.
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // Ink in columns 80 to 159 gives a left edge of 79 / 8 = 9.875 mm and a width of 82 / 8 =
    // 10.25 mm, counted from the area's corner until the final shift.
    if (right < 0)
        return {};
    // A measuring pixel more on each side: the canvas draws at another resolution, antialiased.
    return QRectF((left - 1) / kPxPerMm, (top - 1) / kPxPerMm, (right + 3 - left) / kPxPerMm, (bottom + 3 - top) / kPxPerMm)
        .translated(area.topLeft());
}

} // namespace

DesignItems designItems(const Report& report, const Element& owner, double widthMm, double heightMm)
{
    // A throw-away report of one page holding one title band with copies of the objects.
    Report tmp;
    tmp.createNew();
    if (report.alphaColors())   // the copies' colours read as the template's own
        tmp.setAttr(QStringLiteral("ReportOptions.IsFMXReport"), QStringLiteral("True"));
    ReportPage* page = tmp.pages().front().get();
    // The paper exceeds the content so that the band fits on the first page, the one page read
    // below: a 50 x 30 mm band gets 51 x 50 mm.
    page->setNumber(QStringLiteral("PaperWidth"), std::max(1.0, widthMm) + 1);
    page->setNumber(QStringLiteral("PaperHeight"), std::max(1.0, heightMm) + 20);
    // Zero margins and a band at the top make page coordinates equal to the owner's own.
    for (const char* m : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
        page->setNumber(QString::fromLatin1(m), 0);
    // A title band prints without needing any records.
    Band* band = page->addBand(BandType::ReportTitle);
    band->setNumber(QStringLiteral("Top"), 0);
    band->setNumber(QStringLiteral("Height"), units::mmToPx(heightMm));
    band->setNumber(QStringLiteral("Width"), units::mmToPx(widthMm));
    if (const auto* b = dynamic_cast<const Band*>(&owner)) {
        if (b->page())
            copyFontAttributes(b->page()->node(), page->node());
    }
    // A band brings its page's font and its own, each to the matching level; a page owner's font
    // goes to the temporary page.
    copyFontAttributes(owner.node(), dynamic_cast<const Band*>(&owner) ? band->node() : page->node());
    for (int i = 0; i < owner.node()->childCount(); ++i) {
        const Fr3Node* c = owner.node()->child(i);
        if (!isViewClass(c->tag()))
            continue;
        auto copy = c->clone();
        makeDesignCopy(copy.get(), report);
        band->node()->insertChild(std::move(copy));
    }
    // The copies were inserted into the node tree directly; reading the bytes back builds the
    // model from the finished tree.
    Report laid;
    laid.reloadFromData(tmp.toBytes(), QStringLiteral("designer"));
    PrepareOptions opts;
    opts.source = [](const QString&) -> const IDataSource* { return nullptr; };
    opts.functions = &expr::FunctionRegistry::builtins();
    opts.placeholders = true;
    QStringList warnings;
    const PreparedReport pr = ReportPreparer::prepare(laid, opts, &warnings);
    DesignItems out;
    if (!pr.pages.empty())
        for (const PreparedItem& it : pr.pages.front().items) {
            // One object can yield several items, hence a list per name. Painted boxes are united,
            // starting from a null rectangle, which leaves the other operand unchanged.
            out.byName[it.name].push_back(it);
            if (it.kind == PreparedItem::Kind::Barcode)
                out.paintedMm[it.name] = out.paintedMm.value(it.name).united(paintedRectMm(it));
        }
    return out;
}

} // namespace report
