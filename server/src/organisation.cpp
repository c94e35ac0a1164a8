// Category trees (AA_Tree1), the staff record with its rights (AA_EditMulit), the
// rights copy (XT_RightCopy), and the checks that keep what other rows rely on:
// a category or department in use, or the operator's own row, is not deleted.
#include "rights.h"
#include "servercore.h"
#include "staffcheck.h"

#include <QRegularExpression>

#include <algorithm>

namespace vrnsrv {

namespace {

// Refusals travel as text. The helpers return a QString and the methods wrap it in message() or
// editReply(); an empty text stands for success all the way up, so a path that refuses must hand
// back a non-empty one. Texts with %1 are completed by arg() where they are used.
const QString kBadTable = QStringLiteral("数据表不存在或不允许修改：%1");
const QString kCodeTaken = QStringLiteral("编号重复，请重新输入！");
const QString kHasChildren = QStringLiteral("该类别包含下级分类，请先删除下级分类！");
const QString kCategoryUsed = QStringLiteral("该分类已被使用，不能删除！");
const QString kTreeUsed = QStringLiteral("该分类已被使用，不能全部删除！");
const QString kDepartmentUsed = QStringLiteral("该部门已有员工，不能删除！");
const QString kDeleteSelf = QStringLiteral("操作被阻止！不能删除当前登陆的操作员！");
const QString kStripSelf = QStringLiteral("操作被阻止！不能取消自己的管理员权限！");
const QString kNoRightsRight = QStringLiteral("操作被阻止！您没有权限设置的权限！");

// A member's login and settings: his password hash, rights rows, grid layouts and query memory.
const char* const kMemberOwned[] = {
    "DELETE FROM srv_staffpwd WHERE staffid = ?",
    "DELETE FROM xt_authoritydetail WHERE staffid = ?",
    "DELETE FROM aa_stafflvcfg WHERE staffid = ?",
    "DELETE FROM xt_frmquerycfg WHERE opid = ?",
};

// A category tree: its key and the table (and column) whose rows use a category.
struct Tree {
    // These names are pasted into SQL through arg(), since SQLite can bind values but not table or
    // column names. They must therefore come from treeOf's fixed list and not from request text.
    QString table, key, userTable, userColumn;
    // The row and caption tree1 hands to moduleRefusal for the rights check on this tree.
    const char* rightRow;
    const char* caption;
};
// Maps a requested table name to its tree. Case and outer blanks are ignored, so " AA_GoodsType "
// gives the aa_goodstype tree. Every other name gives nullopt, which tree1 answers with a refusal
// and guardDeletes takes as "not a category table".
std::optional<Tree> treeOf(const QString& name)
{
    const QString t = name.trimmed().toLower();
    if (t == QLatin1String("aa_goodstype"))
        return Tree{t, QStringLiteral("goodstypeid"), QStringLiteral("aa_goods"), QStringLiteral("goodstypeid"), "008", "产品分类"};
    if (t == QLatin1String("aa_companytype"))
        return Tree{t, QStringLiteral("companytypeid"), QStringLiteral("aa_company"), QStringLiteral("companytypeid"), "005",
                    "客户分类"};
    return std::nullopt;
}

// The texts of client SQL literals ('a', N'b', 12), evaluated under a read guard.
bool literalTexts(Call& c, const QStringList& values, QStringList* texts, QString* why)
{
    texts->clear();
    // A SELECT with nothing after it would be a syntax error, so an empty list succeeds with no
    // texts.
    if (values.isEmpty()) return true;
    Guard g = c.guard();
    // g is declared before st, so st is destroyed first and the guard outlives the statement
    // prepared under it. Keep that order.
    Stmt st = c.guarded(g, QStringLiteral("SELECT ") + values.join(QLatin1Char(',')), why);
    if (!st.ok()) return false;
    if (st.step() != SQLITE_ROW) {
        *why = c.stepError(st);
        return false;
    }
    // SQL NULL becomes a null QString, which isEmpty() treats like an empty text.
    for (int i = 0; i < values.size(); ++i) *texts << (st.isNull(i) ? QString() : st.text(i));
    return true;
}

// "col = value" of a SET list.
bool splitAssignment(const QString& a, QString* col, QString* value)
{
    // DotMatchesEverythingOption lets the value run over line breaks, so a text literal with
    // several lines is still taken whole.
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(a);
    if (!m.hasMatch()) return false;
    *col = m.captured(1).toLower();
    *value = m.captured(2).trimmed();
    return !value->isEmpty();
}

// The SQL must have exactly one placeholder, which receives v. What the row holds does not matter,
// only that there is one.
bool exists(sqlite3* db, const QString& sql, qint64 v)
{
    Stmt st(db, sql);
    return st.ok() && st.bind(1, v).step() == SQLITE_ROW;
}

// Looks through the whole table, not just the siblings. except is the key of a row to leave out:
// an update passes its own id so that keeping the present code is no duplicate, while an insert
// passes -1 because it has no row yet.
bool codeTaken(sqlite3* db, const Tree& t, const QString& code, qint64 except)
{
    Stmt st(db, QStringLiteral("SELECT 1 FROM %1 WHERE tablecode = ? AND %2 <> ? LIMIT 1").arg(t.table, t.key));
    return st.ok() && st.bind(1, code).bind(2, except).step() == SQLITE_ROW;
}

// Level codes grow by two digits a level, so a prefix selects a category and all below it.
QString childLevelCode(sqlite3* db, const Tree& t, qint64 parentid, const QString& parentLevel)
{
    int next = 1;
    Stmt st(db, QStringLiteral("SELECT levelcode FROM %1 WHERE parentid = ?").arg(t.table));
    if (st.ok()) {
        st.bind(1, parentid);
        while (st.step() == SQLITE_ROW) {
            const QString lc = st.text(0);
            // Only codes exactly one level below the parent's count. A child whose code has
            // another length or prefix would give a meaningless serial, so it is passed over.
            if (lc.size() != parentLevel.size() + 2 || !lc.startsWith(parentLevel)) continue;
            bool ok = false;
            const int n = lc.mid(parentLevel.size()).toInt(&ok);
            if (ok && n >= next) next = n + 1;
        }
    }
    // Two digits are a fixed width here: a third digit would break the rule that each level adds
    // two characters, so 100 is refused instead of written.
    return next > 99 ? QString() : parentLevel + QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0'));
}

// A code for a category left without one: the parent's code and a two-digit serial.
QString childCode(sqlite3* db, const Tree& t, const QString& parentCode)
{
    for (int n = 1; n < 10000; ++n) {
        const QString code = parentCode + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        if (!codeTaken(db, t, code, -1)) return code;
    }
    return {};
}

// fldcontent brings three values, of which only the first two, name and namecode, are evaluated.
// The code comes from tbcode and the level code is worked out here. The texts are checked before
// the transaction opens; everything that depends on stored rows is checked inside it.
OrderedJson treeAdd(Call& c, const Tree& t)
{
    const Fragment content = c.fragment("fldcontent");
    if (!content.ok) return message(content.error);
    const QStringList values = splitTopLevel(content.sql);
    if (values.size() != 3) return message(QStringLiteral("保存失败：分类资料不完整！"));
    QStringList texts;
    QString why;
    if (!literalTexts(c, values.mid(0, 2), &texts, &why)) return message(QStringLiteral("保存失败：") + why);
    const QString name = texts[0], namecode = texts[1];
    if (name.trimmed().isEmpty()) return message(QStringLiteral("名称不能为空！"));
    // tbcode carries the code as it stands between quotes.
    QString code = c.str("tbcode");
    // The value is bound later rather than pasted between quotes, so doubled quotes are reduced
    // first: A''1 is stored as A'1.
    code.replace(QStringLiteral("''"), QStringLiteral("'"));
    // A parentid of -1 means a top category. The fallback is -2 so that a request without a parent
    // is looked up as a row, and refused when there is none, instead of landing at the top.
    const qint64 parentid = c.num("parentid", -2);

    // The parent lookup, the duplicate test, both serials and the INSERT share this transaction.
    // Moving the reads in front of it would let another writer take the same code or level in
    // between.
    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("保存失败：数据库忙，请稍后再试！"));
    QString parentLevel, parentCode;
    if (parentid != -1) {
        Stmt p(c.db, QStringLiteral("SELECT levelcode, tablecode FROM %1 WHERE %2 = ?").arg(t.table, t.key));
        if (!p.ok() || p.bind(1, parentid).step() != SQLITE_ROW) return message(QStringLiteral("上级分类不存在！"));
        parentLevel = p.text(0);
        parentCode = p.text(1);
    }
    // A blank code is filled from the parent's. At the top parentCode is empty, so the first one
    // is "01".
    if (code.isEmpty()) code = childCode(c.db, t, parentCode);
    else if (codeTaken(c.db, t, code, -1)) return message(kCodeTaken);
    const QString level = childLevelCode(c.db, t, parentid, parentLevel);
    // Both helpers report running out of serials by an empty text, so one test covers them.
    if (code.isEmpty() || level.isEmpty()) return message(QStringLiteral("保存失败：同一级的分类太多！"));
    Stmt ins(c.db, QStringLiteral("INSERT INTO %1 (parentid, tablecode, name, namecode, levelcode) VALUES (?, ?, ?, ?, ?)")
                       .arg(t.table));
    if (!ins.ok() || ins.bind(1, parentid).bind(2, code).bind(3, name).bind(4, namecode).bind(5, level).step() != SQLITE_DONE)
        return message(QStringLiteral("保存失败：") + lastError(c.db));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Insert;
    e.table = t.table;
    // Read right after the INSERT: the value belongs to the connection, and a write hook run by
    // tx.after could insert a row of its own.
    e.rowid = sqlite3_last_insert_rowid(c.db);
    e.changes = 1;
    if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
    if (!tx.commit()) return message(QStringLiteral("保存失败：") + tx.error());
    return message({});
}

// Changes only name, namecode and tablecode. parentid and levelcode are not accepted, so a
// category cannot be moved this way and the level codes below it stay valid.
OrderedJson treeUpdate(Call& c, const Tree& t)
{
    const std::optional<int> id = c.id("tbid");
    if (!id) return message(QStringLiteral("要修改的分类不存在！"));
    const Fragment set = c.fragment("fldcontent");
    if (!set.ok) return message(set.error);
    QStringList cols, values;
    for (const QString& a : splitTopLevel(set.sql)) {
        QString col, value;
        // The column names go into the UPDATE text as they are, so this short list is also what
        // keeps other text out of it.
        if (!splitAssignment(a, &col, &value) || !(col == "name" || col == "namecode" || col == "tablecode"))
            return message(QStringLiteral("保存失败：不能修改的字段：%1").arg(a));
        cols << col;
        values << value;
    }
    if (cols.isEmpty()) return message(QStringLiteral("没有要保存的内容！"));
    QStringList texts;
    QString why;
    if (!literalTexts(c, values, &texts, &why)) return message(QStringLiteral("保存失败：") + why);
    // A name that is not part of the request is left as it is; only one that is sent must have
    // content.
    if (const int i = cols.indexOf(QStringLiteral("name")); i >= 0 && texts[i].trimmed().isEmpty())
        return message(QStringLiteral("名称不能为空！"));

    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("保存失败：数据库忙，请稍后再试！"));
    // The LEFT JOIN separates two cases: a top category has no parent row but still yields a
    // result with a NULL code, while no result at all means the category itself is gone.
    Stmt row(c.db, QStringLiteral("SELECT p.tablecode FROM %1 a LEFT JOIN %1 p ON p.%2 = a.parentid WHERE a.%2 = ?")
                       .arg(t.table, t.key));
    if (!row.ok() || row.bind(1, qint64(*id)).step() != SQLITE_ROW) return message(QStringLiteral("要修改的分类不存在！"));
    const QString parentCode = row.text(0);
    // Ends the read before the same table is written.
    row = Stmt();
    // The duplicate test is made against the stored rows, whatever checkfld says.
    if (const int i = cols.indexOf(QStringLiteral("tablecode")); i >= 0) {
        // childCode also counts this category's present code as taken. If "0101" to "0103" exist
        // and "0103" is sent with a blank code, it becomes "0104".
        if (texts[i].isEmpty()) texts[i] = childCode(c.db, t, parentCode);
        else if (codeTaken(c.db, t, texts[i], *id)) return message(kCodeTaken);
    }
    QStringList sets;
    for (const QString& col : cols) sets << col + QStringLiteral(" = ?");
    Stmt up(c.db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(t.table, sets.join(QStringLiteral(", ")), t.key));
    if (!up.ok()) return message(QStringLiteral("保存失败：") + lastError(c.db));
    // SQLite numbers placeholders from 1 in the order of sets. With two columns the texts go to 1
    // and 2 and the key to 3.
    for (int i = 0; i < texts.size(); ++i) up.bind(i + 1, texts[i]);
    up.bind(int(texts.size()) + 1, qint64(*id));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Update;
    e.table = t.table;
    e.condition = QStringLiteral("%1 = %2").arg(t.key).arg(*id);
    // Hooks get the event with its condition while the row still has its old values, and again
    // after the UPDATE with the number of changed rows. Either call can refuse, and the method
    // then returns without a commit.
    if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
    if (up.step() != SQLITE_DONE) return message(QStringLiteral("保存失败：") + lastError(c.db));
    up = Stmt();
    // sqlite3_changes reports the latest completed write on the connection, so it is taken before
    // tx.after gives hooks a chance to write.
    e.changes = sqlite3_changes(c.db);
    if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
    if (!tx.commit()) return message(QStringLiteral("保存失败：") + tx.error());
    return message({});
}

