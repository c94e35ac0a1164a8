/*
 * Builds the text by starting with the key and appending accepted columns in row order, so the key
 * stays the first column.
 */
#include "goodsgrid.h"

#include "goodsrecord.h"

#include "core/sqltext.h"

QString MyGoodsFieldList(const QList<TMyGridFieldCfg>& rows)
{
    QString list = MyGoodsKey;
    for (const TMyGridFieldCfg& r : rows) {
        if (!MyIsColumnIdentifier(r.truecol))
            continue;
        list += QLatin1Char(',') + r.truecol;
        if (!r.bycol.isEmpty() && MyIsColumnIdentifier(r.bycol))
            list += QLatin1Char(',') + r.bycol;
    }
    return list;
}
