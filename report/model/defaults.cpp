/*
 * Answers which value an attribute has by default for a given class. The defaults are a flat list
 * of rows, turned on first use into a hash of hashes keyed by class and then by attribute. A
 * lookup goes from the class itself to its group and then to the rows shared by all, and the first
 * match wins. A new default therefore needs only a row at the right level.
 */
#include "defaults.h"

#include <QHash>

namespace report::defaults {
namespace {

// cls is a class name, one of the groups groupOf() returns, or "*". All values are text, numbers
// and booleans included, in one form for every attribute.
struct Row { const char* cls; const char* attr; const char* value; };

// "*" rows apply to every view, band and page.
const Row kRows[] = {
    {"*", "Left", "0"}, {"*", "Top", "0"}, {"*", "Width", "0"}, {"*", "Height", "0"},
    {"*", "Visible", "True"}, {"*", "Printable", "True"}, {"*", "ParentFont", "True"},
    {"*", "Font.Name", "Arial"}, {"*", "Font.Height", "-13"}, {"*", "Font.Color", "0"},
    {"*", "Font.Style", "0"}, {"*", "Font.Charset", "1"},
    {"*", "Frame.Typ", "0"}, {"*", "Frame.Width", "1"}, {"*", "Frame.Color", "0"}, {"*", "Frame.Style", "fsSolid"},
    {"*", "Color", "536870911"}, {"*", "Fill.BackColor", "536870911"},
    {"*", "DataSet", ""}, {"*", "DataSetName", ""}, {"*", "DataField", ""},

    {"report", "Version", "6.9.15"}, {"report", "ScriptLanguage", "PascalScript"},
    {"report", "PrintOptions.Printer", "Default"}, {"report", "PrintOptions.Copies", "1"},
    {"report", "PrintOptions.Collate", "True"}, {"report", "PrintOptions.ShowDialog", "True"},
    {"report", "PrintOptions.Reverse", "False"}, {"report", "PrintOptions.PrintPages", "ppAll"}, {"report", "PrintOptions.PageNumbers", ""},
    {"report", "EngineOptions.DoublePass", "False"}, {"report", "EngineOptions.PrintIfEmpty", "True"},
    {"report", "PreviewOptions.Buttons", "4095"}, {"report", "PreviewOptions.ZoomMode", "zmDefault"},
    {"report", "PreviewOptions.Maximized", "True"}, {"report", "PreviewOptions.OutlineVisible", "False"},
    {"report", "PreviewOptions.OutlineExpand", "True"}, {"report", "PreviewOptions.OutlineWidth", "120"},

    {"page", "PaperWidth", "210"}, {"page", "PaperHeight", "297"}, {"page", "PaperSize", "9"},
    {"page", "LeftMargin", "10"}, {"page", "RightMargin", "10"}, {"page", "TopMargin", "10"}, {"page", "BottomMargin", "10"},
    {"page", "Orientation", "poPortrait"}, {"page", "Columns", "0"}, {"page", "ColumnWidth", "0"},
    {"page", "ColumnPositions.Text", ""}, {"page", "PrintIfEmpty", "True"}, {"page", "Duplex", "dmNone"},
    {"page", "BackPicturePrintable", "True"},

    {"band", "Columns", "0"}, {"band", "ColumnWidth", "0"}, {"band", "ColumnGap", "0"}, {"band", "RowCount", "0"},
    {"band", "StartNewPage", "False"}, {"band", "Filter", ""}, {"band", "PrintIfDetailEmpty", "False"},
    {"band", "ReprintOnNewPage", "False"}, {"band", "Stretched", "False"}, {"band", "KeepTogether", "False"},
    {"band", "PrintOnFirstPage", "True"}, {"band", "PrintOnLastPage", "True"}, {"band", "Child", ""},
    {"TfrxGroupHeader", "Condition", ""},

    {"TfrxMemoView", "Text", ""}, {"TfrxMemoView", "WordWrap", "True"}, {"TfrxMemoView", "GapX", "2"},
    {"TfrxMemoView", "GapY", "1"}, {"TfrxMemoView", "LineSpacing", "2"}, {"TfrxMemoView", "CharSpacing", "0"},
    {"TfrxMemoView", "Clipped", "True"}, {"TfrxMemoView", "AllowExpressions", "True"},
    {"TfrxMemoView", "ExpressionDelimiters", "[,]"}, {"TfrxMemoView", "HAlign", "haLeft"},
    {"TfrxMemoView", "VAlign", "vaTop"}, {"TfrxMemoView", "Rotation", "0"}, {"TfrxMemoView", "HideZeros", "False"},
    {"TfrxMemoView", "AutoWidth", "False"}, {"TfrxMemoView", "AllowHTMLTags", "False"},
    {"TfrxMemoView", "DisplayFormat.Kind", "fkText"}, {"TfrxMemoView", "DisplayFormat.FormatStr", ""},
    {"TfrxMemoView", "DisplayFormat.DecimalSeparator", "."}, {"TfrxMemoView", "StretchMode", "smDontStretch"},

    {"TfrxBarCodeView", "BarType", "bcCode39"}, {"TfrxBarCodeView", "Text", "12345678"},
    {"TfrxBarCodeView", "Expression", ""}, {"TfrxBarCodeView", "Zoom", "1"}, {"TfrxBarCodeView", "ShowText", "True"},
    {"TfrxBarCodeView", "WideBarRatio", "2"}, {"TfrxBarCodeView", "CalcCheckSum", "False"},
    {"TfrxBarCodeView", "AutoSize", "True"}, {"TfrxBarCodeView", "Rotation", "0"}, {"TfrxBarCodeView", "HAlign", "haLeft"},
    {"TfrxBarCodeView", "ColorBar", "0"}, {"TfrxBarCodeView", "Color", "536870911"},

    {"TfrxBarcode2DView", "BarType", "bcCodeQR"}, {"TfrxBarcode2DView", "Text", "12345678"},
    {"TfrxBarcode2DView", "Expression", ""}, {"TfrxBarcode2DView", "Zoom", "1"}, {"TfrxBarcode2DView", "AutoSize", "True"}, {"TfrxBarcode2DView", "ShowText", "True"},
    {"TfrxBarcode2DView", "Rotation", "0"}, {"TfrxBarcode2DView", "HAlign", "haLeft"}, {"TfrxBarcode2DView", "ColorBar", "0"},
    {"TfrxBarcode2DView", "BarProperties.Encoding", "qrAuto"}, {"TfrxBarcode2DView", "BarProperties.ErrorLevels", "ecL"},
    {"TfrxBarcode2DView", "BarProperties.QuietZone", "0"}, {"TfrxBarcode2DView", "BarProperties.PixelSize", "4"},
    {"TfrxBarcode2DView", "BarProperties.CodePage", "0"}, {"TfrxBarcode2DView", "HexData", ""},

    {"TfrxPictureView", "KeepAspectRatio", "True"}, {"TfrxPictureView", "Stretched", "True"},
    {"TfrxPictureView", "Center", "False"}, {"TfrxPictureView", "Transparent", "False"},

    {"TfrxLineView", "Diagonal", "False"},
    {"TfrxShapeView", "Shape", "skRectangle"}, {"TfrxShapeView", "Curve", "0"},
    {"TfrxCheckBoxView", "Checked", "True"}, {"TfrxCheckBoxView", "CheckStyle", "csCross"},
    {"TfrxCheckBoxView", "UncheckStyle", "usEmpty"}, {"TfrxCheckBoxView", "CheckColor", "0"},
    {"TfrxCheckBoxView", "Expression", ""},
    {"TfrxRichView", "GapX", "2"}, {"TfrxRichView", "GapY", "1"},
    {"TfrxRichView", "AllowExpressions", "True"}, {"TfrxRichView", "ExpressionDelimiters", "[,]"},
};

using Table = QHash<QString, QHash<QString, QString>>;

// The table is built on the first call and only read afterwards; the language guarantees that a
// static local is initialised once even when threads call together.
const Table& table()
{
    static const Table t = [] {
        Table out;
        // Attribute names are lowered here and again in value(), so their case doesn't matter,
        // while class names must match exactly. If a class has two rows for one attribute, the
        // later one replaces the earlier.
        for (const Row& r : kRows)
            out[QString::fromLatin1(r.cls)].insert(QString::fromLatin1(r.attr).toLower(), QString::fromLatin1(r.value));
        // The system memo prints like a memo.
        out[QStringLiteral("TfrxSysMemoView")] = out.value(QStringLiteral("TfrxMemoView"));
        // The memo's rows are copied after the loop, when all of them are in. The copy replaces
        // the whole entry, so a row written for TfrxSysMemoView in the list would be lost; such a
        // row has to be inserted after the copy.
        return out;
    }();
    return t;
}

} // namespace

// Sorts a class into the group whose shared defaults it takes. A name that is not recognised
// counts as a view. The list has no rows for "view", so such a class goes on from its own rows
// straight to "*".
QString groupOf(const QString& c)
{
    if (c == QLatin1String("TfrxReport")) return QStringLiteral("report");
    if (c == QLatin1String("TfrxReportPage")) return QStringLiteral("page");
    // A band class has to be listed here to get the band rows; otherwise attributes such as
    // Columns or KeepTogether would find no default for it.
    static const char* bands[] = {"TfrxReportTitle", "TfrxReportSummary", "TfrxPageHeader", "TfrxPageFooter",
                                  "TfrxHeader", "TfrxFooter", "TfrxMasterData", "TfrxDetailData", "TfrxSubdetailData",
                                  "TfrxDataBand4", "TfrxDataBand5", "TfrxDataBand6", "TfrxGroupHeader",
                                  "TfrxGroupFooter", "TfrxChild", "TfrxColumnHeader", "TfrxColumnFooter", "TfrxOverlay"};
    for (const char* b : bands)
        if (c == QLatin1String(b))
            return QStringLiteral("band");
    return QStringLiteral("view");
}

// Looks an attribute up at up to three levels. For TfrxGroupHeader, Condition is found under the
// class itself, Stretched under "band" as False, and Left under "*" as 0. For TfrxPictureView,
// Stretched is True from its own row.
QString value(const QString& className, QStringView attr)
{
    const Table& t = table();
    const QString key = attr.toString().toLower();
    // The order runs from the particular to the general, so a row for a class overrides one for
    // its group, and that one overrides "*".
    for (const QString& k : {className, groupOf(className), QStringLiteral("*")}) {
        auto it = t.constFind(k);
        // Many classes have no rows of their own, so a missing entry only means trying the next
        // level.
        if (it == t.constEnd())
            continue;
        // A row that exists ends the search even when its value is empty, as for DataSet; a more
        // general level is not asked then.
        auto v = it->constFind(key);
        if (v != it->constEnd())
            return *v;
    }
    // An attribute without a row at any of the levels gives a null string, with no warning to the
    // caller.
    return QString();
}

} // namespace report::defaults
