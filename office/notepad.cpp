/*
 * Supplies what the notepad adds to the shared authored list and edit windows: table and column
 * names, the refusal texts, the row condition and the private check box. The list shows rows by
 * the condition built from the operator's id and opens the editor for a note. The editor loads a
 * record into its fields, checks them and builds the insert or update request. The check box is
 * the reverse of the stored flag, and the load and both requests must keep it so.
 */
#include "notepad.h"

#include "officegrid.h"

#include "core/messages.h"
#include "core/session.h"
#include "core/sqltext.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
TMyAuthoredListParams noteList()
{
    TMyAuthoredListParams p;
    p.caption = QStringLiteral("记事本");
    // Rows are read from the view, while tbname names the table itself; the editor below uses the
    // same pair.
    p.list.tablename = QStringLiteral("v_oa_note");
    p.list.tbname = QStringLiteral("oa_note");
    p.list.keyColumn = QStringLiteral("noteid");
    p.list.sort = QStringLiteral("noteid desc");
    p.list.rightRow = 13;
    p.list.moduleCaption = QStringLiteral("记事本");
    p.columns = {MyOfficeColumn("title", "标题", 200, 0), MyOfficeColumn("opdate", "记事时间", 150, 1),
                 MyOfficeColumn("by_op", "记事人", 80, 2), MyOfficeColumn("updatetime", "更新时间", 145, 3),
                 MyOfficeColumn("by_updateop", "更新人", 90, 4)};
    p.pageCaption = QStringLiteral("记事内容");
    p.editRefusal = QStringLiteral("该记事信息不是由您所新增，不能修改！");
    p.deleteRefusal = QStringLiteral("该记事信息不是由您所新增，不能删除！");
    return p;
}
} // namespace

QString MyNoteListCondition(int opid)
{
    // arg() fills both places: operator 7 gives "(opid=7) or (opid<>7 and flag=1)", his own notes
    // whatever their flag and other people's only when shared.
    return QStringLiteral("(opid=%1) or (opid<>%1 and flag=1)").arg(opid);
}

TFrm_Clt_NoteList::TFrm_Clt_NoteList(QWidget* owner) : TMyAuthoredList(noteList(), owner)
{
    setObjectName(QStringLiteral("Frm_Clt_NoteList"));
}

// The operator is read from the session at each call, not kept from construction.
QString TFrm_Clt_NoteList::listCondition() const { return MyNoteListCondition(MySession.opid); }

void TFrm_Clt_NoteList::openEditor(int editFlag) { openDialog<TFrm_Clt_NoteEdit1>(editFlag); }

TFrm_Clt_NoteEdit1::TFrm_Clt_NoteEdit1(QWidget* owner) : TMyAuthoredEdit(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_NoteEdit1"));
    setWindowTitle(QStringLiteral("记事本资料"));
    EP.tbname = QStringLiteral("oa_note");
    EP.reloadView = QStringLiteral("v_oa_note");
    EP.keyColumn = QStringLiteral("noteid");
    EP.addRight = QStringLiteral("0101303");
    EP.editRight = QStringLiteral("0101304");
    EP.updateStamps = true;
    CheckBox1 = new QCheckBox(QStringLiteral("私有"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setToolTip(QStringLiteral("私有的记事只有您自己能看到"));
    // A note starts private; sharing it takes a deliberate uncheck.
    CheckBox1->setChecked(true);
    addAboveButtons(CheckBox1);
    placeContent(1);
    setEnterRoad({Edit1});
}

void TFrm_Clt_NoteEdit1::fillEditors(const vrn::MemTable* r)
{
    // The common fields are filled by the base; only the flag is handled here. Without a record
    // the box is checked, the same default as in the constructor.
    fillCommon(r);
    // flag 1 is shared; anything else is the author's alone.
    CheckBox1->setChecked(!r || r->value(0, QStringLiteral("flag")).toInt() != 1);
}

bool TFrm_Clt_NoteEdit1::validate()
{
    // Only an empty text counts as missing: a title of blanks passes.
    return requireAll({{Edit1->text().isEmpty(), "标题", Edit1}, {contentText().isEmpty(), "内容", cxRichEdit1}});
}

TMySaveRequest TFrm_Clt_NoteEdit1::buildInsert()
{
    TMyInsertList l;
    insertHead(l);
    // Negated: a checked box stores the flag as false, an unchecked one as true, which the list
    // condition reads as shared.
    l.flag(QStringLiteral("flag"), !CheckBox1->isChecked());
    insertTail(l);
    return insertRequest(l, QStringLiteral("title"), Edit1->text(), QStringLiteral("标题"));
}

TMySaveRequest TFrm_Clt_NoteEdit1::buildUpdate()
{
    TMyUpdateList u = updateList();
    u.text(QStringLiteral("title"), Edit1->text());
    updateContent(u);
    // Sent with each update, so an existing note can be shared or made private again.
    u.flag(QStringLiteral("flag"), !CheckBox1->isChecked());
    return updateRequest(u, QStringLiteral("title"), Edit1->text());
}
