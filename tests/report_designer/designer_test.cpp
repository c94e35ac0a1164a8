// The designer driven like a user: keys, mouse, panel editors; then the saved
// file is compared attribute by attribute with the original.

#include "report/designer/designcanvas.h"
#include "report/designer/designrender.h"
#include "report/designer/designerwindow.h"
#include "report/designer/dialogs.h"
#include "report/designer/propertypanel.h"
#include "report/facade/frxreport.h"
#include "report/fr3/fr3document.h"
#include "report/model/report.h"
#include "report/model/units.h"
#include "report/output/output.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTreeWidget>
#include <QUndoStack>

#include <optional>

#include <gtest/gtest.h>

#include <functional>

using namespace report;

namespace {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every attribute of every named element: "Memo1.Left" -> "7.55906".
QMap<QString, QString> attributes(const QString& path)
{
    Fr3Document doc;
    EXPECT_TRUE(doc.load(path));
    QMap<QString, QString> out;
    std::vector<const Fr3Node*> todo{doc.root()};
    while (!todo.empty()) {
        const Fr3Node* n = todo.back();
        todo.pop_back();
        const QString key = n->value(u"Name").isEmpty() ? n->tag() : n->value(u"Name");
        for (int i = 0; i < n->attributeCount(); ++i)
            out[key + QLatin1Char('.') + n->attribute(i).nameString()] = n->attribute(i).value;
        for (int i = 0; i < n->childCount(); ++i)
            todo.push_back(n->child(i));
    }
    return out;
}

QStringList changedKeys(const QMap<QString, QString>& a, const QMap<QString, QString>& b)
{
    QStringList out;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b.value(it.key()) != it.value())
            out << it.key();
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            out << it.key();
    out.sort();
    return out;
}

class OneRow : public IDataSource {
public:
    QString name() const override { return QStringLiteral("frxDBDataset1"); }
    QStringList fieldNames() const override { return {QStringLiteral("品名"), QStringLiteral("条码"), QStringLiteral("售价")}; }
    FieldKind fieldKind(int f) const override { return f == 2 ? FieldKind::Float : FieldKind::String; }
    int fieldIndex(const QString& f) const override { return fieldNames().indexOf(f); }
    int rowCount() const override { return 1; }
    QVariant value(int, int f) const override
    {
        switch (f) {
        case 0: return QStringLiteral("红富士苹果");
        case 1: return QStringLiteral("6901234567892");
        default: return 12.5;
        }
    }
};

struct Fixture {
    QTemporaryDir dir;
    QString path;
    QByteArray original;
    FrxReport rep;
    OneRow data;
    std::unique_ptr<DesignerWindow> win;

    explicit Fixture(const char* name = "label_105x62.fr3", const QString& folder = QStringLiteral(VRN_FIXTURES))
    {
        ensureApp();
        path = dir.filePath(QString::fromLatin1(name));
        QFile::copy(folder + QLatin1Char('/') + QString::fromLatin1(name), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        original = readAll(path);
        EXPECT_TRUE(rep.loadFromFile(path));
        rep.setDataLink(1, &data);
        rep.addFunction(QStringLiteral("function AmtToCN(dAmt: Double): String;"), QStringLiteral("小写金额转大写"),
                        QStringLiteral("小写金额转大写的函数"));
        win = std::make_unique<DesignerWindow>(rep);
        win->resize(1200, 800);
        win->show();
        QCoreApplication::processEvents();
    }
    DesignCanvas* canvas() const { return win->canvas(); }
    QPoint centreOf(const QString& name) const
    {
        return canvas()->toPx(canvas()->objectRectMm(rep.findObject(name)).center()).toPoint();
    }
    template <class W> W* panelWidget(const QString& objectName)
    {
        win->propertyPanel()->rebuild();
        return win->propertyPanel()->findChild<W*>(objectName);
    }
};

double px(const QString& v) { return v.toDouble(); }

} // namespace

