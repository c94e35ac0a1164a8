/*
 * Sends the generic load, insert, update, delete, logout, password and file requests and turns
 * each reply into a table, a text or bytes. A request starts from ServerRequest::envelope, gets
 * its fields in a chain and goes out through MyPostRequest. Write replies pass through
 * MyWriteResult, while loads and downloads decode Base64 content. A successful insert or update
 * can then run MyGetPackData to refill the caller's table. Account, operator and server address
 * come from MySession, so the session must be filled before a call, and loads on the GUI thread
 * also write their page counts back to it.
 */
#include "requests.h"

#include "core/session.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "serverrequest.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Without an application object there is no GUI thread to differ from, so the answer is true and
// the counts are kept in MySession as well.
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// Each result can be told from loaded and error together: loaded with an open table, not loaded
// with a reason, or not loaded with an empty error when nothing was found.
MyPackResult MyGetPackData(vrn::MemTable& table, vrn::HttpClient& client, int flag, const QString& tablename,
                           const QString& fldname, const QString& sort, int curpage, const QString& condition)
{
    MyPackResult out;
    // Closing first means a return without data leaves no rows of an earlier load that could be
    // taken for this result.
    table.close();
    const bool gui = onGuiThread();
    // out still holds zeros here. Writing them before the request lets the early returns below
    // skip the second MyKeepPackCounts: MySession then already shows 0 and 0 and not the counts of
    // the load before.
    if (gui)
        MyKeepPackCounts(out);
    try {
        ServerRequest req = ServerRequest::envelope();
        req.addNumber(QStringLiteral("flag"), flag)
            .addString(QStringLiteral("tablename"), tablename)
            .addString(QStringLiteral("fldname"), fldname)
            .addString(QStringLiteral("sort"), sort)
            .addNumber(QStringLiteral("curpage"), curpage)
            .addString(QStringLiteral("condition"), condition);
        // Blocks until the transport gives up or the reply is there.
        const ServerReply reply = MyPostRequest(client, QStringLiteral("AA_GetPackData"), req);
        if (!reply.received()) {
            out.error = MyRequestFailureText(reply.http(), QStringLiteral("AA_GetPackData"));
            return out;
        }
        // The Base64 text as the reply holds it: a page of many rows is megabytes, never copied to UTF-16.
        const QByteArray bytes = vrn::base64Decode(reply.reader().bytes(QStringLiteral("datacontent")));
        // No bytes can mean three things. A non-empty "msg" becomes the error; a valid reply with
        // "datacontent" and an empty "msg" leaves the error empty; a reply that is invalid or
        // lacks "datacontent" gets the fixed unreadable text.
        if (bytes.isEmpty()) {
            // An empty result set beside an empty "msg" is an answer: nothing found.
            const bool answered = reply.isValid() && reply.contains(QStringLiteral("datacontent"));
            out.error = reply.isValid() ? reply.text(QStringLiteral("msg")) : QString();
            if (out.error.isEmpty() && !answered)
                out.error = QStringLiteral("服务器的应答无法读取");
            return out;
        }
        const vrn::fdbs::ReadResult read = vrn::fdbs::read(bytes, table);
        if (!read.ok) {
            // A failed read is closed again, so the caller finds a closed table whenever a reason
            // is returned from here.
            table.close();
            out.error = QStringLiteral("返回的数据无法读取：") + read.error;
            return out;
        }
        table.first();
        // Set before the counts are read: the handler below checks loaded, so an exception while
        // reading them does not turn a filled table into a failure.
        out.loaded = true;
        // Counts that do not read as integers stay 0; the rows stay loaded.
        const auto pages = reply.integer(QStringLiteral("datapage"));
        // Without a page count datacount is not read either. Both stay 0, which is what MySession
        // already holds, so returning here skips nothing.
        if (!pages)
            return out;
        out.datapage = int(*pages);
        const auto rows = reply.integer(QStringLiteral("datacount"));
        if (rows)
            out.datacount = int(*rows);
    } catch (...) {
        // A text set before the exception is more exact than the general one and is kept.
        if (!out.loaded && out.error.isEmpty())
            out.error = QStringLiteral("服务器的应答无法读取");
    }
    if (gui)
        MyKeepPackCounts(out);
    return out;
}

