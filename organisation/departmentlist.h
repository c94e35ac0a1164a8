#pragma once
// "部门目录": every department in one grid, added, edited, deleted and exported.

#include "core/patterns/listwindow.h"

#include <QDialog>

class TFrm_Clt_DepartmentList : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_DepartmentList(QWidget* owner = nullptr);

    TMyListCore* core;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void openEditor(int editFlag);
    bool m_shownOnce = false;
};
