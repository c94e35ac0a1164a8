#include "callboard.h"

#include "datetimeedit.h"
#include "officegrid.h"

#include "core/messages.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {
TMyAuthoredListParams noticeList()
{
    TMyAuthoredListParams p;
    p.caption = QStringLiteral("内部公告");
    p.list.tablename = QStringLiteral("v_oa_callboard");
    p.list.tbname = QStringLiteral("oa_callboard");
    p.list.keyColumn = QStringLiteral("callboardid");
    p.list.sort = QStringLiteral("callboardid desc");
    p.list.rightRow = 14;
    p.list.moduleCaption = QStringLiteral("内部公告");
    p.columns = {MyOfficeColumn("title", "标题", 200, 0),         MyOfficeColumn("opdate", "发布时间", 150, 1),
                 MyOfficeColumn("by_op", "发布人", 80, 2),        MyOfficeColumn("startdate", "起始时间", 150, 3),
                 MyOfficeColumn("enddate", "截止时间", 150, 4),   MyOfficeColumn("viewcnt", "浏览次数", 90, 5),
                 MyOfficeColumn("updatetime", "更新时间", 145, 6), MyOfficeColumn("by_updateop", "更新人", 90, 7)};
    p.pageCaption = QStringLiteral("公告内容");
    p.editRefusal = QStringLiteral("该公告信息不是由您所新增，不能修改！");
    p.deleteRefusal = QStringLiteral("该公告信息不是由您所新增，不能删除！");
    return p;
}
} // namespace

TFrm_Clt_CallboardList::TFrm_Clt_CallboardList(QWidget* owner) : TMyAuthoredList(noticeList(), owner)
{
    setObjectName(QStringLiteral("Frm_Clt_CallboardList"));
}

void TFrm_Clt_CallboardList::openEditor(int editFlag) { openDialog<TFrm_Clt_CallboardEdit1>(editFlag); }

TFrm_Clt_CallboardEdit1::TFrm_Clt_CallboardEdit1(QWidget* owner) : TMyAuthoredEdit(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_CallboardEdit1"));
    setWindowTitle(QStringLiteral("公告资料"));
    EP.tbname = QStringLiteral("oa_callboard");
    EP.reloadView = QStringLiteral("v_oa_callboard");
    EP.keyColumn = QStringLiteral("callboardid");
    EP.addRight = QStringLiteral("0101403");
    EP.editRight = QStringLiteral("0101404");
    EP.updateStamps = true;
    Label2 = new QLabel(QStringLiteral("起始时间："), Edit1->parentWidget());
    cxDateEdit1 = new TMyDateTimeEdit(Edit1->parentWidget());
    Label6 = new QLabel(QStringLiteral("截止时间："), Edit1->parentWidget());
    cxDateEdit2 = new TMyDateTimeEdit(Edit1->parentWidget());
    Label2->setObjectName(QStringLiteral("Label2"));
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    Label6->setObjectName(QStringLiteral("Label6"));
    cxDateEdit2->setObjectName(QStringLiteral("cxDateEdit2"));
    fields()->addWidget(Label2, 1, 0);
    fields()->addWidget(cxDateEdit1, 1, 1);
    fields()->addWidget(Label6, 1, 2);
    fields()->addWidget(cxDateEdit2, 1, 3);
    placeContent(2);
    setEnterRoad({Edit1, cxDateEdit1->Edit, cxDateEdit2->Edit});
    setTabOrder(Edit1, cxDateEdit1->Edit);
    setTabOrder(cxDateEdit1->Edit, cxDateEdit2->Edit);
    setTabOrder(cxDateEdit2->Edit, cxRichEdit1);
}

void TFrm_Clt_CallboardEdit1::fillEditors(const vrn::MemTable* r)
{
    fillCommon(r);
    cxDateEdit1->clear();
    cxDateEdit2->clear();
    if (!r)
        return;
    for (auto [edit, col] : {std::pair{cxDateEdit1, "startdate"}, std::pair{cxDateEdit2, "enddate"}}) {
        const QString c = QString::fromLatin1(col);
        if (r->text(0, c).isEmpty())
            continue;
        QDateTime t = r->value(0, c).toDateTime();
        if (!t.isValid())
            t = QDateTime::fromString(r->text(0, c), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        edit->setDateTime(t);
    }
}

bool TFrm_Clt_CallboardEdit1::validate()
{
    // The order of the two times is the author's: they are stored as entered.
    return requireAll({{Edit1->text().isEmpty(), "标题", Edit1},
                       {cxDateEdit1->isEmpty(), "起始时间", cxDateEdit1->Edit},
                       {cxDateEdit2->isEmpty(), "截止时间", cxDateEdit2->Edit},
                       {contentText().isEmpty(), "内容", cxRichEdit1}});
}

TMySaveRequest TFrm_Clt_CallboardEdit1::buildInsert()
{
    TMyInsertList l;
    insertHead(l);
    l.raw(QStringLiteral("startdate"), quoted(cxDateEdit1->text()));
    l.raw(QStringLiteral("enddate"), quoted(cxDateEdit2->text()));
    insertTail(l);
    return insertRequest(l, QStringLiteral("title"), Edit1->text(), QStringLiteral("标题"));
}

TMySaveRequest TFrm_Clt_CallboardEdit1::buildUpdate()
{
    TMyUpdateList u = updateList();
    u.text(QStringLiteral("title"), Edit1->text());
    u.dateTime(QStringLiteral("startdate"), cxDateEdit1->dateTime());
    u.dateTime(QStringLiteral("enddate"), cxDateEdit2->dateTime());
    updateContent(u);
    return updateRequest(u, QStringLiteral("title"), Edit1->text());
}
