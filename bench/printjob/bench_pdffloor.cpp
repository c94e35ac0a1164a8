// The floor of the label job: a bare QPdfWriter that draws what each label of
// the sample template shows (name, "规格：" + spec, "¥" + price, an EAN-13 as
// one rectangle a bar with its digits, the product code) at the template's places
// and fonts, 60 x 40 mm at 1200 dpi, one label a page. No template, no layout,
// no data link: what the PDF writer and Qt's drawing cost by themselves.
//
//   bench_pdffloor ROWS.csv OUT.pdf [--repeat K]   (the CSV bench_printjob --csv writes)
// Prints: rows= draw_s= (median of the K runs) runs_s=... pdf_bytes=

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

struct Row { QString name, price, barcode, spec, code; };

std::vector<Row> readCsv(const QString& path)
{
    std::vector<Row> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    f.readLine();  // header: name,price,barcode,qr,spec,code
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split(u',');
        if (c.size() == 6)
            rows.push_back({c[0], c[1], c[2], c[4], c[5]});
    }
    return rows;
}

// The 95 modules of an EAN-13 (1 = bar), guards included.
std::vector<bool> ean13Modules(const QString& digits)
{
    static const char* L[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                              "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* G[] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                              "0111001", "0000101", "0010001", "0001001", "0010111"};
    static const char* R[] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                              "1001110", "1010000", "1000100", "1001000", "1110100"};
    static const char* parity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                   "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    std::vector<bool> m;
    auto add = [&](const char* bits) {
        for (const char* b = bits; *b; ++b)
            m.push_back(*b == '1');
    };
    if (digits.size() != 13)
        return m;
    const int first = digits[0].digitValue();
    add("101");
    for (int i = 1; i <= 6; ++i)
        add(parity[first][i - 1] == 'L' ? L[digits[i].digitValue()] : G[digits[i].digitValue()]);
    add("01010");
    for (int i = 7; i <= 12; ++i)
        add(R[digits[i].digitValue()]);
    add("101");
    return m;
}

QFont font(double pt, bool bold)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSizeF(pt);
    f.setBold(bold);
    return f;
}

} // namespace

// Draws every row into out, one label a page; the seconds it took, -1 when
// the file cannot be written.
double drawAll(const std::vector<Row>& rows, const QString& out)
{
    QElapsedTimer t;
    t.start();
    constexpr double dpi = 1200;
    auto px = [](double mm) { return mm / 25.4 * dpi; };
    QPdfWriter writer(out);
    writer.setResolution(int(dpi));
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(60, 40), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&writer)) {
        return -1;
    }
    // The template's fonts (pixel heights at 96 dpi) and boxes.
    const QFont nameFont = font(15 * 0.75, true), specFont = font(11 * 0.75, false), priceFont = font(12 * 0.75, true),
                digitFont = font(11 * 0.75, false), codeFont = font(10 * 0.75, false);
    auto text = [&](const QFont& f, const QRectF& mm, const QString& s, Qt::Alignment h) {
        const QFontMetricsF fm(f, &writer);
        const QRectF r(px(mm.left()), px(mm.top()), px(mm.width()), px(mm.height()));
        const double w = fm.horizontalAdvance(s);
        const double x = h == Qt::AlignRight ? r.right() - w : h == Qt::AlignHCenter ? r.center().x() - w / 2 : r.left();
        p.setFont(f);
        p.drawText(QPointF(x, r.top() + (r.height() - fm.height()) / 2 + fm.ascent()), s);
    };
    const QRectF bar(px(2), px(17), px(40), px(21));
    const QFontMetricsF digits(digitFont, &writer);
    const double module = bar.width() / (95 + 11 + 7);  // quiet zones left and right
    const double x0 = bar.left() + 11 * module;
    bool first = true;
    std::vector<QRectF> rects;
    for (const Row& r : rows) {
        if (!first)
            writer.newPage();
        first = false;
        p.setPen(Qt::black);
        text(nameFont, QRectF(2, 6, 56, 6), r.name, Qt::AlignLeft);
        text(specFont, QRectF(2, 12, 36, 4.5), QStringLiteral("规格：") + r.spec, Qt::AlignLeft);
        text(priceFont, QRectF(38, 12, 20, 4.5), QStringLiteral("¥") + r.price, Qt::AlignRight);
        text(codeFont, QRectF(42, 32, 16, 5), r.code, Qt::AlignHCenter);
        const std::vector<bool> m = ean13Modules(r.barcode);
        const double barH = bar.height() - digits.height();
        // One rectangle a bar, as wide as its run of dark modules (what the job draws).
        rects.clear();
        for (size_t i = 0; i < m.size();) {
            if (!m[i]) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < m.size() && m[end])
                ++end;
            const bool guard = i < 3 || (i >= 45 && i < 50) || i >= 92;
            rects.emplace_back(x0 + double(i) * module, bar.top(), double(end - i) * module,
                               guard ? barH + digits.height() / 2 : barH);
            i = end;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        if (!rects.empty())
            p.drawRects(rects.data(), int(rects.size()));
        p.setPen(Qt::black);
        p.setFont(digitFont);
        const double base = bar.top() + barH + digits.ascent();
        p.drawText(QPointF(bar.left() + 4 * module, base), r.barcode.left(1));
        p.drawText(QPointF(x0 + 3 * module + 4, base), r.barcode.mid(1, 6));
        p.drawText(QPointF(x0 + 50 * module + 4, base), r.barcode.mid(7, 6));
    }
    if (!p.end()) {
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef __GLIBC__
    // The same allocator thresholds as the print path: the writer's per-page
    // buffers are kept instead of trimmed and faulted in again.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
    QGuiApplication app(argc, argv);
    int repeat = 1;
    if (argc == 5 && !std::strcmp(argv[3], "--repeat"))
        repeat = std::max(1, std::atoi(argv[4]));
    else if (argc != 3) {
        std::fprintf(stderr, "usage: bench_pdffloor ROWS.csv OUT.pdf [--repeat K]\n");
        return 2;
    }
    const std::vector<Row> rows = readCsv(QString::fromLocal8Bit(argv[1]));
    if (rows.empty()) {
        std::fprintf(stderr, "bench_pdffloor: no rows in %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    std::vector<double> runs;
    QString each;
    for (int run = 0; run < repeat; ++run) {
        const double s = drawAll(rows, out);
        if (s < 0) {
            std::fprintf(stderr, "bench_pdffloor: cannot write %s\n", argv[2]);
            return 1;
        }
        runs.push_back(s);
        each += QStringLiteral("%1%2").arg(each.isEmpty() ? "" : ",").arg(s, 0, 'f', 3);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("rows=%zu draw_s=%.3f runs_s=%s pdf_bytes=%lld\n", rows.size(), runs[runs.size() / 2],
                each.toLatin1().constData(), static_cast<long long>(QFileInfo(out).size()));
    return 0;
}
