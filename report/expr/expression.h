#pragma once
// Expressions of label templates: memo text with [ ... ] parts, barcode and
// check-box Expression attributes, band filters.

#include "../data/datasource.h"
#include "delphiformat.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace report::expr {

// Functions callable from expressions. Built-ins are registered by
// FunctionRegistry::withBuiltins(); the program adds its own (AmtToCN ...).
struct FunctionInfo {
    QString name;         // "AmtToCN"
    QString declaration;  // "function AmtToCN(Amt: Double): String"
    QString category;     // shown by the designer's function list
    QString description;
    int minArgs = 0, maxArgs = 0; // maxArgs -1: no limit ("array of const")
    std::function<QVariant(const QVariantList&)> call;
};

// Thrown by a function body for a call it cannot answer (StrToInt('x') ...);
// the evaluator turns it into a warning and an empty value.
class FunctionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FunctionRegistry {
public:
    static FunctionRegistry withBuiltins();
    // Declaration in Pascal form; name and argument count are read from it.
    void add(const QString& declaration, const QString& category, const QString& description,
             std::function<QVariant(const QVariantList&)> call);
    const FunctionInfo* find(const QString& name) const; // case-insensitive
    std::vector<const FunctionInfo*> all() const;
    // The built-in set, shared; used when a context names no registry or a
    // name is missing from it.
    static const FunctionRegistry& builtins();
private:
    std::vector<FunctionInfo> fns_;
};

struct AggregateCall;

struct EvalContext {
    // Data links by name ("frxDBDataset1"); nullptr when unknown.
    std::function<const IDataSource*(const QString& name)> source;
    // The current row of a data link while a band prints.
    std::function<int(const IDataSource*)> currentRow;
    const FunctionRegistry* functions = nullptr;
    QHash<QString, QString> variables;   // report variables: name -> expression text
    int page = 1, totalPages = 0, line = 0;
    QDateTime now = QDateTime::currentDateTime();
    std::function<void(const QString&)> warn; // unknown field, failed call ...
    // The value of an aggregate call (SUM, COUNT ...) where it is evaluated;
    // false: not computed there (it prints empty and is warned about). The
    // same call of the same expression comes as the same object every time.
    std::function<bool(const std::shared_ptr<const AggregateCall>& call, QVariant* value)> aggregate;
};

class Expression {
public:
    Expression();
    ~Expression();
    Expression(const Expression&);
    Expression& operator=(const Expression&);
    static Expression parse(const QString& text);
    bool isValid() const;
    QString error() const;            // parse error, with its position
    int errorPosition() const;        // 0-based index into the text; -1 when valid
    QString text() const;             // as parsed
    bool usesTotalPages() const;
    // Aggregate functions it calls (SUM, COUNT ...), upper case, each once.
    QStringList aggregates() const;
    QVariant evaluate(EvalContext& ctx) const;
    struct Node; // syntax tree, private to expression.cpp
private:
    std::shared_ptr<const Node> root_;
    QString error_;
    QString text_;
    int errorPos_ = -1;
    bool totalPages_ = false;
    QStringList aggregates_;
};

// SUM, AVG, MIN, MAX, COUNT: report aggregates over the rows a data band
// prints; the layout computes them through EvalContext::aggregate.
bool isAggregateFunction(const QString& name);

enum class AggregateKind { Sum, Count, Avg, Min, Max };

// An aggregate call as written: SUM(<ds."qty">, MasterData1, 3), COUNT(MasterData1).
struct AggregateCall {
    enum Flag { InvisibleRows = 1, Running = 2 };
    AggregateKind kind = AggregateKind::Sum;
    QString name;            // as written, upper case
    QString band;            // the data band it names; empty: the band it sits in decides
    int flags = 0;           // InvisibleRows: rows of hidden bands count too; Running: never starts again
    QString error;           // arguments not understood: the call prints empty
    std::shared_ptr<const Expression::Node> value;   // what is added up; null for COUNT
    // `value` for the row the context stands on.
    QVariant valueFor(EvalContext& ctx) const;
};

