/*
 * Holds the registry of functions that report expressions can call and fills it with Delphi-style
 * built-ins. A declaration string goes through readDeclaration, which derives the name and
 * argument limits, and is then stored with the callable that does the work. The callables take a
 * QVariantList and convert their arguments through the small helpers at the top, so that defaults
 * and date parsing stay uniform. Input they cannot use is mostly reported by throwing
 * FunctionError, whose text is meant for the report's user. Lookups ignore case and return
 * pointers into the registry itself.
 */
#include "expression.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace report::expr {

namespace {

// Name and argument counts from "function Name(a, b: T; c: T = 1): R".
void readDeclaration(const QString& decl, FunctionInfo& f)
{
    // Group 1 is the name, with any Unicode letters allowed; group 2 is whatever stands between
    // the first '(' and the last ')'. The keyword and the parameter list are both optional, so
    // "function Now: TDateTime" matches with an empty group 2 and ends up with zero arguments.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:function|procedure)?\s*([\p{L}_][\p{L}\p{N}_]*)\s*(?:\((.*)\))?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(decl);
    // Leaves the name empty, which add takes as the sign to drop the entry.
    if (!m.hasMatch())
        return;
    f.name = m.captured(1);
    const QString params = m.captured(2);
    int required = 0, total = 0;
    bool variadic = false;
    // ',' and ';' both separate parameters: some declarations mix them up
    for (QString piece : params.split(QRegularExpression(QStringLiteral("[,;]")))) {
        piece = piece.trimmed();
        // Splitting an empty parameter list still yields one empty piece; skipping it keeps the
        // count at 0.
        if (piece.isEmpty())
            continue;
        if (piece.contains(QLatin1String("array of"), Qt::CaseInsensitive))
            variadic = true;
        ++total;
        // The minimum is the position of the last parameter without a default. For "(a, b: T; c: T
        // = 1)" the pieces are "a", "b: T" and "c: T = 1", so required stops at 2 while total
        // reaches 3.
        if (!piece.contains(QLatin1Char('=')))
            required = total;
    }
    f.minArgs = required;
    // -1 means no upper limit. The array parameter itself still counts towards the minimum, so
    // Format gets a minimum of 2.
    f.maxArgs = variadic ? -1 : total;
}

// value(i) gives an invalid QVariant when the index is out of range, so a missing argument reaches
// the conversion as an empty value instead of reading past the list. The two helpers below rely on
// the same thing.
QString text(const QVariantList& a, int i) { return toText(a.value(i)); }
double num(const QVariantList& a, int i) { return toFloat(a.value(i)); }
qlonglong integer(const QVariantList& a, int i) { return toInteger(a.value(i)); }

// Brings any argument that can stand for a date to a QDateTime. Dates and times are completed with
// a default other half, strings must match one of two fixed layouts, and everything else is tried
// as a numeric date serial. A bad string throws, while a value that is not a number gives an
// invalid QDateTime.
QDateTime dateArg(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return v.toDate().startOfDay();
    // 30 December 1899 is day zero of Delphi's TDateTime, so a bare time has a serial with no
    // whole days.
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The layout with a time is tried first; a string with only a date then becomes the start
        // of that day. An empty string fits neither and throws.
        if (!dt.isValid())
            dt = QDate::fromString(s, QStringLiteral("yyyy-MM-dd")).startOfDay();
        if (!dt.isValid())
            throw FunctionError("“" + s.toStdString() + "”不是日期");
        return dt;
    }
    default: {
        bool ok = false;
        const double d = toFloat(v, &ok);
        return ok ? fromDateSerial(d) : QDateTime();
    }
    }
}

// Strips characters with codes up to 32, as Delphi does. QString::trimmed would also remove
// Unicode spaces such as the full-width U+3000, which must stay here.
QString delphiTrim(const QString& s, bool left, bool right)
{
    int b = 0, e = int(s.size());
    if (left)
        while (b < e && s[b].unicode() <= ' ')
            ++b;
    if (right)
        while (e > b && s[e - 1].unicode() <= ' ')
            --e;
    // For a blank string trimmed on the left, b has already reached e, so the second loop stops at
    // once and the length is 0, never negative.
    return s.mid(b, e - b);
}

} // namespace

