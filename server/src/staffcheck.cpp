/*
 * Compares the flags of staff rows before and after a change and refuses what the caller may not
 * do. The constructor reads the selected rows through the guard; after the change, verify() reads
 * the same ids again and returns the first refusal it meets. It also fills after_, which
 * endLogins() relies on: without that call every selected row would count as gone.
 */
#include "staffcheck.h"

#include "servercore.h"

namespace vrnsrv {

namespace {

const QString kOthersLogin = QStringLiteral("操作被阻止！修改其他操作员的登陆权限或离职状态需要管理员权限！");
const QString kNewLogin = QStringLiteral("操作被阻止！设置新员工的登陆权限需要管理员权限！");
const QString kAdminRow = QStringLiteral("操作被阻止！修改管理员的资料需要管理员权限！");
const QString kAdminFlag = QStringLiteral("您没有权限修改字段：gly_flag");
const QString kOwnFlag = QStringLiteral("操作被阻止！不能修改自己的管理员权限！");
const QString kLastAdmin = QStringLiteral("操作被阻止！至少要保留一个可以登陆的管理员！");

const char* kColumns = "staffid, gly_flag, useflag, loginflag_p, loginflag_m";

StaffChangeCheck::Row rowOf(const Stmt& st)
{
    StaffChangeCheck::Row r;
    r.gly = st.integer(1) != 0;
    r.left = st.integer(2) != 0;
    r.pc = st.integer(3) != 0;
    r.mobile = st.integer(4) != 0;
    return r;
}

} // namespace

StaffChangeCheck::StaffChangeCheck(Call& c, const QString& condition) : c_(c)
{
    Guard g = c.guard();
    Stmt st = c.guarded(g, QStringLiteral("SELECT %1 FROM aa_staff WHERE (%2)").arg(QLatin1String(kColumns), condition), &error_);
    if (!st.ok()) return;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) before_[int(st.integer(0))] = rowOf(st);
    // Ending on anything but SQLITE_DONE means a partial snapshot; verify() then returns this
    // error before comparing anything.
    if (rc != SQLITE_DONE) error_ = c.stepError(st);
    adminsBefore_ = activeAdmins();
}

QString StaffChangeCheck::added(Call& c, qint64 staffid)
{
    StaffChangeCheck check(c);
    check.before_[int(staffid)] = Row{};
    // Counted with the new row already in place, so verify() finds the same number and its
    // last-administrator rule does not stop an insert.
    check.adminsBefore_ = check.activeAdmins();
    const QString why = check.verify();
    return why == kOthersLogin ? kNewLogin : why;
}

int StaffChangeCheck::activeAdmins() const
{
    Stmt st(c_.db, QStringLiteral("SELECT count(*) FROM aa_staff WHERE gly_flag <> 0 AND useflag = 0 AND loginflag_p <> 0"));
    return st.ok() && st.step() == SQLITE_ROW ? int(st.integer(0)) : 0;
}

QString StaffChangeCheck::verify()
{
    if (!error_.isEmpty()) return error_;
    after_.clear();
    for (const auto& [id, row] : before_) {
        Stmt st(c_.db, QStringLiteral("SELECT %1 FROM aa_staff WHERE staffid = ?").arg(QLatin1String(kColumns)));
        if (st.ok() && st.bind(1, qint64(id)).step() == SQLITE_ROW) after_[id] = rowOf(st);
    }
    const bool admin = c_.isAdmin();
    for (const auto& [id, was] : before_) {
        const auto it = after_.find(id);
        const bool gone = it == after_.end();
        const Row now = gone ? Row{} : it->second;
        // A deleted row counts as a login change but not as a flag change. Deleting a colleague
        // with pc set is thus refused to a non-administrator, while one with no flags set passes.
        const bool loginChanged = gone || was.left != now.left || was.pc != now.pc || was.mobile != now.mobile;
        const bool flagChanged = !gone && was.gly != now.gly;
        // Nobody gives himself the role, nor takes it from himself.
        if (flagChanged && id == c_.opid) return kOwnFlag;
        // An administrator skips the remaining row rules, but not the own-flag rule above or the
        // count after the loop.
        if (admin) continue;
        // Any change of an administrator's row, not only of his flags.
        if (was.gly) return kAdminRow;
        if (!loginChanged && !flagChanged) continue;
        if (loginChanged && id != c_.opid && (was.isOperator() || now.isOperator())) return kOthersLogin;
        if (flagChanged && !c_.hasRight(QStringLiteral("0101903"))) return kAdminFlag;
    }
    // Refuses only a fall from some to none, so a database that had no active administrator can
    // still be changed.
    if (adminsBefore_ > 0 && activeAdmins() == 0) return kLastAdmin;
    return {};
}

void StaffChangeCheck::endLogins()
{
    for (const auto& [id, was] : before_) {
        const auto it = after_.find(id);
        if (it == after_.end() || !it->second.canLogIn()) c_.core.sessions.endOperator(c_.accountid, id);
    }
}

} // namespace vrnsrv
