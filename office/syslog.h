#pragma once
// "系统日志": the whole log, by period (a tree of days, weeks, months and years in
// the server's own date arithmetic) or by keyword, page by page; rows can be
// exported and deleted. A child window of the main window, administrators only.

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

// The condition of a period node: "1=1" for 全部 and any node it does not know.
QString MyPeriodCondition(const QString& node);
// The keyword search: "1=1" for an empty keyword, else the five columns searched
// for the quoted keyword (not trimmed).
QString MyLogSearchCondition(const QString& keyword);

class TFrm_Clt_SysLog : public TMyFormWindow {
    Q_OBJECT
public:
    explicit TFrm_Clt_SysLog(QWidget* owner = nullptr);
    ~TFrm_Clt_SysLog() override;

    TMyListCore* core;   // Paging (PageFlag, CurPage, PageAction, PageCount), QueryCondition
    QTabWidget* PageControl1;
    QTreeWidget* TreeView1;
    QLabel* Label1;       // 请输入查询关键词：
    QStatusBar* StatusBar1;

    void TreeView1Click();
    void SpeedButton3Click();  // 查询 and Enter in the keyword editor

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent* e) override;
};
