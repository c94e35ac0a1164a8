#include "rights.h"

#include "servercore.h"

#include <QRegularExpression>

namespace vrnsrv {

namespace {

const QString kNotWritable = QStringLiteral("数据表不存在或不允许修改：%1");
const QString kNoRight = QStringLiteral("操作被阻止！您没有%1的【%2】权限！");
const QString kOthersRows = QStringLiteral("操作被阻止！不能修改其他操作员的设置！");
const QString kOthersStaff = QStringLiteral("操作被阻止！您只能修改自己的设置！");
const QString kOwnRights = QStringLiteral("操作被阻止！不能修改自己的权限！");
const QString kAdminRights = QStringLiteral("操作被阻止！修改管理员的权限需要管理员权限！");
const QString kBadRights = QStringLiteral("保存失败：权限明细不正确！");

enum class Kind {
    Module,  // each operation needs the module's right
    Own,     // each operator's own rows (owner column), besides the module's right if it names one
    Admin,   // the administrator's
    Log,     // the server's own: only its deletes, by an administrator (office.cpp says why not)
};

struct TableRight {
    const char* table;
    Kind kind;
    const char* row = nullptr;      // module row of the right codes
    const char* caption = nullptr;  // module caption of the refusal
    const char* owner = nullptr;    // the column naming the operator a row belongs to
    bool addOnly = false;           // every write is the module's one task (03)
};

// Every table a client writes through the generic methods, and its rights.
const TableRight kTables[] = {
    {"aa_texture", Kind::Module, "001", "系统字典"},
    {"aa_parea", Kind::Module, "001", "系统字典"},
    {"aa_unit", Kind::Module, "001", "系统字典"},
    {"aa_brand", Kind::Module, "001", "系统字典"},
    {"aa_color", Kind::Module, "001", "系统字典"},
    {"aa_grade", Kind::Module, "001", "系统字典"},
    {"aa_size", Kind::Module, "001", "系统字典"},
    {"aa_ingredient", Kind::Module, "001", "系统字典"},
    {"aa_standard", Kind::Module, "001", "系统字典"},
    {"aa_store", Kind::Module, "001", "系统字典"},
    {"aa_printway", Kind::Module, "001", "系统字典"},
    {"aa_department", Kind::Module, "002", "部门目录"},
    // An operator's own idle minutes and print channel need no right (personalOnly).
    {"aa_staff", Kind::Module, "003", "员工目录"},
    {"aa_companytype", Kind::Module, "005", "客户分类"},
    {"aa_company", Kind::Module, "006", "客户目录"},
    {"aa_goodstype", Kind::Module, "008", "产品分类"},
    {"aa_goods", Kind::Module, "009", "产品目录"},
    {"oa_note", Kind::Module, "013", "记事本"},
    // The reading count is everybody's (isReadingCount).
    {"oa_callboard", Kind::Module, "014", "内部公告"},
    {"xt_authoritydetail", Kind::Module, "019", "权限设置", "staffid", true},
    // Written only by the column configuration, which needs its right.
    {"aa_stafflvcfg", Kind::Own, "017", "表格列配置", "staffid", true},
    {"xt_frmquerycfg", Kind::Own, nullptr, nullptr, "opid"},
    {"xt_accountset", Kind::Admin},
    {"xt_billconfig", Kind::Admin},
    {"xt_log", Kind::Log},
};

const TableRight* tableRight(const QString& table)
{
    const QString t = table.toLower();
    for (const TableRight& r : kTables)
        if (t == QLatin1String(r.table)) return &r;
    return nullptr;
}

bool isRightsTable(const TableRight* t) { return t && !qstrcmp(t->table, "xt_authoritydetail"); }

QString opCaption(WriteOp op)
{
    switch (op) {
    case WriteOp::Browse: return QStringLiteral("浏览");
    case WriteOp::Add: return QStringLiteral("新增");
    case WriteOp::Edit: return QStringLiteral("修改");
    case WriteOp::Delete: return QStringLiteral("删除");
    case WriteOp::Print: return QStringLiteral("打印");
    }
    return {};
}

bool isAdminRow(sqlite3* db, qint64 staffid)
{
    Stmt st(db, QStringLiteral("SELECT gly_flag FROM aa_staff WHERE staffid = ?"));
    return st.ok() && st.bind(1, staffid).step() == SQLITE_ROW && st.integer(0) != 0;
}

// The columns a SET list assigns (lower case); nullopt when it is not a plain list.
std::optional<QStringList> assigned(const QString& set)
{
    static const QRegularExpression item(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*="));
    QStringList cols;
    for (const QString& a : splitTopLevel(set)) {
        const QRegularExpressionMatch m = item.match(a);
        if (!m.hasMatch()) return std::nullopt;
        cols << m.captured(1).toLower();
    }
    return cols;
}

// The personal settings of an operator's own row (我的设置): idle minutes and print channel.
bool personalOnly(const Call& c)
{
    const std::optional<QStringList> cols = assigned(c.fragment("fldcontent").sql);
    if (!cols || cols->isEmpty()) return false;
    for (const QString& col : *cols)
        if (col != QLatin1String("idlemin") && col != QLatin1String("printwayid")) return false;
    return true;
}

bool isReadingCount(const Call& c)
{
    QString set = c.str("fldcontent");
    set.remove(QRegularExpression(QStringLiteral("\\s+")));
    return set.compare(QLatin1String("viewcnt=viewcnt+1"), Qt::CaseInsensitive) == 0;
}

// The operator an inserted row names in column owner: a whole number, quoted or not.
std::optional<qint64> insertedOwner(const Call& c, const char* owner)
{
    const QStringList cols = c.str("fldname").split(QLatin1Char(','));
    const Fragment content = c.fragment("fldcontent");
    if (!content.ok) return std::nullopt;
    const QStringList values = splitTopLevel(content.sql);
    for (int i = 0; i < cols.size(); ++i) {
        if (cols[i].trimmed().compare(QLatin1String(owner), Qt::CaseInsensitive) != 0) continue;
        if (i >= values.size()) return std::nullopt;
        QString v = values[i].trimmed();
        if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))) v = v.mid(1, v.size() - 2).trimmed();
        bool ok = false;
        const qint64 id = v.toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }
    return std::nullopt;
}