// Replaces both counts together, so MySession does not mix the pages of one load with the rows of
// another.
void MyKeepPackCounts(const MyPackResult& r)
{
    MySession.datapage = r.datapage;
    MySession.datacount = r.datacount;
}

// Saves one row and, if asked, loads it back by its new key. With tbid "id" and a returned key of
// 42, the reload sorts by "id asc" and filters with "id=42". The reload's own result is dropped:
// if it fails, the save still returns an empty text and the table is closed. When the save fails
// or brings no key, the table is not touched.
QString MyInsertRecord(int reload, vrn::MemTable& table, vrn::HttpClient& client, const QString& tbname,
                       const QString& fldname, const QString& fldcontent, const QString& condition,
                       const QString& repeat, const QString& tbid, int billflag, int billid, int referbillid,
                       const QString& reloadView, TMyWriteOutcome* outcome)
{
    // Starts as the failure text, so an exception before MyWriteResult has returned is reported as
    // a failed save. In that case *outcome may still hold what the caller put there.
    QString result = MySaveFailedText;
    qint64 newId = 0;
    try {
        ServerRequest req = ServerRequest::envelope();
        req.addString(QStringLiteral("tbname"), tbname)
            .addString(QStringLiteral("fldname"), fldname)
            .addString(QStringLiteral("fldcontent"), fldcontent)
            .addString(QStringLiteral("condition"), condition)
            .addString(QStringLiteral("repeat"), repeat)
            .addString(QStringLiteral("tbid"), tbid)
            .addNumber(QStringLiteral("billflag"), billflag)
            .addNumber(QStringLiteral("billid"), billid)
            .addNumber(QStringLiteral("referbillid"), referbillid);
        const ServerReply reply = MyPostRequest(client, QStringLiteral("AA_Insert1"), req);
        result = MyWriteResult(reply, QStringLiteral("AA_Insert1"), MySaveFailedText, outcome);
        // Read after result is set. Should this throw, result keeps the server's answer and newId
        // stays 0, so a finished save is still reported as such, only without the reload.
        newId = reply.integer(QStringLiteral("mytbid")).value_or(0);
    } catch (...) {
    }
    // Only a save that succeeded is shown again, and only with the key it returned.
    if (result.isEmpty() && newId > 0 && reload > 0)
        MyGetPackData(table, client, 0, reloadView, QStringLiteral("*"), tbid + QStringLiteral(" asc"), 1,
                      tbid + QLatin1Char('=') + QString::number(newId));
    return result;
}

// condition serves twice, as the filter of the update and as that of the reload, while keyColumn
// only gives the reload its sort order. The reload runs outside the try block and its result is
// not passed on, so a closed table after an empty return means the rows were saved but not loaded
// again.
QString MyUpdateRecord(int reload, vrn::MemTable& table, vrn::HttpClient& client, const QString& tbname,
                       const QString& fldcontent, const QString& checkid, const QString& checkfld,
                       const QString& condition, const QString& reloadView, const QString& keyColumn,
                       TMyWriteOutcome* outcome)
{
    QString result = MySaveFailedText;
    try {
        ServerRequest req = ServerRequest::envelope();
        req.addString(QStringLiteral("tbname"), tbname)
            .addString(QStringLiteral("fldcontent"), fldcontent)
            .addString(QStringLiteral("checkid"), checkid)
            .addString(QStringLiteral("checkfld"), checkfld)
            .addString(QStringLiteral("condition"), condition);
        result = MyWriteResult(MyPostRequest(client, QStringLiteral("AA_Update1"), req), QStringLiteral("AA_Update1"),
                               MySaveFailedText, outcome);
    } catch (...) {
    }
    if (result.isEmpty() && reload > 0)
        MyGetPackData(table, client, 0, reloadView, QStringLiteral("*"), keyColumn + QStringLiteral(" asc"), 1,
                      condition);
    return result;
}