// Registers a function under the name found in its declaration. A name already present, in any
// letter case, is replaced where it stands, so a later registration overrides a built-in without
// changing the list order. A declaration without a readable name is ignored silently.
void FunctionRegistry::add(const QString& declaration, const QString& category, const QString& description,
                           std::function<QVariant(const QVariantList&)> call)
{
    FunctionInfo f;
    f.declaration = declaration;
    f.category = category;
    f.description = description;
    f.call = std::move(call);
    readDeclaration(declaration, f);
    if (f.name.isEmpty())
        return;
    for (FunctionInfo& old : fns_) {
        if (old.name.compare(f.name, Qt::CaseInsensitive) == 0) {
            old = std::move(f);
            return;
        }
    }
    fns_.push_back(std::move(f));
}

// Linear search ignoring case; add keeps names unique, so the first hit is the only one. The
// pointer refers to the stored entry, so it must not outlive the registry, and a later add of the
// same name changes what it shows.
const FunctionInfo* FunctionRegistry::find(const QString& name) const
{
    for (const FunctionInfo& f : fns_)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// Gives the entries in registration order as pointers, not copies, under the same lifetime rule as
// find.
std::vector<const FunctionInfo*> FunctionRegistry::all() const
{
    std::vector<const FunctionInfo*> out;
    out.reserve(fns_.size());
    for (const FunctionInfo& f : fns_)
        out.push_back(&f);
    return out;
}

// One shared, read-only set, built on first use. Code that wants to add functions takes its own
// registry from withBuiltins instead.
const FunctionRegistry& FunctionRegistry::builtins()
{
    static const FunctionRegistry r = withBuiltins();
    return r;
}

// Builds a fresh registry on each call, so additions to one never show in another. The declaration
// strings are parsed by add, so editing a parameter list or a default also changes the accepted
// argument counts.
FunctionRegistry FunctionRegistry::withBuiltins()
{
    FunctionRegistry r;
    const QString cStr = QStringLiteral("字符串");
    const QString cFmt = QStringLiteral("格式化");
    const QString cConv = QStringLiteral("转换");
    const QString cDate = QStringLiteral("日期和时间");
    const QString cMath = QStringLiteral("数学");
    const QString cOther = QStringLiteral("其他");

    // IIF is evaluated lazily by the evaluator; this entry serves the function list.
    r.add(QStringLiteral("function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant"), cOther,
          QStringLiteral("条件为真时返回 TrueValue，否则返回 FalseValue"),
          [](const QVariantList& a) { return toBool(a.value(0)) ? a.value(1) : a.value(2); });

    r.add(QStringLiteral("function FormatFloat(const Format: String; Value: Extended): String"), cFmt,
          QStringLiteral("按格式串（如 #,##0.00）格式化数字"),
          [](const QVariantList& a) { return formatFloat(text(a, 0), num(a, 1)); });
    r.add(QStringLiteral("function Format(const Fmt: String; Args: array of const): String"), cFmt,
          QStringLiteral("按格式串（如 %2.2f、%d、%s）格式化参数"), [](const QVariantList& a) {
              QVariantList args;
              // Array arguments are unfolded one level, so a list holding 1 and 2 and the separate
              // arguments 1, 2 reach formatText as the same flat list.
              for (int i = 1; i < a.size(); ++i) {
                  if (a[i].typeId() == QMetaType::QVariantList)
                      args += a[i].toList();
                  else
                      args << a[i];
              }
              QString err;
              const QString s = formatText(text(a, 0), args, QLatin1Char('.'), &err);
              if (!err.isEmpty())
                  throw FunctionError(err.toStdString());
              return s;
          });
    r.add(QStringLiteral("function FormatDateTime(const Fmt: String; DateTime: TDateTime): String"), cFmt,
          QStringLiteral("按格式串（如 yyyy-mm-dd hh:nn:ss）格式化日期时间"),
          [](const QVariantList& a) { return formatDateTime(text(a, 0), dateArg(a.value(1))); });

    r.add(QStringLiteral("function Copy(S: String; Index, Count: Integer): String"), cStr,
          QStringLiteral("从第 Index 个字符起取 Count 个字符（从 1 数起）"), [](const QVariantList& a) {
              const QString s = text(a, 0);
              qlonglong index = integer(a, 1), count = integer(a, 2);
              // A start before the first character is moved to 1 without shortening Count.
              if (index < 1)
                  index = 1;
              if (count <= 0 || index > s.size())
                  return QString();
              // Count is capped at the string length before it is narrowed to int, so a huge value
              // cannot wrap. Copy('abcdef', 3, 100) becomes mid(2, 6) and gives 'cdef'.
              return s.mid(int(index - 1), int(qMin<qlonglong>(count, s.size())));
          });
    r.add(QStringLiteral("function Pos(const SubStr, S: String): Integer"), cStr,
          QStringLiteral("SubStr 在 S 中第一次出现的位置（从 1 数起），没有时为 0"), [](const QVariantList& a) {
              const QString sub = text(a, 0);
              // indexOf returns -1 when nothing is found, which the +1 turns into 0. An empty
              // SubStr needs its own case, because indexOf would find it at 0 and the result would
              // be 1.
              return sub.isEmpty() ? qlonglong(0) : qlonglong(text(a, 1).indexOf(sub) + 1);
          });
    r.add(QStringLiteral("function Length(S: Variant): Integer"), cStr, QStringLiteral("字符串的长度"),
          [](const QVariantList& a) {
              // An array gives its element count; anything else is turned to text and counted in
              // UTF-16 units, so a character beyond U+FFFF counts as 2.
              if (a.value(0).typeId() == QMetaType::QVariantList)
                  return qlonglong(a[0].toList().size());
              return qlonglong(text(a, 0).size());
          });
    r.add(QStringLiteral("function Trim(const S: String): String"), cStr, QStringLiteral("去掉首尾的空格和控制字符"),
          [](const QVariantList& a) { return delphiTrim(text(a, 0), true, true); });
    r.add(QStringLiteral("function TrimLeft(const S: String): String"), cStr, QStringLiteral("去掉开头的空格和控制字符"),
          [](const QVariantList& a) { return delphiTrim(text(a, 0), true, false); });
    r.add(QStringLiteral("function TrimRight(const S: String): String"), cStr,
          QStringLiteral("去掉末尾的空格和控制字符"),
          [](const QVariantList& a) { return delphiTrim(text(a, 0), false, true); });
    r.add(QStringLiteral("function UpperCase(const S: String): String"), cStr, QStringLiteral("转为大写"),
          [](const QVariantList& a) { return text(a, 0).toUpper(); });
    r.add(QStringLiteral("function LowerCase(const S: String): String"), cStr, QStringLiteral("转为小写"),
          [](const QVariantList& a) { return text(a, 0).toLower(); });

    r.add(QStringLiteral("function CompareText(const S1, S2: String): Integer"), cStr,
          QStringLiteral("不分大小写比较两个字符串：相等为 0，S1 小为负数，S1 大为正数"),
          [](const QVariantList& a) { return qlonglong(QString::compare(text(a, 0), text(a, 1), Qt::CaseInsensitive)); });
    r.add(QStringLiteral("function Chr(i: Integer): Char"), cStr, QStringLiteral("编码对应的字符"),
          [](const QVariantList& a) {
              const qlonglong c = integer(a, 0);
              // 0x10FFFF is the last Unicode code point. Codes above 0xFFFF are valid and produce
              // a surrogate pair, that is, a string of length 2.
              if (c < 0 || c > 0x10FFFF)
                  throw FunctionError("字符编码无效");
              const char32_t u = char32_t(c);
              return QString::fromUcs4(&u, 1);
          });
    r.add(QStringLiteral("function Ord(Ch: Char): Integer"), cStr, QStringLiteral("字符的编码"),
          [](const QVariantList& a) {
              const QString s = text(a, 0);
              // Converting to UCS-4 first joins a surrogate pair, so Ord gives back the full code
              // that Chr was given. An empty string gives 0.
              return s.isEmpty() ? qlonglong(0) : qlonglong(s.toUcs4().value(0));
          });
    r.add(QStringLiteral("function ValidInt(cInt: String): Boolean"), cConv, QStringLiteral("字符串是否为整数"),
          [](const QVariantList& a) {
              bool ok = false;
              text(a, 0).trimmed().toLongLong(&ok);
              return ok;
          });
    r.add(QStringLiteral("function ValidFloat(cFlt: String): Boolean"), cConv, QStringLiteral("字符串是否为数字"),
          [](const QVariantList& a) {
              bool ok = false;
              text(a, 0).trimmed().toDouble(&ok);
              return ok;
          });
    r.add(QStringLiteral("function IntToStr(Value: Integer): String"), cConv, QStringLiteral("整数转为字符串"),
          [](const QVariantList& a) { return QString::number(integer(a, 0)); });
    r.add(QStringLiteral("function FloatToStr(Value: Extended): String"), cConv,
          QStringLiteral("数字转为字符串（15 位有效数字）"),
          [](const QVariantList& a) { return floatToStr(num(a, 0)); });
    r.add(QStringLiteral("function StrToInt(const S: String): Integer"), cConv, QStringLiteral("字符串转为整数"),
          [](const QVariantList& a) {
              const QString s = text(a, 0).trimmed();
              bool ok = false;
              qlonglong n = s.toLongLong(&ok);
              // Decimal is tried first, then Delphi's '$' prefix for hexadecimal: '$1F' gives 31.
              if (!ok && s.startsWith(QLatin1Char('$')))
                  n = s.mid(1).toLongLong(&ok, 16);
              if (!ok)
                  throw FunctionError("“" + s.toStdString() + "”不是有效的整数");
              return n;
          });
    r.add(QStringLiteral("function StrToFloat(const S: String): Extended"), cConv, QStringLiteral("字符串转为数字"),
          [](const QVariantList& a) {
              const QString s = text(a, 0).trimmed();
              bool ok = false;
              const double d = s.toDouble(&ok);
              if (!ok)
                  throw FunctionError("“" + s.toStdString() + "”不是有效的数字");
              return d;
          });
    r.add(QStringLiteral("function IntToHex(Value: Integer; Digits: Integer): String"), cConv,
          QStringLiteral("整数转为十六进制字符串"), [](const QVariantList& a) {
              const qlonglong v = integer(a, 0);
              // Digits is a minimum width, held to 0..32, and longer results are not cut:
              // IntToHex(255, 4) gives 00FF. The unsigned cast shows negatives in two's
              // complement, so -1 becomes sixteen F's.
              return QString::number(quint64(v), 16).toUpper().rightJustified(int(qBound(qlonglong(0), integer(a, 1), qlonglong(32))),
                                                                             QLatin1Char('0'));
          });
    r.add(QStringLiteral("function VarToStr(V: Variant): String"), cConv, QStringLiteral("任意值转为字符串"),
          [](const QVariantList& a) { return toText(a.value(0)); });

    r.add(QStringLiteral("function DateToStr(Date: TDateTime): String"), cDate,
          QStringLiteral("日期转为字符串（yyyy-mm-dd）"),
          [](const QVariantList& a) { return dateToStr(dateArg(a.value(0)).date()); });
    r.add(QStringLiteral("function TimeToStr(Time: TDateTime): String"), cDate,
          QStringLiteral("时间转为字符串（hh:mm:ss）"),
          [](const QVariantList& a) { return timeToStr(dateArg(a.value(0)).time()); });
    r.add(QStringLiteral("function DateTimeToStr(DateTime: TDateTime): String"), cDate,
          QStringLiteral("日期时间转为字符串"),
          [](const QVariantList& a) { return dateTimeToStr(dateArg(a.value(0))); });
    r.add(QStringLiteral("function StrToDate(const S: String): TDateTime"), cDate,
          QStringLiteral("字符串（yyyy-mm-dd）转为日期"),
          [](const QVariantList& a) { return dateArg(text(a, 0)).date(); });
    // The argument goes through text first, so dateArg takes its string branch and accepts a date
    // with or without a time. StrToDate above works the same way and drops the time.
    r.add(QStringLiteral("function StrToDateTime(const S: String): TDateTime"), cDate,
          QStringLiteral("字符串（yyyy-mm-dd hh:mm:ss）转为日期时间"),
          [](const QVariantList& a) { return dateArg(text(a, 0)); });
    r.add(QStringLiteral("function EncodeDate(Year, Month, Day: Word): TDateTime"), cDate,
          QStringLiteral("由年、月、日组成日期"), [](const QVariantList& a) {
              const QDate d(int(integer(a, 0)), int(integer(a, 1)), int(integer(a, 2)));
              // QDate rejects days that do not exist, such as 30 February, instead of rolling over
              // into the next month.
              if (!d.isValid())
                  throw FunctionError("日期无效");
              return d;
          });
    // Qt counts Monday as 1 to Sunday as 7. The remainder turns Sunday into 0, so 7 becomes 1 and
    // Saturday's 6 becomes 7.
    r.add(QStringLiteral("function DayOfWeek(aDate: TDateTime): Integer"), cDate,
          QStringLiteral("星期几：星期日为 1，星期六为 7"),
          [](const QVariantList& a) { return qlonglong(dateArg(a.value(0)).date().dayOfWeek() % 7 + 1); });
    // Now, Date and Time read the context's clock in the evaluator; these bodies
    // are used only when called outside an expression.
    r.add(QStringLiteral("function Now: TDateTime"), cDate, QStringLiteral("当前日期和时间"),
          [](const QVariantList&) { return QDateTime::currentDateTime(); });
    r.add(QStringLiteral("function Date: TDateTime"), cDate, QStringLiteral("当前日期"),
          [](const QVariantList&) { return QDate::currentDate(); });
    r.add(QStringLiteral("function Time: TDateTime"), cDate, QStringLiteral("当前时间"),
          [](const QVariantList&) { return QTime::currentTime(); });

    r.add(QStringLiteral("function Round(e: Extended): Int64"), cMath,
          QStringLiteral("四舍六入五成双取整（2.5 得 2，3.5 得 4）"),
          [](const QVariantList& a) { return delphiRound(num(a, 0)); });
    r.add(QStringLiteral("function Trunc(e: Extended): Int64"), cMath, QStringLiteral("去掉小数部分取整"),
          [](const QVariantList& a) {
              const double d = std::trunc(num(a, 0));
              // Converting a double outside the 64-bit range is undefined in C++. The limit lies
              // just under 2^63, and larger values, infinities and NaN give 0.
              return std::fabs(d) < 9.2e18 ? qlonglong(d) : qlonglong(0);
          });
    r.add(QStringLiteral("function Abs(e: Extended): Extended"), cMath, QStringLiteral("绝对值"),
          [](const QVariantList& a) -> QVariant {
              const QVariant v = a.value(0);
              bool ok = false;
              // Integers stay integers, which keeps digits a double would lose above 2^53. The
              // smallest 64-bit value has no positive counterpart, so it falls through to the
              // floating-point path. The two result types are why the lambda names QVariant as its
              // return type.
              if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
                  const qlonglong n = toInteger(v, &ok);
                  if (n != std::numeric_limits<qlonglong>::min())
                      return n < 0 ? -n : n;
              }
              return std::fabs(num(a, 0));
          });
    r.add(QStringLiteral("function Sqrt(X: Extended): Extended"), cMath, QStringLiteral("平方根"),
          [](const QVariantList& a) -> QVariant {
              const double d = num(a, 0);
              if (d < 0)
                  throw FunctionError("负数不能开平方");
              return std::sqrt(d);
          });
    r.add(QStringLiteral("function Frac(X: Extended): Extended"), cMath, QStringLiteral("小数部分"),
          [](const QVariantList& a) {
              const double d = num(a, 0);
              // Truncation goes towards zero, so the fraction keeps the sign: -2.5 gives -0.5.
              return d - std::trunc(d);
          });
    // Unlike Trunc, the result stays floating point, so large values need no range check.
    r.add(QStringLiteral("function Int(X: Extended): Extended"), cMath, QStringLiteral("整数部分"),
          [](const QVariantList& a) { return std::trunc(num(a, 0)); });
    return r;
}

} // namespace report::expr
