/*
 * Turns report expressions in Pascal-style syntax, and memo texts with embedded expressions, into
 * values and printed text. Expression::parse runs Parser over Lexer and keeps a tree of const
 * nodes, or an error text with its position. Evaluator walks that tree against an EvalContext,
 * which supplies fields, variables, functions, page numbers and a warning callback; a failed
 * lookup or conversion normally warns and yields an empty value. Report variables are expressions
 * too, so evaluation re-enters itself, with a thread-local depth carried along to stop cycles.
 * TextTemplate cuts a memo text into literals and parsed parts once, and expand() can then be
 * called for each row.
 */
#include "expression.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <limits>

namespace report::expr {

// ---------------------------------------------------------------- AST

enum class Op {
    Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr,
    // Neg, Plus and Not occur in Unary nodes, the others in Binary ones. Accumulator::add and
    // sameValue also borrow Lt, Gt and Eq to call Evaluator::compare without a tree.
    Eq, Ne, Lt, Gt, Le, Ge, Neg, Plus, Not
};

// One node of the parsed tree. Kids are shared pointers to const nodes, so copies of an Expression
// and an AggregateCall can hold the same subtree without copying it. Which members carry meaning
// depends on kind.
struct Expression::Node {
    enum Kind { Const, Field, Name, Call, Unary, Binary, Array };
    Kind kind = Const;
    QVariant value;          // Const
    QString name, field;     // Field: data set and field; Name/Call: identifier
    Op op = Op::Add;
    std::vector<std::shared_ptr<const Node>> kids;
    // Zero-based index into the expression text, used for error positions.
    int pos = 0;
    int depth = 1;           // height of the subtree; bounded so evaluation cannot overflow the stack
    std::shared_ptr<const AggregateCall> aggregate;   // Call of SUM, COUNT ...
};
using NodePtr = std::shared_ptr<const Expression::Node>;
using Node = Expression::Node;

namespace {

// ---------------------------------------------------------------- lexer

struct Token {
    enum Kind { End, Number, String, DqString, Ident, Ref, Sym, Keyword } kind = End;
    QString text;   // identifier, symbol, keyword (lower case), reference content
    QVariant value; // numbers and strings
    int pos = 0;
};

// Thrown by Lexer and Parser and caught in Expression::parse, so it does not reach callers of
// parse. The position is zero-based; the message shown to the user adds one.
struct ParseError {
    int pos;
    QString msg;
};

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// One limit for two things: how deep the parser may recurse (Parser::Level) and how tall the
// finished tree may be (Node::depth). Both are needed, because a flat chain such as 1+1+1 builds a
// tall tree without any parser recursion.
constexpr int kMaxNesting = 200;

// Matched without regard to case; the token then carries the lower-case spelling, which is what
// Parser::isKw compares with.
const char* const kKeywords[] = {"and", "or", "xor", "not", "div", "mod", "shl", "shr"};

// Hands out one token per call instead of splitting the text in advance, because the meaning of
// '<' depends on where the parser stands: in "a < b" it compares, in "1 + <Page#>" it opens a
// reference.
class Lexer {
public:
    explicit Lexer(const QString& s) : s_(s) {}