TEST(Designer, EditsRewriteExactlyTheTouchedAttributesAndUndoRestoresTheFile)
{
    Fixture fx;
    const auto before = attributes(fx.path);

    // Click selects; arrows move by one pixel, Ctrl+arrow by a grid step.
    QTest::mouseClick(fx.canvas(), Qt::LeftButton, {}, fx.centreOf(QStringLiteral("Memo2")));
    ASSERT_EQ(fx.win->selection(), QStringList{QStringLiteral("Memo2")});
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(fx.canvas(), Qt::Key_Right);
    QTest::keyClick(fx.canvas(), Qt::Key_Down, Qt::ControlModifier);

    // The bottom-right handle of the barcode, dragged 10 mm right and 5 mm down (snap on).
    fx.win->setSelection({QStringLiteral("BarCode1")});
    const QRectF bc = fx.canvas()->objectRectMm(fx.rep.findObject(QStringLiteral("BarCode1")));
    const QPoint handle = fx.canvas()->toPx(bc.bottomRight()).toPoint();
    const QPoint to = fx.canvas()->toPx(bc.bottomRight() + QPointF(10, 5)).toPoint();
    QTest::mousePress(fx.canvas(), Qt::LeftButton, {}, handle);
    QTest::mouseMove(fx.canvas(), to);
    QTest::mouseRelease(fx.canvas(), Qt::LeftButton, {}, to);

    // Font: bold, 14 pt.
    fx.win->setSelection({QStringLiteral("Memo1")});
    QFont f = fx.rep.findObject(QStringLiteral("Memo1"))->font().qfont();
    f.setBold(true);
    f.setPointSizeF(14);
    fx.win->propertyPanel()->applyFont(f);

    // A QR code bound to a field through the panel's expression editor line.
    View* qr = fx.win->insertObject(ViewKind::Barcode2D, QStringLiteral("MasterData1"), QPointF(75, 30));
    ASSERT_TRUE(qr);
    const QString qrName = qr->name();
    auto* expr = fx.panelWidget<QLineEdit>(QStringLiteral("Expression"));
    ASSERT_TRUE(expr);
    expr->setText(QStringLiteral("<frxDBDataset1.\"条码\""));
    QLabel* err = nullptr;
    for (QLabel* l : fx.win->propertyPanel()->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("表达式错误")))
            err = l;
    EXPECT_TRUE(err) << "an unfinished expression shows its error as it is typed";
    expr->setText(QStringLiteral("<frxDBDataset1.\"条码\">"));
    emit expr->editingFinished();

    ASSERT_TRUE(fx.win->isModified());
    ASSERT_TRUE(fx.win->save());
    const auto after = attributes(fx.path);
    QStringList changed = changedKeys(before, after);
    QStringList others;
    for (const QString& k : changed)
        if (!k.startsWith(qrName + QLatin1Char('.')))
            others << k;
    EXPECT_EQ(others, (QStringList{"BarCode1.Height", "BarCode1.Width", "Memo1.Font.Height", "Memo1.Font.Style",
                                   "Memo2.Left", "Memo2.Top"}));
    EXPECT_NEAR(px(after["Memo2.Left"]) - px(before["Memo2.Left"]), 3, 1e-4);
    EXPECT_NEAR(px(after["Memo2.Top"]) - px(before["Memo2.Top"]), units::kPxPerMm, 1e-4);
    EXPECT_NEAR(units::pxToMm(px(after["BarCode1.Width"])), 70, 1e-3);   // right edge snapped to 78 mm
    EXPECT_NEAR(units::pxToMm(px(after["BarCode1.Height"])), 26, 1e-3);  // bottom edge snapped to 58 mm
    EXPECT_EQ(after["Memo1.Font.Height"], QStringLiteral("-19"));
    EXPECT_EQ(after["Memo1.Font.Style"], QStringLiteral("1"));
    EXPECT_EQ(after[qrName + ".BarType"], QStringLiteral("bcCodeQR"));
    EXPECT_EQ(after[qrName + ".Expression"], QStringLiteral("<frxDBDataset1.\"条码\">"));
    EXPECT_NEAR(units::pxToMm(px(after[qrName + ".Left"])), 75, 1e-3);

    // Saving again without edits writes the same bytes.
    const QByteArray saved = readAll(fx.path);
    ASSERT_TRUE(fx.win->save());
    EXPECT_EQ(readAll(fx.path), saved);

    while (fx.win->undoStack()->canUndo())
        fx.win->undoStack()->undo();
    EXPECT_TRUE(fx.win->isModified()) << "undone past the save";
    ASSERT_TRUE(fx.win->save());
    EXPECT_EQ(readAll(fx.path), fx.original);
    fx.win->undoStack()->redo();
    EXPECT_EQ(fx.win->selection(), QStringList{QStringLiteral("Memo2")});
}

