/*
 * Lets the logged-in operator change the own password or reset it to empty. Both buttons set
 * PwdEditFlag and meet in MyStartPassword, which copies the input, sends the command on a worker
 * and returns to the dialog with the answer. m_running stays true from the start of the worker to
 * its last step and blocks a second command meanwhile. After a success the locally remembered
 * login is brought into line before the dialog closes.
 */
#include "changepwd.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/patterns/form.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TFrm_Clt_UserChangePWD::TFrm_Clt_UserChangePWD(QWidget* parent) : TMyFormDialog(parent, Frame::Single)
{
    setObjectName(QStringLiteral("TFrm_Clt_UserChangePWD"));
    setWindowTitle(QStringLiteral("更改登陆密码"));
    setFixedSize(347, 301);
    auto* g = new QGridLayout(this);
    g->setContentsMargins(24, 24, 24, 16);
    g->setVerticalSpacing(12);
    ComboBox1 = new QComboBox(this);
    // Disabled because the operator is only displayed here; the command takes the id from
    // MySession.opid.
    ComboBox1->setEnabled(false);
    MaskEdit1 = new QLineEdit(this);
    MaskEdit2 = new QLineEdit(this);
    MaskEdit3 = new QLineEdit(this);
    const char* labels[] = {"操作员：", "旧密码：", "新密码：", "重复新密码："};
    // Runs parallel to labels: the index is also the grid row, so the two arrays must keep the
    // same order and length.
    QWidget* fields[] = {ComboBox1, MaskEdit1, MaskEdit2, MaskEdit3};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(QString::fromUtf8(labels[i]), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (i == 0)
            l->setStyleSheet(QStringLiteral("color:grey;"));
        g->addWidget(l, i, 0);
        g->addWidget(fields[i], i, 1);
        fields[i]->setMinimumHeight(26);
    }
    for (auto* e : {MaskEdit1, MaskEdit2, MaskEdit3}) {
        e->setEchoMode(QLineEdit::Password);
        // Matches the check in BitBtn1Click, where 51 characters is the first length refused.
        e->setMaxLength(50);
    }
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("重置密码为空"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setStyleSheet(QStringLiteral("color:#1E63B5;"));
    g->addWidget(SpeedButton1, 4, 1, Qt::AlignRight);
    auto* row = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&C)"), this);
    for (auto* b : {BitBtn1, BitBtn2})
        b->setAutoDefault(false);
    row->addStretch();
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    g->addLayout(row, 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_UserChangePWD::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_UserChangePWD::SpeedButton1Click);
}

void TFrm_Clt_UserChangePWD::showEvent(QShowEvent* e)
{
    TMyFormDialog::showEvent(e);
    // Cleared first, so showing the dialog again leaves one entry, with the current operator name.
    ComboBox1->clear();
    ComboBox1->addItem(MySession.OpName);
    MaskEdit1->setFocus();
}

void TFrm_Clt_UserChangePWD::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Focus only along the fields, ending on 保存; a focused button is pressed.
        if (MyPressFocusedButton(this))
            return;
        const QList<QWidget*> chain{ComboBox1, MaskEdit1, MaskEdit2, MaskEdit3, BitBtn1};
        const int i = chain.indexOf(focusWidget());
        // A widget outside the chain gives index -1 and nothing moves. From MaskEdit3, index 3,
        // the focus goes to BitBtn1 at index 4, where the chain ends.
        if (i >= 0 && i + 1 < chain.size())
            chain[i + 1]->setFocus(Qt::TabFocusReason);
        return;
    }
    QDialog::keyPressEvent(e);
}

// Checks the input before anything is sent. Two empty new passwords are equal and pass, so they go
// to the server as a change, with flag 2, and not as a reset.
void TFrm_Clt_UserChangePWD::BitBtn1Click()
{
    if (m_running)
        return;
    if (MaskEdit2->text() != MaskEdit3->text()) {
        MyShowInfo(QStringLiteral("两次新密码不一致，请重新输入！"), this);
        MaskEdit2->setFocus();
        return;
    }
    if (MaskEdit2->text().size() >= 51) {
        MyShowInfo(QStringLiteral("新密码内容太长，请重新输入！"), this);
        MaskEdit2->setFocus();
        return;
    }
    PwdEditFlag = 2;
    MyStartPassword();
}

void TFrm_Clt_UserChangePWD::SpeedButton1Click()
{
    // m_running is tested first, so the question does not appear while a command is under way.
    if (m_running || !MyAskQuestion(QStringLiteral("是否确定重置登陆密码为空？"), this, TMyQuestion::Destructive))
        return;
    PwdEditFlag = 0;
    MyStartPassword();
}

void TFrm_Clt_UserChangePWD::MyStartPassword()
{
    m_running = true;
    // Flag and passwords are copied into locals before the worker starts; it captures them by
    // value and need not touch the widgets.
    const int flag = PwdEditFlag;
    const QString oldPwd = MaskEdit1->text();
    // Both commands send the two fields as typed; for a reset the server decides.
    const QString newPwd = MaskEdit2->text();
    TMyRoadOptions opt;
    opt.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    MyRunWorker(this, opt, [=](TMyRoadT<TFrm_Clt_UserChangePWD>& road) {
        vrn::HttpClient client;
        // The own password is reset with the old one as proof too.
        const QString msg = MyChangePassword(client, flag, oldPwd, newPwd, MySession.opid);
        // An empty msg means success. Otherwise the server's text is shown and the dialog stays
        // open with m_running already cleared, so the operator can try again.
        road.lastStep([&](TFrm_Clt_UserChangePWD* w) {
            w->m_running = false;
            if (!msg.isEmpty()) {
                MyShowInfo(msg, w);
                return;
            }
            // A remembered password of this operator would no longer log in.
            TMyRememberedLogin mem = MyReadRememberedLogin();
            // The stored record is rewritten only if both database and operator match, so another
            // operator's remembered login is left alone. The test for myid > 0 keeps an id of 0
            // from counting as a match when opid is 0 too.
            if (mem.dbid == MySession.accountid && mem.myid == MySession.opid && mem.myid > 0) {
                // Flag 2 stores the new password; a reset stores an empty one, whatever was typed
                // in the new fields.
                mem.mypwd = flag == 2 ? newPwd : QString();
                MyWriteRememberedLogin(mem);
            }
            w->accept();
        });
    });
}
