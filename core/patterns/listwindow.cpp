#include "listwindow.h"

#include "formparts.h"
#include "widgetsink.h"

#include "core/dialogs.h"
#include "core/gridcfg/gridcfg.h"
#include "core/gridcfg/gridcfgdialog.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/columnconfig.h"
#include "platform/widgets/gridexport.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/memtablegrid.h"
#include "platform/widgets/treebuilder.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

using vrn::MemTable;

// ---- TMyGridView ------------------------------------------------------------------
int TMyGridView::focusedRow() const
{
    if (!grid || !table || !table->isActive())
        return -1;
    const int v = grid->currentRow();
    if (v < 0)
        return -1;
    const int r = grid->sourceRow(v);
    return r >= 0 && r < table->rowCount() ? r : -1;
}

QVariant TMyGridView::focusedKey() const
{
    const int r = focusedRow();
    return r < 0 ? QVariant() : table->value(r, KeyField);
}

void TMyGridView::refreshAt(int tableRow)
{
    if (model)
        model->reset();
    if (grid && tableRow >= 0)
        grid->setCurrentRow(grid->viewRow(tableRow));
}

// ---- paging -----------------------------------------------------------------------
void MyPageCommand(TMyPaging& p, int action)
{
    switch (action) {
    case 0: p.CurPage = 1; p.PageFlag = 1; break;
    case 1: p.CurPage -= 1; p.PageFlag = 1; break;
    case 2: p.CurPage += 1; p.PageFlag = 1; break;
    case 3: p.CurPage = p.PageCount; p.PageFlag = 1; break;
    case 4: p.CurPage = 1; p.PageFlag = 0; break;
    default: return;
    }
    p.PageAction = action;
}

void MyAfterLoadPaging(TMyPaging& p, TMyPagingButtons& b)
{
    if (p.CurPage == 1) {
        const bool more = p.PageCount >= 2;
        b.Next = b.Last = b.All = more;
        b.First = b.Prior = false;
    }
    switch (p.PageAction) {
    case 0:
        b.First = b.Prior = false;
        b.Next = b.Last = p.PageCount > p.CurPage;
        break;
    case 1:
        if (p.CurPage <= 1) {
            b.First = b.Prior = false;
            p.CurPage = 1;
        }
        b.Next = b.Last = p.PageCount > p.CurPage;
        break;
    case 2:
        if (p.CurPage >= p.PageCount) {
            b.Next = b.Last = false;
            // A page beyond the end (rows deleted meanwhile) shows as the last one, never as page 0.
            p.CurPage = std::max(1, std::min(p.CurPage, p.PageCount));
        }
        b.First = b.Prior = p.CurPage > 1;
        break;
    case 3:
        b.Next = b.Last = false;
        p.CurPage = std::max(1, p.CurPage);
        b.First = b.Prior = p.CurPage > 1;
        break;
    case 4:
        b = TMyPagingButtons{};
        break;
    default:
        break;
    }
}

QStringList MyPagingStatus(int datacount, const TMyPaging& p)
{
    return {QStringLiteral("总记录：%1").arg(datacount), QStringLiteral("总页数：%1").arg(p.PageCount),
            QStringLiteral("当前页：%1").arg(p.CurPage)};
}