// Empties the whole tree or nothing. One category in use is enough to refuse. Subcategories need
// no check because they go in the same statement.
OrderedJson treeDeleteAll(Call& c, const Tree& t)
{
    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("删除失败：数据库忙，请稍后再试！"));
    // guardDeletes acts only for AA_Delete1, so the test for categories in use has to be made
    // here, in the transaction that deletes them.
    Stmt used(c.db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 IN (SELECT %3 FROM %4) LIMIT 1")
                        .arg(t.userTable, t.userColumn, t.key, t.table));
    if (!used.ok()) return message(QStringLiteral("删除失败：") + lastError(c.db));
    if (used.step() == SQLITE_ROW) return message(kTreeUsed);
    used = Stmt();
    WriteEvent e;
    e.kind = WriteEvent::Kind::Delete;
    e.table = t.table;
    // The event needs a condition that selects the rows about to go; 1 = 1 selects all of them, as
    // the DELETE without WHERE does.
    e.condition = QStringLiteral("1 = 1");
    if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
    Stmt del(c.db, QStringLiteral("DELETE FROM %1").arg(t.table));
    if (!del.ok() || del.step() != SQLITE_DONE) return message(QStringLiteral("删除失败：") + lastError(c.db));
    del = Stmt();
    e.changes = sqlite3_changes(c.db);
    if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
    if (!tx.commit()) return message(QStringLiteral("删除失败：") + tx.error());
    return message({});
}

