// The customer editor and the customer list with its batch updates, against the
// test stand-in (request bodies as sent).
#include "orgtest.h"

#include "catalogue/patchedit.h"
#include "core/dialogs.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/patterns/categorypopup.h"
#include "core/request/savelists.h"
#include "organisation/companyedit.h"
#include "organisation/companylist.h"
#include "organisation/treelist.h"
#include "platform/widgets/editors.h"
#include "tests/support/fixedframe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Drives the customer editor and the customer list against five customers in three categories, and
// checks the bodies of the insert, update and load requests. The clock is fixed, so the time
// stamps can be compared as plain text. Editor tests open the dialog through editor(), with an
// opener row when a customer is to be changed; list tests go through open(), which returns once
// the rows are there. In batch tests the handler for the next modal dialog must be set before the
// call that opens it. After a step that sends a request, wait() lets the workers finish before
// anything is read.
class Customers : public OrgTest {
protected:
    void SetUp() override
    {
        OrgTest::SetUp();
        server.pageSize = 50;
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        MySetNowClock([] { return QDateTime(QDate(2024, 1, 2), QTime(10, 0)); });
        // The level code of 华东, 0101, begins with that of its parent, 01, so a prefix search on a
        // category also finds its subcategories. The quote in 零'售 tests the quoting wherever this
        // name is used.
        server.run("insert into aa_companytype(companytypeid,parentid,tablecode,name,levelcode) values"
                   "(1,-1,'01','经销商','01'),(2,1,'0101','华东','0101'),(3,-1,'02','零''售','02')");
        server.run("create table aa_company(companyid INTEGER primary key, tablecode TEXT, name TEXT, namecode TEXT,"
                   " phone TEXT, companytypeid INTEGER, linkman TEXT, wxcode TEXT, zip TEXT, adr TEXT, url TEXT,"
                   " e_mail TEXT, qq TEXT, fax TEXT, taxno TEXT, bankno TEXT, bank TEXT, remark TEXT,"
                   " useflag BOOLEAN default 0, startdate TEXT, updatetime TEXT, updateopid INTEGER)");
        // The level code is joined in because the list filters on it; the customer row holds only
        // the id of its category.
        server.run("create view v_aa_companylist as select a.*, t.name as by_companytype, t.levelcode as levelcode,"
                   " '管理员' as by_updateop from aa_company a left join aa_companytype t on t.companytypeid=a.companytypeid");
        for (int i = 1; i <= 5; ++i)
            server.run("insert into aa_company(companyid,tablecode,name,namecode,companytypeid,useflag) values("
                       + std::to_string(i) + ",'KH000" + std::to_string(i) + "','客户" + std::to_string(i) + "','KH',1,0)");
    }
    void TearDown() override { MySetNowClock({}); }

    // Returns the dialog once its loads are done. An editFlag of 0 is a new customer and needs no
    // opener; with 1 the customer comes from the opener's current row. The dialog keeps a pointer
    // to the opener's view, so the opener must outlive it.
    std::unique_ptr<TFrm_Clt_CompanyEdit1> editor(int editFlag, TestOpener* opener = nullptr)
    {
        auto d = std::make_unique<TFrm_Clt_CompanyEdit1>();
        d->EditFlag = editFlag;
        d->OpenerView = opener ? &opener->view : nullptr;
        d->show();
        wait();
        return d;
    }
};

