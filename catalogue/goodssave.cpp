#include "goodssave.h"

#include "goodsrecord.h"

#include "core/sqltext.h"
#include "platform/data/memtable.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace {

QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }
QString dateSql(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }
QString nowSql(const QDateTime& now) { return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

QStringList cols(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}
QStringList numbered(const char* stem, int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QString::fromLatin1(stem) + QString::number(i);
    return out;
}

// The orders in which the two requests visit the columns (they differ).
QStringList insertOrder()
{
    return cols({"name", "namecode", "goodsmodal", "providerno", "goodstypeid", "textureid", "pareaid", "unitid",
                 "brandid", "colorid", "gradeid", "sizeid", "ingredientid", "standardid", "companyid", "pdays",
                 "batchno", "pdate", "length", "width", "height", "storeid", "maxstock", "minstock", "inprice",
                 "outprice", "costprice", "qty", "weight", "barcode", "qc1id", "qc2id", "printcnt", "remark"})
           + numbered("suserdef", 18) + numbered("fuserdef", 6) + numbered("duserdef", 3) + cols({"useflag"});
}
QStringList updateOrder()
{
    return cols({"name", "namecode", "tablecode", "goodsmodal", "providerno", "goodstypeid", "textureid", "pareaid",
                 "unitid", "brandid", "colorid", "gradeid", "sizeid", "ingredientid", "standardid", "companyid",
                 "pdays", "batchno", "pdate", "length", "width", "height", "storeid", "maxstock", "minstock",
                 "inprice", "outprice", "costprice", "qty", "weight", "barcode", "qc1id", "qc2id", "printcnt",
                 "remark", "useflag"})
           + numbered("suserdef", 18) + numbered("fuserdef", 6) + numbered("duserdef", 3);
}

TMyGoodsKind kindOf(const QString& col)
{
    const TMyGoodsField* f = MyGoodsField(col);
    return f ? f->kind : TMyGoodsKind::Derived;
}

double loadedNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    return ok ? d : 0;
}
bool loadedFlag(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return loadedNumber(v) != 0;
}

} // namespace

QString MyGoodsNumberSql(double v)
{
    if (!std::isfinite(v) || v == 0)
        return QStringLiteral("0");
    const QString g = QString::number(v, 'g', 15);
    if (!g.contains(QLatin1Char('e')))
        return g;
    // Large or tiny values: the same 15 significant digits written out without an exponent.
    const QString e = QString::number(std::fabs(v), 'e', 14);  // d.dddddddddddddde+XX
    const int exponent = e.mid(e.indexOf(QLatin1Char('e')) + 1).toInt();
    QString digits = e.left(1) + e.mid(2, 14);
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString out;
    if (exponent < 0)
        out = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    else if (exponent + 1 >= digits.size())
        out = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    else
        out = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    return v < 0 ? QLatin1Char('-') + out : out;
}

TMyGoodsSave MyGoodsInsert(const TMyGoodsEditors& e, const QDateTime& now, int opid)
{
    QStringList names, values;
    auto add = [&](const QString& col, const QString& value) {
        names << col;
        values << value;
    };
    for (const QString& col : insertOrder()) {
        switch (kindOf(col)) {
        case TMyGoodsKind::Text:
            if (!e.text.value(col).isEmpty())
                add(col, quoted(e.text.value(col)));
            break;
        case TMyGoodsKind::Id:
            if (e.id.value(col) != 0)
                add(col, QString::number(e.id.value(col)));
            break;
        case TMyGoodsKind::Number: add(col, MyGoodsNumberSql(e.number.value(col))); break;
        case TMyGoodsKind::Date:
            if (e.date.value(col).isValid())
                add(col, quoted(dateSql(e.date.value(col))));
            break;
        case TMyGoodsKind::Flag: add(col, e.stopped ? QStringLiteral("1") : QStringLiteral("0")); break;
        default: break;
        }
    }
    add(QStringLiteral("startdate"), quoted(dateSql(now.date())));
    add(QStringLiteral("updatetime"), quoted(nowSql(now)));
    add(QStringLiteral("updateopid"), QString::number(opid));

    TMyGoodsSave s;
    s.insert = true;
    s.tbname = MyGoodsTable;
    const QString code = e.text.value(QStringLiteral("tablecode"));
    names << QStringLiteral("tablecode");
    if (code.isEmpty()) {
        s.billflag = 1;
        s.condition = QStringLiteral("goodsid<0");
    } else {
        values << quoted(code);
        s.condition = QStringLiteral("tablecode=") + quoted(code);
    }
    s.fldname = names.join(QLatin1Char(','));
    s.fldcontent = values.join(QLatin1Char(','));
    s.repeat = QStringLiteral("产品编号");
    s.tbid = MyGoodsKey;
    s.billid = 1;
    s.referbillid = 0;
    s.reloadView = MyGoodsView;
    s.reloadKey = MyGoodsKey;
    return s;
}

