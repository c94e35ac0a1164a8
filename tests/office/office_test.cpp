// The system dictionaries against the stand-in: the list, the entry dialog's
// insert and update bodies, the unchanged result, save-and-stay in edit mode.
#include "../patterns/standin.h"
#include "../core/testenv.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/worker.h"
#include "office/baseedit.h"
#include "office/baselist.h"

#include "tests/support/waituntil.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class Dictionaries : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("管理员权限");
        MySession.rightdetail.clear();
        MySession.opid = 1;
        server.run("insert into aa_texture(name,namecode,defaultflag) values('棉','m',0),('麻','m',1),('丝','s',0)");
        server.run("insert into aa_unit(name,namecode) values('个','g'),('箱','x')");
    }
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }

    // An open list on the unit dictionary.
    void openUnits(TFrm_AA_BaseList& list)
    {
        list.show();
        wait();
        list.TreeView1->setCurrentItem(list.TreeView1->topLevelItem(2));
        list.TreeView1Click();
        wait();
    }
    // The entry dialog on the list's view, shown and loaded.
    std::unique_ptr<TFrm_AA_BaseEdit1> dialog(TFrm_AA_BaseList& list, int editFlag)
    {
        auto d = std::make_unique<TFrm_AA_BaseEdit1>(&list);
        d->EditFlag = editFlag;
        d->OpenerView = &list.core->cxGDBTV_M;
        d->LookupTable = list.LookupTable;
        d->LookupKey = list.LookupKey;
        d->ItemCaption = list.ItemCaption;
        d->show();
        wait();
        return d;
    }
    vrntest::StandIn server;
};

TEST_F(Dictionaries, OpensOnMaterialsDefaultFirstAndSearchesAsTyped)
{
    TFrm_AA_BaseList list;
    list.show();
    wait();
    EXPECT_EQ(list.TreeView1->currentItem()->text(0), "材质列表");
    EXPECT_EQ(list.TreeView1->topLevelItemCount(), 11);
    ASSERT_EQ(list.core->FDM_Master1.rowCount(), 3);
    EXPECT_EQ(list.core->FDM_Master1.text(0, "name"), "麻");
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["sort"], "defaultflag desc,name asc");

    list.core->Edit1->setText("丝'");
    list.core->Edit1Change();
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], " (name like '%丝''%' or namecode like '%丝''%')");
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), 0);
    EXPECT_FALSE(list.core->Edit1->isReadOnly());

    // Another dictionary shows all its entries although the text stays.
    list.TreeView1->setCurrentItem(list.TreeView1->topLevelItem(2));
    list.TreeView1Click();
    wait();
    EXPECT_EQ(list.LookupTable, "aa_unit");
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), 2);
    EXPECT_EQ(list.core->Edit1->text(), "丝'");
}

TEST_F(Dictionaries, InsertBodyAndTheRowInTheList)
{
    TFrm_AA_BaseList list;
    openUnits(list);
    auto d = dialog(list, 0);
    EXPECT_EQ(d->windowTitle(), "单位");
    EXPECT_EQ(d->Label4->text(), "单位：");
    server.forget();
    d->Edit1->setText("O'Neil");
    d->Edit2->setText("O'Neil");
    d->CheckBox2->setChecked(true);
    d->BitBtn2->click();
    wait();
    const auto ins = server.seen("AA_Insert1");
    ASSERT_EQ(ins.size(), 1u);
    const auto& b = ins[0].body;
    EXPECT_EQ(b["tbname"], "aa_unit");
    EXPECT_EQ(b["fldname"], "name,namecode,defaultflag,useflag");
    EXPECT_EQ(b["fldcontent"], "'O''Neil','O''Neil',1,0");
    EXPECT_EQ(b["condition"], "name='O''Neil'");
    EXPECT_EQ(b["repeat"], "单位");
    EXPECT_EQ(b["tbid"], "unitid");
    EXPECT_EQ(b["billflag"], 0);
    EXPECT_EQ(server.seen("AA_GetPackData").back().body["condition"], "unitid=3");
    EXPECT_EQ(d->SaveMode, 1);
    EXPECT_TRUE(vrntest::waitUntil([&] { return !d->isVisible(); })) << "保存退出 closes the dialog";
    ASSERT_EQ(list.core->FDM_Master1.rowCount(), 3);
    EXPECT_TRUE(list.core->FDM_Master1.locate("unitid", 3));
    EXPECT_EQ(list.core->FDM_Master1.text(list.core->FDM_Master1.currentRow(), "name"), "O'Neil");
    EXPECT_TRUE(list.core->FDM_Master1.value(list.core->FDM_Master1.currentRow(), "defaultflag").toBool());

    // The same name again is refused and the dialog keeps the input.
    auto again = dialog(list, 0);
    TMyRecordingSink sink;
    again->Edit1->setText("O'Neil");
    again->BitBtn1->click();
    wait();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "单位已存在，请重新输入！");
    EXPECT_EQ(again->Edit1->text(), "O'Neil");
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), 3);
}

