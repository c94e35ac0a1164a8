#pragma once
// "员工目录": staff page by page under the department tree, with the operator
// commands: rights copy, pictures and documents, password reset.

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

#include <QStringList>

class QAction;

class TFrm_Clt_StaffList : public TMyFormWindow {
    Q_OBJECT
public:
    explicit TFrm_Clt_StaffList(QWidget* owner = nullptr);
    ~TFrm_Clt_StaffList() override;

    TMyListCore* core;
    QStringList CopyTargets;
    QAction* N3;   // 复制权限
    QAction* N20;  // 图文管理
    QAction* N2;   // 重置密码

    void N2Click();
    void N3Click();
    void N20Click();
    // The focused member's id for a one-row command; 0 (said when the list has rows) when none is selected.
    int chosenStaffId(const QString& verb) const;

Q_SIGNALS:
    void commandDone();

protected:
    void FormShow() override;

private:
    void openEditor(int editFlag);
    void startTree();
    void startCopy(int source);
};

// "重置密码": the administrator types the new password twice. Empty when cancelled.
QString MyAskNewPassword(QWidget* owner, const QString& staffName);