    // operandExpected: '<' opens a reference there, else it compares.
    Token next(bool operandExpected)
    {
        skipSpace();
        Token t;
        t.pos = i_;
        // At the end of the text the token stays at its default kind, End, and further calls
        // return End again.
        if (i_ >= s_.size())
            return t;
        const QChar c = s_[i_];
        // A '$' starts a number only when a hex digit follows; otherwise it falls through to the
        // unknown character error.
        if (c.isDigit() || (c == QLatin1Char('$') && i_ + 1 < s_.size() && isHex(s_[i_ + 1])))
            return number(t);
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return string(t);
        // Double-quoted text has no escape for the quote itself, and the parser accepts it only as
        // a field name after a dot, as in ds."field".
        if (c == QLatin1Char('"')) {
            const int end = int(s_.indexOf(QLatin1Char('"'), i_ + 1));
            if (end < 0)
                throw ParseError{i_, QStringLiteral("缺少结束的双引号")};
            t.kind = Token::DqString;
            t.value = s_.mid(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return t;
        }
        if (c == QLatin1Char('<') && operandExpected)
            return reference(t);
        if (isIdentStart(c)) {
            int j = i_;
            while (j < s_.size() && isIdentChar(s_[j]))
                ++j;
            // Page#, TotalPages#, Line#: the '#' belongs to the name unless a char code follows
            if (j < s_.size() && s_[j] == QLatin1Char('#') &&
                !(j + 1 < s_.size() && (s_[j + 1].isDigit() || s_[j + 1] == QLatin1Char('$'))))
                ++j;
            t.text = s_.mid(i_, j - i_);
            i_ = j;
            const QString low = t.text.toLower();
            for (const char* k : kKeywords) {
                if (low == QLatin1String(k)) {
                    t.kind = Token::Keyword;
                    t.text = low;
                    return t;
                }
            }
            t.kind = Token::Ident;
            return t;
        }
        // The two-character operators are tried before the single ones; otherwise "<=" would come
        // out as "<" followed by "=".
        static const char* const two[] = {"<>", "<=", ">="};
        for (const char* s : two) {
            if (s_.mid(i_, 2) == QLatin1String(s)) {
                t.kind = Token::Sym;
                t.text = QString::fromLatin1(s);
                i_ += 2;
                return t;
            }
        }
        if (QStringLiteral("+-*/=<>()[],.").contains(c)) {
            t.kind = Token::Sym;
            t.text = c;
            ++i_;
            return t;
        }
        throw ParseError{i_, QStringLiteral("无法识别的字符“%1”").arg(c)};
    }

private:
    static bool isHex(QChar c)
    {
        return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    }

    // Skips white space, // comments to the end of the line and { } comments, in any mix. Braces
    // do not nest: the first '}' ends the comment. Since "//" is consumed here, a single '/' is
    // what reaches the parser as division.
    void skipSpace()
    {
        while (i_ < s_.size()) {
            if (s_[i_].isSpace()) {
                ++i_;
            } else if (s_.mid(i_, 2) == QLatin1String("//")) {
                while (i_ < s_.size() && s_[i_] != QLatin1Char('\n'))
                    ++i_;
            } else if (s_[i_] == QLatin1Char('{')) {
                const int end = int(s_.indexOf(QLatin1Char('}'), i_));
                if (end < 0)
                    throw ParseError{i_, QStringLiteral("注释没有结束")};
                i_ = end + 1;
            } else {
                break;
            }
        }
    }

    Token number(Token& t)
    {
        t.kind = Token::Number;
        if (s_[i_] == QLatin1Char('$')) {
            int j = i_ + 1;
            while (j < s_.size() && isHex(s_[j]))
                ++j;
            bool ok = false;
            // Read as unsigned and then stored as signed, so all 64 bits can be written: $FF is
            // 255 and $FFFFFFFFFFFFFFFF is -1. More than 64 bits is a parse error, unlike decimal
            // numbers, which turn into a double.
            t.value = qlonglong(s_.mid(i_ + 1, j - i_ - 1).toULongLong(&ok, 16));
            if (!ok)
                throw ParseError{i_, QStringLiteral("十六进制数太大")};
            i_ = j;
            return t;
        }
        int j = i_;
        while (j < s_.size() && s_[j].isDigit())
            ++j;
        bool real = false;
        // The dot belongs to the number only when a digit follows it. "1.5" is one token, while
        // "1." gives the integer 1 and a separate dot.
        if (j + 1 < s_.size() && s_[j] == QLatin1Char('.') && s_[j + 1].isDigit()) {
            real = true;
            ++j;
            while (j < s_.size() && s_[j].isDigit())
                ++j;
        }
        // The exponent is looked at through k first and taken only if a digit follows, so "2e3" is
        // the real number 2000, while in "2e" the number ends at 2 and "e" becomes an identifier.
        if (j < s_.size() && (s_[j] == QLatin1Char('e') || s_[j] == QLatin1Char('E'))) {
            int k = j + 1;
            if (k < s_.size() && (s_[k] == QLatin1Char('+') || s_[k] == QLatin1Char('-')))
                ++k;
            if (k < s_.size() && s_[k].isDigit()) {
                real = true;
                j = k;
                while (j < s_.size() && s_[j].isDigit())
                    ++j;
            }
        }
        const QString txt = s_.mid(i_, j - i_);
        bool ok = false;
        // Whole numbers stay 64-bit integers. One that does not fit, such as 99999999999999999999,
        // leaves ok false and is read as a double below, as are numbers with a fraction or an
        // exponent.
        if (!real) {
            const qlonglong n = txt.toLongLong(&ok);
            if (ok)
                t.value = n;
        }
        if (!ok)
            t.value = txt.toDouble();
        i_ = j;
        return t;
    }

    // 'text' with '' for a quote, #13 and #$0D char codes, all run together.
    Token string(Token& t)
    {
        t.kind = Token::String;
        QString out;
        while (i_ < s_.size()) {
            if (s_[i_] == QLatin1Char('\'')) {
                int j = i_ + 1;
                for (;;) {
                    if (j >= s_.size())
                        throw ParseError{t.pos, QStringLiteral("字符串缺少结束的单引号")};
                    if (s_[j] == QLatin1Char('\'')) {
                        // Two quotes in a row stand for one quote in the text: 'it''s' gives it's.
                        // A quote followed by anything else closes this section, and the outer
                        // loop goes on if another quoted section or a '#' code touches it, as in
                        // 'a'#13#10'b'.
                        if (j + 1 < s_.size() && s_[j + 1] == QLatin1Char('\'')) {
                            out += QLatin1Char('\'');
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    out += s_[j++];
                }
                i_ = j + 1;
            } else if (s_[i_] == QLatin1Char('#')) {
                int j = i_ + 1;
                bool hex = j < s_.size() && s_[j] == QLatin1Char('$');
                if (hex)
                    ++j;
                const int start = j;
                while (j < s_.size() && (hex ? isHex(s_[j]) : s_[j].isDigit()))
                    ++j;
                if (j == start)
                    throw ParseError{i_, QStringLiteral("“#”后缺少字符编码")};
                bool ok = false;
                const uint code = s_.mid(start, j - start).toUInt(&ok, hex ? 16 : 10);
                // Codes above 0x10FFFF lie outside Unicode. Converting through UCS-4 lets a code
                // above 0xFFFF become a surrogate pair in the QString.
                if (!ok || code > 0x10FFFF)
                    throw ParseError{i_, QStringLiteral("字符编码无效")};
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                i_ = j;
            } else {
                break;
            }
        }
        t.value = out;
        return t;
    }

    // <name>, <ds."field">, <ds.field>, <Page#>: up to the '>' outside quotes.
    Token reference(Token& t)
    {
        int j = i_ + 1;
        bool quoted = false;
        while (j < s_.size()) {
            const QChar c = s_[j];
            // Quotes are tracked so that a '>' inside a quoted field name, as in <ds."a>b">, does
            // not end the reference.
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && c == QLatin1Char('>'))
                break;
            ++j;
        }
        if (j >= s_.size())
            throw ParseError{i_, QStringLiteral("缺少“>”")};
        t.kind = Token::Ref;
        t.text = s_.mid(i_ + 1, j - i_ - 1).trimmed();
        if (t.text.isEmpty())
            throw ParseError{i_, QStringLiteral("“<>”中缺少名称")};
        i_ = j + 1;
        return t;
    }

    // Held by reference: the text must outlive the lexer, and so the Parser too. Expression::parse
    // meets this because the parser is a local of the call that receives the text.
    const QString& s_;
    int i_ = 0;
};

bool isIntType(const QVariant& v);

// ---------------------------------------------------------------- parser

class Parser {
public:
    // Loads the first token. From here on tok_ is the next token not yet consumed, and it is read
    // as an operand because an expression starts with one.
    explicit Parser(const QString& s) : lex_(s) { advance(true); }

    NodePtr parseAll()
    {
        // Also reached by a text that holds nothing but spaces or comments.
        if (tok_.kind == Token::End)
            throw ParseError{0, QStringLiteral("表达式为空")};
        NodePtr n = expression();
        // expression() stops at the first token it cannot use, so anything left over, such as the
        // 2 in "1 2", has to be rejected here.
        if (tok_.kind != Token::End)
            throw ParseError{tok_.pos, QStringLiteral("多余的内容“%1”").arg(tokenText())};
        return n;
    }

    // Results collected while parsing, which Expression::parse copies out. The aggregate names are
    // in upper case and each is listed once.
    bool totalPages = false;
    QStringList aggregates;

private:
    // Pass true after an operator, an opening bracket or a comma, and false after a complete
    // operand or a dot. A wrong flag makes '<' lex as the other meaning.
    void advance(bool operandExpected) { tok_ = lex_.next(operandExpected); }

    bool isSym(const char* s) const { return tok_.kind == Token::Sym && tok_.text == QLatin1String(s); }
    bool isKw(const char* s) const { return tok_.kind == Token::Keyword && tok_.text == QLatin1String(s); }

    QString tokenText() const
    {
        switch (tok_.kind) {
        case Token::End: return QStringLiteral("结尾");
        case Token::Number: return tok_.value.toString();
        case Token::String: return QLatin1Char('\'') + tok_.value.toString() + QLatin1Char('\'');
        case Token::DqString: return QLatin1Char('"') + tok_.value.toString() + QLatin1Char('"');
        case Token::Ref: return QLatin1Char('<') + tok_.text + QLatin1Char('>');
        default: return tok_.text;
        }
    }

    void expect(const char* sym)
    {
        if (!isSym(sym))
            throw ParseError{tok_.pos, tok_.kind == Token::End
                                           ? QStringLiteral("缺少“%1”").arg(QLatin1String(sym))
                                           : QStringLiteral("缺少“%1”，遇到“%2”").arg(QLatin1String(sym), tokenText())};
    }

    // Builds a binary node and checks its height at once. A chain of 199 operators on plain
    // operands has height 200 and passes; the 200th raises the error. The heights are read before
    // the operands are moved into kids.
    static NodePtr binary(Op op, NodePtr a, NodePtr b, int pos)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Binary;
        n->op = op;
        n->pos = pos;
        n->depth = std::max(a->depth, b->depth) + 1;
        if (n->depth > kMaxNesting)
            throw ParseError{pos, QStringLiteral("表达式太长或嵌套太深")};
        n->kids = {std::move(a), std::move(b)};
        return n;
    }

    // Call after kids and pos are filled: the height comes from the kids, and pos is reported if
    // the limit is passed.
    static void setDepth(Node& n)
    {
        int d = 0;
        for (const NodePtr& k : n.kids)
            d = std::max(d, k->depth);
        n.depth = d + 1;
        if (n.depth > kMaxNesting)
            throw ParseError{n.pos, QStringLiteral("表达式太长或嵌套太深")};
    }

    // Bounds the parser's recursion (parentheses, signs, not).
    struct Level {
        // Refers to the parser's nesting_, which expression() and factor() share, so parentheses,
        // arguments and signs count against the same limit. If the constructor throws, its
        // destructor does not run and the count stays raised, which has no effect because the
        // error ends the whole parse.
        int& n;
        Level(int& v, int pos) : n(v)
        {
            if (++n > kMaxNesting)
                throw ParseError{pos, QStringLiteral("表达式太长或嵌套太深")};
        }
        ~Level() { --n; }
    };

    // Comparisons bind loosest, as in Pascal, and group from the left. "a > 1 and b < 2" therefore
    // reads as (a > (1 and b)) < 2, and conditions joined with and/or need their own parentheses.
    NodePtr expression()
    {
        Level level(nesting_, tok_.pos);
        NodePtr left = simple();
        for (;;) {
            Op op;
            if (isSym("=")) op = Op::Eq;
            else if (isSym("<>")) op = Op::Ne;
            else if (isSym("<")) op = Op::Lt;
            else if (isSym(">")) op = Op::Gt;
            else if (isSym("<=")) op = Op::Le;
            else if (isSym(">=")) op = Op::Ge;
            else return left;
            const int pos = tok_.pos;
            advance(true);
            left = binary(op, left, simple(), pos);
        }
    }

    // The middle level: or and xor rank with + and -, as in Pascal.
    NodePtr simple()
    {
        NodePtr left = term();
        for (;;) {
            Op op;
            if (isSym("+")) op = Op::Add;
            else if (isSym("-")) op = Op::Sub;
            else if (isKw("or")) op = Op::Or;
            else if (isKw("xor")) op = Op::Xor;
            else return left;
            const int pos = tok_.pos;
            advance(true);
            left = binary(op, left, term(), pos);
        }
    }

    // The tightest binary level: and, div, mod, shl and shr rank with * and /, so "1 + 6 and 3" is
    // 1 + (6 and 3) = 3.
    NodePtr term()
    {
        NodePtr left = factor();
        for (;;) {
            Op op;
            if (isSym("*")) op = Op::Mul;
            else if (isSym("/")) op = Op::Div;
            else if (isKw("div")) op = Op::IntDiv;
            else if (isKw("mod")) op = Op::Mod;
            else if (isKw("and")) op = Op::And;
            else if (isKw("shl")) op = Op::Shl;
            else if (isKw("shr")) op = Op::Shr;
            else return left;
            const int pos = tok_.pos;
            advance(true);
            left = binary(op, left, factor(), pos);
        }
    }

    // A sign or not applies to the next factor only: "-a * b" is (-a) * b, and "not a = b" is (not
    // a) = b. The function calls itself, so "not not a" and "--a" work.
    NodePtr factor()
    {
        Op op;
        if (isKw("not")) op = Op::Not;
        else if (isSym("-")) op = Op::Neg;
        else if (isSym("+")) op = Op::Plus;
        else return primary();
        Level level(nesting_, tok_.pos);
        auto n = std::make_shared<Node>();
        n->kind = Node::Unary;
        n->op = op;
        n->pos = tok_.pos;
        advance(true);
        n->kids = {factor()};
        setDepth(*n);
        return n;
    }

    // Makes a constant of true and false, and a Name node of anything else. Names are not checked
    // here, since variables and functions are known only at evaluation. Using the total page count
    // is noted now, so callers can ask for it without evaluating.
    NodePtr makeName(const QString& name, int pos)
    {
        auto n = std::make_shared<Node>();
        n->pos = pos;
        const QString low = name.toLower();
        if (low == QLatin1String("true") || low == QLatin1String("false")) {
            n->kind = Node::Const;
            n->value = low == QLatin1String("true");
            return n;
        }
        if (low == QLatin1String("totalpages#") || low == QLatin1String("totalpages"))
            totalPages = true;
        n->kind = Node::Name;
        n->name = name;
        return n;
    }

    NodePtr makeField(const QString& ds, const QString& field, int pos)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Field;
        n->name = ds;
        n->field = field;
        n->pos = pos;
        return n;
    }

