/*
 * Builds the staff editor, a head, a page of personal data and a page with the rights grid, and
 * turns its contents into save requests. Showing the form loads the record through the base dialog
 * and then the rights on a worker thread; the save buttons stay disabled until the rights have
 * arrived. Presses in the grid and the batch menu change only the Rights matrix, and the cells are
 * redrawn from it. On a save, validate comes first, buildInsert or buildUpdate makes the field
 * lists, and saveSender moves the rights changes into FDM_Right and returns the function that
 * posts everything.
 */
#include "staffedit.h"

#include "orgrequests.h"

#include "catalogue/lookup.h"
#include "core/messages.h"
#include "core/patterns/formparts.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/rightsgrid.h"
#include "platform/widgets/linkmemo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using vrn::MemTable;

namespace {

const QString kMark = QStringLiteral("√");
const QString kRightsNotLoaded =
    QStringLiteral("权限明细未能加载，权限设置的更改无法保存！\r\n请关闭本窗口后重新打开再设置权限。");

} // namespace

TFrm_AA_StaffEdit1::TFrm_AA_StaffEdit1(QWidget* owner) : TMyEditDialog(owner)
{
    setObjectName(QStringLiteral("Frm_AA_StaffEdit1"));
    setWindowTitle(QStringLiteral("员工资料"));
    // Records are written to the table aa_staff but read back from the view v_aa_stafflist, which
    // also supplies display columns such as by_department.
    EP.tbname = QStringLiteral("aa_staff");
    EP.reloadView = QStringLiteral("v_aa_stafflist");
    EP.loadSource = QStringLiteral("v_aa_stafflist a");
    EP.keyColumn = QStringLiteral("staffid");
    // These codes have the form RightsMatrix::code builds: 0100303 is row 3, column 3, and 0100304
    // is column 4 of the same row.
    EP.addRight = QStringLiteral("0100303");
    EP.editRight = QStringLiteral("0100304");
    EP.codeColumn = QStringLiteral("tablecode");
    EP.codeCaption = QStringLiteral("员工编号");
    EP.billid = 3;
    EP.alwaysUpdate = true;
    EP.labelGrid = QStringLiteral("员工目录主项");

    auto* fv = new QVBoxLayout(FieldPanel);
    fv->setContentsMargins(0, 0, 0, 0);
    TMyEditHeadSpec head;
    head.name = QStringLiteral("员工姓名：");
    head.code = QStringLiteral("员工编号：");
    head.fourth = QStringLiteral("联系电话：");
    head.codeHint = QStringLiteral("员工编号为空，保存新增时系统自动编号");
    buildHead(FieldPanel, head);
    fv->addWidget(GridPanel1);

    PageControl1 = new QTabWidget(FieldPanel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget(PageControl1);
    TabSheet2 = new QWidget(PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("基本信息"));
    PageControl1->addTab(TabSheet2, QStringLiteral("权限设置"));
    fv->addWidget(PageControl1, 1);

    auto* t1 = new QVBoxLayout(TabSheet1);
    GridPanel2 = new QWidget(TabSheet1);
    GridPanel2->setObjectName(QStringLiteral("GridPanel2"));
    t1->addWidget(GridPanel2, 1);
    auto* g2 = new QGridLayout(GridPanel2);
    int cell = 0;
    // Lays out three caption and editor pairs per row, so a pair takes two of the six grid
    // columns. The fifth call has cell 4 and lands in row 1, columns 2 and 3. An editor of span 2
    // would cover three columns, taking over the caption column of the next pair.
    auto place = [&](const char* caption, QWidget* editor, int span = 1) {
        const int row = cell / 3, col = (cell % 3) * 2;
        g2->addWidget(new QLabel(QString::fromUtf8(caption), GridPanel2), row, col);
        g2->addWidget(editor, row, col + 1, 1, span * 2 - 1);
        cell += span;
    };
    Edit_D1 = new vrn::NullableDateEdit(GridPanel2);
    Edit_D1->setObjectName(QStringLiteral("Edit_D1"));
    Box_Sex = new QComboBox(GridPanel2);
    Box_Sex->setObjectName(QStringLiteral("Box_Sex"));
    Box_Sex->setEditable(true);
    Box_Sex->addItems({QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("未知")});
    Edit5 = MyLineEdit(GridPanel2, "Edit5", 50);
    Box_EDU = new QComboBox(GridPanel2);
    Box_EDU->setObjectName(QStringLiteral("Box_EDU"));
    Box_EDU->setEditable(true);
    Edit6 = MyLineEdit(GridPanel2, "Edit6", 50);
    Edit7 = MyLineEdit(GridPanel2, "Edit7", 50);
    Edit8 = MyLineEdit(GridPanel2, "Edit8", 50);
    Box_Department = new vrn::PopupEdit(GridPanel2);
    Box_Department->setObjectName(QStringLiteral("Box_Department"));
    Edit_D2 = new vrn::NullableDateEdit(GridPanel2);
    Edit_D2->setObjectName(QStringLiteral("Edit_D2"));
    Edit_D3 = new vrn::NullableDateEdit(GridPanel2);
    Edit_D3->setObjectName(QStringLiteral("Edit_D3"));
    Edit9 = MyLineEdit(GridPanel2, "Edit9", 50);
    Edit10 = MyLineEdit(GridPanel2, "Edit10", 50);
    Edit11 = MyLineEdit(GridPanel2, "Edit11", 50);
    Edit12 = MyLineEdit(GridPanel2, "Edit12", 50);
    Edit13 = MyLineEdit(GridPanel2, "Edit13", 50);
    Edit14 = MyLineEdit(GridPanel2, "Edit14", 50);
    place("出生日期：", Edit_D1);
    place("性别：", Box_Sex);
    place("籍贯：", Edit5);
    place("学历：", Box_EDU);
    place("专业：", Edit6);
    place("毕业院校：", Edit7);
    place("职务：", Edit8);
    place("部门：", Box_Department);
    place("入职日期：", Edit_D2);
    place("离职日期：", Edit_D3);
    place("身份证号：", Edit9);
    place("邮编：", Edit10);
    place("地址：", Edit11);
    place("微信：", Edit12);
    place("邮箱：", Edit13);
    place("QQ：", Edit14);
    // Rounds up to the start of a free row: the 16 fields above leave cell at 16, which becomes
    // 18, so the memo starts in row 6. Without this it would share row 5 with the last field.
    cell = (cell + 2) / 3 * 3;
    Memo1 = new vrn::LinkMemo(GridPanel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setTabChangesFocus(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int memoRow = cell / 3;
    g2->addWidget(new QLabel(QStringLiteral("备注："), GridPanel2), memoRow, 0, Qt::AlignTop);
    // The memo covers two rows and all five columns right of its caption, which is why the flags
    // go to memoRow + 2.
    g2->addWidget(Memo1, memoRow, 1, 2, 5);
    CB_GLY = new QCheckBox(QStringLiteral("管理员标志"), GridPanel2);
    CB_ZJY = new QCheckBox(QStringLiteral("质检员标志"), GridPanel2);
    CB_LZ = new QCheckBox(QStringLiteral("离职标志"), GridPanel2);
    CB_GLY->setObjectName(QStringLiteral("CB_GLY"));
    CB_ZJY->setObjectName(QStringLiteral("CB_ZJY"));
    CB_LZ->setObjectName(QStringLiteral("CB_LZ"));
    auto* flags = new QHBoxLayout;
    flags->addWidget(CB_GLY);
    flags->addWidget(CB_ZJY);
    flags->addWidget(CB_LZ);
    flags->addStretch(1);
    g2->addLayout(flags, memoRow + 2, 1, 1, 5);
    // Only the editor columns take up extra width; the caption columns 0, 2 and 4 keep their size.
    for (int c : {1, 3, 5})
        g2->setColumnStretch(c, 1);

    // The rights grid.
    auto* t2 = new QVBoxLayout(TabSheet2);
    t2->setContentsMargins(0, 0, 0, 0);
    StringGrid1 = new vrn::FixedCellsTable(TabSheet2);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setItemDelegate(new vrn::RightsGridDelegate(StringGrid1));
    StringGrid1->setToolTip(QStringLiteral("单击右键批量处理"));
    // The batch menu is opened by eventFilter on the right press, after the pressed cell has been
    // recorded, so the grid's own context menu handling is switched off.
    StringGrid1->setContextMenuPolicy(Qt::NoContextMenu);
    // The numbers and module names on the left and the operations on top stay in place.
    StringGrid1->setFixedCells(1, 2);
    // Mouse events reach a viewport and not the table itself, and this table has several, so the
    // filter has to sit on each of them.
    for (QWidget* vp : StringGrid1->viewports())
        vp->installEventFilter(this);
    t2->addWidget(StringGrid1);
    PopupMenu2 = new QMenu(this);
    N4 = PopupMenu2->addAction(QStringLiteral("添加所有权限"));
    N5 = PopupMenu2->addAction(QStringLiteral("清除所有权限"));
    PopupMenu2->addSeparator();
    N7 = PopupMenu2->addAction(QStringLiteral("添加本行所有权限"));
    N8 = PopupMenu2->addAction(QStringLiteral("清除本行所有权限"));
    PopupMenu2->addSeparator();
    N10 = PopupMenu2->addAction(QStringLiteral("添加本列所有权限"));
    N11 = PopupMenu2->addAction(QStringLiteral("清除本列所有权限"));
    connect(N4, &QAction::triggered, this, [this] { markCells(true, 0, 0); });
    connect(N5, &QAction::triggered, this, [this] { markCells(false, 0, 0); });
    // The guards on SelRow and SelCol matter because markCells reads row 0 and column 0 as the
    // whole grid: without a chosen cell, a command for one row would otherwise grant or clear
    // every right.
    connect(N7, &QAction::triggered, this, [this] { if (SelRow > 0) markCells(true, SelRow, 0); });
    connect(N8, &QAction::triggered, this, [this] { if (SelRow > 0) markCells(false, SelRow, 0); });
    connect(N10, &QAction::triggered, this, [this] { if (SelCol > 1) markCells(true, 0, SelCol); });
    connect(N11, &QAction::triggered, this, [this] { if (SelCol > 1) markCells(false, 0, SelCol); });

    // Right column: the login flags and the busy marks under the buttons.
    CB_PDL = new QCheckBox(QStringLiteral("电脑登陆标志"), this);
    CB_MDL = new QCheckBox(QStringLiteral("手机登陆标志"), this);
    CB_PDL->setObjectName(QStringLiteral("CB_PDL"));
    CB_MDL->setObjectName(QStringLiteral("CB_MDL"));
    for (QCheckBox* b : {CB_PDL, CB_MDL}) {
        QPalette p = b->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        b->setPalette(p);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    LB_UpdateLog = new QLabel(this);
    LB_UpdateLog->setObjectName(QStringLiteral("LB_UpdateLog"));
    LB_UpdateLog->setWordWrap(true);
    LB_UpdateLog->setStyleSheet(QStringLiteral("color: maroon;"));
    AID_Department = new TMyActivityIndicator(this);
    AID_Right = new TMyActivityIndicator(this);
    AID_Label = new TMyActivityIndicator(this);
    AID_Department->setObjectName(QStringLiteral("AID_Department"));
    AID_Right->setObjectName(QStringLiteral("AID_Right"));
    AID_Label->setObjectName(QStringLiteral("AID_Label"));
    auto* marks = new QHBoxLayout;
    for (TMyActivityIndicator* a : {AID_Department, AID_Right, AID_Label}) {
        a->setFixedSize(24, 24);
        a->hide();
        marks->addWidget(a);
    }
    marks->addStretch(1);
    // The inserts below count up from this index, at to at + 4, so they keep their order and the
    // stretch stays last.
    const int at = ButtonColumn->count() - 1;  // before the stretch
    ButtonColumn->insertSpacing(at, 12);
    ButtonColumn->insertWidget(at + 1, CB_PDL);
    ButtonColumn->insertWidget(at + 2, CB_MDL);
    ButtonColumn->insertLayout(at + 3, marks);
    ButtonColumn->insertWidget(at + 4, LB_UpdateLog);

    PL_OneQuery = new QWidget(this);
    PL_OneQuery->setObjectName(QStringLiteral("PL_OneQuery"));
    PL_OneQuery->hide();
    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(PL_OneQuery);
    MyBindLookup(Box_Department, Frm_AA_OneQuery1, QStringLiteral("aa_department"), QStringLiteral("departmentid"),
                 QStringLiteral("*"), {}, QStringLiteral("departmentid"));
    Box_Department->setPlaceholderText(QStringLiteral("下拉选择"));

    setEnterChain({Edit1, Edit2, Edit3, Edit4, Edit_D1, Box_Sex, Edit5, Box_EDU, Edit6, Edit7, Edit8, Box_Department,
                   Edit_D2, Edit_D3, Edit9, Edit10, Edit11, Edit12, Edit13, Edit14});
    setMnemonic(Edit1, Edit2);
    Edit9->installEventFilter(this);
    Edit4->installEventFilter(this);
    Edit14->installEventFilter(this);
    MyLimitText(Memo1, 500);
    fixHeadDialogSize(this);
}

TFrm_AA_StaffEdit1::~TFrm_AA_StaffEdit1() = default;

QWidget* TFrm_AA_StaffEdit1::nameEditor() const { return Edit1; }

void TFrm_AA_StaffEdit1::FormShow()
{
    centreOnDesktop(this);
    // The list is filled before the base FormShow because that call starts the record load, which
    // sets the education text; clearing the box afterwards would wipe it.
    Box_EDU->clear();
    Box_EDU->addItems({QStringLiteral("小学"), QStringLiteral("中学"), QStringLiteral("高中"), QStringLiteral("技校"),
                       QStringLiteral("中专"), QStringLiteral("大专"), QStringLiteral("本科"), QStringLiteral("硕士"),
                       QStringLiteral("博士"), QStringLiteral("其它")});
    // Adding items to an empty combo box selects the first one, so the index is taken back to -1
    // to avoid showing an education nobody chose.
    Box_EDU->setCurrentIndex(-1);
    TMyEditDialog::FormShow();  // rights of the buttons, record key, labels and the record load
    // The base FormShow has just set the buttons by the user's rights. That state is kept here
    // because updateSaveButtons overwrites the enabled state while the rights load and must be
    // able to restore it.
    m_addRight = BitBtn1->isEnabled();
    m_editRight = BitBtn2->isEnabled();
    // Without right 0101903 or the administrator role the user can neither change the
    // administrator flag nor see the rights page. The rights are still loaded below, and the save
    // buttons wait for them all the same.
    if (!MyHasRight(QStringLiteral("0101903")) && !MyIsAdmin()) {
        CB_GLY->setEnabled(false);
        PageControl1->setTabVisible(1, false);
    }
    // Must follow the two assignments above, since it calls updateSaveButtons, and the base
    // FormShow, since it loads by RecordId.
    startRights();
}

// ---- fields -----------------------------------------------------------------------------------
TMyStaffFields TFrm_AA_StaffEdit1::fields() const
{
    TMyStaffFields f;
    f.name = Edit1->text();
    f.namecode = Edit2->text();
    f.tablecode = Edit3->text();
    f.phone = Edit4->text();
    f.birthday = Edit_D1->nullableDate();
    f.sex = Box_Sex->currentText();
    f.place = Edit5->text();
    f.education = Box_EDU->currentText();
    f.professional = Edit6->text();
    f.school = Edit7->text();
    f.job = Edit8->text();
    // The department saved is the id in the editor's tag, not the text on screen; a tag that holds
    // no number gives 0.
    f.departmentid = Box_Department->tag().toInt();
    f.entrydate = Edit_D2->nullableDate();
    f.leavedate = Edit_D3->nullableDate();
    f.idcard = Edit9->text();
    f.zip = Edit10->text();
    f.adr = Edit11->text();
    f.wxcode = Edit12->text();
    f.e_mail = Edit13->text();
    f.qq = Edit14->text();
    f.remark = Memo1->toPlainText();
    // The box is captioned 离职标志, so useflag true marks a member who has left, and the staff
    // picker's useflag=0 keeps such members out of its list.
    f.useflag = CB_LZ->isChecked();
    f.loginflag_p = CB_PDL->isChecked();
    f.loginflag_m = CB_MDL->isChecked();
    f.gly_flag = CB_GLY->isChecked();
    f.zjy_flag = CB_ZJY->isChecked();
    return f;
}

// Shows row 0 of the given record, or prepares a blank form for a new member when r is null,
// starting from the preset name and department.
void TFrm_AA_StaffEdit1::fillEditors(const MemTable* r)
{
    if (r) {
        auto t = [r](const char* col) { return r->text(0, QString::fromLatin1(col)); };
        Edit1->setText(t("name"));
        Edit2->setText(t("namecode"));
        Edit3->setText(t("tablecode"));
        Edit4->setText(t("phone"));
        Box_Sex->setCurrentText(t("sex"));
        Edit5->setText(t("place"));
        Box_EDU->setCurrentText(t("education"));
        Edit6->setText(t("professional"));
        Edit7->setText(t("school"));
        Edit8->setText(t("job"));
        Edit9->setText(t("idcard"));
        Edit10->setText(t("zip"));
        Edit11->setText(t("adr"));
        Edit12->setText(t("wxcode"));
        Edit13->setText(t("e_mail"));
        Edit14->setText(t("qq"));
        Memo1->setPlainText(t("remark"));
        // A null date leaves its editor as it was.
        const std::pair<vrn::NullableDateEdit*, const char*> dates[] = {
            {Edit_D1, "birthday"}, {Edit_D2, "entrydate"}, {Edit_D3, "leavedate"}};
        // Only the first ten characters are parsed, so a value such as 2024-03-05 08:30:00 gives 5
        // March 2024.
        for (const auto& [edit, col] : dates)
            if (!t(col).isEmpty())
                edit->setNullableDate(QDate::fromString(t(col).left(10), QStringLiteral("yyyy-MM-dd")));
        // Tag and text have to be set together: fields() reads the id from the tag, while the user
        // sees only the text.
        Box_Department->setTag(r->value(0, QStringLiteral("departmentid")).toInt());
        Box_Department->setText(t("by_department"));
        auto flag = [r](const char* col) { return r->value(0, QString::fromLatin1(col)).toBool(); };
        CB_GLY->setChecked(flag("gly_flag"));
        CB_ZJY->setChecked(flag("zjy_flag"));
        CB_LZ->setChecked(flag("useflag"));
        CB_PDL->setChecked(flag("loginflag_p"));
        CB_MDL->setChecked(flag("loginflag_m"));
        LB_UpdateLog->setText(t("by_updateop") + QStringLiteral("最后更新于") + t("updatetime"));
        LB_UpdateLog->show();
        return;
    }
    Edit1->setText(PresetName);
    // The preset name serves a single new record, so the next blank form starts without it; the
    // preset department is not cleared here and applies again.
    PresetName.clear();
    for (QLineEdit* e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Edit13, Edit14})
        e->clear();
    // The box is editable and fields() reads its text, so both the selected item and the text are
    // reset.
    Box_Sex->setCurrentIndex(-1);
    Box_Sex->setCurrentText(QString());
    Box_EDU->setCurrentIndex(-1);
    Box_EDU->setCurrentText(QString());
    Memo1->clear();
    for (QCheckBox* b : {CB_GLY, CB_ZJY, CB_LZ, CB_PDL, CB_MDL})
        b->setChecked(false);
    Box_Department->setTag(PresetDepartmentId);
    Box_Department->setText(PresetDepartmentName);
    for (vrn::NullableDateEdit* d : {Edit_D1, Edit_D2, Edit_D3})
        d->setNull();
    LB_UpdateLog->hide();
}

void TFrm_AA_StaffEdit1::Edit9Exit()
{
    // The birth date taken from the ID number replaces the one in Edit_D1 each time the field is
    // left. When no date can be read from the number, the result is empty and Edit_D1 keeps its
    // value.
    const QString d = MyBirthDateFromId(Edit9->text().trimmed());
    if (!d.isEmpty())
        Edit_D1->setNullableDate(QDate::fromString(d, QStringLiteral("yyyy-MM-dd")));
}

bool TFrm_AA_StaffEdit1::eventFilter(QObject* o, QEvent* e)
{
    // The event is not consumed, because the editor still needs its own focus handling.
    if (o == Edit9 && e->type() == QEvent::FocusOut)
        Edit9Exit();
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // The next editor in the Enter chain, Edit_D1, is on the first page, so that page is
        // brought to the front before the focus moves there. The key itself goes on to the base
        // filter.
        if (o == Edit4 && enter)
            PageControl1->setCurrentIndex(0);
        if (o == Edit14 && enter) {
            // The walk ends in the remark, not on a save button.
            Memo1->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // Qt sends a double click in place of the second press, so it is handled like a press;
    // otherwise two quick clicks on a cell would flip it only once.
    if (o->isWidgetType() && StringGrid1->viewports().contains(static_cast<QWidget*>(o))
        && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
        auto* m = static_cast<QMouseEvent*>(e);
        // The cell shown where the press landed: a fixed one lies over the cell scrolled under it.
        const QModelIndex idx = StringGrid1->cellAt(static_cast<QWidget*>(o), m->position().toPoint());
        if (idx.isValid())
            StringGrid1MouseDown(idx.row(), idx.column(), m->button());
        // The cell was recorded just above, so the row and column commands act on the one under
        // the mouse. A right press on a fixed cell leaves the earlier choice in place. Consuming
        // the event keeps the table's selection unchanged.
        if (m->button() == Qt::RightButton) {
            PopupMenu2->popup(m->globalPosition().toPoint());
            return true;
        }
        // A press on a fixed cell neither selects nor toggles.
        if (!idx.isValid() || idx.row() == 0 || idx.column() < 2)
            return true;
    }
    return TMyEditDialog::eventFilter(o, e);
}

bool TFrm_AA_StaffEdit1::validate()
{
    if (!headComplete(SaveMode, this))
        return false;
    // The arriving load replaces FDM_Right, the table from which a save takes its change list, so
    // a save is refused without a message until then.
    if (m_rightsLoading)
        return false;
    // Changes made after a failed rights load would be lost: say so instead of saving without them.
    if (m_rightsFailed && Rights.hasChanges()) {
        // Reached only when marks were changed. With untouched rights a failed load does not block
        // the save, and saveSender then passes no rights table at all.
        MyShowInfo(kRightsNotLoaded, this);
        return false;
    }
    return true;
}

TMySaveRequest TFrm_AA_StaffEdit1::buildInsert()
{
    const TMyStaffSave s = MyStaffInsertLists(fields());
    TMySaveRequest r;
    r.insert = true;
    r.tbname = EP.tbname;
    r.fldname = s.fldname;
    r.fldcontent = s.fldcontent;
    r.billflag = s.billflag;
    r.billid = EP.billid;
    return r;
}

TMySaveRequest TFrm_AA_StaffEdit1::buildUpdate()
{
    // The fields are compared with the loaded row in FDM_Edit1, so that row must still hold the
    // values from before editing. fldname stays empty because the assignments in fldcontent name
    // their own columns.
    const TMyStaffSave s = MyStaffAssignments(fields(), FDM_Edit1);
    TMySaveRequest r;
    r.insert = false;
    r.tbname = EP.tbname;
    r.fldcontent = s.fldcontent;
    return r;
}

// Collects everything that needs the dialog now and returns a function that holds only copies: the
// finished request, the key and the insert flag. The function touches no widget or member, so it
// does not depend on the dialog while it posts and reads back.
TFrm_AA_StaffEdit1::TMySaveSender TFrm_AA_StaffEdit1::saveSender(const TMySaveRequest& req)
{
    // The rights changes go into FDM_Right first; they stay there when the save fails,
    // and after a 保存新增 the next member gets the same rights the grid shows.
    if (Rights.hasChanges() && !Rights.apply(FDM_Right))
        throw std::runtime_error("rights");
    TMyStaffSave lists;
    lists.insert = req.insert;
    lists.fldname = req.fldname;
    lists.fldcontent = req.fldcontent;
    lists.billflag = req.billflag;
    // A new member has no key yet, so 0 is sent and the real one is taken from the reply.
    const int key = req.insert ? 0 : RecordId;
    const QString loadedCode =
        FDM_Edit1.isActive() && FDM_Edit1.rowCount() > 0 ? FDM_Edit1.text(0, QStringLiteral("tablecode")) : QString();
    const ServerRequest body =
        MyStaffEditMulitRequest(fields(), lists, key, loadedCode, FDM_Right.isActive() ? &FDM_Right : nullptr, RightDelta);
    // This has to come after the request is built, because the rights' change list is added to the
    // body through the same RightDelta.
    MyResetDetailJson(RightDelta);
    const bool insert = req.insert;
    return [body, key, insert](vrn::HttpClient& client, MemTable& stored, TMyWriteOutcome& outcome) -> QString {
        const ServerReply reply = MyPostRequest(client, QStringLiteral("AA_EditMulit"), body);
        const QString msg = MyWriteResult(reply, QStringLiteral("AA_EditMulit"), MySaveFailedText, &outcome);
        // A text is a message for the user and ends the save here; an empty string means success
        // throughout this function.
        if (!msg.isEmpty())
            return msg;
        // Starts as true because an update parses nothing and uses its own key. For an insert, a
        // tbid of "57" gives id 57, while an empty or non-numeric one clears ok.
        bool ok = true;
        const int id = insert ? reply.text(QStringLiteral("tbid")).trimmed().toInt(&ok) : key;
        // A save reported without the new key leaves nothing to show: it is no success.
        if (!ok || id <= 0)
            return MySaveFailedText;
        // The stored record is read back from the view because columns such as by_department and
        // by_updateop, which fillEditors displays, are not among the fields sent.
        MyGetPackData(stored, client, 0, QStringLiteral("v_aa_stafflist a"), QStringLiteral("*"),
                      QStringLiteral("staffid asc"), 1, QStringLiteral("staffid=") + QString::number(id));
        return QString();
    };
}

// ---- rights -----------------------------------------------------------------------------------
void TFrm_AA_StaffEdit1::updateSaveButtons()
{
    // Each button needs both its right, as noted in FormShow, and a finished rights load. Call
    // this after every change of m_rightsLoading.
    BitBtn1->setEnabled(m_addRight && !m_rightsLoading);
    BitBtn2->setEnabled(m_editRight && !m_rightsLoading);
}

// Resets the matrix and the grid, locks saving and fetches the member's rights on a worker thread.
// The result is handed over through MySyncCall, where the matrix is filled, the grid drawn and
// saving unlocked, also when the load failed.
void TFrm_AA_StaffEdit1::startRights()
{
    // Preparation: the numbers and module captions, no operation columns yet.
    Rights.prepare();
    StringGrid1->clear();
    StringGrid1->setRowCount(RightsMatrix::kRows + 1);
    // Two columns only: the operation columns left by an earlier load disappear until showRights
    // adds them again.
    StringGrid1->setColumnCount(2);
    StringGrid1->setColumnWidth(0, 25);
    StringGrid1->setColumnWidth(1, 160);
    StringGrid1->setItem(0, 0, new QTableWidgetItem(QStringLiteral("序")));
    StringGrid1->setItem(0, 1, new QTableWidgetItem(QStringLiteral("模块名称")));
    for (const TMyRightRow& r : MyRightRows()) {
        StringGrid1->setItem(r.row, 0, new QTableWidgetItem(QString::number(r.row)));
        StringGrid1->setItem(r.row, 1, new QTableWidgetItem(QString::fromUtf8(r.module)));
    }
    // Both flags are set before updateSaveButtons, which reads the first, and before the thread
    // starts, whose result changes them again.
    m_rightsLoading = true;
    m_rightsFailed = false;
    updateSaveButtons();
    MySetBusy(AID_Right, true);
    // The dialog can be destroyed while the request runs. The pointer then becomes null, and it is
    // tested inside the synchronised call before any member is used.
    QPointer<TFrm_AA_StaffEdit1> self(this);
    // The key is copied here so that the worker does not have to read the dialog's members.
    const int key = RecordId;
    MyStartThread(
        [self, key](const QPointer<QObject>&) {
            MemTable loaded;
            // An exception is not reported at this point; what counts afterwards is whether the
            // table became active, which sets m_rightsFailed.
            try {
                vrn::HttpClient client;
                MyGetPackData(loaded, client, 0, QStringLiteral("xt_authoritydetail"), QStringLiteral("*"),
                              QStringLiteral("tablecode asc"), 1, QStringLiteral("staffid=") + QString::number(key));
            } catch (...) {
            }
            try {
                MySyncCall([&] {
                    if (!self)
                        return;
                    self->FDM_Right = std::move(loaded);
                    self->m_rightsFailed = !self->FDM_Right.isActive();
                    QStringList codes;
                    for (int r = 0; r < self->FDM_Right.rowCount(); ++r)
                        codes << self->FDM_Right.text(r, QStringLiteral("tablecode"));
                    // The number of skipped codes is not used. A code without a place in the grid
                    // stays as a row in FDM_Right, since apply touches only the rows of changed
                    // cells.
                    self->Rights.load(codes);
                    self->showRights();
                    // Cleared before updateSaveButtons, which would otherwise keep both buttons
                    // disabled.
                    self->m_rightsLoading = false;
                    self->updateSaveButtons();
                    MySetBusy(self->AID_Right, false);
                    // Emitted last, so that a receiver finds the matrix, the grid and the buttons
                    // already up to date.
                    Q_EMIT self->rightsLoaded();
                });
            } catch (...) {
            }
        },
        this);
}

// Opens the matrix for editing and draws every operation cell from it. Repeated calls are fine,
// because setItem replaces and deletes the old item; markCells uses this to redraw after a bulk
// change.
void TFrm_AA_StaffEdit1::showRights()
{
    Rights.display();
    // Makes eight columns: 0 and 1 for number and module name, 2 to 7 for the operations.
    StringGrid1->setColumnCount(RightsMatrix::kLastOp + 1);
    for (int c = RightsMatrix::kFirstOp; c <= RightsMatrix::kLastOp; ++c) {
        StringGrid1->setColumnWidth(c, 100);
        StringGrid1->setItem(0, c, new QTableWidgetItem(MyRightOpCaption(c)));
        for (int r = 1; r <= RightsMatrix::kRows; ++r)
            StringGrid1->setItem(r, c, new QTableWidgetItem(Rights.granted(r, c) ? kMark : QString()));
    }
}

// Remembers the pressed data cell for the batch commands and flips it on a left press. A press on
// row 4, column 5 toggles the right 0100405. A press on a caption returns early and keeps the
// previously remembered cell.
void TFrm_AA_StaffEdit1::StringGrid1MouseDown(int row, int col, Qt::MouseButton button)
{
    if (!RightsMatrix::isDataCell(row, col))
        return;
    SelRow = row;
    SelCol = col;
    // Only a left press changes a right; the right button opens the batch menu.
    if (button != Qt::LeftButton || !Rights.displayed())
        return;
    Rights.toggle(row, col);
    // The text is read back from the matrix instead of being flipped on its own, so the mark shown
    // cannot drift from the mark that is saved.
    if (QTableWidgetItem* it = StringGrid1->item(row, col))
        it->setText(Rights.granted(row, col) ? kMark : QString());
}

// A row above 0 takes precedence over the column, and 0 for both means the whole grid.
// markCells(true, 3, 0) grants columns 2 to 7 of row 3, and markCells(false, 0, 4) clears column 4
// in rows 1 to 19.
void TFrm_AA_StaffEdit1::markCells(bool on, int row, int col)
{
    if (row > 0)
        Rights.setRow(row, on);
    else if (col > 0)
        Rights.setColumn(col, on);
    else
        Rights.setAll(on);
    // Before the rights are displayed the matrix has ignored the call, so there is nothing to
    // redraw. The test is also needed because showRights calls display() and would open the grid
    // for edits before its marks are loaded.
    if (Rights.displayed())
        showRights();
}
