/*
 * Edits the system settings and the numbering rules in two grids, one to a tab, and saves both in
 * a single request. Each grid shows an in-memory table through a model that allows editing in
 * named columns only. A cell stored by the delegate makes the model emit dataChanged, and the
 * matching BeforePost method then brings the row into its valid form. The two tables load side by
 * side in separate workers. Saving first stores the open cell, then builds the request from both
 * tables, and accepts their changes only when the server reports no error.
 */
#include "syscfg.h"

#include "officegrid.h"
#include "syscfgrules.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/request/delta.h"
#include "core/request/savelists.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/memtablegrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using vrn::MemTable;

// ---- model -------------------------------------------------------------------------
TMyEditColumnsModel::TMyEditColumnsModel(MemTable* table, QSet<QString> editable, QObject* parent)
    : vrn::MemTableModel(table, parent), m_editable(std::move(editable))
{
}

Qt::ItemFlags TMyEditColumnsModel::flags(const QModelIndex& index) const
{
    // Both flags of the base are removed first, so a column is editable only if it is named in the
    // set. The name is compared in lower case, so the set must hold lower-case names.
    Qt::ItemFlags f = vrn::MemTableModel::flags(index) & ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    if (table() && index.isValid() && m_editable.contains(table()->column(index.column()).name.toLower()))
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- delegate ----------------------------------------------------------------------
// Paints as the grid does; edits with combo boxes (typing allowed) where the column
// has choices; Enter stores the cell and moves to the next one.
class TMyCfgDelegate : public QStyledItemDelegate {
public:
    TMyCfgDelegate(vrn::DataGrid* grid, QHash<QString, QStringList> choices)
        : QStyledItemDelegate(grid), m_grid(grid), m_choices(std::move(choices))
    {
        // The grid's own delegate is remembered here, so this object must be created before
        // setItemDelegate() replaces it on the view. A view does not own its delegate, so the old
        // one stays alive.
        m_base = grid->mainView()->itemDelegate();
    }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override { m_base->paint(p, o, i); }
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override { return m_base->sizeHint(o, i); }
    bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& o, const QModelIndex& i) override
    {
        // Clicks go to the grid's delegate as well, since the check box cells have no editor here.
        return m_base->editorEvent(e, m, o, i);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        const vrn::GridColumn* col = m_grid->columnFor(i.column());
        if (col && col->kind == vrn::ColumnKind::CheckBox)
            return nullptr;  // toggled in place
        QWidget* w = nullptr;
        const QStringList items = choicesOf(i);
        if (!items.isEmpty()) {
            QComboBox* c = vrn::makeChoiceCellEditor(parent, items, true);
            // The keys arrive at the combo box's inner line edit, which the view does not watch
            // for us, so the filter is installed there. The cast is needed because createEditor()
            // is const.
            c->lineEdit()->installEventFilter(const_cast<TMyCfgDelegate*>(this));
            w = c;
        } else {
            w = QStyledItemDelegate::createEditor(parent, o, i);
        }
        // Remembered for commitOpen(), which has no other way to find the editor.
        m_open = w;
        return w;
    }
    void setEditorData(QWidget* editor, const QModelIndex& i) const override
    {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            vrn::setChoiceCellValue(c, i.data(Qt::EditRole).toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, i);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& i) const override
    {
        if (auto* c = qobject_cast<QComboBox*>(editor)) {
            // The current text, not the index: a value typed by hand that is not among the choices
            // is stored too.
            m->setData(i, c->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, m, i);
    }
    // The cell being edited, stored and closed.
    void commitOpen()
    {
        // Commit comes before close, because closing lets the view drop the editor with its text.
        // NoHint keeps the view from opening another cell. With no editor remembered nothing is
        // sent.
        if (QWidget* w = m_open.data()) {
            Q_EMIT commitData(w);
            Q_EMIT closeEditor(w, QAbstractItemDelegate::NoHint);
        }
        m_open.clear();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                QWidget* editor = qobject_cast<QWidget*>(o);
                // The view knows the combo box as the editor, not the line edit inside it, so the
                // signals must carry the parent.
                if (editor && qobject_cast<QLineEdit*>(editor) && qobject_cast<QComboBox*>(editor->parentWidget()))
                    editor = editor->parentWidget();
                if (editor) {
                    Q_EMIT commitData(editor);
                    Q_EMIT closeEditor(editor, QAbstractItemDelegate::EditNextItem);
                    m_open.clear();
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }

private:
    QStringList choicesOf(const QModelIndex& i) const
    {
        const vrn::GridColumn* c = m_grid->columnFor(i.column());
        // Looked up by field name; a column without an entry gives an empty list and so gets the
        // standard editor.
        return c ? m_choices.value(c->field) : QStringList();
    }
    vrn::DataGrid* m_grid;
    QAbstractItemDelegate* m_base;
    QHash<QString, QStringList> m_choices;
    // Mutable because the const createEditor() sets it; the QPointer turns null by itself when the
    // view deletes the editor.
    mutable QPointer<QWidget> m_open;
};

// ---- window ------------------------------------------------------------------------
namespace {
vrn::DataGrid* makeGrid(QWidget* parent, const char* name, vrn::MemTableModel* model)
{
    auto* g = new vrn::DataGrid(parent);
    g->setObjectName(QString::fromLatin1(name));
    vrn::bindMemTableModel(*g, model);
    vrn::MySetGridStyle(g);
    g->setEditable(true);
    g->setSortingEnabled(false);
    // A part that has no view is skipped. Single selection and fixed headers apply to each view
    // there is.
    for (int i = 0; i < 3; ++i)
        if (QTableView* v = g->view(vrn::DataGrid::Part(i))) {
            v->setSelectionMode(QAbstractItemView::SingleSelection);
            v->horizontalHeader()->setSectionsMovable(false);
            v->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        }
    return g;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Enter belongs to the cell editors here, so no button may take it as the dialog's default.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setMinimumSize(90, 30);
    return b;
}
} // namespace

TFrm_Clt_SysCfg::TFrm_Clt_SysCfg(QWidget* owner) : TMyFormDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_SysCfg"));
    setWindowTitle(QStringLiteral("系统设置"));
    // The setting's name and remark stay fixed; only the value can be changed.
    DS_Master1 = new TMyEditColumnsModel(&FDM_Master1, {QStringLiteral("cfgvalues")}, this);
    DS_Master2 = new TMyEditColumnsModel(
        &FDM_Master2,
        {QStringLiteral("billmark"), QStringLiteral("codetype"), QStringLiteral("separator"), QStringLiteral("startno"),
         QStringLiteral("dateseparator"), QStringLiteral("notype"), QStringLiteral("departmentlimit")},
        this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("功能设置"));
    PageControl1->addTab(TabSheet2, QStringLiteral("编号设置"));

    cxGrid1 = makeGrid(TabSheet1, "cxGrid1", DS_Master1);
    // The columns marked false here are the same ones the model's set names; change the two
    // together. The second grid follows the same rule.
    cxGrid1->setColumns({MyOfficeColumn("name", "功能名称", 300, 0), MyOfficeColumn("cfgvalues", "值", 200, 1, false),
                         MyOfficeColumn("remark", "说明", 400, 2)});
    cxGrid2 = makeGrid(TabSheet2, "cxGrid2", DS_Master2);
    using vrn::ColumnKind;
    cxGrid2->setColumns({MyOfficeColumn("billtype", "单据类型", 100, 0), MyOfficeColumn("billmark", "单据单号", 100, 1, false),
                         MyOfficeColumn("codetype", "编号方式", 120, 2, false), MyOfficeColumn("separator", "分隔符", 90, 3, false),
                         MyOfficeColumn("startno", "起始编号", 140, 4, false),
                         MyOfficeColumn("dateseparator", "日期包含分隔符", 100, 5, false, ColumnKind::CheckBox),
                         MyOfficeColumn("notype", "当日日期连续流水", 120, 6, false, ColumnKind::CheckBox),
                         MyOfficeColumn("departmentlimit", "按部门生成编号", 100, 7, false, ColumnKind::CheckBox),
                         MyOfficeColumn("example", "示例", 200, 8)});
    // No choices: each cell of the first grid gets the standard editor.
    m_delegate1 = new TMyCfgDelegate(cxGrid1, {});
    m_delegate2 = new TMyCfgDelegate(cxGrid2, {{QStringLiteral("codetype"), MyCodeTypes()},
                                               {QStringLiteral("separator"), MySeparators()},
                                               {QStringLiteral("startno"), MyStartNos()}});
    // No fixed columns here: every column is in the middle view.
    cxGrid1->mainView()->setItemDelegate(m_delegate1);
    cxGrid2->mainView()->setItemDelegate(m_delegate2);
    for (auto [tab, g] : {std::pair{TabSheet1, cxGrid1}, std::pair{TabSheet2, cxGrid2}}) {
        auto* l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(g);
    }
    // A row is stored when one of its cells is.
    connect(DS_Master1, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl) {
        // The BeforePost methods write cells themselves, which emits dataChanged again; the flag
        // stops that from calling them a second time.
        if (!m_posting)
            FDM_Master1BeforePost(tl.row());
    });
    connect(DS_Master2, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl) {
        if (!m_posting)
            FDM_Master2BeforePost(tl.row());
    });

    AID_Tree = new TMyActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->setFixedSize(24, 24);
    AID_Tree->hide();
    BitBtn4 = button(QStringLiteral("保存(&S)"), "BitBtn4", this);
    BitBtn1 = button(QStringLiteral("退出(&C)"), "BitBtn1", this);
    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_Clt_SysCfg::BitBtn4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(AID_Tree);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn4);
    bottom->addWidget(BitBtn1);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(PageControl1, 1);
    lay->addLayout(bottom);
    setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
}

