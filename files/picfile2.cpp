#include "picfile2.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/data/memtable.h"
#include "platform/widgets/uiseams.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

class WheelZoomView : public QGraphicsView {
public:
    using QGraphicsView::QGraphicsView;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        const double f = e->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        scale(f, f);
        e->accept();
    }
};
} // namespace

TMyImageView::TMyImageView(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_scene = new QGraphicsScene(this);
    m_view = new WheelZoomView(m_scene, this);
    m_view->setDragMode(QGraphicsView::ScrollHandDrag);
    m_view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    m_view->setBackgroundBrush(palette().window());
    m_view->viewport()->setCursor(Qt::OpenHandCursor);
    l->addWidget(m_view);
}

void TMyImageView::setImage(const QImage& img)
{
    clear();
    m_image = img;
    if (img.isNull())
        return;
    m_item = m_scene->addPixmap(QPixmap::fromImage(img));
    m_item->setTransformationMode(Qt::SmoothTransformation);
    m_scene->setSceneRect(m_item->boundingRect());
    m_view->resetTransform();
    m_view->fitInView(m_item, Qt::KeepAspectRatio);
}

void TMyImageView::clear()
{
    m_scene->clear();
    m_item = nullptr;
    m_image = QImage();
}

void TMyImageView::rotate(int degrees)
{
    if (m_image.isNull())
        return;
    const QImage rotated = m_image.transformed(QTransform().rotate(degrees), Qt::FastTransformation);
    setImage(rotated);
}

double TMyImageView::zoom() const { return m_view->transform().m11(); }

TFrm_Clt_PicFile2::TFrm_Clt_PicFile2(QWidget* owner) : TMyFormDialog(owner, Sizing::AtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_Clt_PicFile2"));
    setWindowTitle(QStringLiteral("原始图片"));
    resize(788, 437);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto button = [&](const char* name, const QString& text) { return MyAddToolButton(bar, name, text); };
    SpBtFirst = button("SpBtFirst", QStringLiteral("首张(&F)"));
    SpBtPrior = button("SpBtPrior", QStringLiteral("上一张(&P)"));
    SpBtNext = button("SpBtNext", QStringLiteral("下一张(&N)"));
    SpBtLast = button("SpBtLast", QStringLiteral("尾张(&E)"));
    bar->addSeparator();
    ToolButton5 = button("ToolButton5", QStringLiteral("导出"));
    ToolButton1 = button("ToolButton1", QStringLiteral("操作日志"));
    bar->actions().last()->setVisible(false);
    bar->addSeparator();
    ToolButton4 = button("ToolButton4", QStringLiteral("    退出    "));
    layout->addWidget(bar);
    auto* middle = new QHBoxLayout;
    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setFixedWidth(265);
    ImageEnView1 = new TMyImageView(this);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    middle->addWidget(RichEdit1);
    middle->addWidget(ImageEnView1, 1);
    layout->addLayout(middle, 1);
    auto* bottom = new QHBoxLayout;
    Progress.build(this);
    Progress.PL_Progress->setFixedWidth(200);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel0->setFixedWidth(105);
    StatusPanel1->setFixedWidth(105);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1);
    bottom->addWidget(Progress.PL_Progress);
    bottom->addWidget(StatusBar1, 1);
    layout->addLayout(bottom);
    connect(SpBtFirst, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::SpBtFirstClick);
    connect(SpBtPrior, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::SpBtPriorClick);
    connect(SpBtNext, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::SpBtNextClick);
    connect(SpBtLast, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::SpBtLastClick);
    connect(ToolButton5, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::ToolButton5Click);
    connect(ToolButton4, &QToolButton::clicked, this, &TFrm_Clt_PicFile2::reject);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

TFrm_Clt_PicFile2::~TFrm_Clt_PicFile2()
{
    Cancel = true;
    waitForDownload();
}

void TFrm_Clt_PicFile2::applyFilter()
{
    FilteredRows.clear();
    if (!FDM_Master1)
        return;
    for (int i = 0; i < FDM_Master1->rowCount(); ++i)
        if (MyPicViewerKind(FDM_Master1->value(i, QStringLiteral("showflag")).toInt(),
                            FDM_Master1->text(i, QStringLiteral("filetype"))) == 1)
            FilteredRows << i;
}

