#pragma once
// The designer's dialogs: text and expression editor, band properties, page
// setup, report options.

#include "designerwindow.h"
#include "report/ui/pagesetupdialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTreeWidget;

namespace report {

class Band;
class ReportPage;
class Report;
namespace expr { class FunctionRegistry; }

enum class ExprMode { Text, Expression };
// The parse error of a memo text ([..] parts) or of a bare expression; empty when it parses.
QString expressionError(ExprMode mode, const QString& text);

class ExpressionEditor : public QDialog {
    Q_OBJECT
public:
    using Mode = ExprMode;
    ExpressionEditor(QWidget* parent, Mode mode, const QString& text,
                     const std::vector<DesignerWindow::DataSetInfo>& dataSets, const expr::FunctionRegistry& functions);
    QString text() const;
    QString errorText() const;
    QPlainTextEdit* editor() const { return edit_; }
    QTreeWidget* fieldTree() const { return fields_; }
    QTreeWidget* functionList() const { return functions_; }

private:
    void check();
    void insert(const QString& s);
    Mode mode_;
    QPlainTextEdit* edit_;
    QTreeWidget* fields_;
    QTreeWidget* functions_;
    QLabel* description_;
    QLabel* error_;
};

// Master or detail data: a data set (true) or a fixed RowCount (dataSet empty).
bool chooseDataSet(QWidget* parent, const std::vector<DesignerWindow::DataSetInfo>& sets, QString* dataSet, int* rowCount);

class BandDialog : public QDialog {
    Q_OBJECT
public:
    BandDialog(QWidget* parent, const Band& band, const std::vector<DesignerWindow::DataSetInfo>& sets);
    void apply(Band& band) const;
private:
    QLineEdit* name_;
    QDoubleSpinBox* height_;
    QComboBox* dataSet_ = nullptr;
    QSpinBox* rowCount_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QDoubleSpinBox* columnWidth_ = nullptr;
    QDoubleSpinBox* columnGap_ = nullptr;
    QCheckBox* startNewPage_;
    QCheckBox* visible_;
    QLineEdit* filter_ = nullptr;
    QLabel* filterError_ = nullptr;
    bool data_ = false;
};

// The page's paper, orientation, margins and columns, written into the template.
class TemplatePageSetupDialog : public PageSetupDialog {
    Q_OBJECT
public:
    TemplatePageSetupDialog(QWidget* parent, const ReportPage& page);
    void apply(ReportPage& page) const;
private:
    QSpinBox* columns_;
    QDoubleSpinBox* colWidth_;
};

class ReportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ReportOptionsDialog(QWidget* parent, const Report& report);
    void apply(Report& report) const;
    QComboBox* printerBox() const { return printer_; }
private:
    QComboBox* printer_;
    QSpinBox* copies_;
    QCheckBox* collate_;
    QCheckBox* doublePass_;
    QString stored_;
};

} // namespace report
