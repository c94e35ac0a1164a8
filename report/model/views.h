#pragma once
// Typed views over template elements. Getters fall back to the defaults
// table; setters write the attribute (and so mark it dirty for the writer).

#include "../fr3/fr3node.h"
#include "rtftext.h"
#include "units.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

namespace report {

class Band;
class ReportPage;
class Report;

class Element {
public:
    explicit Element(Fr3Node* node) : node_(node) {}
    virtual ~Element() = default;
    Fr3Node* node() const { return node_; }
    QString className() const { return node_->tag(); }
    QString name() const { return node_->value(u"Name"); }
    void setName(const QString& n) { node_->setValue(QStringLiteral("Name"), n); }

    bool has(QStringView attr) const { return node_->has(attr); }
    QString attr(QStringView attr) const;           // stored value, else the default
    double number(QStringView attr) const;
    int integer(QStringView attr) const { return int(number(attr)); }
    bool boolean(QStringView attr) const;
    QColor color(QStringView attr, const QColor& fallback = Qt::black) const;
    // The template stores colours as ARGB (its cross-platform edition), not as TColor.
    bool alphaColors() const;
    QString colorText(const QColor& c) const { return units::colorToText(c, alphaColors()); }
    void setAttr(const QString& attr, const QString& value) { node_->setValue(attr, value); }
    void setNumber(const QString& attr, double v) { setAttr(attr, units::formatNumber(v)); }
    void setBool(const QString& attr, bool v) { setAttr(attr, units::formatBool(v)); }
    void setColor(const QString& attr, const QColor& c) { setAttr(attr, colorText(c)); }

    // Script event handlers (On... attributes with a value).
    QStringList eventHandlers() const;

protected:
    Fr3Node* node_;
};

struct FrFont {
    QString name = QStringLiteral("Arial");
    double height = -13;   // Font.Height
    int style = 0;         // 1 bold, 2 italic, 4 underline, 8 strike-out
    QColor color = Qt::black;
    int charset = 1;
    double pointSize() const { return units::fontHeightToPoints(height); }
    QFont qfont() const;   // family through the font map
};

struct FrFrame {
    int sides = 0;         // 1 left, 2 right, 4 top, 8 bottom
    double widthPx = 1;
    QColor color = Qt::black;
    QString style = QStringLiteral("fsSolid");
    Qt::PenStyle penStyle() const;
};

enum class ViewKind { Memo, Barcode, Barcode2D, Picture, Line, Shape, CheckBox, Rich, Unknown };

ViewKind viewKindOf(const QString& className);   // Unknown for classes we do not draw
QString classNameOf(ViewKind k);                  // TfrxMemoView ...
bool isViewClass(const QString& className);       // any Tfrx...View or known object class

class View : public Element {
public:
    View(Fr3Node* node, ViewKind kind, Element* owner) : Element(node), kind_(kind), owner_(owner) {}
    ViewKind kind() const { return kind_; }
    Element* owner() const { return owner_; }     // the band or the page
    Band* band() const;
    ReportPage* page() const;

