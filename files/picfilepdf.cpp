#include "picfilepdf.h"

#include "core/dialogs.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/data/memtable.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QProgressBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFrm_Clt_PicFilePDF::TFrm_Clt_PicFilePDF(QWidget* owner) : TMyFormDialog(owner, Sizing::AtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_Clt_PicFilePDF"));
    setWindowTitle(QStringLiteral("浏览PDF文件"));
    resize(897, 508);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolButton5 = MyAddToolButton(bar, "ToolButton5", QStringLiteral("刷新"));
    bar->addSeparator();
    ToolButton4 = MyAddToolButton(bar, "ToolButton4", QStringLiteral("    退出    "));
    layout->addWidget(bar);
    auto* middle = new QHBoxLayout;
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setFixedWidth(265);
    Document = new QPdfDocument(this);
    dxPDFViewer1 = new QPdfView(this);
    dxPDFViewer1->setObjectName(QStringLiteral("dxPDFViewer1"));
    dxPDFViewer1->setPageMode(QPdfView::PageMode::MultiPage);
    dxPDFViewer1->setZoomMode(QPdfView::ZoomMode::FitInView);
    dxPDFViewer1->setDocument(Document);
    LockedText = new QLabel(QStringLiteral("正在打开文件，请稍候......."), dxPDFViewer1);
    LockedText->setAlignment(Qt::AlignCenter);
    LockedText->hide();
    middle->addWidget(RichEdit1);
    middle->addWidget(dxPDFViewer1, 1);
    layout->addLayout(middle, 1);
    Progress.build(this);
    layout->addWidget(Progress.PL_Progress);
    connect(ToolButton5, &QToolButton::clicked, this, &TFrm_Clt_PicFilePDF::StartDownload);
    connect(ToolButton4, &QToolButton::clicked, this, &TFrm_Clt_PicFilePDF::reject);
    connect(Document, &QPdfDocument::statusChanged, this, [this](QPdfDocument::Status s) {
        if (s != QPdfDocument::Status::Ready)
            return;
        // A loaded document shows at 100 % with an empty history.
        dxPDFViewer1->setZoomMode(QPdfView::ZoomMode::Custom);
        dxPDFViewer1->setZoomFactor(1.0);
        dxPDFViewer1->pageNavigator()->clear();
    });
}

TFrm_Clt_PicFilePDF::~TFrm_Clt_PicFilePDF() { waitForDownload(); }

void TFrm_Clt_PicFilePDF::resizeEvent(QResizeEvent* e)
{
    TMyFormDialog::resizeEvent(e);
    LockedText->resize(dxPDFViewer1->size());
}

void TFrm_Clt_PicFilePDF::FormShow()
{
    MyDefaultFormSize(this);
    MyMinFormSize(this);
    if (FDM_Master1)
        FDM_Master1->locate(QStringLiteral("picfileid"), PicFileId);
    StartDownload();
}

void TFrm_Clt_PicFilePDF::StartDownload()
{
    if (m_busy)
        return;
    m_busy = true;
    StartTick = MyTickCount();
    Document->close();
    m_bytes.close();
    m_bytes.setData(QByteArray());
    dxPDFViewer1->pageNavigator()->clear();
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onShow = [](QWidget* w) {
        auto* v = static_cast<TFrm_Clt_PicFilePDF*>(w);
        v->LockedText->resize(v->dxPDFViewer1->size());
        v->LockedText->show();
        v->Progress.show(100);
    };
    o.onHide = [](QWidget* w) {
        auto* v = static_cast<TFrm_Clt_PicFilePDF*>(w);
        v->Progress.hide();
        v->LockedText->hide();
        v->m_busy = false;
        v->FillInfoText();
        Q_EMIT v->downloadEnded();
    };
    const QString uid = FileUid;
    MyRunWorker(this, o, [uid](TMyRoadT<TFrm_Clt_PicFilePDF>& road) {
        vrn::HttpClient client;
        QPointer<QWidget> window = road.window();
        client.setReceiveHandler([window](qint64 length, qint64 read) {
            MySyncCall([&] {
                if (auto* v = qobject_cast<TFrm_Clt_PicFilePDF*>(window.data()))
                    v->ShowReceiveProgress(length, read);
            });
            return true;
        });
        const QByteArray bytes = MyGetStoredFile(client, uid);
        if (!bytes.isEmpty())
            road.step([&](TFrm_Clt_PicFilePDF* w) { w->ShowDocument(bytes); });
    });
}

void TFrm_Clt_PicFilePDF::ShowDocument(const QByteArray& bytes)
{
    m_bytes.close();
    m_bytes.setData(bytes);
    m_bytes.open(QIODevice::ReadOnly);
    Document->load(&m_bytes);
}

void TFrm_Clt_PicFilePDF::ShowReceiveProgress(qint64 length, qint64 read)
{
    if (length > 0)
        Progress.PB_Progress->setMaximum(int(qMin<qint64>(length, INT_MAX)));
    Progress.showTransfer(read, StartTick, &Elapsed, &Speed);
}

void TFrm_Clt_PicFilePDF::FillInfoText()
{
    MyFillInfoText(RichEdit1, FDM_Master1, FDM_Master1 ? FDM_Master1->currentRow() : -1, QStringLiteral("文件名称："));
}

void TFrm_Clt_PicFilePDF::waitForDownload() { MyWaitForDownload(this); }

void TFrm_Clt_PicFilePDF::reject()
{
    waitForDownload();
    Document->close();
    QDialog::reject();
}
