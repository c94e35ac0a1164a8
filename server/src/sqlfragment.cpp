/*
 * Turns a fragment into SQLite text in stages: it is cut into tokens, checked, has its table names
 * swapped for views, is nested by parentheses, rewritten and joined again. The checks must come
 * before the nesting, which takes balanced parentheses for granted. There is no full SQL grammar
 * here: a construct that no rewrite recognises passes through as written and is left to SQLite.
 * The helpers at the end, for select lists, table names and literals, work on their own and do not
 * need a prepared fragment.
 */
#include "sqlfragment.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

namespace vrnsrv {
namespace {

// Bad marks a quote that is not closed. A Comment token runs to the end of the text.
enum class Tok { Space, Ident, Number, String, Op, LParen, RParen, Comma, Semicolon, Comment, Bad };

// The text is the exact source, blanks and quotes included, so joining the tokens gives the input
// back.
struct Token {
    Tok kind;
    QString text;
};

// Everything above 127 counts as a letter, so Chinese column names are identifiers without quotes.
bool identStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() > 127; }
bool identPart(QChar c) { return identStart(c) || c.isDigit() || c == u'$'; }

// Quotes are handled here once and for all: a semicolon, comma or parenthesis inside a literal or
// quoted name never becomes a token of its own, and later steps can trust the token kinds.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        const int start = i;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace()) ++i;
            out.push_back({Tok::Space, s.mid(start, i - start)});
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            // Both comment forms swallow the rest of the text; one token is enough for
            // prepareFragment to refuse it.
            out.push_back({Tok::Comment, s.mid(i)});
            i = n;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            out.push_back({Tok::Comment, s.mid(i)});
            i = n;
        } else if (c == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == u'\'') {
                    // A doubled quote is an escaped one and does not end the literal: 'it''s' is a
                    // single token of seven characters.
                    if (i + 1 < n && s[i + 1] == u'\'') { i += 2; continue; }
                    ++i; closed = true; break;
                }
                ++i;
            }
            out.push_back({closed ? Tok::String : Tok::Bad, s.mid(start, i - start)});
        } else if (c == u'"' || c == u'[' || c == u'`') {
            // A bracket closes with its counterpart, the other quotes with themselves. A doubled
            // closing quote is no escape here: "a""b" gives two Ident tokens, which still render
            // as they were written.
            const QChar close = c == u'[' ? QChar(u']') : c;
            ++i;
            while (i < n && s[i] != close) ++i;
            if (i >= n) { out.push_back({Tok::Bad, s.mid(start)}); break; }
            ++i;
            out.push_back({Tok::Ident, s.mid(start, i - start)});
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            while (i < n && (s[i].isDigit() || s[i] == u'.')) ++i;
            // The exponent is taken only if a digit follows: 1e-5 is one number, while 2e gives
            // the number 2 and the identifier e.
            if (i < n && (s[i] == u'e' || s[i] == u'E')) {
                int j = i + 1;
                if (j < n && (s[j] == u'+' || s[j] == u'-')) ++j;
                if (j < n && s[j].isDigit()) {
                    i = j;
                    while (i < n && s[i].isDigit()) ++i;
                }
            }
            out.push_back({Tok::Number, s.mid(start, i - start)});
        } else if (identStart(c)) {
            while (i < n && identPart(s[i])) ++i;
            out.push_back({Tok::Ident, s.mid(start, i - start)});
        } else if (c == u'(') { ++i; out.push_back({Tok::LParen, QStringLiteral("(")}); }
        else if (c == u')') { ++i; out.push_back({Tok::RParen, QStringLiteral(")")}); }
        else if (c == u',') { ++i; out.push_back({Tok::Comma, QStringLiteral(",")}); }
        else if (c == u';') { ++i; out.push_back({Tok::Semicolon, QStringLiteral(";")}); }
        else {
            // Two-character operators stay whole, so that simpleEquality does not take the = of <=
            // or != for an equality.
            static const char* two[] = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};
            int len = 1;
            for (const char* t : two)
                if (i + 1 < n && s[i] == QLatin1Char(t[0]) && s[i + 1] == QLatin1Char(t[1])) len = 2;
            out.push_back({Tok::Op, s.mid(i, len)});
            i += len;
        }
    }
    return out;
}

