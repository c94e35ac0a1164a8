/*
 * Runs the staff directory window: a shared list core supplies the grid, the paging and the
 * department tree, and this code gives it search conditions, an editor and the extra menu
 * commands. Password reset and rights copy first check who is asking, take the focused row, ask
 * the operator, and then pass the server call to a worker. That worker writes its outcome into a
 * shared string which starts as the failure text, and the after-hide callback turns the string
 * into a message and emits commandDone. The department tree is loaded on a thread as well, and
 * comes back through MySyncCall before it touches a widget.
 */
#include "stafflist.h"

#include "departmenttree.h"
#include "orgrequests.h"
#include "staffedit.h"
#include "staffselect.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using vrn::MemTable;

namespace {

// Builds the search choices in the order given here. Each pairs a caption with a function that
// turns the typed text into a condition; the last one, which shows everything, has an empty
// function and so adds no condition. The columns carry the prefix "a.", which must match the alias
// in the constructor's table name.
QList<TMyQueryKind> staffQueryKinds()
{
    auto fragment = [](const QString& caption, std::function<QString(const QString&)> f) {
        return TMyQueryKind{caption, std::move(f)};
    };
    auto like = [](const char* col, const QString& t) {
        return QString::fromLatin1(col) + QStringLiteral(" like '%") + t + QStringLiteral("%'");
    };
    // The stored functions outlive this call, so they capture the helper by value; a captured
    // reference would dangle once the list is returned.
    return {
        fragment(QStringLiteral("模糊查询"),
                 [like](const QString& t) {
                     // The outer brackets hold the whole "or" chain together, so that a condition
                     // joined on with "and", such as the department one, applies to all the
                     // alternatives and not just to the last.
                     return QStringLiteral(" ((") + like("a.name", t) + QStringLiteral(" or ") + like("a.namecode", t)
                         + QStringLiteral(") or ") + like("a.tablecode", t) + QStringLiteral(" or ") + like("a.phone", t)
                         + QStringLiteral(" or ") + like("a.adr", t) + QStringLiteral(" or ") + like("a.remark", t)
                         + QLatin1Char(')');
                 }),
        MyLikeQueryKind(QStringLiteral("按员工编号查询"), {QStringLiteral("a.tablecode")}),
        MyLikeQueryKind(QStringLiteral("按员工姓名查询"), {QStringLiteral("a.name"), QStringLiteral("a.namecode")}),
        fragment(QStringLiteral("按联系电话查询"), [like](const QString& t) { return QStringLiteral(" (") + like("a.phone", t) + QLatin1Char(')'); }),
        fragment(QStringLiteral("按地址查询"), [like](const QString& t) { return QStringLiteral(" (") + like("a.adr", t) + QLatin1Char(')'); }),
        MyLikeQueryKind(QStringLiteral("按备注查询"), {QStringLiteral("a.remark")}),
        TMyQueryKind{QStringLiteral("显示全部"), {}},
    };
}

} // namespace

// Describes the list in the parameters, creates the core from them, and then hangs this window's
// own behaviour on the core's hooks. The core must exist before its hooks, radio buttons, tree and
// menu can be reached, and the hooks are set before FormShow hands control to it.
TFrm_Clt_StaffList::TFrm_Clt_StaffList(QWidget* owner) : TMyFormWindow(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_StaffList"));
    setWindowTitle(QStringLiteral("员工目录"));
    TMyListParams p;
    // The alias "a" is part of the table name because the search conditions and the department
    // condition refer to it.
    p.tablename = QStringLiteral("v_aa_stafflist a");
    p.tbname = QStringLiteral("aa_staff");
    p.keyColumn = QStringLiteral("staffid");
    p.sort = QStringLiteral("staffid asc");
    p.gridKey = QStringLiteral("员工目录主项");
    p.rightRow = 3;
    p.moduleCaption = QStringLiteral("员工目录");
    p.paged = p.queryPanel = p.useFilter = p.departmentTree = p.useFieldList = true;
    core = new TMyListCore(this, p);
    core->queryKinds = staffQueryKinds();
    core->openEditor = [this](int flag) { openEditor(flag); };
    core->loadTree = [this] { startTree(); };
    // Asks the tree for its current node each time it is called, so the condition follows the
    // selection. Department 5 gives " and a.departmentid=5"; a node that yields no positive id
    // gives an empty string, and the list is not narrowed. The leading " and " means the text can
    // only follow another condition.
    core->extraCondition = [this] {
        const int dept = MyDepartmentOf(core->TreeView1->currentItem());
        return dept > 0 ? QStringLiteral(" and a.departmentid=%1").arg(dept) : QString();
    };
    core->RadioButton2->setText(QStringLiteral("在职"));
    core->RadioButton3->setText(QStringLiteral("离职"));
    core->TreeView1->setToolTip(QStringLiteral("单击右键更多操作......"));

    // The grid menu: 刷新 | 复制权限 图文管理 重置密码 | 导出数据 | 表格列配置.
    N3 = new QAction(QStringLiteral("复制权限"), this);
    N20 = new QAction(QStringLiteral("图文管理"), this);
    N2 = new QAction(QStringLiteral("重置密码"), this);
    // Both insertions go in front of N8, so the separator added second lands between the new
    // commands and N8.
    core->AutoResfreshPop1->insertActions(core->N8, {N3, N20, N2});
    core->AutoResfreshPop1->insertSeparator(core->N8);
    connect(N3, &QAction::triggered, this, &TFrm_Clt_StaffList::N3Click);
    connect(N20, &QAction::triggered, this, &TFrm_Clt_StaffList::N20Click);
    connect(N2, &QAction::triggered, this, &TFrm_Clt_StaffList::N2Click);

    TMyListLayout l;
    l.treeCaption = QStringLiteral("部门");
    core->layoutWindow(l);
    setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
    MyDefaultFormSize(this);
}

