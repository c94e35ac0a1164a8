// An information shown in its window (MyShowInfoInWindow): the window under it
// keeps the keyboard, a scanner's keys neither go into it nor close it, and it
// closes by its button or Esc alone, one panel after the other.
#include "messages.h"
#include "testenv.h"

#include "tests/support/scannerkeys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A window as the scan dialog is: a box whose Return takes the code, Esc closes it.
class CodeWindow : public QDialog {
public:
    CodeWindow()
    {
        box = new QLineEdit(this);
        box->setGeometry(20, 20, 300, 30);
        box->installEventFilter(this);
        resize(724, 331);
    }
    QLineEdit* box;
    QStringList codes;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == box && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return) {
            codes << box->text();
            box->clear();
            return true;
        }
        return QDialog::eventFilter(o, e);
    }
};

// The panel up in w, or null.
QWidget* panelIn(const QWidget& w)
{
    for (QWidget* p : w.findChildren<QWidget*>(QStringLiteral("vrnInfoPanel")))
        if (p->isVisible())
            return p;
    return nullptr;
}

QString textIn(const QWidget& w)
{
    QWidget* p = panelIn(w);
    auto* l = p ? p->findChild<QLabel*>(QStringLiteral("infoText")) : nullptr;
    return l ? l->text() : QString();
}

// Through the window system to whichever window has the focus, as a keyboard's key goes.
void key(const QWidget& fallback, int k)
{
    QWindow* to = QGuiApplication::focusWindow();
    QTest::keyClick(to ? to : fallback.windowHandle(), Qt::Key(k));
}

class InfoInWindow : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySetMessageSink(nullptr);  // the real panels
        window = std::make_unique<CodeWindow>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->box->setFocus();
    }
    std::unique_ptr<CodeWindow> window;
};

TEST_F(InfoInWindow, AScannersKeysGoOnToTheWindowAndTheOperatorClosesThePanelsInTurn)
{
    CodeWindow& w = *window;
    QStringList closed;
    MyShowInfoInWindow(QStringLiteral("第一"), &w, [&] { closed << QStringLiteral("第一"); });
    MyShowInfoInWindow(QStringLiteral("第二"), &w, [&] { closed << QStringLiteral("第二"); });
    EXPECT_TRUE(MyInfoInWindowShown(&w));
    EXPECT_EQ(textIn(w), QStringLiteral("第一"));

    // Codes, a blank among them, each with its Return, while the panel is up.
    ScannerKeys keys(w.windowHandle(), {QStringLiteral("A 1"), QStringLiteral("B2")}, 3, 3);
    keys.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.done(); }, 10000));
    EXPECT_EQ(w.codes, (QStringList{QStringLiteral("A 1"), QStringLiteral("B2")}));
    EXPECT_EQ(textIn(w), QStringLiteral("第一"));
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_EQ(QGuiApplication::focusWindow(), w.windowHandle());
    EXPECT_TRUE(w.box->hasFocus());

    // A click on its button closes it and the next comes up; the box keeps the keyboard.
    auto* ok = panelIn(w)->findChild<QPushButton*>(QStringLiteral("infoButton"));
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(closed, QStringList{QStringLiteral("第一")});
    EXPECT_EQ(textIn(w), QStringLiteral("第二"));
    EXPECT_TRUE(w.box->hasFocus());

    // Esc closes the panel, not the window under it ...
    key(w, Qt::Key_Escape);
    EXPECT_EQ(closed, (QStringList{QStringLiteral("第一"), QStringLiteral("第二")}));
    EXPECT_EQ(panelIn(w), nullptr);
    EXPECT_FALSE(MyInfoInWindowShown(&w));
    EXPECT_TRUE(w.isVisible());
    // ... and with none up it is the window's again.
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(InfoInWindow, APanelWhoseWindowGoesFirstIsNeverAnswered)
{
    int answered = 0;
    {
        CodeWindow other;
        other.show();
        MyShowInfoInWindow(QStringLiteral("甲"), &other, [&] { ++answered; });
        MyShowInfoInWindow(QStringLiteral("乙"), other.box, [&] { ++answered; });  // any widget of the window
        EXPECT_EQ(textIn(other), QStringLiteral("甲"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 0);
    // Without a window to show it in, it is the information box, answered when closed.
    QPointer<QWidget> box;
    QTimer::singleShot(0, [&] {
        box = QApplication::activeModalWidget();
        if (box)
            box->close();
    });
    MyShowInfoInWindow(QStringLiteral("丙"), nullptr, [&] { ++answered; });
    EXPECT_EQ(answered, 1);
}

} // namespace
