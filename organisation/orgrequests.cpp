#include "orgrequests.h"

#include "core/request/delta.h"
#include "core/request/requests.h"
#include "core/request/savelists.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

namespace {

QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }

// The code the client sends where no code was typed (add) or the code did not change (update).
const QString kBuiltInCode = QStringLiteral("vrn2020");

} // namespace

// ---- category trees -------------------------------------------------------------------
ServerRequest MyTreeAddRequest(const QString& tableName, const QString& keyField, int parentId, const QString& name,
                               const QString& code)
{
    const QString namecode = MyPinyinCode(name);
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("treeflag"), QStringLiteral("0"))
        .addString(QStringLiteral("tbname"), tableName)
        .addString(QStringLiteral("fldcontent"),
                   quoted(name) + QLatin1Char(',') + quoted(namecode) + QLatin1Char(',') + QString::number(parentId))
        .addString(QStringLiteral("condition"),
                   QStringLiteral("tablecode=") + quoted(code.isEmpty() ? kBuiltInCode : code))
        .addString(QStringLiteral("keyid"), keyField)
        .addNumber(QStringLiteral("parentid"), parentId)
        .addString(QStringLiteral("tbcode"), MyQuoteSql(code));
    return r;
}

ServerRequest MyTreeUpdateRequest(const QString& tableName, const QString& keyField, int nodeId, int parentId,
                                  const QString& name, const QString& code, const QString& oldName,
                                  const QString& oldCode)
{
    QString fld;
    if (name != oldName)
        fld = QStringLiteral("name=") + quoted(name) + QStringLiteral(",namecode=") + quoted(MyPinyinCode(name))
            + QLatin1Char(',');
    fld += QStringLiteral("tablecode=") + quoted(code);
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("treeflag"), QStringLiteral("1"))
        .addString(QStringLiteral("updateflag"), QStringLiteral("0"))
        .addString(QStringLiteral("tbname"), tableName)
        .addString(QStringLiteral("fldcontent"), fld)
        .addString(QStringLiteral("checkfld"), quoted(code != oldCode ? code : kBuiltInCode))
        .addString(QStringLiteral("keyid"), keyField)
        .addNumber(QStringLiteral("tbid"), nodeId)
        .addNumber(QStringLiteral("parentid"), parentId);
    return r;
}

ServerRequest MyTreeDeleteAllRequest(const QString& tableName)
{
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("treeflag"), QStringLiteral("2")).addString(QStringLiteral("tbname"), tableName);
    return r;
}

QString MySendTreeRequest(vrn::HttpClient& client, const ServerRequest& request, const QString& failureText,
                          TMyWriteOutcome* outcome)
{
    return MySendSave(client, QStringLiteral("AA_Tree1"), request, failureText, nullptr, outcome);
}

int MyTreeRightRow(const QString& tableName)
{
    if (tableName == QLatin1String("aa_goodstype"))
        return 8;
    if (tableName == QLatin1String("aa_companytype"))
        return 5;
    return 0;
}

QString MyTreeModuleCaption(const QString& tableName)
{
    if (tableName == QLatin1String("aa_goodstype"))
        return QStringLiteral("产品分类");
    if (tableName == QLatin1String("aa_companytype"))
        return QStringLiteral("客户分类");
    return tableName;
}

// ---- rights copy ----------------------------------------------------------------------
ServerRequest MyRightCopyRequest(int sourceId, const QStringList& targetIds)
{
    ServerRequest r = ServerRequest::envelope();
    r.addNumber(QStringLiteral("souid"), sourceId).addNumber(QStringLiteral("rowcnt"), targetIds.size());
    for (int i = 0; i < targetIds.size(); ++i)
        vrn::addStringArray(r.json(), QStringLiteral("insertdata%1").arg(i), {targetIds[i]});
    return r;
}

// ---- staff ----------------------------------------------------------------------------
TMyStaffSave MyStaffInsertLists(const TMyStaffFields& f)
{
    TMyInsertList l;
    l.text(QStringLiteral("name"), f.name);
    l.text(QStringLiteral("namecode"), f.namecode);
    l.text(QStringLiteral("phone"), f.phone);
    l.date(QStringLiteral("birthday"), f.birthday);
    l.text(QStringLiteral("sex"), f.sex);
    l.text(QStringLiteral("place"), f.place);
    l.text(QStringLiteral("education"), f.education);
    l.text(QStringLiteral("professional"), f.professional);
    l.text(QStringLiteral("school"), f.school);
    l.text(QStringLiteral("job"), f.job);
    l.id(QStringLiteral("departmentid"), f.departmentid);
    l.date(QStringLiteral("entrydate"), f.entrydate);
    l.date(QStringLiteral("leavedate"), f.leavedate);
    l.text(QStringLiteral("idcard"), f.idcard);
    l.text(QStringLiteral("zip"), f.zip);
    l.text(QStringLiteral("adr"), f.adr);
    l.text(QStringLiteral("wxcode"), f.wxcode);
    l.text(QStringLiteral("e_mail"), f.e_mail);
    l.text(QStringLiteral("qq"), f.qq);
    l.text(QStringLiteral("remark"), f.remark);
    l.flag(QStringLiteral("useflag"), f.useflag);
    l.flag(QStringLiteral("loginflag_p"), f.loginflag_p);
    l.flag(QStringLiteral("loginflag_m"), f.loginflag_m);
    l.flag(QStringLiteral("gly_flag"), f.gly_flag);
    l.flag(QStringLiteral("zjy_flag"), f.zjy_flag);
    l.stamps();
    // An empty code: the column is named without a value and the server numbers it.
    l.code(QStringLiteral("tablecode"), f.tablecode);
    TMyStaffSave s;
    s.insert = true;
    s.billflag = f.tablecode.isEmpty() ? 1 : 0;
    s.fldname = l.fldname();
    s.fldcontent = l.fldcontent();
    return s;
}

