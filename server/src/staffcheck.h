#pragma once
// Who may change whom among the staff (the operators log in as staff members).
// The login flags and the left flag (useflag) of another operator are the
// administrator's to change; the administrator flag is the administrator's or
// the rights setter's (0101903), never the member's own; an administrator's
// row is the administrator's alone; and an active administrator always remains. Write methods that change
// or delete aa_staff rows run this inside their transaction (inserts call added()):
//
//   StaffChangeCheck check(c, condition);   // before the change: the rows it selects
//   ... UPDATE / DELETE ...
//   if (QString why = check.verify(); !why.isEmpty()) return message(why);  // rolled back
//   tx.commit(); check.endLogins();          // operators who may no longer log in are logged out

#include "method.h"

#include <map>

namespace vrnsrv {

class StaffChangeCheck {
public:
    // condition: the WHERE of the change, in SQLite form (client SQL, compiled under the guard).
    StaffChangeCheck(Call& c, const QString& condition);
    // Why the member just inserted as staffid may not be made by the caller (his
    // login flags and administrator flag, as if a blank member were changed); empty when he may.
    static QString added(Call& c, qint64 staffid);
    // Why the rows could not be read; empty when they were.
    const QString& error() const { return error_; }
    QString verify();
    void endLogins();

    struct Row {
        bool gly = false, left = false, pc = false, mobile = false;
        bool isOperator() const { return gly || pc || mobile; }
        bool canLogIn() const { return !left && pc; }
    };

private:
    explicit StaffChangeCheck(Call& c) : c_(c) {}
    int activeAdmins() const;
    Call& c_;
    std::map<int, Row> before_, after_;
    int adminsBefore_ = 0;
    QString error_;
};

} // namespace vrnsrv
