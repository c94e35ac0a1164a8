// The real print path: a private cupsd with a cups-pdf queue named as the
// template's printer; three products with two copies through the print queue
// with printpreview off; the PDF the queue wrote is checked page by page.
#include "privatecups.h"
#include "standin.h"

#include "../core/testenv.h"
#include "core/localstore.h"
#include "core/worker.h"
#include "printing/printjob.h"
#include "printing/sampletemplate.h"
#include "report/ui/reportoutputservice.h"
#include "core/settings.h"

#include <QTest>

namespace {

using printtest::kQueue;
using printtest::PrivateCups;

class CupsPrint : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        cups = PrivateCups::shared(&err);
        ASSERT_TRUE(cups) << "the real print path cannot be tested: " << err.toStdString();
        cups->takeCompleted();
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        ASSERT_TRUE(srv.start(&err)) << err.toStdString();
    }
    void TearDown() override
    {
        MySetPrintOutput(nullptr);
    }
    PrivateCups* cups = nullptr;
    printtest::StandIn srv;
};

TEST_F(CupsPrint, ThreeProductsTwoCopiesComeOutOfTheQueueAndDecode)
{
    // A style whose template names the queue and asks for two copies.
    PrintStyleStore store;
    PrintStyle s;
    s.stylename = QStringLiteral("队列标签");
    s.PrintFile = QStringLiteral("queue.fr3");
    s.qty = 1;
    ASSERT_TRUE(store.insert(s));
    QString err;
    ASSERT_TRUE(MyWriteSampleTemplate(PrintStyleStore::templatePath(s.PrintFile), &err, kQueue, 2)) << err.toStdString();

    MySetSettings(TMySettings());  // printpreview off: straight to the printer
    auto service = std::make_shared<report::ReportOutputService>();
    QStringList shown;
    service->showMessage = [&](const QString& m) { shown << m; };
    MySetPrintOutput(service);
    QWidget window;
    window.show();
    int pages = -1;
    TMyPrintJobSpec spec;
    spec.RecID = s.RecID;
    spec.condition = QStringLiteral(" a.goodsid=1 or a.goodsid=2 or a.goodsid=3");
    spec.keys = {1, 2, 3};
    TMyPrintQueue::instance().enqueue(&window, spec, [&](int n, const QString&) { pages = n; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages >= 0 && !TMyPrintQueue::instance().busy(); }, 30000));
    ASSERT_EQ(pages, 3) << shown.join(u'\n').toStdString();

    // The queue finishes the job and cups-pdf writes its file.
    QString why;
    const QString pdf = cups->waitForJobPdf(&why);
    ASSERT_FALSE(pdf.isEmpty()) << why.toStdString();
    const printtest::QueuePdf out = printtest::readQueuePdf(pdf);
    EXPECT_EQ(out.pages, 6);  // three labels, two copies
    EXPECT_NEAR(out.sizeMm.width(), 60, 0.5);
    EXPECT_NEAR(out.sizeMm.height(), 40, 0.5);
    // Every page at 300 dpi decodes to its product's barcode, in order, the set twice.
    const QStringList want = {"EAN-13:6901230001079", "EAN-13:6901230001147", "EAN-13:6901230001215"};
    EXPECT_EQ(out.decoded, want + want);
}

} // namespace