// A fragment as a tree: groups are the contents of parentheses.
struct Node {
    Token tok{Tok::Space, {}};
    // When set, kids holds the content and tok keeps its default.
    bool group = false;
    std::vector<Node> kids;  // for groups, without the parentheses
};

// The group flag is tested first because a group's unused tok also has the kind Space.
bool isSpace(const Node& n) { return !n.group && n.tok.kind == Tok::Space; }
bool isWord(const Node& n, const char* w)
{
    return !n.group && n.tok.kind == Tok::Ident && n.tok.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}
bool isKind(const Node& n, Tok k) { return !n.group && n.tok.kind == k; }

// Wraps finished SQLite text in one Op node, so that later passes neither look into it nor rewrite
// it again.
Node raw(const QString& text) { Node n; n.tok = {Tok::Op, text}; return n; }

// pos is shared by all levels: a nested call consumes the tokens through its closing parenthesis
// and the caller goes on behind it. A stray closing parenthesis at the top would end the tree
// early and lose the rest, so the balance must have been checked before.
std::vector<Node> buildTree(const std::vector<Token>& toks, size_t& pos)
{
    std::vector<Node> out;
    while (pos < toks.size()) {
        const Token& t = toks[pos++];
        if (t.kind == Tok::LParen) {
            Node g;
            g.group = true;
            g.kids = buildTree(toks, pos);
            out.push_back(std::move(g));
        } else if (t.kind == Tok::RParen) {
            return out;
        } else {
            Node n;
            n.tok = t;
            out.push_back(std::move(n));
        }
    }
    return out;
}

// Declared ahead because the two overloads call each other, one round for each nesting level.
QString render(const std::vector<Node>& nodes);
QString render(const Node& n)
{
    if (n.group) return QLatin1Char('(') + render(n.kids) + QLatin1Char(')');
    return n.tok.text;
}
QString render(const std::vector<Node>& nodes)
{
    QString s;
    for (const Node& n : nodes) s += render(n);
    return s;
}

// Commas of inner calls lie inside their own group and do not split: (day, f(a,b), c) gives three
// arguments. An empty list gives one empty argument, so the result has at least one entry.
std::vector<std::vector<Node>> splitArgs(const std::vector<Node>& kids)
{
    std::vector<std::vector<Node>> args(1);
    for (const Node& n : kids) {
        if (isKind(n, Tok::Comma)) args.emplace_back();
        else args.back().push_back(n);
    }
    return args;
}

std::vector<Node> trimmed(std::vector<Node> v)
{
    while (!v.empty() && isSpace(v.front())) v.erase(v.begin());
    while (!v.empty() && isSpace(v.back())) v.pop_back();
    return v;
}

// Returns the size of the list when only blanks are left, so callers must compare before they
// index.
int nextSolid(const std::vector<Node>& v, int i)
{
    while (i < int(v.size()) && isSpace(v[i])) ++i;
    return i;
}

// Declared ahead because the rewriters below call it on their arguments, and it calls them.
void rewriteList(std::vector<Node>& nodes);

