/*
 * Turns a parsed request into checked values, rights answers, guarded statements and write turns,
 * and finds the handler that a method name stands for. A Call must be attached to an account set
 * before rights or client SQL are asked of it; the SQL functions reach it through a thread-local
 * pointer while statements run. Rights granted along the way are remembered, and WriteTx reads
 * them again on the writing connection before it lets the write begin. During that turn the Call's
 * db and connection are the writer's, and they go back to the lease when the turn ends.
 */
#include "method.h"

#include "resultset.h"
#include "servercore.h"

#include <chrono>
#include <limits>

namespace vrnsrv {

const QString kNoLogin = QStringLiteral("您还没有登陆或登陆已失效，请重新登陆！");
const QString kNoAccount = QStringLiteral("账套不存在或已停用，请重新选择！");
const QString kAdminOnly = QStringLiteral("操作被阻止！您没有此项权限，需要管理员权限！");

std::string u8(const QString& s) { return s.toStdString(); }

OrderedJson message(const QString& msg)
{
    OrderedJson r = OrderedJson::object();
    r["msg"] = u8(msg);
    return r;
}

// Scans the raw bytes once without parsing. With maxDepth 2, [[1]] passes and [[[1]]] fails at the
// third bracket. Bracket kinds are not matched against each other, so true says nothing about the
// JSON being well formed.
bool nestingWithin(const QByteArray& json, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and let brackets in the text be counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// ---- Call ----------------------------------------------------------------------

namespace {
// The call this worker thread runs (a request runs on one thread from start to end).
thread_local const Call* tl_call = nullptr;
} // namespace

// The newest Call on a thread is the one the SQL functions see; an older one is not put back when
// it ends.
Call::Call(Core& c, const Json& r, const QString& m) : req(r), method(m), core(c) { tl_call = this; }

Call::~Call()
{
    // Clears the pointer only if it is still this call's, so ending an older Call leaves a newer
    // one in place.
    if (tl_call == this) tl_call = nullptr;
}

QDateTime serverNow(const Options* o) { return o && o->now ? o->now() : QDateTime::currentDateTime(); }

// Without Options::now the value counts from an arbitrary start, so it can only be compared with
// other values of this function, not with a date.
qint64 serverClockMs(const Options* o)
{
    if (o && o->now) return o->now().toMSecsSinceEpoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The lambdas capture nothing, as SQLite takes plain function pointers. They look up tl_call when
// a row is evaluated, so one registration on a connection serves whichever call uses it later.
// With no call running, the operator is 0 and both permission functions answer 0.
void registerCallFunctions(sqlite3* db)
{
    const auto opid = [](sqlite3_context* ctx, int, sqlite3_value**) {
        sqlite3_result_int64(ctx, tl_call ? tl_call->opid : 0);
    };
    const auto now = [](sqlite3_context* ctx, int, sqlite3_value**) {
        const QByteArray t = serverNow(tl_call ? &tl_call->options() : nullptr)
                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because t is gone when the lambda returns.
        sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    };
    const auto mayconf = [](sqlite3_context* ctx, int, sqlite3_value**) {
        sqlite3_result_int(ctx, tl_call && tl_call->mayReadConfidential() ? 1 : 0);
    };
    const auto maylog = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        sqlite3_result_int(ctx, tl_call && tl_call->mayReadLog(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])) ? 1 : 0);
    };
    const auto chars = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_int(ctx, 0);
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        sqlite3_result_int(ctx, t ? nvarcharLength(t, sqlite3_value_bytes(argv[0])) : 0);
    };
    // Innocuous: views may use them although the schema is not trusted.
    sqlite3_create_function_v2(db, "vrn_opid", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, opid, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vrn_mayconf", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, mayconf, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vrn_maylog", 2, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, maylog, nullptr, nullptr, nullptr);
    // vrn_chars alone is marked deterministic: its result hangs on its argument, while the others
    // change with the call or the time and must not be treated as constant by SQLite.
    sqlite3_create_function_v2(db, "vrn_chars", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, nullptr, chars,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "vrn_now", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr, now, nullptr, nullptr, nullptr);
}

