#include "baseedit.h"

#include "core/messages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TFrm_AA_BaseEdit1::TFrm_AA_BaseEdit1(QWidget* owner) : TMyEditDialog(owner)
{
    setObjectName(QStringLiteral("Frm_AA_BaseEdit1"));
    Label4 = new QLabel(FieldPanel);
    Edit1 = new QLineEdit(FieldPanel);
    Label1 = new QLabel(QStringLiteral("助记码："), FieldPanel);
    Edit2 = new QLineEdit(FieldPanel);
    CheckBox2 = new QCheckBox(QStringLiteral("默认标志"), FieldPanel);
    CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), FieldPanel);
    Label4->setObjectName(QStringLiteral("Label4"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Edit1->setMaxLength(50);
    Edit2->setMaxLength(50);
    Edit1->setMinimumWidth(220);
    auto* g = new QGridLayout(FieldPanel);
    g->addWidget(Label4, 0, 0);
    g->addWidget(Edit1, 1, 0, 1, 2);
    g->addWidget(Label1, 2, 0);
    g->addWidget(Edit2, 3, 0, 1, 2);
    g->addWidget(CheckBox2, 4, 0);
    g->addWidget(CheckBox1, 4, 1);
    g->setRowStretch(5, 1);
    setEnterChain({Edit1, Edit2});
    setMnemonic(Edit1, Edit2);
    EP.addRight = QStringLiteral("0100103");
    EP.editRight = QStringLiteral("0100104");
}

void TFrm_AA_BaseEdit1::showEvent(QShowEvent* e)
{
    EP.tbname = LookupTable;
    EP.reloadView = LookupTable;
    EP.keyColumn = LookupKey;
    setWindowTitle(ItemCaption);
    Label4->setText(ItemCaption + QStringLiteral("："));
    TMyEditDialog::showEvent(e);
}

QWidget* TFrm_AA_BaseEdit1::nameEditor() const { return Edit1; }

void TFrm_AA_BaseEdit1::fillEditors(const vrn::MemTable* r)
{
    if (r) {
        Edit1->setText(r->text(0, NameColumn));
        Edit2->setText(r->text(0, QStringLiteral("namecode")));
        CheckBox2->setChecked(r->value(0, QStringLiteral("defaultflag")).toBool());
        CheckBox1->setChecked(r->value(0, QStringLiteral("useflag")).toBool());
        return;
    }
    Edit1->setText(PresetName);
    PresetName.clear();
    Edit2->clear();
    CheckBox2->setChecked(false);
    CheckBox1->setChecked(false);
}

bool TFrm_AA_BaseEdit1::validate()
{
    if (!Edit1->text().isEmpty())
        return true;
    MyShowInfo(MyRequiredText(ItemCaption), this);
    Edit1->setFocus();
    return false;
}

TMySaveRequest TFrm_AA_BaseEdit1::buildInsert()
{
    // Every column always, so a cleared code or flag is stored as shown.
    TMyInsertList l;
    l.textAlways(NameColumn, Edit1->text());
    l.textAlways(QStringLiteral("namecode"), Edit2->text());
    l.flag(QStringLiteral("defaultflag"), CheckBox2->isChecked());
    l.flag(QStringLiteral("useflag"), CheckBox1->isChecked());
    return insertRequest(l, NameColumn, Edit1->text(), ItemCaption);
}

TMySaveRequest TFrm_AA_BaseEdit1::buildUpdate()
{
    TMyUpdateList u = updateList();
    u.text(NameColumn, Edit1->text());
    u.text(QStringLiteral("namecode"), Edit2->text());
    u.flag(QStringLiteral("defaultflag"), CheckBox2->isChecked());
    u.flag(QStringLiteral("useflag"), CheckBox1->isChecked());
    return updateRequest(u, NameColumn, Edit1->text());
}
