#pragma once
// Byte-level reader and writer of the template XML subset: elements with
// attributes only. Whatever else sits between elements (spaces, comments,
// processing instructions, stray text) is kept as raw bytes.

#include "fr3node.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace report {

enum class Fr3Dialect { Utf8, Ansi };  // Ansi: non-UTF-8 attributes are GB18030

struct Fr3Parsed {
    QByteArray prolog;                 // everything before the root element
    std::unique_ptr<Fr3Node> root;
    QByteArray epilog;                 // everything after it
    Fr3Dialect dialect = Fr3Dialect::Utf8;
    QByteArray newline = "\r\n";
    QString error;                     // empty on success
};

class Fr3Tokenizer {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttributes = 20000;
    static Fr3Parsed parse(const QByteArray& bytes);

    // Attribute value codec. Entities: &lt; &gt; &amp; &quot; &apos; &#N; &#xN;.
    static QString decodeValue(const QByteArray& raw, bool utf8Only, bool* wasAnsi = nullptr);
    static QByteArray encodeValue(const QString& value, char quote, bool utf8Only, Fr3Dialect dialect);
};

class Fr3Writer {
public:
    static QByteArray write(const QByteArray& prolog, const Fr3Node& root, const QByteArray& epilog,
                            Fr3Dialect dialect, const QByteArray& newline);
private:
    static void writeNode(QByteArray& out, const Fr3Node& n, int depth, Fr3Dialect d, const QByteArray& nl);
};

} // namespace report