// treeflag picks the action: 0 adds, 1 updates, 2 deletes the whole tree. Table, key field and
// rights are checked here, so the three tree functions rely on being called through this one.
OrderedJson tree1(Call& c)
{
    const std::optional<Tree> t = treeOf(c.str("tbname"));
    if (!t) return message(kBadTable.arg(c.str("tbname")));
    const QString flag = c.str("treeflag");
    // Flag 2 works on the whole table and needs no key field, so keyid is not looked at.
    if (flag != QLatin1String("2") && c.str("keyid").trimmed().toLower() != t->key)
        return message(QStringLiteral("主键字段不正确：%1").arg(c.str("keyid")));
    // An unknown flag is checked as a delete and then falls through to the refusal at the end.
    const WriteOp op = flag == QLatin1String("0") ? WriteOp::Add : flag == QLatin1String("1") ? WriteOp::Edit : WriteOp::Delete;
    if (const QString why = moduleRefusal(c, t->rightRow, t->caption, op); !why.isEmpty()) return message(why);
    if (flag == QLatin1String("0")) return treeAdd(c, *t);
    if (flag == QLatin1String("1")) return treeUpdate(c, *t);
    if (flag == QLatin1String("2")) return treeDeleteAll(c, *t);
    return message(QStringLiteral("不支持的操作！"));
}

