/*
 * Turns template bytes into a node tree and back. The parser makes one forward pass and files each
 * byte of the input under a node, an attribute, the prolog or the epilog, so the writer can
 * rebuild an untouched document by joining the pieces. Only attribute values are decoded, and the
 * encoding found in them sets the dialect used for writing changed values. Text, comments and
 * CDATA between tags are carried along unread.
 */
#include "fr3tokenizer.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace report {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameEnd(char c) { return isSpace(c) || c == '/' || c == '>' || c == '='; }

bool isValidUtf8(const QByteArray& b)
{
    // Stateless makes a sequence cut off at the end count as an error. The decoder works only when
    // its result is converted to a string, so the text is built and dropped before hasError is
    // asked.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(dec.decode(b));
    return !dec.hasError();
}

bool hasHighBytes(const QByteArray& b)
{
    for (char c : b)
        if (uchar(c) >= 0x80)
            return true;
    return false;
}

// Resolves in a single pass, so "&amp;lt;" becomes "&lt;" and not "<".
QString resolveEntities(const QString& s)
{
    if (!s.contains(QLatin1Char('&')))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('&')) {
            out.append(c);
            continue;
        }
        const qsizetype semi = s.indexOf(QLatin1Char(';'), i + 1);
        // A semicolon further away than this is taken as ordinary text, and the ampersand stays
        // literal.
        if (semi < 0 || semi - i > 12) {
            out.append(c);
            continue;
        }
        const QStringView ent = QStringView(s).mid(i + 1, semi - i - 1);
        char32_t cp = 0;
        bool ok = true;
        if (ent == u"lt") cp = '<';
        else if (ent == u"gt") cp = '>';
        else if (ent == u"amp") cp = '&';
        else if (ent == u"quot") cp = '"';
        else if (ent == u"apos") cp = '\'';
        else if (ent.startsWith(u"#x") || ent.startsWith(u"#X")) cp = ent.mid(2).toUInt(&ok, 16);
        else if (ent.startsWith(u"#")) cp = ent.mid(1).toUInt(&ok, 10);
        else ok = false;
        // Zero, surrogates and values above 0x10FFFF are not characters that can be stored, so
        // such references stay as written.
        if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.append(c);  // not an entity we know: keep the text as it stands
            continue;
        }
        out.append(QString::fromUcs4(&cp, 1));
        i = semi;
    }
    return out;
}

} // namespace

// Pure ASCII says nothing about the encoding. With high bytes, valid UTF-8 wins and GB18030 is the
// fallback: C4 E3 is invalid UTF-8, because E3 cannot follow C4, so it is read as GB18030 and
// reported through wasAnsi. A name marked as UTF-8 skips that test and never reports it.
QString Fr3Tokenizer::decodeValue(const QByteArray& raw, bool utf8Only, bool* wasAnsi)
{
    if (wasAnsi)
        *wasAnsi = false;
    QString text;
    if (!hasHighBytes(raw)) {
        text = QString::fromLatin1(raw);
    } else if (utf8Only || isValidUtf8(raw)) {
        text = QString::fromUtf8(raw);
    } else {
        QStringDecoder gb("GB18030");
        text = gb.isValid() ? QString(gb.decode(raw)) : QString::fromLatin1(raw);
        if (wasAnsi)
            *wasAnsi = true;
    }
    return resolveEntities(text);
}

// Escapes markup characters as decimal references, and of the two quotes only the one that
// surrounds the value. "A&B" becomes "A&#38;B", so a value holding the literal text "&lt;"
// survives a reload.
QByteArray Fr3Tokenizer::encodeValue(const QString& value, char quote, bool utf8Only, Fr3Dialect dialect)
{
    QString esc;
    esc.reserve(value.size() + 8);
    for (QChar c : value) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('&')) esc += QLatin1String("&#38;");
        else if (c == QLatin1Char('<')) esc += QLatin1String("&#60;");
        else if (c == QLatin1Char('>')) esc += QLatin1String("&#62;");
        else if (c == QLatin1Char('"') && quote == '"') esc += QLatin1String("&#34;");
        else if (c == QLatin1Char('\'') && quote == '\'') esc += QLatin1String("&#39;");
        else if (u < 0x20) esc += QStringLiteral("&#%1;").arg(u);
        else esc += c;
    }
    // Names marked as UTF-8 ignore the document's dialect, matching decodeValue.
    if (utf8Only || dialect == Fr3Dialect::Utf8)
        return esc.toUtf8();
    QStringEncoder gb("GB18030");
    if (!gb.isValid())
        return esc.toUtf8();
    return gb.encode(esc);
}

