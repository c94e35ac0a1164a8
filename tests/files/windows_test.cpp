// The picture and import windows against canned servers: camera, viewers,
// Excel import and bulk import.

#include "filestest.h"
#include "tests/request/fakeserver.h"
#include "tests/request/testtables.h"

#include "core/errorlog.h"
#include "core/worker.h"
#include "files/camera.h"
#include "files/inputdata1.h"
#include "files/inputfile1.h"
#include "files/outputfile1.h"
#include "files/picfile2.h"
#include "files/picfile5.h"
#include "files/picfilepdf.h"
#include "files/jp2/jp2handler.h"
#include "platform/data/base64.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <xlsxwriter.h>

using namespace vrntest;

namespace {
// Replies as the server writes them: pure ASCII with \u escapes.
std::string reply(const nlohmann::ordered_json& result)
{
    nlohmann::ordered_json j;
    // The result is wrapped in an array of one element, so a result of {"msg":""} goes out as
    // {"result":[{"msg":""}]}. The ordered type keeps the fields in the order in which the test
    // set them.
    j["result"] = nlohmann::ordered_json::array({result});
    return j.dump(-1, ' ', true);
}
} // namespace

namespace {

// Gives the camera window a fake camera through the factory hook and keeps a plain pointer to it,
// so that tests can ask what size was requested and whether the camera runs.
class CameraTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // The pointer is noted before the unique_ptr is handed over: the caller owns the camera,
        // and the fixture only looks at it. The hook must be in place before a test builds its
        // window.
        MySetCameraFactory([this] {
            auto c = std::make_unique<TMyFakeCamera>();
            fake = c.get();
            return c;
        });
    }
    void TearDown() override
    {
        // The factory captures this fixture, so it is taken out before the fixture goes; left in
        // place it would hold a dangling pointer in the next test. This also removes a factory
        // that a test installed itself.
        MySetCameraFactory({});
        FilesTest::TearDown();
    }
    // Not owned. Null until the factory has run, then the camera made last, and valid only while
    // its owner lives.
    TMyFakeCamera* fake = nullptr;
};

} // namespace

TEST_F(CameraTest, FramesTakenDeletedAndSavedAsJpegFiles)
{
    TFrm_Clt_PicFile5 w;
    w.show();
    EXPECT_EQ(w.ComboBox1->count(), 2);
    ASSERT_EQ(w.ComboBox3->count(), 2);
    EXPECT_EQ(w.ComboBox3->itemText(0), "640x480");
    // The size is picked before the camera is started, and the fake then reports the size it was
    // started with: entry 1 is 1280x720.
    w.ComboBox3->setCurrentIndex(1);
    w.SpeedButton1->click();
    EXPECT_EQ(fake->lastSize, QSize(1280, 720));
    // The button is a toggle, yet each click takes a frame, whether it puts the button down or
    // raises it: three clicks, three frames.
    for (int i = 0; i < 3; ++i)
        w.SpeedButton3->click();
    ASSERT_EQ(w.ImageEnMView1->count(), 3);
    EXPECT_EQ(w.ImageEnMView1->item(0)->text(), "1280 x 720 x 24");
    // Double-clicking the strip deletes the chosen frame. Row 1 is the second frame, so the tags
    // the fake camera left in the images must read 1 and 3 afterwards; the tags tell which frame
    // went, which the count alone would not.
    w.ImageEnMView1->setCurrentRow(1);
    w.ImageEnMView1DblClick();
    ASSERT_EQ(w.Frames.size(), 2);
    EXPECT_EQ(w.Frames[0].text("frame"), "1");
    EXPECT_EQ(w.Frames[1].text("frame"), "3");
    w.SpeedButton2->click();
    EXPECT_EQ(w.Confirmed, 1);
    // The file name is a braced identifier of 36 characters, hexadecimal digits in upper case and
    // hyphens. The fixed length makes a shortened or plainly numbered name fail.
    const QRegularExpression name("/MyCamera/\\{[0-9A-F-]{36}\\}\\.jpg$");
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(name.match(w.SnapshotPaths[i]).hasMatch()) << w.SnapshotPaths[i].toStdString();
        QImageReader r(w.SnapshotPaths[i]);
        EXPECT_EQ(r.format(), "jpeg");
        EXPECT_EQ(r.size(), QSize(1280, 720));
    }
    // The paths fill from the front, one for each frame left. Two frames were saved, so slot 2
    // stays empty, and the folder must hold exactly two files: the deleted frame leaves nothing on
    // disk.
    EXPECT_TRUE(w.SnapshotPaths[2].isEmpty());
    EXPECT_EQ(QDir(MySession.AppDir + "/MyCamera").entryList(QDir::Files).size(), 2);
    // Saving also stops the camera. The pointer is read after the save, so the window must still
    // own the camera at this point.
    EXPECT_FALSE(fake->running());
}

