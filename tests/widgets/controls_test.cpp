#include "platform/widgets/editors.h"
#include "platform/widgets/gridutils.h"
#include "platform/widgets/linkmemo.h"
#include "platform/widgets/ribbon.h"
#include "platform/widgets/rightsgrid.h"
#include "platform/widgets/statuspanels.h"
#include "platform/widgets/uiseams.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QPointer>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vrn;

TEST(Ribbon, PagesGroupsAndNamedButtons)
{
    vrntest::app();
    Ribbon r;
    RibbonPage* base = r.addPage(QStringLiteral("基础数据"));
    RibbonPage* office = r.addPage(QStringLiteral("办公"));
    RibbonGroup* g = base->addGroup(QStringLiteral("字典"));
    QToolButton* dict = g->addLargeButton("B_B_BaseList", QStringLiteral("系统字典"));
    auto* menu = new QMenu(&r);
    menu->addAction(QStringLiteral("产品资料"))->setObjectName("B_B_Input_GoodsInfo");
    QToolButton* imp = base->addGroup(QStringLiteral("产品"))->addDropDownButton("B_B_InputGoods", QStringLiteral("导入产品"), menu);
    office->addGroup(QStringLiteral("办公"))->addSmallButton("B_O_Jsb", QStringLiteral("记事本"));
    auto* app = new QMenu(&r);
    r.setApplicationMenu(app);

    EXPECT_EQ(r.pageCount(), 2);
    EXPECT_EQ(r.pageCaption(1), "办公");
    EXPECT_EQ(r.button("B_B_BaseList"), dict);
    EXPECT_EQ(r.button("B_O_Jsb")->text(), "记事本");
    EXPECT_EQ(r.button("nothing"), nullptr);
    EXPECT_EQ(imp->menu(), menu);
    EXPECT_EQ(r.applicationButton()->text(), "系统");
    EXPECT_EQ(r.applicationButton()->menu(), app);
    QSignalSpy clicked(dict, &QToolButton::clicked);
    dict->click();
    EXPECT_EQ(clicked.count(), 1);
    QSignalSpy changed(&r, &Ribbon::currentPageChanged);
    r.tabBar()->setCurrentIndex(1);
    EXPECT_EQ(r.currentPage(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST(StatusPanels, NamedPanelsSizedByFractions)
{
    vrntest::app();
    QStatusBar bar;
    StatusPanels panels(&bar);
    for (const char* n : {"dir", "date", "account", "operator", "spare"}) panels.addPanel(n);
    panels.setWidthFractions({0.1, 0.3, 0.3, 0.15, 0.15});
    EXPECT_EQ(panels.widthsFor(1000), (QList<int>{100, 300, 300, 150, 150}));
    panels.setText("operator", QStringLiteral("张三(系统管理员权限)"));
    EXPECT_EQ(panels.text("operator"), "张三(系统管理员权限)");
    QSignalSpy clicked(&panels, &StatusPanels::panelClicked);
    QTest::mouseClick(panels.panel("dir"), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "dir");
}

TEST(Editors, NullableDateEdit)
{
    vrntest::app();
    NullableDateEdit e;
    EXPECT_TRUE(e.isNull());
    EXPECT_FALSE(e.nullableDate().isValid());
    EXPECT_EQ(e.text().trimmed(), "");
    e.setNullableDate(QDate(2024, 2, 29));
    EXPECT_EQ(e.nullableDate(), QDate(2024, 2, 29));
    EXPECT_EQ(e.text(), "2024-02-29");
    e.selectAll();
    QTest::keyClick(&e, Qt::Key_Delete);
    EXPECT_TRUE(e.isNull());
    e.setNullableDate(QDate());
    EXPECT_TRUE(e.isNull());
}

TEST(Editors, ADateTypedIntoAnEmptyBoxIsTheDateTyped)
{
    vrntest::app();
    const struct {
        const char* typed;
        QDate want;
    } cases[] = {
        {"2024-01-05", QDate(2024, 1, 5)},
        {"20240105", QDate(2024, 1, 5)},
        {"1999-12-31", QDate(1999, 12, 31)},
        {"2024-1-5", QDate(2024, 1, 5)},
        {"2024/01/05", QDate(2024, 1, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QWidget host;
        auto* e = new NullableDateEdit(&host);
        host.show();
        e->setFocus();
        QTest::keyClicks(e, QString::fromLatin1(c.typed));
        EXPECT_EQ(e->nullableDate(), c.want) << e->text().toStdString();
    }
}

// Any date-and-time box the separators are kept on: typed over from its year, it
// holds what was typed, separators or none, whatever the clock or the old value said.
TEST(Editors, ADateAndTimeTypedInFullIsTheOneTyped)
{
    vrntest::app();
    const struct {
        const char* typed;
        QDateTime want;
    } cases[] = {
        {"2026-12-18 08:00:00", QDateTime(QDate(2026, 12, 18), QTime(8, 0))},
        {"2026-12-18 08:45:12", QDateTime(QDate(2026, 12, 18), QTime(8, 45, 12))},
        {"2026/12/18 23:59:59", QDateTime(QDate(2026, 12, 18), QTime(23, 59, 59))},
        {"2026-1-5 8:5:7", QDateTime(QDate(2026, 1, 5), QTime(8, 5, 7))},
        {"20261218084512", QDateTime(QDate(2026, 12, 18), QTime(8, 45, 12))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QWidget host;
        auto* e = new QDateTimeEdit(&host);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        e->setDateTime(QDateTime(QDate(2024, 5, 6), QTime(10, 23, 45)));
        keepTypedSeparators(e);
        host.show();
        e->setFocus();
        e->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(e, QString::fromLatin1(c.typed));
        EXPECT_EQ(e->dateTime(), c.want) << e->text().toStdString();
    }
}

TEST(Editors, PopupEditShowsItsWidgetAndKeepsATag)
{
    vrntest::app();
    QWidget host;
    auto* edit = new PopupEdit(&host);
    auto* list = new QListWidget;
    list->addItem(QStringLiteral("单位"));
    edit->setPopupWidget(list);
    host.show();
    QSignalSpy shown(edit, &PopupEdit::popupShown), hidden(edit, &PopupEdit::popupHidden);
    QTest::keyClick(edit, Qt::Key_F4);
    EXPECT_TRUE(edit->isPopupVisible());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(list->window(), edit->popupFrame());
    edit->hidePopup();
    EXPECT_FALSE(edit->isPopupVisible());
    EXPECT_EQ(hidden.count(), 1);
    edit->setTag(12);
    EXPECT_EQ(edit->tag().toInt(), 12);
}

// One lookup list serves several edits: each drop-down borrows it, and the
// edit that dropped it last keeps it; neither frees it.
TEST(Editors, PopupEditsShareOneBorrowedWidget)
{
    vrntest::app();
    QWidget host;
    auto* a = new PopupEdit(&host);
    auto* b = new PopupEdit(&host);
    QPointer<QListWidget> list = new QListWidget(&host);
    QStringList bound;
    for (PopupEdit* e : {a, b}) {
        e->setDropOnDown(true);
        e->setClearOnDoubleClick(true);
        QObject::connect(e, &PopupEdit::initPopup, e, [&, e] {
            bound << e->objectName();
            e->setPopupWidget(list, false);
        });
    }
    a->setObjectName("a");
    b->setObjectName("b");
    host.show();
    QTest::keyClick(a, Qt::Key_Down);
    EXPECT_TRUE(a->isPopupVisible());
    EXPECT_EQ(list->window(), a->popupFrame());
    a->hidePopup();
    QTest::keyClick(b, Qt::Key_Down);
    EXPECT_EQ(list->window(), b->popupFrame());
    b->hidePopup();
    EXPECT_EQ(bound, (QStringList{"a", "b"}));
    // Reopening shows the list as it is, without binding it again.
    a->setPopupWidget(list, false);
    a->reopenPopup();
    EXPECT_TRUE(a->isPopupVisible());
    EXPECT_EQ(bound.size(), 2);
    a->hidePopup();
    QApplication::processEvents();
    ASSERT_FALSE(list.isNull());

    b->setText("个");
    b->setTag(12);
    QSignalSpy cleared(b, &PopupEdit::cleared);
    QTest::mouseDClick(b, Qt::LeftButton);
    EXPECT_EQ(b->text(), "");
    EXPECT_EQ(b->tagId(), 0);
    EXPECT_EQ(cleared.count(), 1);
}

// The number shown may be rounded; the number kept and saved never is.
TEST(Editors, CalcEditKeepsTheExactValue)
{
    vrntest::app();
    QWidget host;
    auto* other = new QLineEdit(&host);
    auto* e = new CalcEdit(&host);
    e->setDisplayFormat("#,##0.00");
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    e->setValue(1234.56789);
    EXPECT_EQ(e->text(), "1,234.57");
    EXPECT_EQ(e->value(), 1234.56789);
    e->setFocus();
    EXPECT_EQ(e->text(), "1234.56789");
    other->setFocus();
    EXPECT_EQ(e->value(), 1234.56789) << "focus alone changes nothing";

    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "12.5");
    EXPECT_EQ(e->value(), 12.5);
    other->setFocus();
    EXPECT_EQ(e->text(), "12.50");
    EXPECT_EQ(e->value(), 12.5);

    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "-");
    EXPECT_FALSE(e->hasNumber());
    EXPECT_EQ(e->value(), 0);
    QTest::keyClicks(e, "x");
    EXPECT_EQ(e->text(), "-") << "letters are not taken";

    e->setValue(12);
    for (QChar k : QStringLiteral("+3*2="))
        e->calculatorKey(k);
    EXPECT_EQ(e->value(), 30);
}

TEST(RightsGrid, CellsPaintByPlace)
{
    vrntest::app();
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    pal.setColor(QPalette::Base, Qt::white);
    QFont font;
    font.setPixelSize(16);
    struct Case { int col, row; bool selected; QColor fill; bool redText; };
    const Case cases[] = {
        {3, 0, false, QColor(0xF0, 0xF0, 0xF0), false}, // header row
        {0, 4, false, QColor(0xF0, 0xF0, 0xF0), false}, // header column
        {1, 2, false, QColor(0xF0, 0xF0, 0xF0), false}, // module caption
        {1, 2, true, QColor(0xF0, 0xF0, 0xF0), false},  // selected caption: not highlighted
        {3, 2, true, Qt::white, true},                   // selected right: window colour, red tick
        {4, 5, false, Qt::white, true},
    };
    for (const Case& c : cases) {
        QImage img(40, 24, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QPainter p(&img);
        MyDrawGridCell(&p, {c.col, c.row, img.rect(), QStringLiteral("√"), c.selected, false}, pal, font);
        p.end();
        EXPECT_EQ(img.pixelColor(1, 1), c.fill) << c.col << "," << c.row;
        bool red = false;
        for (int y = 0; y < img.height() && !red; ++y)
            for (int x = 0; x < img.width() && !red; ++x) {
                const QColor px = img.pixelColor(x, y);
                red = px.red() > 180 && px.green() < 90 && px.blue() < 90;
            }
        EXPECT_EQ(red, c.redText) << c.col << "," << c.row;
    }
}

// The seam's file dialogs show sizes, types and dates in Chinese whatever the
// system's language (the toolkit says "2 bytes", "Folder", "Excel 2007
// spreadsheet" and "17 Dec" there).
TEST(FileChooser, DialogsShowTheirColumnsInChinese)
{
    vrntest::app();
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QFile sheet(dir.path() + QStringLiteral("/a.xlsx"));
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write(QByteArray(3 * 1024 + 512, 'x'));
    sheet.close();
    const QDateTime stamp(QDate(2024, 5, 6), QTime(10, 20));
    ASSERT_TRUE(sheet.open(QIODevice::ReadWrite));
    ASSERT_TRUE(sheet.setFileTime(stamp, QFileDevice::FileModificationTime));
    sheet.close();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    vrn::setFileChooser(nullptr);
    QList<QStringList> rows;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        auto* proxy = dlg->proxyModel();
        auto* files = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
        for (const QString& name : {QStringLiteral("sub"), QStringLiteral("a.xlsx")}) {
            QStringList row;
            for (int c = 1; c <= 3; ++c)
                row << (files ? proxy->mapFromSource(files->index(dir.path() + '/' + name, c)).data().toString() : QString());
            rows << row;
        }
        dlg->reject();
    });
    poll.start(10);
    EXPECT_TRUE(vrn::fileChooser().chooseOpenFiles(nullptr, QStringLiteral("选择文件"), QStringLiteral("Excel文件(*.xls *.xlsx)"), false).isEmpty());
    EXPECT_TRUE(vrn::fileChooser().chooseFolder(nullptr, QStringLiteral("选择文件夹")).isEmpty());
    vrn::SaveFileRequest save;
    save.filters = QStringList{QStringLiteral("Excel文件(*.xlsx)")};
    EXPECT_FALSE(vrn::fileChooser().chooseSaveFile(nullptr, save).accepted);
    QLocale::setDefault(before);
    const QStringList folder{"", "文件夹", QFileInfo(dir.path() + "/sub").lastModified().toString("yyyy-MM-dd hh:mm")};
    const QStringList file{"3.5 KB", "XLSX 文件", "2024-05-06 10:20"};
    EXPECT_EQ(rows, QList<QStringList>({folder, file, folder, file, folder, file}));
}

// ---- the remark boxes' link look -------------------------------------------------------
TEST(LinkMemo, FindsTheWebAddressesOfALine)
{
    const struct {
        const char* text;
        std::vector<const char*> links;
    } cases[] = {
        {"没有链接", {}},
        {"详见 http://example.com/a?b=1。", {"http://example.com/a?b=1"}},
        {"官网www.vrn.cn，欢迎", {"www.vrn.cn"}},
        {"(https://a.b/c), ftp://f.example/x.", {"https://a.b/c", "ftp://f.example/x"}},
        {"写信 mailto:a@b.cn 或看 file:///c:/a.txt", {"mailto:a@b.cn", "file:///c:/a.txt"}},
        {"\"http://q.example/\"<http://r.example>", {"http://q.example/", "http://r.example"}},
        {"HTTP://UP.EXAMPLE WWW.UP.CN", {"HTTP://UP.EXAMPLE", "WWW.UP.CN"}},
        {"只写了 http:// 和 www. 还不算", {}},
        {"xwww.no 和 nothttp://x 不在词首", {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList found;
        for (const TextSpan& s : findWebAddresses(text))
            found << text.mid(s.start, s.length);
        QStringList expected;
        for (const char* l : c.links)
            expected << QString::fromUtf8(l);
        EXPECT_EQ(found, expected) << c.text;
    }
}

// An address typed shows as a link; the text stays plain.
TEST(LinkMemo, TypedAddressesShowAsLinks)
{
    vrntest::app();
    LinkMemo memo;
    memo.show();
    memo.setPlainText(QStringLiteral("见 "));
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, QStringLiteral("www.vrn.cn ok"));
    const auto formatAt = [&](int pos) {
        const QTextBlock b = memo.document()->firstBlock();
        for (const QTextLayout::FormatRange& r : b.layout()->formats())
            if (pos >= r.start && pos < r.start + r.length)
                return r.format;
        return QTextCharFormat();
    };
    const QString text = memo.toPlainText();
    EXPECT_EQ(text, QStringLiteral("见 www.vrn.cn ok"));
    const int at = int(text.indexOf(QStringLiteral("www")));
    for (int i = at; i < at + 10; ++i) {
        EXPECT_EQ(formatAt(i).foreground().color(), QColor(Qt::blue)) << i;
        EXPECT_TRUE(formatAt(i).fontUnderline()) << i;
    }
    EXPECT_FALSE(formatAt(0).fontUnderline());
    EXPECT_FALSE(formatAt(at + 11).fontUnderline());
    // A second address typed after a blank is a link of its own; the document holds no anchors.
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, QStringLiteral(" http://a.example/x"));
    const int second = int(memo.toPlainText().indexOf(QStringLiteral("http")));
    EXPECT_TRUE(formatAt(second + 17).fontUnderline());
    EXPECT_FALSE(memo.document()->toHtml().contains(QStringLiteral("href")));
}