// Every template of the engine's own tests: one key press changes one attribute, undo gives the file back.
TEST(Designer, EveryEngineFixtureKeepsItsBytesThroughAnEditAndItsUndo)
{
    const char* files[] = {"sheet_band_columns.fr3", "label_105x62.fr3", "sheet_page_columns.fr3", "codes_on_page.fr3",
                           "unknown_objects.fr3", "ansi_gbk.fr3", "picture_jpeg.fr3"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        Fixture fx(name, QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures"));
        ASSERT_FALSE(fx.rep.report().pages().empty());
        View* first = nullptr;
        for (const auto& b : fx.rep.report().pages().front()->bands())
            if (!first && !b->objects().empty())
                first = b->objects().front().get();
        if (!first && !fx.rep.report().pages().front()->objects().empty())
            first = fx.rep.report().pages().front()->objects().front().get();
        ASSERT_TRUE(first);
        const QString obj = first->name();
        const auto before = attributes(fx.path);
        fx.win->setSelection({obj});
        fx.canvas()->setFocus();
        QTest::keyClick(fx.canvas(), Qt::Key_Left);
        ASSERT_TRUE(fx.win->save());
        EXPECT_EQ(changedKeys(before, attributes(fx.path)), QStringList{obj + QStringLiteral(".Left")});
        fx.win->undoStack()->undo();
        EXPECT_TRUE(fx.win->isModified()) << "undone past the save";
        ASSERT_TRUE(fx.win->save());
        EXPECT_EQ(readAll(fx.path), fx.original);
    }
}

TEST(Designer, SaysWhyItsDataSetsAreEmpty)
{
    Fixture plain;
    EXPECT_TRUE(plain.win->dataNotice().isEmpty());
    ensureApp();
    FrxReport rep;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("label.fr3"));
    QFile::copy(QStringLiteral(VRN_FIXTURES "/label_105x62.fr3"), path);
    ASSERT_TRUE(rep.loadFromFile(path));
    rep.setNotice(QStringLiteral("获取打印数据失败，数据集为空。原因：服务器没有应答"));
    DesignerWindow win(rep);
    EXPECT_EQ(win.dataNotice(), QStringLiteral("获取打印数据失败，数据集为空。原因：服务器没有应答"));
    // A load starts without it.
    ASSERT_TRUE(rep.loadFromFile(path));
    EXPECT_TRUE(rep.notice().isEmpty());
}

TEST(Designer, NamesWhatTheTemplateHoldsThatPrintsNothing)
{
    Fixture plain;
    EXPECT_TRUE(plain.win->unprintedNotice().isEmpty());
    // Totals in bands print; on the page or in a filter they do not.
    Fixture agg("aggregates.fr3", QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures"));
    EXPECT_TRUE(agg.win->unprintedNotice().isEmpty());
    QTemporaryDir own;
    QFile f(own.filePath(QStringLiteral("filtered.fr3")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.15\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" PaperHeight=\"40\">"
        "<TfrxMasterData Name=\"M\" Height=\"20\" Left=\"0\" Top=\"0\" Width=\"200\" DataSet=\"frxDBDataset1\" "
        "DataSetName=\"frxDBDataset1\" Filter=\"COUNT(M) &#60; 3\"/>"
        "<TfrxMemoView Name=\"OnPage\" Left=\"0\" Top=\"100\" Width=\"100\" Height=\"20\" Text=\"[SUM(1, M)]\"/>"
        "</TfrxReportPage>\n</TfrxReport>\n"));
    f.close();
    Fixture filtered("filtered.fr3", own.path());
    EXPECT_EQ(filtered.win->unprintedNotice(),
              QStringLiteral("模板在数据栏以外（页面上、筛选或分组条件中）使用汇总函数 SUM、COUNT，本程序不计算，打印为空"));
    Fixture dmp("dot_matrix.fr3", QStringLiteral(VRN_SOURCE_DIR "/tests/report_layout/fixtures"));
    EXPECT_EQ(dmp.win->unprintedNotice(), QStringLiteral("模板是点阵报表（TfrxDMPPage、TfrxDMPMemoView），本程序原样保留，不打印"));
    // Saved untouched, it keeps every byte.
    ASSERT_TRUE(dmp.win->save());
    EXPECT_EQ(readAll(dmp.path), dmp.original);
}

TEST(Designer, CrossPlatformColoursShowAndAreWrittenAsArgb)
{
    Fixture fx("fmx_colours.fr3", QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures"));
    const Band* band = fx.rep.report().pages().front()->bands().front().get();
    const DesignItems items = designItems(fx.rep.report(), *band, 60, 40);
    ASSERT_EQ(items.byName.value(QStringLiteral("Memo1")).size(), 1u);
    EXPECT_EQ(items.byName.value(QStringLiteral("Memo1")).front().text.color, QColor(0, 0, 0));
    EXPECT_EQ(items.byName.value(QStringLiteral("Memo2")).front().fill, QColor(255, 255, 0));
    // A memo inserted by the designer gets black in the file's own form.
    const auto before = attributes(fx.path);
    fx.win->setSelection({QStringLiteral("Memo1")});
    fx.win->insertObject(ViewKind::Memo);
    ASSERT_TRUE(fx.win->save());
    const auto after = attributes(fx.path);
    QString added;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) && it.key().endsWith(QLatin1String(".Font.Color")))
            added = it.value();
    EXPECT_EQ(added, QStringLiteral("-16777216"));
}