    // Splits the content of <...> at its first dot. This content is not lexed again, so the names
    // may contain spaces or equal a keyword. A name without a dot, or with nothing on one side of
    // it, goes to makeName as a whole.
    NodePtr reference(const QString& content, int pos)
    {
        // ds."field" / ds.field; anything else names a variable or system variable
        const int dot = int(content.indexOf(QLatin1Char('.')));
        if (dot > 0) {
            const QString ds = content.left(dot).trimmed();
            QString field = content.mid(dot + 1).trimmed();
            if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
                field = field.mid(1, field.size() - 2);
            else if (field.contains(QLatin1Char('"')))
                throw ParseError{pos, QStringLiteral("字段名的引号不完整：<%1>").arg(content)};
            if (!ds.isEmpty() && !field.isEmpty())
                return makeField(ds, field, pos);
        }
        return makeName(content, pos);
    }

    // SUM(expr[, band[, flags]]), COUNT([band[, flags]]): the band is a name,
    // the flags a whole number, both as written.
    static std::shared_ptr<const AggregateCall> aggregateCall(const Node& n)
    {
        // Mistakes in the arguments are stored in error instead of thrown. The expression then
        // stays valid, because a program function of the same name may be the one that gets
        // called; Evaluator::aggregate reports the error otherwise.
        auto c = std::make_shared<AggregateCall>();
        c->name = n.name.toUpper();
        c->kind = c->name == QLatin1String("COUNT") ? AggregateKind::Count
                : c->name == QLatin1String("AVG")   ? AggregateKind::Avg
                : c->name == QLatin1String("MIN")   ? AggregateKind::Min
                : c->name == QLatin1String("MAX")   ? AggregateKind::Max
                                                    : AggregateKind::Sum;
        size_t i = 0;
        if (c->kind != AggregateKind::Count) {
            if (n.kids.empty()) {
                c->error = QStringLiteral("%1 缺少要汇总的表达式").arg(c->name);
                return c;
            }
            // The first argument's own subtree, evaluated later through AggregateCall::valueFor.
            c->value = n.kids[i++];
        }
        // At most a band and flags may follow, so the limit is 3 arguments for SUM and its like
        // and 2 for COUNT.
        const size_t max = i + 2;
        if (n.kids.size() > max) {
            c->error = QStringLiteral("%1 的参数太多").arg(c->name);
            return c;
        }
        if (i < n.kids.size()) {
            // The index is raised before the message below uses it, so it is already the one-based
            // argument number: SUM(x, 5) complains about argument 2, COUNT(5) about argument 1.
            const Node& b = *n.kids[i++];
            if (b.kind == Node::Name)
                c->band = b.name;
            else if (b.kind == Node::Const && b.value.typeId() == QMetaType::QString)
                c->band = b.value.toString().trimmed();
            else
                c->error = QStringLiteral("%1 的第 %2 个参数应是数据栏的名称").arg(c->name).arg(i);
        }
        if (i < n.kids.size()) {
            const Node& f = *n.kids[i];
            if (f.kind == Node::Const && isIntType(f.value))
                c->flags = int(f.value.toLongLong());
            else
                c->error = QStringLiteral("%1 的标志应是整数").arg(c->name);
        }
        return c;
    }

    // Reads items up to the closing symbol and consumes it. The opening bracket must be consumed
    // already. An empty list is accepted, but not a trailing comma, because expression() then
    // meets the closing symbol.
    std::vector<NodePtr> list(const char* close)
    {
        std::vector<NodePtr> items;
        if (isSym(close)) {
            advance(false);
            return items;
        }
        for (;;) {
            items.push_back(expression());
            if (isSym(",")) {
                advance(true);
                continue;
            }
            expect(close);
            advance(false);
            return items;
        }
    }

