// The picture and import windows and the file methods against the stand-in server.

#include "tests/support/standinlogin.h"
#include "filestest.h"

#include "core/dialogs.h"
#include "core/registry.h"
#include "core/request/requests.h"
#include "files/inputdata1.h"
#include "files/inputfile1.h"
#include "files/jp2/jp2handler.h"
#include "files/outputfile1.h"
#include "files/picfile1.h"
#include "files/picfile3.h"
#include "files/rangeddownload.h"
#include "platform/data/base64.h"
#include "platform/widgets/datagrid.h"
#include "filestore.h"
#include "vrnsrv.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <thread>

#include <xlsxwriter.h>

using namespace vrntest;

namespace {

class WithStandIn : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        MyRegisterFilesWindows();
        vrnsrv::Options o;
        o.dataDir = m_dir.path() + "/srv";
        o.port = 0;
        o.fastHash = true;
        o.adminPassword = QStringLiteral("admin");
        o.operatorPassword = QStringLiteral("op");
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server->port());
        ASSERT_TRUE(login(1, "admin"));
    }
    void TearDown() override
    {
        server.reset();
        FilesTest::TearDown();
    }
    bool login(int opid, const char* pwd)
    {
        return MyStandInLogin(client, opid, QString::fromLatin1(pwd), QStringLiteral("{FILES-%1}").arg(opid));
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString p = m_dir.path() + "/" + name;
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }
    static QByteArray picture(const char* format, QSize size = QSize(600, 400))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(200, 80, 40));
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, format);
        w.write(img);
        return b.data();
    }
    static QSize sizeOf(const QByteArray& bytes)
    {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        return QImageReader(&b).size();
    }
    // Saves the rows of a picture editor of product 1 and returns the window's list.
    void upload(TFrm_Clt_PicFile3& w, const QStringList& paths)
    {
        QSignalSpy loaded(&w, &TMyUploadWindow::loaded);
        w.show();
        ASSERT_TRUE(loaded.wait(10000));
        w.addFiles(paths);
        w.BitBtn4->click();
        ASSERT_TRUE(loaded.wait(20000));
    }
    // The captions of a file grid, left to right, as the operator sees them.
    static QStringList captions(const vrn::DataGrid* grid)
    {
        QStringList out;
        for (int c : grid->visibleColumnsInOrder())
            out << grid->columnFor(c)->caption;
        return out;
    }
    std::unique_ptr<vrnsrv::Server> server;
    vrn::HttpClient client;
};

} // namespace