// The designer shows a rich text with its formatting, its expressions as written.
TEST(Designer, ShowsRichTextFormattedWithItsExpressions)
{
    Fixture fx("rich_fields.fr3", QStringLiteral(VRN_SOURCE_DIR "/tests/report_io/fixtures"));
    const Band* band = fx.rep.report().pages().front()->bands().front().get();
    const DesignItems items = designItems(fx.rep.report(), *band, 90, 50);
    const std::vector<PreparedItem> rich = items.byName.value(QStringLiteral("Rich1"));
    ASSERT_EQ(rich.size(), 1u);
    const PreparedText& t = rich.front().text;
    // The raw expressions are longer than their values: lines wrap where they would not print so.
    QString all;
    for (const PreparedTextLine& l : t.lines)
        all += l.text;
    EXPECT_TRUE(all.contains(QStringLiteral("[DATAINI]")) && all.contains(QStringLiteral("\"COD_PRO\"]"))) << all.toStdString();
    auto styleOf = [&t](const QString& start) -> std::optional<PreparedTextStyle> {
        for (const PreparedTextLine& l : t.lines)
            if (l.text.startsWith(start) && l.style >= 0)
                return t.styles.at(size_t(l.style));
        return std::nullopt;
    };
    const auto title = styleOf(QStringLiteral("Período de"));
    const auto code = styleOf(QStringLiteral("Código:"));
    const auto sum = styleOf(QStringLiteral("[1+2]"));
    ASSERT_TRUE(title && code && sum);
    EXPECT_TRUE(title->font.bold());
    EXPECT_EQ(code->color, QColor(255, 0, 0));
    EXPECT_TRUE(code->font.italic());
    EXPECT_TRUE(sum->underline && sum->font.bold());
}

TEST(Designer, ObjectsAndBandsEditing)
{
    Fixture fx;
    EXPECT_TRUE(fx.win->scriptNoticeShown());
    auto* tabs = fx.win->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(tabs->count() - 1), QStringLiteral("脚本（只读）"));

    // Shift-click adds to the selection; a rubber band picks what it touches.
    QTest::mouseClick(fx.canvas(), Qt::LeftButton, {}, fx.centreOf(QStringLiteral("Memo1")));
    QTest::mouseClick(fx.canvas(), Qt::LeftButton, Qt::ShiftModifier, fx.centreOf(QStringLiteral("Memo2")));
    EXPECT_EQ(fx.win->selection(), (QStringList{"Memo1", "Memo2"}));
    fx.win->setSelection({});   // so the press below is on no handle
    const QRectF m3 = fx.canvas()->objectRectMm(fx.rep.findObject(QStringLiteral("Memo3")));
    const QRectF m1 = fx.canvas()->objectRectMm(fx.rep.findObject(QStringLiteral("Memo1")));
    // From the blank gap between Memo1 and the page's right edge, down across Memo3.
    const QPoint a = fx.canvas()->toPx(QPointF(m1.right() + 0.3, m1.top() - 0.5)).toPoint();
    const QPoint b = fx.canvas()->toPx(QPointF(m1.right() + 1, m3.center().y())).toPoint();
    QTest::mousePress(fx.canvas(), Qt::LeftButton, {}, a);
    QTest::mouseMove(fx.canvas(), b);
    QTest::mouseRelease(fx.canvas(), Qt::LeftButton, {}, b);
    EXPECT_TRUE(fx.win->selection().contains(QStringLiteral("Memo3"))) << fx.win->selection().join(',').toStdString();

    // Duplicate and paste give unique names; delete removes; undo brings back.
    fx.win->setSelection({QStringLiteral("Memo1")});
    fx.win->duplicateSelection();
    const QString dup = fx.win->selection().value(0);
    EXPECT_NE(dup, QStringLiteral("Memo1"));
    EXPECT_TRUE(dup.startsWith(QStringLiteral("Memo")));
    fx.win->copySelection();
    fx.win->paste();
    fx.win->paste();
    const QString p2 = fx.win->selection().value(0);
    EXPECT_NE(p2, dup);
    EXPECT_TRUE(fx.rep.findObject(dup) && fx.rep.findObject(p2));
    fx.win->deleteSelection();
    EXPECT_FALSE(fx.rep.findObject(p2));
    fx.win->undoStack()->undo();
    EXPECT_TRUE(fx.rep.findObject(p2));

    // Align and same size.
    fx.win->setSelection({QStringLiteral("Memo1"), QStringLiteral("Memo3")});
    fx.win->align(DesignerWindow::Align::SameWidth);
    fx.win->align(DesignerWindow::Align::Right);
    EXPECT_NEAR(fx.rep.findObject(QStringLiteral("Memo3"))->rectMm().right(), fx.rep.findObject(QStringLiteral("Memo1"))->rectMm().right(), 1e-6);

    // Front and back reorder the objects in their band.
    fx.win->setSelection({QStringLiteral("Memo1")});
    fx.win->bringToFront();
    // (every edit rebuilds the model: fetch the band again each time)
    auto band = [&] { return dynamic_cast<Band*>(fx.rep.report().findComponent(QStringLiteral("MasterData1"))); };
    EXPECT_EQ(band()->objects().back()->name(), QStringLiteral("Memo1"));
    fx.win->sendToBack();
    EXPECT_EQ(band()->objects().front()->name(), QStringLiteral("Memo1"));

    // Bands: add a page header and a master bound by RowCount; band height by dragging the lower edge.
    Band* header = fx.win->addBand(BandType::PageHeader);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type(), BandType::PageHeader);
    EXPECT_EQ(fx.canvas()->strips().front().band->name(), header->name()) << "a page header is drawn above the data";
    Band* rows = fx.win->addBand(BandType::MasterData, {}, 3);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->rowCount(), 3);
    const QString rowsName = rows->name();
    for (const auto& s : fx.canvas()->strips()) {
        if (s.band->name() != rowsName) continue;
        const QPoint edge = fx.canvas()->toPx(QPointF(s.bodyMm.center().x(), s.bodyMm.bottom())).toPoint();
        const QPoint down = fx.canvas()->toPx(QPointF(s.bodyMm.center().x(), s.bodyMm.bottom() + 5)).toPoint();
        QTest::mousePress(fx.canvas(), Qt::LeftButton, {}, edge);
        QTest::mouseMove(fx.canvas(), down);
        QTest::mouseRelease(fx.canvas(), Qt::LeftButton, {}, down);
    }
    EXPECT_NEAR(dynamic_cast<Band*>(fx.rep.report().findComponent(rowsName))->heightMm(), 15, 1e-3);
    fx.win->setSelection({rowsName});
    fx.win->deleteSelection();
    EXPECT_FALSE(fx.rep.report().findComponent(rowsName));

    // A field dropped on the band: a bound memo; on the barcode: its expression.
    fx.win->dropField(QStringLiteral("frxDBDataset1"), QStringLiteral("售价"), QStringLiteral("MasterData1"), QPointF(60, 5));
    auto* memo = dynamic_cast<MemoView*>(fx.rep.findObject(fx.win->selection().value(0)));
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->dataField(), QStringLiteral("售价"));
    EXPECT_EQ(memo->text(), QStringLiteral("[frxDBDataset1.\"售价\"]"));
    fx.win->dropField(QStringLiteral("frxDBDataset1"), QStringLiteral("品名"), QStringLiteral("MasterData1"), QPointF(),
                      QStringLiteral("BarCode1"));
    EXPECT_EQ(fx.rep.findObject(QStringLiteral("BarCode1"))->attr(u"Expression"), QStringLiteral("<frxDBDataset1.\"品名\">"));

    // Closing with changes asks; "No" keeps the file as it was.
    int asked = 0;
    fx.win->askSave = [&] { ++asked; return int(QMessageBox::No); };
    fx.win->close();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(fx.path), fx.original);
}