// Works on the server only. A caller that shows the deleted row has to take it out of its own
// table after an empty return.
QString MyDeleteRecord(vrn::HttpClient& client, const QString& tbname, const QString& condition,
                       TMyWriteOutcome* outcome)
{
    try {
        ServerRequest req = ServerRequest::envelope();
        req.addString(QStringLiteral("tbname"), tbname).addString(QStringLiteral("condition"), condition);
        return MyWriteResult(MyPostRequest(client, QStringLiteral("AA_Delete1"), req), QStringLiteral("AA_Delete1"),
                             MyDeleteFailedText, outcome);
    } catch (...) {
        return MyDeleteFailedText;
    }
}

// Reads the login's guid, operator and machine from MySession, so it has to run before these are
// cleared. The envelope goes without "opid" because the operator is sent as "oldopid" and
// "newopid", here the same number.
void MyLogout(vrn::HttpClient& client)
{
    try {
        ServerRequest req = ServerRequest::envelope(false);
        req.addString(QStringLiteral("loginguid"), MySession.loginguid)
            .addString(QStringLiteral("loginstatus"), QStringLiteral("-1"))
            .addNumber(QStringLiteral("oldopid"), MySession.opid)
            .addNumber(QStringLiteral("newopid"), MySession.opid)
            .addString(QStringLiteral("pwd"), QString())
            .addString(QStringLiteral("loginclt"), MySession.loginclt)
            .addString(QStringLiteral("loginmachine"), MySession.loginmachine);
        // The reply is dropped: ending the program or the login does not depend on it.
        MyPostRequest(client, QStringLiteral("XT_LoginUser"), req);
    } catch (...) {
    }
}

// "oldopid" is the logged-in operator and "newopid" is targetOpid as given. With editflag 2 the
// caller passes its own number, since nothing here fills it in.
QString MyChangePassword(vrn::HttpClient& client, int editflag, const QString& oldPassword,
                         const QString& newPassword, int targetOpid, TMyWriteOutcome* outcome)
{
    // Chosen before the try block so that the handler can return it too. An editflag other than 0
    // or 1 gets the change text.
    const QString failure = (editflag == 0 || editflag == 1) ? MyResetPasswordFailedText : MyChangePasswordFailedText;
    try {
        ServerRequest req = ServerRequest::envelope(false);
        req.addNumber(QStringLiteral("editflag"), editflag)
            .addString(QStringLiteral("oldpwd"), oldPassword)
            .addString(QStringLiteral("newpwd"), newPassword)
            .addNumber(QStringLiteral("oldopid"), MySession.opid)
            .addNumber(QStringLiteral("newopid"), targetOpid)
            .addString(QStringLiteral("op"), MySession.OpName);
        return MyWriteResult(MyPostRequest(client, QStringLiteral("XT_LoginPWD"), req), QStringLiteral("XT_LoginPWD"),
                             failure, outcome);
    } catch (...) {
        return failure;
    }
}

// Kept apart from the posting so that the same request can also go to the MyPostRequest overload
// that takes a body handler.
ServerRequest MyGetFileRequest(const QString& fileflag, const QString& fileuid)
{
    ServerRequest req = ServerRequest::envelope();
    req.addString(QStringLiteral("fileflag"), fileflag).addString(QStringLiteral("fileuid"), fileuid);
    return req;
}

// *error is written on failure only, so a caller should pass an empty string or look at the
// returned bytes first.
QByteArray MyDownloadFile(vrn::HttpClient& client, const QString& fileflag, const QString& fileuid, QString* error)
{
    const ServerReply reply = MyPostRequest(client, QStringLiteral("AA_GetFile"), MyGetFileRequest(fileflag, fileuid));
    if (!reply.received()) {
        // MyRequestFailureText also writes the error log, so a missing answer is logged here only
        // when the caller asked for the reason.
        if (error)
            *error = MyRequestFailureText(reply.http(), QStringLiteral("AA_GetFile"));
        return QByteArray();
    }
    const QByteArray bytes = vrn::base64Decode(reply.reader().bytes(QStringLiteral("filecontent")));
    // The server's "msg" goes before the fixed text. A stored file of zero bytes ends here as well
    // and cannot be told from missing content.
    if (bytes.isEmpty() && error)
        *error = reply.text(QStringLiteral("msg")).isEmpty() ? QStringLiteral("文件内容为空") : reply.text(QStringLiteral("msg"));
    return bytes;
}
