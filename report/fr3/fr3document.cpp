/*
 * Holds one template as a node tree together with the bytes around the root, and moves it between
 * disk, tokenizer and writer. load checks the file and passes its bytes to loadFromData, which
 * takes over the parse result; save goes the other way through toBytes. Loading and creating both
 * start from clear, so a failed load leaves an empty document with only the error text set.
 */
#include "fr3document.h"

#include "fr3log.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace report {

Fr3Document::Fr3Document() = default;
Fr3Document::~Fr3Document() = default;
Fr3Document::Fr3Document(Fr3Document&&) noexcept = default;
Fr3Document& Fr3Document::operator=(Fr3Document&&) noexcept = default;

void Fr3Document::clear()
{
    root_.reset();
    prolog_.clear();
    epilog_.clear();
    newline_ = "\r\n";
    dialect_ = Fr3Dialect::Utf8;
    error_.clear();
}

bool Fr3Document::load(const QString& path)
{
    clear();
    QFile f(path);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        error_ = QStringLiteral("template not found: %1").arg(path);
        logError(error_);
        return false;
    }
    if (f.size() > kMaxFileBytes) {
        error_ = QStringLiteral("template too large (%1 bytes): %2").arg(f.size()).arg(path);
        logError(error_);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read template %1: %2").arg(path, f.errorString());
        logError(error_);
        return false;
    }
    // Reading stops one byte past the cap: a file that grew after the size check is still rejected
    // by loadFromData, without being read whole.
    return loadFromData(f.read(kMaxFileBytes + 1), path);
}

bool Fr3Document::loadFromData(const QByteArray& bytes, const QString& origin)
{
    clear();
    if (bytes.size() > kMaxFileBytes) {
        error_ = QStringLiteral("template too large: %1").arg(origin);
        logError(error_);
        return false;
    }
    Fr3Parsed p = Fr3Tokenizer::parse(bytes);
    // A null root is the tokenizer's sign of failure. Members are assigned only after this test,
    // so a malformed template leaves them at the defaults set by clear.
    if (!p.root) {
        error_ = QStringLiteral("malformed template %1: %2").arg(origin, p.error);
        logError(error_);
        return false;
    }
    root_ = std::move(p.root);
    prolog_ = p.prolog;
    epilog_ = p.epilog;
    newline_ = p.newline;
    // Keeping the file's dialect and newline lets later edits be written in the same encoding and
    // with the same line breaks.
    dialect_ = p.dialect;
    return true;
}

// The nodes made here did not come from a file, so isModified is true from the start.
void Fr3Document::createNew()
{
    clear();
    // The prolog carries its own line break because the writer puts none before a new root.
    prolog_ = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n";
    root_ = std::make_unique<Fr3Node>(QStringLiteral("TfrxReport"));
    root_->setValue(QStringLiteral("Version"), QStringLiteral("6.9.15"));
    root_->setValue(QStringLiteral("ScriptLanguage"), QStringLiteral("PascalScript"));
    root_->setValue(QStringLiteral("ScriptText.Text"), QStringLiteral("begin\r\n\r\nend."));
    root_->setValue(QStringLiteral("PrintOptions.Printer"), QStringLiteral("Default"));
    Fr3Node* page = root_->addChild(QStringLiteral("TfrxReportPage"));
    page->setValue(QStringLiteral("Name"), QStringLiteral("Page1"));
    page->setValue(QStringLiteral("PaperWidth"), QStringLiteral("210"));
    page->setValue(QStringLiteral("PaperHeight"), QStringLiteral("297"));
    page->setValue(QStringLiteral("PaperSize"), QStringLiteral("9"));
    epilog_ = "\r\n";
}

QByteArray Fr3Document::toBytes() const
{
    if (!root_)
        return QByteArray();
    return Fr3Writer::write(prolog_, *root_, epilog_, dialect_, newline_);
}

bool Fr3Document::save(const QString& path, QString* error) const
{
    QSaveFile f(path);
    if (!root_) {
        if (error) *error = QStringLiteral("empty template");
        return false;
    }
    const QByteArray bytes = toBytes();
    // The order matters: commit replaces the target only after a successful open and a complete
    // write. A short write ends the chain before commit, and the QSaveFile then discards its
    // temporary data.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        const QString why = QStringLiteral("cannot save template %1: %2").arg(path, f.errorString());
        logError(why);
        if (error) *error = why;
        return false;
    }
    return true;
}

} // namespace report
