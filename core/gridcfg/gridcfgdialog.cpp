/*
 * Edits one grid's column rows in a table and posts the result as value lists for a server insert.
 * MyShowGridCfg checks the right and sets GridName, then FormShow starts LoadCfg, whose worker
 * fills a table of its own and hands it to the GUI thread, where applyLoaded arranges the view.
 * Save, restore and copy gather what they send on the GUI thread, run the request on a worker and
 * report in lastStep. Save and restore then queue a fresh load, and Changed tells the opener
 * whether its grid may need rebuilding.
 */
#include "gridcfgdialog.h"

#include "gridcfg.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

using vrn::FieldType;
using vrn::MemTable;

namespace {

// Borrowed pointer, null until MySetStaffPicker is called. The object must outlive its
// registration, because SpeedButton6Click calls through it.
TMyStaffPicker* g_picker = nullptr;

// MyColCfgRequest writes staffid and gridname itself at the head of each row, so sending the
// table's own copies would name those columns twice. The local store numbers recid by itself.
const QStringList& skippedFields()
{
    static const QStringList s{QStringLiteral("recid"), QStringLiteral("stafflvcfgid"), QStringLiteral("staffid"),
                               QStringLiteral("gridname")};
    return s;
}

// One value of a row's value list.
QString sqlValue(const MemTable& t, int row, int col)
{
    // An invalid variant stands for a database null and goes out as the bare word, which keeps it
    // apart from an empty text, sent as two quotes.
    const QVariant v = t.value(row, col);
    if (!v.isValid())
        return QStringLiteral("null");
    const FieldType type = t.column(col).type;
    if (type == FieldType::Boolean)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Unknown is treated as text, so a value whose type was not determined is quoted instead of
    // entering the list bare. The outer quotes are added here, around what MyQuoteSql returns.
    if (isStringType(type) || type == FieldType::Unknown)
        return QLatin1Char('\'') + MyQuoteSql(t.text(row, col)) + QLatin1Char('\'');
    if (type == FieldType::Date)
        return QLatin1Char('\'') + MyDateText(v.toDate()) + QLatin1Char('\'');
    if (type == FieldType::DateTime || type == FieldType::DateTimeStamp)
        return QLatin1Char('\'') + MyDateTimeText(v.toDateTime()) + QLatin1Char('\'');
    if (type == FieldType::Time)
        return QLatin1Char('\'') + MyTimeText(v.toTime()) + QLatin1Char('\'');
    // What is left is written without quotes, as numbers are. An empty text becomes null because a
    // gap between two commas would break the list: 5, empty and 80 give 5,null,80.
    const QString s = t.text(row, col);
    return s.isEmpty() ? QStringLiteral("null") : s;
}

// The configuration dialog's columns: field, caption, editable.
struct CfgColumn {
    const char* field;
    const char* caption;
    bool editable;
};
// The order here is the order on screen, whatever order the table has. Both m_colfix entries are
// offered for the product grid alone, see applyLoaded.
const CfgColumn kCfgColumns[] = {
    {"d_colcaption", "系统列名", false}, {"m_colcaption", "自定义列名", true}, {"m_colwidth", "自定义列宽", true},
    {"m_colno", "自定义顺序", true},     {"m_showflag", "显示列", true},       {"m_colfixleft", "左固定列", true},
    {"m_colfixright", "右固定列", true},
};

bool isEnterKey(const QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const auto* k = static_cast<const QKeyEvent*>(e);
    // Enter on the number pad carries KeypadModifier, so that bit is masked out before testing.
    // With Shift, Ctrl or Alt held the key is not taken as a move to the next cell.
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & ~Qt::KeypadModifier);
}

// Enter moves on to the next cell and cycles as Tab does: in a cell's editor here,
// on a cell without one in EnterAsTab below.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (auto* editor = qobject_cast<QWidget*>(o); editor && isEnterKey(e)) {
            // The commit must come before the close, otherwise the editor goes away with its text
            // unsaved. Returning true keeps the key from also reaching the editor or the dialog.
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::EditNextItem);
            return true;
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }
};

// Covers cells that have no open editor, where CellDelegate sees no key. The view is its parent,
// so it needs no other owner and goes away with the view.
class EnterAsTab : public QObject {
public:
    explicit EnterAsTab(QTableView* view) : QObject(view), m_view(view) { view->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != m_view || !isEnterKey(e))
            return false;
        // sendEvent delivers at once, so an event on the stack is enough. The Tab passes through
        // this same filter, but isEnterKey refuses it, so there is no recursion.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(m_view, &tab);
        return true;
    }

