#include "sampletemplate.h"

#include "report/fr3/fr3document.h"

#include <QDir>
#include <QFileInfo>

namespace {

using report::Fr3Node;

QString px(double mm) { return QString::number(mm / 25.4 * 96, 'f', 5); }

Fr3Node* view(Fr3Node* band, const char* cls, const char* name, double l, double t, double w, double h)
{
    Fr3Node* n = band->addChild(QLatin1String(cls));
    n->setValue(QStringLiteral("Name"), QLatin1String(name));
    n->setValue(QStringLiteral("Left"), px(l));
    n->setValue(QStringLiteral("Top"), px(t));
    n->setValue(QStringLiteral("Width"), px(w));
    n->setValue(QStringLiteral("Height"), px(h));
    return n;
}

void font(Fr3Node* n, int height, bool bold)
{
    n->setValue(QStringLiteral("Font.Charset"), QStringLiteral("134"));
    n->setValue(QStringLiteral("Font.Color"), QStringLiteral("0"));
    n->setValue(QStringLiteral("Font.Height"), QString::number(-height));
    n->setValue(QStringLiteral("Font.Name"), QStringLiteral("WenQuanYi Micro Hei"));
    n->setValue(QStringLiteral("Font.Style"), bold ? QStringLiteral("1") : QStringLiteral("0"));
    n->setValue(QStringLiteral("ParentFont"), QStringLiteral("False"));
}

Fr3Node* memo(Fr3Node* band, const char* name, double l, double t, double w, double h, const QString& text,
              int fontHeight, bool bold, const char* align = "haLeft")
{
    Fr3Node* m = view(band, "TfrxMemoView", name, l, t, w, h);
    font(m, fontHeight, bold);
    m->setValue(QStringLiteral("Frame.Typ"), QStringLiteral("0"));
    m->setValue(QStringLiteral("GapX"), QStringLiteral("0"));
    m->setValue(QStringLiteral("GapY"), QStringLiteral("0"));
    m->setValue(QStringLiteral("HAlign"), QLatin1String(align));
    m->setValue(QStringLiteral("VAlign"), QStringLiteral("vaCenter"));
    m->setValue(QStringLiteral("Text"), text);
    return m;
}

QString field(const char* name) { return QStringLiteral("[frxDBDataset1.\"%1\"]").arg(QString::fromUtf8(name)); }

} // namespace

report::Fr3Document MySampleTemplate(const QString& printer, int copies)
{
    report::Fr3Document doc;
    doc.createNew();
    Fr3Node* root = doc.root();
    root->setValue(QStringLiteral("PrintOptions.Printer"), printer);
    if (copies > 1)
        root->setValue(QStringLiteral("PrintOptions.Copies"), QString::number(copies));
    root->setValue(QStringLiteral("ReportOptions.Name"), QStringLiteral("产品标签"));
    // The data link must stand before the page.
    Fr3Node* sets = root->addChild(QStringLiteral("Datasets"), 0);
    Fr3Node* item = sets->addChild(QStringLiteral("item"));
    item->setValue(QStringLiteral("DataSet"), QStringLiteral("frxDBDataset1"));
    item->setValue(QStringLiteral("DataSetName"), QStringLiteral("frxDBDataset1"));

    Fr3Node* page = root->firstChild(u"TfrxReportPage");
    page->setValue(QStringLiteral("PaperWidth"), QStringLiteral("60"));
    page->setValue(QStringLiteral("PaperHeight"), QStringLiteral("40"));
    page->setValue(QStringLiteral("PaperSize"), QStringLiteral("256"));
    for (const char* m : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
        page->setValue(QLatin1String(m), QStringLiteral("0"));

    Fr3Node* band = view(page, "TfrxMasterData", "MasterData1", 0, 0, 60, 40);
    band->setValue(QStringLiteral("DataSet"), QStringLiteral("frxDBDataset1"));
    band->setValue(QStringLiteral("DataSetName"), QStringLiteral("frxDBDataset1"));
    band->setValue(QStringLiteral("RowCount"), QStringLiteral("0"));

    Fr3Node* title = memo(band, "Title", 2, 1, 56, 5, QString(), 12, true, "haCenter");
    title->setValue(QStringLiteral("Visible"), QStringLiteral("False"));
    memo(band, "Memo1", 2, 6, 56, 6, field("产品名称"), 15, true);
    memo(band, "Memo2", 2, 12, 36, 4.5, QStringLiteral("规格：") + field("规格型号"), 11, false);
    memo(band, "Memo3", 38, 12, 20, 4.5, QStringLiteral("¥") + field("销售价"), 12, true, "haRight");

    Fr3Node* bar = view(band, "TfrxBarCodeView", "BarCode1", 2, 17, 40, 21);
    bar->setValue(QStringLiteral("AutoSize"), QStringLiteral("False"));
    bar->setValue(QStringLiteral("BarType"), QStringLiteral("bcCodeEAN13"));
    bar->setValue(QStringLiteral("CalcCheckSum"), QStringLiteral("False"));
    bar->setValue(QStringLiteral("Expression"), QStringLiteral("<frxDBDataset1.\"条码\">"));
    bar->setValue(QStringLiteral("Frame.Typ"), QStringLiteral("0"));
    bar->setValue(QStringLiteral("Rotation"), QStringLiteral("0"));
    bar->setValue(QStringLiteral("ShowText"), QStringLiteral("True"));
    bar->setValue(QStringLiteral("Text"), QStringLiteral("6901230001079"));
    bar->setValue(QStringLiteral("Zoom"), QStringLiteral("1"));
    font(bar, 11, false);

    Fr3Node* pic = view(band, "TfrxPictureView", "Picture1", 44, 17, 14, 14);
    pic->setValue(QStringLiteral("DataSet"), QStringLiteral("frxDBDataset1"));
    pic->setValue(QStringLiteral("DataSetName"), QStringLiteral("frxDBDataset1"));
    pic->setValue(QStringLiteral("DataField"), QStringLiteral("图片"));
    pic->setValue(QStringLiteral("KeepAspectRatio"), QStringLiteral("True"));
    pic->setValue(QStringLiteral("Stretched"), QStringLiteral("True"));
    pic->setValue(QStringLiteral("Center"), QStringLiteral("True"));
    memo(band, "Memo4", 42, 32, 16, 5, field("产品编号"), 10, false, "haCenter");
    return doc;
}

bool MyWriteSampleTemplate(const QString& path, QString* error, const QString& printer, int copies)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return MySampleTemplate(printer, copies).save(path, error);
}
