/*
 * Turns a Gregorian date into weekday and Chinese lunar text, and sets the computer clock from a
 * time server. The lunar part looks up one packed word per year; MyLunarDate walks month by month
 * from the New Year in that word, and MyLunarTextOf spells the result, empty when there is none.
 * The clock part keeps server and setter in globals under g_sntpMutex; MySntpSync copies them,
 * sends one request and hands the corrected time to the setter, blocking its caller meanwhile.
 */
#include "lunar.h"
#include "localstore.h"

#include <QDateTime>
#include <QHostInfo>
#include <QUdpSocket>
#include <QtEndian>
#include <ctime>
#include <mutex>

// A word holds New Year's day in bits 0-4 and its month in bits 5-6, the sizes of month positions
// 1 to 13 in bits 19 down to 7 (1 means 30 days), and the number of the leap month, 0 for none, in
// bits 20-23.
extern const unsigned kMyLunarTable[199];

namespace {
const char* const kWeekdays[] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kStems[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
const char* const kBranches[] = {"子", "丑", "寅", "卯", "辰", "巳", "午", "未", "申", "酉", "戌", "亥"};
const char* const kAnimals[] = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
const char* const kMonths[] = {"正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "冬", "腊"};
const char* const kDays[] = {"初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八", "初九", "初十",
                             "十一", "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九", "二十",
                             "廿一", "廿二", "廿三", "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十"};
const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int monthSize(unsigned w, int pos) { return (w >> (20 - pos)) & 1 ? 30 : 29; }
int leapMonth(unsigned w) { return int((w >> 20) & 0xF); }
}

unsigned MyLunarWord(int year) { return year >= 1901 && year <= 2099 ? kMyLunarTable[year - 1901] : 0u; }

QString MyWeekdayName(const QDate& date)
{
    if (!date.isValid())
        return {};
    return QString::fromUtf8(kWeekdays[date.dayOfWeek() % 7]);  // Qt: Monday 1 .. Sunday 7
}

TMyLunarDate MyLunarDate(int Y, int M, int D)
{
    TMyLunarDate out;
    const unsigned w = MyLunarWord(Y);
    if (!w || M < 1 || M > 12 || D < 1 || D > 31)
        return out;
    const int N = ((w >> 5) & 3) == 1 ? int(w & 0x1F) - 1 : int(w & 0x1F) + 30;
    // The day of the year counted from 0, like N: 1 March 2024 gives 59 + 0 + 1 = 60. Y % 4 is
    // enough because the table spans 1901 to 2099, where 2000 is a leap year.
    int d = kDaysBefore[M - 1] + D - 1 + ((Y % 4 == 0 && M > 2) ? 1 : 0);
    int m = 1;
    bool inLeap = false;
    if (d >= N) {
        d -= N;
        out.year = Y;
        int p = 1;
        int size = monthSize(w, p);
        while (size <= d) {
            d -= size;
            ++p;
            // p counts month positions, m month numbers. The leap month repeats the number before
            // it, so m stands still once: with leap month 2, positions 1 to 4 are months 1, 2,
            // leap 2 and 3.
            if (m == leapMonth(w)) {
                inLeap = !inLeap;
                if (!inLeap)
                    ++m;
            } else {
                ++m;
            }
            if (p > 13)
                return {};
            size = monthSize(w, p);
        }
        out.day = d + 1;
    } else {
        const unsigned w2 = MyLunarWord(Y - 1);
        if (!w2)
            return out;  // before the New Year of 1901
        // Dates before New Year belong to lunar year Y - 1, walked backwards from its last month;
        // r = 1 is that month's last day. With N = 21 and d = 0, r is 21, and a 30-day month gives
        // day 30 - 21 + 1 = 10.
        int r = N - d;
        out.year = Y - 1;
        int p = leapMonth(w2) ? 13 : 12;
        m = 12;
        int size = monthSize(w2, p);
        while (size < r) {
            r -= size;
            --p;
            if (!inLeap)
                --m;
            // Going backwards the leap month comes before its namesake, so m drops to that number
            // first and stays there for one more step.
            if (m == leapMonth(w2))
                inLeap = !inLeap;
            if (p < 1)
                return {};
            size = monthSize(w2, p);
        }
        out.day = size - r + 1;
    }
    if (m < 1 || m > 12 || out.day < 1 || out.day > 30)
        return {};
    out.month = m;
    out.leap = inLeap;
    out.valid = true;
    return out;
}

QString MyLunarTextOf(const QDate& date)
{
    if (!date.isValid())
        return {};
    const TMyLunarDate l = MyLunarDate(date.year(), date.month(), date.day());
    if (!l.valid)
        return {};
    // Year 4 starts the cycles of 10 and 12: 2023 gives 2019 % 10 = 9 (癸) and 2019 % 12 = 3 (卯,
    // 兔).
    const int k10 = ((l.year - 4) % 10 + 10) % 10;
    const int k12 = ((l.year - 4) % 12 + 12) % 12;
    QString s = QString::fromUtf8(kStems[k10]) + QString::fromUtf8(kBranches[k12]) + QStringLiteral("年(") +
                QString::fromUtf8(kAnimals[k12]) + QStringLiteral(") ");
    if (l.leap)
        s += QStringLiteral("闰");
    return s + QString::fromUtf8(kMonths[l.month - 1]) + QStringLiteral("月") + QString::fromUtf8(kDays[l.day - 1]);
}

QString MyLunarText() { return MyLunarTextOf(QDate::currentDate()); }

// ---- SNTP ----------------------------------------------------------------------------
namespace {
std::mutex g_sntpMutex;
TMyClockSetter g_setter;
QString g_host;
quint16 g_port = 123;
bool g_hostSet = false;

bool systemSetClock(qint64 ms)
{
    timespec ts;
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long((ms % 1000) * 1000000);
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

constexpr quint64 kNtpUnixOffset = 2208988800ULL;

quint64 toNtp(qint64 ms)
{
    const quint64 secs = quint64(ms / 1000) + kNtpUnixOffset;
    const quint64 frac = (quint64(ms % 1000) << 32) / 1000;
    // The shift drops the bits of the seconds above 32, so times after the 2036 rollover wrap just
    // as fromNtp expects.
    return (secs << 32) | frac;
}
qint64 fromNtp(quint64 ts)
{
    quint64 secs = ts >> 32;
    // Era 1 (after 2036-02-07) when the top bit is clear.
    qint64 unixSecs = (secs & 0x80000000ULL) ? qint64(secs) - qint64(kNtpUnixOffset)
                                             : qint64(secs) + 4294967296LL - qint64(kNtpUnixOffset);
    const qint64 ms = qint64(((ts & 0xFFFFFFFFULL) * 1000) >> 32);
    return unixSecs * 1000 + ms;
}
}

void MySetClockSetter(TMyClockSetter setter)
{
    std::lock_guard l(g_sntpMutex);
    g_setter = std::move(setter);
}

void MySetTimeServer(const QString& host, quint16 port)
{
    std::lock_guard l(g_sntpMutex);
    g_host = host;
    g_port = port;
    g_hostSet = !host.isEmpty();
}

QString MySntpSync(int timeoutMs)
{
    const QString failed = QStringLiteral("刷新失败！");
    QString host;
    quint16 port;
    TMyClockSetter setter;
    {
        std::lock_guard l(g_sntpMutex);
        host = g_host;
        port = g_port;
        setter = g_setter ? g_setter : TMyClockSetter(systemSetClock);
        if (!g_hostSet) {
            const QString v = MyIniValue(QStringLiteral("Setup"), QStringLiteral("TimeServer"),
                                         QStringLiteral("ntp.aliyun.com"))
                                  .toString()
                                  .trimmed();
            host = v;
            port = 123;
        }
    }
    try {
        QHostAddress addr;
        if (!addr.setAddress(host)) {
            const QHostInfo info = QHostInfo::fromName(host);
            if (info.addresses().isEmpty())
                return failed;
            addr = info.addresses().first();
        }
        QUdpSocket sock;
        QByteArray req(48, '\0');
        req[0] = 0x23;  // version 4, client
        // Taken after the name lookup, so that only the exchange itself counts as travel time.
        const qint64 sent = QDateTime::currentMSecsSinceEpoch();
        const quint64 origin = toNtp(sent);
        // Goes out in the transmit field at byte 40; a server returns it in the originate field at
        // byte 24, which ties the reply to this request.
        qToBigEndian<quint64>(origin, reinterpret_cast<uchar*>(req.data()) + 40);
        if (sock.writeDatagram(req, addr, port) != 48)
            return failed;
        if (!sock.waitForReadyRead(timeoutMs))
            return failed;
        QByteArray rep(int(sock.pendingDatagramSize()), '\0');
        if (sock.readDatagram(rep.data(), rep.size()) < 48)
            return failed;
        const auto* p = reinterpret_cast<const uchar*>(rep.constData());
        const int mode = p[0] & 7;
        const int li = p[0] >> 6;
        const int stratum = p[1];
        const quint64 echoed = qFromBigEndian<quint64>(p + 24);
        const quint64 transmit = qFromBigEndian<quint64>(p + 40);
        // A reply that is no server answer to this request must not set the clock.
        if (mode != 4 || li == 3 || stratum < 1 || stratum > 15 || transmit == 0 || echoed != origin)
            return failed;
        const qint64 received = QDateTime::currentMSecsSinceEpoch();
        // Half the round trip is added for the way back: sent at 1000 and received at 1080 adds 40
        // ms.
        const qint64 serverMs = fromNtp(transmit) + (received - sent) / 2;
        return setter(serverMs) ? QStringLiteral("刷新成功！") : failed;
    } catch (...) {
        return failed;
    }
}