TEST_F(WithStandIn, UploadListThumbnailsRangedReadAndDelete)
{
    MyUseJp2Plugin();
    TFrm_Clt_PicFile3 editor;
    editor.ReferBillType = 0;
    editor.ReferMasterId = editor.ReferDetailId = 2;
    editor.LoadCondition = "picfileid<0";
    const QString png = file("front.png", picture("png"));
    const QString jp2 = file("scan.jp2", picture("jp2", QSize(300, 500)));
    const QString txt = file("说明.txt", "text");
    upload(editor, {png, jp2, txt});
    ASSERT_EQ(editor.FDM_Master1.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(editor.List.state(r), kMyRowSaved) << r << " " << editor.List.reason(r).toStdString();
    EXPECT_EQ(editor.Saved, 1);

    // The server made thumbnails for both pictures, the JPEG 2000 one included.
    const QString pngName = editor.List.record(0).filename, jp2Name = editor.List.record(1).filename;
    auto longEdge = [](QSize s) { return qMax(s.width(), s.height()); };
    EXPECT_EQ(longEdge(sizeOf(MyGetStoredFile(client, "l_" + pngName))), 256);
    EXPECT_EQ(longEdge(sizeOf(MyGetStoredFile(client, "s_" + pngName))), 96);
    EXPECT_EQ(sizeOf(MyGetStoredFile(client, "l_" + jp2Name)).height(), 256);
    EXPECT_TRUE(MyGetStoredFile(client, "l_" + editor.List.record(2).filename).isEmpty());
    EXPECT_EQ(MyGetStoredFile(client, jp2Name), picture("jp2", QSize(300, 500)));

    // Ranged read of the stored text.
    TMyRangedOptions o;
    o.baseUrl = MySession.BaseUrl;
    o.accountId = 1;
    o.opId = 1;
    const TMyRangedResult r = MyRangedDownloadRun(pngName, o);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.bytes, picture("png"));

    // The manager lists the owner's records, the default picture first.
    TFrm_Clt_PicFile1 manager;
    manager.ReferBillType = 0;
    manager.ReferMasterId = manager.ReferDetailId = 2;
    QSignalSpy loaded(&manager, &TFrm_Clt_PicFile1::loaded);
    manager.show();
    ASSERT_TRUE(loaded.wait(10000));
    const auto recs = manager.thumbRecords();
    ASSERT_EQ(recs.size(), 4);  // the demo picture of product 2 and the three uploads
    EXPECT_EQ(manager.ImageEnMView1->count(), 4);
    EXPECT_TRUE(manager.ImageEnMView1->item(0)->text().startsWith("【√】"));
    EXPECT_EQ(manager.StatusPanel0->text(), "总数：4");
    EXPECT_EQ(recs[3].username, "说明.txt");

    // A thumbnail's box is its selection. The load ticks none (the first one has
    // the focus); a click on a box ticks that thumbnail and keeps the others, the
    // focus going to a ticked one; a click on a picture picks it alone; Ctrl+click
    // adds; a double click on a box opens nothing.
    QListWidget* wall = manager.ImageEnMView1;
    EXPECT_TRUE(manager.checkedRecords().isEmpty()) << "a load ticks nothing";
    EXPECT_EQ(wall->currentRow(), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));
    QApplication::processEvents();
    const auto box = [&](int i) {
        const QRect r = wall->visualItemRect(wall->item(i));
        return QPoint(r.left() + 14, r.top() + 14);
    };
    const auto picture = [&](int i) { return wall->visualItemRect(wall->item(i)).center(); };
    const auto ticked = [&] {
        QList<int> out;
        for (int i = 0; i < wall->count(); ++i) {
            EXPECT_EQ(wall->item(i)->checkState() == Qt::Checked, wall->item(i)->isSelected()) << "the box shows the selection, " << i;
            if (wall->item(i)->isSelected())
                out << i;
        }
        return out;
    };
    // A window that opens is closed at once and counted: nothing here may open one.
    int opened = 0;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget(); m && m != &manager) {
            ++opened;
            m->close();
        }
    });
    guard.start(20);
    struct Step {
        const char* what;
        std::function<void()> act;
        QList<int> ticked;
        int focused;
    };
    const Step steps[] = {
        {"a box", [&] { QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, box(2)); }, {2}, 2},
        {"another box keeps the first", [&] { QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, box(3)); }, {2, 3}, 3},
        {"the first box again unticks it; the focus stays", [&] { QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, box(2)); }, {3}, 3},
        {"a double click on a box ticks and unticks it", [&] { QTest::mouseDClick(wall->viewport(), Qt::LeftButton, {}, box(1)); }, {3}, 3},
        {"a picture picks its thumbnail alone", [&] { QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, picture(1)); }, {1}, 1},
        {"Ctrl+click adds", [&] { QTest::mouseClick(wall->viewport(), Qt::LeftButton, Qt::ControlModifier, box(3)); }, {1, 3}, 3},
    };
    // The red frame marks the current thumbnail alone (a tick shows in its box),
    // and the current one is in sight.
    const auto expectFramedAlone = [&](int focused) {
        const QImage shot = wall->viewport()->grab().toImage();
        for (int i = 0; i < wall->count(); ++i) {
            const QRect seen = wall->visualItemRect(wall->item(i)) & shot.rect();
            if (seen.height() > 10)
                EXPECT_EQ(shot.pixelColor(seen.left() + 3, seen.center().y()) == QColor(Qt::red), i == focused) << i;
            else
                EXPECT_NE(i, focused) << "the current thumbnail is in sight";
        }
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        EXPECT_EQ(ticked(), st.ticked);
        EXPECT_EQ(wall->currentRow(), st.focused);
        expectFramedAlone(st.focused);
    }
    EXPECT_EQ(manager.checkedRecords().size(), 2);
    QApplication::processEvents();
    EXPECT_EQ(opened, 0) << "a box opens no viewer";

    // With none ticked, 修改, 删除 and 导出图文 say so and open and send nothing.
    manager.N4Click();
    EXPECT_TRUE(ticked().isEmpty());
    sink.shown.clear();
    manager.ToolButton7Click();
    manager.ToolButton3Click();
    manager.N10Click();
    EXPECT_EQ(sink.texts(), (QStringList{"请选勾选！", "请选勾选！", "请选勾选！"}));
    QApplication::processEvents();
    EXPECT_EQ(opened, 0);
    guard.stop();
    EXPECT_EQ(wall->count(), 4);
    vrn::MemTable still;
    MyGetPackData(still, client, 0, "v_aa_picfilelist a", "picfileid", "picfileid asc", 1, manager.OwnerCondition);
    EXPECT_EQ(still.rowCount(), 4) << "nothing deleted on the server";

    // Edit: the checked records are loaded into an editor of their own.
    manager.ImageEnMView1->item(1)->setCheckState(Qt::Checked);
    manager.ImageEnMView1->item(3)->setCheckState(Qt::Checked);
    EXPECT_EQ(manager.checkedCondition(),
              QString(" picfileid=%1 or picfileid=%2").arg(recs[1].picfileid).arg(recs[3].picfileid));

    // Delete two: both go on the server and from the view, and their files with them.
    sink.setNextAnswer(true);
    manager.ToolButton3Click();
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(manager.ImageEnMView1->count(), 2);
    // The list the viewers page through and the count follow the view.
    EXPECT_EQ(manager.FDM_Master1.rowCount(), 2);
    EXPECT_TRUE(waitFor([&] { return manager.StatusPanel0->text() == "总数：2"; })) << manager.StatusPanel0->text().toStdString();
    EXPECT_TRUE(sink.texts().isEmpty() || !sink.texts().last().contains("失败"));
    EXPECT_TRUE(MyGetStoredFile(client, recs[3].filename).isEmpty());

    // After a delete and after every reload the frame marks the thumbnail the
    // status bar names as current; deleting the current thumbnail hands it on.
    const auto expectCurrentFramed = [&] {
        QApplication::processEvents();
        ASSERT_GE(wall->currentRow(), 0);
        EXPECT_EQ(manager.StatusPanel1->text(), "当前：" + QString::number(wall->currentRow() + 1));
        expectFramedAlone(wall->currentRow());
    };
    {
        SCOPED_TRACE("after deleting two");
        expectCurrentFramed();
    }
    for (int reloads = 0; reloads < 2; ++reloads) {
        SCOPED_TRACE("after a reload");
        manager.N6Click();
        ASSERT_TRUE(loaded.wait(10000));
        EXPECT_EQ(wall->currentRow(), 0);
        expectCurrentFramed();
    }
    {
        SCOPED_TRACE("after deleting the current one by its box");
        ASSERT_EQ(wall->count(), 2);
        ASSERT_EQ(wall->currentRow(), 0);
        QTest::mouseClick(wall->viewport(), Qt::LeftButton, {}, box(0));
        ASSERT_EQ(ticked(), QList<int>{0});
        sink.setNextAnswer(true);
        manager.ToolButton3Click();
        ASSERT_TRUE(loaded.wait(10000));
        ASSERT_EQ(wall->count(), 1);
        expectCurrentFramed();
    }
}

