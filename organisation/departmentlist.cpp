#include "departmentlist.h"

#include "departmentedit.h"

#include "platform/widgets/datagrid.h"

#include <QScreen>

TFrm_Clt_DepartmentList::TFrm_Clt_DepartmentList(QWidget* owner) : TMyFormDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_DepartmentList"));
    setWindowTitle(QStringLiteral("部门目录"));
    TMyListParams p;
    p.tablename = p.tbname = QStringLiteral("aa_department");
    p.keyColumn = QStringLiteral("departmentid");
    p.sort = QStringLiteral("name asc");
    p.rightRow = 2;
    p.moduleCaption = QStringLiteral("部门目录");
    p.noQuery = true;
    core = new TMyListCore(this, p);
    core->openEditor = [this](int flag) { openEditor(flag); };

    struct Col {
        const char* field;
        const char* caption;
        int width;
    } cols[] = {{"name", "名称", 150},    {"namecode", "助记码", 80}, {"controller", "负责人", 80},
                {"billmark", "单据代号", 80}, {"remark", "备注", 160},   {"useflag", "停用标志", 80}};
    QList<vrn::GridColumn> columns;
    for (const Col& c : cols) {
        vrn::GridColumn g;
        g.field = QString::fromLatin1(c.field);
        g.caption = QString::fromUtf8(c.caption);
        g.width = c.width;
        g.order = int(columns.size());
        // Every column read-only: a change in the grid would never reach the server.
        g.readOnly = true;
        if (g.field == QLatin1String("useflag"))
            g.kind = vrn::ColumnKind::CheckBox;
        columns << g;
    }
    core->cxGrid1->setColumns(columns);
    core->layoutWindow(TMyListLayout{});
    resize(734, 551);
}

void TFrm_Clt_DepartmentList::FormShow()
{
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    core->FormShow();
}

void TFrm_Clt_DepartmentList::openEditor(int editFlag)
{
    TFrm_Clt_DepartmentEdit1 d(this);
    d.EditFlag = editFlag;
    d.OpenerView = &core->cxGDBTV_M;
    d.exec();
}
