#include "companylist.h"

#include "companyedit.h"
#include "treelist.h"

#include "catalogue/batchupdate.h"
#include "catalogue/patchedit.h"
#include "core/dialogs.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/request/savelists.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/treebuilder.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using vrn::MemTable;

namespace {

QList<TMyQueryKind> companyQueryKinds()
{
    auto like = [](const char* col, const QString& v) {
        return QString::fromLatin1(col) + QStringLiteral(" like '%") + v + QStringLiteral("%'");
    };
    return {
        {QStringLiteral("模糊查询"),
         [like](const QString& v) {
             return QStringLiteral(" ((") + like("a.name", v) + QStringLiteral(" or ") + like("a.namecode", v)
                 + QStringLiteral(") or ") + like("a.tablecode", v) + QStringLiteral(" or ") + like("a.linkman", v)
                 + QStringLiteral(" or ") + like("a.phone", v) + QStringLiteral(" or ") + like("a.adr", v)
                 + QLatin1Char(')');
         }},
        MyLikeQueryKind(QStringLiteral("按客户编号查询"), {QStringLiteral("a.tablecode")}),
        MyLikeQueryKind(QStringLiteral("按客户名称查询"), {QStringLiteral("a.name"), QStringLiteral("a.namecode")}),
        {QStringLiteral("按客户联系人查询"), [like](const QString& v) { return QStringLiteral(" (") + like("a.linkman", v) + QLatin1Char(')'); }},
        {QStringLiteral("按联系电话查询"), [like](const QString& v) { return QStringLiteral(" (") + like("a.phone", v) + QLatin1Char(')'); }},
        MyLikeQueryKind(QStringLiteral("按地址查询"), {QStringLiteral("a.adr")}),
        MyLikeQueryKind(QStringLiteral("按备注查询"), {QStringLiteral("a.remark")}),
        TMyQueryKind{QStringLiteral("显示全部"), {}},
    };
}

} // namespace

TFrm_Clt_CompanyList::TFrm_Clt_CompanyList(QWidget* owner) : TMyFormWindow(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_CompanyList"));
    setWindowTitle(QStringLiteral("客户目录"));
    TMyListParams p;
    p.tablename = QStringLiteral("v_aa_companylist a");
    p.tbname = QStringLiteral("aa_company");
    p.keyColumn = QStringLiteral("companyid");
    p.sort = QStringLiteral("companyid asc");
    p.gridKey = QStringLiteral("客户目录主项");
    p.rightRow = 6;
    p.moduleCaption = QStringLiteral("客户目录");
    p.paged = p.queryPanel = p.useFilter = true;
    p.treeTable = QStringLiteral("aa_companytype");
    p.treeKey = QStringLiteral("companytypeid");
    core = new TMyListCore(this, p);
    core->queryKinds = companyQueryKinds();
    core->openEditor = [this](int flag) { openEditor(flag); };
    core->TreeView1->setToolTip(QStringLiteral("单击右键更多操作......"));

    // The grid menu: 刷新 | 批量更新 ▸ | 导出数据 | 表格列配置.
    N20 = new QMenu(QStringLiteral("批量更新"), this);
    N21 = N20->addAction(QStringLiteral("更新客户类别"));
    N20->addSeparator();
    N22 = N20->addAction(QStringLiteral("更新停用标志"));
    core->AutoResfreshPop1->insertMenu(core->N8, N20);
    core->AutoResfreshPop1->insertSeparator(core->N8);
    connect(N21, &QAction::triggered, this, &TFrm_Clt_CompanyList::N21Click);
    connect(N22, &QAction::triggered, this, &TFrm_Clt_CompanyList::N22Click);

    TMyListLayout l;
    l.treeCaption = QStringLiteral("类别");
    core->layoutWindow(l);
    setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
    MyDefaultFormSize(this);
}

TFrm_Clt_CompanyList::~TFrm_Clt_CompanyList() = default;

