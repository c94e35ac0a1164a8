// The file record rules, the stored-file requests, JPEG 2000 and the ranged download.

#include "files/jp2/jp2handler.h"
#include "files/picfile.h"
#include "files/rangeddownload.h"
#include "core/session.h"
#include "platform/data/base64.h"
#include "tests/net/loopbackserver.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

namespace {
// Fills the global session for one scope. The destructor clears only the two rights strings;
// accountid and opid keep 3 and 7 afterwards.
struct Login {
    Login(const QString& rights, const QString& rightname = QString())
    {
        MySession.accountid = 3;
        MySession.opid = 7;
        MySession.rightdetail = rights;
        MySession.rightname = rightname;
    }
    ~Login()
    {
        MySession.rightdetail.clear();
        MySession.rightname.clear();
    }
};
} // namespace

TEST(PicFile, TypesShowflagAndSizes)
{
    // The type runs from the last dot of the name part, in lower case, so "dir.x/file" has none
    // although its folder has a dot. The flag does not need a whole known type: ".png_old" counts
    // as a picture, while ".jp2" and ".jp" do not.
    struct Case {
        const char* name;
        const char* type;
        int showflag;
    } cases[] = {
        {"Photo.JPG", ".jpg", 1}, {"notes.txt", ".txt", 0}, {"README", "", 0},  {"a.jpeg", ".jpeg", 1},
        {"a.tiff", ".tiff", 1},   {"a.ico", ".ico", 1},     {"a.psd", ".psd", 0}, {"a.pdf", ".pdf", 0},
        {"a.jp2", ".jp2", 0},     {"a.p", ".p", 0},         {"a.jp", ".jp", 0}, {"x.png_old", ".png_old", 1},
        {"a.tar.gz", ".gz", 0},   {"dir.x/file", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MyPicFileType(c.name), c.type) << c.name;
        EXPECT_EQ(MyPicShowFlag(c.name), c.showflag) << c.name;
    }
    // Sizes are cut down to whole kilobytes: 1536 / 1024 is 1.5 and shows as 1K, and anything
    // below 1024 shows as 0K.
    EXPECT_EQ(MyFileSizeText(1023), "0K");
    EXPECT_EQ(MyFileSizeText(1536), "1K");
    EXPECT_EQ(MyFlagText(true), "-1");
    EXPECT_EQ(MyFlagText(false), "0");
    const QString stored = MyStoredFileName("Photo.JPG");
    // A stored name is a braced upper-case GUID in groups of 8-4-4-4-12 digits plus the lower-case
    // type; nothing of "Photo" survives in it.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}\\.jpg$").match(stored).hasMatch());
    EXPECT_TRUE(MyStoredNameValid(stored));
    // The prefix "l_" is part of a valid name, while "x_" in the list below is not. A name without
    // a type, as README gives, is valid as the GUID alone.
    EXPECT_TRUE(MyStoredNameValid("l_" + stored));
    EXPECT_TRUE(MyStoredNameValid(MyStoredFileName("README")));
    for (const char* bad : {"../x.jpg", "{1}.jpg", "x_{00000000-0000-0000-0000-000000000000}.jpg",
                            "{00000000-0000-0000-0000-000000000000}.jpg/../../a", ""})
        EXPECT_FALSE(MyStoredNameValid(bad)) << bad;
}

