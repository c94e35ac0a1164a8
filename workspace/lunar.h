#pragma once
// Weekday names, the Chinese lunar date of the status bar and the clock
// synchronisation with a time server.

#include <QDate>
#include <QString>
#include <functional>

QString MyWeekdayName(const QDate& date);  // 星期天 .. 星期六

struct TMyLunarDate {
    bool valid = false;
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..30
    bool leap = false;
};
// Valid from the lunar New Year of 1901 to 2099-12-31; invalid outside.
TMyLunarDate MyLunarDate(int year, int month, int day);
// "癸卯年(兔) 冬月初二"; empty when the date is outside the table.
QString MyLunarTextOf(const QDate& date);
QString MyLunarText();  // today

// The table word of a Gregorian year (1901..2099), 0 outside.
unsigned MyLunarWord(int year);

// ---- SNTP ------------------------------------------------------------------------
// The clock setter: true when the computer clock was set (tests replace it; on
// Linux it needs the right to set the clock).
using TMyClockSetter = std::function<bool(qint64 msSinceEpoch)>;
void MySetClockSetter(TMyClockSetter setter);  // empty: the system clock
// Time server host and port ("Setup"/"TimeServer" in config.ini, default ntp.aliyun.com:123).
void MySetTimeServer(const QString& host, quint16 port);
// Asks the time server (10 s), checks the reply and sets the clock:
// "刷新成功！" or "刷新失败！".
QString MySntpSync(int timeoutMs = 10000);
