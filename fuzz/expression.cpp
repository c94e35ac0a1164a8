// Expressions of label templates: parsing and evaluating any text, with no data links.
#include "report/expr/expression.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    report::expr::EvalContext ctx;
    ctx.warn = [](const QString&) {};
    const report::expr::Expression e = report::expr::Expression::parse(text);
    if (e.isValid()) (void)e.evaluate(ctx);
    (void)report::expr::expandText(text, ctx);
    (void)report::expr::checkText(text);
    return 0;
}