TEST(Designer, ExpressionEditorListsFieldsAndTheAmountFunctions)
{
    Fixture fx;
    ExpressionEditor ed(fx.win.get(), ExprMode::Text, QStringLiteral("[AmtToCN(<frxDBDataset1.\"售价\">)]"), fx.win->dataSets(),
                        fx.rep.functions());
    EXPECT_TRUE(ed.errorText().isEmpty());
    ed.editor()->setPlainText(QStringLiteral("[AmtToCN(]"));
    EXPECT_FALSE(ed.errorText().isEmpty());
    const auto fns = ed.functionList()->findItems(QStringLiteral("AmtToCN"), Qt::MatchExactly);
    ASSERT_EQ(fns.size(), 1);
    EXPECT_EQ(fns.front()->text(1), QStringLiteral("小写金额转大写"));
    EXPECT_TRUE(fns.front()->data(0, Qt::UserRole + 1).toString().contains(QStringLiteral("小写金额转大写的函数")));
    const auto ds = ed.fieldTree()->findItems(QStringLiteral("frxDBDataset1"), Qt::MatchExactly);
    ASSERT_EQ(ds.size(), 1);
    EXPECT_EQ(ds.front()->childCount(), 3);
    EXPECT_EQ(ds.front()->child(1)->text(0), QStringLiteral("条码"));
}

TEST(Designer, OpensThroughTheReportComponentAndKeepsAnUnknownPrinter)
{
    Fixture fx;
    installDesigner();
    QTimer::singleShot(0, [] {
        auto* w = qobject_cast<DesignerWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->moveSelection(0, 0, QStringLiteral("移动"));  // nothing selected: no change
        ASSERT_TRUE(w->save());
        w->close();
    });
    EXPECT_TRUE(fx.rep.designReport());
    EXPECT_EQ(readAll(fx.path), fx.original);

    // "Default" shows as the default printer; a name from another computer stays selected.
    ReportOptionsDialog opts(fx.win.get(), fx.rep.report());
    EXPECT_EQ(opts.printerBox()->currentText(), QStringLiteral("默认打印机"));
    fx.win->edit(QStringLiteral("打印机"), [&] {
        fx.rep.report().setAttr(QStringLiteral("PrintOptions.Printer"), QStringLiteral("\\\\shop-pc\\Zebra ZD420"));
    });
    ReportOptionsDialog other(fx.win.get(), fx.rep.report());
    EXPECT_TRUE(other.printerBox()->currentText().contains(QStringLiteral("Zebra ZD420")));
    EXPECT_EQ(other.printerBox()->currentData().toString(), QStringLiteral("\\\\shop-pc\\Zebra ZD420"));
    const QByteArray before = fx.rep.report().toBytes();
    other.apply(fx.rep.report());
    EXPECT_EQ(fx.rep.report().toBytes(), before);
}