int TFrm_Clt_PicFile2::currentTableRow() const
{
    return m_index >= 0 && m_index < FilteredRows.size() ? FilteredRows[m_index] : -1;
}

void TFrm_Clt_PicFile2::FormShow()
{
    MyDefaultFormSize(this);
    MyMinFormSize(this);
    applyFilter();
    m_index = FilteredRows.isEmpty() ? -1 : 0;
    for (int i = 0; i < FilteredRows.size(); ++i)
        if (FDM_Master1->value(FilteredRows[i], QStringLiteral("picfileid")).toLongLong() == PicFileId) {
            m_index = i;
            break;
        }
    setNavigation();
    StartDownload();
}

void TFrm_Clt_PicFile2::setNavigation()
{
    RowCount = int(FilteredRows.size());
    RowNo = m_index + 1;
    if (FDM_Master1 && currentTableRow() >= 0)
        FDM_Master1->setCurrentRow(currentTableRow());
    StatusPanel0->setText(QStringLiteral("总张数：") + QString::number(RowCount));
    StatusPanel1->setText(QStringLiteral("当前张：") + QString::number(RowNo));
    const bool many = RowCount > 1;
    SpBtFirst->setEnabled(many && RowNo > 1);
    SpBtPrior->setEnabled(many && RowNo > 1);
    SpBtNext->setEnabled(many && RowNo < RowCount);
    SpBtLast->setEnabled(many && RowNo < RowCount);
}

void TFrm_Clt_PicFile2::moveTo(int filteredIndex)
{
    if (FilteredRows.isEmpty() || m_busy)
        return;
    m_index = qBound(0, filteredIndex, int(FilteredRows.size()) - 1);
    setNavigation();
    StartDownload();
}

void TFrm_Clt_PicFile2::SpBtFirstClick() { moveTo(0); }
void TFrm_Clt_PicFile2::SpBtPriorClick() { moveTo(m_index - 1); }
void TFrm_Clt_PicFile2::SpBtNextClick() { moveTo(m_index + 1); }
void TFrm_Clt_PicFile2::SpBtLastClick() { moveTo(int(FilteredRows.size()) - 1); }

bool TFrm_Clt_PicFile2::navigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
        if (SpBtPrior->isEnabled())
            SpBtPriorClick();
        return true;
    case Qt::Key_Right:
        if (SpBtNext->isEnabled())
            SpBtNextClick();
        return true;
    case Qt::Key_Up:
        ImageEnView1->rotate(-90);
        return true;
    case Qt::Key_Down:
        ImageEnView1->rotate(90);
        return true;
    default:
        return false;
    }
}

void TFrm_Clt_PicFile2::keyPressEvent(QKeyEvent* e)
{
    if (!navigationKey(e->key()))
        QDialog::keyPressEvent(e);
}

// The window sees the arrow keys before the information panel or the view
// (which would move a text cursor or scroll with them).
bool TFrm_Clt_PicFile2::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && isEnabled() && navigationKey(static_cast<QKeyEvent*>(e)->key()))
        return true;
    return QDialog::eventFilter(o, e);
}

QImage TFrm_Clt_PicFile2::shownImage() const { return ImageEnView1->image(); }

