/*
 * Runs a three-step import wizard and the text helpers it needs. Step 1 opens a workbook and reads
 * one sheet into Sheet, step 2 pairs the system's fields with the sheet's columns, and step 3
 * posts the rows one at a time and sorts the answers into two lists. BitBtn2Click moves forward
 * and checks each step before leaving it; MyStartImport copies what it needs from the form and
 * hands the sending to a worker. InFlag picks the field list, the template and the titles, so it
 * must be set before FormShow.
 */
#include "inputdata1.h"

#include "core/dialogs.h"
#include "core/errorlog.h"
#include "core/messages.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "files/picui.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/uiseams.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QStringEncoder>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// Any value but 2 gives the product list: 31 named fields plus 18 text, 6 number and 3 date
// fields, 58 in all. The captions double as field names in the request, star included, so changing
// one changes what is sent.
QStringList MyImportFields(int inFlag)
{
    if (inFlag == 2)
        return {QStringLiteral("*客户编号"), QStringLiteral("*客户名称"), QStringLiteral("联系电话"), QStringLiteral("类别"),
                QStringLiteral("联系人"),    QStringLiteral("微信"),      QStringLiteral("邮编"),     QStringLiteral("地址"),
                QStringLiteral("网址"),      QStringLiteral("邮箱"),      QStringLiteral("QQ"),       QStringLiteral("传真"),
                QStringLiteral("税号"),      QStringLiteral("开户帐号"),  QStringLiteral("开户行"),   QStringLiteral("备注")};
    QStringList f = {QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("规格型号"), QStringLiteral("原厂编号"),
                     QStringLiteral("类别"),      QStringLiteral("材质"),      QStringLiteral("产地"),     QStringLiteral("单位"),
                     QStringLiteral("品牌"),      QStringLiteral("颜色"),      QStringLiteral("等级"),     QStringLiteral("尺码"),
                     QStringLiteral("成分"),      QStringLiteral("标准"),      QStringLiteral("客户名称"), QStringLiteral("保质期"),
                     QStringLiteral("批号"),      QStringLiteral("生产日期"),  QStringLiteral("长"),       QStringLiteral("宽"),
                     QStringLiteral("高"),        QStringLiteral("默认仓库"),  QStringLiteral("最大库存"), QStringLiteral("最小库存"),
                     QStringLiteral("进货价"),    QStringLiteral("销售价"),    QStringLiteral("成本价"),   QStringLiteral("数量"),
                     QStringLiteral("重量"),      QStringLiteral("条码"),      QStringLiteral("备注")};
    for (int i = 1; i <= 18; ++i)
        f << QStringLiteral("字符型") + QString::number(i);
    for (int i = 1; i <= 6; ++i)
        f << QStringLiteral("数字型") + QString::number(i);
    for (int i = 1; i <= 3; ++i)
        f << QStringLiteral("日期型") + QString::number(i);
    return f;
}

// The star is put before the column name, not taken off the caption: column "客户编号" pairs with
// "*客户编号", but column "*类别" does not pair with "类别". The comparison is otherwise exact, case and
// blanks included.
int MyPrePair(const QString& caption, const QStringList& columns)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i] == caption || QLatin1Char('*') + columns[i] == caption)
            return i;
    return -1;
}

