/*
 * Lists the system log page by page, narrowed either by a period picked in a tree or by a keyword.
 * Both filters work by overwriting the QueryCondition of the shared list core and then going to
 * the first page, so the last one used wins and they are never combined. The constructor takes the
 * core's ready-made editors, buttons and grid and lays them out anew around the tree. The captions
 * in the period table serve as node texts and as lookup keys, which ties the tree to the
 * conditions.
 */
#include "syslog.h"

#include "officegrid.h"

#include "core/dialogs.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/images.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Caption and SQL condition of each period. datediff counts the calendar boundaries crossed, not
// elapsed time: an entry of 23:59 read at 00:01 is already one day old and belongs to 昨日. The
// order matters as well, since FormShow selects the first child as 今日.
const char* const kPeriods[][2] = {
    {"今日", "datediff(day,opdate,getdate())=0"},   {"昨日", "datediff(day,opdate,getdate())=1"},
    {"本周", "datediff(week,opdate,getdate())=0"},  {"上周", "datediff(week,opdate,getdate())=1"},
    {"本月", "datediff(month,opdate,getdate())=0"}, {"上月", "datediff(month,opdate,getdate())=1"},
    {"今年", "datediff(year,opdate,getdate())=0"},  {"去年", "datediff(year,opdate,getdate())=1"},
};
} // namespace

QString MyPeriodCondition(const QString& node)
{
    for (const auto& p : kPeriods)
        if (node == QString::fromUtf8(p[0]))
            return QString::fromLatin1(p[1]);
    // 全部 has no entry in the table and gets its condition here, so the list is unrestricted.
    return QStringLiteral("1=1");
}

