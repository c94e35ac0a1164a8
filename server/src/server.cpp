#include "vrnsrv.h"

#include "platform/data/base64.h"
#include "platform/data/jsonbody.h"
#include "colcfg.h"
#include "maintenance.h"
#include "password.h"
#include "resultset.h"
#include "sqlfragment.h"
#include "sqlguard.h"
#include "sqlite.h"
#include "store.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace vrnsrv {

namespace {

using Json = nlohmann::ordered_json;
using vrn::OrderedJson;

constexpr int kServerBuild = 2023090101;
constexpr int kDefaultPageSize = 50;

std::string u8(const QString& s) { return s.toStdString(); }

QString str(const Json& req, const char* key)
{
    const auto it = req.find(key);
    if (it == req.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Numbers arrive as JSON numbers or as text, depending on the caller.
qint64 num(const Json& req, const char* key, qint64 fallback = 0)
{
    const auto it = req.find(key);
    if (it == req.end()) return fallback;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number()) return qint64(it->get<double>());
    if (it->is_string()) {
        bool ok = false;
        const qint64 v = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? v : fallback;
    }
    return fallback;
}

OrderedJson message(const QString& msg)
{
    OrderedJson r = OrderedJson::object();
    r["msg"] = u8(msg);
    return r;
}

const QString kNoLogin = QStringLiteral("您还没有登陆或登陆已失效，请重新登陆！");
const QString kNoAccount = QStringLiteral("账套不存在或已停用，请重新选择！");
const QString kAdminOnly = QStringLiteral("操作被阻止！您没有此项权限，需要管理员权限！");

struct Session {
    int accountid = 0;
    int opid = 0;
    QString loginclt;
    QString loginmachine;
    QDateTime since;
};

} // namespace

struct Server::Impl {
    Options opt;
    Store store;
    Catalog sysCatalog;
    bool opened = false;
    std::mutex mu;                   // one request at a time touches the databases and sessions
    QHash<QString, Session> sessions; // by login GUID
    httplib::Server http;
    std::thread thread;
    std::atomic<bool> listenerDone{false};
    int boundPort = 0;

    using Handler = OrderedJson (Impl::*)(const Json&);
    std::unique_lock<std::mutex>* held = nullptr;  // the lock of the running call

    // Password hashing is slow: it runs with the lock released. Nothing of
    // SQLite may be in use across it.
    template <class F>
    auto unlocked(F&& f)
    {
        std::unique_lock<std::mutex>* mine = held;
        mine->unlock();
        struct Relock {
            Impl* self;
            std::unique_lock<std::mutex>* l;
            ~Relock()
            {
                l->lock();
                self->held = l;  // another call may have used the member meanwhile
            }
        } relock{this, mine};
        return f();
    }
    QHash<QString, Handler> methods;

    Impl()
    {
        methods.insert(QStringLiteral("AA_LinkSrv"), &Impl::linkSrv);
        methods.insert(QStringLiteral("XT_LoginUser"), &Impl::loginUser);
        methods.insert(QStringLiteral("XT_LoginPWD"), &Impl::loginPwd);
        methods.insert(QStringLiteral("AA_GetLoginData"), &Impl::getLoginData);
        methods.insert(QStringLiteral("AA_GetPackData"), &Impl::getPackData);
        methods.insert(QStringLiteral("AA_Insert1"), &Impl::insert1);
        methods.insert(QStringLiteral("AA_Update1"), &Impl::update1);
        methods.insert(QStringLiteral("AA_Delete1"), &Impl::delete1);
        methods.insert(QStringLiteral("XT_ColCfg"), &Impl::colCfg);
        methods.insert(QStringLiteral("XT_ColCopy"), &Impl::colCopy);
        methods.insert(QStringLiteral("XT_Refresh"), &Impl::refresh);
        methods.insert(QStringLiteral("XT_BakMyData"), &Impl::bakMyData);
        methods.insert(QStringLiteral("AA_GetFile"), &Impl::getFile);
    }

    QByteArray call(const QString& method, const QByteArray& body)
    {
        OrderedJson result;
        const auto h = methods.constFind(method);
        if (h == methods.constEnd()) {
            result = message(QStringLiteral("服务器不支持此方法：%1").arg(method));
        } else {
            const Json req = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
            if (req.is_discarded() || !req.is_object()) {
                result = message(QStringLiteral("请求格式错误！"));
            } else {
                if (opt.log) logRequest(method, req);
                std::unique_lock<std::mutex> lock(mu);
                held = &lock;
                try {
                    result = (this->**h)(req);
                } catch (const std::exception& e) {
                    result = message(QStringLiteral("服务器处理请求失败：%1").arg(QString::fromUtf8(e.what())));
                }
                held = nullptr;
            }
        }
        OrderedJson envelope = OrderedJson::object();
        envelope["result"] = OrderedJson::array({result});
        return vrn::writeJsonAscii(envelope);
    }

