// The navigation page: the page builder, the link table, the page window
// against a canned server, and its links run through the main window.
#include "mainform.h"
#include "welcome.h"
#include "welcomepage.h"
#include "workspace.h"
#include "wstest.h"

#include "core/registry.h"
#include "core/rights.h"
#include "printing/printstyles.h"

#include <QDialog>
#include <QFile>
#include <QMdiSubWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>


namespace {
// Returns Accepted at once without running an event loop, so a window that a link opens modally
// cannot block the test.
class StubDialog : public QDialog {
public:
    int exec() override { return QDialog::Accepted; }
};

// The text must match the pattern exactly; anything else gives an invalid QDateTime instead of an
// error.
QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd hh:mm:ss"); }

// The notice rows as the server sends them (opdate a date-time column).
std::string noticeReply(const std::vector<TMyNotice>& notices)
{
    // Builds the rows as an in-memory table, writes that in the packet format and wraps it as
    // Base64 in the JSON envelope. The column order here fixes the indexes 0 to 3 used by
    // setValue() below.
    vrn::MemTable t;
    const std::pair<const char*, vrn::FieldType> cols[] = {{"title", vrn::FieldType::WideString},
                                                           {"by_op", vrn::FieldType::WideString},
                                                           {"opdate", vrn::FieldType::DateTime},
                                                           {"callboardid", vrn::FieldType::Int32}};
    for (const auto& [name, type] : cols) {
        vrn::Column c;
        c.name = QString::fromLatin1(name);
        c.type = type;
        c.size = 100;
        t.addColumn(c);
    }
    t.open();
    for (const TMyNotice& n : notices) {
        const int r = t.appendRow();
        t.setValue(r, 0, n.title);
        t.setValue(r, 1, n.by_op);
        t.setValue(r, 2, n.opdate);
        // The column is Int32 while the notice keeps its id as text, so an id that is not a number
        // would be sent as 0.
        t.setValue(r, 3, n.callboardid.toInt());
    }
    t.mergeChanges();
    QByteArray b64 = vrn::base64Encode(vrn::fdbs::write(t));
    // The encoded text can hold CR LF line breaks, and JSON allows no raw control characters
    // inside a string. They are therefore written as the four characters \r\n, which the JSON
    // parser turns back into a line break.
    b64.replace("\r\n", "\\r\\n");
    return "{\"result\":[{\"datacontent\":\"" + b64.toStdString() + "\",\"msg\":\"ok\",\"datapage\":1,\"datacount\":" +
           std::to_string(notices.size()) + "}]}";
}

std::string stylesReply(const std::vector<QVariantList>& rows)
{
    // Each input row is {file, upload time}. The file name is sent twice, as PrintFile and as
    // stylename, so {"a.fr3", "2024-02-01 10:00:00"} becomes a.fr3, a.fr3 and the time. A row
    // needs both elements.
    return wstest::packReply({"PrintFile", "stylename", "postdatetime"}, [&] {
        std::vector<QVariantList> r;
        for (const QVariantList& row : rows)
            r.push_back({row[0], row[0], row[1]});
        return r;
    }());
}

std::string fileReply(const QByteArray& bytes)
{
    // QByteArray::toBase64() adds no line breaks, so nothing needs escaping here, unlike in
    // noticeReply(). The size is that of the decoded bytes, not of the Base64 text.
    return "{\"result\":[{\"filecontent\":\"" + bytes.toBase64().toStdString() + "\",\"filesize\":" +
           std::to_string(bytes.size()) + "}]}";
}

QString readUtf8(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty string, so a comparison with the expected
    // text fails rather than crashes.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Clicks the first piece of the page that links to href, as a user would.
bool clickAnchor(QTextBrowser* view, const QString& href)
{
    // Goes through the blocks and, in each, the fragments, which are runs of text with one
    // character format. A link therefore shows up as a fragment whose format carries the href,
    // compared as written in the page and not resolved.
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || f.charFormat().anchorHref() != href)
                continue;
            QTextCursor c(view->document());
            c.setPosition(f.position());
            view->setTextCursor(c);
            // Has to come before cursorRect(), which answers in viewport coordinates: scrolling
            // afterwards would leave the click position pointing at other text.
            view->ensureCursorVisible();
            const QRect r = view->cursorRect(c);
            // The cursor rectangle is a thin strip at the left edge of the first character. Four
            // pixels further right the click lands inside the link and not on its border with the
            // text before it.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center() + QPoint(4, 0));
            // Reports that a click was sent, not that the link did anything; callers check the
            // effect themselves.
            return true;
        }
    return false;
}
}

