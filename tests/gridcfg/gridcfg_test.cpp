// Grid column configuration: the XT_ColCfg body, the round trip through the
// dialog against the stand-in, label captions and the check-box helper.
#include "../patterns/standin.h"
#include "../core/testenv.h"
#include "tests/support/waituntil.h"

#include "core/gridcfg/gridcfg.h"
#include "core/gridcfg/gridcfgdialog.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/request/serverrequest.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

// A label of a descendant class keeps its caption.
class SubLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

namespace {

using vrn::FieldType;

// Every test runs as operator 3 holding one named right, with fresh local stores made in the test
// directory. That 3 comes back throughout the expectations: as the staffid in saved rows, as the
// source of a copy and in the SQL counts.
class GridCfg : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A fatal failure here makes gtest skip the test body, so no test runs without its stores.
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        MySession.rightname = QStringLiteral("管理员权限");
        MySession.opid = 3;
    }
    // ASSERT_TRUE returns only from this helper. After a timeout the calling test is marked failed
    // but carries on with its next line.
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }
};

TEST_F(GridCfg, SaveBodyQuotesEveryTextAndWritesNulls)
{
    // The column order below fixes the meaning of the positional values passed to add(), so the
    // two must change together.
    vrn::MemTable t;
    const std::pair<const char*, FieldType> cols[] = {
        {"recid", FieldType::Int32},          {"staffid", FieldType::Int32},       {"gridname", FieldType::WideString},
        {"s_truecolname", FieldType::AnsiString}, {"m_colcaption", FieldType::WideMemo}, {"m_colwidth", FieldType::Int32},
        {"m_showflag", FieldType::Boolean},   {"d_decimalplaces", FieldType::Int32}};
    for (const auto& [n, ty] : cols) {
        vrn::Column c;
        c.name = n;
        c.type = ty;
        t.addColumn(c);
    }
    t.open();
    // The rows are stored as Unchanged, with the same values as current and original, and all
    // three are still expected in the body: a save sends the whole table and not just the edited
    // rows.
    auto add = [&](QVector<QVariant> v) { t.appendStoredRow(vrn::RowState::Unchanged, v, v); };
    // Traced to insertdata0: recid 1 is left out, the stored staffid 0 gives way to the session's
    // 3, the quote in the caption is doubled, true becomes 1 and the invalid QVariant becomes an
    // unquoted null.
    add({1, 0, "客户目录主项", "name", "客户's名", 120, true, QVariant()});
    add({2, 0, "客户目录主项", "tablecode", "编号", 80, false, 2});
    // Sets null against zero: the missing caption and width must be sent as null, while 0 decimal
    // places must stay 0.
    add({3, 0, "客户目录主项", "adr", QVariant(), QVariant(), true, 0});
    const auto j = MyColCfgRequest(t, "客户目录主项").json();
    EXPECT_EQ(j["opid"], 3);
    EXPECT_EQ(j["gridname"], "客户目录主项");
    EXPECT_EQ(j["rowcnt"], 3);
    EXPECT_EQ(j["fldname"], "staffid,gridname,s_truecolname,m_colcaption,m_colwidth,m_showflag,d_decimalplaces");
    EXPECT_EQ(j["insertdata0"][0], "3,'客户目录主项','name','客户''s名',120,1,null");
    EXPECT_EQ(j["insertdata1"][0], "3,'客户目录主项','tablecode','编号',80,0,2");
    EXPECT_EQ(j["insertdata2"][0], "3,'客户目录主项','adr',null,null,1,0");
    // The keys count from zero, so rowcnt 3 goes with insertdata0 to insertdata2 and nothing
    // further.
    EXPECT_FALSE(j.contains("insertdata3"));

    // In a copy the source operator travels once as souid and each target takes a row of its own,
    // here the single "7".
    const auto copy = MyColCopyRequest("客户目录主项", 3, {"7"}).json();
    EXPECT_EQ(copy["souid"], 3);
    EXPECT_EQ(copy["rowcnt"], 1);
    EXPECT_EQ(copy["insertdata0"][0], "7");
}

