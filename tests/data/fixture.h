#pragma once
// The bytes of a committed fixture file of the data tests.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace datatest {

inline QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(VRN_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace datatest
