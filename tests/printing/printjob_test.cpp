// Print jobs against a recording server: the data-set and picture requests,
// the title, the queue, counting, catalogue printing and the scan dialog.
#include "printing/printdata.h"
#include "printing/printjob.h"
#include "printing/printmenu.h"
#include "printing/sampletemplate.h"
#include "printing/scanprint.h"

#include "../core/testenv.h"
#include "../request/fakeserver.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/request/serverrequest.h"
#include "core/patterns/gridview.h"
#include "core/registry.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "report/fr3/fr3document.h"
#include "report/layout/prepared.h"
#include "core/settings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Records what reached the preview and the printer, and when.
struct RecordingOutput : report::IReportOutput {
    std::vector<std::string> events;
    // The index is the number of the output, previews and prints together, in the order they came.
    // Each entry is an item's name, an equals sign and one line of its text.
    std::vector<std::vector<QString>> pageTexts;  // texts of each output's first page
    int previews = 0, prints = 0, pages = 0, pictures = 0;   // pictures: drawn ones, on every page
    // Set to false, a preview reports 0 printed pages, as when the operator closes it; otherwise
    // it reports all pages of the report.
    bool previewPrints = true;   // the operator prints from the preview, or closes it
    QStringList notices;         // what each preview said above its pages
    // inside is true while an output is being recorded. A second output that begins in that time
    // sets overlapped, which stays set for the rest of the test.
    bool inside = false, overlapped = false;
    void record(const report::PreparedReport& r, const char* what)
    {
        // This can happen although there is one thread, because the wait below runs the event loop
        // and a job started from there would enter this method again.
        if (inside)
            overlapped = true;
        inside = true;
        events.push_back(std::string("begin ") + what);
        QTest::qWait(5);  // a preview stays open a while: nothing else may start meanwhile
        std::vector<QString> texts;
        // Text is taken from the first page only, while the page and picture counts below cover
        // the whole report.
        if (!r.pages.empty())
            for (const report::PreparedItem& it : r.pages.front().items)
                for (const auto& l : it.text.lines)
                    texts.push_back(it.name + QLatin1Char('=') + l.text);
        pageTexts.push_back(texts);
        pages += int(r.pages.size());
        for (const report::PreparedPage& p : r.pages)
            for (const report::PreparedItem& it : p.items)
                pictures += it.kind == report::PreparedItem::Kind::Picture && !it.picture.isNull();
        events.push_back(std::string("end ") + what);
        inside = false;
    }
    // The returned page count is what the job treats as printed: 0 leaves the catalogue's printqty
    // alone.
    int showPreview(const report::PreparedReport& r, const QString& notice) override
    {
        ++previews;
        notices << notice;
        record(r, "preview");
        return previewPrints ? int(r.pages.size()) : 0;
    }
    bool print(const report::PreparedReport& r) override
    {
        ++prints;
        record(r, "print");
        return true;
    }
};

// Builds a server answer with one result row that carries the table, written in the fdbs format
// and then base64 encoded, under key.
std::string packReply(const vrn::MemTable& t, const char* key = "datacontent")
{
    Json r = Json::object();
    r[key] = vrn::base64Encode(vrn::fdbs::write(t)).toStdString();
    Json out;
    out["result"] = Json::array({r});
    return out.dump();
}

// Columns are added before the table is opened, and rows are appended after that; the helpers
// below keep this order.
void addColumn(vrn::MemTable& t, const char* name, vrn::FieldType type)
{
    vrn::Column c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    t.addColumn(c);
}

// Data set 1 of a product label: one row a product.
std::string labelRows(const std::vector<std::tuple<int, const char*, const char*, const char*>>& rows,
                      bool withPicture = true)
{
    // Values are set by column index: 0 goodsid, 1 name, 2 barcode, 3 product number, 4 picture, 5
    // file name. Without pictures the last two columns don't exist.
    vrn::MemTable t;
    addColumn(t, "goodsid", vrn::FieldType::Int32);
    addColumn(t, "产品名称", vrn::FieldType::WideString);
    addColumn(t, "条码", vrn::FieldType::WideString);
    addColumn(t, "产品编号", vrn::FieldType::WideString);
    if (withPicture) {
        addColumn(t, "图片", vrn::FieldType::Blob);
        addColumn(t, "文件名称", vrn::FieldType::WideString);
    }
    t.open();
    for (const auto& [id, name, code, file] : rows) {
        const int r = t.appendRow();
        t.setValue(r, 0, id);
        t.setValue(r, 1, QString::fromUtf8(name));
        // All rows share one barcode; the tests tell them apart by goodsid and name.
        t.setValue(r, 2, QStringLiteral("6901230001079"));
        t.setValue(r, 3, QString::fromUtf8(code));
        // Only the file name is filled in. The picture column 4 stays empty, since filling it is
        // the work of the code under test.
        if (withPicture)
            t.setValue(r, 5, QString::fromUtf8(file));
    }
    t.mergeChanges();
    return packReply(t);
}