TFrm_Clt_SysCfg::~TFrm_Clt_SysCfg() = default;

void TFrm_Clt_SysCfg::FormShow()
{
    MyDefaultFormSize(this);
    startLoads();
}

void TFrm_Clt_SysCfg::startLoads()
{
    // The settings under the overlay, the numbering rules beside them under AID_Tree.
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    // The rows are fetched into a table local to the worker; only the finished table is moved into
    // the window's model.
    MyRunWorker(this, o, [](TMyRoadT<TFrm_Clt_SysCfg>& road) {
        MemTable t;
        vrn::HttpClient client;
        MyGetPackData(t, client, 0, QStringLiteral("xt_accountset"), QStringLiteral("*"),
                      QStringLiteral("remark asc,cfgkey asc"), 1, QStringLiteral("typeflag=0"));
        road.step([&](TFrm_Clt_SysCfg* w) {
            w->DS_Master1->replaceTable(std::move(t));
            vrn::MyClearSort(w->cxGrid1);
        });
    });
    MySetBusy(AID_Tree, true);
    // The window may be closed while the rules are loading. The guarded pointer is tested inside
    // the call that uses it, so a result that comes too late is dropped.
    QPointer<TFrm_Clt_SysCfg> self(this);
    MyStartThread(
        [self](const QPointer<QObject>&) {
            MemTable t;
            vrn::HttpClient client;
            MyGetPackData(t, client, 0, QStringLiteral("xt_billconfig"), QStringLiteral("*"),
                          QStringLiteral("billconfigid asc"), 1, QString());
            // Whatever is thrown while the result is handed over ends here and does not leave the
            // thread function.
            try {
                MySyncCall([&] {
                    if (!self)
                        return;
                    self->DS_Master2->replaceTable(std::move(t));
                    vrn::MyClearSort(self->cxGrid2);
                    MySetBusy(self->AID_Tree, false);
                });
            } catch (...) {
            }
        },
        this);
}