// The member a rights row of AA_Insert1 names, as the write stored it and finds him.
QString insertedRightsRefusal(Call& c, const WriteEvent& e)
{
    Stmt st(c.db, QStringLiteral("SELECT r.staffid, s.staffid FROM xt_authoritydetail r LEFT JOIN aa_staff s ON s.staffid = r.staffid "
                                 "WHERE r.rowid = ?"));
    if (!st.ok() || st.bind(1, e.rowid).step() != SQLITE_ROW || st.isNull(1)) return kBadRights;
    return rightsRowsRefusal(c, st.integer(0));
}

// The rows an update or delete selects, as the write sees them.
QString rowsRefusal(Call& c, const WriteEvent& e)
{
    const TableRight* t = tableRight(e.table);
    if (isRightsTable(t) && e.kind == WriteEvent::Kind::Insert && e.phase == WriteEvent::Phase::After
        && e.method == QLatin1String("AA_Insert1"))
        return insertedRightsRefusal(c, e);
    if (e.phase != WriteEvent::Phase::Before || (e.kind != WriteEvent::Kind::Update && e.kind != WriteEvent::Kind::Delete))
        return {};
    if (!t) return {};
    const bool staffUpdate = e.kind == WriteEvent::Kind::Update && e.method == QLatin1String("AA_Update1")
                          && !qstrcmp(t->table, "aa_staff");
    if (!t->owner && !staffUpdate) return {};
    const QString where = e.condition.isEmpty() ? QStringLiteral("1") : e.condition;
    QString why;
    Guard g = c.guard();
    if (isRightsTable(t)) {
        Stmt st = c.guarded(g, QStringLiteral("SELECT DISTINCT staffid FROM xt_authoritydetail WHERE (%1)").arg(where), &why);
        if (!st.ok()) return QStringLiteral("保存失败：") + why;
        QList<qint64> members;
        while (st.step() == SQLITE_ROW) members << (st.isNull(0) ? -1 : st.integer(0));
        st = Stmt();
        for (qint64 id : members)
            if (const QString refused = rightsRowsRefusal(c, id); !refused.isEmpty()) return refused;
        return {};
    }
    if (c.isAdmin()) return {};
    if (staffUpdate) {
        // Without the staff editing right only his own settings (genericWriteRefusal let nothing else through).
        if (c.hasRight(rightCode(t->row, WriteOp::Edit))) return {};
    }
    const QString owner = QLatin1String(t->owner ? t->owner : "staffid");
    Stmt st = c.guarded(g, QStringLiteral("SELECT 1 FROM %1 WHERE (%2) AND %3 IS NOT %4 LIMIT 1")
                               .arg(QLatin1String(t->table), where, owner).arg(c.opid), &why);
    if (!st.ok()) return QStringLiteral("保存失败：") + why;
    const int rc = st.step();
    if (rc == SQLITE_ROW) return staffUpdate ? kOthersStaff : kOthersRows;
    if (rc != SQLITE_DONE) return QStringLiteral("保存失败：") + c.stepError(st);
    return {};
}

} // namespace