// The number before each title is the position in the list, while the href carries the notice id:
// id 9 in second place gives "2、" with ShowForm_NBGG9.
TEST(WelcomePage, NoticesAreNumberedEscapedAndJoinedWithoutSeparators)
{
    const QList<TMyNotice> three = {
        {QStringLiteral("12"), QStringLiteral("盘点通知"), QStringLiteral("管理员"), at("2024-05-06 08:30:15")},
        {QStringLiteral("9"), QStringLiteral("<b>&"), QStringLiteral("张\"三"), at("2024-05-01 17:05:00")},
        {QStringLiteral("3"), QStringLiteral("放假"), QStringLiteral("李四"), at("2023-12-31 23:59:59")},
    };
    // Seconds are cut off, not rounded: 08:30:15 shows as 08:30 and 23:59:59 as 23:59. Title and
    // author are both escaped, including the quote in the author's name.
    EXPECT_EQ(MyNoticeItems(three),
              QStringLiteral("<li><a href=\"ShowForm_NBGG12\" title=\"点击查看详细内容\">1、盘点通知(管理员 发布于 2024-05-06 08:30)</a></li>"
                             "<li><a href=\"ShowForm_NBGG9\" title=\"点击查看详细内容\">2、&lt;b&gt;&amp;(张&quot;三 发布于 2024-05-01 17:05)</a></li>"
                             "<li><a href=\"ShowForm_NBGG3\" title=\"点击查看详细内容\">3、放假(李四 发布于 2023-12-31 23:59)</a></li>"));
    // An empty list still yields one item. Its id 0 is one that the link table maps to Nothing, so
    // clicking it has no effect.
    EXPECT_EQ(MyNoticeItems({}),
              QStringLiteral("<li><a href=\"ShowForm_NBGG0\" title=\"暂无内部公告\">暂无内部公告！</a></li>"));

    // Every placeholder of the shipped template is replaced.
    const QString page = MyBuildWelcomeHtml(MyWelcomeTemplate(), three, 2);
    // Makes sure the template has a placeholder to begin with; without this the check for a
    // left-over '$' could pass on a template that never had one.
    EXPECT_TRUE(MyWelcomeTemplate().contains(QStringLiteral("$nbgg$")));
    EXPECT_FALSE(page.contains(QLatin1Char('$')));
    EXPECT_TRUE(page.contains(QStringLiteral("需更新打印样式</a><span style=\"font-size:16px;font-weight:bold;color:red;\">(2)</span>")));
    EXPECT_TRUE(page.contains(MyNoticeItems(three)));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>&")));
    // A placeholder is replaced wherever it occurs, even twice side by side, and a count of 0 is
    // written out as (0) rather than left blank.
    EXPECT_EQ(MyBuildWelcomeHtml(QStringLiteral("$nbgg$|$nbgg$|$xt_warn1$$xt_warn1$"), {}, 0),
              MyNoticeItems({}) + QLatin1Char('|') + MyNoticeItems({}) + QStringLiteral("|(0)(0)"));
}

