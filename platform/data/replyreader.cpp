/*
 * Reads the reply envelope, an object whose first member is a list starting with the result
 * object, into key and value pairs. readEnvelope() walks the whole text and hands each pair of
 * that object to a visitor, which must consume the value. parse() stores all pairs as UTF-8 for
 * the accessors, while stringInto() picks out one value and, for ASCII replies with a string
 * value, builds no pairs. Either way a reply counts only if it is well formed to its end.
 */
#include "platform/data/replyreader.h"

#include "platform/data/jsonlexer.h"

#include <QStringDecoder>

#include <cstring>

#include <utility>
#include <vector>

namespace vrn {

using detail::Lexer;
using detail::Tok;

struct ReplyReader::Impl {
    bool valid = false;
    std::vector<std::pair<QString, QByteArray>> pairs; // values as UTF-8

    // Names are compared exactly, case included, and the first of several equal names wins. The
    // pointer is into pairs and lasts only as long as they are unchanged.
    const QByteArray* find(const QString& key) const
    {
        for (const auto& p : pairs)
            if (p.first == key) return &p.second;
        return nullptr;
    }
};

ReplyReader::ReplyReader() : d(std::make_unique<Impl>()) {}
ReplyReader::~ReplyReader() = default;
// A reader that was moved from has no Impl left: the accessors would dereference null, so it may
// only be assigned to or destroyed.
ReplyReader::ReplyReader(ReplyReader&&) noexcept = default;
ReplyReader& ReplyReader::operator=(ReplyReader&&) noexcept = default;

namespace {

// An array or object as compact JSON: the source span without blanks outside strings.
QByteArray compact(const char* b, const char* e)
{
    std::string out;
    out.reserve(size_t(e - b));
    bool inStr = false;
    for (const char* c = b; c < e; ++c) {
        const char ch = *c;
        if (inStr) {
            out.push_back(ch);
            // The escaped byte is copied together with its backslash, so an escaped quote does not
            // end the string and blanks after it are still kept.
            if (ch == '\\' && c + 1 < e) out.push_back(*++c);
            else if (ch == '"') inStr = false;
        } else if (ch == '"') {
            inStr = true;
            out.push_back(ch);
        } else if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') {
            // Blanks go only here, outside strings: {"a b": [1, 2]} becomes {"a b":[1,2]}.
            out.push_back(ch);
        }
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Each pair of the result object: the key's raw text, and the lexer at its value.
template <class Visit>
bool readResultObject(Lexer& lx, Visit&& visit)
{
    if (!lx.eat('{')) return false;
    // An empty result object is valid and yields no pairs.
    if (lx.eat('}')) return true;
    do {
        std::string_view raw;
        bool esc;
        if (!lx.rawString(raw, esc) || !lx.eat(':')) return false;
        // The visitor has to leave the lexer just past the value, since a comma or the closing
        // brace is expected next.
        if (!visit(raw, esc)) return false;
    } while (lx.eat(','));
    return lx.eat('}');
}

// {"<any>":[{...}, ...], ...} and nothing after it.
template <class Visit>
bool readEnvelope(Lexer& lx, Visit&& visit)
{
    std::string_view raw;
    bool esc;
    if (!lx.eat('{')) return false;
    if (!lx.rawString(raw, esc) || !lx.eat(':')) return false;
    if (!lx.eat('[')) return false;
    if (lx.peekValue() != Tok::ObjBegin) return false;
    if (!readResultObject(lx, visit)) return false;
    // Further list elements, and further members after the list, are checked for syntax and
    // otherwise ignored.
    while (lx.eat(','))
        if (!lx.skipValue(1)) return false;
    if (!lx.eat(']')) return false;
    while (lx.eat(',')) {
        if (!lx.rawString(raw, esc) || !lx.eat(':') || !lx.skipValue(1)) return false;
    }
    return lx.eat('}') && lx.atEnd();
}

// One pass without an early exit: it runs many bytes at a time over a large reply.
bool isAscii(const QByteArray& body)
{
    unsigned char high = 0;
    for (const char c : body) high |= static_cast<unsigned char>(c);
    return !(high & 0x80);
}

} // namespace

ReplyReader ReplyReader::parse(const QByteArray& body)
{
    ReplyReader r;
    // Pure ASCII (what an escaping server sends) decodes to itself; skip the
    // code page conversion of large result sets then.
    QByteArray utf8 = body;
    if (!isAscii(body)) {
        QStringDecoder dec("GB18030");
        // The lexer works on UTF-8, so the text is converted first. If Qt offers no GB18030
        // decoder, the body is taken as UTF-8.
        utf8 = (dec.isValid() ? QString(dec.decode(body)) : QString::fromUtf8(body)).toUtf8();
    }
    Lexer lx(utf8.constData(), utf8.constData() + utf8.size());
    // Pairs are gathered aside because the visitor runs before the rest of the envelope is
    // checked; a reply broken further on yields an invalid reader without pairs.
    std::vector<std::pair<QString, QByteArray>> pairs;
    const bool ok = readEnvelope(lx, [&](std::string_view rawKey, bool keyEscaped) {
        QString key = detail::decodeString(rawKey, keyEscaped);
        QByteArray text;
        const Tok t = lx.peekValue();
        if (t == Tok::String) {
            std::string_view raw;
            bool esc;
            if (!lx.rawString(raw, esc)) return false;
            text = detail::decodeUtf8Bytes(raw, esc);
        } else {
            // Blanks before the value are passed first, so that the copied span starts at the
            // value itself.
            lx.ws();
            const char* b = lx.pos();
            if (!lx.skipValue(1)) return false;
            if (t == Tok::ArrBegin || t == Tok::ObjBegin) text = compact(b, lx.pos());
            else text = QByteArray(b, lx.pos() - b);
        }
        pairs.emplace_back(std::move(key), std::move(text));
        return true;
    });
    if (!ok) return r;
    r.d->valid = true;
    r.d->pairs = std::move(pairs);
    return r;
}

qsizetype ReplyReader::stringInto(const QByteArray& body, const QString& key, char* out, qsizetype capacity)
{
    if (!isAscii(body)) {
        // The code page road of parse(), then a copy.
        const ReplyReader r = parse(body);
        if (!r.contains(key)) return -1;
        const QByteArray v = r.bytes(key);
        // A value that does not fit is refused, not cut. No terminating zero is written, so the
        // caller needs the returned length; an empty value returns 0, which differs from the -1 of
        // a failure.
        if (v.size() > capacity) return -1;
        std::memcpy(out, v.constData(), size_t(v.size()));
        return v.size();
    }
    // UTF-8, to compare with the decoded key bytes.
    const std::string wanted = key.toStdString();
    Lexer lx(body.constData(), body.constData() + body.size());
    std::string_view found;
    bool foundEscaped = false, have = false, isString = false;
    const bool ok = readEnvelope(lx, [&](std::string_view rawKey, bool keyEscaped) {
        // The first pair of a name is the one parse() reads.
        if (!have && detail::decodeUtf8(rawKey, keyEscaped) == wanted) {
            have = true;
            if (lx.peekValue() == Tok::String) {
                isString = true;
                // Only a view into body is taken here. Decoding waits until the whole envelope has
                // proved valid, so a malformed reply writes nothing to out.
                return lx.rawString(found, foundEscaped);
            }
        }
        return lx.skipValue(1);
    });
    if (!ok || !have) return -1;
    // This road parses the body a second time, in full.
    if (!isString) {
        // A number or literal: its text, as bytes() gives it.
        const QByteArray v = parse(body).bytes(key);
        if (v.size() > capacity) return -1;
        std::memcpy(out, v.constData(), size_t(v.size()));
        return v.size();
    }
    return detail::decodeUtf8Into(found, foundEscaped, out, capacity);
}

bool ReplyReader::isValid() const { return d->valid; }

bool ReplyReader::contains(const QString& key) const { return d->find(key) != nullptr; }

QStringList ReplyReader::keys() const
{
    QStringList out;
    for (const auto& p : d->pairs) out << p.first;
    return out;
}

QString ReplyReader::text(const QString& key) const
{
    const QByteArray* v = d->find(key);
    // A missing key gives an empty string just as an empty value does; contains() tells them
    // apart.
    return v ? QString::fromUtf8(*v) : QString();
}

QByteArray ReplyReader::bytes(const QString& key) const
{
    const QByteArray* v = d->find(key);
    return v ? *v : QByteArray();
}

std::optional<qint64> ReplyReader::integer(const QString& key) const
{
    const QByteArray* v = d->find(key);
    if (!v) return std::nullopt;
    bool ok = false;
    // Strings count too, so both 12 and " 12 " give 12. Text such as 1.5, an empty value or a
    // number beyond 64 bits gives nullopt.
    const qint64 n = v->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

} // namespace vrn