// 1、开启摄像头 and 2、截图 are toggle buttons of one group: at most one is down,
// both may be up, and the camera runs on while 截图 is down. The strip marks the
// chosen frame with a red frame 3 pixels wide.
TEST_F(CameraTest, TheTwoButtonsAreOneGroupAndTheChosenFrameIsRed)
{
    TFrm_Clt_PicFile5 w;
    w.show();
    EXPECT_TRUE(w.SpeedButton1->isCheckable());
    EXPECT_TRUE(w.SpeedButton3->isCheckable());
    w.SpeedButton1->click();
    ASSERT_TRUE(fake->running());
    // Taking a frame puts this button down and thereby raises SpeedButton1. That raise comes from
    // the group and not from a click on SpeedButton1, so it must not stop the camera.
    w.SpeedButton3->click();
    EXPECT_TRUE(w.SpeedButton3->isChecked());
    EXPECT_FALSE(w.SpeedButton1->isChecked()) << "one group";
    EXPECT_TRUE(fake->running()) << "the camera runs on";
    // The second click raises the button it had put down. This leaves both up, which an ordinary
    // exclusive group would not allow, and it still takes a frame, the second.
    w.SpeedButton3->click();
    EXPECT_FALSE(w.SpeedButton3->isChecked()) << "both may be up";
    EXPECT_FALSE(w.SpeedButton1->isChecked());
    EXPECT_EQ(w.Frames.size(), 2);
    w.SpeedButton3->click();
    // The camera is already running, so this click only moves the pressed state back: it takes no
    // frame and does not stop the camera. The count of 3 comes from the three clicks on
    // SpeedButton3.
    w.SpeedButton1->click();
    EXPECT_TRUE(w.SpeedButton1->isChecked());
    EXPECT_FALSE(w.SpeedButton3->isChecked());
    EXPECT_TRUE(fake->running());
    EXPECT_EQ(w.Frames.size(), 3);
    w.SpeedButton1->click();
    EXPECT_FALSE(fake->running()) << "raised by its own click: the camera stops";

    w.ImageEnMView1->setCurrentRow(1);
    QCoreApplication::processEvents();
    // The viewport is grabbed, not the whole list, because visualItemRect answers in viewport
    // coordinates. Points are used directly as image pixels, which holds at a device pixel ratio
    // of 1.
    const QImage strip = w.ImageEnMView1->viewport()->grab().toImage();
    const auto red = [&](QPoint p) { return strip.pixelColor(p) == QColor(Qt::red); };
    constexpr int width = 3;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect r = w.ImageEnMView1->visualItemRect(w.ImageEnMView1->item(row));
        ASSERT_FALSE(r.isEmpty());
        // An item partly outside the image has edges that cannot be read, so it is skipped. The
        // chosen row may not be skipped, or the test would pass without having seen the red frame.
        if (!strip.rect().contains(r)) {
            EXPECT_NE(row, 1) << "the chosen frame is in sight";
            continue;  // scrolled out of sight
        }
        const QPoint mid(r.center().x(), r.top());
        // Walks inward from the middle of the top, left and right edges, at offsets 0, 1 and 2.
        // QRect::right() is the last column inside the rectangle, so subtracting d stays within
        // the item. Rows 0 and 2 must show no red at the same places.
        for (int d = 0; d < width; ++d) {
            EXPECT_EQ(red(mid + QPoint(0, d)), row == 1) << "top edge, pixel " << d;
            EXPECT_EQ(red(QPoint(r.left() + d, r.center().y())), row == 1) << "left edge, pixel " << d;
            EXPECT_EQ(red(QPoint(r.right() - d, r.center().y())), row == 1) << "right edge, pixel " << d;
        }
        // Offset 3 is the first pixel past the frame, so a frame of 4 pixels fails here while one
        // of 2 fails in the loop above.
        EXPECT_FALSE(red(mid + QPoint(0, width))) << "3 pixels wide";
    }
}

TEST_F(CameraTest, LimitsEmptySaveAndExitWithoutSaving)
{
    TFrm_Clt_PicFile5 w;
    w.show();
    w.SpeedButton2->click();
    EXPECT_EQ(sink.texts(), QStringList{"当前无图像！"});
    w.SpeedButton1->click();
    // One click more than the limit: the first 100 are kept, and the last adds nothing and brings
    // the message.
    for (int i = 0; i < 101; ++i)
        w.SpeedButton3->click();
    EXPECT_EQ(w.Frames.size(), 100);
    EXPECT_EQ(sink.texts().last(), "不能超过100张图像！");
    w.SpBtClose->click();
    EXPECT_EQ(w.Confirmed, 0);
    // Frames live in memory until they are saved, so leaving without saving does not even create
    // the folder.
    EXPECT_FALSE(QDir(MySession.AppDir + "/MyCamera").exists());
}

// The zoom transforms the painting: the view keeps the frame as it came (a
// 640x480 frame scaled to 3000 % would be 19200x14400 pixels, each frame).
TEST_F(CameraTest, ZoomPaintsTheFrameLargerAndNeverScalesIt)
{
    TFrm_Clt_PicFile5 w;
    w.resize(908, 576);
    w.show();
    w.SpeedButton1->click();
    w.SpeedButton3->click();
    ASSERT_EQ(w.ImageEnView1->frame().size(), QSize(640, 480));
    // Taken from the stored frame as the reference for the painted pixels further down.
    const QColor colour = w.Frames[0].pixelColor(0, 0);
    // The two far ends and a value between them, with the largest first so that the view also has
    // to shrink again. At each step the label shows the percentage and zoom() the factor: 250
    // gives 2.5.
    for (int percent : {3000, 1, 250}) {
        SCOPED_TRACE(percent);
        w.TrackBar1->setValue(percent);
        EXPECT_EQ(w.Label2->text(), QString("Zoom (%1%)").arg(percent));
        EXPECT_DOUBLE_EQ(w.ImageEnView1->zoom(), percent / 100.0);
        w.SpeedButton3->click();  // the next live frame comes at the same zoom
        EXPECT_EQ(w.ImageEnView1->frame().size(), QSize(640, 480));
    }
    // At 3000 % the top left frame pixel covers 30 x 30 pixels of the view,
    // and the bars reach the rest of the frame.
    w.TrackBar1->setValue(3000);
    // The clicks in the loop brought newer frames into the view, so the first one is put back; the
    // reference colour was read from it.
    w.ImageEnView1->setFrame(w.Frames[0]);
    QWidget* port = w.ImageEnView1->viewport();
    const QImage painted = port->grab().toImage();
    EXPECT_EQ(painted.pixelColor(0, 0), colour);
    // Pixels 0 to 29 belong to frame pixel 0 at a factor of 30, so 29 is the last that must have
    // its colour.
    EXPECT_EQ(painted.pixelColor(29, 29), colour);
    // The bar's range is the zoomed width less what is visible: 640 * 30 = 19200 pixels minus the
    // viewport's width. A larger maximum would scroll past the frame, a smaller one would hide its
    // right edge.
    EXPECT_EQ(w.ImageEnView1->horizontalScrollBar()->maximum(), 640 * 30 - port->width());
    EXPECT_EQ(w.ImageEnView1->verticalScrollBar()->maximum(), 480 * 30 - port->height());
}

TEST_F(CameraTest, AMachineWithoutCameraSaysSo)
{
    // Behaves as the fake camera does, except that it lists no inputs, which is how the window
    // learns that there is no camera.
    class NoCamera : public TMyFakeCamera {
    public:
        QStringList listInputs() override { return {}; }
    };
    // Replaces the fixture's factory before the window exists. This factory does not set fake,
    // which stays null in this test.
    MySetCameraFactory([] { return std::make_unique<NoCamera>(); });
    TFrm_Clt_PicFile5 w;
    w.show();
    EXPECT_TRUE(w.ImageEnView1->text().contains("未找到摄像头"));
    EXPECT_FALSE(w.SpeedButton1->isEnabled());
    EXPECT_FALSE(w.SpeedButton3->isEnabled());
}