// For a tab, a blank, "AB" and a line feed, b stops at 2 and e at 4, leaving "AB". Text of blanks
// only brings b up to e, so the result is empty. Blanks inside the text stay, and so does the
// full-width space U+3000, which lies above the limit.
QString MyTrimCtl(const QString& text)
{
    int b = 0, e = int(text.size());
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

// fields and values run in parallel: values[i] belongs to fields[i], and fldcnt is taken from
// fields alone, so callers must pass lists of equal length.
ServerRequest MyInputDataRequest(int inFlag, int rowIndex, const QStringList& fields, const QStringList& values)
{
    ServerRequest r = ServerRequest::envelope();
    r.addNumber(QStringLiteral("inflag"), inFlag)
        .addNumber(QStringLiteral("fldcnt"), fields.size())
        .addNumber(QStringLiteral("rowindex"), rowIndex);
    vrn::addStringArray(r.json(), QStringLiteral("inputfld"), fields);
    vrn::addStringArray(r.json(), QStringLiteral("inputdata"), values);
    return r;
}

// Row 4 refused with "编号重复" gives "导入失败！行(4)编号重复"; for an imported row the reason is ignored.
QString MyImportLine(bool imported, int row, const QString& reason)
{
    return (imported ? QStringLiteral("导入成功！行") : QStringLiteral("导入失败！行")) + QLatin1Char('(') + QString::number(row) +
           QLatin1Char(')') + (imported ? QString() : reason);
}

QByteArray MyImportListBytes(const QStringList& lines)
{
    QStringEncoder enc("GB18030");
    QByteArray out;
    for (const QString& l : lines)
        out += enc.encode(l + QStringLiteral("\r\n"));
    return out;
}

namespace {
const QString kMyStepCaption = QStringLiteral("请操作......");

// The value column offers only the sheet's columns (and "" for none).
class PickDelegate : public QStyledItemDelegate {
public:
    // Keeps a pointer to the caller's list, not a copy, and reads it whenever an editor opens. One
    // delegate therefore serves every later sheet, as long as the list object itself stays in
    // place.
    PickDelegate(QStringList* items, QObject* parent) : QStyledItemDelegate(parent), m_items(items) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return vrn::makeChoiceCellEditor(parent, *m_items, false);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        vrn::setChoiceCellValue(static_cast<QComboBox*>(editor), index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }

private:
    QStringList* m_items;
};
} // namespace

// Builds all three pages at once; their order matters, as step and showStep turn a tab index into
// a step number by adding or taking 1. Content that depends on InFlag is left to FormShow.
TFrm_Clt_InputData1::TFrm_Clt_InputData1(QWidget* owner) : TMyFormDialog(owner, Sizing::AtLeastMinimum)
{
    setObjectName(QStringLiteral("TFrm_Clt_InputData1"));
    resize(840, 402);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("    说明：通过Excel文件数据快速导入到系统中！"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    layout->addWidget(Label1);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    auto* page1 = new QWidget(PageControl1);
    auto* v1 = new QVBoxLayout(page1);
    v1->addWidget(new QLabel(QStringLiteral("1、请选择导入类别："), page1));
    Box_InputFlag = new QComboBox(page1);
    Box_InputFlag->setObjectName(QStringLiteral("Box_InputFlag"));
    v1->addWidget(Box_InputFlag);
    // The template link beside its step, the file button beside the path.
    auto* fileTitle = new QHBoxLayout;
    fileTitle->addWidget(new QLabel(QStringLiteral("2、请选择文件："), page1));
    Label5 = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:blue; font-weight:bold;\">查看导入模板</a>"), page1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setToolTip(QStringLiteral("查看导入模板"));
    fileTitle->addWidget(Label5);
    fileTitle->addStretch();
    v1->addLayout(fileTitle);
    auto* fileRow = new QHBoxLayout;
    Edit1 = new QLineEdit(page1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    SpeedButton1 = new QPushButton(QStringLiteral("选择文件"), page1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoDefault(false);
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(SpeedButton1);
    v1->addLayout(fileRow);
    v1->addWidget(new QLabel(QStringLiteral("3、请选择工作表："), page1));
    Box_Sheet = new QComboBox(page1);
    Box_Sheet->setObjectName(QStringLiteral("Box_Sheet"));
    v1->addWidget(Box_Sheet);
    v1->addStretch(1);
    PageControl1->addTab(page1, kMyStepCaption);

    auto* page2 = new QWidget(PageControl1);
    auto* v2 = new QVBoxLayout(page2);
    auto* hint = new QHBoxLayout;
    hint->addWidget(new QLabel(QStringLiteral("请选择系统和文件字段进行匹配："), page2));
    auto* red = new QLabel(QStringLiteral("(带*号的为必选字段)"), page2);
    red->setStyleSheet(QStringLiteral("color: red;"));
    hint->addWidget(red);
    hint->addStretch();
    v2->addLayout(hint);
    ValueListEditor1 = new QTableWidget(0, 2, page2);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("系统字段"), QStringLiteral("文件字段")});
    ValueListEditor1->setColumnWidth(0, 160);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->verticalHeader()->setDefaultSectionSize(20);
    ValueListEditor1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Lets eventFilter see Backspace and Delete before the table does, which would otherwise open
    // an editor on a key press.
    ValueListEditor1->installEventFilter(this);
    v2->addWidget(ValueListEditor1, 1);
    PageControl1->addTab(page2, kMyStepCaption);

    auto* page3 = new QWidget(PageControl1);
    auto* g3 = new QGridLayout(page3);
    g3->addWidget(new QLabel(QStringLiteral("以下成功导入的单据："), page3), 0, 0);
    g3->addWidget(new QLabel(QStringLiteral("以下由于错误未成功导入的单据："), page3), 0, 1);
    ListView3 = new QTreeWidget(page3);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setHeaderLabels({QStringLiteral("成功信息")});
    ListView2 = new QTreeWidget(page3);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setHeaderLabels({QStringLiteral("错误信息")});
    PopupMenu1 = new QMenu(this);
    QAction* n1 = PopupMenu1->addAction(QStringLiteral("导出成功信息(Txt)"));
    PopupMenu1->addSeparator();
    QAction* n2 = PopupMenu1->addAction(QStringLiteral("导出错误信息(Txt)"));
    connect(n1, &QAction::triggered, this, &TFrm_Clt_InputData1::N1Click);
    connect(n2, &QAction::triggered, this, &TFrm_Clt_InputData1::N2Click);
    for (QTreeWidget* l : {ListView3, ListView2}) {
        // One line each: a list of 10,000 results lays out in constant time per line.
        l->setUniformRowHeights(true);
        l->setRootIsDecorated(false);
        l->setSelectionBehavior(QAbstractItemView::SelectRows);
        l->setEditTriggers(QAbstractItemView::NoEditTriggers);
        l->setColumnWidth(0, 270);
        l->setToolTip(QStringLiteral("单击右键操作更多......"));
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        // One menu serves both lists, so l is captured to place it. The point arrives in viewport
        // coordinates, hence the mapping through the viewport.
        connect(l, &QWidget::customContextMenuRequested, this,
                [this, l](const QPoint& p) { PopupMenu1->popup(l->viewport()->mapToGlobal(p)); });
    }
    g3->addWidget(ListView3, 1, 0);
    g3->addWidget(ListView2, 1, 1);
    PageControl1->addTab(page3, kMyStepCaption);

    auto* bottom = new QHBoxLayout;
    LB_OfficialURL = new QLabel(this);
    LB_OfficialURL->setObjectName(QStringLiteral("LB_OfficialURL"));
    const QString site = MySession.SiteUrl;
    // The two-argument arg fills both places in one pass, so a percent sequence inside the address
    // is not taken for a place marker.
    LB_OfficialURL->setText(QStringLiteral("<a href=\"%1\" style=\"color:blue;\">%2</a>").arg(site.toHtmlEscaped(), site.toHtmlEscaped()));
    connect(LB_OfficialURL, &QLabel::linkActivated, this, [](const QString& url) { MyOpenDocument(QUrl(url)); });
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    BitBtn1 = new QPushButton(QStringLiteral("上一步(&P)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("下一步(&N)"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn4 = new QPushButton(QStringLiteral("退出(&C)"), this);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn4})
        b->setAutoDefault(false);
    // With autoDefault off on the other buttons, Enter keeps meaning "next" wherever the focus is
    // among them.
    BitBtn2->setDefault(true);
    BitBtn1->setEnabled(false);
    bottom->addWidget(LB_OfficialURL);
    bottom->addStretch(1);  // the buttons keep their size while the bar is hidden
    bottom->addWidget(ProgressBar1, 2);
    bottom->addWidget(BitBtn1);
    bottom->addWidget(BitBtn2);
    bottom->addWidget(BitBtn4);
    layout->addLayout(bottom);
    // activated fires only on a user's choice, so filling the box in FormShow does not overwrite
    // InFlag.
    connect(Box_InputFlag, qOverload<int>(&QComboBox::activated), this,
            [this](int) { InFlag = Box_InputFlag->currentData().toInt(); });
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_Clt_InputData1::SpeedButton1Click);
    connect(Label5, &QLabel::linkActivated, this, [this] { Label5Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_InputData1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_InputData1::BitBtn2Click);
    connect(BitBtn4, &QPushButton::clicked, this, &QDialog::reject);
}

int TFrm_Clt_InputData1::step() const { return PageControl1->currentIndex() + 1; }

void TFrm_Clt_InputData1::showStep(int n)
{
    // Only the step's own tab is there: the others are hidden with their pages.
    PageControl1->setTabVisible(n - 1, true);
    PageControl1->setCurrentIndex(n - 1);
    // The others are hidden only after the new tab is current; hiding the current one would make
    // Qt select a tab by itself.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (i != n - 1)
            PageControl1->setTabVisible(i, false);
    BitBtn1->setEnabled(n > 1);
    BitBtn2->setEnabled(n < 3);
}

void TFrm_Clt_InputData1::FormShow()
{
    MyDefaultFormSize(this);
    MyMinFormSize(this);
    Box_InputFlag->clear();
    if (InFlag == 2) {
        Box_InputFlag->addItem(QStringLiteral("客户资料"), 2);
        setWindowTitle(QStringLiteral("导入客户资料"));
    } else {
        Box_InputFlag->addItem(QStringLiteral("产品资料1"), 0);
        Box_InputFlag->addItem(QStringLiteral("产品资料2"), 1);
        setWindowTitle(QStringLiteral("导入产品资料"));
    }
    // findData gives -1 for a value not in the box, and qMax turns that into the first entry;
    // InFlag itself is not changed.
    Box_InputFlag->setCurrentIndex(qMax(0, int(Box_InputFlag->findData(InFlag))));
    showStep(1);
}

void TFrm_Clt_InputData1::SpeedButton1Click()
{
    const QStringList files =
        vrn::fileChooser().chooseOpenFiles(this, QStringLiteral("选择文件"), QStringLiteral("Excel文件(*.xls *.xlsx)"), false);
    if (!files.isEmpty())
        chooseFile(files.first());
}

// A missing file leaves the earlier choice untouched. A file that cannot be opened still puts its
// path in Edit1, but leaves m_reader null and the sheet box empty, which stops BitBtn2Click at
// step 1.
void TFrm_Clt_InputData1::chooseFile(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        MyShowInfo(QStringLiteral("您要导入的文件不存在，请重新选择！"), this);
        Edit1->setFocus();
        return;
    }
    Edit1->setText(path);
    Box_Sheet->clear();
    m_reader = MyMakeSheetReader(path);
    // Preset for the case where no reader exists for the file type, since open is then not called
    // and cannot fill it.
    QString error = QStringLiteral("不支持的文件类型");
    if (!m_reader || !m_reader->open(path, &error)) {
        m_reader.reset();
        MyShowInfo(QStringLiteral("您要导入的文件错误，请重新选择！详细信息：") + error, this);
        return;
    }
    // Backquotes are dropped for display only. BitBtn2Click looks the real name up by position, so
    // the box must keep the order of sheetNames.
    for (QString name : m_reader->sheetNames())
        Box_Sheet->addItem(name.remove(QChar(0x60)));
    if (Box_Sheet->count() > 0)
        Box_Sheet->setCurrentIndex(0);
    Box_Sheet->setFocus();
}

void TFrm_Clt_InputData1::Label5Click()
{
    const QString file = MySession.AppDir + (InFlag == 2 ? QStringLiteral("/Template/客户资料导入模板.xls")
                                                         : QStringLiteral("/Template/产品资料导入模板.xls"));
    if (!QFileInfo(file).isFile()) {
        MyShowInfo(QStringLiteral("导入模板不存在！"), this);
        return;
    }
    MyOpenDocument(QUrl::fromLocalFile(file));
}

// Relies on both cells of every row holding an item, as BitBtn2Click creates them.
QList<QPair<QString, QString>> TFrm_Clt_InputData1::mapping() const
{
    QList<QPair<QString, QString>> out;
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r)
        out.append({ValueListEditor1->item(r, 0)->text(), ValueListEditor1->item(r, 1)->text()});
    return out;
}

// A column the current sheet lacks is ignored, as is an unknown caption; an empty column clears
// the pair.
void TFrm_Clt_InputData1::setMapping(const QString& caption, const QString& column)
{
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r)
        if (ValueListEditor1->item(r, 0)->text() == caption && (column.isEmpty() || Sheet.columns.contains(column)))
            ValueListEditor1->item(r, 1)->setText(column);
}

