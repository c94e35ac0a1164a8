// 扫描打印 at a scanner's pace against a stand-in that answers every request
// 300 ms late, as a server across a slow network does: keys that come while a
// lookup or a job runs are kept, every code prints in the order it was scanned,
// and a code that is not found prints nothing and does not spoil the next: its
// message stays until the operator closes it, whatever keys come meanwhile.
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
#include "report/output/output.h"
#include "report/ui/reportoutputservice.h"
#include "core/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

// Readable failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(u',').toStdString() << ']'; }

namespace {

void addBarcodes(QStringList& to, const report::PreparedPage& p)
{
    for (const report::PreparedItem& it : p.items)
        if (it.kind == report::PreparedItem::Kind::Barcode && it.barcode)
            to << QString::fromLatin1(it.barcode->data);
}

// The barcode of each job's label, in the order the jobs reached the printer.
struct LabelsOut : report::IReportOutput {
    QStringList barcodes;
    int showPreview(const report::PreparedReport&, const QString&) override { return 0; }
    bool print(const report::PreparedReport& r) override
    {
        for (const report::PreparedPage& p : r.pages)
            addBarcodes(barcodes, p);
        return !r.pages.empty();
    }
};

// One label printer, which jams on the first job and prints the others' labels into barcodes.
struct JamsOnce : report::IPrintBackend {
    JamsOnce(std::shared_ptr<int> jobs, QStringList* barcodes) : jobs(std::move(jobs)), barcodes(barcodes) {}
    std::vector<report::PrinterEntry> printers() const override { return {{QStringLiteral("LABEL"), QString()}}; }
    QString defaultPrinter() const override { return QStringLiteral("LABEL"); }
    bool print(const report::PrintJob&, const std::vector<const report::PreparedPage*>& pages, QString* error) override
    {
        if ((*jobs)++ == 0) {
            *error = QStringLiteral("打印机卡纸");
            return false;
        }
        for (const report::PreparedPage* p : pages)
            addBarcodes(*barcodes, *p);
        return true;
    }
    std::shared_ptr<int> jobs;
    QStringList* barcodes;
};

class ScanRoad : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        ASSERT_TRUE(srv.start(&err, 20, serverDelayMs())) << err.toStdString();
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
    virtual int serverDelayMs() const { return 300; }
    static bool idle()
    {
        return QTest::qWaitFor([] { return !TMyPrintQueue::instance().busy() && MyActiveWorkers() == 0; }, 30000);
    }
    // The barcodes of the first n products in use (of the products coded codes when given).
    QStringList barcodes(int n, const QStringList& codes = {})
    {
        QString condition = QStringLiteral(" a.useflag=0 and a.barcode<>''");
        if (!codes.isEmpty())
            condition += QStringLiteral(" and a.tablecode in ('") + codes.join(QStringLiteral("','")) + QStringLiteral("')");
        vrn::MemTable t;
        MyGetPackData(t, srv.client, 0, QStringLiteral("v_aa_goodslist a"), QStringLiteral("a.barcode"),
                      QStringLiteral("goodsid asc"), 1, condition);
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

    // The shown message with this text: the nearest widget round its text that has a button.
    static QWidget* shownMessage(const QString& text)
    {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* l = qobject_cast<QLabel*>(w);
            if (!l || l->text() != text || !l->isVisible())
                continue;
            for (QWidget* p = l->parentWidget(); p; p = p->parentWidget())
                if (!p->findChildren<QPushButton*>().isEmpty())
                    return p;
        }
        return nullptr;
    }
    static int timesShown(const QString& text)
    {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == text && l->isVisible())
                ++n;
        return n;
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

TEST_F(ScanRoad, ADialogClosedWhileItsJobsMessageIsUpLeavesThePrintQueueFree)
{
    const QStringList codes = barcodes(2);
    const QString label = PrintStyleStore::templatePath(QStringLiteral("label.fr3"));
    ASSERT_TRUE(QFile::remove(label));
    std::unique_ptr<TFrm_Clt_ScanPrint1> d(open());
    ScannerKeys keys(d->windowHandle(), {codes[0]}, 3, 3);
    keys.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return keys.done() && shownMessage(QStringLiteral("报表文件不存在或丢失！")) != nullptr; }, 30000));
    d.reset();
    EXPECT_TRUE(idle());
    // The next dialog's codes print.
    QString err;
    ASSERT_TRUE(MyWriteSampleTemplate(label, &err)) << err.toStdString();
    d.reset(open());
    scan(d.get(), {codes[1]}, 1);
    EXPECT_EQ(out->barcodes, QStringList{codes[1]});
}

