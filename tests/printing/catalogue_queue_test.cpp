// From the product catalogue to a real print queue, as the operator does it:
// 扫描打印 with a barcode typed as a scanner types it, then 手工打印 of a
// selection of two products; each job comes out of a private cups-pdf queue
// and its pages decode to the products' barcodes; the print counts follow.
#include "privatecups.h"

#include "../catalogue/goodslistdriver.h"
#include "../catalogue/goodsserver.h"

#include "catalogue/catalogue.h"
#include "catalogue/goodslist.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/patterns/listwindow.h"
#include "core/registry.h"
#include "core/worker.h"
#include "platform/data/memtable.h"
#include "platform/widgets/datagrid.h"
#include "printing/printjob.h"
#include "printing/printstyles.h"
#include "printing/printwindows.h"
#include "printing/sampletemplate.h"
#include "printing/scanprint.h"
#include "report/ui/reportoutputservice.h"
#include "core/settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using printtest::kQueue;
using vrntest::whenModal;

class CatalogueQueue : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        cups = printtest::PrivateCups::shared(&err);
        ASSERT_TRUE(cups) << "the real print path cannot be tested: " << err.toStdString();
        cups->takeCompleted();
        ASSERT_TRUE(MyCreateStores(MySession.AppDir, &err)) << err.toStdString();
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(server.login(1, "admin"));
        MySession.AccountName = QStringLiteral("演示账套");
        MySession.OpName = QStringLiteral("管理员");
        MySession.LoggedIn = true;
        WindowRegistry::instance().clear();
        MyRegisterCatalogueWindows();
        MyRegisterPrintingWindows();
        MySetSettings(TMySettings());   // printpreview off: straight to the printer
        service = std::make_shared<report::ReportOutputService>();
        service->showMessage = [this](const QString& m) { shown << m; };
        MySetPrintOutput(service);
    }
    void TearDown() override
    {
        EXPECT_TRUE(MyWaitWorkers(10000));
        list.reset();
        MySetPrintOutput(nullptr);
        WindowRegistry::instance().clear();
    }
    bool idle()
    {
        return QTest::qWaitFor([&] { return MyActiveWorkers() == 0 && !TMyPrintQueue::instance().busy() && list->isEnabled(); },
                               30000);
    }
    int rowOf(const QString& code) { return vrntest::rowOfCode(*list, code); }
    QString gridPrintqty(const QString& code)
    {
        vrn::MemTable& t = list->core->FDM_Master1;
        return t.text(list->core->cxGrid1->sourceRow(rowOf(code)), "printqty");
    }
    // The PDF of the next job the queue has finished.
    printtest::QueuePdf queued()
    {
        QString why;
        const QString pdf = cups->waitForJobPdf(&why);
        EXPECT_FALSE(pdf.isEmpty()) << why.toStdString();
        return pdf.isEmpty() ? printtest::QueuePdf() : printtest::readQueuePdf(pdf);
    }

    // A style of the sample label, named after the queue, one copy; the catalogue open on its first page.
    void openWithQueueStyle()
    {
        PrintStyleStore store;
        PrintStyle s;
        s.stylename = QStringLiteral("队列标签");
        s.DefaultName = QStringLiteral("产品标签");
        s.PrintFile = QStringLiteral("queue.fr3");
        s.curno = 1;
        s.qty = 1;
        s.defaultstyle = true;
        ASSERT_TRUE(store.insert(s));
        QString err;
        ASSERT_TRUE(MyWriteSampleTemplate(PrintStyleStore::templatePath(s.PrintFile), &err, kQueue, 1)) << err.toStdString();

        list = std::make_unique<TFrm_AA_GoodsList>();
        list->resize(1200, 700);
        QSignalSpy loaded(list->core, &TMyListCore::loaded);
        list->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 15000));
        ASSERT_TRUE(idle());
    }
    QString goodsId(int row) { return list->core->FDM_Master1.text(list->core->cxGrid1->sourceRow(row), "goodsid"); }
    // A plain click on the box of a row in sight.
    void tickBox(int row)
    {
        QHeaderView* numbers = list->core->cxGrid1->view(vrn::DataGrid::Part::Left)->verticalHeader();
        QTest::mouseClick(numbers->viewport(), Qt::LeftButton, {},
                          QPoint(6, numbers->sectionViewportPosition(row) + numbers->sectionSize(row) / 2));
    }
    // 手工打印 of the ticked rows with the queue's style: the condition of its one PR_Print.
    QString printTicked()
    {
        server.forget();
        EXPECT_TRUE(vrntest::printTickedWithStyle(*list, QStringLiteral("队列标签")));
        EXPECT_TRUE(idle());
        const auto asked = server.seen("PR_Print");
        EXPECT_EQ(asked.size(), 1u);
        return asked.empty() ? QString() : QString::fromStdString(asked[0].body["condition"]);
    }

    printtest::PrivateCups* cups = nullptr;
    vrntest::GoodsServer server;
    std::shared_ptr<report::ReportOutputService> service;
    QStringList shown;
    std::unique_ptr<TFrm_AA_GoodsList> list;
};

