// Looks of the connection and login dialogs and the main window: no text is
// clipped; with VRN_SNAPSHOT_DIR set the renderings are written there.
#include "about.h"
#include "changepwd.h"
#include "concfg.h"
#include "loginuser.h"
#include "mainform.h"
#include "wstest.h"

#include "tests/support/fixedframe.h"

#include "core/registry.h"
#include "platform/widgets/ribbon.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

namespace {
// Does nothing unless the variable is set. The directory must exist already, since saving a pixmap
// does not create it.
void snapshot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("VRN_SNAPSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

// Every visible label and button shows its whole text.
void expectNothingClipped(QWidget* root)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Asks whether the widget would show once root does, so text on hidden parts is not
        // measured.
        if (!w->isVisibleTo(root))
            continue;
        // Wrapped labels are left out because they may rightly be narrower than their text on one
        // line. Otherwise a label 60 pixels wide with a text of 70 fails.
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && !l->wordWrap())
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->text().toStdString();
    }
}
}

class Looks : public wstest::WorkspaceTest {};

TEST_F(Looks, ConnectionLoginAndMainWindow)
{
    MySession.srvname = QStringLiteral("192.168.1.20");
    MySession.srvport = 6102;
    TFrm_Clt_ConCfg con;
    con.OpenMode = 1;
    con.show();
    // Lets the events posted by show run, so that widths are measured after the layout has been
    // applied.
    QCoreApplication::processEvents();
    expectNothingClipped(&con);
    snapshot(&con, "concfg");

    MySession.accountid = 1;
    MySession.AccountName = QStringLiteral("演示账套");
    MySession.opid = 2;
    MySession.OpName = QStringLiteral("系统管理员");
    TFrm_Clt_LoginUser login;
    login.LoginMode = 1;
    login.show();
    login.Box_LoginAct->setEntry(1, QStringLiteral("演示账套"));
    login.Box_LoginUser->setEntry(2, QStringLiteral("系统管理员"));
    QCoreApplication::processEvents();
    expectNothingClipped(&login);
    snapshot(&login, "login");

    // Stands before the main window and so is destroyed after it; the window's load needs
    // something to answer.
    wstest::Server server;
    MySession.rightname = QStringLiteral("系统管理员权限");
    WindowRegistry::instance().clear();
    // Plain labels take the place of the pages, so what is looked at is the main window around
    // them.
    WindowRegistry::instance().registerFactory(QStringLiteral("TFrm_XT_Welcome"), [](QWidget*, const QVariantMap&) {
        return static_cast<QWidget*>(new QLabel(QStringLiteral("欢迎使用")));
    });
    WindowRegistry::instance().registerFactory(QStringLiteral("TFrm_AA_GoodsList"), [](QWidget*, const QVariantMap&) {
        return static_cast<QWidget*>(new QLabel(QStringLiteral("产品列表")));
    });
    TFrm_Main main;
    main.ExitDone = [] {};
    main.resize(1280, 800);
    main.show();
    ASSERT_TRUE(wstest::waitUntil([&] { return !main.loading(); }));
    MyWaitWorkers(3000);
    QCoreApplication::processEvents();
    // The administrator right set above lets this through. The tab caption comes from the command,
    // not from the text 产品列表 inside the page.
    main.runCommand(QStringLiteral("B_B_GoodsListClick"));
    QCoreApplication::processEvents();
    EXPECT_EQ(main.tabCaptions(), QStringList({QStringLiteral("导航窗口"), QStringLiteral("产品目录")}));
    expectNothingClipped(main.dxRibbon1);
    snapshot(&main, "main");
    WindowRegistry::instance().clear();
}