// Jobs run through the one process-wide print queue. Each fetches its data from the fake server
// and hands the finished report to the recording output, so a test sees both ends: the requests
// sent and the pages that came out.
class PrintJobTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        MySession.accountid = 3;
        MySession.opid = 7;
        MySession.AccountName = QStringLiteral("演示账套");
        MySession.rightname = QStringLiteral("管理员权限");
        MySession.rightdetail.clear();
        // Default settings mean no preview, so a job goes straight to print unless a test switches
        // printpreview on.
        MySetSettings(TMySettings());
        output = std::make_shared<RecordingOutput>();
        MySetPrintOutput(output);
        window = std::make_unique<QWidget>();
        window->show();
        // The queue outlives the fixture and this callback holds its address, so TearDown has to
        // remove it.
        TMyPrintQueue::instance().onEvent = [this](const QString& e) { queueEvents << e; };
    }
    void TearDown() override
    {
        // Waiting comes first: a job still running would otherwise lose its output, or call back
        // into a fixture that is being destroyed.
        waitIdle();
        TMyPrintQueue::instance().onEvent = nullptr;
        MySetPrintOutput(nullptr);
    }
    void waitIdle()
    {
        // Both conditions are needed, because a worker may still be active when the queue is idle.
        // The wait runs the event loop, without which queued jobs and answers wouldn't move on. A
        // failed ASSERT here leaves this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([] { return !TMyPrintQueue::instance().busy() && MyActiveWorkers() == 0; }, 10000));
    }
    // A style over a template written by the template writer.
    int addStyle(int flag2 = 0, int qty = 1, const QString& title = QStringLiteral("特价"), bool withFile = true)
    {
        // The counter styles names the file and fills curno, so the first style has t1.fr3. Tests
        // build the same name from styles afterwards. Without withFile the row exists but its
        // template doesn't.
        PrintStyleStore store;
        PrintStyle s;
        s.stylename = QStringLiteral("样式%1").arg(++styles);
        s.DefaultName = QStringLiteral("产品标签");
        s.MydefineName = title;
        s.PrintFile = QStringLiteral("t%1.fr3").arg(styles);
        s.curno = styles;
        s.flag2 = flag2;
        s.qty = qty;
        EXPECT_TRUE(store.insert(s));
        if (withFile) {
            QDir().mkpath(PrintStyleStore::templateFolder());
            EXPECT_TRUE(MySampleTemplate().save(PrintStyleStore::templateFolder() + QLatin1Char('/') + s.PrintFile));
        }
        return s.RecID;
    }
    // Parsed bodies of the requests to one method, in the order the server saw them; requests to
    // other methods are left out.
    std::vector<Json> bodies(const char* method)
    {
        std::vector<Json> out;
        for (const auto& r : server.seen())
            if (r.method == method)
                out.push_back(Json::parse(r.body));
        return out;
    }
    // The unparsed text, for tests that compare a request character by character, including the
    // order of its keys.
    std::vector<std::string> rawBodies(const char* method)
    {
        std::vector<std::string> out;
        for (const auto& r : server.seen())
            if (r.method == method)
                out.push_back(r.body);
        return out;
    }
    QString text(size_t output, const QString& item)
    {
        // The parameter hides the member of the same name, hence this->output. An output number
        // that doesn't exist makes at() throw.
        for (const QString& t : this->output->pageTexts.at(output))
            if (t.startsWith(item + QLatin1Char('=')))
                return t.mid(item.size() + 1);
        return QStringLiteral("<none>");
    }

    vrntest::FakeServer server;
    std::shared_ptr<RecordingOutput> output;
    std::unique_ptr<QWidget> window;
    QStringList queueEvents;
    int styles = 0;
};

TEST(PrintRequests, DataSetBodiesAndCount)
{
    // This test uses no fixture, so it sets the session values that go into the body itself.
    MySession.accountid = 3;
    MySession.opid = 7;
    EXPECT_EQ(MyPrintDataRequest(0, 1, 2, 12, QString()).body(),
              R"({"loginflag":"0","accountid":3,"opid":7,"flag":0,"flag1":1,"flag2":2,"tbid":12,"condition":""})");
    EXPECT_EQ(MyPrintDataRequest(0, 0, 0, 0, QStringLiteral(" a.goodsid=5 or a.goodsid=2")).body(),
              R"({"loginflag":"0","accountid":3,"opid":7,"flag":0,"flag1":0,"flag2":0,"tbid":0,"condition":" a.goodsid=5 or a.goodsid=2"})");
    // qty gives the number of data sets, held between 1 and 5: -3 and 0 give 1, 2 gives 2, and 7
    // gives 5.
    const std::pair<int, int> counts[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {5, 5}, {7, 5}};
    for (auto [qty, sets] : counts)
        EXPECT_EQ(MyDataSetCount(qty), sets) << qty;
}

TEST_F(PrintJobTest, ProductJobFetchesEveryDataSetOfTheStyle)
{
    // The type is 1 and qty is 3, so three data sets are expected, and three answers are prepared.
    const int style = addStyle(1, 3);
    for (int i = 0; i < 3; ++i)
        server.reply("PR_Print", labelRows({{12, "衬衫", "SP12", ""}}));
    TMyPrintJobSpec spec;
    spec.RecID = style;
    spec.tbid = 12;
    TMyPrintQueue::instance().enqueue(window.get(), spec);
    waitIdle();
    const auto sent = rawBodies("PR_Print");
    ASSERT_EQ(sent.size(), 3u);
    // In the request flag1 is the type of the style and flag2 the index of the data set, counted
    // from 0. The loop expects 0, 1 and 2 with the same product each time.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sent[size_t(i)], R"({"loginflag":"0","accountid":3,"opid":7,"flag":0,"flag1":1,"flag2":)"
                                       + std::to_string(i) + R"(,"tbid":12,"condition":""})");
    EXPECT_EQ(output->prints, 1);
    EXPECT_EQ(output->previews, 0);
    EXPECT_EQ(text(0, QStringLiteral("Memo1")), QStringLiteral("衬衫"));
}