TEST_F(Customers, InsertListsFilledFieldsTheStampsAndTheCodeLast)
{
    auto d = editor(0);
    EXPECT_EQ(d->windowTitle(), "客户资料");
    EXPECT_EQ(d->Edit3->placeholderText(), "编号为空，保存新增时系统自动编号");
    d->Edit1->setText(QStringLiteral("O'Brien"));
    d->Edit8->setText(QStringLiteral("广州"));
    d->BitBtn2->click();
    wait();
    const auto ins = server.seen("AA_Insert1").at(0).body;
    EXPECT_EQ(ins["tbname"], "aa_company");
    // Empty fields are left out. There are eight names here but only seven values below: tablecode
    // stands last because the server adds its value when it numbers the customer.
    EXPECT_EQ(ins["fldname"], "name,namecode,adr,useflag,startdate,updatetime,updateopid,tablecode");
    // The short code is filled in although the test never types one; a Latin name is taken over as
    // it is. The quote is doubled in both values.
    EXPECT_EQ(ins["fldcontent"], "'O''Brien','O''Brien','广州',0,'2024-01-02','2024-01-02 10:00:00',1");
    EXPECT_EQ(ins["condition"], "tablecode=''");
    EXPECT_EQ(ins["repeat"], "客户编号");
    EXPECT_EQ(ins["tbid"], "companyid");
    EXPECT_EQ(ins["billflag"], 1);
    EXPECT_EQ(ins["billid"], 2);
}

// A single fixed border with the system menu only: no minimising or maximising.
TEST_F(Customers, EditorHasASingleBorderWithTheSystemMenuOnly)
{
    auto d = editor(0);
    vrntest::expectFixedFrame(d.get(), vrntest::kSystemMenuOnly);
}

TEST_F(Customers, UpdatesAlwaysCarryTheStamps)
{
    // The opener knows only the id and the name. The category checked further down must therefore
    // have been loaded from the server by id.
    TestOpener opener("companyid", {"companyid", "name"});
    opener.table.appendStoredRow(vrn::RowState::Unchanged, {3, QStringLiteral("客户3")}, {3, QStringLiteral("客户3")});
    opener.view.refreshAt(0);
    const QString stamps = QStringLiteral("updatetime='2024-01-02 10:00:00',updateopid=1");
    struct Case {
        const char* what;
        std::function<void(TFrm_Clt_CompanyEdit1&)> change;
        QString fld, checkfld;
    } cases[] = {
        {"unchanged", [](TFrm_Clt_CompanyEdit1&) {}, stamps, "companyid<0"},
        {"category cleared", [](TFrm_Clt_CompanyEdit1& d) { d.Box_Goodstype->setTag(0); d.Box_Goodstype->clear(); },
         "companytypeid=NULL," + stamps, "companyid<0"},
        {"code", [](TFrm_Clt_CompanyEdit1& d) { d.Edit3->setText("K'1"); }, "tablecode='K''1'," + stamps,
         "tablecode='K''1'"},
    };
    for (const Case& c : cases) {
        server.run("update aa_company set companytypeid=1, tablecode='KH0003' where companyid=3");
        server.forget();
        auto d = editor(1, &opener);
        ASSERT_EQ(d->Edit1->text(), "客户3") << c.what;
        EXPECT_EQ(d->Box_Goodstype->text(), "经销商");
        c.change(*d);
        d->BitBtn2->click();
        wait();
        const auto up = server.seen("AA_Update1");
        ASSERT_EQ(up.size(), 1u) << c.what;
        EXPECT_EQ(up[0].body["fldcontent"], c.fld.toStdString()) << c.what;
        EXPECT_EQ(up[0].body["checkfld"], c.checkfld.toStdString()) << c.what;
        EXPECT_EQ(up[0].body["condition"], "companyid=3");
    }
}

TEST_F(Customers, RequiredFieldsUseTheCaptionsShown)
{
    TMyRecordingSink sink;
    TestOpener opener("companyid", {"companyid", "name"});
    opener.table.appendStoredRow(vrn::RowState::Unchanged, {3, QStringLiteral("客户3")}, {3, QStringLiteral("客户3")});
    opener.view.refreshAt(0);
    auto d = editor(1, &opener);
    // A name made of blanks counts as empty.
    d->Edit1->setText(QStringLiteral("   "));
    d->BitBtn2->click();
    d->Edit1->setText(QStringLiteral("客户3"));
    d->Edit3->clear();
    // The message takes its field name from the label as shown at that moment, without the colon:
    // 编码： becomes 编码不能为空.
    d->Label1->setText(QStringLiteral("编码："));
    d->BitBtn2->click();
    EXPECT_EQ(sink.texts(), QStringList({"客户名称不能为空，请重新输入！", "编码不能为空，请重新输入！"}));
    // Both clicks were stopped before anything was sent, which is why no wait is needed between
    // them.
    EXPECT_TRUE(server.seen("AA_Update1").empty());
    // 保存新增 of the edited customer is a new customer: the server numbers its empty code.
    d->BitBtn1->click();
    wait();
    ASSERT_EQ(server.seen("AA_Insert1").size(), 1u);
    EXPECT_EQ(server.seen("AA_Insert1")[0].body["billflag"], 1);
}

