// Label printing: the server's style list (PR_Warn), uploads (PR_File),
// templates (AA_GetFile "2") and the label data sets (PR_Print).
#include "resultset.h"
#include "rights.h"
#include "servercore.h"

#include "platform/data/base64.h"

#include <QDateTime>

#include <optional>

namespace vrnsrv {

namespace {

// Applies to the decoded bytes, not to the longer base64 text.
constexpr qint64 kMaxTemplateBytes = 16 * 1024 * 1024;

// A stored file name stays a name: no folders, no drive, no control characters.
bool plainName(const QString& n)
{
    if (n.isEmpty() || n.size() > 255 || n == QLatin1String(".") || n == QLatin1String(".."))
        return false;
    for (const QChar ch : n)
        if (ch == u'/' || ch == u'\\' || ch == u':' || ch.unicode() < 32 || ch.unicode() == 127)
            return false;
    // Refuses names with spaces at either end, which would look the same in a list yet be
    // different keys.
    return n.trimmed() == n;
}

// Without a table, datacontent is still present as an empty string, so refusals and results have
// the same fields.
OrderedJson tableReply(const QString& msg, const vrn::MemTable* t)
{
    OrderedJson r = message(msg);
    r["datacontent"] = t ? dataContent(*t).toStdString() : std::string();
    return r;
}

OrderedJson warn(Call& c)
{
    // Leaves out filedata, so the list stays small; styleFile() fetches one template at a time.
    // The final printcfgid settles ties in the order.
    Stmt st(c.db, QStringLiteral(
        "SELECT PrintFile, stylename, DefaultName, MydefineName, curno, flag1, flag2, qty, defaultstyle, remark,"
        " postop, postaccountid, postdatetime FROM pr_printcfg ORDER BY flag1, flag2, curno, printcfgid"));
    vrn::MemTable t;
    QString why;
    if (!st.ok() || !c.fill(st, QStringLiteral("pr_printcfg"), t, &why))
        return tableReply(QStringLiteral("查询失败：") + (st.ok() ? why : st.error()), nullptr);
    return tableReply({}, &t);
}

OrderedJson styleFile(Call& c)
{
    OrderedJson r = message({});
    const QString name = c.str("fileuid");
    Stmt st(c.db, QStringLiteral("SELECT filedata FROM pr_printcfg WHERE PrintFile = ?"));
    st.bind(1, name);
    // The name is tested first, so a bad one never runs the query. A bad name, an unknown one and
    // a row without a file all get the same answer.
    if (!plainName(name) || st.step() != SQLITE_ROW || st.isNull(0)) {
        r["msg"] = u8(QStringLiteral("文件不存在！"));
        r["filecontent"] = "";
        return r;
    }
    // SQLite owns the column's memory only until the statement moves on or ends; QByteArray takes
    // its own copy.
    const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)), sqlite3_column_bytes(st.get(), 0));
    r["filecontent"] = vrn::base64Encode(bytes).toStdString();
    r["filesize"] = std::to_string(bytes.size());
    return r;
}

