#pragma once
// One element of a template, with everything needed to write it back exactly:
// the bytes before it, each attribute's own spacing, quote and raw value, and
// the bytes of its tag end and closing tag. Edits mark attributes dirty; the
// writer re-encodes only those.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace report {

struct Fr3Attribute {
    QByteArray lead;      // whitespace before the name
    QByteArray name;      // as stored (ASCII)
    QByteArray assign;    // bytes from the end of the name to the opening quote, "=" mostly
    char quote = '"';
    QByteArray raw;       // value bytes as stored, entities unresolved
    QString value;        // decoded value
    bool dirty = false;   // value changed since load: the writer encodes `value`
    bool loaded = false;  // came from the file: lead/assign/quote are the file's

    QString nameString() const { return QString::fromLatin1(name); }
    bool isUtf8Only() const;  // ".UTF8" / ".UTF8W" names are always UTF-8
};

class Fr3Node {
public:
    explicit Fr3Node(const QString& tag);
    ~Fr3Node();
    Fr3Node(const Fr3Node&) = delete;
    Fr3Node& operator=(const Fr3Node&) = delete;

    QString tag() const { return tag_; }
    Fr3Node* parent() const { return parent_; }

    // Attributes in file order. Lookup is exact first, then case-insensitive.
    int attributeCount() const { return int(attrs_.size()); }
    const Fr3Attribute& attribute(int i) const { return attrs_[size_t(i)]; }
    int indexOf(QStringView name) const;
    bool has(QStringView name) const { return indexOf(name) >= 0; }
    QString value(QStringView name, const QString& fallback = QString()) const;
    // Sets a value; unchanged values leave the attribute untouched, new ones are
    // appended after the last attribute.
    void setValue(const QString& name, const QString& value);
    bool removeAttribute(QStringView name);

    // Children in file order.
    int childCount() const { return int(children_.size()); }
    Fr3Node* child(int i) const { return children_[size_t(i)].get(); }
    int indexOfChild(const Fr3Node* n) const;
    Fr3Node* firstChild(QStringView tag) const;   // case-insensitive tag
    Fr3Node* addChild(const QString& tag, int index = -1);
    Fr3Node* insertChild(std::unique_ptr<Fr3Node> node, int index = -1);
    std::unique_ptr<Fr3Node> takeChild(Fr3Node* node);
    bool removeChild(Fr3Node* node) { return takeChild(node) != nullptr; }
    // Deep copy with fresh formatting (for copy/paste in the designer).
    std::unique_ptr<Fr3Node> clone() const;

    // True when this node or anything below it differs from what was loaded.
    bool isModified() const;

private:
    friend class Fr3Tokenizer;
    friend class Fr3Writer;

    QString tag_;
    QByteArray rawTag_;
    Fr3Node* parent_ = nullptr;
    std::vector<Fr3Attribute> attrs_;
    std::vector<std::unique_ptr<Fr3Node>> children_;
    // Raw pieces, used verbatim when the node came from a file (loaded_).
    QByteArray lead_;       // bytes before '<'
    QByteArray tagEnd_;     // after the last attribute, through '>' or '/>'
    QByteArray innerTail_;  // after the last child, before '</'
    QByteArray closeTag_;   // "</Tag>" as stored
    bool loaded_ = false;
    bool selfClosing_ = true;
    bool structureChanged_ = false; // children added or removed
    bool attrsRemoved_ = false;
};

} // namespace report
