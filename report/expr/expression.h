#pragma once
// Expressions of label templates: memo text with [ ... ] parts, barcode and
// check-box Expression attributes, band filters.

#include "../data/datasource.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace report::expr {

// Functions callable from expressions. Built-ins are registered by
// FunctionRegistry::withBuiltins(); the program adds its own (AmtToCN ...).
struct FunctionInfo {
    QString name;         // "AmtToCN"
    QString declaration;  // "function AmtToCN(Amt: Double): String"
    QString category;     // shown by the designer's function list
    QString description;
    int minArgs = 0, maxArgs = 0;
    std::function<QVariant(const QVariantList&)> call;
};

class FunctionRegistry {
public:
    static FunctionRegistry withBuiltins();
    // Declaration in Pascal form; name and argument count are read from it.
    void add(const QString& declaration, const QString& category, const QString& description,
             std::function<QVariant(const QVariantList&)> call);
    const FunctionInfo* find(const QString& name) const; // case-insensitive
    std::vector<const FunctionInfo*> all() const;
private:
    std::vector<FunctionInfo> fns_;
};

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
    bool usesTotalPages() const;
    QVariant evaluate(EvalContext& ctx) const;
private:
    struct Node;
    std::shared_ptr<const Node> root_;
    QString error_;
    bool totalPages_ = false;
};

// Value to text as the report engine prints it (FloatToStr, dates yyyy-mm-dd ...).
QString toText(const QVariant& v);

// Expands [expr] parts of a memo text; text outside the delimiters is literal.
QString expandText(const QString& text, EvalContext& ctx,
                   const QString& open = QStringLiteral("["), const QString& close = QStringLiteral("]"));
// Parse errors of every [ ... ] part, for the designer; empty when all parse.
QString checkText(const QString& text, const QString& open = QStringLiteral("["),
                  const QString& close = QStringLiteral("]"));

} // namespace report::expr