// A bare Return, as the keyboard sends it to the window that has the focus.
void pressReturn(QWindow* fallback)
{
    QWindow* w = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : fallback;
    qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false, 1);
    qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false, 1);
}

// How fast the server answers and the keys come.
struct Pace {
    const char* name;
    int serverDelayMs;
    int keyMs;
};
void PrintTo(const Pace& p, std::ostream* os) { *os << p.name; }

// A code that is not found among codes scanned back to back: its message comes
// up while the next code's keys are still arriving. The keys go wherever the
// focus is, so a message that took the keyboard would get the next code's keys
// and close on its Return.
class ScanMessage : public ScanRoad, public ::testing::WithParamInterface<Pace> {
protected:
    int serverDelayMs() const override { return GetParam().serverDelayMs; }

    // How the operator closes the message: its button, or Enter in the empty code box.
    enum class Close { Button, Enter };

    // Scans codes; one of them ends in the message text, which comes up while
    // later keys may still be arriving, after the first printedBefore labels. It
    // stays up through every key after it until the test closes it as `close`
    // says (onShown runs when it is up), and the labels come out in order; with
    // `times` above 1 the message comes again after it was closed (codes not found
    // one after another), and is closed again. box: Edit1's text at the end,
    // selected. printedAtClose: the labels out when it was last closed. The steps
    // run on a timer, so that a message that runs a loop of its own (a modal box)
    // is checked and closed all the same.
    void scanPastMessage(const QStringList& codes, const QString& text, int printedBefore, const QStringList& labels,
                         const QString& box, const std::function<void()>& onShown = {}, Close close = Close::Button,
                         int times = 1)
    {
        std::unique_ptr<TFrm_Clt_ScanPrint1> d(open());
        ScannerKeys keys(d->windowHandle(), codes, GetParam().keyMs, GetParam().keyMs);
        enum Step { Scanning, Shown, Closed, Lost } step = Scanning;
        int closings = 0;
        QPointer<QWidget> message;
        QTimer steps;
        steps.setInterval(5);
        QObject::connect(&steps, &QTimer::timeout, [&] {
            if (step == Scanning) {
                if ((message = shownMessage(text))) {
                    step = Shown;
                    if (onShown)
                        onShown();
                }
            } else if (step == Shown) {
                if (!message || !message->isVisible()) {
                    step = Lost;  // closed by the keys that followed it
                    return;
                }
                // Every key delivered, a Return or more among them, and the dialog idle
                // but for the jobs left to print waiting behind the message (never
                // idle under a modal box: that holds its road).
                const TMyPrintQueue& q = TMyPrintQueue::instance();
                const bool settled = MyActiveWorkers() == 0
                                  && (!q.busy() || out->barcodes.size() + q.pending() == labels.size());
                if (!keys.done() || !(settled || QApplication::activeModalWidget() == message->window()))
                    return;
                EXPECT_EQ(timesShown(text), 1);
                // The codes before it have printed; those after it print in turn, now or once it is closed.
                EXPECT_GE(out->barcodes.size(), printedBefore);
                EXPECT_EQ(out->barcodes, labels.mid(0, out->barcodes.size()));
                step = ++closings < times ? Scanning : Closed;
                printedAtClose = out->barcodes.size();
                if (close == Close::Enter) {
                    EXPECT_TRUE(d->Edit1->hasFocus()) << "the operator's Return goes to the box";
                    pressReturn(d->windowHandle());
                    EXPECT_FALSE(message && message->isVisible()) << "the Return closed it";
                } else if (QPushButton* button = message->findChild<QPushButton*>()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                } else {
                    ADD_FAILURE() << "no button on the message";
                }
            }
        });
        steps.start();
        keys.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return step >= Closed; }, 60000))
            << "not shown; labels: " << out->barcodes.join(u',').toStdString() << "; texts: " << [] {
                   QStringList t;
                   for (QWidget* w : QApplication::allWidgets())
                       if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible())
                           t << l->text();
                   return t.join(u'|').toStdString();
               }();
        ASSERT_EQ(step, Closed) << "closed by the keys that followed it; labels: "
                                << out->barcodes.join(u',').toStdString();
        steps.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !message || !message->isVisible(); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return out->barcodes.size() >= labels.size(); }, 60000))
            << out->barcodes.size() << " labels of " << labels.size();
        EXPECT_TRUE(idle());
        EXPECT_EQ(out->barcodes, labels);
        EXPECT_EQ(timesShown(text), 0);
        EXPECT_EQ(d->Edit1->text(), box);
        EXPECT_EQ(d->Edit1->selectedText(), box);
        EXPECT_TRUE(d->Edit1->hasFocus()) << "the box has the keyboard";
    }
    const QString notFound = QStringLiteral("该编号/条码的产品不存在，请在产品目录增加！");
    qsizetype printedAtClose = -1;
};