TEST_F(Customers, CategoryDropDownAndPresets)
{
    auto d = std::make_unique<TFrm_Clt_CompanyEdit1>();
    // The presets must be set before show(), which is when the dialog puts them into its fields.
    d->PresetName = QStringLiteral("新客户");
    d->PresetTypeId = 2;
    d->PresetTypeName = QStringLiteral("华东");
    d->show();
    wait();
    EXPECT_EQ(d->Edit1->text(), "新客户");
    EXPECT_EQ(d->Box_Goodstype->tag().toInt(), 2);
    ASSERT_TRUE(d->Frm_Tree->loaded());
    QTreeWidget* tree = d->Frm_Tree->TreeView1;
    ASSERT_EQ(tree->topLevelItem(0)->text(0), "全部");
    // The root 全部 stands for no category: picking it sets the tag to 0 and empties the text
    // instead of showing 全部.
    tree->setCurrentItem(tree->topLevelItem(0));
    d->Frm_Tree->Pick();
    EXPECT_EQ(d->Box_Goodstype->tag().toInt(), 0);
    EXPECT_EQ(d->Box_Goodstype->text(), "");
    tree->setCurrentItem(tree->findItems("零'售", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    d->Frm_Tree->Pick();
    EXPECT_EQ(d->Box_Goodstype->tag().toInt(), 3);
    EXPECT_EQ(d->Box_Goodstype->text(), "零'售");
    d->Frm_Tree->Clear();
    EXPECT_EQ(d->Box_Goodstype->tag().toInt(), 0);

    // The preset name goes to the first new customer only, the category to every one.
    d->Edit1->setText(QStringLiteral("A"));
    d->BitBtn1->click();
    wait();
    EXPECT_EQ(d->Edit1->text(), "");
    // Clear() had set the category to 0 before the save, so the 2 found here can only come from
    // the preset, not from a value left in the field.
    EXPECT_EQ(d->Box_Goodstype->tag().toInt(), 2);
    EXPECT_EQ(d->Box_Goodstype->text(), "华东");
}

// ---- the list ---------------------------------------------------------------------------------
class CustomerList : public Customers {
protected:
    // Waiting for the workers alone could end between the two loads, before the list has asked for
    // its rows. The table becoming active is the sign that they have arrived.
    void open(TFrm_Clt_CompanyList& l)
    {
        l.show();
        // The list loads after the grid configuration.
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.core->FDM_Master1.isActive(); }, 8000));
        wait();
    }
    // Reads the last load of any table, so the list must be the last thing loaded when this is
    // called.
    std::string condition() { return server.seen("AA_GetPackData").back().body["condition"]; }
};

