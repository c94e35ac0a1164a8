// One operator's road through the catalogue against the stand-in server, the
// window driven as a user drives it: 产品目录 from the main window, a category and
// a name, a new product with its unit from the lookup, an edit, a batch update of
// its brand, its label printed through the recording output, and its delete. The
// account set is read after every step.
#include "goodslistdriver.h"
#include "goodsserver.h"

#include "catalogue/catalogue.h"
#include "catalogue/goodsedit.h"
#include "catalogue/goodslist.h"
#include "catalogue/lookup.h"
#include "catalogue/patchedit.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "printing/printjob.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"
#include "report/fr3/fr3document.h"
#include "report/layout/prepared.h"
#include "workspace/mainform.h"
#include "core/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using vrntest::whenModal;

struct Printed : report::IReportOutput {
    int outputs = 0, pages = 0;
    int showPreview(const report::PreparedReport& r, const QString&) override
    {
        ++outputs, pages += int(r.pages.size());
        return int(r.pages.size());   // printed from the preview
    }
    bool print(const report::PreparedReport& r) override
    {
        ++outputs, pages += int(r.pages.size());
        return true;
    }
};

class Road : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(MyCreateStores(MySession.AppDir));
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(server.login(1, "admin"));
        MySession.AccountName = QStringLiteral("演示账套");
        MySession.OpName = QStringLiteral("管理员");
        MySession.LoggedIn = true;
        WindowRegistry::instance().clear();
        MyRegisterCatalogueWindows();
        printed = std::make_shared<Printed>();
        MySetPrintOutput(printed);
    }
    void TearDown() override
    {
        EXPECT_TRUE(MyWaitWorkers(10000));
        main.reset();
        MySetPrintOutput(nullptr);
        WindowRegistry::instance().clear();
    }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return MyActiveWorkers() == 0 && list->isEnabled() && !list->thumbnailsPending()
                         && !TMyPrintQueue::instance().busy(); },
            15000));
    }
    int rowOf(const QString& code) { return vrntest::rowOfCode(*list, code); }
    std::string product(const std::string& column)
    {
        return server.scalar("select " + column + " from aa_goods where name='演示新品'");
    }
    vrntest::GoodsServer server;
    std::shared_ptr<Printed> printed;
    std::unique_ptr<TFrm_Main> main;
    TFrm_AA_GoodsList* list = nullptr;
};

TEST_F(Road, FindAddEditBatchUpdatePrintAndDeleteAProduct)
{
    TMyRecordingSink sink;
    // A print style of the sample label.
    {
        PrintStyleStore styles;
        PrintStyle s;
        s.stylename = QStringLiteral("产品标签");
        s.DefaultName = QStringLiteral("产品标签");
        s.PrintFile = QStringLiteral("sample.fr3");
        s.curno = 1;
        s.qty = 1;
        ASSERT_TRUE(styles.insert(s));
        QDir().mkpath(PrintStyleStore::templateFolder());
        ASSERT_TRUE(MySampleTemplate().save(PrintStyleStore::templateFolder() + QStringLiteral("/sample.fr3")));
    }

    // 产品目录 from the main window.
    main = std::make_unique<TFrm_Main>();
    main->resize(1400, 900);
    main->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->loading(); }, 15000));
    ASSERT_TRUE(MyWaitWorkers(10000));
    ASSERT_TRUE(main->runCommand(QStringLiteral("B_B_GoodsListClick")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = main->findChild<TFrm_AA_GoodsList*>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->core->FDM_Master1.isActive(); }, 15000));
    settle();
    EXPECT_EQ(list->core->DataCount, 35);

    // A category and a name.
    QTreeWidget* tree = list->core->TreeView1;
    QTreeWidgetItem* clothes = tree->topLevelItem(0)->child(0);
    ASSERT_EQ(clothes->text(0), "服装");
    tree->expandAll();
    tree->scrollToItem(clothes);
    tree->setCurrentItem(clothes);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(clothes).center());
    settle();
    EXPECT_EQ(list->core->DataCount, 17);
    list->CheckBox[3]->setChecked(true);
    list->Edit2->setText("T恤");
    list->SpeedButton28Click();
    settle();
    EXPECT_EQ(list->core->DataCount, 5);

    // A new product, its unit picked in the lookup.
    whenModal<TFrm_AA_GoodsEdit1>([&](TFrm_AA_GoodsEdit1* d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->isEnabled() && MyActiveWorkers() == 0; }, 10000));
        EXPECT_EQ(d->Box_Goodstype->text(), "服装");
        d->Edit1->setText("演示新品");
        auto* unit = qobject_cast<vrn::PopupEdit*>(d->editor("unitid"));
        unit->setFocus();
        QTest::keyClick(unit, Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d->Frm_AA_OneQuery1->isLoading(); }, 10000));
        d->Frm_AA_OneQuery1->Edit1->setText("双");
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->Frm_AA_OneQuery1->FDM_Pop.rowCount() == 1 && !d->Frm_AA_OneQuery1->isLoading(); }, 10000));
        QTest::keyClick(d->Frm_AA_OneQuery1->Edit1, Qt::Key_Return);
        EXPECT_EQ(unit->text(), "双");
        d->BitBtn2->click();
    });
    list->core->SpBtAddClick();
    settle();
    EXPECT_EQ(product("unitid||'/'||goodstypeid||'/'||tablecode"), "2/1/SP0037");
    const int row = rowOf("SP0037");
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->core->FDM_Master1.text(list->core->cxGrid1->sourceRow(row), "by_goodsunit"), "双");

    // An edit of it.
    list->core->cxGrid1->setCurrentRow(row);
    whenModal<TFrm_AA_GoodsEdit1>([&](TFrm_AA_GoodsEdit1* d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->isEnabled() && MyActiveWorkers() == 0; }, 10000));
        EXPECT_EQ(d->Edit1->text(), "演示新品");
        d->Edit4->setText("M-01");
        d->BitBtn2->click();
    });
    list->core->SpBtEditClick();
    settle();
    EXPECT_EQ(product("goodsmodal"), "M-01");

    // Its brand in a batch update.
    list->core->cxGrid1->clearSelection();
    list->core->cxGrid1->setRowSelected(rowOf("SP0037"), true);
    whenModal<TFrm_AA_PatchEdit1>([](TFrm_AA_PatchEdit1* d) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->isFilled(); }, 10000));
        d->BoxGoodsFlag->setCurrentIndex(d->BoxGoodsFlag->findText("远山"));
        d->BitBtn2Click();
    });
    list->BatchActions[4]->trigger();  // 更新产品品牌
    settle();
    EXPECT_EQ(product("brandid"), "2");
    EXPECT_EQ(list->core->FDM_Master1.text(list->core->cxGrid1->sourceRow(rowOf("SP0037")), "by_goodsbrand"), "远山");

    // Its label, printed.
    list->core->cxGrid1->clearSelection();
    list->core->cxGrid1->setRowSelected(rowOf("SP0037"), true);
    ASSERT_TRUE(vrntest::printTickedWithStyle(*list, QStringLiteral("产品标签")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return printed->outputs > 0; }, 15000));
    settle();
    EXPECT_EQ(printed->outputs, 1) << sink.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_GE(printed->pages, 1);
    EXPECT_EQ(product("printqty"), "1");

    // And its delete.
    list->core->cxGrid1->clearSelection();
    list->core->cxGrid1->setRowSelected(rowOf("SP0037"), true);
    sink.setNextAnswer(true);
    list->core->SpBtDeleteClick();
    settle();
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where name='演示新品'"), "0");
    EXPECT_EQ(rowOf("SP0037"), -1);
}

} // namespace
