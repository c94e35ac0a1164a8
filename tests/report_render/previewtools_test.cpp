// The preview's find, outline and page setup, and the template's preview options,
// on labels laid out from small templates of our own.
#include "helpers.h"
#include "toolbaraction.h"

#include "report/data/tablesource.h"
#include "report/facade/frxreport.h"
#include "report/ui/pagesetupdialog.h"
#include "report/ui/previewdialog.h"
#include "report/ui/reportoutputservice.h"
#include "tests/support/waituntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the global
// namespace, where QString lives. Moved into the unnamed namespace below, it would no longer be
// picked up, and failures would not show the text readably.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace report;

namespace {

// The macro must expand to a plain string literal, since the compiler joins it with the path that
// follows.
const QString kFindFixture = QStringLiteral(VRN_FIXTURES "/preview_find.fr3");

// Four labels, two to a 60 x 40 mm page: the notes of the second and third wrap
// over lines, at the spaces and (Chinese) anywhere.
TableSource labels()
{
    // The hit counts and page numbers in the tests come from these rows: "Daily Fresh" is in rows
    // 1, 2 and 4, and "有机" in rows 1 and 4. Changing a text or the order of rows means working
    // those numbers out again.
    TableSource t(QStringLiteral("frxDBDataset1"));
    t.addField(QStringLiteral("name"));
    t.addField(QStringLiteral("note"));
    t.addRow({QStringLiteral("有机绿茶"), QStringLiteral("Daily Fresh")});
    t.addRow({QStringLiteral("精选苹果"), QStringLiteral("Daily Fresh 阿克苏冰糖心红富士苹果果肉脆甜多汁")});
    t.addRow({QStringLiteral("进口牛奶"), QStringLiteral("Organic Green Tea Premium Selection")});
    t.addRow({QStringLiteral("有机红茶"), QStringLiteral("Daily Fresh")});
    return t;
}

// The report component on the find fixture with the labels bound, prepared;
// attrs are set on the template's root first, then tweak may change the rest.
struct Labels {
    // Declared before the report because the report is given its address: members are destroyed in
    // reverse order, so the table outlives the report that refers to it.
    TableSource table = labels();
    FrxReport report;
    explicit Labels(const std::vector<std::pair<QString, QString>>& attrs = {},
                    const std::function<void(Report&)>& tweak = {})
    {
        // EXPECT and not ASSERT, because ASSERT contains a return statement that GoogleTest cannot
        // use in a constructor. A failed load is recorded, and the construction carries on.
        EXPECT_TRUE(report.loadFromFile(kFindFixture));
        for (const auto& [k, v] : attrs)
            report.report().setAttr(k, v);
        if (tweak)
            tweak(report.report());
        report.setDataLink(1, &table);
        // A fixed moment keeps the prepared pages independent of the day and time of the run. Like
        // the attributes and the data link, it has to be set before prepareReport().
        report.setNow(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        EXPECT_TRUE(report.prepareReport());
    }
    // A reference into the report, good only while this object lives. A test that needs pages for
    // longer has to copy them.
    const PreparedReport& pages() const { return report.preparedReport(); }
};

QAction* action(QWidget& d, const QString& text) { return testutil::toolbarAction(d, text); }

// Finds the first item whose text contains the given string, or null. The pointer refers into
// page.items, so it lasts no longer than that vector stays unchanged.
const PreparedItem* itemHolding(const PreparedPage& page, const QString& text)
{
    for (const PreparedItem& it : page.items) {
        QString all;
        // Lines are joined with nothing between them, so a phrase broken at a space may not be
        // found. Callers ask for a single word or name.
        for (const PreparedTextLine& l : it.text.lines)
            all += l.text;
        if (all.contains(text))
            return &it;
    }
    return nullptr;
}

// The preview on the screen in a window of this size.
bool shown(PreviewDialog& d, QSize size)
{
    d.resize(size);
    d.show();
    return QTest::qWaitForWindowExposed(&d);
}

// The hit carries only indexes, so it must be used with the pages it was found in, or with equal
// ones. at() throws on a page index out of range.
std::vector<QRectF> rects(const std::vector<PreparedPage>& pages, const TextHit& hit)
{
    return hitRects(pages.at(size_t(hit.page)), hit);
}

// The outer box is widened by slack millimetres on each side, which absorbs rounding in font
// metrics without letting a misplaced box through.
bool inside(const QRectF& inner, const QRectF& outer, double slack = 0.05)
{
    return outer.adjusted(-slack, -slack, slack, slack).contains(inner);
}

} // namespace

TEST(PreviewFind, LandsOnThePageAndThePlaceOfTheText)
{
    testutil::ensureApp<QApplication>();
    Labels l;
    const PreparedReport& r = l.pages();
    ASSERT_EQ(r.pages.size(), 2u);

    // The third label is the first on page 2; its memo begins with the name.
    const PreparedItem* memo = itemHolding(r.pages[1], QStringLiteral("进口牛奶"));
    ASSERT_TRUE(memo);
    // Two pixels at 96 to the inch, about 0.53 mm: the distance from the memo's edge to where its
    // text begins.
    const double gapMm = 2 * 25.4 / 96;
    std::vector<TextHit> hits = findText(r.pages, QStringLiteral("进口牛奶"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].page, 1);
    // Comparing addresses shows that it is this very item, not another with the same text. It
    // works because findText was given the same vector.
    EXPECT_EQ(&r.pages[1].items[size_t(hits[0].item)], memo);
    ASSERT_EQ(rects(r.pages, hits[0]).size(), 1u);
    const QRectF name = rects(r.pages, hits[0])[0];
    EXPECT_NEAR(name.left(), memo->rectMm.left() + gapMm, 0.05);
    EXPECT_TRUE(inside(name, memo->rectMm)) << name.top() << " " << memo->rectMm.top();
    // Further along the same line: right of the name, on the same line, within the memo.
    hits = findText(r.pages, QStringLiteral("第3件"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].page, 1);
    const QRectF number = rects(r.pages, hits[0]).at(0);
    EXPECT_GT(number.left(), name.right());
    EXPECT_NEAR(number.top(), name.top(), 1e-6);
    EXPECT_TRUE(inside(number, memo->rectMm));

    // Over the ends of wrapped lines: one hit, one box a line, top to bottom.
    const PreparedItem* note = itemHolding(r.pages[1], QStringLiteral("Organic"));
    ASSERT_TRUE(note);
    // Without at least two lines the checks below would pass and prove nothing about a hit running
    // over a line break.
    ASSERT_GE(note->text.lines.size(), 2u);
    // Typed in lower case with plain spaces, while the memo has capitals and is broken at some of
    // those spaces. A break at a space therefore has to match a space in the search text.
    hits = findText(r.pages, QStringLiteral("organic green tea premium selection"));
    ASSERT_EQ(hits.size(), 1u);
    const std::vector<QRectF> lines = rects(r.pages, hits[0]);
    ASSERT_EQ(lines.size(), note->text.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(inside(lines[i], note->rectMm, 0.3)) << i;
        if (i) {
            EXPECT_GT(lines[i].top(), lines[i - 1].top()) << i;
        }
    }

    // Chinese wraps without a space: the break takes none.
    hits = findText(r.pages, QStringLiteral("阿克苏冰糖心红富士苹果果肉脆甜多汁"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].page, 0);
    // Two boxes or more for the one hit confirm that the run really is broken across lines, so the
    // single hit was joined over a break.
    EXPECT_GE(rects(r.pages, hits[0]).size(), 2u);

    // Turned text: the box turns with it (here reading bottom to top in a tall, narrow memo).
    PreparedPage turned;
    turned.sizeMm = QSizeF(60, 60);
    PreparedItem up = testutil::textItem(QStringLiteral("竖排文字 ABC"), QRectF(0, 0, 40, 8), 10);
    // The text was laid out flat in a 40 x 8 mm box; swapping the sides to 8 x 40 gives the
    // upright memo that the quarter turn fits into.
    up.rectMm = QRectF(10, 5, 8, 40);
    up.text.rotation = 90;
    turned.items.push_back(up);
    // The braces make a temporary copy of the page. That is harmless, since the hit holds only
    // indexes and is then applied to the original.
    hits = findText({turned}, QStringLiteral("abc"));
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(hitRects(turned, hits[0]).size(), 1u);
    const QRectF abc = hitRects(turned, hits[0])[0];
    EXPECT_TRUE(inside(abc, up.rectMm)) << abc.left() << "," << abc.top() << " " << abc.width() << "x" << abc.height();
    // Three letters side by side are wider than high, so a box higher than wide shows that the
    // turn was applied to it.
    EXPECT_GT(abc.height(), abc.width());
    hits = findText({turned}, QStringLiteral("竖排"));
    ASSERT_EQ(hits.size(), 1u);
    const QRectF start = hitRects(turned, hits[0]).at(0);
    // After the turn, the distance from the left edge to the first letter is measured from the
    // bottom edge upwards, so the baseline's x is subtracted from the memo's bottom.
    EXPECT_NEAR(start.bottom(), up.rectMm.bottom() - up.text.lines[0].baselineMm.x(), 0.05) << "the text starts at the bottom";
    EXPECT_LT(abc.bottom(), start.top());

    // Case, and what is not there.
    struct Case { const char* needle; Qt::CaseSensitivity cs; size_t hits; };
    // Counts follow from the four labels. "绿茶 第" spans the name, the space and the number, and
    // fits label 1 alone because label 4 is 红茶. "DailyFresh" finds nothing, as a space in the text
    // is not skipped, and an empty search text gives no hits instead of one everywhere.
    const Case cases[] = {
        {"fresh", Qt::CaseInsensitive, 3}, {"fresh", Qt::CaseSensitive, 0}, {"Fresh", Qt::CaseSensitive, 3},
        {"有机", Qt::CaseInsensitive, 2}, {"绿茶 第", Qt::CaseInsensitive, 1}, {"DailyFresh", Qt::CaseInsensitive, 0},
        {"", Qt::CaseInsensitive, 0}, {"乌龙", Qt::CaseInsensitive, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findText(r.pages, QString::fromUtf8(c.needle), c.cs).size(), c.hits) << c.needle;
}

TEST(PreviewFind, NextAndPreviousGoOnPastTheEndsAndSaySo)
{
    testutil::ensureApp<QApplication>();
    Labels l;
    PreviewDialog d(l.pages());
    ASSERT_TRUE(shown(d, QSize(800, 600)));
    action(d, QStringLiteral("查找"))->trigger();
    EXPECT_TRUE(d.findBarShown());

    // "Fresh" is on labels 1, 2 (page 1) and 4 (page 2).
    d.setFindText(QStringLiteral("fresh"));
    // hit counts from 0 in the order of the pages, while the status text counts from 1, so hit 2
    // reads as 第 3 处.
    struct Step { bool next; int hit, page; const char* status; };
    const Step steps[] = {
        {true, 0, 0, "第 1 处，共 3 处"},
        {true, 1, 0, "第 2 处，共 3 处"},
        {true, 2, 1, "第 3 处，共 3 处"},
        {true, 0, 0, "已到末尾，从头继续。第 1 处，共 3 处"},
        {false, 2, 1, "已到开头，从末尾继续。第 3 处，共 3 处"},
        {false, 1, 0, "第 2 处，共 3 处"},
    };
    // The steps depend on each other: each one starts from the hit the previous one left. The
    // fourth goes forward from the last hit to the first, and the fifth straight back over the
    // same end.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        EXPECT_TRUE(s.next ? d.findNext() : d.findPrevious());
        EXPECT_EQ(d.findHitIndex(), s.hit);
        EXPECT_EQ(d.currentPage(), s.page);
        EXPECT_EQ(d.findStatus(), QString::fromUtf8(s.status));
        ASSERT_TRUE(d.currentHit());
        EXPECT_EQ(d.currentHit()->page, s.page);
    }
    EXPECT_EQ(d.findHitCount(), 3);

    // A new search starts from the page shown: forwards its first hit, backwards the last up to it.
    d.goToPage(1);
    d.setFindText(QStringLiteral("有机"));
    EXPECT_TRUE(d.findNext());
    // "有机" is on label 1 (page 0) and label 4 (page 1). Starting from page 1 skips the first hit,
    // so the index is 1 although nothing was found before it.
    EXPECT_EQ(d.findHitIndex(), 1);
    EXPECT_EQ(d.currentPage(), 1);
    d.goToPage(0);
    d.setFindText(QStringLiteral("fresh"));
    EXPECT_TRUE(d.findPrevious());
    // Page 0 holds hits 0 and 1 of "fresh". Going backwards takes the last one on the page shown,
    // so 1 and not 0 or 2.
    EXPECT_EQ(d.findHitIndex(), 1);

    // Enter and Shift+Enter in the box, Esc closes the bar and takes the mark away.
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("findText"));
    ASSERT_TRUE(edit);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(d.findHitIndex(), 2);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(d.findHitIndex(), 1);