    NodePtr primary()
    {
        // A copy, because advance() overwrites tok_ while the kind, text and position of this
        // token are still needed.
        const Token t = tok_;
        switch (t.kind) {
        case Token::Number:
        case Token::String: {
            auto n = std::make_shared<Node>();
            n->kind = Node::Const;
            n->value = t.value;
            n->pos = t.pos;
            advance(false);
            return n;
        }
        case Token::Ref:
            advance(false);
            return reference(t.text, t.pos);
        case Token::Ident: {
            advance(false);
            // The field name may be bare or in double quotes. A bare name that is a keyword, such
            // as ds.mod, arrives as a Keyword token and is refused, so it has to be written
            // ds."mod" or <ds.mod>.
            if (isSym(".")) {
                advance(false);
                if (tok_.kind == Token::DqString || tok_.kind == Token::Ident) {
                    const QString field = tok_.kind == Token::DqString ? tok_.value.toString() : tok_.text;
                    advance(false);
                    return makeField(t.text, field, t.pos);
                }
                throw ParseError{tok_.pos, QStringLiteral("“.”后缺少字段名")};
            }
            if (isSym("(")) {
                // Noted by name alone, before the arguments are read and whether or not a program
                // function replaces the aggregate at evaluation. Aggregates nested in the
                // arguments are added after their outer one.
                if (isAggregateFunction(t.text) && !aggregates.contains(t.text.toUpper()))
                    aggregates << t.text.toUpper();
                advance(true);
                auto n = std::make_shared<Node>();
                n->kind = Node::Call;
                n->name = t.text;
                n->pos = t.pos;
                n->kids = list(")");
                setDepth(*n);
                // Runs after the argument list is complete, because aggregateCall takes its value,
                // band and flags from the node's kids.
                if (isAggregateFunction(t.text))
                    n->aggregate = aggregateCall(*n);
                return n;
            }
            return makeName(t.text, t.pos);
        }
        case Token::Sym:
            if (t.text == QLatin1String("(")) {
                advance(true);
                NodePtr n = expression();
                expect(")");
                advance(false);
                return n;
            }
            if (t.text == QLatin1String("[")) {
                advance(true);
                auto n = std::make_shared<Node>();
                n->kind = Node::Array;
                n->pos = t.pos;
                n->kids = list("]");
                setDepth(*n);
                return n;
            }
            break;
        case Token::End:
            throw ParseError{t.pos, QStringLiteral("表达式不完整")};
        default:
            break;
        }
        // Keywords, double-quoted text and symbols that cannot start an operand end up here. tok_
        // has not moved in those cases, so tokenText() still describes t.
        throw ParseError{t.pos, QStringLiteral("意外的“%1”").arg(tokenText())};
    }

    Lexer lex_;
    Token tok_;
    int nesting_ = 0;
};

// ---------------------------------------------------------------- values

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// Bool is deliberately no member: callers that let a boolean count as 1 or 0 test for it
// separately.
bool isIntType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(const QVariant& v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isDateType(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QTime;
}

bool isNumber(const QVariant& v)
{
    return isIntType(v) || isFloatType(v);
}

bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

// Converts anything date-like. A plain time is placed on 1899-12-30, day zero of Delphi's
// TDateTime, and toText relies on that date to print the time alone. Text is tried against fixed
// patterns first and then read as a serial number; other types go through toFloat. An invalid
// QDateTime means no conversion was possible.
QDateTime toDateTime(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return v.toDate().startOfDay();
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd",
                              "yyyy/M/d H:mm:ss", "yyyy/M/d", "HH:mm:ss"}) {
            QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
            if (dt.isValid())
                return dt;
            if (QLatin1String(f) == QLatin1String("HH:mm:ss")) {
                const QTime t = QTime::fromString(s, QLatin1String(f));
                if (t.isValid())
                    return QDateTime(QDate(1899, 12, 30), t);
            }
        }
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok ? fromDateSerial(d) : QDateTime();
    }
    default: {
        bool ok = false;
        const double d = toFloat(v, &ok);
        return ok ? fromDateSerial(d) : QDateTime();
    }
    }
}

// Decimal text keeps its exact digits: whole numbers become integers, up to 15
// significant digits a double (which prints them back unchanged), longer text
// stays text in its shortest form (still a number to arithmetic, with a double's
// precision there).
QVariant decimalValue(const QString& text)
{
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('+')))
        s.remove(0, 1);
    bool ok = false;
    s.toDouble(&ok);
    if (s.isEmpty() || !ok || s.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return ok ? QVariant(s.toDouble()) : QVariant(s);
    if (s.contains(QLatin1Char('.'))) {
        // Trailing zeros may go only when there is a decimal point: "12.500" becomes "12.5" and
        // "7.00" becomes "7", but "100" must stay.
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    const bool neg = s.startsWith(QLatin1Char('-'));
    // Counts the significant digits: sign, point and leading zeros are left out, so "-0.0125" has
    // three. None left means zero in any spelling, including "-0.00", which becomes the integer 0.
    QString digits = s.mid(neg ? 1 : 0);
    digits.remove(QLatin1Char('.'));
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.isEmpty())
        return qlonglong(0);
    // A whole number that fits 64 bits becomes an integer. A longer one falls through, has more
    // than 15 digits and stays text.
    if (!s.contains(QLatin1Char('.'))) {
        const qlonglong n = s.toLongLong(&ok);
        if (ok)
            return n;
    }
    // Gives ".5" and "-.5" their leading zero, since the text itself may be returned and printed.
    if (s.startsWith(QLatin1Char('.')) || s.startsWith(QLatin1String("-.")))
        s.insert(neg ? 1 : 0, QLatin1Char('0'));
    return digits.size() <= 15 ? QVariant(s.toDouble()) : QVariant(s);
}

// ---------------------------------------------------------------- evaluator

constexpr int kMaxDepth = 16; // report variables referring to report variables

// A report variable that refers to itself: the whole expression is empty.
struct CycleAbort {};

// Evaluates one tree. The context is held by reference and must outlive the evaluator. depth
// counts the report variables currently being expanded around this tree; evaluateTree sets it from
// tlDepth.
struct Evaluator {
    EvalContext& ctx;
    int depth = 0;

    void warn(const QString& msg) const
    {
        if (ctx.warn)
            ctx.warn(msg);
    }

    // The program's own registry is asked first, so a function there hides a built-in of the same
    // name. The result is null if neither knows the name.
    const FunctionInfo* function(const QString& name) const
    {
        if (ctx.functions)
            if (const FunctionInfo* f = ctx.functions->find(name))
                return f;
        return FunctionRegistry::builtins().find(name);
    }

    QVariant eval(const Node& n)
    {
        switch (n.kind) {
        case Node::Const: return n.value;
        case Node::Field: return field(n);
        case Node::Name: return name(n);
        case Node::Call: return call(n);
        case Node::Unary: return unary(n);
        case Node::Binary: return binary(n);
        case Node::Array: {
            QVariantList items;
            for (const NodePtr& k : n.kids)
                items << eval(*k);
            return items;
        }
        }
        return {};
    }

    // Reads one field from the current row. A data set or field that cannot be found warns, while
    // a row outside the data, as with an empty data set, is silently empty.
    QVariant field(const Node& n)
    {
        const IDataSource* src = ctx.source ? ctx.source(n.name) : nullptr;
        if (!src) {
            warn(QStringLiteral("未知的数据集：%1").arg(n.name));
            return {};
        }
        const int f = src->fieldIndex(n.field);
        if (f < 0) {
            warn(QStringLiteral("数据集 %1 中没有字段“%2”").arg(n.name, n.field));
            return {};
        }
        // Without a currentRow callback the first row is used.
        const int row = ctx.currentRow ? ctx.currentRow(src) : 0;
        if (row < 0 || row >= src->rowCount())
            return {};
        const QVariant v = src->value(row, f);
        if (isNull(v))
            return {};
        // Decimals that arrive as text are normalised, so that "7.00" takes part in arithmetic as
        // the integer 7.
        if (src->fieldKind(f) == FieldKind::Decimal && isText(v))
            return decimalValue(v.toString());
        if (src->fieldKind(f) == FieldKind::Blob)
            return {};
        return v;
    }