// ---- conditions -------------------------------------------------------------------
QString MyLikeFragment(const QStringList& columns, const QString& text)
{
    const QString t = MyQuoteSql(text);
    QStringList parts;
    for (const QString& c : columns)
        parts << c + QStringLiteral(" like '%") + t + QStringLiteral("%'");
    if (parts.size() == 1)
        return QLatin1Char(' ') + parts.first();
    return QStringLiteral(" (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

QString MyLevelCodeFragment(const QString& levelCode)
{
    if (levelCode.isEmpty())
        return {};
    return QStringLiteral(" and a.levelcode like '") + MyQuoteSql(levelCode) + QStringLiteral("%'");
}

QString MyListCondition(const QString& query, TMyUseFilter use, const QString& treeFragment)
{
    QString c = query;
    if (use == TMyUseFilter::Normal)
        c += QStringLiteral(" and a.useflag=0");
    else if (use == TMyUseFilter::Stopped)
        c += QStringLiteral(" and a.useflag=1");
    return c + treeFragment;
}

TMyQueryKind MyLikeQueryKind(const QString& caption, const QStringList& columns)
{
    return {caption, [columns](const QString& quoted) {
                QStringList parts;
                for (const QString& c : columns)
                    parts << c + QStringLiteral(" like '%") + quoted + QStringLiteral("%'");
                return parts.size() == 1 ? QLatin1Char(' ') + parts.first()
                                         : QStringLiteral(" (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
            }};
}

bool MyQueryCondition(const QList<TMyQueryKind>& kinds, int index, const QString& text, QString* condition)
{
    const QString t = MyQuoteSql(text);
    if (t.isEmpty()) {
        *condition = QStringLiteral(" 1=1");
        return true;
    }
    if (index < 0 || index >= kinds.size())
        return true;  // no selection keeps the condition
    if (index == kinds.size() - 1 && !kinds[index].fragment)
        return false;  // 显示全部
    if (kinds[index].fragment)
        *condition = kinds[index].fragment(t);
    return true;
}

// ---- delete walk ------------------------------------------------------------------
TMyDeleteOutcome MyDeleteWalk(const QList<TMyDeleteItem>& items, const std::function<QString(const QVariant&)>& deleteOne)
{
    return MyDeleteWalk(items, std::function<TMyWriteResult(const QVariant&)>(
                                   [&](const QVariant& key) { return TMyWriteResult{deleteOne(key), {}}; }));
}

TMyDeleteOutcome MyDeleteWalk(const QList<TMyDeleteItem>& items,
                              const std::function<TMyWriteResult(const QVariant&)>& deleteOne)
{
    TMyDeleteOutcome out;
    for (int i = items.size() - 1; i >= 0; --i) {
        const TMyDeleteItem& it = items[i];
        if (!it.refusal.isEmpty()) {
            out.report += QStringLiteral("序号%1：").arg(it.viewRow + 1) + it.refusal + QStringLiteral("\r\n");
            continue;
        }
        try {
            const TMyWriteResult r = deleteOne(it.key);
            if (r.text.isEmpty() && !r.outcome.unknown) {
                out.deleted << it.key;
                continue;
            }
            out.report += QStringLiteral("序号%1：").arg(it.viewRow + 1) + r.text + QStringLiteral("\r\n");
            if (r.outcome.unknown) {
                // The link is not to be trusted now: the rest stay for the operator to retry.
                out.unknown = true;
                if (i > 0)
                    out.report += QStringLiteral("其余%1条记录没有删除。\r\n").arg(i);
                break;
            }
        } catch (const std::exception& e) {
            out.report += QStringLiteral("操作失败：") + QString::fromUtf8(e.what()) + QStringLiteral("！\r\n");
            break;
        } catch (...) {
            out.report += QStringLiteral("操作失败：") + MyDeleteFailedText + QStringLiteral("\r\n");
            break;
        }
    }
    return out;
}

QString MyDeleteQuestion(int count) { return QStringLiteral("是否确定删除选中的%1条记录？").arg(count); }

QString MyChooseFirstText(const QString& verb) { return QStringLiteral("请先选择要") + verb + QStringLiteral("的记录！"); }

int MyCommandRow(vrn::DataGrid* grid, const QString& verb, QWidget* owner)
{
    if (!grid || grid->rowCount() == 0)
        return -1;
    const int r = grid->commandRow();
    if (r < 0)
        MyShowInfo(MyChooseFirstText(verb), owner);
    return r;
}

TMyShownTotals MyShownTotals(const TMyPaging& loaded, int loadedCount, int loadedRows, int rowsNow)
{
    TMyShownTotals t;
    t.count = std::max(0, loadedCount + rowsNow - loadedRows);
    // The page size shows in a page that is not the last one, or in the rows before the last.
    int size = 0;
    if (loaded.PageFlag == 0)
        size = std::max(1, t.count);
    else if (loaded.PageCount >= 2 && loaded.CurPage < loaded.PageCount)
        size = loadedRows;
    else if (loaded.PageCount >= 2 && (loadedCount - loadedRows) % (loaded.PageCount - 1) == 0)
        size = (loadedCount - loadedRows) / (loaded.PageCount - 1);
    if (t.count == 0)
        t.pages = 0;
    else if (size > 0)
        t.pages = (t.count + size - 1) / size;
    else
        t.pages = std::max(1, loaded.PageCount);
    return t;
}

// ---- the list core ----------------------------------------------------------------
namespace {
QString loadingText()
{
    return MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
}
} // namespace

TMyListCore::TMyListCore(QWidget* w, TMyListParams params) : QObject(w), P(std::move(params)), window(w)
{
    MyInstallWidgetSinkAdapter();
    DS_Master1 = new vrn::MemTableModel(&FDM_Master1, this);
    cxGrid1 = new vrn::DataGrid(w);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    vrn::bindMemTableModel(*cxGrid1, DS_Master1);
    vrn::MySetGridStyle(cxGrid1);
    cxGrid1->setRowCheckBoxes(true);
    cxGrid1->setToolTip(QStringLiteral("单击右键更多操作......"));
    cxGDBTV_M = {cxGrid1, &FDM_Master1, DS_Master1, P.keyColumn};
    cxGDBTV_M.reload = [self = QPointer<TMyListCore>(this)] {
        if (self)
            self->StartLoad();
    };

    SpBtAdd = MySpeedButton(QStringLiteral("新增"), "SpBtAdd", w);
    SpBtEdit = MySpeedButton(QStringLiteral("修改"), "SpBtEdit", w);
    SpBtDelete = MySpeedButton(QStringLiteral("删除"), "SpBtDelete", w);
    SpBtClose = MySpeedButton(QStringLiteral("退出"), "SpBtClose", w);
    connect(SpBtAdd, &QPushButton::clicked, this, &TMyListCore::SpBtAddClick);
    connect(SpBtEdit, &QPushButton::clicked, this, &TMyListCore::SpBtEditClick);
    connect(SpBtDelete, &QPushButton::clicked, this, &TMyListCore::SpBtDeleteClick);
    connect(SpBtClose, &QPushButton::clicked, w, [w] { MyCloseWindow(w); });
    connect(cxGrid1, &vrn::DataGrid::rowDoubleClicked, this, [this](int) { SpBtEditClick(); });
    // A row an editor added or a delete removed counts at once, without a reload.
    connect(DS_Master1, &QAbstractItemModel::modelReset, this, &TMyListCore::showTotals);
    connect(DS_Master1, &QAbstractItemModel::rowsInserted, this, &TMyListCore::showTotals);
    connect(DS_Master1, &QAbstractItemModel::rowsRemoved, this, &TMyListCore::showTotals);

    if (P.paged) {
        SpBtFirst = MySpeedButton(QStringLiteral("首页"), "SpBtFirst", w);
        SpBtPrior = MySpeedButton(QStringLiteral("上一页"), "SpBtPrior", w);
        SpBtNext = MySpeedButton(QStringLiteral("下一页"), "SpBtNext", w);
        SpBtLast = MySpeedButton(QStringLiteral("尾页"), "SpBtLast", w);
        SpBtAll = MySpeedButton(QStringLiteral("全部"), "SpBtAll", w);
        connect(SpBtFirst, &QPushButton::clicked, this, &TMyListCore::SpBtFirstClick);
        connect(SpBtPrior, &QPushButton::clicked, this, &TMyListCore::SpBtPriorClick);
        connect(SpBtNext, &QPushButton::clicked, this, &TMyListCore::SpBtNextClick);
        connect(SpBtLast, &QPushButton::clicked, this, &TMyListCore::SpBtLastClick);
        connect(SpBtAll, &QPushButton::clicked, this, &TMyListCore::SpBtAllClick);
        // Blue captions; a button that cannot be pressed keeps the grey of its kind.
        for (QPushButton* b : {SpBtFirst, SpBtPrior, SpBtNext, SpBtLast, SpBtAll}) {
            QPalette pal = b->palette();
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
                pal.setColor(g, QPalette::ButtonText, Qt::blue);
            b->setPalette(pal);
        }
        for (int i = 0; i < 3; ++i) {
            StatusPanel[i] = new QLabel(w);
            StatusPanel[i]->setObjectName(QStringLiteral("StatusBar1_%1").arg(i));
        }
    }
    Edit1 = new QLineEdit(w);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    if (P.queryPanel) {
        ComboBox1 = new QComboBox(w);
        ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
        SpeedButton3 = MySpeedButton(QStringLiteral("查询"), "SpeedButton3", w);
        connect(SpeedButton3, &QPushButton::clicked, this, &TMyListCore::SpeedButton3Click);
        connect(Edit1, &QLineEdit::returnPressed, this, &TMyListCore::SpeedButton3Click);
        connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
        ComboBox1->installEventFilter(this);  // Enter moves on to the query text
    } else {
        Edit1->setPlaceholderText(QStringLiteral("请输入查询内容"));
        Edit1->setToolTip(QStringLiteral("请输入查询内容"));
        AID_Master = new TMyActivityIndicator(w);
        AID_Master->setObjectName(QStringLiteral("AID_Master"));
        AID_Master->setFixedSize(24, 24);
        AID_Master->hide();
        connect(Edit1, &QLineEdit::textEdited, this, &TMyListCore::Edit1Change);
    }
    if (P.noQuery)
        Edit1->hide();
    if (P.useFilter) {
        RadioButton1 = new QRadioButton(QStringLiteral("全部"), w);
        RadioButton2 = new QRadioButton(QStringLiteral("正常"), w);
        RadioButton3 = new QRadioButton(QStringLiteral("停用"), w);
        RadioButton2->setChecked(true);
        for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3})
            connect(r, &QRadioButton::clicked, this, &TMyListCore::RadioButtonClick);
    }
    if (!P.treeTable.isEmpty() || P.departmentTree) {
        TreeView1 = new QTreeWidget(w);
        TreeView1->setObjectName(QStringLiteral("TreeView1"));
        TreeView1->setHeaderHidden(true);
        AID_Tree = new TMyActivityIndicator(w);
        AID_Tree->setFixedSize(24, 24);
        AID_Tree->hide();
        connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
        TreeView1->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* reload = new QAction(QStringLiteral("刷新"), TreeView1);
        auto* expand = new QAction(QStringLiteral("展开"), TreeView1);
        auto* collapse = new QAction(QStringLiteral("收拢"), TreeView1);
        connect(reload, &QAction::triggered, this, &TMyListCore::StartTree);
        connect(expand, &QAction::triggered, TreeView1, &QTreeWidget::expandAll);
        connect(collapse, &QAction::triggered, TreeView1, &QTreeWidget::collapseAll);
        auto* line = new QAction(TreeView1);
        line->setSeparator(true);
        TreeView1->addActions({reload, line, expand, collapse});
    }

    AutoResfreshPop1 = new QMenu(w);
    N6 = AutoResfreshPop1->addAction(QStringLiteral("刷新"));
    N6->setShortcut(QKeySequence(Qt::Key_F5));
    N6->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    w->addAction(N6);
    AutoResfreshPop1->addSeparator();
    N8 = AutoResfreshPop1->addAction(QStringLiteral("导出数据"));
    if (!P.gridKey.isEmpty()) {
        AutoResfreshPop1->addSeparator();
        N1 = AutoResfreshPop1->addAction(QStringLiteral("表格列配置"));
        connect(N1, &QAction::triggered, this, &TMyListCore::N1Click);
    }
    connect(N6, &QAction::triggered, this, &TMyListCore::N6Click);
    connect(N8, &QAction::triggered, this, &TMyListCore::N8Click);
    // Esc closes the list, a child window as well as a modal one: the key as it
    // comes up from the focused control, so an open drop-down of the window (a
    // look-up, a combo's list, a menu, a cell editor) takes its own Esc first and
    // closes alone. (A shortcut would come before them all.)
    w->installEventFilter(this);
    for (int p = 0; p < 3; ++p) {
        QTableView* v = cxGrid1->view(vrn::DataGrid::Part(p));
        if (!v)
            continue;
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& pos) { AutoResfreshPop1->popup(v->viewport()->mapToGlobal(pos)); });
    }
}

