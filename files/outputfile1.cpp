/*
 * Lists the stored files of the chosen owners and writes them to a folder on the computer.
 * FormShow starts StartGather, which collects the rows in a worker and moves the finished table
 * into FDM_Master1. The delete and clear buttons then trim that list, and BitBtn4Click exports
 * what remains. The column upstatus links these steps: 0 is not yet exported, 1 is written and 2
 * is failed. Workers use values copied beforehand and touch the window through the steps they post
 * on the road object.
 */
#include "outputfile1.h"

#include "core/dialogs.h"
#include "files/picui.h"
#include "core/messages.h"
#include "core/patterns/listwindow.h"
#include "core/request/requests.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "files/picfile.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/uiseams.h"
#include "platform/widgets/images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Keeps asking with rising numbers until taken says no, so the callback must turn false for some
// candidate. The name should carry no folder, since QFileInfo drops it when building a candidate.
QString MyUniqueFileName(const QString& name, const std::function<bool(const QString&)>& taken)
{
    if (!taken(name))
        return name;
    const QFileInfo fi(name);
    // Only the last suffix counts as the extension, so "a.b.txt" becomes "a.b (2).txt". A name
    // such as ".txt" has an empty base; it is then used whole and becomes ".txt (2)".
    const QString base = fi.completeBaseName().isEmpty() ? name : fi.completeBaseName();
    const QString ext = fi.completeBaseName().isEmpty() || fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
        if (!taken(candidate))
            return candidate;
    }
}

