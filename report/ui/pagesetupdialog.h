#pragma once
// Paper, orientation and margins of one page. The preview sets them for one
// print; the designer adds the page's columns and writes them into the template.

#include "report/layout/prepared.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;

namespace report {

// A millimetre box of the label dialogs.
QDoubleSpinBox* mmSpinBox(QWidget* parent, double value, double max = 2000);
// "确定" and "取消", accepting and rejecting the dialog.
QDialogButtonBox* okCancelButtons(QDialog* dialog);
// The label dialogs' width: every field of the form room for a name of some thirty
// characters, and the title room beside the window manager's buttons.
void fitToContents(QDialog* dialog, QFormLayout* form);

class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    PageSetupDialog(QWidget* parent, const PageGeometry& geometry);
    PageGeometry geometry() const;

    QComboBox* paperBox() const { return paper_; }
    QComboBox* orientationBox() const { return orientation_; }
    QDoubleSpinBox* widthBox() const { return width_; }
    QDoubleSpinBox* heightBox() const { return height_; }
    QDoubleSpinBox* marginBox(Qt::Edge edge) const;
    QString errorText() const;

public Q_SLOTS:
    // Kept open, with the reason shown, while the margins leave no room on the paper.
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;
    // Rows of a caller's own go below the margins.
    QFormLayout* form() const { return form_; }

private:
    // Shows why the values cannot be used, or hides the line; true when there is a reason.
    bool showProblem();
    QFormLayout* form_;
    QComboBox* paper_;
    QComboBox* orientation_;
    QDoubleSpinBox *width_, *height_, *left_, *right_, *top_, *bottom_;
    QLabel* error_;
};

} // namespace report
