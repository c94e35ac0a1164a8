#include "picfile5.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/textutil.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

TMyLiveView::TMyLiveView(QWidget* parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Window);
}

void TMyLiveView::setFrame(const QImage& frame)
{
    // The painter draws this format fastest, scaled or not.
    m_frame = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    m_text.clear();
    updateBars();
    viewport()->update();
}

void TMyLiveView::setZoom(double zoom)
{
    m_zoom = zoom > 0 ? zoom : 1.0;
    updateBars();
    viewport()->update();
}

void TMyLiveView::setText(const QString& text)
{
    m_text = text;
    m_frame = QImage();
    updateBars();
    viewport()->update();
}

void TMyLiveView::clear()
{
    m_frame = QImage();
    m_text.clear();
    updateBars();
    viewport()->update();
}

void TMyLiveView::updateBars()
{
    const QSize shown = m_frame.isNull() ? QSize() : (QSizeF(m_frame.size()) * m_zoom).toSize();
    const QSize port = viewport()->size();
    horizontalScrollBar()->setRange(0, qMax(0, shown.width() - port.width()));
    verticalScrollBar()->setRange(0, qMax(0, shown.height() - port.height()));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setPageStep(port.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void TMyLiveView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateBars();
}

void TMyLiveView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    if (!m_text.isEmpty()) {
        p.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, m_text);
        return;
    }
    if (m_frame.isNull())
        return;
    p.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    p.scale(m_zoom, m_zoom);
    p.drawImage(QPointF(0, 0), m_frame);
}

namespace {
constexpr int kMyChosenFrameWidth = 3;

// The strip marks its chosen frame with a red frame 3 pixels wide.
class TMyChosenFrameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        const bool chosen = o.state & QStyle::State_Selected;
        o.state &= ~QStyle::State_Selected;  // the red frame marks it, not a filled highlight
        QStyledItemDelegate::paint(p, o, index);
        if (!chosen)
            return;
        p->save();
        p->setPen(QPen(Qt::red, kMyChosenFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p->setBrush(Qt::NoBrush);
        const qreal in = kMyChosenFrameWidth / 2.0;
        p->drawRect(QRectF(option.rect).adjusted(in, in, -in, -in));
        p->restore();
    }
};

// Two toggle buttons of one group: at most one is down, and both may be up.
void MyGroupToggles(QPushButton* a, QPushButton* b)
{
    QObject::connect(a, &QPushButton::toggled, b, [b](bool down) {
        if (down)
            b->setChecked(false);
    });
    QObject::connect(b, &QPushButton::toggled, a, [a](bool down) {
        if (down)
            a->setChecked(false);
    });
}
} // namespace

TFrm_Clt_PicFile5::TFrm_Clt_PicFile5(QWidget* owner) : TMyFormDialog(owner), m_backend(MyMakeCameraBackend())
{
    setObjectName(QStringLiteral("TFrm_Clt_PicFile5"));
    setWindowTitle(QStringLiteral("图像采集"));
    resize(908, 576);
    setMinimumSize(620, 400);
    for (int i = 0; i < 100; ++i)
        SnapshotPaths << QString();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("Zoom (100%)"), this);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(1, 3000);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    SpeedButton2 = new QPushButton(QStringLiteral("3、保存"), this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpBtClose = new QPushButton(QStringLiteral("退出"), this);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    top->addWidget(Label2);
    top->addWidget(TrackBar1, 1);
    top->addWidget(SpeedButton2);
    top->addWidget(SpBtClose);
    layout->addLayout(top);
    auto* split = new QSplitter(this);
    ImageEnMView1 = new QListWidget(split);
    ImageEnMView1->setObjectName(QStringLiteral("ImageEnMView1"));
    ImageEnMView1->setViewMode(QListView::IconMode);
    ImageEnMView1->setIconSize(QSize(256, 256));
    ImageEnMView1->setMovement(QListView::Static);
    ImageEnMView1->setFlow(QListView::TopToBottom);
    ImageEnMView1->setWrapping(false);
    ImageEnMView1->setFixedWidth(300);
    ImageEnMView1->setToolTip(QStringLiteral("双击删除"));
    ImageEnMView1->setItemDelegate(new TMyChosenFrameDelegate(ImageEnMView1));
    ImageEnView1 = new TMyLiveView(split);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    auto* right = new QWidget(split);
    auto* rl = new QVBoxLayout(right);
    auto* group = new QGroupBox(QStringLiteral("摄像头设置"), right);
    auto* form = new QFormLayout(group);
    ComboBox1 = new QComboBox(group);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Edit4 = new QLineEdit(QStringLiteral("0"), group);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    ComboBox3 = new QComboBox(group);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox2 = new QComboBox(group);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    Edit3 = new QSpinBox(group);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setRange(0, 1000);
    auto* cam = new QHBoxLayout;
    cam->addWidget(ComboBox1, 1);
    cam->addWidget(Edit4);
    Edit4->setFixedWidth(40);
    form->addRow(QStringLiteral("摄像头"), cam);
    form->addRow(QStringLiteral("格式"), ComboBox3);
    form->addRow(QStringLiteral("视频源"), ComboBox2);
    form->addRow(QStringLiteral("声道"), Edit3);
    rl->addWidget(group);
    SpeedButton1 = new QPushButton(QStringLiteral("1、开启摄像头"), right);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setCheckable(true);
    SpeedButton3 = new QPushButton(QStringLiteral("2、截图"), right);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setCheckable(true);
    MyGroupToggles(SpeedButton1, SpeedButton3);
    rl->addWidget(SpeedButton1);
    rl->addWidget(SpeedButton3);
    rl->addStretch();
    split->addWidget(ImageEnMView1);
    split->addWidget(ImageEnView1);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    for (QPushButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpBtClose})
        b->setAutoDefault(false);

    connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, &TFrm_Clt_PicFile5::ComboBox1Change);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_Clt_PicFile5::SpeedButton1Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &TFrm_Clt_PicFile5::SpeedButton3Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TFrm_Clt_PicFile5::SpeedButton2Click);
    connect(SpBtClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ImageEnMView1, &QListWidget::itemDoubleClicked, this, [this] { ImageEnMView1DblClick(); });
    connect(TrackBar1, &QSlider::valueChanged, this, &TFrm_Clt_PicFile5::TrackBar1Change);
    if (m_backend)
        connect(m_backend.get(), &IMyCameraBackend::frameChanged, this, &TFrm_Clt_PicFile5::showLive);
}

