/*
 * Implements the designer's dialogs for texts and expressions, data set choice, bands, page setup
 * and report options. A property dialog fills its widgets from the model in the constructor; a
 * separate apply() compares each widget with the model again and sets just the values that differ,
 * so an untouched setting leaves its attribute as the template had it. Widgets show lengths in
 * millimetres, which bands store in pixels and pages in millimetres. The expression editor and the
 * band filter share one syntax check, whose result goes to a red label as the user types.
 */
#include "dialogs.h"

#include "report/expr/expression.h"
#include "report/layout/preparer.h"
#include "report/model/report.h"
#include "report/output/output.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace report {

QString expressionError(ExprMode mode, const QString& text)
{
    if (mode == ExprMode::Text)
        return expr::checkText(text);
    // A blank expression counts as correct, so an unused band filter shows no error.
    if (text.trimmed().isEmpty())
        return {};
    // Wrapping turns a bare expression into a text with one bracketed part, so a > 1 is checked as
    // [a > 1] and both modes go through the same parser.
    return expr::checkText(QStringLiteral("[") + text + QStringLiteral("]"));
}

// The functions argument is the registry offered to the user next to the built-in one. Child
// widgets belong to the dialog through their Qt parents, and the signals are connected after the
// initial text is set.
ExpressionEditor::ExpressionEditor(QWidget* parent, Mode mode, const QString& text,
                                   const std::vector<DesignerWindow::DataSetInfo>& dataSets,
                                   const expr::FunctionRegistry& functions)
    : QDialog(parent), mode_(mode)
{
    setWindowTitle(mode == Mode::Text ? QStringLiteral("编辑文本") : QStringLiteral("编辑表达式"));
    auto* lay = new QVBoxLayout(this);
    auto* hint = new QLabel(mode == Mode::Text ? QStringLiteral("方括号 [ ] 内为表达式，其余原样打印")
                                               : QStringLiteral("表达式，例如 <frxDBDataset1.\"条码\">"), this);
    lay->addWidget(hint);
    auto* split = new QSplitter(Qt::Horizontal, this);
    edit_ = new QPlainTextEdit(split);
    edit_->setPlainText(text);
    auto* side = new QSplitter(Qt::Vertical, split);
    fields_ = new QTreeWidget(side);
    fields_->setHeaderLabels({QStringLiteral("插入字段")});
    for (const auto& ds : dataSets) {
        auto* top = new QTreeWidgetItem(fields_, {ds.name});
        for (int i = 0; i < ds.fields.size(); ++i) {
            auto* it = new QTreeWidgetItem(top, {ds.fields[i]});
            // The reference is kept without brackets, as in Goods."Name", because the enclosing
            // pair depends on the mode at insertion. Data set rows carry no such value, which is
            // how the double-click handler tells them from fields.
            it->setData(0, Qt::UserRole, QStringLiteral("%1.\"%2\"").arg(ds.name, ds.fields[i]));
            // value(i) yields an empty string when fewer kinds than fields are given, where
            // indexing would run out of range.
            it->setToolTip(0, ds.kinds.value(i));
        }
    }
    functions_ = new QTreeWidget(side);
    functions_->setHeaderLabels({QStringLiteral("插入函数"), QStringLiteral("分类")});
    // The program's own functions (the amount functions) first, then the built-in ones.
    const expr::FunctionRegistry& builtins = expr::FunctionRegistry::builtins();
    // Functions known to the built-in registry go to rest, the others to fns. The second loop adds
    // just the built-ins that the given registry lacks, so a name found in both is listed once,
    // with the entry from the given registry.
    std::vector<const expr::FunctionInfo*> fns, rest;
    for (const expr::FunctionInfo* f : functions.all())
        (builtins.find(f->name) ? rest : fns).push_back(f);
    for (const expr::FunctionInfo* f : builtins.all())
        if (!functions.find(f->name))
            rest.push_back(f);
    fns.insert(fns.end(), rest.begin(), rest.end());
    for (const expr::FunctionInfo* f : fns) {
        auto* it = new QTreeWidgetItem(functions_, {f->name, f->category.isEmpty() ? QStringLiteral("内置") : f->category});
        // The first role holds the bare name for insertion, the second the declaration and
        // description shown as tooltip and in the label under the lists.
        it->setData(0, Qt::UserRole, f->name);
        it->setData(0, Qt::UserRole + 1, f->declaration + (f->description.isEmpty() ? QString() : QStringLiteral("\n") + f->description));
        it->setToolTip(0, it->data(0, Qt::UserRole + 1).toString());
    }
    functions_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    split->setSizes({420, 260});
    lay->addWidget(split, 1);
    description_ = new QLabel(this);
    description_->setWordWrap(true);
    lay->addWidget(description_);
    error_ = new QLabel(this);
    error_->setStyleSheet(QStringLiteral("color:#c00000"));
    error_->setWordWrap(true);
    lay->addWidget(error_);
    lay->addWidget(okCancelButtons(this));
    connect(edit_, &QPlainTextEdit::textChanged, this, &ExpressionEditor::check);
    // A field goes in with square brackets in text mode, where they mark an expression, and with
    // angle brackets in expression mode. Double-clicking a data set row finds an empty reference
    // and inserts nothing.
    connect(fields_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        const QString ref = it->data(0, Qt::UserRole).toString();
        if (!ref.isEmpty())
            insert(mode_ == Mode::Text ? QStringLiteral("[") + ref + QStringLiteral("]") : QStringLiteral("<") + ref + QStringLiteral(">"));
    });
    // The current item is null when the list loses its current row; the label is then cleared.
    connect(functions_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it) {
        description_->setText(it ? it->data(0, Qt::UserRole + 1).toString() : QString());
    });
    // The call is inserted with empty parentheses, as [Sum()] in a text and Sum() in an
    // expression; the caret ends up behind the inserted piece, so arguments are typed after moving
    // back.
    connect(functions_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        const QString call = it->data(0, Qt::UserRole).toString() + QStringLiteral("()");
        insert(mode_ == Mode::Text ? QStringLiteral("[") + call + QStringLiteral("]") : call);
    });
    resize(760, 480);
    // The text was set before textChanged was connected, so an error already in it needs this
    // first check to show up.
    check();
}