// Adds values up as one aggregate does. Null values are left out (COUNT counts
// rows, whatever their value); SUM of nothing is 0, AVG, MIN and MAX of
// nothing are null.
class Accumulator {
public:
    explicit Accumulator(AggregateKind kind = AggregateKind::Sum) : kind_(kind) {}
    // False: the value is no number SUM or AVG can add (it is left out).
    bool add(const QVariant& v);
    QVariant result() const;

private:
    AggregateKind kind_;
    QVariant value_;
    qlonglong count_ = 0;
};

// Whether two values are the same to a comparison (a group condition's value
// before and after a row).
bool sameValue(const QVariant& a, const QVariant& b);

// Value conversions as the original's variants do them: decimal text counts as
// a number, "True"/"False" as booleans, null as 0 / "" / False.
double toFloat(const QVariant& v, bool* ok = nullptr);
qlonglong toInteger(const QVariant& v, bool* ok = nullptr); // floats round half to even
bool toBool(const QVariant& v);

// The current row's value of a data link's field, as an expression reads it
// (decimal text as a number, blobs excluded: read those from the source).
// Unknown link or field -> null and a warning.
QVariant fieldValue(EvalContext& ctx, const QString& dataSet, const QString& field);

// Value to text as the report engine prints it (FloatToStr, dates yyyy-mm-dd ...).
QString toText(const QVariant& v);

// A [ ... ] part may end in its own display format: " #", a kind letter (n
// number, d date/time, b boolean) and the format string, as in
// "[Date #ddd/mm/yyyy]" or "[<ds."price"> #n%2.2n]". It stands in for the
// memo's DisplayFormat for that part.
struct PartFormat {
    bool given = false;
    DisplayKind kind = DisplayKind::Text;
    QString formatStr;
};
// The expression of a part's inner text, its own format split off into *format
// (left not given when there is none). Character codes (#13) stay in the expression.
QString splitPartFormat(const QString& inner, PartFormat* format);

// Expands [expr] parts of a memo text; text outside the delimiters is literal.
// format, when set, turns the value of the n-th part (0-based) into text
// (memo DisplayFormat); otherwise the part's own format or toText. A part that
// does not parse stays as written and is warned about.
QString expandText(const QString& text, EvalContext& ctx,
                   const QString& open = QStringLiteral("["), const QString& close = QStringLiteral("]"),
                   const std::function<QString(const QVariant&, int)>& format = {});
// The same text split into its literal runs and parsed [ ... ] parts once, for
// a text expanded on every row; expand() gives what expandText gives.
class TextTemplate {
public:
    TextTemplate() = default;
    TextTemplate(const QString& text, const QString& open, const QString& close);
    QString expand(EvalContext& ctx, const std::function<QString(const QVariant&, int)>& format = {}) const;
    // The own format of the part that expand() hands to `format` as index n.
    const PartFormat& partFormat(int index) const;
    // Where that part stands in the text, delimiters included: [first, second).
    std::pair<int, int> partSpan(int index) const;

private:
    struct Piece {
        QString literal;      // the text before the part
        QString written;      // the part as written, delimiters included
        Expression expr;
        PartFormat own;
        bool blank = false;   // nothing inside the delimiters: kept as written
        int start = 0;        // of `written` in the text
    };
    QString text_;
    std::vector<Piece> pieces_;
    std::vector<int> evaluated_;  // pieces expand() evaluates, in the order it numbers them
    QString tail_;            // the text after the last part
};
// Whether any [ ... ] part refers to TotalPages# (the layout then counts pages first).
bool textUsesTotalPages(const QString& text, const QString& open = QStringLiteral("["),
                        const QString& close = QStringLiteral("]"));
// Aggregate functions the [ ... ] parts call, upper case, each once.
QStringList textAggregates(const QString& text, const QString& open = QStringLiteral("["),
                           const QString& close = QStringLiteral("]"));
// Parse errors of every [ ... ] part, for the designer; empty when all parse.
QString checkText(const QString& text, const QString& open = QStringLiteral("["),
                  const QString& close = QStringLiteral("]"));

} // namespace report::expr
