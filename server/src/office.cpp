// Administration and office on the server: the system settings saved in one
// request (AA_EditBill, modalflag "100"), the rules that keep notices and notes
// their authors' and the log the administrators', and the log rows written for
// the changes the write methods make.
#include "resultset.h"
#include "rights.h"
#include "servercore.h"

#include <QRegularExpression>

namespace vrnsrv {

namespace {

const QString kLogAdminOnly = QStringLiteral("操作被阻止！只有管理员才能删除系统日志！");
const QString kLogServerOnly = QStringLiteral("操作被阻止！系统日志由服务器记录，不能新增或修改！");
const QString kLogAdminRead = QStringLiteral("操作被阻止！只有管理员才能查看系统日志！");

// ---- the forms of client SQL these rules accept ----------------------------------

// One value: 'text' (quotes doubled), N'text', a number or null.
bool isLiteral(const QString& v)
{
    // The whole text must be one value: 'it''s', N'x', -1.50 and NULL pass, while 1e5, .5, a
    // column name, a function call or two joined texts fail. Callers paste accepted values into
    // SQL, so widening this pattern widens what a client may run.
    static const QRegularExpression re(QStringLiteral(R"(^\s*(?:N?'(?:[^']|'')*'|[+-]?[0-9]+(?:\.[0-9]+)?|null)\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(v).hasMatch();
}

// A text value keeps its quotes, so '5' and 5 are different values to whoever compares them.
struct Assignment {
    QString column;  // lower case
    QString value;
};

// A SET list of column=value items, the value a literal or the column itself
// plus or minus a whole number (viewcnt=viewcnt+1). False for anything else.
bool parseSetList(const QString& set, QList<Assignment>* out)
{
    // The column is a bare name before the first equals sign and the rest is the value. The dot
    // also matches line breaks, so texts of several lines are accepted.
    static const QRegularExpression item(QStringLiteral(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=(.*)$)"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression step(QStringLiteral(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*[+-]\s*[0-9]{1,9}\s*$)"));
    const QStringList items = splitTopLevel(set);
    if (items.isEmpty()) return false;
    for (const QString& it : items) {
        const QRegularExpressionMatch m = item.match(it);
        if (!m.hasMatch()) return false;
        const QString col = m.captured(1).toLower();
        const QString value = m.captured(2);
        if (!isLiteral(value)) {
            const QRegularExpressionMatch s = step.match(value);
            // The counted column must be the assigned one: viewcnt=viewcnt+1 passes, while
            // viewcnt=opid+1 would copy another column's value and is refused.
            if (!s.hasMatch() || s.captured(1).toLower() != col) return false;
        }
        // Items are added as they are read, so after a false result out may hold the first part of
        // the list and must not be used.
        if (out) out->push_back({col, value.trimmed()});
    }
    return true;
}

// Shows at most the first 80 characters of the refused list, which keeps a long text out of the
// message.
QString setListRefusal(const QString& set)
{
    return parseSetList(set, nullptr) ? QString() : QStringLiteral("不支持的修改内容：%1").arg(set.left(80));
}

// "key=<n>" (blanks allowed): n, else -1.
qint64 keyOf(const QString& condition, const QString& key)
{
    // For the key noteid, "(NoteID = 12)" gives 12, while "noteid=12 or 1=1" and "opid=12" give
    // -1. A minus sign never matches, so -1 cannot be a real key, and 18 digits always fit a
    // qint64.
    static const QRegularExpression re(QStringLiteral(R"(^\s*\(?\s*([A-Za-z_][A-Za-z0-9_]*)\s*=\s*([0-9]{1,18})\s*\)?\s*$)"));
    const QRegularExpressionMatch m = re.match(condition);
    if (!m.hasMatch() || m.captured(1).compare(key, Qt::CaseInsensitive) != 0) return -1;
    return m.captured(2).toLongLong();
}

// "ViewCnt = viewcnt + 1" becomes "viewcnt=viewcnt+1", so spacing and case do not matter in the
// comparison. Blanks inside quoted texts go too, so the result is for comparing and not for
// running.
QString compact(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s+"))).toLower(); }

// ---- notices and notes: their authors' ----------------------------------------------

struct Authored {
    const char* table;
    const char* key;
    const char* editText;
    const char* deleteText;
};
// Adding a row puts another table under the author rules. Its name must be in lower case, it needs
// the columns opid and updateopid, and its key must be a single whole number.
const Authored kAuthored[] = {
    {"oa_callboard", "callboardid", "该公告信息不是由您所新增，不能修改！", "该公告信息不是由您所新增，不能删除！"},
    {"oa_note", "noteid", "该记事信息不是由您所新增，不能修改！", "该记事信息不是由您所新增，不能删除！"},
};
// Expects the name in lower case already, as the comparison is exact.
const Authored* authored(const QString& table)
{
    for (const Authored& a : kAuthored)
        if (table == QLatin1String(a.table)) return &a;
    return nullptr;
}

// Anybody may count a reading of a notice, so this one update skips both the author check and the
// log. The list must be exactly this assignment; with a second column beside it the usual rules
// apply.
bool isReadingCount(const Call& c, const QString& table)
{
    return table == QLatin1String("oa_callboard") && c.method == QLatin1String("AA_Update1")
        && compact(c.str("fldcontent")) == QLatin1String("viewcnt=viewcnt+1");
}

// The author of one row; nullopt when there is no such row.
std::optional<qint64> authorOf(Call& c, const Authored& a, qint64 id)
{
    // The table and key names come from kAuthored and may be pasted in; the id is bound.
    Stmt st(c.db, QStringLiteral("SELECT opid FROM %1 WHERE %2 = ?").arg(QLatin1String(a.table), QLatin1String(a.key)));
    if (!st.ok() || st.bind(1, id).step() != SQLITE_ROW) return std::nullopt;
    // A row without an author counts as belonging to 0, so an operator with any other id may not
    // change it.
    return st.isNull(0) ? 0 : st.integer(0);
}

// Called as a write hook in both phases; a non-empty text makes the caller give up the whole
// write. Updates and deletes are judged before they run, while the old author can still be read,
// and inserts after, when the stored row exists.
QString officeRules(Call& c, const WriteEvent& e)
{
    const QString t = e.table.toLower();
    // Every SET list of the generic update: plain values, or a column counting up or down.
    if (e.phase == WriteEvent::Phase::Before && e.kind == WriteEvent::Kind::Update && c.method == QLatin1String("AA_Update1"))
        if (const QString why = setListRefusal(c.str("fldcontent")); !why.isEmpty()) return why;

    if (t == QLatin1String("xt_log")) {
        // The server's own log rows do not come through here, because writeLog() inserts them
        // without calling the hooks.
        if (e.kind != WriteEvent::Kind::Delete) return kLogServerOnly;
        if (e.phase == WriteEvent::Phase::Before && !c.isAdmin()) return kLogAdminOnly;
        return {};
    }
    const Authored* a = authored(t);
    if (!a) return {};

    if (e.kind == WriteEvent::Kind::Insert) {
        // Before the insert there is no row to look at yet, so the check waits for the second
        // phase.
        if (e.phase != WriteEvent::Phase::After) return {};
        // Literal values only (no reading of other rows), and the author is the operator.
        if (c.method == QLatin1String("AA_Insert1"))
            for (const QString& v : splitTopLevel(c.str("fldcontent")))
                if (!isLiteral(v)) return QStringLiteral("不支持的保存内容：%1").arg(v.left(80));
        // The stored row is read back instead of the request's values, so the check holds whatever
        // column order or defaults the insert used. updateopid may stay empty; if filled it must
        // be the operator.
        Stmt st(c.db, QStringLiteral("SELECT opid, updateopid FROM %1 WHERE rowid = ?").arg(t));
        if (!st.ok() || st.bind(1, e.rowid).step() != SQLITE_ROW) return QStringLiteral("保存失败！");
        if (st.integer(0) != c.opid || (!st.isNull(1) && st.integer(1) != c.opid))
            return QStringLiteral("操作被阻止！发布人和更新人只能是当前操作员！");
        return {};
    }
    if (e.phase != WriteEvent::Phase::Before || (e.kind != WriteEvent::Kind::Update && e.kind != WriteEvent::Kind::Delete))
        return {};
    // One row by its key, as the windows send it.
    const qint64 id = keyOf(e.clientCondition.isEmpty() ? e.condition : e.clientCondition, QLatin1String(a->key));
    // A condition over several rows could mix other authors' rows with the operator's own, so
    // anything but a single key is refused, even when it would match one row.
    if (id < 0) return QStringLiteral("操作被阻止！只能按%1修改或删除一条记录！").arg(QLatin1String(a->key));
    if (e.kind == WriteEvent::Kind::Update) {
        // This leaves before the author check, or readers other than the author could not raise
        // the counter.
        if (isReadingCount(c, t)) return {};
        QList<Assignment> set;
        if (c.method == QLatin1String("AA_Update1") && parseSetList(c.str("fldcontent"), &set)) {
            for (const Assignment& s : set) {
                if (s.column == QLatin1String("opid")) return QStringLiteral("操作被阻止！不能修改发布人！");
                // Compared as text: for operator 5, updateopid=5 passes, while updateopid='5' and
                // updateopid=updateopid+1 are refused.
                if (s.column == QLatin1String("updateopid") && s.value != QString::number(c.opid))
                    return QStringLiteral("操作被阻止！更新人只能是当前操作员！");
            }
        }
    }
    // When the row does not exist there is no author to protect, so the hook raises no objection
    // and the write itself finds nothing to change.
    const std::optional<qint64> author = authorOf(c, *a, id);
    if (author && *author != c.opid)
        return QString::fromUtf8(e.kind == WriteEvent::Kind::Update ? a->editText : a->deleteText);
    return {};
}

// ---- the operation log ----------------------------------------------------------------

struct Logged {
    // The table names are in lower case, as they are compared exactly with the event's lowered
    // name.
    const char* table;
    int flag;             // logflag: the kind of record (1 products)
    const char* caption;
};
// Several tables may share one kind: staff and their rights are both 3, and the small lists such
// as units and colours are all 6. A table that is not listed is still logged, under its own name
// and with kind 0.
const Logged kLogged[] = {
    {"aa_goods", 1, "产品"},          {"aa_company", 2, "客户"},        {"aa_staff", 3, "员工"},
    {"xt_authoritydetail", 3, "操作员权限"}, {"aa_department", 4, "部门"},  {"aa_goodstype", 5, "产品分类"},
    {"aa_companytype", 5, "客户分类"}, {"aa_texture", 6, "材质"},      {"aa_parea", 6, "产地"},
    {"aa_unit", 6, "单位"},            {"aa_brand", 6, "品牌"},        {"aa_color", 6, "颜色"},
    {"aa_grade", 6, "等级"},           {"aa_size", 6, "尺码"},         {"aa_ingredient", 6, "成分"},
    {"aa_standard", 6, "标准"},        {"aa_store", 6, "仓库"},        {"aa_printway", 6, "打印通道"},
    {"oa_callboard", 7, "内部公告"},   {"oa_note", 8, "记事本"},       {"xt_accountset", 9, "系统设置"},
    {"xt_billconfig", 9, "编号设置"},  {"aa_picfile", 10, "图文资料"},
};

// Tables whose changes are no business of the log: personal grid layouts, the log itself.
bool unlogged(const QString& t)
{
    return t == QLatin1String("aa_stafflvcfg") || t == QLatin1String("xt_log") || t.startsWith(QLatin1String("srv_"))
        || t.startsWith(QLatin1String("sqlite_"));
}

struct RowName {
    qint64 id = 0;
    QString code;
    QString name;
};

// The key, code and name columns of a table (those it has). A settings row's
// code is the program's key ("printpreview"): the log names it by its name.
struct Identity {
    // An empty name means that the table has no such column.
    QString key, code, name;
    bool codeIsKey = false;
};
Identity identityOf(Call& c, const QString& table)
{
    Identity id;
    Stmt st(c.db, QStringLiteral("SELECT name, pk FROM pragma_table_info(?)"));
    QStringList cols;
    if (st.ok()) {
        st.bind(1, table);
        while (st.step() == SQLITE_ROW) {
            const QString n = st.text(0).toLower();
            cols << n;
            if (st.integer(1) == 1 && id.key.isEmpty()) id.key = n;
        }
    }
    // The first of these columns that the table has wins, in this order.
    for (const char* k : {"tablecode", "cfgkey", "billtype"})
        if (id.code.isEmpty() && cols.contains(QLatin1String(k))) id.code = QLatin1String(k);
    id.codeIsKey = id.code == QLatin1String("cfgkey");
    // A note's title is its author's: the log shows notes by number only.
    if (table != QLatin1String("oa_note"))
        for (const char* k : {"name", "title"})
            if (id.name.isEmpty() && cols.contains(QLatin1String(k))) id.name = QLatin1String(k);
    return id;
}

// An empty where means a freshly inserted row, found by its rowid; otherwise the write's own
// condition picks the rows, compiled under a read-only guard. The rows are gathered in a list
// first, so the reading is over before log rows are written. One condition yields at most 1000
// rows, and so at most 1000 log entries.
QList<RowName> rowsOf(Call& c, const QString& table, const Identity& id, const QString& where, qint64 rowid)
{
    QList<RowName> rows;
    if (id.key.isEmpty()) return rows;
    // A missing column is read as an empty text, which keeps key, code and name at positions 0, 1
    // and 2 for every table.
    const QString cols = id.key + QLatin1Char(',') + (id.code.isEmpty() ? QStringLiteral("''") : id.code) + QLatin1Char(',')
                       + (id.name.isEmpty() ? QStringLiteral("''") : id.name);
    Guard g = c.guard(Guard::Write::None, table);
    QString why;
    Stmt st = where.isEmpty()
        ? Stmt(c.db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(cols, table))
        : c.guarded(g, QStringLiteral("SELECT %1 FROM %2 WHERE (%3) LIMIT 1000").arg(cols, table, where), &why);
    if (!st.ok()) return rows;
    if (where.isEmpty()) st.bind(1, rowid);
    while (st.step() == SQLITE_ROW) rows.push_back({st.integer(0), st.text(1), st.text(2)});
    return rows;
}

// Inserts through c.db, which is the writing connection during a write, so the log row is kept or
// undone together with the change it describes. A failure comes back as text, and the hook then
// refuses the change rather than let it go unlogged.
QString writeLog(Call& c, const QString& code, const QString& content, qint64 billid, int logflag)
{
    Stmt st(c.db, QStringLiteral("INSERT INTO xt_log (loginflag, opid, opdate, billcode, opcontent, billid, logflag) "
                                 "VALUES (0, ?, ?, ?, ?, ?, ?)"));
    if (!st.ok()) return QStringLiteral("写入系统日志失败：") + st.error();
    st.bind(1, qint64(c.opid))
        .bind(2, serverNow(&c.options()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
        .bind(3, code)
        .bind(4, content)
        .bind(5, billid)
        .bind(6, qint64(logflag));
    if (st.step() != SQLITE_DONE) return QStringLiteral("写入系统日志失败：") + lastError(c.db);
    return {};
}

// An insert is logged after it ran, when its rowid is known, while updates and deletes are logged
// before, when the rows can still be read. A renamed record therefore appears in the log under its
// old name.
QString operationLog(Call& c, const WriteEvent& e)
{
    const QString t = e.table.toLower();
    if (t == QLatin1String("xt_log")) {
        // A deletion of log rows is itself logged.
        if (e.kind == WriteEvent::Kind::Delete && e.phase == WriteEvent::Phase::After && e.changes > 0)
            return writeLog(c, {}, QStringLiteral("删除系统日志：%1条").arg(e.changes), 0, 0);
        return {};
    }
    // Counting a reading would otherwise add a log row each time a notice is opened.
    if (unlogged(t) || isReadingCount(c, t)) return {};
    const bool insert = e.kind == WriteEvent::Kind::Insert && e.phase == WriteEvent::Phase::After;
    const bool change = (e.kind == WriteEvent::Kind::Update || e.kind == WriteEvent::Kind::Delete)
                     && e.phase == WriteEvent::Phase::Before;
    if (!insert && !change) return {};
    const Logged* kind = nullptr;
    for (const Logged& l : kLogged)
        if (t == QLatin1String(l.table)) kind = &l;
    const QString caption = kind ? QString::fromUtf8(kind->caption) : t;
    const QString verb = e.kind == WriteEvent::Kind::Insert ? QStringLiteral("新增")
                       : e.kind == WriteEvent::Kind::Update ? QStringLiteral("修改") : QStringLiteral("删除");
    const Identity id = identityOf(c, t);
    for (const RowName& r : rowsOf(c, t, id, insert ? QString() : e.condition, e.rowid)) {
        // The text falls back step by step. Code "A01" and name "Desk" give "A01 Desk"; a settings
        // row shows its name, or its program key if it has none; a row with neither code nor name,
        // such as number 7, shows as "编号7".
        const QString code = id.codeIsKey ? QString() : r.code;
        QString what = (code + QLatin1Char(' ') + r.name).trimmed();
        if (what.isEmpty()) what = r.code.trimmed();
        if (what.isEmpty()) what = QStringLiteral("编号%1").arg(r.id);
        if (const QString why = writeLog(c, code, verb + caption + QStringLiteral("：") + what, r.id, kind ? kind->flag : 0);
            !why.isEmpty())
            return why;
    }
    return {};
}

// ---- who reads the log -------------------------------------------------------------------

// The kinds of record whose operation log a window opens, with the right of its opener.
struct LogOpener {
    // The numbers are those of kLogged, so 1 stands for products here too. A kind without an entry
    // stays closed to everybody but administrators.
    int logflag;
    const char* row;      // module row of the opener's browse right
    const char* caption;
};
const LogOpener kLogOpeners[] = {
    {1, "009", "产品目录"},  // the product catalogue's 操作日志
};

// "billid=<n> and logflag=<k>": one record's log, as the operation log asks for it.
std::optional<Call::LogRecord> oneRecord(const QString& condition)
{
    // The order and shape are fixed: "billid=12 and logflag=1" gives 12 and 1, while the same
    // terms swapped, or with a third one added, give nullopt. The digit limits keep both numbers
    // within a qint64.
    static const QRegularExpression re(QStringLiteral(R"(^\s*billid\s*=\s*([0-9]{1,10})\s+and\s+logflag\s*=\s*([0-9]{1,9})\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(condition);
    if (!m.hasMatch()) return std::nullopt;
    return Call::LogRecord{m.captured(1).toLongLong(), m.captured(2).toLongLong()};
}

// The whole log is the administrators'; anybody else reads one record's log, with
// the right of the window that opens it, and the log's views show him that alone.
QString logRead(Call& c)
{
    // An administrator needs no logRecord, since mayReadLog() lets him see every row whatever the
    // condition says.
    if (c.isAdmin()) return {};
    const std::optional<Call::LogRecord> record = oneRecord(c.str("condition"));
    const LogOpener* opener = nullptr;
    for (const LogOpener& o : kLogOpeners)
        if (record && record->logflag == o.logflag) opener = &o;
    // Also reached when the condition does not name a single record, as no opener is looked up
    // then.
    if (!opener) return kLogAdminRead;
    if (const QString why = moduleRefusal(c, opener->row, opener->caption, WriteOp::Browse); !why.isEmpty()) return why;
    // Set only after the browse right has been confirmed, because from here on vrn_maylog()
    // answers 1 for this record's rows.
    c.logRecord = record;
    return {};
}

// ---- AA_EditBill, modalflag "100": the system settings ---------------------------------

struct SettingsTable {
    const char* table;
    const char* key;
};
// The only tables this request may write; any other name ends it with a refusal.
const SettingsTable kSettings[] = {{"xt_accountset", "accountsetid"}, {"xt_billconfig", "billconfigid"}};

// A missing element, or one that is not a string, gives an empty text. For a key condition keyOf()
// turns that into -1, so an incomplete item is refused instead of matching rows.
QString arrayText(const Json& a, size_t i)
{
    return a.is_array() && i < a.size() && a[i].is_string() ? QString::fromStdString(a[i].get<std::string>()) : QString();
}

// The request holds up to two details, each naming a table and its numbers of inserts, edits and
// deletes, which run in that order. All of them share one WriteTx, so any early return undoes
// everything done before it, including the log rows. An empty msg in the reply means success.
OrderedJson editSettings(Call& c)
{
    bool ok = false;
    const int details = c.str("tbcnt").trimmed().toInt(&ok);
    if (!ok || details < 0 || details > 2) return message(QStringLiteral("明细表数量不正确！"));
    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("保存失败：数据库忙，请稍后再试！"));
    // If detail 0 has two edits, it uses editdata0 and editdata1, and the first edit of detail 1
    // is editdata2. The counters therefore live outside the loop.
    int ins = 0, ed = 0, del = 0;  // the data numbers run on across the details
    for (int n = 0; n < details; ++n) {
        const QString N = QString::number(n);
        const QString table = c.str(("detailtbname" + N).toUtf8().constData()).trimmed().toLower();
        const SettingsTable* st = nullptr;
        for (const SettingsTable& s : kSettings)
            if (table == QLatin1String(s.table)) st = &s;
        if (!st) return message(QStringLiteral("数据表不存在或不允许修改：%1").arg(table));
        const QString key = QLatin1String(st->key);
        // Asked after the WriteTx is made, so the columns are read on the connection that will do
        // the writing.
        const QStringList known = c.tableColumns(table);
        // A missing or unreadable count becomes -1 and is refused below, so it is not mistaken for
        // zero.
        auto count = [&](const char* what) { return c.num((what + N).toUtf8().constData(), -1); };
        const qint64 inserts = count("insertcnt"), edits = count("editcnt"), deletes = count("delcnt");
        if (inserts < 0 || edits < 0 || deletes < 0 || inserts + edits + deletes > 10000)
            return message(QStringLiteral("明细数量不正确！"));
        QString why;
        for (qint64 i = 0; i < inserts; ++i) {
            // value() returns a new object, and binding it to a const reference keeps it alive for
            // the whole pass. A missing item becomes null and arrayText() makes empty texts of it.
            const Json& a = c.req.value("insertdata" + std::to_string(ins++), Json());
            QStringList cols;
            for (const QString& col : arrayText(a, 0).split(QLatin1Char(','))) {
                // The column names are pasted into the SQL, so each must be a plain identifier and
                // a column of this table.
                if (!isIdentifier(col.trimmed()) || !known.contains(col.trimmed().toLower()))
                    return message(QStringLiteral("字段不存在：%1").arg(col.trimmed()));
                cols << col.trimmed();
            }
            if (const QString refused = c.set->catalog.keyRefusal(table, cols); !refused.isEmpty()) return message(refused);
            const QStringList values = splitTopLevel(arrayText(a, 1));
            // Columns and values are paired by position, so the two lists must be equally long.
            if (values.size() != cols.size()) return message(QStringLiteral("字段与值的数量不一致！"));
            for (const QString& v : values)
                if (!isLiteral(v)) return message(QStringLiteral("不支持的保存内容：%1").arg(v.left(80)));
            Guard g = c.guard(Guard::Write::Insert, table);
            Stmt s = c.guarded(g, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(','), values.join(',')), &why);
            if (!s.ok() || s.step() != SQLITE_DONE) return message(QStringLiteral("保存失败：") + (s.ok() ? c.stepError(s) : why));
            WriteEvent e;
            e.kind = WriteEvent::Kind::Insert;
            e.table = table;
            // Must be read before tx.after(), because the log hook inserts into xt_log on the same
            // connection and moves the last rowid on.
            e.rowid = sqlite3_last_insert_rowid(c.db);
            e.changes = 1;
            if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
        }
        for (qint64 i = 0; i < edits; ++i) {
            const Json& a = c.req.value("editdata" + std::to_string(ed++), Json());
            const QString set = arrayText(a, 0);
            // Only the number is taken from the client's condition; the WHERE below is built anew
            // from it, for example "accountsetid = 3", and the hooks and the statement both use
            // that text.
            const qint64 id = keyOf(arrayText(a, 1), key);
            if (id < 0) return message(QStringLiteral("修改条件不正确：%1").arg(arrayText(a, 1).left(80)));
            if (!parseSetList(set, nullptr)) return message(setListRefusal(set));
            WriteEvent e;
            e.kind = WriteEvent::Kind::Update;
            e.table = table;
            e.condition = QStringLiteral("%1 = %2").arg(key).arg(id);
            // Has to come before the UPDATE, since the log reads the row's name as it still is.
            if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
            Guard g = c.guard(Guard::Write::Update, table);
            Stmt s = c.guarded(g, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, set, e.condition), &why);
            if (!s.ok() || s.step() != SQLITE_DONE) return message(QStringLiteral("保存失败：") + (s.ok() ? c.stepError(s) : why));
            s = Stmt();
            e.phase = WriteEvent::Phase::After;
            // Taken before the hooks run, as their own inserts would replace the connection's
            // change count.
            e.changes = sqlite3_changes(c.db);
            // An edit that hits nothing fails the whole request, so the user does not believe a
            // lost change was saved. A delete below has no such check: a row that is already gone
            // is no reason to refuse.
            if (e.changes == 0) return message(QStringLiteral("要修改的记录不存在或已被删除！"));
            if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
        }
        for (qint64 i = 0; i < deletes; ++i) {
            const Json& a = c.req.value("deldata" + std::to_string(del++), Json());
            const qint64 id = keyOf(arrayText(a, 0), key);
            if (id < 0) return message(QStringLiteral("删除条件不正确：%1").arg(arrayText(a, 0).left(80)));
            WriteEvent e;
            e.kind = WriteEvent::Kind::Delete;
            e.table = table;
            e.condition = QStringLiteral("%1 = %2").arg(key).arg(id);
            // The row can still be read at this point; after the DELETE its code and name would be
            // gone from the log text.
            if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
            Guard g = c.guard(Guard::Write::Delete, table);
            Stmt s = c.guarded(g, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, e.condition), &why);
            if (!s.ok() || s.step() != SQLITE_DONE) return message(QStringLiteral("删除失败：") + (s.ok() ? c.stepError(s) : why));
            s = Stmt();
            e.phase = WriteEvent::Phase::After;
            e.changes = sqlite3_changes(c.db);
            if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
        }
    }
    // Until this succeeds nothing is kept; on failure tx.error() holds the reason.
    if (!tx.commit()) return message(QStringLiteral("保存失败：") + tx.error());
    return message({});
}

} // namespace

void registerOfficeMethods(Methods& m)
{
    // Access::Admin applies to this form alone; other values of modalflag are matched separately
    // by Methods::find().
    m.addForm(QStringLiteral("AA_EditBill"), "modalflag", QStringLiteral("100"), editSettings, Access::Admin);
    // The rules go in before the log, because hooks run in this order and stop at the first
    // refusal, so a change the rules reject does not reach the log hook.
    m.addWriteHook(officeRules);
    m.addWriteHook(operationLog);
    // The table and both of its views get the same rule, or the log could be read through the name
    // that was left out.
    for (const char* log : {"xt_log", "v_xt_log", "v_xt_logrows"}) m.addReadRule(QLatin1String(log), logRead);
}

} // namespace vrnsrv
