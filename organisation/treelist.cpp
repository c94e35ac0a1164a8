/*
 * Shows a category table as a tree, either to maintain it or, with SelectMode set, to pick one
 * node. FormShow calls StartLoad, which fetches the rows in a worker and rebuilds the tree, so
 * TableName, KeyField and SelectMode must be set before the window is shown. The add and edit
 * commands go through openEditor, and the tree is loaded again when the editor reports a save or a
 * lost reply. Deletes are sent from here and, once confirmed by the reply, change the view
 * directly without a reload. In picker mode Choose sets Selected and closes the window, after
 * which the caller reads the current node.
 */
#include "treelist.h"

#include "orgrequests.h"
#include "treeedit.h"

#include "core/messages.h"
#include "core/patterns/formparts.h"
#include "core/patterns/widgetsink.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/images.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QList<QPixmap> treeImages()
{
    QList<QPixmap> images;
    for (const QIcon& i : MyImages::tree())
        images << i.pixmap(16, 16);
    return images;
}
} // namespace

TFrm_Clt_TreeList::TFrm_Clt_TreeList(QWidget* owner)
    : TMyFormDialog(owner), NHP_Master1(std::make_unique<vrn::HttpClient>())
{
    MyInstallWidgetSinkAdapter();
    setObjectName(QStringLiteral("Frm_Clt_TreeList"));
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeView1->setToolTip(QStringLiteral("单击右键操作"));
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView1->installEventFilter(this);

    SpBtAdd1 = MySpeedButton(QStringLiteral("新增同级"), "SpBtAdd1", this);
    SpBtAdd2 = MySpeedButton(QStringLiteral("新增下级"), "SpBtAdd2", this);
    SpBtEdit = MySpeedButton(QStringLiteral("修改"), "SpBtEdit", this);
    SpBtDelete = MySpeedButton(QStringLiteral("删除"), "SpBtDelete", this);
    SpeedButton1 = MySpeedButton(QStringLiteral("开始更新"), "SpeedButton1", this);
    SpBtClose = MySpeedButton(QStringLiteral("退出"), "SpBtClose", this);
    SpeedButton1->hide();

    AutoResfreshPop1 = new QMenu(this);
    N6 = AutoResfreshPop1->addAction(QStringLiteral("刷新"));
    N6->setShortcut(QKeySequence(Qt::Key_F5));
    N6->setShortcutContext(Qt::WindowShortcut);
    // The action also belongs to the window itself, so that F5 works while the popup menu is
    // closed.
    addAction(N6);
    N4 = AutoResfreshPop1->addAction(QStringLiteral("全部删除"));
    AutoResfreshPop1->addSeparator();
    N8 = AutoResfreshPop1->addAction(QStringLiteral("展开全部"));
    N9 = AutoResfreshPop1->addAction(QStringLiteral("只显示第一级"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    for (QPushButton* b : {SpBtAdd1, SpBtAdd2, SpBtEdit, SpBtDelete})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(SpeedButton1);
    bar->addWidget(SpBtClose);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addLayout(bar);
    lay->addWidget(TreeView1, 1);

    connect(SpBtAdd1, &QPushButton::clicked, this, &TFrm_Clt_TreeList::SpBtAdd1Click);
    connect(SpBtAdd2, &QPushButton::clicked, this, &TFrm_Clt_TreeList::SpBtAdd2Click);
    connect(SpBtEdit, &QPushButton::clicked, this, &TFrm_Clt_TreeList::SpBtEditClick);
    connect(SpBtDelete, &QPushButton::clicked, this, &TFrm_Clt_TreeList::SpBtDeleteClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_Clt_TreeList::Choose);
    connect(SpBtClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(N6, &QAction::triggered, this, &TFrm_Clt_TreeList::StartLoad);
    connect(N4, &QAction::triggered, this, &TFrm_Clt_TreeList::N4Click);
    connect(N8, &QAction::triggered, TreeView1, &QTreeWidget::expandAll);
    connect(N9, &QAction::triggered, TreeView1, &QTreeWidget::collapseAll);
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { Choose(); });
    // An item view reports this position in viewport coordinates, so it has to be mapped through
    // the viewport and not through the view.
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { AutoResfreshPop1->popup(TreeView1->viewport()->mapToGlobal(p)); });

    // The outer bound of 470 x 500 is this client area inside the frame the window
    // was made for: it opens at its least size, and a resize never goes below it.
    resize(462, 473);
    setMinimumSize(462, 473);
}

TFrm_Clt_TreeList::~TFrm_Clt_TreeList() = default;

void TFrm_Clt_TreeList::usePickerLayout()
{
    // Only the layout changes here. SelectMode must be set separately, as Choose, the Enter key
    // and the root node depend on it.
    for (QPushButton* b : {SpBtAdd1, SpBtAdd2, SpBtEdit, SpBtDelete})
        b->hide();
    N4->setVisible(false);
    SpeedButton1->show();
}

QTreeWidgetItem* TFrm_Clt_TreeList::currentTreeItem() const
{
    // The view makes its first row current when it gets the focus; only a row the
    // operator chose (current and selected) counts.
    QTreeWidgetItem* item = TreeView1->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

vrn::NODEDATA TFrm_Clt_TreeList::currentNode() const
{
    QTreeWidgetItem* item = currentTreeItem();
    return item ? vrn::nodeData(item) : vrn::NODEDATA{};
}

void TFrm_Clt_TreeList::FormShow()
{
    // For example, a free area of 1920 x 1040 at 0,0 has its centre at 959,519 and a window of 462
    // x 473 has its own at 230,236, which puts the window at 729,283.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    StartLoad();
}

bool TFrm_Clt_TreeList::eventFilter(QObject* o, QEvent* e)
{
    // While picking, Enter on the tree does the same as a double click and is consumed here. While
    // maintaining, it goes on to the normal handling.
    if (o == TreeView1 && e->type() == QEvent::KeyPress && SelectMode != 0) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Choose();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrm_Clt_TreeList::StartLoad()
{
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    o.ownOverlay = true;
    o.onHide = [](QWidget* w) {
        if (auto* t = qobject_cast<TFrm_Clt_TreeList*>(w)) {
            t->TreeView1->setFocus();
            Q_EMIT t->loaded();
        }
    };
    // The worker gets copies of these values and its own HttpClient; it touches the window only
    // inside road.step, through the pointer handed to it there.
    const QString table = TableName, key = KeyField;
    const bool root = SelectMode != 0;
    MyRunWorker(this, o, [table, key, root](TMyRoadT<TFrm_Clt_TreeList>& road) {
        auto rows = std::make_shared<vrn::MemTable>();
        vrn::HttpClient client;
        MyGetPackData(*rows, client, 0, table, QStringLiteral("*"), QStringLiteral("tablecode asc"), 1, QString());
        road.step([&](TFrm_Clt_TreeList* w) {
            w->FDM_Master1 = std::move(*rows);
            // A failed load leaves an empty tree (with the root in picker mode).
            w->TreeView1->clear();
            // When filling from the table fails in picker mode, a second fill with no rows still
            // puts the root in place.
            if (!vrn::MyFillTreeView(w->FDM_Master1, root, w->TreeView1, key, treeImages()) && root)
                vrn::MyFillTreeView(std::vector<vrn::TreeRow>{}, true, w->TreeView1, treeImages());
        });
    });
}

bool TFrm_Clt_TreeList::checkRight(int op)
{
    const int row = MyTreeRightRow(TableName);
    // Neither tree table: nothing passes.
    if (row > 0 && MyHasRight(MyRightCode(row, op)))
        return true;
    MyShowInfo(MyRefusalText(TMyRightPath::Staff, MyTreeModuleCaption(TableName), op), this);
    return false;
}

int TFrm_Clt_TreeList::parentIdFor(int nodeMode) const
{
    QTreeWidgetItem* item = currentTreeItem();
    if (!item)
        return -1;
    const vrn::NODEDATA n = vrn::nodeData(item);
    // With a current node of id 12 under parent 5, mode 1 gives 12, while modes 0 and 2 give 5.
    // With no current node the result is -1 in every mode.
    if (nodeMode == 1)
        return n.id;
    return n.parentid;
}

void TFrm_Clt_TreeList::openEditor(int nodeMode)
{
    if (!checkRight(nodeMode == 2 ? 4 : 3))
        return;
    QTreeWidgetItem* item = currentTreeItem();
    // Only an edit needs a current node; an add without one goes in under parent id -1.
    if (nodeMode == 2 && !item)
        return;
    TFrm_Clt_TreeEdit1 editor(this);
    editor.NodeMode = nodeMode;
    editor.ParentId = parentIdFor(nodeMode);
    editor.TableName = TableName;
    editor.KeyField = KeyField;
    // The texts have to be in place before exec, because the editor's FormShow takes them as the
    // unchanged state.
    if (nodeMode == 2) {
        const vrn::NODEDATA n = vrn::nodeData(item);
        editor.NodeId = n.id;
        editor.Edit1->setText(n.name);
        editor.Edit2->setText(n.tablecode);
    }
    editor.exec();
    // The flags are read instead of the result of exec, since the editor also ends with reject
    // after a successful save. Several adds in one session cause a single reload.
    if (editor.Saved != 0 || editor.Unsure != 0)
        StartLoad();
}

void TFrm_Clt_TreeList::SpBtDeleteClick()
{
    if (!checkRight(5))
        return;
    QTreeWidgetItem* item = currentTreeItem();
    if (!item)
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定删除数据？"), this, TMyQuestion::Destructive))
        return;
    // Judged by the tree as last loaded; a node with children is refused before anything is sent.
    if (item->childCount() > 0) {
        MyShowInfo(QStringLiteral("该类别包含下级分类，请先删除下级分类！"), this);
        return;
    }
    const vrn::NODEDATA n = vrn::nodeData(item);
    TMyWriteOutcome outcome;
    const QString msg =
        MyDeleteRecord(*NHP_Master1, TableName, KeyField + QLatin1Char('=') + QString::number(n.id), &outcome);
    // Has to return at once, since the reload rebuilds the tree and item must not be used after
    // that.
    if (reloadAfterUnknown(outcome, MyDeleteFailedText))
        return;
    if (!msg.isEmpty()) {
        MyShowInfo(msg, this);
        return;
    }
    // Deleting a QTreeWidgetItem also takes it out of its tree, so the view is up to date without
    // a reload.
    delete item;
}

bool TFrm_Clt_TreeList::reloadAfterUnknown(const TMyWriteOutcome& outcome, const QString& failureText)
{
    if (!outcome.unknown)
        return false;
    MyShowInfo(MyUnknownResultText(failureText, outcome.reason, MyReloadedText), this);
    // Only a fresh read can show whether the delete went through, so the tree is not changed by
    // guesswork.
    StartLoad();
    return true;
}

void TFrm_Clt_TreeList::N4Click()
{
    if (!checkRight(5))
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定删除所有数据？"), this, TMyQuestion::Destructive))
        return;
    TMyWriteOutcome outcome;
    const QString msg =
        MySendTreeRequest(*NHP_Master1, MyTreeDeleteAllRequest(TableName), MyDeleteFailedText, &outcome);
    if (reloadAfterUnknown(outcome, MyDeleteFailedText))
        return;
    if (!msg.isEmpty()) {
        MyShowInfo(msg, this);
        return;
    }
    // Reached only when the request reported no error, so the view can be emptied without asking
    // the server again.
    TreeView1->clear();
}

void TFrm_Clt_TreeList::Choose()
{
    // The double click is connected in both modes, so while maintaining it must do nothing here.
    if (SelectMode == 0)
        return;
    if (!currentTreeItem()) {
        MyShowInfo(QStringLiteral("请先选择类别！"), this);
        return;
    }
    // Closing in any other way leaves Selected at 0, which is how the caller tells a choice from a
    // cancel.
    Selected = 1;
    accept();
}

bool MyPickCategory(QWidget* owner, const QString& tableName, const QString& keyField, const QString& caption,
                    vrn::NODEDATA* chosen)
{
    TFrm_Clt_TreeList w(owner);
    w.SelectMode = 1;
    w.TableName = tableName;
    w.KeyField = keyField;
    w.setWindowTitle(caption);
    w.usePickerLayout();
    w.exec();
    if (w.Selected == 0)
        return false;
    const vrn::NODEDATA n = w.currentNode();
    // Choose accepts the root like any other node; its id of -1 is turned into "nothing chosen"
    // here.
    if (n.id == -1)
        return false;
    // The node is copied out while the window still exists. A null chosen is allowed, and on a
    // false return it is left untouched.
    if (chosen)
        *chosen = n;
    return true;
}
