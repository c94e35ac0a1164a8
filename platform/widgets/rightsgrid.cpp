#include "platform/widgets/rightsgrid.h"

#include <QPainter>

namespace vrn {

void MyDrawGridCell(QPainter* p, const RightsCell& c, const QPalette& pal, const QFont& font)
{
    p->save();
    QFont f = font;
    const int centred = Qt::AlignCenter | Qt::TextSingleLine;
    if (c.row == 0 || c.column == 0) {
        p->fillRect(c.rect, pal.color(QPalette::Button));
        p->setFont(f);
        p->setPen(pal.color(QPalette::ButtonText));
        p->drawText(c.rect, centred, c.text);
    } else if ((c.fixed || c.selected) && c.column > 1) {
        // A selected right keeps the window colour: the tick stays readable.
        p->fillRect(c.rect, pal.color(QPalette::Base));
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::red);
        p->drawText(c.rect, centred, c.text);
    } else if (c.column == 1) {
        p->fillRect(c.rect, pal.color(QPalette::Button));
        f.setBold(false);
        p->setFont(f);
        p->setPen(Qt::black);
        p->drawText(c.rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, c.text);
    } else {
        p->fillRect(c.rect, pal.color(QPalette::Base));
        f.setBold(true);
        p->setFont(f);
        p->setPen(Qt::red);
        p->drawText(c.rect, centred, c.text);
    }
    p->restore();
}

void RightsGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    RightsCell c;
    c.column = idx.column();
    c.row = idx.row();
    c.rect = opt.rect;
    c.text = idx.data(Qt::DisplayRole).toString();
    c.selected = opt.state & QStyle::State_Selected;
    MyDrawGridCell(p, c, opt.palette, opt.font);
}

} // namespace vrn
