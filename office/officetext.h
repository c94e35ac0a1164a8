#pragma once
// Pure helpers of the office windows: the clock they stamp with, the notice
// text shown as escaped HTML with its links, key texts taken from links.

#include <QDateTime>
#include <QString>

#include <functional>

// The office windows' current time (notice and note stamps, the numbering
// example). Tests fix it; an empty function restores the computer's clock.
QDateTime MyOfficeNow();
void MySetOfficeClock(std::function<QDateTime()> clock);

// 'yyyy-mm-dd hh:mm:ss' of the office clock.
QString MyOfficeNowText();

// A key given as text: a whole positive decimal number, nothing else
// (no sign, blanks or fractions). 0 when it is not one.
qlonglong MyPositiveId(const QString& text);

// Line breaks as one LF each (the editors give LF; stored texts may carry CR LF).
QString MyPlainLineBreaks(const QString& text);

// The text as HTML: every character escaped, line breaks and blanks kept, web
// addresses (http://, https://, www.) made links.
QString MyLinkedTextHtml(const QString& text);
