// The once-shown form base: FormShow on the first show only, each sizing and each frame.
#include "../core/testenv.h"

#include "core/dialogs.h"
#include "core/patterns/form.h"
#include "tests/support/fixedframe.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

template <class Base>
class CountingForm : public TMyForm<Base> {
public:
    using TMyForm<Base>::TMyForm;
    int shows = 0;
    bool visibleAtFormShow = false;

protected:
    void FormShow() override
    {
        ++shows;
        visibleAtFormShow = this->isVisible();
    }
};

template <class Form>
void expectOneFormShow(Form& f)
{
    EXPECT_EQ(f.shows, 0) << "not before the first show";
    f.show();
    EXPECT_EQ(f.shows, 1);
    EXPECT_TRUE(f.visibleAtFormShow);
    f.hide();
    f.show();
    f.showMinimized();
    f.showNormal();
    EXPECT_EQ(f.shows, 1) << "a later show runs it again";
}

TEST(FormBase, FormShowRunsOnTheFirstShowOnly)
{
    vrnTestApp();
    {
        SCOPED_TRACE("dialog");
        CountingForm<QDialog> f;
        expectOneFormShow(f);
    }
    {
        SCOPED_TRACE("window");
        CountingForm<QWidget> f;
        expectOneFormShow(f);
    }
    {
        SCOPED_TRACE("main window");
        CountingForm<QMainWindow> f;
        expectOneFormShow(f);
    }
}

using Sizing = TMyFormSizing;

// A form resized below the least form size, alone or as the content of a
// child frame of the main window's area.
TEST(FormBase, EachSizingKeepsItsLeastSize)
{
    vrnTestApp();
    const QSize small(400, 300);
    const QSize least(kMyMinFormWidth, kMyMinFormHeight);
    struct Case {
        const char* name;
        Sizing sizing;
        bool inFrame;
        QSize form;   // the form (alone) or its frame, after the resize
    } cases[] = {
        {"free, alone", Sizing::Free, false, small},
        {"at least the minimum, alone", Sizing::AtLeastMinimum, false, least},
        {"child at least the minimum, alone: nothing to raise", Sizing::ChildAtLeastMinimum, false, small},
        {"free, in a frame", Sizing::Free, true, small},
        {"child at least the minimum, in a frame", Sizing::ChildAtLeastMinimum, true, least},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.inFrame) {
            CountingForm<QWidget> f(nullptr, c.sizing);
            f.show();
            f.resize(small);
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.size() == c.form; }, 5000)) << f.width() << "x" << f.height();
            continue;
        }
        QMdiArea area;
        area.resize(1200, 800);
        auto* f = new CountingForm<QWidget>(nullptr, c.sizing);
        QMdiSubWindow* sub = area.addSubWindow(f);
        area.show();
        sub->show();
        sub->resize(small);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sub->size() == c.form; }, 5000))
            << sub->width() << "x" << sub->height();
    }
}

TEST(FormBase, TheMainWindowKeepsTheLeastFormSize)
{
    vrnTestApp();
    CountingForm<QMainWindow> f(nullptr, Sizing::AtLeastMinimum);
    f.show();
    f.resize(500, 400);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.size() == QSize(kMyMinFormWidth, kMyMinFormHeight); }, 5000))
        << f.width() << "x" << f.height();
}

// A dialog being shown hands its focus out as a Tab would, and a line editor
// selects its whole text on a Tab: a form that asks for the caret at the end in
// FormShow keeps it there (the first key goes after the text), a plain focus
// keeps the editor's own way.
class CaretForm : public TMyFormDialog {
public:
    CaretForm()
    {
        atEnd = new QLineEdit(QStringLiteral("仓库一"), this);
        plain = new QLineEdit(QStringLiteral("备注"), this);
        plain->move(0, 40);
    }
    QLineEdit* atEnd;
    QLineEdit* plain;
    bool askAtEnd = true;

protected:
    void FormShow() override
    {
        if (askAtEnd)
            MyFocusAtEnd(atEnd);
        else
            plain->setFocus();
    }
};