TMyStaffSave MyStaffAssignments(const TMyStaffFields& f, const vrn::MemTable& loaded)
{
    TMyUpdateList u;
    u.record = &loaded;
    u.text(QStringLiteral("name"), f.name);
    u.text(QStringLiteral("namecode"), f.namecode);
    u.text(QStringLiteral("tablecode"), f.tablecode);
    u.text(QStringLiteral("phone"), f.phone);
    u.date(QStringLiteral("birthday"), f.birthday);
    u.text(QStringLiteral("sex"), f.sex);
    u.text(QStringLiteral("place"), f.place);
    u.text(QStringLiteral("education"), f.education);
    u.text(QStringLiteral("professional"), f.professional);
    u.text(QStringLiteral("school"), f.school);
    u.text(QStringLiteral("job"), f.job);
    u.id(QStringLiteral("departmentid"), f.departmentid);
    u.date(QStringLiteral("entrydate"), f.entrydate);
    u.date(QStringLiteral("leavedate"), f.leavedate);
    u.text(QStringLiteral("idcard"), f.idcard);
    u.text(QStringLiteral("zip"), f.zip);
    u.text(QStringLiteral("adr"), f.adr);
    u.text(QStringLiteral("wxcode"), f.wxcode);
    u.text(QStringLiteral("e_mail"), f.e_mail);
    u.text(QStringLiteral("qq"), f.qq);
    u.text(QStringLiteral("remark"), f.remark);
    u.flag(QStringLiteral("useflag"), f.useflag);
    u.flag(QStringLiteral("loginflag_p"), f.loginflag_p);
    u.flag(QStringLiteral("loginflag_m"), f.loginflag_m);
    u.flag(QStringLiteral("gly_flag"), f.gly_flag);
    u.flag(QStringLiteral("zjy_flag"), f.zjy_flag);
    // The update is always sent: it carries who saved it when.
    u.stamps();
    TMyStaffSave s;
    s.insert = false;
    s.fldcontent = u.fldcontent();
    return s;
}

ServerRequest MyStaffEditMulitRequest(const TMyStaffFields& f, const TMyStaffSave& lists, int recordKey,
                                      const QString& loadedCode, vrn::MemTable* rights, TMyDeltaBuilder& delta)
{
    const QString codeTest = QStringLiteral("tablecode=") + quoted(f.tablecode);
    const QString self = QStringLiteral("staffid=") + QString::number(recordKey);
    ServerRequest r = ServerRequest::envelope();
    r.addString(QStringLiteral("updateflag"), lists.insert ? QStringLiteral("1") : QStringLiteral("2"))
        .addNumber(QStringLiteral("tbcnt"), 1)
        .addString(QStringLiteral("tbname"), QStringLiteral("aa_staff"))
        .addString(QStringLiteral("fldname"), lists.insert ? lists.fldname : QString())
        .addString(QStringLiteral("fldcontent"), lists.fldcontent)
        .addString(QStringLiteral("condition"), lists.insert ? codeTest : self)
        .addString(QStringLiteral("repeat"), QStringLiteral("员工编号"))
        .addString(QStringLiteral("tbid"), QStringLiteral("staffid"))
        .addString(QStringLiteral("checkid"), lists.insert ? codeTest : self)
        .addString(QStringLiteral("checkfld"),
                   lists.insert ? QString() : (f.tablecode != loadedCode ? codeTest : QStringLiteral("staffid<0")))
        .addNumber(QStringLiteral("m_tbid"), recordKey)
        .addNumber(QStringLiteral("billflag"), lists.insert ? lists.billflag : 0)
        .addString(QStringLiteral("billid"), QStringLiteral("3"))
        .addString(QStringLiteral("referbillid"), QStringLiteral("0"));
    vrn::MemTable none;
    MyAddDetailJson(rights ? *rights : none, r, 0, QStringLiteral("xt_authoritydetail"),
                    QStringLiteral("authoritydetailid"), delta);
    return r;
}

// ---- staff picker ---------------------------------------------------------------------
QString MyStaffPickCondition(int pickMode, const QString& base, int sourceId, int departmentId)
{
    const QString logins = QStringLiteral(" and (loginflag_p=1 or loginflag_m=1)");
    QString c = base;
    switch (pickMode) {
    case 1: c += logins; break;
    case 2: c += logins + QStringLiteral(" and staffid<>") + QString::number(sourceId); break;
    case 3: c += logins + QStringLiteral(" and gly_flag=0 and staffid<>") + QString::number(sourceId); break;
    default: break;
    }
    if (departmentId > 0)
        c += QStringLiteral(" and departmentid=") + QString::number(departmentId);
    return c + QStringLiteral(" and useflag=0");
}

QString MyStaffKeywordCondition(const QString& keyword)
{
    const QString t = MyQuoteSql(keyword);
    QStringList parts;
    for (const char* col : {"tablecode", "name", "namecode", "by_department", "by_departmentcode"})
        parts << QString::fromLatin1(col) + QStringLiteral(" like '%") + t + QStringLiteral("%'");
    return QStringLiteral(" (") + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}
