/*
 * Builds the column descriptions the office grids are set up with, and the five columns and the
 * images of the log windows. MyLogColumns() makes its columns through MyOfficeColumn().
 */
#include "officegrid.h"

#include "core/dm1.h"

vrn::GridColumn MyOfficeColumn(const char* field, const char* caption, int width, int order, bool readOnly,
                               vrn::ColumnKind kind)
{
    vrn::GridColumn c;
    c.field = QString::fromLatin1(field);
    // Captions are Chinese literals and need UTF-8; field names are plain ASCII.
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.order = order;
    c.readOnly = readOnly;
    c.kind = kind;
    return c;
}

QList<vrn::GridColumn> MyLogColumns()
{
    vrn::GridColumn kind = MyOfficeColumn("loginflag", "类型", 90, 0, true, vrn::ColumnKind::Image);
    kind.imageItems = {{0, 0, QStringLiteral("电脑端")}, {1, 1, QStringLiteral("手机端")}};
    kind.alignment = Qt::AlignLeft;
    return {kind, MyOfficeColumn("by_op", "操作员", 90, 1), MyOfficeColumn("opdate", "操作时间", 150, 2),
            MyOfficeColumn("billcode", "单据编号", 150, 3), MyOfficeColumn("opcontent", "事件", 400, 4)};
}

QList<QPixmap> MyBillSourceImages()
{
    QList<QPixmap> images;
    // Without the data module the list is simply empty.
    if (Clt_DM1)
        for (const QPixmap& p : Clt_DM1->cxImgs_BillSource)
            images << p;
    return images;
}