TEST(FormBase, TheCaretAskedForInFormShowStaysAfterTheText)
{
    vrnTestApp();
    {
        CaretForm f;
        f.show();
        EXPECT_EQ(f.focusWidget(), f.atEnd);
        EXPECT_FALSE(f.atEnd->hasSelectedText()) << f.atEnd->selectedText().toStdString();
        EXPECT_EQ(f.atEnd->cursorPosition(), 3);
        QApplication::setActiveWindow(&f);
        QTest::keyClicks(f.atEnd, QStringLiteral("A"));
        EXPECT_EQ(f.atEnd->text(), QStringLiteral("仓库一A"));
    }
    {
        CaretForm f;
        f.askAtEnd = false;
        f.show();
        EXPECT_EQ(f.focusWidget(), f.plain);
        EXPECT_EQ(f.plain->selectedText(), QStringLiteral("备注"));
    }
}

// Enter on a focused button presses it, in every form; elsewhere it does what the form says.
TEST(FormBase, EnterPressesTheFocusedButton)
{
    vrnTestApp();
    TMyFormDialog f;
    auto* edit = new QLineEdit(&f);
    auto* push = new QPushButton(QStringLiteral("连接服务器(&O)"), &f);
    auto* tool = new QToolButton(&f);
    push->setAutoDefault(false);  // as every command button: no implicit default
    int pushed = 0, tooled = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushed; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tooled; });
    f.show();
    QApplication::setActiveWindow(&f);
    for (QWidget* w : {static_cast<QWidget*>(push), static_cast<QWidget*>(tool), static_cast<QWidget*>(edit)}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    }
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(tooled, 1);
    EXPECT_TRUE(f.isVisible());
}

} // namespace

namespace {

using Frame = TMyFormFrame;

// A dialog declares its frame once: the flags follow, a fixed frame keeps the
// size it was shown with, and the window manager's minimise or maximise (which
// some draw whatever the flags say) is undone.
TEST(FormBase, EachFrameGivesItsBorderIconsAndKeepsAFixedFrameAsShown)
{
    vrnTestApp();
    struct Case {
        const char* name;
        Frame frame;
        Qt::WindowFlags icons;  // the border icons asked of the window manager
    } cases[] = {
        {"single border, system menu only", Frame::Single, vrntest::kSystemMenuOnly},
        {"single border without border icons", Frame::Bare, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingForm<QDialog> f(nullptr, c.frame);
        f.resize(347, 301);
        f.show();
        EXPECT_EQ(f.size(), QSize(347, 301)) << "fixed at the size it was shown with";
        vrntest::expectFixedFrame(&f, c.icons);
        EXPECT_EQ(f.shows, 1);
    }
    // A fixed frame whose content needs more room once shown (a line one mode
    // shows) takes that room as its one size: never a least size above the largest.
    {
        SCOPED_TRACE("content that grows after the show");
        CountingForm<QDialog> f(nullptr, Frame::Single);
        auto* layout = new QVBoxLayout(&f);
        auto* body = new QWidget(&f);
        body->setMinimumSize(300, 200);
        layout->addWidget(body);
        auto* line = new QWidget(&f);
        line->setMinimumHeight(40);
        line->hide();
        layout->addWidget(line);
        f.show();
        const int shown = f.height();
        line->show();
        EXPECT_TRUE(vrntest::waitUntil([&] { return f.height() >= shown + 40; })) << f.height();
        EXPECT_EQ(f.minimumSize(), f.maximumSize());
        EXPECT_EQ(f.size(), f.maximumSize());
    }
    // The platform's frame stays the platform's: resizable, and it may be minimised.
    CountingForm<QDialog> sizeable(nullptr, Frame::Sizeable);
    sizeable.resize(400, 300);
    sizeable.show();
    EXPECT_NE(sizeable.minimumSize(), sizeable.maximumSize());
    sizeable.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sizeable.isMinimized());
}

} // namespace