Fr3Parsed Fr3Tokenizer::parse(const QByteArray& b)
{
    Fr3Parsed r;
    // One CRLF anywhere decides for the whole file, even if other lines end in a bare line feed.
    if (b.contains("\r\n"))
        r.newline = "\r\n";
    else if (b.contains('\n'))
        r.newline = "\n";
    const qsizetype n = b.size();
    qsizetype pos = 0;
    // Bytes passed over but not yet owned by a node. The next start tag takes them as its lead, a
    // closing tag as its inner tail.
    QByteArray pending;
    // The open elements, outermost first. The pointers do not own; the nodes belong to r.root and
    // its descendants and stay in place when the child vectors grow.
    std::vector<Fr3Node*> stack;
    bool ansi = false;
    bool rootDone = false;

    // The reported byte is the '<' of the tag at fault, since pos moves on only after a tag is
    // complete. The result is moved out, so the caller must return at once.
    auto fail = [&](const QString& why) {
        r.error = QStringLiteral("%1 (byte %2)").arg(why).arg(pos);
        r.root.reset();
        return std::move(r);
    };

    while (pos < n) {
        // Getting here without another tag means the root is missing or still open; the check
        // after the loop reports which.
        const qsizetype lt = b.indexOf('<', pos);
        if (lt < 0) {
            pending += b.mid(pos);
            pos = n;
            break;
        }
        pending += b.mid(pos, lt - pos);
        pos = lt;
        // Moves pos just past the end marker and adds the skipped bytes to pending, so they are
        // written back unchanged.
        auto skipTo = [&](const char* end) -> bool {
            const qsizetype e = b.indexOf(end, pos);
            if (e < 0)
                return false;
            const qsizetype stop = e + qsizetype(qstrlen(end));
            pending += b.mid(pos, stop - pos);
            pos = stop;
            return true;
        };
        const QByteArrayView rest = QByteArrayView(b).sliced(pos);
        // Comments and CDATA must be tested before the general "<!" case, which would match them
        // too and stop at the first '>' inside them.
        if (rest.startsWith("<!--")) {
            if (!skipTo("-->")) return fail(QStringLiteral("unterminated comment"));
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            if (!skipTo("]]>")) return fail(QStringLiteral("unterminated CDATA"));
            continue;
        }
        if (rest.startsWith("<?")) {
            if (!skipTo("?>")) return fail(QStringLiteral("unterminated processing instruction"));
            continue;
        }
        if (rest.startsWith("<!")) {
            if (!skipTo(">")) return fail(QStringLiteral("unterminated declaration"));
            continue;
        }
        if (rest.startsWith("</")) {
            const qsizetype gt = b.indexOf('>', pos);
            if (gt < 0) return fail(QStringLiteral("unterminated closing tag"));
            const QByteArray raw = b.mid(pos, gt + 1 - pos);
            // Cuts off "</" and ">": for "</Tag >" the size is 7, so mid(2, 4) gives "Tag " and
            // trimming leaves "Tag".
            const QByteArray name = raw.mid(2, raw.size() - 3).trimmed();
            if (stack.empty()) return fail(QStringLiteral("closing tag without element"));
            Fr3Node* top = stack.back();
            // Compares the stored bytes, so case counts: </tag> does not close <Tag>.
            if (name != top->rawTag_) return fail(QStringLiteral("closing tag </%1> does not match <%2>")
                                                      .arg(QString::fromLatin1(name), top->tag_));
            top->innerTail_ = pending;
            top->closeTag_ = raw;
            pending.clear();
            stack.pop_back();
            pos = gt + 1;
            // With the root closed the scan stops, and what follows becomes the epilog.
            if (stack.empty()) {
                rootDone = true;
                break;
            }
            continue;
        }
        // A start tag.
        if (rootDone || (!stack.empty() && int(stack.size()) >= kMaxDepth))
            return fail(rootDone ? QStringLiteral("second root element") : QStringLiteral("elements nested too deep"));
        // p runs ahead through the tag while pos stays on its '<'.
        qsizetype p = pos + 1;
        while (p < n && !isNameEnd(b[p]))
            ++p;
        if (p == pos + 1) return fail(QStringLiteral("element without a name"));
        auto node = std::make_unique<Fr3Node>(QString());
        node->rawTag_ = b.mid(pos + 1, p - pos - 1);
        node->tag_ = QString::fromUtf8(node->rawTag_);
        node->loaded_ = true;
        node->lead_ = pending;
        pending.clear();
        bool closed = false;
        while (!closed) {
            // Whitespace here belongs to whatever comes next: the lead of an attribute, or the tag
            // end, so <A b="1" /> stores " />" as tagEnd_.
            const qsizetype wsStart = p;
            while (p < n && isSpace(b[p]))
                ++p;
            if (p >= n) return fail(QStringLiteral("unterminated start tag <%1>").arg(node->tag_));
            if (b[p] == '>') {
                node->tagEnd_ = b.mid(wsStart, p + 1 - wsStart);
                node->selfClosing_ = false;
                p += 1;
                closed = true;
            } else if (b[p] == '/' && p + 1 < n && b[p + 1] == '>') {
                node->tagEnd_ = b.mid(wsStart, p + 2 - wsStart);
                node->selfClosing_ = true;
                p += 2;
                closed = true;
            } else {
                // No whitespace was skipped, so two attributes touch, as in a="1"b="2".
                if (p == wsStart) return fail(QStringLiteral("attributes not separated in <%1>").arg(node->tag_));
                Fr3Attribute a;
                a.loaded = true;
                a.lead = b.mid(wsStart, p - wsStart);
                const qsizetype ns = p;
                while (p < n && !isNameEnd(b[p]))
                    ++p;
                if (p == ns) return fail(QStringLiteral("bad attribute in <%1>").arg(node->tag_));
                a.name = b.mid(ns, p - ns);
                const qsizetype as = p;
                while (p < n && isSpace(b[p]))
                    ++p;
                if (p >= n || b[p] != '=') return fail(QStringLiteral("attribute %1 without a value").arg(a.nameString()));
                ++p;
                while (p < n && isSpace(b[p]))
                    ++p;
                if (p >= n || (b[p] != '"' && b[p] != '\'')) return fail(QStringLiteral("attribute %1 not quoted").arg(a.nameString()));
                // Spaces around the equals sign are kept here, so a = "1" is written back as it
                // was.
                a.assign = b.mid(as, p - as);
                a.quote = b[p];
                const qsizetype vs = p + 1;
                // Only the same quote ends a value; '<', '>' and the other quote may stand inside
                // it.
                const qsizetype ve = b.indexOf(a.quote, vs);
                if (ve < 0) return fail(QStringLiteral("unterminated value of %1").arg(a.nameString()));
                a.raw = b.mid(vs, ve - vs);
                bool wasAnsi = false;
                a.value = decodeValue(a.raw, a.isUtf8Only(), &wasAnsi);
                // One value read as GB18030 is enough to make the whole document Ansi.
                ansi = ansi || wasAnsi;
                p = ve + 1;
                if (int(node->attrs_.size()) >= kMaxAttributes) return fail(QStringLiteral("too many attributes"));
                node->attrs_.push_back(std::move(a));
            }
        }
        pos = p;
        const bool self = node->selfClosing_;
        Fr3Node* raw = node.get();
        // The bytes before the root go to the prolog and are cleared from the node, or the writer
        // would put them out twice.
        if (stack.empty()) {
            r.prolog = raw->lead_;
            raw->lead_.clear();
            r.root = std::move(node);
        } else {
            raw->parent_ = stack.back();
            stack.back()->children_.push_back(std::move(node));
        }
        // A self-closing element gets no stack entry because no closing tag will follow; as the
        // root it ends the scan.
        if (self) {
            if (stack.empty()) {
                rootDone = true;
                break;
            }
        } else {
            stack.push_back(raw);
        }
    }
    if (!rootDone) {
        // The message is built before the reset, because the stack points into the tree that the
        // reset destroys.
        r.error = !stack.empty() ? QStringLiteral("unexpected end of file inside <%1>").arg(stack.back()->tag_)
                                 : QStringLiteral("no root element");
        r.root.reset();
        return r;
    }
    r.epilog = pending + b.mid(pos);
    if (r.epilog.contains('<')) {
        // Anything but comments and processing instructions after the root is a fault.
        QByteArray tail = r.epilog;
        qsizetype i = 0;
        while ((i = tail.indexOf('<', i)) >= 0) {
            const QByteArrayView t = QByteArrayView(tail).sliced(i);
            if (!t.startsWith("<!--") && !t.startsWith("<?")) {
                r.root.reset();
                r.error = QStringLiteral("content after the root element");
                return r;
            }
            ++i;
        }
    }
    r.dialect = ansi ? Fr3Dialect::Ansi : Fr3Dialect::Utf8;
    return r;
}

