// The worker road: GUI steps run on the GUI thread in order, the window is
// disabled in between, failures come back, and a closed window is left alone.
#include "messages.h"
#include "testenv.h"
#include "waitloading.h"
#include "worker.h"

#include "platform/widgets/uiseams.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QKeyEvent>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <future>

namespace {
bool pumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

struct Recorder {
    std::mutex m;
    QStringList events;
    void add(const QString& e)
    {
        std::lock_guard<std::mutex> l(m);
        events << e;
    }
    QStringList all()
    {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
};
}

class Road : public CoreTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(MyWaitWorkers(5000));
    }
};

TEST_F(Road, StepsRunOnTheGuiThreadBetweenShowAndHide)
{
    QWidget window;
    window.show();
    Recorder rec;
    QThread* gui = QThread::currentThread();
    std::atomic<bool> done{false};
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在加载数据，请稍候......");
    opt.onShow = [&](QWidget* w) { rec.add(QStringLiteral("show enabled=%1").arg(w->isEnabled())); };
    opt.onHide = [&](QWidget* w) {
        rec.add(QStringLiteral("hide enabled=%1 label='%2'").arg(w->isEnabled()).arg(Frm_WaitLoading1->LB_Content->text()));
        done = true;
    };
    MyRunWorker(&window, opt, [&](TMyRoadT<QWidget>& road) {
        rec.add(QStringLiteral("body on gui=%1").arg(QThread::currentThread() == gui));
        road.step([&](QWidget* w) {
            rec.add(QStringLiteral("step on gui=%1 enabled=%2 overlay=%3 text=%4")
                        .arg(QThread::currentThread() == gui)
                        .arg(w->isEnabled())
                        .arg(Frm_WaitLoading1 && Frm_WaitLoading1->isVisible())
                        .arg(Frm_WaitLoading1->LB_Content->text()));
        });
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(rec.all(), (QStringList{QStringLiteral("show enabled=0"), QStringLiteral("body on gui=0"),
                                      QStringLiteral("step on gui=1 enabled=0 overlay=1 text=正在加载数据，请稍候......"),
                                      QStringLiteral("hide enabled=1 label=''")}));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(Frm_WaitLoading1->isVisible());
    EXPECT_FALSE(Frm_WaitLoading1->ActivityIndicator1->isAnimating());
}

// A window's busy sign is shown and turning together, hidden and still together,
// and can be seen on the window's light background.
TEST(BusySign, ShownAndTurningAndVisibleOnAWindow)
{
    vrnTestApp();
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.setPalette(pal);
    host.resize(60, 60);
    auto* sign = new TMyActivityIndicator(&host);
    sign->setFixedSize(24, 24);
    MySetBusy(sign, false);
    host.show();
    EXPECT_FALSE(sign->isVisible());
    MySetBusy(sign, true);
    EXPECT_TRUE(sign->isVisible());
    EXPECT_TRUE(sign->isAnimating());
    const QImage shot = host.grab(sign->geometry()).toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 200;
    EXPECT_GT(dark, 20) << "a white ring on a white window cannot be seen";
    MySetBusy(sign, false);
    EXPECT_FALSE(sign->isVisible());
    EXPECT_FALSE(sign->isAnimating());
}

// Disabling a window takes the focus from its control. The hide step gives it
// back to that control, and the body's last step runs after the hide step: its
// message shows over the enabled window and the focus it gives stands.
TEST_F(Road, TheLastStepRunsOnTheLiveWindowAndItsFocusStands)
{
    TMyRecordingSink sink;
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "a dialog's own overlay" : "the shared overlay");
        QWidget window;
        auto* first = new QLineEdit(&window);
        auto* second = new QLineEdit(&window);
        second->move(0, 40);
        window.show();
        window.activateWindow();
        first->setFocus();
        sink.shown.clear();
        std::atomic<bool> done{false};
        bool overlayAtStep = true, enabledAtStep = false, hideRanFirst = false;
        QString order;
        TMyRoadOptions opt;
        opt.ownOverlay = own;
        opt.onHide = [&](QWidget*) { order += QStringLiteral("onHide "); };
        opt.afterHide = [&](QWidget*) { done = true; };
        MyRunWorker(&window, opt, [&](TMyRoadT<QWidget>& road) {
            road.lastStep([&](QWidget* w) {
                order += QStringLiteral("step ");
                const TFrm_WaitLoading1* ov = own ? DialogWaitForm.data() : Frm_WaitLoading1.data();
                overlayAtStep = ov && ov->isVisible();
                enabledAtStep = w->isEnabled();
                hideRanFirst = w->focusWidget() == first;
                MyShowInfo(QStringLiteral("连接服务器失败！"), w);
                second->setFocus();
            });
        });
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
        EXPECT_FALSE(overlayAtStep);
        EXPECT_TRUE(enabledAtStep);
        EXPECT_TRUE(hideRanFirst) << "the control that had the focus has it back before the step";
        EXPECT_EQ(order, QStringLiteral("step onHide "));
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_TRUE(sink.shown[0].overEnabled) << "the message stands over a greyed window";
        EXPECT_EQ(window.focusWidget(), second);
    }
    // A road without a last step of its own gives the focus back as well.
    QWidget window;
    auto* edit = new QLineEdit(&window);
    new QLineEdit(&window);
    window.show();
    window.activateWindow();
    edit->setFocus();
    std::atomic<bool> done{false};
    TMyRoadOptions opt;
    opt.afterHide = [&](QWidget*) { done = true; };
    MyRunWorker(&window, opt, [](TMyRoadT<QWidget>& road) { road.step([](QWidget*) {}); });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(window.focusWidget(), edit);

    // A road that starts with nothing focused (a window loading as it shows)
    // ends with its first control in Tab order focused, not the window itself.
    QWidget fresh;
    new QLabel(QStringLiteral("名称"), &fresh);
    auto* name = new QLineEdit(&fresh);
    name->move(0, 40);
    (new QLineEdit(&fresh))->move(0, 80);
    fresh.show();
    fresh.activateWindow();
    QApplication::processEvents();
    if (QWidget* f = fresh.focusWidget())
        f->clearFocus();
    ASSERT_EQ(fresh.focusWidget(), nullptr);
    done = false;
    MyRunWorker(&fresh, opt, [](TMyRoadT<QWidget>& road) { road.step([](QWidget*) {}); });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_EQ(fresh.focusWidget(), name);
}