// A file of a megabyte: its Base64 text has line breaks that ranges cut
// through, and each range arrives in many blocks; the joined text must decode
// to the very bytes, for an even and an uneven split.
TEST_F(WithStandIn, RangedDownloadOfALargeFileIsByteExact)
{
    QByteArray bytes(1024 * 1024 + 7, '\0');
    quint32 x = 7;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    TMyPicRow row;
    row.refermasterid = row.referdetailid = 1;
    row.username = "large.bin";
    row.filename = MyStoredFileName(row.username);
    row.filetype = ".bin";
    row.filesize = MyFileSizeText(bytes.size());
    vrn::HttpClient uploader;
    uploader.setResponseTimeout(120000);
    const ServerReply up = MyPostRequest(uploader, "AA_PostFile", MyPostFileAdd(row, vrn::base64Encode(bytes), "2023-09-01 00:00:00"));
    ASSERT_TRUE(up.isValid());
    ASSERT_EQ(up.text("msg"), "");
    for (int count : {4, 3}) {
        SCOPED_TRACE(count);
        TMyRangedOptions o;
        o.baseUrl = MySession.BaseUrl;
        o.accountId = 1;
        o.opId = 1;
        o.rangeCount = count;
        const TMyRangedResult r = MyRangedDownloadRun(row.filename, o);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.received, r.fileSize);
        EXPECT_TRUE(r.bytes == bytes);
    }
}

