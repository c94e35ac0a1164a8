/*
 * Declares a dialog whose constructor builds the child widgets, while showEvent supplies the
 * version text.
 */
#pragma once
// The about box "关于我们".

#include "core/patterns/form.h"

class QLabel;
class TMyClickLabel;

class TFrm_About : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_About(QWidget* parent = nullptr);
    QWidget* Image1;
    QLabel* LB_Ver;
    TMyClickLabel* LB_OfficialURL;

protected:
    void showEvent(QShowEvent* e) override;
};
