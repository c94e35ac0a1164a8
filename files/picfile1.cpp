#include "picfile1.h"

#include "core/dialogs.h"
#include "core/registry.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "platform/widgets/uiseams.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRecordRole = Qt::UserRole + 1;
constexpr int kRemarkRole = Qt::UserRole + 2;

// Thumbnail, info text below it and the remark in red; a check box on every
// thumbnail, ticked when it is selected; the current one framed in red.
class ThumbDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(TMyThumbView::kThumb + 12, TMyThumbView::kThumb + 52);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        const QRect cell = option.rect.adjusted(2, 2, -2, -2);
        p->fillRect(cell, option.palette.base());
        const QRect pic(cell.left() + 4, cell.top() + 4, TMyThumbView::kThumb, TMyThumbView::kThumb);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // Smaller pictures are stretched to fill the square, keeping their shape.
        const QPixmap pm = icon.pixmap(icon.actualSize(QSize(4096, 4096)));
        if (!pm.isNull()) {
            const QSize s = pm.size().scaled(pic.size(), Qt::KeepAspectRatio);
            p->drawPixmap(QRect(pic.center() - QPoint(s.width() / 2, s.height() / 2), s), pm);
        }
        QFont f = option.font;
        p->setFont(f);
        p->setPen(option.palette.color(QPalette::Text));
        const QRect info(cell.left(), pic.bottom() + 4, cell.width(), 20);
        p->drawText(info, Qt::AlignHCenter | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, info.width()));
        p->setPen(Qt::red);
        const QRect bottom(cell.left(), info.bottom() + 2, cell.width(), 20);
        p->drawText(bottom, Qt::AlignHCenter | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(index.data(kRemarkRole).toString(), Qt::ElideRight, bottom.width()));
        const bool selected = option.state & QStyle::State_Selected;
        QStyleOptionButton box;
        box.rect = TMyThumbView::boxRect(option.rect);
        box.state = QStyle::State_Enabled | (selected ? QStyle::State_On : QStyle::State_Off);
        const QWidget* w = option.widget;
        (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, w);
        // The box shows the tick; the frame marks the thumbnail the commands of one file act on,
        // whether or not the view has the keyboard.
        const auto* view = qobject_cast<const QAbstractItemView*>(w);
        if (view ? view->currentIndex() == index : bool(option.state & QStyle::State_HasFocus)) {
            p->setPen(QPen(Qt::red, 3));
            p->drawRect(cell.adjusted(1, 1, -2, -2));
        }
        p->restore();
    }
};

QIcon placeholderIcon()
{
    QPixmap pm(TMyThumbView::kThumb, TMyThumbView::kThumb);
    pm.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter p(&pm);
    p.setPen(QColor(0x99, 0x99, 0x99));
    QFont f = p.font();
    f.setPixelSize(28);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("无缩略图"));
    return QIcon(pm);
}

QImage decodeImage(const QByteArray& bytes)
{
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b);
    r.setAutoTransform(true);
    return r.read();
}

PicThumbRecord recordOf(const vrn::MemTable& t, int row)
{
    PicThumbRecord r;
    r.picfileid = t.value(row, QStringLiteral("picfileid")).toLongLong();
    r.referbilltype = t.value(row, QStringLiteral("referbilltype")).toInt();
    r.refermasterid = t.value(row, QStringLiteral("refermasterid")).toLongLong();
    r.referdetailid = t.value(row, QStringLiteral("referdetailid")).toLongLong();
    r.filename = t.text(row, QStringLiteral("filename"));
    r.username = t.text(row, QStringLiteral("username"));
    r.showflag = t.value(row, QStringLiteral("showflag")).toInt();
    r.defaultflag = t.value(row, QStringLiteral("defaultflag")).toBool();
    r.filetype = t.text(row, QStringLiteral("filetype"));
    r.remark = t.text(row, QStringLiteral("remark"));
    return r;
}

} // namespace

