#include "textutil.h"

#include "platform/data/memtable.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <QUuid>

extern const char kMyPinyinLevel2[3009];

QString MyDateText(const QDate& d) { return d.toString(QLatin1String(kMyDateFormat)); }
QString MyTimeText(const QTime& t) { return t.toString(QLatin1String(kMyTimeFormat)); }
QString MyDateTimeText(const QDateTime& dt) { return dt.toString(QLatin1String(kMyDateTimeFormat)); }

void MySetReadOnly(vrn::MemTable& table, bool readOnly)
{
    for (int c = 0; c < table.columnCount(); ++c)
        table.setColumnReadOnly(c, readOnly);
}

QString MyNewGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString MySubString(const QString& text, int start, int count)
{
    if (start < 1 || count <= 0 || start > text.size())
        return QString();
    return text.mid(start - 1, count);
}

QString MyDropLastChar(const QString& text) { return text.isEmpty() ? text : text.left(text.size() - 1); }

QString MyBirthDateFromId(const QString& id)
{
    QString y, m, d;
    if (id.size() == 15) {
        y = QLatin1String("19") + id.mid(6, 2);
        m = id.mid(8, 2);
        d = id.mid(10, 2);
    } else if (id.size() == 18) {
        y = id.mid(6, 4);
        m = id.mid(10, 2);
        d = id.mid(12, 2);
    } else {
        return QString();
    }
    const QString text = y + QLatin1Char('-') + m + QLatin1Char('-') + d;
    const QDate date = QDate::fromString(text, QLatin1String(kMyDateFormat));
    if (!date.isValid())
        return QString();
    return MyDateText(date);
}

QString MyVersionText(double number) { return QString::number(number, 'f', 1); }

QString MyUrlEncode(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

namespace {
struct LetterFrom {
    int code;
    char letter;
};
constexpr LetterFrom kLevel1[] = {
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'}, {2433, 'G'}, {2594, 'H'},
    {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'}, {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'},
    {4027, 'R'}, {4086, 'S'}, {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
};
}

QByteArray MyPinyinInitials(const QByteArray& s)
{
    QByteArray out;
    out.reserve(s.size());
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const uchar b1 = uchar(s[i]);
        const uchar b2 = i + 1 < n ? uchar(s[i + 1]) : 0;
        if (b1 < 0x81) {  // single byte
            out.append(char(b1));
            ++i;
            continue;
        }
        if (b1 < 0xA1 || b2 < 0xA1) {
            // A GBK character outside GB2312 has a lead or trail byte below
            // 0xA1: keep both bytes together so the next character stays whole.
            out.append(char(b1));
            if (b2 >= 0x40) {
                out.append(char(b2));
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        const int code = (b1 - 0xA0) * 100 + (b2 - 0xA0);
        if (code >= 1601 && code <= 5589) {
            char letter = 'A';
            for (const auto& row : kLevel1)
                if (row.code <= code)
                    letter = row.letter;
            out.append(letter);
            i += 2;
            continue;
        }
        const int index = (b1 - 0xD8) * 94 + (b2 - 0xA1);
        if (index >= 0 && index <= 3007) {
            out.append(kMyPinyinLevel2[index]);
            i += 2;
            continue;
        }
        out.append(char(b1)).append(char(b2));
        i += 2;
    }
    return out;
}

QString MyPinyinCode(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // Character by character, so one that GBK lacks is kept as it is instead of "?".
    QString out;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype len = (name[i].isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const QString ch = name.mid(i, len);
        i += len;
        QStringEncoder enc("GBK");
        const QByteArray bytes = enc.encode(ch);
        if (enc.hasError() || bytes.isEmpty()) {
            out += ch;
            continue;
        }
        QStringDecoder dec("GBK");
        out += dec.decode(MyPinyinInitials(bytes));
    }
    return out;
}
