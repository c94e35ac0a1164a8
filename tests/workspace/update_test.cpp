// The online update against a fake product site on loopback, and the change log.
#include "mainform.h"
#include "update.h"
#include "updatever.h"
#include "wstest.h"

#include "core/files.h"
#include "core/registry.h"
#include "tests/support/fixedframe.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>
#include <sodium.h>

#include <atomic>
#include <mutex>

namespace {
// The fake site answers at these two paths, and at the package path with .sig added for the
// signature.
const std::string kInfoPath = "/down/upload/soft/x86/10.2/c/clt.ini";
const std::string kPackagePath = "/down/upload/soft/x86/10.2/c/cltupdate.exe";

// A fresh random signing key pair. Two instances do not match, which is how the tests produce a
// package signed by the wrong key.
struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() { crypto_sign_keypair(pk, sk); }
    // Base64 of the raw key bytes, the form in which SetUp() stores it in the ini file.
    QString publicKey() const { return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64()); }
    std::string sign(const std::string& data) const
    {
        unsigned char sig[crypto_sign_BYTES];
        // Signs the whole content and keeps the signature apart from it. The length output may be
        // null because a detached signature has the fixed size crypto_sign_BYTES.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        return QByteArray(reinterpret_cast<char*>(sig), sizeof sig).toBase64().toStdString();
    }
};

QString todaysLog()
{
    // The log has one file per day, named after the current date. No file reads as an empty text,
    // meaning nothing was logged.
    QFile f(MySession.AppDir + QLatin1String("/ErrorLog/") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
            QLatin1String(".txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray b = f.readAll();
    // The bytes are taken as UTF-16 in the machine's byte order, two per unit, hence the halved
    // size.
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array; tests that care
    // about the difference check for existence.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool boldAt(QTextBrowser* view, int pos)
{
    QTextCursor c(view->document());
    // A cursor reports the format of the character before it, so asking about the character at pos
    // means standing at pos + 1.
    c.setPosition(pos + 1);
    return c.charFormat().fontWeight() >= QFont::Bold;
}

// Stands in for the main window: records that the update closed it.
class MainSpy : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        ++closes;
        // The base class accepts the event, so the window really closes after being counted.
        QWidget::closeEvent(e);
    }
};
}

