#include "departmentedit.h"

#include "core/messages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TFrm_Clt_DepartmentEdit1::TFrm_Clt_DepartmentEdit1(QWidget* owner) : TMyEditDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_DepartmentEdit1"));
    setWindowTitle(QStringLiteral("部门资料"));
    auto* g = new QGridLayout(FieldPanel);
    g->setVerticalSpacing(8);
    auto edit = [&](const char* name, const char* caption, int length, int row) {
        auto* label = new QLabel(QString::fromUtf8(caption), FieldPanel);
        auto* e = new QLineEdit(FieldPanel);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(length);
        label->setBuddy(e);
        g->addWidget(label, row, 0);
        g->addWidget(e, row, 1);
        return e;
    };
    Edit1 = edit("Edit1", "名称：", 50, 0);
    Edit5 = edit("Edit5", "助记码：", 50, 1);
    Edit2 = edit("Edit2", "负责人：", 50, 2);
    Edit4 = edit("Edit4", "单据代号：", 10, 3);
    Edit3 = edit("Edit3", "备注：", 100, 4);
    CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), FieldPanel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    g->addWidget(CheckBox1, 5, 1);
    g->setRowStretch(6, 1);
    setEnterChain({Edit1, Edit5, Edit2, Edit4, Edit3});
    setMnemonic(Edit1, Edit5);
    EP.tbname = EP.reloadView = QStringLiteral("aa_department");
    EP.keyColumn = QStringLiteral("departmentid");
    EP.addRight = QStringLiteral("0100203");
    EP.editRight = QStringLiteral("0100204");
    setFixedSize(347, 336);
}

void TFrm_Clt_DepartmentEdit1::fillEditors(const vrn::MemTable* r)
{
    if (r) {
        Edit1->setText(r->text(0, QStringLiteral("name")));
        Edit5->setText(r->text(0, QStringLiteral("namecode")));
        Edit2->setText(r->text(0, QStringLiteral("controller")));
        Edit4->setText(r->text(0, QStringLiteral("billmark")));
        Edit3->setText(r->text(0, QStringLiteral("remark")));
        CheckBox1->setChecked(r->value(0, QStringLiteral("useflag")).toBool());
        return;
    }
    Edit1->setText(PresetName);
    PresetName.clear();
    for (QLineEdit* e : {Edit5, Edit2, Edit4, Edit3})
        e->clear();
    CheckBox1->setChecked(false);
}

bool TFrm_Clt_DepartmentEdit1::validate()
{
    if (!Edit1->text().isEmpty())
        return true;
    MyShowInfo(MyRequiredText(QStringLiteral("名称")), this);
    Edit1->setFocus();
    return false;
}

TMySaveRequest TFrm_Clt_DepartmentEdit1::buildInsert()
{
    // All six columns always, empty texts as ''.
    TMyInsertList l;
    l.textAlways(QStringLiteral("name"), Edit1->text());
    l.textAlways(QStringLiteral("namecode"), Edit5->text());
    l.textAlways(QStringLiteral("controller"), Edit2->text());
    l.textAlways(QStringLiteral("billmark"), Edit4->text());
    l.textAlways(QStringLiteral("remark"), Edit3->text());
    l.flag(QStringLiteral("useflag"), CheckBox1->isChecked());
    return insertRequest(l, QStringLiteral("name"), Edit1->text(), QStringLiteral("名称"));
}

TMySaveRequest TFrm_Clt_DepartmentEdit1::buildUpdate()
{
    TMyUpdateList u = updateList();
    u.text(QStringLiteral("name"), Edit1->text());
    u.text(QStringLiteral("namecode"), Edit5->text());
    u.text(QStringLiteral("controller"), Edit2->text());
    u.text(QStringLiteral("billmark"), Edit4->text());
    u.text(QStringLiteral("remark"), Edit3->text());
    u.flag(QStringLiteral("useflag"), CheckBox1->isChecked());
    return updateRequest(u, QStringLiteral("name"), Edit1->text());
}
QWidget* TFrm_Clt_DepartmentEdit1::nameEditor() const { return Edit1; }