void TFrm_Clt_CompanyList::FormShow()
{
    core->FormShow();
}

void TFrm_Clt_CompanyList::openEditor(int editFlag)
{
    TFrm_Clt_CompanyEdit1 d(this);
    d.EditFlag = editFlag;
    d.OpenerView = &core->cxGDBTV_M;
    if (editFlag == 0) {
        QTreeWidgetItem* node = core->TreeView1->currentItem();
        const vrn::NODEDATA n = vrn::nodeData(node);
        if (node && n.id > 0) {
            d.PresetTypeId = n.id;
            d.PresetTypeName = n.name;
        }
    }
    d.exec();
}

bool TFrm_Clt_CompanyList::batchAllowed()
{
    return core->checkRight(4) && !core->chosenItems(QStringLiteral("更新")).isEmpty();
}

void TFrm_Clt_CompanyList::N21Click()
{
    if (!batchAllowed())
        return;
    vrn::NODEDATA node;
    if (!MyPickCategory(this, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"),
                        QStringLiteral("客户分类"), &node))
        return;
    BatchShowColumn = QStringLiteral("by_companytype");
    BatchText = node.name;
    BatchValue = node.id;
    BatchColumn = QStringLiteral("companytypeid");
    StartBatch();
}

void TFrm_Clt_CompanyList::N22Click()
{
    if (!batchAllowed())
        return;
    int value = -1;
    {
        TFrm_AA_PatchEdit1 d(this);
        d.PatchKind = -15;
        d.exec();
        if (d.Confirmed == 1) {
            value = d.PatchValue;
            BatchShowColumn = d.PatchShowField();
            BatchText = d.PatchText;
        }
    }
    if (value == -1)
        return;
    BatchValue = value;
    BatchColumn = QStringLiteral("useflag");
    StartBatch();
}

void TFrm_Clt_CompanyList::StartBatch()
{
    // The rows and the value are taken on the GUI thread; the worker only sends.
    QList<TMyBatchRow> rows;
    for (const TMyDeleteItem& it : core->selectedItems())
        rows.push_back({it.viewRow, it.key.toLongLong()});
    const QString set = MyBatchSetList(BatchColumn, BatchValue, MyNow(), MySession.opid);
    auto out = std::make_shared<TMyBatchOutcome>();
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.afterHide = [out, rows](QWidget* w) {
        auto* l = qobject_cast<TFrm_Clt_CompanyList*>(w);
        if (!l)
            return;
        MemTable& t = l->core->FDM_Master1;
        const int show = t.columnIndex(l->BatchShowColumn), col = t.columnIndex(l->BatchColumn);
        for (qlonglong id : out->updated) {
            if (!t.locate(QStringLiteral("companyid"), id))
                continue;
            const int r = t.currentRow();
            if (show >= 0)
                t.setValue(r, show, l->BatchText);
            if (col >= 0)
                t.setValue(r, col, t.column(col).type == vrn::FieldType::Boolean ? QVariant(l->BatchValue != 0)
                                                                                  : QVariant(l->BatchValue));
        }
        t.mergeChanges();
        l->core->DS_Master1->reset();
        // The updated rows stay where they were, and stay selected.
        for (const TMyBatchRow& r : rows)
            l->core->cxGrid1->setRowSelected(r.viewRow, true);
        if (out->unknown)
            l->core->reloadWithReport(out->report);
        else if (!out->report.isEmpty())
            MyShowBillInfo(l, out->report);
        Q_EMIT l->batchDone(out->report);
    };
    MyRunWorker(this, o, [out, rows, set](TMyRoadT<TFrm_Clt_CompanyList>&) {
        vrn::HttpClient client;
        *out = MyBatchUpdateRows(client, rows, QStringLiteral("aa_company"), QStringLiteral("companyid"),
                                 QStringLiteral("v_aa_companylist"), set);
    });
}