TEST_F(CustomerList, ConditionsOfQueryUseFlagAndCategory)
{
    TFrm_Clt_CompanyList l;
    open(l);
    // Entries 0 to 6 are the searches tried below; entry 7 is 显示全部.
    EXPECT_EQ(l.core->ComboBox1->count(), 8);
    EXPECT_EQ(condition(), "1=1 and a.useflag=0");
    EXPECT_EQ(l.core->FDM_Master1.rowCount(), 5);
    // A search takes the place of the leading 1=1 and starts with a blank. Kind 0 looks in six
    // columns at once, the name also covers the short code, and a quote is doubled: K' becomes
    // K''.
    struct Kind {
        int kind;
        const char* v;
        const char* expected;
    } kinds[] = {
        {0, "张", " ((a.name like '%张%' or a.namecode like '%张%') or a.tablecode like '%张%' or a.linkman like '%张%' or"
                   " a.phone like '%张%' or a.adr like '%张%') and a.useflag=0"},
        {1, "K'", " a.tablecode like '%K''%' and a.useflag=0"},
        {2, "华", " (a.name like '%华%' or a.namecode like '%华%') and a.useflag=0"},
        {3, "陈", " (a.linkman like '%陈%') and a.useflag=0"},
        {4, "020", " (a.phone like '%020%') and a.useflag=0"},
        {5, "广", " a.adr like '%广%' and a.useflag=0"},
        {6, "%_", " a.remark like '%%_%' and a.useflag=0"},
    };
    for (const Kind& k : kinds) {
        l.core->ComboBox1->setCurrentIndex(k.kind);
        l.core->Edit1->setText(QString::fromUtf8(k.v));
        l.core->SpeedButton3Click();
        wait();
        EXPECT_EQ(condition(), k.expected) << k.kind;
    }
    // The category (with a quote in its level code) keeps the query; 全部 drops the use flag.
    server.run("update aa_companytype set levelcode='0''2' where companytypeid=3");
    // The tree keeps the level codes it was loaded with, so it has to be loaded again to see the
    // changed one.
    l.core->StartTree();
    wait();
    QTreeWidgetItem* node = l.core->TreeView1->findItems("零'售", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_TRUE(node);
    l.core->TreeView1->setCurrentItem(node);
    l.core->TreeView1Click();
    wait();
    // The condition starts from 1=1 again, with no trace of the remark search, and the level code
    // is matched as a prefix with its quote doubled.
    EXPECT_EQ(condition(), "1=1 and a.useflag=0 and a.levelcode like '0''2%'");
    l.core->RadioButton1->setChecked(true);
    // The handler is called directly after the button is checked. It loads the list again with the
    // same category but without the use flag.
    l.core->RadioButtonClick();
    wait();
    EXPECT_EQ(condition(), "1=1 and a.levelcode like '0''2%'");
    // 显示全部 chosen in the box shows everything at once.
    l.core->ComboBox1->setCurrentIndex(7);
    // Choosing this entry is enough; the search button is not pressed.
    l.core->ComboBox1Change();
    wait();
    EXPECT_EQ(condition(), "1=1 and a.levelcode like '0''2%'");
}

TEST_F(CustomerList, BatchCategoryLastRowFirstAndTheRefusedOneReported)
{
    // The second row of the grid is refused by the server.
    server.run("create trigger lock2 before update on aa_company when old.companyid=2 begin"
               " select raise(abort, '客户已锁定'); end");
    TFrm_Clt_CompanyList l;
    open(l);
    for (int v = 0; v < 5; ++v)
        l.core->cxGrid1->setRowSelected(v, true);
    server.forget();
    QString report, shown;
    // The handler for the report is set inside the first one, because the report dialog can only
    // come up after the category picker has been closed.
    onNextModal([&](QWidget* w) {
        auto* t = qobject_cast<TFrm_Clt_TreeList*>(w);
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->SpBtAdd1->isVisible());
        t->TreeView1->setCurrentItem(t->TreeView1->findItems("华东", Qt::MatchExactly | Qt::MatchRecursive).value(0));
        t->SpeedButton1->click();
        // Then the report in the batch-failure dialog.
        onNextModal([&](QWidget* b) {
            if (auto* info = qobject_cast<TFrm_Clt_ShowBillInfo*>(b)) {
                shown = info->Memo1->toPlainText().trimmed();
                info->close();
            }
        }, false);
    });
    // Connected before the batch starts, so that the signal cannot be missed.
    QObject::connect(&l, &TFrm_Clt_CompanyList::batchDone, &l, [&](const QString& r) { report = r; });
    l.N21Click();
    wait();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !report.isEmpty(); }, 5000));
    const auto sent = server.seen("AA_Update1");
    ASSERT_EQ(sent.size(), 5u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // The rows go out from the bottom up: for i = 0 this is companyid=5, for i = 4 it is
        // companyid=1.
        const std::string self = "companyid=" + std::to_string(5 - i);
        EXPECT_EQ(sent[i].body["checkid"], self);
        EXPECT_EQ(sent[i].body["condition"], self);
        // No customer has id 0, so a batch row is never refused as a duplicate.
        EXPECT_EQ(sent[i].body["checkfld"], "companyid=0");
        EXPECT_EQ(sent[i].body["fldcontent"], "companytypeid=2,updatetime='2024-01-02 10:00:00',updateopid=1");
    }
    // The number is that of the row in the grid. One refused row does not stop the batch: all five
    // requests were sent and only this one is reported.
    EXPECT_EQ(report, "序号：2：保存失败：客户已锁定\r\n");
    EXPECT_EQ(shown, "序号：2：保存失败：客户已锁定");
    vrn::MemTable& t = l.core->FDM_Master1;
    for (int id = 1; id <= 5; ++id) {
        ASSERT_TRUE(t.locate("companyid", id));
        // The accepted rows are changed in the loaded table itself, both the id and the shown
        // name; the refused customer 2 keeps its old category.
        EXPECT_EQ(t.text(t.currentRow(), "by_companytype"), id == 2 ? "经销商" : "华东") << id;
        EXPECT_EQ(t.value(t.currentRow(), "companytypeid").toInt(), id == 2 ? 1 : 2) << id;
    }
    EXPECT_EQ(l.core->cxGrid1->selectedRows().size(), 5) << "the rows stay selected";
    // Without a load of the list, the new values checked above must have been written by the
    // batch.
    for (const auto& load : server.seen("AA_GetPackData"))
        EXPECT_NE(load.body["tablename"], "v_aa_companylist a") << "no reload of the list";
}