// The editor separates lines with a bare line feed; the result uses CRLF whichever break the text
// came in with. Compare against a CRLF string to see whether it changed.
QString ExpressionEditor::text() const { return edit_->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); }
QString ExpressionEditor::errorText() const { return error_->text(); }

// Replaces the current selection, if there is one, and thereby triggers check(). Focus returns to
// the text so that typing can go on after a double-click in a list.
void ExpressionEditor::insert(const QString& s)
{
    edit_->insertPlainText(s);
    edit_->setFocus();
}

void ExpressionEditor::check()
{
    const QString err = expressionError(mode_, edit_->toPlainText());
    error_->setText(err.isEmpty() ? QString() : QStringLiteral("表达式错误：") + err);
}

// The outputs are written only on acceptance, so after a cancel the caller's variables hold their
// old values. The row count is returned even when a data set was chosen; an empty data set name
// tells the caller that the count is what matters.
bool chooseDataSet(QWidget* parent, const std::vector<DesignerWindow::DataSetInfo>& sets, QString* dataSet, int* rowCount)
{
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("选择数据集"));
    auto* lay = new QFormLayout(&d);
    auto* box = new QComboBox(&d);
    for (const auto& s : sets)
        box->addItem(s.name, s.name);
    // Added last, so the first data set is preselected; with no data sets this entry is the one
    // selected.
    box->addItem(QStringLiteral("无数据集（固定记录数）"), QString());
    auto* rows = new QSpinBox(&d);
    rows->setRange(1, 100000);
    rows->setValue(1);
    lay->addRow(QStringLiteral("数据集"), box);
    lay->addRow(QStringLiteral("记录数"), rows);
    lay->addRow(okCancelButtons(&d));
    if (d.exec() != QDialog::Accepted)
        return false;
    *dataSet = box->currentData().toString();
    *rowCount = rows->value();
    return true;
}

