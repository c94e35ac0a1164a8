/*
 * Builds the SQL conditions of the lookup pop-ups and supplies their table-dependent settings:
 * columns, panel width, caption and add dialog. The functions keep no state between calls and
 * choose by table name, some also by whether the frame is the two-level one. The search condition
 * made from the typed text is handed to MyLookupLoadCondition, which adds the fixed filters before
 * the list is loaded.
 */
#include "lookupsql.h"

#include "core/sqltext.h"

namespace {
// t goes between the quotes as it is, so it must have passed MyQuoteSql first; like("name", "ab")
// gives a.name like '%ab%'.
QString like(const char* column, const QString& t)
{
    return QStringLiteral("a.") + QLatin1String(column) + QStringLiteral(" like '%") + t + QStringLiteral("%'");
}
bool isStaff(const QString& table)
{
    return table == QLatin1String("v_aa_stafflist") || table == QLatin1String("aa_staff");
}
} // namespace

// Maps the staff view to aa_staff, so MyLookupAdd treats both names alike; other tables come back
// unchanged.
QString MyLookupKind(const QString& table)
{
    return table == QLatin1String("v_aa_stafflist") ? QStringLiteral("aa_staff") : table;
}

QString MyLookupItemCaption(const QString& table)
{
    static const char* const map[][2] = {
        {"aa_texture", "材质"}, {"aa_parea", "产地"},      {"aa_unit", "单位"},     {"aa_brand", "品牌"},
        {"aa_color", "颜色"},   {"aa_grade", "等级"},      {"aa_size", "尺码"},     {"aa_ingredient", "成分"},
        {"aa_standard", "标准"}, {"aa_store", "仓库"},     {"aa_printway", "通道"},
    };
    for (const auto& m : map)
        if (table == QLatin1String(m[0]))
            return QString::fromUtf8(m[1]);
    return {};
}

QString MyLookupSearchCondition(bool twoLevel, const QString& table, const QString& text)
{
    const QString t = MyQuoteSql(text);
    if (t.isEmpty())
        return QStringLiteral(" 1=1");
    // The brackets hold the alternatives together: in SQL "and" binds tighter than "or", so
    // without them the useflag test added later would apply to the last alternative only.
    const QString nameOrCode = QStringLiteral("(") + like("name", t) + QStringLiteral(" or ") + like("namecode", t)
                               + QLatin1Char(')');
    if (twoLevel && table == QLatin1String("aa_company"))
        return QStringLiteral(" (") + nameOrCode + QStringLiteral(" or ") + like("tablecode", t) + QStringLiteral(" or ")
               + like("linkman", t) + QStringLiteral(" or ") + like("phone", t) + QStringLiteral(" or ")
               + like("adr", t) + QLatin1Char(')');
    if (twoLevel && isStaff(table))
        return QStringLiteral(" (") + nameOrCode + QStringLiteral(" or ") + like("tablecode", t) + QStringLiteral(" or ")
               + like("phone", t) + QStringLiteral(" or ") + like("adr", t) + QStringLiteral(" or ")
               + like("remark", t) + QLatin1Char(')');
    return QLatin1Char(' ') + nameOrCode;
}

// The result is limited to rows with useflag 0, the ones in use. Search " 1=1" with filter
// "zjy_flag=1" gives " 1=1 and a.useflag=0 and zjy_flag=1". The filter is appended without
// brackets, so one containing "or" must bring its own.
QString MyLookupLoadCondition(const QString& search, bool twoLevel, const QString& table, const QString& filter,
                              const QString& departmentFilter)
{
    QString c = search + QStringLiteral(" and a.useflag=0");
    if (!filter.isEmpty())
        c += QStringLiteral(" and ") + filter;
    if (!twoLevel && table == QLatin1String("aa_department") && !departmentFilter.isEmpty())
        c += QStringLiteral(" and ") + departmentFilter;
    return c;
}

QList<TMyLookupColumn> MyLookupColumns(const QString& table)
{
    if (table == QLatin1String("aa_company"))
        return {{QStringLiteral("tablecode"), QStringLiteral("客户编号")},
                {QStringLiteral("name"), QStringLiteral("客户名称")},
                {QStringLiteral("linkman"), QStringLiteral("联系人")},
                {QStringLiteral("phone"), QStringLiteral("联系电话")},
                {QStringLiteral("adr"), QStringLiteral("地址")}};
    if (table == QLatin1String("v_aa_stafflist"))
        return {{QStringLiteral("tablecode"), QStringLiteral("员工编号")},
                {QStringLiteral("name"), QStringLiteral("员工姓名")},
                {QStringLiteral("namecode"), QStringLiteral("助记码")},
                {QStringLiteral("by_department"), QStringLiteral("业务部门")}};
    return {{QStringLiteral("name"), QStringLiteral("名称")}, {QStringLiteral("namecode"), QStringLiteral("助记码")}};
}

int MyLookupPanelWidth(bool twoLevel, const QString& table)
{
    if (!twoLevel)
        return 400;
    if (table == QLatin1String("aa_company"))
        return 600;
    return table == QLatin1String("v_aa_stafflist") ? 400 : 300;
}

// An empty result means that rows cannot be added from the pop-up; SpBtAddClick tests the right
// for this and returns. For one-level frames that is aa_house, for two-level ones each table other
// than staff and customers.
TMyLookupAdd MyLookupAdd(bool twoLevel, const QString& table)
{
    if (!twoLevel) {
        if (table == QLatin1String("aa_department"))
            return {QStringLiteral("0100203"), QStringLiteral("TFrm_Clt_DepartmentEdit1"), QStringLiteral("部门目录")};
        if (table == QLatin1String("aa_house"))
            return {};
        return {QStringLiteral("0100103"), QStringLiteral("TFrm_AA_BaseEdit1"), QStringLiteral("系统字典")};
    }
    const QString kind = MyLookupKind(table);
    if (kind == QLatin1String("aa_staff"))
        return {QStringLiteral("0100303"), QStringLiteral("TFrm_AA_StaffEdit1"), QStringLiteral("员工目录")};
    if (kind == QLatin1String("aa_company"))
        return {QStringLiteral("0100603"), QStringLiteral("TFrm_Clt_CompanyEdit1"), QStringLiteral("客户目录")};
    return {};
}