// Runs each address through both steps the page uses: MyWelcomeLinkName() takes the last part of
// the path, then MyWelcomeLinkAction() picks the action from that name and the style count.
TEST(WelcomePage, LinkTable)
{
    struct Case {
        const char* url;
        // Number of print styles to update. It decides the outcome for ShowForm_DYYS: with 0 the
        // link does nothing, with 2 it starts the sync.
        int count;
        TMyWelcomeLink::Kind kind;
        const char* value;  // handler or notice id
    };
    using K = TMyWelcomeLink;
    // A notice id must be a whole positive number in range: 15 is accepted and 007 becomes "7",
    // while 0, no digits, -1, 99999999999 and digits followed by other text give Nothing. Names
    // must match entirely, so ShowForm_CPMLX is no command. Both slash and backslash paths are cut
    // down to their last part.
    const Case cases[] = {
        {"ShowForm_KHML", 0, K::Command, "B_B_CustomerListClick"},
        {"ShowForm_CPML", 0, K::Command, "B_B_GoodsListClick"},
        {"ShowForm_DRKHZL", 0, K::Command, "B_B_CustomerInputClick"},
        {"ShowForm_DRCPZL", 0, K::Command, "B_B_Input_GoodsInfoClick"},
        {"ShowForm_DRCPTW", 0, K::Command, "B_B_Input_GoodsPic1Click"},
        {"ShowForm_XTSZ", 0, K::Command, "B_S_SysSetClick"},
        {"ShowForm_WDSZ", 0, K::Command, "B_T_WdszClick"},
        {"ShowForm_DYPZ", 0, K::Command, "B_O_DypzClick"},
        {"file:///home/u/Navigator/ShowForm_CPML", 0, K::Command, "B_B_GoodsListClick"},
        {"C:\\Navigator\\ShowForm_KHML", 0, K::Command, "B_B_CustomerListClick"},
        {"ShowForm_NBGG15", 0, K::Notice, "15"},
        {"ShowForm_NBGG007", 0, K::Notice, "7"},
        {"ShowForm_NBGG0", 0, K::Nothing, ""},
        {"ShowForm_NBGG", 0, K::Nothing, ""},
        {"ShowForm_NBGG15 or 1=1", 0, K::Nothing, ""},
        {"ShowForm_NBGG15;delete from oa_callboard", 0, K::Nothing, ""},
        {"ShowForm_NBGG-1", 0, K::Nothing, ""},
        {"ShowForm_NBGG99999999999", 0, K::Nothing, ""},
        {"ShowForm_PLDRKSJ", 0, K::Nothing, ""},
        {"ShowForm_CPMLX", 0, K::Nothing, ""},
        {"ShowForm_DYYS", 0, K::Nothing, ""},
        {"ShowForm_DYYS", 2, K::SyncStyles, ""},
        {"file:///home/u/Navigator/index.html", 0, K::LetThrough, ""},
        {"ShowForm_CPML.html", 0, K::LetThrough, ""},
    };
    for (const Case& c : cases) {
        const QString url = QString::fromLatin1(c.url);
        const TMyWelcomeLink l = MyWelcomeLinkAction(MyWelcomeLinkName(url), c.count);
        EXPECT_EQ(l.kind, c.kind) << c.url;
        // A notice is compared by its id and the other kinds by their handler, which must be empty
        // unless the kind is Command.
        EXPECT_EQ(c.kind == K::Notice ? l.noticeId : l.handler,
                  c.kind == K::Command || c.kind == K::Notice ? QString::fromLatin1(c.value) : QString())
            << c.url;
    }
}