// convert(type[(n)], expr[, style]) into SQLite text functions on the stored text form.
QString rewriteConvert(std::vector<Node> kids)
{
    // Inner calls are rewritten first, so expr already holds SQLite text. kids is a copy: an empty
    // return leaves the caller's nodes untouched.
    rewriteList(kids);
    auto args = splitArgs(kids);
    if (args.size() < 2) return {};
    auto type = trimmed(args[0]);
    if (type.empty() || !isKind(type[0], Tok::Ident)) return {};
    const QString typeName = type[0].tok.text.toLower();
    int width = -1;
    if (type.size() > 1) {
        int j = nextSolid(type, 1);
        if (j < int(type.size()) && type[j].group) {
            bool ok = false;
            // A width that is no number, as in varchar(max), counts as none and cuts nothing.
            width = render(type[j].kids).trimmed().toInt(&ok);
            if (!ok) width = -1;
        }
    }
    const QString expr = render(trimmed(args[1]));
    // A missing or unreadable style stays -1 and ends in the plain CAST.
    int style = -1;
    if (args.size() > 2) {
        bool ok = false;
        style = render(trimmed(args[2])).trimmed().toInt(&ok);
        if (!ok) style = -1;
    }
    static const QStringList textTypes = {"nvarchar", "varchar", "char", "nchar", "text", "ntext"};
    static const QStringList intTypes = {"int", "integer", "bigint", "smallint", "tinyint", "bit"};
    static const QStringList realTypes = {"decimal", "numeric", "float", "real", "money"};
    QString out;
    if (textTypes.contains(typeName)) {
        // With a stored text 2023-09-01 08:30:00, characters 1 to 10 are the date, 1 to 19 the
        // date and time, and 8 characters from position 12 the time. Styles that share a cut give
        // the same text, with the separators as stored.
        switch (style) {
        case 23: case 102: case 111: case 112:
            out = QStringLiteral("substr(%1,1,10)").arg(expr); break;
        case 20: case 120: case 21: case 121:
            out = QStringLiteral("substr(%1,1,19)").arg(expr); break;
        case 8: case 24: case 108:
            out = QStringLiteral("substr(%1,12,8)").arg(expr); break;
        default:
            out = QStringLiteral("CAST(%1 AS TEXT)").arg(expr);
        }
        // The width cuts the styled text, so it comes last: convert(varchar(7), d, 120) takes 19
        // characters, then 7 of them, which leaves 2023-09.
        if (width > 0) out = QStringLiteral("substr(%1,1,%2)").arg(out).arg(width);
    } else if (intTypes.contains(typeName)) {
        out = QStringLiteral("CAST(%1 AS INTEGER)").arg(expr);
    } else if (realTypes.contains(typeName)) {
        out = QStringLiteral("CAST(%1 AS REAL)").arg(expr);
    } else if (typeName == QLatin1String("date")) {
        out = QStringLiteral("substr(%1,1,10)").arg(expr);
    } else {
        // Other types, such as datetime, keep the expression without a conversion.
        out = expr;
    }
    // The parentheses hold the expression together in its new place: convert(datetime, a+1)
    // becomes (a+1).
    return QLatin1Char('(') + out + QLatin1Char(')');
}

// Gives one spelling for each unit, or an empty string for an unknown one, which makes the callers
// leave the call as written. Note that m is the month; the minute is mi or n.
QString datePartUnit(const QString& u)
{
    const QString s = u.toLower();
    if (s == "day" || s == "dd" || s == "d") return "day";
    if (s == "month" || s == "mm" || s == "m") return "month";
    if (s == "year" || s == "yy" || s == "yyyy") return "year";
    if (s == "hour" || s == "hh") return "hour";
    if (s == "minute" || s == "mi" || s == "n") return "minute";
    if (s == "second" || s == "ss" || s == "s") return "second";
    if (s == "week" || s == "wk" || s == "ww") return "week";
    return {};
}

