#pragma once
// Reading a worksheet of an Excel workbook as text: .xlsx through our own
// reader (ZIP + XML), .xls (Excel 97-2003 and 5.0/95) through our own reader,
// other .xls through FreeXL. Every cell comes out as the text
// the import sends: integral numbers without ".0", other numbers with up to
// 15 significant digits, dates "yyyy-mm-dd" (with " hh:mm:ss" when they hold
// a time), booleans "True"/"False", error values as Excel shows them ("#N/A"),
// formulas as their cached result.

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

struct TMySheet {
    QStringList columns;          // row 1; an empty header is "F" + its column number, a repeated one "name(n)"
    QVector<QStringList> rows;    // rows 2.. up to the last used row, blank rows kept, each columns.size() wide
};

class IMySheetReader {
public:
    virtual ~IMySheetReader() = default;
    // Opens the workbook and lists its sheets; false with a message on failure.
    virtual bool open(const QString& path, QString* error) = 0;
    virtual QStringList sheetNames() const = 0;
    // Reads one sheet by name; false with a message on failure.
    virtual bool readSheet(const QString& name, TMySheet* out, QString* error) = 0;
};

// The reader for the file's kind (by extension: .xlsx/.xlsm or .xls), or null.
std::unique_ptr<IMySheetReader> MyMakeSheetReader(const QString& path);
std::unique_ptr<IMySheetReader> MyMakeXlsxReader();
std::unique_ptr<IMySheetReader> MyMakeXlsReader();

// Cell text rules, shared by both readers.
QString MySheetNumberText(double v);
// Serial day number to text; date1904 for workbooks of that date system. A day
// that the 1900 system has and the calendar has not (0 "January 0", 60
// "February 29") reads as Excel shows it in the cell's format code.
QString MySheetDateText(double serial, bool date1904, bool timeOnly = false, const QString& code = QString());
// Whether a number format code shows a date or time.
bool MySheetFormatIsDate(const QString& code);
bool MySheetBuiltinFormatIsDate(int id);
// How a cell style of number format `id` (custom code `code`, empty for a
// built-in one) shows numbers: 0 as numbers, 1 as dates, 2 as times only;
// *shownCode gets the code it shows them with (built-in ones spelt out).
char MySheetFormatKind(int id, const QString& code, QString* shownCode = nullptr);
// Fills header gaps with "F" + n, makes repeated names distinct ("条码(2)"),
// pads rows to the header's width; drops trailing blank rows.
void MySheetFinish(TMySheet* sheet);