    // Resolves a bare name in a fixed order: system names, then report variables, then functions
    // callable without arguments. A variable called Page or Date is therefore hidden by the system
    // name. Date, time and now come from ctx.now, not from the clock, so one context gives the
    // same moment throughout.
    QVariant name(const Node& n)
    {
        const QString low = n.name.toLower();
        if (low == QLatin1String("page#") || low == QLatin1String("page"))
            return qlonglong(ctx.page);
        if (low == QLatin1String("totalpages#") || low == QLatin1String("totalpages"))
            return qlonglong(ctx.totalPages);
        if (low == QLatin1String("line#") || low == QLatin1String("line"))
            return qlonglong(ctx.line);
        if (low == QLatin1String("date"))
            return ctx.now.date();
        if (low == QLatin1String("time"))
            return ctx.now.time();
        if (low == QLatin1String("now"))
            return ctx.now;
        if (!ctx.variables.isEmpty()) {
            // An exact match wins over one that differs in case. The slower scan runs only when
            // the exact lookup fails.
            auto it = ctx.variables.constFind(n.name);
            if (it == ctx.variables.constEnd())
                for (auto j = ctx.variables.constBegin(); j != ctx.variables.constEnd(); ++j)
                    if (j.key().compare(n.name, Qt::CaseInsensitive) == 0) {
                        it = j;
                        break;
                    }
            if (it != ctx.variables.constEnd())
                return variable(it.key(), it.value());
        }
        if (const FunctionInfo* f = function(n.name); f && f->minArgs == 0)
            return invoke(*f, {});
        warn(QStringLiteral("未知的名称：%1").arg(n.name));
        return {};
    }

    // A variable's text is an expression of its own, parsed and evaluated on each use in the same
    // context. Blank text gives an empty value without a warning.
    QVariant variable(const QString& name, const QString& text)
    {
        if (text.trimmed().isEmpty())
            return {};
        // A variable that refers to itself is expanded 16 times; the next reference, at depth 16,
        // warns and throws. Throwing instead of returning empty unwinds all levels at once, so the
        // warning appears once.
        if (depth >= kMaxDepth) {
            warn(QStringLiteral("变量 %1 循环引用").arg(name));
            throw CycleAbort{};
        }
        const Expression e = Expression::parse(text);
        if (!e.isValid()) {
            warn(QStringLiteral("变量 %1 的表达式有错：%2").arg(name, e.error()));
            return {};
        }
        ++depth;
        const QVariant v = evalNested(e);
        --depth;
        return v;
    }

    QVariant evalNested(const Expression& e); // defined below, needs Expression internals

    // Keeps exceptions of a called function out of the report: they become a warning and an empty
    // value. The arguments are evaluated before the try block, so a CycleAbort raised by one of
    // them is not swallowed by the catch-all here.
    QVariant invoke(const FunctionInfo& f, const QVariantList& args)
    {
        if (!f.call)
            return {};
        try {
            return f.call(args);
        } catch (const std::exception& ex) {
            warn(QStringLiteral("%1：%2").arg(f.name, QString::fromUtf8(ex.what())));
        } catch (...) {
            warn(QStringLiteral("%1 调用失败").arg(f.name));
        }
        return {};
    }

    QVariant aggregate(const std::shared_ptr<const AggregateCall>& c)
    {
        if (!c->error.isEmpty()) {
            warn(c->error);
            return {};
        }
        // ctx.aggregate returns whether it could supply the value. Without the callback, or when
        // it declines, the result is a warning and an empty value.
        QVariant v;
        if (ctx.aggregate && ctx.aggregate(c, &v))
            return v;
        warn(QStringLiteral("aggregate function %1 is computed in bands only: here it prints empty").arg(c->name));
        return {};
    }

    QVariant call(const Node& n)
    {
        // A program function of that name is called instead.
        if (n.aggregate && !function(n.name))
            return aggregate(n.aggregate);
        const int argc = int(n.kids.size());
        // IIF evaluates its condition and then just the chosen branch, so IIF(x = 0, 0, 10 / x)
        // does not warn about a division by zero. With another number of arguments it is looked up
        // like an ordinary function.
        if (n.name.compare(QLatin1String("IIF"), Qt::CaseInsensitive) == 0 && argc == 3)
            return eval(*n.kids[toBool(eval(*n.kids[0])) ? 1 : 2]);
        // Now(), Date() and Time() go the same way as the bare names, so both spellings give
        // ctx.now and not a registry function's result.
        const QString low = n.name.toLower();
        if (argc == 0 && (low == QLatin1String("now") || low == QLatin1String("date") || low == QLatin1String("time")))
            return name(n);
        const FunctionInfo* f = function(n.name);
        if (!f) {
            warn(QStringLiteral("未知的函数：%1").arg(n.name));
            return {};
        }
        // A negative maxArgs means no upper limit. The count is checked before the arguments are
        // evaluated, so a wrong call has no other effects or warnings.
        if (argc < f->minArgs || (f->maxArgs >= 0 && argc > f->maxArgs)) {
            warn(QStringLiteral("函数 %1 的参数个数不对（%2 个）").arg(f->name).arg(argc));
            return {};
        }
        QVariantList args;
        for (const NodePtr& k : n.kids)
            args << eval(*k);
        return invoke(*f, args);
    }

    QVariant unary(const Node& n)
    {
        const QVariant v = eval(*n.kids[0]);
        switch (n.op) {
        // Not is bitwise on integers and logical on everything else: not 5 is -6, while not True
        // is False and not of an empty value is True.
        case Op::Not:
            if (isIntType(v))
                return ~toInteger(v);
            return !toBool(v);
        case Op::Neg:
            if (isNull(v))
                return {};
            // The smallest 64-bit integer has no positive counterpart, so it is negated as a
            // double below instead of overflowing.
            if (isIntType(v) && toInteger(v) != std::numeric_limits<qlonglong>::min())
                return -toInteger(v);
            return numberOr(v, n, [](double d) { return -d; });
        default:
            if (isNull(v))
                return {};
            return numberOr(v, n, [](double d) { return d; });
        }
    }

    // Applies f to the operand as a double. This is how signs reach numeric text, so -'12' is -12;
    // text that is no number warns and gives an empty value.
    template <class F>
    QVariant numberOr(const QVariant& v, const Node& n, F f)
    {
        bool ok = false;
        const double d = toFloat(v, &ok);
        if (!ok) {
            warn(QStringLiteral("“%1”不是数字").arg(toText(v)));
            return {};
        }
        return f(d);
    }

    // Both integral (or integral text) -> integers.
    static bool bothInts(const QVariant& a, const QVariant& b)
    {
        auto integral = [](const QVariant& v) {
            if (isIntType(v) || v.typeId() == QMetaType::Bool || isNull(v))
                return true;
            if (isText(v)) {
                bool ok = false;
                v.toString().trimmed().toLongLong(&ok);
                return ok;
            }
            return false;
        };
        return integral(a) && integral(b);
    }

    // Arithmetic for + - * and /, with an empty operand counting as 0. Callers have already dealt
    // with two empty operands, dates and joined text. Division yields a double even for two
    // integers.
    QVariant arith(Op op, const QVariant& a, const QVariant& b, const Node& n)
    {
        bool oka = false, okb = false;
        const double x = isNull(a) ? 0 : toFloat(a, &oka), y = isNull(b) ? 0 : toFloat(b, &okb);
        // toFloat is not called for an empty operand, so its flag is still false; the null test
        // keeps that from being reported as a bad number.
        if ((!isNull(a) && !oka) || (!isNull(b) && !okb)) {
            warn(QStringLiteral("“%1”不是数字").arg(toText(!isNull(a) && !oka ? a : b)));
            return {};
        }
        // Integers are computed exactly in 64 bits. On overflow nothing is returned here and the
        // double result below is used, so 9223372036854775807 + 1 becomes about 9.22e18 instead of
        // wrapping.
        if (bothInts(a, b) && (op == Op::Add || op == Op::Sub || op == Op::Mul)) {
            const qlonglong i = toInteger(a), j = toInteger(b);
            qlonglong r;
            bool overflow = op == Op::Add ? __builtin_add_overflow(i, j, &r)
                            : op == Op::Sub ? __builtin_sub_overflow(i, j, &r)
                                            : __builtin_mul_overflow(i, j, &r);
            if (!overflow)
                return r;
        }
        switch (op) {
        case Op::Add: return x + y;
        case Op::Sub: return x - y;
        case Op::Mul: return x * y;
        default:
            if (y == 0) {
                warn(QStringLiteral("除数为零"));
                return {};
            }
            return x / y;
        }
    }