TMyListCore::~TMyListCore() = default;

TMyUseFilter TMyListCore::useFilter() const
{
    if (!RadioButton1 || RadioButton1->isChecked())
        return TMyUseFilter::All;
    return RadioButton2->isChecked() ? TMyUseFilter::Normal : TMyUseFilter::Stopped;
}

QString TMyListCore::treeFragment() const
{
    if (extraCondition)
        return extraCondition();
    if (!TreeView1)
        return {};
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item || (item == TreeView1->topLevelItem(0) && !item->parent()))
        return {};
    const vrn::NODEDATA n = vrn::nodeData(item);
    if (P.departmentTree)
        return n.id > 0 ? QStringLiteral(" and a.departmentid=%1").arg(n.id) : QString();
    return MyLevelCodeFragment(n.levelcode);
}

QString TMyListCore::loadCondition() const { return MyListCondition(QueryCondition, useFilter(), treeFragment()); }

TMyPagingButtons TMyListCore::pagingButtons() const
{
    return m_buttons;
}

QString TMyListCore::fieldsToLoad() const
{
    return P.useFieldList && !FieldList.isEmpty() ? FieldList : QStringLiteral("*");
}

void TMyListCore::FormShow()
{
    if (ComboBox1 && ComboBox1->count() == 0) {
        for (const TMyQueryKind& k : queryKinds)
            ComboBox1->addItem(k.caption);
        ComboBox1->setCurrentIndex(0);
        ComboBox1->setMaxVisibleItems(std::max(1, ComboBox1->count()));
    }
    Paging = {};
    QueryCondition = P.paged ? QStringLiteral("1=1") : QString();
    if (TreeView1 && (!P.treeTable.isEmpty() || loadTree))
        StartTree();
    if (!P.gridKey.isEmpty())
        StartConfig();
    else
        StartLoad();
}