// The data widgets are created for master and detail bands alone and stay null for other types.
// data_ records that choice, and apply() relies on it.
BandDialog::BandDialog(QWidget* parent, const Band& b, const std::vector<DesignerWindow::DataSetInfo>& sets)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("栏属性 - %1").arg(b.name()));
    auto* lay = new QFormLayout(this);
    name_ = new QLineEdit(b.name(), this);
    height_ = mmSpinBox(this, b.heightMm());
    lay->addRow(QStringLiteral("名称"), name_);
    lay->addRow(QStringLiteral("高度"), height_);
    data_ = b.type() == BandType::MasterData || b.type() == BandType::DetailData;
    if (data_) {
        dataSet_ = new QComboBox(this);
        dataSet_->addItem(QStringLiteral("无（按记录数）"), QString());
        for (const auto& s : sets)
            dataSet_->addItem(s.name, s.name);
        const QString cur = b.dataSetName();
        int i = dataSet_->findData(cur);
        // A data set that the template names but the program does not offer gets its own entry.
        // Otherwise the box would fall back to the first entry, and apply() would clear the
        // reference.
        if (i < 0 && !cur.isEmpty()) {
            dataSet_->addItem(cur, cur);
            i = dataSet_->count() - 1;
        }
        // Index 0 is the entry without a data set; max covers an empty name for which the search
        // returns -1.
        dataSet_->setCurrentIndex(std::max(0, i));
        rowCount_ = new QSpinBox(this);
        rowCount_->setRange(0, 100000);
        rowCount_->setValue(b.rowCount());
        columns_ = new QSpinBox(this);
        columns_->setRange(0, 100);
        columns_->setValue(b.columns());
        columnWidth_ = mmSpinBox(this, b.columnWidthMm());
        columnGap_ = mmSpinBox(this, b.columnGapMm());
        filter_ = new QLineEdit(b.filter(), this);
        filterError_ = new QLabel(this);
        filterError_->setStyleSheet(QStringLiteral("color:#c00000"));
        auto check = [this] {
            const QString e = expressionError(ExprMode::Expression, filter_->text());
            filterError_->setText(e.isEmpty() ? QString() : QStringLiteral("表达式错误：") + e);
        };
        connect(filter_, &QLineEdit::textChanged, this, check);
        // The filter text was set before the connection, so the stored filter is checked once by
        // hand.
        check();
        lay->addRow(QStringLiteral("数据集"), dataSet_);
        lay->addRow(QStringLiteral("记录数"), rowCount_);
        lay->addRow(QStringLiteral("列数"), columns_);
        lay->addRow(QStringLiteral("列宽"), columnWidth_);
        lay->addRow(QStringLiteral("列间距"), columnGap_);
        lay->addRow(QStringLiteral("过滤条件"), filter_);
        lay->addRow(QString(), filterError_);
    }
    startNewPage_ = new QCheckBox(QStringLiteral("每条新起一页"), this);
    startNewPage_->setChecked(b.startNewPage());
    visible_ = new QCheckBox(QStringLiteral("可见"), this);
    visible_->setChecked(b.visible());
    lay->addRow(QString(), startNewPage_);
    lay->addRow(QString(), visible_);
    lay->addRow(okCancelButtons(this));
}

// Pass a band of the same kind as the one given to the constructor: data_ was fixed there and
// decides whether the data attributes are written.
void BandDialog::apply(Band& b) const
{
    // A blank name is ignored and the old one kept; surrounding spaces are cut before storing.
    if (!name_->text().trimmed().isEmpty() && name_->text() != b.name())
        b.setName(name_->text().trimmed());
    // The tolerance keeps rounding in the spin box or the unit conversion from counting as an
    // edit. A band of 10.03 mm shown as 10.0 is left alone, while 10.1 differs by 0.07 and is
    // written.
    if (std::abs(height_->value() - b.heightMm()) > 0.05)
        b.setNumber(QStringLiteral("Height"), units::mmToPx(height_->value()));
    if (data_) {
        const QString ds = dataSet_->currentData().toString();
        if (ds != b.dataSetName()) {
            if (ds.isEmpty()) {
                // Either attribute can name the data set, so both are cleared; one left behind
                // could keep the band bound.
                b.setAttr(QStringLiteral("DataSet"), QString());
                b.setAttr(QStringLiteral("DataSetName"), QString());
            } else {
                b.setDataSet(ds);
            }
        }
        if (rowCount_->value() != b.rowCount()) b.setNumber(QStringLiteral("RowCount"), rowCount_->value());
        if (columns_->value() != b.columns()) b.setNumber(QStringLiteral("Columns"), columns_->value());
        if (std::abs(columnWidth_->value() - b.columnWidthMm()) > 0.05)
            b.setNumber(QStringLiteral("ColumnWidth"), units::mmToPx(columnWidth_->value()));
        if (std::abs(columnGap_->value() - b.columnGapMm()) > 0.05)
            b.setNumber(QStringLiteral("ColumnGap"), units::mmToPx(columnGap_->value()));
        if (filter_->text() != b.filter()) b.setAttr(QStringLiteral("Filter"), filter_->text());
    }
    // Written on a change only, so a template that omits the attribute does not gain it merely
    // because the dialog was accepted.
    if (startNewPage_->isChecked() != b.startNewPage()) b.setBool(QStringLiteral("StartNewPage"), startNewPage_->isChecked());
    if (visible_->isChecked() != b.visible()) b.setBool(QStringLiteral("Visible"), visible_->isChecked());
}

// The base dialog edits paper, orientation and margins, starting from the geometry the layout
// engine computes for this page. The two column rows are appended to its form.
TemplatePageSetupDialog::TemplatePageSetupDialog(QWidget* parent, const ReportPage& p)
    : PageSetupDialog(parent, ReportPreparer::geometryOf(p))
{
    columns_ = new QSpinBox(this);
    columns_->setRange(0, 50);
    columns_->setValue(p.columns());
    colWidth_ = mmSpinBox(this, p.columnWidthMm());
    form()->addRow(QStringLiteral("页面列数"), columns_);
    form()->addRow(QStringLiteral("列宽"), colWidth_);
}

