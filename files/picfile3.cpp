#include "picfile3.h"

#include "core/registry.h"
#include "core/session.h"
#include "core/textutil.h"
#include "platform/widgets/datagrid.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TFrm_Clt_PicFile3::TFrm_Clt_PicFile3(QWidget* owner) : TMyUploadWindow(owner)
{
    setObjectName(QStringLiteral("TFrm_Clt_PicFile3"));
    setWindowTitle(QStringLiteral("编辑图文"));
    resize(986, 532);
    SpeedButton1 = new QPushButton(QStringLiteral("图像采集"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton3 = new QPushButton(QStringLiteral("复制图文"), this);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    for (QPushButton* b : {SpeedButton1, SpeedButton3}) {
        b->setFlat(true);
        b->setAutoDefault(false);
    }
    ButtonRow->insertWidget(1, SpeedButton1);
    ButtonRow->insertWidget(2, SpeedButton3);
    ButtonRow->addStretch();
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_Clt_PicFile3::SpeedButton1Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &TFrm_Clt_PicFile3::SpeedButton3Click);
}

void TFrm_Clt_PicFile3::FormShow()
{
    Label1->setText(QStringLiteral("    说明：可批量新增或修改") + (ReferBillType == 1 ? QStringLiteral("员工") : QStringLiteral("产品")) +
                    QStringLiteral("图文！"));
    if (EditFlag == 1)
        for (QWidget* b : {static_cast<QWidget*>(SpBtAdd), static_cast<QWidget*>(SpeedButton1),
                           static_cast<QWidget*>(SpeedButton3), static_cast<QWidget*>(SpeedButton2),
                           static_cast<QWidget*>(SpeedButton4)})
            b->hide();
    List.ReferBillType = ReferBillType;
    List.ReferMasterId = ReferMasterId;
    List.ReferDetailId = ReferDetailId;
    TMyUploadWindow::FormShow();
    startLoad(QStringLiteral("aa_picfile a"), QStringLiteral("picfileid asc"));
}

void TFrm_Clt_PicFile3::addCameraFrames(const QStringList& paths)
{
    for (const QString& p : paths) {
        if (p.isEmpty())
            break;
        List.addCameraFile(p);
    }
    Model->reset();
}

void TFrm_Clt_PicFile3::SpeedButton1Click()
{
    QWidget* w = WindowRegistry::instance().create(QStringLiteral("TFrm_Clt_PicFile5"), this, {});
    auto* dlg = qobject_cast<QDialog*>(w);
    if (!dlg)
        return;
    dlg->exec();
    if (dlg->property("Confirmed").toInt() == 1)
        addCameraFrames(dlg->property("SnapshotPaths").toStringList().mid(0, 100));
    delete dlg;
}

void TFrm_Clt_PicFile3::SpeedButton3Click()
{
    if (FDM_Master1.rowCount() == 0)
        return;
    if (List.copyRow(cxGDBTV_M->sourceRow(cxGDBTV_M->currentRow())))
        Model->reset();
}

TMyUploadOptions TFrm_Clt_PicFile3::uploadOptions()
{
    TMyUploadOptions o;
    o.method = QStringLiteral("AA_PostFile");
    o.readFiles = EditFlag == 0;
    o.needTbid = true;
    const bool edit = EditFlag == 1;
    o.build = [edit](const TMyPicRow& row, const QByteArray& data) {
        if (edit)
            return MyPostFileEdit(row);
        return MyPostFileAdd(row, data, MyDateTimeText(QDateTime::currentDateTime()));
    };
    return o;
}