QString MyLogSearchCondition(const QString& keyword)
{
    if (keyword.isEmpty())
        return QStringLiteral("1=1");
    // Quoted once, before it is placed inside the literals below. The keyword A1 gives (billcode
    // like '%A1%' or opdate like '%A1%' or ...), one term for each column.
    const QString k = MyQuoteSql(keyword);
    QStringList parts;
    for (const char* c : {"billcode", "opdate", "opcontent", "by_op", "by_opcode"})
        parts << QString::fromLatin1(c) + QStringLiteral(" like '%") + k + QStringLiteral("%'");
    // The brackets keep the or terms together as one unit, so an and added beside them cannot bind
    // to the first or last term alone.
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

TFrm_Clt_SysLog::TFrm_Clt_SysLog(QWidget* owner) : TMyFormWindow(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_SysLog"));
    setWindowTitle(QStringLiteral("系统日志"));
    TMyListParams p;
    p.tablename = QStringLiteral("v_xt_log a");
    p.tbname = QStringLiteral("xt_log");
    p.keyColumn = QStringLiteral("logid");
    p.sort = QStringLiteral("logid desc");
    p.paged = true;
    p.queryPanel = true;
    core = new TMyListCore(this, p);
    core->cxGrid1->setColumns(MyLogColumns());
    core->cxGrid1->setImageList(MyBillSourceImages());
    // One keyword search of its own: no query kinds, no 新增 or 修改.
    core->ComboBox1->hide();
    core->SpBtAdd->hide();
    core->SpBtEdit->hide();
    // Cuts the connections that have the core as receiver. Without this a search could run the
    // core's own handler as well as the one connected below, and a double click could still reach
    // the core, although editing is hidden here.
    disconnect(core->SpeedButton3, nullptr, core, nullptr);
    disconnect(core->Edit1, &QLineEdit::returnPressed, core, nullptr);
    disconnect(core->cxGrid1, &vrn::DataGrid::rowDoubleClicked, core, nullptr);
    connect(core->SpeedButton3, &QPushButton::clicked, this, &TFrm_Clt_SysLog::SpeedButton3Click);
    connect(core->Edit1, &QLineEdit::returnPressed, this, &TFrm_Clt_SysLog::SpeedButton3Click);
    core->Edit1->setPlaceholderText(QStringLiteral("操作员/单据编号/事件等"));
    core->Edit1->setToolTip(QStringLiteral("操作员/单据编号/事件等"));
    core->Edit1->setMinimumWidth(200);

    // The period tree.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setFrameShape(QFrame::NoFrame);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette pal = TreeView1->palette();
    // The selected node keeps its active colours when the focus moves to the grid, so the chosen
    // period stays easy to see.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    TreeView1->setPalette(pal);
    QIcon node;
    const auto& images = MyImages::tree();
    for (QIcon::Mode m : {QIcon::Normal, QIcon::Active})
        node.addPixmap(images.value(kMyTreeNodeImage).pixmap(16, 16), m);
    // With a separate pixmap for the selected mode, Qt changes the icon along with the selection
    // and no handler is needed.
    node.addPixmap(images.value(kMyTreeSelectedImage).pixmap(16, 16), QIcon::Selected);
    auto* root = new QTreeWidgetItem(TreeView1, QStringList{QStringLiteral("全部")});
    root->setIcon(0, node);
    // The node text must stay exactly the caption from the table, because a click looks the
    // condition up by that text.
    for (const auto& period : kPeriods)
        (new QTreeWidgetItem(root, QStringList{QString::fromUtf8(period[0])}))->setIcon(0, node);
    TreeView1->expandAll();
    PageControl1->addTab(TreeView1, QStringLiteral("日期"));
    // Bound to the click and not to a change of the current item: clicking the same node again
    // reloads it, while moving by keyboard loads nothing.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });

    // Top bar, grid, status bar with the paging buttons.
    Label1 = new QLabel(QStringLiteral("请输入查询关键词："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(6, 4, 6, 4);
    tl->addWidget(Label1);
    tl->addWidget(core->Edit1);
    tl->addWidget(core->SpeedButton3);
    tl->addStretch(1);
    tl->addWidget(core->SpBtDelete);
    tl->addWidget(core->SpBtClose);
    for (QPushButton* b : {core->SpeedButton3, core->SpBtDelete, core->SpBtClose})
        b->setMinimumWidth(60);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The labels belong to the core; here they are only given a width and a place in this window's
    // status bar.
    for (QLabel* l : core->StatusPanel) {
        l->setFixedWidth(105);
        StatusBar1->addWidget(l);
    }
    auto* pages = new QWidget(StatusBar1);
    auto* pl = new QHBoxLayout(pages);
    pl->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {core->SpBtFirst, core->SpBtPrior, core->SpBtNext, core->SpBtLast, core->SpBtAll})
        pl->addWidget(b);
    StatusBar1->addPermanentWidget(pages);

    auto* right = new QWidget(this);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    rl->addWidget(top);
    rl->addWidget(core->cxGrid1, 1);
    rl->addWidget(StatusBar1);
    auto* split = new QSplitter(this);
    split->addWidget(PageControl1);
    split->addWidget(right);
    // Only the right side grows with the window; the tree keeps its width until the user drags the
    // splitter.
    split->setStretchFactor(1, 1);
    split->setSizes({160, 800});
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(split);
    // While the session holds no main window size, the layout's own size is left in force.
    if (MySession.MainWidth > 0 && MySession.MainHeight > 0)
        resize(MySession.MainWidth, MySession.MainHeight);
}

TFrm_Clt_SysLog::~TFrm_Clt_SysLog() = default;

void TFrm_Clt_SysLog::FormShow()
{
    // Paging and condition are both set before StartLoad, so the first load starts from a fresh
    // paging state and shows today's entries instead of the whole log.
    core->Paging = {};
    core->QueryCondition = MyPeriodCondition(QStringLiteral("今日"));
    core->cxGrid1->setToolTip(QStringLiteral("单击右键更多操作......"));
    {
        // Selecting 今日 shows where the list stands; it loads nothing by itself.
        const QSignalBlocker block(TreeView1);
        TreeView1->setCurrentItem(TreeView1->topLevelItem(0)->child(0));
    }
    core->StartLoad();
}

void TFrm_Clt_SysLog::TreeView1Click()
{
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item)
        return;
    // Replaces a keyword condition too, although the keyword stays visible in its editor.
    core->QueryCondition = MyPeriodCondition(item->text(0));
    // Goes through the first page because the page reached under the old condition means nothing
    // under the new one.
    core->SpBtFirstClick();
}

void TFrm_Clt_SysLog::SpeedButton3Click()
{
    // The search covers the whole log: the node still highlighted in the tree does not limit it.
    // An empty keyword therefore lists everything.
    core->QueryCondition = MyLogSearchCondition(core->Edit1->text());
    core->SpBtFirstClick();
}

void TFrm_Clt_SysLog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // Returns straight after the close, so the key is not handled further by a window that is
        // going away.
        MyCloseWindow(this);
        return;
    }
    QWidget::keyPressEvent(e);
}