    // ---- helpers -------------------------------------------------------------

    // One line per request on stderr; passwords and the access code are masked.
    static void logRequest(const QString& method, Json req)
    {
        for (const char* k : {"pwd", "oldpwd", "newpwd", "cltpwd"})
            if (req.contains(k)) req[k] = "***";
        const std::string line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")).toStdString()
                               + method.toStdString() + " " + req.dump() + "\n";
        std::fputs(line.c_str(), stderr);
    }

    bool loggedIn(int accountid, int opid) const
    {
        for (const Session& s : sessions)
            if (s.accountid == accountid && s.opid == opid) return true;
        return false;
    }

    static bool isAdmin(AccountSet* set, int opid)
    {
        Stmt st(set->db, QStringLiteral("SELECT gly_flag FROM aa_staff WHERE staffid = ? AND useflag = 0"));
        return st.ok() && st.bind(1, qint64(opid)).step() == SQLITE_ROW && st.integer(0) != 0;
    }

    static bool hasRight(AccountSet* set, int opid, const QString& code)
    {
        if (isAdmin(set, opid)) return true;
        Stmt st(set->db, QStringLiteral("SELECT 1 FROM xt_authoritydetail WHERE staffid = ? AND tablecode = ?"));
        return st.ok() && st.bind(1, qint64(opid)).bind(2, code).step() == SQLITE_ROW;
    }

