// Product web site lookups against a fake site on loopback, and the machine identity.
#include "errorlog.h"
#include "testenv.h"
#include "textutil.h"
#include "web.h"

#include <QFile>
#include <QRegularExpression>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace {
QString todaysLog()
{
    QFile f(MySession.AppDir + QLatin1String("/ErrorLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
            QLatin1String(".txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray b = f.readAll();
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}
}

class FakeSite : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_targets.push_back(req.target);
            m_userAgent = req.get_header_value("User-Agent");
            const auto it = m_pages.find(req.path);
            if (it == m_pages.end()) {
                res.status = 404;
                res.set_content("<html>not found</html>", "text/html");
                return;
            }
            if (it->second.rfind("redirect:", 0) == 0) {
                res.set_redirect(it->second.substr(9));
                return;
            }
            res.set_content(it->second, "text/plain; charset=utf-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MySession.SiteUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        MySession.ResolveAccount.clear();
        MySession.UpdateInfoUrl = MySession.SiteUrl + QStringLiteral("/down/upload/soft/x86/10.2/c/clt.ini");
        MySession.UpdateNo = 18;
    }
    void TearDown() override
    {
        m_server.stop();
        m_thread.join();
    }
    void page(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pages[path] = body;
    }
    std::vector<std::string> targets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_targets;
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_pages;
    std::vector<std::string> m_targets;
    std::string m_userAgent;
};

TEST_F(FakeSite, PublicAddressIsTheTextAfterTheMarker)
{
    struct Case {
        const char* body;
        const char* ip;
    } cases[] = {
        {"ip:1.2.3.4", "1.2.3.4"},
        {"ip: 1.2.3.4\n", " 1.2.3.4\n"},  // untrimmed, by design
        {"your ip:5.6.7.8 ip:9.9.9.9", "5.6.7.8 ip:9.9.9.9"},
        {"no marker here", "获取外网IP失败"},
        {"", "获取外网IP失败"},
    };
    for (const Case& c : cases) {
        page("/api/getmywanip.php", c.body);
        EXPECT_EQ(MyGetOutwardIp(), QString::fromUtf8(c.ip)) << c.body;
    }
    EXPECT_EQ(m_userAgent, "Embarcadero URI Client/1.0");
    EXPECT_TRUE(todaysLog().isEmpty());  // answers, even without the marker, are no failures
}

TEST_F(FakeSite, AccountAddressSendsTheEncodedAccount)
{
    page("/api/getwanip.php", "ip:10.1.2.3");
    MySession.ResolveAccount = QString::fromUtf8("测试 账户");
    EXPECT_EQ(MyGetOutwardIp(), QStringLiteral("10.1.2.3"));
    ASSERT_EQ(targets().size(), 1u);
    EXPECT_EQ(targets()[0], "/api/getwanip.php?type=2&softid=10&version=10.2&accountname="
                            "%E6%B5%8B%E8%AF%95%20%E8%B4%A6%E6%88%B7");
}

TEST_F(FakeSite, DemoServerAndRedirects)
{
    page("/testip.html", "redirect:/moved.html");
    page("/moved.html", "ip:8.8.4.4");
    EXPECT_EQ(MyGetDemoServerIp(), QStringLiteral("8.8.4.4"));
    page("/testip.html", "<html>maintenance</html>");
    EXPECT_EQ(MyGetDemoServerIp(), QString());
}

TEST_F(FakeSite, UpdateCheck)
{
    struct Case {
        const char* body;
        int result;
        bool logged;
    } cases[] = {
        {R"({"version":"19","title":"新版本","content":"修正若干问题"})", 2, false},
        {R"({"version":"18","title":"t","content":"c"})", 1, false},
        {R"({"version":"abc","title":"t","content":"c"})", 0, true},
        {R"({"version":"19","title":"t"})", 0, true},
        {"<html>version?</html>", 0, true},
        {"<html>nothing</html>", 0, false},
    };
    for (const Case& c : cases) {
        QFile::remove(MySession.AppDir + QLatin1String("/ErrorLog/") +
                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String(".txt"));
        page("/down/upload/soft/x86/10.2/c/clt.ini", c.body);
        EXPECT_EQ(MyCheckUpdate(), c.result) << c.body;
        EXPECT_EQ(todaysLog().contains(QLatin1String("] [U_10000] [0_-1_0] ")), c.logged) << c.body;
    }
    page("/down/upload/soft/x86/10.2/c/clt.ini", R"({"version":"19","title":"新版本","content":"修正若干问题"})");
    ASSERT_EQ(MyCheckUpdate(), 2);
    EXPECT_EQ(MySession.UpdateVersion, QStringLiteral("19"));
    EXPECT_EQ(MySession.UpdateTitle, QStringLiteral("新版本"));
    EXPECT_EQ(MySession.UpdateContent, QStringLiteral("修正若干问题"));
}

TEST_F(FakeSite, SiteDownGivesTheFailureTextAndALogLine)
{
    m_server.stop();
    m_thread.join();
    m_thread = std::thread([] {});
    EXPECT_EQ(MyGetOutwardIp(), QStringLiteral("获取外网IP失败"));
    const QString log = todaysLog();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\x{FEFF}\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[W_10001\\] \\[0_-1_-1\\] .+\\r\\n$"))
                    .match(log)
                    .hasMatch())
        << log.toStdString();
    EXPECT_EQ(MyGetDemoServerIp(), QString());
    EXPECT_EQ(MyCheckUpdate(), 0);
    const QString address = MyClientAddress();
    EXPECT_TRUE(address.endsWith(QStringLiteral("[获取外网IP失败]"))) << address.toStdString();
    EXPECT_EQ(address.left(address.indexOf(QLatin1Char('['))), MyGetLocalIp());
}

TEST_F(FakeSite, BackendSeamReplacesTheTransport)
{
    QStringList asked;
    MySetHttpGetBackend([&](const QString& url, int connectMs, int responseMs) {
        asked << url;
        EXPECT_EQ(connectMs, 3000);
        EXPECT_EQ(responseMs, 10000);
        TMyHttpGetResult r;
        r.ok = true;
        r.body = QByteArray("ip:7.7.7.7");
        return r;
    });
    EXPECT_EQ(MyGetOutwardIp(), QStringLiteral("7.7.7.7"));
    MySetHttpGetBackend({});
    EXPECT_EQ(asked, QStringList{MySession.SiteUrl + QStringLiteral("/api/getmywanip.php")});
    EXPECT_TRUE(targets().empty());
}

TEST(Identity, MachineDescription)
{
    vrnTestApp();
    MySession.ClientBuild = 2023090101;
    const QString mac = MyGetMac();
    EXPECT_TRUE(mac.isEmpty() || QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(mac).hasMatch());
    const QString info = MyMachineInfo();
    EXPECT_TRUE(info.startsWith(QLatin1Char('@') + MyGetHostName() + QLatin1Char('@') + mac + QLatin1Char('@')));
    EXPECT_TRUE(info.endsWith(QStringLiteral("@10.2.0.0000(Build2023090101)"))) << info.toStdString();
    const QString ip = MyGetLocalIp();
    EXPECT_FALSE(ip.startsWith(QLatin1String("127.")));
}
