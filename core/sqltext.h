#pragma once
#include <QString>

// Doubles every single quote; the caller puts the result between single quotes.
inline QString MyQuoteSql(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return s;
}