TEST(PicFile, PlainNamesNeverLeaveTheFolder)
{
    // Slash and backslash both separate folders, and only what follows the last one is kept. A
    // name that is only dots, or that ends in a slash, leaves an empty string, so callers have to
    // expect one.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a.txt", "a.txt"}, {"../x.txt", "x.txt"}, {"a/b.txt", "b.txt"}, {"C:\\dir\\b.txt", "b.txt"},
                 {"..", ""},         {".", ""},             {"", ""},               {"dir/", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(MyPlainFileName(c.in), c.out) << c.in;
}

TEST(PicFile, OwnerConditionAndRights)
{
    {
        // With this rights string and no right name the condition for bill type 0 ends in "bm=0";
        // the last block shows the administrator's right name removing that part.
        Login l("0101002");
        EXPECT_EQ(MyPicOwnerCondition(0, 5, 5), "referbilltype=0 and refermasterid=5 and referdetailid=5 and bm=0");
        EXPECT_EQ(MyPicRightCode(0, TMyPicOp::Add), "0101003");
        EXPECT_EQ(MyPicRightCode(1, TMyPicOp::Export), "0100406");
        // A bill type without rights of its own gives an empty code, not a code of another type.
        EXPECT_EQ(MyPicRightCode(2, TMyPicOp::Export), "");
        // The bill type picks the place named in the text (1 the staff pictures, 0 the product
        // pictures) and the operation picks the word in the brackets.
        EXPECT_EQ(MyPicRefusalText(1, TMyPicOp::Export),
                  "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->员工图文中添加【导出】权限！");
        EXPECT_TRUE(MyPicRefusalText(0, TMyPicOp::Delete).contains("产品图文中添加【删除】"));
    }
    {
        Login l("0101802");
        EXPECT_EQ(MyPicOwnerCondition(1, 9, 9), "referbilltype=1 and refermasterid=9 and referdetailid=9");
    }
    {
        Login l("", "系统管理员权限");
        EXPECT_FALSE(MyPicOwnerCondition(0, 1, 1).contains("bm"));
    }
}

TEST(PicFile, RequestBodies)
{
    Login l("");
    TMyPicRow row;
    row.referbilltype = 0;
    row.refermasterid = row.referdetailid = 12;
    row.defaultflag = true;
    row.username = "O'Neil.JPG";
    row.filename = "{11111111-2222-3333-4444-555555555555}.jpg";
    row.filetype = ".jpg";
    row.filesize = "1K";
    row.filepath = "/tmp/O'Neil.JPG";
    row.showflag = 1;
    QByteArray data = vrn::base64Encode(QByteArray(100, 'x'));
    // The 15 values of fldcontent stand in the order of the 15 names of fldname, so a field added
    // to one must be added to the other at the same place. Text is quoted with its apostrophes
    // doubled (O'Neil becomes O''Neil), true is written as -1, and tbid is 0 for a new record.
    EXPECT_EQ(MyPostFileAdd(row, data, "2023-09-01 08:30:00").body(),
              QByteArray("{\"loginflag\":\"0\",\"accountid\":3,\"opid\":7,\"editflag\":0,\"fileflag\":1,\"filedata\":\"") +
                  QByteArray(data).replace("\r\n", "\\u000D\\u000A") +
                  "\",\"filename\":\"{11111111-2222-3333-4444-555555555555}.jpg\",\"fldname\":\"opid,opdate,referbilltype,"
                  "refermasterid,referdetailid,defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,"
                  "showflag\",\"fldcontent\":\"7,'2023-09-01 08:30:00',0,12,12,-1,0,'O''Neil.JPG','{11111111-2222-3333-4444-"
                  "555555555555}.jpg','','.jpg','1K','/tmp/O''Neil.JPG',0,1\",\"tbid\":0}");
    row.picfileid = 44;
    row.defaultflag = false;
    row.bm = true;
    row.username = "a'b";
    // An edit sends the same list of names, but fldcontent holds assignments for four fields only:
    // defaultflag, bm, username and remark. The record is picked by tbid, taken from picfileid,
    // and no file data goes along.
    EXPECT_EQ(MyPostFileEdit(row).body(),
              QByteArray("{\"loginflag\":\"0\",\"accountid\":3,\"opid\":7,\"editflag\":1,\"fileflag\":1,\"filedata\":\"\","
                         "\"filename\":\"{11111111-2222-3333-4444-555555555555}.jpg\",\"fldname\":\"opid,opdate,"
                         "referbilltype,refermasterid,referdetailid,defaultflag,bm,username,filename,remark,filetype,"
                         "filesize,filepath,upstatus,showflag\",\"fldcontent\":\"defaultflag=0,bm=-1,username='a''b',"
                         "remark=''\",\"tbid\":44}"));
    // A delete needs only the stored name and the record id; both flags are 2 and the field lists
    // stay empty.
    EXPECT_EQ(MyPostFileDelete("{X}.png", 9).body(),
              QByteArray("{\"loginflag\":\"0\",\"accountid\":3,\"opid\":7,\"editflag\":2,\"fileflag\":2,\"filedata\":\"\","
                         "\"filename\":\"{X}.png\",\"fldname\":\"\",\"fldcontent\":\"\",\"tbid\":9}"));
    EXPECT_EQ(MyGetFileRequest("l_{X}.png").body(),
              QByteArray("{\"loginflag\":\"0\",\"accountid\":3,\"opid\":7,\"fileflag\":\"1\",\"fileuid\":\"l_{X}.png\"}"));
    // The size request carries its positions as the strings "0", the range request below carries
    // them as numbers. RangeServer further down reads them as numbers only when getflag is not
    // "0".
    EXPECT_EQ(MyFileSizeRequest("{X}.png").body(),
              QByteArray("{\"loginflag\":\"0\",\"accountid\":3,\"opid\":7,\"fileflag\":\"1\",\"fileuid\":\"{X}.png\","
                         "\"getflag\":\"0\",\"startpos\":\"0\",\"endpos\":\"0\"}"));
    EXPECT_EQ(MyFileRangeRequest("{X}.png", 5, 10).body(),
              QByteArray("{\"loginflag\":\"0\",\"accountid\":3,\"opid\":7,\"fileflag\":\"1\",\"fileuid\":\"{X}.png\","
                         "\"getflag\":\"1\",\"startpos\":5,\"endpos\":10}"));
}

TEST(Jp2Plugin, RoundTripsBothKindsAndIsFoundByContent)
{
    // Has to run before the formats are asked for: the plugin's formats are expected in Qt's lists
    // from here on.
    MyUseJp2Plugin();
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("jp2"));
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("j2k"));
    QImage img(37, 21, QImage::Format_RGB32);
    // The factors keep red and green within a byte (36 * 7 = 252, 20 * 11 = 220) and x * y is
    // wrapped at 256, so neighbouring pixels differ and a swapped channel or row shows up.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
    QImage alpha(8, 8, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 200, 30, 128));
    for (const QByteArray format : {QByteArray("jp2"), QByteArray("j2k")}) {
        for (const QImage& source : {img, alpha}) {
            QBuffer buf;
            buf.open(QIODevice::WriteOnly);
            QImageWriter w(&buf, format);
            ASSERT_TRUE(w.write(source)) << w.errorString().toStdString();
            buf.close();
            QBuffer in(&buf.buffer());
            in.open(QIODevice::ReadOnly);
            QImageReader r(&in);  // no format given: found by the signature
            EXPECT_EQ(r.format(), format);
            const QImage back = r.read();
            ASSERT_FALSE(back.isNull()) << r.errorString().toStdString();
            // The reader may choose another pixel format, and images of different formats do not
            // compare equal, so the result is converted first. Every pixel must then match, which
            // only lossless coding gives.
            EXPECT_EQ(back.convertToFormat(source.format()), source) << format.constData();
        }
    }
    // A JPEG 2000 signature box and then nothing of the image.
    static const char kJunk[] = "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A garbage";
    QBuffer junk;
    // The array holds zero bytes, so its length is passed explicitly: 12 bytes of signature and 8
    // of text, without the closing zero.
    junk.setData(kJunk, sizeof kJunk - 1);
    junk.open(QIODevice::ReadOnly);
    QImageReader r(&junk);
    EXPECT_TRUE(r.read().isNull());
}

