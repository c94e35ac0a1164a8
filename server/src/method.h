#pragma once
// What a server method sees: the parsed request, the account set with this
// worker's own connection, the checked operator, and the helpers every method
// shares (ids, fragments, rights, guarded statements, replies, write
// transactions). An area's methods live in server/src/<area>.cpp and are added
// to the method table by its register function (see server/README.md).

#include "sqlfragment.h"
#include "sqlguard.h"
#include "sqlite.h"
#include "store.h"

#include "platform/data/jsonbody.h"
#include "platform/data/memtable.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrnsrv {

struct Options;
struct Core;

using Json = nlohmann::ordered_json;
using vrn::OrderedJson;

std::string u8(const QString& s);

// Refusal texts shared by the methods.
extern const QString kNoLogin;
extern const QString kNoAccount;
extern const QString kAdminOnly;

// {"msg": msg}
OrderedJson message(const QString& msg);

// A live login: made by XT_LoginUser, named by the session cookie.
struct Session {
    QByteArray token;
    int accountid = 0;
    int opid = 0;
    QString loginguid;
    QString loginclt;
    QString loginmachine;
};

// Thrown by a write whose operator may no longer make it: his login ended, he was
// deleted or left, or a right the request was let through by was withdrawn before
// the write's turn. The request is answered with message and changes nothing.
struct Refusal {
    QString message;
};

// A change made by a write method, for the write hooks (the operation log).
struct WriteEvent {
    enum class Kind { Insert, Update, Delete, Other };
    enum class Phase { Before, After };  // Before: the rows are still as they were
    Phase phase = Phase::After;
    Kind kind = Kind::Other;
    QString method;     // "AA_Update1", ...
    QString table;      // lower case
    QString condition;  // WHERE of an update or delete, as run (SQLite form); empty for an insert
    // The client's condition as it came (AA_Update1, AA_Delete1), for rules on its form;
    // condition names the keys it was resolved to. Empty when the server made condition.
    QString clientCondition;
    qint64 rowid = 0;   // the inserted row (After)
    int changes = 0;    // rows changed (After)
};

// The SQL functions of the call a worker runs (registerCallFunctions, store.h):
// vrn_opid() the operator the session proved (0 outside a call), vrn_now() the
// server's current time as 'yyyy-mm-dd hh:mm:ss' (getdate() of client SQL),
// vrn_mayconf() 1 when that operator may read confidential records, vrn_maylog(billid,
// logflag) 1 when he may read that log row (Call::mayReadLog), vrn_chars(x) the
// length of a text as nvarchar counts it.
// The server's current time (Options::now when set).
QDateTime serverNow(const Options* options);
// Milliseconds for waits and idle times: Options::now when set, else a clock that
// never goes back.
qint64 serverClockMs(const Options* options);

class Call {
public:
    Call(Core& core, const Json& req, const QString& method);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const Json& req;
    const QString method;
    Core& core;
    const Options& options() const;

    // Set for methods of an account set: the set, this worker's connection to
    // it, the operator the cookie proves (0 for open methods).
    AccountSet* set = nullptr;
    sqlite3* db = nullptr;
    int accountid = 0;
    int opid = 0;
    std::optional<Session> session;
    // The address the request came from (empty for in-process calls).
    QString peer;

    // ---- request values ----
    // Text of a key: a string without its quotes, anything else as JSON text.
    QString str(const char* key) const;
    // Numbers come as JSON numbers or as text.
    qint64 num(const char* key, qint64 fallback = 0) const;
    // An id (0 .. 2^31-1); nullopt when the key is missing, not a whole number or out of range.
    std::optional<int> id(const char* key) const;
    // A client SQL fragment of that key, checked and rewritten; restricted tables
    // it names are read through their views (Catalog::readAs).
    Fragment fragment(const char* key) const;
    Fragment fragmentText(const QString& text) const;

    // ---- rights (of the operator of this call, or of another one) ----
    bool isAdmin() const { return isAdmin(opid); }
    bool isAdmin(int staffid) const;
    bool hasRight(const QString& code) const { return hasRight(opid, code); }
    bool hasRight(int staffid, const QString& code) const;
    // Confidential pictures and documents (bm): the right 0101802 or an administrator.
    // Asked once a call (the SQL function vrn_mayconf() of the views).
    bool mayReadConfidential() const;
    // The log (the SQL function vrn_maylog() of its views): an administrator reads it
    // whole; anybody else only the one record's rows a read rule allowed this call.
    struct LogRecord {
        qint64 billid = 0;
        qint64 logflag = 0;
    };
    std::optional<LogRecord> logRecord;
    bool mayReadLog(qint64 billid, qint64 logflag) const;
    // What the restricted views show this caller, in a few characters: results kept
    // across calls (row counts) are kept per scope.
    QString readScope() const;

    // ---- client SQL ----
    // A guard for this account set's tables and views; writes only to table.
    Guard guard(Guard::Write write = Guard::Write::None, const QString& table = {}) const;
    // Compiles client SQL under the guard with the query time limit; on failure
    // why says it in words for the operator.
    Stmt guarded(Guard& g, const QString& sql, QString* why) const;
    // Steps a guarded select into a table within the row and size caps.
    bool fill(Stmt& st, const QString& tableName, vrn::MemTable& table, QString* why) const;
    // The same rows written straight into the dataset storage JSON (resultset.h writeResult).
    bool writeRows(Stmt& st, const QString& tableName, std::string* payload, QString* why) const;
    // Text for a failed step (time limit, caps, SQLite's message).
    QString stepError(const Stmt& st) const;
    // Columns of a base table (lower case).
    QStringList tableColumns(const QString& table) const;

