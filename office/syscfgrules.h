#pragma once
// The rules of the system settings that need no window: the yes/no settings,
// the numbering rule of a document kind and its example number, and the
// AA_EditBill request that saves both tables at once.

#include "core/request/serverrequest.h"
#include "platform/data/memtable.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The explanation of the settings whose value is 1 or 0 (three blanks between).
inline const QString kMyYesNoRemark = QStringLiteral("1---是   0---否");

// A yes/no setting given anything but "0" or "1" becomes "1"; others stay as typed.
QString MySettingValue(const QString& remark, const QString& value);

// The choices of the numbering grid's combo boxes.
const QStringList& MyCodeTypes();   // 年 年月 月年 年月日 月日年 自定义
const QStringList& MySeparators();  // "" - .
const QStringList& MyStartNos();    // 01 ... 00000001

struct TMyBillRule {
    QString billmark, codetype, separator, startno;
    bool dateseparator = false;
};
// The date part of a number for the rule on that day (empty for 自定义).
QString MyBillDatePart(const TMyBillRule& rule, const QDate& day);
// Unknown codetype -> 自定义, unknown startno -> 0001; returns the example number.
QString MyNormaliseBillRule(TMyBillRule& rule, const QDate& day);

// The AA_EditBill body with the pending changes of the settings (detail 0,
// xt_accountset) and the numbering rules (detail 1, xt_billconfig).
ServerRequest MySysCfgRequest(vrn::MemTable& settings, vrn::MemTable& rules);