    // Case sensitive: not found, said so, nothing marked.
    d.setFindCaseSensitive(true);
    // The labels have only "Fresh", so with case respected the lower-case search that had three
    // hits now has none. The mark of the earlier hit must go as well, as it no longer belongs to
    // the search.
    EXPECT_FALSE(d.findNext());
    EXPECT_EQ(d.findStatus(), QStringLiteral("未找到“fresh”。"));
    EXPECT_EQ(d.currentHit(), nullptr);
    d.setFindText(QStringLiteral("Fresh"));
    EXPECT_TRUE(d.findNext());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(d.findBarShown());
    EXPECT_TRUE(d.isVisible()) << "Esc in the find box closes the find bar, not the preview";
    EXPECT_EQ(d.currentHit(), nullptr);
}

TEST(PreviewFind, TheHitIsMarkedOnThePageAndScrolledIntoView)
{
    testutil::ensureApp<QApplication>();
    Labels l;
    PreviewDialog d(l.pages());
    ASSERT_TRUE(shown(d, QSize(700, 500)));
    d.setZoom(6.0);   // the page is far larger than the window
    auto* scroll = d.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QWidget* view = scroll->widget();
    d.goToPage(1);
    // Taken after going to page 2 and before any search, so the mark is the one difference left
    // between the two pictures. grab() draws the whole widget, including what is scrolled out of
    // the window.
    const QImage unmarked = view->grab().toImage();

    d.showFindBar();
    d.setFindText(QStringLiteral("Selection"));   // the last line of the wrapped note, low on page 2
    ASSERT_TRUE(d.findNext());
    ASSERT_EQ(d.currentPage(), 1);
    const QImage after = view->grab().toImage();
    // The pixels are compared at equal coordinates, which makes sense only if opening the find bar
    // did not change the size of the page view.
    ASSERT_EQ(unmarked.size(), after.size());
    // What changed is the mark: around the hit's box as the page is drawn at this zoom.
    QRect changed;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (unmarked.pixel(x, y) != after.pixel(x, y))
                changed = changed.united(QRect(x, y, 1, 1));
    ASSERT_FALSE(changed.isEmpty());
    // Pixels for one millimetre. At 96 dots to the inch and zoom 6 that is about 22.7, so the 60 x
    // 40 mm page is drawn some 1361 x 907 pixels large.
    const double k = view->logicalDpiX() * d.zoom() / 25.4;
    const QSizeF pagePx = l.pages().pages[1].sizeMm * k;
    // The page is centred in the view. Rounding the page to whole pixels before halving follows
    // how a widget places things; half a pixel lost here is within the tolerance of 3 below.
    const QPointF origin((view->width() - std::lround(pagePx.width())) / 2, (view->height() - std::lround(pagePx.height())) / 2);
    const QRectF hit = d.currentHitRects().at(0);
    EXPECT_EQ(d.currentHitRects(), rects(d.report().pages, *d.currentHit()));
    const QRectF want(origin + hit.topLeft() * k, hit.size() * k);
    EXPECT_NEAR(changed.left(), want.left(), 3);
    EXPECT_NEAR(changed.right(), want.right(), 3);
    EXPECT_NEAR(changed.top(), want.top(), 3);
    EXPECT_NEAR(changed.bottom(), want.bottom(), 3);
    // And it is in the window.
    const QRect shown(-view->pos(), scroll->viewport()->size());
    // The view's position goes negative as it is scrolled, so its negation is the top left corner
    // of the part that can be seen, in the view's own coordinates.
    EXPECT_TRUE(shown.contains(want.toAlignedRect())) << shown.top() << " " << want.top();

    // The room the find bar took goes back to the page when it closes.
    d.setZoom(0.5);
    const int before = scroll->viewport()->height();
    d.hideFindBar();
    // Layouts take effect when events are handled, not inside hideFindBar(), so the new height has
    // to be waited for.
    ASSERT_TRUE(vrntest::waitUntil([&] { return scroll->viewport()->height() > before; }));
    // At zoom 0.5 the page is smaller than the window, so the view simply fills the viewport. If
    // it had kept the height from before, the sizes would differ.
    EXPECT_EQ(view->size(), scroll->viewport()->size());
}