TMyThumbView::TMyThumbView(QWidget* parent) : vrn::PickingView<QListWidget>(parent)
{
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSpacing(4);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    horizontalMoves_ = true;
    setRowPicker(new vrn::RowPicker(selectionModel(), this));
    rowPicker()->mirrorChecks();  // a check set by code is a selection too
    setItemDelegate(new ThumbDelegate(this));
    setToolTip(QStringLiteral("单击右键更多操作......"));
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QRect TMyThumbView::boxRect(const QRect& cell) { return QRect(cell.left() + 6, cell.top() + 6, 18, 18); }

bool TMyThumbView::onRowBox(const QModelIndex& i, const QPoint& p) const
{
    return i.isValid() && boxRect(visualRect(i)).adjusted(-3, -3, 3, 3).contains(p);
}

TFrm_Clt_PicFile1::TFrm_Clt_PicFile1(QWidget* owner) : TMyFormDialog(owner, Sizing::AtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_Clt_PicFile1"));
    setWindowTitle(QStringLiteral("图文管理"));
    resize(900, 387);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto button = [&](const char* name, const QString& text) { return MyAddToolButton(bar, name, text); };
    ToolButton1 = button("ToolButton1", QStringLiteral("新增"));
    ToolButton7 = button("ToolButton7", QStringLiteral("修改"));
    ToolButton3 = button("ToolButton3", QStringLiteral("删除"));
    bar->addSeparator();
    ToolButton4 = button("ToolButton4", QStringLiteral("    退出    "));
    layout->addWidget(bar);
    ImageEnMView1 = new TMyThumbView(this);
    ImageEnMView1->setObjectName(QStringLiteral("ImageEnMView1"));
    layout->addWidget(ImageEnMView1, 1);
    auto* bottom = new QHBoxLayout;
    PL_Progress = new QWidget(this);
    PL_Progress->setObjectName(QStringLiteral("PL_Progress"));
    auto* pl = new QHBoxLayout(PL_Progress);
    pl->setContentsMargins(4, 0, 4, 0);
    PB_Progress = new QProgressBar(PL_Progress);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    pl->addWidget(PB_Progress);
    PL_Progress->hide();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(QStringLiteral("总数：0"), StatusBar1);
    StatusPanel1 = new QLabel(QStringLiteral("当前：0"), StatusBar1);
    StatusPanel0->setFixedWidth(105);
    StatusPanel1->setFixedWidth(105);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1);
    bottom->addWidget(PL_Progress);
    bottom->addWidget(StatusBar1, 1);
    layout->addLayout(bottom);

    AutoResfreshPop1 = new QMenu(this);
    N6 = AutoResfreshPop1->addAction(QStringLiteral("刷新"));
    N6->setShortcut(QKeySequence(Qt::Key_F5));
    N6->setShortcutContext(Qt::WindowShortcut);
    addAction(N6);
    N3 = AutoResfreshPop1->addAction(QStringLiteral("全选"));
    N4 = AutoResfreshPop1->addAction(QStringLiteral("全清"));
    N10 = AutoResfreshPop1->addAction(QStringLiteral("导出图文"));
    connect(ImageEnMView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { AutoResfreshPop1->popup(ImageEnMView1->viewport()->mapToGlobal(p)); });
    connect(N6, &QAction::triggered, this, &TFrm_Clt_PicFile1::N6Click);
    connect(N3, &QAction::triggered, this, &TFrm_Clt_PicFile1::N3Click);
    connect(N4, &QAction::triggered, this, &TFrm_Clt_PicFile1::N4Click);
    connect(N10, &QAction::triggered, this, &TFrm_Clt_PicFile1::N10Click);
    connect(ToolButton1, &QToolButton::clicked, this, &TFrm_Clt_PicFile1::ToolButton1Click);
    connect(ToolButton7, &QToolButton::clicked, this, &TFrm_Clt_PicFile1::ToolButton7Click);
    connect(ToolButton3, &QToolButton::clicked, this, &TFrm_Clt_PicFile1::ToolButton3Click);
    connect(ToolButton4, &QToolButton::clicked, this, &QDialog::reject);
    connect(ImageEnMView1, &QListWidget::itemDoubleClicked, this, [this] { ImageEnMView1DblClick(); });
    connect(ImageEnMView1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            StatusPanel1->setText(QStringLiteral("当前：") + QString::number(row + 1));
    });
}

void TFrm_Clt_PicFile1::FormShow()
{
    MyDefaultFormSize(this);
    MyMinFormSize(this);
    OwnerCondition = MyPicOwnerCondition(ReferBillType, ReferMasterId, ReferDetailId);
    startLoad();
}