TEST_F(PrintJobTest, PicturesFollowTheSettingAndTheStyleType)
{
    // Direct: thumbnails, full pictures, rows without a file name, tables without 图片.
    struct Case { int flag; bool withPicture; std::vector<std::string> asked; };
    // With 2 the file name gets the prefix s_, with 1 it is asked for as it stands, and with 0
    // nothing is fetched. The second row has no file name and is passed over in each case. A table
    // without the picture column asks for nothing even with flag 2.
    const Case cases[] = {
        {2, true, {"s_a.jpg", "s_c.png"}},
        {1, true, {"a.jpg", "c.png"}},
        {0, true, {}},
        {2, false, {}},
    };
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    for (const Case& c : cases) {
        server.forget();
        vrn::MemTable t;
        // The reply is unpacked again into a table, so that the picture code can be called
        // directly, without a style or a job.
        vrn::fdbs::read(vrn::base64Decode(QByteArray::fromStdString(Json::parse(
                            labelRows({{1, "甲", "1", "a.jpg"}, {2, "乙", "2", ""}, {3, "丙", "3", "c.png"}},
                                      c.withPicture))["result"][0]["datacontent"].get<std::string>())),
                        t);
        // As many answers as expected requests: a request too many would show in the list of names
        // below.
        for (size_t i = 0; i < c.asked.size(); ++i)
            server.reply("AA_GetFile", "{\"result\":[{\"filecontent\":\"" + png.toBase64().toStdString() + "\"}]}");
        vrn::HttpClient client;
        MyGetPrintPictures(t, client, c.flag);
        std::vector<std::string> asked;
        for (const Json& b : bodies("AA_GetFile")) {
            // Thumbnail and full picture use the same fileflag; only the name in fileuid tells
            // them apart.
            EXPECT_EQ(b["fileflag"], "1");
            asked.push_back(b["fileuid"]);
        }
        EXPECT_EQ(asked, c.asked) << c.flag;
        if (!c.asked.empty()) {
            EXPECT_EQ(t.value(0, QStringLiteral("图片")).toByteArray(), png);
            // The row without a file name keeps an empty picture and doesn't take over the one
            // from the row before.
            EXPECT_TRUE(t.value(1, QStringLiteral("图片")).toByteArray().isEmpty());
        }
    }
    // A job of class 0 type 1 fetches none, even with printpicflag 1.
    TMySettings s;
    s.printpicflag = 1;
    MySetSettings(s);
    server.forget();
    // The second argument is qty, the first the type, and a job of type 1 leaves the pictures
    // alone whatever the setting says.
    const int other = addStyle(1, 1);
    server.reply("PR_Print", labelRows({{1, "甲", "1", "a.jpg"}}));
    TMyPrintJobSpec spec;
    spec.RecID = other;
    spec.tbid = 1;
    TMyPrintQueue::instance().enqueue(window.get(), spec);
    waitIdle();
    EXPECT_TRUE(bodies("AA_GetFile").empty());
    EXPECT_EQ(output->prints, 1);
    // Type 0 straight to the printer: the pictures come as the labels are laid out.
    s.printpicflag = 2;
    MySetSettings(s);
    server.forget();
    server.reply("PR_Print", labelRows({{1, "甲", "1", "a.jpg"}, {2, "乙", "2", ""}, {3, "丙", "3", "c.png"}}));
    // The first picture arrives and the second is answered with a message and no content. The job
    // must still print its three labels.
    server.reply("AA_GetFile", "{\"result\":[{\"filecontent\":\"" + png.toBase64().toStdString() + "\"}]}");
    server.reply("AA_GetFile", "{\"result\":[{\"msg\":\"文件不存在！\",\"filecontent\":\"\"}]}");
    spec.RecID = addStyle(0, 1);
    spec.tbid = 0;
    spec.condition = QStringLiteral(" a.goodsid=1 or a.goodsid=2 or a.goodsid=3");
    // The output has counted since the start of the test, so the pictures of this job are the
    // difference to this value.
    const int picturesBefore = output->pictures;
    TMyPrintQueue::instance().enqueue(window.get(), spec);
    waitIdle();
    std::vector<std::string> asked;
    for (const Json& b : bodies("AA_GetFile"))
        asked.push_back(b["fileuid"]);
    // The thumbnails are asked for in row order, again without the row that has no file name.
    EXPECT_EQ(asked, (std::vector<std::string>{"s_a.jpg", "s_c.png"}));
    EXPECT_EQ(output->prints, 2);
    EXPECT_EQ(output->pictures - picturesBefore, 1) << "one picture came, one was missing";
}