// Answers with the prepared pick at once, ignoring the parent and the number it is given, so the
// copy can be tested without a picker window.
struct FakePicker : TMyStaffPicker {
    TMyStaffPick pick;
    TMyStaffPick pickOperators(QWidget*, int) override { return pick; }
};

// The steps build on one another: the save creates operator 3's rows, the copy needs them as its
// source, and the restore deletes them. Moving a step changes the counts expected after it.
TEST_F(GridCfg, RoundTripThroughTheDialogAgainstTheStandIn)
{
    vrntest::StandIn server;
    vrn::HttpClient client;
    vrn::MemTable cfg;
    EXPECT_EQ(MyLoadGridCfg(cfg, client, MyCompanyGridName, true), "默认配置");
    // Counts the shown columns only. The dialog's own table also holds the hidden ones, which is
    // why its count is kept separately as total.
    const int shownDefaults = cfg.rowCount();
    ASSERT_GT(shownDefaults, 2);

    TMyRecordingSink sink;
    TFrm_Clt_GridCfg d;
    d.GridName = MyCompanyGridName;
    d.show();
    wait();
    EXPECT_EQ(d.windowTitle(), "表格列配置(当前：默认配置)");
    EXPECT_TRUE(d.cxGDBTV_M->isColumnHidden(d.FDM_Master1.columnIndex("m_colfixleft"))) << "fixed sides: catalogue only";
    const int total = d.FDM_Master1.rowCount();
    // Rename the first shown column (the defaults list hidden columns first).
    int row = -1;
    // The row < 0 condition ends the loop at the first shown column. If there is none, row stays
    // -1 and the assertion below stops the test before it is used as an index.
    for (int r = 0; r < total && row < 0; ++r)
        if (d.FDM_Master1.value(r, "m_showflag").toBool())
            row = r;
    ASSERT_GE(row, 0);
    const QString field = d.FDM_Master1.text(row, "s_truecolname");
    const int capCol = d.FDM_Master1.columnIndex("m_colcaption");
    // The quote in the new caption has to survive the request, the SQL insert and the reload,
    // where it is compared again.
    ASSERT_TRUE(d.DS_Master1->setData(d.DS_Master1->index(row, capCol), QStringLiteral("名'称")));
    d.BitBtn1->click();
    wait();
    // The save queues the reload that names the new source: wait for it to have run.
    EXPECT_TRUE(vrntest::waitUntil([&] { return d.CfgSource == "自定义配置" && MyActiveWorkers() == 0; }));
    // value(0) yields an empty string when nothing was reported, so a missing message fails the
    // comparison instead of indexing out of range.
    EXPECT_EQ(sink.texts().value(0), "保存成功！");
    EXPECT_TRUE(!sink.shown.empty() && sink.shown[0].overEnabled) << "shown over the live dialog";
    EXPECT_EQ(d.Changed, 1);
    EXPECT_EQ(d.windowTitle(), "表格列配置(当前：自定义配置)");
    // All rows are sent, hidden columns included, although only one caption was changed.
    EXPECT_EQ(server.seen("XT_ColCfg").at(0).body["rowcnt"], total);
    EXPECT_EQ(server.scalar("select count(*) from aa_stafflvcfg where staffid=3"), total);

    // Loading into the table that already holds the defaults must replace its rows: the count
    // below equals shownDefaults again and is not doubled.
    EXPECT_EQ(MyLoadGridCfg(cfg, client, MyCompanyGridName, true), "自定义配置");
    EXPECT_EQ(cfg.rowCount(), shownDefaults) << "shown only";
    bool found = false;
    for (int r = 0; r < cfg.rowCount(); ++r)
        if (cfg.text(r, "s_truecolname") == field)
            found = cfg.text(r, "m_colcaption") == "名'称";
    EXPECT_TRUE(found);

    // 系统列名 cannot be edited.
    const QModelIndex sys = d.DS_Master1->index(row, d.FDM_Master1.columnIndex("d_colcaption"));
    d.cxGDBTV_M->setCurrentIndex(sys);
    d.cxGDBTV_M->edit(sys);
    // An open cell editor is a child widget of the viewport. Only visible ones count, so an editor
    // that is hidden but not yet deleted does not spoil the result.
    const auto editors = [&] {
        int n = 0;
        for (const QWidget* e : d.cxGDBTV_M->viewport()->findChildren<QWidget*>())
            n += e->isVisible();
        return n;
    };
    EXPECT_EQ(editors(), 0) << "no editor opened";

    // Without a staff picker the copy says what it needs and asks nothing.
    sink.shown.clear();
    d.SpeedButton6->click();
    EXPECT_EQ(sink.texts(), QStringList{MyStaffPickerMissingText()});
    EXPECT_TRUE(server.seen("XT_ColCopy").empty());

    // Copy to two operators, one the source: one target goes.
    FakePicker picker;
    picker.pick = {true, 3, {3, 7}};
    // The picker is registered by address and lives on this stack frame, so it is unregistered
    // below, before the next ASSERT could leave the test early.
    MySetStaffPicker(&picker);
    // The answer has to be in place before the click, because the question comes up while the copy
    // is being handled.
    sink.setNextAnswer(true);
    d.SpeedButton6->click();
    wait();
    MySetStaffPicker(nullptr);
    // The last message is the success report, so the confirmation question is the one before it.
    EXPECT_FALSE(sink.shown.at(sink.shown.size() - 2).defaultYes) << "是 replaces the other operators' layouts";
    ASSERT_EQ(server.seen("XT_ColCopy").size(), 1u);
    EXPECT_EQ(server.seen("XT_ColCopy")[0].body["rowcnt"], 1);
    // Operator 7 ends up with as many rows as operator 3 saved.
    EXPECT_EQ(server.scalar("select count(*) from aa_stafflvcfg where staffid=7"), total);
    EXPECT_EQ(sink.texts().last(), "复制成功！");

    // Restore the defaults.
    sink.shown.clear();
    sink.setNextAnswer(true);
    d.SpeedButton7->click();
    wait();
    // As after the save, the reload that renames the source may start after the first wait has
    // returned, so the test waits for both the name and idle workers.
    EXPECT_TRUE(vrntest::waitUntil([&] { return d.CfgSource == "默认配置" && MyActiveWorkers() == 0; }));
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_EQ(sink.shown[0].text, "是否确定恢复默认列配置？");
    EXPECT_FALSE(sink.shown[0].defaultYes) << "是 deletes the operator's layout";
    EXPECT_EQ(server.scalar("select count(*) from aa_stafflvcfg where staffid=3"), 0);
    EXPECT_EQ(d.windowTitle(), "表格列配置(当前：默认配置)");
    EXPECT_EQ(MyLoadGridCfg(cfg, client, MyCompanyGridName, false), "默认配置");
}

