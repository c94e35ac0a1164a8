#pragma once
// The catalogue grid's field list: what every load asks the server for.

#include <QList>
#include <QString>

// A configured column name is taken only as a plain identifier; anything else
// (it comes from rows operators edit) would reach the server's select list.
bool MyIsColumnIdentifier(const QString& name);

struct TMyGridFieldCfg {
    QString truecol;
    QString bycol;  // may be empty
};
// "goodsid" + ",col" (+ ",bycol") per configured row; rows whose column is no
// identifier are left out, a by-column that is none is dropped. Never empty.
QString MyGoodsFieldList(const QList<TMyGridFieldCfg>& rows);
