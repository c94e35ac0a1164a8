#pragma once
// Templates come from the server one way only: the navigation page lists the
// server's styles (PR_Warn) and MySyncPrintCfg downloads the missing and
// newer ones into Print and inserts or refreshes their rows.

#include "printstyles.h"

#include <QString>

namespace vrn {
class HttpClient;
class MemTable;
}

// Downloads one template into Print (made when missing). True when a file of
// at least one byte was written. A name that is not a plain file name is
// refused: nothing is written outside Print. No message, no log entry.
bool MyGetFile(vrn::HttpClient& client, const QString& fileuid);

// A server style row (PR_Warn's columns) as a PrintStyle.
PrintStyle MyServerStyle(const vrn::MemTable& styles, int row);

// How many of the server's rows a sync would download: missing locally or out of date.
// -1 when the local store cannot be read.
int MyCountStylesToUpdate(const vrn::MemTable& styles, PrintStyleStore& store);

// Brings the local table and files in step with the server's list. Empty text
// when the pass ran to the end, else "同步失败！详细信息：" + the database's text.
QString MySyncPrintCfg(const vrn::MemTable& styles, vrn::HttpClient& client);
QString MySyncPrintCfg(const vrn::MemTable& styles, vrn::HttpClient& client, PrintStyleStore& store);

// PR_Warn: the server's list of styles into table; false when it brought none.
bool MyLoadServerStyles(vrn::MemTable& table, vrn::HttpClient& client);

// The navigation page's reminder: PR_Warn into styles, then how many of them this
// computer lacks or holds out of date (the print-style store's rule), read through
// a store connection of the calling thread's own; a failure counts nothing.
int MyCheckPrintStyles(vrn::MemTable& styles, vrn::HttpClient& client);
