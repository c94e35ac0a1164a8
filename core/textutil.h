#pragma once
// Pure text and dataset helpers; any thread may call them.

#include <QByteArray>
#include <QString>

class QDate;
class QDateTime;
class QTime;
namespace vrn {
class MemTable;
}

// The client's date and time formats (date separator "-", time separator ":").
inline constexpr const char* kMyDateFormat = "yyyy-MM-dd";
inline constexpr const char* kMyTimeFormat = "hh:mm:ss";
inline constexpr const char* kMyDateTimeFormat = "yyyy-MM-dd hh:mm:ss";
QString MyDateText(const QDate& d);
QString MyTimeText(const QTime& t);
QString MyDateTimeText(const QDateTime& dt);

// Every caption, title and message a window shows passes through it; unchanged.
inline QString MyPassText(const QString& text) { return text; }

// A new GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, 38 characters.
QString MyNewGuid();

// Part of text from the 1-based position start, at most count characters;
// empty when start lies beyond the end (or count <= 0).
QString MySubString(const QString& text, int start, int count);
// The text without its last character.
QString MyDropLastChar(const QString& text);

// Birth date "yyyy-mm-dd" written in an identity-card number of 15 or 18
// characters; empty for any other number or a date that does not exist.
QString MyBirthDateFromId(const QString& idNumber);

// Sets the read-only flag of every field of the table (a table only the caller uses).
void MySetReadOnly(vrn::MemTable& table, bool readOnly);

// Sizes up to 51200 KB are accepted.
inline bool MyFileSizeOk(qint64 sizeKb) { return sizeKb < 51201; }

// A version number with one decimal place: 10.2 -> "10.2".
QString MyVersionText(double number);
// Percent-encoding of a URL path segment, UTF-8 bytes for non-ASCII text.
QString MyUrlEncode(const QString& text);

// Mnemonic code: the pinyin initials of the GBK bytes of a name; letters,
// digits and symbols are copied, radical components give "[".
QByteArray MyPinyinInitials(const QByteArray& gbk);
QString MyPinyinCode(const QString& name);
