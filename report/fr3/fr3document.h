#pragma once
// A template file as a tree of Fr3Node. An untouched document saves byte for
// byte; an edited one rewrites only the attributes that changed.

#include "fr3node.h"
#include "fr3tokenizer.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace report {

class Fr3Document {
public:
    static constexpr qint64 kMaxFileBytes = 64ll * 1024 * 1024;

    Fr3Document();
    ~Fr3Document();
    Fr3Document(Fr3Document&&) noexcept;
    Fr3Document& operator=(Fr3Document&&) noexcept;

    // A missing, unreadable, oversized or malformed file leaves the document
    // empty, writes an error-log line and returns false.
    bool load(const QString& path);
    bool loadFromData(const QByteArray& bytes, const QString& origin = QString());
    void clear();
    // A new, empty template: <TfrxReport> with one report page.
    void createNew();

    bool isEmpty() const { return !root_; }
    Fr3Node* root() const { return root_.get(); }
    QString errorString() const { return error_; }
    bool isModified() const { return root_ && root_->isModified(); }

    Fr3Dialect dialect() const { return dialect_; }
    void setDialect(Fr3Dialect d) { dialect_ = d; }

    QByteArray toBytes() const;
    // Atomic: the old file stays whole if writing fails.
    bool save(const QString& path, QString* error = nullptr) const;

private:
    std::unique_ptr<Fr3Node> root_;
    QByteArray prolog_, epilog_;
    QByteArray newline_ = "\r\n";
    Fr3Dialect dialect_ = Fr3Dialect::Utf8;
    QString error_;
};

} // namespace report