// datediff(unit, a, b) as SQL Server counts it: boundaries crossed from a to b.
QString rewriteDatediff(std::vector<Node> kids)
{
    rewriteList(kids);
    auto args = splitArgs(kids);
    // With another number of arguments the call stays as written.
    if (args.size() != 3) return {};
    const QString unit = datePartUnit(render(trimmed(args[0])).trimmed());
    const QString a = render(trimmed(args[1]));
    const QString b = render(trimmed(args[2]));
    // date() drops the time of day first, so 23:59 to 00:01 of the next day counts as 1.
    if (unit == "day")
        return QStringLiteral("(CAST(julianday(date(%2)) - julianday(date(%1)) AS INTEGER))").arg(a, b);
    if (unit == "week") {
        // Sundays crossed: day numbers (JDN, 0 = a Monday) shifted so that weeks start on Sunday.
        const QString week = QStringLiteral("((CAST(julianday(date(%1)) + 0.5 AS INTEGER) + 1) / 7)");
        // Saturday has day number 5 and (5+1)/7 is 0; Sunday has 6 and (6+1)/7 is 1, so the step
        // between them counts one week. Monday, 7, gives 8/7 = 1 and adds none.
        return QStringLiteral("(%1 - %2)").arg(week.arg(b), week.arg(a));
    }
    // Days play no part: 2023-12-31 to 2024-01-01 gives (2024-2023)*12 + 1 - 12 = 1.
    if (unit == "month")
        return QStringLiteral("((CAST(strftime('%Y',%2) AS INTEGER) - CAST(strftime('%Y',%1) AS INTEGER)) * 12 + "
                              "CAST(strftime('%m',%2) AS INTEGER) - CAST(strftime('%m',%1) AS INTEGER))").arg(a, b);
    if (unit == "year")
        return QStringLiteral("(CAST(strftime('%Y',%2) AS INTEGER) - CAST(strftime('%Y',%1) AS INTEGER))").arg(a, b);
    // Both ends are cut down to the unit before they are subtracted, which counts boundaries:
    // 10:59 to 11:00 is one hour. julianday gives days as a floating-point number, so the product
    // with the units per day is rounded before the cast, which would otherwise cut 0.9999 to 0.
    const char* fmt = unit == "hour" ? "%Y-%m-%d %H:00:00" : unit == "minute" ? "%Y-%m-%d %H:%M:00" : "%Y-%m-%d %H:%M:%S";
    const int mult = unit == "hour" ? 24 : unit == "minute" ? 1440 : 86400;
    // An unknown unit has taken the values for seconds above and must be turned away before they
    // are used.
    if (unit.isEmpty()) return {};
    return QStringLiteral("(CAST(round((julianday(strftime('%3',%2)) - julianday(strftime('%3',%1))) * %4) AS INTEGER))")
        .arg(a, b, QLatin1String(fmt)).arg(mult);
}

// Becomes a modifier of datetime(): dateadd(month, -1, d) gives datetime(d, (-1) || ' months').
// The count needs its parentheses because || binds tighter than + and -, so n+1 would otherwise
// join only the 1 to the unit.
QString rewriteDateadd(std::vector<Node> kids)
{
    rewriteList(kids);
    auto args = splitArgs(kids);
    if (args.size() != 3) return {};
    const QString unit = datePartUnit(render(trimmed(args[0])).trimmed());
    const QString n = render(trimmed(args[1]));
    const QString d = render(trimmed(args[2]));
    QString mod;
    if (unit == "day") mod = "days";
    else if (unit == "month") mod = "months";
    else if (unit == "year") mod = "years";
    else if (unit == "hour") mod = "hours";
    else if (unit == "minute") mod = "minutes";
    else if (unit == "second") mod = "seconds";
    else return {};
    return QStringLiteral("datetime(%1, (%2) || ' %3')").arg(d, n, mod);
}

// col = literal, the whole term.
bool simpleEquality(const std::vector<Node>& term, QString* col, QString* value)
{
    auto t = trimmed(term);
    size_t i = 0;
    QString name;
    // Collects a name such as a.code, with the quotes as written. A blank beside a dot ends the
    // loop and the term is then not taken as simple.
    while (i < t.size()) {
        if (isKind(t[i], Tok::Ident)) name += t[i].tok.text;
        else break;
        ++i;
        if (i < t.size() && !t[i].group && t[i].tok.kind == Tok::Op && t[i].tok.text == ".") { name += '.'; ++i; continue; }
        break;
    }
    if (name.isEmpty() || name.endsWith('.')) return false;
    i = nextSolid(t, int(i));
    if (i >= t.size() || !isKind(t[i], Tok::Op) || t[i].tok.text != "=") return false;
    i = nextSolid(t, int(i) + 1);
    QString v;
    // The tokenizer gives a minus sign as its own Op, so it is joined to the number here; before a
    // string it is refused below.
    if (i < t.size() && isKind(t[i], Tok::Op) && t[i].tok.text == "-") { v = "-"; i = nextSolid(t, int(i) + 1); }
    if (i >= t.size() || !(isKind(t[i], Tok::String) || isKind(t[i], Tok::Number))) return false;
    if (!v.isEmpty() && !isKind(t[i], Tok::Number)) return false;
    v += t[i].tok.text;
    // Anything behind the literal disqualifies the term: folding a=1 and b=2 would lose the second
    // condition.
    if (nextSolid(t, int(i) + 1) != int(t.size())) return false;
    *col = name;
    *value = v;
    return true;
}