const Options& Call::options() const { return core.opt; }

// db and conn_ are read from the member lease_, since the argument has been moved from by then.
void Call::attach(AccountSet* s, Lease lease)
{
    set = s;
    lease_ = std::move(lease);
    db = lease_.db();
    conn_ = lease_.connection();
}

QString Call::str(const char* key) const
{
    const auto it = req.find(key);
    if (it == req.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Takes what it can and gives fallback for the rest: 3.9 becomes 3, the text " 42 " becomes 42,
// while the text "3.9", true and null give fallback.
qint64 Call::num(const char* key, qint64 fallback) const
{
    const auto it = req.find(key);
    if (it == req.end()) return fallback;
    // An unsigned value above the signed maximum would turn negative in the conversion, so it
    // counts as unusable.
    if (it->is_number_integer()) return it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())
                                            ? fallback : it->get<qint64>();
    if (it->is_number()) {
        const double d = it->get<double>();
        // The bounds lie just inside the qint64 range of about 9.22e18, so the cast is defined;
        // NaN fails both comparisons and gives fallback.
        return d >= -9.2e18 && d <= 9.2e18 ? qint64(d) : fallback;
    }
    if (it->is_string()) {
        bool ok = false;
        const qint64 v = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? v : fallback;
    }
    return fallback;
}

// Stricter than num(), as a wrong id would name another row: 7, 7.0 and "7" give 7, while 7.5, -1,
// true and 2147483648 give nullopt instead of a rounded or default value.
std::optional<int> Call::id(const char* key) const
{
    const auto it = req.find(key);
    if (it == req.end()) return std::nullopt;
    qint64 v = -1;
    if (it->is_number_unsigned()) {
        const quint64 u = it->get<quint64>();
        if (u > quint64(std::numeric_limits<int>::max())) return std::nullopt;
        v = qint64(u);
    } else if (it->is_number_integer()) {
        v = it->get<qint64>();
    } else if (it->is_number_float()) {
        const double d = it->get<double>();
        if (d != double(qint64(d))) return std::nullopt;
        v = qint64(d);
    } else if (it->is_string()) {
        bool ok = false;
        v = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (v < 0 || v > std::numeric_limits<int>::max()) return std::nullopt;
    return int(v);
}

Fragment Call::fragment(const char* key) const { return fragmentText(str(key)); }

// The length is tested before any parsing, and a text that is too long comes back as a Fragment
// holding just the error. Callers must look at error before using the result.
Fragment Call::fragmentText(const QString& text) const
{
    if (text.size() > core.opt.maxFragmentChars) {
        Fragment f;
        f.error = QStringLiteral("语句太长，请缩小查询范围！");
        return f;
    }
    return set ? prepareFragment(text, set->catalog.readAs) : prepareFragment(text);
}

// The answer is kept for the rest of the call because views may ask it for each row. The operator
// and the connection must be set before the first question, as a false given without them stays.
bool Call::mayReadConfidential() const
{
    if (!mayReadConfidential_) mayReadConfidential_ = db && (isAdmin() || hasRight(QStringLiteral("0101802")));
    return *mayReadConfidential_;
}

bool Call::readsWholeLog() const
{
    if (!mayReadWholeLog_) mayReadWholeLog_ = isAdmin();
    return *mayReadWholeLog_;
}

// Both numbers must match the allowed record: with 12:1 allowed, 12:3 and 13:1 stay hidden.
bool Call::mayReadLog(qint64 billid, qint64 logflag) const
{
    return readsWholeLog() || (logRecord && logRecord->billid == billid && logRecord->logflag == logflag);
}

// An administrator gets "c*", somebody with no special right "--", and somebody allowed just the
// log of record 12, kind 1, gets "-12:1". A new restriction on the views needs its own mark here,
// or results kept for one caller could be shown to another.
QString Call::readScope() const
{
    const QString log = readsWholeLog() ? QStringLiteral("*")
                      : logRecord ? QStringLiteral("%1:%2").arg(logRecord->billid).arg(logRecord->logflag) : QStringLiteral("-");
    return (mayReadConfidential() ? QStringLiteral("c") : QStringLiteral("-")) + log;
}

namespace {
// A staff row whose useflag is not 0 is no administrator, whatever its gly_flag says. A failed
// query also answers no.
bool adminRow(sqlite3* db, int staffid)
{
    Stmt st(db, QStringLiteral("SELECT gly_flag FROM aa_staff WHERE staffid = ? AND useflag = 0"));
    return st.ok() && st.bind(1, qint64(staffid)).step() == SQLITE_ROW && st.integer(0) != 0;
}

bool rightRow(sqlite3* db, int staffid, const QString& code)
{
    Stmt st(db, QStringLiteral("SELECT 1 FROM xt_authoritydetail WHERE staffid = ? AND tablecode = ?"));
    return st.ok() && st.bind(1, qint64(staffid)).bind(2, code).step() == SQLITE_ROW;
}

const QString kRightsChanged = QStringLiteral("操作被阻止！您的权限已被修改，请重新登陆！");
} // namespace

bool Call::isAdmin(int staffid) const
{
    if (!db) return false;
    const bool held = adminRow(db, staffid);
    noteAsked(staffid, {}, held);
    return held;
}

// An administrator holds every right without a row of his own. For him both the empty code and the
// asked code are noted, since isAdmin() notes its answer first.
bool Call::hasRight(int staffid, const QString& code) const
{
    const bool held = isAdmin(staffid) || rightRow(db, staffid, code);
    noteAsked(staffid, code, held);
    return held;
}

// Stores granted answers about the call's own operator, one entry a code. Refusals need no second
// look, because they let nothing through.
void Call::noteAsked(int staffid, const QString& code, bool held) const
{
    // What a write is let through by is what its turn reads again; inside the turn the answers are the turn's own.
    if (writing_ || staffid != opid || opid == 0 || !held) return;
    for (const auto& a : asked_)
        if (a.first == code) return;
    asked_.emplace_back(code, held);
}

// Reads through db, so it gives the current state only after WriteTx has switched db to the
// writing connection. The login comes first, then the staff row, then the noted rights; calls
// without an operator have nothing to lose and pass.
QString Call::mayStillWrite() const
{
    if (opid == 0) return {};
    if (!core.sessions.find(cookie_, accountid, opid)) return kNoLogin;
    Stmt st(db, QStringLiteral("SELECT useflag, loginflag_p FROM aa_staff WHERE staffid = ?"));
    if (!st.ok() || st.bind(1, qint64(opid)).step() != SQLITE_ROW || st.integer(0) != 0 || st.integer(1) == 0) return kNoLogin;
    st = Stmt();
    // An administrator passes every entry. If an operator was let through as administrator and for
    // "0101802" and then loses the administrator flag, the empty code refuses the write even when
    // he has a row for "0101802".
    for (const auto& [code, held] : asked_)
        if (held && !adminRow(db, opid) && (code.isEmpty() || !rightRow(db, opid, code))) return kRightsChanged;
    return {};
}

// The guard borrows the account set's catalog by pointer, so the set must outlive it.
Guard Call::guard(Guard::Write write, const QString& table) const
{
    Guard g;
    g.catalog = set ? &set->catalog : nullptr;
    g.write = write;
    g.writeTable = table.toLower();
    // Keys are the server's: an update never renumbers a row, whatever method compiles it.
    if (write == Guard::Write::Update && g.catalog) {
        g.keyColumns.insert(QStringLiteral("rowid"));
        if (const QString key = g.catalog->keys.value(g.writeTable); !key.isEmpty()) g.keyColumns.insert(key);
    }
    return g;
}

Stmt Call::guarded(Guard& g, const QString& sql, QString* why) const
{
    // Reads of the account set's own tables and views, nothing more, on the call's own
    // connection: the same text passes the same checks, so its compiled form is kept.
    StmtCache* keep = conn_ && conn_ == lease_.connection() && set && g.catalog == &set->catalog && g.write == Guard::Write::None
                           && g.writeTable.isEmpty() && g.lockedColumns.isEmpty() && !g.readableColumns
                          ? &conn_->statements
                          : nullptr;
    // The exact bytes of the text are the cache key, so one more blank compiles anew. In a WriteTx
    // conn_ is the writer's connection and differs from the lease's, so keep is null and nothing
    // is taken or stored.
    QByteArray text;
    Stmt st;
    if (keep) {
        text = sql.toUtf8();
        if (sqlite3_stmt* kept = keep->take(db, text)) st = Stmt(kept, keep, text);
    }
    if (!st.ok()) {
        GuardScope scope(db, g);
        st = Stmt(db, sql);
        // The guard's own reason goes first, because a denied statement also fails to compile and
        // SQLite's message would not tell the operator which rule stopped it.
        if (!st.ok()) *why = !g.denied.isEmpty() ? g.denied : QStringLiteral("SQL语句错误：") + st.error();
        else if (keep) st.keepIn(keep, std::move(text));
    }
    // Each client statement gets the whole time limit from here.
    if (conn_) conn_->setTimeLimit(core.opt.queryMs);
    return st;
}

QString Call::stepError(const Stmt& st) const
{
    // A statement stopped by the time limit reports just an interruption, so the limit is named
    // instead. The seconds are whole and at least 1: 2500 ms shows as 2, 400 ms as 1.
    if (conn_ && conn_->timedOut)
        return QStringLiteral("查询超时（超过%1秒），请缩小查询范围！").arg(qMax(1, core.opt.queryMs / 1000));
    return st.error();
}

bool Call::fill(Stmt& st, const QString& tableName, vrn::MemTable& table, QString* why) const
{
    ResultCaps caps;
    caps.maxRows = core.opt.maxResultRows;
    caps.maxBytes = core.opt.maxResultBytes;
    QString err;
    if (fillTable(st.get(), tableName, table, &err, caps)) return true;
    *why = conn_ && conn_->timedOut ? stepError(st) : err;
    return false;
}

bool Call::writeRows(Stmt& st, const QString& tableName, std::string* payload, QString* why) const
{
    ResultCaps caps;
    caps.maxRows = core.opt.maxResultRows;
    caps.maxBytes = core.opt.maxResultBytes;
    QString err;
    if (writeResult(st.get(), tableName, payload, &err, caps)) return true;
    *why = conn_ && conn_->timedOut ? stepError(st) : err;
    return false;
}

QStringList Call::tableColumns(const QString& table) const
{
    QStringList cols;
    Stmt st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    if (!st.ok()) return cols;
    st.bind(1, table);
    while (st.step() == SQLITE_ROW) cols << st.text(0).toLower();
    return cols;
}

// Hooks run in the order they were added and the first refusal ends the round, so later hooks do
// not see a refused change.
QString Call::notifyWrite(const WriteEvent& e)
{
    for (const WriteHook& h : core.methods.writeHooks()) {
        const QString why = h(*this, e);
        if (!why.isEmpty()) return why;
    }
    return {};
}

// ---- WriteTx -------------------------------------------------------------------

WriteTx::WriteTx(Call& call) : call_(call), leaseDb_(call.db), leaseConn_(call.conn_)
{
    // The option's hook runs before the turn is asked for, while the call still holds no place in
    // the write order.
    if (const auto& hook = call.options().beforeWriteTurn) hook(call.method, call.opid);
    Connection* w = call.set->writes.take(&error_);
    ok_ = w != nullptr;
    if (!ok_) return;
    call.db = w->db;
    call.conn_ = w;
    // A write sent to the call's own connection by mistake fails at once instead of waiting for this one.
    if (leaseDb_) sqlite3_busy_timeout(leaseDb_, 0);
    // Whoever was deleted, logged out or lost a right in an earlier turn writes nothing in this one.
    const QString why = call.mayStillWrite();
    // From here on noteAsked() records nothing: answers given inside the turn come from the
    // writing connection and need no second reading.
    call.writing_ = true;
    if (!why.isEmpty()) {
        // A constructor that throws gets no destructor call, so the turn must be given back here
        // or the writing connection would stay taken.
        endTurn(false);
        ok_ = false;
        throw Refusal{why};
    }
}

WriteTx::~WriteTx()
{
    if (ok_ && !done_) endTurn(false);
}

bool WriteTx::endTurn(bool keep)
{
    // The writing connection is the next turn's once this one ends.
    call_.db = leaseDb_;
    // The call is put back on its lease before finish(), since the writing connection may serve
    // another turn from that moment.
    call_.conn_ = leaseConn_;
    call_.writing_ = false;
    if (leaseDb_) sqlite3_busy_timeout(leaseDb_, kBusyMs);
    done_ = true;
    const bool durable = call_.set->writes.finish(keep, &error_);
    // A failed commit needs a reason for callers to show, so a general text stands in when the
    // queue gave none.
    if (keep && !durable && error_.isEmpty()) error_ = QStringLiteral("写入失败");
    return keep && durable;
}

QString WriteTx::before(WriteEvent e)
{
    e.phase = WriteEvent::Phase::Before;
    if (e.method.isEmpty()) e.method = call_.method;
    e.table = e.table.toLower();
    return call_.notifyWrite(e);
}

QString WriteTx::after(WriteEvent e)
{
    e.phase = WriteEvent::Phase::After;
    if (e.method.isEmpty()) e.method = call_.method;
    e.table = e.table.toLower();
    return call_.notifyWrite(e);
}

bool WriteTx::commit()
{
    // A second commit, or one after a failed start, returns false and touches nothing.
    if (!ok_ || done_) return false;
    return endTurn(true);
}

// ---- Methods -------------------------------------------------------------------

void Methods::add(const QString& name, Handler handler, Access access, OrderedJson refusal, const char* operatorKey)
{
    // Adding a name again replaces its earlier entry. operatorKey is kept as a bare pointer, so it
    // must outlive the table, as a string literal does.
    MethodSpec s;
    s.handler = std::move(handler);
    s.access = access;
    s.operatorKey = operatorKey;
    s.refusal = std::move(refusal);
    plain_[name] = std::move(s);
}

// Forms of one name are kept in the order added, and the first match wins. The key pointer is
// stored uncopied, and the operator's key stays the default "opid".
void Methods::addForm(const QString& name, const char* key, const QString& value, Handler handler, Access access,
                      OrderedJson refusal)
{
    Form f;
    f.key = key;
    f.value = value;
    f.spec.handler = std::move(handler);
    f.spec.access = access;
    f.spec.refusal = std::move(refusal);
    forms_[name].push_back(std::move(f));
}

void Methods::addWriteHook(WriteHook hook) { hooks_.push_back(std::move(hook)); }

void Methods::addReadRule(const QString& table, ReadRule rule) { readRules_[table.toLower()] = std::move(rule); }

// The rule may change the call, as the log rule sets logRecord, so it has to run before the read
// and before readScope() is taken.
QString Methods::readRefusal(const QString& table, Call& c) const
{
    const auto it = readRules_.find(table.toLower());
    return it == readRules_.end() ? QString() : it->second(c);
}

void Methods::addRowFilter(const QString& table, RowFilter filter) { rowFilters_[table.toLower()] = std::move(filter); }

QString Methods::rowFilter(const QString& table, Call& c) const
{
    const auto it = rowFilters_.find(table.toLower());
    return it == rowFilters_.end() ? QString() : it->second(c);
}

// A name with forms is decided by the request's values first, then falls back to the plain method
// of that name. The pointer leads into the table itself, so methods must not be added while a
// result is in use.
const MethodSpec* Methods::find(const QString& name, const Json& req) const
{
    if (const auto it = forms_.find(name); it != forms_.end()) {
        for (const Form& f : it->second) {
            const auto v = req.find(f.key);
            if (v == req.end()) continue;
            // Comparing as text lets the number 100 and the string " 100 " both select the form
            // "100".
            const QString text = v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
            if (text.trimmed() == f.value) return &f.spec;
        }
        if (const auto p = plain_.find(name); p != plain_.end()) return &p->second;
        return nullptr;
    }
    const auto p = plain_.find(name);
    return p == plain_.end() ? nullptr : &p->second;
}

} // namespace vrnsrv
