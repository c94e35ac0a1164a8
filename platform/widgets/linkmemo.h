#pragma once
// The remark boxes' editor: plain text in which web addresses show as links
// (blue, underlined) as they are typed. Only the look changes: the text, its
// undo steps and what is saved stay plain.

#include <QList>
#include <QPlainTextEdit>

namespace vrn {

struct TextSpan {
    int start = 0;
    int length = 0;
    bool operator==(const TextSpan& o) const { return start == o.start && length == o.length; }
};

// The web addresses in a line: "http://", "https://", "ftp://", "file:", "mailto:"
// or "www." up to the first blank, quote, angle bracket or character beyond ASCII,
// without the punctuation that ends a sentence.
QList<TextSpan> findWebAddresses(const QString& text);

class LinkMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LinkMemo(QWidget* parent = nullptr);
};

} // namespace vrn