// Runs the page window by itself against the canned server. Commands and notice viewers are
// recorded in the lists below instead of being carried out, so a test compares those lists after
// its clicks.
class NavigationPage : public wstest::WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        server = std::make_unique<wstest::Server>();
        // The registry is shared by the whole process, so factories left by an earlier test are
        // dropped before new ones are added.
        WindowRegistry::instance().clear();
        // Both ids reappear in the request bodies that the tests compare as text, so changing them
        // here means changing those strings too.
        MySession.accountid = 1;
        MySession.opid = 2;
        MySession.rightname = QStringLiteral("操作员");
        MySession.rightdetail.clear();
        // Records the notice id and the parent that the page passes. The parent is not handed on
        // to the dialog, which stays without one.
        WindowRegistry::instance().registerFactory(QStringLiteral("TFrm_Clt_CallboardQuery1"),
                                                   [this](QWidget* parent, const QVariantMap& args) {
                                                       viewerIds << args.value(QStringLiteral("CallboardId")).toString();
                                                       viewerParents << parent;
                                                       return static_cast<QWidget*>(new StubDialog);
                                                   });
    }
    void TearDown() override
    {
        // Workers may still be using the page or the server, so they are waited for before either
        // goes. The registry is cleared as well because its factory captures this fixture.
        MyWaitWorkers(5000);
        page.reset();
        WindowRegistry::instance().clear();
        server.reset();
        WorkspaceTest::TearDown();
    }
    // Queue the server replies before calling this: it returns once the first build has ended. The
    // fixture keeps ownership, and a second call destroys the earlier page.
    TFrm_XT_Welcome* makePage()
    {
        page = std::make_unique<TFrm_XT_Welcome>();
        // Returns true, as a command that was found and run would, and leaves the handler name
        // behind for comparison.
        page->RunCommand = [this](const QString& handler) {
            commands << handler;
            return true;
        };
        // clickAnchor() needs real text positions, so the page is given a size and shown rather
        // than tested hidden.
        page->resize(1100, 700);
        page->show();
        EXPECT_TRUE(wstest::waitUntil([&] { return !page->busy(); }));
        return page.get();
    }
    // Picks the recorded requests with that method name, in the order they arrived.
    std::vector<vrntest::Recorded> methods(const std::string& m)
    {
        std::vector<vrntest::Recorded> out;
        for (const auto& r : server->seen())
            if (r.method == m)
                out.push_back(r);
        return out;
    }
    // A local style row with that file and upload time.
    void localStyle(const QString& file, const QString& posted)
    {
        PrintStyleStore store;
        PrintStyle s;
        s.stylename = file;
        s.PrintFile = file;
        s.postdatetime = posted;
        // In a helper a failed ASSERT leaves the helper and not the test, so the calling test
        // would carry on without the row.
        ASSERT_TRUE(store.insert(s)) << store.lastError().toStdString();
    }
    std::unique_ptr<wstest::Server> server;
    std::unique_ptr<TFrm_XT_Welcome> page;
    QStringList commands;
    QStringList viewerIds;
    QList<QWidget*> viewerParents;
};

// Server styles against the local printcfg: missing, older, never uploaded,
// equal, newer, a quote in the name, a name that would leave Print.
const std::vector<QVariantList> kServerStyles = {
    {"missing.fr3", "2024-02-01 10:00:00"}, {"older.fr3", "2024-02-01 10:00:00"},
    {"empty.fr3", "2024-02-01 10:00:00"},   {"equal.fr3", "2024-02-01 10:00:00"},
    {"newer.fr3", "2024-02-01 10:00:00"},   {"it's.fr3", "2024-02-01 10:00:00"},
    {"../up.fr3", "2024-02-01 10:00:00"},
};