// Long "col='a' or col='b' or ..." chains become "col IN (...)": SQLite limits the
// depth of an expression tree, and a batch of codes easily passes it.
void foldOrChains(std::vector<Node>& nodes)
{
    // There is always one term more than separators, and separators[i - 1] stands in front of
    // terms[i].
    std::vector<std::vector<Node>> terms(1);
    std::vector<Node> separators;
    for (Node& n : nodes) {
        // Only the ORs of this level split; those inside parentheses belong to their own group.
        if (isWord(n, "or")) { separators.push_back(n); terms.emplace_back(); }
        else terms.back().push_back(n);
    }
    // Fewer than three terms cannot hold a chain long enough to fold.
    if (terms.size() < 3) return;
    std::vector<Node> out;
    size_t i = 0;
    bool changed = false;
    while (i < terms.size()) {
        QString col, val;
        size_t j = i;
        QStringList values;
        QString first;
        // Moves j past the terms that compare the same column, whatever its case; terms[i] to
        // terms[j - 1] are then the chain.
        while (j < terms.size()) {
            QString c, v;
            if (!simpleEquality(terms[j], &c, &v)) break;
            if (values.isEmpty()) first = c;
            else if (c.compare(first, Qt::CaseInsensitive) != 0) break;
            values << v;
            ++j;
        }
        // Only the OR in front of the chain is kept; those between its members turn into commas.
        if (i > 0) out.push_back(separators[i - 1]);
        if (values.size() >= 3) {
            // Keep the blanks around the chain as they were written.
            const auto& head = terms[i];
            const auto& tail = terms[j - 1];
            const QString lead = !head.empty() && isSpace(head.front()) ? head.front().tok.text : QString();
            const QString trail = !tail.empty() && isSpace(tail.back()) ? tail.back().tok.text : QString();
            out.push_back(raw(lead + first + QStringLiteral(" IN (") + values.join(',') + QLatin1Char(')') + trail));
            i = j;
            changed = true;
        } else {
            // Only one term is passed on, so a chain may start at the next: x=1 or a=1 or a=2 or
            // a=3 becomes x=1 or a IN (1,2,3).
            for (Node& n : terms[i]) out.push_back(n);
            ++i;
        }
    }
    if (changed) nodes = std::move(out);
}

// Rewrites one level in place and goes into each group it meets. The steps depend on their order:
// TOP is moved while the leading words are still separate nodes, then calls are translated from
// left to right, and OR chains are folded last.
void rewriteList(std::vector<Node>& nodes)
{
    // SELECT TOP n inside a subquery: the limit goes to the end of the group.
    {
        int i = nextSolid(nodes, 0);
        if (i < int(nodes.size()) && isWord(nodes[i], "select")) {
            int j = nextSolid(nodes, i + 1);
            if (j < int(nodes.size()) && isWord(nodes[j], "top")) {
                int k = nextSolid(nodes, j + 1);
                if (k < int(nodes.size())) {
                    // The number may be bare or in parentheses, as in top 5 and top (5).
                    QString n = nodes[k].group ? render(nodes[k].kids).trimmed() : nodes[k].tok.text;
                    bool ok = false;
                    const int top = n.toInt(&ok);
                    if (ok && top >= 0) {
                        // One blank behind the number goes too, so select top 5 a from t becomes
                        // select a from t LIMIT 5.
                        const int end = k + 1 < int(nodes.size()) && isSpace(nodes[k + 1]) ? k + 2 : k + 1;
                        nodes.erase(nodes.begin() + j, nodes.begin() + end);
                        nodes.push_back(raw(QStringLiteral(" LIMIT %1").arg(top)));
                    }
                }
            }
        }
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        if (n.group) { rewriteList(n.kids); continue; }
        // N'text' (a Unicode literal in SQL Server) is a plain literal here.
        if (n.tok.kind == Tok::Ident && (n.tok.text == "N" || n.tok.text == "n") && i + 1 < nodes.size()
            && isKind(nodes[i + 1], Tok::String)) {
            nodes.erase(nodes.begin() + i);
            // The next node has moved into this place and must be looked at as well. At 0 the
            // unsigned index wraps round, and the loop's increment brings it back to 0.
            --i;
            continue;
        }
        if (n.tok.kind != Tok::Ident) continue;
        const int g = nextSolid(nodes, int(i) + 1);
        // Only a name with a group behind it is a call; a column named len stays as it is.
        if (g >= int(nodes.size()) || !nodes[g].group) continue;
        const QString name = n.tok.text.toLower();
        QString replacement;
        if (name == "getdate") {
            replacement = QStringLiteral("vrn_now()");
        } else if (name == "isnull") {
            // Only the name changes here; the loop reaches the argument group by itself and
            // rewrites it then.
            n.tok.text = QStringLiteral("ifnull");
            continue;
        } else if (name == "len") {
            n.tok.text = QStringLiteral("length");
            continue;
        } else if (name == "convert") {
            replacement = rewriteConvert(nodes[g].kids);
        } else if (name == "datediff") {
            replacement = rewriteDatediff(nodes[g].kids);
        } else if (name == "dateadd") {
            replacement = rewriteDateadd(nodes[g].kids);
        } else {
            continue;
        }
        if (replacement.isEmpty()) continue;  // left as written; SQLite reports the error
        // The blanks and the argument group go, while the name's node stays. Erasing starts behind
        // n, so the reference is still valid for the next line.
        nodes.erase(nodes.begin() + i + 1, nodes.begin() + g + 1);
        n = raw(replacement);
    }
    // By now the N prefixes are gone, without which a=N'x' would not pass as a simple equality.
    foldOrChains(nodes);
}

