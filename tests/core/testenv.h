#pragma once
// Shared set-up of the core tests: an application object, a private runtime
// and config folder (lock files, secret key), a fresh AppDir per test.

#include "session.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline QApplication* vrnTestApp()
{
    static QTemporaryDir* home = [] {
        auto* d = new QTemporaryDir;
        QDir(d->path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(d->path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (d->path() + QStringLiteral("/run")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (d->path() + QStringLiteral("/config")).toLocal8Bit());
        return d;
    }();
    (void)home;
    static int argc = 1;
    static char name[] = "vrn_core_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A fresh install folder as AppDir.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vrnTestApp();
        ASSERT_TRUE(m_dir.isValid());
        MySession.AppDir = m_dir.path();
    }
    QString appFile(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_dir;
};