TEST_F(NavigationPage, BuildsThePageFromTheNoticesAndTheStyleCountAndWritesItAsUtf8)
{
    // The title ends in a character beyond the 16-bit range, which takes two UTF-16 units and four
    // UTF-8 bytes. It has to survive the packet, the page builder and the file.
    server->reply("AA_GetPackData",
                  noticeReply({{QStringLiteral("7"), QStringLiteral("新品上架𠀋"), QStringLiteral("管理员"), at("2024-05-06 08:30:00")},
                               {QStringLiteral("5"), QStringLiteral("<script>x</script>"), QStringLiteral("张三"), at("2024-05-02 09:00:00")}}));
    // Neither style has a local row, so both count, b.fr3 included although its upload time is
    // empty. That makes the 2 expected below.
    server->reply("PR_Warn", stylesReply({{"a.fr3", "2024-02-01 10:00:00"}, {"b.fr3", ""}}));
    TFrm_XT_Welcome* w = makePage();

    const auto packs = methods("AA_GetPackData");
    ASSERT_EQ(packs.size(), 1u);
    // Compared as exact text, so the order of the keys matters too. The condition compares dates
    // without their time, with both ends included, so a notice is listed on its first and on its
    // last day.
    EXPECT_EQ(packs[0].body,
              "{\"loginflag\":\"0\",\"accountid\":1,\"opid\":2,\"flag\":0,\"tablename\":\"v_oa_callboard\","
              "\"fldname\":\"title,by_op,opdate,callboardid\",\"sort\":\"callboardid desc\",\"curpage\":1,"
              "\"condition\":\"convert(nvarchar(20),startdate,23)<=convert(nvarchar(20),getdate(),23) and "
              "convert(nvarchar(20),enddate,23)>=convert(nvarchar(20),getdate(),23)\"}");
    const auto warns = methods("PR_Warn");
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0].body, "{\"loginflag\":\"0\",\"accountid\":1,\"opid\":2}");

    EXPECT_EQ(w->StyleUpdateCount, 2);
    // The page lies in the same folder as its style sheet, script and images, so that relative
    // addresses in it can resolve.
    const QString file = MySession.AppDir + QStringLiteral("/Navigator/index.html");
    EXPECT_EQ(TFrm_XT_Welcome::MyPageFile(), file);
    const QString saved = readUtf8(file);
    EXPECT_EQ(saved, w->PageHtml);
    EXPECT_TRUE(saved.contains(QStringLiteral("1、新品上架𠀋(管理员 发布于 2024-05-06 08:30)")));  // nothing lost
    EXPECT_TRUE(saved.contains(QStringLiteral("2、&lt;script&gt;x&lt;/script&gt;(张三")));
    EXPECT_TRUE(saved.contains(QStringLiteral(">(2)</span>")));
    EXPECT_TRUE(saved.contains(QStringLiteral("charset=utf-8")));
    for (const char* asset : {"navigator.css", "navigator.js", "images/khml.png", "images/dypz.png", "images/b_arrow_top.png"})
        EXPECT_TRUE(QFile::exists(MySession.AppDir + QStringLiteral("/Navigator/") + QLatin1String(asset))) << asset;
    EXPECT_EQ(w->CppWebBrowser1->source(), QUrl::fromLocalFile(file));
    // In the displayed text the tag reads as plain characters again, which shows that the title
    // was escaped exactly once.
    EXPECT_TRUE(w->CppWebBrowser1->toPlainText().contains(QStringLiteral("2、<script>x</script>(张三")));
}

TEST_F(NavigationPage, FailedLoadsShowNoNoticeAndCountZero)
{
    // One reply is valid JSON without any data, the other is not JSON at all. Both loads must
    // still end, or makePage() would wait in vain.
    server->reply("AA_GetPackData", "{\"result\":[{\"msg\":\"查询失败\"}]}");
    server->reply("PR_Warn", "not json");
    TFrm_XT_Welcome* w = makePage();
    EXPECT_EQ(w->StyleUpdateCount, 0);
    EXPECT_TRUE(w->PageHtml.contains(MyNoticeItems({})));
    EXPECT_TRUE(w->PageHtml.contains(QStringLiteral(">(0)</span>")));

    // The reminder asks nothing at 0, the empty notice opens nothing.
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_DYYS")));
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_NBGG0")));
    // Covers the loads as well as the two clicks: a failed load puts up no message either.
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_TRUE(viewerIds.isEmpty());
    EXPECT_TRUE(methods("AA_GetFile").empty());
}

