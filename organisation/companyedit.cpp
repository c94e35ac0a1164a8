/*
 * Edits one customer record, new or existing, on top of a base dialog that is told through EP
 * which table, view, key and rights to use. The constructor builds the head and the detail page;
 * fillEditors then carries a row into the editors or prepares them for a new record, and
 * buildInsert and buildUpdate carry the contents back into a request. The category lives in one
 * editor as two values, the id in its tag and the name in its text, and only the id is saved. The
 * columns are listed separately for loading and for saving, so a new field has to be added on both
 * sides.
 */
#include "companyedit.h"

#include "core/messages.h"
#include "core/patterns/categorypopup.h"
#include "core/patterns/formparts.h"
#include "core/waitloading.h"
#include "platform/widgets/editors.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TFrm_Clt_CompanyEdit1::TFrm_Clt_CompanyEdit1(QWidget* owner) : TMyEditDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_CompanyEdit1"));
    setWindowTitle(QStringLiteral("客户资料"));
    EP.tbname = QStringLiteral("aa_company");
    // Loading goes through the view while saving goes to the table. fillEditors reads
    // by_companytype and by_updateop, display columns that neither request writes.
    EP.reloadView = QStringLiteral("v_aa_companylist");
    EP.loadSource = QStringLiteral("v_aa_companylist a");
    EP.keyColumn = QStringLiteral("companyid");
    EP.addRight = QStringLiteral("0100603");
    EP.editRight = QStringLiteral("0100604");
    EP.codeColumn = QStringLiteral("tablecode");
    EP.codeCaption = QStringLiteral("客户编号");
    EP.billid = 2;
    EP.insertStamps = EP.updateStamps = EP.alwaysUpdate = true;
    EP.labelGrid = QStringLiteral("客户目录主项");

    auto* fv = new QVBoxLayout(FieldPanel);
    fv->setContentsMargins(0, 0, 0, 0);
    TMyEditHeadSpec head;
    head.name = QStringLiteral("客户名称：");
    head.code = QStringLiteral("客户编号：");
    head.fourth = QStringLiteral("联系电话：");
    head.codeHint = QStringLiteral("编号为空，保存新增时系统自动编号");
    head.editorSpan = 3;
    head.nameStretch = head.fourthStretch = 0;
    // The head has to be built before the lines below, which put a hint on Edit3 and place
    // GridPanel1 above the tabs.
    buildHead(FieldPanel, head);
    Edit3->setToolTip(head.codeHint);
    fv->addWidget(GridPanel1);

    PageControl1 = new QTabWidget(FieldPanel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget(PageControl1);
    PageControl1->addTab(page, QStringLiteral("基本信息"));
    fv->addWidget(PageControl1, 1);
    auto* pv = new QVBoxLayout(page);
    GridPanel2 = new QWidget(page);
    GridPanel2->setObjectName(QStringLiteral("GridPanel2"));
    pv->addWidget(GridPanel2, 1);
    auto* g2 = new QGridLayout(GridPanel2);
    Box_Goodstype = new vrn::PopupEdit(GridPanel2);
    Box_Goodstype->setObjectName(QStringLiteral("Box_Goodstype"));
    Edit5 = MyLineEdit(GridPanel2, "Edit5", 50);
    Edit6 = MyLineEdit(GridPanel2, "Edit6", 50);
    Edit7 = MyLineEdit(GridPanel2, "Edit7", 10);
    Edit8 = MyLineEdit(GridPanel2, "Edit8", 100);
    Edit9 = MyLineEdit(GridPanel2, "Edit9", 50);
    Edit10 = MyLineEdit(GridPanel2, "Edit10", 50);
    Edit11 = MyLineEdit(GridPanel2, "Edit11", 50);
    Edit12 = MyLineEdit(GridPanel2, "Edit12", 50);
    Edit13 = MyLineEdit(GridPanel2, "Edit13", 50);
    Edit14 = MyLineEdit(GridPanel2, "Edit14", 50);
    Edit15 = MyLineEdit(GridPanel2, "Edit15", 100);
    // Puts the caption in col and the editor in col + 1, so captions stand in columns 0, 2 and 4.
    // The span counts grid columns of the editor alone: the address at column 2 with span 3 fills
    // columns 3 to 5.
    auto pair = [&](const char* caption, QWidget* editor, int row, int col, int span = 1) {
        g2->addWidget(new QLabel(QString::fromUtf8(caption), GridPanel2), row, col);
        g2->addWidget(editor, row, col + 1, 1, span);
    };
    pair("类别：", Box_Goodstype, 0, 0);
    pair("联系人：", Edit5, 0, 2);
    pair("微信：", Edit6, 0, 4);
    pair("邮编：", Edit7, 1, 0);
    pair("地址：", Edit8, 1, 2, 3);
    pair("网址：", Edit9, 2, 0);
    pair("邮箱：", Edit10, 2, 2);
    pair("QQ：", Edit11, 2, 4);
    pair("传真：", Edit12, 3, 0);
    pair("税号：", Edit13, 3, 2);
    pair("开户帐号：", Edit14, 3, 4);
    pair("开户行：", Edit15, 4, 0, 5);
    Memo1 = new QPlainTextEdit(GridPanel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g2->addWidget(new QLabel(QStringLiteral("备注："), GridPanel2), 5, 0, Qt::AlignTop);
    // Takes rows 5 to 7, which is why the check box and the update note start in row 8.
    g2->addWidget(Memo1, 5, 1, 3, 5);
    CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), GridPanel2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    g2->addWidget(CheckBox1, 8, 0, 1, 2);
    LB_UpdateLog = new QLabel(GridPanel2);
    LB_UpdateLog->setObjectName(QStringLiteral("LB_UpdateLog"));
    LB_UpdateLog->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_UpdateLog->setStyleSheet(QStringLiteral("color: maroon;"));
    g2->addWidget(LB_UpdateLog, 8, 4, 1, 2);
    // Only the editor columns share spare width; the captions stay as narrow as their text.
    for (int c : {1, 3, 5})
        g2->setColumnStretch(c, 1);

    // Right column: the busy marks of the tree and the label captions above the buttons.
    AID_Tree = new TMyActivityIndicator(this);
    AID_Label = new TMyActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Label->setObjectName(QStringLiteral("AID_Label"));
    auto* marks = new QHBoxLayout;
    for (TMyActivityIndicator* a : {AID_Tree, AID_Label}) {
        a->setFixedSize(24, 24);
        a->hide();
        marks->addWidget(a);
    }
    marks->addStretch(1);
    // The buttons go to the bottom: the column's closing stretch moves above them.
    delete ButtonColumn->takeAt(ButtonColumn->count() - 1);
    // The removal above relies on the stretch being the last item of the column, otherwise a
    // button's item would be lost; takeAt gives up ownership, hence the delete. Inserting at 0 and
    // 1 then yields marks, stretch, buttons.
    ButtonColumn->insertLayout(0, marks);
    ButtonColumn->insertStretch(1, 1);

    // Edit5 is passed along with the category box; it is also the editor that follows the box in
    // the Enter chain.
    Frm_Tree = new TMyCategoryPopup(Box_Goodstype, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"), Edit5);
    Frm_Tree->busy = AID_Tree;

    // Memo1 is left out of the chain; eventFilter makes the step from Edit15 into it.
    setEnterChain({Edit1, Edit2, Edit3, Edit4, Box_Goodstype, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12,
                   Edit13, Edit14, Edit15});
    setMnemonic(Edit1, Edit2);
    // Qt asks the filter installed last first, so these two calls come after the chain is set up.
    Edit4->installEventFilter(this);
    Edit15->installEventFilter(this);
    MyLimitText(Memo1, 500);
    // Stands at the end, when the head, the page and the button column are all in place.
    fixHeadDialogSize(this);
}

void TFrm_Clt_CompanyEdit1::FormShow()
{
    centreOnDesktop(this);
    TMyEditDialog::FormShow();
    // The record does not have to wait for the category tree: its category name comes with the
    // row, and the tree is needed only for choosing another one.
    Frm_Tree->StartLoad();
}

bool TFrm_Clt_CompanyEdit1::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Brings the first page to the front so that the category box, next in the chain, is
        // visible and can take the focus. The key is not consumed here and goes on to the base
        // class.
        if (enter && o == Edit4)
            PageControl1->setCurrentIndex(0);
        // Returning true stops the key, so neither the base filter nor the editor acts on it after
        // the focus has moved.
        if (enter && o == Edit15) {
            // The walk ends in the remark.
            Memo1->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return TMyEditDialog::eventFilter(o, e);
}

void TFrm_Clt_CompanyEdit1::fillEditors(const vrn::MemTable* r)
{
    // One table serves both loading and clearing, so a column filled for an existing record cannot
    // keep its old text when a new one is started.
    const std::pair<QLineEdit*, const char*> texts[] = {
        {Edit1, "name"},   {Edit2, "namecode"}, {Edit3, "tablecode"}, {Edit4, "phone"},  {Edit5, "linkman"},
        {Edit6, "wxcode"}, {Edit7, "zip"},      {Edit8, "adr"},       {Edit9, "url"},    {Edit10, "e_mail"},
        {Edit11, "qq"},    {Edit12, "fax"},     {Edit13, "taxno"},    {Edit14, "bankno"}, {Edit15, "bank"}};
    // A null row means a new record; otherwise only row 0 is read.
    if (r) {
        for (const auto& [edit, col] : texts)
            edit->setText(r->text(0, QString::fromLatin1(col)));
        Memo1->setPlainText(r->text(0, QStringLiteral("remark")));
        // Tag and text must be set together, since the user sees the text but the tag is what gets
        // saved. An id that does not convert to a number becomes 0.
        Box_Goodstype->setTag(r->value(0, QStringLiteral("companytypeid")).toInt());
        Box_Goodstype->setText(r->text(0, QStringLiteral("by_companytype")));
        CheckBox1->setChecked(r->value(0, QStringLiteral("useflag")).toBool());
        LB_UpdateLog->setText(r->text(0, QStringLiteral("by_updateop")) + QStringLiteral("最后更新于")
                              + r->text(0, QStringLiteral("updatetime")));
        LB_UpdateLog->show();
        return;
    }
    for (const auto& [edit, col] : texts)
        edit->clear();
    // The preset name is used once and then cleared, so the next new record starts without it. The
    // preset category is not cleared here, so records entered one after another can start in the
    // same category.
    Edit1->setText(PresetName);
    PresetName.clear();
    Memo1->clear();
    CheckBox1->setChecked(false);
    Box_Goodstype->setTag(PresetTypeId);
    Box_Goodstype->setText(PresetTypeName);
    // A new record has no last update to report.
    LB_UpdateLog->hide();
}

// Only the head is checked here; the editors on the page, such as the category or the bank
// details, are not looked at.
bool TFrm_Clt_CompanyEdit1::validate() { return headComplete(SaveMode, this); }

// The text fields after the category, in the order the requests list them.
QList<std::pair<QString, QLineEdit*>> TFrm_Clt_CompanyEdit1::laterTexts() const
{
    // Both requests walk this list, so a column added here is inserted and updated alike, but
    // fillEditors has its own table and must be given it too. linkman is absent because it goes
    // before the category.
    return {{QStringLiteral("wxcode"), Edit6}, {QStringLiteral("zip"), Edit7},     {QStringLiteral("adr"), Edit8},
            {QStringLiteral("url"), Edit9},    {QStringLiteral("e_mail"), Edit10}, {QStringLiteral("qq"), Edit11},
            {QStringLiteral("fax"), Edit12},   {QStringLiteral("taxno"), Edit13},  {QStringLiteral("bankno"), Edit14},
            {QStringLiteral("bank"), Edit15}};
}

TMySaveRequest TFrm_Clt_CompanyEdit1::buildInsert()
{
    TMyInsertList l;
    l.text(QStringLiteral("name"), Edit1->text());
    l.text(QStringLiteral("namecode"), Edit2->text());
    l.text(QStringLiteral("phone"), Edit4->text());
    l.text(QStringLiteral("linkman"), Edit5->text());
    // Takes the id from the tag; the name shown in the box is not sent.
    l.id(QStringLiteral("companytypeid"), Box_Goodstype->tag().toInt());
    for (const auto& [col, edit] : laterTexts())
        l.text(col, edit->text());
    l.text(QStringLiteral("remark"), Memo1->toPlainText());
    l.flag(QStringLiteral("useflag"), CheckBox1->isChecked());
    // The code is not put into the list with the other columns but handed over separately, since
    // it may be empty: the hint on Edit3 promises a number given on saving.
    return codedInsert(l, Edit3->text());
}

TMySaveRequest TFrm_Clt_CompanyEdit1::buildUpdate()
{
    TMyUpdateList u = updateList();
    u.text(QStringLiteral("name"), Edit1->text());
    u.text(QStringLiteral("namecode"), Edit2->text());
    // Unlike in the insert, the code is an ordinary column of the list here.
    u.text(QStringLiteral("tablecode"), Edit3->text());
    u.text(QStringLiteral("phone"), Edit4->text());
    u.text(QStringLiteral("linkman"), Edit5->text());
    u.id(QStringLiteral("companytypeid"), Box_Goodstype->tag().toInt());
    for (const auto& [col, edit] : laterTexts())
        u.text(col, edit->text());
    u.text(QStringLiteral("remark"), Memo1->toPlainText());
    u.flag(QStringLiteral("useflag"), CheckBox1->isChecked());
    // The code is passed a second time together with its column name, apart from the values to be
    // written.
    return updateRequest(u, EP.codeColumn, Edit3->text());
}
// Tells the base class which editor holds the name, the one saved in the name column.
QWidget* TFrm_Clt_CompanyEdit1::nameEditor() const { return Edit1; }
