// Stand-in for the expression library while it is not built in this tree:
// field references, quoted strings, numbers, '+', comparisons, system
// variables and calls through the registry. Only linked when report_expr is absent.
#include "report/expr/expression.h"

#include <QRegularExpression>

namespace report::expr {

struct Expression::Node { QString text; };

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression&) = default;
Expression& Expression::operator=(const Expression&) = default;

Expression Expression::parse(const QString& text)
{
    Expression e;
    e.root_ = std::make_shared<Node>(Node{text.trimmed()});
    e.totalPages_ = text.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive);
    int depth = 0;
    bool q = false;
    for (QChar c : text) {
        if (c == QLatin1Char('\'')) q = !q;
        else if (!q && c == QLatin1Char('(')) ++depth;
        else if (!q && c == QLatin1Char(')')) --depth;
    }
    if (q || depth != 0 || text.trimmed().isEmpty())
        e.error_ = QStringLiteral("syntax error at 1");
    return e;
}

bool Expression::isValid() const { return root_ && error_.isEmpty(); }
QString Expression::error() const { return error_; }
bool Expression::usesTotalPages() const { return totalPages_; }

namespace {

// Splits at top-level occurrences of any of `ops`; returns the parts and the operators between them.
QStringList splitTop(const QString& s, const QStringList& ops, QStringList* found)
{
    QStringList parts;
    int depth = 0;
    bool q = false, angle = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\'')) { q = !q; continue; }
        if (q) continue;
        if (c == QLatin1Char('(')) ++depth;
        else if (c == QLatin1Char(')')) --depth;
        else if (c == QLatin1Char('<') && depth == 0 && !angle && s.indexOf(QLatin1Char('>'), i) > 0
                 && s.mid(i + 1, 1).contains(QRegularExpression(QStringLiteral("[A-Za-z_\\p{L}]"))))
            angle = true;
        else if (c == QLatin1Char('>') && angle) { angle = false; continue; }
        if (depth || angle) continue;
        for (const QString& op : ops)
            if (QStringView(s).sliced(i).startsWith(op)) {
                parts << s.mid(start, i - start);
                if (found) *found << op;
                i += op.size() - 1;
                start = i + 1;
                break;
            }
    }
    parts << s.mid(start);
    return parts;
}

QVariant evalText(const QString& raw, EvalContext& ctx);

QVariant field(const QString& ds, const QString& f, EvalContext& ctx)
{
    const IDataSource* s = ctx.source ? ctx.source(ds) : nullptr;
    const int i = s ? s->fieldIndex(f) : -1;
    if (i < 0) {
        if (ctx.warn) ctx.warn(QStringLiteral("unknown field %1.\"%2\"").arg(ds, f));
        return QVariant();
    }
    return s->value(ctx.currentRow ? ctx.currentRow(s) : 0, i);
}