QByteArray Fr3Writer::write(const QByteArray& prolog, const Fr3Node& root, const QByteArray& epilog,
                            Fr3Dialect dialect, const QByteArray& newline)
{
    QByteArray out;
    out.reserve(prolog.size() + epilog.size() + 4096);
    out += prolog;
    writeNode(out, root, 0, dialect, newline);
    out += epilog;
    return out;
}

// Writes a node and its subtree. Loaded parts go out as stored; nodes made in code get a line
// break and two spaces per level, so one at depth 2 is indented by four.
void Fr3Writer::writeNode(QByteArray& out, const Fr3Node& n, int depth, Fr3Dialect d, const QByteArray& nl)
{
    if (n.loaded_)
        out += n.lead_;
    else if (depth > 0)
        out += nl + QByteArray(depth * 2, ' ');
    out += '<';
    out += n.rawTag_;
    for (const Fr3Attribute& a : n.attrs_) {
        if (a.loaded) {
            out += a.lead;
            out += a.name;
            out += a.assign;
        } else {
            out += ' ';
            out += a.name;
            out += '=';
        }
        const char q = a.loaded ? a.quote : '"';
        out += q;
        // A changed value is escaped for the quote that will surround it, which for a loaded
        // attribute is the file's own.
        out += a.dirty ? Fr3Tokenizer::encodeValue(a.value, q, a.isUtf8Only(), d) : a.raw;
        out += q;
    }
    const bool hasChildren = !n.children_.empty();
    // A loaded <A></A> keeps its open form even without children, while a self-closing element
    // that has gained children must be opened.
    const bool openForm = hasChildren || (n.loaded_ && !n.selfClosing_);
    if (n.loaded_) {
        if (openForm && n.selfClosing_) {
            // Turns the stored end into an opening one: " />" loses its last two bytes and becomes
            // " >".
            QByteArray e = n.tagEnd_;
            e.chop(2);
            out += e + '>';
        } else {
            out += n.tagEnd_;
        }
    } else {
        out += openForm ? ">" : "/>";
    }
    if (!openForm)
        return;
    for (const auto& c : n.children_)
        writeNode(out, *c, depth + 1, d, nl);
    // A loaded element that was self-closing has no stored closing tag, so once it has children it
    // gets a generated one, as new nodes do.
    if (n.loaded_ && !n.selfClosing_) {
        out += n.innerTail_;
        out += n.closeTag_;
    } else {
        out += nl + QByteArray(depth * 2, ' ');
        out += "</" + n.rawTag_ + '>';
    }
}

} // namespace report
