/*
 * Shows the log rows of one record in a read-only grid with an export button. The constructor
 * takes the shared list core, hides its commands and lays out only the grid, the export button and
 * the core's own close button. BillId and LogFlag must be set after construction and before the
 * window is shown, since FormShow() turns them into the query condition and starts the load.
 */
#include "oplog.h"

#include "officegrid.h"

#include "core/dialogs.h"
#include "core/waitloading.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridexport.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrm_Clt_OpLog::TFrm_Clt_OpLog(QWidget* owner) : TMyFormDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_OpLog"));
    setWindowTitle(QStringLiteral("操作日志"));
    TMyListParams p;
    p.tablename = QStringLiteral("v_xt_log");
    p.keyColumn = QStringLiteral("logid");
    p.sort = QStringLiteral("logid asc");
    core = new TMyListCore(this, p);
    // A read-only list: no commands of the pattern but 退出, no pop-up menu.
    for (QWidget* w : {static_cast<QWidget*>(core->SpBtAdd), static_cast<QWidget*>(core->SpBtEdit),
                       static_cast<QWidget*>(core->SpBtDelete), static_cast<QWidget*>(core->Edit1),
                       static_cast<QWidget*>(core->AID_Master)})
        if (w)
            w->hide();
    removeAction(core->N6);
    // The grid is made of up to three views; a part without a view gives null and is passed over.
    for (int i = 0; i < 3; ++i)
        if (QTableView* v = core->cxGrid1->view(vrn::DataGrid::Part(i)))
            v->setContextMenuPolicy(Qt::NoContextMenu);
    core->cxGrid1->setToolTip(QString());
    core->cxGrid1->setRowCheckBoxes(false);
    core->cxGrid1->setColumns(MyLogColumns());
    core->cxGrid1->setImageList(MyBillSourceImages());

    SpBtExport = new QPushButton(QStringLiteral("导出"), this);
    SpBtExport->setObjectName(QStringLiteral("SpBtExport"));
    SpBtExport->setFlat(true);
    // Keeps Enter from starting an export by way of the dialog's default button.
    SpBtExport->setAutoDefault(false);
    SpBtExport->setMinimumSize(60, 28);
    // The core's button is reused, not a second one made, so it keeps whatever the core has
    // connected to it.
    SpBtClose = core->SpBtClose;
    SpBtClose->setMinimumWidth(60);
    connect(SpBtExport, &QPushButton::clicked, this, &TFrm_Clt_OpLog::SpBtExportClick);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(6, 4, 6, 4);
    tl->addWidget(SpBtExport);
    tl->addStretch(1);
    tl->addWidget(SpBtClose);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(top);
    lay->addWidget(core->cxGrid1, 1);
    setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
}

TFrm_Clt_OpLog::~TFrm_Clt_OpLog() = default;

void TFrm_Clt_OpLog::FormShow()
{
    MyDefaultFormSize(this);
    // BillId 12 with LogFlag 3 gives "billid=12 and logflag=3". The condition must be in place
    // before StartLoad().
    core->QueryCondition = QStringLiteral("billid=%1 and logflag=%2").arg(BillId).arg(LogFlag);
    core->StartLoad();
}

void TFrm_Clt_OpLog::SpBtExportClick() { vrn::MyExportGrid(this, core->cxGrid1); }
