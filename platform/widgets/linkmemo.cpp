#include "linkmemo.h"

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace vrn {

QList<TextSpan> findWebAddresses(const QString& text)
{
    // Printable ASCII but the quotes and angle brackets, which end an address.
    static const QRegularExpression re(
        QStringLiteral("(?:\\b(?:https?|ftp)://|\\bfile:|\\bmailto:|\\bwww\\.)[!#-&(-;=?-~]+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString closing = QStringLiteral(".,;:!?)]}");
    QList<TextSpan> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString s = m.captured();
        // The punctuation that ends a sentence is not part of the address.
        while (!s.isEmpty() && closing.contains(s.back()))
            s.chop(1);
        // A scheme or "www." alone is no address yet.
        static const QRegularExpression bare(QStringLiteral("^(?:(?:https?|ftp)://|file:|mailto:|www\\.)$"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (!s.isEmpty() && !bare.match(s).hasMatch())
            out << TextSpan{int(m.capturedStart()), int(s.size())};
    }
    return out;
}

namespace {
class LinkHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat link;
        link.setForeground(QColor(Qt::blue));
        link.setFontUnderline(true);
        for (const TextSpan& s : findWebAddresses(text))
            setFormat(s.start, s.length, link);
    }
};
} // namespace

LinkMemo::LinkMemo(QWidget* parent) : QPlainTextEdit(parent) { new LinkHighlighter(document()); }

} // namespace vrn
