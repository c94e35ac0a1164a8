// The product editor against the stand-in server: the new-product state, save and
// stay, the edit-then-save-new guard, validation and number corrections, the
// unchanged update, a refused duplicate, the Enter road and closing while loading.
#include "goodsserver.h"

#include "catalogue/goodsedit.h"
#include "catalogue/lookup.h"

#include "core/messages.h"
#include "core/request/requests.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/memtablegrid.h"
#include "core/settings.h"

#include "tests/support/waituntil.h"
#include "tests/support/fixedframe.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Fixture that runs the real product dialog against an in-process server. SetUp logs in and loads
// an opener grid with products 1 to 3, open() builds a dialog over that grid, and the tests drive
// its widgets, wait for the workers, then compare the request sent, the stored row and the
// opener's table. Row indexes are zero-based, so row 1 holds product 2.
class GoodsEditor : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(server.login(1, "admin"));
        // Default values live outside the fixture, so those set by one test would otherwise show
        // up in the next one's new products.
        MyResetDefaultValues();
        grid = new vrn::DataGrid;
        model = new vrn::MemTableModel(&table, grid);
        vrn::bindMemTableModel(*grid, model);
        view = {grid, &table, model, "goodsid"};
        vrn::HttpClient c;
        // Fills the table directly, behind the model's back, which is why the model is reset
        // afterwards. The ascending key order is what lets tests address a product by its row.
        MyGetPackData(table, c, 0, "v_aa_goodslist a", "goodsid,name,tablecode,picfile,by_filename", "goodsid asc", 1,
                      "a.goodsid<=3");
        model->reset();
        grid->show();
    }
    void TearDown() override
    {
        // Workers are drained before the grid goes, because a reply still under way could reach
        // for the opener it belongs to.
        EXPECT_TRUE(MyWaitWorkers(10000));
        delete grid;
    }
    // A dialog on the opener, shown and loaded (the focused row is the one edited).
    std::unique_ptr<TFrm_AA_GoodsEdit1> open(int editFlag, int focusRow = 0)
    {
        // Edit flag 1 opens the product of this row; flag 0 starts a new one. The flag, the opener
        // and the preset category are all in place before show(), and the wait at the end lets the
        // loading finish before a test touches any editor.
        grid->setCurrentRow(focusRow);
        auto d = std::make_unique<TFrm_AA_GoodsEdit1>(grid);
        d->EditFlag = editFlag;
        d->OpenerView = &view;
        d->PresetTypeId = 3;
        d->PresetTypeName = "T恤";
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        EXPECT_TRUE(MyWaitWorkers(10000));
        return d;
    }
    template <class W>
    W* ed(TFrm_AA_GoodsEdit1& d, const char* column)
    {
        // Gives null when the column's editor is not a W, so callers must name the right widget
        // class before dereferencing the result.
        return qobject_cast<W*>(d.editor(column));
    }
    vrntest::GoodsServer server;
    vrn::MemTable table;
    vrn::DataGrid* grid = nullptr;
    vrn::MemTableModel* model = nullptr;
    TMyGridView view;
};

// A single fixed border with the system menu only: no minimising or maximising;
// the remark shows web addresses as links.
TEST_F(GoodsEditor, SingleBorderWithTheSystemMenuOnlyAndALinkRemark)
{
    auto d = open(1);
    vrntest::expectFixedFrame(d.get(), vrntest::kSystemMenuOnly);
    EXPECT_TRUE(d->editor("remark")->inherits("vrn::LinkMemo")) << "web addresses show as links";
}

