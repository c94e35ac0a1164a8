// 1,000 labels of 60 x 40 mm (name, price, EAN-13, QR) from a CSV to one PDF.
// The same job as doc.glabels with glabels-3-batch (see run.sh).
//
//   bench_labels --pdf OUT.pdf DATA.csv             pages built here, one run
//   bench_labels --fr3 T.fr3 --pdf OUT.pdf DATA.csv  the real path: template ->
//                                                    prepare -> PDF (when the
//                                                    template engine is built)
//   bench_labels [benchmark flags]                  Google Benchmark, DATA from VRN_LABELS_CSV
// One run prints rows= prepare_s= pdf_s= in_process_s= pdf_bytes=.
//
// Built here, pages are laid out the way the layout does it (QTextLayout lines
// in mm, barcode specs from the type mapping).

#include "report/barcode/barcode.h"
#include "report/layout/prepared.h"
#include "report/output/output.h"

#include <benchmark/benchmark.h>

#ifdef VRN_BENCH_TEMPLATE
#include "report/data/datasource.h"
#include "report/facade/frxreport.h"
#endif

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextLayout>

#include <cstdio>
#include <cstring>

using namespace report;

namespace {

// One label's data, kept as the text read from the CSV; the price is not parsed as a number.
struct Row { QString name, price, barcode, qr; };

// Keeps lines with exactly four comma-separated fields and skips the rest. Quoting is not
// interpreted, so a name containing a comma yields five fields and its line is dropped. A file
// that cannot be opened gives an empty result, just like one with a header alone, and callers test
// for that.
std::vector<Row> readCsv(const QString& path)
{
    std::vector<Row> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    f.readLine(); // header
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(u',');
        if (c.size() == 4)
            rows.push_back({c[0], c[1], c[2], c[3]});
    }
    return rows;
}

QFont makeFont(double pt, bool bold)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSizeF(pt);
    f.setBold(bold);
    // Without hinting, glyph widths scale evenly, so line breaks measured at 1200 dpi also hold at
    // other resolutions.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// One memo: lines broken at 1200 dpi, stored in mm (what the layout stores).
PreparedItem memo(const QString& name, const QString& text, const QRectF& rectMm, const QFont& font)
{
    PreparedItem it;
    it.kind = PreparedItem::Kind::Text;
    it.name = name;
    it.rectMm = rectMm;
    it.text.font = font;
    constexpr double dpi = 1200;
    QFont lf = font;
    // A pixel size ties the layout to 1200 dpi instead of the screen's resolution: 11 pt becomes
    // 183 px (11 * 1200 / 72, rounded). The stored item keeps the point-size font.
    lf.setPixelSize(qRound(font.pointSizeF() * dpi / 72));
    QTextLayout layout(text, lf);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Converts the box width from mm to layout units: 56 mm is about 2646.
        line.setLineWidth(rectMm.width() / 25.4 * dpi);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y / dpi * 25.4 > rectMm.height() + 0.01 && !it.text.lines.empty())
            break;
        // The position is the baseline (line top plus ascent), measured in mm from the top of the
        // box, not of the page. The width is that of the text itself, not of the box.
        it.text.lines.push_back({text.mid(line.textStart(), line.textLength()),
                                 QPointF(0, (line.y() + line.ascent()) / dpi * 25.4), line.naturalTextWidth() / dpi * 25.4});
    }
    layout.endLayout();
    return it;
}

// Makes one 60 x 40 mm page per row, in row order, with two memos and two barcodes. Positions are
// in mm from the page corner: the EAN-13 box ends at x = 41 and the QR box runs from 43 to 58, so
// the two don't overlap.
PreparedReport prepare(const std::vector<Row>& rows)
{
    PreparedReport rep;
    rep.pages.reserve(rows.size());
    // Fonts are made once, outside the row loop, and shared by all labels.
    const QFont nameFont = makeFont(11, false), priceFont = makeFont(10, true), digits = makeFont(8, false);
    for (const Row& r : rows) {
        PreparedPage p;
        p.sizeMm = QSizeF(60, 40);
        p.items.push_back(memo(QStringLiteral("Memo1"), r.name, QRectF(2, 1.5, 56, 6), nameFont));
        p.items.push_back(memo(QStringLiteral("Memo2"), QStringLiteral("¥") + r.price, QRectF(2, 7.5, 40, 5), priceFont));
        BarcodeOptions ean;
        ean.autoSize = false;
        ean.font = digits;
        PreparedItem b;
        b.kind = PreparedItem::Kind::Barcode;
        b.name = QStringLiteral("BarCode1");
        b.rectMm = QRectF(0, 13, 41, 26);
        b.barcode = std::make_shared<PreparedBarcode>(barcodeSpecFor(QStringLiteral("bcCodeEAN13"), r.barcode, true, ean));
        // This copies the item, but the barcode sits behind a shared_ptr, so both copies refer to
        // the same PreparedBarcode.
        p.items.push_back(b);
        BarcodeOptions qr;
        qr.autoSize = false;
        qr.showText = false;
        PreparedItem q;
        q.kind = PreparedItem::Kind::Barcode;
        q.name = QStringLiteral("Barcode2D1");
        q.rectMm = QRectF(43, 17, 15, 15);
        q.barcode = std::make_shared<PreparedBarcode>(barcodeSpecFor(QStringLiteral("bcCodeQR"), r.qr, false, qr));
        p.items.push_back(q);
        rep.pages.push_back(std::move(p));
    }
    return rep;
}