void TFrm_Clt_SysCfg::FDM_Master1BeforePost(int row)
{
    if (!FDM_Master1.isActive() || row < 0 || row >= FDM_Master1.rowCount())
        return;
    const QString value = FDM_Master1.text(row, QStringLiteral("cfgvalues"));
    // The rule gets the row's remark along with the value, and returns the text to keep.
    const QString stored = MySettingValue(FDM_Master1.text(row, QStringLiteral("remark")), value);
    // A value already in its stored form is not written again.
    if (stored == value)
        return;
    m_posting = true;
    DS_Master1->setData(DS_Master1->index(row, FDM_Master1.columnIndex(QStringLiteral("cfgvalues"))), stored);
    m_posting = false;
}

void TFrm_Clt_SysCfg::FDM_Master2BeforePost(int row)
{
    MemTable& t = FDM_Master2;
    if (!t.isActive() || row < 0 || row >= t.rowCount())
        return;
    // A copy of the row's rule fields, so that the rule can be worked out as a whole before any
    // cell is written.
    TMyBillRule r;
    r.billmark = t.text(row, QStringLiteral("billmark"));
    r.codetype = t.text(row, QStringLiteral("codetype"));
    r.separator = t.text(row, QStringLiteral("separator"));
    r.startno = t.text(row, QStringLiteral("startno"));
    r.dateseparator = t.value(row, QStringLiteral("dateseparator")).toBool();
    // Built with the current date, so the example shows a number as it would look today. The
    // rule's codetype and startno are written back below; the mark and the separator stay as the
    // operator entered them.
    const QString example = MyNormaliseBillRule(r, MyNow().date());
    m_posting = true;
    for (const auto& [col, value] : {std::pair{QStringLiteral("codetype"), r.codetype},
                                     std::pair{QStringLiteral("startno"), r.startno},
                                     std::pair{QStringLiteral("example"), example}}) {
        const int c = t.columnIndex(col);
        // A column the table does not have gives -1 and is skipped, and an equal value is left
        // alone, so only real differences are written.
        if (c >= 0 && t.text(row, c) != value)
            DS_Master2->setData(DS_Master2->index(row, c), value);
    }
    m_posting = false;
}

