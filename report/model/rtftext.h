#pragma once
// Plain text of an RTF payload, for rich-text objects (drawn with the object's font).

#include <QByteArray>
#include <QString>

namespace report {

// The RTF inside a property stream or other framing: from "{\rtf" to its closing brace.
QByteArray extractRtf(const QByteArray& bytes);
// Paragraphs become "\n"; \'hh bytes are read in the document's code page (GB18030 for
// 936 and unknown ANSI, Windows-1252 for 1252), \uN as Unicode.
QString rtfToPlainText(const QByteArray& rtf);

} // namespace report