TEST(Designer, ANewTemplateFromScratchPrintsWithDecodableBarcodes)
{
    ensureApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.fr3"));
    OneRow data;
    {
        FrxReport rep;
        rep.report().createNew();
        rep.setDataLink(1, &data);
        DesignerWindow win(rep, path);
        win.edit(QStringLiteral("页面设置"), [&] {
            ReportPage* p = rep.report().pages().front().get();
            p->setNumber(QStringLiteral("PaperWidth"), 60);
            p->setNumber(QStringLiteral("PaperHeight"), 40);
            for (const char* m : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
                p->setNumber(QString::fromLatin1(m), 0);
        });
        Band* band = win.addBand(BandType::MasterData, QStringLiteral("frxDBDataset1"));
        ASSERT_TRUE(band);
        const QString bn = band->name();
        win.setBandHeight(bn, 40);
        win.dropField(QStringLiteral("frxDBDataset1"), QStringLiteral("品名"), bn, QPointF(2, 1));
        View* ean = win.insertObject(ViewKind::Barcode, bn, QPointF(2, 8));
        const QString eanName = ean->name();
        win.edit(QStringLiteral("条码"), [&] {
            View* v = rep.findObject(eanName);
            v->setAttr(QStringLiteral("BarType"), QStringLiteral("bcCodeEAN13"));
            v->setAttr(QStringLiteral("Expression"), QStringLiteral("<frxDBDataset1.\"条码\">"));
            v->setRectMm(QRectF(2, 8, 36, 20));
        });
        View* qr = win.insertObject(ViewKind::Barcode2D, bn, QPointF(40, 8));
        const QString qrName = qr->name();
        win.edit(QStringLiteral("二维码"), [&] {
            View* v = rep.findObject(qrName);
            v->setAttr(QStringLiteral("Text"), QStringLiteral("条码打印测试 品名红富士苹果 6901234567892"));
            v->setRectMm(QRectF(40, 8, 18, 18));
        });
        ASSERT_TRUE(win.save());
    }
    FrxReport again;
    ASSERT_TRUE(again.loadFromFile(path));
    again.setDataLink(1, &data);
    ASSERT_TRUE(again.prepareReport());
    RecordingPrintBackend backend;
    backend.printerList = {{QStringLiteral("label"), QStringLiteral("Label printer")}};
    backend.defaultQueue = QStringLiteral("label");
    const PrintResult res = printReport(again.preparedReport(), backend);
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    ASSERT_EQ(backend.records.size(), 1u);
    EXPECT_EQ(backend.records[0].pageCount, 1);
    EXPECT_NEAR(backend.records[0].job.pageSizeMm.width(), 60, 0.01);
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg not installed";
    const QString png = qEnvironmentVariableIsSet("DESIGNER_KEEP") ? QStringLiteral("/tmp/designer_page.png") : dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(renderPageImage(*backend.records[0].pages[0], 300).save(png));
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--nodbus"), png});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("EAN-13:6901234567892"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("QR-Code:条码打印测试 品名红富士苹果 6901234567892"))) << out.toStdString();
}

TEST(Designer, PageSetupWritesOnlyWhatWasChanged)
{
    Fixture fx;   // 105 x 62 mm, margins 0
    ReportPage& page = *fx.rep.report().pages().front();
    const QByteArray before = fx.rep.report().toBytes();
    {
        TemplatePageSetupDialog same(fx.win.get(), page);
        EXPECT_EQ(same.geometry().paperMm, QSizeF(105, 62));
        same.apply(page);
        EXPECT_EQ(fx.rep.report().toBytes(), before);
    }
    TemplatePageSetupDialog dlg(fx.win.get(), page);
    dlg.orientationBox()->setCurrentIndex(1);   // landscape already has the long side across
    EXPECT_EQ(dlg.geometry().paperMm, QSizeF(105, 62));
    dlg.orientationBox()->setCurrentIndex(0);   // portrait: the sides change places
    dlg.marginBox(Qt::TopEdge)->setValue(3);
    dlg.apply(page);
    EXPECT_EQ(page.paperWidthMm(), 62);
    EXPECT_EQ(page.paperHeightMm(), 105);
    EXPECT_EQ(page.topMarginMm(), 3);
    EXPECT_EQ(page.leftMarginMm(), 0);
    EXPECT_FALSE(page.landscape());
    // The margins may not leave the page without room.
    dlg.marginBox(Qt::LeftEdge)->setValue(40);
    dlg.marginBox(Qt::RightEdge)->setValue(30);
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.errorText().isEmpty());
}