void TMyListCore::firstPageLoad()
{
    MyPageCommand(Paging, 0);
    StartLoad();
}

void TMyListCore::page(int action)
{
    MyPageCommand(Paging, action);
    StartLoad();
}

void TMyListCore::afterLoadStep()
{
    vrn::MyClearSort(cxGrid1);
    if (P.paged) {
        TMyPagingButtons& b = m_buttons;
        MyAfterLoadPaging(Paging, b);
        SpBtFirst->setEnabled(b.First);
        SpBtPrior->setEnabled(b.Prior);
        SpBtNext->setEnabled(b.Next);
        SpBtLast->setEnabled(b.Last);
        SpBtAll->setEnabled(b.All);
        showTotals();
    }
    if (afterLoad)
        afterLoad();
    Q_EMIT loaded();
}

void TMyListCore::showTotals()
{
    if (!P.paged || !StatusPanel[0])
        return;
    const int rows = FDM_Master1.isActive() ? FDM_Master1.rowCount() : 0;
    const TMyShownTotals t = MyShownTotals(Paging, DataCount, m_loadedRows, rows);
    TMyPaging shown = Paging;
    shown.PageCount = t.pages;
    const QStringList s = MyPagingStatus(t.count, shown);
    for (int i = 0; i < 3; ++i)
        StatusPanel[i]->setText(MyPassText(s[i]));
}