void TFrm_Clt_SysCfg::postEdits()
{
    // Both grids are asked, since the open cell may be on the tab that is not in front.
    m_delegate1->commitOpen();
    m_delegate2->commitOpen();
}

void TFrm_Clt_SysCfg::BitBtn4Click()
{
    // Must come before the request is built: a text still in an open editor is not in the table
    // yet.
    postEdits();
    // Built here from both tables; the worker gets a copy and does not read the tables while they
    // are on screen.
    const ServerRequest req = MySysCfgRequest(FDM_Master1, FDM_Master2);
    // Starts as the failure text and becomes empty only through an answer that reports success, so
    // a worker that stops early counts as a failed save.
    auto result = std::make_shared<QString>(MySaveFailedText);
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.onHide = [result](QWidget* w) {
        auto* d = qobject_cast<TFrm_Clt_SysCfg*>(w);
        if (!d)
            return;
        if (!result->isEmpty()) {
            // The edits stay, to be saved again or discarded.
            MyShowInfo(*result, d);
            return;
        }
        // Merged only after success. Doing it earlier would lose track of the edits that a failed
        // save has to send again.
        d->FDM_Master1.mergeChanges();
        d->FDM_Master2.mergeChanges();
        d->Saved = 1;
        // Closing waits in the event queue until this handler has returned.
        QMetaObject::invokeMethod(d, [d] { d->accept(); }, Qt::QueuedConnection);
    };
    MyRunWorker(this, o, [result, req](TMyRoadT<TFrm_Clt_SysCfg>&) {
        vrn::HttpClient client;
        *result = MySendSave(client, QStringLiteral("AA_EditBill"), req, MySaveFailedText);
    });
}
