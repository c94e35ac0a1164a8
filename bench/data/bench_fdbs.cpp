// Loading a large result set: Base64 + FDBS decode straight into a MemTable,
// against a plain DOM parse of the same JSON text with nlohmann-json.

#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/jsonbody.h"
#include "platform/data/replyreader.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace vrn;

namespace {

constexpr int kRows = 20000;
constexpr int kCols = 40;

// 40 columns: 10 integers, 6 decimals, 4 floats, 14 strings (Chinese among
// them), 4 dates and date-times, 2 booleans; a few nulls.
MemTable makeTable()
{
    MemTable t;
    t.setName("v_aa_goodslist");
    const FieldType types[kCols] = {
        FieldType::Int32, FieldType::WideString, FieldType::WideString, FieldType::WideString, FieldType::FmtBCD,
        FieldType::FmtBCD, FieldType::Int32, FieldType::WideString, FieldType::Date, FieldType::DateTime,
        FieldType::Int32, FieldType::WideString, FieldType::Double, FieldType::FmtBCD, FieldType::Boolean,
        FieldType::Int64, FieldType::WideString, FieldType::WideString, FieldType::Int32, FieldType::FmtBCD,
        FieldType::WideString, FieldType::Double, FieldType::DateTimeStamp, FieldType::Int32, FieldType::WideString,
        FieldType::FmtBCD, FieldType::Int32, FieldType::WideString, FieldType::Double, FieldType::Boolean,
        FieldType::WideString, FieldType::Int32, FieldType::FmtBCD, FieldType::WideString, FieldType::Date,
        FieldType::Int64, FieldType::WideString, FieldType::Double, FieldType::Int32, FieldType::WideString};
    for (int c = 0; c < kCols; ++c) {
        Column col;
        col.name = QStringLiteral("%1%2").arg(c % 3 == 0 ? "goods" : c % 3 == 1 ? "field" : "col").arg(c);
        col.type = types[c];
        if (isStringType(col.type)) col.size = 100;
        if (isDecimalType(col.type)) {
            col.precision = 18;
            col.scale = 4;
        }
        t.addColumn(col);
    }
    t.open();
    const QString chinese[] = {QStringLiteral("条码标签打印机"), QStringLiteral("热敏纸 40x30mm"),
                               QStringLiteral("不干胶标签（白色）"), QStringLiteral("碳带 110mm×300m")};
    for (int r = 0; r < kRows; ++r) {
        QVector<QVariant> v(kCols);
        for (int c = 0; c < kCols; ++c) {
            if ((r + c) % 17 == 0) continue; // null
            switch (types[c]) {
            case FieldType::Int32: v[c] = qlonglong(r * 31 + c); break;
            case FieldType::Int64: v[c] = qlonglong(6900000000000LL + r); break;
            case FieldType::FmtBCD: v[c] = QStringLiteral("%1.%2").arg(r % 5000 + c).arg(r % 100, 2, 10, QChar('0')); break;
            case FieldType::Double: v[c] = (r + 1) * 0.37 + c; break;
            case FieldType::Boolean: v[c] = (r + c) % 2 == 0; break;
            case FieldType::Date: v[c] = QDate(2020, 1, 1).addDays(r % 1500); break;
            case FieldType::DateTime:
            case FieldType::DateTimeStamp:
                v[c] = QDateTime(QDate(2021, 6, 1).addDays(r % 900), QTime(r % 24, c, r % 60));
                break;
            default:
                if (c % 4 == 1) v[c] = chinese[(r + c) % 4] + QString::number(r);
                else if (c % 4 == 3) v[c] = QStringLiteral("690%1").arg(1000000000 + r * 7 + c); // barcode-like
                else v[c] = QStringLiteral("Item %1 / column %2").arg(r).arg(c);
                break;
            }
        }
        t.appendStoredRow(RowState::Unchanged, {}, v);
    }
    return t;
}

struct Payload {
    QByteArray json;
    QByteArray base64;
    std::string jsonText;
};

const Payload& payload()
{
    static const Payload p = [] {
        Payload x;
        MemTable t = makeTable();
        x.json = fdbs::write(t);
        x.base64 = base64Encode(x.json);
        x.jsonText.assign(x.json.constData(), size_t(x.json.size()));
        return x;
    }();
    return p;
}

long rssKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_DecodeBase64AndFdbsIntoMemTable(benchmark::State& state)
{
    const Payload& p = payload();
    size_t mem = 0;
    for (auto _ : state) {
        MemTable t;
        const QByteArray json = base64Decode(p.base64);
        const auto r = fdbs::read(json, t);
        if (!r.ok || t.rowCount() != kRows) state.SkipWithError("decode failed");
        mem = t.memoryUsage();
        benchmark::DoNotOptimize(t);
    }
    state.counters["json_MB"] = double(p.json.size()) / 1e6;
    state.counters["table_MB"] = double(mem) / 1e6;
    state.counters["table/json"] = double(mem) / double(p.json.size());
    state.SetBytesProcessed(state.iterations() * p.json.size());
}
BENCHMARK(BM_DecodeBase64AndFdbsIntoMemTable)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseJsonText(benchmark::State& state)
{
    const Payload& p = payload();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(p.jsonText);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(state.iterations() * p.json.size());
}
BENCHMARK(BM_NlohmannParseJsonText)->Unit(benchmark::kMillisecond);

void BM_Base64DecodeOnly(benchmark::State& state)
{
    const Payload& p = payload();
    for (auto _ : state) benchmark::DoNotOptimize(base64Decode(p.base64));
    state.SetBytesProcessed(state.iterations() * p.base64.size());
}
BENCHMARK(BM_Base64DecodeOnly)->Unit(benchmark::kMillisecond);

void BM_FdbsReadOnly(benchmark::State& state)
{
    const Payload& p = payload();
    for (auto _ : state) {
        MemTable t;
        benchmark::DoNotOptimize(fdbs::read(p.json, t));
    }
    state.SetBytesProcessed(state.iterations() * p.json.size());
}
BENCHMARK(BM_FdbsReadOnly)->Unit(benchmark::kMillisecond);

void BM_FdbsWrite(benchmark::State& state)
{
    const Payload& p = payload();
    MemTable t;
    fdbs::read(p.json, t);
    for (auto _ : state) benchmark::DoNotOptimize(fdbs::write(t));
    state.SetBytesProcessed(state.iterations() * p.json.size());
}
BENCHMARK(BM_FdbsWrite)->Unit(benchmark::kMillisecond);

// The whole client path: the reply envelope as the stand-in server writes it
// (ASCII, the line breaks of the Base64 text escaped), its "datacontent" read
// as text, then decoded into a table.
void BM_ReplyEnvelopeToMemTable(benchmark::State& state)
{
    const Payload& p = payload();
    OrderedJson reply;
    OrderedJson obj;
    addString(obj, "msg", QString());
    addString(obj, "datacontent", QString::fromLatin1(p.base64));
    addNumber(obj, "datapage", 1);
    addNumber(obj, "datacount", kRows);
    reply["result"] = OrderedJson::array({obj});
    const QByteArray body = writeJsonAscii(reply);
    for (auto _ : state) {
        const ReplyReader r = ReplyReader::parse(body);
        MemTable t;
        const auto res = fdbs::read(base64Decode(r.bytes("datacontent")), t);
        if (!res.ok || t.rowCount() != kRows) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ReplyEnvelopeToMemTable)->Unit(benchmark::kMillisecond);

// Resident memory taken by one loaded table, against the JSON text.
void reportMemory()
{
    const Payload& p = payload();
    malloc_trim(0);
    const long before = rssKb();
    auto* t = new MemTable;
    fdbs::read(p.json, *t);
    malloc_trim(0);
    const long after = rssKb();
    std::printf("payload: %d rows x %d columns, JSON text %.2f MB, Base64 %.2f MB\n", t->rowCount(), t->columnCount(),
                p.json.size() / 1e6, p.base64.size() / 1e6);
    std::printf("MemTable::memoryUsage %.2f MB (%.2f x JSON text); RSS delta of one loaded table %.2f MB (%.2f x)\n",
                t->memoryUsage() / 1e6, double(t->memoryUsage()) / double(p.json.size()), (after - before) / 1e3,
                (after - before) * 1024.0 / double(p.json.size()));
    delete t;

    malloc_trim(0);
    const long jb = rssKb();
    auto* j = new nlohmann::json(nlohmann::json::parse(p.jsonText));
    const long ja = rssKb();
    std::printf("for comparison: RSS delta of the nlohmann DOM %.2f MB (%.2f x)\n", (ja - jb) / 1e3,
                (ja - jb) * 1024.0 / double(p.json.size()));
    delete j;
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    reportMemory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