void TMyListCore::StartLoad()
{
    TMyRoadOptions o;
    o.waitText = loadingText();
    QPointer<TMyListCore> self(this);
    o.onHide = [self](QWidget*) {
        // The first row is focused and selected: what a command takes is what shows.
        if (self && self->FDM_Master1.isActive() && self->FDM_Master1.rowCount() > 0)
            vrn::MyFocusFirstRow(self->cxGrid1);
        if (self && self->afterHide)
            self->afterHide();
        // An empty grid must not pass for a list without rows: the failure is said,
        // after the road is done (the window is enabled and focused by then). A
        // report that announced this load comes first.
        if (self && (!self->m_loadError.isEmpty() || !self->m_reportAfterLoad.isEmpty()))
            QMetaObject::invokeMethod(self, [self] {
                    if (!self)
                        return;
                    const QString report = std::exchange(self->m_reportAfterLoad, QString());
                    if (!report.isEmpty())
                        MyShowBillInfo(self->window, report);
                    if (!self || self->m_loadError.isEmpty())
                        return;
                    const QString why = std::exchange(self->m_loadError, QString());
                    MyShowInfo(QStringLiteral("刷新失败！\n") + why, self->window);
                }, Qt::QueuedConnection);
    };
    const int flag = P.paged ? Paging.PageFlag : 0;
    const int page = P.paged ? Paging.CurPage : 1;
    const QString fixed = conditionStep ? QString() : P.paged ? loadCondition() : QueryCondition;
    const QString table = P.tablename, fields = fieldsToLoad(), sort = P.sort;
    const std::function<void()> prelude = loadPrelude ? loadPrelude() : std::function<void()>();
    // The window's condition step; without a prelude to wait for it runs in the
    // show step's own hand-off, right after the window is disabled.
    struct Condition {
        bool own = false, built = false;
        QString text;
    };
    auto condition = std::make_shared<Condition>();
    condition->own = bool(conditionStep);
    condition->text = fixed;
    if (condition->own && !prelude)
        o.onShow = [self, condition](QWidget*) {
            if (self) {
                condition->text = self->conditionStep();
                condition->built = true;
            }
        };
    MyRunWorker(window, o, [self, flag, page, table, fields, sort, prelude, condition](TMyRoadT<QWidget>& road) {
        if (prelude)
            prelude();
        if (condition->own && !condition->built && !road.step([&](QWidget*) {
                if (self) {
                    condition->text = self->conditionStep();
                    condition->built = true;
                }
            }))
            return;
        if (condition->own && !condition->built)
            return;  // the window went before its condition was built
        MemTable loaded;
        vrn::HttpClient client;
        const MyPackResult r = MyGetPackData(loaded, client, flag, table, fields, sort, page, condition->text);
        road.lastStep([&](QWidget*) {
            if (!self)
                return;
            MyKeepPackCounts(r);
            self->Paging.PageCount = r.datapage;
            self->DataCount = r.datacount;
            self->keepColumns(r, loaded);
            self->m_loadError = r.error;  // empty for an answer with nothing found
            self->m_loadedRows = loaded.isActive() ? loaded.rowCount() : 0;
            self->DS_Master1->replaceTable(std::move(loaded));
            self->afterLoadStep();
        });
    });
}

void TMyListCore::LoadNow()
{
    if (AID_Master)
        MySetBusy(AID_Master, true);
    Edit1->setReadOnly(true);
    try {
        MemTable loaded;
        vrn::HttpClient client;
        const MyPackResult r = MyGetPackData(loaded, client, P.paged ? Paging.PageFlag : 0, P.tablename,
                                             fieldsToLoad(), P.sort, P.paged ? Paging.CurPage : 1,
                                             P.paged ? loadCondition() : QueryCondition);
        Paging.PageCount = r.datapage;
        DataCount = r.datacount;
        keepColumns(r, loaded);
        m_loadedRows = loaded.isActive() ? loaded.rowCount() : 0;
        DS_Master1->replaceTable(std::move(loaded));
        afterLoadStep();
    } catch (...) {
    }
    if (FDM_Master1.isActive() && FDM_Master1.rowCount() > 0)
        cxGrid1->setCurrentRow(0);
    if (AID_Master)
        MySetBusy(AID_Master, false);
    Edit1->setReadOnly(false);
}

void TMyListCore::keepColumns(const MyPackResult& r, MemTable& loaded) const
{
    if (!r.loaded && FDM_Master1.isActive())
        loaded.copyStructureFrom(FDM_Master1);
}