TFrm_Clt_PicFile5::~TFrm_Clt_PicFile5()
{
    if (m_backend)
        m_backend->stop();
}

void TFrm_Clt_PicFile5::FormShow()
{
    ComboBox1->clear();
    if (m_backend)
        ComboBox1->addItems(m_backend->listInputs());
    if (ComboBox1->count() > 0) {
        ComboBox1->setCurrentIndex(0);
        ComboBox1Change();
    } else {
        // No camera here: say so where the picture would be, in its middle.
        ImageEnView1->setText(QStringLiteral("未找到摄像头：请连接摄像头后重新打开此窗口。"));
        for (QWidget* w : {static_cast<QWidget*>(SpeedButton1), static_cast<QWidget*>(SpeedButton3)})
            w->setEnabled(false);
    }
    MyDefaultFormSize(this);
}

void TFrm_Clt_PicFile5::ComboBox1Change()
{
    ComboBox2->clear();
    ComboBox3->clear();
    if (!m_backend || ComboBox1->currentIndex() < 0)
        return;
    for (const QSize& s : m_backend->formats(ComboBox1->currentIndex()))
        if (s.isValid())
            ComboBox3->addItem(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()), s);
    if (ComboBox3->count() > 0 && ComboBox3->currentIndex() < 0)
        ComboBox3->setCurrentIndex(0);
    ComboBox2->addItems(m_backend->sources());
    if (ComboBox2->count() > 0)
        ComboBox2->setCurrentIndex(0);
}

void TFrm_Clt_PicFile5::SpeedButton1Click()
{
    if (!m_backend)
        return;
    if (!SpeedButton1->isChecked()) {
        m_backend->stop();
        ImageEnView1->clear();
        return;
    }
    // Down again after 2、截图 raised it: the camera runs on as it was.
    if (m_backend->running())
        return;
    // A camera that lists no format opens at its default size.
    const QSize size = ComboBox3->currentIndex() >= 0 ? ComboBox3->currentData().toSize() : QSize();
    if (!m_backend->start(ComboBox1->currentIndex(), size))
        SpeedButton1->setChecked(false);
}

void TFrm_Clt_PicFile5::showLive(const QImage& frame)
{
    if (!frame.isNull())
        ImageEnView1->setFrame(frame);
}

void TFrm_Clt_PicFile5::SpeedButton3Click()
{
    if (!m_backend || !m_backend->running())
        return;
    if (Frames.size() >= 100) {
        MyShowInfo(QStringLiteral("不能超过100张图像！"), this);
        return;
    }
    const QImage frame = m_backend->grabFrame().convertToFormat(QImage::Format_RGB888);
    if (frame.isNull())
        return;
    showLive(frame);
    Frames << frame;
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(frame.scaled(256, 256, Qt::KeepAspectRatio))),
                                     QStringLiteral("%1 x %2 x %3").arg(frame.width()).arg(frame.height()).arg(frame.depth()),
                                     ImageEnMView1);
    ImageEnMView1->setCurrentItem(item);
}

void TFrm_Clt_PicFile5::ImageEnMView1DblClick()
{
    const int row = ImageEnMView1->currentRow();
    if (row < 0)
        return;
    delete ImageEnMView1->takeItem(row);
    Frames.removeAt(row);
}

void TFrm_Clt_PicFile5::TrackBar1Change()
{
    ImageEnView1->setZoom(TrackBar1->value() / 100.0);
    Label2->setText(QStringLiteral("Zoom (%1%)").arg(ImageEnView1->zoom() * 100, 0, 'g', 6));
}

void TFrm_Clt_PicFile5::SpeedButton2Click()
{
    if (Frames.isEmpty()) {
        MyShowInfo(QStringLiteral("当前无图像！"), this);
        return;
    }
    const QString folder = MySession.AppDir + QStringLiteral("/MyCamera/");
    QDir().mkpath(folder);
    for (int i = 0; i < Frames.size(); ++i) {
        const QString path = folder + MyNewGuid() + QStringLiteral(".jpg");
        QImageWriter w(path, "jpg");
        if (!w.write(Frames[i])) {
            MyShowInfo(QStringLiteral("保存失败！") + w.errorString(), this);
            return;
        }
        SnapshotPaths[i] = path;
    }
    Confirmed = 1;
    accept();
}

void TFrm_Clt_PicFile5::closeEvent(QCloseEvent* e)
{
    if (m_backend)
        m_backend->stop();
    QDialog::closeEvent(e);
}

void TFrm_Clt_PicFile5::done(int r)
{
    // The camera is released when the window closes, not when it is freed.
    if (m_backend)
        m_backend->stop();
    QDialog::done(r);
}
