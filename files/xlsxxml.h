#pragma once
// The large parts of an .xlsx workbook read straight from their bytes: the
// shared strings and the worksheets. Their shape is fixed (sst/si/r/t,
// sheetData/row/c/v/is), so a plain scanner reads them many times faster than
// a general XML reader. Bad XML is an error with a message, never a crash.

#include "sheetreader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The texts of <si> entries: plain <t> and rich runs <r><t>, phonetic runs left out,
// Excel's "_xHHHH_" escapes decoded (inline strings too).
QStringList MyXlsxSharedStrings(const QByteArray& xml, QString* error = nullptr);

struct TMyXlsxContext {
    QStringList strings;     // shared strings by index
    QVector<char> xfDate;    // per cell style: 0 number, 1 date, 2 time only
    QStringList xfCode;      // per cell style: the number format's code
    bool date1904 = false;
};
// One worksheet part into rows of cell texts (the rules of sheetreader.h).
bool MyXlsxReadSheetXml(const QByteArray& xml, const TMyXlsxContext& context, TMySheet* out, QString* error);
