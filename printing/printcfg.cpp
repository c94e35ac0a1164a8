#include "printcfg.h"
#include "printdata.h"
#include "printjob.h"

#include "core/dialogs.h"
#include "core/messages.h"
#include "core/patterns/listwindow.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/textutil.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/uiseams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kProductLabel = QStringLiteral("产品标签");
const QString kTemplateFilter = QStringLiteral("报表模板 (*.fr3 *.FR3)");

void tell(const QString& text, QWidget* parent) { MyShowInfo(MyPassText(text), parent); }

QFont tahoma()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(9);
    return f;
}

void fillTable(vrn::MemTable& t, const QList<PrintStyle>& rows)
{
    t.clear();
    struct C { const char* name; vrn::FieldType type; };
    for (C c : {C{"RecID", vrn::FieldType::Int32}, C{"stylename", vrn::FieldType::WideString},
                C{"MydefineName", vrn::FieldType::WideString}, C{"remark", vrn::FieldType::WideString},
                C{"postdatetime", vrn::FieldType::WideString}, C{"postop", vrn::FieldType::WideString},
                C{"defaultstyle", vrn::FieldType::Boolean}, C{"PrintFile", vrn::FieldType::WideString},
                C{"DefaultName", vrn::FieldType::WideString}, C{"curno", vrn::FieldType::Int32},
                C{"flag1", vrn::FieldType::Int32}, C{"flag2", vrn::FieldType::Int32}, C{"qty", vrn::FieldType::Int32},
                C{"postaccountid", vrn::FieldType::Int32}}) {
        vrn::Column col;
        col.name = QLatin1String(c.name);
        col.type = c.type;
        t.addColumn(col);
    }
    t.open();
    for (const PrintStyle& s : rows) {
        const int r = t.appendRow();
        const QVariant v[] = {s.RecID, s.stylename, s.MydefineName, s.remark, s.postdatetime, s.postop, s.defaultstyle,
                              s.PrintFile, s.DefaultName, s.curno, s.flag1, s.flag2, s.qty, s.postaccountid};
        for (int i = 0; i < 14; ++i)
            t.setValue(r, i, v[i]);
    }
    t.mergeChanges();
}

// A proposed export name: the style name without characters a file name cannot hold.
QString exportName(const QString& stylename)
{
    QString n = stylename;
    for (QChar& c : n)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32)
            c = u'_';
    return (n.trimmed().isEmpty() ? QStringLiteral("样式") : n) + QStringLiteral(".fr3");
}

} // namespace

QString MyPrintCfgRefusal(int op) { return MyRefusalText(TMyRightPath::Staff, QStringLiteral("打印配置"), op); }

// ---- 打印资料 -------------------------------------------------------------------------------