    QVariant binary(const Node& n)
    {
        const Op op = n.op;
        const QVariant a = eval(*n.kids[0]);
        // short-circuit on booleans
        if ((op == Op::And || op == Op::Or) && a.typeId() == QMetaType::Bool) {
            if (op == Op::And && !a.toBool())
                return false;
            if (op == Op::Or && a.toBool())
                return true;
            return toBool(eval(*n.kids[1]));
        }
        const QVariant b = eval(*n.kids[1]);
        switch (op) {
        // The order of these tests decides between adding and joining. Two texts are joined even
        // if both look like numbers ('1' + '2' is '12'), and an empty value beside text adds
        // nothing. Text beside a number is added if it reads as a number, so '5' + 3 is 8, and
        // joined otherwise: 'No. ' + 3 is 'No. 3'.
        case Op::Add: {
            if (isNull(a) && isNull(b))
                return {};
            if (isDateType(a) && isNumber(b))
                return addDays(a, toFloat(b));
            if (isNumber(a) && isDateType(b))
                return addDays(b, toFloat(a));
            if ((isText(a) || isNull(a)) && (isText(b) || isNull(b)))
                return toText(a) + toText(b);
            if (isText(a) || isText(b)) {
                // Both flags start true so that a side that is not text does not force joining. A
                // date beside text is joined in any case.
                bool oka = true, okb = true;
                if (isText(a))
                    toFloat(a, &oka);
                if (isText(b))
                    toFloat(b, &okb);
                if (!oka || !okb || isDateType(a) || isDateType(b))
                    return toText(a) + toText(b);
            }
            return arith(op, a, b, n);
        }
        case Op::Sub:
            if (isDateType(a) && isNumber(b))
                return addDays(a, -toFloat(b));
            // The difference of two dates is a number of days with the time as a fraction: 12
            // hours are 0.5.
            if (isDateType(a) && isDateType(b))
                return toDateSerial(toDateTime(a)) - toDateSerial(toDateTime(b));
            if (isNull(a) && isNull(b))
                return {};
            return arith(op, a, b, n);
        case Op::Mul:
        case Op::Div:
            if (isNull(a) && isNull(b))
                return {};
            return arith(op, a, b, n);
        case Op::IntDiv:
        case Op::Mod:
        case Op::Shl:
        case Op::Shr: {
            bool oka = false, okb = false;
            // Operands go through toInteger, so a real number is rounded first. An empty operand
            // is refused here with a warning, unlike in arith, where it counts as 0.
            const qlonglong i = toInteger(a, &oka), j = toInteger(b, &okb);
            if (!oka || !okb) {
                warn(QStringLiteral("“%1”不是整数").arg(toText(oka ? b : a)));
                return {};
            }
            // Shifting by a negative count or by 64 and more is undefined in C++, so it gives 0.
            // Both shifts work on the unsigned bits, which makes shr fill with zeros: -1 shr 1 is
            // 9223372036854775807.
            if (op == Op::Shl)
                return j < 0 || j > 63 ? qlonglong(0) : qlonglong(quint64(i) << j);
            if (op == Op::Shr)
                return j < 0 || j > 63 ? qlonglong(0) : qlonglong(quint64(i) >> j);
            if (j == 0) {
                warn(QStringLiteral("除数为零"));
                return {};
            }
            // The one division whose result does not fit 64 bits; the processor may trap on it,
            // for the remainder as well. The quotient is returned as a double and the remainder as
            // 0.
            if (i == std::numeric_limits<qlonglong>::min() && j == -1)
                return op == Op::Mod ? qlonglong(0) : QVariant(-double(i));
            // Truncates toward zero, as Pascal does: -7 div 2 is -3 and -7 mod 2 is -1.
            return op == Op::IntDiv ? i / j : i % j;
        }
        case Op::And:
        case Op::Or:
        case Op::Xor:
            // Two integers are combined bit by bit, so 6 and 3 is 2. Any other pair is treated as
            // booleans through toBool.
            if (isIntType(a) && isIntType(b)) {
                const qlonglong i = toInteger(a), j = toInteger(b);
                return op == Op::And ? (i & j) : op == Op::Or ? (i | j) : (i ^ j);
            }
            if (op == Op::Xor)
                return toBool(a) != toBool(b);
            return op == Op::And ? (toBool(a) && toBool(b)) : (toBool(a) || toBool(b));
        default:
            return compare(op, a, b);
        }
    }

    // Adds days through the serial number, fractions included. A pure date plus whole days stays a
    // date and prints without a time; a fraction, or an operand with a time, gives a date with
    // time.
    static QVariant addDays(const QVariant& d, double days)
    {
        const QDateTime r = fromDateSerial(toDateSerial(toDateTime(d)) + days);
        if (d.typeId() == QMetaType::QDate && days == std::trunc(days))
            return r.date();
        return r;
    }

    // The one comparison used by the operators, MIN and MAX, and sameValue. It is static because
    // it needs no context. The first matching branch decides how the pair is compared: dates
    // before text, text before booleans, numbers last.
    static QVariant compare(Op op, const QVariant& a, const QVariant& b)
    {
        int c = 0;
        auto cmpNum = [](double x, double y) { return x < y ? -1 : x > y ? 1 : 0; };
        if (isNull(a) && isNull(b)) {
            c = 0;
        } else if (isDateType(a) || isDateType(b)) {
            // One date is enough: the other side is converted, so a date can be compared with text
            // such as '2024-01-05' or with a serial number.
            const QDateTime x = toDateTime(a), y = toDateTime(b);
            c = cmpNum(toDateSerial(x), toDateSerial(y));
        } else if ((isText(a) || isNull(a)) && (isText(b) || isNull(b))) {
            // Text is compared by character codes and with regard to case, so '10' is less than
            // '9'. An empty value equals ''.
            c = toText(a).compare(toText(b));
        } else if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool) {
            c = int(toBool(a)) - int(toBool(b));
        } else {
            bool oka = false, okb = false;
            const double x = isNull(a) ? 0 : toFloat(a, &oka), y = isNull(b) ? 0 : toFloat(b, &okb);
            // Reached with numbers, or a number beside text or an empty value, which counts as 0.
            // Text that reads as a number is compared as one, so '10' is greater than 9; other
            // text makes both sides compare as text.
            if ((isNull(a) || oka) && (isNull(b) || okb)) {
                // Integers are compared as integers, because doubles cannot tell neighbours apart
                // above 2^53.
                if (isIntType(a) && isIntType(b)) {
                    const qlonglong i = a.toLongLong(), j = b.toLongLong();
                    c = i < j ? -1 : i > j ? 1 : 0;
                } else {
                    c = cmpNum(x, y);
                }
            } else {
                c = toText(a).compare(toText(b));
            }
        }
        switch (op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Gt: return c > 0;
        case Op::Le: return c <= 0;
        default: return c >= 0;
        }
    }
};

} // namespace

// ---------------------------------------------------------------- Expression

Expression::Expression() = default;
Expression::~Expression() = default;
// A copy shares the parsed tree. That is what makes it cheap for cachedParse to return expressions
// by value.
Expression::Expression(const Expression&) = default;
Expression& Expression::operator=(const Expression&) = default;

// Reports syntax errors through the result instead of an exception. On failure the root stays
// null, which is what isValid() tests, and the total page flag and aggregate list keep their
// defaults.
Expression Expression::parse(const QString& text)
{
    Expression e;
    e.text_ = text;
    try {
        Parser p(text);
        e.root_ = p.parseAll();
        e.totalPages_ = p.totalPages;
        e.aggregates_ = p.aggregates;
    } catch (const ParseError& err) {
        e.errorPos_ = err.pos;
        e.error_ = QStringLiteral("位置 %1：%2").arg(err.pos + 1).arg(err.msg);
    }
    return e;
}

