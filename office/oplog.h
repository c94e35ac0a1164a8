#pragma once
// "操作日志": every log row of one record (BillId of the kind LogFlag), oldest
// first, read-only; opened modally through MyShowOpLog.

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

class QPushButton;

class TFrm_Clt_OpLog : public TMyFormDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_OpLog(QWidget* owner = nullptr);
    ~TFrm_Clt_OpLog() override;

    int BillId = 0;
    int LogFlag = 0;

    TMyListCore* core;
    QPushButton* SpBtExport;  // 导出
    QPushButton* SpBtClose;   // 退出

    void SpBtExportClick();

protected:
    void FormShow() override;
};
