// Logins of the stand-in: each operator's logins by their login GUID, a cap on one
// operator's logins, and wrong passwords slowed down for whoever sends them while
// everybody else logs in at once.
#include "inprocessserver.h"

#include "password.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using ojson = nlohmann::ordered_json;

namespace {

const std::string kWrongPwd = "密码错误，请重新输入！";
const std::string kThrottled = "密码错误次数过多";

class ServerLogins : public vrntest::InProcessServer {
protected:
    struct Login {
        ojson reply;
        QByteArray session;
        int result() const { return reply.value("myresult", -1); }
        std::string text() const { return reply.value("msg", std::string("<none>")); }
    };
    // XT_LoginUser as the login dialog sends it, with the cookie the client holds.
    Login login(int opid, const std::string& pwd, const std::string& guid, int status = 1, int oldopid = 0,
                const QByteArray& cookie = {})
    {
        const ojson b{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", guid}, {"loginstatus", status},
                      {"oldopid", oldopid ? oldopid : opid}, {"newopid", opid}, {"pwd", pwd}, {"loginclt", "x"},
                      {"loginmachine", "x"}};
        const vrnsrv::Server::Reply r = server->request("XT_LoginUser", QByteArray::fromStdString(b.dump()), cookie);
        return {ojson::parse(r.body.toStdString())["result"][0], r.session};
    }
    bool live(int opid, const QByteArray& session)
    {
        const ojson b{{"loginflag", "0"}, {"accountid", 1}, {"opid", opid}, {"refreshflag", 0}};
        const QByteArray r = server->call("XT_Refresh", QByteArray::fromStdString(b.dump()), session);
        return ojson::parse(r.toStdString())["result"][0]["msg"] == "";
    }
    // The server's clock, moved by the test.
    void clocked()
    {
        adjust = [this](vrnsrv::Options& o) { o.now = [this] { return QDateTime::fromMSecsSinceEpoch(nowMs.load()); }; };
        open();
    }
    std::atomic<qint64> nowMs{QDateTime(QDate(2024, 3, 1), QTime(9, 0)).toMSecsSinceEpoch()};
};

// A login of a GUID ends the earlier login of that GUID by the same operator, and the
// login whose cookie the client sends with it; nobody else's.
TEST_F(ServerLogins, ALoginEndsOnlyTheLoginsItsClientHeld)
{
    const Login zs = login(2, "123456", "{G}");
    ASSERT_EQ(zs.result(), 0);
    const Login admin = login(1, "admin", "{G}");
    ASSERT_EQ(admin.result(), 0);
    EXPECT_TRUE(live(2, zs.session));
    EXPECT_TRUE(live(1, admin.session));

    const Login again = login(2, "123456", "{G}");
    ASSERT_EQ(again.result(), 0);
    EXPECT_FALSE(live(2, zs.session));
    EXPECT_TRUE(live(2, again.session));
    EXPECT_TRUE(live(1, admin.session));

    // Another client's cookie ends nothing.
    const Login other = login(2, "123456", "{Z}");
    ASSERT_EQ(login(1, "admin", "{Y}", 1, 0, other.session).result(), 0);
    EXPECT_TRUE(live(2, other.session));

    // The client changes its operator (status 2): its own login of that GUID ends.
    const Login switched = login(1, "admin", "{G}", 2, 2, again.session);
    ASSERT_EQ(switched.result(), 0);
    EXPECT_FALSE(live(2, again.session));
    EXPECT_FALSE(live(1, admin.session));
    EXPECT_TRUE(live(1, switched.session));
    EXPECT_TRUE(live(2, other.session));
}

// One operator holds at most 64 logins: a login beyond them is answered with a message
// and ends none of them; a login of one of their GUIDs takes its place.
TEST_F(ServerLogins, LoginsBeyondTheCapAreRefusedAndEndNoOther)
{
    std::vector<Login> logins(70);
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t)
        threads.emplace_back([&, t] {
            for (int n = t; n < 70; n += 10) logins[size_t(n)] = login(2, "123456", "{C" + std::to_string(n) + "}");
        });
    for (auto& th : threads) th.join();
    int in = 0;
    std::string refusal;
    for (const Login& l : logins) {
        if (l.result() == 0) {
            ++in;
            EXPECT_TRUE(live(2, l.session));
        } else {
            refusal = l.text();
            EXPECT_TRUE(l.session.isEmpty());
        }
    }
    EXPECT_EQ(in, 64);
    EXPECT_NE(refusal.find("64"), std::string::npos) << refusal;
    EXPECT_EQ(login(2, "123456", "{NEW}").text(), refusal);

