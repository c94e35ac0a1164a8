#pragma once
// Pure helpers of the office windows: the notice text shown as escaped HTML
// with its links, key texts taken from links.

#include <QString>

// A key given as text: a whole positive decimal number, nothing else
// (no sign, blanks or fractions). 0 when it is not one.
qlonglong MyPositiveId(const QString& text);

// Line breaks as one LF each (the editors give LF; stored texts may carry CR LF).
QString MyPlainLineBreaks(const QString& text);

// The text as HTML: every character escaped, line breaks and blanks kept, web
// addresses (http://, https://, www.) made links.
QString MyLinkedTextHtml(const QString& text);