private:
    QTableView* m_view;
};

// 系统列名 in red bold on the button face, and read-only.
class SystemCaptionDelegate : public CellDelegate {
public:
    using CellDelegate::CellDelegate;
    // A null editor is what makes the column read-only, since the view's AllEditTriggers would
    // otherwise open one on the first click.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override
    {
        // The base call comes first because it fills font and palette from the model and would
        // overwrite the changes below.
        QStyledItemDelegate::initStyleOption(o, i);
        o->font.setBold(true);
        o->palette.setColor(QPalette::Text, Qt::red);
        o->backgroundBrush = o->palette.button();
    }
};

} // namespace

TMyStaffPicker* MyStaffPicker() { return g_picker; }
QString MyStaffPickerMissingText()
{
    return QStringLiteral("复制操作员列配置需要先选择操作员，选择操作员的窗口尚未提供，暂不能复制！");
}
void MySetStaffPicker(TMyStaffPicker* picker) { g_picker = picker; }

// The field list and the value lists are both driven by sent, so their order agrees; a change to
// one must go through the same list. An inactive table gives rowcnt 0 and no insertdata entries.
ServerRequest MyColCfgRequest(const MemTable& cfg, const QString& gridName)
{
    ServerRequest req = ServerRequest::envelope();
    req.addString(QStringLiteral("gridname"), gridName);
    const int rows = cfg.isActive() ? cfg.rowCount() : 0;
    req.addNumber(QStringLiteral("rowcnt"), rows);
    QList<int> sent;
    QStringList names;
    // Column 0 is left out whatever its name, so a table passed here must not hold a value to be
    // saved in first place.
    for (int c = 1; c < cfg.columnCount(); ++c) {
        if (skippedFields().contains(cfg.column(c).name, Qt::CaseInsensitive))
            continue;
        sent << c;
        names << cfg.column(c).name;
    }
    req.addString(QStringLiteral("fldname"), QStringLiteral("staffid,gridname,") + names.join(QLatin1Char(',')));
    // Matches the leading staffid and gridname of the field list. Operator 7 on the staff grid
    // gives 7,'员工目录主项', before the row's own values. Rows loaded from the local defaults are thus
    // saved under the logged-in operator and not under their staffid 0.
    const QString lead = QStringLiteral("%1,'%2',").arg(MySession.opid).arg(MyQuoteSql(gridName));
    for (int r = 0; r < rows; ++r) {
        QStringList values;
        for (int c : sent)
            values << sqlValue(cfg, r, c);
        // A row travels as an array holding one string, under insertdata0 up to insertdata
        // followed by rowcnt minus 1.
        vrn::addStringArray(req.json(), QStringLiteral("insertdata%1").arg(r), {lead + values.join(QLatin1Char(','))});
    }
    return req;
}

// Source 3 with targets 5 and 8 gives souid 3, rowcnt 2, insertdata0 with "5" and insertdata1 with
// "8". The caller must already have removed the source from targets.
ServerRequest MyColCopyRequest(const QString& gridName, int sourceOpId, const QStringList& targets)
{
    ServerRequest req = ServerRequest::envelope();
    req.addString(QStringLiteral("gridname"), gridName);
    req.addNumber(QStringLiteral("souid"), sourceOpId);
    req.addNumber(QStringLiteral("rowcnt"), targets.size());
    for (int i = 0; i < targets.size(); ++i)
        vrn::addStringArray(req.json(), QStringLiteral("insertdata%1").arg(i), {targets[i]});
    return req;
}

// Posts on the calling thread through the dialog's own client and turns an exception into the
// failure text. Unlike BitBtn1Click it neither commits an open editor nor sets Changed nor
// reloads.
QString MySaveColCfg(TFrm_Clt_GridCfg* d)
{
    try {
        const ServerReply reply = MyPostRequest(*d->NHP_Edit1, QStringLiteral("XT_ColCfg"),
                                                MyColCfgRequest(d->FDM_Master1, d->GridName));
        return MyWriteResult(reply, QStringLiteral("XT_ColCfg"), MySaveFailedText);
    } catch (...) {
        return MySaveFailedText;
    }
}

// Sends SourceOpId and CopyTargets as they stand, so both must be filled before the call. It
// blocks like MySaveColCfg.
QString MyCopyColCfg(TFrm_Clt_GridCfg* d)
{
    const QString failed = QStringLiteral("复制失败！");
    try {
        const ServerReply reply = MyPostRequest(*d->NHP_Edit1, QStringLiteral("XT_ColCopy"),
                                                MyColCopyRequest(d->GridName, d->SourceOpId, d->CopyTargets));
        return MyWriteResult(reply, QStringLiteral("XT_ColCopy"), failed);
    } catch (...) {
        return failed;
    }
}

