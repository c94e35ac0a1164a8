/*
 * Construction installs one POST route, starts the loopback server and points the global
 * MySession.BaseUrl at it, so later requests land here. The handler logs the method and body, then
 * sends the oldest reply queued for that method. Handler and test share both containers under one
 * mutex.
 */
#pragma once
// A loopback stand-in that records every request body and answers canned replies.

#include "../net/loopbackserver.h"
#include "core/session.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vrntest {

struct Recorded {
    std::string method;
    std::string body;
};

class FakeServer {
public:
    FakeServer()
    {
        srv_.http.Post(R"(/VRNSrv/10.2/TServerMethods1/(\w+)/)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard l(m_);
            const std::string method = req.matches[1];
            seen_.push_back({method, req.body});
            std::string reply = "{\"result\":[{}]}";
            // A method with nothing queued gets the default reply, one empty object, which carries
            // no msg.
            auto& q = replies_[method];
            if (!q.empty()) {
                reply = q.front();
                q.pop_front();
            }
            res.set_content(reply, "application/json");
        });
        srv_.start();
        MySession.BaseUrl = baseUrl();
    }
    QString baseUrl() const { return srv_.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/")); }

    void reply(const std::string& method, const std::string& text)
    {
        std::lock_guard l(m_);
        replies_[method].push_back(text);
    }
    std::vector<Recorded> seen()
    {
        std::lock_guard l(m_);
        return seen_;
    }
    // Clears the log alone; replies still queued stay for later requests.
    void forget()
    {
        std::lock_guard l(m_);
        seen_.clear();
    }

private:
    LoopbackServer srv_;
    std::mutex m_;
    std::vector<Recorded> seen_;
    std::map<std::string, std::deque<std::string>> replies_;
};

} // namespace vrntest
