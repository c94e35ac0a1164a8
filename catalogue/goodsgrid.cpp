#include "goodsgrid.h"

#include "goodsrecord.h"

#include <QRegularExpression>

bool MyIsColumnIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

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
