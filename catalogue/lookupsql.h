#pragma once
// What the lookup pop-ups send and whom their 新增 opens, by table.

#include <QString>
#include <QStringList>

// The record kinds of the code-and-name frame's 新增: "aa_staff" for the staff view.
QString MyLookupKind(const QString& table);
// 材质 .. 通道 for the one-level dictionaries; empty for other tables.
QString MyLookupItemCaption(const QString& table);

// The search part of a load: " 1=1" for an empty text, else the LIKE test of the
// frame's table (one-level: name and mnemonic code; customers and staff also code,
// phone, address and linkman or remark). t is quoted here.
QString MyLookupSearchCondition(bool twoLevel, const QString& table, const QString& text);
// search + " and a.useflag=0" + " and " + filter (when any) + " and " + the
// department restriction (one-level frame on aa_department, when any).
QString MyLookupLoadCondition(const QString& search, bool twoLevel, const QString& table, const QString& filter,
                              const QString& departmentFilter);

// The code-and-name frame's columns (field, caption) and its panel width.
struct TMyLookupColumn {
    QString field, caption;
};
QList<TMyLookupColumn> MyLookupColumns(const QString& table);
int MyLookupPanelWidth(bool twoLevel, const QString& table);

// 新增 of a lookup: the right it needs, the dialog it opens and the refusal's module.
struct TMyLookupAdd {
    QString right;       // "" : 新增 does nothing
    QString dialog;      // class name in the window registry
    QString module;      // 部门目录, 系统字典, 员工目录, 客户目录
};
TMyLookupAdd MyLookupAdd(bool twoLevel, const QString& table);