// ---- AA_EditMulit: the staff record and its rights -------------------------------------

OrderedJson editReply(const QString& msg, qint64 id)
{
    OrderedJson r = message(msg);
    r["tbid"] = msg.isEmpty() ? QString::number(id).toStdString() : std::string();
    return r;
}

// The items of one key array ("insertdata3": ["...", ...]).
QStringList items(const Call& c, const QString& key)
{
    QStringList out;
    const auto it = c.req.find(key.toStdString());
    if (it == c.req.end() || !it->is_array()) return out;
    for (const auto& v : *it) out << (v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString());
    return out;
}

// "authoritydetailid=12" -> 12.
std::optional<qint64> rightRowId(const QString& condition)
{
    static const QRegularExpression re(QStringLiteral("^\\s*authoritydetailid\\s*=\\s*(\\d{1,9})\\s*$"));
    const auto m = re.match(condition);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toLongLong();
}

// Seven digits starting with 01: "0101903" passes, "101903" and "0201903" do not.
bool isRightCode(const QString& code)
{
    static const QRegularExpression re(QStringLiteral("^01\\d{5}$"));
    return re.match(code).hasMatch();
}

// The rights rows of detail 0 applied to the member; why when refused.
QString applyRights(Call& c, WriteTx& tx, qint64 staffid, int inserts, int edits, int deletes)
{
    WriteEvent e;
    e.table = QStringLiteral("xt_authoritydetail");
    for (int k = 0; k < inserts; ++k) {
        const QStringList item = items(c, QStringLiteral("insertdata%1").arg(k));
        if (item.size() < 2) return QStringLiteral("保存失败：权限明细不完整！");
        const QStringList cols = item[0].split(QLatin1Char(','));
        const Fragment vals = c.fragmentText(item[1]);
        if (!vals.ok) return vals.error;
        const QStringList values = splitTopLevel(vals.sql);
        if (cols.size() != values.size()) return QStringLiteral("字段与值的数量不一致！");
        QStringList texts;
        QString why;
        if (!literalTexts(c, values, &texts, &why)) return QStringLiteral("保存失败：") + why;
        QString code;
        for (int i = 0; i < cols.size(); ++i) {
            const QString col = cols[i].trimmed().toLower();
            if (col == QLatin1String("tablecode")) code = texts[i].trimmed();
            else if (col != QLatin1String("staffid")) return QStringLiteral("字段不存在：%1").arg(cols[i]);
        }
        // code is still empty when the item had no tablecode column, and this test refuses that
        // too.
        if (!isRightCode(code)) return QStringLiteral("权限编码不正确：%1").arg(code);
        Stmt have(c.db, QStringLiteral("SELECT 1 FROM xt_authoritydetail WHERE staffid = ? AND tablecode = ?"));
        // A right the member already has is skipped without an error, so repeating an insert adds
        // no second row.
        if (have.ok() && have.bind(1, staffid).bind(2, code).step() == SQLITE_ROW) continue;
        have = Stmt();
        Stmt ins(c.db, QStringLiteral("INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (?, ?)"));
        if (!ins.ok() || ins.bind(1, staffid).bind(2, code).step() != SQLITE_DONE) return QStringLiteral("保存失败：") + lastError(c.db);
        e.kind = WriteEvent::Kind::Insert;
        e.rowid = sqlite3_last_insert_rowid(c.db);
        e.changes = 1;
        if (const QString refused = tx.after(e); !refused.isEmpty()) return refused;
    }
    for (int k = 0; k < edits; ++k) {
        const QStringList item = items(c, QStringLiteral("editdata%1").arg(k));
        const std::optional<qint64> row = item.size() >= 2 ? rightRowId(item[1]) : std::nullopt;
        QString col, value;
        if (!row || !splitAssignment(item[0], &col, &value) || col != QLatin1String("tablecode"))
            return QStringLiteral("保存失败：权限明细不正确！");
        QStringList texts;
        QString why;
        if (!literalTexts(c, {value}, &texts, &why)) return QStringLiteral("保存失败：") + why;
        if (!isRightCode(texts[0])) return QStringLiteral("权限编码不正确：%1").arg(texts[0]);
        // The staffid in the WHERE keeps the change to this member's rows; an id that belongs to
        // someone else matches nothing.
        Stmt up(c.db, QStringLiteral("UPDATE xt_authoritydetail SET tablecode = ? WHERE authoritydetailid = ? AND staffid = ?"));
        if (!up.ok() || up.bind(1, texts[0]).bind(2, *row).bind(3, staffid).step() != SQLITE_DONE)
            return QStringLiteral("保存失败：") + lastError(c.db);
    }
    for (int k = 0; k < deletes; ++k) {
        const QStringList item = items(c, QStringLiteral("deldata%1").arg(k));
        const std::optional<qint64> row = item.isEmpty() ? std::nullopt : rightRowId(item[0]);
        if (!row) return QStringLiteral("保存失败：权限明细不正确！");
        e.kind = WriteEvent::Kind::Delete;
        // The same two conditions as in the DELETE below, so hooks are told about exactly the rows
        // that go.
        e.condition = QStringLiteral("authoritydetailid = %1 AND staffid = %2").arg(*row).arg(staffid);
        if (const QString refused = tx.before(e); !refused.isEmpty()) return refused;
        // Only the member's own rows go, whatever id the request names.
        Stmt del(c.db, QStringLiteral("DELETE FROM xt_authoritydetail WHERE authoritydetailid = ? AND staffid = ?"));
        if (!del.ok() || del.bind(1, *row).bind(2, staffid).step() != SQLITE_DONE)
            return QStringLiteral("保存失败：") + lastError(c.db);
        e.changes = sqlite3_changes(c.db);
        if (const QString refused = tx.after(e); !refused.isEmpty()) return refused;
    }
    return {};
}