bool Expression::isValid() const { return root_ != nullptr; }
QString Expression::error() const { return error_; }
// Zero-based, or -1 for a valid expression, whereas the text of error() counts from 1.
int Expression::errorPosition() const { return root_ ? -1 : errorPos_; }
QString Expression::text() const { return text_; }
bool Expression::usesTotalPages() const { return totalPages_; }
QStringList Expression::aggregates() const { return aggregates_; }

bool isAggregateFunction(const QString& name)
{
    for (const char* a : {"SUM", "AVG", "MIN", "MAX", "COUNT"})
        if (name.compare(QLatin1String(a), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {
// Needed because a nested variable goes through the public evaluate(), which creates a fresh
// Evaluator. Being thread-local, evaluations on different threads do not count toward each other's
// limit.
thread_local int tlDepth = 0; // nesting of report variables across evaluate() calls
}

namespace {

QVariant evaluateTree(const Node& root, EvalContext& ctx)
{
    Evaluator ev{ctx, tlDepth};
    // A nested evaluation lets CycleAbort pass, and just the outermost one catches it. So 'Total:
    // ' + A with a cyclic A gives an empty value, not 'Total: '.
    if (tlDepth > 0)
        return ev.eval(root);
    try {
        return ev.eval(root);
    } catch (const CycleAbort&) {
        return {};
    }
}

} // namespace

QVariant Expression::evaluate(EvalContext& ctx) const
{
    if (!root_) {
        // A default-constructed expression has neither tree nor error, and evaluates to empty
        // without a warning.
        if (ctx.warn && !error_.isEmpty())
            ctx.warn(QStringLiteral("表达式有错：%1（%2）").arg(error_, text_));
        return {};
    }
    return evaluateTree(*root_, ctx);
}

// Evaluates the aggregated expression in the given context. COUNT has none and gets an invalid
// value, which Accumulator::add accepts because it counts without looking at the value.
QVariant AggregateCall::valueFor(EvalContext& ctx) const
{
    return value ? evaluateTree(*value, ctx) : QVariant();
}

// Takes in one value and returns false only when SUM or AVG gets something that is not a number;
// the running state is then unchanged. Empty values are accepted but skipped, except by COUNT,
// which counts every call.
bool Accumulator::add(const QVariant& v)
{
    if (kind_ == AggregateKind::Count) {
        ++count_;
        return true;
    }
    if (isNull(v))
        return true;
    if (kind_ == AggregateKind::Min || kind_ == AggregateKind::Max) {
        const Op op = kind_ == AggregateKind::Min ? Op::Lt : Op::Gt;
        // Uses the operators' own comparison, so MIN and MAX also work on text and dates. Only a
        // strictly smaller or larger value replaces the current one, so the first of equals is
        // kept.
        if (!value_.isValid() || Evaluator::compare(op, v, value_).toBool())
            value_ = v;
        ++count_;
        return true;
    }
    // SUM and AVG: integers stay integers while they can; booleans count 1 and 0.
    QVariant x = v;
    if (x.typeId() == QMetaType::Bool)
        x = qlonglong(x.toBool() ? 1 : 0);
    bool ok = false;
    const double d = toFloat(x, &ok);
    if (!ok)
        return false;
    ++count_;
    if (!value_.isValid()) {
        value_ = isIntType(x) ? QVariant(x.toLongLong()) : QVariant(d);
        return true;
    }
    qlonglong sum;
    // Stays exact while both sides are integers and the sum fits 64 bits. After an overflow or a
    // real number value_ is a double, and it remains one for the rest of the run.
    if (isIntType(x) && isIntType(value_) && !__builtin_add_overflow(value_.toLongLong(), x.toLongLong(), &sum))
        value_ = sum;
    else
        value_ = toFloat(value_) + d;
    return true;
}

// Without any usable value SUM gives 0, while AVG, MIN and MAX give an empty value. AVG divides by
// the values counted, not by the calls: 1, empty, 3 averages to 2.
QVariant Accumulator::result() const
{
    switch (kind_) {
    case AggregateKind::Count: return count_;
    case AggregateKind::Sum: return value_.isValid() ? value_ : QVariant(qlonglong(0));
    case AggregateKind::Avg: return count_ ? QVariant(toFloat(value_) / double(count_)) : QVariant();
    default: return value_;
    }
}

// Equality by the rules of the = operator, so 1 equals '1', and an empty value equals both '' and
// 0.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return Evaluator::compare(Op::Eq, a, b).toBool();
}

QVariant Evaluator::evalNested(const Expression& e)
{
    // Restores the depth in a destructor because CycleAbort may unwind through here; otherwise the
    // thread's next evaluation would start with a depth left over and let the exception escape.
    struct Restore {
        int saved;
        ~Restore() { tlDepth = saved; }
    } restore{tlDepth};
    tlDepth = depth;
    return e.evaluate(ctx);
}

// Reads a field outside any expression by building a Field node, so decimal conversion, row checks
// and warnings match those of <ds."field"> in a text.
QVariant fieldValue(EvalContext& ctx, const QString& dataSet, const QString& field)
{
    Node n;
    n.kind = Node::Field;
    n.name = dataSet;
    n.field = field;
    Evaluator ev{ctx, 0};
    return ev.eval(n);
}

// ---------------------------------------------------------------- conversions

double toFloat(const QVariant& v, bool* ok)
{
    bool good = true;
    double d = 0;
    if (isNull(v)) {
        good = false;
    } else if (isIntType(v)) {
        d = double(v.toLongLong());
    } else if (isFloatType(v)) {
        d = v.toDouble();
    } else if (v.typeId() == QMetaType::Bool) {
        d = v.toBool() ? 1 : 0;
    } else if (isText(v)) {
        const QString s = v.toString().trimmed();
        d = s.toDouble(&good);
        if (!good && s.startsWith(QLatin1Char('$'))) {
            const qlonglong n = s.mid(1).toLongLong(&good, 16);
            d = double(n);
        }
        if (!good)
            d = 0;
    } else if (isDateType(v)) {
        d = toDateSerial(toDateTime(v));
    } else {
        d = v.toDouble(&good);
    }
    if (ok)
        *ok = good;
    return d;
}

qlonglong toInteger(const QVariant& v, bool* ok)
{
    if (isIntType(v)) {
        if (ok)
            *ok = true;
        return v.toLongLong();
    }
    // Integral text is read directly and not through a double, which would turn '9007199254740993'
    // into 9007199254740992.
    if (isText(v)) {
        bool good = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&good);
        if (good) {
            if (ok)
                *ok = true;
            return n;
        }
    }
    bool good = false;
    const double d = toFloat(v, &good);
    // Near the 64-bit limit of about 9.223e18 a double can no longer be rounded into range
    // reliably, so larger magnitudes report failure. The returned number means something only if
    // the flag is true.
    if (ok)
        *ok = good && std::fabs(d) < 9.2e18;
    return delphiRound(d);
}

// Text is true if it says "true" in any case or is a number other than zero, so 'yes' and '' are
// false. A date is true whatever its serial number, and an empty value is false.
bool toBool(const QVariant& v)
{
    if (isNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isText(v)) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    if (isDateType(v))
        return true;
    return toFloat(v) != 0;
}

QString toText(const QVariant& v)
{
    if (isNull(v))
        return {};
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: return floatToStr(v.toDouble());
    case QMetaType::QDate: return dateToStr(v.toDate());
    case QMetaType::QTime: return timeToStr(v.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Day zero marks a value that is only a time, as toDateTime builds it, so the date is left
        // out.
        if (dt.date() == QDate(1899, 12, 30))
            return timeToStr(dt.time());
        return dateTimeToStr(dt);
    }
    case QMetaType::QByteArray: return {};
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& x : v.toList())
            parts << toText(x);
        return parts.join(QLatin1Char(','));
    }
    default:
        if (isIntType(v))
            return QString::number(v.toLongLong());
        return v.toString();
    }
}

// ---------------------------------------------------------------- memo text