TEST_F(NavigationPage, LinksRunCommandsAndOpenNoticesWithCheckedIdsOnly)
{
    server->reply("AA_GetPackData", noticeReply({{QStringLiteral("15"), QStringLiteral("公告"), QStringLiteral("管理员"),
                                                  at("2024-05-06 08:30:00")}}));
    TFrm_XT_Welcome* w = makePage();

    // Clicked on the page itself.
    for (const char* link : {"ShowForm_KHML", "ShowForm_CPML", "ShowForm_DRKHZL", "ShowForm_DRCPZL", "ShowForm_DRCPTW",
                             "ShowForm_XTSZ", "ShowForm_WDSZ", "ShowForm_DYPZ"})
        EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QLatin1String(link))) << link;
    // Compares the whole list, so each link must run its command exactly once and in the order
    // clicked.
    EXPECT_EQ(commands, QStringList({"B_B_CustomerListClick", "B_B_GoodsListClick", "B_B_CustomerInputClick",
                                     "B_B_Input_GoodsInfoClick", "B_B_Input_GoodsPic1Click", "B_S_SysSetClick",
                                     "B_T_WdszClick", "B_O_DypzClick"}));
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_NBGG15")));
    EXPECT_EQ(viewerIds, QStringList{QStringLiteral("15")});
    EXPECT_EQ(viewerParents, QList<QWidget*>{w});

    // A crafted link opens nothing and sends nothing.
    commands.clear();
    viewerIds.clear();
    // Drops the requests recorded while the page loaded, so that the check on seen() below covers
    // just the links that follow.
    server->forget();
    // The signal is emitted directly, so no such anchor has to exist on the page. One address has
    // its blanks percent-encoded, and the web address checks that the view does not leave its
    // page.
    for (const char* url : {"ShowForm_NBGG15 or 1=1", "ShowForm_NBGG15%20or%201=1", "ShowForm_NBGG0", "ShowForm_PLDRKSJ",
                            "http://example.com/x"})
        emit w->CppWebBrowser1->anchorClicked(QUrl(QLatin1String(url)));
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_TRUE(viewerIds.isEmpty());
    EXPECT_TRUE(server->seen().empty());
    EXPECT_EQ(w->CppWebBrowser1->source(), QUrl::fromLocalFile(TFrm_XT_Welcome::MyPageFile()));
}

