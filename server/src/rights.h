#pragma once
// The rights a client's writes need, in one table (rights.cpp kTables): for each
// table a client may write, the module row of its right codes ("01" + row +
// operation: 03 add, 04 edit, 05 delete), or that its rows are each operator's
// own, or that it is the administrator's. A table the table does not name is
// not written through the generic methods; methods of their own (pictures,
// imports, print styles) keep their own checks. The client tests the same
// rights before it sends a write: the server refuses what its windows refuse.
//
// Besides the module rights:
// - nobody changes his own administrator flag (staffcheck.h) or his own rights
//   rows, and only an administrator changes an administrator's rights rows;
// - an operator's own rows (grid layouts, query memory, his personal settings)
//   are his: another operator's are written by an administrator only.
//
// The methods call the checks before they read or write anything; the write
// hook checks, inside the write's turn, the rows an update or delete resolved its
// condition to, and the member a rights row that AA_Insert1 stored names.

#include "method.h"

namespace vrnsrv {

enum class WriteOp { Browse = 2, Add = 3, Edit = 4, Delete = 5, Print = 7 };

// "01" + module row + operation: rightCode("009", WriteOp::Add) is "0100903".
QString rightCode(const char* row, WriteOp op);

// Why the caller may not do op in a module (row "005", caption "客户分类"); empty when he may.
QString moduleRefusal(const Call& c, const char* row, const char* caption, WriteOp op);

// Why the caller may not write table through AA_Insert1, AA_Update1 or AA_Delete1
// (the request's other keys as the method reads them); empty when he may try.
QString genericWriteRefusal(Call& c, const QString& table, WriteOp op);

// Why the caller may not change the rights rows of member staffid; empty when he may.
QString rightsRowsRefusal(const Call& c, qint64 staffid);

// The write hook that checks the rows an update or delete selects.
void registerRightsRules(Methods& m);

} // namespace vrnsrv
