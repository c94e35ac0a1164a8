#pragma once
// "客户目录": customers page by page under the customer category tree, with the
// batch updates of the category and the use flag of the selected rows.

#include "core/patterns/form.h"
#include "core/patterns/listwindow.h"

class QAction;
class QMenu;

class TFrm_Clt_CompanyList : public TMyFormWindow {
    Q_OBJECT
public:
    explicit TFrm_Clt_CompanyList(QWidget* owner = nullptr);
    ~TFrm_Clt_CompanyList() override;

    TMyListCore* core;
    QMenu* N20;      // 批量更新
    QAction* N21;    // 更新客户类别
    QAction* N22;    // 更新停用标志

    // The batch state of the command running.
    QString BatchColumn;
    int BatchValue = 0;
    QString BatchText;
    QString BatchShowColumn;

    void N21Click();
    void N22Click();
    // The batch worker over the selected rows with the batch state set.
    void StartBatch();

Q_SIGNALS:
    void batchDone(const QString& report);

protected:
    void FormShow() override;

private:
    bool batchAllowed();
    void openEditor(int editFlag);
};