TEST_F(PrintJobTest, TitleIsThePrefixAndTheCustomTextAsItStands)
{
    struct Case { bool useAccount; QString prefix; QString title; QString shown; };
    // The account name goes in front when the setting asks for it, otherwise the prefix from the
    // ini file, which may be empty. Square brackets in the custom text are printed as they are and
    // aren't evaluated as an expression.
    const Case cases[] = {
        {true, QString(), QStringLiteral("特价"), QStringLiteral("演示账套特价")},
        {false, QString(), QStringLiteral("特价"), QStringLiteral("特价")},
        {false, QStringLiteral("某公司"), QStringLiteral("[特价]"), QStringLiteral("某公司[特价]")},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        TMySettings s;
        s.useaccountname = c.useAccount;
        MySetSettings(s);
        MySetIniValue(QStringLiteral("Setup"), QStringLiteral("LabelTitlePrefix"), c.prefix);
        const int style = addStyle(0, 1, c.title);
        server.reply("PR_Print", labelRows({{1, "甲", "1", ""}}));
        TMyPrintJobSpec spec;
        spec.RecID = style;
        spec.tbid = 1;
        TMyPrintQueue::instance().enqueue(window.get(), spec);
        waitIdle();
        // Each case adds exactly one output, so after the increment n - 1 is the index of the
        // current one. After the loop n is 3, the index of the output that the bare template adds.
        ASSERT_EQ(output->pageTexts.size(), ++n);
        EXPECT_EQ(text(n - 1, QStringLiteral("Title")), c.shown);
    }
    // A template without a Title memo prints as it is.
    report::Fr3Document doc = MySampleTemplate();
    for (int i = 0; i < doc.root()->childCount(); ++i)
        if (report::Fr3Node* page = doc.root()->child(i); page->tag() == QLatin1String("TfrxReportPage")) {
            // The Title memo sits in the master data band of the report page, so it is removed
            // there and the rest of the band stays.
            report::Fr3Node* band = page->firstChild(u"TfrxMasterData");
            for (int j = 0; j < band->childCount(); ++j)
                if (band->child(j)->value(u"Name") == QLatin1String("Title"))
                    band->removeChild(band->child(j));
        }
    // The row is made without a file, then the changed template is saved under the name the row
    // already holds. The folder exists by now, because the earlier styles created it.
    const int bare = addStyle(0, 1, QStringLiteral("特价"), false);
    ASSERT_TRUE(doc.save(PrintStyleStore::templateFolder() + QStringLiteral("/t%1.fr3").arg(styles)));
    server.reply("PR_Print", labelRows({{1, "甲", "1", ""}}));
    TMyPrintJobSpec spec;
    spec.RecID = bare;
    spec.tbid = 1;
    TMyPrintQueue::instance().enqueue(window.get(), spec);
    waitIdle();
    EXPECT_EQ(text(n, QStringLiteral("Title")), QStringLiteral("<none>"));
    // The product name still prints, so the missing memo costs nothing but the title.
    EXPECT_EQ(text(n, QStringLiteral("Memo1")), QStringLiteral("甲"));
}

TEST_F(PrintJobTest, FailuresSayWhyPrintNothingAndCountNothing)
{
    TMyRecordingSink sink;
    // This style has no template file. It fails before any request, so the answers prepared below
    // are all left for the other two.
    const int missing = addStyle(0, 1, QString(), false);
    const int broken = addStyle(0, 2);
    // The second style has two data sets: the first answer is good, the second can't be parsed,
    // and one bad set is enough to stop the job. The third style gets an answer with an empty
    // table.
    server.reply("PR_Print", labelRows({{1, "甲", "1", ""}}));
    server.reply("PR_Print", "not json");
    const int empty = addStyle(0, 1);
    server.reply("PR_Print", "{\"result\":[{\"datacontent\":\"\"}]}");

    std::vector<int> done;
    // All three jobs are queued at once, so the test also shows that a failed job doesn't hold up
    // the ones behind it.
    for (int style : {missing, broken, empty}) {
        TMyPrintJobSpec spec;
        spec.RecID = style;
        spec.tbid = 1;
        TMyPrintQueue::instance().enqueue(window.get(), spec, [&](int pages, const QString&) { done.push_back(pages); });
    }
    waitIdle();
    // The callback runs for failed jobs too, with 0 pages; the counting of printed products
    // depends on this.
    EXPECT_EQ(done, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(output->prints + output->previews, 0);
    const QStringList shown = sink.texts();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("报表文件不存在或丢失！"));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("获取打印数据失败！\r\n原因："))) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].startsWith(QStringLiteral("获取打印数据失败！"))) << shown[2].toStdString();
    // The missing template asked the server nothing; every failure wrote a log line.
    EXPECT_EQ(bodies("PR_Print").size(), 3u);
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/ErrorLog")).entryList(QDir::Files).size(), 1);
}