// Flag 1 adds a member and flag 2 edits one, each with optional rights rows in detail 0. Record
// and rights are written in one transaction, so a refused right also stops the change to the
// record. The rights checks come before the transaction opens.
OrderedJson editMulit(Call& c)
{
    const QString flag = c.str("updateflag");
    if (flag != QLatin1String("1") && flag != QLatin1String("2")) return editReply(QStringLiteral("不支持的操作！"), 0);
    if (c.num("tbcnt", 1) != 1 || c.str("tbname").trimmed().toLower() != QLatin1String("aa_staff"))
        return editReply(kBadTable.arg(c.str("tbname")), 0);
    const bool detail = c.req.contains("detailtbname0");
    if (detail && c.str("detailtbname0").trimmed().toLower() != QLatin1String("xt_authoritydetail"))
        return editReply(kBadTable.arg(c.str("detailtbname0")), 0);
    // Without a detail table the counts are zero whatever the request says. The clamp comes before
    // the cast to int, so a negative or huge number cannot wrap.
    const int inserts = detail ? int(std::clamp<qint64>(c.num("insertcnt0"), 0, 1000)) : 0;
    const int edits = detail ? int(std::clamp<qint64>(c.num("editcnt0"), 0, 1000)) : 0;
    const int deletes = detail ? int(std::clamp<qint64>(c.num("delcnt0"), 0, 1000)) : 0;
    if (const QString why = moduleRefusal(c, "003", "员工目录", flag == QLatin1String("1") ? WriteOp::Add : WriteOp::Edit);
        !why.isEmpty())
        return editReply(why, 0);
    const bool rightsRight = c.hasRight(QStringLiteral("0101903"));
    // Changing rights rows needs this right on top of the one for the staff module. An edit of the
    // record alone passes without it, though gly_flag is then locked further down.
    if (inserts + edits + deletes > 0 && !rightsRight) return editReply(kNoRightsRight, 0);
    // Nobody changes his own rights, and an administrator's only an administrator.
    if (inserts + edits + deletes > 0 && flag == QLatin1String("2"))
        if (const std::optional<int> member = c.id("m_tbid"); member && *member != 0)
            if (const QString why = rightsRowsRefusal(c, *member); !why.isEmpty()) return editReply(why, 0);
    const QString repeat = c.str("repeat");
    const QString dupText = repeat.isEmpty() ? QStringLiteral("记录重复，不能保存！")
                                             : QStringLiteral("%1重复，请重新输入！").arg(repeat);
    QString why;

    if (flag == QLatin1String("1")) {
        const QStringList known = c.tableColumns(QStringLiteral("aa_staff"));
        QStringList cols;
        for (const QString& col : c.str("fldname").split(QLatin1Char(','))) {
            const QString name = col.trimmed();
            // fldname is joined into the INSERT text, so each name must be an identifier and also
            // a real column of aa_staff.
            if (!isIdentifier(name) || !known.contains(name.toLower()))
                return editReply(QStringLiteral("字段不存在：%1").arg(name), 0);
            cols << name.toLower();
        }
        if (const QString refused = c.set->catalog.keyRefusal(QStringLiteral("aa_staff"), cols); !refused.isEmpty())
            return editReply(refused, 0);
        const Fragment content = c.fragment("fldcontent");
        if (!content.ok) return editReply(content.error, 0);
        QStringList values = splitTopLevel(content.sql);
        Fragment cond = c.fragment("condition");
        if (!cond.ok) return editReply(cond.error, 0);

        WriteTx tx(c);
        if (!tx.ok()) return editReply(QStringLiteral("保存失败：数据库忙，请稍后再试！"), 0);
        // With billflag 1 the client leaves the code to the server: it names tablecode last and
        // sends one value fewer. For columns name, tablecode and the single value 'Li', the new
        // code becomes the second value. It is drawn inside the transaction that stores it, and
        // the duplicate test is then made on that code instead of the client's condition.
        if (c.num("billflag") == 1 && cols.size() == values.size() + 1 && cols.last() == QLatin1String("tablecode")) {
            const QString code = nextCode(c.db, QStringLiteral("aa_staff"), int(c.num("billid", 3)));
            values << sqlLiteral(code);
            cond.sql = QStringLiteral("tablecode = ") + sqlLiteral(code);
        }
        // Must come after the code is added, since until then a billflag request is one value
        // short.
        if (cols.size() != values.size()) return editReply(QStringLiteral("字段与值的数量不一致！"), 0);
        // The condition describes a duplicate: a single row that matches it refuses the save.
        // Without a condition there is no such test.
        if (!cond.sql.isEmpty()) {
            Guard g = c.guard();
            Stmt dup = c.guarded(g, QStringLiteral("SELECT 1 FROM aa_staff WHERE (%1) LIMIT 1").arg(cond.sql), &why);
            if (!dup.ok()) return editReply(QStringLiteral("保存失败：") + why, 0);
            if (dup.step() == SQLITE_ROW) return editReply(dupText, 0);
        }
        Guard g = c.guard(Guard::Write::Insert, QStringLiteral("aa_staff"));
        Stmt ins = c.guarded(g, QStringLiteral("INSERT INTO aa_staff (%1) VALUES (%2)").arg(cols.join(','), values.join(',')), &why);
        if (!ins.ok()) return editReply(QStringLiteral("保存失败：") + why, 0);
        if (ins.step() != SQLITE_DONE) return editReply(QStringLiteral("保存失败：") + c.stepError(ins), 0);
        ins = Stmt();
        // Taken before the staff check and the hooks, which could insert rows themselves. It is
        // also the key applyRights needs and the tbid of the reply.
        const qint64 id = sqlite3_last_insert_rowid(c.db);
        if (const QString refused = StaffChangeCheck::added(c, id); !refused.isEmpty()) return editReply(refused, 0);
        WriteEvent e;
        e.kind = WriteEvent::Kind::Insert;
        e.table = QStringLiteral("aa_staff");
        e.rowid = id;
        e.changes = 1;
        if (const QString refused = tx.after(e); !refused.isEmpty()) return editReply(refused, 0);
        if (const QString refused = applyRights(c, tx, id, inserts, edits, deletes); !refused.isEmpty())
            return editReply(refused, 0);
        if (!tx.commit()) return editReply(QStringLiteral("保存失败：") + tx.error(), 0);
        return editReply({}, id);
    }

    const std::optional<int> key = c.id("m_tbid");
    // A missing member passed the rights test above unchecked; this is where it is refused, before
    // the transaction opens.
    if (!key || *key == 0) return editReply(QStringLiteral("要修改的记录不存在或已被删除！"), 0);
    const QString self = QStringLiteral("staffid = %1").arg(*key);
    const Fragment set = c.fragment("fldcontent");
    const Fragment checkfld = c.fragment("checkfld");
    for (const Fragment* f : {&set, &checkfld})
        if (!f->ok) return editReply(f->error, 0);
    if (set.sql.isEmpty()) return editReply(QStringLiteral("没有要保存的内容！"), 0);

    WriteTx tx(c);
    if (!tx.ok()) return editReply(QStringLiteral("保存失败：数据库忙，请稍后再试！"), 0);
    if (!exists(c.db, QStringLiteral("SELECT 1 FROM aa_staff WHERE staffid = ?"), *key))
        return editReply(QStringLiteral("要修改的记录不存在或已被删除！"), 0);
    if (!checkfld.sql.isEmpty()) {
        Guard g = c.guard();
        // Both brackets matter. Without the first pair, a checkfld such as "a = 1 OR b = 2" would
        // tie the exclusion only to its last part, and the member's own row could count as its
        // duplicate.
        Stmt dup = c.guarded(g, QStringLiteral("SELECT 1 FROM aa_staff WHERE (%1) AND NOT (%2) LIMIT 1").arg(checkfld.sql, self), &why);
        if (!dup.ok()) return editReply(QStringLiteral("保存失败：") + why, 0);
        if (dup.step() == SQLITE_ROW) return editReply(dupText, 0);
    }
    // Must be read before the UPDATE. It is true only when the operator, being an administrator,
    // edits his own record; the test after the UPDATE then notices if the role is gone.
    const bool wasAdmin = *key == c.opid && c.isAdmin();
    Guard g = c.guard(Guard::Write::Update, QStringLiteral("aa_staff"));
    // Set before the UPDATE is prepared under g. gly_flag marks an administrator, so changing it
    // takes the same right as changing rights rows.
    if (!rightsRight) g.lockedColumns.insert(QStringLiteral("gly_flag"));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Update;
    e.table = QStringLiteral("aa_staff");
    e.condition = self;
    if (const QString refused = tx.before(e); !refused.isEmpty()) return editReply(refused, 0);
    // Created before the UPDATE and verified after it, with the same condition, so both ends speak
    // of the same row.
    StaffChangeCheck staff(c, self);
    if (!staff.error().isEmpty()) return editReply(QStringLiteral("保存失败：") + staff.error(), 0);
    Stmt up = c.guarded(g, QStringLiteral("UPDATE aa_staff SET %1 WHERE %2").arg(set.sql, self), &why);
    if (!up.ok()) return editReply(QStringLiteral("保存失败：") + why, 0);
    if (up.step() != SQLITE_DONE) return editReply(QStringLiteral("保存失败：") + c.stepError(up), 0);
    up = Stmt();
    e.changes = sqlite3_changes(c.db);
    // Before the staff check, which asks the caller's role as it is after the change.
    if (wasAdmin && !c.isAdmin()) return editReply(kStripSelf, 0);
    if (const QString refused = staff.verify(); !refused.isEmpty()) return editReply(refused, 0);
    if (const QString refused = tx.after(e); !refused.isEmpty()) return editReply(refused, 0);
    if (const QString refused = applyRights(c, tx, *key, inserts, edits, deletes); !refused.isEmpty())
        return editReply(refused, 0);
    if (!tx.commit()) return editReply(QStringLiteral("保存失败：") + tx.error(), 0);
    // Comes after the commit, so an edit that was refused or failed to commit does not get here.
    staff.endLogins();
    return editReply({}, *key);
}

