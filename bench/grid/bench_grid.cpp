// Loading a 20,000-row page into the grid and scrolling it from top to bottom.
// Steps: model reset with the grid attached, first paint offscreen, a full scroll
// painting every page. The stand-in table model keeps rows as QVariants, as the
// in-memory table does; building its rows is reported as the "fill" baseline.
#include "platform/widgets/datagrid.h"
#include "testutil.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/memtablegrid.h"

using namespace vrn;

namespace {

// Field order is shared by position: makeRows fills values in this sequence, columns styles them
// by index, and BM_SortByPrice sorts index 7, the price. Inserting or moving a name means changing
// all three together.
const QStringList kFields = {"goodsid", "tablecode", "name", "spec", "unit", "brand", "color", "price", "qty",
                             "weight", "useflag", "printqty", "made", "barcode", "memo"};

// Values follow from the row number alone, so repeated runs load identical data. Row 10 gets id
// 11, code SP000010, spec 300ml and the price string "16.20" (12.5 + 10 * 0.37). The memo is a
// null string except in rows divisible by 4.
std::vector<QVector<QVariant>> makeRows(int n)
{
    std::vector<QVector<QVariant>> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({i + 1, QStringLiteral("SP%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("产品名称%1号").arg(i),
                        QStringLiteral("%1ml").arg(250 + i % 9 * 50), QStringLiteral("个"), QStringLiteral("品牌%1").arg(i % 17),
                        QStringLiteral("红色"), QString::number(12.5 + i * 0.37, 'f', 2), double(i % 1000), 0.125 * (i % 40),
                        i % 5 == 0, i % 3, QDate(2023, 1, 1).addDays(i % 365), QStringLiteral("69%1").arg(100000000 + i),
                        i % 4 ? QString() : QStringLiteral("备注文本")});
    return rows;
}

// Fifteen columns of 90 px make 1350 px, wider than the 1200 px grid, so not all of them fit at
// once. The first two are fixed on the left, and the number, checkbox, image and date kinds put
// those column types into the paint timings.
QList<GridColumn> columns()
{
    QList<GridColumn> cols;
    for (int i = 0; i < kFields.size(); ++i) {
        GridColumn c;
        c.field = kFields[i];
        c.caption = kFields[i];
        c.width = 90;
        c.order = i;
        if (i < 2) c.fixed = FixedKind::Left;
        if (i >= 7 && i <= 9) { c.kind = ColumnKind::Number; c.numberKind = i == 7 ? 1 : i == 8 ? 0 : 6; }
        if (i == 10) c.kind = ColumnKind::CheckBox;
        if (i == 11) { c.kind = ColumnKind::Image; c.imageItems = {{0, 0, QStringLiteral("待打印")}}; }
        if (i == 12) c.kind = ColumnKind::Date;
        cols << c;
    }
    return cols;
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The grid keeps a pointer to the model, so the model is declared first: members are destroyed in
// reverse order and the grid goes while its model still exists.
struct Setup {
    vrntest::TableModel model{kFields};
    DataGrid grid;
    Setup()
    {
        grid.resize(1200, 700);
        grid.setModel(&model);
        grid.setColumns(columns());
        grid.show();
        // Runs the pending show and layout events here, before a benchmark starts its clock.
        QApplication::processEvents();
    }
};

void BM_FillRows(benchmark::State& st)
{
    for (auto _ : st) benchmark::DoNotOptimize(makeRows(int(st.range(0))));
}
BENCHMARK(BM_FillRows)->Arg(20000)->Unit(benchmark::kMillisecond);

// Times replacing an empty model's rows while a grid is attached. Subtracting
// BM_ModelResetWithoutGrid, which does the same work on a bare model, leaves the grid's share.
void BM_ModelResetWithGrid(benchmark::State& st)
{
    Setup s;
    for (auto _ : st) {
        st.PauseTiming();
        auto rows = makeRows(int(st.range(0)));
        // Empties the model while the clock is stopped, so the timed setRows starts from zero rows
        // and doesn't pay for dropping the previous 20,000.
        s.model.setRows({});
        st.ResumeTiming();
        s.model.setRows(std::move(rows));
    }
}
// The fixed count bounds the run: row building happens with the clock paused, so a count chosen
// from measured time could repeat it far more often.
BENCHMARK(BM_ModelResetWithGrid)->Arg(20000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ModelResetWithoutGrid(benchmark::State& st)
{
    vrntest::TableModel model{kFields};
    for (auto _ : st) {
        st.PauseTiming();
        auto rows = makeRows(int(st.range(0)));
        model.setRows({});
        st.ResumeTiming();
        model.setRows(std::move(rows));
    }
}
BENCHMARK(BM_ModelResetWithoutGrid)->Arg(20000)->Iterations(20)->Unit(benchmark::kMillisecond);

// Rows are loaded once outside the loop, so the time is that of grab() rendering the widget into a
// pixmap, without fill or reset.
void BM_FirstPaint(benchmark::State& st)
{
    Setup s;
    s.model.setRows(makeRows(int(st.range(0))));
    for (auto _ : st) benchmark::DoNotOptimize(s.grid.grab());
}
BENCHMARK(BM_FirstPaint)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LoadAndFirstPaint(benchmark::State& st)
{
    Setup s;
    for (auto _ : st) {
        st.PauseTiming();
        auto rows = makeRows(int(st.range(0)));
        s.model.setRows({});
        st.ResumeTiming();
        s.model.setRows(std::move(rows));
        // Work the reset has queued in the event loop is run inside the timed part, so it counts
        // towards the load.
        QApplication::processEvents();
        benchmark::DoNotOptimize(s.grid.grab());
    }
}
BENCHMARK(BM_LoadAndFirstPaint)->Arg(20000)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_ScrollTopToBottom(benchmark::State& st)
{
    Setup s;
    s.model.setRows(makeRows(int(st.range(0))));
    QScrollBar* bar = s.grid.mainView()->verticalScrollBar();
    // One pixmap of the grid's size is reused for all pages, which keeps its allocation out of the
    // timed loop.
    QPixmap target(s.grid.size());
    int pages = 0;
    for (auto _ : st) {
        pages = 0;
        bar->setValue(0);
        while (true) {
            s.grid.render(&target);
            ++pages;
            // The test comes after painting, so the bottom page is painted too. setValue clamps to
            // the maximum: with a maximum of 100 and a page step of 30 the stops are 0, 30, 60, 90
            // and 100, five pages. A maximum of 0 gives one page. The page step must be positive
            // for the loop to end.
            if (bar->value() >= bar->maximum()) break;
            bar->setValue(bar->value() + bar->pageStep());
        }
    }
    st.counters["pages"] = pages;
}
BENCHMARK(BM_ScrollTopToBottom)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prices rise with the row number, so descending numeric order is a complete reversal of the
// input. clearSort runs inside the loop, so its cost is part of the result.
void BM_SortByPrice(benchmark::State& st)
{
    Setup s;
    s.model.setRows(makeRows(int(st.range(0))));
    for (auto _ : st) {
        s.grid.sortByColumn(7, Qt::DescendingOrder);
        s.grid.clearSort();
    }
}
BENCHMARK(BM_SortByPrice)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Heap bytes in use (arena and mmapped chunks), in kB. The resident size does not
// move when the allocator reuses pages it already holds, the heap in use does.
long heapInUseKb()
{
    // mallinfo2 reports size_t counters; the int fields of the older mallinfo wrap on large heaps.
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

// Memory the grid adds over the model, for 2,000 and 20,000 rows: a grid that grows
// with rows x columns would show it here.
void BM_GridMemory(benchmark::State& st)
{
    long added = 0;
    for (auto _ : st) {
        auto* model = new vrntest::TableModel(kFields);
        model->setRows(makeRows(int(st.range(0))));
        // Taken after the model holds its rows, so their storage is left out of the difference.
        const long before = heapInUseKb();
        auto* grid = new DataGrid;
        grid->resize(1200, 700);
        grid->setModel(model);
        grid->setColumns(columns());
        grid->show();
        QApplication::processEvents();
        // Painting first brings in whatever the grid allocates while drawing. The grabbed pixmap
        // is a temporary and is gone before the heap is read again.
        benchmark::DoNotOptimize(grid->grab());
        added = heapInUseKb() - before;
        // The grid goes before the model it points to.
        delete grid;
        delete model;
    }
    st.counters["grid_kB"] = double(added);
}
BENCHMARK(BM_GridMemory)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A catalogue page as the server sends it: 20,000 rows of 40 typed columns,
// Base64 of the dataset JSON. Decode alone against decode -> model -> first paint.
const QByteArray& cataloguePayload()
{
    // Built on the first call and then shared by both decode benchmarks. They call this before
    // their loops, so generating and encoding the table is not timed.
    static const QByteArray payload = [] {
        MemTable t;
        const FieldType types[] = {FieldType::Int32, FieldType::WideString, FieldType::WideString, FieldType::FmtBCD,
                                   FieldType::Double, FieldType::Boolean, FieldType::Date, FieldType::DateTime};
        for (int c = 0; c < 40; ++c) {
            Column col;
            col.name = QStringLiteral("col%1").arg(c);
            // The eight types repeat five times across the 40 columns.
            col.type = types[c % 8];
            if (isStringType(col.type)) col.size = 100;
            if (isDecimalType(col.type)) { col.precision = 18; col.scale = 4; }
            t.addColumn(col);
        }
        t.open();
        for (int r = 0; r < 20000; ++r) {
            QVector<QVariant> v(40);
            for (int c = 0; c < 40; ++c) {
                // Leaves the cell an invalid QVariant, so about one cell in 17 is empty, along
                // diagonals that touch all columns.
                if ((r + c) % 17 == 0) continue;
                switch (types[c % 8]) {
                case FieldType::Int32: v[c] = qlonglong(r * 31 + c); break;
                // The decimal is passed as text with two padded fraction digits: row 7, column 3
                // gives "10.07".
                case FieldType::FmtBCD: v[c] = QStringLiteral("%1.%2").arg(r % 5000 + c).arg(r % 100, 2, 10, QChar('0')); break;
                case FieldType::Double: v[c] = (r + 1) * 0.37 + c; break;
                case FieldType::Boolean: v[c] = (r + c) % 2 == 0; break;
                case FieldType::Date: v[c] = QDate(2020, 1, 1).addDays(r % 1500); break;
                // The column number serves as the minute. DateTime columns are 7, 15, 23, 31 and
                // 39, all valid minutes.
                case FieldType::DateTime: v[c] = QDateTime(QDate(2021, 6, 1).addDays(r % 900), QTime(r % 24, c, r % 60)); break;
                // String columns whose number divides by 3 (9, 18 and 33) get 13-digit codes; the
                // others get Chinese text, which takes several bytes a character in UTF-8.
                default: v[c] = c % 3 ? QStringLiteral("条码标签打印机%1").arg(r) : QStringLiteral("690%1").arg(1000000000 + r * 7 + c);
                }
            }
            t.appendStoredRow(RowState::Unchanged, {}, v);
        }
        return base64Encode(fdbs::write(t));
    }();
    return payload;
}

// The table is local to the loop body, so freeing it is timed along with the decoding.
void BM_DecodeOnly(benchmark::State& st)
{
    const QByteArray& p = cataloguePayload();
    for (auto _ : st) {
        MemTable t;
        if (!fdbs::read(base64Decode(p), t).ok) st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_DecodeOnly)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_DecodeModelFirstPaint(benchmark::State& st)
{
    const QByteArray& p = cataloguePayload();
    // The model is built on this table's address and the grid is bound to the model, so the
    // declaration order makes destruction run grid, model, table.
    MemTable shown;
    MemTableModel model(&shown);
    DataGrid grid;
    grid.resize(1200, 700);
    bindMemTableModel(grid, &model);
    {
        // A separate untimed decode supplies the column definitions. They stay valid for the loop
        // because the same payload, with the same 40 columns, is decoded there again.
        MemTable first;
        fdbs::read(base64Decode(p), first);
        QList<GridColumn> cols = columnsFromTable(first, 90);
        for (int i = 0; i < 3; ++i) cols[i].fixed = FixedKind::Left;
        grid.setColumns(cols);
    }
    grid.show();
    QApplication::processEvents();
    for (auto _ : st) {
        MemTable t;
        if (!fdbs::read(base64Decode(p), t).ok) st.SkipWithError("decode failed");
        // The decoded table is moved in, so its rows need not be copied for the model.
        model.replaceTable(std::move(t));
        QApplication::processEvents();
        benchmark::DoNotOptimize(grid.grab());
    }
}
BENCHMARK(BM_DecodeModelFirstPaint)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, whose constructor picks the platform plugin. It replaces any
    // value already set, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