void TMyListCore::StartTree()
{
    if (TreeView1 && loadTree) {
        loadTree();
        return;
    }
    if (!TreeView1 || P.treeTable.isEmpty())
        return;
    MySetBusy(AID_Tree, true);
    QPointer<TMyListCore> self(this);
    const QString table = P.treeTable, key = P.treeKey;
    TMyRoadOptions o;
    o.disableWindow = false;
    o.focusOnHide = false;
    MyStartThread(
        [self, table, key](const QPointer<QObject>&) {
            MemTable tree;
            vrn::HttpClient client;
            try {
                MyGetPackData(tree, client, 0, table, QStringLiteral("*"), QStringLiteral("tablecode asc"), 1, QString());
            } catch (...) {
            }
            try {
                MySyncCall([&] {
                    if (!self)
                        return;
                    vrn::MyFillTreeView(tree, true, self->TreeView1, key);
                    MySetBusy(self->AID_Tree, false);
                });
            } catch (...) {
            }
        },
        this);
}

void TMyListCore::buildConfiguredColumns(MemTable& cfg)
{
    FieldList = P.keyColumn;
    QList<vrn::GridColumn> cols;
    if (cfg.isActive()) {
        for (int r = 0; r < cfg.rowCount(); ++r) {
            cfg.setCurrentRow(r);
            const GridColumnCfg c = MyGridColumnCfg(cfg, r);
            // Operators edit these rows: a name that is no identifier never reaches the select list.
            if (!MyIsColumnIdentifier(c.s_truecolname))
                continue;
            FieldList += QLatin1Char(',') + c.s_truecolname;
            if (MyIsColumnIdentifier(c.s_bycolname))
                FieldList += QLatin1Char(',') + c.s_bycolname;
            vrn::ColumnConfigValues v = c;
            v.m_colcaption = MyGridCfgCaption(cfg);
            v.m_colno = r;
            v.m_showflag = true;
            cols << vrn::gridColumnFromConfig(v, cxGrid1->numberSettings(), cxGrid1->gridStyle());
        }
    }
    cfg.close();
    FDM_Master1.close();
    DS_Master1->reset();
    cxGrid1->setColumns(cols);
}

void TMyListCore::StartConfig()
{
    TMyRoadOptions o;
    o.waitText = MySession.GridCfgText.isEmpty() ? QStringLiteral("正在配置表格，请稍候......") : MySession.GridCfgText;
    QPointer<TMyListCore> self(this);
    const QString grid = P.gridKey;
    o.onHide = [self](QWidget*) {
        if (self)
            QMetaObject::invokeMethod(self, [self] { if (self) self->StartLoad(); }, Qt::QueuedConnection);
    };
    MyRunWorker(window, o, [self, grid](TMyRoadT<QWidget>& road) {
        MemTable cfg;
        vrn::HttpClient client;
        MyLoadGridCfg(cfg, client, grid, true);
        road.step([&](QWidget*) {
            if (self)
                self->buildConfiguredColumns(cfg);
        });
    });
}

void TMyListCore::SpeedButton3Click()
{
    QString c = QueryCondition;
    if (!MyQueryCondition(queryKinds, ComboBox1 ? ComboBox1->currentIndex() : -1, Edit1->text(), &c))
        return;
    QueryCondition = c;
    firstPageLoad();
}

void TMyListCore::ComboBox1Change()
{
    if (ComboBox1->currentText() == QStringLiteral("显示全部")) {
        QueryCondition = QStringLiteral("1=1");
        firstPageLoad();
    } else {
        Edit1->setFocus();
    }
}

void TMyListCore::Edit1Change()
{
    const QString t = MyQuoteSql(Edit1->text());
    QueryCondition = t.isEmpty() ? QString()
                                 : QStringLiteral(" (name like '%") + t + QStringLiteral("%' or namecode like '%") + t
                                       + QStringLiteral("%')");
    LoadNow();
}

void TMyListCore::RadioButtonClick()
{
    QueryCondition = QStringLiteral("1=1");
    firstPageLoad();
}

void TMyListCore::TreeView1Click()
{
    if (!TreeView1->currentItem())
        return;
    QueryCondition = QStringLiteral("1=1");
    firstPageLoad();
}

bool TMyListCore::checkRight(int op) const
{
    if (MyHasRight(MyRightCode(P.rightRow, op)))
        return true;
    MyShowInfo(MyRefusalText(P.staffPath ? TMyRightPath::Staff : TMyRightPath::Base, P.moduleCaption, op), window);
    return false;
}

void TMyListCore::SpBtAddClick()
{
    if (!checkRight(3))
        return;
    if (openEditor)
        openEditor(0);
}

bool TMyListCore::hasRows() const { return FDM_Master1.isActive() && FDM_Master1.rowCount() > 0; }

int TMyListCore::chosenRow(const QString& verb) const
{
    if (!hasRows())
        return -1;
    const int v = MyCommandRow(cxGrid1, verb, window);
    const int r = v < 0 ? -1 : cxGrid1->sourceRow(v);
    return r < FDM_Master1.rowCount() ? r : -1;
}

QList<TMyDeleteItem> TMyListCore::chosenItems(const QString& verb) const
{
    if (!hasRows())
        return {};
    const QList<TMyDeleteItem> items = selectedItems();
    if (items.isEmpty())
        MyShowInfo(MyChooseFirstText(verb), window);
    return items;
}

