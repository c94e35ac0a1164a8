#pragma once
// Request bodies and conditions of the organisation windows, without widgets:
// the three forms of AA_Tree1, the rights copy, the record part of the staff
// save (AA_EditMulit) and the staff picker's list condition.

#include "core/request/serverrequest.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class TMyDeltaBuilder;
namespace vrn {
class HttpClient;
class MemTable;
}

// ---- category trees (AA_Tree1) ----------------------------------------------------------
// A new category under parentId (-1 at the top level). An empty code asks the
// server to number the category.
ServerRequest MyTreeAddRequest(const QString& tableName, const QString& keyField, int parentId, const QString& name,
                               const QString& code);
// The category nodeId renamed and/or recoded; the code is always written back.
ServerRequest MyTreeUpdateRequest(const QString& tableName, const QString& keyField, int nodeId, int parentId,
                                  const QString& name, const QString& code, const QString& oldName,
                                  const QString& oldCode);
// Every category of the table.
ServerRequest MyTreeDeleteAllRequest(const QString& tableName);
// Posts a tree request; "msg", the unknown-outcome text (and outcome->unknown)
// when its reply was lost after sending, or failureText when no reply was read.
QString MySendTreeRequest(vrn::HttpClient& client, const ServerRequest& request, const QString& failureText,
                          TMyWriteOutcome* outcome = nullptr);

// The rights of each category table: module row 8 products, 5 customers.
// Any other table has no row (0) and every right test on it is refused.
int MyTreeRightRow(const QString& tableName);
QString MyTreeModuleCaption(const QString& tableName);  // 产品分类 / 客户分类

// ---- rights copy (XT_RightCopy) -------------------------------------------------------
ServerRequest MyRightCopyRequest(int sourceId, const QStringList& targetIds);

// ---- staff (AA_EditMulit) -------------------------------------------------------------
// What the staff editor's fields hold. An empty date is an invalid QDate.
struct TMyStaffFields {
    QString name, namecode, tablecode, phone;
    QDate birthday;
    QString sex, place, education, professional, school, job;
    int departmentid = 0;
    QDate entrydate, leavedate;
    QString idcard, zip, adr, wxcode, e_mail, qq, remark;
    bool useflag = false, loginflag_p = false, loginflag_m = false, gly_flag = false, zjy_flag = false;
};

struct TMyStaffSave {
    bool insert = true;
    QString fldname, fldcontent;
    int billflag = 0;
};
// The insert lists (only filled fields, then the flags, the stamps and tablecode
// last, without a value when the code is empty).
TMyStaffSave MyStaffInsertLists(const TMyStaffFields& f);
// The assignments of the changed fields against the loaded row (row 0 of the
// v_aa_stafflist record), always ending with the two stamps.
TMyStaffSave MyStaffAssignments(const TMyStaffFields& f, const vrn::MemTable& loaded);
// The whole request; the rights' change list is added as detail 0 from rights
// (when it is open) through delta.
ServerRequest MyStaffEditMulitRequest(const TMyStaffFields& f, const TMyStaffSave& lists, int recordKey,
                                      const QString& loadedCode, vrn::MemTable* rights, TMyDeltaBuilder& delta);

// ---- staff picker ---------------------------------------------------------------------
// The list condition of a picker mode: base + mode part + department + " and useflag=0".
QString MyStaffPickCondition(int pickMode, const QString& base, int sourceId, int departmentId);
// The keyword search's base condition (the keyword quoted).
QString MyStaffKeywordCondition(const QString& keyword);
