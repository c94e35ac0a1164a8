// The generic methods: paged reads, inserts with numbering, updates and deletes of one table.
#include "replybuffers.h"
#include "resultset.h"
#include "rights.h"
#include "servercore.h"
#include "staffcheck.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>

namespace vrnsrv {

namespace {

constexpr int kDefaultPageSize = 50;
// Larger pages are read whole: their keys would make too long a statement.
constexpr int kMaxKeyedPage = 1000;
// Fewer rows fit in what malloc keeps at hand.
constexpr qint64 kManyRows = 500;

// The account set's page size; a page never holds more rows than one result set may.
int readPageSize(sqlite3* db, int maxRows)
{
    Stmt st(db, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey = 'pagesize_p' AND typeflag = 0 "
                               "ORDER BY accountsetid DESC"));
    int size = kDefaultPageSize;
    while (st.ok() && st.step() == SQLITE_ROW) {
        bool ok = false;
        const int v = st.text(0).trimmed().toInt(&ok);
        if (ok && v > 0) size = qMin(v, qMax(1, maxRows));
    }
    return size;
}

// The setting changes only by a write: it is read once a write generation.
// now: the generation read before the snapshot the setting is read in began.
int pageSize(Call& c, quint64 now)
{
    if (c.set->pageSizeAt.load(std::memory_order_acquire) == now) return c.set->pageSize.load(std::memory_order_relaxed);
    const int size = readPageSize(c.db, c.options().maxResultRows);
    c.set->pageSize.store(size, std::memory_order_relaxed);
    c.set->pageSizeAt.store(now, std::memory_order_release);
    return size;
}

// ---- AA_GetPackData --------------------------------------------------------------

OrderedJson packReply(const QString& msg, const QByteArray& content, int pages, int rows)
{
    OrderedJson r = OrderedJson::object();
    r["msg"] = u8(msg);
    r["datacontent"] = content.toStdString();
    r["datapage"] = pages;
    r["datacount"] = rows;
    return r;
}

// A select list of plain columns: the rows it gives are the rows of the table.
bool plainSelectList(const QString& cols)
{
    static const QRegularExpression plain(
        QStringLiteral("^(?:[A-Za-z_][A-Za-z0-9_]*\\.)?(?:\\*|[A-Za-z_][A-Za-z0-9_]*(?:\\s+(?:as\\s+)?[A-Za-z_][A-Za-z0-9_]*)?)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (cols.trimmed().isEmpty()) return true;
    for (const QString& item : splitTopLevel(cols))
        if (!plain.match(item).hasMatch()) return false;
    return true;
}

// A select list of columns as they are (no expressions, no other names).
bool bareColumns(const QString& cols)
{
    static const QRegularExpression bare(QStringLiteral("^\\s*(?:[A-Za-z_][A-Za-z0-9_]*\\.)?(?:\\*|[A-Za-z_][A-Za-z0-9_]*)\\s*$"));
    if (cols.trimmed().isEmpty()) return true;
    for (const QString& item : splitTopLevel(cols))
        if (!bare.match(item).hasMatch()) return false;
    return true;
}

// The statements of one read see one state of the database.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3* db) : db_(db) { open_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK; }
    ~ReadSnapshot()
    {
        if (open_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    bool open() const { return open_; }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    sqlite3* db_;
    bool open_ = false;
};

// The page of a view by its keys (countplan.h): the rows before the page are
// skipped over the base table alone, and only the page's rows are read through
// the whole view, in the keys' order. The statement reading them names its
// keys as parameters (:vrn_k0 ...), so that its text, and its compiled form,
// serve every page of every query; *keys are theirs. sql is left as it was when
// the view does not allow it; false (why) when the keys could not be read.
bool pageByKeys(Call& c, const QString& table, const QString& alias, const QString& cols, const QString& where,
                const QString& sort, int size, qint64 offset, bool oneSnapshot, QString* sql, std::vector<qint64>* keys,
                QString* why)
{
    QString keyColumn;
    const QString keysSql = c.set->counts.pageKeysSql(table, alias, where, sort, &keyColumn);
    if (keysSql.isEmpty()) return true;
    Guard g = c.guard();
    QString refused;
    Stmt st = c.guarded(g, keysSql, &refused);
    if (!st.ok()) return true;  // the whole view says why, if it cannot be read either
    sqlite3_bind_int64(st.get(), sqlite3_bind_parameter_index(st.get(), ":vrn_limit"), size);
    sqlite3_bind_int64(st.get(), sqlite3_bind_parameter_index(st.get(), ":vrn_offset"), offset);
    std::vector<qint64> found;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER) return true;
        found.push_back(st.integer(0));
    }
    if (rc != SQLITE_DONE) {
        *why = c.stepError(st);
        return false;
    }
    const QString name = (alias.isEmpty() ? table : alias) + QLatin1Char('.') + keyColumn;
    QStringList marks, order;
    for (int i = 0; i < size; ++i) {
        marks << QStringLiteral(":vrn_k%1").arg(i);
        order << QStringLiteral("WHEN :vrn_k%1 THEN %1").arg(i);
    }
    // Keys not found (the last page) stay unbound: NULL matches no row. The keys
    // were found in this read's snapshot, so the condition is not tested again
    // there: the text is the same for every condition and is compiled once.
    *sql = QStringLiteral("SELECT %1 FROM %2%3 WHERE %4 IN (%5)")
               .arg(cols.isEmpty() ? QStringLiteral("*") : cols, table, alias.isEmpty() ? QString() : QLatin1Char(' ') + alias,
                    name, marks.join(QLatin1Char(',')));
    if (!oneSnapshot && !where.isEmpty()) *sql += QStringLiteral(" AND (%1)").arg(where);
    *sql += QStringLiteral(" ORDER BY CASE %1 %2 END").arg(name, order.join(QLatin1Char(' ')));
    *keys = std::move(found);
    return true;
}

// The rows of "FROM table alias WHERE cond": with only the joins the condition
// needs when the view allows it, and kept for the later pages of the query.
// inner, when set, is a select whose rows are counted as they are (top N, expressions).
bool countRows(Call& c, quint64 generation, const QString& table, const QString& alias, const QString& cond, const QString& inner,
               int* rows, QString* why)
{
    const QString where = cond.isEmpty() ? QString() : QStringLiteral(" WHERE (%1)").arg(cond);
    // The plain form names the count in the cache; the cheaper forms come before it.
    const QString plain = inner.isEmpty()
        ? QStringLiteral("SELECT count(*) FROM %1%2%3").arg(table, alias.isEmpty() ? QString() : QLatin1Char(' ') + alias, where)
        : QStringLiteral("SELECT count(*) FROM (%1)").arg(inner);
    // Kept by what the restricted views show the caller: another's count may hold rows he cannot see.
    const QString kept = c.readScope() + QLatin1Char('|') + plain;
    if (const std::optional<qint64> count = c.set->countCache.find(kept, generation)) {
        *rows = int(*count);
        return true;
    }
    QStringList forms;
    if (inner.isEmpty()) {
        QString probe;
        const QString joined = c.set->counts.joinedCountSql(table, alias, cond, &probe);
        if (!joined.isEmpty()) {
            Guard g = c.guard();
            QString refused;
            Stmt p = c.guarded(g, probe, &refused);
            if (p.ok() && p.step() == SQLITE_DONE) forms << joined;
        }
        const QString planned = c.set->counts.countSql(table, alias, cond);
        if (!planned.isEmpty()) forms << planned;
    }
    forms << plain;
    for (const QString& sql : forms) {
        Guard g = c.guard();
        Stmt st = c.guarded(g, sql, why);
        if (!st.ok()) continue;  // the next form says why, if it fails too
        if (st.step() != SQLITE_ROW) {
            *why = c.stepError(st);
            return false;
        }
        *rows = int(st.integer(0));
        c.set->countCache.put(kept, generation, *rows);
        return true;
    }
    return false;
}

OrderedJson getPackData(Call& c)
{
    QString table, alias;
    if (!parseTableName(c.str("tablename"), &table, &alias) || !c.set->catalog.knows(table))
        return packReply(QStringLiteral("数据表不存在：%1").arg(c.str("tablename")), {}, 0, 0);
    if (const QString why = c.core.methods.readRefusal(table, c); !why.isEmpty()) return packReply(why, {}, 0, 0);
    const SelectList sl = splitTop(c.str("fldname"));
    if (sl.columns.size() > c.options().maxFragmentChars) return packReply(QStringLiteral("语句太长，请缩小查询范围！"), {}, 0, 0);
    const Fragment cols = c.fragmentText(sl.columns);
    const Fragment cond = c.fragment("condition");
    const Fragment sort = c.fragment("sort");
    for (const Fragment* f : {&cols, &cond, &sort})
        if (!f->ok) return packReply(f->error, {}, 0, 0);
    QString where = cond.sql;
    if (const QString rule = c.core.methods.rowFilter(table, c); !rule.isEmpty())
        where = where.isEmpty() ? rule : QStringLiteral("(%1) AND (%2)").arg(where, rule);
    // A restricted table is read through its view, under the name the query gives it.
    const QString resultName = table;
    if (const auto v = c.set->catalog.readAs.constFind(table.toLower()); v != c.set->catalog.readAs.constEnd()) {
        if (alias.isEmpty()) alias = table;
        table = *v;
    }

    QString inner = QStringLiteral("SELECT %1 FROM %2").arg(cols.sql.isEmpty() ? QStringLiteral("*") : cols.sql, table);
    if (!alias.isEmpty()) inner += QLatin1Char(' ') + alias;
    if (!where.isEmpty()) inner += QStringLiteral(" WHERE (%1)").arg(where);
    if (!sort.sql.isEmpty()) inner += QStringLiteral(" ORDER BY ") + sort.sql;
    if (sl.top >= 0) inner += QStringLiteral(" LIMIT %1").arg(sl.top);

    QString why;
    int rows = 0;
    // What is kept by write generation is kept by the one before the snapshot: never older than what it saw.
    const quint64 generation = c.set->generation;
    const ReadSnapshot snapshot(c.db);
    if (!countRows(c, generation, table, alias, where, plainSelectList(cols.sql) && sl.top < 0 ? QString() : inner, &rows, &why))
        return packReply(QStringLiteral("查询失败：") + why, {}, 0, 0);

    QString sql = inner;
    std::vector<qint64> keys;  // of a page read by its keys
    int pages = rows > 0 ? 1 : 0;
    qint64 toRead = rows;
    if (c.num("flag") == 1) {
        const int size = pageSize(c, generation);
        pages = (rows + size - 1) / size;
        const int page = int(std::clamp<qint64>(c.num("curpage", 1), 1, qMax(1, pages)));
        const qint64 offset = qint64(page - 1) * size;
        toRead = std::clamp<qint64>(rows - offset, 0, size);
        sql = sl.top >= 0 ? QStringLiteral("SELECT * FROM (%1)").arg(inner) : inner;
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(size).arg(offset);
        if (sl.top < 0 && size <= kMaxKeyedPage && bareColumns(cols.sql)
            && !pageByKeys(c, table, alias, cols.sql, where, sort.sql, size, offset, snapshot.open(), &sql, &keys, &why))
            return packReply(QStringLiteral("查询失败：") + why, {}, 0, 0);
    }
    Guard g2 = c.guard();
    Stmt st = c.guarded(g2, sql, &why);
    if (!st.ok()) return packReply(QStringLiteral("查询失败：") + why, {}, 0, 0);
    if (!keys.empty()) {
        const int first = sqlite3_bind_parameter_index(st.get(), ":vrn_k0");
        for (size_t i = 0; i < keys.size(); ++i) sqlite3_bind_int64(st.get(), first + int(i), keys[i]);
    }
    // Many rows make megabytes: they are written into storage a large reply left.
    std::string payload = toRead > kManyRows ? takeReplyBuffer(kKeptReplyBytes) : std::string();
    QString err;
    if (!c.writeRows(st, resultName, &payload, &err)) return packReply(QStringLiteral("查询失败：") + err, {}, 0, 0);
    // The reply as packReply() writes it, the Base64 put in place as it is made.
    const size_t size = payload.size() * 3 / 2 + 128;
    std::string& r = c.rawResult;
    r = takeReplyBuffer(size);
    r.reserve(size);
    r = "{\"msg\":\"\",\"datacontent\":";
    appendBase64String(r, payload.data(), payload.size());
    r += ",\"datapage\":" + std::to_string(pages) + ",\"datacount\":" + std::to_string(rows) + "}";
    keepReplyBuffer(std::move(payload));
    return {};
}

// ---- write checks -----------------------------------------------------------------

// The writable table a request names, or why not (rights.h).
QString writeTable(Call& c, const char* key, WriteOp op, QString* table)
{
    QString alias;
    if (!parseTableName(c.str(key), table, &alias) || !alias.isEmpty() || !c.set->catalog.isTable(*table))
        return QStringLiteral("数据表不存在或不允许修改：%1").arg(c.str(key));
    return genericWriteRefusal(c, *table, op);
}

// ---- AA_Insert1 ----------------------------------------------------------------------

} // namespace

// The next code of a numbering kind: prefix from xt_billconfig, then the
// serial one above the highest code already stored with that prefix.
QString nextCode(sqlite3* db, const QString& table, int billid)
{
    QString mark, sep, codetype, startno = QStringLiteral("0001");
    bool dateSep = false;
    Stmt cfg(db, QStringLiteral("SELECT billmark, separator, codetype, startno, dateseparator FROM xt_billconfig "
                                "WHERE billid = ? ORDER BY billconfigid LIMIT 1"));
    if (cfg.ok() && cfg.bind(1, qint64(billid)).step() == SQLITE_ROW) {
        mark = cfg.text(0);
        sep = cfg.text(1);
        codetype = cfg.text(2);
        if (!cfg.text(3).trimmed().isEmpty()) startno = cfg.text(3).trimmed();
        dateSep = cfg.integer(4) != 0;
    }
    const QDate today = QDate::currentDate();
    const QString s = dateSep ? sep : QString();
    const QString y = today.toString(QStringLiteral("yyyy")), m = today.toString(QStringLiteral("MM")),
                  d = today.toString(QStringLiteral("dd"));
    QString datePart;
    if (codetype == QStringLiteral("年")) datePart = y;
    else if (codetype == QStringLiteral("年月")) datePart = y + s + m;
    else if (codetype == QStringLiteral("月年")) datePart = m + s + y;
    else if (codetype == QStringLiteral("年月日")) datePart = y + s + m + s + d;
    else if (codetype == QStringLiteral("月日年")) datePart = m + s + d + s + y;
    const QString prefix = datePart.isEmpty() ? mark + sep : mark + sep + datePart + sep;

    bool ok = false;
    qint64 next = startno.toLongLong(&ok);
    if (!ok || next < 1) next = 1;
    // The range lets an index on the code narrow the scan; substr keeps it exact.
    Stmt st(db, QStringLiteral("SELECT tablecode FROM %1 WHERE tablecode >= ?1 AND tablecode < ?1 || char(1114111) "
                               "AND substr(tablecode, 1, ?2) = ?1").arg(table));
    if (st.ok()) {
        st.bind(1, prefix).bind(2, qint64(prefix.size()));
        while (st.step() == SQLITE_ROW) {
            const qint64 n = st.text(0).mid(prefix.size()).toLongLong(&ok);
            if (ok && n >= next) next = n + 1;
        }
    }
    return prefix + QString::number(next).rightJustified(startno.size(), QLatin1Char('0'));
}

namespace {

OrderedJson insertReply(const QString& msg, qint64 id)
{
    OrderedJson r = message(msg);
    r["mytbid"] = id;
    return r;
}

OrderedJson insert1(Call& c)
{
    QString table;
    if (const QString why = writeTable(c, "tbname", WriteOp::Add, &table); !why.isEmpty()) return insertReply(why, 0);
    const QStringList known = c.tableColumns(table);
    QStringList cols;
    for (const QString& col : c.str("fldname").split(QLatin1Char(','))) {
        const QString name = col.trimmed();
        if (!isIdentifier(name) || !known.contains(name.toLower()))
            return insertReply(QStringLiteral("字段不存在：%1").arg(name), 0);
        cols << name;
    }
    if (const QString why = c.set->catalog.keyRefusal(table, cols); !why.isEmpty()) return insertReply(why, 0);
    const Fragment content = c.fragment("fldcontent");
    if (!content.ok) return insertReply(content.error, 0);
    QStringList values = content.sql.isEmpty() ? QStringList() : splitTopLevel(content.sql);

    Fragment cond = c.fragment("condition");
    if (!cond.ok) return insertReply(cond.error, 0);

    WriteTx tx(c);
    if (!tx.ok()) return insertReply(QStringLiteral("保存失败：数据库忙，请稍后再试！"), 0);
    QString generated;
    const std::optional<int> billid = c.id("billid");
    if (c.num("billflag") == 1 && cols.size() == values.size() + 1
        && cols.last().compare(QLatin1String("tablecode"), Qt::CaseInsensitive) == 0) {
        // The code column was named without a value: number it, and test the new code.
        generated = nextCode(c.db, table, billid.value_or(0));
        values << sqlLiteral(generated);
        cond.sql = QStringLiteral("tablecode = ") + sqlLiteral(generated);
    }
    if (cols.size() != values.size()) return insertReply(QStringLiteral("字段与值的数量不一致！"), 0);

    QString why;
    if (!cond.sql.isEmpty()) {
        // Only rows the caller can read: a match and a miss on another's row answer alike.
        Guard g = c.guard();
        Stmt dup = c.guarded(g, QStringLiteral("SELECT 1 FROM %1 WHERE (%2) LIMIT 1").arg(c.set->catalog.readFrom(table), cond.sql),
                             &why);
        if (!dup.ok()) return insertReply(QStringLiteral("保存失败：") + why, 0);
        const int rc = dup.step();
        if (rc == SQLITE_ROW) {
            const QString repeat = c.str("repeat");
            return insertReply(repeat.isEmpty() ? QStringLiteral("记录重复，不能保存！")
                                                : QStringLiteral("%1重复，请重新输入！").arg(repeat), 0);
        }
        if (rc != SQLITE_DONE) return insertReply(QStringLiteral("保存失败：") + c.stepError(dup), 0);
    }
    Guard g = c.guard(Guard::Write::Insert, table);
    Stmt ins = c.guarded(g, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(','), values.join(',')), &why);
    if (!ins.ok()) return insertReply(QStringLiteral("保存失败：") + why, 0);
    if (ins.step() != SQLITE_DONE) return insertReply(QStringLiteral("保存失败：") + c.stepError(ins), 0);
    const qint64 rowid = sqlite3_last_insert_rowid(c.db);
    ins = Stmt();
    // A new member is checked as a change of a blank one is (login flags, administrator flag).
    if (table.compare(QLatin1String("aa_staff"), Qt::CaseInsensitive) == 0)
        if (const QString refused = StaffChangeCheck::added(c, rowid); !refused.isEmpty()) return insertReply(refused, 0);
    qint64 id = rowid;
    const QString key = c.str("tbid").trimmed();
    if (isIdentifier(key) && known.contains(key.toLower())) {
        Stmt k(c.db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(key, table));
        if (k.ok() && k.bind(1, rowid).step() == SQLITE_ROW) id = k.integer(0);
    }
    WriteEvent e;
    e.kind = WriteEvent::Kind::Insert;
    e.table = table;
    e.rowid = rowid;
    e.changes = 1;
    if (const QString refused = tx.after(e); !refused.isEmpty()) return insertReply(refused, 0);
    if (!tx.commit()) return insertReply(QStringLiteral("保存失败：") + tx.error(), 0);
    return insertReply({}, id);
}

// ---- AA_Update1, AA_Delete1 -----------------------------------------------------------

// The rows a client condition selects (only those the caller can read), read once
// inside the write: the checks and the write then name exactly these keys, whatever
// a second reading of the condition would select (random(), the clock, a sub-select
// of the tables the write changes). False (why) when they could not be read.
bool resolveRows(Call& c, const QString& table, const QString& condition, QString* keyed, QString* why)
{
    const QString key = c.set->catalog.keys.value(table.toLower(), QStringLiteral("rowid"));
    Guard g = c.guard();
    Stmt st = c.guarded(g, QStringLiteral("SELECT %1 FROM %2 WHERE (%3)").arg(key, c.set->catalog.readFrom(table), condition), why);
    if (!st.ok()) return false;
    QStringList keys;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        if (keys.size() >= c.options().maxResultRows) {
            *why = QStringLiteral("记录太多（超过%1条），请缩小范围！").arg(c.options().maxResultRows);
            return false;
        }
        keys << QString::number(st.integer(0));
    }
    if (rc != SQLITE_DONE) {
        *why = c.stepError(st);
        return false;
    }
    *keyed = keys.isEmpty() ? QStringLiteral("0")
           : keys.size() == 1 ? QStringLiteral("%1 = %2").arg(key, keys[0])
                              : QStringLiteral("%1 IN (%2)").arg(key, keys.join(QLatin1Char(',')));
    return true;
}

