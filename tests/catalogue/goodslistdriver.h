#pragma once
// Drives the product catalogue window as the tests' operator does.

#include "catalogue/goodslist.h"
#include "core/patterns/listwindow.h"
#include "platform/widgets/datagrid.h"

#include <QAction>
#include <QMenu>

namespace vrntest {

// The grid row that shows the product of this code; -1 when none does.
inline int rowOfCode(TFrm_AA_GoodsList& list, const QString& code)
{
    vrn::MemTable& t = list.core->FDM_Master1;
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, "tablecode") == code)
            return list.core->cxGrid1->viewRow(r);
    return -1;
}

// 手工打印 of the ticked rows with the style the menu names; false when the
// menu or the style is missing.
inline bool printTickedWithStyle(TFrm_AA_GoodsList& list, const QString& style)
{
    list.SpeedButton19Click();
    if (!list.PM_Print)
        return false;
    QAction* chosen = nullptr;
    for (QAction* a : list.PM_Print->actions())
        if (a->text() == style)
            chosen = a;
    if (!chosen)
        return false;
    chosen->trigger();
    list.PM_Print->hide();
    return true;
}

} // namespace vrntest
