#include "patchedit.h"

#include "patchkinds.h"

#include "core/request/requests.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrm_AA_PatchEdit1::TFrm_AA_PatchEdit1(QWidget* owner) : TMyFormDialog(owner, Frame::Single)
{
    setObjectName(QStringLiteral("Frm_AA_PatchEdit1"));
    setWindowTitle(QStringLiteral("批量更新"));
    Label4 = new QLabel(QStringLiteral("名称："), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    BoxGoodsFlag = new QComboBox(this);
    BoxGoodsFlag->setObjectName(QStringLiteral("BoxGoodsFlag"));
    BoxGoodsFlag->setMaxVisibleItems(20);
    BoxGoodsFlag->installEventFilter(this);
    BitBtn2 = new QPushButton(QStringLiteral("确定(&O)"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("取消(&C)"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn2->setDefault(true);
    BitBtn3->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_AA_PatchEdit1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(Label4, 0, 0, Qt::AlignRight);
    grid->addWidget(BoxGoodsFlag, 0, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 20, 16, 12);
    lay->addLayout(grid);
    lay->addStretch(1);
    lay->addLayout(buttons);
    setFixedSize(347, 165);
}

void TFrm_AA_PatchEdit1::FormShow()
{
    const TMyPatchKind* k = MyPatchKind(PatchKind);
    if (k)
        Label4->setText(k->label);
    BoxGoodsFlag->setFocus();
    if (MyPatchIsDictionary(PatchKind)) {
        PatchByField = k->byField;
        TMyRoadOptions o;
        o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
        o.ownOverlay = true;
        // Disabled for the load, the dialog gave the focus up: the list takes it back.
        o.onHide = [](QWidget* w) { static_cast<TFrm_AA_PatchEdit1*>(w)->BoxGoodsFlag->setFocus(); };
        const QString table = k->table, key = k->key;
        MyRunWorker(this, o, [table, key](TMyRoadT<TFrm_AA_PatchEdit1>& road) {
            vrn::MemTable rows;
            vrn::HttpClient client;
            MyGetPackData(rows, client, 0, table, QStringLiteral("name,") + key, QStringLiteral(" name asc"), 1,
                          QStringLiteral("useflag=0"));
            road.step([&](TFrm_AA_PatchEdit1* d) {
                d->BoxGoodsFlag->clear();
                d->BoxGoodsFlag->addItem(QString(), 0);
                if (rows.isActive())
                    for (int r = 0; r < rows.rowCount(); ++r)
                        d->BoxGoodsFlag->addItem(rows.text(r, QStringLiteral("name")), rows.value(r, key).toInt());
                d->BoxGoodsFlag->setCurrentIndex(0);
                d->m_filled = true;
                Q_EMIT d->filled();
            });
        });
        return;
    }
    if (PatchKind == kMyPatchCopies) {
        // A simple box: the number is typed, there is no list to drop down.
        BoxGoodsFlag->setEditable(true);
        BoxGoodsFlag->setStyleSheet(QStringLiteral("QComboBox{padding-right:0px;}"
                                                   " QComboBox::drop-down{width:0px;height:0px;border:0px;}"
                                                   " QComboBox::down-arrow{image:none;width:0px;height:0px;}"));
        BoxGoodsFlag->lineEdit()->installEventFilter(this);
    } else if (PatchKind == kMyPatchGoodsFlag || PatchKind == kMyPatchCompanyFlag) {
        BoxGoodsFlag->addItem(QStringLiteral("启用"), 0);
        BoxGoodsFlag->addItem(QStringLiteral("停用"), 1);
        BoxGoodsFlag->setCurrentIndex(1);
    }
    m_filled = true;
    Q_EMIT filled();
}

void TFrm_AA_PatchEdit1::BitBtn2Click()
{
    if (PatchKind == kMyPatchCopies) {
        if (!MyPatchCopiesValid(BoxGoodsFlag->currentText()))
            BoxGoodsFlag->setEditText(QStringLiteral("1"));
        PatchValue = MyPatchCopiesValue(BoxGoodsFlag->currentText());
    } else {
        // A kind without entries has nothing selected: no choice, never a stray value.
        const int i = BoxGoodsFlag->currentIndex();
        PatchValue = i < 0 ? -1 : BoxGoodsFlag->itemData(i).toInt();
    }
    PatchText = BoxGoodsFlag->currentText();
    Confirmed = 1;
    accept();
}

bool TFrm_AA_PatchEdit1::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && (o == BoxGoodsFlag || o == BoxGoodsFlag->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BitBtn2->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