QString csvPath()
{
    // An unset and an empty variable are treated alike: data.csv in the working directory is used.
    const QByteArray env = qgetenv("VRN_LABELS_CSV");
    return env.isEmpty() ? QStringLiteral("data.csv") : QString::fromLocal8Bit(env);
}

// The CSV is read before the loop, so parsing is not timed. The item count is iterations times
// rows, which makes the reported rate labels per second.
void BM_Prepare(benchmark::State& state)
{
    const auto rows = readCsv(csvPath());
    if (rows.empty()) {
        state.SkipWithError("no CSV: set VRN_LABELS_CSV (gen_data.py writes one)");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(prepare(rows));
    state.SetItemsProcessed(state.iterations() * int64_t(rows.size()));
}

void BM_PrepareAndPdf(benchmark::State& state)
{
    const auto rows = readCsv(csvPath());
    if (rows.empty()) {
        state.SkipWithError("no CSV: set VRN_LABELS_CSV (gen_data.py writes one)");
        return;
    }
    // The process id in the name keeps simultaneous runs from writing to the same file. Iterations
    // reuse the path, and it is removed after the loop.
    const QString out = QStringLiteral("/tmp/bench_labels_%1.pdf").arg(QCoreApplication::applicationPid());
    for (auto _ : state) {
        const PreparedReport rep = prepare(rows);
        exportPdf(rep, out);
    }
    QFile::remove(out);
    state.SetItemsProcessed(state.iterations() * int64_t(rows.size()));
}

#ifdef VRN_BENCH_TEMPLATE
// The CSV as data link frxDBDataset1.
class CsvSource : public IDataSource {
public:
    explicit CsvSource(const std::vector<Row>& rows) : m_rows(rows) {}
    QString name() const override { return QStringLiteral("frxDBDataset1"); }
    QStringList fieldNames() const override
    {
        return {QStringLiteral("name"), QStringLiteral("price"), QStringLiteral("barcode"), QStringLiteral("qr")};
    }
    // All four columns are declared as strings, so the price reaches the template as the CSV's
    // text.
    FieldKind fieldKind(int) const override { return FieldKind::String; }
    int fieldIndex(const QString& f) const override
    {
        // The lookup ignores case because the names above are lower case. An unknown name gives
        // -1, for which value() returns an invalid QVariant.
        return int(fieldNames().indexOf(f.toLower()));
    }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(int row, int field) const override
    {
        // The row is not range-checked; callers must stay below rowCount().
        const Row& r = m_rows[size_t(row)];
        switch (field) {
        case 0: return r.name;
        case 1: return r.price;
        case 2: return r.barcode;
        case 3: return r.qr;
        default: return {};
        }
    }

private:
    // A reference, not a copy: the caller's vector must outlive this source.
    const std::vector<Row>& m_rows;
};

// Returns false when the template cannot be loaded or prepared, and leaves out untouched in both
// cases. The pages are assigned to out while the report and its data source still exist, since
// both are local.
bool prepareFromTemplate(const QString& fr3, const std::vector<Row>& rows, PreparedReport& out)
{
    FrxReport report;
    if (!report.loadFromFile(fr3))
        return false;
    const CsvSource source(rows);
    report.setDataLink(1, &source);
    if (!report.prepareReport())
        return false;
    out = report.preparedReport();
    return true;
}
#endif

BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareAndPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Started before the application object, so in_process_s also covers Qt startup and reading
    // the CSV, which prepare_s and pdf_s leave out.
    QElapsedTimer wall;
    wall.start();
    QGuiApplication app(argc, argv);
    QString fr3;
    if (argc == 6 && std::strcmp(argv[1], "--fr3") == 0) {
#ifndef VRN_BENCH_TEMPLATE
        std::fprintf(stderr, "built without the template engine\n");
        return 2;
#endif
        fr3 = QString::fromLocal8Bit(argv[2]);
        // Drops two arguments so that "--pdf" lands in argv[1] and argc falls from 6 to 4. The
        // test below then handles both command forms.
        argv += 2;
        argc -= 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "--pdf") == 0) {
        const QString out = QString::fromLocal8Bit(argv[2]);
        const auto rows = readCsv(QString::fromLocal8Bit(argv[3]));
        if (rows.empty()) {
            std::fprintf(stderr, "no rows in %s\n", argv[3]);
            return 1;
        }
        // Started after the CSV is read, so prepare_s is page building alone, or loading and
        // preparing the template when one is given.
        QElapsedTimer t;
        t.start();
        PreparedReport rep;
        if (fr3.isEmpty()) {
            rep = prepare(rows);
        } else {
#ifdef VRN_BENCH_TEMPLATE
            if (!prepareFromTemplate(fr3, rows, rep)) {
                std::fprintf(stderr, "template %s gave no pages\n", fr3.toLocal8Bit().constData());
                return 1;
            }
#endif
        }
        const double prep = t.nsecsElapsed() / 1e9;
        // Restarted so that pdf_s covers the export without the preparation.
        t.restart();
        QString err;
        if (!exportPdf(rep, out, &err)) {
            std::fprintf(stderr, "%s\n", err.toUtf8().constData());
            return 1;
        }
        const double pdf = t.nsecsElapsed() / 1e9;
        std::printf("rows=%zu prepare_s=%.3f pdf_s=%.3f in_process_s=%.3f pdf_bytes=%lld\n", rows.size(), prep, pdf,
                    wall.nsecsElapsed() / 1e9, static_cast<long long>(QFileInfo(out).size()));
        return 0;
    }
    // Reached when the arguments don't match the one-run form; they are then handed to Google
    // Benchmark.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