// A name as SQLite reads it: quotes taken off, lower case.
QString bareName(const QString& ident)
{
    // The tokenizer has made sure that an identifier with an opening quote also has the closing
    // one.
    if (ident.size() >= 2 && (ident[0] == u'"' || ident[0] == u'[' || ident[0] == u'`')) return ident.mid(1, ident.size() - 2).toLower();
    return ident.toLower();
}

// Words that may follow a table name in a FROM clause (else the next word is its alias).
bool followsTable(const QString& word)
{
    // "as" is not listed, so the table in "t as x" counts as aliased and the view takes over x.
    static const QSet<QString> words = {"where", "on", "using", "join", "left", "right", "full", "inner", "cross",
                                        "natural", "outer", "order", "group", "having", "limit", "union", "except",
                                        "intersect", "window", "indexed", "not", "offset", "and", "or", "then",
                                        "else", "end", "when", "is", "in"};
    return words.contains(word.toLower());
}

// Each name of a table of readAs, wherever it stands, becomes its view: a
// qualifier ("aa_picfile.bm") is left, as the view keeps the table's name.
bool readThroughViews(std::vector<Token>& toks, const QHash<QString, QString>& readAs, QString* error)
{
    // Finds the nearest token that is not blank, forwards for step 1 and backwards for step -1; -1
    // when there is none.
    auto solid = [&](int i, int step) {
        for (i += step; i >= 0 && i < int(toks.size()); i += step)
            if (toks[size_t(i)].kind != Tok::Space) return i;
        return -1;
    };
    for (int i = 0; i < int(toks.size()); ++i) {
        Token& t = toks[size_t(i)];
        if (t.kind != Tok::Ident) continue;
        const QString name = bareName(t.text);
        const auto view = readAs.constFind(name);
        if (view == readAs.constEnd()) continue;
        const int prev = solid(i, -1), next = solid(i, 1);
        const auto isDot = [&](int j) { return j >= 0 && toks[size_t(j)].kind == Tok::Op && toks[size_t(j)].text == QLatin1String("."); };
        // A qualified name such as main.t would mean the table itself and not its view.
        if (isDot(prev)) {
            *error = QStringLiteral("不允许访问数据表：%1").arg(t.text);
            return false;
        }
        if (isDot(next)) continue;
        // With t read as v, "from t x" becomes "from v x", while "from t where" becomes "from v AS
        // t where", so that columns written as t.col still resolve.
        const bool aliased = next >= 0 && toks[size_t(next)].kind == Tok::Ident && !followsTable(toks[size_t(next)].text);
        // One token replaces one token, so the indexes stay valid; as an Op it is not taken for a
        // name again.
        t = {Tok::Op, aliased ? *view : QStringLiteral("%1 AS %2").arg(*view, name)};
    }
    return true;
}

} // namespace