TEST_F(Road, FailuresComeBackAndTheWindowIsEnabledAgain)
{
    QWidget window;
    std::atomic<int> hides{0};
    QString caughtInBody, escaped;
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在保存数据，请稍候......");
    opt.onHide = [&](QWidget*) { ++hides; };
    opt.onFailure = [&](QWidget*, const QString& what) { escaped = what; };
    MyRunWorker(&window, opt, [&](TMyRoadT<QWidget>& road) {
        try {
            road.step([](QWidget*) { throw std::runtime_error("in the GUI step"); });
        } catch (const std::exception& e) {
            caughtInBody = QString::fromUtf8(e.what());
        }
        throw std::runtime_error("escaped the body");
    });
    ASSERT_TRUE(pumpUntil([&] { return hides.load() == 1 && !escaped.isEmpty(); }));
    EXPECT_EQ(caughtInBody, QStringLiteral("in the GUI step"));
    EXPECT_EQ(escaped, QStringLiteral("escaped the body"));
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(Road, WindowClosedWhileItsWorkerRunsIsNotTouched)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    std::promise<void> closed;
    std::shared_future<void> closedF = closed.get_future().share();
    std::atomic<bool> stepRan{false}, stepSkipped{false}, hideRan{false}, finished{false};
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在加载数据，请稍候......");
    opt.onHide = [&](QWidget*) { hideRan = true; };
    MyRunWorker(window, opt, [&, closedF](TMyRoadT<QWidget>& road) {
        closedF.wait();  // the request takes its time; meanwhile the operator closes the window
        const bool ran = road.step([&](QWidget* w) {
            stepRan = true;
            w->setWindowTitle(QStringLiteral("touched"));
        });
        stepSkipped = !ran;
        finished = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return Frm_WaitLoading1 && Frm_WaitLoading1->isVisible(); }));
    window->close();  // deletes it
    pumpUntil([] { return false; }, 50);
    closed.set_value();
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    ASSERT_TRUE(MyWaitWorkers(5000));
    EXPECT_FALSE(stepRan.load());
    EXPECT_TRUE(stepSkipped.load());
    EXPECT_FALSE(hideRan.load());                  // the window's own hide part is not run
    EXPECT_FALSE(Frm_WaitLoading1->isVisible());   // but the shared overlay is hidden
}