namespace {
// Builds the picture list that a viewer walks through. Each tuple gives id, stored name, show flag
// and type; the display name is derived as file + "-name", so a test can tell the stored name from
// the shown one.
vrn::MemTable picList(const QList<std::tuple<int, QString, int, QString>>& rows)
{
    vrn::MemTable t;
    addColumns(t, {{"picfileid", vrn::FieldType::Int32}, {"referbilltype", vrn::FieldType::Int32},
                   {"filename", vrn::FieldType::WideString}, {"username", vrn::FieldType::WideString},
                   {"showflag", vrn::FieldType::Int32}, {"filetype", vrn::FieldType::WideString},
                   {"remark", vrn::FieldType::WideString}, {"filesize", vrn::FieldType::WideString},
                   {"by_refercode", vrn::FieldType::WideString}, {"by_refername", vrn::FieldType::WideString}});
    for (const auto& [id, file, show, type] : rows) {
        // The values are matched to the columns by position, so this order must follow the
        // addColumns call above. Integers are given as qlonglong although the columns are Int32.
        const QVector<QVariant> r{qlonglong(id), qlonglong(0), file, file + "-name", qlonglong(show), type, "备注" + QString::number(id),
                                  "12K", "A001", "产品一"};
        t.appendStoredRow(vrn::RowState::Unchanged, r, r);
    }
    return t;
}

// Serves the Base64 text of one picture per stored name, sliced as asked.
struct PictureServer {
    LoopbackServer srv;
    // Keyed by the stored name that the client posts as fileuid. The server's threads read it
    // without a lock, so a test fills it before it shows the window.
    QHash<QString, QByteArray> texts;
    // Atomic, because the test sets it on its own thread while the request handlers read it on
    // theirs.
    std::atomic<bool> stall{false};
    std::atomic<int> requests{0};
    PictureServer()
    {
        // Eight threads let slices of one picture be answered side by side, so one stalled slice
        // does not hold up the others. The hook has to be set before the server starts; the server
        // owns the pool it returns.
        srv.http.new_task_queue = [] { return new httplib::ThreadPool(8); };
        srv.http.Post(".*/AA_GetFile_Thread/", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            const auto j = nlohmann::json::parse(req.body);
            // A name that was never stored gives an empty text and so a size of 0, not an error.
            // The .psd row of the list test relies on this.
            const QByteArray text = texts.value(QString::fromStdString(j.value("fileuid", "")));
            nlohmann::ordered_json o;
            // A download takes two kinds of request: getflag "0" asks for the length of the whole
            // text, and other requests fetch slices of it. The length counts Base64 characters,
            // not bytes of the picture.
            if (j.value("getflag", "") == "0") {
                o["filesize"] = std::to_string(text.size());
            } else {
                // Only the slice that starts at 0 is held for 3 seconds. The size request and the
                // later slices are answered at once, so the client stalls in the middle of a
                // download.
                if (stall && j["startpos"].get<qint64>() == 0)
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                // endpos is exclusive: a startpos of 10 and an endpos of 25 give the 15 characters
                // 10 to 24. A slice that reaches past the end comes back shorter.
                o["filecontent"] = text.mid(j["startpos"].get<qint64>(), j["endpos"].get<qint64>() - j["startpos"].get<qint64>()).toStdString();
            }
            res.set_content(reply(o), "application/json");
        });
        srv.start();
        MySession.BaseUrl = srv.url("/VRNSrv/10.2/TServerMethods1/");
    }
};

QByteArray pngOf(const QSize& size, QColor c)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, "png");
    return b.data();
}
} // namespace

