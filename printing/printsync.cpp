#include "printsync.h"

#include "core/request/requests.h"
#include "core/request/serverrequest.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"

bool MyGetFile(vrn::HttpClient& client, const QString& fileuid)
{
    const QString path = PrintStyleStore::templatePath(fileuid);
    if (path.isEmpty())
        return false;
    try {
        const QByteArray bytes = MyDownloadFile(client, QStringLiteral("2"), fileuid);
        if (bytes.isEmpty())
            return false;
        return MyWriteFileAtomic(path, bytes);
    } catch (...) {
        return false;
    }
}

PrintStyle MyServerStyle(const vrn::MemTable& t, int row)
{
    auto text = [&](const char* c) { return t.text(row, QLatin1String(c)); };
    auto num = [&](const char* c) { return t.value(row, QLatin1String(c)).toInt(); };
    PrintStyle s;
    s.PrintFile = text("PrintFile");
    s.stylename = text("stylename");
    s.DefaultName = text("DefaultName");
    s.MydefineName = text("MydefineName");
    s.curno = num("curno");
    s.flag1 = num("flag1");
    s.flag2 = num("flag2");
    s.qty = num("qty");
    const QVariant d = t.value(row, QStringLiteral("defaultstyle"));
    s.defaultstyle = d.typeId() == QMetaType::Bool ? d.toBool() : d.toInt() != 0;
    s.remark = text("remark");
    s.postop = text("postop");
    s.postaccountid = num("postaccountid");
    s.postdatetime = PrintStyleStore::postTimeText(t.value(row, QStringLiteral("postdatetime")));
    return s;
}

int MyCountStylesToUpdate(const vrn::MemTable& styles, PrintStyleStore& store)
{
    if (!store.isOpen())
        return -1;
    int n = 0;
    for (int r = 0; r < styles.rowCount(); ++r) {
        const PrintStyle server = MyServerStyle(styles, r);
        if (!PrintStyleStore::isPlainFileName(server.PrintFile))
            continue;   // never downloaded, so never counted
        bool failed = false;
        const auto local = store.findByFile(server.PrintFile, &failed);
        if (failed)
            return -1;
        if (!local) {
            ++n;
        } else if (PrintStyleStore::isOutOfDate(local->postdatetime, server.postdatetime)) {
            ++n;
        }
    }
    return n;
}

QString MySyncPrintCfg(const vrn::MemTable& styles, vrn::HttpClient& client)
{
    PrintStyleStore store;
    return MySyncPrintCfg(styles, client, store);
}

QString MySyncPrintCfg(const vrn::MemTable& styles, vrn::HttpClient& client, PrintStyleStore& store)
{
    const QString failed = QStringLiteral("同步失败！详细信息：");
    if (!store.isOpen())
        return failed + store.lastError();
    for (int r = 0; r < styles.rowCount(); ++r) {
        const PrintStyle server = MyServerStyle(styles, r);
        // A name that would leave Print is a download that failed.
        if (!PrintStyleStore::isPlainFileName(server.PrintFile))
            continue;
        bool dbFailed = false;
        const auto local = store.findByFile(server.PrintFile, &dbFailed);
        if (dbFailed)
            return failed + store.lastError();
        if (!local) {
            if (!MyGetFile(client, server.PrintFile))
                continue;
            PrintStyle row = server;
            if (!store.insert(row))
                return failed + store.lastError();
        } else if (PrintStyleStore::isOutOfDate(local->postdatetime, server.postdatetime)) {
            if (!MyGetFile(client, server.PrintFile))
                continue;
            if (!store.refreshFromServer(local->RecID, server))
                return failed + store.lastError();
        }
    }
    return QString();
}

bool MyLoadServerStyles(vrn::MemTable& table, vrn::HttpClient& client)
{
    table.close();
    try {
        const ServerReply reply = MyPostRequest(client, QStringLiteral("PR_Warn"), ServerRequest::envelope());
        const QByteArray bytes = vrn::base64Decode(reply.reader().bytes(QStringLiteral("datacontent")));
        if (bytes.isEmpty())
            return false;
        if (!vrn::fdbs::read(bytes, table).ok) {
            table.close();
            return false;
        }
        table.first();
        return true;
    } catch (...) {
        table.close();
        return false;
    }
}

int MyCheckPrintStyles(vrn::MemTable& styles, vrn::HttpClient& client)
{
    try {
        if (!MyLoadServerStyles(styles, client))
            return 0;
        PrintStyleStore store;  // a connection of this worker's own
        return qMax(0, MyCountStylesToUpdate(styles, store));
    } catch (...) {
    }
    return 0;
}