TEST_F(Dictionaries, UpdateSendsOnlyChangesAndNothingWhenUnchanged)
{
    TFrm_AA_BaseList list;
    openUnits(list);
    list.core->cxGrid1->setCurrentRow(list.core->cxGrid1->viewRow(1));  // 箱, unitid 2
    {
        auto d = dialog(list, 1);
        EXPECT_EQ(d->RecordId, 2);
        EXPECT_EQ(d->Edit1->text(), "箱");
        server.forget();
        d->CheckBox1->setChecked(true);
        d->BitBtn2->click();
        wait();
        const auto up = server.seen("AA_Update1");
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].body["fldcontent"], "useflag=1");
        EXPECT_EQ(up[0].body["checkfld"], "unitid<0");
        EXPECT_EQ(up[0].body["checkid"], "unitid=2");
        EXPECT_EQ(up[0].body["condition"], "unitid=2");
        EXPECT_TRUE(list.core->FDM_Master1.locate("unitid", 2));
        EXPECT_TRUE(list.core->FDM_Master1.value(list.core->FDM_Master1.currentRow(), "useflag").toBool());
    }
    {
        list.core->cxGrid1->setCurrentRow(list.core->cxGrid1->viewRow(list.core->FDM_Master1.currentRow()));
        auto d = dialog(list, 1);
        server.forget();
        d->Edit1->setText("纸箱");
        d->Edit2->setText("zx");
        d->BitBtn2->click();
        wait();
        const auto up = server.seen("AA_Update1");
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].body["fldcontent"], "name='纸箱',namecode='zx'");
        EXPECT_EQ(up[0].body["checkfld"], "name='纸箱'");
    }
    {
        auto d = dialog(list, 1);
        server.forget();
        QString result;
        QObject::connect(d.get(), &TMyEditDialog::saved, [&](const QString& r) { result = r; });
        d->BitBtn2->click();
        wait();
        EXPECT_TRUE(vrntest::waitUntil([&] { return !d->isVisible(); }));
        EXPECT_TRUE(server.seen().empty()) << "an unchanged entry sends nothing";
        EXPECT_EQ(result, "no");
        EXPECT_EQ(list.core->FDM_Master1.rowCount(), 2);
    }
}

TEST_F(Dictionaries, SaveAndStayInEditModeThenSaveAndCloseLeavesTheOriginal)
{
    TFrm_AA_BaseList list;
    openUnits(list);
    list.core->cxGrid1->setCurrentRow(list.core->cxGrid1->viewRow(0));  // 个, unitid 1
    auto d = dialog(list, 1);
    ASSERT_EQ(d->Edit1->text(), "个");
    d->Edit1->setText("只");
    d->Edit2->setText("z");
    d->BitBtn1->click();
    wait();
    EXPECT_EQ(server.seen("AA_Insert1").size(), 1u) << "保存新增 in edit mode stores a copy";
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Edit1->text(), "");
    EXPECT_EQ(d->EditFlag, 0) << "the dialog goes on in add mode";

    d->Edit1->setText("双");
    d->Edit2->setText("s");
    d->BitBtn2->click();
    wait();
    EXPECT_TRUE(server.seen("AA_Update1").empty());
    EXPECT_EQ(server.seen("AA_Insert1").size(), 2u);
    EXPECT_EQ(server.scalar("select count(*) from aa_unit where unitid=1 and name='个'"), 1);
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), 4);
    EXPECT_TRUE(list.core->FDM_Master1.locate("name", "个"));
}