TEST_F(PrintJobTest, DesignAndPreviewOpenOnTheTemplateWhenItsDataCannotBeFetched)
{
    TMyRecordingSink sink;
    TMySettings previewOn;
    previewOn.printpreview = true;
    MySetSettings(previewOn);
    struct Opened { QString file, notice; int rows; };
    std::vector<Opened> designed;
    // The hook takes the place of the designer window and notes what the report holds when it
    // would open. A data link that isn't there is noted as -1 rows, which differs from an empty
    // data set.
    report::FrxReport::setDesignerHook([&](report::FrxReport& r, bool) {
        designed.push_back({QFileInfo(r.fileName()).fileName(), r.notice(), r.dataLink(1) ? r.dataLink(1)->rowCount() : -1});
        return false;
    });
    // The live address is kept because the cases switch BaseUrl back and forth between it and a
    // port that refuses connections.
    const QString live = server.baseUrl();
    const QString down = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(vrntest::refusedPort());
    const int style = addStyle(0, 2);
    const QString prefix = QStringLiteral("获取打印数据失败，数据集为空。原因：");
    // An empty notice stands for a case that worked. In the others the window must open all the
    // same, with no rows and the reason shown in the notice.
    struct Case { const char* what; std::string reply; bool serverDown; QString notice; };
    const Case cases[] = {
        {"answered", labelRows({{1, "样品", "1", ""}}), false, QString()},
        {"unreadable reply", "not json", false, prefix + QStringLiteral("服务器的应答无法读取")},
        {"refused style", Json::parse(R"({"result":[{"msg":"没有此样式！","datacontent":""}]})").dump(-1, ' ', true), false,
         prefix + QStringLiteral("没有此样式！")},
        {"server down", "", true, prefix},
    };
    // n counts the runs: even ones open the designer, odd ones the preview. With n = 2 the
    // designer list must hold 2 / 2 + 1 = 2 entries, with n = 3 the previews must number 3 / 2 + 1
    // = 2.
    size_t n = 0;
    for (const Case& c : cases)
        for (bool design : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (design ? " design" : " preview"));
            server.forget();
            MySession.BaseUrl = c.serverDown ? down : live;
            if (!c.serverDown)
                server.reply("PR_Print", c.reply);   // data set 1; set 2 gets an empty reply
            MyPrintStyle(window.get(), design, style);
            waitIdle();
            // The reason is in the notice, so no message box may appear as well.
            EXPECT_TRUE(sink.texts().isEmpty()) << sink.texts().join(u'|').toStdString();
            if (!c.serverDown) {
                const auto sent = bodies("PR_Print");
                ASSERT_EQ(sent.size(), 2u);
                EXPECT_EQ(sent[1]["flag2"], 1) << "the next data set is still asked for";
                // Neither a product nor a condition is sent: the server is asked for the style's
                // own sample row.
                EXPECT_EQ(sent[0]["tbid"], 0);
                EXPECT_EQ(sent[0]["condition"], "");
            }
            QString notice;
            int rows = 0;
            if (design) {
                ASSERT_EQ(designed.size(), n / 2 + 1);
                EXPECT_EQ(designed.back().file, QStringLiteral("t%1.fr3").arg(styles));
                notice = designed.back().notice;
                rows = designed.back().rows;
            } else {
                ASSERT_EQ(output->previews, int(n / 2 + 1));
                notice = output->notices.last();
                // The preview gives no access to the data link, so the row is recognised by its
                // name in the printed memo.
                rows = text(output->pageTexts.size() - 1, QStringLiteral("Memo1")) == QStringLiteral("样品") ? 1 : 0;
            }
            ++n;
            EXPECT_EQ(rows, c.notice.isEmpty() ? 1 : 0);
            // The wording of a connection error isn't fixed here, so it's enough that some reason
            // follows the prefix. The other notices are compared in full.
            if (c.serverDown)
                EXPECT_TRUE(notice.startsWith(prefix) && notice.size() > prefix.size()) << notice.toStdString();
            else
                EXPECT_EQ(notice, c.notice);
        }
    // The hook refers to local variables of this test and must be gone before they are.
    report::FrxReport::setDesignerHook({});
    EXPECT_EQ(output->prints, 0);
    // Printing labels still stops and says why.
    MySession.BaseUrl = down;
    TMyPrintJobSpec spec;
    spec.RecID = style;
    spec.tbid = 1;
    int printed = -1;
    TMyPrintQueue::instance().enqueue(window.get(), spec, [&](int pages, const QString&) { printed = pages; });
    waitIdle();
    MySession.BaseUrl = live;
    EXPECT_EQ(printed, 0);
    // The four previews come from the four cases above; the failed print adds neither a print nor
    // a preview.
    EXPECT_EQ(output->prints + output->previews, 4);
    ASSERT_EQ(sink.texts().size(), 1);
    EXPECT_TRUE(sink.texts()[0].startsWith(QStringLiteral("获取打印数据失败！\r\n原因："))) << sink.texts()[0].toStdString();
}