QString rightCode(const char* row, WriteOp op)
{
    return QStringLiteral("01%1%2").arg(QLatin1String(row)).arg(int(op), 2, 10, QLatin1Char('0'));
}

QString moduleRefusal(const Call& c, const char* row, const char* caption, WriteOp op)
{
    if (c.hasRight(rightCode(row, op))) return {};
    return kNoRight.arg(QString::fromUtf8(caption), opCaption(op));
}

QString rightsRowsRefusal(const Call& c, qint64 staffid)
{
    if (staffid <= 0) return kBadRights;
    if (staffid == c.opid) return kOwnRights;
    if (isAdminRow(c.db, staffid) && !c.isAdmin()) return kAdminRights;
    return {};
}

QString genericWriteRefusal(Call& c, const QString& table, WriteOp op)
{
    const TableRight* t = tableRight(table);
    if (!t) return kNotWritable.arg(table);
    const bool admin = c.isAdmin();
    if (t->kind == Kind::Admin) return admin ? QString() : kAdminOnly;
    if (t->owner) {
        // Whose rows a write makes: his own, or (rights) another member's.
        if (op == WriteOp::Add) {
            const std::optional<qint64> id = insertedOwner(c, t->owner);
            if (isRightsTable(t)) {
                if (const QString refused = rightsRowsRefusal(c, id.value_or(0)); !refused.isEmpty()) return refused;
            } else if (!admin && id != c.opid) {
                return kOthersRows;
            }
        }
        // Rows change hands by their owner column only through the methods made for it.
        if (op == WriteOp::Edit && (isRightsTable(t) || !admin)) {
            const std::optional<QStringList> cols = assigned(c.fragment("fldcontent").sql);
            if (cols && cols->contains(QLatin1String(t->owner)))
                return QStringLiteral("您没有权限修改字段：%1").arg(QLatin1String(t->owner));
        }
    }
    if (admin || !t->row) return {};
    if (!qstrcmp(t->table, "oa_callboard") && op == WriteOp::Edit && isReadingCount(c)) return {};
    const WriteOp need = t->addOnly ? WriteOp::Add : op;
    if (c.hasRight(rightCode(t->row, need))) return {};
    // His own settings: the write hook keeps the update to his own row.
    if (!qstrcmp(t->table, "aa_staff") && op == WriteOp::Edit && personalOnly(c)) return {};
    return kNoRight.arg(QString::fromUtf8(t->caption), opCaption(need));
}

void registerRightsRules(Methods& m) { m.addWriteHook(rowsRefusal); }

} // namespace vrnsrv