// A large upload's text is read from its own top-level key, however the
// client escaped it; keys of that name inside other values are no upload, and
// a body that names it twice is read as a JSON parser reads it (the last).
TEST_F(WithStandIn, ALargeUploadIsReadFromItsOwnKeyOnly)
{
    auto random = [](int n, quint32 seed) {
        QByteArray b(n, '\0');
        for (char& c : b) {
            seed = seed * 1664525u + 1013904223u;
            c = char(seed >> 24);
        }
        return b;
    };
    const QByteArray bytes = random(1200 * 1024, 3), other = random(1100 * 1024, 5);
    auto bodyFor = [&](const QString& filename) {
        TMyPicRow row;
        row.refermasterid = row.referdetailid = 1;
        row.username = "big.bin";
        row.filename = filename;
        row.filetype = ".bin";
        row.filesize = MyFileSizeText(bytes.size());
        return MyPostFileAdd(row, vrn::base64Encode(bytes), "2023-09-01 00:00:00").body();
    };
    struct Case {
        const char* what;
        std::function<QByteArray(QByteArray)> shape;
        QByteArray expected;
    };
    const Case cases[] = {
        {"as the client writes it", [](QByteArray b) { return b; }, bytes},
        {"after a value holding the key",
         [](QByteArray b) { return b.replace(0, 1, R"({"note":{"filedata":"QUJD","s":"\"filedata\":\"QUJD\""},)"); }, bytes},
        {"escaped as another writer does", [](QByteArray b) { return b.replace("\\u000D\\u000A", "\\r\\n").replace("/", "\\/"); }, bytes},
        {"named twice", [&](QByteArray b) { return b.insert(b.size() - 1, ",\"filedata\":\"" + other.toBase64() + "\""); }, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = MyStoredFileName("big.bin");
        const QByteArray body = c.shape(bodyFor(name));
        const vrn::HttpResult http = client.post(MySession.BaseUrl + "AA_PostFile/", body);
        const ServerReply up(http);
        ASSERT_TRUE(up.isValid());
        ASSERT_EQ(up.text("msg"), "");
        EXPECT_TRUE(MyGetStoredFile(client, name) == c.expected);
    }
}

// The ranges of one download ask for the stored text together: it is made once.
TEST(FileStoreText, AskedTogetherItIsMadeOnce)
{
    QTemporaryDir dir;
    vrnsrv::FileStore store(dir.path());
    const QString name = MyStoredFileName("a.bin");
    QByteArray bytes(3 * 1024 * 1024, 'x');
    QString err;
    ASSERT_TRUE(store.put(1, name, bytes, &err));
    std::shared_ptr<const QByteArray> got[4];
    std::atomic<int> ready{0};
    std::vector<std::thread> ranges;
    for (auto& g : got)
        ranges.emplace_back([&] {
            ++ready;
            while (ready < 4)
                std::this_thread::yield();
            g = store.base64(1, name);
        });
    for (auto& t : ranges)
        t.join();
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(*got[0], vrn::base64Encode(bytes));
    for (const auto& g : got)
        EXPECT_EQ(g.get(), got[0].get());
    // A new file of the name has a new text; the old one lives while a reply holds it.
    bytes[0] = 'y';
    ASSERT_TRUE(store.put(1, name, bytes, &err));
    const auto now = store.base64(1, name);
    EXPECT_NE(now.get(), got[0].get());
    EXPECT_EQ(*now, vrn::base64Encode(bytes));
    EXPECT_EQ(got[0]->left(4), "eHh4");
}

TEST_F(WithStandIn, ACopiedRowGetsAStoredFileOfItsOwn)
{
    TFrm_Clt_PicFile3 editor;
    editor.ReferMasterId = editor.ReferDetailId = 1;
    editor.LoadCondition = "picfileid<0";
    QSignalSpy loaded(&editor, &TMyUploadWindow::loaded);
    editor.show();
    ASSERT_TRUE(loaded.wait(10000));
    editor.addFiles({file("a.png", picture("png"))});
    ASSERT_TRUE(editor.List.copyRow(0));
    editor.Model->reset();
    EXPECT_NE(editor.List.record(0).filename, editor.List.record(1).filename);
    EXPECT_FALSE(editor.List.record(1).defaultflag);
    editor.BitBtn4->click();
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(editor.List.state(0), kMyRowSaved);
    EXPECT_EQ(editor.List.state(1), kMyRowSaved);
    // Deleting one record leaves the other's file.
    vrn::MemTable first;
    MyGetPackData(first, client, 0, "aa_picfile a", "*", "picfileid asc", 1,
                  "filename='" + editor.List.record(0).filename + "'");
    ASSERT_EQ(first.rowCount(), 1);
    const ServerReply del = MyPostRequest(
        client, "AA_PostFile", MyPostFileDelete(editor.List.record(0).filename, first.value(0, "picfileid").toLongLong()));
    EXPECT_EQ(del.text("msg"), "");
    vrn::MemTable rows;
    MyGetPackData(rows, client, 0, "aa_picfile a", "*", "picfileid asc", 1,
                  "filename='" + editor.List.record(1).filename + "'");
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_FALSE(MyGetStoredFile(client, editor.List.record(1).filename).isEmpty());
}

TEST_F(WithStandIn, ServerChecksNamesValuesAndConfidentialFiles)
{
    // Stored names that are no plain GUID names never reach the disk.
    for (const char* bad : {"../vrnsrv_sys.db", "/etc/passwd", "l_../../x", "{6B1F0C2A-4D1E-4B7A-9C11-0A0000000001}.jpg/.."}) {
        const ServerReply r = MyPostRequest(client, "AA_GetFile", MyGetFileRequest(bad));
        EXPECT_TRUE(r.text("filecontent").isEmpty()) << bad;
        EXPECT_FALSE(r.text("msg").isEmpty()) << bad;
    }
    TMyPicRow row;
    row.refermasterid = row.referdetailid = 1;
    row.username = "x.png";
    row.filename = "../x.png";
    row.showflag = 1;
    EXPECT_FALSE(MyPostRequest(client, "AA_PostFile", MyPostFileAdd(row, vrn::base64Encode("abc"), "2023-09-01 00:00:00"))
                     .text("msg")
                     .isEmpty());
    // A value list that is more than values is refused, not run.
    row.filename = MyStoredFileName("x.png");
    ServerRequest evil = MyPostFileAdd(row, vrn::base64Encode("abc"), "2023-09-01 00:00:00");
    evil.json()["fldcontent"] = "1,'2023-09-01 00:00:00',0,1,1,0,0,'a','b','c','d','e','f',0,1);DELETE FROM aa_goods;--";
    EXPECT_FALSE(MyPostRequest(client, "AA_PostFile", evil).text("msg").isEmpty());
    EXPECT_EQ(MyGetPackData(*std::make_unique<vrn::MemTable>(), client, 1, "aa_goods", "goodsid", "goodsid", 1, "").datacount,
              MyGetPackData(*std::make_unique<vrn::MemTable>(), client, 1, "aa_goods", "goodsid", "goodsid", 1, "1=1").datacount);

    // A confidential file, uploaded by the administrator ...
    row.bm = true;
    const ServerReply up = MyPostRequest(client, "AA_PostFile", MyPostFileAdd(row, vrn::base64Encode(picture("png")), "2023-09-01 00:00:00"));
    ASSERT_EQ(up.text("msg"), "");
    EXPECT_FALSE(MyGetStoredFile(client, row.filename).isEmpty());
    // ... is refused to an operator without the confidential right, thumbnails and ranges too.
    vrn::HttpClient other;
    ASSERT_TRUE(login(2, "op"));
    EXPECT_TRUE(MyGetStoredFile(other, row.filename).isEmpty());
    EXPECT_TRUE(MyGetStoredFile(other, "l_" + row.filename).isEmpty());
    TMyRangedOptions o;
    o.baseUrl = MySession.BaseUrl;
    o.accountId = 1;
    o.opId = 2;
    EXPECT_EQ(MyRangedDownloadRun(row.filename, o).fileSize, 0);
    // ... and not listed to them, whatever condition the client sends (the administrator sees it).
    const QString mine = "filename='" + row.filename + "'";
    for (const QString& cond : {mine, mine + " or bm=1", mine + ") or (bm=1", QString("bm<>0")}) {
        for (const char* table : {"v_aa_picfilelist a", "aa_picfile"}) {
            SCOPED_TRACE(QString("%1 where %2").arg(table, cond).toStdString());
            vrn::MemTable seen;
            const auto listed = MyGetPackData(seen, other, 1, table, "*", "picfileid", 1, cond);
            EXPECT_EQ(seen.rowCount(), 0);
            EXPECT_EQ(listed.datacount, 0);
        }
    }
    ASSERT_TRUE(login(1, "admin"));
    vrn::MemTable seen;
    EXPECT_EQ(MyGetPackData(seen, client, 1, "v_aa_picfilelist a", "*", "picfileid", 1, mine).datacount, 1);
    ASSERT_TRUE(login(2, "op"));
    // ... and a demo picture is not.
    EXPECT_FALSE(MyGetStoredFile(other, "{6B1F0C2A-4D1E-4B7A-9C11-0A0000000001}.jpg").isEmpty());
    // Without the delete right the operator cannot remove it either.
    EXPECT_FALSE(MyPostRequest(other, "AA_PostFile", MyPostFileDelete(row.filename, up.integer("tbid").value_or(0)))
                     .text("msg")
                     .isEmpty());
}

TEST_F(WithStandIn, BulkImportMatchesOrMakesProducts)
{
    TFrm_Clt_InputFile1 w;
    QSignalSpy loaded(&w, &TMyUploadWindow::loaded);
    w.show();
    ASSERT_TRUE(loaded.wait(10000));
    w.BoxPrintStyle1->setCurrentIndex(2);  // 产品编号+分隔符
    w.Edit1->setText("-");
    w.BoxPrintStyle2->setCurrentIndex(0);  // a new product takes the key as its code
    w.addFiles({file("SP0001-2.png", picture("png")), file("NEW.01-1.png", picture("png")), file("-3.png", "x")});
    w.BitBtn4->click();
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(w.List.state(0), kMyRowSaved) << w.List.reason(0).toStdString();
    EXPECT_EQ(w.List.state(1), kMyRowSaved) << w.List.reason(1).toStdString();
    EXPECT_EQ(w.List.state(2), kMyRowFailed);
    EXPECT_EQ(captions(w.cxGDBTV_M), QStringList({"状态", "默认", "名称", "备注", "类型", "大小", "路径", "保密"}));
    vrn::MemTable goods;
    MyGetPackData(goods, client, 0, "aa_goods", "goodsid,tablecode,name", "goodsid", 1, "tablecode='NEW.01'");
    ASSERT_EQ(goods.rowCount(), 1);  // the key with a dot is kept whole
    vrn::MemTable pics;
    MyGetPackData(pics, client, 0, "v_aa_picfilelist a", "*", "picfileid", 1, "refermasterid=1 and referbilltype=0");
    EXPECT_EQ(pics.rowCount(), 2);  // the demo picture and the import
}

TEST_F(WithStandIn, ExcelImportEndToEndWithARefusedRow)
{
    const QString path = m_dir.path() + "/customers.xlsx";
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "客户");
    const char* head[] = {"*客户编号", "客户名称", "联系人", "类别"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    const char* rows[][4] = {{"KH9001", "甲公司", "张", ""}, {"KH9001", "重复公司", "", ""}, {"KH9002", "", "", ""},
                             {"KH9003", "丙公司", "", "没有的类别"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), rows[r][c], nullptr);
    workbook_close(wb);
    TFrm_Clt_InputData1 w;
    w.InFlag = 2;
    w.show();
    w.chooseFile(path);
    w.BitBtn2->click();
    ASSERT_EQ(w.step(), 2);
    QSignalSpy ended(&w, &TFrm_Clt_InputData1::importEnded);
    w.BitBtn2->click();
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_EQ(shownLines(w.ListView3), QStringList{"导入成功！行(2)"});
    const QStringList refused = shownLines(w.ListView2);
    ASSERT_EQ(refused.size(), 3);
    EXPECT_TRUE(refused[0].startsWith("导入失败！行(3)客户编号已存在"));
    EXPECT_TRUE(refused[1].startsWith("导入失败！行(4)客户名称不能为空"));
    EXPECT_TRUE(refused[2].startsWith("导入失败！行(5)类别不存在"));
    vrn::MemTable t;
    MyGetPackData(t, client, 0, "aa_company", "tablecode,name,linkman", "companyid", 1, "tablecode like 'KH900%'");
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, "linkman"), "张");
}