// 预览样式 follows printpreview: off, the style's sample row goes straight to the
// printer; on, to the preview. A sample whose data cannot be fetched is not
// printed: the operator is told why, as for printing products.
TEST_F(PrintJobTest, APreviewOfAStyleWithPreviewOffPrintsItsSampleAtOnce)
{
    TMyRecordingSink sink;
    const int style = addStyle(0, 1);
    const QString live = server.baseUrl();
    const QString down = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(vrntest::refusedPort());
    // Counts run on from case to case, because the output isn't reset: prints go to 1 in the first
    // case and stay there, while previews read 0, 1, 1, 2.
    const struct {
        const char* name;
        bool printpreview, serverDown;
        int prints, previews;  // after the case, counted from the start
        const char* message;   // the start of what the operator is told; null for nothing
    } cases[] = {
        {"preview off", false, false, 1, 0, nullptr},
        {"preview on", true, false, 1, 1, nullptr},
        {"preview off, server down", false, true, 1, 1, "获取打印数据失败！\r\n原因：连接服务器失败"},
        {"preview on, server down", true, true, 1, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMySettings st;
        st.printpreview = c.printpreview;
        MySetSettings(st);
        server.forget();
        // Messages, unlike the counts, are checked per case, so the list starts empty each time.
        sink.shown.clear();
        MySession.BaseUrl = c.serverDown ? down : live;
        if (!c.serverDown)
            server.reply("PR_Print", labelRows({{1, "样品", "1", ""}}));
        MyPrintStyle(window.get(), false, style);
        waitIdle();
        EXPECT_EQ(output->prints, c.prints);
        EXPECT_EQ(output->previews, c.previews);
        // With preview off and the server down nothing would appear on screen or paper, so a
        // message must say why. With preview on the window opens and no message is shown.
        if (c.message) {
            ASSERT_EQ(sink.texts().size(), 1);
            EXPECT_TRUE(sink.texts()[0].startsWith(QString::fromUtf8(c.message))) << sink.texts()[0].toStdString();
        } else {
            EXPECT_TRUE(sink.texts().isEmpty()) << sink.texts().join(u'|').toStdString();
        }
        if (!c.serverDown) {
            // The sample row of the style, as for the preview: nothing of a product selection.
            const auto sent = bodies("PR_Print");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["tbid"], 0);
            EXPECT_EQ(sent[0]["condition"], "");
            EXPECT_EQ(text(output->pageTexts.size() - 1, QStringLiteral("Memo1")), QStringLiteral("样品"));
        }
    }
    MySession.BaseUrl = live;
}

// The catalogue's grid: products with printqty, three of them selected.
struct Catalogue {
    // The order of the members matters: the model takes the address of the table, so the table
    // comes first. The view holds addresses of the other members, so an object of this type must
    // stay where it was built.
    vrn::MemTable table;
    vrn::MemTableModel model{&table};
    vrn::DataGrid grid;
    TMyGridView view;
    explicit Catalogue(const std::vector<int>& ids)
    {
        addColumn(table, "goodsid", vrn::FieldType::Int32);
        addColumn(table, "printqty", vrn::FieldType::BCD);
        table.open();
        for (int id : ids) {
            const int r = table.appendRow();
            table.setValue(r, 0, id);
            // The count starts at 0 rather than null, and the tests read from it how often a
            // product was printed.
            table.setValue(r, 1, QStringLiteral("0"));
        }
        table.mergeChanges();
        grid.setModel(&model);
        grid.setRowCheckBoxes(true);
        // The last value names the key column from which the selection takes its product ids.
        view = {&grid, &table, &model, QStringLiteral("goodsid")};
    }
    // Reads the text as a number, so the comparison doesn't depend on how many decimals the BCD
    // column shows.
    double qty(int row) const { return table.text(row, 1).toDouble(); }
};

TEST_F(PrintJobTest, SelectionOfTypeZeroIsOneJobNamingTheRowsLastFirst)
{
    const int style = addStyle(0, 1);
    Catalogue c({11, 22, 33, 44});
    // Row 2 with product 33 is left out on purpose: it must be missing from the condition and keep
    // its count of 0.
    for (int r : {0, 1, 3})
        c.grid.setRowSelected(r, true);
    server.reply("PR_Print", labelRows({{44, "丁", "4", ""}, {22, "乙", "2", ""}, {11, "甲", "1", ""}}));
    EXPECT_EQ(PrintSelection(window.get(), c.view, 0, style), 1);
    waitIdle();
    const auto sent = bodies("PR_Print");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["tbid"], 0);
    // The rows 0, 1 and 3 are named from the last to the first, which gives 44, 22, 11. For type 0
    // tbid is 0 and the condition alone selects the products.
    EXPECT_EQ(sent[0]["condition"], " a.goodsid=44 or a.goodsid=22 or a.goodsid=11");
    EXPECT_EQ(output->pages, 3);
    EXPECT_EQ(c.qty(0), 1);
    EXPECT_EQ(c.qty(1), 1);
    EXPECT_EQ(c.qty(2), 0);
    EXPECT_EQ(c.qty(3), 1);
    EXPECT_EQ(c.grid.selectedRows(), (QList<int>{0, 1, 3}));  // the selection stays
}

TEST_F(PrintJobTest, SelectionOfAnotherTypeIsOneJobAProductInTurn)
{
    TMySettings s;
    s.printpreview = true;
    MySetSettings(s);
    // With a type other than 0 a style shows one product at a time, so three selected rows become
    // three jobs.
    const int style = addStyle(2, 1);
    Catalogue c({11, 22, 33});
    for (int r : {0, 1, 2})
        c.grid.setRowSelected(r, true);
    // The answers are prepared in the order in which the jobs ask, last row first.
    for (int id : {33, 22, 11})
        server.reply("PR_Print", labelRows({{id, "品", "x", ""}}));
    EXPECT_EQ(PrintSelection(window.get(), c.view, 2, style), 3);
    waitIdle();
    std::vector<int> tbids;
    for (const Json& b : bodies("PR_Print")) {
        // Here the product is in tbid and the condition is empty, the reverse of a job of type 0.
        tbids.push_back(b["tbid"]);
        EXPECT_EQ(b["condition"], "");
    }
    EXPECT_EQ(tbids, (std::vector<int>{33, 22, 11}));
    EXPECT_EQ(output->previews, 3);
    // The recorder keeps each preview open for a few milliseconds, time enough for a second job to
    // get in if the queue let it.
    EXPECT_FALSE(output->overlapped);
    // Each job began only after the previous one's preview had closed.
    EXPECT_EQ(queueEvents, (QStringList{QStringLiteral("begin %1").arg(style), QStringLiteral("end %1").arg(style),
                                        QStringLiteral("begin %1").arg(style), QStringLiteral("end %1").arg(style),
                                        QStringLiteral("begin %1").arg(style), QStringLiteral("end %1").arg(style)}));
    // Every product printed once: once each.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(c.qty(r), 1) << r;
}