TFrm_Clt_GridCfg::TFrm_Clt_GridCfg(QWidget* owner)
    : TMyFormDialog(owner, Sizing::AtLeastMinimum), NHP_Edit1(std::make_unique<vrn::HttpClient>())
{
    setObjectName(QStringLiteral("Frm_Clt_GridCfg"));
    setWindowTitle(QStringLiteral("表格列配置"));
    // The model works on the member table, so what is edited in the view is what BitBtn1Click
    // later reads from FDM_Master1.
    DS_Master1 = new vrn::MemTableModel(&FDM_Master1, this);
    cxGDBTV_M = new QTableView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setModel(DS_Master1);
    cxGDBTV_M->setSortingEnabled(false);
    cxGDBTV_M->setTabKeyNavigation(true);
    cxGDBTV_M->setEditTriggers(QAbstractItemView::AllEditTriggers);
    cxGDBTV_M->setSelectionBehavior(QAbstractItemView::SelectItems);
    cxGDBTV_M->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGDBTV_M->setWordWrap(true);
    cxGDBTV_M->verticalHeader()->setFixedWidth(35);
    cxGDBTV_M->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGDBTV_M->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGDBTV_M->horizontalHeader()->setSectionsMovable(false);
    cxGDBTV_M->setItemDelegate(new CellDelegate(cxGDBTV_M));
    new EnterAsTab(cxGDBTV_M);

    SpeedButton7 = new QPushButton(QStringLiteral("恢复默认列配置"), this);
    SpeedButton6 = new QPushButton(QStringLiteral("复制操作员列配置"), this);
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    BitBtn3 = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (QPushButton* b : {SpeedButton7, SpeedButton6, BitBtn1, BitBtn3}) {
        // Push buttons in a QDialog are auto-default, so Enter could press one of them. Here Enter
        // belongs to moving between cells.
        b->setAutoDefault(false);
        b->setMinimumHeight(30);
    }
    SpeedButton7->setObjectName(QStringLiteral("SpeedButton7"));
    SpeedButton6->setObjectName(QStringLiteral("SpeedButton6"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));

    auto* panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedWidth(150);
    auto* side = new QVBoxLayout(panel1);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(SpeedButton7);
    side->addWidget(SpeedButton6);
    side->addStretch(1);
    side->addWidget(BitBtn1);
    side->addWidget(BitBtn3);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->addWidget(cxGDBTV_M, 1);
    lay->addWidget(panel1);

    resize(946, 434);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_GridCfg::BitBtn1Click);
    // Closing this way discards unsaved edits, but Changed keeps what earlier saves or restores in
    // the same session of the dialog set.
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton7, &QPushButton::clicked, this, &TFrm_Clt_GridCfg::SpeedButton7Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &TFrm_Clt_GridCfg::SpeedButton6Click);
}

TFrm_Clt_GridCfg::~TFrm_Clt_GridCfg() = default;

void TFrm_Clt_GridCfg::FormShow()
{
    // Without a known main width the default sizing is skipped and the size set in the constructor
    // is the starting point.
    if (MySession.MainWidth > 0)
        MyDefaultFormSize(this);
    MyMinFormSize(this);
    LoadCfg();
}

// Runs on the GUI thread after the new table is in the model, because the column indexes are
// looked up in that table. CfgSource must be set before, as the title shows it.
void TFrm_Clt_GridCfg::applyLoaded()
{
    setWindowTitle(QStringLiteral("表格列配置(当前：") + CfgSource + QStringLiteral(")"));
    const bool fixed = GridName == MyGoodsGridName;
    const auto* header = cxGDBTV_M->horizontalHeader();
    // Everything is hidden first, so ids and other fields missing from kCfgColumns stay out of
    // sight. They remain in the table and still take part in a save.
    for (int c = 0; c < FDM_Master1.columnCount(); ++c)
        cxGDBTV_M->setColumnHidden(c, true);
    // Next visual place, counted up just for columns that are revealed, so a skipped field leaves
    // no gap. On the staff grid, with the listed fields present, d_colcaption to m_showflag take
    // places 0 to 4.
    int shown = 0;
    for (const CfgColumn& cc : kCfgColumns) {
        const int c = FDM_Master1.columnIndex(QString::fromLatin1(cc.field));
        if (c < 0)
            continue;
        const bool fixCol = QByteArray(cc.field).startsWith("m_colfix");
        if (fixCol && !fixed)
            continue;
        DS_Master1->setHeaderText(c, QString::fromUtf8(cc.caption));
        cxGDBTV_M->setColumnHidden(c, false);
        // Keep the dialog's order whatever the table's order is.
        const_cast<QHeaderView*>(header)->moveSection(header->visualIndex(c), shown++);
        if (!cc.editable)
            cxGDBTV_M->setItemDelegateForColumn(c, new SystemCaptionDelegate(cxGDBTV_M));
    }
    cxGDBTV_M->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Starts on the first editable caption, so typing can begin at once. An empty table gets no
    // current cell.
    if (FDM_Master1.rowCount() > 0)
        cxGDBTV_M->setCurrentIndex(DS_Master1->index(0, FDM_Master1.columnIndex(QStringLiteral("m_colcaption"))));
}