TEST_F(FilesTest, PictureViewerFetchesPagesAndFiltersDocuments)
{
    PictureServer s;
    s.texts.insert("{A}.png", vrn::base64Encode(pngOf(QSize(300, 200), Qt::red)));
    s.texts.insert("{C}.png", vrn::base64Encode(pngOf(QSize(40, 50), Qt::blue)));
    // The show flag is 0 for both the .pdf and the .PSD row, yet only the .pdf may be dropped, so
    // the filter has to go by type. The upper-case .PSD checks that a type in capitals is not
    // lost.
    vrn::MemTable list = picList({{1, "{A}.png", 1, ".png"}, {2, "{B}.pdf", 0, ".pdf"}, {3, "{C}.png", 1, ".png"},
                                  {4, "{D}.psd", 0, ".PSD"}});
    TFrm_Clt_PicFile2 w;
    // The window holds only a pointer to the list, which is why the list is declared first and
    // outlives it.
    w.FDM_Master1 = &list;
    w.PicFileId = 3;
    w.show();
    ASSERT_TRUE(waitFor([&] { return !w.downloading(); }));
    EXPECT_EQ(w.FilteredRows, QVector<int>({0, 2, 3}));  // the PDF is left out, the .PSD kept
    EXPECT_EQ(w.RowCount, 3);
    // RowNo counts from 1 within the filtered rows: picture 3 is row 2 of the list, stands second
    // in {0, 2, 3}, and so has RowNo 2.
    EXPECT_EQ(w.RowNo, 2);
    EXPECT_EQ(w.shownImage().size(), QSize(40, 50));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.SpBtFirst->isEnabled());
    EXPECT_TRUE(w.SpBtNext->isEnabled());
    EXPECT_TRUE(w.RichEdit1->toPlainText().contains("{C}.png-name"));
    EXPECT_TRUE(w.RichEdit1->toPlainText().startsWith("编号：\nA001"));
    w.SpBtFirstClick();
    ASSERT_TRUE(waitFor([&] { return !w.downloading(); }));
    EXPECT_EQ(w.shownImage().size(), QSize(300, 200));
    EXPECT_FALSE(w.SpBtFirst->isEnabled());
    EXPECT_FALSE(w.SpBtPrior->isEnabled());
    // The window sees the arrows first, wherever the focus is (the panel takes it after each load).
    QTest::keyClick(w.RichEdit1, Qt::Key_Down);
    // The down arrow turned the picture by a quarter, 300x200 to 200x300, although the key went to
    // the text panel, which would otherwise have used it to move its cursor.
    EXPECT_EQ(w.shownImage().size(), QSize(200, 300));
    // Export writes the picture as shown: in the format its name's extension
    // says, without a known extension in the picture's own (here PNG).
    for (const char* name : {"shot", "shot.bmp", "shot.v1"}) {
        SCOPED_TRACE(name);
        const QString path = m_dir.path() + "/" + name;
        chooser.saves.push_back(path);
        w.ToolButton5Click();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(8);
        // The leading bytes show what was really written: "BM" for a bitmap, 0x89 and "PNG" for a
        // PNG. "shot.v1" has an extension that names no picture format, so it must come out as PNG
        // under its name unchanged.
        EXPECT_EQ(head.startsWith("BM"), QByteArray(name).endsWith(".bmp"));
        EXPECT_EQ(head.startsWith("\x89PNG"), !QByteArray(name).endsWith(".bmp"));
        f.close();
        // The turned size shows that the export takes the picture as displayed, not as downloaded.
        EXPECT_EQ(QImage(path).size(), QSize(200, 300));
    }
    // The .PSD has no decoder: its view is empty, never the previous picture,
    // and its export says why it writes nothing.
    w.SpBtLastClick();
    ASSERT_TRUE(waitFor([&] { return !w.downloading(); }));
    EXPECT_TRUE(w.shownImage().isNull());
    // The record of the last save dialog is emptied so that empty filters afterwards prove that no
    // dialog was opened.
    chooser.lastSave = vrn::SaveFileRequest();
    // An answer is queued all the same: if the dialog did appear, it would get a path and the file
    // would exist, which the test would notice.
    chooser.saves.push_back(m_dir.path() + "/psd.png");
    sink.shown.clear();
    w.ToolButton5Click();
    ASSERT_EQ(sink.texts().size(), 1);
    EXPECT_TRUE(sink.texts()[0].startsWith("当前图片无法显示，不能导出！"));
    EXPECT_TRUE(chooser.lastSave.filters.isEmpty()) << "no save dialog for nothing to save";
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/psd.png"));
    // The queued path was not used, so it is removed before it can answer the next export.
    chooser.saves.clear();
    EXPECT_FALSE(w.SpBtNext->isEnabled());
    EXPECT_FALSE(w.SpBtLast->isEnabled());
    QTest::keyClick(&w, Qt::Key_Right);  // disabled: nothing
    EXPECT_EQ(w.RowNo, 3);
    // Export of a staff picture without the right is refused.
    chooser.lastSave = vrn::SaveFileRequest();
    // The .PSD is still the current picture, so getting the message about the right, and not the
    // one about a picture that cannot be shown, means that the right is checked first.
    MySession.rightname.clear();
    w.ReferBillType = 1;
    w.ToolButton5Click();
    EXPECT_TRUE(sink.texts().last().contains("员工图文中添加【导出】"));
    EXPECT_TRUE(chooser.lastSave.filters.isEmpty());
}

TEST_F(FilesTest, PictureViewerStalledServerTimesOutAndReleasesTheWindow)
{
    PictureServer s;
    s.texts.insert("{A}.png", vrn::base64Encode(pngOf(QSize(30, 20), Qt::red)));
    s.stall = true;
    vrn::MemTable list = picList({{1, "{A}.png", 1, ".png"}});
    TFrm_Clt_PicFile2 w;
    // Far shorter than the server's stall of 3 seconds, so the client gives up first.
    w.ResponseTimeoutMs = 300;
    w.FDM_Master1 = &list;
    w.PicFileId = 1;
    w.show();
    // First sees the window locked, so that the check for its release further down is not met by a
    // window that was never disabled.
    ASSERT_TRUE(waitFor([&] { return !w.isEnabled(); }));
    // The limit of 8 seconds leaves room for both the timeout and the whole stall of the server.
    ASSERT_TRUE(waitFor([&] { return !w.downloading(); }, 8000));
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.shownImage().isNull());
    EXPECT_FALSE(w.SpBtFirst->isEnabled());  // the only picture: no navigation
    // The text panel is filled from the list row, not from the server, so it must appear although
    // the picture never came.
    EXPECT_TRUE(w.RichEdit1->toPlainText().contains("{A}.png-name"));
}

TEST_F(FilesTest, PdfViewerOpensADocumentTheEngineWrote)
{
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The block ends the painting: the painter goes first, then the writer, and only then is
        // the PDF complete in the buffer. Reading the buffer earlier would give a cut-off
        // document.
        QPdfWriter writer(&pdf);
        QPainter p(&writer);
        p.drawText(100, 100, "page one");
        writer.newPage();
        p.drawText(100, 100, "page two");
    }
    FakeServer server;
    nlohmann::ordered_json o;
    o["filecontent"] = vrn::base64Encode(pdf.data()).toStdString();
    server.reply("AA_GetFile", reply(o));
    nlohmann::ordered_json empty;
    empty["filecontent"] = "";
    // The replies are used in the order they are queued: the document for the first load, the
    // empty content for the refresh.
    server.reply("AA_GetFile", reply(empty));
    vrn::MemTable list = picList({{1, "{A}.png", 1, ".png"}, {2, "{B}.pdf", 0, ".pdf"}});
    TFrm_Clt_PicFilePDF w;
    w.FDM_Master1 = &list;
    // FileUid names the file to ask the server for, while PicFileId picks the list row that fills
    // the panel; both point to the second row here.
    w.FileUid = "{B}.pdf";
    w.PicFileId = 2;
    w.show();
    ASSERT_TRUE(waitFor([&] { return !w.downloading(); }));
    // The end of the download is not the end of opening: the document is waited for separately
    // until it reports Ready, as the page count means nothing before that.
    ASSERT_TRUE(waitFor([&] { return w.Document->status() == QPdfDocument::Status::Ready; }));
    EXPECT_EQ(w.Document->pageCount(), 2);
    EXPECT_DOUBLE_EQ(w.dxPDFViewer1->zoomFactor(), 1.0);
    // The panel puts each caption on its own line with the value below it, so the caption at index
    // 6 has its value at index 7.
    EXPECT_EQ(w.RichEdit1->toPlainText().split('\n').value(6), "文件名称：");
    EXPECT_EQ(w.RichEdit1->toPlainText().split('\n').value(7), "{B}.pdf-name");
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].body,
              "{\"loginflag\":\"0\",\"accountid\":1,\"opid\":1,\"fileflag\":\"1\",\"fileuid\":\"{B}.pdf\"}");
    // 刷新 with an empty reply: the control is cleared, the panel still filled.
    const qint64 firstTick = w.StartTick;
    // Lets the clock move on, since a refresh within the same tick would leave StartTick equal and
    // fail the strict comparison below.
    QTest::qWait(5);
    w.ToolButton5->click();
    ASSERT_TRUE(waitFor([&] { return !w.downloading(); }));
    EXPECT_GT(w.StartTick, firstTick);
    EXPECT_EQ(w.Document->pageCount(), 0);
    EXPECT_TRUE(w.RichEdit1->toPlainText().contains("{B}.pdf-name"));
    EXPECT_TRUE(w.isEnabled());
}