// Enter in the grid moves to the next cell and cycles as Tab does: on from a
// cell's editor (its text kept), from a cell without one, from a row's last cell
// to the next row and from the last cell of all back to the first.
TEST_F(GridCfg, EnterMovesToTheNextCellAndCyclesAsTabDoes)
{
    vrntest::StandIn server;
    TMyRecordingSink sink;
    TFrm_Clt_GridCfg d;
    d.GridName = MyCompanyGridName;
    d.show();
    wait();
    // Without an active window QApplication::focusWidget() may be null, and the key clicks below
    // are sent to whatever it returns.
    QApplication::setActiveWindow(&d);
    QTableView* v = d.cxGDBTV_M;
    v->setFocus();
    const int rows = d.FDM_Master1.rowCount();
    // The cases below use row 1 as well as row 0.
    ASSERT_GT(rows, 1);
    const int sys = d.FDM_Master1.columnIndex("d_colcaption"), cap = d.FDM_Master1.columnIndex("m_colcaption"),
              width = d.FDM_Master1.columnIndex("m_colwidth"), show = d.FDM_Master1.columnIndex("m_showflag");
    const auto at = [&](int r, int c) { return d.DS_Master1->index(r, c); };
    // Where the key sent to the focused cell (or its editor) takes the current cell.
    const auto after = [&](const QModelIndex& from, Qt::Key key) {
        v->setCurrentIndex(from);
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
        return v->currentIndex();
    };
    const struct {
        const char* name;
        QModelIndex from, to;
    } cases[] = {
        {"an editable cell", at(0, cap), at(0, width)},
        {"the read-only 系统列名", at(1, sys), at(1, cap)},
        {"a row's last cell", at(0, show), at(1, sys)},
        {"the last cell of all", at(rows - 1, show), at(0, sys)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex byTab = after(c.from, Qt::Key_Tab);
        // Enter starts from the same cell as Tab did, since after() sets it anew. Comparing with
        // the fixed target too catches the case where both keys go wrong together.
        const QModelIndex byEnter = after(c.from, Qt::Key_Return);
        EXPECT_EQ(byEnter, byTab);
        EXPECT_EQ(byEnter, c.to) << byEnter.row() << "," << byEnter.column();
    }
    // What was typed in the cell is posted as Enter goes on.
    v->setCurrentIndex(at(0, cap));
    QApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Name"));
    // Key_Enter is the keypad key, while the cases above send Key_Return, so both are covered.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QApplication::processEvents();
    // endsWith leaves open whether the typing replaced the old caption or was added to it.
    EXPECT_TRUE(d.FDM_Master1.text(0, "m_colcaption").endsWith(QStringLiteral("Name")))
        << d.FDM_Master1.text(0, "m_colcaption").toStdString();
    EXPECT_EQ(v->currentIndex(), at(0, width));
    // Enter must not reach a default button and close the dialog.
    EXPECT_TRUE(d.isVisible());
}

// The load ends on the live dialog: the first caption's editor has the focus, so
// what is typed as the dialog opens goes into that cell.
TEST_F(GridCfg, TheOpenedDialogTakesTypingInTheFirstCaption)
{
    vrntest::StandIn server;
    TMyRecordingSink sink;
    TFrm_Clt_GridCfg d;
    d.GridName = MyCompanyGridName;
    d.show();
    // The window is made active before the load is waited for, so that the editor opened at the
    // end of the load can receive the focus.
    QApplication::setActiveWindow(&d);
    wait();
    QApplication::processEvents();
    QTableView* v = d.cxGDBTV_M;
    const int cap = d.FDM_Master1.columnIndex("m_colcaption");
    ASSERT_EQ(v->currentIndex(), d.DS_Master1->index(0, cap));
    QWidget* f = QApplication::focusWidget();
    // The focus has to be inside the viewport, which means on a cell editor. Focus on the table
    // view itself would fail here.
    ASSERT_TRUE(f && v->viewport()->isAncestorOf(f)) << (f ? f->metaObject()->className() : "no focus");
    QTest::keyClicks(f, QStringLiteral("Name"));
    QTest::keyClick(f, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(d.FDM_Master1.text(0, "m_colcaption"), QStringLiteral("Name")) << "the selected caption replaced";
    EXPECT_EQ(v->currentIndex(), d.DS_Master1->index(0, d.FDM_Master1.columnIndex("m_colwidth")));
}

TEST_F(GridCfg, RefusedWithoutTheRight)
{
    // Both right fields are emptied, which undoes the right granted in SetUp. The call must then
    // return 0 and leave only the refusal message.
    MySession.rightname.clear();
    MySession.rightdetail.clear();
    TMyRecordingSink sink;
    EXPECT_EQ(MyShowGridCfg(MyCompanyGridName), 0);
    EXPECT_EQ(sink.texts().value(0), "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->表格列配置中添加【新增】权限！");
}

TEST_F(GridCfg, RelabelAndCheckBoxes)
{
    // Works as a lookup from the system caption in the first column to the operator's caption in
    // the second.
    vrn::MemTable labels;
    for (const char* n : {"d_colcaption", "m_colcaption"}) {
        vrn::Column c;
        c.name = n;
        labels.addColumn(c);
    }
    labels.open();
    auto add = [&](const char* a, const char* b) {
        QVector<QVariant> v{QString::fromUtf8(a), QString::fromUtf8(b)};
        labels.appendStoredRow(vrn::RowState::Unchanged, v, v);
    };
    // The keys carry no colon while the labels do: "产品名称：" is found as "产品名称" and becomes "品名：",
    // with the colon kept.
    add("产品名称", "品名");
    add("规格", "规格型号参数");
    add("条码", "商品条码");

    QWidget form;
    auto* name = new QLabel("产品名称：", &form);
    auto* panel = new QWidget(&form);
    auto* six = new QLabel("条码：", panel);
    // The replacement has six characters before the colon and is expected in 6 point, while the
    // four of "商品条码" stay at 9 point.
    auto* longer = new QLabel("规格：", panel);
    auto* kept = new QLabel("产品名称：", panel);
    // This name and LB_FixedFlag2 below exempt a label, even though its caption has a row in the
    // table.
    kept->setObjectName("LB_BillTitle");
    auto* fixed = new QLabel("产品名称：", panel);
    fixed->setObjectName("LB_FixedFlag2");
    auto* hidden = new QLabel("产品名称：", panel);
    // The form is never shown, so isVisible() is false for all of these labels. What sets this one
    // apart is that it was hidden explicitly.
    hidden->hide();
    auto* sub = new SubLabel("产品名称：", panel);
    auto* none = new QLabel("备注：", panel);
    MyRelabelForm(labels, &form);
    EXPECT_EQ(name->text(), "品名：");
    EXPECT_EQ(name->font().pointSize(), 9);
    EXPECT_EQ(six->text(), "商品条码：");
    EXPECT_EQ(six->font().pointSize(), 9);
    EXPECT_EQ(longer->text(), "规格型号参数：");
    EXPECT_EQ(longer->font().pointSize(), 6);
    for (QLabel* l : {kept, fixed, hidden, static_cast<QLabel*>(sub)})
        EXPECT_EQ(l->text(), "产品名称：") << l->objectName().toStdString();
    EXPECT_EQ(none->text(), "备注：") << "no row: the caption stays";

    QWidget p;
    auto* a = new QCheckBox(&p);
    auto* b = new QCheckBox(&p);
    // All three boxes start checked, so the call shows its reach: the enabled direct child is
    // cleared, while the disabled one and the one nested in another widget keep their state.
    b->setEnabled(false);
    auto* inner = new QWidget(&p);
    auto* c = new QCheckBox(inner);
    a->setChecked(true);
    b->setChecked(true);
    c->setChecked(true);
    MySetCheckBoxes(&p, false);
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(c->isChecked());
}

} // namespace

#include "gridcfg_test.moc"

namespace {
// The column configuration is never smaller than the least form size.
TEST_F(GridCfg, NeverSmallerThanTheLeastFormSize)
{
    vrntest::StandIn server;
    TFrm_Clt_GridCfg d;
    d.GridName = MyCompanyGridName;
    d.show();
    wait();
    // The sizes are small both ways, wide but low, and narrow but tall, so width and height are
    // each checked on their own.
    for (const QSize asked : {QSize(400, 300), QSize(900, 300), QSize(600, 700)}) {
        d.resize(asked);
        QCoreApplication::processEvents();
        EXPECT_GE(d.width(), kMyMinFormWidth) << asked.width() << "x" << asked.height();
        EXPECT_GE(d.height(), kMyMinFormHeight) << asked.width() << "x" << asked.height();
    }
    // The minimum must act as a floor only, so a larger size has to come through exactly.
    d.resize(1000, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.size(), QSize(1000, 640)) << "larger stays as asked";
}
} // namespace
