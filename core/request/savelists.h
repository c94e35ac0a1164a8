#pragma once
// The column lists of the save requests (AA_Insert1, AA_Update1) that the edit
// dialogs build, without widgets so that widget-free builders share them.
// Texts are quoted with MyQuoteSql, dates written 'yyyy-mm-dd', times
// 'yyyy-mm-dd hh:mm:ss' of the client's clock (MyNow); the operator of the
// stamps is the logged-in one (MySession.opid).

#include "platform/data/memtable.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// The client's clock for the stamps and the times written (replaceable in tests).
QDateTime MyNow();
void MySetNowClock(std::function<QDateTime()> clock);  // empty: the system clock
QString MyNowText();    // 'yyyy-mm-dd hh:mm:ss' of MyNow, without the quotes
QString MyTodayText();  // 'yyyy-mm-dd'

// Column and value lists of an insert, built side by side.
struct TMyInsertList {
    QStringList columns, values;
    void text(const QString& col, const QString& value);      // left out when empty
    void textAlways(const QString& col, const QString& value);
    void id(const QString& col, qlonglong id);                 // left out when 0
    void flag(const QString& col, bool on);
    void number(const QString& col, double v);                 // always, shortest decimal form
    void date(const QString& col, const QDate& d);             // left out when empty (invalid)
    void dateTime(const QString& col, const QDateTime& t);     // left out when empty (invalid)
    // "startdate,updatetime,updateopid" with today, now and the operator.
    void stamps();
    // The code, listed last: with a value, or, when empty, the column alone (the
    // server numbers the record; the value list then has one item fewer).
    void code(const QString& col, const QString& value);
    void raw(const QString& col, const QString& sqlValue);
    QString fldname() const { return columns.join(QLatin1Char(',')); }
    QString fldcontent() const { return values.join(QLatin1Char(',')); }
};

// The assignments of an update: only the columns that differ from the loaded record.
struct TMyUpdateList {
    const vrn::MemTable* record = nullptr;  // the record as loaded (row 0)
    QStringList assignments;
    QStringList changedColumns;
    bool textChanged(const QString& col, const QString& value) const;
    bool flagChanged(const QString& col, bool on) const;
    void text(const QString& col, const QString& value);
    void flag(const QString& col, bool on);
    void id(const QString& col, qlonglong id);  // 0 writes NULL
    void number(const QString& col, double v);  // against the loaded value (NULL reads 0)
    // t = the date as yyyy-mm-dd or "0000-00-00" when empty, against the loaded
    // column's text; sends col='yyyy-mm-dd' or col=null.
    void date(const QString& col, const QDate& d);
    // yyyy-mm-dd hh:mm:ss against the loaded value; an empty editor sends col=null.
    void dateTime(const QString& col, const QDateTime& t);
    // "updatetime='now',updateopid=<operator>" at the end (not counted as a change).
    void stamps();
    void raw(const QString& col, const QString& assignment);  // a changed column, assignment as given
    bool changed(const QString& col) const { return changedColumns.contains(col); }
    bool hasChanges() const { return !changedColumns.isEmpty(); }
    QString fldcontent() const { return assignments.join(QLatin1Char(',')); }
};

struct TMySaveRequest {
    bool insert = true;
    bool unchanged = false;  // an update with nothing changed: no request, result "no"
    QString tbname, fldname, fldcontent, condition, repeat, tbid;
    int billflag = 0, billid = 0, referbillid = 0;
    QString checkid, checkfld;
    QString reloadView;
};