// ---- XT_RightCopy -----------------------------------------------------------------------

OrderedJson rightCopy(Call& c)
{
    if (!c.hasRight(QStringLiteral("0101903"))) return message(kNoRightsRight);
    const std::optional<int> source = c.id("souid");
    if (!source) return message(QStringLiteral("源操作员不存在！"));
    const int count = int(std::clamp<qint64>(c.num("rowcnt"), 0, 10000));
    QList<qint64> targets;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        // value(0) gives an empty text for a missing item, which fails the conversion, so a gap in
        // the list is refused like a bad number.
        const qint64 id = items(c, QStringLiteral("insertdata%1").arg(i)).value(0).trimmed().toLongLong(&ok);
        if (!ok || id <= 0) return message(QStringLiteral("目标操作员不正确！"));
        // The source must not be a target: its rows would be deleted first and there would be
        // nothing left to copy. Repeated ids are done once.
        if (id != *source && !targets.contains(id)) targets << id;
    }
    // Nothing to do counts as success, for instance when the source was the only target named.
    if (targets.isEmpty()) return message({});

    // The source is checked as the copy reads it, in the same turn.
    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("复制失败：数据库忙，请稍后再试！"));
    if (!exists(c.db, QStringLiteral("SELECT 1 FROM aa_staff WHERE staffid = ?"), *source))
        return message(QStringLiteral("源操作员不存在！"));
    // An administrator's rights come from the role, not from rows: copying them would clear the targets.
    if (c.isAdmin(*source)) return message(QStringLiteral("源操作员是管理员，其权限不能复制！"));
    // With no rows to copy, the loop below would only delete the targets' rights, so this is
    // refused.
    if (!exists(c.db, QStringLiteral("SELECT 1 FROM xt_authoritydetail WHERE staffid = ?"), *source))
        return message(QStringLiteral("源操作员没有权限明细，不能复制！"));
    for (qint64 t : targets) {
        Stmt who(c.db, QStringLiteral("SELECT name, gly_flag FROM aa_staff WHERE staffid = ?"));
        if (!who.ok() || who.bind(1, t).step() != SQLITE_ROW) return message(QStringLiteral("目标操作员不存在！"));
        // A gly_flag other than 0 marks an administrator. rightsRowsRefusal is asked as well,
        // after this.
        if (who.integer(1) != 0) return message(QStringLiteral("不能复制到管理员：%1").arg(who.text(0)));
        who = Stmt();
        if (const QString why = rightsRowsRefusal(c, t); !why.isEmpty()) return message(why);
        WriteEvent e;
        e.kind = WriteEvent::Kind::Delete;
        e.table = QStringLiteral("xt_authoritydetail");
        e.condition = QStringLiteral("staffid = %1").arg(t);
        if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
        // The delete has to come first, or it would take the copied rows along with the old ones.
        Stmt del(c.db, QStringLiteral("DELETE FROM xt_authoritydetail WHERE staffid = ?"));
        Stmt ins(c.db, QStringLiteral("INSERT INTO xt_authoritydetail (staffid, tablecode) "
                                      "SELECT ?, tablecode FROM xt_authoritydetail WHERE staffid = ? ORDER BY tablecode"));
        if (!del.ok() || del.bind(1, t).step() != SQLITE_DONE || !ins.ok()
            || ins.bind(1, t).bind(2, qint64(*source)).step() != SQLITE_DONE)
            return message(QStringLiteral("复制失败：") + lastError(c.db));
        // One event covers the delete and the insert, hence Other. The count is that of copied
        // rows, as the INSERT was the last write.
        e.kind = WriteEvent::Kind::Other;
        e.changes = sqlite3_changes(c.db);
        if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
    }
    if (!tx.commit()) return message(QStringLiteral("复制失败：") + tx.error());
    return message({});
}

