#pragma once
// Right codes, the right test and the refusal messages of guarded commands.

#include <QString>
#include <vector>

// "01" + three-digit module row + two-digit operation.
struct TMyRightRow {
    int row;             // 1..19
    const char* module;  // caption of the rights matrix row (UTF-8)
    const char* ops;     // operations in use, e.g. "0203040506"
};
const std::vector<TMyRightRow>& MyRightRows();
QString MyRightOpCaption(int op);     // 2 浏览 .. 7 打印; empty for others
QString MyRightCode(int row, int op); // MyRightCode(9, 2) == "0100902"

inline constexpr const char* kMyAdminRole = "管理员权限";
// The customer data import: row 007 导入客户资料, operation 03, wherever it is tested.
inline constexpr const char* kMyRightCustomerImport = "0100703";

bool MyIsAdmin();                  // rightname contains 管理员权限
bool MyHasRight(const QString& code);

// Where the refusal message sends the administrator.
enum class TMyRightPath {
    Staff,  // "员工目录->员工资料->": ribbon commands, print styles, category tree, grid columns, rights copy, MyShowPicFiles
    Base,   // "基础数据->员工资料->": every other guarded command
};
QString MyRightPathPrefix(TMyRightPath path);
// "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在" + prefix + module + "中添加【" + op + "】权限！"
QString MyRefusalText(TMyRightPath path, const QString& module, int op);
QString MyRefusalText(TMyRightPath path, const QString& module, const QString& opCaption);
// The refusal of administrator-only commands.
QString MyAdminRefusalText();

// Restriction of department lists to the operator's own department, or empty.
QString MyDepartmentFilter(const QString& prefix);