QString duplicateText(const QString& checkfld)
{
    const QString col = checkfld.section(QLatin1Char('='), 0, 0).trimmed().section(QLatin1Char('.'), -1).toLower();
    if (col == QLatin1String("tablecode")) return QStringLiteral("编号重复，请重新输入！");
    if (col == QLatin1String("name")) return QStringLiteral("名称重复，请重新输入！");
    return QStringLiteral("记录重复，不能保存！");
}

OrderedJson update1(Call& c)
{
    QString table;
    if (const QString why = writeTable(c, "tbname", WriteOp::Edit, &table); !why.isEmpty()) return message(why);
    const Fragment set = c.fragment("fldcontent");
    const Fragment checkid = c.fragment("checkid");
    const Fragment checkfld = c.fragment("checkfld");
    const Fragment cond = c.fragment("condition");
    for (const Fragment* f : {&set, &checkid, &checkfld, &cond})
        if (!f->ok) return message(f->error);
    if (set.sql.isEmpty()) return message(QStringLiteral("没有要保存的内容！"));
    // A write without a condition would change every row.
    if (cond.sql.isEmpty()) return message(QStringLiteral("修改条件不能为空！"));

    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("保存失败：数据库忙，请稍后再试！"));
    QString why, rows;
    if (!resolveRows(c, table, cond.sql, &rows, &why)) return message(QStringLiteral("保存失败：") + why);
    if (!checkfld.sql.isEmpty()) {
        const QString self = checkid.sql.isEmpty() ? rows : checkid.sql;
        Guard g = c.guard();
        Stmt dup = c.guarded(g, QStringLiteral("SELECT 1 FROM %1 WHERE (%2) AND NOT (%3) LIMIT 1")
                                    .arg(c.set->catalog.readFrom(table), checkfld.sql, self),
                             &why);
        if (!dup.ok()) return message(QStringLiteral("保存失败：") + why);
        const int rc = dup.step();
        if (rc == SQLITE_ROW) return message(duplicateText(c.str("checkfld")));
        if (rc != SQLITE_DONE) return message(QStringLiteral("保存失败：") + c.stepError(dup));
    }
    Guard g = c.guard(Guard::Write::Update, table);
    if (g.writeTable == QLatin1String("aa_staff") && !c.hasRight(QStringLiteral("0101903")))
        g.lockedColumns.insert(QStringLiteral("gly_flag"));
    if (g.writeTable == QLatin1String("aa_picfile") && !c.mayReadConfidential()) g.lockedColumns.insert(QStringLiteral("bm"));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Update;
    e.table = table;
    e.condition = rows;
    e.clientCondition = cond.sql;
    if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
    std::optional<StaffChangeCheck> staff;
    if (g.writeTable == QLatin1String("aa_staff")) {
        staff.emplace(c, rows);
        if (!staff->error().isEmpty()) return message(QStringLiteral("保存失败：") + staff->error());
    }
    Stmt up = c.guarded(g, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, set.sql, rows), &why);
    if (!up.ok()) return message(QStringLiteral("保存失败：") + why);
    if (up.step() != SQLITE_DONE) return message(QStringLiteral("保存失败：") + c.stepError(up));
    up = Stmt();
    e.changes = sqlite3_changes(c.db);
    if (e.changes == 0) return message(QStringLiteral("要修改的记录不存在或已被删除！"));
    if (staff)
        if (const QString refused = staff->verify(); !refused.isEmpty()) return message(refused);
    if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
    if (!tx.commit()) return message(QStringLiteral("保存失败：") + tx.error());
    if (staff) staff->endLogins();
    return message({});
}