    size_t first = 0;
    while (logins[first].result() != 0) ++first;
    const Login renewed = login(2, "123456", "{C" + std::to_string(first) + "}");
    ASSERT_EQ(renewed.result(), 0);
    EXPECT_FALSE(live(2, logins[first].session));
    // A logout makes room.
    const ojson out{{"loginflag", "0"}, {"accountid", 1}, {"loginguid", "{C" + std::to_string(first) + "}"}, {"loginstatus", "-1"},
                    {"oldopid", 2}, {"newopid", 2}, {"pwd", ""}, {"loginclt", ""}, {"loginmachine", ""}};
    server->call("XT_LoginUser", QByteArray::fromStdString(out.dump()), renewed.session);
    EXPECT_EQ(login(2, "123456", "{NEW}").result(), 0);
    EXPECT_EQ(login(1, "admin", "{NEW}").result(), 0);  // the cap is each operator's own
}

// Clients switched off without a logout leave their logins behind: at the cap, the
// login idle longest makes room once it has made no request for half an hour, and
// only that one.
TEST_F(ServerLogins, ALoginBeyondTheCapTakesThePlaceOfTheOneIdleLongest)
{
    clocked();
    std::vector<Login> logins;
    for (int n = 0; n < 64; ++n) {
        logins.push_back(login(2, "123456", "{S" + std::to_string(n) + "}"));
        ASSERT_EQ(logins.back().result(), 0);
        nowMs += 1000;
    }
    EXPECT_NE(login(2, "123456", "{LATE}").result(), 0);
    nowMs += 28 * 60 * 1000;
    EXPECT_NE(login(2, "123456", "{LATE}").result(), 0);  // none idle for half an hour yet
    // The first login is still in use; the second is now the one idle longest.
    EXPECT_TRUE(live(2, logins[0].session));
    nowMs += 2 * 60 * 1000;
    const Login late = login(2, "123456", "{LATE}");
    ASSERT_EQ(late.result(), 0);
    EXPECT_TRUE(live(2, late.session));
    EXPECT_TRUE(live(2, logins[0].session));
    EXPECT_FALSE(live(2, logins[1].session));
    for (size_t n = 2; n < logins.size(); ++n) EXPECT_TRUE(live(2, logins[n].session)) << n;
}

// 200 wrong administrator passwords from one client, 16 at a time: a few are checked,
// the rest refused at once; the administrator logs in from another client meanwhile,
// and 张三 from any.
TEST_F(ServerLogins, WrongPasswordsAreSlowedForTheClientThatSendsThem)
{
    clocked();
    std::atomic<int> checked{0}, throttled{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int n = 0; n < 13; ++n) {
                const Login l = login(1, "guess", "{ATTACK}");
                if (l.text() == kWrongPwd) ++checked;
                else if (l.text().rfind(kThrottled, 0) == 0 && l.result() == 2) ++throttled;
                else ++other;
            }
        });
    const Login admin = login(1, "admin", "{ADMIN}");
    for (auto& th : threads) th.join();
    EXPECT_EQ(admin.result(), 0) << admin.text();
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, 5);
    EXPECT_EQ(throttled, 208 - checked);
    EXPECT_EQ(other, 0);
    // The right password from that client waits as a wrong one does; from another it is let in.
    EXPECT_EQ(login(1, "admin", "{ATTACK}").text().rfind(kThrottled, 0), 0u);
    EXPECT_EQ(login(1, "admin", "{ADMIN-2}").result(), 0);
    EXPECT_EQ(login(2, "123456", "{ATTACK}").result(), 0);
}

// A client that changes its login GUID for every guess is slowed for that operator,
// whatever it calls itself; other operators log in as ever, and the operator after the wait.
TEST_F(ServerLogins, GuessesFromChangingClientsAreSlowedForTheOperator)
{
    clocked();
    int n = 0;
    auto fresh = [&] { return "{R" + std::to_string(++n) + "}"; };
    for (int i = 0; i < 20; ++i) ASSERT_EQ(login(1, "guess", fresh()).text(), kWrongPwd) << i;
    const Login locked = login(1, "admin", fresh());
    ASSERT_EQ(locked.text().rfind(kThrottled, 0), 0u) << locked.text();
    EXPECT_EQ(login(2, "123456", fresh()).result(), 0);
    // "请N秒后再试": after N seconds the right password is let in, and the count starts over.
    const std::string digits = locked.text().substr(locked.text().find_first_of("0123456789"));
    const int wait = std::stoi(digits);
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 60);
    nowMs += qint64(wait) * 1000;
    EXPECT_EQ(login(1, "admin", fresh()).result(), 0);
    EXPECT_EQ(login(1, "guess", fresh()).text(), kWrongPwd);
}

