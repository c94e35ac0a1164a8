// The RTF of rich-text objects as templates bring it: the reader and the
// replacing of expressions in what it read. What the layout relies on holds
// for any input: one format a character, each format known, one paragraph
// format a paragraph.
#include "report/model/rtftext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const report::RichText& t)
{
    if (t.formatOf.size() != size_t(t.text.size()) || t.formats.empty()
        || t.paragraphs.size() != size_t(t.text.count(QLatin1Char('\n')) + 1))
        std::abort();
    for (int f : t.formatOf)
        if (f < 0 || size_t(f) >= t.formats.size())
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    report::RichText t = report::parseRtf(report::extractRtf(bytes));
    check(t);
    report::rtfToPlainText(bytes);
    // Stretches the input picks replaced by values with and without line breaks.
    const int n = int(t.text.size());
    if (n > 0) {
        const int from = int(size % size_t(n)), to = from + int(size / 7 % size_t(n - from + 1));
        t.replace(to, n, QStringLiteral("x\r\ny"));
        t.replace(from, to, size % 2 ? QStringLiteral("1\n2") : QString());
        check(t);
    }
    return 0;
}