// ---- AA_Delete1 ----------------------------------------------------------------------

OrderedJson delete1(Call& c)
{
    QString table;
    if (const QString why = writeTable(c, "tbname", WriteOp::Delete, &table); !why.isEmpty()) return message(why);
    const Fragment cond = c.fragment("condition");
    if (!cond.ok) return message(cond.error);
    if (cond.sql.isEmpty()) return message(QStringLiteral("删除条件不能为空！"));
    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("删除失败：数据库忙，请稍后再试！"));
    QString why, rows;
    if (!resolveRows(c, table, cond.sql, &rows, &why)) return message(QStringLiteral("删除失败：") + why);
    WriteEvent e;
    e.kind = WriteEvent::Kind::Delete;
    e.table = table;
    e.condition = rows;
    e.clientCondition = cond.sql;
    // The member cleanup of a staff delete (organisation.cpp) runs here, on these rows.
    if (const QString refused = tx.before(e); !refused.isEmpty()) return message(refused);
    Guard g = c.guard(Guard::Write::Delete, table);
    std::optional<StaffChangeCheck> staff;
    if (g.writeTable == QLatin1String("aa_staff")) {
        staff.emplace(c, rows);
        if (!staff->error().isEmpty()) return message(QStringLiteral("删除失败：") + staff->error());
    }
    Stmt del = c.guarded(g, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, rows), &why);
    if (!del.ok()) return message(QStringLiteral("删除失败：") + why);
    if (del.step() != SQLITE_DONE) return message(QStringLiteral("删除失败：") + c.stepError(del));
    del = Stmt();
    e.changes = sqlite3_changes(c.db);
    if (staff)
        if (const QString refused = staff->verify(); !refused.isEmpty()) return message(refused);
    if (const QString refused = tx.after(e); !refused.isEmpty()) return message(refused);
    if (!tx.commit()) return message(QStringLiteral("删除失败：") + tx.error());
    if (staff) staff->endLogins();
    return message({});
}

} // namespace

void registerGenericMethods(Methods& m)
{
    m.add(QStringLiteral("AA_GetPackData"), getPackData, Access::Operator, {{"datacontent", ""}, {"datapage", 0}, {"datacount", 0}});
    m.add(QStringLiteral("AA_Insert1"), insert1, Access::Operator, {{"mytbid", 0}});
    m.add(QStringLiteral("AA_Update1"), update1);
    m.add(QStringLiteral("AA_Delete1"), delete1);
}

} // namespace vrnsrv
