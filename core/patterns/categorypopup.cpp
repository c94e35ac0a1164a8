/*
 * Builds the drop-down tree of a category field and writes the choice into the edit it hangs on,
 * the name as text and the id as tag. StartLoad fetches the table on a worker, then fills the
 * tree, ends the busy mark and emits treeLoaded. A double click and Enter both end in Pick, which
 * moves on to the next field, while the buttons return to the edit.
 */
#include "categorypopup.h"
#include "form.h"

#include "core/request/requests.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/treebuilder.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TMyCategoryPopup::TMyCategoryPopup(vrn::PopupEdit* edit, const QString& table, const QString& key, QWidget* next)
    : QWidget(nullptr), m_edit(edit), m_next(next), m_table(table), m_key(key)
{
    setObjectName(QStringLiteral("PL_TreeView"));
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("双击或回车选择类别......"));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->installEventFilter(this);
    SpBtClear = new QPushButton(QStringLiteral("清空数据"), this);
    SpBtClear->setObjectName(QStringLiteral("SpBtClear"));
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    SpBtClose = new QPushButton(QStringLiteral("退出"), this);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    for (QPushButton* b : {SpBtClear, SpBtClose})
        b->setAutoDefault(false);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(TreeView1, 1);
    auto* bar = new QHBoxLayout;
    bar->addWidget(SpBtClear);
    bar->addStretch(1);
    bar->addWidget(SpBtClose);
    l->addLayout(bar);
    setFocusProxy(TreeView1);
    edit->setPopupWidget(this);  // the pop-up owns it from now on
    edit->setPopupSize(QSize(300, 260));
    edit->setReadOnly(true);
    edit->setPlaceholderText(QStringLiteral("下拉选择或双击删除"));
    edit->setDropOnDown(true);
    edit->setClearOnDoubleClick(true);
    edit->setTag(0);
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { Pick(); });
    connect(SpBtClear, &QPushButton::clicked, this, &TMyCategoryPopup::Clear);
    connect(SpBtClose, &QPushButton::clicked, this, &TMyCategoryPopup::Close);
}

void TMyCategoryPopup::StartLoad()
{
    // The caller has to set busy before StartLoad, or the mark is not shown for this load.
    MySetBusy(busy, true);
    QPointer<TMyCategoryPopup> self(this);
    // Copied so that the worker reads no member of the widget, which may be gone before the
    // request ends.
    const QString table = m_table, key = m_key;
    MyStartThread(
        [self, table, key](const QPointer<QObject>&) {
            vrn::MemTable tree;
            try {
                vrn::HttpClient client;
                // An exception here is swallowed on purpose: the step below must still run to end
                // the busy mark, and an unfilled table leads to the tree with the root alone.
                MyGetPackData(tree, client, 0, table, QStringLiteral("*"), QStringLiteral("tablecode asc"), 1, QString());
            } catch (...) {
            }
            try {
                MySyncCall([&] {
                    if (!self)
                        return;
                    self->FDM_Treeview = std::move(tree);
                    // A failed load leaves the root alone.
                    if (!vrn::MyFillTreeView(self->FDM_Treeview, true, self->TreeView1, key))
                        vrn::MyFillTreeView(std::vector<vrn::TreeRow>{}, true, self->TreeView1);
                    MySetBusy(self->busy, false);
                    // Means that loading has ended, not that it succeeded; it is set after a
                    // failed load as well.
                    self->m_loaded = true;
                    Q_EMIT self->treeLoaded();
                });
            } catch (...) {
            }
        },
        this);
}

void TMyCategoryPopup::Pick()
{
    if (!m_edit)
        return;
    if (QTreeWidgetItem* item = TreeView1->currentItem()) {
        const vrn::NODEDATA n = vrn::nodeData(item);
        // A node with id 12 sets tag 12 and its name; the root, whose id is not positive, sets tag
        // 0 and empties the text. With no current node the edit stays as it was, but the pop-up
        // still closes.
        if (n.id > 0) {
            m_edit->setTag(n.id);
            m_edit->setText(n.name);
        } else {
            m_edit->setTag(0);
            m_edit->clear();
        }
    }
    m_edit->hidePopup();
    if (m_next)
        m_next->setFocus(Qt::TabFocusReason);
}

void TMyCategoryPopup::Clear()
{
    if (m_edit) {
        m_edit->setTag(0);
        m_edit->clear();
    }
    Close();
}

void TMyCategoryPopup::Close()
{
    if (!m_edit)
        return;
    m_edit->hidePopup();
    // The focus goes back to the edit here, unlike in Pick, since nothing was chosen that would
    // finish the field.
    MyFocusAtEnd(m_edit);
}

bool TMyCategoryPopup::eventFilter(QObject* o, QEvent* e)
{
    if (o == TreeView1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // The main and the keypad Enter have different key codes. Returning true keeps the press
        // from the tree's own key handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Pick();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}