Fragment prepareFragment(const QString& text, const QHash<QString, QString>& readAs)
{
    Fragment f;
    if (text.trimmed().isEmpty()) { f.ok = true; return f; }
    auto toks = tokenize(text);
    int depth = 0;
    for (const Token& t : toks) {
        // Quoted text is already inside String and Ident tokens, so a semicolon within a literal
        // is not refused.
        switch (t.kind) {
        case Tok::Semicolon:
            f.error = QStringLiteral("语句中不能包含分号，一次只能执行一条语句！");
            return f;
        case Tok::Comment:
            f.error = QStringLiteral("语句中不能包含注释！");
            return f;
        case Tok::Bad:
            f.error = QStringLiteral("语句中的引号不匹配！");
            return f;
        case Tok::LParen:
            // The limit also bounds the recursion of buildTree, rewriteList and render.
            if (++depth > 100) { f.error = QStringLiteral("语句中的括号嵌套太深！"); return f; }
            break;
        case Tok::RParen:
            // Checked at each token, because ")(" would come out even in the final count.
            if (--depth < 0) { f.error = QStringLiteral("语句中的括号不匹配！"); return f; }
            break;
        default: break;
        }
    }
    if (depth != 0) { f.error = QStringLiteral("语句中的括号不匹配！"); return f; }
    // Runs on the flat list, where names at every depth, those of subqueries included, are seen in
    // one pass.
    if (!readAs.isEmpty() && !readThroughViews(toks, readAs, &f.error)) return f;
    size_t pos = 0;
    auto tree = buildTree(toks, pos);
    rewriteList(tree);
    f.sql = render(tree).trimmed();
    f.ok = true;
    return f;
}

// Takes "top 10 a,b" apart into 10 and "a,b". Without a blank behind the number there is no match,
// and the whole text stays in columns.
SelectList splitTop(const QString& fldname)
{
    static const QRegularExpression re(QStringLiteral("^\\s*top\\s*(?:\\(\\s*(\\d+)\\s*\\)|(\\d+))\\s+"),
                                       QRegularExpression::CaseInsensitiveOption);
    SelectList s;
    const auto m = re.match(fldname);
    if (m.hasMatch()) {
        // Only one of the two groups is filled: the first for top (10), the second for top 10.
        s.top = (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toInt();
        s.columns = fldname.mid(m.capturedEnd()).trimmed();
    } else {
        s.columns = fldname.trimmed();
    }
    return s;
}

QStringList splitTopLevel(const QString& text)
{
    QStringList parts;
    const auto toks = tokenize(text);
    int depth = 0;
    QString cur;
    for (const Token& t : toks) {
        if (t.kind == Tok::LParen) ++depth;
        if (t.kind == Tok::RParen) --depth;
        if (t.kind == Tok::Comma && depth == 0) { parts << cur.trimmed(); cur.clear(); continue; }
        cur += t.text;
    }
    // A comma at the end gives an empty last part, so "a," has two parts; a blank text gives none.
    if (!cur.trimmed().isEmpty() || !parts.isEmpty()) parts << cur.trimmed();
    return parts;
}

// ASCII only, and so narrower than identStart, which also lets in other letters.
bool isIdentifier(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// The outputs are written only on success, and a missing alias gives an empty string. Any run of
// blanks separates the words; three words, as in "t as a", are refused.
bool parseTableName(const QString& text, QString* table, QString* alias)
{
    // Every request names its table: no pattern compiled for it each time.
    const QStringList parts = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2) return false;
    if (!isIdentifier(parts[0])) return false;
    if (parts.size() == 2 && !isIdentifier(parts[1])) return false;
    *table = parts[0];
    *alias = parts.size() == 2 ? parts[1] : QString();
    return true;
}

// Doubles the quotes inside, so it's becomes 'it''s'.
QString sqlLiteral(const QString& text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace vrnsrv