TEST_F(PrintJobTest, APreviewClosedWithoutPrintingCountsNothing)
{
    TMySettings s;
    s.printpreview = true;
    MySetSettings(s);
    Catalogue c({11, 22});
    for (int r : {0, 1})
        c.grid.setRowSelected(r, true);
    // Type 0 and another type: closed unprinted, then printed from the preview.
    struct Case { int type; bool printed; double qty; };
    // The counts run on over the cases: two closed previews leave 0, the first printed one makes
    // it 1, the second 2.
    const Case cases[] = {{0, false, 0}, {2, false, 0}, {0, true, 1}, {2, true, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + (k.printed ? " printed" : " closed"));
        const int style = addStyle(k.type, 1);
        // Type 0 needs one answer for both products, the other type one answer for each product.
        for (int i = 0; i < (k.type == 0 ? 1 : 2); ++i)
            server.reply("PR_Print", labelRows({{22, "乙", "2", ""}, {11, "甲", "1", ""}}));
        output->previewPrints = k.printed;
        PrintSelection(window.get(), c.view, k.type, style);
        waitIdle();
        EXPECT_EQ(c.qty(0), k.qty);
        EXPECT_EQ(c.qty(1), k.qty);
    }
    EXPECT_EQ(output->prints, 0);
    // Type 0 opens one preview and type 2 opens two, so the four cases give 1 + 2 + 1 + 2 = 6.
    EXPECT_EQ(output->previews, 6);
}

TEST_F(PrintJobTest, CatalogueRightIsCheckedBeforeMenuAndJobs)
{
    TMyRecordingSink sink;
    MySession.rightname.clear();
    MySession.rightdetail = QStringLiteral("0100902");
    const int style = addStyle(0, 1);
    Catalogue c({11});
    c.grid.setRowSelected(0, true);
    QMenu* menu = nullptr;
    QPushButton button;
    // The refusal comes before the menu is built, so the pointer stays null.
    EXPECT_FALSE(MyPopupPrintMenu(window.get(), &button, menu, {}));
    EXPECT_EQ(menu, nullptr);
    // The right is checked here once more, since this function can be called without the menu. It
    // reports 0 jobs, and the server isn't asked.
    EXPECT_EQ(PrintSelection(window.get(), c.view, 0, style), 0);
    waitIdle();
    EXPECT_TRUE(server.seen().empty());
    // One message for the menu and one for the selection.
    ASSERT_EQ(sink.texts().size(), 2);
    EXPECT_EQ(sink.texts()[0], QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在"
                                              "基础数据->员工资料->产品目录中添加【打印】权限！"));
}

TEST_F(PrintJobTest, MenuIsRebuiltEachTimeWithDefaultStylesFirst)
{
    PrintStyleStore store;
    // The rows go in out of order. The last one is a default style with a low number but has flag1
    // set to 1, so it would head the menu if it weren't left out.
    for (auto [name, curno, def, flag1] : std::vector<std::tuple<const char*, int, bool, int>>{
             {"普通2", 2, false, 0}, {"默认5", 5, true, 0}, {"普通1", 1, false, 0}, {"别类", 1, true, 1}}) {
        PrintStyle s;
        s.stylename = QString::fromUtf8(name);
        s.curno = curno;
        s.defaultstyle = def;
        s.flag1 = flag1;
        // One style gets type 3, so the test can see that the callback receives the type of the
        // chosen style.
        s.flag2 = curno == 2 ? 3 : 0;
        s.PrintFile = s.stylename + QStringLiteral(".fr3");
        ASSERT_TRUE(store.insert(s));
    }
    QMenu* menu = nullptr;
    std::vector<std::pair<int, int>> chosen;
    // Building twice into the same pointer must replace the entries: if the second call added to
    // the first, six captions would be found instead of three.
    for (int press = 0; press < 2; ++press)
        MyBuildPrintMenu(window.get(), menu, [&](int type, int style) { chosen.push_back({type, style}); });
    QStringList captions;
    for (QAction* a : menu->actions())
        captions << a->text();
    // The default style leads in spite of its number 5, and the others follow by number.
    EXPECT_EQ(captions, (QStringList{"默认5", "普通1", "普通2"}));
    // The third entry is 普通2, the style of type 3, and choosing it must call back once, with its
    // type and its id.
    menu->actions()[2]->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, 3);
    EXPECT_EQ(menu->actions()[2]->objectName(), QStringLiteral("DefaultName_%1").arg(chosen[0].second));
}

// ---- the scan dialog ---------------------------------------------------------------

