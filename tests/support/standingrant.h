#pragma once
// The administrator of the demo account set grants a member one right, as the
// staff editor stores it, on an in-process stand-in: for tests whose operator
// does what his demo rights do not cover.
#include "vrnsrv.h"

#include <QString>

inline QByteArray MyStandInGrant(vrnsrv::Server& server, int staffid, const QString& code)
{
    return server.call(QStringLiteral("AA_Insert1"),
                       QStringLiteral("{\"loginflag\":\"0\",\"accountid\":1,\"opid\":1,\"tbname\":\"xt_authoritydetail\","
                                      "\"fldname\":\"staffid,tablecode\",\"fldcontent\":\"%1,'%2'\",\"condition\":\"\"}")
                           .arg(staffid)
                           .arg(code)
                           .toUtf8(),
                       server.openSession(1, 1));
}