TEST_F(Road, TwoWindowsStayDisabledUntilTheirOwnWorkerEnds)
{
    QWidget a, b;
    std::promise<void> releaseA, releaseB;
    auto fa = releaseA.get_future().share();
    auto fb = releaseB.get_future().share();
    std::atomic<int> ended{0};
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在加载数据，请稍候......");
    opt.onHide = [&](QWidget*) { ++ended; };
    MyRunWorker(&a, opt, [fa](TMyRoadT<QWidget>&) { fa.wait(); });
    MyRunWorker(&b, opt, [fb](TMyRoadT<QWidget>&) { fb.wait(); });
    ASSERT_TRUE(pumpUntil([&] { return !a.isEnabled() && !b.isEnabled(); }));
    releaseA.set_value();
    ASSERT_TRUE(pumpUntil([&] { return ended.load() == 1; }));
    EXPECT_TRUE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    releaseB.set_value();
    ASSERT_TRUE(pumpUntil([&] { return ended.load() == 2; }));
    EXPECT_TRUE(b.isEnabled());
}

// A result step that shows a message: the stay-on-top overlay must not cover
// the box, whichever window or overlay the road uses; a road that works on after
// the box shows its overlay again.
TEST_F(Road, OverlayStepsAsideForAMessageShownByAStep)
{
    MySetMessageSink(nullptr);  // the real boxes
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "a dialog's own overlay" : "the shared overlay");
        QWidget window;
        window.show();
        std::atomic<bool> done{false}, boxClosed{false};
        bool overlayWhileBox = true, boxEnabled = false, overlayBack = false;
        int boxes = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                const TFrm_WaitLoading1* ov = own ? DialogWaitForm.data() : Frm_WaitLoading1.data();
                overlayWhileBox = ov && ov->isVisible();
                boxEnabled = box->isEnabled();
                ++boxes;
                box->accept();
            }
        });
        poll.start(10);
        TMyRoadOptions opt;
        opt.waitText = QStringLiteral("正在刷新，请稍候......");
        opt.ownOverlay = own;
        opt.onHide = [&](QWidget*) { done = true; };
        std::promise<void> look;
        MyRunWorker(&window, opt, [&](TMyRoadT<QWidget>& road) {
            road.step([](QWidget* w) { MyShowInfo(QStringLiteral("刷新成功！"), w); });
            boxClosed = true;
            look.get_future().wait();  // the road works on after the box
        });
        ASSERT_TRUE(pumpUntil([&] { return boxClosed.load(); }));
        EXPECT_EQ(boxes, 1);
        EXPECT_FALSE(overlayWhileBox) << "the box is not under the overlay";
        EXPECT_TRUE(boxEnabled);
        ASSERT_TRUE(pumpUntil([&] {
            const TFrm_WaitLoading1* ov = own ? DialogWaitForm.data() : Frm_WaitLoading1.data();
            return overlayBack = ov && ov->isVisible();
        }, 3000));
        look.set_value();
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
        EXPECT_TRUE(overlayBack);
        EXPECT_FALSE(Frm_WaitLoading1 && Frm_WaitLoading1->isVisible());
    }
    // A road that ends right after its message does not bring the overlay back.
    QWidget window;
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    poll.start(10);
    std::atomic<bool> done{false};
    TMyRoadOptions opt;
    opt.onHide = [&](QWidget*) { done = true; };
    MyRunWorker(&window, opt, [](TMyRoadT<QWidget>& road) {
        road.step([](QWidget* w) { MyShowInfo(QStringLiteral("刷新失败！"), w); });
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    bool flashed = false;
    pumpUntil([&] { return flashed = Frm_WaitLoading1->isVisible(); }, 2 * MyOverlayReturnMs);
    EXPECT_FALSE(flashed);
}

TEST_F(Road, DialogOverlayBelongsToTheDialog)
{
    QWidget dialog;
    std::atomic<bool> done{false};
    bool sawOwn = false;
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在连接服务器，请稍候......");
    opt.ownOverlay = true;
    opt.onHide = [&](QWidget*) { done = true; };
    MyRunWorker(&dialog, opt, [&](TMyRoadT<QWidget>& road) {
        road.step([&](QWidget* w) {
            sawOwn = DialogWaitForm && DialogWaitForm->parentWidget() == w && DialogWaitForm->isVisible() &&
                     DialogWaitForm->LB_Content->text() == QStringLiteral("正在连接服务器，请稍候......");
        });
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    EXPECT_TRUE(sawOwn);
    EXPECT_TRUE(DialogWaitForm.isNull());  // freed by the hide step
}

TEST_F(Road, ClosuresCarryTheirValuesAndSkipAGoneOwner)
{
    auto* owner = new QLabel;
    QPointer<QLabel> guarded(owner);
    std::atomic<bool> finished{false};
    QString seen;
    bool secondRan = false;
    std::promise<void> deleted;
    auto df = deleted.get_future().share();
    std::thread([&, guarded, df] {
        TMyProcHolder h;
        MakeSyncProc3(h, [&](QLabel* l, bool flag, QString text, int value) {
            l->setText(text);
            seen = QStringLiteral("%1 %2 %3 gui=%4").arg(flag).arg(text).arg(value).arg(MyIsGuiThread());
        }, guarded, true, QStringLiteral("正在加载"), 7);
        MySynchronize(h);
        EXPECT_FALSE(h);  // released after the call
        df.wait();
        MakeSyncProc1Int(h, [&](QLabel*, int) { secondRan = true; }, guarded, 1);
        MySynchronize(h);
        finished = true;
    }).detach();
    ASSERT_TRUE(pumpUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringLiteral("1 正在加载 7 gui=1"));
    EXPECT_EQ(owner->text(), QStringLiteral("正在加载"));
    delete owner;
    deleted.set_value();
    ASSERT_TRUE(pumpUntil([&] { return finished.load(); }));
    EXPECT_FALSE(secondRan);
}

TEST_F(Road, SyncCallOnTheGuiThreadRunsDirectly)
{
    bool ran = false;
    MySyncCall([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(MySyncCall([] { throw std::logic_error("x"); }), std::logic_error);
}

#include "dialogs.h"

#include <QPlainTextEdit>
#include <QPushButton>

// Looks: the overlay's size and colours, the batch-failure dialog's layout.
// The renderings land in /tmp for a look by eye.
TEST_F(Road, OverlayAndBatchDialogLooks)
{
    TFrm_WaitLoading1 overlay;
    overlay.LB_Content->setText(QStringLiteral("正在加载数据，请稍候......"));
    overlay.show();
    QCoreApplication::processEvents();
    const QImage img = overlay.grab().toImage();
    img.save(QStringLiteral("/tmp/vrn_waitloading1.png"));
    EXPECT_EQ(overlay.size(), QSize(450, 180));
    EXPECT_EQ(img.pixelColor(2, 2), QColor(0x4E, 0x7C, 0xB5));
    EXPECT_NEAR(overlay.windowOpacity(), 234 / 255.0, 0.01);
    EXPECT_TRUE(overlay.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(overlay.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay.LB_Content->wordWrap());
    EXPECT_TRUE(overlay.LB_Content->font().bold());
    EXPECT_GT(overlay.LB_Content->x(), overlay.ActivityIndicator1->x() + overlay.ActivityIndicator1->width() - 1);
    bool whiteText = false;  // some white pixels inside the label: the text is drawn in white
    const QRect lr = overlay.LB_Content->geometry();
    for (int y = lr.top(); y < lr.bottom() && !whiteText; ++y)
        for (int x = lr.left(); x < lr.right() && !whiteText; ++x)
            whiteText = img.pixelColor(x, y).lightness() > 240;
    EXPECT_TRUE(whiteText);

    TFrm_Clt_ShowBillInfo dlg;
    dlg.Memo1->setPlainText(QStringLiteral("序号2：产品编号重复！\r\n序号5：删除失败！"));
    dlg.show();
    QCoreApplication::processEvents();
    dlg.grab().save(QStringLiteral("/tmp/vrn_showbillinfo.png"));
    EXPECT_EQ(dlg.size(), QSize(444, 288));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(dlg.Memo1->geometry(), QRect(10, 32, 425, 201));
    EXPECT_EQ(dlg.BitBtn3->geometry(), QRect(335, 249, 100, 30));
    EXPECT_TRUE(dlg.Memo1->isReadOnly());
    EXPECT_EQ(QApplication::focusWidget(), dlg.BitBtn3);
}

// A window manager gives a plain dialog minimise and maximise buttons, and some
// keep them whatever the dialog asks: every box, of the core's messages and of the
// widgets' own, has a title strip of its own whose one button closes it as Esc would.
TEST_F(CoreTest, EveryMessageBoxHasItsCloseButtonAlone)
{
    MySetMessageSink(nullptr);  // the real boxes
    vrn::setWidgetMessageSink(nullptr);
    QStringList texts, titles;
    QList<Qt::WindowFlags> flags;
    QList<int> stripButtons;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        flags << box->windowFlags();
        auto* strip = box->findChild<QWidget*>(QStringLiteral("titleStrip"));
        auto* caption = box->findChild<QLabel*>(QStringLiteral("titleText"));
        titles << (caption ? caption->text() : QString());
        stripButtons << (strip ? int(strip->findChildren<QAbstractButton*>().size()) : 0);
        if (auto* close = box->findChild<QAbstractButton*>(QStringLiteral("closeButton")))
            close->click();
        else
            box->reject();
    });
    poll.start(10);
    MyShowInfo(QStringLiteral("信息"));
    EXPECT_FALSE(MyAskQuestion(QStringLiteral("问题")));
    EXPECT_EQ(MyAskYesNoCancel(QStringLiteral("三选一")), TMyAnswer::Cancel);
    vrn::widgetMessageSink().info(nullptr, QStringLiteral("表格信息"));
    EXPECT_FALSE(vrn::widgetMessageSink().question(nullptr, QStringLiteral("询问"), QStringLiteral("表格问题"), true));
    EXPECT_EQ(texts, QStringList({"信息", "问题", "三选一", "表格信息", "表格问题"}));
    EXPECT_EQ(titles, QStringList({"提示", "询问", "询问", "提示", "询问"}));
    EXPECT_EQ(stripButtons, QList<int>({1, 1, 1, 1, 1}));
    for (const Qt::WindowFlags f : flags)
        EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint)) << f.toInt();
}

// Enter takes a question's default button: 是, unless the question's 是 deletes
// or clears data. The core's questions, the widgets' own and the recording sink
// all keep the default the call site gave.
TEST_F(CoreTest, EnterTakesYesUnlessTheQuestionDestroys)
{
    MySetMessageSink(nullptr);  // the real boxes
    vrn::setWidgetMessageSink(nullptr);
    QStringList defaults;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        defaults << (box->defaultButton() == box->button(QMessageBox::Yes) ? "是" : "否");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
    });
    poll.start(10);
    EXPECT_TRUE(MyAskQuestion(QStringLiteral("是否确定退出系统？")));
    EXPECT_FALSE(MyAskQuestion(QStringLiteral("是否确定删除？"), nullptr, TMyQuestion::Destructive));
    EXPECT_TRUE(vrn::widgetMessageSink().question(nullptr, QStringLiteral("询问"), QStringLiteral("继续？"), true));
    EXPECT_FALSE(vrn::widgetMessageSink().question(nullptr, QStringLiteral("询问"), QStringLiteral("覆盖？"), false));
    poll.stop();
    EXPECT_EQ(defaults, QStringList({"是", "否", "是", "否"}));

    TMyRecordingSink sink;
    MyAskQuestion(QStringLiteral("是否确定退出系统？"));
    MyAskQuestion(QStringLiteral("是否确定删除？"), nullptr, TMyQuestion::Destructive);
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_TRUE(sink.shown[0].defaultYes);
    EXPECT_FALSE(sink.shown[1].defaultYes);
}