TEST_F(NavigationPage, CountsTheStylesToUpdateAndSyncsThemOnceOnYes)
{
    // Local times against the server's 2024-02-01 10:00:00: older.fr3, empty.fr3 and it's.fr3 need
    // an update, equal.fr3 and newer.fr3 do not. missing.fr3 has no row and counts; ../up.fr3 has
    // none either but is left out for its path. Seven styles less three give 4.
    localStyle(QStringLiteral("older.fr3"), QStringLiteral("2024-01-01 10:00:00"));
    localStyle(QStringLiteral("empty.fr3"), QString());
    localStyle(QStringLiteral("equal.fr3"), QStringLiteral("2024-02-01 10:00:00"));
    localStyle(QStringLiteral("newer.fr3"), QStringLiteral("2024-03-01 10:00:00"));
    localStyle(QStringLiteral("it's.fr3"), QStringLiteral("2024-01-31 23:59:59"));
    server->reply("PR_Warn", stylesReply(kServerStyles));
    TFrm_XT_Welcome* w = makePage();
    ASSERT_EQ(w->StyleUpdateCount, 4);  // missing, older, never uploaded, it's
    EXPECT_TRUE(w->PageHtml.contains(QStringLiteral(">(4)</span>")));

    // No: nothing runs.
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_DYYS")));
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("是否确定同步打印样式？")});
    EXPECT_TRUE(sink.shown[0].question);
    EXPECT_TRUE(sink.shown[0].defaultYes);
    // Gives a worker started by mistake time to send its request before the check that none was
    // sent.
    MyWaitWorkers(2000);
    EXPECT_TRUE(methods("AA_GetFile").empty());

    // Yes: one sync; a second click and a rebuild meanwhile do nothing.
    for (int i = 0; i < 4; ++i)
        server->reply("AA_GetFile", fileReply("<?xml version=\"1.0\"?><TfrxReport/>"));
    // The rebuild gets the same server list as the first build, so the count can fall to 0 only if
    // the sync has updated the local store.
    server->reply("PR_Warn", stylesReply(kServerStyles));
    sink.shown.clear();
    // Two answers are queued although one question is expected. A second question would be
    // accepted too and show up as extra messages or requests.
    sink.setNextAnswer(true);
    sink.setNextAnswer(true);
    EXPECT_FALSE(w->MyNavigate(QUrl(QStringLiteral("ShowForm_DYYS"))));
    // The call has returned with the sync still running; the second click and the rebuild below
    // depend on that.
    ASSERT_TRUE(w->busy());
    emit w->CppWebBrowser1->anchorClicked(QUrl(QStringLiteral("ShowForm_DYYS")));
    w->MyStartBuild();
    EXPECT_EQ(sink.shown.size(), 1u);
    // The second message is the result of the sync. Waiting for busy() as well lets the rebuild
    // that follows finish.
    ASSERT_TRUE(wstest::waitUntil([&] { return sink.shown.size() == 2 && !w->busy(); }));
    MyWaitWorkers(3000);
    const auto files = methods("AA_GetFile");
    ASSERT_EQ(files.size(), 4u);
    // Files are fetched in the order of the server's list, so missing.fr3 comes first.
    EXPECT_NE(files[0].body.find("\"fileflag\":\"2\",\"fileuid\":\"missing.fr3\""), std::string::npos);
    EXPECT_EQ(sink.shown[1].text, QStringLiteral("同步成功！"));
    EXPECT_FALSE(sink.shown[1].question);
    // One request from opening the page and one after the sync. A third would mean that
    // MyStartBuild() had run while the page was busy.
    EXPECT_EQ(methods("PR_Warn").size(), 2u);  // counted again
    EXPECT_EQ(w->StyleUpdateCount, 0);
    EXPECT_TRUE(readUtf8(TFrm_XT_Welcome::MyPageFile()).contains(QStringLiteral(">(0)</span>")));
    EXPECT_TRUE(QFile::exists(MySession.AppDir + QStringLiteral("/Print/it's.fr3")));
    // Seen from the Print folder, ../up.fr3 would land here, directly in the application folder.
    EXPECT_FALSE(QFile::exists(MySession.AppDir + QStringLiteral("/up.fr3")));
    EXPECT_TRUE(w->isEnabled());
}

TEST_F(NavigationPage, AFailedSyncShowsItsTextAndKeepsThePage)
{
    server->reply("PR_Warn", stylesReply({{"a.fr3", "2024-02-01 10:00:00"}}));
    TFrm_XT_Welcome* w = makePage();
    ASSERT_EQ(w->StyleUpdateCount, 1);
    // The page has already counted 1, so the link still asks and starts the sync, which then fails
    // on the local store.
    ASSERT_TRUE(QFile::remove(MySession.AppDir + QStringLiteral("/cltprintcfg.db")));  // the local store is gone
    sink.setNextAnswer(true);
    server->forget();
    w->MyNavigate(QUrl(QStringLiteral("ShowForm_DYYS")));
    ASSERT_TRUE(wstest::waitUntil([&] { return sink.shown.size() == 2 && !w->busy(); }));
    MyWaitWorkers(3000);
    // Just the fixed beginning is compared, since the detail after it depends on the error.
    EXPECT_TRUE(sink.shown[1].text.startsWith(QStringLiteral("同步失败！详细信息："))) << sink.shown[1].text.toStdString();
    EXPECT_TRUE(methods("PR_Warn").empty());  // not rebuilt
    EXPECT_EQ(w->StyleUpdateCount, 1);
    EXPECT_TRUE(w->isEnabled());
}

