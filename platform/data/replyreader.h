#pragma once
// Lenient reader of the server's reply envelope: the first pair of the object,
// whatever its name, holds an array whose element 0 is the object of result
// keys. Text that is not JSON, or of another shape, gives no value and no error.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vrn {

class ReplyReader {
public:
    ReplyReader();
    ~ReplyReader();
    ReplyReader(ReplyReader&&) noexcept;
    ReplyReader& operator=(ReplyReader&&) noexcept;

    // The body is decoded as GB18030 (pure ASCII decodes the same).
    static ReplyReader parse(const QByteArray& body);

    bool isValid() const;                       // the envelope had the expected shape
    bool contains(const QString& key) const;
    QStringList keys() const;                   // in the order written
    // A result key's value as text: a string without its quotes, a number or
    // literal as written, an array or object as its compact JSON. Empty when absent.
    QString text(const QString& key) const;
    // The same value as UTF-8 bytes, without a UTF-16 copy: for a large
    // "datacontent", base64Decode(reply.bytes("datacontent")).
    QByteArray bytes(const QString& key) const;
    // A result key's value, as bytes() gives it, written straight into out
    // without reading the other values into copies: for the pieces of a large
    // file. out may lie inside the body at or before the value (it is decoded
    // in place then). The bytes written; -1 when the body is no envelope, the
    // key is missing or its value exceeds capacity.
    static qsizetype stringInto(const QByteArray& body, const QString& key, char* out, qsizetype capacity);
    // Integer conversion of text(); nullopt when absent or not an integer.
    std::optional<qint64> integer(const QString& key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vrn