TFrm_Clt_OutputFile1::TFrm_Clt_OutputFile1(QWidget* owner) : TMyFormDialog(owner, Sizing::AtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_Clt_OutputFile1"));
    setWindowTitle(QStringLiteral("导出图文"));
    resize(999, 530);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label1 = new QLabel(this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setWordWrap(true);
    AID_Tree = new TMyActivityIndicator(this);
    AID_Tree->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedSize(148, 23);
    ProgressBar1->hide();
    top->addWidget(Label1, 1);
    top->addWidget(AID_Tree);
    top->addWidget(ProgressBar1);
    layout->addLayout(top);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("导出路径："), this));
    Edit_OldPath = new QLineEdit(this);
    Edit_OldPath->setObjectName(QStringLiteral("Edit_OldPath"));
    Edit_OldPath->setReadOnly(true);
    Edit_OldPath->setFixedWidth(400);
    Edit_OldPath->setPlaceholderText(QStringLiteral("*导出存放原始图文的路径"));
    Edit_OldPath->setToolTip(QStringLiteral("*导出存放原始图文的路径"));
    Edit_OldPathButton = new QPushButton(QStringLiteral("..."), this);
    Edit_OldPathButton->setFixedWidth(28);
    SpeedButton2 = new QPushButton(QStringLiteral("删除"), this);
    SpeedButton4 = new QPushButton(QStringLiteral("清空"), this);
    for (QPushButton* b : {Edit_OldPathButton, SpeedButton2, SpeedButton4}) {
        // Without this, Enter in the dialog could press one of these buttons, since push buttons
        // in a QDialog are auto-default.
        b->setAutoDefault(false);
        b->setFlat(b != Edit_OldPathButton);
    }
    pathRow->addWidget(Edit_OldPath);
    pathRow->addWidget(Edit_OldPathButton);
    pathRow->addWidget(SpeedButton2);
    pathRow->addWidget(SpeedButton4);
    pathRow->addStretch();
    layout->addLayout(pathRow);
    // The model keeps the address of FDM_Master1, so new data is moved into that same object and
    // followed by a reset.
    Model = new vrn::MemTableModel(&FDM_Master1, this);
    cxGDBTV_M = MyMakeFileGrid(this);
    layout->addWidget(cxGDBTV_M, 1);
    // The call fills BitBtn4 and BitBtn1 through the pointers, so it has to come before the
    // connects that use them.
    layout->addLayout(MyActionButtonRow(this, QStringLiteral("导出(&O)"), &BitBtn4, &BitBtn1));
    connect(Edit_OldPathButton, &QPushButton::clicked, this, &TFrm_Clt_OutputFile1::Edit_OldPathPropertiesButtonClick);
    connect(SpeedButton2, &QPushButton::clicked, this, &TFrm_Clt_OutputFile1::SpeedButton2Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TFrm_Clt_OutputFile1::SpeedButton4Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_Clt_OutputFile1::BitBtn4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrm_Clt_OutputFile1::FormShow()
{
    Label1->setText(QStringLiteral("    说明：将产品原始图文导出到电脑上！"));
    MyDefaultFormSize(this);
    MyMinFormSize(this);
    // Set before StartGather, which copies it for its first query.
    EmptyCondition = QStringLiteral("picfileid=0");
    StartGather();
}

// The owners come from the opener's grid when there is one with a table, otherwise from OwnerIds.
// A grid with nothing selected gives an empty list and does not fall back to OwnerIds.
QList<qint64> TFrm_Clt_OutputFile1::selectedOwners() const
{
    QList<qint64> out;
    auto* grid = qobject_cast<vrn::DataGrid*>(OpenerView);
    if (!grid || !OpenerTable)
        return OwnerIds;
    // Type 1 takes the owners from staffid, any other type from goodsid.
    const QString key = ReferBillType == 1 ? QStringLiteral("staffid") : QStringLiteral("goodsid");
    const QList<int> rows = grid->selectedSourceRows();
    // Walks backwards, so selected rows 2, 5, 7 give the ids of 7, 5, 2, and the files are
    // gathered in that order.
    for (int i = rows.size() - 1; i >= 0; --i)
        out << OpenerTable->value(rows[i], key).toLongLong();
    return out;
}

// The model is reset first so that the columns are laid over the table as it is now. The fifth
// value of an entry marks the columns meant for editing.
void TFrm_Clt_OutputFile1::setColumns()
{
    Model->reset();
    using vrn::ColumnKind;
    MySetFileColumns(cxGDBTV_M, Model, 60,
                     {{"defaultflag", "默认", 60, ColumnKind::CheckBox, true},
                      {"bm", "保密", 60, ColumnKind::CheckBox, true},
                      {"by_refercode", "编号", 200, ColumnKind::Text, false},
                      {"by_refername", "名称", 200, ColumnKind::Text, false},
                      {"username", "图文", 200, ColumnKind::Text, true},
                      {"remark", "备注", 200, ColumnKind::Text, true},
                      {"filetype", "类型", 70, ColumnKind::Text, false},
                      {"filesize", "大小", 70, ColumnKind::Text, false}});
}

void TFrm_Clt_OutputFile1::StartGather()
{
    const QList<qint64> owners = selectedOwners();
    const int kind = ReferBillType;
    const QString empty = EmptyCondition;
    // Runs parallel to owners: conditions[i] belongs to owners[i], and the worker uses the same
    // index for both.
    QList<QString> conditions;
    for (qint64 id : owners)
        conditions << MyPicOwnerCondition(kind, id, id);
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onHide = [](QWidget* w) {
        auto* f = static_cast<TFrm_Clt_OutputFile1*>(w);
        // The gather may end with no rows, and then there is no first row to focus. workEnded is
        // emitted either way.
        if (f->FDM_Master1.rowCount() > 0)
            vrn::MyFocusFirstRow(f->cxGDBTV_M);
        Q_EMIT f->workEnded();
    };
    MyRunWorker(this, o, [owners, conditions, empty](TMyRoadT<TFrm_Clt_OutputFile1>& road) {
        vrn::HttpClient master, detail;
        vrn::MemTable list;
        // This query serves for the column structure; its rows are not copied. If it yields no
        // active table the worker stops here, and the window keeps the table it had.
        MyGetPackData(list, master, 0, QStringLiteral("v_aa_picfilelist a"), QStringLiteral("*"),
                      QStringLiteral("picfileid asc"), 1, empty);
        if (!list.isActive())
            return;
        // Every column takes what the rows bring, whatever the view marks.
        vrn::MemTable writable;
        writable.copyStructureFrom(list);
        MySetReadOnly(writable, false);
        QStringList skipped;
        for (int i = 0; i < owners.size(); ++i) {
            vrn::MemTable rows;
            // An owner whose records cannot be read is reported, the others still come.
            if (!MyGetPackData(rows, detail, 0, QStringLiteral("v_aa_picfilelist a"), QStringLiteral("*"),
                               QStringLiteral("picfileid asc"), 1, conditions[i])
                     .loaded) {
                skipped << QString::number(owners[i]);
                continue;
            }
            for (int r = 0; r < rows.rowCount(); ++r) {
                const int to = writable.appendRow();
                // Columns are matched by name, so their order may differ between the two tables,
                // and a column the rows lack is left unset.
                for (int c = 0; c < writable.columnCount(); ++c) {
                    const QString name = writable.column(c).name;
                    if (rows.columnIndex(name) >= 0)
                        writable.setValue(to, c, rows.value(r, name));
                }
                // A stored state would make the row unexportable here.
                writable.setValue(to, QStringLiteral("upstatus"), 0);
            }
        }
        writable.mergeChanges();
        // The step captures writable and skipped by reference, so it has to run before the worker
        // function returns.
        road.lastStep([&](TFrm_Clt_OutputFile1* w) {
            w->FDM_Master1 = std::move(writable);
            // Comes after the move, because it resets the model over the new table. The message
            // about skipped owners follows last, when the rows that could be read are already in
            // place.
            w->setColumns();
            if (!skipped.isEmpty())
                MyShowInfo(QStringLiteral("以下记录的图文未能读取：") + skipped.join(QStringLiteral("，")), w);
        });
    });
}

void TFrm_Clt_OutputFile1::Edit_OldPathPropertiesButtonClick()
{
    const QString path = vrn::fileChooser().chooseFolder(this, QStringLiteral("请选择备份路径："));
    // A cancelled choice ends up here too, and the path chosen earlier stays in the field.
    if (path.isEmpty()) {
        MyShowInfo(QStringLiteral("路径不能为空，请重新选择！"), this);
        return;
    }
    if (path.size() > 500) {
        MyShowInfo(QStringLiteral("路径太长，请重新选择！"), this);
        return;
    }
    Edit_OldPath->setText(path);
    MyFocusAtEnd(Edit_OldPath);
}

void TFrm_Clt_OutputFile1::SpeedButton2Click()
{
    if (FDM_Master1.rowCount() == 0)
        return;
    // MyCommandRow gives a row of the view, while the table needs its own row number, hence the
    // mapping. A negative value at either stage means there is no row to delete.
    const int v = MyCommandRow(cxGDBTV_M, QStringLiteral("删除"), this);
    const int row = v < 0 ? -1 : cxGDBTV_M->sourceRow(v);
    // A row already exported cannot be removed; the clear button keeps such rows as well.
    if (row < 0 || FDM_Master1.value(row, QStringLiteral("upstatus")).toInt() == 1)
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定删除数据？"), this, TMyQuestion::Destructive))
        return;
    // This changes the list in memory, and no request is sent from here.
    FDM_Master1.deleteRow(row);
    Model->reset();
}

void TFrm_Clt_OutputFile1::SpeedButton4Click()
{
    if (FDM_Master1.rowCount() == 0)
        return;
    if (!MyAskQuestion(QStringLiteral("是否确定清空数据？"), this, TMyQuestion::Destructive))
        return;
    // Runs from the last row to the first, since each deletion moves the later rows up. Going
    // forwards, deleting row 0 would turn row 1 into row 0 and the loop would step over it.
    for (int row = FDM_Master1.rowCount() - 1; row >= 0; --row)
        if (FDM_Master1.value(row, QStringLiteral("upstatus")).toInt() != 1)
            FDM_Master1.deleteRow(row);
    Model->reset();
}

void TFrm_Clt_OutputFile1::BitBtn4Click()
{
    if (FDM_Master1.rowCount() == 0) {
        MyShowInfo(QStringLiteral("当前没有可以导出的图文！"), this);
        return;
    }
    ExportPath = Edit_OldPath->text();
    if (ExportPath.isEmpty()) {
        MyShowInfo(QStringLiteral("请选择导出路径！"), this);
        return;
    }
    // mkpath also returns true when the folder already exists, so only a folder that cannot be
    // made stops the export.
    if (!QDir().mkpath(ExportPath)) {
        MyShowInfo(QStringLiteral("导出路径无法创建！"), this);
        return;
    }
    // A copy of what the export needs from one row, with row being its index at the moment of the
    // click. The worker goes through these copies instead of reading the table.
    struct Job {
        int row;
        qint64 picfileid;
        QString filename;
        QString username;
        int state;
    };
    QList<Job> jobs;
    for (int r = 0; r < FDM_Master1.rowCount(); ++r)
        jobs.push_back({r, FDM_Master1.value(r, QStringLiteral("picfileid")).toLongLong(),
                        FDM_Master1.text(r, QStringLiteral("filename")), FDM_Master1.text(r, QStringLiteral("username")),
                        FDM_Master1.value(r, QStringLiteral("upstatus")).toInt()});
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在加载数据，请稍候......");
    o.onShow = [n = jobs.size()](QWidget* w) {
        auto* f = static_cast<TFrm_Clt_OutputFile1*>(w);
        MySetBusy(f->AID_Tree, true);
        // The range counts all rows, including those the worker passes over as already exported.
        f->ProgressBar1->setRange(0, int(n));
        f->ProgressBar1->setValue(0);
        f->ProgressBar1->show();
    };
    o.onHide = [](QWidget* w) {
        auto* f = static_cast<TFrm_Clt_OutputFile1*>(w);
        f->ProgressBar1->hide();
        f->ProgressBar1->setValue(0);
        MySetBusy(f->AID_Tree, false);
        if (f->FDM_Master1.rowCount() > 0)
            vrn::MyFocusFirstRow(f->cxGDBTV_M);
        Q_EMIT f->workEnded();
    };
    const QString folder = ExportPath;
    MyRunWorker(this, o, [jobs, folder](TMyRoadT<TFrm_Clt_OutputFile1>& road) {
        vrn::HttpClient client;
        for (const Job& j : jobs) {
            // Rows in state 1 are passed over, so a second click on export fetches just the new
            // and the failed rows.
            if (j.state == 0 || j.state == 2) {
                // The download stays outside the step, so the step itself only has to write the
                // file and mark the row.
                const QByteArray bytes = MyGetStoredFile(client, j.filename);
                road.step([&](TFrm_Clt_OutputFile1* w) {
                    w->FileSaved = false;
                    // A plain name inside the folder; a name another row of this
                    // window already wrote gets " (2)", " (3)", ... before its extension.
                    const QString plain = MyPlainFileName(j.username);
                    if (!bytes.isEmpty() && !plain.isEmpty()) {
                        const QString name = MyUniqueFileName(plain, [&](const QString& n) {
                            // Names are compared in lower case, so "A.jpg" and "a.jpg" clash. If
                            // files 5 and 9 are both called "a.jpg", 5 gets that name and 9
                            // becomes "a (2).jpg". A file that has been written before under a
                            // name may take it again. The map knows names, not folders.
                            const auto it = w->m_written.constFind(n.toLower());
                            return it != w->m_written.constEnd() && it.value() != j.picfileid;
                        });
                        QFile f(folder + QLatin1Char('/') + name);
                        // WriteOnly empties an existing file of that name. A short write counts as
                        // a failure, and the name is recorded only after a full one, so a failed
                        // file does not reserve it.
                        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) {
                            w->FileSaved = true;
                            w->m_written.insert(name.toLower(), j.picfileid);
                        }
                    }
                    // The index dates from the click, so it is checked against the present row
                    // count. An empty download, an empty plain name and a failed write all leave
                    // FileSaved false and give state 2.
                    if (j.row < w->FDM_Master1.rowCount())
                        w->FDM_Master1.setValue(j.row, QStringLiteral("upstatus"), w->FileSaved ? 1 : 2);
                    w->Model->reset();
                });
            }
            // Stands outside the state test, so rows passed over also move the bar and it reaches
            // its full range.
            road.step([](TFrm_Clt_OutputFile1* w) { w->ProgressBar1->setValue(w->ProgressBar1->value() + 1); });
        }
    });
}