// The page in the main window: its links are the ribbon's commands, right checks included.
class NavigationInMain : public NavigationPage {
protected:
    void SetUp() override
    {
        // Must run first: it clears the registry, which would throw away the factories added
        // below.
        NavigationPage::SetUp();
        VrnRegisterWorkspaceWindows();
        // Added after the real windows, so for these names the stubs are the last factories
        // registered.
        for (const char* cls : {"TFrm_AA_GoodsList", "TFrm_Clt_SysCfg", "TFrm_Clt_MyCfg"}) {
            const QString name = QString::fromLatin1(cls);
            WindowRegistry::instance().registerFactory(name, [this, name](QWidget*, const QVariantMap&) {
                opened << name;
                // The goods list opens as a tab and needs a plain widget; the two settings windows
                // are dialogs and get the stub that returns at once.
                return name == QLatin1String("TFrm_AA_GoodsList") ? new QWidget : static_cast<QWidget*>(new StubDialog);
            });
        }
    }
    void TearDown() override
    {
        MyWaitWorkers(5000);
        // Goes before the base clears the registry and stops the server, both of which the main
        // window uses. The page belongs to the main window here, so the fixture's own page pointer
        // stays empty.
        main.reset();
        NavigationPage::TearDown();
    }
    std::unique_ptr<TFrm_Main> main;
    QStringList opened;
};

TEST_F(NavigationInMain, PageLinksAreTheRibbonCommands)
{
    // A reply with the right columns but no rows.
    server->reply("AA_GetPackData", wstest::packReply({"cfgkey", "cfgvalues"}, {}));
    main = std::make_unique<TFrm_Main>();
    main->ExitDone = [] {};
    main->resize(1200, 800);
    main->show();
    ASSERT_TRUE(wstest::waitUntil([&] { return !main->loading(); }));
    TFrm_XT_Welcome* w = nullptr;
    // The page may appear after loading() has ended, so each round searches the sub-windows again
    // and then waits until the page found is idle. On success w points to a page owned by its
    // sub-window.
    ASSERT_TRUE(wstest::waitUntil([&] {
        for (QMdiSubWindow* s : main->children())
            if ((w = qobject_cast<TFrm_XT_Welcome*>(s->widget())))
                return !w->busy();
        return false;
    }));
    EXPECT_EQ(main->tabCaptions(), QStringList{QStringLiteral("导航窗口")});
    EXPECT_EQ(w->windowTitle(), QStringLiteral("导航窗口"));

    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_XTSZ")));
    // The session's user is an ordinary operator, so the system settings are refused with the
    // administrator text.
    EXPECT_EQ(sink.texts(), QStringList{MyAdminRefusalText()});
    sink.shown.clear();
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_CPML")));
    EXPECT_EQ(sink.texts(), QStringList{MyRefusalText(TMyRightPath::Staff, QStringLiteral("产品目录"), 2)});
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_WDSZ")));  // needs no right
    // The list holds this one window, which also proves that the two refused clicks above never
    // reached their factories.
    EXPECT_EQ(opened, QStringList{QStringLiteral("TFrm_Clt_MyCfg")});

    // Grants the right for the goods list. The same click that was refused above now opens the
    // window as a second tab, without a message.
    MySession.rightdetail = QStringLiteral(",0100902,");
    sink.shown.clear();
    opened.clear();
    EXPECT_TRUE(clickAnchor(w->CppWebBrowser1, QStringLiteral("ShowForm_CPML")));
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_EQ(opened, QStringList{QStringLiteral("TFrm_AA_GoodsList")});
    EXPECT_EQ(main->tabCaptions(), QStringList({QStringLiteral("导航窗口"), QStringLiteral("产品目录")}));
}