void TFrm_Clt_PicFile1::N6Click()
{
    if (isEnabled())
        startLoad();
}

void TFrm_Clt_PicFile1::setStatusPanels()
{
    StatusPanel0->setText(QStringLiteral("总数：") + QString::number(FDM_Master1.rowCount()));
    if (ImageEnMView1->count() == 0) {
        StatusPanel1->setText(QStringLiteral("当前：0"));
    } else {
        StatusPanel1->setText(QStringLiteral("当前：") + QString::number(qMax(0, ImageEnMView1->currentRow()) + 1));
        ImageEnMView1->setFocus();
    }
}

void TFrm_Clt_PicFile1::startLoad()
{
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onHide = [](QWidget* w) {
        auto* f = static_cast<TFrm_Clt_PicFile1*>(w);
        f->setStatusPanels();
        Q_EMIT f->loaded();
    };
    const QString condition = OwnerCondition;
    const QString appDir = MySession.AppDir;
    MyRunWorker(this, o, [condition, appDir](TMyRoadT<TFrm_Clt_PicFile1>& road) {
        vrn::MemTable list;
        vrn::HttpClient master, file;
        MyGetPackData(list, master, 0, QStringLiteral("v_aa_picfilelist a"), QStringLiteral("*"),
                      QStringLiteral("defaultflag desc,picfileid asc"), 1, condition);
        const int rows = list.rowCount();
        QVector<PicThumbRecord> records;
        for (int i = 0; i < rows; ++i)
            records << recordOf(list, i);
        road.step([&](TFrm_Clt_PicFile1* w) {
            w->FDM_Master1 = std::move(list);
            w->ImageEnMView1->setUpdatesEnabled(false);
            w->ImageEnMView1->clear();
            w->PB_Progress->setRange(0, rows);
            w->PB_Progress->setValue(0);
            w->PL_Progress->show();
        });
        for (const PicThumbRecord& r : records) {
            // A picture's thumbnail from the server, a document's type icon; a
            // missing one gets a placeholder so the record stays reachable.
            QImage img;
            QString iconFile;
            if (r.showflag == 1)
                img = decodeImage(MyGetStoredFile(file, QStringLiteral("l_") + r.filename));
            else
                iconFile = MyFileTypeIcon(appDir, r.filetype);
            if (!iconFile.isEmpty())
                img.load(iconFile);
            if (!img.isNull() && (img.width() > 2 * TMyThumbView::kThumb || img.height() > 2 * TMyThumbView::kThumb))
                img = img.scaled(TMyThumbView::kThumb, TMyThumbView::kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (!road.step([&](TFrm_Clt_PicFile1* w) {
                    auto* item = new QListWidgetItem(w->ImageEnMView1);
                    QString info = r.username.isEmpty() ? QStringLiteral(" ") : r.username;
                    if (r.defaultflag)
                        info = QStringLiteral("【√】") + info;
                    item->setText(info);
                    item->setData(kRemarkRole, r.remark.isEmpty() ? QStringLiteral(" ") : r.remark);
                    item->setIcon(img.isNull() ? placeholderIcon() : QIcon(QPixmap::fromImage(img)));
                    item->setData(kRecordRole, QVariant::fromValue(r));
                    // The box shows the selection; the picker ticks it, not the item's own check.
                    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
                    w->PB_Progress->setValue(w->PB_Progress->value() + 1);
                }))
                return;
        }
        road.step([&](TFrm_Clt_PicFile1* w) {
            // The first thumbnail has the focus; none is ticked until the operator ticks.
            if (w->ImageEnMView1->count() > 0)
                w->ImageEnMView1->picker()->focusOnly(0);
            w->ImageEnMView1->setUpdatesEnabled(true);
            w->PL_Progress->hide();
        });
    });
}

QList<PicThumbRecord> TFrm_Clt_PicFile1::thumbRecords() const
{
    QList<PicThumbRecord> out;
    for (int i = 0; i < ImageEnMView1->count(); ++i)
        out << ImageEnMView1->item(i)->data(kRecordRole).value<PicThumbRecord>();
    return out;
}

QList<PicThumbRecord> TFrm_Clt_PicFile1::checkedRecords() const
{
    QList<PicThumbRecord> out;
    for (int i : ImageEnMView1->picker()->selectedRows())
        out << ImageEnMView1->item(i)->data(kRecordRole).value<PicThumbRecord>();
    return out;
}

QString TFrm_Clt_PicFile1::checkedCondition() const
{
    QString c;
    for (const PicThumbRecord& r : checkedRecords())
        c += (c.isEmpty() ? QStringLiteral(" picfileid=") : QStringLiteral(" or picfileid=")) + QString::number(r.picfileid);
    return c;
}

void TFrm_Clt_PicFile1::N3Click() { ImageEnMView1->picker()->setAll(true); }

void TFrm_Clt_PicFile1::N4Click() { ImageEnMView1->picker()->setAll(false); }

QListWidgetItem* TFrm_Clt_PicFile1::chosenItem()
{
    if (ImageEnMView1->count() == 0)
        return nullptr;
    const int r = ImageEnMView1->picker()->commandRow();
    if (r < 0)
        MyShowInfo(QStringLiteral("请选勾选！"), this);
    return r < 0 ? nullptr : ImageEnMView1->item(r);
}

void TFrm_Clt_PicFile1::openEditor(int editFlag, const QString& condition)
{
    QWidget* w = WindowRegistry::instance().create(QStringLiteral("TFrm_Clt_PicFile3"), this,
                                                   {{QStringLiteral("ReferBillType"), ReferBillType},
                                                    {QStringLiteral("ReferMasterId"), ReferMasterId},
                                                    {QStringLiteral("ReferDetailId"), ReferDetailId},
                                                    {QStringLiteral("EditFlag"), editFlag},
                                                    {QStringLiteral("LoadCondition"), condition}});
    auto* dlg = qobject_cast<QDialog*>(w);
    if (!dlg)
        return;
    dlg->exec();
    const bool saved = dlg->property("Saved").toInt() == 1;
    delete dlg;
    if (saved)
        startLoad();
}

void TFrm_Clt_PicFile1::ToolButton1Click()
{
    if (!MyPicRightOk(ReferBillType, TMyPicOp::Add, this))
        return;
    openEditor(0, QStringLiteral("picfileid<0"));
}

void TFrm_Clt_PicFile1::ToolButton7Click()
{
    if (!MyPicRightOk(ReferBillType, TMyPicOp::Edit, this))
        return;
    if (checkedRecords().isEmpty()) {
        MyShowInfo(QStringLiteral("请选勾选！"), this);
        return;
    }
    openEditor(1, checkedCondition());
}

void TFrm_Clt_PicFile1::ToolButton3Click()
{
    if (!MyPicRightOk(ReferBillType, TMyPicOp::Delete, this))
        return;
    const QList<PicThumbRecord> checked = checkedRecords();
    if (checked.isEmpty()) {
        MyShowInfo(QStringLiteral("请选勾选！"), this);
        return;
    }
    if (!MyAskQuestion(QStringLiteral("是否确定删除数据？"), this, TMyQuestion::Destructive))
        return;
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在删除数据，请稍候......");
    o.onHide = [](QWidget* w) { static_cast<TFrm_Clt_PicFile1*>(w)->setStatusPanels(); };
    MyRunWorker(this, o, [checked](TMyRoadT<TFrm_Clt_PicFile1>& road) {
        // Each record is deleted on its own; only those the server deleted leave
        // the view, and every refusal is reported.
        vrn::HttpClient client;
        QSet<qint64> deleted;
        QStringList failures;
        for (const PicThumbRecord& r : checked) {
            const ServerReply reply =
                MyPostRequest(client, QStringLiteral("AA_PostFile"), MyPostFileDelete(r.filename, r.picfileid));
            const QString msg = MyWriteResult(reply, QStringLiteral("AA_PostFile"), MyDeleteFailedText);
            if (msg.isEmpty())
                deleted.insert(r.picfileid);
            else
                failures << (r.username.isEmpty() ? msg : r.username + QStringLiteral("：") + msg);
        }
        road.lastStep([&](TFrm_Clt_PicFile1* w) {
            TMyThumbView* wall = w->ImageEnMView1;
            const auto gone = [&](int i) {
                return deleted.contains(wall->item(i)->data(kRecordRole).value<PicThumbRecord>().picfileid);
            };
            // The thumbnail that stays current: the current one, or the first one left after
            // it, or the last one left before it (the view keeps none when its current goes).
            QListWidgetItem* next = nullptr;
            const int current = qMax(0, wall->currentRow());
            for (int i = current; i < wall->count() && !next; ++i)
                if (!gone(i))
                    next = wall->item(i);
            for (int i = qMin(current, wall->count()) - 1; i >= 0 && !next; --i)
                if (!gone(i))
                    next = wall->item(i);
            for (int i = wall->count() - 1; i >= 0; --i)
                if (gone(i))
                    delete wall->takeItem(i);
            if (next)
                wall->setCurrentItem(next, QItemSelectionModel::NoUpdate);
            // The list leaves them too: "总数" counts what is left, and the viewers never page to a deleted record.
            for (int i = w->FDM_Master1.rowCount() - 1; i >= 0; --i)
                if (deleted.contains(w->FDM_Master1.value(i, QStringLiteral("picfileid")).toLongLong()))
                    w->FDM_Master1.deleteRow(i);
            if (!failures.isEmpty())
                MyShowInfo(failures.join(QStringLiteral("\r\n")), w);
            Q_EMIT w->loaded();
        });
    });
}

void TFrm_Clt_PicFile1::ImageEnMView1DblClick()
{
    QListWidgetItem* item = chosenItem();
    if (!item)
        return;
    const auto r = item->data(kRecordRole).value<PicThumbRecord>();
    const int kind = MyPicViewerKind(r.showflag, r.filetype);
    if (kind != 0) {
        openViewer(r, kind);
        return;
    }
    if (!MyPicRightOk(ReferBillType, TMyPicOp::Export, this))
        return;
    DownloadFileName = r.filename;
    DownloadUserName = r.username;
    if (MyAskQuestion(QStringLiteral("该文档需下载后浏览，是否继续？"), this))
        startDownload();
}

void TFrm_Clt_PicFile1::openViewer(const PicThumbRecord& r, int kind)
{
    QWidget* w = WindowRegistry::instance().create(
        kind == 1 ? QStringLiteral("TFrm_Clt_PicFile2") : QStringLiteral("TFrm_Clt_PicFilePDF"), this,
        {{QStringLiteral("ReferBillType"), ReferBillType},
         {QStringLiteral("FileUid"), r.filename},
         {QStringLiteral("PicFileId"), r.picfileid},
         {QStringLiteral("FDM_Master1"), MyPointerArg(&FDM_Master1)}});
    if (auto* dlg = qobject_cast<QDialog*>(w)) {
        dlg->exec();
        delete dlg;
    }
}

void TFrm_Clt_PicFile1::N10Click()
{
    QListWidgetItem* item = chosenItem();
    if (!item)
        return;
    if (!MyPicRightOk(ReferBillType, TMyPicOp::Export, this))
        return;
    const auto r = item->data(kRecordRole).value<PicThumbRecord>();
    DownloadFileName = r.filename;
    DownloadUserName = r.username;
    if (MyAskQuestion(QStringLiteral("是否确定下载图文？"), this))
        startDownload();
}

void TFrm_Clt_PicFile1::startDownload()
{
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onHide = [](QWidget* w) { static_cast<TFrm_Clt_PicFile1*>(w)->setStatusPanels(); };
    const QString name = DownloadFileName;
    // The proposed name is a plain file name: no folder of the server's choosing.
    const QString proposed = MyPlainFileName(DownloadUserName);
    MyRunWorker(this, o, [name, proposed](TMyRoadT<TFrm_Clt_PicFile1>& road) {
        vrn::HttpClient client;
        const QByteArray content = MyGetStoredFile(client, name);
        if (content.isEmpty())
            return;
        // The save dialog and its message show over the live window.
        road.lastStep([&](TFrm_Clt_PicFile1* w) {
            vrn::SaveFileRequest req;
            req.fileName = proposed;
            const vrn::SaveFileChoice c = vrn::fileChooser().chooseSaveFile(w, req);
            if (!c.accepted || c.fileName.isEmpty())
                return;
            QFile f(c.fileName);
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
                MyShowInfo(QStringLiteral("保存失败！") + f.errorString(), w);
        });
    });
}