TEST_F(Dictionaries, EditAfterAFailedLoadIsRefusedNotSaved)
{
    TFrm_AA_BaseList list;
    openUnits(list);
    server.run("delete from aa_unit where unitid=1");
    list.core->cxGrid1->setCurrentRow(list.core->cxGrid1->viewRow(0));
    auto d = dialog(list, 1);
    EXPECT_TRUE(d->loadFailed());
    TMyRecordingSink sink;
    server.forget();
    d->Edit1->setText("新");
    d->BitBtn2->click();
    wait();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "保存失败！");
    EXPECT_TRUE(server.seen("AA_Update1").empty());
    EXPECT_TRUE(d->isVisible());
}

TEST_F(Dictionaries, RightsEnterChainMnemonicAndRequiredName)
{
    MySession.rightname.clear();
    MySession.rightdetail = "0100103";
    TFrm_AA_BaseList list;
    openUnits(list);
    auto d = dialog(list, 0);
    EXPECT_TRUE(d->BitBtn1->isEnabled());
    EXPECT_FALSE(d->BitBtn2->isEnabled()) << "保存退出 needs the edit right, also when adding";
    d->Edit1->setFocus();
    d->Edit1->setText("纸箱");
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->Edit2);
    EXPECT_FALSE(d->Edit2->text().isEmpty()) << "leaving the name fills the empty mnemonic code";
    d->Edit2->setText("typed");
    QTest::keyClick(d->Edit2, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d->BitBtn1);
    d->Edit1->setFocus();
    d->Edit2->setFocus();
    EXPECT_EQ(d->Edit2->text(), "typed") << "a typed code is never overwritten";

    TMyRecordingSink sink;
    d->Edit1->clear();
    d->BitBtn1->click();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "单位不能为空，请重新输入！");
    EXPECT_TRUE(server.seen("AA_Insert1").empty());
}

// A click on one row and 删除: that row alone goes (the first row, focused by the
// load, was deleted with it before).
TEST_F(Dictionaries, ClickedRowAloneIsDeleted)
{
    TFrm_AA_BaseList list;
    list.resize(598, 544);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    wait();
    ASSERT_EQ(list.core->FDM_Master1.rowCount(), 3);
    QTableView* v = list.core->cxGrid1->mainView();
    const QModelIndex second = v->model()->index(1, list.core->cxGrid1->visibleColumnsInOrder().first());
    const qlonglong id = list.core->FDM_Master1.value(list.core->cxGrid1->sourceRow(1), "textureid").toLongLong();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(second).center());
    TMyRecordingSink sink;
    sink.setNextAnswer(true);
    list.core->SpBtDelete->click();
    wait();
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_EQ(sink.shown[0].text, "是否确定删除选中的1条记录？");
    const auto deletes = server.seen("AA_Delete1");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].body["condition"], "textureid=" + std::to_string(id));
    EXPECT_EQ(server.scalar("select count(*) from aa_texture"), 2);
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), 2);
}

TEST_F(Dictionaries, RegisteredAndClosingCallsTheDefaultsReload)
{
    MyRegisterOfficeWindows();
    EXPECT_TRUE(WindowRegistry::instance().has("TFrm_AA_BaseList"));
    EXPECT_TRUE(WindowRegistry::instance().has("TFrm_AA_BaseEdit1"));
    int reloads = 0;
    MySetDictionaryClosedHandler([&] { ++reloads; });
    QWidget* w = WindowRegistry::instance().create("TFrm_AA_BaseList");
    ASSERT_TRUE(w);
    w->show();
    wait();
    w->close();
    EXPECT_EQ(reloads, 1);
    delete w;
    MySetDictionaryClosedHandler({});
}

} // namespace