// The rule itself, on addresses a shop's network gives (the tests above come from loopback).
TEST(PasswordThrottle, CountsPerOperatorPerAddressAndBoth)
{
    enum Kind { Wrong, Right, Refused, Start };
    struct Step {
        const char* op;
        const char* address;
        const char* guid;
        Kind kind;
        qint64 atMs = 0;  // the clock from the scenario's start
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
    };
    auto repeat = [](int n, Step s) { return std::vector<Step>(size_t(n), s); };
    auto join = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const char* lan = "192.168.1.20";
    const char* lan2 = "192.168.1.21";
    std::vector<Step> spray;
    for (int i = 0; i < 10; ++i) spray.push_back({nullptr, lan, "g", Wrong});
    std::vector<Step> fromMany;
    for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
        const auto five = repeat(5, {"1/1", a, "g", Wrong});
        fromMany.insert(fromMany.end(), five.begin(), five.end());
    }
    std::vector<Step> probes = repeat(5, {"1/1", lan, "g", Wrong});
    for (int i = 0; i < 25; ++i) probes.push_back({"1/1", lan, "g", Wrong, 61'000LL * (i + 1)});
    std::vector<Step> operatorRunning;
    for (int i = 0; i < 64; ++i) operatorRunning.push_back({"1/1", "127.0.0.1", nullptr, Start});
    std::vector<Step> afterAWrongOne{{"1/1", "127.0.0.1", nullptr, Wrong}};
    for (int i = 0; i < 19; ++i) afterAWrongOne.push_back({"1/1", "127.0.0.1", nullptr, Start});

    const Scenario scenarios[] = {
        {"an address's wrong passwords of one operator, whatever GUID it names",
         join({repeat(5, {"1/1", lan, "a", Wrong}),
               {{"1/1", lan, "b", Refused}, {"1/2", lan, "a", Right}, {"1/1", lan2, "a", Right}, {"2/1", lan, "a", Right},
                // the wait doubles with each wrong one after the limit; a right one starts over
                {"1/1", lan, "a", Refused, 999}, {"1/1", lan, "a", Wrong, 1000}, {"1/1", lan, "a", Refused, 2999},
                {"1/1", lan, "a", Right, 3000}},
               repeat(5, {"1/1", lan, "a", Wrong, 3000}), {{"1/1", lan, "a", Refused, 3000}}})},
        {"on loopback every local client shares the address: each is told by its GUID",
         join({repeat(5, {"1/1", "127.0.0.1", "a", Wrong}),
               {{"1/1", "127.0.0.1", "a", Refused}, {"1/1", "127.0.0.1", "b", Right}, {"1/1", "::1", "c", Right},
                {"1/1", "::ffff:127.0.0.1", "a", Refused}, {"1/1", lan, "a", Right}}})},
        {"one address guessing many operators", join({spray, {{"1/99", lan, "g", Refused}, {"1/99", lan2, "g", Right}}})},
        {"one operator guessed from many addresses",
         join({fromMany, {{"1/1", "10.0.0.5", "g", Refused}, {"1/2", "10.0.0.5", "g", Right}}})},
        {"an address that keeps guessing after its limit does not lock the operator for others",
         join({probes, {{"1/1", lan2, "g", Right, 61'000LL * 25}}})},
        {"a source checks one password of an operator at a time, two of any",
         {{"1/1", lan, "g", Start}, {"1/1", lan, "g", Refused}, {"1/2", lan, "g", Start}, {"1/3", lan, "g", Refused},
          {"1/1", lan2, "g", Right}}},
        {"an operator's clients log in many at once", join({operatorRunning, {{"1/1", "127.0.0.1", "x", Refused}}})},
        {"once his password was wrong his running checks count as wrong ones",
         join({afterAWrongOne, {{"1/1", "127.0.0.1", "x", Refused}, {"1/2", "127.0.0.1", "x", Right}}})},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        vrnsrv::PasswordThrottle throttle;
        int i = 0, serial = 0;
        for (const Step& s : sc.steps) {
            SCOPED_TRACE(i++);
            // Steps without an operator name a new one, without a GUID a new client.
            const QString op = s.op ? QString::fromLatin1(s.op) : QStringLiteral("1/%1").arg(100 + i);
            const QString guid = s.guid ? QString::fromLatin1(s.guid) : QStringLiteral("{N%1}").arg(++serial);
            const QString source = vrnsrv::PasswordThrottle::source(QString::fromLatin1(s.address), guid);
            const int wait = throttle.begin(op, source, s.atMs);
            if (s.kind == Refused) {
                EXPECT_GT(wait, 0);
                continue;
            }
            ASSERT_EQ(wait, 0);
            if (s.kind != Start) throttle.done(op, source, s.kind == Right, s.atMs);
        }
    }
}

} // namespace