TEST_F(CatalogueQueue, AScannedBarcodeAndASelectionComeOutOfTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(openWithQueueStyle());

    // 扫描打印: the code comes as fast keystrokes ending in Enter, as a scanner sends it.
    bool scanned = false;
    whenModal<TFrm_Clt_ScanPrint1>([&](TFrm_Clt_ScanPrint1* d) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->isEnabled() && MyActiveWorkers() == 0; }, 15000));
        EXPECT_EQ(d->BoxPrintStyle->currentText(), QStringLiteral("队列标签"));
        QTest::keyClicks(d->Edit1, QStringLiteral("6901230001215"));
        QTest::keyClick(d->Edit1, Qt::Key_Return);
        scanned = QTest::qWaitFor([] { return MyActiveWorkers() == 0 && !TMyPrintQueue::instance().busy(); }, 30000);
        EXPECT_TRUE(d->Edit1->text().isEmpty()) << "ready for the next code";
        QTest::keyClick(d, Qt::Key_Escape);
    });
    list->SpeedButton1Click();
    ASSERT_TRUE(scanned);
    ASSERT_TRUE(idle());
    const printtest::QueuePdf one = queued();
    EXPECT_EQ(one.pages, 1) << shown.join(u'\n').toStdString();
    EXPECT_NEAR(one.sizeMm.width(), 60, 0.5);
    EXPECT_NEAR(one.sizeMm.height(), 40, 0.5);
    EXPECT_EQ(one.decoded, QStringList{QStringLiteral("EAN-13:6901230001215")});
    EXPECT_EQ(server.scalar("select printqty from aa_goods where tablecode='SP0003'"), "1");

    // 手工打印 of two products ticked by plain clicks on their boxes (from none
    // ticked: the header box twice), with the style from the menu.
    vrn::DataGrid* grid = list->core->cxGrid1;
    auto* header = grid->view(vrn::DataGrid::Part::Left)->findChild<QAbstractButton*>();
    ASSERT_TRUE(header);
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(6, header->height() / 2));
    ASSERT_TRUE(grid->selectedRows().isEmpty());
    for (const char* code : {"SP0001", "SP0002"}) {
        const int row = rowOf(QString::fromLatin1(code));
        ASSERT_GE(row, 0) << code;
        tickBox(row);
    }
    ASSERT_EQ(grid->selectedRows(), (QList<int>{rowOf(QStringLiteral("SP0001")), rowOf(QStringLiteral("SP0002"))}));
    const auto id = [&](const char* code) { return goodsId(rowOf(QString::fromLatin1(code))); };
    // One job for both, named from the last row to the first.
    EXPECT_EQ(printTicked(), QStringLiteral(" a.goodsid=%1 or a.goodsid=%2").arg(id("SP0002"), id("SP0001")));
    const printtest::QueuePdf two = queued();
    EXPECT_EQ(two.pages, 2) << shown.join(u'\n').toStdString();
    EXPECT_EQ(two.decoded, (QStringList{QStringLiteral("EAN-13:6901230001079"), QStringLiteral("EAN-13:6901230001147")}));
    // The marks follow in the grid and on the server.
    EXPECT_EQ(gridPrintqty(QStringLiteral("SP0001")).toDouble(), 1);
    EXPECT_EQ(gridPrintqty(QStringLiteral("SP0002")).toDouble(), 1);
    EXPECT_EQ(server.scalar("select printqty from aa_goods where tablecode='SP0001'"), "1");
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

// Ctrl+End from a clicked row selects the last row alone: with two boxes ticked
// beside it, 手工打印 prints those three products and no other, though the row
// clicked first is out of sight and nothing there says whether it stayed ticked.
TEST_F(CatalogueQueue, AfterCtrlEndOnlyTheRowsTickedAtTheBottomPrint)
{
    ASSERT_NO_FATAL_FAILURE(openWithQueueStyle());
    vrn::DataGrid* grid = list->core->cxGrid1;
    QTableView* cells = grid->mainView();
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cells->visualRect(cells->model()->index(4, 1)).center());
    ASSERT_EQ(grid->selectedRows(), QList<int>{4});
    const QString clicked = list->core->FDM_Master1.text(grid->sourceRow(4), "tablecode");
    QTest::keyClick(cells, Qt::Key_End, Qt::ControlModifier);
    const int last = grid->rowCount() - 1;
    ASSERT_GT(last, 20) << "the demo set's first page reaches past the window";
    EXPECT_EQ(grid->selectedRows(), QList<int>{last});
    EXPECT_FALSE(cells->viewport()->rect().intersects(cells->visualRect(cells->model()->index(4, 1))))
        << "the clicked row is out of sight";
    for (int row : {last - 2, last - 1})
        tickBox(row);
    ASSERT_EQ(grid->selectedRows(), (QList<int>{last - 2, last - 1, last}));
    EXPECT_EQ(printTicked(),
              QStringLiteral(" a.goodsid=%1 or a.goodsid=%2 or a.goodsid=%3").arg(goodsId(last), goodsId(last - 1), goodsId(last - 2)));
    // Their three labels, and the print counted for them alone.
    QStringList want;
    for (int row : {last - 2, last - 1, last})
        want << QStringLiteral("EAN-13:") + list->core->FDM_Master1.text(grid->sourceRow(row), "barcode");
    const printtest::QueuePdf out = queued();
    EXPECT_EQ(out.pages, 3) << shown.join(u'\n').toStdString();
    QStringList decoded = out.decoded;
    decoded.sort();
    want.sort();
    EXPECT_EQ(decoded, want);
    EXPECT_EQ(server.scalar("select count(*) from aa_goods where printqty>0"), "3");
    EXPECT_EQ(server.scalar("select printqty from aa_goods where tablecode='" + clicked.toStdString() + "'"), "0");
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

} // namespace