void TMyListCore::SpBtEditClick()
{
    if (!checkRight(4))
        return;
    const int row = chosenRow(QStringLiteral("修改"));
    if (row < 0)
        return;
    if (beforeEdit && !beforeEdit(row))
        return;
    if (openEditor)
        openEditor(1);
}

void TMyListCore::setAuthorOnly(const QString& column, const QString& editText, const QString& deleteText)
{
    const auto own = [this, column](int row) {
        return FDM_Master1.value(row, column).toLongLong() == MySession.opid;
    };
    beforeEdit = [this, own, editText](int row) {
        if (own(row))
            return true;
        MyShowInfo(editText, window);
        return false;
    };
    beforeDelete = [own, deleteText](int row) { return own(row) ? QString() : deleteText; };
}

bool TMyListCore::eventFilter(QObject* o, QEvent* e)
{
    if (o == window && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && !(k->modifiers() & ~Qt::KeypadModifier)) {
            MyCloseWindow(window);
            return true;
        }
    }
    if (o == ComboBox1 && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            Edit1->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}

void TMyListCore::layoutWindow(const TMyListLayout& l)
{
    QWidget* w = window;
    auto* right = new QWidget(w);
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);

    auto* bar = new QWidget(w);
    bar->setObjectName(QStringLiteral("Panel1"));
    auto* tl = new QHBoxLayout(bar);
    tl->setContentsMargins(6, 4, 6, 4);
    for (QWidget* lead : l.barLeading)
        tl->addWidget(lead);
    if (!P.noQuery) {
        Edit1->setFixedWidth(l.searchWidth);
        if (ComboBox1) {
            tl->addWidget(new QLabel(QStringLiteral("字段名："), bar));
            tl->addWidget(ComboBox1);
            tl->addWidget(new QLabel(QStringLiteral("条件："), bar));
            tl->addWidget(Edit1);
            tl->addWidget(SpeedButton3);
        } else {
            tl->addWidget(Edit1);
            if (AID_Master)
                tl->addWidget(AID_Master);
        }
    }
    tl->addStretch(1);
    QList<QWidget*> commands{SpBtAdd, SpBtEdit, SpBtDelete};
    commands += l.extraCommands;
    commands << SpBtClose;
    for (QWidget* b : commands) {
        b->setMinimumWidth(60);
        tl->addWidget(b);
    }
    if (!l.barAcross)
        rv->addWidget(bar);

    if (l.belowGrid) {
        auto* split = new QSplitter(Qt::Vertical, right);
        split->addWidget(cxGrid1);
        split->addWidget(l.belowGrid);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 1);
        rv->addWidget(split, 1);
    } else {
        rv->addWidget(cxGrid1, 1);
    }

    if (P.paged) {
        auto* foot = new QWidget(right);
        foot->setObjectName(QStringLiteral("StatusBar1"));
        auto* fl = new QHBoxLayout(foot);
        fl->setContentsMargins(6, 2, 6, 2);
        for (int i = 0; i < 3; ++i) {
            StatusPanel[i]->setFrameShape(QFrame::StyledPanel);
            StatusPanel[i]->setMinimumWidth(110);
            fl->addWidget(StatusPanel[i]);
        }
        fl->addStretch(1);
        for (QPushButton* b : {SpBtFirst, SpBtPrior, SpBtNext, SpBtLast, SpBtAll})
            fl->addWidget(b);
        rv->addWidget(foot);
    }

    QWidget* left = l.selector;
    if (!left && (TreeView1 || RadioButton1)) {
        auto* pane = new QWidget(w);
        auto* pv = new QVBoxLayout(pane);
        pv->setContentsMargins(2, 2, 2, 2);
        if (TreeView1) {
            auto* head = new QHBoxLayout;
            head->addStretch(1);
            head->addWidget(AID_Tree);
            pv->addLayout(head);
            pv->addWidget(TreeView1, 1);
        }
        if (RadioButton1) {
            auto* radios = new QHBoxLayout;
            for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3})
                radios->addWidget(r);
            pv->addLayout(radios);
        }
        left = pane;
        if (!l.treeCaption.isEmpty()) {
            auto* page = new QTabWidget(w);
            page->addTab(pane, l.treeCaption);
            left = page;
        }
    }

    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    if (l.barAcross)
        lay->addWidget(bar);
    if (left) {
        auto* split = new QSplitter(Qt::Horizontal, w);
        split->addWidget(left);
        split->addWidget(right);
        split->setStretchFactor(1, 1);
        left->setMinimumWidth(80);
        split->setSizes({l.selectorWidth, std::max(200, w->width() - l.selectorWidth)});
        lay->addWidget(split, 1);
    } else {
        lay->addWidget(right, 1);
    }
    // Child windows take the main window's client size.
    if (!qobject_cast<QDialog*>(w) && MySession.MainWidth > 0 && MySession.MainHeight > 0)
        w->resize(MySession.MainWidth, MySession.MainHeight);
}