TFrm_Clt_StaffList::~TFrm_Clt_StaffList() = default;

void TFrm_Clt_StaffList::FormShow()
{
    core->FormShow();
}

// Loads the departments on a thread with its own HTTP client and fills the tree afterwards. An
// exception during loading is swallowed and leaves rows as they were, so the second part still
// runs and the busy sign is still switched off.
void TFrm_Clt_StaffList::startTree()
{
    MySetBusy(core->AID_Tree, true);
    // The window may be closed while the thread is loading, so the callback checks this pointer
    // before it uses the core.
    QPointer<TFrm_Clt_StaffList> self(this);
    MyStartThread(
        [self](const QPointer<QObject>&) {
            MemTable rows;
            try {
                vrn::HttpClient client;
                MyLoadDepartments(rows, client);
            } catch (...) {
            }
            try {
                // The callback borrows rows by reference, so it has to finish before the thread
                // function leaves this scope.
                MySyncCall([&] {
                    if (!self)
                        return;
                    // A failed load keeps the tree as it was.
                    if (rows.isActive() || self->core->TreeView1->topLevelItemCount() == 0)
                        MyFillDepartmentTree(self->core->TreeView1, rows, false);
                    MySetBusy(self->core->AID_Tree, false);
                });
            } catch (...) {
            }
        },
        this);
}

// Turns the focused row into a staff id. No row gives 0, and so does an id that is not a number,
// which is why callers treat anything up to 0 as nothing to do.
int TFrm_Clt_StaffList::chosenStaffId(const QString& verb) const
{
    const int r = core->chosenRow(verb);
    return r < 0 ? 0 : core->FDM_Master1.value(r, QStringLiteral("staffid")).toInt();
}

// Opens the editor as a modal dialog on the stack, so flag, view and presets must be set before
// exec(). Flag 0 takes its department from the tree; any other flag hides BitBtn1 instead.
void TFrm_Clt_StaffList::openEditor(int editFlag)
{
    TFrm_AA_StaffEdit1 d(this);
    d.EditFlag = editFlag;
    d.OpenerView = &core->cxGDBTV_M;
    if (editFlag == 0) {
        QTreeWidgetItem* node = core->TreeView1->currentItem();
        // The node's text is read only after it has given a positive department id, so a node
        // without a department leaves the presets at their defaults.
        if (MyDepartmentOf(node) > 0) {
            d.PresetDepartmentId = MyDepartmentOf(node);
            d.PresetDepartmentName = node->text(0);
        }
    } else {
        d.BitBtn1->hide();
    }
    d.exec();
}

void TFrm_Clt_StaffList::N20Click()
{
    const int id = chosenStaffId(QStringLiteral("管理图文"));
    if (id <= 0)
        return;
    MyShowPicFiles(1, id, id);
}

// Takes the row itself rather than calling chosenStaffId, because the name is needed for the
// password dialog as well as the id.
void TFrm_Clt_StaffList::N2Click()
{
    if (!MyIsAdmin()) {
        MyShowInfo(MyAdminRefusalText(), this);
        return;
    }
    const int row = core->chosenRow(QStringLiteral("重置密码"));
    if (row < 0)
        return;
    // Id and name are copied out before the dialog opens. Its event loop could let the list
    // reload, and the row number might then point to another member.
    const int target = core->FDM_Master1.value(row, QStringLiteral("staffid")).toInt();
    const QString name = core->FDM_Master1.text(row, QStringLiteral("name"));
    // The administrator gives the new password: an account is never left without one.
    const QString password = MyAskNewPassword(this, name);
    if (password.isEmpty())
        return;
    // Shared by the worker and the callback, whichever lives longer. It starts as the failure
    // text, so an exception in the worker is reported as a failure; an empty string means success.
    auto result = std::make_shared<QString>(MyResetPasswordFailedText);
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    // The window can be gone by the time the wait ends, hence the null test. commandDone is
    // emitted after a failure too, so it signals the end of the command and not its success.
    o.afterHide = [result](QWidget* w) {
        if (!w)
            return;
        MyShowInfo(result->isEmpty() ? QStringLiteral("重置密码成功！") : *result, w);
        if (auto* l = qobject_cast<TFrm_Clt_StaffList*>(w))
            Q_EMIT l->commandDone();
    };
    MyRunWorker(this, o, [result, password, target](TMyRoadT<TFrm_Clt_StaffList>&) {
        try {
            vrn::HttpClient client;
            *result = MyChangePassword(client, 1, QString(), password, target);
        } catch (...) {
        }
    });
}