    // Geometry relative to the band (or the page's printable area), in mm.
    QRectF rectMm() const;
    void setRectMm(const QRectF& r);
    bool visible() const { return boolean(u"Visible"); }
    void setVisible(bool v) { setBool(QStringLiteral("Visible"), v); }
    bool printable() const { return boolean(u"Printable"); }
    FrFont ownFont() const;
    FrFont font() const;                          // ParentFont: band, then page
    void setFont(const FrFont& f);
    FrFrame frame() const;
    QColor fill() const;                          // Fill.BackColor, else Color; transparent for clNone
    QString dataSetName() const;                  // DataSetName, else DataSet
    QString dataField() const { return attr(u"DataField"); }
    int rotation() const;                         // 0, 90, 180, 270
    // ExpressionDelimiters of memos and rich text ("[,]").
    QString openDelimiter() const;
    QString closeDelimiter() const;

private:
    ViewKind kind_;
    Element* owner_;
};

// A conditional style of a memo: when `condition` holds, the font colour and
// style and the fill change (or the object hides). `Value` in the condition is
// the memo's value.
struct Highlight {
    QString condition;
    bool applyFont = true, applyFill = true, visible = true;
    QColor fontColor;      // invalid: unchanged
    int fontStyle = -1;    // -1: unchanged
    QColor fill;           // invalid: unchanged
};

class MemoView : public View {
public:
    using View::View;
    // The single Highlight.* of older files, then the <Highlights> items of newer ones.
    std::vector<Highlight> highlights() const;
    // Text, else Memo.UTF8W, else Memo.UTF8, else Memo.Text; setText writes back to the same one.
    QString text() const;
    void setText(const QString& t);
    QString textAttribute() const;
    bool allowExpressions() const { return boolean(u"AllowExpressions"); }
    int hAlign() const;    // 0 left, 1 right, 2 centre, 3 block
    int vAlign() const;    // 0 top, 1 bottom, 2 centre
    bool wordWrap() const { return boolean(u"WordWrap"); }
    bool clipped() const { return boolean(u"Clipped"); }
    bool autoWidth() const { return boolean(u"AutoWidth"); }
    bool hideZeros() const { return boolean(u"HideZeros"); }
    double gapXPx() const { return number(u"GapX"); }
    double gapYPx() const { return number(u"GapY"); }
    double lineSpacingPx() const { return number(u"LineSpacing"); }
    double charSpacingPx() const { return number(u"CharSpacing"); }
    QString displayKind() const { return attr(u"DisplayFormat.Kind"); }
    QString displayFormat() const { return attr(u"DisplayFormat.FormatStr"); }
    QString displayDecimalSeparator() const { return attr(u"DisplayFormat.DecimalSeparator"); }
    QString displayThousandSeparator() const { return attr(u"DisplayFormat.ThousandSeparator"); } // empty: not named
};

class BarcodeView : public View {
public:
    using View::View;
    QString barType() const { return attr(u"BarType"); }
    QString text() const;                 // Text, or HexData (UTF-16LE) for 2D codes
    QString expression() const { return attr(u"Expression"); }
    bool calcCheckSum() const { return boolean(u"CalcCheckSum"); }
    bool showText() const { return boolean(u"ShowText"); }
    bool autoSize() const { return boolean(u"AutoSize"); }
    double zoom() const { return number(u"Zoom"); }
    double wideBarRatio() const { return number(u"WideBarRatio"); }
    int hAlign() const;                   // 0 left, 1 right, 2 centre
    QColor barColor() const { return color(u"ColorBar", Qt::black); }
    bool is2D() const { return kind() == ViewKind::Barcode2D; }
    // 2D only
    QString errorLevel() const { return attr(u"BarProperties.ErrorLevels"); }
    QString encoding() const { return attr(u"BarProperties.Encoding"); }
    int codePage() const { return integer(u"BarProperties.CodePage"); }
    int quietZone() const { return integer(u"BarProperties.QuietZone"); }
    double pixelSize() const { return number(u"BarProperties.PixelSize"); }
};

class PictureView : public View {
public:
    using View::View;
    QImage embeddedImage() const;         // Picture.PropData; null when absent or not an image
    bool hasEmbeddedPicture() const { return has(u"Picture.PropData"); }
    void setPictureData(const QByteArray& imageFileBytes);
    bool keepAspectRatio() const { return boolean(u"KeepAspectRatio"); }
    bool stretched() const { return boolean(u"Stretched"); }
    bool center() const { return boolean(u"Center"); }
};

class LineView : public View {
public:
    using View::View;
    bool diagonal() const { return boolean(u"Diagonal"); }
};

class ShapeView : public View {
public:
    using View::View;
    int shape() const;                    // PreparedShapeKind order: rect, round rect, ellipse, triangle, diamond, diag1, diag2
    double curve() const { return number(u"Curve"); }
};

class CheckBoxView : public View {
public:
    using View::View;
    bool checked() const { return boolean(u"Checked"); }
    QString expression() const { return attr(u"Expression"); }
    int checkStyle() const;               // 0 cross, 1 check, 2 line cross, 3 plus
    int uncheckStyle() const;             // -1 empty, else as checkStyle
    QColor checkColor() const { return color(u"CheckColor", Qt::black); }
};

class RichView : public View {
public:
    using View::View;
    QString plainText() const;            // text of the RTF payload
    RichText richText() const;            // the RTF payload, else RichEdit.Text unformatted
    bool allowExpressions() const { return boolean(u"AllowExpressions"); }
};

} // namespace report
