/*
 * Asks for a column and a list of values and leaves the finished condition for the opener. The
 * combo box is filled at the first showing; the confirm button has MyBatchQueryCondition build the
 * fragment, and a usable one is stored before the dialog closes with accept. The exit button
 * rejects and stores nothing.
 */
#include "batchquerydlg.h"

#include "batchquery.h"

#include "core/messages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrm_Clt_BatchQuery1::TFrm_Clt_BatchQuery1(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_BatchQuery1"));
    setWindowTitle(QStringLiteral("批量查询(查询内容一行一个)"));
    Label6 = new QLabel(QStringLiteral("字段名："), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    BitBtn4 = new QPushButton(QStringLiteral("确定(&O)"), this);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn1 = new QPushButton(QStringLiteral("退出(&C)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Push buttons in a QDialog are auto-default, which would let Enter in the combo box press one
    // of them.
    for (QPushButton* b : {BitBtn4, BitBtn1})
        b->setAutoDefault(false);
    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_Clt_BatchQuery1::BitBtn4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(Label6);
    top->addWidget(ComboBox1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn4);
    buttons->addWidget(BitBtn1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(Memo1, 1);
    lay->addLayout(buttons);
    resize(442, 513);
}

void TFrm_Clt_BatchQuery1::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The count test keeps a second showing from adding the items again, and leaves the chosen
    // column as it was.
    if (ComboBox1->count() == 0) {
        ComboBox1->addItems(MyBatchQueryItems());
        ComboBox1->setCurrentIndex(0);
        ComboBox1->setMaxVisibleItems(ComboBox1->count());
    }
    Memo1->setFocus();
}

void TFrm_Clt_BatchQuery1::BitBtn4Click()
{
    QString condition;
    if (!MyBatchQueryCondition(ComboBox1->currentIndex(), Memo1->toPlainText(), &condition)) {
        MyShowInfo(QStringLiteral("请输入查询内容！"), this);
        Memo1->setFocus();
        return;
    }
    // Both members are set before accept, so they are in place when the dialog ends.
    BatchCondition = condition;
    Confirmed = 1;
    accept();
}