// The defaults are stored before the dialog opens, since it takes them over while loading.
TEST_F(GoodsEditor, NewProductStartsFromTheDefaultsAndThePreset)
{
    const char* dicts[] = {"纯棉", "广州", "件", "自有品牌", "白色", "合格品", "M", "100%棉", "GB", "主仓库"};
    // Both arrays follow the order of TMyDictionary and need kDictCount entries. Each id is 10
    // plus the index, so a mixed-up pair shows: unitid at index 2 must get id 12 and the text 件.
    for (int i = 0; i < kDictCount; ++i)
        MySetDefaultValue(TMyDictionary(i), {QString::fromUtf8(dicts[i]), 10 + i});
    auto d = open(0);
    EXPECT_EQ(d->windowTitle(), "产品资料");
    const char* boxes[] = {"textureid", "pareaid", "unitid", "brandid", "colorid",
                           "gradeid", "sizeid", "ingredientid", "standardid", "storeid"};
    for (int i = 0; i < kDictCount; ++i) {
        EXPECT_EQ(ed<vrn::PopupEdit>(*d, boxes[i])->tagId(), 10 + i) << boxes[i];
        EXPECT_EQ(ed<vrn::PopupEdit>(*d, boxes[i])->text(), QString::fromUtf8(dicts[i]));
    }
    // These pickers have no stored default; id 0 with an empty text is the state of nothing
    // chosen.
    for (const char* none : {"companyid", "qc1id", "qc2id"}) {
        EXPECT_EQ(ed<vrn::PopupEdit>(*d, none)->tagId(), 0);
        EXPECT_EQ(ed<vrn::PopupEdit>(*d, none)->text(), "");
    }
    EXPECT_EQ(d->Box_Goodstype->tagId(), 3);
    EXPECT_EQ(d->Box_Goodstype->text(), "T恤");
    EXPECT_EQ(d->Edit19->value(), 1);
    EXPECT_EQ(ed<vrn::CalcEdit>(*d, "inprice")->value(), 0);
    EXPECT_TRUE(ed<vrn::NullableDateEdit>(*d, "pdate")->isNull());
    EXPECT_FALSE(d->CheckBox1->isChecked());
    EXPECT_FALSE(d->LB_UpdateLog->isVisible());
    EXPECT_EQ(d->Edit3->placeholderText(), "产品编号为空，保存新增时系统自动编号");
    EXPECT_EQ(QApplication::focusWidget(), d->Edit1);
    EXPECT_TRUE(d->treeLoaded());
    EXPECT_EQ(d->TreeView1->topLevelItem(0)->text(0), "全部");
}

TEST_F(GoodsEditor, SaveNewStaysForTheNextProductAndTheCatalogueGainsTheRow)
{
    // The product code in Edit3 is left empty, so the server has to number the product.
    auto d = open(0);
    d->Edit1->setText("产品A1");
    d->Edit2->setText("CPA1");
    d->BitBtn1->click();
    ASSERT_TRUE(MyWaitWorkers(10000));
    const auto b = server.last("AA_Insert1");
    // Dictionary columns without a value are left out of the insert, while numbers are sent even
    // at zero. The category is there because of the preset.
    EXPECT_EQ(b["fldname"], "name,namecode,goodstypeid,length,width,height,maxstock,minstock,inprice,outprice,costprice,"
                            "qty,weight,printcnt,fuserdef1,fuserdef2,fuserdef3,fuserdef4,fuserdef5,fuserdef6,useflag,"
                            "startdate,updatetime,updateopid,tablecode");
    EXPECT_EQ(b["billflag"], 1);
    EXPECT_EQ(b["billid"], 1);
    // No positive key meets this condition, so with no typed code there is nothing to compare for
    // duplicates.
    EXPECT_EQ(b["condition"], "goodsid<0");
    EXPECT_EQ(b["repeat"], "产品编号");
    EXPECT_EQ(server.scalar("select tablecode from aa_goods where name='产品A1'"), "SP0037");
    // Three loaded rows plus the new one, appended at index 3 with the number the server gave.
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.text(3, "tablecode"), "SP0037");
    EXPECT_TRUE(table.value(3, "picfile").isNull());
    // Ready for the next product, with the same preset.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Edit1->text(), "");
    EXPECT_EQ(d->Box_Goodstype->text(), "T恤");
    EXPECT_EQ(d->focusWidget(), d->Edit1);
}

TEST_F(GoodsEditor, SaveNewInAnEditedProductNeverUpdatesKeyZero)
{
    // The first save turns the dialog from editing product 2 into a new product. The second save
    // then has no key to update, so it must insert as well: two inserts, no update, and 3 + 2 = 5
    // rows in the opener.
    auto d = open(1, 1);  // product 2
    ASSERT_EQ(d->Edit1->text(), "印花短袖T恤");
    d->Edit3->setText("NEW1");
    d->BitBtn1->click();  // a copy under the new code
    ASSERT_TRUE(MyWaitWorkers(10000));
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where tablecode='NEW1'"), "1");
    d->Edit1->setText("另一个");
    d->BitBtn2->click();  // now adds, never "goodsid=0"
    ASSERT_TRUE(MyWaitWorkers(10000));
    EXPECT_TRUE(server.seen("AA_Update1").empty());
    EXPECT_EQ(server.seen("AA_Insert1").size(), 2u);
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where name='另一个'"), "1");
    EXPECT_EQ(table.text(1, "name"), "印花短袖T恤") << "the row it was opened on is untouched";
    EXPECT_EQ(table.rowCount(), 5);
}

