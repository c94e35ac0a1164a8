#pragma once
// The program's own functions for label templates: amounts in Chinese capital
// numerals (AmtToCN), one digit as a capital numeral (NumToCN) and one digit
// of an amount by its place (AmtToNum).

#include "report/expr/expression.h"

namespace report {
class FrxReport;
}

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace vrn::printing {

// x rounded to two decimals, halves away from zero, with a small bias so that
// values stored just below a half (2.675) still round up. Never -0.
double MyRoundTo(double x);

// One character of the amount's "0.00" text by place: 0 = 分, 1 = 角, 2 = 元,
// 3 .. 8 = tens .. millions, 9 = everything above the millions place.
QString MyAmountDigit(int iFlag, double dMoney);

// "0".."9" -> 零..玖, "-" -> 负, anything else -> 零.
QString MyDigitToCn(const QString& s);

// The amount in capitals: 1234.56 -> 壹仟贰佰叁拾肆元伍角陆分.
QString MyAmountToCn(double x);

// The templates' user-function event: AmtToCN, NumToCN, AmtToNum by name,
// without regard to case; any other name gives an empty (invalid) value.
QVariant frxReport1UserFunction(const QString& methodName, const QVariantList& params);

// Registers the three, in this order, with their declarations, categories and
// descriptions as the designer lists them.
void registerReportFunctions(report::expr::FunctionRegistry& registry);

// The three registered with a report component and answered by the program.
void installReportFunctions(report::FrxReport& report);

} // namespace vrn::printing
