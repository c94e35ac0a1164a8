#include <gtest/gtest.h>
#include <QString>
TEST(Toolchain, QtCoreLinks) { EXPECT_EQ(QString::fromUtf8("条码").size(), 2); }