TEST_F(WithStandIn, ExportWritesEveryFileUnderItsOwnName)
{
    // Two products whose pictures carry the same name.
    for (int owner : {1, 2}) {
        TMyPicRow row;
        row.refermasterid = row.referdetailid = owner;
        row.username = "正面.png";
        row.filename = MyStoredFileName(row.username);
        row.filetype = ".png";
        row.showflag = 1;
        ASSERT_EQ(MyPostRequest(client, "AA_PostFile", MyPostFileAdd(row, vrn::base64Encode(picture("png", QSize(10 * owner, 10))),
                                                                      "2023-09-01 00:00:00"))
                      .text("msg"),
                  "");
    }
    TFrm_Clt_OutputFile1 w;
    w.OwnerIds = {2, 1};
    QSignalSpy ended(&w, &TFrm_Clt_OutputFile1::workEnded);
    w.show();
    ASSERT_TRUE(ended.wait(10000));
    ASSERT_EQ(w.FDM_Master1.rowCount(), 4);  // the demo pictures of both and the two uploads
    EXPECT_EQ(captions(w.cxGDBTV_M), QStringList({"状态", "默认", "保密", "编号", "名称", "图文", "备注", "类型", "大小"}));
    w.BitBtn4->click();
    EXPECT_EQ(sink.texts().last(), "请选择导出路径！");
    const QString out = m_dir.path() + "/export/deep";
    chooser.folders.push_back(out);
    w.Edit_OldPathPropertiesButtonClick();
    w.BitBtn4->click();
    ASSERT_TRUE(ended.wait(20000));
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 4);
    EXPECT_TRUE(files.contains("正面.png"));
    EXPECT_TRUE(files.contains("正面 (2).png"));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(w.FDM_Master1.value(r, "upstatus").toInt(), 1);
    // A second run sends nothing: every row is exported.
    w.BitBtn4->click();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 4);
}

TEST_F(WithStandIn, OpenersReachTheWindows)
{
    // The staff list's and the catalogue's road: MyShowPicFiles with the browse right.
    QString opened;
    QTimer::singleShot(0, [&] {
        waitFor([&] { return QApplication::activeModalWidget() != nullptr; });
        if (auto* w = QApplication::activeModalWidget()) {
            opened = w->objectName() + QString(":%1").arg(static_cast<TFrm_Clt_PicFile1*>(w)->ReferMasterId);
            w->close();
        }
    });
    MyShowPicFiles(1, 1, 1);
    EXPECT_EQ(opened, "TFrm_Clt_PicFile1:1");
    ASSERT_TRUE(login(2, "op"));
    MyShowPicFiles(0, 1, 1);
    EXPECT_TRUE(sink.texts().last().contains("产品图文中添加【浏览】"));
    for (const char* name : {"TFrm_Clt_PicFile2", "TFrm_Clt_PicFile3", "TFrm_Clt_PicFile5", "TFrm_Clt_PicFilePDF",
                             "TFrm_Clt_OutputFile1", "TFrm_Clt_InputData1", "TFrm_Clt_InputFile1"})
        EXPECT_TRUE(WindowRegistry::instance().has(name)) << name;
}