TEST_F(CustomerList, BatchUseFlagAndNothingWithoutAChoice)
{
    TFrm_Clt_CompanyList l;
    open(l);
    l.core->cxGrid1->setRowSelected(0, true);
    server.forget();
    // The root of the picker, or closing it: nothing is sent.
    onNextModal([](QWidget* w) {
        auto* t = qobject_cast<TFrm_Clt_TreeList*>(w);
        // The root is no category to assign, so confirming it has the same effect as closing the
        // picker.
        t->TreeView1->setCurrentItem(t->TreeView1->topLevelItem(0));
        t->SpeedButton1->click();
    });
    l.N21Click();
    onNextModal([](QWidget* w) { w->close(); });
    l.N21Click();
    onNextModal([](QWidget* w) { qobject_cast<TFrm_AA_PatchEdit1*>(w)->BitBtn3->click(); });
    l.N22Click();
    wait();
    // Checked once for all three attempts, so a request from any of them would fail here.
    EXPECT_TRUE(server.seen("AA_Update1").empty());

    onNextModal([](QWidget* w) {
        auto* p = qobject_cast<TFrm_AA_PatchEdit1*>(w);
        ASSERT_TRUE(p);
        // 停用 is already selected when the dialog opens. Confirming it at once sends useflag=1,
        // which means out of use.
        EXPECT_EQ(p->BoxGoodsFlag->currentText(), "停用");
        p->BitBtn2->click();
    });
    l.N22Click();
    wait();
    const auto sent = server.seen("AA_Update1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["fldcontent"], "useflag=1,updatetime='2024-01-02 10:00:00',updateopid=1");
    vrn::MemTable& t = l.core->FDM_Master1;
    ASSERT_TRUE(t.locate("companyid", 1));
    EXPECT_EQ(t.value(t.currentRow(), "useflag"), QVariant(true)) << "a boolean column takes a boolean";

    // Without the edit right the batch is refused with 修改.
    TMyRecordingSink sink;
    rights(QStringLiteral("0100602"));
    // No handler is set for a dialog this time: the right is checked before the batch dialog would
    // open.
    l.N22Click();
    // value(0) gives an empty text when no message was raised, so the test would then fail at the
    // comparison and not by reading past the end of the list.
    EXPECT_EQ(sink.texts().value(0), "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->客户目录中添加【修改】权限！");
}

} // namespace