TEST(PreviewOutline, EntriesOfTheBandsTakeThePreviewToTheirPage)
{
    testutil::ensureApp<QApplication>();
    Labels l;
    PreviewDialog d(l.pages());
    ASSERT_TRUE(shown(d, QSize(800, 600)));
    QTreeWidget* tree = d.outlineTree();
    // OutlineVisible: shown from the start.
    EXPECT_TRUE(d.outlineShown());
    QAction* button = action(d, QStringLiteral("大纲"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->isChecked());
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << tree->topLevelItem(i)->text(0);
    // The entries come in the order of the data rows, one for each label, taken from the name.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("有机绿茶"), QStringLiteral("精选苹果"), QStringLiteral("进口牛奶"),
                                  QStringLiteral("有机红茶")}));
    QTreeWidgetItem* third = tree->topLevelItem(2);
    // A real click at the centre of the entry's row, so the tree has to be on the screen: the
    // row's rectangle exists only once it is laid out. Entry 3 is the first label on page 2.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(third).center());
    EXPECT_EQ(d.currentPage(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    EXPECT_EQ(d.currentPage(), 0);
    // Goes through the button and not a method, to show that the checkable action and the panel
    // stay together in both directions.
    button->trigger();
    EXPECT_FALSE(d.outlineShown());
    button->trigger();
    EXPECT_TRUE(d.outlineShown());

    // A template without outline entries: the button is off and no panel opens, whatever OutlineVisible says.
    Labels plain({{QStringLiteral("PreviewOptions.OutlineVisible"), QStringLiteral("True")}}, [](Report& r) {
        // Clearing the text on the first band removes the source of the entries before the report
        // is prepared. OutlineVisible stays True, so an empty panel would open if only that option
        // were looked at.
        r.pages()[0]->bands()[0]->setAttr(QStringLiteral("OutlineText"), QString());
    });
    PreviewDialog none(plain.pages());
    EXPECT_FALSE(none.outlineShown());
    EXPECT_FALSE(action(none, QStringLiteral("大纲"))->isEnabled());
    EXPECT_EQ(none.outlineTree()->topLevelItemCount(), 0);
}

TEST(PreviewOptionsTest, ButtonsHideWhatTheTemplateLeavesOut)
{
    testutil::ensureApp<QApplication>();
    // The visible buttons are gathered by walking this list, so the expected lists below must name
    // theirs in the same order.
    const QStringList all{"打印", "页面设置", "导出PDF", "导出图片", "查找", "大纲", "放大", "缩小", "整页", "页宽", "100%",
                          "首页", "上一页", "下一页", "末页", "关闭"};
    struct Case { const char* buttons; QStringList shown; bool pageBox; };
    const QStringList zoom{"放大", "缩小", "整页", "页宽", "100%"}, nav{"首页", "上一页", "下一页", "末页"};
    // The number is a sum of bits. 4095 sets the lowest twelve; 4097 is 4096 + 1, where 1 shows
    // print and 4096 takes the close button away. 1040 is 1024 + 16, zoom and navigation together,
    // and 224 is 128 + 64 + 32. 2048 and 8 each bring both export buttons.
    const Case cases[] = {
        {"4095", all, true},
        {"167935", all, true},   // as the designer writes the default, with copy and selection
        {"1", {"打印", "关闭"}, false},
        {"4097", {"打印"}, false},   // print, and no close button
        {"2048", {"导出PDF", "导出图片", "关闭"}, false},   // quick export alone still exports
        {"8", {"导出PDF", "导出图片", "关闭"}, false},
        {"1040", zoom + nav + QStringList{"关闭"}, true},
        {"224", {"页面设置", "查找", "大纲", "关闭"}, false},
        {"0", {"关闭"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        Labels l({{QStringLiteral("PreviewOptions.Buttons"), QString::fromLatin1(c.buttons)}});
        PreviewDialog d(l.pages());
        d.show();
        // Visibility is what counts here, not whether a button can be used: page setup is disabled
        // in this dialog because no relayout was set, yet it must still be listed.
        QStringList shown;
        for (const QString& t : all)
            if (QAction* a = action(d, t); a && a->isVisible())
                shown << t;
        EXPECT_EQ(shown, c.shown);
        // The page number box belongs with the navigation buttons and has to come and go with
        // them.
        EXPECT_EQ(d.findChild<QSpinBox*>()->isVisible(), c.pageBox);
        // No separator at either end or twice in a row.
        QList<QAction*> visible;
        for (QAction* a : d.findChildren<QToolBar*>().first()->actions())
            if (a->isVisible())
                visible << a;
        // Only visible actions are in this list, so two separators with hidden buttons between
        // them count as neighbours. Looking one back and at both ends is enough to find them.
        for (qsizetype i = 0; i < visible.size(); ++i)
            if (visible[i]->isSeparator()) {
                EXPECT_TRUE(i > 0 && i + 1 < visible.size() && !visible[i - 1]->isSeparator()) << i;
            }
    }

    // What is hidden does not work from the keyboard either.
    for (const char* buttons : {"0", "4095"}) {
        SCOPED_TRACE(buttons);
        // One flag gives the expectation for each key below: with 0 nothing may react, with 4095
        // everything does.
        const bool on = QByteArray(buttons) != "0";
        Labels l({{QStringLiteral("PreviewOptions.Buttons"), QString::fromLatin1(buttons)}});
        PreviewDialog d(l.pages());
        int printed = 0;
        // The assignment is also the return value, so the dialog is told the same page count that
        // the test remembers.
        d.printHandler = [&](const PreparedReport& r) { return printed = int(r.pages.size()); };
        d.show();
        d.activateWindow();
        // Key shortcuts are handled only in the active window, so without this wait the keys could
        // be ignored for the wrong reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        d.setZoom(1.0);
        QTest::keyClick(&d, Qt::Key_Plus);
        EXPECT_EQ(d.zoom() > 1.0, on);
        QTest::keyClick(&d, Qt::Key_End);
        // End goes to the last of the two pages, index 1. Where navigation is hidden the preview
        // stays on page 0.
        EXPECT_EQ(d.currentPage(), on ? 1 : 0);
        QTest::keySequence(&d, QKeySequence::Print);
        EXPECT_EQ(printed, on ? 2 : 0);
        QTest::keySequence(&d, QKeySequence::Find);
        EXPECT_EQ(d.findBarShown(), on);
    }
}

TEST(PreviewOptionsTest, ZoomAndZoomModeSetTheZoomItOpensWith)
{
    testutil::ensureApp<QApplication>();
    using M = PreviewDialog::ZoomMode;
    struct Case { const char* zoom; const char* mode; M want; double zoomValue; };
    // The zoom may be written with a comma or a point. A fixed zoom counts only if the mode is
    // empty or zmDefault; the other modes win over the number. 20 is cut down to 8, the upper
    // limit. zoomValue stays 0 where a fit mode is expected and is not read.
    const Case cases[] = {
        {"1,5", "", M::Fixed, 1.5},
        {"1", "", M::Fixed, 1.0},
        {"0.25", "zmDefault", M::Fixed, 0.25},
        {"20", "", M::Fixed, 8.0},   // as far as the preview zooms
        {"1", "zmPageWidth", M::FitWidth, 0},
        {"1", "zmWholePage", M::FitPage, 0},
        {"1", "zmManyPages", M::FitPage, 0},   // one page at a time here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zoom) + " " + c.mode);
        std::vector<std::pair<QString, QString>> attrs{{QStringLiteral("PreviewOptions.Zoom"), QString::fromLatin1(c.zoom)}};
        // An empty mode means leaving the attribute out altogether, which is a different case from
        // setting it to an empty text.
        if (*c.mode)
            attrs.emplace_back(QStringLiteral("PreviewOptions.ZoomMode"), QString::fromLatin1(c.mode));
        Labels l(attrs);
        PreviewDialog d(l.pages());
        EXPECT_EQ(d.zoomMode(), c.want);
        // In the fit modes the factor follows from the window's size, so only the mode itself is
        // compared.
        if (c.want == M::Fixed) {
            EXPECT_DOUBLE_EQ(d.zoom(), c.zoomValue);
        }
    }
    // Pages that come with no zoom of their own are fitted.
    PreparedReport bare = Labels().pages();
    bare.preview = PreviewOptions();
    EXPECT_EQ(PreviewDialog(bare).zoomMode(), M::FitPage);
}

TEST(PreviewOptionsTest, MaximizedDecidesHowThePreviewOpens)
{
    testutil::ensureApp<QApplication>();
    // The empty string stands for a template that does not set the attribute, which has to open
    // maximized just like True.
    for (const char* maximized : {"", "True", "False"}) {
        SCOPED_TRACE(maximized);
        std::vector<std::pair<QString, QString>> attrs;
        if (*maximized)
            attrs.emplace_back(QStringLiteral("PreviewOptions.Maximized"), QString::fromLatin1(maximized));
        Labels l(attrs);
        auto out = std::make_shared<ReportOutputService>();
        bool seen = false, max = false;
        out->onPreviewOpen = [&](PreviewDialog& d) {
            // Recorded on its own, because max also starts as false: in the False case a callback
            // that never ran would otherwise look like a pass.
            seen = true;
            max = d.windowState().testFlag(Qt::WindowMaximized);
        };
        l.report.setOutput(out);
        ASSERT_TRUE(l.report.showReport());
        ASSERT_TRUE(seen);
        EXPECT_EQ(max, QByteArray(maximized) != "False");
    }
}

TEST(PreviewPageSetup, OtherPaperLaysTheLabelsOutAgainForPrintAndPdfOnly)
{
    testutil::ensureApp<QApplication>();
    QFile file(kFindFixture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    Labels l;
    // Taken after the report was prepared and before the preview opens, so the comparison at the
    // end covers exactly what page setup does to the model.
    const QByteArray loaded = l.report.report().toBytes();
    auto out = std::make_shared<ReportOutputService>();
    QTemporaryDir dir;
    bool opened = false;
    out->onPreviewOpen = [&](PreviewDialog& d) {
        // A failed ASSERT inside this callback ends only the callback, not the test. The flag
        // tells the outer test that it was called.
        opened = true;
        QAction* setup = action(d, QStringLiteral("页面设置"));
        ASSERT_TRUE(setup && setup->isEnabled());
        ASSERT_EQ(d.pageCount(), 2);
        // Cancelled: nothing changes.
        PageGeometry offered;
        // Returning false cancels, but offered keeps what the dialog would have started with: the
        // template's own paper and margins.
        d.choosePageSetup = [&](PageGeometry& g) { offered = g; return false; };
        setup->trigger();
        EXPECT_EQ(offered, (PageGeometry{QSizeF(60, 40), false, QMarginsF(0, 0, 0, 0), 256}));
        EXPECT_EQ(d.pageCount(), 2);

        // 100 x 90 mm with 5 mm margins: the four labels of 18 mm fit on one page.
        d.choosePageSetup = [](PageGeometry& g) {
            g.paperMm = QSizeF(100, 90);
            g.marginsMm = QMarginsF(5, 5, 5, 5);
            return true;
        };
        // Moves to the second page first, as the new layout has one page only and the current page
        // must then be brought back into range.
        d.goToPage(1);
        setup->trigger();
        // The margins leave 90 - 10 = 80 mm of height and the four labels take 4 x 18 = 72. On the
        // 40 mm page two took 36, and a third would have needed 54.
        ASSERT_EQ(d.pageCount(), 1);
        EXPECT_EQ(d.currentPage(), 0);
        const PreparedPage& page = d.report().pages[0];
        EXPECT_EQ(page.sizeMm, QSizeF(100, 90));
        const PreparedItem* first = itemHolding(page, QStringLiteral("有机绿茶"));
        ASSERT_TRUE(first);
        EXPECT_NEAR(first->rectMm.left(), 5 + 2.0, 1e-3);   // the margin, then the memo's own Left
        EXPECT_NEAR(first->rectMm.top(), 5 + 1.0, 1e-3);
        // Find and the outline follow the new pages.
        d.setFindText(QStringLiteral("fresh"));
        EXPECT_TRUE(d.findNext());
        EXPECT_EQ(d.findHitCount(), 3);
        // Each entry keeps its page index under Qt::UserRole. Labels 3 and 4 had 1 before; a stale
        // entry would still point to a page that is gone.
        for (int i = 0; i < d.outlineTree()->topLevelItemCount(); ++i)
            EXPECT_EQ(d.outlineTree()->topLevelItem(i)->data(0, Qt::UserRole).toInt(), 0);

        // Print and PDF get the new paper.
        std::vector<QSizeF> printed;
        d.printHandler = [&](const PreparedReport& r) {
            for (const PreparedPage& p : r.pages)
                printed.push_back(p.sizeMm);
            return int(r.pages.size());
        };
        action(d, QStringLiteral("打印"))->trigger();
        // One entry in the list means both that the new paper reached the printer and that only
        // one page was sent.
        EXPECT_EQ(printed, std::vector<QSizeF>{QSizeF(100, 90)});
        d.chooseSaveFile = [&](const QString&, const QString&, const QString&) { return dir.filePath(QStringLiteral("labels.pdf")); };
        d.showMessage = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
        action(d, QStringLiteral("导出PDF"))->trigger();

        // Landscape A4 the next time: the dialog offers what this print now has.
        d.choosePageSetup = [&](PageGeometry& g) {
            // Keeps what is offered before overwriting it. It must be the 100 x 90 paper of the
            // previous setup, not the template's 60 x 40, so changes build on each other within
            // one preview.
            offered = g;
            g = PageGeometry{QSizeF(297, 210), true, QMarginsF(10, 10, 10, 10), 9};
            return true;
        };
        setup->trigger();
        EXPECT_EQ(offered.paperMm, QSizeF(100, 90));
        EXPECT_TRUE(d.report().pages.at(0).landscape);
        printed.clear();
        action(d, QStringLiteral("打印"))->trigger();
        // The size is already given as it lies, 297 wide and 210 high; the landscape flag must not
        // swap the sides a second time.
        EXPECT_EQ(printed, std::vector<QSizeF>{QSizeF(297, 210)});
    };
    l.report.setOutput(out);
    ASSERT_TRUE(l.report.showReport());
    ASSERT_TRUE(opened);

    // The template is not touched: neither the model nor the file; the job's own pages stay.
    EXPECT_EQ(l.report.report().toBytes(), loaded);
    // The first readAll() left the position at the end, so without going back the second one would
    // return nothing.
    ASSERT_TRUE(file.seek(0));
    EXPECT_EQ(file.readAll(), onDisk);
    EXPECT_EQ(l.pages().pages.size(), 2u);
    EXPECT_EQ(l.pages().pages[0].sizeMm, QSizeF(60, 40));

    // Placed after everything that needs no outside tool, so a machine without pdfinfo still runs
    // the checks above.
    if (!testutil::haveTool(QStringLiteral("pdfinfo")))
        GTEST_SKIP() << "poppler-utils missing";
    const QString info = testutil::run(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("labels.pdf"))});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page size: +([\\d.]+) x ([\\d.]+) pts")).match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    // The PDF was exported before the change to A4, so it has the 100 x 90 paper. PDF sizes are in
    // points, 72 to the inch: 100 mm is about 283.46 pt, turned back here into millimetres.
    EXPECT_NEAR(m.captured(1).toDouble() / 72 * 25.4, 100, 0.01);
    EXPECT_NEAR(m.captured(2).toDouble() / 72 * 25.4, 90, 0.01);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +1\\b")))) << info.toStdString();
}

TEST(PreviewPageSetup, WithoutAWayToLayOutAgainItIsOff)
{
    testutil::ensureApp<QApplication>();
    Labels l;
    PreviewDialog d(l.pages());
    QAction* setup = action(d, QStringLiteral("页面设置"));
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->isEnabled());
    bool asked = false;
    d.choosePageSetup = [&](PageGeometry&) { return asked = true; };
    // Called directly, past the disabled button, so the method itself has to refuse when no
    // relayout is set.
    d.pageSetup();
    EXPECT_FALSE(asked);
    // The function refers to l, which is declared before the dialog and so outlives it. Setting it
    // is enough to turn the button on; no reopening is needed.
    d.setRelayout([&](const PageSetups& s) {
        PreparedReport r = l.report.relayout(s);
        return r;
    });
    EXPECT_TRUE(setup->isEnabled());
}

TEST(PreviewPageSetup, TheDialogFillsInPaperSizesAndRefusesMarginsWiderThanThePaper)
{
    testutil::ensureApp<QApplication>();
    PageSetupDialog dlg(nullptr, PageGeometry{QSizeF(60, 40), false, QMarginsF(1, 2, 3, 4), 256});
    EXPECT_EQ(dlg.paperBox()->currentText(), QStringLiteral("自定义"));
    // The four margins differ, so any mix-up of the sides between the fields and the geometry
    // would show. QMarginsF takes left, top, right, bottom.
    EXPECT_EQ(dlg.geometry(), (PageGeometry{QSizeF(60, 40), false, QMarginsF(1, 2, 3, 4), 256}));
    dlg.paperBox()->setCurrentIndex(dlg.paperBox()->findText(QStringLiteral("A5")));
    EXPECT_EQ(dlg.geometry().paperMm, QSizeF(148, 210));
    EXPECT_EQ(dlg.geometry().paperSize, 11);
    dlg.orientationBox()->setCurrentIndex(1);
    // Turning the paper swaps the sides, 148 x 210 to 210 x 148, while the list still recognises
    // it as A5.
    EXPECT_EQ(dlg.geometry().paperMm, QSizeF(210, 148));
    EXPECT_TRUE(dlg.geometry().landscape);
    EXPECT_EQ(dlg.paperBox()->currentText(), QStringLiteral("A5"));
    // Only the width changes, so the paper is now 100 x 148 mm. The margin cases below are
    // measured against these two numbers.
    dlg.widthBox()->setValue(100);   // a size of its own
    EXPECT_EQ(dlg.paperBox()->currentText(), QStringLiteral("自定义"));

    struct Case { double left, right, top, bottom; bool ok; };
    // Margins that add up to the full side are refused, since nothing would be left to print on:
    // 60 + 40 = 100 across, 100 + 48 = 148 down. One millimetre left each way is accepted: 49 + 50
    // = 99 and 70 + 77 = 147.
    const Case cases[] = {{60, 40, 0, 0, false}, {0, 0, 100, 48, false}, {49, 50, 70, 77, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        // Clears the outcome of the round before; a refused accept() leaves the result alone, so
        // an old Accepted would otherwise be read again.
        dlg.setResult(0);
        dlg.marginBox(Qt::LeftEdge)->setValue(c.left);
        dlg.marginBox(Qt::RightEdge)->setValue(c.right);
        dlg.marginBox(Qt::TopEdge)->setValue(c.top);
        dlg.marginBox(Qt::BottomEdge)->setValue(c.bottom);
        dlg.accept();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.ok);
        EXPECT_EQ(dlg.errorText().isEmpty(), c.ok) << dlg.errorText().toStdString();
    }
    // The cases list left, right, top, bottom, but QMarginsF goes left, top, right, bottom, hence
    // 49, 70, 50, 77.
    EXPECT_EQ(dlg.geometry().marginsMm, QMarginsF(49, 70, 50, 77));
}

TEST(PreviewPageSetup, TheReasonGoesOnceTheMarginsFit)
{
    testutil::ensureApp<QApplication>();
    PageSetupDialog dlg(nullptr, PageGeometry{QSizeF(60, 40), false, QMarginsF(1, 2, 3, 4), 256});
    // 40 + 30 = 70 mm on a paper 60 mm wide, so accept() refuses and a reason appears, which the
    // steps below start from.
    dlg.marginBox(Qt::LeftEdge)->setValue(40);
    dlg.marginBox(Qt::RightEdge)->setValue(30);
    dlg.accept();
    ASSERT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_FALSE(dlg.errorText().isEmpty());
    // Each value typed after the refusal, and whether a reason still shows.
    struct Step { Qt::Edge edge; double value; bool reason; };
    // A reason on show stays while the margins still do not fit and goes as soon as they do. Once
    // it is gone, typing does not bring a new one: the top margin of 39 is too large, yet only the
    // next accept() says so.
    const Step steps[] = {{Qt::LeftEdge, 35, true},     // 35 + 30 mm on a 60 mm paper
                          {Qt::RightEdge, 40, true},
                          {Qt::RightEdge, 10, false},   // 45 mm fit
                          {Qt::TopEdge, 39, false}};    // 39 + 4 > 40, said again by 确定
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        dlg.marginBox(s.edge)->setValue(s.value);
        EXPECT_EQ(!dlg.errorText().isEmpty(), s.reason) << dlg.errorText().toStdString();
        // The label itself is hidden and not just emptied, so the text and the visibility have to
        // agree at each step.
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("error"))->isHidden(), !s.reason);
    }
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.errorText().isEmpty());
    // 5 + 4 = 9 mm of the 40 mm height, and 35 + 10 = 45 across, so both directions fit and the
    // following accept() goes through.
    dlg.marginBox(Qt::TopEdge)->setValue(5);
    EXPECT_TRUE(dlg.errorText().isEmpty());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