namespace {

// A label template made on the spot: page geometry and bands from make, saved as name.
QString writeLabel(const QTemporaryDir& dir, const char* name, const std::function<void(ReportPage&)>& make)
{
    Report r;
    r.createNew();
    make(*r.pages().front());
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(r.save(path));
    return path;
}

void setPaper(ReportPage& p, double w, double h, double side)
{
    p.setNumber(QStringLiteral("PaperWidth"), w);
    p.setNumber(QStringLiteral("PaperHeight"), h);
    p.setNumber(QStringLiteral("PaperSize"), 256);
    for (const char* m : {"LeftMargin", "RightMargin"})
        p.setNumber(QString::fromLatin1(m), side);
    for (const char* m : {"TopMargin", "BottomMargin"})
        p.setNumber(QString::fromLatin1(m), 1);
}

double widthMmOf(const Band* b) { return units::pxToMm(b->number(u"Width")); }

// The canvas shows the paper of w mm and a data band of the printable width.
void expectPaper(DesignCanvas* c, double w, double printable)
{
    ASSERT_FALSE(c->strips().empty());
    EXPECT_NEAR(c->strips().front().bodyMm.width(), printable, 1e-6);
    EXPECT_LE(c->minimumWidth(), int(c->toPx(QPointF(w + 0.1, 0)).x()) + 30) << "the canvas holds a wider paper";
}

} // namespace

TEST(Designer, ANewPaperReachesTheBandsTheCanvasTheSavedFileAndTheReopenedTemplate)
{
    ensureApp();
    QTemporaryDir dir;
    writeLabel(dir, "label_60x40.fr3", [](ReportPage& p) {
        setPaper(p, 60, 40, 2);
        p.addBand(BandType::MasterData)->setDataSet(QStringLiteral("frxDBDataset1"));
        // A band with columns of its own keeps its width: it is the column's.
        Band* sheet = p.addBand(BandType::DetailData);
        sheet->setNumber(QStringLiteral("Columns"), 2);
        sheet->setNumber(QStringLiteral("Width"), units::mmToPx(25));
    });
    Fixture fx("label_60x40.fr3", dir.path());
    expectPaper(fx.canvas(), 60, 56);
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TemplatePageSetupDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->widthBox()->setValue(40);
        d->heightBox()->setValue(30);
        d->accept();
    });
    fx.win->pageSetup();
    {
        SCOPED_TRACE("after the page setup");
        expectPaper(fx.canvas(), 40, 36);
        const ReportPage& page = *fx.rep.report().pages().front();
        EXPECT_NEAR(widthMmOf(page.bands()[0].get()), 36, 1e-6);
        EXPECT_NEAR(widthMmOf(page.bands()[1].get()), 25, 1e-6);
    }
    ASSERT_TRUE(fx.win->save());
    FrxReport reopened;
    ASSERT_TRUE(reopened.loadFromFile(fx.path));
    const ReportPage& page = *reopened.report().pages().front();
    EXPECT_EQ(page.paperWidthMm(), 40);
    EXPECT_EQ(page.paperHeightMm(), 30);
    EXPECT_NEAR(widthMmOf(page.bands()[0].get()), 36, 1e-6);
    EXPECT_NEAR(widthMmOf(page.bands()[1].get()), 25, 1e-6);
    DesignerWindow again(reopened);
    again.resize(1200, 800);
    again.show();
    QCoreApplication::processEvents();
    SCOPED_TRACE("reopened");
    expectPaper(again.canvas(), 40, 36);
}

TEST(Designer, ABandSavedWiderThanItsPaperIsShownAsTheLayoutPrintsIt)
{
    ensureApp();
    QTemporaryDir dir;
    writeLabel(dir, "stale.fr3", [](ReportPage& p) {
        setPaper(p, 40, 30, 2);
        p.addBand(BandType::MasterData)->setNumber(QStringLiteral("Width"), units::mmToPx(60));
    });
    Fixture fx("stale.fr3", dir.path());
    expectPaper(fx.canvas(), 40, 36);
}