// Bytes are first cut to whole K and the speed is worked out from those: 2048K in 4000 ms gives
// 512K/s, and 1023 bytes count as 0K, so the speed is 0 too. An elapsed time of 0 or less counts
// as 1 ms, giving 2048000K/s, and an unknown total shows as 0K.
TEST(UpdateText, ProgressLine)
{
    const struct {
        qint64 total, received, elapsed;
        const char* text;
    } cases[] = {
        {10485760, 2097152, 4000, "512K/s[2048K/10240K]"},
        {10485760, 2097152, 0, "2048000K/s[2048K/10240K]"},  // same millisecond as the start
        {10485760, 2097152, -5, "2048000K/s[2048K/10240K]"},
        {1023, 1023, 10, "0K/s[0K/0K]"},
        {-1, 5120, 1000, "5K/s[5K/0K]"},  // length unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyProgressText(c.total, c.received, c.elapsed), QString::fromUtf8(c.text)) << c.text;
}

TEST(UpdateText, DescriptionKeywordsAndChangeLogColoursMarkOnlyTheFirstOfEqualLines)
{
    // MyPlainLines() turns each CR LF into one character, and the positions below count on that:
    // the first line has 12 characters, so the second starts at 13.
    const QString content = MyPlainLines(QStringLiteral("V10.3 正式版发布！\r\n增加：\r\n1、批量打印\r\n修正：\r\n增加：\r\n优化\r\n未知"));
    using M = TMyTextMark;
    // A mark is start, length, bold and colour. The second 增加： at position 28 gets none, because
    // just the first of equal lines is marked.
    EXPECT_EQ(MyUpdateContentMarks(content),
              (QList<M>{{0, 12, true, 0}, {13, 3, true, 0}, {24, 3, true, 0}, {35, 3, true, 0}}));

    // The opening line is built to length: 171 characters before the green part and 83 in it. With
    // the line break the version line starts at 255.
    QString log = QString(171, QLatin1Char('x')) + QString(83, QLatin1Char('g')) + QLatin1Char('\n');
    const int first = int(log.size());
    log += QStringLiteral("V10.2 正式版发布！2023-09-01\n升级内容：1、新增产品标签\n");
    // The version line is 22 characters plus its break, so the 升级内容 line starts 23 further on, at
    // 278.
    const int heading = first + 23;
    log += QStringLiteral("V10.2 正式版发布！2023-09-01\n");  // the same line again
    const QList<M> marks = MyUpdateLogMarks(log);
    EXPECT_EQ(marks, (QList<M>{{171, 83, false, qRgb(0, 128, 0)},
                               {first, 14, true, qRgb(128, 0, 0)},
                               {heading, 13, true, qRgb(255, 0, 0)}}));
    // A text shorter than 171 characters gets no marks at all, rather than marks beyond its end.
    EXPECT_EQ(MyUpdateLogMarks(QStringLiteral("short")), QList<M>{});
}

// An address ends at the Chinese full stop or the comma, which stay outside the link. The
// javascript: and file: addresses are left as plain text.
TEST(UpdateText, OnlyWebAddressesBecomeLinks)
{
    const QString text = QStringLiteral("详见 http://example.com/a?b=1。或 www.example.cn, 勿点 javascript:alert(1) file:///etc/passwd");
    const QList<TMyTextLink> links = MyTextLinks(text);
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(text.mid(links[0].start, links[0].length), QStringLiteral("http://example.com/a?b=1"));
    EXPECT_EQ(links[0].href, QStringLiteral("http://example.com/a?b=1"));
    EXPECT_EQ(links[1].href, QStringLiteral("http://www.example.cn"));
}

// Serves the update information, the package and its signature from a loopback site. The public
// half of the fixture's key is put into the ini file, so what setPackage() signs by default is
// accepted. The package is a small script that creates the marker file, which tells a test that
// the upgrader was started.
class OnlineUpdate : public wstest::WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_GE(sodium_init(), 0);
        // With an empty backend the requests go over real HTTP and reach the loopback site below.
        MySetHttpGetBackend({});
        site.http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a thread of the site, while tests change the content from their
            // own thread, so both take this lock.
            std::lock_guard l(m);
            gets.push_back(req.path);
            if (req.path == kInfoPath) {
                res.set_content(info, "application/json");
            } else if (req.path == kPackagePath) {
                res.status = packageStatus;
                if (slow) {
                    const size_t size = package.size();
                    // Sends at most 8 KiB every 20 ms, so 2 MiB take 256 pieces and over five
                    // seconds, time enough to cancel. The pieces are sent after the handler has
                    // returned and released the lock, so the package must not be changed during a
                    // slow download.
                    res.set_content_provider(size, "application/octet-stream",
                                             [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                                 QThread::msleep(20);
                                                 const size_t n = std::min<size_t>(length, 8192);
                                                 // Fails once the client has gone. Returning false
                                                 // then ends the transfer, and sent counts just the
                                                 // pieces written.
                                                 if (!sink.write(package.data() + offset, n))
                                                     return false;
                                                 sent += n;
                                                 return true;
                                             });
                } else {
                    res.set_content(package, "application/octet-stream");
                }
            } else if (req.path == kPackagePath + ".sig") {
                // The signature is served normally even when packageStatus makes the package
                // itself fail.
                res.set_content(signature, "text/plain");
            } else {
                res.status = 404;
                res.set_content("<html>404</html>", "text/html");
            }
        });
        ASSERT_TRUE(site.start());
        // The addresses contain the port, so they can be formed only after the site has started.
        MySession.SiteUrl = site.url(QString());
        MySession.UpdateInfoUrl = site.url(QString::fromStdString(kInfoPath));
        MySession.PackageUrl = site.url(QString::fromStdString(kPackagePath));
        MySession.UpgraderFile = appFile(QStringLiteral("VrnUpgrader.exe"));
        // The installed version number: an answer of 19 is newer, one of 18 is up to date.
        MySession.UpdateNo = 18;
        // The value that stands for no upgrade waiting. Starting a download sets it to false, and
        // a failure or cancel sets it back to true.
        MySession.UpdateCancelled = true;
        MySetIniValue(QStringLiteral("Setup"), QStringLiteral("UpgraderPublicKey"), key.publicKey());
        marker = appFile(QStringLiteral("upgraded"));
        // The 300 KiB of # signs form a shell comment, so they give the download some size without
        // changing what the script does.
        setPackage("#!/bin/sh\ntouch '" + marker.toStdString() + "'\n" + std::string(300 * 1024, '#') + "\n");
    }
    void TearDown() override
    {
        // Workers end before the windows and the site they use are taken away.
        MyWaitWorkers(8000);
        // The update window may be a child of the main window, so it goes first. If its parent has
        // already freed it, the pointer is null and delete does nothing.
        delete window.data();
        mainWindow.reset();
        site.stop();
        MySession.UpgraderFile.clear();
        MySession.UpdateCancelled = true;
        MySession.UpdateMode = 0;
        WorkspaceTest::TearDown();
    }
    void setPackage(const std::string& bytes, const KeyPair* signer = nullptr)
    {
        std::lock_guard l(m);
        package = bytes;
        // Package and signature change under one lock, so no request sees the new bytes with the
        // old signature. Without a signer the fixture's own key is used.
        signature = (signer ? *signer : key).sign(bytes);
    }
    TFrm_PC_UpdateVer* open(int mode, QWidget* parent = nullptr)
    {
        // The mode is set before the window is built: in mode 2 a newer version is downloaded at
        // once, in mode 1 the window waits for a click.
        MySession.UpdateMode = mode;
        delete window.data();
        window = new TFrm_PC_UpdateVer(parent);
        window->show();
        // The check for a new version has ended when a message is shown and the window is enabled.
        // In mode 2 the download may already be running by then.
        EXPECT_TRUE(wstest::waitUntil([&] { return window->LB_Msg->text().size() > 0 && window->isEnabled(); }));
        return window.data();
    }
    bool waitDownloadEnded()
    {
        return wstest::waitUntil([&] { return !window->downloading(); }, 15000);
    }
    // A logged-in main window against the canned server; its exit sets `exited`.
    TFrm_Main& startMain(wstest::Server& server)
    {
        WindowRegistry::instance().clear();
        server.reply("AA_GetPackData", wstest::packReply({"cfgkey", "cfgvalues"}, {}));
        MySession.LoggedIn = true;
        mainWindow = std::make_unique<TFrm_Main>();
        // Replaces the real end of the program by a flag, so that the test can go on after the
        // exit.
        mainWindow->ExitDone = [this] { exited = true; };
        mainWindow->show();
        EXPECT_TRUE(wstest::waitUntil([&] { return !mainWindow->loading(); }));
        // Lets what was started during loading finish, so the tests begin with an idle main
        // window.
        MyWaitWorkers(3000);
        return *mainWindow;
    }

    vrntest::LoopbackServer site;
    std::mutex m;
    // In a raw string \r\n stays as typed, so these are JSON escapes that become line breaks when
    // the answer is parsed.
    std::string info = R"({"version":"19","title":"2024061801","content":"V10.3 正式版发布！\r\n增加：\r\n1、批量打印"})";
    std::string package, signature;
    int packageStatus = 200;
    bool slow = false;
    // Written by the site's thread and read by the test without the lock, hence atomic.
    std::atomic<size_t> sent{0};
    std::vector<std::string> gets;
    KeyPair key;
    QString marker;
    QPointer<TFrm_PC_UpdateVer> window;  // a parent given in the test may free it first
    std::unique_ptr<TFrm_Main> mainWindow;
    bool exited = false;
};