void TFrm_Clt_GridCfg::LoadCfg()
{
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    o.ownOverlay = true;
    // Copied so that the worker holds its own value and does not read the dialog from another
    // thread.
    const QString grid = GridName;
    MyRunWorker(this, o, [grid](TMyRoadT<TFrm_Clt_GridCfg>& road) {
        auto loaded = std::make_shared<MemTable>();
        vrn::HttpClient client;
        // False asks for hidden columns too; with the shown ones alone, a column once switched off
        // could not be switched on again here.
        const QString source = MyLoadGridCfg(*loaded, client, grid, false);
        // The step captures by reference, so source and loaded have to stay alive until it has
        // run. Widgets and FDM_Master1 are touched in here and not in the worker body.
        road.lastStep([&](TFrm_Clt_GridCfg* d) {
            d->CfgSource = source;
            MemTable t;
            t.copyFrom(*loaded);
            // System captions stay read-only in the grid.
            d->DS_Master1->replaceTable(std::move(t));
            d->applyLoaded();
        });
    });
}

namespace {
// Posts a request built on the GUI thread; what MyWriteResult gives.
QString postFor(const QString& method, const ServerRequest& req, const QString& failure,
                TMyWriteOutcome* outcome = nullptr)
{
    // Uses a client of its own, so it can run on a worker without sharing NHP_Edit1. If the post
    // throws, outcome keeps what the caller put in it and the failure text alone tells.
    try {
        vrn::HttpClient client;
        return MyWriteResult(MyPostRequest(client, method, req), method, failure, outcome);
    } catch (...) {
        return failure;
    }
}

// A write whose reply was lost: says so, and the configuration is read again
// (the list rebuilds its columns from it too). False when the outcome is known.
bool reloadAfterUnknown(TFrm_Clt_GridCfg* d, const TMyWriteOutcome& outcome, const QString& failure)
{
    if (!outcome.unknown)
        return false;
    // The server may have carried out the write although no answer came, so the opener is told to
    // rebuild as after a success.
    d->Changed = 1;
    MyShowInfo(MyUnknownResultText(failure, outcome.reason, QStringLiteral("已重新读取列配置")), d);
    // Queued, so the new load starts after the current last step has returned instead of inside
    // it. With the dialog as context the call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(d, [d] { d->LoadCfg(); }, Qt::QueuedConnection);
    return true;
}

// Ends a cell edit so its value is in the table before a save.
void commitPendingEdit(QTableView* view)
{
    QWidget* editor = QApplication::focusWidget();
    // Typed text lives in the editor until it is committed. Focus on the view itself or outside it
    // means there is no cell editor to end.
    if (editor && editor != view && view->isAncestorOf(editor)) {
        // Called by name because both slots are protected in QAbstractItemView. The direct
        // connection puts the value into the table before this function returns.
        QMetaObject::invokeMethod(view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}
} // namespace

void TFrm_Clt_GridCfg::BitBtn1Click()
{
    commitPendingEdit(cxGDBTV_M);
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.ownOverlay = true;
    // Built after the pending edit is committed and captured by value, so the worker sends the
    // rows as they were at the click.
    const ServerRequest req = MyColCfgRequest(FDM_Master1, GridName);
    MyRunWorker(this, o, [req](TMyRoadT<TFrm_Clt_GridCfg>& road) {
        TMyWriteOutcome outcome;
        const QString result = postFor(QStringLiteral("XT_ColCfg"), req, MySaveFailedText, &outcome);
        road.lastStep([&](TFrm_Clt_GridCfg* d) {
            // Tested before the text, since a lost reply is neither a success nor a plain failure
            // and has its own message and reload.
            if (reloadAfterUnknown(d, outcome, MySaveFailedText))
                return;
            // Both an empty text and "no" count as success; other text is shown as the reason, and
            // the edits stay in the grid.
            if (!result.isEmpty() && result != QLatin1String("no")) {
                MyShowInfo(result, d);
                return;
            }
            d->Changed = 1;
            MyShowInfo(QStringLiteral("保存成功！"), d);
            QMetaObject::invokeMethod(d, [d] { d->LoadCfg(); }, Qt::QueuedConnection);
        });
    });
}

void TFrm_Clt_GridCfg::SpeedButton7Click()
{
    if (!MyAskQuestion(QStringLiteral("是否确定恢复默认列配置？"), this, TMyQuestion::Destructive))
        return;
    // Set once the question is confirmed, before the result is known, so the opener rebuilds even
    // when the delete then reports an error.
    Changed = 1;
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在恢复默认列配置，请稍候......");
    o.ownOverlay = true;
    // Restoring means deleting the operator's own server rows, after which LoadCfg falls back to
    // the local defaults. For operator 7 the condition reads staffid=7 and gridname='员工目录主项',
    // which leaves other grids and operators alone.
    const QString condition =
        QStringLiteral(" staffid=%1 and gridname='%2'").arg(MySession.opid).arg(MyQuoteSql(GridName));
    MyRunWorker(this, o, [condition](TMyRoadT<TFrm_Clt_GridCfg>& road) {
        vrn::HttpClient client;
        TMyWriteOutcome outcome;
        const QString result = MyDeleteRecord(client, QStringLiteral("aa_stafflvcfg"), condition, &outcome);
        road.lastStep([&](TFrm_Clt_GridCfg* d) {
            if (reloadAfterUnknown(d, outcome, QStringLiteral("恢复失败！")))
                return;
            if (!result.isEmpty() && result != QLatin1String("no")) {
                MyShowInfo(result, d);
                return;
            }
            QMetaObject::invokeMethod(d, [d] { d->LoadCfg(); }, Qt::QueuedConnection);
        });
    });
}

void TFrm_Clt_GridCfg::SpeedButton6Click()
{
    // Checked before the question, so nobody confirms a copy that cannot start.
    if (!MyStaffPicker()) {
        MyShowInfo(MyStaffPickerMissingText(), this);
        return;
    }
    if (!MyAskQuestion(QStringLiteral("复制操作员列配置将删除原有操作员的列配置，是否继续？"), this, TMyQuestion::Destructive))
        return;
    // Emptied before picking, so a cancelled pick ends at the empty test below and does not send
    // the targets of an earlier copy.
    CopyTargets.clear();
    if (TMyStaffPicker* picker = MyStaffPicker()) {
        const TMyStaffPick pick = picker->pickOperators(this, MySession.opid);
        if (pick.Confirmed) {
            SourceOpId = pick.SourceOpId;
            // The copy replaces the configuration of its targets, so the source is taken out of
            // them. Source 3 with 3, 5 and 8 checked leaves 5 and 8.
            for (int id : pick.CheckedIds)
                if (id != SourceOpId)
                    CopyTargets << QString::number(id);
        }
    }
    if (CopyTargets.isEmpty())
        return;
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在复制数据，请稍候......");
    o.ownOverlay = true;
    const ServerRequest req = MyColCopyRequest(GridName, SourceOpId, CopyTargets);
    MyRunWorker(this, o, [req](TMyRoadT<TFrm_Clt_GridCfg>& road) {
        const QString result = postFor(QStringLiteral("XT_ColCopy"), req, QStringLiteral("复制失败！"));
        road.lastStep([&](TFrm_Clt_GridCfg* d) {
            MyShowInfo(result.isEmpty() || result == QLatin1String("no") ? QStringLiteral("复制成功！") : result, d);
            d->CopyTargets.clear();
        });
    });
}

int MyShowGridCfg(const QString& gridName, QWidget* opener)
{
    if (!MyHasRight(QStringLiteral("0101703"))) {
        MyShowInfo(QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                  "表格列配置中添加【新增】权限！"),
                   opener);
        return 0;
    }
    TFrm_Clt_GridCfg dialog(opener);
    // Must be set before exec, because showing the dialog loads the rows of this grid.
    dialog.GridName = gridName;
    dialog.exec();
    // 1 after a successful save, a confirmed restore, or a save whose reply was lost; 0 when none
    // of these happened.
    return dialog.Changed;
}
