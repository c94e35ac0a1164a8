#pragma once
// The navigation page without its view: the page text made from the template,
// today's notices and the number of print styles to update, and what a
// clicked link of the page does. No widgets; any thread may call these.

#include <QDateTime>
#include <QList>
#include <QString>

namespace vrn {
class MemTable;
}

// The notices the page lists: those whose start and end dates (compared as
// yyyy-mm-dd texts on the server) include the server's date.
inline constexpr const char* kMyNoticeCondition =
    "convert(nvarchar(20),startdate,23)<=convert(nvarchar(20),getdate(),23) and "
    "convert(nvarchar(20),enddate,23)>=convert(nvarchar(20),getdate(),23)";

struct TMyNotice {
    QString callboardid;
    QString title;
    QString by_op;
    QDateTime opdate;
};
// The rows of v_oa_callboard ("title,by_op,opdate,callboardid") in their order.
QList<TMyNotice> MyNoticesOf(const vrn::MemTable& table);

// The page template as shipped (":/navigator/template.html").
QString MyWelcomeTemplate();
// The list items that replace "$nbgg$": one numbered link per notice, every
// server text escaped; the "暂无内部公告！" item when there is none.
QString MyNoticeItems(const QList<TMyNotice>& notices);
// The whole page: every "$nbgg$" and "$xt_warn1$" of the template replaced.
QString MyBuildWelcomeHtml(const QString& templ, const QList<TMyNotice>& notices, int styleUpdateCount);

// The link name of a clicked address: the text after its last '/', '\\' or ':'.
QString MyWelcomeLinkName(const QString& url);

// What a link of the page does.
struct TMyWelcomeLink {
    enum Kind {
        LetThrough,  // a page (its name contains "html"): the view may show it
        Nothing,     // cancelled, nothing runs
        Command,     // the main window's command `handler`, with its right check
        Notice,      // the notice viewer for `noticeId` (digits only, above 0)
        SyncStyles,  // ask, then bring the print styles up to date
    };
    Kind kind = Nothing;
    QString handler;
    QString noticeId;
};
// styleUpdateCount: the reminder's count; its link asks nothing at 0.
TMyWelcomeLink MyWelcomeLinkAction(const QString& name, int styleUpdateCount);