namespace {

// Parsed parts of memo texts; the same texts come back for every row.
Expression cachedParse(const QString& text)
{
    static QMutex mutex;
    static QHash<QString, Expression> cache;
    // The lock is held while parsing and while the result is copied out. The copy matters: a
    // reference into the hash could be invalidated by another thread's insert or clear.
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    // Bounds the memory by dropping the whole cache once it holds more than 4096 texts; copies
    // already handed out keep their trees. Texts with errors are cached as well.
    if (cache.size() > 4096)
        cache.clear();
    return *cache.insert(text, Expression::parse(text));
}

// One delimited part of a memo text, with positions in the full text. In "A[x]B" the part has
// start 1, end 4 and inner "x".
struct Part {
    int start;     // index of the open delimiter
    int end;       // index after the close delimiter
    QString inner;
};

// [ ... ] parts, nesting counted and quotes skipped; an unmatched open
// delimiter leaves the rest as text.
std::vector<Part> splitParts(const QString& text, const QString& open, const QString& close)
{
    std::vector<Part> parts;
    if (open.isEmpty() || close.isEmpty())
        return parts;
    int i = 0;
    while (i < text.size()) {
        const int s = int(text.indexOf(open, i));
        if (s < 0)
            break;
        int j = s + int(open.size());
        int level = 1;
        // The quote that is open, or null. Delimiters inside quotes do not count, so [s + ']'] is
        // one part. Quotes matter only inside a part; an apostrophe in the surrounding text has no
        // effect.
        QChar quote;
        while (j < text.size()) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++j;
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
                ++j;
                continue;
            }
            // The closing delimiter is tested before the opening one, so identical delimiters such
            // as % and % work, without nesting. With brackets, the level lets an array such as
            // Format('%d', [x]) stand inside a part.
            if (text.mid(j, close.size()) == close) {
                if (--level == 0)
                    break;
                j += int(close.size());
                continue;
            }
            if (open != close && text.mid(j, open.size()) == open) {
                ++level;
                j += int(open.size());
                continue;
            }
            ++j;
        }
        if (level != 0)
            break;
        parts.push_back({s, j + int(close.size()), text.mid(s + open.size(), j - s - open.size())});
        i = j + int(close.size());
    }
    return parts;
}

} // namespace

// Separates an expression from a trailing display format: "<ds.a> #n#,##0.00" yields "<ds.a> " and
// the numeric format "#,##0.00". The result is a prefix of inner, so error positions still fit the
// written text. format may be null and is left untouched when no format is found.
QString splitPartFormat(const QString& inner, PartFormat* format)
{
    QChar quote;
    for (int i = 0; i + 1 < inner.size(); ++i) {
        const QChar c = inner[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // The '#' must follow white space, outside quotes. This keeps the name Page# and a code
        // directly after an operator from being taken for a format.
        if (c != QLatin1Char('#') || i == 0 || !inner[i - 1].isSpace())
            continue;
        DisplayKind kind;
        switch (inner[i + 1].toLower().unicode()) {
        case 'n': kind = DisplayKind::Numeric; break;
        case 'd': kind = DisplayKind::DateTime; break;
        case 'b': kind = DisplayKind::Boolean; break;
        default: continue;   // #13, #$0D: a character code
        }
        if (format) {
            format->given = true;
            format->kind = kind;
            format->formatStr = inner.mid(i + 2);
        }
        return inner.left(i);
    }
    return inner;
}

namespace {

// The cache key is the expression without its format, so parts that differ only in format share
// one parse.
Expression cachedPart(const QString& inner, PartFormat* format = nullptr)
{
    return cachedParse(splitPartFormat(inner, format));
}

} // namespace

// Cuts the text into pieces, each a literal followed by one part, with the remainder in tail_.
// Syntax errors do not stop it; they show up in expand().
TextTemplate::TextTemplate(const QString& text, const QString& open, const QString& close) : text_(text)
{
    int pos = 0;
    for (const Part& p : splitParts(text, open, close)) {
        Piece piece;
        piece.literal = text.mid(pos, p.start - pos);
        piece.written = text.mid(p.start, p.end - p.start);
        piece.start = p.start;
        piece.blank = p.inner.trimmed().isEmpty();
        if (!piece.blank) {
            piece.expr = cachedPart(p.inner, &piece.own);
            if (piece.expr.isValid())
                evaluated_.push_back(int(pieces_.size()));
        }
        pieces_.push_back(std::move(piece));
        pos = p.end;
    }
    tail_ = text.mid(pos);
}

// The index counts evaluated parts, the same number that expand() passes to its callback. An index
// out of range gives a static empty format, so the returned reference is valid in that case too.
const PartFormat& TextTemplate::partFormat(int index) const
{
    static const PartFormat none;
    if (index < 0 || index >= int(evaluated_.size()))
        return none;
    return pieces_[size_t(evaluated_[size_t(index)])].own;
}

// Start and exclusive end of the part in the original text, delimiters included. {0, 0} stands for
// an index out of range.
std::pair<int, int> TextTemplate::partSpan(int index) const
{
    if (index < 0 || index >= int(evaluated_.size()))
        return {0, 0};
    const Piece& p = pieces_[size_t(evaluated_[size_t(index)])];
    return {p.start, p.start + int(p.written.size())};
}

QString TextTemplate::expand(EvalContext& ctx, const std::function<QString(const QVariant&, int)>& format) const
{
    if (pieces_.empty())
        return text_;
    QString out;
    int index = 0;
    for (const Piece& p : pieces_) {
        out += p.literal;
        // Blank parts such as [] are ordinary text to the reader, so they are printed as written
        // and without a warning.
        if (p.blank) {
            out += p.written;
            continue;
        }
        if (!p.expr.isValid()) {
            if (ctx.warn)
                ctx.warn(QStringLiteral("表达式有错：%1（%2）").arg(p.expr.error(), p.expr.text()));
            out += p.written;
            continue;
        }
        const QVariant v = p.expr.evaluate(ctx);
        // A callback takes over the formatting completely; the part's own format is then not
        // applied here, but the callback can fetch it with partFormat(index).
        if (format)
            out += format(v, index);
        else if (p.own.given)
            out += formatDisplay(p.own.kind, p.own.formatStr, QString(), v);
        else
            out += toText(v);
        // Advances only for parts that were evaluated, to stay in step with evaluated_. The two
        // continue branches above must not count.
        ++index;
    }
    out += tail_;
    return out;
}

QString expandText(const QString& text, EvalContext& ctx, const QString& open, const QString& close,
                   const std::function<QString(const QVariant&, int)>& format)
{
    return TextTemplate(text, open, close).expand(ctx, format);
}

// Answers from the parsed parts without evaluating anything, so it needs no context.
bool textUsesTotalPages(const QString& text, const QString& open, const QString& close)
{
    for (const Part& p : splitParts(text, open, close))
        if (cachedPart(p.inner).usesTotalPages())
            return true;
    return false;
}

// Upper-case names of the aggregates called in any part, each once, in order of first appearance.
QStringList textAggregates(const QString& text, const QString& open, const QString& close)
{
    QStringList out;
    for (const Part& p : splitParts(text, open, close))
        for (const QString& a : cachedPart(p.inner).aggregates())
            if (!out.contains(a))
                out << a;
    return out;
}

// Checks a text without evaluating it and returns one line per faulty part, or an empty string if
// all parts parse. Blank parts are skipped, matching expand(), which prints them unchanged. It
// parses directly, so texts being checked do not fill the cache.
QString checkText(const QString& text, const QString& open, const QString& close)
{
    QStringList errors;
    for (const Part& p : splitParts(text, open, close)) {
        if (p.inner.trimmed().isEmpty())
            continue;
        const Expression e = Expression::parse(splitPartFormat(p.inner, nullptr));
        if (!e.isValid())
            errors << QStringLiteral("%1%2%3：%4").arg(open, p.inner, close, e.error());
    }
    return errors.join(QLatin1Char('\n'));
}

} // namespace report::expr