TFrm_PR_PrintCfgEdit1::TFrm_PR_PrintCfgEdit1(QWidget* owner) : TMyFormDialog(owner, Frame::Single)
{
    setObjectName(QStringLiteral("TFrm_PR_PrintCfgEdit1"));
    setWindowTitle(MyPassText(QStringLiteral("打印资料")));
    setFont(tahoma());
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEnabled(false);
    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Edit3 = new QLineEdit(this);
    Edit4 = new QLineEdit(this);
    int n = 0;
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4}) {
        e->setObjectName(QStringLiteral("Edit%1").arg(++n));
        e->setMaxLength(50);
        e->installEventFilter(this);
    }
    ComboBox1->installEventFilter(this);
    Edit3->setReadOnly(true);
    Edit3->setMaxLength(32767);
    Edit3->setStyleSheet(QStringLiteral("background:#F0F0F0; color:#808080;"));
    CheckBox1 = new QCheckBox(MyPassText(QStringLiteral("默认样式")), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    BitBtn2 = new QPushButton(MyPassText(QStringLiteral("保存(&S)")), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(MyPassText(QStringLiteral("取消(&C)")), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    for (QPushButton* b : {BitBtn2, BitBtn3})
        b->setAutoDefault(false);  // Enter moves between the fields
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_PR_PrintCfgEdit1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    auto grey = [this](const char* t) {
        auto* l = new QLabel(MyPassText(QString::fromUtf8(t)), this);
        l->setStyleSheet(QStringLiteral("color:#808080;"));
        return l;
    };
    form->addRow(grey("样式类型："), ComboBox1);
    form->addRow(MyPassText(QStringLiteral("样式名称：")), Edit1);
    form->addRow(MyPassText(QStringLiteral("自定义抬头：")), Edit2);
    form->addRow(MyPassText(QStringLiteral("说明：")), Edit4);
    form->addRow(grey("打印文件名称："), Edit3);
    form->addRow(QString(), CheckBox1);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setLayout(form);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addWidget(panel, 1);
    top->addLayout(buttons);
    setFixedSize(347, 396);
}

void TFrm_PR_PrintCfgEdit1::FormShow()
{
    ComboBox1->clear();
    ComboBox1->addItem(kProductLabel, 0);
    if (EditMode == 1) {
        ComboBox1->setCurrentIndex(ComboBox1->findText(Style.DefaultName));
        Edit1->setText(Style.stylename);
        Edit2->setText(Style.MydefineName);
        Edit3->setText(Style.PrintFile);
        Edit4->setText(Style.remark);
        CheckBox1->setChecked(Style.defaultstyle);
    } else {
        ComboBox1->setCurrentIndex(0);
        Edit2->setText(kProductLabel);
        if (!PresetName.isEmpty())
            Edit1->setText(PresetName);
    }
    MyFocusAtEnd(Edit1);
}

bool TFrm_PR_PrintCfgEdit1::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QWidget* next = o == ComboBox1 ? Edit1 : o == Edit1 ? Edit2 : o == Edit2 ? Edit4 : o == Edit4 ? Edit2
                          : o == Edit3 ? static_cast<QWidget*>(BitBtn2) : nullptr;
            if (next) {
                next->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrm_PR_PrintCfgEdit1::BitBtn2Click()
{
    const QString name = Edit1->text();
    if (name.isEmpty()) {
        tell(QStringLiteral("样式名称不能为空！"), this);
        Edit1->setFocus();
        return;
    }
    PrintStyleStore store;
    auto duplicate = [&](int type) {
        bool failed = false;
        const bool dup = store.nameExists(name, type, &failed);
        if (failed) {
            tell(QStringLiteral("保存失败！\r\n原因：") + store.lastError(), this);
            return true;
        }
        if (dup) {
            tell(QStringLiteral("样式名称重复！"), this);
            Edit1->setFocus();
        }
        return dup;
    };
    if (EditMode == 1) {
        // A style of another type (from the server) is tested within its own type.
        const int type = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentData().toInt() : Style.flag2;
        if (name != Style.stylename && duplicate(Style.DefaultName == kProductLabel ? type : Style.flag2))
            return;
        PrintStyle s = Style;
        s.stylename = name;
        s.defaultstyle = CheckBox1->isChecked();
        s.MydefineName = Edit2->text();
        s.remark = Edit4->text();
        if (!store.update(s)) {
            tell(QStringLiteral("保存失败！\r\n原因：") + store.lastError(), this);
            return;
        }
        Style = s;
        accept();
        return;
    }
    const int type = ComboBox1->currentData().toInt();
    bool noCurno = false;
    const int curno = store.nextCurno(type, &noCurno);
    if (noCurno) {
        tell(QStringLiteral("保存失败！\r\n原因：无法读取样式序号：") + store.lastError(), this);
        return;
    }
    const QString source = TemplateFile.isEmpty() ? PrintStyleStore::sampleTemplatePath() : TemplateFile;
    if (!QFileInfo(source).isFile()) {
        tell(QStringLiteral("模板报表文件不存在或丢失！"), this);
        return;
    }
    if (duplicate(type))
        return;
    PrintStyle s;
    s.PrintFile = store.newLocalFileName(curno);
    QString why;
    if (!MyCopyFileAtomic(source, PrintStyleStore::templatePath(s.PrintFile), &why)) {
        tell(QStringLiteral("保存失败！"), this);
        return;
    }
    s.stylename = name;
    s.defaultstyle = CheckBox1->isChecked();
    s.DefaultName = ComboBox1->currentText();
    s.MydefineName = Edit2->text();
    s.remark = Edit4->text();
    s.curno = curno;
    s.flag1 = 0;
    s.flag2 = type;
    s.qty = 1;
    if (!store.insert(s)) {
        QFile::remove(PrintStyleStore::templatePath(s.PrintFile));
        tell(QStringLiteral("保存失败！\r\n原因：") + store.lastError(), this);
        return;
    }
    Style = s;
    accept();
}

// ---- 打印配置 -------------------------------------------------------------------------------

TFrm_PR_PrintCfgList::TFrm_PR_PrintCfgList(QWidget* owner)
    : TMyFormDialog(owner), NHP_File1(std::make_shared<vrn::HttpClient>())
{
    setObjectName(QStringLiteral("TFrm_PR_PrintCfgList"));
    setWindowTitle(MyPassText(QStringLiteral("打印配置")));
    setFont(tahoma());
    FDM_Print.setName(QStringLiteral("Query_Print"));
    DS_Print = new vrn::MemTableModel(&FDM_Print, this);
    cxGrid1 = new vrn::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(DS_Print);
    cxGrid1->setRowCheckBoxes(true);
    cxGrid1->setSortingEnabled(false);
    cxGrid1->setColumnsFitWidth(true);
    cxGrid1->setColumnsMovable(false);
    QList<vrn::GridColumn> cols;
    struct C { const char* field; const char* caption; int width; vrn::ColumnKind kind; };
    int order = 0;
    for (C c : {C{"stylename", "样式名称", 200, vrn::ColumnKind::Text}, C{"MydefineName", "自定义抬头", 160, vrn::ColumnKind::Text},
                C{"remark", "说明", 200, vrn::ColumnKind::Text}, C{"postdatetime", "更新时间", 200, vrn::ColumnKind::Text},
                C{"postop", "更新人", 120, vrn::ColumnKind::Text}, C{"defaultstyle", "默认", 80, vrn::ColumnKind::CheckBox},
                C{"PrintFile", "打印文件名称", 120, vrn::ColumnKind::Text}}) {
        vrn::GridColumn g;
        g.field = QLatin1String(c.field);
        g.caption = QString::fromUtf8(c.caption);
        g.width = c.width;
        g.kind = c.kind;
        g.order = order++;
        cols << g;
    }
    cxGrid1->setColumns(cols);
    connect(cxGrid1, &vrn::DataGrid::rowDoubleClicked, this, [this](int) { BitBtn8Click(); });

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedWidth(131);
    auto* col = new QVBoxLayout(panel);
    auto button = [&](const char* name, const char* text, void (TFrm_PR_PrintCfgList::*slot)()) {
        auto* b = new QPushButton(MyPassText(QString::fromUtf8(text)), panel);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(32);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    BitBtn1 = button("BitBtn1", "编辑样式", &TFrm_PR_PrintCfgList::BitBtn1Click);
    BitBtn2 = button("BitBtn2", "新增样式", &TFrm_PR_PrintCfgList::BitBtn2Click);
    BitBtn8 = button("BitBtn8", "修改抬头", &TFrm_PR_PrintCfgList::BitBtn8Click);
    BitBtn10 = button("BitBtn10", "导入样式", &TFrm_PR_PrintCfgList::BitBtn10Click);
    BitBtn4 = button("BitBtn4", "导出样式", &TFrm_PR_PrintCfgList::BitBtn4Click);
    BitBtn9 = button("BitBtn9", "恢复默认样式", &TFrm_PR_PrintCfgList::BitBtn9Click);
    BitBtn7 = button("BitBtn7", "删除样式", &TFrm_PR_PrintCfgList::BitBtn7Click);
    BitBtn6 = button("BitBtn6", "预览样式", &TFrm_PR_PrintCfgList::BitBtn6Click);
    BitBtn5 = button("BitBtn5", "上传样式", &TFrm_PR_PrintCfgList::BitBtn5Click);
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn8, BitBtn10, BitBtn4, BitBtn9, BitBtn7, BitBtn6, BitBtn5})
        col->addWidget(b);
    col->addStretch();
    auto* panel2 = new QWidget(panel);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto* foot = new QVBoxLayout(panel2);
    foot->setContentsMargins(0, 0, 0, 0);
    BitBtn3 = new QPushButton(MyPassText(QStringLiteral("退出(&C)")), panel2);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setAutoDefault(false);
    BitBtn3->setMinimumHeight(32);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    foot->addWidget(BitBtn3);
    col->addWidget(panel2);

    auto* top = new QHBoxLayout(this);
    top->addWidget(cxGrid1, 1);
    top->addWidget(panel);
    resize(832, 552);
    MyMinFormSize(this);
    showEditor = [](TFrm_PR_PrintCfgEdit1& d) { return d.exec() == QDialog::Accepted; };
}

TFrm_PR_PrintCfgList::~TFrm_PR_PrintCfgList() = default;

void TFrm_PR_PrintCfgList::FormShow()
{
    reload();
    MyDefaultFormSize(this);
    MyMinFormSize(this);
}

void TFrm_PR_PrintCfgList::reload(int recId)
{
    PrintStyleStore store;
    fillTable(FDM_Print, store.listAll());
    DS_Print->reset();
    int row = 0;
    for (int r = 0; r < FDM_Print.rowCount(); ++r)
        if (FDM_Print.value(r, 0).toInt() == recId)
            row = r;
    if (FDM_Print.rowCount() > 0) {
        cxGrid1->setCurrentRow(cxGrid1->viewRow(row));
        cxGrid1->setFocus();
    }
}

std::optional<PrintStyle> TFrm_PR_PrintCfgList::focused() const
{
    if (FDM_Print.rowCount() == 0)
        return std::nullopt;
    const int v = cxGrid1->currentRow();
    const int r = v < 0 ? -1 : cxGrid1->sourceRow(v);
    if (r < 0 || r >= FDM_Print.rowCount())
        return std::nullopt;
    PrintStyle s;
    s.RecID = FDM_Print.value(r, 0).toInt();
    s.stylename = FDM_Print.text(r, 1);
    s.MydefineName = FDM_Print.text(r, 2);
    s.remark = FDM_Print.text(r, 3);
    s.postdatetime = FDM_Print.text(r, 4);
    s.postop = FDM_Print.text(r, 5);
    s.defaultstyle = FDM_Print.value(r, 6).toBool();
    s.PrintFile = FDM_Print.text(r, 7);
    s.DefaultName = FDM_Print.text(r, 8);
    s.curno = FDM_Print.value(r, 9).toInt();
    s.flag1 = FDM_Print.value(r, 10).toInt();
    s.flag2 = FDM_Print.value(r, 11).toInt();
    s.qty = FDM_Print.value(r, 12).toInt();
    s.postaccountid = FDM_Print.value(r, 13).toInt();
    return s;
}

std::optional<PrintStyle> TFrm_PR_PrintCfgList::chosen(const QString& verb)
{
    if (MyCommandRow(cxGrid1, verb, this) < 0)
        return std::nullopt;
    return focused();
}

bool TFrm_PR_PrintCfgList::right(const char* code, int op)
{
    if (MyHasRight(QLatin1String(code)))
        return true;
    tell(MyPrintCfgRefusal(op), this);
    return false;
}

void TFrm_PR_PrintCfgList::openEditor(int mode, const QString& templateFile, const QString& presetName)
{
    TFrm_PR_PrintCfgEdit1 d(this);
    d.EditMode = mode;
    d.TemplateFile = templateFile;
    d.PresetName = presetName;
    if (mode == 1) {
        const auto s = focused();
        if (!s)
            return;
        d.Style = *s;
    }
    if (showEditor && showEditor(d))
        reload(d.Style.RecID);
}

void TFrm_PR_PrintCfgList::BitBtn1Click()
{
    if (!right("0101504", 4))
        return;
    const auto s = chosen(QStringLiteral("编辑"));
    if (!s)
        return;
    if (s->PrintFile.isEmpty()) {
        tell(QStringLiteral("请选择您要编辑的报表！"), this);
        return;
    }
    const QString path = PrintStyleStore::templatePath(s->PrintFile);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        tell(QStringLiteral("报表文件不存在或丢失！"), this);
        return;
    }
    MyPrintStyle(this, true, s->RecID);
}

void TFrm_PR_PrintCfgList::BitBtn2Click()
{
    if (right("0101503", 3))
        openEditor(0, QString(), QString());
}

void TFrm_PR_PrintCfgList::BitBtn8Click()
{
    if (!right("0101504", 4) || !chosen(QStringLiteral("修改")))
        return;
    openEditor(1, QString(), QString());
}

void TFrm_PR_PrintCfgList::BitBtn10Click()
{
    if (right("0101503", 3))
        ImportStyle();
}

void TFrm_PR_PrintCfgList::ImportStyle()
{
    vrn::OpenFileRequest r;
    r.title = MyPassText(QStringLiteral("导入样式"));
    r.filters = {kTemplateFilter};
    const QString file = vrn::fileChooser().chooseOpenFile(this, r);
    if (file.isEmpty())
        return;
    openEditor(0, file, QFileInfo(file).completeBaseName());
}

void TFrm_PR_PrintCfgList::BitBtn4Click()
{
    if (!right("0101506", 6))
        return;
    const auto s = chosen(QStringLiteral("导出"));
    if (!s)
        return;
    vrn::SaveFileRequest r;
    r.title = MyPassText(QStringLiteral("导出样式"));
    r.fileName = exportName(s->stylename);
    r.defaultSuffix = QStringLiteral("fr3");
    r.filters = {kTemplateFilter};
    const vrn::SaveFileChoice c = vrn::fileChooser().chooseSaveFile(this, r);
    if (!c.accepted || c.fileName.isEmpty())
        return;
    const QString path = PrintStyleStore::templatePath(s->PrintFile);
    QString why;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        why = QStringLiteral("报表文件不存在或丢失！");
    else if (!MyCopyFileAtomic(path, c.fileName, &why) && why.isEmpty())
        why = QStringLiteral("无法写入 ") + c.fileName;
    tell(why.isEmpty() ? QStringLiteral("导出成功！") : QStringLiteral("导出失败！\r\n原因：") + why, this);
}

void TFrm_PR_PrintCfgList::BitBtn9Click()
{
    if (!right("0101504", 4))
        return;
    const auto s = chosen(QStringLiteral("恢复"));
    if (!s || !MyAskQuestion(MyPassText(QStringLiteral("是否确定恢复默认样式？")), this, TMyQuestion::Destructive))
        return;
    if (s->PrintFile.isEmpty()) {
        tell(QStringLiteral("请选择您要恢复的报表！"), this);
        return;
    }
    const QString sample = PrintStyleStore::sampleTemplatePath();
    const QString path = PrintStyleStore::templatePath(s->PrintFile);
    if (s->flag1 != 0 || s->flag2 != 0 || path.isEmpty() || !QFileInfo(sample).isFile()) {
        tell(QStringLiteral("报表文件不存在或丢失！"), this);
        return;
    }
    // Copied beside it, then put in its place: the style never stands without its file.
    tell(MyCopyFileAtomic(sample, path) ? QStringLiteral("恢复成功！") : QStringLiteral("恢复失败！"), this);
}

void TFrm_PR_PrintCfgList::BitBtn7Click()
{
    if (!right("0101505", 5))
        return;
    const auto s = chosen(QStringLiteral("删除"));
    if (!s || !MyAskQuestion(MyPassText(QStringLiteral("是否确定删除？")), this, TMyQuestion::Destructive))
        return;
    // The row first: a row that cannot be deleted keeps its file.
    PrintStyleStore store;
    if (!store.remove(s->RecID)) {
        tell(QStringLiteral("删除失败！\r\n原因：") + store.lastError(), this);
        return;
    }
    // A file another row still names stays for that row.
    bool failed = false;
    const bool shared = store.findByFile(s->PrintFile, &failed).has_value() || failed;
    const QString path = PrintStyleStore::templatePath(s->PrintFile);
    if (!shared && !path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    reload();
}

void TFrm_PR_PrintCfgList::BitBtn6Click()
{
    const auto s = chosen(QStringLiteral("预览"));
    if (!s)
        return;
    if (s->PrintFile.isEmpty()) {
        tell(QStringLiteral("请选择您要预览的样式！"), this);
        return;
    }
    const QString path = PrintStyleStore::templatePath(s->PrintFile);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        tell(QStringLiteral("样式文件不存在或丢失！"), this);
        return;
    }
    // Preview or printer as the account set's printpreview says; either way the style's sample row.
    MyPrintStyle(this, false, s->RecID);
}

void TFrm_PR_PrintCfgList::BitBtn5Click()
{
    if (FDM_Print.rowCount() == 0)
        return;
    if (!right("0101503", 3) || !chosen(QStringLiteral("上传")))
        return;
    if (!MyAskQuestion(MyPassText(QStringLiteral("是否确定上传样式？")), this))
        return;
    UploadStyleWorker();
}

void TFrm_PR_PrintCfgList::UploadStyleWorker()
{
    const auto s = focused();
    if (!s)
        return;
    const PrintStyle style = *s;
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    auto client = NHP_File1;
    auto result = std::make_shared<QString>();
    auto posted = std::make_shared<QString>();
    const QString op = MySession.OpName;
    o.afterHide = [style, result, posted, op](QWidget* w) {
        if (!w)
            return;
        auto* list = static_cast<TFrm_PR_PrintCfgList*>(w);
        if (result->isEmpty()) {
            PrintStyleStore store;
            if (!store.setPosted(style.RecID, op, *posted))
                *result = QStringLiteral("上传成功，但本地样式未能更新：") + store.lastError();
            list->reload(style.RecID);
        }
        const QString shown = result->isEmpty() ? QStringLiteral("上传成功！") : *result;
        Q_EMIT list->uploaded(shown);
        tell(shown, list);
    };
    MyRunWorker(this, o, [client, style, result, posted, op](TMyRoadT<TFrm_PR_PrintCfgList>&) {
        *result = MyUploadStyle(*client, style, op, posted.get());
    });
}
