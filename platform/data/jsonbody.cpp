#include "platform/data/jsonbody.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace vrn {

namespace {

void escapeUnit(std::string& out, unsigned u)
{
    static const char* hex = "0123456789ABCDEF";
    char buf[6] = {'\\', 'u', hex[(u >> 12) & 15], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
    out.append(buf, 6);
}

// The string holds UTF-8; every code point below 32 or above 127 becomes
// \uXXXX (two escapes, a surrogate pair, beyond the BMP).
void writeString(std::string& out, const std::string& s)
{
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* e = p + s.size();
    while (p < e) {
        // Runs of plain printable ASCII (all of a result set's Base64) go out in one piece.
        const auto* run = p;
        while (run < e && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\') ++run;
        if (run != p) {
            out.append(reinterpret_cast<const char*>(p), size_t(run - p));
            p = run;
            continue;
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == '"') out.append("\\\"");
            else if (b == '\\') out.append("\\\\");
            else if (b < 0x20) escapeUnit(out, b);
            else out.push_back(char(b));
            ++p;
            continue;
        }
        unsigned cp = 0xFFFD;
        int len = 1;
        auto cont = [&](int i) { return p + i < e && (p[i] & 0xC0) == 0x80; };
        if ((b & 0xE0) == 0xC0 && b >= 0xC2 && cont(1)) {
            cp = ((b & 0x1F) << 6) | (p[1] & 0x3F);
            len = 2;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            len = 3;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        p += len;
        if (cp >= 0x10000) {
            escapeUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            escapeUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            escapeUnit(out, cp);
        }
    }
    out.push_back('"');
}

void writeValue(std::string& out, const OrderedJson& v)
{
    switch (v.type()) {
    case OrderedJson::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            writeString(out, it.key());
            out.push_back(':');
            writeValue(out, it.value());
        }
        out.push_back('}');
        break;
    }
    case OrderedJson::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out.push_back(',');
            first = false;
            writeValue(out, e);
        }
        out.push_back(']');
        break;
    }
    case OrderedJson::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case OrderedJson::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); break;
    case OrderedJson::value_t::number_integer: out.append(std::to_string(v.get<std::int64_t>())); break;
    case OrderedJson::value_t::number_unsigned: out.append(std::to_string(v.get<std::uint64_t>())); break;
    case OrderedJson::value_t::number_float: {
        const double d = v.get<double>();
        if (!std::isfinite(d)) {
            out.append("null");
            break;
        }
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        out.append(buf, r.ptr);
        break;
    }
    default: out.append("null"); break;
    }
}

} // namespace

QByteArray writeJsonAscii(const OrderedJson& value)
{
    std::string out;
    writeValue(out, value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

void addString(OrderedJson& obj, const char* key, const QString& value)
{
    obj[key] = value.toStdString();
}

void addNumber(OrderedJson& obj, const char* key, qint64 value)
{
    obj[key] = static_cast<std::int64_t>(value);
}

void addNull(OrderedJson& obj, const char* key)
{
    obj[key] = nullptr;
}

void addStringArray(OrderedJson& obj, const QString& key, const QStringList& values)
{
    auto arr = OrderedJson::array();
    for (const auto& v : values) arr.push_back(v.toStdString());
    obj[key.toStdString()] = std::move(arr);
}

} // namespace vrn
