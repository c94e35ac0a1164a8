/*
 * Edits one category of a tree table, its name in Edit1 and its code in Edit2. The opener sets
 * NodeMode, the ids, the table and, for an edit, both texts before exec(); FormShow then takes
 * those texts as the baseline in OldName and OldCode. Save sends an add or an update and moves the
 * baseline along, so that mayClose, called from done, can tell unsaved text from stored text. The
 * result goes back through Saved and Unsure, not through the dialog's result code.
 */
#include "treeedit.h"

#include "orgrequests.h"

#include "core/messages.h"
#include "core/patterns/formparts.h"
#include "core/patterns/widgetsink.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "platform/net/httpclient.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrm_Clt_TreeEdit1::TFrm_Clt_TreeEdit1(QWidget* owner)
    : TMyFormDialog(owner, Frame::Single), NHP_Master1(std::make_unique<vrn::HttpClient>())
{
    MyInstallWidgetSinkAdapter();
    setObjectName(QStringLiteral("Frm_Clt_TreeEdit1"));
    setWindowTitle(QStringLiteral("分类资料"));
    Label4 = new QLabel(QStringLiteral("名称："), this);
    Edit1 = new QLineEdit(this);
    Label1 = new QLabel(QStringLiteral("编号："), this);
    Edit2 = new QLineEdit(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    MyMarkRequired({Label4, Edit1});
    Edit1->setMaxLength(50);
    Edit2->setMaxLength(50);
    Edit2->setPlaceholderText(QStringLiteral("新增时留空，系统自动编号"));
    Edit2->setToolTip(QStringLiteral("新增时留空，系统自动编号"));
    Label4->setBuddy(Edit1);
    Label1->setBuddy(Edit2);

    BitBtn1 = new QPushButton(QStringLiteral("保存新增(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("保存退出(&A)"), this);
    BitBtn3 = new QPushButton(QStringLiteral("取消退出(&C)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) {
        // Without a default button, Enter in a field cannot start a save by itself; eventFilter
        // and keyPressEvent decide what Enter does.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    auto* g = new QGridLayout(this);
    g->setContentsMargins(16, 14, 16, 12);
    g->setVerticalSpacing(10);
    g->addWidget(Label4, 0, 0);
    g->addWidget(Edit1, 0, 1);
    g->addWidget(Label1, 1, 0);
    g->addWidget(Edit2, 1, 1);
    g->setRowStretch(2, 1);
    g->addLayout(buttons, 3, 0, 1, 2);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_TreeEdit1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_TreeEdit1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TFrm_Clt_TreeEdit1::BitBtn3Click);
    setFixedSize(347, 138);
}

TFrm_Clt_TreeEdit1::~TFrm_Clt_TreeEdit1() = default;

void TFrm_Clt_TreeEdit1::FormShow()
{
    // A table that is neither tree table grants nothing.
    const int row = MyTreeRightRow(TableName);
    BitBtn1->setEnabled(row > 0 && MyHasRight(MyRightCode(row, 3)));
    BitBtn2->setEnabled(row > 0 && MyHasRight(MyRightCode(row, 4)));
    if (NodeMode == 2) {
        // The opener must have filled both fields by now, since text set later would count as a
        // change. In the add modes the baseline is empty, so anything typed counts as one.
        OldName = Edit1->text();
        OldCode = Edit2->text();
    } else {
        OldName.clear();
        OldCode.clear();
    }
    Cancelled = 0;
    MyFocusAtEnd(Edit1);
}

bool TFrm_Clt_TreeEdit1::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == Edit1) {
                Edit2->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (o == Edit2) {
                // Disabled buttons are passed over; a user with neither right lands on BitBtn3.
                QPushButton* next = BitBtn1->isEnabled() ? BitBtn1 : BitBtn2->isEnabled() ? BitBtn2 : BitBtn3;
                next->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrm_Clt_TreeEdit1::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        MyPressFocusedButton(this);
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TFrm_Clt_TreeEdit1::Save()
{
    const QString name = Edit1->text(), code = Edit2->text();
    if (name.isEmpty()) {
        MyShowInfo(QStringLiteral("名称不能为空！"), this);
        Edit1->setFocus();
        return false;
    }
    // Saved is left as it was, so an untouched edit does not make the opener reload.
    if (NodeMode == 2 && name == OldName && code == OldCode)
        return true;
    // Modes 0 and 1 send the same kind of add; only the ParentId worked out by the opener makes it
    // a sibling or a child.
    const bool add = NodeMode != 2;
    const ServerRequest req = add ? MyTreeAddRequest(TableName, KeyField, ParentId, name, code)
                                  : MyTreeUpdateRequest(TableName, KeyField, NodeId, ParentId, name, code, OldName,
                                                        OldCode);
    TMyWriteOutcome outcome;
    const QString msg = MySendTreeRequest(*NHP_Master1, req, MySaveFailedText, &outcome);
    // Tested before msg, because a lost reply proves neither success nor failure. The baseline is
    // left alone, so the text still counts as unsaved.
    if (outcome.unknown) {
        // The typed values stay; the tree is read again once this dialog closes.
        Unsure = 1;
        MyShowInfo(MyUnknownResultText(MySaveFailedText, outcome.reason, QStringLiteral("关闭窗口后分类将重新读取")), this);
        return false;
    }
    if (!msg.isEmpty()) {
        MyShowInfo(msg, this);
        return false;
    }
    if (add) {
        // Ready for the next category under the same parent.
        Edit1->clear();
        // The baseline now matches what the fields show, an empty name and the code just sent, so
        // closing straight away asks nothing.
        OldName.clear();
        OldCode = code;
        Edit1->setFocus();
    } else {
        OldName = name;
        OldCode = code;
    }
    Saved = 1;
    return true;
}

void TFrm_Clt_TreeEdit1::BitBtn1Click() { Save(); }

void TFrm_Clt_TreeEdit1::BitBtn2Click()
{
    // A successful Save has already moved the baseline, so reject gets through mayClose without a
    // question; after a failure the dialog stays open.
    if (Save())
        reject();
}

void TFrm_Clt_TreeEdit1::BitBtn3Click()
{
    // Must be set before reject, which leads through done to mayClose, where it suppresses the
    // question.
    Cancelled = 1;
    reject();
}

bool TFrm_Clt_TreeEdit1::mayClose()
{
    const bool changed = (OldName != Edit1->text() || OldCode != Edit2->text()) && Cancelled == 0;
    if (!changed)
        return true;
    // The button that would save in this mode: both add modes need the add right.
    const QPushButton* save = NodeMode == 2 ? BitBtn2 : BitBtn1;
    // A user who may not save is not asked; the dialog closes and the text is dropped.
    if (!save->isEnabled())
        return true;
    switch (MyAskYesNoCancel(QStringLiteral("当前数据已更改，是否保存？"), this)) {
    case TMyAnswer::Yes: return Save();
    case TMyAnswer::No: return true;
    case TMyAnswer::Cancel: return false;
    }
    return false;
}

void TFrm_Clt_TreeEdit1::done(int r)
{
    // Both accept and reject of QDialog end in done, so returning here is enough to keep the
    // window open.
    if (!mayClose())
        return;
    QDialog::done(r);
}