TEST_F(GoodsEditor, ValidationMessagesAndNumberCorrections)
{
    // Declared before the dialogs, so it is destroyed after them and records the messages of both.
    TMyRecordingSink sink;
    auto d = open(0);
    // Blanks alone count as an empty name.
    d->Edit1->setText("   ");
    d->BitBtn1->click();
    // The message takes the field's name from its label without the colon, so 品名： gives 品名不能为空. A
    // relabelled field is therefore reported under its new name.
    d->Label11->setText("品名：");
    d->BitBtn1->click();
    EXPECT_EQ(sink.texts(), (QStringList{"产品名称不能为空，请重新输入！", "品名不能为空，请重新输入！"}));
    EXPECT_EQ(QApplication::focusWidget(), d->Edit1);
    EXPECT_TRUE(server.seen("AA_Insert1").empty());

    d->Edit1->setText("修正");
    // Out-of-range numbers are corrected silently instead of refused: price -1 and weight -0.5
    // become 0, and print count 0 becomes 1. The user-defined number may be negative and keeps its
    // -3.
    ed<vrn::CalcEdit>(*d, "inprice")->setValue(-1);
    ed<vrn::CalcEdit>(*d, "weight")->setValue(-0.5);
    ed<vrn::CalcEdit>(*d, "fuserdef1")->setValue(-3);
    d->Edit19->setValue(0);
    d->BitBtn1->click();
    ASSERT_TRUE(MyWaitWorkers(10000));
    EXPECT_EQ(server.scalar("select inprice||'/'||weight||'/'||printcnt||'/'||fuserdef1 from aa_goods where name='修正'"),
              "0/0/1/-3");

    // An existing product may not lose its code with 保存退出.
    auto e = open(1, 0);
    // Drops the two earlier messages so that the next comparison sees just those of the second
    // dialog.
    sink.shown.clear();
    e->Edit3->setText(" ");
    e->BitBtn2->click();
    EXPECT_EQ(sink.texts(), QStringList{"产品编号不能为空，请重新输入！"});
    EXPECT_EQ(QApplication::focusWidget(), e->Edit3);
    EXPECT_TRUE(server.seen("AA_Update1").empty());
}

TEST_F(GoodsEditor, UnchangedUpdateIsStampedAndKeepsTheThumbnail)
{
    // This thumbnail exists in the opener's table alone, so the last check fails if saving
    // overwrites or clears the cell.
    table.setValue(0, "picfile", QByteArray("thumb"));
    table.mergeChanges();
    ASSERT_TRUE(server.exec("update aa_goods set namecode='CMYLTX' where goodsid=1"));
    auto d = open(1, 0);  // product 1, production date set
    EXPECT_EQ(ed<vrn::PopupEdit>(*d, "unitid")->text(), "件");
    EXPECT_EQ(ed<vrn::NullableDateEdit>(*d, "pdate")->nullableDate(), QDate(2023, 2, 2));
    EXPECT_EQ(d->LB_UpdateLog->text(), "管理员最后更新于2023-09-01 08:30:00");
    EXPECT_EQ(ed<vrn::CalcEdit>(*d, "inprice")->value(), 35.5);
    d->BitBtn2->click();
    ASSERT_TRUE(MyWaitWorkers(10000));
    const auto b = server.last("AA_Update1");
    const std::string set = b["fldcontent"];
    // rfind with position 0 can match only at the start, making this a prefix test. The empty user
    // dates are sent as null even when nothing was edited, and a changed column placed before
    // updatetime would break the match. The time itself varies and is left out.
    EXPECT_EQ(set.rfind("duserdef1=null,duserdef2=null,duserdef3=null,updatetime='", 0), 0u) << set;
    EXPECT_EQ(b["checkid"], "goodsid=1");
    // The code was not changed, so the duplicate check gets the condition that matches no product.
    EXPECT_EQ(b["checkfld"], "goodsid<0");
    EXPECT_NE(server.scalar("select updatetime from aa_goods where goodsid=1"), "2023-09-01 08:30:00");
    // The dialog may close a little after the workers are done, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(vrntest::waitUntil([&] { return !d->isVisible(); }));
    EXPECT_EQ(table.value(0, "picfile").toByteArray(), QByteArray("thumb"));
}

