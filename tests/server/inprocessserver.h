#pragma once
// The demo account set of the stand-in in a temporary folder, called in-process
// as any client would call it with an operator's session cookie, and its file
// read beside the server to see what was stored.
#include "vrnsrv.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vrntest {

class InProcessServer : public ::testing::Test {
protected:
    using ojson = nlohmann::ordered_json;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        open();
    }
    // The stand-in on the folder: at the start, and again as a later start of the server finds it.
    void open()
    {
        server.reset();
        sessions.clear();
        vrnsrv::Options o;
        o.dataDir = dir.path();
        o.fastHash = true;
        if (adjust) adjust(o);
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->openData(&err)) << err.toStdString();
    }

    // Element 0 of the reply, as operator opid (1 管理员, 2 张三) with his session.
    ojson call(const char* method, ojson body, int opid = 2)
    {
        ojson b{{"loginflag", "0"}, {"accountid", 1}, {"opid", opid}};
        b.update(body);
        const QByteArray reply = server->call(QString::fromLatin1(method), QByteArray::fromStdString(b.dump()), session(opid));
        return ojson::parse(reply.toStdString()).begin().value()[0];
    }
    std::string msg(const char* method, ojson body, int opid = 2) { return call(method, std::move(body), opid)["msg"]; }
    const QByteArray& session(int opid)
    {
        if (!sessions.count(opid)) sessions[opid] = server->openSession(1, opid);
        return sessions[opid];
    }

    // The account set's file, beside the server: a number, a text ("<none>" without a row), a statement.
    long long scalar(const std::string& sql)
    {
        long long v = -1;
        query(sql, [&](sqlite3_stmt* st) { v = sqlite3_column_int64(st, 0); });
        return v;
    }
    std::string text(const std::string& sql)
    {
        std::string v = "<none>";
        query(sql, [&](sqlite3_stmt* st) {
            v = sqlite3_column_type(st, 0) == SQLITE_NULL ? "<null>" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        });
        return v;
    }
    bool exec(const std::string& sql)
    {
        sqlite3* db = openDb();
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    QTemporaryDir dir;
    // Options of the next open() besides the folder and the fast hashes.
    std::function<void(vrnsrv::Options&)> adjust;
    std::unique_ptr<vrnsrv::Server> server;
    std::map<int, QByteArray> sessions;

private:
    sqlite3* openDb()
    {
        sqlite3* db = nullptr;
        sqlite3_open(QDir(dir.path()).filePath("account_1.db").toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    template <class F>
    void query(const std::string& sql, F first)
    {
        sqlite3* db = openDb();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) first(st);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
};

} // namespace vrntest
