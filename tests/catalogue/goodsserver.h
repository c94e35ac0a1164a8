#pragma once
// The stand-in server with its demo account set, behind a recording proxy on
// another loopback port: the client talks to the proxy, the tests read every
// body it passed on, can hold replies back, and query the account set's data.

#include "tests/support/standinlogin.h"
#include "../core/testenv.h"
#include "../net/loopbackserver.h"

#include "vrnsrv.h"

#include "core/request/serverrequest.h"
#include "core/session.h"
#include "platform/net/httpclient.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QDialog>
#include <QApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vrntest {

// Runs f on the next modal dialog of class T once it is up (a modal exec blocks the
// test). A dialog of another class is left alone; when none comes in time the
// modal one is rejected so the test fails instead of hanging.
template <class T>
void whenModal(std::function<void(T*)> f, int waitMs = 15000)
{
    auto* t = new QTimer;
    t->setInterval(10);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(t, &QTimer::timeout, [t, f, clock, waitMs] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<T*>(w)) {
            t->stop();
            t->deleteLater();
            f(d);
        } else if (clock->elapsed() > waitMs) {
            t->stop();
            t->deleteLater();
            ADD_FAILURE() << "the expected dialog did not come";
            if (auto* any = qobject_cast<QDialog*>(w))
                any->reject();
        }
    });
    t->start();
}

class GoodsServer {
public:
    struct Seen {
        std::string method;
        nlohmann::ordered_json body;
    };

    GoodsServer()
    {
        vrnsrv::Options o;
        o.dataDir = dir_.path();
        o.port = 0;
        o.fastHash = true;
        server_ = std::make_unique<vrnsrv::Server>(o);
        QString err;
        started_ = server_->start(&err);
        const int port = server_->port();
        proxy_.http.Post(R"(/VRNSrv/10.2/TServerMethods1/(\w+)/)", [this, port](const httplib::Request& req, httplib::Response& res) {
            const std::string method = req.matches[1];
            {
                std::lock_guard l(m_);
                seen_.push_back({method, nlohmann::ordered_json::parse(req.body, nullptr, false)});
            }
            for (int i = 0; i < 500 && held(method); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            {
                std::lock_guard l(m_);
                if (intercept_) {
                    std::string own;
                    if (intercept_(method, nlohmann::ordered_json::parse(req.body, nullptr, false), &own)) {
                        res.set_content(own, "application/json");
                        return;
                    }
                }
            }
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(30, 0);
            httplib::Headers h;
            if (req.has_header("Cookie"))
                h.emplace("Cookie", req.get_header_value("Cookie"));
            auto r = c.Post(req.path, h, req.body, "application/json");
            if (!r) {
                res.status = 502;
                return;
            }
            res.status = r->status;
            for (const auto& [k, v] : r->headers)
                if (k == "Set-Cookie")
                    res.headers.emplace(k, v);
            res.set_content(r->body, "application/json");
        });
        proxy_.start();
        MySession.BaseUrl = proxy_.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
        MySession.accountid = 1;
    }
    ~GoodsServer()
    {
        holdAll_ = false;
        proxy_.stop();
        server_->stop();
    }
    bool started() const { return started_; }

    // Logs the operator in (1 管理员 "admin", 2 张三 "123456") and sets the login state.
    bool login(int opid, const QString& password)
    {
        vrn::HttpClient client;
        return MyStandInLogin(client, opid, password, QStringLiteral("{CATALOGUE-TEST-%1}").arg(opid));
    }

    std::vector<Seen> seen(const std::string& method = {})
    {
        std::lock_guard l(m_);
        std::vector<Seen> out;
        for (const auto& s : seen_)
            if (method.empty() || s.method == method)
                out.push_back(s);
        return out;
    }
    nlohmann::ordered_json last(const std::string& method)
    {
        const auto s = seen(method);
        return s.empty() ? nlohmann::ordered_json() : s.back().body;
    }
    void forget()
    {
        std::lock_guard l(m_);
        seen_.clear();
    }
    // Replies of this method wait until release() (at most 5 s).
    void hold(const std::string& method)
    {
        std::lock_guard l(m_);
        held_.insert(method);
        holdAll_ = true;
    }
    void release()
    {
        std::lock_guard l(m_);
        held_.clear();
        holdAll_ = false;
    }

    // Answers requests itself: return true with the reply body (e.g. a refusal or a
    // method the stand-in does not have), false to pass the request on.
    using Intercept = std::function<bool(const std::string& method, const nlohmann::ordered_json& body, std::string* reply)>;
    void intercept(Intercept f)
    {
        std::lock_guard l(m_);
        intercept_ = std::move(f);
    }
    static std::string reply(const nlohmann::ordered_json& result)
    {
        nlohmann::ordered_json out;
        out["result"] = nlohmann::ordered_json::array({result});
        return out.dump(-1, ' ', true);
    }

    // The account set's database, read directly.
    std::string scalar(const std::string& sql)
    {
        std::string out;
        sqlite3* db = nullptr;
        const QByteArray path = accountFile().toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW
                && sqlite3_column_type(st, 0) != SQLITE_NULL)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }
    // The demo account set's file (the one that is not the system database).
    QString accountFile() const
    {
        for (const QString& f : QDir(dir_.path()).entryList({QStringLiteral("*.db")}, QDir::Files))
            if (f != QLatin1String("vrnsrv_sys.db"))
                return dir_.path() + QLatin1Char('/') + f;
        return {};
    }
    // Writes to the account set through SQLite (fixtures only).
    bool exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        const QByteArray path = accountFile().toUtf8();
        bool ok = sqlite3_open(path.constData(), &db) == SQLITE_OK;
        if (ok) {
            sqlite3_busy_timeout(db, 5000);
            ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        sqlite3_close(db);
        return ok;
    }

private:
    bool held(const std::string& method)
    {
        std::lock_guard l(m_);
        return holdAll_ && held_.count(method) > 0;
    }
    QTemporaryDir dir_;
    std::unique_ptr<vrnsrv::Server> server_;
    LoopbackServer proxy_;
    bool started_ = false;
    std::mutex m_;
    std::vector<Seen> seen_;
    std::set<std::string> held_;
    Intercept intercept_;
    std::atomic<bool> holdAll_{false};
};

} // namespace vrntest