TEST_F(GoodsEditor, ARefusedDuplicateKeepsTheInput)
{
    TMyRecordingSink sink;
    auto d = open(1, 1);
    // A code another product already has. Because it differs from the loaded one, the request now
    // carries a real duplicate condition.
    d->Edit3->setText("SP0001");
    d->Edit1->setText("改名");
    d->BitBtn2->click();
    ASSERT_TRUE(MyWaitWorkers(10000));
    EXPECT_EQ(server.last("AA_Update1")["checkfld"], "tablecode='SP0001'");
    ASSERT_EQ(sink.texts().size(), 1);
    EXPECT_EQ(sink.texts()[0], "编号重复，请重新输入！");
    // After a refusal the dialog stays open with the typed name, and the opener's row keeps the
    // old one, so the user can correct the code and save again.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Edit1->text(), "改名");
    EXPECT_EQ(table.text(1, "name"), "印花短袖T恤");
}

TEST_F(GoodsEditor, EnterRoadAndTheCategoryPopup)
{
    auto d = open(0);
    // The page is switched first because a widget on a hidden page cannot take the focus. Enter in
    // Edit4 must then bring back the first page along with the focus.
    d->PageControl1->setCurrentWidget(d->TabSheet2);
    d->Edit4->setFocus();
    QTest::keyClick(d->Edit4, Qt::Key_Return);
    EXPECT_EQ(d->PageControl1->currentWidget(), d->TabSheet1);
    EXPECT_EQ(QApplication::focusWidget(), d->Edit5);
    d->editor("companyid")->setFocus();
    QTest::keyClick(d->editor("companyid"), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->editor("pdays"));
    d->Edit19->setFocus();
    QTest::keyClick(d->Edit19, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->Memo1);
    QTest::keyClick(d->Memo1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->Memo1) << "备注 takes Enter as a new line";
    EXPECT_EQ(d->Memo1->toPlainText(), "\n");
    d->PageControl1->setCurrentWidget(d->TabSheet2);
    d->editor("duserdef3")->setFocus();
    QTest::keyClick(d->editor("duserdef3"), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->BitBtn1);
    EXPECT_EQ(d->PageControl1->currentWidget(), d->TabSheet2) << "the road never opens 自定义信息 by itself";

    // The category pop-up: a category, then the root clears it.
    d->PageControl1->setCurrentWidget(d->TabSheet1);
    d->Box_Goodstype->setFocus();
    QTest::keyClick(d->Box_Goodstype, Qt::Key_Down);
    ASSERT_TRUE(d->Box_Goodstype->isPopupVisible());
    QTreeWidgetItem* root = d->TreeView1->topLevelItem(0);
    // The second child has id 2, so the check below tells the category's id from its position.
    // Picking also moves the focus on to the next field.
    d->TreeView1->setCurrentItem(root->child(1));  // 鞋包
    QTest::keyClick(d->TreeView1, Qt::Key_Return);
    EXPECT_EQ(d->Box_Goodstype->tagId(), 2);
    EXPECT_EQ(d->Box_Goodstype->text(), "鞋包");
    EXPECT_EQ(QApplication::focusWidget(), d->editor("textureid"));
    d->Box_Goodstype->showPopup();
    d->TreeView1->setCurrentItem(root);
    // Calls the pick handler directly, without a key press. The root stands for all categories, so
    // picking it means none: id 0 and an empty text.
    d->TreeView1Pick();
    EXPECT_EQ(d->Box_Goodstype->tagId(), 0);
    EXPECT_EQ(d->Box_Goodstype->text(), "");
}

TEST_F(GoodsEditor, ClosingWhileItsListsStillLoadTouchesNothing)
{
    // Held before the dialog exists, so its list requests are bound to be still unanswered when it
    // closes.
    server.hold("AA_GetPackData");
    // Requests made earlier, such as those of SetUp, are counted first; the wait below then ends
    // only on a new one.
    const size_t before = server.seen("AA_GetPackData").size();
    {
        auto d = std::make_unique<TFrm_AA_GoodsEdit1>(grid);
        d->EditFlag = 0;
        d->OpenerView = &view;
        d->show();
        // Closed with a list's request held at the server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.seen("AA_GetPackData").size() > before; }, 10000));
        d->reject();
    }
    // By now the block has destroyed the dialog, so the held replies arrive with no dialog left.
    // The test passes when the workers finish without touching it.
    server.release();
    EXPECT_TRUE(MyWaitWorkers(10000));
}

} // namespace