    static QStringList tableColumns(sqlite3* db, const QString& table)
    {
        QStringList cols;
        Stmt st(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        if (!st.ok()) return cols;
        st.bind(1, table);
        while (st.step() == SQLITE_ROW) cols << st.text(0).toLower();
        return cols;
    }

    static int pageSize(AccountSet* set)
    {
        Stmt st(set->db, QStringLiteral("SELECT cfgvalues FROM xt_accountset WHERE cfgkey = 'pagesize_p' AND typeflag = 0 "
                                        "ORDER BY accountsetid DESC"));
        int size = kDefaultPageSize;
        while (st.ok() && st.step() == SQLITE_ROW) {
            bool ok = false;
            const int v = st.text(0).trimmed().toInt(&ok);
            if (ok && v > 0) size = qMin(v, 10000);
        }
        return size;
    }

    // Compiles a statement built from client fragments under the guard.
    static Stmt guarded(sqlite3* db, Guard& g, const QString& sql, QString* why)
    {
        GuardScope scope(db, g);
        Stmt st(db, sql);
        if (!st.ok()) *why = !g.denied.isEmpty() ? g.denied : QStringLiteral("SQL语句错误：") + st.error();
        return st;
    }

    // Which writes need more than a login: settings need an administrator,
    // rights and the administrator flag need the rights-setting right.
    QString writeRefusal(AccountSet* set, int opid, const QString& table) const
    {
        const QString t = table.toLower();
        if ((t == "xt_accountset" || t == "xt_billconfig") && !isAdmin(set, opid)) return kAdminOnly;
        if (t == "xt_authoritydetail" && !hasRight(set, opid, QStringLiteral("0101903")))
            return QStringLiteral("操作被阻止！您没有权限设置的权限！");
        return {};
    }

    struct Target {
        AccountSet* set = nullptr;
        QString table;
        QString error;
    };

    // The account set, a live login of the operator there, and a writable table.
    Target writeTarget(const Json& req, const char* tableKey)
    {
        Target t;
        const int accountid = int(num(req, "accountid"));
        const int opid = int(num(req, "opid"));
        t.set = store.account(accountid);
        if (!t.set || !t.set->inUse) { t.error = kNoAccount; return t; }
        if (!loggedIn(accountid, opid)) { t.error = kNoLogin; return t; }
        QString alias;
        if (!parseTableName(str(req, tableKey), &t.table, &alias) || !alias.isEmpty() || !t.set->catalog.isTable(t.table)) {
            t.error = QStringLiteral("数据表不存在或不允许修改：%1").arg(str(req, tableKey));
            return t;
        }
        t.error = writeRefusal(t.set, opid, t.table);
        return t;
    }

    // ---- maintenance -------------------------------------------------------------

    // Views, key values and mnemonic codes need no rebuilding in SQLite; the
    // request still needs a live login.
    OrderedJson refresh(const Json& req)
    {
        const int accountid = int(num(req, "accountid"));
        AccountSet* set = store.account(accountid);
        if (!set || !set->inUse) return message(kNoAccount);
        if (!loggedIn(accountid, int(num(req, "opid")))) return message(kNoLogin);
        const int flag = int(num(req, "refreshflag", -1));
        if (flag < 0 || flag > 2) return message(QStringLiteral("不支持的刷新类型！"));
        return message({});
    }

    OrderedJson bakMyData(const Json& req)
    {
        const int accountid = int(num(req, "accountid"));
        const int opid = int(num(req, "opid"));
        AccountSet* set = store.account(accountid);
        OrderedJson r = OrderedJson::object();
        auto refuse = [&](const QString& why) {
            r["msg"] = u8(why);
            r["backfile"] = "";
            return r;
        };
        if (!set || !set->inUse) return refuse(kNoAccount);
        if (!loggedIn(accountid, opid)) return refuse(kNoLogin);
        if (!hasRight(set, opid, QStringLiteral("0101603")))
            return refuse(QStringLiteral("操作被阻止！您没有备份数据的权限！"));
        QString error;
        const QString path = backupAccountSet(set->db, accountid, backupFolder(opt.dataDir), &error);
        if (path.isEmpty()) return refuse(error);
        r["msg"] = "";
        r["backfile"] = u8(path);
        return r;
    }

    // fileflag "0": a backup made by XT_BakMyData, for an administrator of that
    // account set; no other file of the server is ever read.
    OrderedJson getFile(const Json& req)
    {
        const int accountid = int(num(req, "accountid"));
        const int opid = int(num(req, "opid"));
        OrderedJson r = OrderedJson::object();
        auto refuse = [&](const QString& why) {
            r["msg"] = u8(why);
            r["filecontent"] = "";
            return r;
        };
        AccountSet* set = store.account(accountid);
        if (!set || !set->inUse) return refuse(kNoAccount);
        if (!loggedIn(accountid, opid)) return refuse(kNoLogin);
        if (str(req, "fileflag") != QLatin1String("0")) return refuse(QStringLiteral("不支持的文件类型！"));
        if (!isAdmin(set, opid)) return refuse(kAdminOnly);
        QByteArray bytes;
        if (!readBackup(backupFolder(opt.dataDir), accountid, str(req, "fileuid"), &bytes))
            return refuse(QStringLiteral("文件不存在！"));
        r["msg"] = "";
        r["filecontent"] = vrn::base64Encode(bytes).toStdString();
        return r;
    }

    // ---- AA_LinkSrv ------------------------------------------------------------

    OrderedJson linkSrv(const Json& req)
    {
        const QByteArray given = str(req, "cltpwd").toUtf8();
        const QByteArray want = opt.accessCode.toUtf8();
        const bool codeOk = given.size() == want.size()
                         && (want.isEmpty() || sodium_memcmp(given.constData(), want.constData(), size_t(want.size())) == 0);
        OrderedJson r = OrderedJson::object();
        r["linkstatus"] = "ok";
        r["srv_version"] = std::to_string(kServerBuild);
        r["srv_sys_dbver"] = std::to_string(store.systemDbVersion());
        r["srv_act_dbver"] = std::to_string(store.accountDbVersion());
        r["srv_status"] = "1";
        r["srv_pwd"] = codeOk ? "1" : "0";
        r["msg"] = "";
        return r;
    }

    // ---- XT_LoginUser ----------------------------------------------------------

    OrderedJson loginResult(int code, const QString& msg)
    {
        OrderedJson r = OrderedJson::object();
        r["myresult"] = code;
        r["msg"] = u8(msg);
        return r;
    }

    OrderedJson loginUser(const Json& req)
    {
        const int accountid = int(num(req, "accountid"));
        const QString guid = str(req, "loginguid");
        const int status = int(num(req, "loginstatus", 0));
        const int oldopid = int(num(req, "oldopid"));
        const int newopid = int(num(req, "newopid"));

        if (status == -1) {  // logout
            const auto it = sessions.find(guid);
            if (it != sessions.end() && it->accountid == accountid && it->opid == oldopid) sessions.erase(it);
            return loginResult(0, {});
        }
        if (guid.trimmed().isEmpty()) return loginResult(5, QStringLiteral("登陆标识无效，请重新启动客户端！"));
        AccountSet* set = store.account(accountid);
        if (!set || !set->inUse) return loginResult(4, kNoAccount);

        Stmt st(set->db, QStringLiteral(
            "SELECT a.name, a.useflag, a.loginflag_p, a.gly_flag, a.idlemin, a.departmentid, d.name, a.printwayid, w.name, "
            "p.pwdhash FROM aa_staff a LEFT JOIN aa_department d ON d.departmentid = a.departmentid "
            "LEFT JOIN aa_printway w ON w.printwayid = a.printwayid LEFT JOIN srv_staffpwd p ON p.staffid = a.staffid "
            "WHERE a.staffid = ?"));
        if (!st.ok() || st.bind(1, qint64(newopid)).step() != SQLITE_ROW)
            return loginResult(3, QStringLiteral("操作员不存在，请重新选择！"));
        if (st.integer(1) != 0) return loginResult(3, QStringLiteral("该操作员已离职，不能登陆！"));
        if (st.integer(2) == 0) return loginResult(3, QStringLiteral("该操作员没有电脑登陆权限！"));
        const bool admin = st.integer(3) != 0;
        const qint64 idlemin = st.integer(4), departmentid = st.integer(5), printwayid = st.integer(7);
        const QString departmentname = st.text(6), printwayname = st.text(8);
        const bool hasHash = !st.isNull(9);
        const QString hash = st.text(9);
        st = Stmt();
        const QString pwd = str(req, "pwd");
        // A member who never got a password has the empty one.
        const bool pwdOk = hasHash ? unlocked([&] { return verifyPassword(hash, pwd); }) : pwd.isEmpty();
        if (!pwdOk) return loginResult(2, QStringLiteral("密码错误，请重新输入！"));

        // Unlocking the same login keeps the rights the client already holds.
        const auto live = sessions.constFind(guid);
        const bool unlock = status == 3 && live != sessions.constEnd() && live->accountid == accountid && live->opid == newopid;

        Session s;
        s.accountid = accountid;
        s.opid = newopid;
        s.loginclt = str(req, "loginclt");
        s.loginmachine = str(req, "loginmachine");
        s.since = QDateTime::currentDateTime();
        sessions.insert(guid, s);
        if (unlock) return loginResult(1, {});

        QStringList codes;
        Stmt rs(set->db, QStringLiteral("SELECT tablecode FROM xt_authoritydetail WHERE staffid = ? ORDER BY tablecode"));
        if (rs.ok()) {
            rs.bind(1, qint64(newopid));
            while (rs.step() == SQLITE_ROW) codes << rs.text(0);
        }
        OrderedJson r = loginResult(0, {});
        r["rightname"] = u8(admin ? QStringLiteral("系统管理员权限") : QStringLiteral("普通操作员"));
        r["rightdetail"] = u8(codes.join(QLatin1Char(',')));
        r["leavemin"] = idlemin;
        r["departmentid"] = departmentid;
        r["departmentname"] = u8(departmentname);
        r["printwayid"] = printwayid;
        r["printwayname"] = u8(printwayname);
        return r;
    }

    // ---- XT_LoginPWD -----------------------------------------------------------

    OrderedJson loginPwd(const Json& req)
    {
        const int accountid = int(num(req, "accountid"));
        const int editflag = int(num(req, "editflag", -1));
        const int oldopid = int(num(req, "oldopid"));
        const int newopid = int(num(req, "newopid"));
        const QString oldpwd = str(req, "oldpwd");
        const QString newpwd = str(req, "newpwd");
        AccountSet* set = store.account(accountid);
        if (!set || !set->inUse) return message(kNoAccount);
        if (!loggedIn(accountid, oldopid)) return message(kNoLogin);

        Stmt who(set->db, QStringLiteral("SELECT p.pwdhash FROM aa_staff a LEFT JOIN srv_staffpwd p ON p.staffid = a.staffid "
                                         "WHERE a.staffid = ?"));
        if (!who.ok() || who.bind(1, qint64(newopid)).step() != SQLITE_ROW)
            return message(QStringLiteral("操作员不存在！"));
        const bool hasHash = !who.isNull(0);
        const QString hash = who.text(0);
        who = Stmt();

        QString next;
        if (editflag == 2 || (editflag == 0 && newopid == oldopid)) {
            // The operator's own password: the old one must be given.
            if (newopid != oldopid) return message(QStringLiteral("只能修改自己的登陆密码！"));
            const bool oldOk = hasHash ? unlocked([&] { return verifyPassword(hash, oldpwd); }) : oldpwd.isEmpty();
            if (!oldOk) return message(QStringLiteral("旧密码不正确，请重新输入！"));
            if (editflag == 2) {
                if (newpwd.size() > 50) return message(QStringLiteral("新密码内容太长，请重新输入！"));
                next = newpwd;
            }
        } else if (editflag == 0 || editflag == 1) {
            // Resetting another operator's password is the administrator's.
            if (!isAdmin(set, oldopid)) return message(kAdminOnly);
        } else {
            return message(QStringLiteral("不支持的密码操作！"));
        }
        const QString h = unlocked([&] { return hashPassword(next, opt.fastHash); });
        if (h.isEmpty()) return message(QStringLiteral("修改密码失败！"));
        Stmt up(set->db, QStringLiteral("INSERT OR REPLACE INTO srv_staffpwd (staffid, pwdhash) VALUES (?, ?)"));
        if (!up.ok() || up.bind(1, qint64(newopid)).bind(2, h).step() != SQLITE_DONE)
            return message(QStringLiteral("修改密码失败！"));
        return message({});
    }

    // ---- AA_GetLoginData -------------------------------------------------------

    OrderedJson getLoginData(const Json& req)
    {
        const int loadflag = int(num(req, "loadflag"));
        const Fragment cond = prepareFragment(str(req, "condition"));
        sqlite3* db = nullptr;
        const Catalog* cat = nullptr;
        QString sql;
        QString tableName;
        if (loadflag == 0) {
            db = store.systemDb();
            cat = &sysCatalog;
            tableName = QStringLiteral("xt_sysinfo");
            sql = QStringLiteral("SELECT a.accountname, a.sysinfoid FROM xt_sysinfo a WHERE (%1) ORDER BY a.sysinfoid");
        } else {
            AccountSet* set = store.account(int(num(req, "accountid")));
            if (!set || !set->inUse) return message(kNoAccount);
            db = set->db;
            cat = &set->catalog;
            tableName = QStringLiteral("aa_staff");
            sql = QStringLiteral("SELECT a.tablecode, a.name, a.namecode, b.name AS by_department, a.gly_flag, a.staffid "
                                 "FROM aa_staff a LEFT JOIN aa_department b ON b.departmentid = a.departmentid "
                                 "WHERE a.useflag = 0 AND (%1) ORDER BY a.tablecode");
        }
        QString msg = QStringLiteral("ok");
        QString where = cond.sql.isEmpty() ? QStringLiteral("1") : cond.sql;
        if (!cond.ok) { msg = cond.error; where = QStringLiteral("0"); }
        Guard g;
        g.catalog = cat;
        QString why;
        Stmt st = guarded(db, g, sql.arg(where), &why);
        if (!st.ok()) {
            // The list still opens with its columns, and the reason is shown.
            msg = why;
            Guard g2;
            g2.catalog = cat;
            st = guarded(db, g2, sql.arg(QStringLiteral("0")), &why);
        }
        OrderedJson r = OrderedJson::object();
        vrn::MemTable table;
        QString err;
        if (st.ok() && fillTable(st.get(), tableName, table, &err)) {
            r["msg"] = u8(msg);
            r["datacontent"] = dataContent(table).toStdString();
        } else {
            r["msg"] = u8(err.isEmpty() ? msg : err);
            r["datacontent"] = "";
        }
        return r;
    }

    // ---- AA_GetPackData --------------------------------------------------------

    OrderedJson packReply(const QString& msg, const QByteArray& content, int pages, int rows)
    {
        OrderedJson r = OrderedJson::object();
        r["msg"] = u8(msg);
        r["datacontent"] = content.toStdString();
        r["datapage"] = pages;
        r["datacount"] = rows;
        return r;
    }

    OrderedJson getPackData(const Json& req)
    {
        AccountSet* set = store.account(int(num(req, "accountid")));
        if (!set || !set->inUse) return packReply(kNoAccount, {}, 0, 0);
        QString table, alias;
        if (!parseTableName(str(req, "tablename"), &table, &alias) || !set->catalog.knows(table))
            return packReply(QStringLiteral("数据表不存在：%1").arg(str(req, "tablename")), {}, 0, 0);
        const SelectList sl = splitTop(str(req, "fldname"));
        const Fragment cols = prepareFragment(sl.columns);
        const Fragment cond = prepareFragment(str(req, "condition"));
        const Fragment sort = prepareFragment(str(req, "sort"));
        for (const Fragment* f : {&cols, &cond, &sort})
            if (!f->ok) return packReply(f->error, {}, 0, 0);

        QString inner = QStringLiteral("SELECT %1 FROM %2").arg(cols.sql.isEmpty() ? QStringLiteral("*") : cols.sql, table);
        if (!alias.isEmpty()) inner += QLatin1Char(' ') + alias;
        if (!cond.sql.isEmpty()) inner += QStringLiteral(" WHERE (%1)").arg(cond.sql);
        if (!sort.sql.isEmpty()) inner += QStringLiteral(" ORDER BY ") + sort.sql;
        if (sl.top >= 0) inner += QStringLiteral(" LIMIT %1").arg(sl.top);

        Guard g;
        g.catalog = &set->catalog;
        QString why;
        Stmt count = guarded(set->db, g, QStringLiteral("SELECT count(*) FROM (%1)").arg(inner), &why);
        if (!count.ok()) return packReply(QStringLiteral("查询失败：") + why, {}, 0, 0);
        if (count.step() != SQLITE_ROW) return packReply(QStringLiteral("查询失败：") + count.error(), {}, 0, 0);
        const int rows = int(count.integer(0));

        QString sql = inner;
        int pages = rows > 0 ? 1 : 0;
        if (num(req, "flag") == 1) {
            const int size = pageSize(set);
            pages = (rows + size - 1) / size;
            const int page = int(std::clamp<qint64>(num(req, "curpage", 1), 1, qMax(1, pages)));
            sql = sl.top >= 0 ? QStringLiteral("SELECT * FROM (%1)").arg(inner) : inner;
            sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(size).arg(qint64(page - 1) * size);
        }
        Guard g2;
        g2.catalog = &set->catalog;
        Stmt st = guarded(set->db, g2, sql, &why);
        if (!st.ok()) return packReply(QStringLiteral("查询失败：") + why, {}, 0, 0);
        vrn::MemTable t;
        QString err;
        if (!fillTable(st.get(), table, t, &err)) return packReply(QStringLiteral("查询失败：") + err, {}, 0, 0);
        return packReply({}, dataContent(t), pages, rows);
    }

    // ---- AA_Insert1 ------------------------------------------------------------

    // The next code of a numbering kind: prefix from xt_billconfig, then the
    // serial one above the highest code already stored with that prefix.
    static QString nextCode(AccountSet* set, const QString& table, int billid)
    {
        QString mark, sep, codetype, startno = QStringLiteral("0001");
        bool dateSep = false;
        Stmt cfg(set->db, QStringLiteral("SELECT billmark, separator, codetype, startno, dateseparator FROM xt_billconfig "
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
        Stmt st(set->db, QStringLiteral("SELECT tablecode FROM %1 WHERE substr(tablecode, 1, ?) = ?").arg(table));
        if (st.ok()) {
            st.bind(1, qint64(prefix.size())).bind(2, prefix);
            while (st.step() == SQLITE_ROW) {
                const qint64 n = st.text(0).mid(prefix.size()).toLongLong(&ok);
                if (ok && n >= next) next = n + 1;
            }
        }
        return prefix + QString::number(next).rightJustified(startno.size(), QLatin1Char('0'));
    }

    OrderedJson insertReply(const QString& msg, qint64 id)
    {
        OrderedJson r = message(msg);
        r["mytbid"] = id;
        return r;
    }

    OrderedJson insert1(const Json& req)
    {
        Target t = writeTarget(req, "tbname");
        if (!t.error.isEmpty()) return insertReply(t.error, 0);
        const int opid = int(num(req, "opid"));
        const QStringList known = tableColumns(t.set->db, t.table);
        QStringList cols;
        for (const QString& c : str(req, "fldname").split(QLatin1Char(','))) {
            const QString name = c.trimmed();
            if (!isIdentifier(name) || !known.contains(name.toLower()))
                return insertReply(QStringLiteral("字段不存在：%1").arg(name), 0);
            cols << name;
        }
        const Fragment content = prepareFragment(str(req, "fldcontent"));
        if (!content.ok) return insertReply(content.error, 0);
        QStringList values = content.sql.isEmpty() ? QStringList() : splitTopLevel(content.sql);

        Fragment cond = prepareFragment(str(req, "condition"));
        if (!cond.ok) return insertReply(cond.error, 0);
        QString generated;
        if (num(req, "billflag") == 1 && cols.size() == values.size() + 1
            && cols.last().compare(QLatin1String("tablecode"), Qt::CaseInsensitive) == 0) {
            // The code column was named without a value: number it, and test the new code.
            generated = nextCode(t.set, t.table, int(num(req, "billid")));
            values << sqlLiteral(generated);
            cond.sql = QStringLiteral("tablecode = ") + sqlLiteral(generated);
        }
        if (cols.size() != values.size()) return insertReply(QStringLiteral("字段与值的数量不一致！"), 0);

        // The administrator flag of a new member is the rights holder's to give.
        if (t.table.compare(QLatin1String("aa_staff"), Qt::CaseInsensitive) == 0) {
            const int i = cols.indexOf(QRegularExpression(QStringLiteral("^gly_flag$"), QRegularExpression::CaseInsensitiveOption));
            if (i >= 0 && values[i].trimmed() != QLatin1String("0") && !hasRight(t.set, opid, QStringLiteral("0101903")))
                return insertReply(QStringLiteral("您没有权限修改字段：gly_flag"), 0);
        }

        Transaction tx(t.set->db);
        if (!tx.ok()) return insertReply(QStringLiteral("保存失败：数据库忙，请稍后再试！"), 0);
        QString why;
        if (!cond.sql.isEmpty()) {
            Guard g;
            g.catalog = &t.set->catalog;
            Stmt dup = guarded(t.set->db, g, QStringLiteral("SELECT 1 FROM %1 WHERE (%2) LIMIT 1").arg(t.table, cond.sql), &why);
            if (!dup.ok()) return insertReply(QStringLiteral("保存失败：") + why, 0);
            const int rc = dup.step();
            if (rc == SQLITE_ROW) {
                const QString repeat = str(req, "repeat");
                return insertReply(repeat.isEmpty() ? QStringLiteral("记录重复，不能保存！")
                                                    : QStringLiteral("%1重复，请重新输入！").arg(repeat), 0);
            }
            if (rc != SQLITE_DONE) return insertReply(QStringLiteral("保存失败：") + dup.error(), 0);
        }
        Guard g;
        g.catalog = &t.set->catalog;
        g.write = Guard::Write::Insert;
        g.writeTable = t.table.toLower();
        Stmt ins = guarded(t.set->db, g, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t.table, cols.join(','), values.join(',')), &why);
        if (!ins.ok()) return insertReply(QStringLiteral("保存失败：") + why, 0);
        if (ins.step() != SQLITE_DONE) return insertReply(QStringLiteral("保存失败：") + ins.error(), 0);
        const qint64 rowid = sqlite3_last_insert_rowid(t.set->db);
        qint64 id = rowid;
        const QString key = str(req, "tbid").trimmed();
        if (isIdentifier(key) && known.contains(key.toLower())) {
            Stmt k(t.set->db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(key, t.table));
            if (k.ok() && k.bind(1, rowid).step() == SQLITE_ROW) id = k.integer(0);
        }
        if (!tx.commit()) return insertReply(QStringLiteral("保存失败：") + lastError(t.set->db), 0);
        return insertReply({}, id);
    }

    // ---- AA_Update1 ------------------------------------------------------------

    static QString duplicateText(const QString& checkfld)
    {
        const QString col = checkfld.section(QLatin1Char('='), 0, 0).trimmed().section(QLatin1Char('.'), -1).toLower();
        if (col == QLatin1String("tablecode")) return QStringLiteral("编号重复，请重新输入！");
        if (col == QLatin1String("name")) return QStringLiteral("名称重复，请重新输入！");
        return QStringLiteral("记录重复，不能保存！");
    }

    OrderedJson update1(const Json& req)
    {
        Target t = writeTarget(req, "tbname");
        if (!t.error.isEmpty()) return message(t.error);
        const int opid = int(num(req, "opid"));
        const Fragment set = prepareFragment(str(req, "fldcontent"));
        const Fragment checkid = prepareFragment(str(req, "checkid"));
        const Fragment checkfld = prepareFragment(str(req, "checkfld"));
        const Fragment cond = prepareFragment(str(req, "condition"));
        for (const Fragment* f : {&set, &checkid, &checkfld, &cond})
            if (!f->ok) return message(f->error);
        if (set.sql.isEmpty()) return message(QStringLiteral("没有要保存的内容！"));
        // A write without a condition would change every row.
        if (cond.sql.isEmpty()) return message(QStringLiteral("修改条件不能为空！"));

        Transaction tx(t.set->db);
        if (!tx.ok()) return message(QStringLiteral("保存失败：数据库忙，请稍后再试！"));
        QString why;
        if (!checkfld.sql.isEmpty()) {
            const QString self = checkid.sql.isEmpty() ? cond.sql : checkid.sql;
            Guard g;
            g.catalog = &t.set->catalog;
            Stmt dup = guarded(t.set->db, g, QStringLiteral("SELECT 1 FROM %1 WHERE (%2) AND NOT (%3) LIMIT 1")
                                                 .arg(t.table, checkfld.sql, self), &why);
            if (!dup.ok()) return message(QStringLiteral("保存失败：") + why);
            const int rc = dup.step();
            if (rc == SQLITE_ROW) return message(duplicateText(str(req, "checkfld")));
            if (rc != SQLITE_DONE) return message(QStringLiteral("保存失败：") + dup.error());
        }
        Guard g;
        g.catalog = &t.set->catalog;
        g.write = Guard::Write::Update;
        g.writeTable = t.table.toLower();
        if (g.writeTable == QLatin1String("aa_staff") && !hasRight(t.set, opid, QStringLiteral("0101903")))
            g.lockedColumns.insert(QStringLiteral("gly_flag"));
        Stmt up = guarded(t.set->db, g, QStringLiteral("UPDATE %1 SET %2 WHERE (%3)").arg(t.table, set.sql, cond.sql), &why);
        if (!up.ok()) return message(QStringLiteral("保存失败：") + why);
        if (up.step() != SQLITE_DONE) return message(QStringLiteral("保存失败：") + up.error());
        if (sqlite3_changes(t.set->db) == 0) return message(QStringLiteral("要修改的记录不存在或已被删除！"));
        if (!tx.commit()) return message(QStringLiteral("保存失败：") + lastError(t.set->db));
        return message({});
    }

    // ---- XT_ColCfg, XT_ColCopy (colcfg.cpp) ---------------------------------------

    OrderedJson colCfg(const Json& req)
    {
        Json r = req;
        r["tbname"] = "aa_stafflvcfg";
        const Target t = writeTarget(r, "tbname");
        if (!t.error.isEmpty()) return message(t.error);
        return message(saveColCfg(t.set->db, int(num(req, "opid")), req));
    }

    // Copying replaces other operators' configurations: the grid-configuration right.
    OrderedJson colCopy(const Json& req)
    {
        Json r = req;
        r["tbname"] = "aa_stafflvcfg";
        const Target t = writeTarget(r, "tbname");
        if (!t.error.isEmpty()) return message(t.error);
        if (!hasRight(t.set, int(num(req, "opid")), QStringLiteral("0101703")))
            return message(QStringLiteral("操作被阻止！您没有表格列配置的权限！"));
        return message(copyColCfg(t.set->db, req));
    }

    // ---- AA_Delete1 ------------------------------------------------------------

    OrderedJson delete1(const Json& req)
    {
        Target t = writeTarget(req, "tbname");
        if (!t.error.isEmpty()) return message(t.error);
        const Fragment cond = prepareFragment(str(req, "condition"));
        if (!cond.ok) return message(cond.error);
        if (cond.sql.isEmpty()) return message(QStringLiteral("删除条件不能为空！"));
        Transaction tx(t.set->db);
        if (!tx.ok()) return message(QStringLiteral("删除失败：数据库忙，请稍后再试！"));
        Guard g;
        g.catalog = &t.set->catalog;
        g.write = Guard::Write::Delete;
        g.writeTable = t.table.toLower();
        QString why;
        Stmt del = guarded(t.set->db, g, QStringLiteral("DELETE FROM %1 WHERE (%2)").arg(t.table, cond.sql), &why);
        if (!del.ok()) return message(QStringLiteral("删除失败：") + why);
        if (del.step() != SQLITE_DONE) return message(QStringLiteral("删除失败：") + del.error());
        if (!tx.commit()) return message(QStringLiteral("删除失败：") + lastError(t.set->db));
        return message({});
    }

    // ---- the product web site (--site) -------------------------------------------

    void addSiteRoutes()
    {
        auto ip = [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ip:127.0.0.1", "text/plain");
        };
        http.Get("/api/getmywanip.php", ip);
        http.Get("/api/getwanip.php", ip);
        http.Get("/testip.html", ip);
        http.Get(R"(/down/upload/soft/x86/10\.2/c/clt\.ini)", [](const httplib::Request&, httplib::Response& res) {
            // Update number 18 is the client's own: no update is offered.
            res.set_content(R"({"version":"18","title":"","content":""})", "application/json");
        });
    }
};

Server::Server(Options options) : d(std::make_unique<Impl>())
{
    d->opt = std::move(options);
}

Server::~Server()
{
    stop();
}

bool Server::openData(QString* error)
{
    if (d->opened) return true;
    DemoSetup demo{d->opt.adminPassword, d->opt.operatorPassword, d->opt.fastHash};
    if (!d->store.open(d->opt.dataDir, demo, error)) return false;
    d->sysCatalog = Catalog::load(d->store.systemDb());
    d->opened = true;
    return true;
}

bool Server::start(QString* error)
{
    if (!openData(error)) return false;
    d->http.set_payload_max_length(size_t(256) * 1024 * 1024);
    // Small replies go out at once instead of waiting for the client's delayed ACK.
    d->http.set_socket_options([](socket_t sock) {
        httplib::default_socket_options(sock);
        int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    d->http.Post(R"(/VRNSrv/10\.2/TServerMethods1/([A-Za-z0-9_]+)/?)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     const QByteArray body = d->call(QString::fromStdString(req.matches[1].str()),
                                                     QByteArray::fromStdString(req.body));
                     res.set_content(body.toStdString(), "application/json");
                 });
    if (d->opt.site) d->addSiteRoutes();
    const std::string host = d->opt.host.toStdString();
    if (d->opt.port == 0) {
        d->boundPort = d->http.bind_to_any_port(host);
        if (d->boundPort <= 0) {
            if (error) *error = QStringLiteral("cannot bind %1").arg(d->opt.host);
            return false;
        }
    } else {
        if (!d->http.bind_to_port(host, d->opt.port)) {
            if (error) *error = QStringLiteral("cannot bind %1:%2").arg(d->opt.host).arg(d->opt.port);
            return false;
        }
        d->boundPort = d->opt.port;
    }
    d->listenerDone = false;
    d->thread = std::thread([this] {
        d->http.listen_after_bind();
        d->listenerDone = true;
    });
    return true;
}

void Server::stop()
{
    if (d->thread.joinable()) {
        // A stop before the listener runs would be lost and the join would never end.
        while (!d->http.is_running() && !d->listenerDone) std::this_thread::yield();
        d->http.stop();
        d->thread.join();
    }
}

int Server::port() const { return d->boundPort; }

QByteArray Server::call(const QString& method, const QByteArray& body)
{
    return d->call(method, body);
}

} // namespace vrnsrv
