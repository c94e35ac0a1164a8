#include "rights.h"
#include "session.h"

const std::vector<TMyRightRow>& MyRightRows()
{
    static const std::vector<TMyRightRow> rows = {
        {1, "系统字典", "0203040506"},   {2, "部门目录", "0203040506"},   {3, "员工目录", "0203040506"},
        {4, "员工图文", "0203040506"},   {5, "客户分类", "02030405"},     {6, "客户目录", "0203040506"},
        {7, "导入客户资料", "03"},       {8, "产品分类", "02030405"},     {9, "产品目录", "020304050607"},
        {10, "产品图文", "0203040506"},  {11, "导入产品资料", "03"},      {12, "导入产品图片", "03"},
        {13, "记事本", "0203040506"},    {14, "内部公告", "0203040506"},  {15, "打印配置", "0203040506"},
        {16, "备份数据", "03"},          {17, "表格列配置", "03"},        {18, "查看保密图文", "02"},
        {19, "权限设置", "03"},
    };
    return rows;
}

QString MyRightOpCaption(int op)
{
    switch (op) {
    case 2: return QStringLiteral("浏览");
    case 3: return QStringLiteral("新增");
    case 4: return QStringLiteral("修改");
    case 5: return QStringLiteral("删除");
    case 6: return QStringLiteral("导出");
    case 7: return QStringLiteral("打印");
    default: return QString();
    }
}

QString MyRightCode(int row, int op)
{
    return QStringLiteral("01%1%2").arg(row, 3, 10, QLatin1Char('0')).arg(op, 2, 10, QLatin1Char('0'));
}

bool MyIsAdmin() { return MySession.rightname.contains(QString::fromUtf8(kMyAdminRole)); }

bool MyHasRight(const QString& code)
{
    if (MyIsAdmin())
        return true;
    return !code.isEmpty() && MySession.rightdetail.contains(code);
}

QString MyRightPathPrefix(TMyRightPath path)
{
    return path == TMyRightPath::Staff ? QStringLiteral("员工目录->员工资料->") : QStringLiteral("基础数据->员工资料->");
}

QString MyRefusalText(TMyRightPath path, const QString& module, const QString& opCaption)
{
    return QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在") + MyRightPathPrefix(path) + module +
           QStringLiteral("中添加【") + opCaption + QStringLiteral("】权限！");
}

QString MyRefusalText(TMyRightPath path, const QString& module, int op)
{
    return MyRefusalText(path, module, MyRightOpCaption(op));
}

QString MyAdminRefusalText() { return QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！"); }

QString MyDepartmentFilter(const QString& prefix)
{
    if (!MySession.rightdetail.contains(QLatin1String("vrnsoft")) || MyIsAdmin() || MySession.departmentid == 0)
        return QString();
    return prefix + QLatin1String("departmentid=") + QString::number(MySession.departmentid);
}
