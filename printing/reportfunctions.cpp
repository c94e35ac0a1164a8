#include "reportfunctions.h"
#include "report/facade/frxreport.h"

#include <QRegularExpression>

#include <cmath>

namespace vrn::printing {

namespace {

const char* const kDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};

// Place units by place p (1 = units). Places 18 to 20 carry on as tens,
// hundreds and thousands of 亿亿; a double has long lost its precision there.
const char* const kUnits[] = {"",   "元", "拾", "佰", "仟", "万", "拾", "佰", "仟", "亿",   "拾",
                              "佰", "仟", "万亿", "拾", "佰", "仟", "亿亿", "拾", "佰", "仟"};

QString cn(const char* s)
{
    return QString::fromUtf8(s);
}

QString digitCn(QChar c)
{
    return cn(kDigits[c.unicode() - '0']);
}

bool isGroupEnd(int p)
{
    return p == 1 || p == 5 || p == 9 || p == 13 || p == 17;
}

// "0.00" text of the rounded amount: no grouping, "." as the point.
QString amountText(double x)
{
    return report::expr::formatFloat(QStringLiteral("0.00"), MyRoundTo(x));
}

} // namespace

double MyRoundTo(double x)
{
    double t = x * 100;
    t = x > 0 ? t + 0.500000001 : t - 0.500000001;
    const double r = std::trunc(t) / 100;
    return r == 0 ? 0.0 : r; // -0 would print as "-0.00"
}

QString MyAmountDigit(int iFlag, double dMoney)
{
    QString s = amountText(dMoney);
    s.remove(QLatin1Char('.'));
    const int n = int(s.size());
    if (iFlag >= 0 && iFlag <= 8) {
        const int i = n - 1 - iFlag;
        return i >= 0 ? QString(s[i]) : QString();
    }
    if (iFlag == 9)
        return n > 9 ? s.left(n - 9) : QString();
    return {};
}

QString MyDigitToCn(const QString& s)
{
    if (s.size() == 1) {
        const QChar c = s[0];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return digitCn(c);
        if (c == QLatin1Char('-'))
            return cn("负");
    }
    return cn("零");
}

QString MyAmountToCn(double x)
{
    static const QRegularExpression shape(QStringLiteral(R"(^(-?)(\d+)\.(\d)(\d)$)"));
    const QRegularExpressionMatch m = shape.match(amountText(x));
    if (!m.hasMatch())
        return {};
    const QString ints = m.captured(2);
    const QChar jiao = m.captured(3)[0], fen = m.captured(4)[0];
    const int n = int(ints.size());
    if (n > 20)
        return {};
    const bool noDecimals = jiao == QLatin1Char('0') && fen == QLatin1Char('0');
    const bool intZero = ints == QLatin1String("0");

    QString out;
    if (!m.captured(1).isEmpty())
        out += cn("负");
    bool pendingZero = false;
    for (int i = 0; i < n; ++i) {
        const int p = n - i;
        const QChar d = ints[i];
        if (d == QLatin1Char('0')) {
            if (!isGroupEnd(p)) {
                pendingZero = true;
                continue;
            }
            if (p == 1) {
                if (n == 1) {
                    if (noDecimals)
                        out += cn("零") + cn(kUnits[1]);
                } else {
                    out += cn(kUnits[1]);
                }
            } else {
                bool above = false;
                for (int k = i - 3; k < i; ++k)
                    if (k >= 0 && ints[k] != QLatin1Char('0'))
                        above = true;
                if (above)
                    out += cn(kUnits[p]);
            }
            pendingZero = false;
            continue;
        }
        if (pendingZero) {
            out += cn("零");
            pendingZero = false;
        }
        out += digitCn(d) + cn(kUnits[p]);
    }

    if (noDecimals) {
        out += cn("整");
        return out;
    }
    if (jiao != QLatin1Char('0'))
        out += digitCn(jiao) + cn("角");
    else if (!intZero)
        out += cn("零");
    if (fen != QLatin1Char('0'))
        out += digitCn(fen) + cn("分");
    return out;
}

QVariant frxReport1UserFunction(const QString& methodName, const QVariantList& params)
{
    using namespace report::expr;
    if (methodName.compare(QLatin1String("AmtToCN"), Qt::CaseInsensitive) == 0)
        return MyAmountToCn(toFloat(params.value(0)));
    if (methodName.compare(QLatin1String("NumToCN"), Qt::CaseInsensitive) == 0)
        return MyDigitToCn(toText(params.value(0)));
    if (methodName.compare(QLatin1String("AmtToNum"), Qt::CaseInsensitive) == 0) {
        const qlonglong flag = toInteger(params.value(0));
        const int iFlag = flag < -1 || flag > 10 ? -1 : int(flag);
        return MyAmountDigit(iFlag, toFloat(params.value(1)));
    }
    return {};
}

void registerReportFunctions(report::expr::FunctionRegistry& registry)
{
    struct Entry {
        const char *name, *declaration, *category, *description;
    };
    static const Entry entries[] = {
        {"AmtToCN", "function AmtToCN(dAmt: Double): String;", "小写金额转大写", "小写金额转大写的函数"},
        {"NumToCN", "function NumToCN(sTmp: String): String;", "数字转大写", "数字转大写的函数"},
        {"AmtToNum", "function AmtToNum(iFlag: Integer,dMoney: Double): String;", "金额转数字", "金额转数字的函数"},
    };
    for (const Entry& e : entries) {
        const QString name = QString::fromLatin1(e.name);
        registry.add(QString::fromUtf8(e.declaration), QString::fromUtf8(e.category), QString::fromUtf8(e.description),
                     [name](const QVariantList& args) { return frxReport1UserFunction(name, args); });
    }
}

void installReportFunctions(report::FrxReport& report)
{
    report::expr::FunctionRegistry own;
    registerReportFunctions(own);
    for (const report::expr::FunctionInfo* f : own.all())
        report.addFunction(f->declaration, f->category, f->description);
    report.setUserFunctionHandler(frxReport1UserFunction);
}

} // namespace vrn::printing
