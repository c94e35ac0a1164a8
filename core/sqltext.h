#pragma once
#include <QString>

// Doubles every single quote; the caller puts the result between single quotes.
inline QString MyQuoteSql(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return s;
}

// A plain SQL identifier ([A-Za-z_][A-Za-z0-9_]*): only such names taken from
// configuration rows go into a column list.
inline bool MyIsColumnIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && (i == 0 || c < '0' || c > '9'))
            return false;
    }
    return true;
}