TEST(ImportRules, KeysPrefixesAndUniqueNames)
{
    // The extension goes first, from the last dot, and then what precedes the separator is the
    // key: "AB.01-1.jpg" with "-" becomes "AB.01-1" and then "AB.01". A dot at the start is no
    // extension, an empty separator cuts nothing, and a name that starts with the separator has an
    // empty key.
    struct Case {
        const char* name;
        const char* separator;
        const char* key;
    } cases[] = {{"A100.jpg", "", "A100"},     {"A100-2.png", "-", "A100"}, {"B200.jpg", "-", "B200"},
                 {"-1.jpg", "-", ""},          {".png", "", ".png"},        {"O'Neil.jpg", "", "O'Neil"},
                 {"a.tar.gz", "", "a.tar"},    {"AB.01-1.jpg", "-", "AB.01"}, {"A100-2.jpg", "", "A100-2"}};
    for (const auto& c : cases)
        EXPECT_EQ(MyImportKey(c.name, c.separator), c.key) << c.name;
    // The chosen caption decides the field to match; the ending "+分隔符" makes no difference to it.
    // The result is the start of the condition sent with an upload, as in tablecode='A100'.
    EXPECT_EQ(MyMatchPrefix("产品编号+分隔符", "产品"), "tablecode=");
    EXPECT_EQ(MyMatchPrefix("产品名称", "产品"), "name=");
    EXPECT_EQ(MyMatchPrefix("规格型号+分隔符", "产品"), "goodsmodal=");
    EXPECT_EQ(MyMatchPrefix("条码", "产品"), "barcode=");
    // "a (2).jpg" is taken too, so "a.jpg" has to go on to 3. The number stands before the
    // extension, or at the end where there is none.
    QSet<QString> taken{"a.jpg", "a (2).jpg", "README"};
    auto isTaken = [&](const QString& n) { return taken.contains(n); };
    EXPECT_EQ(MyUniqueFileName("b.jpg", isTaken), "b.jpg");
    EXPECT_EQ(MyUniqueFileName("a.jpg", isTaken), "a (3).jpg");
    EXPECT_EQ(MyUniqueFileName("README", isTaken), "README (2)");
    // The literal is split after \x01 on purpose: the letter a is a hexadecimal digit and would
    // become part of the escape. Spaces and control characters go at both ends only; the
    // ideographic space inside stays.
    EXPECT_EQ(MyTrimCtl(QString(" \t\x01") + "a b\u3000c" + " \x02"), "a b\u3000c");
    // QString::trimmed would remove U+3000 here, so it cannot replace this function.
    EXPECT_EQ(MyTrimCtl("\u3000x\u3000"), "\u3000x\u3000");
}

namespace {
QString writeSheet(const QString& dir)
{
    const QString path = dir + "/goods.xlsx";
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "产品");
    // One caption lacks the star and one has it, because both must pair with the starred field.
    // The last column has a caption but no data and is paired with nothing.
    const char* head[] = {"产品编号", "*产品名称", "条码", "其它"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
    for (int r = 1; r <= 4; ++r) {
        // The space and the tab around the code are there to be trimmed: the request must carry
        // "A1".
        worksheet_write_string(ws, lxw_row_t(r), 0, QString(" A%1\t").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 1, QString("名称%1").arg(r).toUtf8().constData(), nullptr);
        // The barcode is stored as a number, as Excel does with typed digits. All 13 digits must
        // come out again, 6901234567891 for the first row, without an exponent or decimals.
        worksheet_write_number(ws, lxw_row_t(r), 2, 6901234567890.0 + r, nullptr);
    }
    workbook_close(wb);
    return path;
}
} // namespace

