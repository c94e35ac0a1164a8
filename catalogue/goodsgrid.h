#pragma once
// The catalogue grid's field list: what every load asks the server for.

#include <QList>
#include <QString>

struct TMyGridFieldCfg {
    QString truecol;
    QString bycol;  // may be empty
};
// "goodsid" + ",col" (+ ",bycol") per configured row; rows whose column is no
// identifier are left out, a by-column that is none is dropped. Never empty.
QString MyGoodsFieldList(const QList<TMyGridFieldCfg>& rows);
