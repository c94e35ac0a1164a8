// The staff picker: modes, conditions, the ticked staff ids, confirmation,
// sorting, and its use by the grid configuration's copy to other operators.
#include "orgtest.h"

#include "core/gridcfg/gridcfgdialog.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "organisation/organisation.h"
#include "organisation/staffselect.h"
#include "platform/widgets/editors.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

class Picker : public OrgTest {
protected:
    void SetUp() override
    {
        OrgTest::SetUp();
        // The picker asks for useflag=0, so department 3 and staff 9 never show. Codes and ids
        // cross over: code 7 is staff 2, code 2 is staff 7, and code 9 is staff 8.
        server.run("insert into aa_department(departmentid,name,useflag) values(1,'销售部',0),(2,'生产部',0),(3,'旧部',1)");
        // Codes that look like ids, so a code read as an id shows.
        server.run("insert into v_aa_stafflist(staffid,tablecode,name,namecode,departmentid,by_department,loginflag_p,"
                   "loginflag_m,gly_flag,useflag) values"
                   "(1,'001','管理员','GLY',1,'销售部',1,0,1,0),"
                   "(2,'7','张三','ZS',1,'销售部',1,0,0,0),"
                   "(3,'3','李四','LS',2,'生产部',0,0,0,0),"
                   "(7,'2','abc','abc',2,'生产部',1,0,0,0),"
                   "(8,'9','ABD','ABD',2,'生产部',0,1,0,0),"
                   "(9,'8','赵六','ZL',2,'生产部',1,0,0,1)");
    }
    // The mode and source are set before show(), because the load conditions depend on them. The
    // tests read requests and rows straight afterwards without a wait, so both lists must be
    // filled when show() returns.
    std::unique_ptr<TFrm_Clt_StaffSelect1> picker(int mode, int source = 0)
    {
        auto p = std::make_unique<TFrm_Clt_StaffSelect1>();
        p->PickMode = mode;
        p->SourceId = source;
        p->show();
        return p;
    }
    // First column of the rows, top to bottom, so a comparison checks the order as well as the
    // content.
    static QStringList codes(const TFrm_Clt_StaffSelect1& p)
    {
        QStringList l;
        for (int i = 0; i < p.ListView1->topLevelItemCount(); ++i)
            l << p.ListView1->topLevelItem(i)->text(0);
        return l;
    }
    // Finds the row by its code, not its staff id. A code that is not listed ticks nothing and
    // raises no failure here.
    static void tick(TFrm_Clt_StaffSelect1& p, const QString& code)
    {
        for (int i = 0; i < p.ListView1->topLevelItemCount(); ++i)
            if (p.ListView1->topLevelItem(i)->text(0) == code)
                p.ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
};

TEST_F(Picker, DepartmentsInUseUnderTheRoot)
{
    auto p = picker(0);
    // The department load is the first request and the staff load comes after it, so this test
    // reads at(0) where the others read back().
    const auto load = server.seen("AA_GetPackData").at(0).body;
    EXPECT_EQ(load["tablename"], "aa_department");
    EXPECT_EQ(load["fldname"], "departmentid,name");
    EXPECT_EQ(load["sort"], "name asc");
    EXPECT_EQ(load["condition"], "useflag=0");
    ASSERT_EQ(p->TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem* root = p->TreeView1->topLevelItem(0);
    EXPECT_EQ(root->text(0), "全部");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_TRUE(root->isExpanded());
}

// Staff 3 has neither login flag, so code 3 appears in mode 0 alone. Mode 2 leaves out staff 1,
// the logged-in operator. Mode 3 with source 2 drops the administrator through gly_flag and staff
// 2 through its id, which leaves codes 2 and 9.
TEST_F(Picker, ModesListTheirOperators)
{
    struct Case {
        int mode, source;
        const char* caption;
        bool sourceBox;
        QStringList codes;
        const char* condition;
    } cases[] = {
        {0, 0, "选择员工", false, {"001", "2", "3", "7", "9"}, "1=1 and useflag=0"},
        {1, 0, "选择操作员", false, {"001", "2", "7", "9"}, "1=1 and (loginflag_p=1 or loginflag_m=1) and useflag=0"},
        {2, 0, "选择其他操作员", true, {"2", "7", "9"},
         "1=1 and (loginflag_p=1 or loginflag_m=1) and staffid<>1 and useflag=0"},
        {3, 2, "选择操其他作员", false, {"2", "9"},
         "1=1 and (loginflag_p=1 or loginflag_m=1) and gly_flag=0 and staffid<>2 and useflag=0"},
    };
    for (const Case& c : cases) {
        // Old requests are cleared so that those read below come from this round's picker.
        server.forget();
        auto p = picker(c.mode, c.source);
        EXPECT_EQ(p->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(p->Box_CZY->isVisible(), c.sourceBox) << c.mode;
        EXPECT_EQ(codes(*p), c.codes) << c.mode;
        const auto load = server.seen("AA_GetPackData").back().body;
        EXPECT_EQ(load["tablename"], "v_aa_stafflist");
        EXPECT_EQ(load["fldname"], "tablecode,name,by_department,namecode,staffid");
        EXPECT_EQ(load["sort"], "tablecode asc");
        EXPECT_EQ(load["condition"], c.condition) << c.mode;
    }
    // No source is passed here (0), and the picker takes the session's operator, id 1, as the
    // source.
    auto p = picker(2);
    EXPECT_EQ(p->Box_CZY->text(), "管理员");
    EXPECT_EQ(p->sourceOperatorId(), 1);
}

TEST_F(Picker, TickedRowsGiveStaffIdsNotCodes)
{
    auto p = picker(0);
    // Rows are sorted by code: 001, 2, 3, 7, 9, so index 3 is code 7. The sub-items leave out the
    // leading code, run up to the staff id 2, and end with the code once more.
    EXPECT_EQ(TFrm_Clt_StaffSelect1::subItems(p->ListView1->topLevelItem(3)),
              QStringList({"张三", "销售部", "ZS", "2", "7"}));
    tick(*p, "7");
    tick(*p, "2");
    // Ids come in row order, not in the order of ticking: code 2 stands first and is staff 7, then
    // code 7, which is staff 2.
    EXPECT_EQ(p->tickedStaffIds(), QList<int>({7, 2}));
}

TEST_F(Picker, ConfirmingNeedsRowsAndInModeTwoASource)
{
    TMyRecordingSink sink;
    // No rows: closes unconfirmed, without a message, also in mode 2 without a source.
    server.run("update v_aa_stafflist set useflag=1");
    auto empty = picker(2);
    empty->Box_CZY->setTag(0);
    empty->SpeedButton2->click();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(empty->Confirmed, 0);
    EXPECT_TRUE(sink.shown.empty());
    // Staff 9 stays out of use, as it was seeded.
    server.run("update v_aa_stafflist set useflag=0 where staffid<>9");

    auto p = picker(2);
    p->Box_CZY->setTag(0);
    p->Box_CZY->setText(QString());
    p->SpeedButton2->click();
    // value(0) gives an empty string when no message was shown, so a missing message fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(sink.texts().value(0), "源操作员不能为空，请重新选择！");
    EXPECT_TRUE(p->isVisible());

    // Mode 3 with a source and rows but no ticks: a caller must be ready for a confirmed picker
    // with an empty id list.
    auto none = picker(3, 2);
    none->SpeedButton2->click();
    EXPECT_EQ(none->Confirmed, 1) << "ticking nothing still confirms";
    EXPECT_TRUE(none->tickedStaffIds().isEmpty());
}

TEST_F(Picker, SortingTogglesOneDirectionForEveryColumnAndIgnoresLatinCase)
{
    auto p = picker(1);
    // One direction is shared by all columns and flips with each call. In descending order 管
    // (U+7BA1) precedes 张 (U+5F20), which is code point order; pinyin would reverse them. ABD
    // precedes abc because d sorts after c once case is ignored.
    p->sortBy(1);  // 姓名, descending first
    EXPECT_EQ(codes(*p), QStringList({"001", "7", "9", "2"})) << "管理员, 张三, ABD, abc";
    p->sortBy(0);  // another column: ascending now
    EXPECT_EQ(codes(*p), QStringList({"001", "2", "7", "9"}));
    // The third call sorts descending and the fourth ascending, so the list read next is ascending
    // by name.
    p->sortBy(1);
    p->sortBy(1);
    const QStringList asc = codes(*p);
    EXPECT_LT(asc.indexOf("2"), asc.indexOf("9")) << "abc before ABD whatever the case";
}

// A row's tick is its selection: nothing is ticked after a load (the first row
// has the focus); a click on a row ticks it alone, a click on a row's box ticks
// or unticks that row and keeps the others, Ctrl+click adds; a sort keeps them.
TEST_F(Picker, ATickIsTheRowsSelection)
{
    auto p = picker(1);
    QTreeWidget* list = p->ListView1;
    // The clicks below aim at item rectangles, which need a window that is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_TRUE(p->tickedStaffIds().isEmpty());
    EXPECT_EQ(list->currentIndex().row(), 0);
    const auto row = [&](int r) { return list->visualItemRect(list->topLevelItem(r)).center(); };
    // Returns the ticked row numbers and, on each call, also checks that tick and selection agree
    // for every row. A bare call is therefore a check in itself.
    const auto ticks = [&] {
        QList<int> out;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const bool ticked = list->topLevelItem(r)->checkState(0) == Qt::Checked;
            EXPECT_EQ(ticked, list->topLevelItem(r)->isSelected()) << "tick and highlight agree, row " << r;
            if (ticked)
                out << r;
        }
        return out;
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row(1));
    EXPECT_EQ(ticks(), QList<int>{1});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row(2));
    EXPECT_EQ(ticks(), QList<int>{2}) << "a plain click ticks its row alone";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row(0));
    EXPECT_EQ(ticks(), (QList<int>{0, 2}));
    // The box where the style draws it in the first column.
    const auto box = [&](int r) {
        // The style places a check box only for an option that declares one, hence the feature
        // flag. The rectangle is that of the row's first column, in viewport coordinates like the
        // clicks.
        QStyleOptionViewItem o;
        o.initFrom(list);
        o.rect = list->visualRect(list->model()->index(r, 0));
        o.features |= QStyleOptionViewItem::HasCheckIndicator;
        return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &o, list).center();
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box(3));
    EXPECT_EQ(ticks(), (QList<int>{0, 2, 3})) << "a box keeps the others";
    EXPECT_EQ(list->currentIndex().row(), 3);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box(0));
    EXPECT_EQ(ticks(), (QList<int>{2, 3})) << "a ticked row's box unticks it";
    EXPECT_EQ(list->currentIndex().row(), 3) << "the focus stays on its ticked row";
    const QList<int> ids = p->tickedStaffIds();
    ASSERT_EQ(ids.size(), 2);
    p->sortBy(1);
    // Ids follow the row order, which a sort may change, so both lists are sorted before they are
    // compared.
    QList<int> after = p->tickedStaffIds();
    std::sort(after.begin(), after.end());
    QList<int> before = ids;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before) << "the ticks stay with their rows";
    ticks();
}

