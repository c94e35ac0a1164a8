// Weekday names, lunar dates and the clock synchronisation.
#include "lunar.h"

#include "../core/testenv.h"

#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

TEST(Lunar, ExamplesOfTheCalendar)
{
    const struct {
        QDate date;
        const char* text;
    } cases[] = {
        {QDate(2023, 2, 20), "癸卯年(兔) 二月初一"},
        {QDate(2023, 3, 22), "癸卯年(兔) 闰二月初一"},
        {QDate(2023, 12, 14), "癸卯年(兔) 冬月初二"},
        {QDate(2024, 2, 9), "癸卯年(兔) 腊月三十"},
        {QDate(2024, 2, 10), "甲辰年(龙) 正月初一"},
        {QDate(2033, 12, 22), "癸丑年(牛) 闰冬月初一"},
        {QDate(2024, 2, 29), "甲辰年(龙) 正月二十"},
        {QDate(1901, 2, 19), "辛丑年(牛) 正月初一"},
        {QDate(2099, 12, 31), "己未年(羊) 冬月二十"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyLunarTextOf(c.date), QString::fromUtf8(c.text)) << c.date.toString().toStdString();
}

TEST(Lunar, TableWordsAndBounds)
{
    EXPECT_EQ(MyLunarWord(1901), 0x04AE53u);
    EXPECT_EQ(MyLunarWord(1903), 0x5526BDu);
    EXPECT_EQ(MyLunarWord(2023), 0x24DAB6u);
    EXPECT_EQ(MyLunarWord(2033), 0xB4AEBFu);
    EXPECT_EQ(MyLunarWord(2099), 0x2D92B5u);
    // 2025: the third month has 30 days (it starts on 29 March, the fourth on 28 April).
    EXPECT_EQ(MyLunarWord(2025), 0x6A573Du);
    EXPECT_EQ(MyLunarTextOf(QDate(2025, 4, 27)), QStringLiteral("乙巳年(蛇) 三月三十"));
    EXPECT_EQ(MyLunarTextOf(QDate(2025, 4, 28)), QStringLiteral("乙巳年(蛇) 四月初一"));
    EXPECT_TRUE(MyLunarTextOf(QDate(1901, 1, 1)).isEmpty());
    EXPECT_TRUE(MyLunarTextOf(QDate(2100, 1, 1)).isEmpty());
    EXPECT_FALSE(MyLunarDate(2023, 13, 1).valid);
}

TEST(Lunar, EveryDayFollowsOnTheDayBefore)
{
    // Day by day the lunar date steps by one, or starts a month at 初一 after day 29 or 30.
    TMyLunarDate prev = MyLunarDate(1901, 2, 19);
    ASSERT_TRUE(prev.valid);
    for (QDate d(1901, 2, 20); d <= QDate(2099, 12, 31); d = d.addDays(1)) {
        const TMyLunarDate l = MyLunarDate(d.year(), d.month(), d.day());
        ASSERT_TRUE(l.valid) << d.toString().toStdString();
        if (l.day == prev.day + 1) {
            ASSERT_EQ(l.month, prev.month);
            ASSERT_EQ(l.leap, prev.leap);
        } else {
            ASSERT_EQ(l.day, 1) << d.toString().toStdString();
            ASSERT_TRUE(prev.day == 29 || prev.day == 30) << d.toString().toStdString();
            const bool newYear = l.month == 1 && !l.leap;
            if (newYear)
                ASSERT_EQ(l.year, prev.year + 1);
            else
                ASSERT_TRUE((l.leap && l.month == prev.month) || l.month == prev.month + 1);
        }
        prev = l;
    }
}

TEST(Weekday, SundayFirst)
{
    EXPECT_EQ(MyWeekdayName(QDate(2023, 12, 17)), QStringLiteral("星期天"));
    EXPECT_EQ(MyWeekdayName(QDate(2023, 12, 18)), QStringLiteral("星期一"));
    EXPECT_EQ(MyWeekdayName(QDate(2023, 12, 23)), QStringLiteral("星期六"));
}

namespace {
// One-shot SNTP server on loopback; reply shaped by the test.
class FakeNtp {
public:
    std::function<void(unsigned char* reply, const unsigned char* request)> shape;
    FakeNtp()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~FakeNtp()
    {
        if (t_.joinable())
            t_.join();
        ::close(fd_);
    }
    void serveOnce(bool answer)
    {
        t_ = std::thread([this, answer] {
            timeval tv{3, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            unsigned char req[48];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            if (::recvfrom(fd_, req, 48, 0, reinterpret_cast<sockaddr*>(&from), &fl) != 48 || !answer)
                return;
            unsigned char rep[48] = {};
            rep[0] = 0x24;  // version 4, server
            rep[1] = 2;
            memcpy(rep + 24, req + 40, 8);  // originate = the client's transmit
            const quint64 secs = 3913056000ULL;  // 2024-01-01 in NTP seconds
            qToBigEndian<quint64>(secs << 32, rep + 40);
            if (shape)
                shape(rep, req);
            ::sendto(fd_, rep, 48, 0, reinterpret_cast<sockaddr*>(&from), fl);
        });
    }
    quint16 port() const { return port_; }

private:
    int fd_;
    quint16 port_;
    std::thread t_;
};
}

TEST(Sntp, SetsTheClockOnlyFromAGoodReply)
{
    vrnTestApp();
    const qint64 jan2024 = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const struct {
        const char* name;
        bool answer;
        bool setterOk;
        std::function<void(unsigned char*, const unsigned char*)> shape;
        const char* result;
        bool setterCalled;
    } cases[] = {
        {"good", true, true, {}, "刷新成功！", true},
        {"no right to set", true, false, {}, "刷新失败！", true},
        {"stratum 0", true, true, [](unsigned char* r, const unsigned char*) { r[1] = 0; }, "刷新失败！", false},
        {"origin not echoed", true, true, [](unsigned char* r, const unsigned char*) { r[24] ^= 1; }, "刷新失败！",
         false},
        {"zero time", true, true, [](unsigned char* r, const unsigned char*) { memset(r + 40, 0, 8); }, "刷新失败！",
         false},
        {"no answer", false, true, {}, "刷新失败！", false},
    };
    for (const auto& c : cases) {
        FakeNtp ntp;
        ntp.shape = c.shape;
        ntp.serveOnce(c.answer);
        std::atomic<qint64> setTo{0};
        bool called = false;
        MySetClockSetter([&](qint64 ms) {
            called = true;
            setTo = ms;
            return c.setterOk;
        });
        MySetTimeServer(QStringLiteral("127.0.0.1"), ntp.port());
        EXPECT_EQ(MySntpSync(500), QString::fromUtf8(c.result)) << c.name;
        EXPECT_EQ(called, c.setterCalled) << c.name;
        if (c.setterCalled)
            EXPECT_NEAR(double(setTo.load()), double(jan2024), 2000.0) << c.name;
    }
    MySetClockSetter({});
    MySetTimeServer(QString(), 123);
}
