#pragma once
// The generic server routines: load a result set, insert, update and delete
// rows, log out, change a password, download a stored file. They block, show
// nothing, never retry and never throw; a failure is the routine's default
// text or a closed table. A write that went out and brought no readable reply
// returns the unknown-outcome text instead (MyWriteResult) and says so in
// *outcome when given.

#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"

#include <QByteArray>
#include <QString>

class ServerRequest;
struct TMyWriteOutcome;

inline const QString MySaveFailedText = QStringLiteral("保存失败！");
inline const QString MyDeleteFailedText = QStringLiteral("删除失败！");
inline const QString MyResetPasswordFailedText = QStringLiteral("重置密码失败！");
inline const QString MyChangePasswordFailedText = QStringLiteral("修改密码失败！");

// What a load brought back.
struct MyPackResult {
    bool loaded = false; // the table was filled (it may have zero rows)
    int datapage = 0;
    int datacount = 0;
    // Why nothing was loaded: no answer, the server's text, an unreadable payload.
    // Empty with a closed table: the server answered with no result set (nothing found).
    QString error;
};

// flag 1: the page curpage (from 1); flag 0: every row. On the GUI thread the
// counts also go to MySession.datapage/datacount; a load on a worker leaves
// them to its GUI step (MyKeepPackCounts), since the login state is written
// on the GUI thread only.
MyPackResult MyGetPackData(vrn::MemTable& table, vrn::HttpClient& client, int flag, const QString& tablename,
                           const QString& fldname, const QString& sort, int curpage, const QString& condition);

// The counts of a load into MySession.datapage/datacount (GUI thread).
void MyKeepPackCounts(const MyPackResult& r);

// Returns "msg" (empty = saved) or "保存失败！". After a successful save with a
// new key and reload > 0, the table holds that row as reloadView shows it.
QString MyInsertRecord(int reload, vrn::MemTable& table, vrn::HttpClient& client, const QString& tbname,
                       const QString& fldname, const QString& fldcontent, const QString& condition,
                       const QString& repeat, const QString& tbid, int billflag, int billid, int referbillid,
                       const QString& reloadView, TMyWriteOutcome* outcome = nullptr);

// Returns "msg" or "保存失败！". After a successful save with reload > 0 the
// table holds the rows of reloadView that meet condition.
QString MyUpdateRecord(int reload, vrn::MemTable& table, vrn::HttpClient& client, const QString& tbname,
                       const QString& fldcontent, const QString& checkid, const QString& checkfld,
                       const QString& condition, const QString& reloadView, const QString& keyColumn,
                       TMyWriteOutcome* outcome = nullptr);

// Returns "msg" (empty = deleted) or "删除失败！".
QString MyDeleteRecord(vrn::HttpClient& client, const QString& tbname, const QString& condition,
                       TMyWriteOutcome* outcome = nullptr);

// Tells the server this login ends; every failure is ignored.
void MyLogout(vrn::HttpClient& client);

// editflag 0 and 1 reset another operator's password, 2 changes one's own.
// Returns "msg" or "重置密码失败！" (0, 1) / "修改密码失败！" (2).
QString MyChangePassword(vrn::HttpClient& client, int editflag, const QString& oldPassword,
                         const QString& newPassword, int targetOpid, TMyWriteOutcome* outcome = nullptr);

// The AA_GetFile request of a template ("fileflag" "2") or a picture ("1").
ServerRequest MyGetFileRequest(const QString& fileflag, const QString& fileuid);
// Posts it and returns the decoded "filecontent" (empty on any failure; the
// reason in *error when given).
QByteArray MyDownloadFile(vrn::HttpClient& client, const QString& fileflag, const QString& fileuid,
                          QString* error = nullptr);
