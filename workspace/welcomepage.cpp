/*
 * Turns notice rows and the template into the page text, and turns a clicked address back into an
 * action. MyNoticesOf feeds MyBuildWelcomeHtml on the way out; MyWelcomeLinkName feeds
 * MyWelcomeLinkAction on the way back. The two directions meet in the link names: the prefix
 * written by noticeItem must stay the one MyWelcomeLinkAction looks for.
 */
#include "welcomepage.h"

#include "platform/data/memtable.h"

#include <QFile>
#include <QRegularExpression>

#include <climits>

// Stays outside any namespace, because Q_INIT_RESOURCE declares a global function and would not
// link from inside one.
static void initNavigatorResources() { Q_INIT_RESOURCE(navigator); }

// An inactive table gives an empty list, and a missing column leaves its field empty in every
// notice.
QList<TMyNotice> MyNoticesOf(const vrn::MemTable& table)
{
    QList<TMyNotice> out;
    if (!table.isActive())
        return out;
    const int cTitle = table.columnIndex(QStringLiteral("title"));
    const int cBy = table.columnIndex(QStringLiteral("by_op"));
    const int cDate = table.columnIndex(QStringLiteral("opdate"));
    const int cId = table.columnIndex(QStringLiteral("callboardid"));
    for (int r = 0; r < table.rowCount(); ++r) {
        TMyNotice n;
        if (cId >= 0)
            n.callboardid = table.text(r, cId);
        if (cTitle >= 0)
            n.title = table.text(r, cTitle);
        if (cBy >= 0)
            n.by_op = table.text(r, cBy);
        if (cDate >= 0) {
            const QVariant v = table.value(r, cDate);
            // Values other than a QDateTime are read as ISO text; unreadable text gives an invalid
            // date, which prints as nothing.
            n.opdate = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime()
                                                                  : QDateTime::fromString(v.toString(), Qt::ISODate);
        }
        out << n;
    }
    return out;
}

QString MyWelcomeTemplate()
{
    initNavigatorResources();
    QFile f(QStringLiteral(":/navigator/template.html"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

namespace {
// The caller must pass text already escaped; id and title are escaped here. The three-argument
// arg() replaces in one pass, so a "%1" inside a notice title is not taken for a placeholder.
QString noticeItem(const QString& id, const QString& title, const QString& text)
{
    return QStringLiteral("<li><a href=\"ShowForm_NBGG%1\" title=\"%2\">%3</a></li>")
        .arg(id.toHtmlEscaped(), title.toHtmlEscaped(), text);
}
}

QString MyNoticeItems(const QList<TMyNotice>& notices)
{
    // Id 0 makes this link do nothing when clicked, since MyWelcomeLinkAction accepts only ids
    // above 0.
    if (notices.isEmpty())
        return noticeItem(QStringLiteral("0"), QStringLiteral("暂无内部公告"), QStringLiteral("暂无内部公告！"));
    QString items;
    int n = 1;
    for (const TMyNotice& notice : notices) {
        // Notices are written by operators: their texts must not become markup.
        const QString text = QString::number(n++) + QStringLiteral("、") + notice.title.toHtmlEscaped() +
                             QLatin1Char('(') + notice.by_op.toHtmlEscaped() + QStringLiteral(" 发布于 ") +
                             notice.opdate.toString(QStringLiteral("yyyy-MM-dd hh:mm")) + QLatin1Char(')');
        items += noticeItem(notice.callboardid, QStringLiteral("点击查看详细内容"), text);
    }
    return items;
}

QString MyBuildWelcomeHtml(const QString& templ, const QList<TMyNotice>& notices, int styleUpdateCount)
{
    QString page = templ;
    page.replace(QStringLiteral("$nbgg$"), MyNoticeItems(notices));
    // The count is shown in brackets: 3 becomes "(3)", and 0 still shows as "(0)".
    page.replace(QStringLiteral("$xt_warn1$"), QLatin1Char('(') + QString::number(styleUpdateCount) + QLatin1Char(')'));
    return page;
}

QString MyWelcomeLinkName(const QString& url)
{
    qsizetype at = -1;
    for (QChar sep : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        at = std::max(at, url.lastIndexOf(sep));
    return url.mid(at + 1);
}

// The "html" test comes first, so a name containing it is never a command. Command names must
// match exactly, including case; unmatched names stay Nothing.
TMyWelcomeLink MyWelcomeLinkAction(const QString& name, int styleUpdateCount)
{
    TMyWelcomeLink out;
    if (name.contains(QLatin1String("html"))) {
        out.kind = TMyWelcomeLink::LetThrough;
        return out;
    }
    static const struct {
        const char* link;
        const char* handler;
    } commands[] = {
        {"ShowForm_KHML", "B_B_CustomerListClick"},      {"ShowForm_CPML", "B_B_GoodsListClick"},
        {"ShowForm_DRKHZL", "B_B_CustomerInputClick"},   {"ShowForm_DRCPZL", "B_B_Input_GoodsInfoClick"},
        {"ShowForm_DRCPTW", "B_B_Input_GoodsPic1Click"}, {"ShowForm_XTSZ", "B_S_SysSetClick"},
        {"ShowForm_WDSZ", "B_T_WdszClick"},              {"ShowForm_DYPZ", "B_O_DypzClick"},
    };
    for (const auto& c : commands)
        if (name == QLatin1String(c.link)) {
            out.kind = TMyWelcomeLink::Command;
            out.handler = QLatin1String(c.handler);
            return out;
        }
    const QLatin1String notice("ShowForm_NBGG");
    if (name.contains(notice)) {
        // The id goes into the viewer's query: a positive number and nothing else.
        const QString id = name.mid(notice.size());
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
        bool ok = false;
        // Ten digits fit a qlonglong, so the range is checked on the true value: 2147483647
        // passes, 2147483648 leaves Nothing.
        const qlonglong n = digits.match(id).hasMatch() ? id.toLongLong(&ok) : 0;
        if (ok && n > 0 && n <= INT_MAX) {
            out.kind = TMyWelcomeLink::Notice;
            // Written back from the number, so leading zeros are dropped: "0012" becomes "12".
            out.noticeId = QString::number(n);
        }
        return out;
    }
    if (name == QLatin1String("ShowForm_DYYS") && styleUpdateCount > 0)
        out.kind = TMyWelcomeLink::SyncStyles;
    return out;
}
