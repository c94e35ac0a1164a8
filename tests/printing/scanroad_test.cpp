// 扫描打印 at a scanner's pace against a stand-in that answers every request
// 300 ms late, as a server across a slow network does: keys that come while a
// lookup or a job runs are kept, every code prints in the order it was scanned,
// and a code that is not found prints nothing and does not spoil the next.
#include "standin.h"

#include "../core/testenv.h"
#include "tests/support/scannerkeys.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/worker.h"
#include "platform/data/memtable.h"
#include "printing/printjob.h"
#include "printing/printstyles.h"
#include "printing/sampletemplate.h"
#include "printing/scanprint.h"
#include "core/settings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(u',').toStdString() << ']'; }

namespace {

// The barcode of each job's label, in the order the jobs reached the printer.
struct LabelsOut : report::IReportOutput {
    QStringList barcodes;
    int showPreview(const report::PreparedReport&, const QString&) override { return 0; }
    bool print(const report::PreparedReport& r) override
    {
        for (const report::PreparedPage& p : r.pages)
            for (const report::PreparedItem& it : p.items)
                if (it.kind == report::PreparedItem::Kind::Barcode && it.barcode)
                    barcodes << QString::fromLatin1(it.barcode->data);
        return !r.pages.empty();
    }
};

class ScanRoad : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        ASSERT_TRUE(srv.start(&err, 20, 300)) << err.toStdString();
        PrintStyle s;
        ASSERT_TRUE(printtest::addSampleStyle(s, QStringLiteral("产品标签"), QStringLiteral("label.fr3"), &err))
            << err.toStdString();
        MySetSettings(TMySettings());  // printpreview off: straight to the printer
        out = std::make_shared<LabelsOut>();
        MySetPrintOutput(out);
        window = std::make_unique<QWidget>();
        window->show();
    }
    void TearDown() override
    {
        EXPECT_TRUE(idle());
        MySetPrintOutput(nullptr);
    }
    static bool idle()
    {
        return QTest::qWaitFor([] { return !TMyPrintQueue::instance().busy() && MyActiveWorkers() == 0; }, 30000);
    }
    // The barcodes of the first n products in use.
    QStringList barcodes(int n)
    {
        vrn::MemTable t;
        MyGetPackData(t, srv.client, 0, QStringLiteral("v_aa_goodslist a"), QStringLiteral("a.barcode"),
                      QStringLiteral("goodsid asc"), 1, QStringLiteral(" a.useflag=0 and a.barcode<>''"));
        QStringList out;
        for (int r = 0; r < t.rowCount() && out.size() < n; ++r)
            out << t.text(r, 0);
        EXPECT_EQ(out.size(), n);
        return out;
    }
    TFrm_Clt_ScanPrint1* open()
    {
        auto* d = new TFrm_Clt_ScanPrint1(window.get());
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->isEnabled() && d->BoxPrintStyle->count() == 1 && MyActiveWorkers() == 0; },
                                    10000));
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        EXPECT_TRUE(d->Edit1->hasFocus());
        return d;
    }
    // Types the codes as a scanner, 3 ms a key, each code right after the previous one's Return.
    void scan(TFrm_Clt_ScanPrint1* d, const QStringList& codes, int labels)
    {
        ScannerKeys keys(d->windowHandle(), codes, 3, 3);
        keys.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return keys.done() && out->barcodes.size() >= labels; }, 60000))
            << out->barcodes.size() << " labels of " << labels;
        EXPECT_TRUE(idle());
    }

    printtest::StandIn srv;
    std::shared_ptr<LabelsOut> out;
    std::unique_ptr<QWidget> window;
};

TEST_F(ScanRoad, TwentyCodesTypedBackToBackPrintInOrderOverASlowServer)
{
    TMyRecordingSink sink;
    const QStringList codes = barcodes(20);
    std::unique_ptr<TFrm_Clt_ScanPrint1> d(open());
    scan(d.get(), codes, 20);
    EXPECT_EQ(out->barcodes, codes);
    EXPECT_TRUE(sink.texts().isEmpty()) << sink.texts().join(u'\n').toStdString();
    EXPECT_TRUE(d->Edit1->text().isEmpty());
}

TEST_F(ScanRoad, ANotFoundCodeIsKeptSelectedAndTheNextScanStillPrints)
{
    TMyRecordingSink sink;
    const QStringList codes = barcodes(2);
    QString wrong = codes[1];
    wrong.back() = wrong.back() == u'0' ? u'1' : u'0';
    std::unique_ptr<TFrm_Clt_ScanPrint1> d(open());
    scan(d.get(), {wrong, codes[0]}, 1);
    EXPECT_EQ(out->barcodes, QStringList{codes[0]});
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("该编号/条码的产品不存在，请在产品目录增加！")});
    // The failed code waits in the box, selected, so the next scan replaces it ...
    EXPECT_EQ(d->Edit1->text(), wrong);
    EXPECT_EQ(d->Edit1->selectedText(), wrong);
    // ... and a typed correction edits it.
    QTest::keyClick(d->Edit1, Qt::Key_End);
    QTest::keyClick(d->Edit1, Qt::Key_Backspace);
    QTest::keyClicks(d->Edit1, codes[1].right(1));
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out->barcodes.size() == 2; }, 20000));
    EXPECT_EQ(out->barcodes, (QStringList{codes[0], codes[1]}));
    EXPECT_EQ(sink.texts().size(), 1);
}

} // namespace