TEST_F(FilesTest, ExcelImportPairsValidatesAndReportsEveryRow)
{
    FakeServer server;
    nlohmann::ordered_json ok, dup, generic;
    ok["msg"] = "";
    dup["msg"] = "编号重复";
    generic["msg"] = "导入失败！";
    // One reply for each data row, in order: accepted (an empty msg), refused with a reason, not
    // JSON at all, and refused with only the general text. That general text is also the prefix of
    // each refusal line, so row 5 must not show it twice.
    server.reply("AA_InputData", reply(ok));
    server.reply("AA_InputData", reply(dup));
    server.reply("AA_InputData", "not json");
    server.reply("AA_InputData", reply(generic));
    QStringList opened;
    // Keeps the test from launching a program on the desktop and records the path instead. It
    // refers to the local list, so it has to be removed before the test ends.
    MySetDocumentOpener([&](const QUrl& u) {
        opened << u.toLocalFile();
        return true;
    });
    TFrm_Clt_InputData1 w;
    w.InFlag = 0;
    w.show();
    EXPECT_EQ(w.windowTitle(), "导入产品资料");
    EXPECT_EQ(w.Box_InputFlag->count(), 2);
    w.BitBtn2->click();
    EXPECT_EQ(sink.texts().last(), "请选择您要导入的文件！");
    w.chooseFile(writeSheet(m_dir.path()));
    EXPECT_EQ(w.Box_Sheet->currentText(), "产品");
    w.BitBtn2->click();
    ASSERT_EQ(w.step(), 2);
    // A list of field and column pairs in a fixed order. Captions are paired on their own, with or
    // without the star, and a field without a matching column has an empty second part.
    const auto m = w.mapping();
    ASSERT_EQ(m.size(), 58);
    EXPECT_EQ(m[0], qMakePair(QString("*产品编号"), QString("产品编号")));
    EXPECT_EQ(m[1], qMakePair(QString("*产品名称"), QString("*产品名称")));
    EXPECT_EQ(m[29], qMakePair(QString("条码"), QString("条码")));
    EXPECT_TRUE(m[2].second.isEmpty());
    // Emptying one starred field must hold the wizard on step 2, before anything is sent.
    w.setMapping("*产品名称", "");
    w.BitBtn2->click();
    EXPECT_EQ(sink.texts().last(), "带*号的为必选字段，请重新选择！");
    EXPECT_EQ(w.step(), 2);
    w.setMapping("*产品名称", "*产品名称");
    w.BitBtn2->click();
    // The rows are sent in the background, so the test waits for both signs of the end: the window
    // is enabled again and the two lists together hold a line for each of the 4 rows.
    ASSERT_TRUE(waitFor([&] { return w.isEnabled() && shownLines(w.ListView2).size() + shownLines(w.ListView3).size() == 4; }));
    EXPECT_EQ(w.step(), 3);
    // Lines carry the row number as Excel shows it: the caption is row 1, so the first product is
    // row 2.
    EXPECT_EQ(shownLines(w.ListView3), QStringList{"导入成功！行(2)"});
    const QStringList refused = shownLines(w.ListView2);
    EXPECT_EQ(refused, QStringList({"导入失败！行(3)编号重复", "导入失败！行(4)", "导入失败！行(5)"}));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    // Only the three paired fields are sent, which gives fldcnt 3, and inputfld and inputdata run
    // in parallel. The field names are the wizard's own with their star, not the captions of the
    // sheet.
    EXPECT_EQ(seen[0].body, "{\"loginflag\":\"0\",\"accountid\":1,\"opid\":1,\"inflag\":0,\"fldcnt\":3,\"rowindex\":2,"
                            "\"inputfld\":[\"*\\u4EA7\\u54C1\\u7F16\\u53F7\",\"*\\u4EA7\\u54C1\\u540D\\u79F0\",\"\\u6761\\u7801\"],"
                            "\"inputdata\":[\"A1\",\"\\u540D\\u79F01\",\"6901234567891\"]}");
    // Every refused row is in the day's error log.
    QFile log(MySession.AppDir + "/ErrorLog/" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(log.readAll().constData()));
    EXPECT_EQ(text.count("[C_10000]"), 3);
    EXPECT_TRUE(text.contains("导入失败！行(3)编号重复"));
    // The refused list goes to InErrorInfo.txt in GB18030 and is opened.
    w.N2Click();
    QFile out(MySession.AppDir + "/InErrorInfo.txt");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), MyImportListBytes(refused));
    EXPECT_EQ(opened, QStringList{MySession.AppDir + "/InErrorInfo.txt"});
    MySetDocumentOpener({});
}

namespace {
// A workbook of the given sheets, each with a header and one product.
QString writeSheets(const QString& path, const QStringList& sheets)
{
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    for (const QString& name : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.toUtf8().constData());
        worksheet_write_string(ws, 0, 0, "产品编号", nullptr);
        worksheet_write_string(ws, 0, 1, "*产品名称", nullptr);
        worksheet_write_string(ws, 1, 0, "A1", nullptr);
        worksheet_write_string(ws, 1, 1, name.toUtf8().constData(), nullptr);
    }
    workbook_close(wb);
    return path;
}
} // namespace

// Each step carries its tab "请操作......" and only the current one shows; the
// result lists have their column headers; the question before a second run comes
// only for the same sheet of the same workbook.
TEST_F(FilesTest, ExcelImportStepTabsHeadersAndTheQuestionForTheSameSheet)
{
    FakeServer server;
    TFrm_Clt_InputData1 w;
    w.InFlag = 0;
    w.show();
    auto* tabs = w.findChild<QTabWidget*>("PageControl1");
    ASSERT_TRUE(tabs) << "the steps are pages of tabs";
    // Gives the visible pages counted from 1, so the result compares directly with the step
    // numbers.
    const auto shownTabs = [&] {
        QList<int> out;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                out << i + 1;
        return out;
    };
    ASSERT_EQ(tabs->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->tabText(i), "请操作......");
    EXPECT_EQ(shownTabs(), QList<int>{1});
    EXPECT_TRUE(tabs->tabBar()->isVisible());
    for (const auto& [list, header] : {std::pair<QAbstractItemView*, const char*>{w.ListView3, "成功信息"},
                                       std::pair<QAbstractItemView*, const char*>{w.ListView2, "错误信息"}}) {
        SCOPED_TRACE(header);
        EXPECT_EQ(list->model()->columnCount(), 1);
        EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8(header));
        auto* shown = list->findChild<QHeaderView*>();
        ASSERT_TRUE(shown) << "a column header";
        // The lists sit on a page that is hidden at step 1, so isVisible would be false;
        // isVisibleTo asks only whether the header is hidden within its list.
        EXPECT_TRUE(shown->isVisibleTo(list));
    }

    const QString one = writeSheets(m_dir.path() + "/one.xlsx", {"产品", "产品2"});
    const QString other = writeSheets(m_dir.path() + "/other.xlsx", {"产品", "产品2"});
    // Requests seen so far. Each sheet has one product, so each run must add exactly one.
    int sent = 0;
    // Runs the chosen workbook's sheet; false when the run did not start.
    const auto run = [&](const QString& file, int sheet, bool asked) {
        // A workbook that is already chosen is not chosen again, so the repeated run really
        // continues with the same one.
        if (w.Edit1->text() != file)
            w.chooseFile(file);
        w.Box_Sheet->setCurrentIndex(sheet);
        // Goes back to step 1, with a limit on the clicks so that a wizard that does not move
        // fails the test and does not hang it.
        for (int i = 0; i < 3 && w.step() > 1; ++i)
            w.BitBtn1->click();
        w.BitBtn2->click();
        EXPECT_EQ(shownTabs(), QList<int>{2});
        sink.shown.clear();
        // A yes is queued for each run, whether or not the question is expected. If it did not
        // come, the answer is still waiting and is cleared below, or it would answer a later
        // question.
        sink.setNextAnswer(true);
        w.BitBtn2->click();
        const bool question = !sink.shown.empty() && sink.shown[0].question;
        EXPECT_EQ(question, asked);
        if (question)
            EXPECT_EQ(sink.shown[0].text, "已导入过此工作表，是否再次导入全部数据？");
        sink.answers.clear();
        EXPECT_EQ(shownTabs(), QList<int>{3});
        EXPECT_TRUE(waitFor([&] { return w.isEnabled() && server.seen().size() == size_t(sent + 1); }));
        sent = int(server.seen().size());
        EXPECT_EQ(shownLines(w.ListView2).size() + shownLines(w.ListView3).size(), 1);
    };
    {
        SCOPED_TRACE("first run");
        run(one, 0, false);
    }
    {
        SCOPED_TRACE("another sheet");
        run(one, 1, false);
    }
    {
        SCOPED_TRACE("the same sheet again");
        run(one, 1, true);
    }
    {
        SCOPED_TRACE("the same sheet of another workbook");
        // Same sheet name and same position as the run before, only the path differs: the sheet
        // alone must not bring the question.
        run(other, 1, false);
    }
    // Asked and answered No: nothing is sent and the wizard stays on step 2.
    for (int i = 0; i < 3 && w.step() > 1; ++i)
        w.BitBtn1->click();
    w.BitBtn2->click();
    sink.shown.clear();
    // No answer is queued this time, and the question then counts as answered No.
    w.BitBtn2->click();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_TRUE(sink.shown[0].question);
    EXPECT_EQ(w.step(), 2);
    EXPECT_EQ(shownTabs(), QList<int>{2});
    // A request still under way would be missed by the count, so the workers are given time to end
    // first.
    EXPECT_TRUE(MyWaitWorkers(3000));
    EXPECT_EQ(int(server.seen().size()), sent);
}

