// The vrnsrv executable: options, a free port, an answer, a clean stop.
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

TEST(VrnsrvExecutable, ServesTheDemoAccountSetAndStopsOnTerm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(VRN_BIN_DIR "/vrnsrv"),
            {"--port", "0", "--data", dir.path(), "--site", "--access-code", "k1", "--admin-password", "a", "--operator-password", "o"});
    ASSERT_TRUE(p.waitForStarted());
    // A first start creates the demo data and hashes four passwords (64 MiB each):
    // seconds on a quiet machine, many more on a loaded one. Wait for the line, not a guess.
    const QDeadlineTimer deadline(std::chrono::minutes(3));
    QByteArray err;
    QRegularExpressionMatch m;
    const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    while (!(m = re.match(QString::fromUtf8(err))).hasMatch() && p.state() == QProcess::Running && !deadline.hasExpired()) {
        p.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    httplib::Client c("127.0.0.1", m.captured(1).toInt());
    c.set_read_timeout(60);  // a loaded machine is slow, not wrong
    auto res = c.Post("/VRNSrv/10.2/TServerMethods1/AA_LinkSrv/", R"({"loginflag":"0","cltpwd":"k1"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(R"("srv_pwd":"1")"), std::string::npos) << res->body;
    auto site = c.Get("/testip.html");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->body, "ip:127.0.0.1");
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    QProcess bad;
    bad.start(QStringLiteral(VRN_BIN_DIR "/vrnsrv"), {"--port", "x"});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 2);
}