// ---- deletes of rows others rely on -----------------------------------------------------

// The ids a client condition selects in a table.
QList<qint64> idsOf(Call& c, const QString& table, const QString& key, const QString& condition, QString* why)
{
    QList<qint64> ids;
    Guard g = c.guard();
    Stmt st = c.guarded(g, QStringLiteral("SELECT %1 FROM %2 WHERE (%3)").arg(key, table, condition), why);
    if (!st.ok()) return ids;
    while (st.step() == SQLITE_ROW) ids << st.integer(0);
    return ids;
}

// Write hook that answers before AA_Delete1 deletes; an empty text lets the delete go on. The
// client's condition is first turned into ids, and the checks are then made on each id with bound
// values.
QString guardDeletes(Call& c, const WriteEvent& e)
{
    if (e.kind != WriteEvent::Kind::Delete || e.phase != WriteEvent::Phase::Before || e.method != QLatin1String("AA_Delete1"))
        return {};
    QString why;
    if (const std::optional<Tree> t = treeOf(e.table)) {
        const QList<qint64> ids = idsOf(c, t->table, t->key, e.condition, &why);
        for (qint64 id : ids) {
            Stmt kids(c.db, QStringLiteral("SELECT %1 FROM %2 WHERE parentid = ?").arg(t->key, t->table));
            if (kids.ok() && kids.bind(1, id).step() == SQLITE_ROW && !ids.contains(kids.integer(0))) return kHasChildren;
            // The link is looked up by the tree's userTable and userColumn: for aa_goodstype, a
            // row in aa_goods with this goodstypeid blocks the delete.
            if (exists(c.db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(t->userTable, t->userColumn), id))
                return kCategoryUsed;
        }
        // Empty when the ids could be read. If they could not, the loop had nothing to check and
        // the reason refuses the delete.
        return why;
    }
    if (e.table == QLatin1String("aa_department")) {
        // One member in one of the selected departments is enough to refuse the whole delete.
        for (qint64 id : idsOf(c, e.table, QStringLiteral("departmentid"), e.condition, &why))
            if (exists(c.db, QStringLiteral("SELECT 1 FROM aa_staff WHERE departmentid = ? LIMIT 1"), id))
                return kDepartmentUsed;
        return why;
    }
    if (e.table == QLatin1String("aa_staff")) {
        const QList<qint64> ids = idsOf(c, e.table, QStringLiteral("staffid"), e.condition, &why);
        // Tested before the deletes below, which should not start from a list that could not be
        // read.
        if (!why.isEmpty()) return why;
        // Looks at the whole selection, so a condition that covers several members is refused if
        // the operator is among them.
        if (ids.contains(c.opid)) return kDeleteSelf;
        // What a member's key holds besides business data goes with him (rolled back with
        // the delete when it is refused): nothing of his can come back with a new member.
        for (qint64 id : ids)
            for (const char* owned : kMemberOwned) {
                // Each statement in kMemberOwned has a single placeholder for the member's id. A
                // new entry must keep to that, or the bind here no longer fits.
                Stmt del(c.db, QString::fromLatin1(owned));
                if (!del.ok() || del.bind(1, id).step() != SQLITE_DONE) return QStringLiteral("删除失败：") + lastError(c.db);
            }
    }
    return {};
}

} // namespace

// The hook is what connects the delete checks to AA_Delete1; without it categories, departments
// and staff would be deleted unchecked by guardDeletes. The empty tbid given for AA_EditMulit is
// the same value editReply puts in a refusal.
void registerOrganisationMethods(Methods& m)
{
    m.add(QStringLiteral("AA_Tree1"), tree1);
    m.add(QStringLiteral("AA_EditMulit"), editMulit, Access::Operator, {{"tbid", ""}});
    m.add(QStringLiteral("XT_RightCopy"), rightCopy);
    m.addWriteHook(guardDeletes);
}

} // namespace vrnsrv