// Two columns of one caption: the pick list tells them apart and the one
// picked is the one sent.
TEST_F(FilesTest, ExcelImportSendsTheChosenOfTwoSameNamedColumns)
{
    const QString path = m_dir.path() + "/twice.xlsx";
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "产品");
    // The last two captions are the same and their values differ, so the value that arrives tells
    // which column was read.
    const char* head[] = {"产品编号", "产品名称", "条码", "条码"};
    const char* row[] = {"A1", "名称1", "690-first", "690-second"};
    for (int c = 0; c < 4; ++c) {
        worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
        worksheet_write_string(ws, 1, lxw_col_t(c), row[c], nullptr);
    }
    workbook_close(wb);
    FakeServer server;
    nlohmann::ordered_json ok;
    ok["msg"] = "";
    server.reply("AA_InputData", reply(ok));
    TFrm_Clt_InputData1 w;
    w.show();
    w.chooseFile(path);
    w.BitBtn2->click();
    ASSERT_EQ(w.step(), 2);
    // The second column of a name gets "(2)" so that names in the wizard are unique; the automatic
    // pairing takes the first.
    EXPECT_EQ(w.Sheet.columns, QStringList({"产品编号", "产品名称", "条码", "条码(2)"}));
    EXPECT_EQ(w.mapping()[29], qMakePair(QString("条码"), QString("条码")));
    const QModelIndex value = w.ValueListEditor1->model()->index(29, 1);
    w.ValueListEditor1->setCurrentIndex(value);
    // The combo box exists only while the cell is being edited, so the editor is opened before it
    // is looked up.
    w.ValueListEditor1->edit(value);
    auto* pick = w.ValueListEditor1->findChild<QComboBox*>();
    ASSERT_TRUE(pick);
    QStringList entries;
    for (int i = 0; i < pick->count(); ++i)
        entries << pick->itemText(i);
    EXPECT_EQ(entries, QStringList({"", "产品编号", "产品名称", "条码", "条码(2)"}));
    // Entry 0 is the empty choice, so the entries are one ahead of the columns: 4 is the fourth
    // column, "条码(2)".
    pick->setCurrentIndex(4);
    w.ValueListEditor1->setCurrentIndex(w.ValueListEditor1->model()->index(0, 0));  // the choice is committed
    EXPECT_EQ(w.mapping()[29].second, "条码(2)");
    w.BitBtn2->click();
    ASSERT_TRUE(waitFor([&] { return w.isEnabled() && shownLines(w.ListView3).size() == 1; }));
    ASSERT_EQ(server.seen().size(), 1u);
    const auto body = nlohmann::json::parse(server.seen()[0].body);
    // The suffix is for the pick list only: the field goes out under its own name, and the value
    // shows that the second column was used.
    EXPECT_EQ(body["inputfld"], nlohmann::json::parse(R"(["*产品编号","*产品名称","条码"])"));
    EXPECT_EQ(body["inputdata"], nlohmann::json::parse(R"(["A1","名称1","690-second"])"));
}

TEST_F(FilesTest, ExcelImportTemplatesAndBadFiles)
{
    TFrm_Clt_InputData1 w;
    w.InFlag = 2;
    w.show();
    EXPECT_EQ(w.windowTitle(), "导入客户资料");
    EXPECT_EQ(w.Box_InputFlag->count(), 1);
    w.Label5Click();
    EXPECT_EQ(sink.texts().last(), "导入模板不存在！");
    QFile bad(m_dir.path() + "/bad.xlsx");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("nothing");
    bad.close();
    w.chooseFile(bad.fileName());
    // The message ends with details of the failure, which may vary, so only its start is compared.
    EXPECT_TRUE(sink.texts().last().startsWith("您要导入的文件错误，请重新选择！详细信息："));
    // The file that cannot be read leaves no sheets, so going on stops at the question for the
    // sheet and not at the one for the file.
    EXPECT_EQ(w.Box_Sheet->count(), 0);
    w.BitBtn2->click();
    EXPECT_EQ(sink.texts().last(), "请选择您要导入的工作表！");
    EXPECT_EQ(w.step(), 1);
    w.chooseFile(m_dir.path() + "/missing.xlsx");
    EXPECT_EQ(sink.texts().last(), "您要导入的文件不存在，请重新选择！");
}

