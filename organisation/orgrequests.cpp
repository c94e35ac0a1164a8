#include "orgrequests.h"

#include "core/request/delta.h"
#include "core/request/requests.h"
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

QString MySendTreeRequest(vrn::HttpClient& client, const ServerRequest& request, const QString& failureText)
{
    return MySendSave(client, QStringLiteral("AA_Tree1"), request, failureText);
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
namespace {

struct Lists {
    QStringList cols, vals;
    void text(const char* col, const QString& v)
    {
        if (!v.isEmpty())
            raw(col, quoted(v));
    }
    void date(const char* col, const QString& v)
    {
        if (v != QLatin1String(kMyNoDate) && !v.isEmpty())
            raw(col, quoted(v));
    }
    void flag(const char* col, bool on) { raw(col, on ? QStringLiteral("1") : QStringLiteral("0")); }
    void raw(const char* col, const QString& v)
    {
        cols << QString::fromLatin1(col);
        vals << v;
    }
};

struct Assignments {
    const vrn::MemTable& row;
    QStringList out;
    QString loaded(const char* col) const
    {
        return row.isActive() && row.rowCount() > 0 ? row.text(0, QString::fromLatin1(col)) : QString();
    }
    void text(const char* col, const QString& v)
    {
        if (v != loaded(col))
            out << QString::fromLatin1(col) + QLatin1Char('=') + quoted(v);
    }
    void date(const char* col, const QString& v)
    {
        if (v == loaded(col))
            return;
        out << QString::fromLatin1(col)
                + (v == QLatin1String(kMyNoDate) || v.isEmpty() ? QStringLiteral("=null") : QLatin1Char('=') + quoted(v));
    }
    void id(const char* col, int v)
    {
        const int was = row.isActive() && row.rowCount() > 0 ? row.value(0, QString::fromLatin1(col)).toInt() : 0;
        if (v == was)
            return;
        out << QString::fromLatin1(col) + (v != 0 ? QLatin1Char('=') + QString::number(v) : QStringLiteral("=NULL"));
    }
    void flag(const char* col, bool on)
    {
        const QVariant v = row.isActive() && row.rowCount() > 0 ? row.value(0, QString::fromLatin1(col)) : QVariant();
        const bool was = v.typeId() == QMetaType::Bool ? v.toBool() : v.toInt() != 0;
        if (was != on)
            out << QString::fromLatin1(col) + (on ? QStringLiteral("=1") : QStringLiteral("=0"));
    }
};

} // namespace

TMyStaffSave MyStaffInsertLists(const TMyStaffFields& f, const QString& today, const QString& now, int opid)
{
    Lists l;
    l.text("name", f.name);
    l.text("namecode", f.namecode);
    l.text("phone", f.phone);
    l.date("birthday", f.birthday);
    l.text("sex", f.sex);
    l.text("place", f.place);
    l.text("education", f.education);
    l.text("professional", f.professional);
    l.text("school", f.school);
    l.text("job", f.job);
    if (f.departmentid != 0)
        l.raw("departmentid", QString::number(f.departmentid));
    l.date("entrydate", f.entrydate);
    l.date("leavedate", f.leavedate);
    l.text("idcard", f.idcard);
    l.text("zip", f.zip);
    l.text("adr", f.adr);
    l.text("wxcode", f.wxcode);
    l.text("e_mail", f.e_mail);
    l.text("qq", f.qq);
    l.text("remark", f.remark);
    l.flag("useflag", f.useflag);
    l.flag("loginflag_p", f.loginflag_p);
    l.flag("loginflag_m", f.loginflag_m);
    l.flag("gly_flag", f.gly_flag);
    l.flag("zjy_flag", f.zjy_flag);
    l.raw("startdate", quoted(today));
    l.raw("updatetime", quoted(now));
    l.raw("updateopid", QString::number(opid));
    TMyStaffSave s;
    s.insert = true;
    // An empty code: the column is named without a value and the server numbers it.
    l.cols << QStringLiteral("tablecode");
    if (!f.tablecode.isEmpty())
        l.vals << quoted(f.tablecode);
    s.billflag = f.tablecode.isEmpty() ? 1 : 0;
    s.fldname = l.cols.join(QLatin1Char(','));
    s.fldcontent = l.vals.join(QLatin1Char(','));
    return s;
}

TMyStaffSave MyStaffAssignments(const TMyStaffFields& f, const vrn::MemTable& loaded, const QString& now, int opid)
{
    Assignments a{loaded, {}};
    a.text("name", f.name);
    a.text("namecode", f.namecode);
    a.text("tablecode", f.tablecode);
    a.text("phone", f.phone);
    a.date("birthday", f.birthday);
    a.text("sex", f.sex);
    a.text("place", f.place);
    a.text("education", f.education);
    a.text("professional", f.professional);
    a.text("school", f.school);
    a.text("job", f.job);
    a.id("departmentid", f.departmentid);
    a.date("entrydate", f.entrydate);
    a.date("leavedate", f.leavedate);
    a.text("idcard", f.idcard);
    a.text("zip", f.zip);
    a.text("adr", f.adr);
    a.text("wxcode", f.wxcode);
    a.text("e_mail", f.e_mail);
    a.text("qq", f.qq);
    a.text("remark", f.remark);
    a.flag("useflag", f.useflag);
    a.flag("loginflag_p", f.loginflag_p);
    a.flag("loginflag_m", f.loginflag_m);
    a.flag("gly_flag", f.gly_flag);
    a.flag("zjy_flag", f.zjy_flag);
    a.out << QStringLiteral("updatetime=") + quoted(now) << QStringLiteral("updateopid=") + QString::number(opid);
    TMyStaffSave s;
    s.insert = false;
    s.fldcontent = a.out.join(QLatin1Char(','));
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