    // ---- writes ----
    // Runs the write hooks; non-empty: a hook refuses, the caller rolls back.
    QString notifyWrite(const WriteEvent& e);

    // The login that the cookie of this request named, if any (for open methods).
    const QByteArray& cookieToken() const { return cookie_; }
    void setCookieToken(const QByteArray& t) { cookie_ = t; }
    // A login method sets the session cookie of its reply here.
    QByteArray newSession;
    // A method whose reply is mostly one large value may write the reply's
    // element itself, as JSON text in pure ASCII; then the handler's value is not used.
    std::string rawResult;

    // ---- a file's Base64 text, never copied ----
    // A request string the front lifted out before the parse (req holds "" under
    // its key): the raw text between its quotes, escapes unresolved.
    std::string_view lifted(const char* key) const { return liftedKey_ == key ? lifted_ : std::string_view(); }
    void setLifted(std::string key, std::string_view raw)
    {
        liftedKey_ = std::move(key);
        lifted_ = raw;
    }
    // A reply value written from a shared text: the handler puts "" under the
    // key in its result and names the text here; the front escapes it on the
    // way out.
    struct BulkText {
        std::string key;
        std::shared_ptr<const QByteArray> text;
        qsizetype start = 0;
        qsizetype length = 0;
    };
    std::optional<BulkText> bulkReply;

    // Internal: the connection lease of this call.
    void attach(AccountSet* s, Lease lease);

private:
    friend class WriteTx;
    bool readsWholeLog() const;
    // Why the operator may no longer write, read again on the writing connection: his
    // login, his membership and the rights asked for him before the write; empty when he may.
    QString mayStillWrite() const;
    void noteAsked(int staffid, const QString& code, bool held) const;
    // The caller's rights asked before his write: a code ("" the administrator) and the answer.
    mutable std::vector<std::pair<QString, bool>> asked_;
    bool writing_ = false;
    QByteArray cookie_;
    Lease lease_;
    Connection* conn_ = nullptr;  // the connection db belongs to (the lease's, or the writer's in a WriteTx)
    mutable std::optional<bool> mayReadConfidential_;
    mutable std::optional<bool> mayReadWholeLog_;
    std::string liftedKey_;
    std::string_view lifted_;
};

// A write of the account set (store.h WriteQueue): while it lives, c.db is the
// account set's writing connection, inside the transaction that this write
// shares with the writes queued with it, in a savepoint of its own. Take c.db
// after the WriteTx is made, not before. Undone unless committed; commit()
// returns once the write is durable. Readers go on in parallel. Write methods
// report what they change through before() and after(): the write hooks run
// inside the transaction. Once its turn has come the operator's login,
// membership and the rights asked for him so far are read again; when they no
// longer hold the constructor throws Refusal (the turn is given up).
class WriteTx {
public:
    explicit WriteTx(Call& call);
    ~WriteTx();
    WriteTx(const WriteTx&) = delete;
    WriteTx& operator=(const WriteTx&) = delete;
    bool ok() const { return ok_; }
    // Empty, or why a hook refused (the caller returns it and the write is rolled back).
    QString before(WriteEvent e);
    QString after(WriteEvent e);
    bool commit();
    // Why the write could not start or commit.
    const QString& error() const { return error_; }

private:
    bool endTurn(bool keep);
    Call& call_;
    sqlite3* leaseDb_ = nullptr;
    Connection* leaseConn_ = nullptr;
    bool ok_ = false;
    bool done_ = false;
    QString error_;
};

// ---- the method table ----

enum class Access {
    Open,      // no login (handshake, login, the login pick lists)
    Operator,  // the account set in use and the cookie of the operator the body names
    Admin,     // as Operator, and that operator is an administrator
};

using Handler = std::function<OrderedJson(Call&)>;
using WriteHook = std::function<QString(Call&, const WriteEvent&)>;
// A condition on a table's or view's own columns that the paged read adds for
// this caller (empty: every row may be listed).
using RowFilter = std::function<QString(Call&)>;
// Why the caller may not read a table or view through the paged read (empty: he
// may); it may also narrow what the call's restricted views show (Call::logRecord).
using ReadRule = std::function<QString(Call&)>;

struct MethodSpec {
    Handler handler;
    Access access = Access::Operator;
    const char* operatorKey = "opid";   // the key that names the operator
    OrderedJson refusal;                // keys a refusal carries besides "msg" (their empty values)
};

class Methods {
public:
    // One line a method: m.add("AA_Tree1", tree1);
    void add(const QString& name, Handler handler, Access access = Access::Operator, OrderedJson refusal = {},
             const char* operatorKey = "opid");
    // A method whose forms differ by the text of one key (AA_GetFile by "fileflag").
    void addForm(const QString& name, const char* key, const QString& value, Handler handler,
                 Access access = Access::Operator, OrderedJson refusal = {});
    // Runs inside every write transaction of the write methods.
    void addWriteHook(WriteHook hook);
    // Rows of one table or view that AA_GetPackData lists (name in lower case).
    void addRowFilter(const QString& table, RowFilter filter);
    QString rowFilter(const QString& table, Call& c) const;
    void addReadRule(const QString& table, ReadRule rule);
    QString readRefusal(const QString& table, Call& c) const;

    const MethodSpec* find(const QString& name, const Json& req) const;
    const std::vector<WriteHook>& writeHooks() const { return hooks_; }

private:
    struct Form {
        const char* key = nullptr;
        QString value;
        MethodSpec spec;
    };
    std::map<QString, MethodSpec> plain_;
    std::map<QString, std::vector<Form>> forms_;
    std::vector<WriteHook> hooks_;
    std::map<QString, RowFilter> rowFilters_;
    std::map<QString, ReadRule> readRules_;
};

} // namespace vrnsrv
