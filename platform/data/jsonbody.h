#pragma once
// Request bodies: an ordered JSON object serialised as pure ASCII, every
// character below 32 and above 127 as a \uXXXX escape (surrogate pairs beyond
// the BMP), '/' left as it is.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace vrn {

using OrderedJson = nlohmann::ordered_json;

QByteArray writeJsonAscii(const OrderedJson& value);
// The inside of a string value as writeJsonAscii writes it (no quotes), for
// text too large to copy into a value: appended piece by piece (pieces cut
// between UTF-8 sequences), or only its length.
void appendJsonAsciiContent(std::string& out, const char* s, size_t n);
// The same into a buffer with room for 6 * n bytes (the longest escapes); the bytes written.
size_t writeJsonAsciiContent(char* out, const char* s, size_t n);
size_t jsonAsciiContentLength(const char* s, size_t n);

// Helpers so callers pass QString and keep the key order they add in.
void addString(OrderedJson& obj, const char* key, const QString& value);
void addNumber(OrderedJson& obj, const char* key, qint64 value);
void addNull(OrderedJson& obj, const char* key);
void addStringArray(OrderedJson& obj, const QString& key, const QStringList& values);

} // namespace vrn