QList<TMyDeleteItem> TMyListCore::selectedItems() const
{
    QList<TMyDeleteItem> items;
    for (int v : cxGrid1->selectedRows()) {
        const int r = cxGrid1->sourceRow(v);
        if (r >= 0 && r < FDM_Master1.rowCount())
            items.push_back({v, FDM_Master1.value(r, P.keyColumn)});
    }
    return items;
}

void TMyListCore::applyDeleteOutcome(const TMyDeleteOutcome& outcome)
{
    // The rows that stay keep their ticks (a refused row shows which it was);
    // when every chosen row went, the row that took the first one's place is chosen.
    QList<QVariant> kept;
    int firstGone = -1;
    for (int v : cxGrid1->selectedRows()) {
        const int r = cxGrid1->sourceRow(v);
        if (r < 0 || r >= FDM_Master1.rowCount())
            continue;
        const QVariant key = FDM_Master1.value(r, P.keyColumn);
        if (outcome.deleted.contains(key)) {
            if (firstGone < 0)
                firstGone = v;
        } else {
            kept << key;
        }
    }
    for (const QVariant& key : outcome.deleted) {
        if (FDM_Master1.locate(P.keyColumn, key))
            FDM_Master1.deleteRow(FDM_Master1.currentRow());
    }
    FDM_Master1.mergeChanges();
    DS_Master1->reset();
    cxGrid1->clearSelection();
    const int rows = cxGrid1->rowCount();
    if (rows == 0)
        return;
    bool focused = false;
    for (const QVariant& key : kept) {
        if (!FDM_Master1.locate(P.keyColumn, key))
            continue;
        const int v = cxGrid1->viewRow(FDM_Master1.currentRow());
        if (!focused) {
            cxGrid1->setCurrentRow(v);
            focused = true;
        } else {
            cxGrid1->setRowSelected(v, true);
        }
    }
    if (!focused && firstGone >= 0)
        cxGrid1->setCurrentRow(std::min(firstGone, rows - 1));
}

void TMyListCore::SpBtDeleteClick()
{
    if (!checkRight(5))
        return;
    QList<TMyDeleteItem> items = chosenItems(QStringLiteral("删除"));
    if (items.isEmpty())
        return;
    if (!MyAskQuestion(MyDeleteQuestion(items.size()), window, TMyQuestion::Destructive))
        return;
    if (beforeDelete) {
        for (TMyDeleteItem& it : items) {
            const int r = cxGrid1->sourceRow(it.viewRow);
            if (r >= 0)
                it.refusal = beforeDelete(r);
        }
    }
    TMyRoadOptions o;
    o.waitText = MySession.DeletingText.isEmpty() ? QStringLiteral("正在删除数据，请稍候......") : MySession.DeletingText;
    QPointer<TMyListCore> self(this);
    const QString table = P.tbname, key = P.keyColumn;
    // A delete whose outcome is unknown: the list is read again once this road is done.
    auto unknownReport = std::make_shared<QString>();
    o.afterHide = [self, unknownReport](QWidget*) {
        if (self && !unknownReport->isEmpty())
            self->reloadWithReport(*unknownReport);
    };
    MyRunWorker(window, o, [self, items, table, key, unknownReport](TMyRoadT<QWidget>& road) {
        vrn::HttpClient client;
        const TMyDeleteOutcome out = MyDeleteWalk(items, [&](const QVariant& id) {
            bool ok = false;
            const qlonglong n = id.toLongLong(&ok);
            if (!ok)
                throw std::runtime_error("记录的编号不是数字");
            TMyWriteResult r;
            r.text = MyDeleteRecord(client, table, key + QLatin1Char('=') + QString::number(n), &r.outcome);
            if (r.outcome.unknown)
                r.text = MyUnknownResultText(MyDeleteFailedText, r.outcome.reason, MyReloadedText);
            return r;
        });
        // The rows go on the GUI thread; the report comes after the overlay.
        road.step([&](QWidget* w) {
            if (!self)
                return;
            self->applyDeleteOutcome(out);
            if (out.unknown) {
                *unknownReport = out.report;
            } else if (!out.report.isEmpty()) {
                const QString report = out.report;
                QMetaObject::invokeMethod(w, [w, report] { MyShowBillInfo(w, report); }, Qt::QueuedConnection);
            }
        });
    });
}

void TMyListCore::reloadWithReport(const QString& report)
{
    m_reportAfterLoad = report;
    QPointer<TMyListCore> self(this);
    QMetaObject::invokeMethod(this, [self] {
            if (self)
                self->StartLoad();
        }, Qt::QueuedConnection);
}

void TMyListCore::N8Click()
{
    if (!checkRight(6))
        return;
    vrn::MyExportGrid(window, cxGrid1);
}

void TMyListCore::N1Click()
{
    if (P.gridKey.isEmpty())
        return;
    if (MyShowGridCfg(P.gridKey, window) != 0)
        StartConfig();
}
