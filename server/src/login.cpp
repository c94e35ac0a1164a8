// Handshake, login and logout, password changes and the login pick lists.
#include "password.h"
#include "resultset.h"
#include "servercore.h"

#include <sodium.h>

#include <chrono>
#include <optional>

namespace vrnsrv {

namespace {

constexpr int kServerBuild = 2023090101;

// ---- AA_LinkSrv ------------------------------------------------------------------

OrderedJson linkSrv(Call& c)
{
    const QByteArray given = c.str("cltpwd").toUtf8();
    const QByteArray want = c.options().accessCode.toUtf8();
    const bool codeOk = given.size() == want.size()
                     && (want.isEmpty() || sodium_memcmp(given.constData(), want.constData(), size_t(want.size())) == 0);
    OrderedJson r = OrderedJson::object();
    r["linkstatus"] = "ok";
    r["srv_version"] = std::to_string(kServerBuild);
    r["srv_sys_dbver"] = std::to_string(c.core.store.systemDbVersion());
    r["srv_act_dbver"] = std::to_string(c.core.store.accountDbVersion());
    r["srv_status"] = "1";
    r["srv_pwd"] = codeOk ? "1" : "0";
    r["msg"] = "";
    return r;
}

// ---- XT_LoginUser ----------------------------------------------------------------

// A check of operator opid's password within the wrong-password limits
// (PasswordThrottle): nullopt when its source must wait first (why says how long).
std::optional<bool> checkPassword(Call& c, int accountid, int opid, const QString& hash, const QString& pwd,
                                  const QString& loginguid, QString* why)
{
    const qint64 now = serverClockMs(&c.options());
    const QString op = QStringLiteral("%1/%2").arg(accountid).arg(opid);
    const QString source = PasswordThrottle::source(c.peer, loginguid);
    if (const int wait = c.core.passwords.begin(op, source, now); wait > 0) {
        *why = QStringLiteral("密码错误次数过多，请%1秒后再试！").arg(wait);
        return std::nullopt;
    }
    const bool right = c.core.hashing([&] { return verifyPassword(hash, pwd); });
    c.core.passwords.done(op, source, right, now);
    return right;
}

OrderedJson loginResult(int code, const QString& msg)
{
    OrderedJson r = OrderedJson::object();
    r["myresult"] = code;
    r["msg"] = u8(msg);
    return r;
}

OrderedJson loginUser(Call& c)
{
    const QString guid = c.str("loginguid");
    const int status = int(c.num("loginstatus", 0));
    const std::optional<int> accountid = c.id("accountid");
    const std::optional<int> oldopid = c.id("oldopid");
    const std::optional<int> newopid = c.id("newopid");

    if (status == -1) {  // logout: only the login's own cookie ends it
        const std::optional<Session> s = c.core.sessions.find(c.cookieToken());
        if (s && accountid && oldopid && s->accountid == *accountid && s->opid == *oldopid && s->loginguid == guid)
            c.core.sessions.end(s->token);
        return loginResult(0, {});
    }
    if (guid.trimmed().isEmpty()) return loginResult(5, QStringLiteral("登陆标识无效，请重新启动客户端！"));
    AccountSet* set = accountid ? c.core.store.account(*accountid) : nullptr;
    if (!set || !set->inUse) return loginResult(4, kNoAccount);
    if (!newopid) return loginResult(3, QStringLiteral("操作员不存在，请重新选择！"));
    Lease lease = set->lease();
    if (!lease) return loginResult(4, kNoAccount);
    c.attach(set, std::move(lease));

    Stmt st(c.db, QStringLiteral(
        "SELECT a.name, a.useflag, a.loginflag_p, a.gly_flag, a.idlemin, a.departmentid, d.name, a.printwayid, w.name, "
        "p.pwdhash FROM aa_staff a LEFT JOIN aa_department d ON d.departmentid = a.departmentid "
        "LEFT JOIN aa_printway w ON w.printwayid = a.printwayid LEFT JOIN srv_staffpwd p ON p.staffid = a.staffid "
        "WHERE a.staffid = ?"));
    if (!st.ok() || st.bind(1, qint64(*newopid)).step() != SQLITE_ROW)
        return loginResult(3, QStringLiteral("操作员不存在，请重新选择！"));
    if (st.integer(1) != 0) return loginResult(3, QStringLiteral("该操作员已离职，不能登陆！"));
    if (st.integer(2) == 0) return loginResult(3, QStringLiteral("该操作员没有电脑登陆权限！"));
    const bool admin = st.integer(3) != 0;
    const qint64 idlemin = st.integer(4), departmentid = st.integer(5), printwayid = st.integer(7);
    const QString departmentname = st.text(6), printwayname = st.text(8);
    const bool hasHash = !st.isNull(9);
    const QString hash = st.text(9);
    st = Stmt();
    const QString pwd = c.str("pwd");
    // A member who never got a password cannot log in until the administrator sets one.
    if (!hasHash) return loginResult(2, QStringLiteral("尚未设置登陆密码，请联系管理员重置密码！"));
    QString wait;
    const std::optional<bool> pwdOk = checkPassword(c, *accountid, *newopid, hash, pwd, guid, &wait);
    if (!pwdOk) return loginResult(2, wait);
    if (!*pwdOk) return loginResult(2, QStringLiteral("密码错误，请重新输入！"));

    // Unlocking the same login keeps the rights the client already holds.
    const std::optional<Session> live = c.core.sessions.find(c.cookieToken());
    const bool unlock = status == 3 && live && live->loginguid == guid && live->accountid == *accountid
                     && live->opid == *newopid;

    Session s;
    s.accountid = *accountid;
    s.opid = *newopid;
    s.loginguid = guid;
    s.loginclt = c.str("loginclt");
    s.loginmachine = c.str("loginmachine");
    // The client's own earlier login of this GUID (the cookie it sends) ends with this one.
    c.newSession = c.core.sessions.open(s, serverClockMs(&c.options()), c.cookieToken());
    if (c.newSession.isEmpty())
        return loginResult(3, QStringLiteral("该操作员已有%1个登陆，不能再登陆，请先退出其他登陆！").arg(Sessions::kMaxPerOperator));
    if (unlock) return loginResult(1, {});

    QStringList codes;
    Stmt rs(c.db, QStringLiteral("SELECT tablecode FROM xt_authoritydetail WHERE staffid = ? ORDER BY tablecode"));
    if (rs.ok()) {
        rs.bind(1, qint64(*newopid));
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

// ---- XT_LoginPWD -----------------------------------------------------------------

OrderedJson loginPwd(Call& c)
{
    const int editflag = int(c.num("editflag", -1));
    const int oldopid = c.opid;
    const std::optional<int> target = c.id("newopid");
    const QString oldpwd = c.str("oldpwd");
    const QString newpwd = c.str("newpwd");
    if (!target) return message(QStringLiteral("操作员不存在！"));
    const int newopid = *target;

    Stmt who(c.db, QStringLiteral("SELECT p.pwdhash FROM aa_staff a LEFT JOIN srv_staffpwd p ON p.staffid = a.staffid "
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
        QString wait;
        const std::optional<bool> oldOk = hasHash ? checkPassword(c, c.accountid, oldopid, hash, oldpwd, c.session->loginguid, &wait)
                                                  : std::optional<bool>(oldpwd.isEmpty());
        if (!oldOk) return message(wait);
        if (!*oldOk) return message(QStringLiteral("旧密码不正确，请重新输入！"));
        if (editflag == 2) {
            if (newpwd.size() > 50) return message(QStringLiteral("新密码内容太长，请重新输入！"));
            next = newpwd;
        }
    } else if (editflag == 0 || editflag == 1) {
        // Resetting another operator's password is the administrator's, and it is never left empty.
        if (!c.isAdmin()) return message(kAdminOnly);
        if (newpwd.isEmpty()) return message(QStringLiteral("新密码不能为空！"));
        if (newpwd.size() > 50) return message(QStringLiteral("新密码内容太长，请重新输入！"));
        next = newpwd;
    } else {
        return message(QStringLiteral("不支持的密码操作！"));
    }
    const QString h = c.core.hashing([&] { return hashPassword(next, c.options().fastHash); });
    if (h.isEmpty()) return message(QStringLiteral("修改密码失败！"));
    WriteTx tx(c);
    if (!tx.ok()) return message(QStringLiteral("修改密码失败：数据库忙，请稍后再试！"));
    // A member deleted meanwhile gets no hash back.
    Stmt still(c.db, QStringLiteral("SELECT 1 FROM aa_staff WHERE staffid = ?"));
    if (!still.ok() || still.bind(1, qint64(newopid)).step() != SQLITE_ROW) return message(QStringLiteral("操作员不存在！"));
    still = Stmt();
    Stmt up(c.db, QStringLiteral("INSERT OR REPLACE INTO srv_staffpwd (staffid, pwdhash) VALUES (?, ?)"));
    if (!up.ok() || up.bind(1, qint64(newopid)).bind(2, h).step() != SQLITE_DONE)
        return message(QStringLiteral("修改密码失败！"));
    WriteEvent e;
    e.kind = WriteEvent::Kind::Update;
    e.table = QStringLiteral("srv_staffpwd");
    e.condition = QStringLiteral("staffid = %1").arg(newopid);
    e.changes = 1;
    if (const QString why = tx.after(e); !why.isEmpty()) return message(why);
    if (!tx.commit()) return message(QStringLiteral("修改密码失败！"));
    return message({});
}

// ---- AA_GetLoginData -------------------------------------------------------------

OrderedJson getLoginData(Call& c)
{
    // Before a login only what the pick lists show can be read, also by a condition.
    const auto only = [](QSet<QString> names) {
        Catalog c;
        c.objects = std::move(names);
        return c;
    };
    static const Catalog sysTables = only({QStringLiteral("xt_sysinfo")});
    static const Catalog staffTables = only({QStringLiteral("aa_staff"), QStringLiteral("aa_department")});
    static const QHash<QString, QSet<QString>> sysColumns{
        {QStringLiteral("xt_sysinfo"), {QStringLiteral("accountname"), QStringLiteral("sysinfoid"), QStringLiteral("useflag")}}};
    static const QHash<QString, QSet<QString>> staffColumns{
        {QStringLiteral("aa_staff"),
         {QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("namecode"), QStringLiteral("departmentid"),
          QStringLiteral("gly_flag"), QStringLiteral("staffid"), QStringLiteral("useflag"), QStringLiteral("loginflag_p"),
          QStringLiteral("loginflag_m")}},
        {QStringLiteral("aa_department"), {QStringLiteral("departmentid"), QStringLiteral("name")}}};

    const int loadflag = int(c.num("loadflag"));
    const Fragment cond = c.fragment("condition");
    Lease lease;
    const Catalog* cat = nullptr;
    const QHash<QString, QSet<QString>>* columns = nullptr;
    QString sql;
    QString tableName;
    if (loadflag == 0) {
        lease = c.core.store.system().lease();
        cat = &sysTables;
        columns = &sysColumns;
        tableName = QStringLiteral("xt_sysinfo");
        sql = QStringLiteral("SELECT a.accountname, a.sysinfoid FROM xt_sysinfo a WHERE (%1) ORDER BY a.sysinfoid");
    } else {
        const std::optional<int> accountid = c.id("accountid");
        AccountSet* set = accountid ? c.core.store.account(*accountid) : nullptr;
        if (!set || !set->inUse) return message(kNoAccount);
        lease = set->lease();
        cat = &staffTables;
        columns = &staffColumns;
        tableName = QStringLiteral("aa_staff");
        sql = QStringLiteral("SELECT a.tablecode, a.name, a.namecode, b.name AS by_department, a.gly_flag, a.staffid "
                             "FROM aa_staff a LEFT JOIN aa_department b ON b.departmentid = a.departmentid "
                             "WHERE a.useflag = 0 AND (%1) ORDER BY a.tablecode");
    }
    if (!lease) return message(kNoAccount);
    c.attach(nullptr, std::move(lease));
    QString msg = QStringLiteral("ok");
    QString where = cond.sql.isEmpty() ? QStringLiteral("1") : cond.sql;
    if (!cond.ok) { msg = cond.error; where = QStringLiteral("0"); }
    auto pickGuard = [&] {
        Guard g;
        g.catalog = cat;
        g.readableColumns = columns;
        return g;
    };
    Guard g = pickGuard();
    QString why;
    Stmt st = c.guarded(g, sql.arg(where), &why);
    if (!st.ok()) {
        // The list still opens with its columns, and the reason is shown.
        msg = why;
        Guard g2 = pickGuard();
        st = c.guarded(g2, sql.arg(QStringLiteral("0")), &why);
    }
    OrderedJson r = OrderedJson::object();
    vrn::MemTable table;
    QString err;
    if (st.ok() && c.fill(st, tableName, table, &err)) {
        r["msg"] = u8(msg);
        r["datacontent"] = dataContent(table).toStdString();
    } else {
        r["msg"] = u8(err.isEmpty() ? msg : err);
        r["datacontent"] = "";
    }
    return r;
}

} // namespace

void registerLoginMethods(Methods& m)
{
    m.add(QStringLiteral("AA_LinkSrv"), linkSrv, Access::Open);
    m.add(QStringLiteral("XT_LoginUser"), loginUser, Access::Open);
    m.add(QStringLiteral("XT_LoginPWD"), loginPwd, Access::Operator, {}, "oldopid");
    m.add(QStringLiteral("AA_GetLoginData"), getLoginData, Access::Open, {{"datacontent", ""}});
}

} // namespace vrnsrv
