/*
 * Turns texts into keys, plain line breaks and HTML with links, without any state but the compiled
 * patterns.
 */
#include "officetext.h"

#include <QRegularExpression>

qlonglong MyPositiveId(const QString& text)
{
    // At most 18 digits, so the value always fits a qlonglong. "-5", " 5" and "1.0" do not match
    // and give 0.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return 0;
    return text.toLongLong();
}

QString MyPlainLineBreaks(const QString& text)
{
    QString s = text;
    // The pairs go first; otherwise each CR LF would end up as two breaks.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString MyLinkedTextHtml(const QString& text)
{
    // ASCII address characters only: Chinese punctuation ends an address.
    static const QRegularExpression url(
        QStringLiteral(R"((?:https?://|www\.)[A-Za-z0-9\-._~:/?#\[\]@!$&()*+,;=%]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString plain = MyPlainLineBreaks(text);
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    qsizetype at = 0;
    for (auto it = url.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString address = m.captured();
        // A sentence's closing mark is not part of the address.
        while (!address.isEmpty() && QStringLiteral(".,;:!?)]").contains(address.back()))
            address.chop(1);
        if (address.endsWith(QLatin1String("://")) || address.compare(QLatin1String("www."), Qt::CaseInsensitive) == 0)
            continue;
        // The text before a link and the link itself are escaped separately, so the tags added
        // here stay markup.
        html += plain.mid(at, m.capturedStart() - at).toHtmlEscaped();
        const QString href = address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
            ? QStringLiteral("http://") + address
            : address;
        html += QStringLiteral("<a href=\"") + href.toHtmlEscaped() + QStringLiteral("\">") + address.toHtmlEscaped()
            + QStringLiteral("</a>");
        at = m.capturedStart() + address.size();
    }
    html += plain.mid(at).toHtmlEscaped();
    html += QStringLiteral("</div>");
    return html;
}
