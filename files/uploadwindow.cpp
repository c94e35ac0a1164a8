#include "uploadwindow.h"

#include "core/dialogs.h"
#include "files/picui.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/uiseams.h"
#include "platform/widgets/images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TMyUploadModel::TMyUploadModel(TMyUploadList* list, QObject* parent) : vrn::MemTableModel(&list->table, parent), m_list(list)
{
}

QVariant TMyUploadModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ToolTipRole && index.isValid() && table() &&
        table()->column(index.column()).name.compare(QLatin1String("upstatus"), Qt::CaseInsensitive) == 0)
        return m_list->reason(index.row());
    return vrn::MemTableModel::data(index, role);
}

Qt::ItemFlags TMyUploadModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = vrn::MemTableModel::flags(index);
    if (index.isValid() && (f & Qt::ItemIsUserCheckable))
        f |= Qt::ItemIsEditable;
    return f;
}

TMyUploadWindow::TMyUploadWindow(QWidget* owner) : TMyFormDialog(owner, Sizing::AtLeastMinimum), FDM_Master1(List.table)
{
    Layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setWordWrap(true);
    AID_Tree = new TMyActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedSize(148, 23);
    ProgressBar1->hide();
    top->addWidget(Label1, 1);
    top->addWidget(AID_Tree);
    top->addWidget(ProgressBar1);
    Layout->addLayout(top);
    ButtonRow = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setFlat(true);
        return b;
    };
    SpBtAdd = button("SpBtAdd", QStringLiteral("选择图文"));
    SpeedButton2 = button("SpeedButton2", QStringLiteral("删除"));
    SpeedButton4 = button("SpeedButton4", QStringLiteral("清空"));
    ButtonRow->addWidget(SpBtAdd);
    ButtonRow->addWidget(SpeedButton2);
    ButtonRow->addWidget(SpeedButton4);
    Layout->addLayout(ButtonRow);
    Model = new TMyUploadModel(&List, this);
    cxGDBTV_M = MyMakeFileGrid(this);
    Layout->addWidget(cxGDBTV_M, 1);
    Layout->addLayout(MyActionButtonRow(this, QStringLiteral("保存(&O)"), &BitBtn4, &BitBtn1));
    connect(SpBtAdd, &QPushButton::clicked, this, &TMyUploadWindow::SpBtAddClick);
    connect(SpeedButton2, &QPushButton::clicked, this, &TMyUploadWindow::SpeedButton2Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TMyUploadWindow::SpeedButton4Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TMyUploadWindow::BitBtn4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TMyUploadWindow::FormShow()
{
    MyDefaultFormSize(this);
    MyMinFormSize(this);
}

void TMyUploadWindow::refreshModel()
{
    Model->reset();
    using vrn::ColumnKind;
    MySetFileColumns(cxGDBTV_M, Model, 50,
                     {{"defaultflag", "默认", 60, ColumnKind::CheckBox, true},
                      {"username", "名称", 220, ColumnKind::Text, true},
                      {"remark", "备注", 220, ColumnKind::Text, true},
                      {"filetype", "类型", 70, ColumnKind::Text, false},
                      {"filesize", "大小", 70, ColumnKind::Text, false},
                      {"filepath", "路径", 220, ColumnKind::Text, false},
                      {"bm", "保密", 60, ColumnKind::CheckBox, true}});
}

void TMyUploadWindow::startLoad(const QString& table, const QString& sort)
{
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onHide = [](QWidget* w) {
        auto* f = static_cast<TMyUploadWindow*>(w);
        if (f->FDM_Master1.rowCount() > 0)
            vrn::MyFocusFirstRow(f->cxGDBTV_M);
        Q_EMIT f->loaded();
    };
    const QString condition = LoadCondition;
    MyRunWorker(this, o, [condition, table, sort](TMyRoadT<TMyUploadWindow>& road) {
        vrn::MemTable rows;
        vrn::HttpClient client;
        MyGetPackData(rows, client, 0, table, QStringLiteral("*"), sort, 1, condition);
        road.step([&](TMyUploadWindow* w) {
            w->FDM_Master1 = std::move(rows);
            w->refreshModel();
        });
    });
}

void TMyUploadWindow::addFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    MySetBusy(AID_Tree, true);
    ProgressBar1->setRange(0, int(paths.size()));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    for (const QString& p : paths) {
        List.addFile(p);
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    }
    Model->reset();
    ProgressBar1->hide();
    ProgressBar1->setValue(0);
    MySetBusy(AID_Tree, false);
}

void TMyUploadWindow::SpBtAddClick()
{
    addFiles(vrn::fileChooser().chooseOpenFiles(this, QStringLiteral("选择图文"), QString(), true));
}

void TMyUploadWindow::SpeedButton2Click()
{
    const int row = cxGDBTV_M->sourceRow(cxGDBTV_M->currentRow());
    if (FDM_Master1.rowCount() == 0 || row < 0 || !List.canRemove(row))
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定删除数据？"), this, TMyQuestion::Destructive))
        return;
    List.removeRow(row);
    Model->reset();
}

void TMyUploadWindow::SpeedButton4Click()
{
    if (FDM_Master1.rowCount() == 0)
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定清空数据？"), this, TMyQuestion::Destructive))
        return;
    List.clearUnsaved();
    Model->reset();
}

void TMyUploadWindow::BitBtn4Click()
{
    if (FDM_Master1.rowCount() == 0) {
        MyShowInfo(QStringLiteral("请选择图文！"), this);
        return;
    }
    if (!beforeSave())
        return;
    const QVector<TMyPicRow> rows = List.records();
    const TMyUploadOptions options = uploadOptions();
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在保存数据，请稍候......");
    o.onShow = [n = rows.size()](QWidget* w) {
        auto* f = static_cast<TMyUploadWindow*>(w);
        MySetBusy(f->AID_Tree, true);
        f->ProgressBar1->setRange(0, int(n));
        f->ProgressBar1->setValue(0);
        f->ProgressBar1->show();
    };
    o.onHide = [](QWidget* w) {
        auto* f = static_cast<TMyUploadWindow*>(w);
        MySetBusy(f->AID_Tree, false);
        f->ProgressBar1->hide();
        f->ProgressBar1->setValue(0);
        if (f->FDM_Master1.rowCount() > 0)
            vrn::MyFocusFirstRow(f->cxGDBTV_M);
        Q_EMIT f->loaded();
    };
    MyRunWorker(this, o, [rows, options](TMyRoadT<TMyUploadWindow>& road) {
        vrn::HttpClient client;
        MyUploadRows(
            client, rows, options,
            [&](const TMyUploadOutcome& out) {
                if (!out.answered)
                    return;  // no reply: the row keeps its state
                road.step([&](TMyUploadWindow* w) {
                    w->List.setState(out.row, out.msg.isEmpty() ? kMyRowSaved : kMyRowFailed, out.msg);
                    if (out.msg.isEmpty())
                        w->Saved = 1;
                    w->Model->reset();
                });
            },
            [&] { road.step([](TMyUploadWindow* w) { w->ProgressBar1->setValue(w->ProgressBar1->value() + 1); }); });
    });
}