TMyGoodsSave MyGoodsUpdate(const TMyGoodsEditors& e, const vrn::MemTable& loaded, int recordId, const QDateTime& now,
                           int opid)
{
    if (recordId <= 0)
        throw std::runtime_error("no stored product to update");
    if (!loaded.isActive() || loaded.rowCount() == 0)
        throw std::runtime_error("the product was not loaded");
    auto column = [&](const QString& col) {
        const int c = loaded.columnIndex(col);
        if (c < 0)
            throw std::runtime_error(("the loaded product has no column " + col).toStdString());
        return c;
    };
    QStringList set;
    TMyGoodsSave s;
    s.checkfld = QStringLiteral("goodsid<0");
    for (const QString& col : updateOrder()) {
        const int c = column(col);
        switch (kindOf(col)) {
        case TMyGoodsKind::Text:
            if (e.text.value(col) != loaded.text(0, c))
                set << col + QLatin1Char('=') + quoted(e.text.value(col));
            break;
        case TMyGoodsKind::Code: {
            const QString code = e.text.value(col);
            if (code != loaded.text(0, c)) {
                set << col + QLatin1Char('=') + quoted(code);
                s.checkfld = QStringLiteral("tablecode=") + quoted(code);
            }
            break;
        }
        case TMyGoodsKind::Id: {
            const int tag = e.id.value(col);
            if (tag != qlonglong(loadedNumber(loaded.value(0, c))))
                set << col + (tag == 0 ? QStringLiteral("=NULL") : QLatin1Char('=') + QString::number(tag));
            break;
        }
        case TMyGoodsKind::Number: {
            const double v = e.number.value(col);
            if (v != loadedNumber(loaded.value(0, c)))
                set << col + QLatin1Char('=') + MyGoodsNumberSql(v);
            break;
        }
        case TMyGoodsKind::Date: {
            const QDate d = e.date.value(col);
            const QString t = d.isValid() ? dateSql(d) : QStringLiteral("0000-00-00");
            if (t != loaded.text(0, c).left(10))
                set << col + (d.isValid() ? QStringLiteral("=") + quoted(t) : QStringLiteral("=null"));
            break;
        }
        case TMyGoodsKind::Flag:
            if (e.stopped != loadedFlag(loaded.value(0, c)))
                set << col + (e.stopped ? QStringLiteral("=1") : QStringLiteral("=0"));
            break;
        default: break;
        }
    }
    set << QStringLiteral("updatetime='") + nowSql(now) + QLatin1Char('\'')
        << QStringLiteral("updateopid=") + QString::number(opid);
    s.insert = false;
    s.tbname = MyGoodsTable;
    s.fldcontent = set.join(QLatin1Char(','));
    s.checkid = QStringLiteral("goodsid=") + QString::number(recordId);
    s.condition = s.checkid;
    s.reloadView = MyGoodsView;
    s.reloadKey = MyGoodsKey;
    return s;
}