TEST(Designer, TheFontSizeShownIsTheSizeChosen)
{
    Fixture fx;
    const struct {
        int height;
        const char* shown;
    } cases[] = {{-13, "10"}, {-15, "11"}, {-14, "10.5"}, {-16, "12"}, {-21, "16"}, {-12, "9"}, {-27, "20"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        fx.win->setSelection({QStringLiteral("Memo1")});
        fx.win->edit(QStringLiteral("字体"), [&] {
            fx.rep.findObject(QStringLiteral("Memo1"))->setNumber(QStringLiteral("Font.Height"), c.height);
        });
        auto* button = fx.panelWidget<QPushButton>(QStringLiteral("Font"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text().section(QLatin1Char(' '), 0, 1), QStringLiteral("宋体 ") + QString::fromLatin1(c.shown));
        // The same size back from the font dialog, now bold: the stored height stays.
        QFont chosen = fx.rep.findObject(QStringLiteral("Memo1"))->font().qfont();
        chosen.setPointSizeF(QString::fromLatin1(c.shown).toDouble());
        chosen.setBold(true);
        fx.win->propertyPanel()->applyFont(chosen);
        EXPECT_EQ(fx.rep.findObject(QStringLiteral("Memo1"))->font().height, c.height);
        EXPECT_EQ(fx.rep.findObject(QStringLiteral("Memo1"))->font().style & 1, 1);
    }
    QFont bigger = fx.rep.findObject(QStringLiteral("Memo1"))->font().qfont();
    bigger.setPointSizeF(12);
    fx.win->propertyPanel()->applyFont(bigger);
    EXPECT_EQ(fx.rep.findObject(QStringLiteral("Memo1"))->font().height, -16);
}

// A barcode keeps its module width whatever its box: the selection frames what is
// drawn, and a click on the bars past the box picks the barcode.
TEST(Designer, TheSelectionFramesTheBarsDrawnPastTheBox)
{
    ensureApp();
    QTemporaryDir dir;
    writeLabel(dir, "ean.fr3", [](ReportPage& p) {
        setPaper(p, 80, 40, 0);
        Band* b = p.addBand(BandType::MasterData);
        b->setNumber(QStringLiteral("Height"), units::mmToPx(30));
        View* code = b->addObject(ViewKind::Barcode);   // 79 px wide: EAN-13 needs 95 modules and its digits
        code->setAttr(QStringLiteral("BarType"), QStringLiteral("bcCodeEAN13"));
        code->setAttr(QStringLiteral("Text"), QStringLiteral("6901234567892"));
        code->setAttr(QStringLiteral("Zoom"), QStringLiteral("1"));
        code->setNumber(QStringLiteral("Left"), units::mmToPx(10));
        code->setNumber(QStringLiteral("Top"), units::mmToPx(5));
    });
    Fixture fx("ean.fr3", dir.path());
    fx.win->setGridVisible(false);
    for (double zoom : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(zoom);
        fx.win->setSelection({});
        fx.win->setZoom(zoom);
        QCoreApplication::processEvents();
        const View* code = fx.rep.findObject(QStringLiteral("BarCode1"));
        ASSERT_TRUE(code);
        // The dark pixels of the bars and digits, the barcode being the only object.
        const QImage shot = fx.canvas()->grab().toImage();
        QRect dark;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = DesignCanvas::kRuler + 1; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() < 40 && c.green() < 40 && c.blue() < 40)
                    dark |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(dark.isEmpty());
        const QRectF box = fx.canvas()->toPx(fx.canvas()->objectRectMm(code));
        ASSERT_GT(dark.right(), box.right() + 3 * zoom) << "the bars reach past the stored box";
        const QRectF frame = fx.canvas()->toPx(fx.canvas()->frameRectMm(code));
        EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(QRectF(dark)))
            << "frame " << frame.left() << "," << frame.top() << " " << frame.width() << "x" << frame.height()
            << " drawn " << dark.left() << "," << dark.top() << " " << dark.width() << "x" << dark.height();
        EXPECT_LT(frame.width(), dark.width() + 4 * zoom) << "the frame stays close to what is drawn";

        QTest::mouseClick(fx.canvas(), Qt::LeftButton, {}, QPoint(dark.right() - 1, dark.center().y()));
        EXPECT_EQ(fx.win->selection(), QStringList{QStringLiteral("BarCode1")});
    }
}

// The page setup and report options show a printer's name whole, and their titles
// beside the title bar's icon and buttons.
TEST(Designer, ThePageAndReportDialogsFitTheirContentsAndTitles)
{
    Fixture fx;
    TemplatePageSetupDialog page(fx.win.get(), *fx.rep.report().pages().front());
    ReportOptionsDialog options(fx.win.get(), fx.rep.report());
    for (QDialog* d : {static_cast<QDialog*>(&page), static_cast<QDialog*>(&options)}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->show();
        QCoreApplication::processEvents();
        QFont bold = d->font();
        bold.setBold(true);
        const int titleBar = QFontMetrics(bold).height() + 8;   // icon and three buttons, about square
        EXPECT_GE(d->width(), QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 5 * titleBar) << d->width();
        for (QWidget* w : d->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)))
                continue;
            const int name = QFontMetrics(w->font()).horizontalAdvance(QStringLiteral("ZDesigner ZD420-203dpi"));
            EXPECT_GE(w->width(), name + 20) << w->metaObject()->className();
        }
        d->hide();
    }
}