void TemplatePageSetupDialog::apply(ReportPage& p) const
{
    // Page lengths are stored in millimetres, so no pixel conversion takes place here, unlike for
    // bands. The same 0.05 mm tolerance filters out rounding.
    auto put = [&p](const char* attr, double old, double v) {
        if (std::abs(old - v) > 0.05) p.setNumber(QString::fromLatin1(attr), v);
    };
    const PageGeometry g = geometry();
    put("PaperWidth", p.paperWidthMm(), g.paperMm.width());
    put("PaperHeight", p.paperHeightMm(), g.paperMm.height());
    put("LeftMargin", p.leftMarginMm(), g.marginsMm.left());
    put("RightMargin", p.rightMarginMm(), g.marginsMm.right());
    put("TopMargin", p.topMarginMm(), g.marginsMm.top());
    put("BottomMargin", p.bottomMarginMm(), g.marginsMm.bottom());
    put("ColumnWidth", p.columnWidthMm(), colWidth_->value());
    if (columns_->value() != p.columns()) p.setNumber(QStringLiteral("Columns"), columns_->value());
    if (g.landscape != p.landscape()) p.setAttr(QStringLiteral("Orientation"), g.landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
    if (p.integer(u"PaperSize") != g.paperSize) p.setNumber(QStringLiteral("PaperSize"), g.paperSize);
    // Must come last: the printable width depends on the paper and margins set above, and bands
    // fitted earlier would keep the old width.
    p.fitBandsToPrintableWidth();
}

ReportOptionsDialog::ReportOptionsDialog(QWidget* parent, const Report& r) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("报表选项"));
    auto* lay = new QFormLayout(this);
    // Kept for apply(), which needs the name as the template had it to tell a new choice from an
    // untouched one.
    stored_ = r.printerName();
    printer_ = new QComboBox(this);
    printer_->addItem(QStringLiteral("默认打印机"), QString());
    for (const QString& n : QPrinterInfo::availablePrinterNames())
        printer_->addItem(n, n);
    // The names that mean the default printer all map to the first entry, whose data is empty.
    if (PrinterResolver::isDefaultName(stored_)) {
        printer_->setCurrentIndex(0);
    } else {
        int i = printer_->findData(stored_);
        if (i < 0) {
            // A name from another computer: kept until the user picks another.
            printer_->addItem(QStringLiteral("%1（本机未找到）").arg(stored_), stored_);
            i = printer_->count() - 1;
        }
        printer_->setCurrentIndex(i);
    }
    copies_ = new QSpinBox(this);
    copies_->setRange(1, 9999);
    copies_->setValue(r.copies());
    collate_ = new QCheckBox(QStringLiteral("逐份打印"), this);
    collate_->setChecked(r.collate());
    doublePass_ = new QCheckBox(QStringLiteral("两遍处理（总页数）"), this);
    doublePass_->setChecked(r.doublePass());
    lay->addRow(QStringLiteral("打印机"), printer_);
    lay->addRow(QStringLiteral("份数"), copies_);
    lay->addRow(QString(), collate_);
    lay->addRow(QString(), doublePass_);
    lay->addRow(okCancelButtons(this));
    fitToContents(this, lay);
}

void ReportOptionsDialog::apply(Report& r) const
{
    const QString chosen = printer_->currentData().toString();
    // Empty data stands for the default printer. Going from a named printer to it writes Default;
    // if the template already used some default name, its own spelling stays.
    if (chosen.isEmpty()) {
        if (!PrinterResolver::isDefaultName(stored_))
            r.setAttr(QStringLiteral("PrintOptions.Printer"), QStringLiteral("Default"));
    } else if (chosen != stored_) {
        // Reached only for a different printer, so accepting the dialog with a printer missing on
        // this computer leaves its name in the template.
        r.setAttr(QStringLiteral("PrintOptions.Printer"), chosen);
    }
    // The engine and print settings follow the same rule: each is compared with the report as it
    // is now, not with its value when the dialog opened.
    if (copies_->value() != r.copies()) r.setNumber(QStringLiteral("PrintOptions.Copies"), copies_->value());
    if (collate_->isChecked() != r.collate()) r.setBool(QStringLiteral("PrintOptions.Collate"), collate_->isChecked());
    if (doublePass_->isChecked() != r.doublePass()) r.setBool(QStringLiteral("EngineOptions.DoublePass"), doublePass_->isChecked());
}

} // namespace report
