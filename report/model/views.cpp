/*
 * Gives typed access to the attributes of report objects, which stay stored as text in a node
 * tree. Getters read the node when called, mostly through attr and its typed variants, which
 * supply the class default when an attribute is not stored; setters write text back. Fonts may be
 * inherited through the owner chain from view to band to page. Picture, rich text and some barcode
 * contents are decoded from hex data on request.
 */
#include "views.h"

#include "../fr3/delphipropdata.h"
#include "defaults.h"
#include "fontmap.h"
#include "report.h"
#include "rtftext.h"

#include <cmath>

namespace report {

// A stored attribute wins even when its value is empty. The default depends on the node's tag, so
// one name can have different defaults in different classes.
QString Element::attr(QStringView a) const
{
    const int i = node_->indexOf(a);
    if (i >= 0)
        return node_->attribute(i).value;
    return defaults::value(node_->tag(), a);
}

double Element::number(QStringView a) const
{
    // The class default doubles as the parse fallback, so an unreadable stored number behaves like
    // a missing one. Without a readable default the result is 0.
    const double def = units::parseNumber(defaults::value(node_->tag(), a), 0);
    return units::parseNumber(attr(a), def);
}

bool Element::boolean(QStringView a) const
{
    const bool def = units::parseBool(defaults::value(node_->tag(), a), false);
    return units::parseBool(attr(a), def);
}

QColor Element::color(QStringView a, const QColor& fallback) const
{
    // Defaults are TColor whatever the file's own colours are.
    const int i = node_->indexOf(a);
    // The default is parsed without the alpha flag, since reading a TColor as ARGB would swap red
    // and blue and take the high byte as opacity.
    if (i < 0)
        return units::colorFromText(defaults::value(node_->tag(), a), fallback);
    return units::colorFromText(node_->attribute(i).value, fallback, alphaColors());
}

bool Element::alphaColors() const
{
    // The flag sits on the root node, so every call climbs the whole parent chain. Loops should
    // fetch it once, as highlights does.
    const Fr3Node* root = node_;
    while (root->parent())
        root = root->parent();
    return units::parseBool(root->value(u"ReportOptions.IsFMXReport"), false);
}

QStringList Element::eventHandlers() const
{
    QStringList out;
    for (int i = 0; i < node_->attributeCount(); ++i) {
        const Fr3Attribute& at = node_->attribute(i);
        // The capital after "On" separates event names such as "OnClick" from ordinary words such
        // as "Only". Blank handlers are skipped, and the results keep attribute order.
        if (at.name.startsWith("On") && at.name.size() > 2 && std::isupper(uchar(at.name[2])) && !at.value.trimmed().isEmpty())
            out << at.value;
    }
    return out;
}

QFont FrFont::qfont() const
{
    return FontMap::instance().font(name, pointSize(), style);
}

Qt::PenStyle FrFrame::penStyle() const
{
    // Several stored styles share a pen: fsAltDot and fsSquare are drawn dotted like fsDot. Names
    // not listed give a solid line.
    if (style == QLatin1String("fsDash")) return Qt::DashLine;
    if (style == QLatin1String("fsDot") || style == QLatin1String("fsAltDot") || style == QLatin1String("fsSquare")) return Qt::DotLine;
    if (style == QLatin1String("fsDashDot")) return Qt::DashDotLine;
    if (style == QLatin1String("fsDashDotDot")) return Qt::DashDotDotLine;
    return Qt::SolidLine;
}

namespace {
struct KindName { ViewKind kind; const char* cls; };
// classNameOf returns the first entry of a kind, so TfrxMemoView must stay ahead of
// TfrxSysMemoView for memos to get the plain class name.
const KindName kKinds[] = {
    {ViewKind::Memo, "TfrxMemoView"}, {ViewKind::Memo, "TfrxSysMemoView"}, {ViewKind::Barcode, "TfrxBarCodeView"},
    {ViewKind::Barcode2D, "TfrxBarcode2DView"}, {ViewKind::Picture, "TfrxPictureView"}, {ViewKind::Line, "TfrxLineView"},
    {ViewKind::Shape, "TfrxShapeView"}, {ViewKind::CheckBox, "TfrxCheckBoxView"}, {ViewKind::Rich, "TfrxRichView"},
};
} // namespace

ViewKind viewKindOf(const QString& c)
{
    for (const KindName& k : kKinds)
        if (c.compare(QLatin1String(k.cls), Qt::CaseInsensitive) == 0)
            return k.kind;
    return ViewKind::Unknown;
}

QString classNameOf(ViewKind k)
{
    for (const KindName& n : kKinds)
        if (n.kind == k)
            return QString::fromLatin1(n.cls);
    return QString();
}

bool isViewClass(const QString& c)
{
    // Accepts classes without a ViewKind of their own when the defaults table groups them as
    // views. The two page classes are excluded by name. Unlike viewKindOf, this second test is
    // case-sensitive.
    return viewKindOf(c) != ViewKind::Unknown || (c.startsWith(QLatin1String("Tfrx")) && defaults::groupOf(c) == QLatin1String("view")
                                                 && c != QLatin1String("TfrxDataPage") && c != QLatin1String("TfrxDialogPage"));
}

Band* View::band() const { return dynamic_cast<Band*>(owner_); }
// The owner is either the page itself or a band, whose page is then used. Null when it is neither,
// so callers must check.
ReportPage* View::page() const
{
    if (auto* p = dynamic_cast<ReportPage*>(owner_)) return p;
    if (Band* b = band()) return b->page();
    return nullptr;
}

QRectF View::rectMm() const
{
    return QRectF(units::pxToMm(number(u"Left")), units::pxToMm(number(u"Top")),
                  units::pxToMm(number(u"Width")), units::pxToMm(number(u"Height")));
}

void View::setRectMm(const QRectF& r)
{
    // Only what moved is written, so a move leaves Width/Height as they were.
    auto put = [this](const QString& a, double mm) {
        const double px = units::mmToPx(mm);
        // The comparison is with the effective value, defaults included, so an unstored attribute
        // that already has the right default stays unstored. The tolerance absorbs rounding from
        // the mm conversion: 10 mm is about 37.795 px.
        if (std::abs(px - number(a)) > 1e-6)
            setNumber(a, px);
    };
    put(QStringLiteral("Left"), r.left());
    put(QStringLiteral("Top"), r.top());
    put(QStringLiteral("Width"), r.width());
    put(QStringLiteral("Height"), r.height());
}

static FrFont fontOf(const Element& e)
{
    FrFont f;
    f.name = e.attr(u"Font.Name");
    f.height = e.number(u"Font.Height");
    f.style = units::parseSet(e.attr(u"Font.Style"), units::fontStyleNames());
    f.color = e.color(u"Font.Color", Qt::black);
    // A transparent font colour, as clNone gives, would make the text invisible, so it is read as
    // black.
    if (f.color.alpha() == 0)
        f.color = Qt::black;
    f.charset = e.integer(u"Font.Charset");
    return f;
}

FrFont View::ownFont() const { return fontOf(*this); }

FrFont View::font() const
{
    if (!boolean(u"ParentFont"))
        return fontOf(*this);
    // Inherit from the nearest ancestor that stores a font: band, then page.
    for (Element* e = owner_; e;) {
        if (e->has(u"Font.Name") || e->has(u"Font.Height"))
            return fontOf(*e);
        auto* b = dynamic_cast<Band*>(e);
        e = b ? static_cast<Element*>(b->page()) : nullptr;
    }
    // No ancestor stores a font, so the view's own attributes or their class defaults apply.
    return fontOf(*this);
}

void View::setFont(const FrFont& f)
{
    setAttr(QStringLiteral("Font.Name"), f.name);
    setNumber(QStringLiteral("Font.Height"), f.height);
    setAttr(QStringLiteral("Font.Style"), units::formatSet(f.style));
    setColor(QStringLiteral("Font.Color"), f.color);
    // Without this, font() could keep returning the owner's font and ignore the values just
    // written.
    setAttr(QStringLiteral("ParentFont"), QStringLiteral("False"));
}

FrFrame View::frame() const
{
    FrFrame fr;
    fr.sides = units::parseSet(attr(u"Frame.Typ"), units::frameTypeNames());
    fr.widthPx = number(u"Frame.Width");
    fr.color = color(u"Frame.Color", Qt::black);
    fr.style = attr(u"Frame.Style");
    return fr;
}

QColor View::fill() const
{
    // Fill.BackColor takes precedence over Color when both are present.
    if (has(u"Fill.BackColor"))
        return color(u"Fill.BackColor", Qt::transparent);
    return color(u"Color", Qt::transparent);
}

QString View::dataSetName() const
{
    const QString n = attr(u"DataSetName");
    // DataSetName is preferred; DataSet stands in when it is empty.
    return n.isEmpty() ? attr(u"DataSet") : n;
}

int View::rotation() const
{
    // The remainder keeps the sign of the angle, so -90 stays -90 here and needs the 360 added
    // below to become 270.
    int r = int(std::lround(number(u"Rotation"))) % 360;
    if (r < 0) r += 360;
    // Rounds to the nearest quarter turn, halves upward: 100 gives 90 and 45 gives 90. The last
    // remainder folds 360 back to 0, as for 350.
    return (r + 45) / 90 * 90 % 360;
}

namespace {
// In order of preference: the first name found on the node is the one read and written.
const char* const kMemoTextAttrs[] = {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"};
}

QString MemoView::textAttribute() const
{
    // text() and setText() both go through this, so an edit lands in the attribute the text came
    // from. A node with none of them gets "Text".
    for (const char* a : kMemoTextAttrs)
        if (node_->has(QString::fromLatin1(a)))
            return QString::fromLatin1(a);
    return QStringLiteral("Text");
}

QString MemoView::text() const { return node_->value(textAttribute()); }
void MemoView::setText(const QString& t) { setAttr(textAttribute(), t); }

QString View::openDelimiter() const
{
    const QString d = attr(u"ExpressionDelimiters");
    const qsizetype c = d.indexOf(QLatin1Char(','));
    // The attribute holds both delimiters separated by a comma: "<%,%>" opens with "<%". A missing
    // comma or an empty left part gives "[".
    return c <= 0 ? QStringLiteral("[") : d.left(c);
}

QString View::closeDelimiter() const
{
    const QString d = attr(u"ExpressionDelimiters");
    const qsizetype c = d.indexOf(QLatin1Char(','));
    // Takes everything after the first comma, with "]" when there is no comma or nothing follows
    // it.
    return c < 0 || c + 1 >= d.size() ? QStringLiteral("]") : d.mid(c + 1);
}

std::vector<Highlight> MemoView::highlights() const
{
    std::vector<Highlight> out;
    const bool alpha = alphaColors();
    // Reads one highlight from either layout: attributes prefixed "Highlight." on the memo itself,
    // or unprefixed ones on a child of "Highlights". Colours and styles that are not stored leave
    // the Highlight's initial values untouched.
    auto read = [alpha](const Fr3Node* n, const QString& prefix) {
        Highlight h;
        h.condition = n->value(QString(prefix + QLatin1String("Condition"))).trimmed();
        const QString fc = n->value(QString(prefix + QLatin1String("Font.Color")));
        if (!fc.isEmpty()) h.fontColor = units::colorFromText(fc, QColor(), alpha);
        const QString fs = n->value(QString(prefix + QLatin1String("Font.Style")));
        if (!fs.isEmpty()) h.fontStyle = units::parseSet(fs, units::fontStyleNames());
        QString fill = n->value(QString(prefix + QLatin1String("Fill.BackColor")));
        if (fill.isEmpty()) fill = n->value(QString(prefix + QLatin1String("Color")));
        if (!fill.isEmpty()) {
            // The invalid fallback lets unreadable text be told apart from a real colour, so it
            // leaves the fill unset.
            const QColor c = units::colorFromText(fill, QColor(), alpha);
            if (c.isValid() && c.alpha() > 0) h.fill = c;   // clNone leaves the fill alone
        }
        h.applyFont = units::parseBool(n->value(QString(prefix + QLatin1String("ApplyFont"))), true);
        h.applyFill = units::parseBool(n->value(QString(prefix + QLatin1String("ApplyFill"))), true);
        h.visible = units::parseBool(n->value(QString(prefix + QLatin1String("Visible"))), true);
        return h;
    };
    // An entry without a condition is dropped. The memo's own highlight comes first, followed by
    // the list entries in their stored order.
    if (Highlight h = read(node_, QStringLiteral("Highlight.")); !h.condition.isEmpty())
        out.push_back(h);
    if (const Fr3Node* list = node_->firstChild(u"Highlights"))
        for (int i = 0; i < list->childCount(); ++i)
            if (Highlight h = read(list->child(i), QString()); !h.condition.isEmpty())
                out.push_back(h);
    return out;
}

int MemoView::hAlign() const
{
    // The codes 0 to 3 match RichParagraphFormat::align: left, right, centre, justified.
    const QString a = attr(u"HAlign");
    if (a == QLatin1String("haRight")) return 1;
    if (a == QLatin1String("haCenter")) return 2;
    if (a == QLatin1String("haBlock")) return 3;
    return 0;
}

int MemoView::vAlign() const
{
    const QString a = attr(u"VAlign");
    if (a == QLatin1String("vaBottom")) return 1;
    if (a == QLatin1String("vaCenter")) return 2;
    return 0;
}

QString BarcodeView::text() const
{
    // A stored Text wins over HexData, which is read for 2D codes alone.
    if (is2D() && !node_->has(u"Text")) {
        const QString hex = attr(u"HexData");
        if (!hex.isEmpty()) {
            bool ok = false;
            const QByteArray b = propdata::fromHex(hex, &ok);
            // Each UTF-16 unit takes two bytes, so 6 bytes give 3 units. Bad hex or an odd length
            // falls through to the Text attribute.
            if (ok && b.size() % 2 == 0)
                return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
        }
    }
    return attr(u"Text");
}

int BarcodeView::hAlign() const
{
    const QString a = attr(u"HAlign");
    if (a == QLatin1String("haRight")) return 1;
    if (a == QLatin1String("haCenter")) return 2;
    return 0;
}

QImage PictureView::embeddedImage() const
{
    if (!has(u"Picture.PropData"))
        return QImage();
    // The image is decoded anew on each call, so callers that draw repeatedly may want to keep the
    // result.
    return propdata::decodePicture(attr(u"Picture.PropData")).image();
}

void PictureView::setPictureData(const QByteArray& bytes)
{
    setAttr(QStringLiteral("Picture.PropData"), propdata::encodePicture(bytes));
}

int ShapeView::shape() const
{
    // The position in this list is the returned code, for example 2 for skEllipse. The loop bound
    // must follow the list's length, and unknown names count as a rectangle.
    static const char* names[] = {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiamond", "skDiagonal1", "skDiagonal2"};
    const QString s = attr(u"Shape");
    for (int i = 0; i < 7; ++i)
        if (s == QLatin1String(names[i]))
            return i;
    return 0;
}

static int checkStyleIndex(const QString& s)
{
    if (s == QLatin1String("csCheck")) return 1;
    if (s == QLatin1String("csLineCross")) return 2;
    if (s == QLatin1String("csPlus")) return 3;
    return 0;
}

int CheckBoxView::checkStyle() const { return checkStyleIndex(attr(u"CheckStyle")); }

int CheckBoxView::uncheckStyle() const
{
    const QString s = attr(u"UncheckStyle");
    if (s == QLatin1String("usCross")) return 0;
    if (s == QLatin1String("usLineCross")) return 2;
    if (s == QLatin1String("usMinus")) return 3;
    return -1;
}

// The RTF of the first property stream that holds one.
static QByteArray rtfOf(const Fr3Node* node)
{
    for (int i = 0; i < node->attributeCount(); ++i) {
        const Fr3Attribute& a = node->attribute(i);
        if (!a.name.endsWith("PropData"))
            continue;
        bool ok = false;
        const QByteArray bytes = propdata::fromHex(a.value, &ok);
        // When the value is not valid hex, its characters are searched as they stand, so RTF
        // stored as plain text is found too. Streams without RTF yield nothing and the search goes
        // on.
        const QByteArray rtf = extractRtf(ok ? bytes : a.value.toLatin1());
        if (!rtf.isEmpty())
            return rtf;
    }
    return QByteArray();
}

QString RichView::plainText() const
{
    // RTF in a property stream takes precedence over RichEdit.Text. richText() follows the same
    // order, so both describe the same content.
    if (const QByteArray rtf = rtfOf(node_); !rtf.isEmpty())
        return rtfToPlainText(rtf);
    if (has(u"RichEdit.Text"))
        return attr(u"RichEdit.Text");
    return QString();
}

RichText RichView::richText() const
{
    if (const QByteArray rtf = rtfOf(node_); !rtf.isEmpty())
        return parseRtf(rtf);
    // Text without RTF gets the default character format, one paragraph per line.
    return RichText::fromPlain(attr(u"RichEdit.Text"));
}

} // namespace report
