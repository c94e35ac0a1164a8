// The product catalogue's own method: the query memory (AA_Frmquerycfg).
#include "method.h"

#include <QDateTime>

namespace vrnsrv {

namespace {

// cfgflag 0 answers the last state saved by this operator for this window (tree_id,
// box_index, edit_content as texts; none when nothing was saved); cfgflag 1 saves it.
OrderedJson frmQueryCfg(Call& c)
{
    const QString form = c.str("en_frmname").left(100);
    if (form.isEmpty())
        return message(QStringLiteral("参数不正确：en_frmname"));
    const qint64 flag = c.num("cfgflag", -1);
    if (flag == 0) {
        Stmt st(c.db, QStringLiteral("SELECT tree_id, box_index, edit_content FROM xt_frmquerycfg"
                                     " WHERE opid = ? AND en_frmname = ?"));
        st.bind(1, qint64(c.opid)).bind(2, form);
        OrderedJson r = message({});
        const int rc = st.ok() ? st.step() : SQLITE_ERROR;
        if (rc == SQLITE_ROW) {
            r["tree_id"] = u8(QString::number(st.integer(0)));
            r["box_index"] = u8(QString::number(st.integer(1)));
            r["edit_content"] = u8(st.text(2));
        } else if (rc != SQLITE_DONE) {
            return message(QStringLiteral("读取查询条件失败：") + lastError(c.db));
        }
        return r;
    }
    if (flag != 1)
        return message(QStringLiteral("参数不正确：cfgflag"));
    // tree_id comes as a number for a category and as the text "0" for none.
    const qint64 tree = c.num("tree_id", 0);
    const qint64 index = c.num("box_index", 0);
    if (tree < 0 || tree > 0x7fffffff)
        return message(QStringLiteral("参数不正确：tree_id"));
    if (index < 0 || index > 1000)
        return message(QStringLiteral("参数不正确：box_index"));
    WriteTx tx(c);
    Stmt st(c.db, QStringLiteral("INSERT OR REPLACE INTO xt_frmquerycfg"
                                 " (opid, en_frmname, cn_frmname, tree_id, box_index, edit_content, updatetime)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?)"));
    st.bind(1, qint64(c.opid)).bind(2, form).bind(3, c.str("cn_frmname").left(100)).bind(4, tree).bind(5, index)
        .bind(6, c.str("edit_content").left(200))
        .bind(7, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    if (!tx.ok() || !st.ok() || st.step() != SQLITE_DONE || !tx.commit())
        return message(QStringLiteral("保存查询条件失败：") + lastError(c.db));
    return message({});
}

} // namespace

void registerCatalogueMethods(Methods& m)
{
    m.add(QStringLiteral("AA_Frmquerycfg"), frmQueryCfg, Access::Operator,
          {{"tree_id", ""}, {"box_index", ""}, {"edit_content", ""}});
}

} // namespace vrnsrv