TEST_F(Picker, KeywordThenDepartmentDropsTheKeyword)
{
    auto p = picker(0);
    p->Edit3->setText(QStringLiteral("O'N"));
    p->SpeedButton3->click();
    // The quote in O'N is doubled for SQL, and the five-column search takes the place of the
    // leading 1=1. No seeded row contains the text, so the list is empty.
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"],
              " (tablecode like '%O''N%' or name like '%O''N%' or namecode like '%O''N%' or by_department like "
              "'%O''N%' or by_departmentcode like '%O''N%') and useflag=0");
    EXPECT_TRUE(codes(*p).isEmpty());
    QTreeWidgetItem* dept = p->TreeView1->topLevelItem(0)->child(0);  // 生产部 (name asc)
    p->TreeView1->setCurrentItem(dept);
    // Making the item current is not a click, so the handler is called directly. The new condition
    // has the department only, although the keyword still stands in its box.
    p->TreeView1Click();
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "1=1 and departmentid=2 and useflag=0");
    EXPECT_EQ(p->Edit3->text(), "O'N");
    EXPECT_EQ(codes(*p), QStringList({"2", "3", "9"}));
}

TEST_F(Picker, CopiesAGridLayoutToTheTickedOperators)
{
    ASSERT_TRUE(MyCreateStores(m_dir.path()));
    MyRegisterOrganisationWindows();
    TMyRecordingSink sink;
    TFrm_Clt_GridCfg d;
    d.GridName = QStringLiteral("客户目录主项");
    d.show();
    wait();
    // Queues a yes for the next question, so the copy goes ahead.
    sink.setNextAnswer(true);
    // Armed before the click, since the click blocks until the picker closes.
    onNextModal([this](QWidget* w) {
        auto* p = qobject_cast<TFrm_Clt_StaffSelect1*>(w);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->windowTitle(), "选择其他操作员");
        tick(*p, "7");
        tick(*p, "9");
        p->SpeedButton2->click();
    });
    d.SpeedButton6->click();
    wait();
    const auto copy = server.seen("XT_ColCopy");
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].body["souid"], 1);
    EXPECT_EQ(copy[0].body["rowcnt"], 2);
    // Codes 7 and 9 were ticked, and staff ids 2 and 8 are sent, one insertdata entry for each
    // target. The source is the logged-in operator, 1.
    EXPECT_EQ(copy[0].body["insertdata0"][0], "2");
    EXPECT_EQ(copy[0].body["insertdata1"][0], "8");
    EXPECT_EQ(sink.texts().last(), "复制成功！");
}

} // namespace