TEST_F(OnlineUpdate, DisplayOfEachCheckResult)
{
    // An up-to-date version turns the button off and a newer one leaves it on. After a failed
    // check the button offers to check again, and the title falls back to the installed build. An
    // answer with an unusable version is logged, a site that does not answer is not.
    const struct {
        const char* info;  // nullptr: the site does not answer
        const char* msg;
        const char* newVer;
        const char* title;
        const char* button;
        bool enabled;
        bool logged;
    } cases[] = {
        {R"({"version":"18","title":"2023090101","content":"增加：\r\n1、A"})", "    当前已经是最新版本！",
         "最新版本：V10.2(Build2023090101)", "2023090101升级内容：", "立即升级(&U)", false, false},
        {R"({"version":"19","title":"2024061801","content":"增加：\r\n1、A"})", "    发现新版本，请您及时升级......",
         "最新版本：V10.2(Build2024061801)", "2024061801升级内容：", "立即升级(&U)", true, false},
        {R"({"version":"abc","title":"t","content":"c"})", "    网络错误或更新文件不存在！", "最新版本：未知",
         "2023090101升级内容：", "立即检测(&U)", true, true},
        {nullptr, "    网络错误或更新文件不存在！", "最新版本：未知", "2023090101升级内容：", "立即检测(&U)", true, false},
    };
    for (const auto& c : cases) {
        if (c.info) {
            std::lock_guard l(m);
            info = c.info;
        } else {
            // Stays set for any later case, so the case without an answer has to come last in the
            // table.
            MySession.UpdateInfoUrl = QStringLiteral("http://127.0.0.1:%1/clt.ini").arg(vrntest::refusedPort());
        }
        TFrm_PC_UpdateVer* w = open(1);
        EXPECT_EQ(w->LB_Msg->text(), QString::fromUtf8(c.msg)) << c.msg;
        EXPECT_EQ(w->LB_NewVer->text(), QString::fromUtf8(c.newVer));
        EXPECT_EQ(w->LB_OldVer->text(), QStringLiteral("当前版本：V10.2(Build2023090101)"));
        EXPECT_EQ(w->LB_Title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(w->BitBtn1->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(w->BitBtn1->isEnabled(), c.enabled);
        EXPECT_EQ(todaysLog().contains(QLatin1String("U_10000")), c.logged) << c.msg;
        // A result of 0 is a failed check, which shows 未知 in place of the description.
        if (w->CheckResult == 0) {
            EXPECT_EQ(w->LB_Content->toPlainText(), QStringLiteral("未知"));
            EXPECT_TRUE(boldAt(w->LB_Content, 0));
        } else {
            EXPECT_EQ(w->LB_Content->toPlainText(), QStringLiteral("增加：\n1、A"));
            EXPECT_TRUE(boldAt(w->LB_Content, 0));
            // Position 4 is the first character of the second line: three characters and the line
            // break come before it. The bold keyword must not run over into it.
            EXPECT_FALSE(boldAt(w->LB_Content, 4));
        }
        EXPECT_FALSE(w->PB_Progress->isVisible());
        delete window.data();
        // Each case looks for the log entry in the same daily file, so the entry of one case must
        // not be left for the next.
        QFile::remove(MySession.AppDir + QLatin1String("/ErrorLog/") +
                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String(".txt"));
    }
    // The three answered cases each reach the site at least once; the fourth asks a port that
    // refuses.
    EXPECT_TRUE(gets.size() >= 3);
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(OnlineUpdate, AtStartUpANewerVersionDownloadsAtOnceAndStartsTheUpgrader)
{
    // Nothing is clicked: mode 2 alone starts the download.
    TFrm_PC_UpdateVer* w = open(2);
    ASSERT_TRUE(waitDownloadEnded());
    EXPECT_TRUE(sink.shown.empty()) << sink.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readAll(MySession.UpgraderFile).toStdString(), package);
    EXPECT_FALSE(MySession.UpdateCancelled);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // Sizes are kept in whole K, rounded down, so the few bytes of script beyond the 300 KiB of
    // padding do not count.
    EXPECT_EQ(w->TotalKb, qint64(package.size() / 1024));
    EXPECT_EQ(w->ReadKb, w->TotalKb);
    // The upgrader is a process of its own, so its marker can appear some time after the window
    // has closed.
    EXPECT_TRUE(wstest::waitUntil([&] { return QFile::exists(marker); }));
}

TEST_F(OnlineUpdate, FromTheMainWindowAFinishedDownloadClosesIt)
{
    MainSpy main;
    main.show();
    // The window is a child of main, which frees it at the end of the test; the fixture's pointer
    // becomes null with that.
    TFrm_PC_UpdateVer* w = open(1, &main);
    EXPECT_EQ(main.closes, 0);
    w->BitBtn1->click();
    // Read directly after the click: the button is already locked while the download has just
    // begun, so it cannot be started twice.
    EXPECT_EQ(w->BitBtn1->text(), QStringLiteral("正在下载(&U)"));
    EXPECT_FALSE(w->BitBtn1->isEnabled());
    EXPECT_TRUE(w->PB_Progress->isVisible());
    ASSERT_TRUE(waitDownloadEnded());
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(main.closes, 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(readAll(MySession.UpgraderFile).toStdString(), package);
    EXPECT_FALSE(QFile::exists(marker));  // the exit starts it
}

TEST_F(OnlineUpdate, ADownloadThatIsNotAVerifiedPackageKeepsNoFile)
{
    // Its public half is not in the ini file, so a signature made with it must be rejected.
    KeyPair other;
    // A 404 gives the same message as an empty body even though it has content, so the status
    // counts and not just the bytes. Another error status is named in the message.
    const struct {
        const char* name;
        int status;
        bool otherKey;
        bool emptyBody;
        bool refused;
        const char* message;
    } cases[] = {
        {"404 with a body", 404, false, false, false, "暂无更新文件！"},
        {"500", 500, false, false, false, "下载升级文件失败！服务器返回 HTTP 500。"},
        {"empty body", 200, false, true, false, "暂无更新文件！"},
        {"signed by another key", 200, true, false, false, "升级文件签名验证失败，已放弃本次升级！"},
        {"no network", 200, false, false, true, "下载升级文件失败！详细信息："},
    };
    for (const auto& c : cases) {
        // An upgrader of an earlier download is deleted first.
        QFile old(MySession.UpgraderFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        packageStatus = c.status;
        // The + binds tighter than ?:, so the marker text belongs to the second branch and the
        // empty case really is empty.
        setPackage(c.emptyBody ? std::string() : std::string("#!/bin/sh\ntouch '") + marker.toStdString() + "'\n",
                   c.otherKey ? &other : nullptr);
        // Set in every round, so the refused address does not carry over to another case.
        MySession.PackageUrl = c.refused ? QStringLiteral("http://127.0.0.1:%1/p.exe").arg(vrntest::refusedPort())
                                         : site.url(QString::fromStdString(kPackagePath));
        sink.shown.clear();
        TFrm_PC_UpdateVer* w = open(1);
        w->BitBtn1->click();
        ASSERT_TRUE(waitDownloadEnded()) << c.name;
        ASSERT_EQ(sink.shown.size(), 1u) << c.name;
        // Compares the beginning, as the network error is followed by details that vary.
        EXPECT_TRUE(sink.shown[0].text.startsWith(QString::fromUtf8(c.message))) << c.name;
        EXPECT_FALSE(QFile::exists(MySession.UpgraderFile)) << c.name;
        EXPECT_FALSE(QFile::exists(MySession.UpgraderFile + QStringLiteral(".sig"))) << c.name;
        // The button works again and nothing waits for the exit.
        EXPECT_TRUE(w->BitBtn1->isEnabled()) << c.name;
        EXPECT_EQ(w->BitBtn1->text(), QStringLiteral("立即升级(&U)"));
        EXPECT_FALSE(w->PB_Progress->isVisible());
        EXPECT_TRUE(MySession.UpdateCancelled) << c.name;
        EXPECT_TRUE(w->isVisible());
        // With the upgrade marked as cancelled there is nothing to run, and the call says so by
        // returning false.
        EXPECT_FALSE(MyRunUpgrader());
        delete window.data();
    }
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(OnlineUpdate, CancelDuringTheDownloadStopsItAndLeavesNoFile)
{
    slow = true;
    setPackage(std::string(2 * 1024 * 1024, 'x'));
    TFrm_PC_UpdateVer* w = open(1);
    w->BitBtn1->click();
    // Waits until data has arrived, so the cancel hits a transfer under way and not one that has
    // yet to start.
    ASSERT_TRUE(wstest::waitUntil([&] { return w->ReadKb > 0; }));
    EXPECT_FALSE(MySession.UpdateCancelled);
    // Alt+F4 does not leave a running download.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());

    w->BitBtn2->click();
    EXPECT_TRUE(MySession.UpdateCancelled);
    EXPECT_FALSE(w->isVisible());
    delete window.data();  // freed as the modal opener does, while the worker still runs
    ASSERT_TRUE(MyWaitWorkers(10000));
    // Fewer bytes left the site than the package has, so the transfer was broken off and not
    // merely ignored to its end.
    EXPECT_LT(sent.load(), package.size());
    EXPECT_FALSE(QFile::exists(MySession.UpgraderFile));
    EXPECT_FALSE(QFile::exists(MySession.UpgraderFile + QStringLiteral(".sig")));
    EXPECT_TRUE(sink.shown.empty());
}

// Through the real main window: the exit asks nothing and runs the upgrader at its end.
TEST_F(OnlineUpdate, TheMainWindowExitsWithoutTheQuestionAndStartsTheUpgrader)
{
    wstest::Server server;
    TFrm_Main& main = startMain(server);
    TFrm_PC_UpdateVer* w = open(1, &main);
    w->BitBtn1->click();
    // Covers the download, the closing of both windows and the exit, hence the longer limit.
    ASSERT_TRUE(wstest::waitUntil([&] { return exited; }, 15000));
    EXPECT_TRUE(sink.shown.empty()) << sink.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(wstest::waitUntil([&] { return QFile::exists(marker); }));
    // The server is local to this test and is gone before TearDown() runs, so workers that may
    // still talk to it finish here.
    MyWaitWorkers(3000);
}

TEST_F(OnlineUpdate, AfterCancelTheExitAsksAgain)
{
    wstest::Server server;
    TFrm_Main& main = startMain(server);
    slow = true;
    setPackage(std::string(2 * 1024 * 1024, 'x'));
    TFrm_PC_UpdateVer* w = open(1, &main);
    w->BitBtn1->click();
    ASSERT_TRUE(wstest::waitUntil([&] { return w->ReadKb > 0; }));
    // Cancelling sets UpdateCancelled again, and with it the exit goes back to asking its usual
    // question.
    w->BitBtn2->click();
    delete window.data();
    ASSERT_TRUE(MyWaitWorkers(10000));
    main.close();  // answered No
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("是否确定退出系统？")});
    EXPECT_FALSE(exited);
}

TEST_F(OnlineUpdate, ChangeLogLoadsByItsByteOrderMarkOrTheChineseCodePageAndColoursTheHeadings)
{
    // Laid out like the log in the marks test: 171 + 2 + 81 characters fill the first line up to
    // 254, so the version line starts at 255 once the break is one character.
    const QString text = QString(171, QLatin1Char('-')) + QStringLiteral("说明") + QString(81, QLatin1Char('.')) +
                         QStringLiteral("\r\nV10.2 正式版发布！2023-09-01\r\n升级内容：1、新增产品标签\r\n");
    for (const char* encoding : {"UTF-8 BOM", "GB18030"}) {
        QFile f(TFrm_Clt_UpdateLog::MyLogFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (QLatin1String(encoding) == QLatin1String("GB18030"))
            f.write(QStringEncoder("GB18030").encode(text));
        else
            f.write("\xEF\xBB\xBF" + text.toUtf8());
        f.close();
        TFrm_Clt_UpdateLog log;
        log.show();
        QTextBrowser* r = log.RichEdit1;
        EXPECT_EQ(r->toPlainText(), MyPlainLines(text)) << encoding;
        QTextCursor c(r->document());
        // Standing at 172 reads the format of the character at 171, the first green one.
        c.setPosition(172);
        EXPECT_EQ(c.charFormat().foreground().color(), QColor(0, 128, 0)) << encoding;
        // Comes to 256, which reads the character at 255, the V of the version line.
        c.setPosition(171 + 84 + 1);
        EXPECT_EQ(c.charFormat().foreground().color(), QColor(128, 0, 0)) << encoding;
        EXPECT_GE(c.charFormat().fontWeight(), QFont::Bold);
        // Colouring moves through the text, but the reader must find the log at its beginning.
        EXPECT_EQ(r->textCursor().position(), 0);
    }
    QFile::remove(TFrm_Clt_UpdateLog::MyLogFile());
    // Without a log file the window still opens, with an empty text.
    TFrm_Clt_UpdateLog empty;
    empty.show();
    EXPECT_TRUE(empty.RichEdit1->toPlainText().isEmpty());
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("升级日志"));
}

// The update window has a fixed border without border icons: it is left through
// 取消 only, and minimising it is undone.
TEST_F(OnlineUpdate, AFixedBorderWithoutBorderIcons)
{
    TFrm_PC_UpdateVer* w = open(1);
    EXPECT_EQ(w->size(), QSize(394, 481));
    // The empty list stands for a frame without any border icons.
    vrntest::expectFixedFrame(w, {});
}
