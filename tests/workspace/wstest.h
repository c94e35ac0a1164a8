#pragma once
// Shared set-up of the workspace tests: application, fresh AppDir with the
// local stores, a recording message sink, canned FDBS replies.

#include "../core/testenv.h"
#include "../request/fakeserver.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/startup.h"
#include "core/worker.h"
#include "core/web.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"
#include "platform/net/httpclient.h"
#include "tests/support/waituntil.h"

#include <QElapsedTimer>
#include <QUrl>

namespace wstest {

// The server's replies are pure ASCII: everything else as \uXXXX.
inline std::string ascii(const std::string& utf8)
{
    std::string out;
    for (QChar ch : QString::fromUtf8(utf8.data(), int(utf8.size()))) {
        if (ch.unicode() < 128)
            out += char(ch.unicode());
        else
            out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0')).toStdString();
    }
    return out;
}


// A result set of text and integer columns, as the server sends it.
inline std::string fdbsContent(const QStringList& columns, const std::vector<QVariantList>& rows,
                               const QSet<QString>& intColumns = {}, const QSet<QString>& boolColumns = {})
{
    vrn::MemTable t;
    for (const QString& c : columns) {
        vrn::Column col;
        col.name = c;
        col.type = intColumns.contains(c)    ? vrn::FieldType::Int32
                   : boolColumns.contains(c) ? vrn::FieldType::Boolean
                                             : vrn::FieldType::WideString;
        col.size = 100;
        t.addColumn(col);
    }
    t.open();
    for (const auto& r : rows) {
        const int i = t.appendRow();
        for (int c = 0; c < r.size(); ++c)
            t.setValue(i, c, r[c]);
    }
    t.mergeChanges();
    QByteArray b64 = vrn::base64Encode(vrn::fdbs::write(t));
    b64.replace("\r\n", "\\r\\n");
    return b64.toStdString();
}

inline std::string packReply(const QStringList& columns, const std::vector<QVariantList>& rows,
                             const QSet<QString>& intColumns = {}, const QString& msg = QStringLiteral("ok"),
                             const QSet<QString>& boolColumns = {})
{
    return "{\"result\":[{\"datacontent\":\"" + fdbsContent(columns, rows, intColumns, boolColumns) +
           "\",\"msg\":\"" + ascii(msg.toStdString()) + "\",\"datapage\":1,\"datacount\":" + std::to_string(rows.size()) +
           "}]}";
}

using vrntest::waitUntil;

// The canned server, listening before the test goes on: a stop that comes
// before the listener thread runs would otherwise be lost and hang.
class Server : public vrntest::FakeServer {
public:
    Server()
    {
        vrn::HttpClient probe;
        probe.setConnectTimeout(2000);
        probe.setResponseTimeout(2000);
        probe.get(baseUrl());
    }
};

inline int portOf(const QString& url) { return QUrl(url).port(); }

class WorkspaceTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Each test starts unconnected and logged out, whatever the one before left.
        MySetSessionDefaults();
        MySession.BaseUrl.clear();
        ASSERT_TRUE(MyCreateStores(MySession.AppDir));
        MySetHttpGetBackend([](const QString&, int, int) {
            TMyHttpGetResult r;
            r.error = QStringLiteral("offline");
            return r;
        });
        MySession.SiteUrl = QStringLiteral("http://127.0.0.1:1");
        MySession.ResolveAccount.clear();
        MySession.ConCfgTopLevel = true;
        MySession.LoginTopLevel = true;
        MySession.loginguid = QStringLiteral("{G}");
        MySession.loginclt = QStringLiteral("10.0.0.2[1.2.3.4]:6102");
        MySession.loginmachine = QStringLiteral("PC@h");
        MySession.srv_act_dbver = 8;
        MySession.srv_sys_dbver = 0;
    }
    void TearDown() override
    {
        MyWaitWorkers(5000);
        MySetHttpGetBackend({});
    }
    TMyRecordingSink sink;
};

} // namespace wstest