TEST_F(Looks, DialogMovesWithAMousePressOnTheForm)
{
    TFrm_Clt_ConCfg con;
    con.OpenMode = 1;
    con.move(100, 100);
    con.show();
    QCoreApplication::processEvents();
    const QPoint before = con.pos();
    const QPoint local(20, 300);  // the form below the fields
    const QPoint global = con.mapToGlobal(local);
    // Works out the local position anew for each event, because the dialog moves between them
    // while the global position is what the drag follows.
    auto send = [&](QEvent::Type t, QPoint g, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(con.mapFromGlobal(g)), QPointF(g), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&con, &e);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton);
    send(QEvent::MouseMove, global + QPoint(40, 25), Qt::LeftButton);
    // Qt reports the buttons still held after the event, so a release of the sole button carries
    // none.
    send(QEvent::MouseButtonRelease, global + QPoint(40, 25), Qt::NoButton);
    EXPECT_EQ(con.pos(), before + QPoint(40, 25));
}

// The borderless dialogs have their rounded corners from the first show on, and
// the corners follow the size.
TEST_F(Looks, BorderlessDialogsAreRoundedFromTheirFirstShow)
{
    TFrm_Clt_ConCfg con;
    con.OpenMode = 1;
    TFrm_Clt_LoginUser login;
    login.LoginMode = 1;
    for (QDialog* d : {static_cast<QDialog*>(&con), static_cast<QDialog*>(&login)}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        QCoreApplication::processEvents();
        const QRegion shown = d->mask();
        // An empty mask would mean that no shape was set, which leaves the dialog a plain
        // rectangle.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_FALSE(shown.contains(QPoint(0, 0))) << "a square corner";
        EXPECT_TRUE(shown.contains(d->rect().center()));
        // QRect's right edge is left + width - 1, so a mask as wide as the dialog stays within
        // this bound.
        EXPECT_LE(shown.boundingRect().right(), d->width());
        d->resize(d->width() + 60, d->height() + 40);
        // The mask may follow the resize a little later. Only once it has grown to the new width
        // does the corner check below tell a round corner from an outdated mask.
        ASSERT_TRUE(wstest::waitUntil([&] { return d->mask().boundingRect().width() >= d->width() - 1; }));
        EXPECT_FALSE(d->mask().contains(QPoint(d->width() - 1, d->height() - 1)));
        d->hide();
    }
}

// The about box and the password dialog have a single fixed border with only the
// system menu and its close box; minimising or maximising them is undone.
TEST_F(Looks, AboutAndPasswordHaveASingleBorderWithTheCloseBoxOnly)
{
    MySession.OpName = QStringLiteral("系统管理员");
    TFrm_About about;
    TFrm_Clt_UserChangePWD pwd;
    for (QDialog* d : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&pwd)}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        QCoreApplication::processEvents();
        // The dialog must be visible and its events handled before the helper examines the frame
        // and its boxes.
        vrntest::expectFixedFrame(d, vrntest::kSystemMenuOnly);
        d->hide();
    }
}

// The borderless login dialog shows its caption in the brand band: 系统登陆, and
// 离开锁定 when it unlocks the workspace.
TEST_F(Looks, TheLoginHeadingIsTheDialogsCaption)
{
    MySession.accountid = 1;
    MySession.AccountName = QStringLiteral("演示账套");
    MySession.opid = 2;
    MySession.OpName = QStringLiteral("系统管理员");
    // The mode alone decides the heading: 1 is the ordinary login and 3 the unlock, with the same
    // session in both.
    for (const auto& [mode, heading] : {std::pair{1, "系统登陆"}, std::pair{3, "离开锁定"}}) {
        SCOPED_TRACE(mode);
        TFrm_Clt_LoginUser login;
        login.LoginMode = mode;
        login.show();
        QCoreApplication::processEvents();
        // Found by object name, so renaming the label in the dialog fails the assertion below
        // instead of dereferencing null.
        auto* label = login.findChild<QLabel*>(QStringLiteral("LB_Heading"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromUtf8(heading));
        // Label and window title are both compared, so neither can change without the other.
        EXPECT_EQ(login.windowTitle(), QString::fromUtf8(heading));
        expectNothingClipped(&login);
    }
}
