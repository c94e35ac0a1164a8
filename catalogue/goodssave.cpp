/*
 * Turns the contents of the product editor into a save request, either an insert or an update.
 * Both builders walk a fixed column list, ask the product record for each column's kind and pass
 * the matching editor value to a list object that assembles the request text. Stamps follow the
 * editor columns, and the request gets a condition for the duplicate test on tablecode. Nothing is
 * sent from here; the caller receives the finished request.
 */
#include "goodssave.h"

#include "goodsrecord.h"

#include "core/sqltext.h"
#include "platform/data/memtable.h"

#include <QStringList>

#include <stdexcept>

namespace {

QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }

QStringList cols(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}
// Counts from 1 and includes n, so numbered("duserdef", 3) gives duserdef1, duserdef2 and
// duserdef3.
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
    // tablecode is absent here because MyGoodsInsert adds it after the stamps.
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

// A column the record does not know counts as Derived, which both switches skip through default,
// so it is not written.
TMyGoodsKind kindOf(const QString& col)
{
    const TMyGoodsField* f = MyGoodsField(col);
    return f ? f->kind : TMyGoodsKind::Derived;
}

} // namespace

TMySaveRequest MyGoodsInsert(const TMyGoodsEditors& e)
{
    TMyInsertList l;
    for (const QString& col : insertOrder()) {
        switch (kindOf(col)) {
        case TMyGoodsKind::Text: l.text(col, e.text.value(col)); break;
        case TMyGoodsKind::Id: l.id(col, e.id.value(col)); break;
        case TMyGoodsKind::Number: l.number(col, e.number.value(col)); break;
        case TMyGoodsKind::Date: l.date(col, e.date.value(col)); break;
        case TMyGoodsKind::Flag: l.flag(col, e.stopped); break;
        default: break;
        }
    }
    l.stamps();
    const QString code = e.text.value(QStringLiteral("tablecode"));
    l.code(QStringLiteral("tablecode"), code);

    TMySaveRequest s;
    s.insert = true;
    s.tbname = MyGoodsTable;
    s.fldname = l.fldname();
    s.fldcontent = l.fldcontent();
    // An empty code gives billflag 1 and the condition goodsid<0; the code A-1 gives billflag 0
    // and tablecode='A-1', so the duplicate test looks for that code.
    s.billflag = code.isEmpty() ? 1 : 0;
    s.condition = code.isEmpty() ? QStringLiteral("goodsid<0") : QStringLiteral("tablecode=") + quoted(code);
    s.repeat = QStringLiteral("产品编号");
    s.tbid = MyGoodsKey;
    s.billid = 1;
    s.referbillid = 0;
    s.reloadView = MyGoodsView;
    return s;
}

TMySaveRequest MyGoodsUpdate(const TMyGoodsEditors& e, const vrn::MemTable& loaded, int recordId)
{
    if (recordId <= 0)
        throw std::runtime_error("no stored product to update");
    if (!loaded.isActive() || loaded.rowCount() == 0)
        throw std::runtime_error("the product was not loaded");
    TMyUpdateList u;
    // The list keeps a pointer to loaded for its comparison, so loaded must stay alive and
    // unchanged until fldcontent() has been read.
    u.record = &loaded;
    QString checkfld = QStringLiteral("goodsid<0");
    // Each listed column must exist in loaded, even one whose value did not change; the first
    // missing one throws before a request exists.
    for (const QString& col : updateOrder()) {
        if (loaded.columnIndex(col) < 0)
            throw std::runtime_error(("the loaded product has no column " + col).toStdString());
        switch (kindOf(col)) {
        case TMyGoodsKind::Text: u.text(col, e.text.value(col)); break;
        case TMyGoodsKind::Code:
            u.text(col, e.text.value(col));
            // The duplicate test names the code only when it was changed. With the code untouched
            // the record itself would match it, so checkfld stays at goodsid<0.
            if (u.changed(col))
                checkfld = QStringLiteral("tablecode=") + quoted(e.text.value(col));
            break;
        case TMyGoodsKind::Id: u.id(col, e.id.value(col)); break;
        case TMyGoodsKind::Number: u.number(col, e.number.value(col)); break;
        case TMyGoodsKind::Date: u.date(col, e.date.value(col)); break;
        case TMyGoodsKind::Flag: u.flag(col, e.stopped); break;
        default: break;
        }
    }
    u.stamps();
    TMySaveRequest s;
    s.insert = false;
    s.tbname = MyGoodsTable;
    s.fldcontent = u.fldcontent();
    // For recordId 57 both checkid and condition become goodsid=57.
    s.checkid = QStringLiteral("goodsid=") + QString::number(recordId);
    s.checkfld = checkfld;
    s.condition = s.checkid;
    s.reloadView = MyGoodsView;
    return s;
}
