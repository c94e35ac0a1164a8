#pragma once
// Logs an operator of the demo account set in on a running stand-in, the way the
// login dialog does at start-up, for tests and benchmarks that skip the dialogs.
// The login state the requests carry is set first; the right name and list are
// taken from the reply. The session cookie goes to the process-wide store, so
// every HTTP client of the process acts for that operator.
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "platform/net/httpclient.h"

#include <QString>

inline bool MyStandInLogin(vrn::HttpClient& client, int opid, const QString& password, const QString& guid,
                           QString* refusal = nullptr)
{
    MySession.accountid = 1;
    MySession.opid = opid;
    MySession.loginguid = guid;
    ServerRequest req;
    req.addString(QStringLiteral("loginflag"), QStringLiteral("0"))
        .addNumber(QStringLiteral("accountid"), 1)
        .addString(QStringLiteral("loginguid"), guid)
        .addNumber(QStringLiteral("loginstatus"), 1)
        .addNumber(QStringLiteral("oldopid"), opid)
        .addNumber(QStringLiteral("newopid"), opid)
        .addString(QStringLiteral("pwd"), password)
        .addString(QStringLiteral("loginclt"), QString())
        .addString(QStringLiteral("loginmachine"), QString());
    const ServerReply r = MyPostRequest(client, QStringLiteral("XT_LoginUser"), req);
    if (r.integer(QStringLiteral("myresult")).value_or(-1) != 0) {
        if (refusal)
            *refusal = r.text(QStringLiteral("msg"));
        return false;
    }
    MySession.rightname = r.text(QStringLiteral("rightname"));
    MySession.rightdetail = r.text(QStringLiteral("rightdetail"));
    return true;
}