void TFrm_Clt_PicFile2::StartDownload()
{
    if (m_busy)
        return;
    const int row = currentTableRow();
    if (FDM_Master1 && row >= 0) {
        ReferBillType = FDM_Master1->value(row, QStringLiteral("referbilltype")).toInt();
        FileUid = FDM_Master1->text(row, QStringLiteral("filename"));
    }
    StartTick = MyTickCount();
    m_busy = true;
    FileSize = 0;
    ReadTotal = 0;
    for (qint64& r : RangeRead)
        r = 0;
    RichEdit1->clear();
    TMyRangedOptions opt;
    opt.baseUrl = MySession.BaseUrl;
    opt.accountId = MySession.accountid;
    opt.opId = MySession.opid;
    opt.responseTimeoutMs = ResponseTimeoutMs;
    opt.rangeCount = RangeCount;
    opt.cancel = &Cancel;
    QPointer<TFrm_Clt_PicFile2> self(this);
    opt.onReceive = [self](vrn::HttpClient*, int index, qint64 length, qint64 read, bool* abort) {
        if (!self || self->Cancel) {
            *abort = true;
            return;
        }
        bool answer = false;
        MySyncCall([&] {
            if (self)
                self->ShowRangeProgress(index, length, read, &answer);
            else
                answer = true;
        });
        *abort = answer;
    };
    opt.onSize = [self](qint64 size) {
        MySyncCall([&] {
            if (!self)
                return;
            self->FileSize = size;
            self->Progress.show(size);
        });
    };
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onHide = [](QWidget* w) {
        auto* v = static_cast<TFrm_Clt_PicFile2*>(w);
        v->Progress.hide();
        v->m_busy = false;
        if (!v->Cancel)
            v->FillInfoText();
        Q_EMIT v->downloadEnded();
    };
    const QString uid = FileUid;
    MyRunWorker(this, o, [uid, opt](TMyRoadT<TFrm_Clt_PicFile2>& road) {
        const TMyRangedResult r = MyRangedDownloadRun(uid, opt);
        if (r.cancelled)
            return;
        road.step([](TFrm_Clt_PicFile2* w) { w->Progress.hide(); });
        // Whatever arrived replaces the previous picture: a failed download
        // never leaves the last record's picture beside this record's text.
        const QByteArray& bytes = r.bytes;
        QImage img;
        QByteArray format;
        if (!bytes.isEmpty()) {
            QBuffer b;
            b.setData(bytes);
            b.open(QIODevice::ReadOnly);
            QImageReader reader(&b);
            reader.setAllocationLimit(1024);
            reader.setAutoTransform(true);
            format = reader.format();
            img = reader.read();
        }
        road.step([&](TFrm_Clt_PicFile2* w) {
            w->ImageEnView1->setImage(img);
            w->m_format = img.isNull() ? QByteArray() : format;
        });
    });
}

void TFrm_Clt_PicFile2::ShowRangeProgress(int range, qint64, qint64 read, bool* answer)
{
    if (range >= 0 && range < 4)
        RangeRead[range] = read;
    ReadTotal = RangeRead[0] + RangeRead[1] + RangeRead[2] + RangeRead[3];
    Progress.showTransfer(ReadTotal, StartTick, &Elapsed, &Speed);
    *answer = Cancel;
}

void TFrm_Clt_PicFile2::FillInfoText()
{
    MyFillInfoText(RichEdit1, FDM_Master1, currentTableRow(), QStringLiteral("图片名称："));
}

void TFrm_Clt_PicFile2::ToolButton5Click()
{
    if (!MyPicRightOk(ReferBillType, TMyPicOp::Export, this))
        return;
    const QImage img = ImageEnView1->image();
    if (img.isNull()) {
        // Not decoded (an unknown format, a failed download): there is nothing to write.
        MyShowInfo(QStringLiteral("当前图片无法显示，不能导出！可在图文管理中用【导出图文】保存原文件。"), this);
        return;
    }
    QStringList filters;
    for (const QByteArray& f : QImageWriter::supportedImageFormats())
        filters << QStringLiteral("%1 (*.%2)").arg(QString::fromLatin1(f).toUpper(), QString::fromLatin1(f));
    vrn::SaveFileRequest req;
    req.filters = filters;
    const vrn::SaveFileChoice c = vrn::fileChooser().chooseSaveFile(this, req);
    if (!c.accepted || c.fileName.isEmpty())
        return;
    // The name's extension says the format; without a known one the picture's own, else JPEG.
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    QByteArray format = QFileInfo(c.fileName).suffix().toLower().toLatin1();
    if (!writable.contains(format))
        format = writable.contains(m_format) ? m_format : QByteArray("jpg");
    QImageWriter w(c.fileName, format);
    if (!w.write(img))
        MyShowInfo(QStringLiteral("保存失败！") + w.errorString(), this);
}

void TFrm_Clt_PicFile2::waitForDownload() { MyWaitForDownload(this); }

void TFrm_Clt_PicFile2::closeEvent(QCloseEvent* e)
{
    Cancel = true;
    waitForDownload();
    ImageEnView1->clear();
    QDialog::closeEvent(e);
}

void TFrm_Clt_PicFile2::reject()
{
    Cancel = true;
    waitForDownload();
    ImageEnView1->clear();
    QDialog::reject();
}