// Checks the right and all fields before opening the transaction, then writes the row, asks the
// hook and commits. A refusal at any step returns through refuse() with postdatetime still empty;
// only a committed upload fills it.
OrderedJson file(Call& c)
{
    OrderedJson r = message({});
    r["postdatetime"] = "";
    auto refuse = [&](const QString& why) {
        r["msg"] = u8(why);
        return r;
    };
    if (!c.hasRight(QStringLiteral("0101503")))
        return refuse(QStringLiteral("操作被阻止！您没有上传打印样式的权限！"));
    const QString printfile = c.str("printfile");
    if (!plainName(printfile))
        return refuse(QStringLiteral("打印文件名称不正确！"));
    const QString stylename = c.str("stylename").trimmed();
    if (stylename.isEmpty())
        return refuse(QStringLiteral("样式名称不能为空！"));
    const QByteArray data = vrn::base64Decode(c.str("filedata").toLatin1());
    if (data.isEmpty())
        return refuse(QStringLiteral("样式文件为空！"));
    if (data.size() > kMaxTemplateBytes)
        return refuse(QStringLiteral("样式文件太大！"));
    bool okNum = true;
    // okNum stays false once one field fails, so it may be tested only after the last call. Empty
    // text does not parse, which makes all five numbers required.
    auto number = [&](const char* key) {
        bool ok = false;
        const qint64 v = c.str(key).trimmed().toLongLong(&ok);
        okNum = okNum && ok;
        return v;
    };
    const qint64 flag1 = number("flag1"), flag2 = number("flag2"), qty = number("qty"), curno = number("curno"),
                 def = number("defaultstyle");
    if (!okNum)
        return refuse(QStringLiteral("样式资料不正确！"));
    // The uploader is the operator of the session, whatever name the body carries.
    QString postop;
    {
        // An operator without a staff row does not stop the upload; postop then stays empty. The
        // inner block ends this statement before the write begins.
        Stmt who(c.db, QStringLiteral("SELECT name FROM aa_staff WHERE staffid = ?"));
        who.bind(1, qint64(c.opid));
        if (who.step() == SQLITE_ROW)
            postop = who.text(0);
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Each return between here and commit() leaves the write uncommitted.
    WriteTx tx(c);
    if (!tx.ok())
        return refuse(QStringLiteral("保存失败！"));
    // Uploading under an existing PrintFile replaces that row's details, uploader and template
    // together. SQLite accepts this conflict target only with a unique key on PrintFile. The
    // fourteen columns, placeholders and bind numbers must be changed together.
    Stmt st(c.db, QStringLiteral(
        "INSERT INTO pr_printcfg (PrintFile, stylename, DefaultName, MydefineName, curno, flag1, flag2, qty,"
        " defaultstyle, remark, postop, postaccountid, postdatetime, filedata) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " ON CONFLICT(PrintFile) DO UPDATE SET stylename=excluded.stylename, DefaultName=excluded.DefaultName,"
        " MydefineName=excluded.MydefineName, curno=excluded.curno, flag1=excluded.flag1, flag2=excluded.flag2,"
        " qty=excluded.qty, defaultstyle=excluded.defaultstyle, remark=excluded.remark, postop=excluded.postop,"
        " postaccountid=excluded.postaccountid, postdatetime=excluded.postdatetime, filedata=excluded.filedata"));
    st.bind(1, printfile).bind(2, stylename).bind(3, c.str("defaultname")).bind(4, c.str("mydefinename"));
    // Any non-zero defaultstyle is stored as 1.
    st.bind(5, curno).bind(6, flag1).bind(7, flag2).bind(8, qty).bind(9, qint64(def != 0 ? 1 : 0));
    st.bind(10, c.str("remark")).bind(11, postop).bind(12, qint64(c.accountid)).bind(13, now);
    // The size check above keeps the cast to int exact. SQLITE_TRANSIENT makes SQLite copy the
    // bytes.
    if (st.ok())
        sqlite3_bind_blob(st.get(), 14, data.constData(), int(data.size()), SQLITE_TRANSIENT);
    if (!st.ok() || st.step() != SQLITE_DONE)
        return refuse(QStringLiteral("保存失败：") + (st.ok() ? lastError(c.db) : st.error()));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Other;
    e.method = c.method;
    e.table = QStringLiteral("pr_printcfg");
    e.changes = 1;
    // The hook is asked after the row is written but before the commit, so its text, when not
    // empty, can still refuse the upload.
    const QString hook = tx.after(e);
    if (!hook.isEmpty())
        return refuse(hook);
    if (!tx.commit())
        return refuse(QStringLiteral("保存失败！"));
    r["postdatetime"] = u8(now);
    return r;
}

// Data set 1 of a product label; type 0 also carries the picture columns the client fills.
QString productLabelSql(bool pictures)
{
    // goodsid must stay the first column, as printData() reads the keys from column 0. The join on
    // 1 = 1 keeps every product when pr_labelpic is empty, with 图片 NULL; several rows there would
    // repeat each product.
    return QStringLiteral(
               "SELECT a.goodsid, a.tablecode AS 产品编号, a.name AS 产品名称, a.goodsmodal AS 规格型号,"
               " a.barcode AS 条码, a.by_goodsunit AS 单位, a.by_goodsbrand AS 品牌, a.by_goodscolor AS 颜色,"
               " a.by_size AS 尺码, a.outprice AS 销售价, a.batchno AS 批号, a.pdate AS 生产日期,"
               " a.pdays AS 保质期, a.printcnt AS 打印份数%1 FROM v_aa_goodslist a%2")
        .arg(pictures ? QStringLiteral(", z.图片, a.by_filename AS 文件名称") : QString(),
             pictures ? QStringLiteral(" LEFT JOIN pr_labelpic z ON 1 = 1") : QString());
}

// The catalogue's selection as the client writes it, " a.goodsid=1 or a.goodsid=2 ...":
// the keys in order, or nothing when the condition is anything else. A chain of
// thousands of ORs costs the fragment rewriter and SQLite's planner far more
// than the same keys as an IN list on the primary key.
std::optional<QList<qint64>> goodsIdChain(const QString& condition)
{
    // p only moves forward, through the helpers below. " a.goodsid=1 or a.goodsid=2" gives 1 and
    // 2; an empty condition fails at the first word, so a returned list holds at least one key.
    QList<qint64> ids;
    const QChar* p = condition.constData();
    const QChar* const end = p + condition.size();
    auto spaces = [&] {
        const QChar* from = p;
        while (p < end && p->isSpace())
            ++p;
        return p > from;
    };
    // Moves p only on a full match, and does not look at what follows; the callers check for the
    // space or the equals sign.
    auto word = [&](QLatin1StringView w) {
        if (end - p < w.size() || QStringView(p, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        p += w.size();
        return true;
    };
    spaces();
    for (;;) {
        if (!word(QLatin1StringView("a.goodsid")))
            return std::nullopt;
        spaces();
        if (p == end || *p != u'=')
            return std::nullopt;
        ++p;
        spaces();
        const QChar* digits = p;
        // isDigit() also accepts digits of other scripts, hence the ASCII bound. A sign is no
        // digit, so "-1" leaves an empty number, which fails to parse.
        while (p < end && p->isDigit() && p->unicode() < 128)
            ++p;
        bool ok = false;
        const qint64 id = QStringView(digits, p).toLongLong(&ok);
        // Eighteen digits always fit a qint64; leading zeros count towards them.
        if (!ok || p - digits > 18)
            return std::nullopt;
        ids << id;
        // Spaces at the end are fine, but before another term the gap is required: "a.goodsid=1or
        // a.goodsid=2" is refused.
        const bool gap = spaces();
        if (p == end)
            return ids;
        // One foreign word, such as "and", drops the whole chain, never just its tail; a dangling
        // "or" fails on the next term.
        if (!gap || !word(QLatin1StringView("or")) || !spaces())
            return std::nullopt;
    }
}

// flag2 chooses the data set: 0 is the product label, 1 to 4 are the small fixed tables. For
// labels, the selection comes from tbid, the condition or both, and the print counts are raised
// before the rows are returned.
OrderedJson printData(Call& c)
{
    // The fallback of -1 fails the tests below, so it is never taken for class, type or data set
    // 0.
    const qint64 cls = c.num("flag", -1), type = c.num("flag1", -1), index = c.num("flag2", -1);
    const std::optional<int> tbid = c.id("tbid");
    if (!tbid)
        return tableReply(QStringLiteral("参数不正确：tbid"), nullptr);
    if (index < 0 || index > 4)
        return tableReply(QStringLiteral("不支持的数据集！"), nullptr);
    // Labels of products need the print right; a style's sample (no product named) also the style list's.
    const bool sampleOnly = index > 0 || (*tbid == 0 && c.str("condition").trimmed().isEmpty());
    // For a sample either right will do: without the style list's, the module check still decides.
    if (!(sampleOnly && c.hasRight(QStringLiteral("0101502"))))
        if (const QString why = moduleRefusal(c, "009", "产品目录", WriteOp::Print); !why.isEmpty())
            return tableReply(why, nullptr);
    if (cls != 0 || type < 0)
        return tableReply(QStringLiteral("不支持的打印类别！"), nullptr);
    vrn::MemTable t;
    QString why;
    if (index > 0) {
        // Data sets 2 to 5: small fixed tables, index + 1 rows each.
        Stmt st(c.db, QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
            " SELECT i AS 序号, '数据集' || ? || '第' || i || '行' AS 说明 FROM n"));
        // The same number is the row count and the name: index 1 gives 数据集2第1行 and 数据集2第2行.
        st.bind(1, index + 1).bind(2, index + 1);
        if (!st.ok() || !c.fill(st, QStringLiteral("pr_dataset"), t, &why))
            return tableReply(QStringLiteral("查询失败：") + (st.ok() ? why : st.error()), nullptr);
        return tableReply({}, &t);
    }
    Fragment cond;
    const QString condition = c.str("condition");
    // The length is tested first, so a condition over the limit is not parsed here and goes to
    // c.fragment() instead.
    const std::optional<QList<qint64>> chain = condition.size() <= c.options().maxFragmentChars
                                                   ? goodsIdChain(condition) : std::nullopt;
    if (chain) {
        QStringList keys;
        keys.reserve(chain->size());
        for (qint64 id : *chain)
            keys << QString::number(id);
        // Builds the fragment directly: "a.goodsid=7 or a.goodsid=3" becomes "a.goodsid IN (7,3)".
        // The keys are printed back from integers, so none of the request's own text enters the
        // SQL on this path. A key named twice still selects its product once.
        cond.ok = true;
        cond.sql = QStringLiteral("a.goodsid IN (%1)").arg(keys.join(u','));
    } else {
        cond = c.fragment("condition");
        if (!cond.ok)
            return tableReply(cond.error, nullptr);
    }
    QString sql = productLabelSql(type == 0);
    const bool sample = *tbid == 0 && cond.sql.trimmed().isEmpty();
    // The parentheses hold the condition together: without them, an OR inside it would select
    // products other than tbid.
    if (*tbid > 0)
        sql += QStringLiteral(" WHERE a.goodsid = %1").arg(*tbid) + (cond.sql.trimmed().isEmpty() ? QString()
                                                                      : QStringLiteral(" AND (%1)").arg(cond.sql));
    else if (!sample)
        sql += QStringLiteral(" WHERE (%1)").arg(cond.sql);
    else
        sql += QStringLiteral(" WHERE a.useflag = 0");   // a design or a preview: one sample row
    sql += QStringLiteral(" ORDER BY a.goodsid");
    if (sample)
        sql += QStringLiteral(" LIMIT 1");
    // g is declared before st and so outlives it.
    Guard g = c.guard();
    Stmt st = c.guarded(g, sql, &why);
    if (!st.ok())
        return tableReply(QStringLiteral("查询失败：") + why, nullptr);
    if (!c.fill(st, QStringLiteral("v_aa_goodslist"), t, &why))
        return tableReply(QStringLiteral("查询失败：") + why, nullptr);
    // The print count of what is printed, whatever the type: the client never sends it.
    if (!sample && t.rowCount() > 0) {
        // The keys come from the rows found, not from the request, so a key that matched nothing
        // is not counted. Samples are not counted either.
        QStringList ids;
        for (int r = 0; r < t.rowCount(); ++r)
            ids << QString::number(t.value(r, 0).toLongLong());
        WriteTx tx(c);
        // A NULL count starts from 0. IN raises each product by one, even if its key is listed
        // more than once.
        Stmt up(c.db, QStringLiteral("UPDATE aa_goods SET printqty = coalesce(printqty, 0) + 1 WHERE goodsid IN (%1)")
                          .arg(ids.join(QLatin1Char(','))));
        // The chain stops at the first failure, so commit() is reached only after the update has
        // finished. On failure the reply carries no label data, even though the rows were already
        // read.
        if (!tx.ok() || !up.ok() || up.step() != SQLITE_DONE || !tx.commit())
            return tableReply(QStringLiteral("保存打印次数失败：") + lastError(c.db), nullptr);
    }
    return tableReply({}, &t);
}

} // namespace

// The handlers are local to this unit, so the rest of the server reaches them only through these
// entries. The field named in braces is the one each handler leaves empty when it refuses.
// AA_GetFile is registered just for fileflag "2".
void registerPrintMethods(Methods& m)
{
    m.add(QStringLiteral("PR_Warn"), warn, Access::Operator, {{"datacontent", ""}});
    m.add(QStringLiteral("PR_File"), file, Access::Operator, {{"postdatetime", ""}});
    m.add(QStringLiteral("PR_Print"), printData, Access::Operator, {{"datacontent", ""}});
    m.addForm(QStringLiteral("AA_GetFile"), "fileflag", QStringLiteral("2"), styleFile, Access::Operator,
              {{"filecontent", ""}});
}

} // namespace vrnsrv