QVariant term(const QString& raw, EvalContext& ctx)
{
    const QString t = raw.trimmed();
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')')))
        return evalText(t.mid(1, t.size() - 2), ctx);
    if (t.size() >= 2 && t.startsWith(QLatin1Char('\'')) && t.endsWith(QLatin1Char('\'')))
        return t.mid(1, t.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok) return n;
    const double d = t.toDouble(&ok);
    if (ok) return d;
    static const QRegularExpression ref(QStringLiteral("^<?\\s*([A-Za-z_][A-Za-z0-9_]*)\\.\"([^\"]*)\"\\s*>?$"));
    if (auto m = ref.match(t); m.hasMatch())
        return field(m.captured(1), m.captured(2), ctx);
    QString u = t;
    if (u.startsWith(QLatin1Char('<')) && u.endsWith(QLatin1Char('>'))) u = u.mid(1, u.size() - 2);
    if (u.compare(QLatin1String("Page#"), Qt::CaseInsensitive) == 0) return ctx.page;
    if (u.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0) return ctx.totalPages;
    if (u.compare(QLatin1String("Line#"), Qt::CaseInsensitive) == 0) return ctx.line;
    if (u.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (u.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    static const QRegularExpression call(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\s*\\((.*)\\)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    if (auto m = call.match(u); m.hasMatch()) {
        QVariantList args;
        if (!m.captured(2).trimmed().isEmpty())
            for (const QString& a : splitTop(m.captured(2), {QStringLiteral(",")}, nullptr))
                args << evalText(a, ctx);
        const FunctionInfo* fi = ctx.functions ? ctx.functions->find(m.captured(1)) : nullptr;
        if (!fi || !fi->call) {
            if (ctx.warn) ctx.warn(QStringLiteral("unknown function %1").arg(m.captured(1)));
            return QVariant();
        }
        return fi->call(args);
    }
    if (ctx.variables.contains(u))
        return evalText(ctx.variables.value(u), ctx);
    if (ctx.warn) ctx.warn(QStringLiteral("unknown name %1").arg(u));
    return QVariant();
}

bool numeric(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double;
}

QVariant evalText(const QString& raw, EvalContext& ctx)
{
    QStringList cmpOps;
    const QStringList cmp = splitTop(raw, {QStringLiteral("<>"), QStringLiteral(">="), QStringLiteral("<="),
                                           QStringLiteral("="), QStringLiteral(">"), QStringLiteral("<")}, &cmpOps);
    if (cmp.size() == 2) {
        const QVariant a = evalText(cmp[0], ctx), b = evalText(cmp[1], ctx);
        const int c = numeric(a) && numeric(b) ? (a.toDouble() < b.toDouble() ? -1 : a.toDouble() > b.toDouble())
                                               : toText(a).compare(toText(b));
        const QString& op = cmpOps[0];
        if (op == QLatin1String("=")) return c == 0;
        if (op == QLatin1String("<>")) return c != 0;
        if (op == QLatin1String(">")) return c > 0;
        if (op == QLatin1String("<")) return c < 0;
        if (op == QLatin1String(">=")) return c >= 0;
        return c <= 0;
    }
    QStringList ops;
    const QStringList parts = splitTop(raw, {QStringLiteral("+"), QStringLiteral("*")}, &ops);
    QVariant acc = term(parts[0], ctx);
    for (int i = 1; i < parts.size(); ++i) {
        const QVariant b = term(parts[i], ctx);
        if (ops[i - 1] == QLatin1String("*")) acc = acc.toDouble() * b.toDouble();
        else if (numeric(acc) && numeric(b)) acc = acc.toDouble() + b.toDouble();
        else acc = toText(acc) + toText(b);
    }
    return acc;
}

} // namespace

QVariant Expression::evaluate(EvalContext& ctx) const
{
    if (!isValid())
        return QVariant();
    return evalText(root_->text, ctx);
}

QString toText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return QString();
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default: return v.toString();
    }
}

QString expandText(const QString& text, EvalContext& ctx, const QString&, const QString&)
{
    return text.contains(QLatin1Char('[')) ? toText(evalText(text, ctx)) : text;
}

QString checkText(const QString&, const QString&, const QString&) { return QString(); }

FunctionRegistry FunctionRegistry::withBuiltins()
{
    FunctionRegistry r;
    r.add(QStringLiteral("function FormatFloat(Fmt: String, Value: Extended): String"), QString(), QString(),
          [](const QVariantList& a) -> QVariant {
              const QString f = a.value(0).toString();
              const qsizetype dot = f.indexOf(QLatin1Char('.'));
              return QString::number(a.value(1).toDouble(), 'f', dot < 0 ? 0 : int(f.size() - dot - 1));
          });
    return r;
}

void FunctionRegistry::add(const QString& declaration, const QString& category, const QString& description,
                           std::function<QVariant(const QVariantList&)> call)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(?:function|procedure)\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(?:\\((.*)\\))?"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declaration);
    FunctionInfo fi;
    fi.name = m.captured(1);
    fi.declaration = declaration;
    fi.category = category;
    fi.description = description;
    const QString params = m.captured(2).trimmed();
    fi.maxArgs = fi.minArgs = params.isEmpty() ? 0 : int(params.split(QRegularExpression(QStringLiteral("[,;]"))).size());
    fi.call = std::move(call);
    for (FunctionInfo& f : fns_)
        if (f.name.compare(fi.name, Qt::CaseInsensitive) == 0) {
            f = std::move(fi);
            return;
        }
    fns_.push_back(std::move(fi));
}

const FunctionInfo* FunctionRegistry::find(const QString& name) const
{
    for (const FunctionInfo& f : fns_)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

std::vector<const FunctionInfo*> FunctionRegistry::all() const
{
    std::vector<const FunctionInfo*> out;
    for (const FunctionInfo& f : fns_)
        out.push_back(&f);
    return out;
}

} // namespace report::expr