TEST(RangedDownload, RangesSplitTheText)
{
    using R = QVector<TMyRange>;
    // The ends are exclusive and the step is a quarter rounded down. Below 4 the step is 0, which
    // leaves three empty ranges and puts everything into the last.
    EXPECT_EQ(MyRanges(0), R({{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(MyRanges(1), R({{0, 0}, {0, 0}, {0, 0}, {0, 1}}));
    EXPECT_EQ(MyRanges(3), R({{0, 0}, {0, 0}, {0, 0}, {0, 3}}));
    EXPECT_EQ(MyRanges(4), R({{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
    // 10 / 4 gives a step of 2, so three ranges of 2 are followed by one of 4 that takes the
    // remainder.
    EXPECT_EQ(MyRanges(10), R({{0, 2}, {2, 4}, {4, 6}, {6, 10}}));
    EXPECT_EQ(MyRanges(12), R({{0, 3}, {3, 6}, {6, 9}, {9, 12}}));
}

namespace {
// A loopback file server: the Base64 text of one file, sliced as asked. Hooks
// let a test delay or stall single ranges.
struct RangeServer {
    vrntest::LoopbackServer srv;
    QByteArray text;
    std::function<void(qint64 start)> beforeRange;
    std::function<void(qint64 start)> afterRange;
    std::mutex mu;
    QList<qint64> finishedOrder;
    std::atomic<int> running{0}, maxRunning{0};
    bool spelledOut = false;
    RangeServer(const QByteArray& file)
    {
        text = vrn::base64Encode(file);
        // Handlers block inside the hooks, so the pool needs more threads than the four ranges
        // that wait for each other.
        srv.http.new_task_queue = [] { return new httplib::ThreadPool(8); };
        srv.http.Post(".*/AA_GetFile_Thread/", [this](const httplib::Request& req, httplib::Response& res) {
            const auto j = nlohmann::json::parse(req.body);
            nlohmann::ordered_json o;
            // The size is that of the Base64 text, not of the file, and is sent as a string.
            if (j.value("getflag", "") == "0") {
                o["filesize"] = std::to_string(text.size());
            } else {
                const qint64 s = j["startpos"].get<qint64>(), e = j["endpos"].get<qint64>();
                const int now = ++running;
                // Raises maxRunning to now unless another thread has already stored more. A failed
                // exchange reloads m: with now 3 and m 1, another thread storing 2 makes the loop
                // try again against 2.
                for (int m = maxRunning; now > m && !maxRunning.compare_exchange_weak(m, now);) {
                }
                if (beforeRange)
                    beforeRange(s);
                // The end is exclusive: 5 to 10 asks for 5 characters.
                o["filecontent"] = text.mid(s, e - s).toStdString();
                --running;
                {
                    // Handlers run on several threads, and a QList does not stand concurrent
                    // appends.
                    std::lock_guard l(mu);
                    finishedOrder << s;
                }
                // Runs after the range is in finishedOrder but before its answer leaves, since the
                // response is sent when the handler returns.
                if (afterRange)
                    afterRange(s);
            }
            nlohmann::ordered_json env;
            env["result"] = nlohmann::ordered_json::array({o});
            std::string body = env.dump();
            if (spelledOut && o.contains("filecontent")) {
                // Another writer: every character of the text as an escape (six times its size).
                std::string text;
                for (const char c : o["filecontent"].get<std::string>()) {
                    char e[8];
                    std::snprintf(e, sizeof e, "\\u%04X", unsigned(static_cast<unsigned char>(c)));
                    text += e;
                }
                body = R"({"result":[{"msg":"","filecontent":")" + text + R"("}]})";
            }
            res.set_content(body, "application/json");
        });
        EXPECT_TRUE(srv.start());
    }
    // Handlers still running (a stalled range the client gave up on) read the members:
    // the server and its threads go before them.
    ~RangeServer() { srv.stop(); }
    TMyRangedOptions options(int timeoutMs = 30000)
    {
        TMyRangedOptions o;
        o.baseUrl = srv.url("/VRNSrv/10.2/TServerMethods1/");
        o.responseTimeoutMs = timeoutMs;
        return o;
    }
};
QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    // A fixed seed makes the same bytes in every run. The unsigned product wraps at 32 bits, and
    // bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
    quint32 x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        b[i] = char(x >> 16);
    }
    return b;
}
} // namespace

TEST(RangedDownload, RangesOverlapAndAnswersOutOfOrderJoinInOrder)
{
    const QByteArray file = randomBytes(300000);
    // Declared before the server, hence destroyed after it: handlers still running while it stops
    // read these counters.
    std::atomic<int> arrived{0}, others{0};
    RangeServer s(file);
    // All four wait for each other (they overlap); range 0 then waits for the
    // other three to be answered, so its answer comes last.
    s.beforeRange = [&](qint64 start) {
        // Each wait ends after 5 seconds, so ranges that fail to overlap lead to a failed
        // expectation and not to a hang.
        ++arrived;
        QElapsedTimer t;
        t.start();
        while (arrived < 4 && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (start != 0)
            return;
        while (others < 3 && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    // The count goes up after the range has entered finishedOrder, so range 0, which waits for 3,
    // can only be entered last.
    s.afterRange = [&](qint64 start) {
        if (start != 0)
            ++others;
    };
    std::atomic<qint64> received{0};
    TMyRangedOptions o = s.options();
    o.onReceive = [&](vrn::HttpClient*, int, qint64, qint64 read, bool*) { received = read; };
    const TMyRangedResult r = MyRangedDownloadRun("{X}.bin", o);
    // fileSize and received count characters of the Base64 text; only bytes holds the decoded
    // file.
    EXPECT_EQ(r.fileSize, s.text.size());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.bytes, file);
    EXPECT_EQ(s.maxRunning.load(), 4);
    ASSERT_EQ(s.finishedOrder.size(), 4);
    EXPECT_EQ(s.finishedOrder.last(), 0);
    EXPECT_GT(received.load(), 0);
}

// Replies far larger than their text (every character escaped) still give the very bytes.
TEST(RangedDownload, RepliesOfAnySizeGiveTheBytes)
{
    // 400000 bytes make at least 533336 characters, so with six bytes for each a single quarter
    // arrives as more than 800000 bytes.
    const QByteArray file = randomBytes(400000);
    RangeServer s(file);
    s.spelledOut = true;
    const TMyRangedResult r = MyRangedDownloadRun("{X}.bin", s.options());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.received, s.text.size());
    EXPECT_EQ(r.bytes, file);
}

TEST(RangedDownload, AStalledRangeTimesOutAndNothingHangs)
{
    const QByteArray file = randomBytes(20000);
    std::atomic<bool> release{false};
    RangeServer s(file);
    s.beforeRange = [&](qint64 start) {
        if (start == 0)
            return;
        // Range 1 stalls (until the test ends).
        if (start == MyRanges(s.text.size())[1].start)
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    QElapsedTimer t;
    t.start();
    // The 400 ms limit ends the stalled range. The result is incomplete but not cancelled, as that
    // flag is kept for the caller's own stop.
    const TMyRangedResult r = MyRangedDownloadRun("{X}.bin", s.options(400));
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.cancelled);
    EXPECT_LT(t.elapsed(), 10000);
    // Lets the stalled handler leave its loop before the server is stopped at the end of the
    // scope. The checks above are EXPECT and not ASSERT so that this line is reached even when
    // they fail.
    release = true;
}

TEST(RangedDownload, CancelEndsRangesThatReceiveNothing)
{
    std::atomic<bool> release{false};
    RangeServer s(randomBytes(20000));
    // Only range requests pass this hook. The size is still answered, so the run gets as far as
    // its ranges and then receives nothing.
    s.beforeRange = [&](qint64) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    std::atomic<bool> cancel{false};
    TMyRangedOptions o = s.options();
    o.cancel = &cancel;
    // The download blocks this thread, so another one has to set the flag.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    QElapsedTimer t;
    t.start();
    const TMyRangedResult r = MyRangedDownloadRun("{X}.bin", o);
    stopper.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.received, 0);
    EXPECT_TRUE(r.bytes.isEmpty());
    // Far below the 30 seconds of the default response timeout, so it is the flag and not the
    // timeout that ended the run.
    EXPECT_LT(t.elapsed(), 5000);
    release = true;
}

TEST(RangedDownload, NoServerGivesNothing)
{
    TMyRangedOptions o;
    // Nothing listens on this port, so not even the size is learnt and it stays 0.
    o.baseUrl = QStringLiteral("http://127.0.0.1:%1/x/").arg(vrntest::refusedPort());
    const TMyRangedResult r = MyRangedDownloadRun("{X}.bin", o);
    EXPECT_EQ(r.fileSize, 0);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.received, 0);
    EXPECT_TRUE(r.bytes.isEmpty());
}