// Clears the pair of the current row, whichever of its two cells is current. The key is consumed
// even when no row is current.
bool TFrm_Clt_InputData1::eventFilter(QObject* o, QEvent* e)
{
    if (o == ValueListEditor1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            const int r = ValueListEditor1->currentRow();
            if (r >= 0)
                ValueListEditor1->item(r, 1)->setText(QString());
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Step 1 goes on only with a readable sheet, step 2 only with every starred field paired. On step
// 3 neither block applies and nothing happens.
void TFrm_Clt_InputData1::BitBtn2Click()
{
    if (step() == 1) {
        if (Edit1->text().isEmpty()) {
            MyShowInfo(QStringLiteral("请选择您要导入的文件！"), this);
            Edit1->setFocus();
            return;
        }
        if (!QFileInfo(Edit1->text()).isFile()) {
            MyShowInfo(QStringLiteral("您要导入的文件不存在，请重新选择！"), this);
            Edit1->setFocus();
            return;
        }
        if (Box_Sheet->currentText().isEmpty() || !m_reader) {
            MyShowInfo(QStringLiteral("请选择您要导入的工作表！"), this);
            Box_Sheet->setFocus();
            return;
        }
        // A sheet that cannot be read is reported and the wizard stays on step 1.
        QString error;
        // Read into a local first, so a failed read leaves the previous Sheet and its pairs
        // intact.
        TMySheet sheet;
        if (!m_reader->readSheet(m_reader->sheetNames().value(Box_Sheet->currentIndex()), &sheet, &error)) {
            MyShowInfo(QStringLiteral("您要导入的文件错误，请重新选择！详细信息：") + error, this);
            return;
        }
        Sheet = std::move(sheet);
        // The leading empty entry is how a user unpairs a field. It is refilled before the table
        // rows are built, and the delegate sees the new content through its pointer.
        m_pick = QStringList{QString()} + Sheet.columns;
        if (!ValueListEditor1->itemDelegateForColumn(1))
            ValueListEditor1->setItemDelegateForColumn(1, new PickDelegate(&m_pick, ValueListEditor1));
        const QStringList fields = MyImportFields(InFlag);
        ValueListEditor1->setRowCount(int(fields.size()));
        for (int r = 0; r < fields.size(); ++r) {
            auto* key = new QTableWidgetItem(fields[r]);
            // Without the editable flag the field name stays fixed, although the table opens
            // editors on every trigger.
            key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            ValueListEditor1->setItem(r, 0, key);
            // Pairs are proposed anew on each step forward from step 1, so choices made by hand
            // before going back are replaced.
            const int c = MyPrePair(fields[r], Sheet.columns);
            ValueListEditor1->setItem(r, 1, new QTableWidgetItem(c >= 0 ? Sheet.columns[c] : QString()));
        }
        showStep(2);
        // Needed because step() is now 2: falling through would run the block below and could
        // start the import at once.
        return;
    }
    if (step() == 2) {
        for (const auto& m : mapping())
            if (m.first.contains(QLatin1Char('*')) && m.second.isEmpty()) {
                MyShowInfo(QStringLiteral("带*号的为必选字段，请重新选择！"), this);
                return;
            }
        // A second run of the same sheet sends every row again: ask first.
        const QStringList sheet{Edit1->text(), Box_Sheet->currentText()};
        if (sheet == m_lastRun && !MyAskQuestion(QStringLiteral("已导入过此工作表，是否再次导入全部数据？"), this))
            return;
        // Recorded before the run starts, so a run that broke off also asks next time. Only path
        // and sheet count; a changed pairing still asks.
        m_lastRun = sheet;
        ListView3->clear();
        ListView2->clear();
        showStep(3);
        MyStartImport();
    }
}

void TFrm_Clt_InputData1::BitBtn1Click()
{
    if (step() > 1)
        showStep(step() - 1);
}

// Takes copies of the pairs, rows, kind and timeout, so the job reads no form state while it runs;
// it reaches the form only through road.step and the two callbacks. Unpaired fields are left out
// of both lists, which keeps fields and columns parallel.
void TFrm_Clt_InputData1::MyStartImport()
{
    QStringList fields;
    QList<int> columns;
    for (const auto& m : mapping())
        if (!m.second.isEmpty()) {
            fields << m.first;
            // With repeated column names, indexOf gives the first, so both would read the same
            // data.
            columns << int(Sheet.columns.indexOf(m.second));
        }
    const QVector<QStringList> rows = Sheet.rows;
    const int inFlag = InFlag;
    const int timeout = ResponseTimeoutMs;
    m_refused.clear();
    TMyRoadOptions o;
    o.waitText = QStringLiteral("正在保存数据，请稍候......");
    o.onShow = [n = rows.size()](QWidget* w) {
        auto* f = static_cast<TFrm_Clt_InputData1*>(w);
        // Painting is off during the run so that each added line does not redraw a long list;
        // onHide turns it on again.
        f->ListView2->setUpdatesEnabled(false);
        f->ListView3->setUpdatesEnabled(false);
        f->ProgressBar1->setRange(0, int(n));
        f->ProgressBar1->setValue(0);
        f->ProgressBar1->show();
    };
    o.onHide = [](QWidget* w) {
        auto* f = static_cast<TFrm_Clt_InputData1*>(w);
        // Refused lines are collected while rows are sent and logged here in one go. importEnded
        // comes last, when the bar and the lists are back to normal.
        for (const QString& line : f->m_refused)
            MyWriteErrorLog(0, MySession.accountid, MySession.opid, QString::fromLatin1(kLogImportRow), line);
        f->ProgressBar1->hide();
        f->ProgressBar1->setValue(0);
        f->ListView2->setUpdatesEnabled(true);
        f->ListView3->setUpdatesEnabled(true);
        Q_EMIT f->importEnded();
    };
    MyRunWorker(this, o, [fields, columns, rows, inFlag, timeout](TMyRoadT<TFrm_Clt_InputData1>& road) {
        vrn::HttpClient client;  // NHP_Edit1: rows with many look-ups take the server a while
        client.setResponseTimeout(timeout);
        // Counting starts at 2: the first entry of Sheet.rows is reported as row 2, the fifth as
        // row 6. The same number goes to the server and into the result line.
        int rowNo = 2;
        for (const QStringList& row : rows) {
            QStringList values;
            // A row shorter than the header gives an empty string for the missing cells instead of
            // failing.
            for (int c : columns)
                values << MyTrimCtl(row.value(c));
            // Starts as a failure, so a reply that fits no branch counts as refused. A valid reply
            // with "msg" decides by that text alone, and an empty one means imported. Otherwise an
            // unknown outcome is told apart from a request that got no reply, since in the first
            // case the row may have been stored.
            QString reason = QStringLiteral("导入失败！");
            const ServerReply reply =
                MyPostRequest(client, QStringLiteral("AA_InputData"), MyInputDataRequest(inFlag, rowNo, fields, values));
            if (reply.isValid() && reply.contains(QStringLiteral("msg")))
                reason = reply.text(QStringLiteral("msg"));
            else if (const TMyWriteOutcome w = MyWriteOutcome(reply, QStringLiteral("AA_InputData")); w.unknown)
                reason = MyUnknownResultText(QStringLiteral("导入失败！"), w.reason, MyCheckAfterText);
            else if (!reply.received())
                reason = MyRequestFailureText(reply.http(), QStringLiteral("AA_InputData"));
            const bool imported = reason.isEmpty();
            // MyImportLine already begins with this text, so the plain failure is emptied to avoid
            // saying it twice. imported was settled above and must not be worked out after this
            // point.
            if (reason == QStringLiteral("导入失败！"))
                reason.clear();
            const QString line = MyImportLine(imported, rowNo, reason);
            // A false result ends the job: the row in hand has already been posted, but no further
            // row is sent.
            if (!road.step([&](TFrm_Clt_InputData1* w) {
                    new QTreeWidgetItem(imported ? w->ListView3 : w->ListView2, QStringList{line});
                    if (!imported)
                        w->m_refused << line;
                    w->ProgressBar1->setValue(w->ProgressBar1->value() + 1);
                }))
                return;
            ++rowNo;
        }
    });
}

QStringList TFrm_Clt_InputData1::lines(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// An empty list writes and opens nothing, so a file from an earlier run stays as it was. Otherwise
// the file is replaced.
void TFrm_Clt_InputData1::writeList(QTreeWidget* list, const QString& file)
{
    // The local hides the method of the same name, hence the qualified call.
    const QStringList lines = TFrm_Clt_InputData1::lines(list);
    if (lines.isEmpty())
        return;
    const QString path = MySession.AppDir + QLatin1Char('/') + file;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(MyImportListBytes(lines)) < 0) {
        MyShowInfo(QStringLiteral("保存失败！") + f.errorString(), this);
        return;
    }
    // Closed before opening, so that the other program finds the whole text on disk.
    f.close();
    MyOpenDocument(QUrl::fromLocalFile(path));
}

// Tied to the menu entry, not to the list that was clicked: either export can be started from
// either list.
void TFrm_Clt_InputData1::N1Click() { writeList(ListView3, QStringLiteral("InSuccessInfo.txt")); }
void TFrm_Clt_InputData1::N2Click() { writeList(ListView2, QStringLiteral("InErrorInfo.txt")); }