// Needs right 0101903 or an administrator. The warning that existing rights will be replaced comes
// before the picker, so declining it leaves CopyTargets untouched.
void TFrm_Clt_StaffList::N3Click()
{
    if (!MyHasRight(QStringLiteral("0101903")) && !MyIsAdmin()) {
        MyShowInfo(MyRefusalText(TMyRightPath::Staff, QStringLiteral("权限设置"), 3), this);
        return;
    }
    const int source = chosenStaffId(QStringLiteral("复制权限"));
    if (source <= 0)
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定将该操作员的权限明细复制到其他操作员？\r\n提示：复制后，其他操作员的原有权限明细将被删除！"),
                       this, TMyQuestion::Destructive))
        return;
    // Emptied before picking, so that a cancelled picker cannot leave the targets of an earlier
    // copy to be used again.
    CopyTargets.clear();
    {
        TFrm_Clt_StaffSelect1 picker(this);
        // Mode and source must be set before exec(), because the picker builds its list from them
        // when it is shown. The source is passed so that it can be left out of the targets.
        picker.PickMode = 3;
        picker.SourceId = source;
        picker.exec();
        if (picker.Confirmed == 1)
            for (int id : picker.tickedStaffIds())
                CopyTargets << QString::number(id);
    }
    // Also covers a picker confirmed with nothing ticked: no request is sent and no message
    // appears.
    if (!CopyTargets.isEmpty())
        startCopy(source);
}

// Sends one request for all the targets and reports through the same kind of shared string as the
// password reset.
void TFrm_Clt_StaffList::startCopy(int source)
{
    auto result = std::make_shared<QString>(QStringLiteral("复制失败！"));
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在复制数据，请稍候......");
    o.afterHide = [result](QWidget* w) {
        auto* l = qobject_cast<TFrm_Clt_StaffList*>(w);
        if (!l)
            return;
        // An empty result or the text "no" counts as success; other text is shown to the operator
        // as it is.
        const bool ok = result->isEmpty() || *result == QLatin1String("no");
        MyShowInfo(ok ? QStringLiteral("复制成功！") : *result, l);
        l->CopyTargets.clear();
        Q_EMIT l->commandDone();
    };
    // Built here and captured by value, so the worker never reads CopyTargets, which belongs to
    // the window and is cleared in the callback.
    const ServerRequest req = MyRightCopyRequest(source, CopyTargets);
    MyRunWorker(this, o, [result, req](TMyRoadT<TFrm_Clt_StaffList>&) {
        try {
            vrn::HttpClient client;
            const ServerReply reply = MyPostRequest(client, QStringLiteral("XT_RightCopy"), req);
            *result = MyWriteResult(reply, QStringLiteral("XT_RightCopy"), QStringLiteral("复制失败！"));
        } catch (...) {
        }
    });
}

// ---- the new password --------------------------------------------------------------------------
QString MyAskNewPassword(QWidget* owner, const QString& staffName)
{
    QDialog d(owner);
    d.setObjectName(QStringLiteral("Frm_Clt_ResetPassword"));
    d.setWindowTitle(QStringLiteral("重置密码"));
    auto* lay = new QVBoxLayout(&d);
    lay->addWidget(new QLabel(QStringLiteral("为【%1】设置新的登陆密码：").arg(staffName), &d));
    auto* form = new QFormLayout;
    auto* p1 = new QLineEdit(&d);
    auto* p2 = new QLineEdit(&d);
    p1->setObjectName(QStringLiteral("MaskEdit1"));
    p2->setObjectName(QStringLiteral("MaskEdit2"));
    for (QLineEdit* e : {p1, p2}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(50);
    }
    form->addRow(QStringLiteral("新密码："), p1);
    form->addRow(QStringLiteral("确认密码："), p2);
    lay->addLayout(form);
    auto* buttons = new QDialogButtonBox(&d);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    ok->setDefault(true);
    lay->addWidget(buttons);
    // The roles given above only arrange the buttons here; it is these two clicked connections
    // that close the dialog.
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    // Capturing by reference works because the dialog and its fields stay alive until exec()
    // returns in this same function. Each refusal returns without closing, so the operator can
    // correct the entry.
    QObject::connect(ok, &QPushButton::clicked, &d, [&] {
        if (p1->text().isEmpty()) {
            MyShowInfo(QStringLiteral("新密码不能为空！"), &d);
            p1->setFocus();
            return;
        }
        if (p1->text() != p2->text()) {
            MyShowInfo(QStringLiteral("两次输入的新密码不一致，请重新输入！"), &d);
            // Selecting the repeated password lets the next keystroke replace it.
            p2->selectAll();
            p2->setFocus();
            return;
        }
        d.accept();
    });
    // The height is asked for after the layout has been filled; only the width is fixed.
    d.resize(320, d.sizeHint().height());
    return d.exec() == QDialog::Accepted ? p1->text() : QString();
}