TEST_P(ScanMessage, TheTwoCodesScannedAfterANotFoundOnePrintInOrderAndItsMessageWaitsForTheOperator)
{
    // The code that was not found waits in the box, selected.
    const QStringList labels = barcodes(2, {QStringLiteral("SP0019"), QStringLiteral("SP0020")});
    scanPastMessage({QStringLiteral("BAD5"), QStringLiteral("SP0019"), QStringLiteral("SP0020")}, notFound, 0, labels,
                    QStringLiteral("BAD5"));
}

// The operator answers the message with Enter, as he answers a message box: a
// bare Return in the empty box (a scanner's Return always follows a code)
// closes it; the codes scanned while it was up waited behind it and print now,
// in order, and the code that was not found stands in the box, selected.
TEST_P(ScanMessage, TheOperatorsEnterClosesTheMessageAndTheCodesHeldBehindItPrintInOrder)
{
    const QStringList labels = barcodes(2, {QStringLiteral("SP0019"), QStringLiteral("SP0020")});
    scanPastMessage({QStringLiteral("BAD5"), QStringLiteral("SP0019"), QStringLiteral("SP0020")}, notFound, 0, labels,
                    QStringLiteral("BAD5"), {}, Close::Enter);
    EXPECT_EQ(printedAtClose, 0) << "the codes behind it waited";
}

// Two codes not found one after the other: once the first one's message is
// closed, that code stands in the box; the operator's Enter at the second
// message closes it too (nothing was typed since: no scanner sent it), and is
// not taken for the first code scanned again.
TEST_P(ScanMessage, EnterClosesTheMessageOfTheNextCodeNotFoundToo)
{
    const QStringList labels = barcodes(1, {QStringLiteral("SP0019")});
    scanPastMessage({QStringLiteral("BAD5"), QStringLiteral("BAD6"), QStringLiteral("SP0019")}, notFound, 0, labels,
                    QStringLiteral("BAD6"), {}, Close::Enter, 2);
    EXPECT_EQ(printedAtClose, 0) << "the code behind them waited";
}

TEST_P(ScanMessage, AJobThatCannotPrintSaysSoUntilClosedAndTheNextCodesJobWaitsBehindIt)
{
    const QStringList codes = barcodes(2);
    const QString label = PrintStyleStore::templatePath(QStringLiteral("label.fr3"));
    ASSERT_TRUE(QFile::remove(label));
    // The template is back while the message is up: the next code's job prints.
    scanPastMessage(codes, QStringLiteral("报表文件不存在或丢失！"), 0, {codes[1]}, QString(), [&] {
        QString err;
        EXPECT_TRUE(MyWriteSampleTemplate(label, &err)) << err.toStdString();
    });
}

TEST_P(ScanMessage, APrintThatFailsSaysSoUntilClosedAndTheNextCodePrintsAfterIt)
{
    const QStringList codes = barcodes(2);
    // The printer's own message, as the label engine's output gives it.
    auto printer = std::make_shared<report::ReportOutputService>();
    auto jobs = std::make_shared<int>(0);
    printer->makeBackend = [this, jobs] { return std::make_unique<JamsOnce>(jobs, &out->barcodes); };
    MySetPrintOutput(printer);
    scanPastMessage(codes, QStringLiteral("打印机卡纸"), 0, {codes[1]}, QString());
    EXPECT_EQ(*jobs, 2);
}

INSTANTIATE_TEST_SUITE_P(Paces, ScanMessage,
                         ::testing::Values(Pace{"Loopback3ms", 0, 3}, Pace{"Slow300ms3ms", 300, 3},
                                           Pace{"Slow300ms150ms", 300, 150}),
                         [](const ::testing::TestParamInfo<Pace>& i) { return std::string(i.param.name); });

class ScanMessageOfEight : public ScanMessage {};

TEST_P(ScanMessageOfEight, ANotFoundCodeThirdOfEightHoldsNoneOfTheOthersBack)
{
    QStringList codes = barcodes(7);
    QString bad = codes[2];
    bad[0] = u'0';  // no product's barcode
    QStringList scanned = codes;
    scanned.insert(2, bad);
    scanPastMessage(scanned, notFound, 2, codes, bad);
}

INSTANTIATE_TEST_SUITE_P(Paces, ScanMessageOfEight,
                         ::testing::Values(Pace{"Loopback3ms", 0, 3}, Pace{"Slow300ms3ms", 300, 3}),
                         [](const ::testing::TestParamInfo<Pace>& i) { return std::string(i.param.name); });

} // namespace