std::string goodsReply(const std::vector<int>& ids)
{
    // An answer to the product lookup: a table of ids, empty when ids is empty, with page and row
    // count sent as strings.
    vrn::MemTable t;
    addColumn(t, "goodsid", vrn::FieldType::Int32);
    t.open();
    for (int id : ids)
        t.setValue(t.appendRow(), 0, id);
    t.mergeChanges();
    Json r = Json::object();
    r["datacontent"] = vrn::base64Encode(vrn::fdbs::write(t)).toStdString();
    r["datapage"] = "1";
    r["datacount"] = std::to_string(ids.size());
    Json out;
    out["result"] = Json::array({r});
    return out.dump();
}

// Adds the scan dialog to the print fixture, so a test can follow a code from the key presses
// through the lookup to the printed pages.
class ScanTest : public PrintJobTest {
protected:
    TFrm_Clt_ScanPrint1* open()
    {
        // The dialog is a child of window, but the tests delete it themselves, so it is gone
        // before their local message sink.
        auto* d = new TFrm_Clt_ScanPrint1(window.get());
        d->show();
        // The dialog counts as ready when it is enabled and no worker runs; keys sent to a
        // disabled dialog would be lost.
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->isEnabled() && MyActiveWorkers() == 0; }, 5000));
        return d;
    }
    // Types like a USB scanner: every key at once, then Enter.
    void scan(TFrm_Clt_ScanPrint1* d, const QString& code)
    {
        // The keys go to the edit field, and Return starts the lookup just as the scanner's
        // closing Enter does.
        d->Edit1->setFocus();
        QTest::keyClicks(d->Edit1, code);
        QTest::keyClick(d->Edit1, Qt::Key_Return);
        waitIdle();
        // The first wait may end between the lookup and the print job that follows from it. One
        // more turn of the event loop lets that job start, and the second wait then sees it
        // through.
        QTest::qWait(1);
        waitIdle();
    }
};

TEST_F(ScanTest, CodeIsLookedUpQuotedAndAllMatchesPrintInOneJob)
{
    TMyRecordingSink sink;
    const int style = addStyle(0, 1);
    auto* d = open();
    // The one style in the store is selected without any action by the operator, so the scan can
    // print at once.
    ASSERT_EQ(d->BoxPrintStyle->count(), 1);
    EXPECT_EQ(d->BoxPrintStyle->currentData().toInt(), style);
    server.reply("AA_GetPackData", goodsReply({5, 9}));
    server.reply("PR_Print", labelRows({{5, "甲", "O'1", ""}, {9, "乙", "x", ""}}));
    scan(d, QStringLiteral("O'1"));
    const auto looked = bodies("AA_GetPackData");
    ASSERT_EQ(looked.size(), 1u);
    EXPECT_EQ(looked[0]["tablename"], "v_aa_goodslist a");
    EXPECT_EQ(looked[0]["flag"], 0);
    // The quote in the code is doubled for the SQL text, O'1 becoming O''1. The code is compared
    // with the product number and with the barcode.
    EXPECT_EQ(looked[0]["condition"], " (a.tablecode='O''1' or a.barcode='O''1') and a.useflag=0");
    const auto printed = bodies("PR_Print");
    ASSERT_EQ(printed.size(), 1u);
    // Both matches go into one job, in the order in which the lookup returned them.
    EXPECT_EQ(printed[0]["condition"], " a.goodsid=5 or a.goodsid=9");
    EXPECT_EQ(output->pages, 2);
    // After a print the field is empty, ready for the next scan.
    EXPECT_TRUE(d->Edit1->text().isEmpty());
    EXPECT_TRUE(d->isVisible());  // Enter never closes the dialog
    EXPECT_TRUE(sink.texts().isEmpty());
    delete d;
}

TEST_F(ScanTest, NotFoundFailedLookupAndNoStylesSayWhichItIs)
{
    TMyRecordingSink sink;
    {
        auto* d = open();
        // With no style to print with, the dialog complains before it looks up the code, so the
        // server sees nothing.
        scan(d, QStringLiteral("6901230001079"));  // no styles: no request
        EXPECT_TRUE(server.seen().empty());
        delete d;
    }
    addStyle(0, 1);
    auto* d = open();
    // A readable answer without rows means that the product doesn't exist, which has a different
    // message from a lookup that failed.
    server.reply("AA_GetPackData", goodsReply({}));
    scan(d, QStringLiteral("STOPPED1"));
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("STOPPED1"));  // stays for correction
    // Here the server answers with a message instead of a table, and its text must appear as the
    // reason.
    server.reply("AA_GetPackData", Json::parse(R"({"result":[{"msg":"数据库忙"}]})").dump(-1, ' ', true));
    scan(d, QStringLiteral("X2"));
    // The field still holds the code from the failed lookup and has to be cleared to test an Enter
    // on an empty field.
    d->Edit1->clear();
    scan(d, QString());
    const QStringList shown = sink.texts();
    // Four scans give one message each, in the order they were made, and none of them leads to a
    // print request.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], QStringLiteral("请选择打印样式！"));
    EXPECT_EQ(shown[1], QStringLiteral("该编号/条码的产品不存在，请在产品目录增加！"));
    EXPECT_EQ(shown[2], QStringLiteral("查询失败！\r\n原因：数据库忙"));
    EXPECT_EQ(shown[3], QStringLiteral("请扫描或输入编号/条码！"));
    EXPECT_TRUE(bodies("PR_Print").empty());
    delete d;
}

} // namespace