namespace {
// An empty table that carries only the column definitions; the window builds its upload list from
// it. The request checked below names all of them but picfileid, refermasterid and referdetailid.
vrn::MemTable picfileColumns()
{
    vrn::MemTable t;
    addColumns(t, {{"picfileid", vrn::FieldType::Int32}, {"opid", vrn::FieldType::Int32},
                   {"opdate", vrn::FieldType::DateTime}, {"referbilltype", vrn::FieldType::Int32},
                   {"refermasterid", vrn::FieldType::Int32}, {"referdetailid", vrn::FieldType::Int32},
                   {"defaultflag", vrn::FieldType::Boolean}, {"bm", vrn::FieldType::Boolean},
                   {"username", vrn::FieldType::WideString}, {"filename", vrn::FieldType::WideString},
                   {"remark", vrn::FieldType::WideString}, {"filetype", vrn::FieldType::WideString},
                   {"filesize", vrn::FieldType::WideString}, {"filepath", vrn::FieldType::WideString},
                   {"upstatus", vrn::FieldType::Int32}, {"showflag", vrn::FieldType::Int32}});
    return t;
}
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // The file is closed and its bytes flushed when f goes out of scope, so the caller finds it
    // complete.
    return path;
}
} // namespace

TEST_F(FilesTest, BulkImportSendsEachRowAndKeepsSavedRows)
{
    FakeServer server;
    nlohmann::ordered_json cols;
    cols["datacontent"] = datacontent(picfileColumns());
    server.reply("AA_GetPackData", reply(cols));
    TFrm_Clt_InputFile1 w;
    w.show();
    // The columns come from the server when the window opens, and rows are added only once they
    // are there.
    ASSERT_TRUE(waitFor([&] { return w.isEnabled() && w.List.hasColumns(); }));
    EXPECT_EQ(w.windowTitle(), "导入产品图文");
    EXPECT_EQ(w.BoxPrintStyle1->count(), 8);
    EXPECT_EQ(w.BoxPrintStyle2->currentIndex(), 1);
    w.BitBtn4->click();
    EXPECT_EQ(sink.texts().last(), "请选择图文！");
    const QString dir = m_dir.path();
    // Five names give four rows, as the missing file is left out. The others cover an extension in
    // capitals, a quote in the key, a name that starts with the separator, and an ordinary
    // picture.
    w.addFiles({writeFile(dir + "/A100-1.JPG", "jpegbytes"), writeFile(dir + "/O'Neil.pdf", "pdf"),
                writeFile(dir + "/-9.png", "png"), writeFile(dir + "/B200-2.png", "png2"), dir + "/missing.png"});
    ASSERT_EQ(w.FDM_Master1.rowCount(), 4);
    EXPECT_EQ(w.List.record(0).filetype, ".jpg");
    EXPECT_EQ(w.List.record(0).showflag, 1);
    EXPECT_TRUE(w.List.record(0).defaultflag);
    EXPECT_EQ(w.List.record(1).showflag, 0);
    w.BoxPrintStyle1->setCurrentIndex(2);  // 产品编号+分隔符
    // The chosen mode needs a separator and none is typed yet, so the save must stop before it
    // sends anything.
    w.BitBtn4->click();
    EXPECT_EQ(sink.texts().last(), "分隔符不能为空！");
    EXPECT_TRUE(server.seen().size() == 1);  // the column load only
    w.Edit1->setText("-");
    nlohmann::ordered_json ok, refused;
    ok["msg"] = "";
    refused["msg"] = "产品编号重复";
    // Three replies for four rows: the row without a key sends nothing, so they go to rows 0, 1
    // and 3.
    server.reply("AA_InputFile", reply(ok));
    server.reply("AA_InputFile", reply(refused));
    server.reply("AA_InputFile", reply(ok));
    server.forget();
    // Set up before the click so that the end of the upload cannot slip by unseen; the same spy
    // serves the second save.
    QSignalSpy ended(&w, &TMyUploadWindow::loaded);
    w.BitBtn4->click();
    ASSERT_TRUE(ended.wait(10000));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);  // "-9.png" has no key: refused without a request
    QString first = QString::fromStdString(seen[0].body);
    // The body contains the time of the upload, so it is replaced by a fixed mark before the texts
    // are compared.
    first.replace(QRegularExpression("'\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d'"), "'T'");
    // The stored name is made by the window and cannot be known beforehand, so it is read from the
    // row and put into the expected text.
    const QString stored = w.List.record(0).filename;
    // fldcontent follows the order of fldname value by value. The default flag, true in the list,
    // goes as -1 and the false bm as 0, and nine bytes count as 0K. username keeps the capitals of
    // the name, while filetype is lower case.
    EXPECT_EQ(first, QString("{\"loginflag\":\"0\",\"accountid\":1,\"opid\":1,\"editflag\":\"0\",\"fileflag\":1,"
                             "\"filedata\":\"anBlZ2J5dGVz\",\"filename\":\"%1\",\"fldname\":\"opid,opdate,referbilltype,"
                             "defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,showflag\","
                             "\"fldcontent\":\"1,'T',0,-1,0,'A100-1.JPG','%1','','.jpg','0K','%2',0,1\",\"tbid\":\"0\","
                             "\"checkcontent\":\"tablecode='A100'\",\"addflag\":1,\"checkuser\":\"A100\"}")
                         .arg(stored, dir + "/A100-1.JPG"));
    // A quote inside the key is doubled, or it would end the quoted value too early.
    EXPECT_TRUE(QString::fromStdString(seen[1].body).contains("\"checkcontent\":\"tablecode='O''Neil'\""));
    EXPECT_EQ(w.List.state(0), kMyRowSaved);
    EXPECT_EQ(w.List.state(1), kMyRowFailed);
    EXPECT_EQ(w.List.reason(1), "产品编号重复");
    EXPECT_EQ(w.List.state(2), kMyRowFailed);
    EXPECT_EQ(w.List.state(3), kMyRowSaved);
    // A second save sends only the failed rows that have a key; saved rows stay on clear.
    server.forget();
    server.reply("AA_InputFile", reply(ok));
    // Rows 1 and 2 had failed. Row 2 still has no key and is refused again without a request, so
    // the single request belongs to row 1, which now succeeds.
    w.BitBtn4->click();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(server.seen().size(), 1u);
    sink.setNextAnswer(true);
    // Clearing, once confirmed, removes only what is not saved: row 2 goes, and rows 0, 1 and 3
    // stay.
    w.SpeedButton4Click();
    EXPECT_EQ(w.FDM_Master1.rowCount(), 3);
}
