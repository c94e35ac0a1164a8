#pragma once
// "部门目录": every department in one grid, added, edited, deleted and exported.

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

class TFrm_Clt_DepartmentList : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_DepartmentList(QWidget* owner = nullptr);

    TMyListCore* core;

protected:
    void FormShow() override;

private:
    void openEditor(int editFlag);
};
