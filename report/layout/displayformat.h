#pragma once
// DisplayFormat of memos: how an expression's value becomes the printed text.

#include "report/expr/expression.h"

#include <QString>
#include <QVariant>

namespace report {

struct DisplayFormat {
    QString kind = QStringLiteral("fkText");   // fkText, fkNumeric, fkDateTime, fkBoolean
    QString format;                            // FormatStr
    QString decimalSeparator = QStringLiteral(".");
};

// Numbers, numeric text (decimal fields arrive as text) and booleans as a double.
bool toNumber(const QVariant& v, double* out);
// Delphi Format with one argument: %[-][width][.prec](d|u|f|n|m|e|g|s|x).
// %n groups thousands with ',', %m is %n with the currency sign "¥".
QString formatOne(const QString& fmt, const QVariant& value);
QString applyDisplayFormat(const QVariant& v, const DisplayFormat& f, const expr::FunctionRegistry* functions);

} // namespace report
