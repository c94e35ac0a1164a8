// The worksheet readers: the same logical sheet from several producers.

#include "files/sheetreader.h"
#include "files/xlsxxml.h"
#include "platform/widgets/biff8writer.h"
#include "platform/widgets/gridexport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>

#include <minizip/zip.h>
#include <xlsxwriter.h>

namespace {

struct Opened {
    std::unique_ptr<IMySheetReader> reader;
    QString error;
};

// Opens the book with the reader that fits its file name and reads the named sheet, or the first
// one when no name is given. Errors are reported through EXPECT, so a sheet comes back even after
// a failed read, and the callers check its size before they index rows.
TMySheet readFirst(const QString& path, QStringList* names = nullptr, const QString& sheet = QString())
{
    auto r = MyMakeSheetReader(path);
    EXPECT_TRUE(r);
    QString err;
    EXPECT_TRUE(r->open(path, &err)) << err.toStdString();
    if (names)
        *names = r->sheetNames();
    TMySheet s;
    EXPECT_TRUE(r->readSheet(sheet.isEmpty() ? r->sheetNames().value(0) : sheet, &s, &err)) << err.toStdString();
    return s;
}

// A workbook as libxlsxwriter writes it: shared strings, rich runs, numbers,
// formulas with cached results, custom date formats, a blank row, booleans.
QString writeXlsxWriterBook(const QString& dir, bool constantMemory)
{
    const QString path = dir + (constantMemory ? "/inline.xlsx" : "/book.xlsx");
    lxw_workbook_options opt = {};
    // In constant memory mode libxlsxwriter writes strings into the cells and not into the shared
    // table, which gives the second kind of book. It also requires the rows to be written from top
    // to bottom, an order the calls below must keep.
    opt.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(path.toUtf8().constData(), &opt);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "产品 资料");
    workbook_add_worksheet(wb, "Sheet 2");
    lxw_format* date = workbook_add_format(wb);
    // The backslash makes the hyphen a literal in the number format; readers have to drop it
    // before they judge or apply the format.
    format_set_num_format(date, "yyyy\\-mm\\-dd");
    lxw_format* cjkDate = workbook_add_format(wb);
    format_set_num_format(cjkDate, "yyyy\"年\"m\"月\"d\"日\"");
    lxw_format* stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    // Header: a rich string mixing Chinese and Latin, as office programs write "*产品编号".
    if (!constantMemory) {
        // The first run is bold, the second has no format, and a null pointer ends the list. Read
        // back, the runs must join to the same text the other branch writes as one string.
        lxw_rich_string_tuple f1 = {bold, (char*)"*"};
        lxw_rich_string_tuple f2 = {nullptr, (char*)"产品编号"};
        lxw_rich_string_tuple* parts[] = {&f1, &f2, nullptr};
        worksheet_write_rich_string(ws, 0, 0, parts, nullptr);
    } else {
        worksheet_write_string(ws, 0, 0, "*产品编号", nullptr);
    }
    worksheet_write_string(ws, 0, 1, "数量", nullptr);
    worksheet_write_string(ws, 0, 2, "生产日期", nullptr);
    worksheet_write_string(ws, 0, 3, "时间", nullptr);
    worksheet_write_string(ws, 0, 4, "合计", nullptr);
    worksheet_write_string(ws, 0, 5, "在用", nullptr);
    worksheet_write_string(ws, 0, 7, "条码", nullptr);  // column G left without header
    worksheet_write_string(ws, 1, 0, "A001", nullptr);
    worksheet_write_number(ws, 1, 1, 12, nullptr);
    worksheet_write_number(ws, 1, 2, 45170, date);        // 2023-09-01
    // The fraction is the time of day: 0.3541666667 * 86400 is 30600 seconds, which is 08:30:00.
    worksheet_write_number(ws, 1, 3, 45170.3541666667, stamp);
    // The cached sum is 0.30000000000000004 as a double, and the test expects "0.3", so the reader
    // has to round and not print every digit.
    worksheet_write_formula_num(ws, 1, 4, "=0.1+0.2", nullptr, 0.1 + 0.2);
    worksheet_write_boolean(ws, 1, 5, 1, nullptr);
    // Thirteen digits, as barcodes have; they must come back in full and not in exponent form.
    worksheet_write_number(ws, 1, 7, 6901234567892.0, nullptr);
    // row 3 stays blank
    worksheet_write_string(ws, 3, 0, "  B002 ", nullptr);
    worksheet_write_number(ws, 3, 1, 1.5, nullptr);
    worksheet_write_number(ws, 3, 2, 45170, cjkDate);
    worksheet_write_formula_str(ws, 3, 4, "=\"x\"&\"y\"", nullptr, "xy");
    worksheet_write_boolean(ws, 3, 5, 0, nullptr);
    // Gives the column without a header a value, which has to be found under the name made from
    // its position, F7.
    worksheet_write_string(ws, 3, 6, "G列", nullptr);
    // Closing writes the file and frees the workbook with its sheets and formats, so none of the
    // pointers above may be used after it.
    EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    return path;
}

bool zipWrite(const QString& path, const QList<QPair<QString, QByteArray>>& parts)
{
    // Mode 0 creates the archive anew, replacing a file of that name.
    zipFile zip = zipOpen64(path.toLocal8Bit().constData(), 0);
    if (!zip)
        return false;
    // Once a step fails, ok stays false and the short circuit skips the remaining zip calls.
    bool ok = true;
    for (const auto& p : parts) {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip64(zip, p.first.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, p.second.constData(), unsigned(p.second.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first in the condition so that it runs, and frees the handle, even when ok
    // is already false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// What spreadsheet programs of Linux desktops write and libxlsxwriter does not:
// absolute part names, rich runs with phonetic runs, inline strings, the 1904
// date system, numbers of many digits, leading zeros kept as text, no "r" on cells.
QString writeHandMadeBook(const QString& dir)
{
    const QString path = dir + "/hand.xlsx";
    // The sheets are tied to their parts by the ids rId2 and rId3 and not by position, and
    // date1904 moves every date of the book to the other starting day.
    const QByteArray workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr date1904=\"1\"/>"
        "<sheets><sheet name=\"隐藏\" sheetId=\"1\" state=\"hidden\" r:id=\"rId2\"/>"
        "<sheet name=\"数据\" sheetId=\"2\" r:id=\"rId3\"/></sheets></workbook>";
    // One target starts at the root of the package and the other is relative to the folder of the
    // workbook part; both have to lead into xl/worksheets.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId2\" Type=\"x\" Target=\"/xl/worksheets/hidden.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"x\" Target=\"worksheets/data.xml\"/></Relationships>";
    // The text inside rPh is a reading aid and must not enter the string, so entry 0 reads
    // "*产品编号". Entry 2 is empty and still takes an index.
    const QByteArray strings =
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><r><rPr><b/></rPr><t>*</t></r><r><t>产品</t></r><r><t xml:space=\"preserve\">编号</t></r>"
        "<rPh sb=\"0\" eb=\"2\"><t>チャンピン</t></rPh></si>"
        "<si><t>日期</t></si><si><t/></si></sst>";
    // The s attribute of a cell is an index into cellXfs and not a format id: s="1" leads to
    // format 164, a date, and s="2" to 49, the built-in text format.
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"49\"/></cellXfs></styleSheet>";
    // Row 1 has no cell references, so its cells count on from column A. Row 5 is missing and must
    // come out blank, and row 9 holds only a style, which must not make the sheet longer.
    const QByteArray data =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><r><t>备</t></r><r><t>注</t></r></is></c>"
        "<c t=\"s\"><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" s=\"1\"><v>0</v></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t>中文ABC123</t></is></c></row>"
        "<row r=\"3\" spans=\"1:4\"/>"
        "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>A1</f><v>00123</v></c><c r=\"B4\" s=\"1\"><v>44440.5</v></c>"
        "<c r=\"C4\"><v>123456789012345678901</v></c><c r=\"D4\" t=\"e\"><v>#DIV/0!</v></c></row>"
        "<row r=\"6\"><c r=\"A6\"><v>1.23456789012345678E+20</v></c></row>"
        "<row r=\"9\"><c r=\"B9\" s=\"2\"/></row>"
        "</sheetData></worksheet>";
    const QByteArray hidden =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData/></worksheet>";
    EXPECT_TRUE(zipWrite(path, {{"[Content_Types].xml", "<Types/>"},
                                {"xl/workbook.xml", workbook},
                                {"xl/_rels/workbook.xml.rels", rels},
                                {"xl/sharedStrings.xml", strings},
                                {"xl/styles.xml", styles},
                                {"xl/worksheets/data.xml", data},
                                {"xl/worksheets/hidden.xml", hidden}}));
    return path;
}

} // namespace

TEST(XlsxReader, CellKindsAsLibxlsxwriterWritesThem)
{
    QTemporaryDir dir;
    for (bool constantMemory : {false, true}) {
        SCOPED_TRACE(constantMemory ? "inline strings" : "shared strings");
        QStringList names;
        const TMySheet s = readFirst(writeXlsxWriterBook(dir.path(), constantMemory), &names);
        EXPECT_EQ(names, QStringList({"产品 资料", "Sheet 2"}));
        EXPECT_EQ(s.columns, QStringList({"*产品编号", "数量", "生产日期", "时间", "合计", "在用", "F7", "条码"}));
        ASSERT_EQ(s.rows.size(), 3);  // the blank row in the middle is kept
        EXPECT_EQ(s.rows[0], QStringList({"A001", "12", "2023-09-01", "2023-09-01 08:30:00", "0.3", "True", "",
                                          "6901234567892"}));
        // Eight empty strings: a blank row is as wide as the header and not an empty list.
        EXPECT_EQ(s.rows[1], QStringList(QVector<QString>(8).toList()));
        EXPECT_EQ(s.rows[2], QStringList({"  B002 ", "1.5", "2023-09-01", "", "xy", "False", "G列", ""}));
    }
}

TEST(XlsxReader, WhatOtherProducersWrite)
{
    QTemporaryDir dir;
    QStringList names;
    const QString path = writeHandMadeBook(dir.path());
    // Asked for by name because the first sheet of the book is the hidden one, which has no rows.
    const TMySheet s = readFirst(path, &names, "数据");
    EXPECT_EQ(names, QStringList({"隐藏", "数据"}));  // hidden sheets are listed too
    EXPECT_EQ(s.columns, QStringList({"*产品编号", "日期", "备注", "F4"}));
    ASSERT_EQ(s.rows.size(), 5);  // rows 2..6; the styled empty row 9 is not used
    // Serial 0 is a real day in the 1904 system, the first one.
    EXPECT_EQ(s.rows[0], QStringList({"", "1904-01-01", "中文ABC123", ""}));
    EXPECT_EQ(s.rows[1], QStringList({"", "", "", ""}));
    // The two systems lie 1462 days apart, so 44440.5 here is 45902.5 in the 1900 system:
    // 2025-09-02 at noon. The 21 digits of the next cell exceed what a double holds and are kept
    // as written.
    EXPECT_EQ(s.rows[2], QStringList({"00123", "2025-09-02 12:00:00", "123456789012345678901", "#DIV/0!"}));
    // A number in exponent form goes through a double and keeps 15 significant digits, the rest
    // filled with zeros: 123456789012346 and six zeros.
    EXPECT_EQ(s.rows[4][0], "123456789012346000000");
}

TEST(XlsxReader, BadFilesGiveAMessage)
{
    QTemporaryDir dir;
    const QString notZip = dir.path() + "/bad.xlsx";
    QFile f(notZip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    f.close();
    const QString noBook = dir.path() + "/empty.xlsx";
    ASSERT_TRUE(zipWrite(noBook, {{"readme.txt", "x"}}));
    // Three kinds of failure: a file that is no zip archive, an archive without a workbook part,
    // and no file at all. A reader is made for each, since the file name alone decides that; open
    // is what fails.
    for (const QString& p : {notZip, noBook, dir.path() + "/missing.xlsx"}) {
        auto r = MyMakeSheetReader(p);
        QString err;
        EXPECT_FALSE(r->open(p, &err));
        EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_FALSE(MyMakeSheetReader(dir.path() + "/x.csv"));
}

// The sheet scanner on the XML forms producers write: prefixed names, entities,
// character references, CDATA, comments, CR LF, cells without reference after
// empty ones, formulas around the cached value; malformed parts are errors.
TEST(XlsxReader, SheetXmlFormsAndErrors)
{
    TMyXlsxContext cx;
    // The empty si element has to produce an entry, or the indexes after it would shift by one. CR
    // LF becomes LF as XML demands, and the entity declared in the DOCTYPE is not expanded: it
    // stays as "&e;".
    cx.strings = MyXlsxSharedStrings(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE sst [<!ENTITY e \"x\">]>"
        "<x:sst xmlns:x=\"urn:x\"><x:si><x:t>A&amp;B &lt;&#x4E2D;&#25991;&gt;</x:t></x:si>"
        "<x:si/><x:si><x:r><x:t><![CDATA[<raw> & ]]></x:t></x:r><!-- c --><x:r><x:t>a\r\nb&e;</x:t></x:r></x:si></x:sst>");
    ASSERT_EQ(cx.strings, QStringList({"A&B <中文>", "", "<raw> & a\nb&e;"}));
    // One entry for each style index: s="1" is a date and s="0" is not. The table uses s="9" too,
    // which lies past the end and counts as no date.
    cx.xfDate = {0, 1};
    // In the number case "0012" loses its zeros, "-2.50E+1" becomes -25, and "1e400", too large
    // for a double, stays as written. A short row is filled up to the width of the header, as
    // {"7", "", ""} shows.
    struct Case {
        const char* name;
        QByteArray body;                  // inside <sheetData>
        QVector<QStringList> expected;    // header first; empty with error
        bool error = false;
    } cases[] = {
        {"prefixed names and shared strings",
         "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" t=\"s\"><x:v>2</x:v></x:c></x:row>",
         {{"A&B <中文>", "<raw> & a\nb&e;"}}},
        {"a cell without reference follows the empty one before it",
         "<row><c t=\"s\"><v>1</v></c><c/><c t=\"str\"><f>1+1</f><v>2</v></c></row>"
         "<row><c><v> 7 </v></c></row>",
         {{"F1", "F2", "2"}, {"7", "", ""}}},
        {"numbers, dates by style, booleans, errors",
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>h</t></is></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>0012</v></c><c r=\"B2\" s=\"1\"><v>45170</v></c><c r=\"C2\" t=\"b\"><v>0</v></c>"
         "<c r=\"D2\"><v>-2.50E+1</v></c><c r=\"E2\" t=\"e\"><v>#N/A</v></c><c r=\"F2\" s=\"9\"><v>1e400</v></c></row>",
         {{"h", "F2", "F3", "F4", "F5", "F6"}, {"12", "2023-09-01", "False", "-25", "#N/A", "1e400"}}},
        {"unclosed cell", "<row><c><v>1</v></row>", {}, true},
        {"end tag of another element", "<row><c><v>1</c></v></row>", {}, true},
        {"attribute without quotes", "<row r=1><c><v>1</v></c></row>", {}, true},
        {"cut inside a tag", "<row><c r=\"A1\"", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the body cut inside a tag ends in a quote. It gets no closing tags, so that the
        // part really stops there.
        const QByteArray xml = "<worksheet><sheetData>" + c.body +
                               (c.body.endsWith("\"") ? QByteArray() : QByteArray("</sheetData></worksheet>"));
        TMySheet s;
        QString err;
        const bool ok = MyXlsxReadSheetXml(xml, cx, &s, &err);
        EXPECT_EQ(ok, !c.error) << err.toStdString();
        if (c.error) {
            EXPECT_TRUE(err.startsWith("工作表内容错误")) << err.toStdString();
            continue;
        }
        QVector<QStringList> got;
        // The header goes in front of the rows, the order in which the table lists the expected
        // lines.
        got << s.columns << s.rows;
        EXPECT_EQ(got, c.expected);
    }
    QString err;
    // The string table reports malformed XML through the same kind of message, here for an si that
    // closes before its t.
    MyXlsxSharedStrings("<sst><si><t>a</si></sst>", &err);
    EXPECT_FALSE(err.isEmpty());
}

namespace {
// BIFF8 records of our own making: what LibreOffice writes into .xls files and
// FreeXL 1.0.6 does not read: a string continued over a CONTINUE record,
// formula results (number and string), RK and MULRK numbers, dates by format.
QByteArray rec(quint16 type, const QByteArray& data)
{
    // A record is its type and the length of its data, each 16 bits little-endian, and then the
    // data: rec(0x0022, le16(0)) gives the bytes 22 00 02 00 00 00. The length field limits the
    // data to 65535 bytes.
    QByteArray r(4, '\0');
    qToLittleEndian<quint16>(type, r.data());
    qToLittleEndian<quint16>(quint16(data.size()), r.data() + 2);
    return r + data;
}
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}
// Copies the bytes as they lie in memory, which matches the little-endian order of the file only
// on a little-endian machine.
QByteArray f64(double d)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}
// Two bytes for each UTF-16 unit. A character outside the basic plane takes two units, which
// agrees with QString::size(), the count written in front of such texts.
QByteArray wide(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b += le16(c.unicode());
    return b;
}
// The six bytes that open the cell records below, except MULRK: row, column and format index, rows
// and columns counted from 0.
QByteArray cell(int row, int col, int xf) { return le16(row) + le16(col) + le16(xf); }

// Builds the global records and then the one sheet. The sheet list in the globals needs the
// sheet's offset, which is known only when the globals are complete, so that field is written as 0
// and patched afterwards.
QByteArray handMadeWorkbookStream()
{
    const QByteArray bof = rec(0x0809, le16(0x0600) + le16(0x0005) + QByteArray(12, '\0'));
    const QByteArray sheetBof = rec(0x0809, le16(0x0600) + le16(0x0010) + QByteArray(12, '\0'));
    // SST: "*产品编号" split inside its characters, then "备注".
    const QByteArray s1head = le16(5) + QByteArray(1, '\x01') + wide("*产");
    // The string announces 5 characters but only 2 fit before the record ends, so the reader has
    // to go on in the next record.
    const QByteArray sst = rec(0x00FC, le32(2) + le32(2) + s1head);
    // A continued string starts with a new flag byte, which must not be taken for text; here 1
    // again, for two bytes a character. After the remaining 3 characters comes the second string,
    // "AB", with flag 0 and one byte a character.
    const QByteArray cont = rec(0x003C, QByteArray(1, '\x01') + wide("品编号") + le16(2) + QByteArray(1, '\0') + "AB");
    QByteArray globals = bof + rec(0x0022, le16(0));
    globals += rec(0x041E, le16(164) + le16(10) + QByteArray(1, '\0') + "yyyy\\-mm\\-dd");
    // Cells name these by position: 0 to 15 are general, so the one added after the loop is number
    // 16.
    for (int i = 0; i < 16; ++i)
        globals += rec(0x00E0, le16(0) + le16(0) + QByteArray(16, '\0'));
    globals += rec(0x00E0, le16(0) + le16(164) + QByteArray(16, '\0'));  // xf 16: date
    const QString sheetName = "表 1";
    QByteArray bound = le32(0) + le16(0) + QByteArray(1, char(sheetName.size())) + QByteArray(1, '\x01') + wide(sheetName);
    // The 4 skips the record head; the offset is the first field of the data.
    const int boundAt = globals.size() + 4;
    globals += rec(0x0085, bound) + sst + cont + rec(0x000A, {});
    // The sheet is appended directly behind the globals, so their length is its offset.
    const quint32 sheetAt = quint32(globals.size());
    qToLittleEndian<quint32>(sheetAt, globals.data() + boundAt);
    QByteArray sheet = sheetBof;
    // This kind of cell holds only an index into the shared strings, while the LABEL records below
    // carry their text themselves.
    sheet += rec(0x00FD, cell(0, 0, 0) + le32(0));
    sheet += rec(0x00FD, cell(0, 1, 0) + le32(1));
    sheet += rec(0x0204, cell(0, 2, 0) + le16(2) + QByteArray(1, '\x01') + wide("日期"));
    sheet += rec(0x0204, cell(0, 3, 0) + le16(2) + QByteArray(1, '\x01') + wide("公式"));
    // The low two bits of an RK value are flags: 2 marks an integer, 1 a value to be divided by
    // 100. 42 is stored as 42 * 4 + 2 = 170.
    sheet += rec(0x027E, cell(1, 0, 0) + le32((42u << 2) | 2));                    // RK integer 42
    // One record for several cells of a row: row, first column, then a format index and RK value
    // for each, and the last column. 150 with both flags reads as 150 / 100 = 1.5, and 45170 with
    // format 16 as a date.
    sheet += rec(0x00BD, le16(1) + le16(1) + le16(0) + le32((150u << 2) | 3) + le16(16) + le32((45170u << 2) | 2) +
                             le16(2));                                                // MULRK 1.5, date
    sheet += rec(0x0006, cell(1, 3, 0) + f64(0.1 + 0.2) + le16(0) + le32(0) + le16(0));
    // A formula result ending in two FF bytes is not a number. Byte 0 tells its kind, 0 for a
    // string, and the text itself comes in the STRING record that follows directly.
    QByteArray strResult(8, '\0');
    strResult[0] = 0;
    strResult[6] = char(0xFF);
    strResult[7] = char(0xFF);
    sheet += rec(0x0006, cell(2, 3, 0) + strResult + le16(0) + le32(0) + le16(0));
    sheet += rec(0x0207, le16(2) + QByteArray(1, '\0') + "xy");
    // Column 0 comes after column 3 of the same row, so cells have to be placed by their own
    // column number and not by their order in the stream.
    sheet += rec(0x0203, cell(2, 0, 0) + f64(6901234567892.0));
    sheet += rec(0x000A, {});
    return globals + sheet;
}
} // namespace

TEST(XlsReader, ContinuedStringsFormulasAndRkNumbers)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/lo.xls";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(vrn::compoundFile(handMadeWorkbookStream()));
    f.close();
    QStringList names;
    const TMySheet s = readFirst(path, &names);
    EXPECT_EQ(names, QStringList({"表 1"}));
    EXPECT_EQ(s.columns, QStringList({"*产品编号", "AB", "日期", "公式"}));
    ASSERT_EQ(s.rows.size(), 2);
    EXPECT_EQ(s.rows[0], QStringList({"42", "1.5", "2023-09-01", "0.3"}));
    // Columns 1 and 2 have no records in this row and must come out as empty strings.
    EXPECT_EQ(s.rows[1], QStringList({"6901234567892", "", "", "xy"}));
}

TEST(XlsReader, ReadsWhatOurGridExportWrites)
{
    QTemporaryDir dir;
    vrn::ExportSheet sheet;
    sheet.title = "导出";
    sheet.columns = {{"a", "编号", 80, false, {}}, {"b", "数量", 80, true, {}}};
    sheet.rows.push_back({{false, 0, "A'01"}, {true, 3, "3"}});
    sheet.rows.push_back({{false, 0, "中文"}, {true, 2.25, "2.25"}});
    const QString path = dir.path() + "/grid.xls";
    ASSERT_TRUE(vrn::writeXls(path, sheet));
    const TMySheet s = readFirst(path);
    // The header read back is the captions of the export, not its column keys "a" and "b".
    EXPECT_EQ(s.columns, QStringList({"编号", "数量"}));
    ASSERT_EQ(s.rows.size(), 2);
    EXPECT_EQ(s.rows[0], QStringList({"A'01", "3"}));
    EXPECT_EQ(s.rows[1], QStringList({"中文", "2.25"}));
}

TEST(XlsReader, NotAWorkbookIsAnErrorWithAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/x.xls";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Longer than the 512-byte header of a compound file, so it is the content and not the length
    // that makes open fail.
    f.write(QByteArray(2048, 'x'));
    f.close();
    auto r = MyMakeSheetReader(path);
    QString err;
    EXPECT_FALSE(r->open(path, &err));
    EXPECT_FALSE(err.isEmpty());
    // After a failed open the reader can still be asked and has no sheets to offer.
    EXPECT_TRUE(r->sheetNames().isEmpty());
}

TEST(SheetText, NumbersAndDates)
{
    // Numbers are shown with at most 15 significant digits, so 0.1 + 0.2 loses its trailing 4 and
    // a 13-digit barcode stays whole. Very small values keep the exponent form.
    struct Case {
        double v;
        const char* text;
    } numbers[] = {{12, "12"}, {1.5, "1.5"}, {0.1 + 0.2, "0.3"}, {-3, "-3"}, {1e-7, "1e-07"}, {6901234567892.0, "6901234567892"}};
    for (const auto& c : numbers)
        EXPECT_EQ(MySheetNumberText(c.v), c.text) << c.v;
    EXPECT_EQ(MySheetDateText(45170, false), "2023-09-01");
    EXPECT_EQ(MySheetDateText(1, false), "1900-01-01");
    // The calendar has 59 days before 1 March 1900, which would make that day number 60. The 1900
    // system gives 60 to a 29 February that never was, so days from 61 on are one further than a
    // plain count.
    EXPECT_EQ(MySheetDateText(61, false), "1900-03-01");
    EXPECT_EQ(MySheetDateText(0, true), "1904-01-01");
    // With the last flag set only the time is shown: 0.75 of a day is 18 hours.
    EXPECT_EQ(MySheetDateText(0.75, false, true), "18:00:00");
    // The two days of the 1900 system the calendar lacks, as Excel shows them.
    const struct {
        // Only serials 0 and 60 follow the cell's own format code, and an empty code falls back to
        // year-month-day, with the time added when there is a fraction. 59 and 61 are real days
        // and come out as year-month-day although their code says "mm-dd-yy".
        double serial;
        const char* code;
        const char* text;
    } invented[] = {
        {0, "mm-dd-yy", "01-00-00"},
        {0, "yyyy\\-mm\\-dd", "1900-01-00"},
        {0, "", "1900-01-00"},
        {0.5, "", "1900-01-00 12:00:00"},
        {0, "d-mmm-yy", "0-Jan-00"},
        {0, "dddd, mmmm d", "Saturday, January 0"},
        {0.75, "m/d/yy h:mm", "1/0/00 18:00"},
        {0.5, "m/d/yyyy h:mm AM/PM", "1/0/1900 12:00 PM"},
        {0, "yyyy\"年\"m\"月\"d\"日\"", "1900年1月0日"},
        {0, "[$-804]yyyy年m月d日 aaaa;@", "1900年1月0日 星期六"},
        {60, "yyyy-mm-dd", "1900-02-29"},
        {60, "mm-dd-yy", "02-29-00"},
        {59, "mm-dd-yy", "1900-02-28"},
        {61, "mm-dd-yy", "1900-03-01"},
    };
    for (const auto& c : invented)
        EXPECT_EQ(MySheetDateText(c.serial, false, false, QString::fromUtf8(c.code)), QString::fromUtf8(c.text)) << c.code;
    EXPECT_EQ(MySheetDateText(0, true, false, "mm-dd-yy"), "1904-01-01");   // a real day in the 1904 system
    EXPECT_TRUE(MySheetFormatIsDate("yyyy\\-mm\\-dd"));
    EXPECT_TRUE(MySheetFormatIsDate("yyyy\"年\"m\"月\"d\"日\""));
    EXPECT_TRUE(MySheetFormatIsDate("[$-804]yyyy年m月d日"));
    // Letters that look like date parts do not count inside quotes ("days"), inside brackets (the
    // d of Red) or as an exponent (E+00).
    EXPECT_FALSE(MySheetFormatIsDate("0.00E+00"));
    EXPECT_FALSE(MySheetFormatIsDate("\"days\" 0"));
    EXPECT_FALSE(MySheetFormatIsDate("[Red]#,##0.00"));
    EXPECT_FALSE(MySheetFormatIsDate("General"));
}

// Columns are picked by name, so each name is one column: a repeated name gets
// the first free number, blank headers are named by their position first.
TEST(SheetText, RepeatedHeadersBecomeDistinct)
{
    // In the second case "a(2)" is already taken by a header, so the repeats go on with 3 and 4.
    // In the third the blank header becomes F1 first, and the two typed F1 then have to give way
    // as F1(2) and F1(3).
    const struct {
        QStringList header;
        QStringList names;
    } cases[] = {
        {{"条码", "条码"}, {"条码", "条码(2)"}},
        {{"a", "a(2)", "a", "a"}, {"a", "a(2)", "a(3)", "a(4)"}},
        {{"", "F1", "F1"}, {"F1", "F1(2)", "F1(3)"}},
        {{"名称", "编号", "名称", "编号"}, {"名称", "编号", "名称(2)", "编号(2)"}},
        {{"x", "y"}, {"x", "y"}},
    };
    for (const auto& c : cases) {
        TMySheet s;
        s.columns = c.header;
        // One row as wide as the header, so that the sheet has data when MySheetFinish renames its
        // columns in place.
        s.rows = {QStringList(c.header.size(), QStringLiteral("v"))};
        MySheetFinish(&s);
        EXPECT_EQ(s.columns, c.names) << c.header.join('|').toStdString();
    }
}

// ---- cells both formats must read alike --------------------------------------------------
// Each case is one small workbook of our own in both formats, as Excel saves it:
// the .xlsx parts written by hand, the .xls as BIFF8 records in a compound file.
namespace {

struct SheetCase {
    QStringList header;
    QStringList values;    // the one data row as Excel shows it
};

// A one-sheet .xlsx: row 1 the header as shared strings, row 2 the given cells.
QString xlsxBook(const QString& path, const QStringList& header, const QByteArray& moreStrings,
                 const QByteArray& numFmts, const QByteArray& xfs, const QByteArray& row2)
{
    // The header texts take the indexes from 0 on, so the first entry of moreStrings has the index
    // header.size().
    QByteArray strings = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    QByteArray row1 = "<row r=\"1\">";
    for (int i = 0; i < header.size(); ++i) {
        strings += "<si><t>" + header[i].toUtf8() + "</t></si>";
        row1 += "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
    }
    strings += moreStrings + "</sst>";
    row1 += "</row>";
    const QByteArray sheet =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
        row1 + "<row r=\"2\">" + row2 + "</row></sheetData></worksheet>";
    // Style 0 is general and the caller's entries count from 1.
    const QByteArray styles = "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              "<numFmts>" + numFmts + "</numFmts><cellXfs><xf numFmtId=\"0\"/>" + xfs + "</cellXfs></styleSheet>";
    EXPECT_TRUE(zipWrite(path, {{"[Content_Types].xml", "<Types/>"},
                                {"xl/workbook.xml", "<workbook><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\" "
                                                    "xmlns:r=\"urn:r\"/></sheets></workbook>"},
                                {"xl/_rels/workbook.xml.rels",
                                 "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                                {"xl/sharedStrings.xml", strings},
                                {"xl/styles.xml", styles},
                                {"xl/worksheets/sheet1.xml", sheet}}));
    return path;
}

// A one-sheet .xls: formats (custom code by id), XFs 0..15 general and then one
// per entry of xfFormats, row 1 the header as LABELs, then the given cell records.
QString xlsBook(const QString& path, const QStringList& header, const QList<QPair<int, QString>>& formats,
                const QList<int>& xfFormats, const QByteArray& cells)
{
    QByteArray globals = rec(0x0809, le16(0x0600) + le16(0x0005) + QByteArray(12, '\0')) + rec(0x0022, le16(0));
    for (const auto& [id, code] : formats)
        globals += rec(0x041E, le16(id) + le16(int(code.size())) + QByteArray(1, '\x01') + wide(code));
    // These fill 0 to 15, so the caller's formats count from 16: style n of the .xlsx twin is 15 +
    // n here.
    for (int i = 0; i < 16; ++i)
        globals += rec(0x00E0, le16(0) + le16(0) + QByteArray(16, '\0'));
    for (int f : xfFormats)
        globals += rec(0x00E0, le16(0) + le16(f) + QByteArray(16, '\0'));
    const int boundAt = int(globals.size()) + 4;
    // The offset field is written as 0 and patched below once the length of the globals, where the
    // sheet starts, is known.
    globals += rec(0x0085, le32(0) + le16(0) + QByteArray(1, char(6)) + QByteArray(1, '\0') + "Sheet1") + rec(0x000A, {});
    qToLittleEndian<quint32>(quint32(globals.size()), globals.data() + boundAt);
    QByteArray sheet = rec(0x0809, le16(0x0600) + le16(0x0010) + QByteArray(12, '\0'));
    for (int i = 0; i < header.size(); ++i)
        sheet += rec(0x0204, cell(0, i, 0) + le16(int(header[i].size())) + QByteArray(1, '\x01') + wide(header[i]));
    sheet += cells + rec(0x000A, {});
    // The file is closed when f goes out of scope at the return, so its content is complete before
    // a reader opens the path.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(vrn::compoundFile(globals + sheet));
    return path;
}

// Row is fixed at 1, the single data row; the count in front of the text is in UTF-16 units.
QByteArray xlsLabel(int col, const QString& text)
{
    return rec(0x0204, cell(1, col, 0) + le16(int(text.size())) + QByteArray(1, '\x01') + wide(text));
}
QByteArray xlsNumber(int col, int xf, double v) { return rec(0x0203, cell(1, col, xf) + f64(v)); }
// A formula whose cached result is an error (kind 2, its code in byte 2).
QByteArray xlsFormulaError(int col, quint8 code)
{
    QByteArray result(8, '\0');
    result[0] = 2;
    result[2] = char(code);
    result[6] = char(0xFF);
    result[7] = char(0xFF);
    return rec(0x0006, cell(1, col, 0) + result + le16(0) + le32(0) + le16(0));
}

// ASSERT leaves only this function, so a wrong row count in the .xlsx skips the .xls check while
// the calling test goes on.
void expectBothRead(const QString& xlsx, const QString& xls, const SheetCase& want)
{
    for (const QString& path : {xlsx, xls}) {
        SCOPED_TRACE(path.toStdString());
        const TMySheet s = readFirst(path);
        EXPECT_EQ(s.columns, want.header);
        ASSERT_EQ(s.rows.size(), 1);
        EXPECT_EQ(s.rows[0], want.values);
    }
}

} // namespace

// Excel escapes what XML cannot carry as "_xHHHH_" (a CR as "_x000D_", since XML
// reads a CR back as LF) and an underscore that would start one as "_x005F_":
// the text reads as the same workbook saved as .xls reads. Malformed escapes
// and half a surrogate pair stay as written.
TEST(SheetReaders, EscapedCharactersReadAsTheXlsOfTheSameWorkbook)
{
    QTemporaryDir dir;
    const SheetCase want{{"备注", "字面", "制表", "小写", "表情", "不是转义", "内联"},
                         {"第一行\r\n第二行", "_x000D_", "a\tb", "x\ry", "😀", "_x00G1_ _x41_ _x0041 _xD83D_", "甲\r\n乙"}};
    // "_x005F_x000D_" shows the order: the first seven characters turn into an underscore, and the
    // "x000D_" behind it is then plain text and must not be decoded again. "_xD83D__xDE00_" are
    // two halves that join into one character, while a single "_xD83D_" stays as written.
    const QByteArray escaped = "<si><t>第一行_x000D_\n第二行</t></si><si><t>_x005F_x000D_</t></si>"
                               "<si><r><t>a_x0009_</t></r><r><t>b</t></r></si><si><t>x_x000d_y</t></si>"
                               "<si><t>_xD83D__xDE00_</t></si><si><t>_x00G1_ _x41_ _x0041 _xD83D_</t></si>";
    // The header has 7 entries, so the six escaped strings have the indexes 7 to 12. The seventh
    // value is an inline string and shows that those are unescaped too.
    QByteArray row2;
    for (int i = 0; i < 6; ++i)
        row2 += "<c t=\"s\"><v>" + QByteArray::number(want.header.size() + i) + "</v></c>";
    row2 += "<c t=\"inlineStr\"><is><t>甲_x000D_\n乙</t></is></c>";
    // The .xls holds the plain texts without any escape, so the expected values serve directly as
    // its cells.
    QByteArray cells;
    for (int i = 0; i < want.values.size(); ++i)
        cells += xlsLabel(i, want.values[i]);
    expectBothRead(xlsxBook(dir.filePath("escaped.xlsx"), want.header, escaped, {}, {}, row2),
                   xlsBook(dir.filePath("escaped.xls"), want.header, {}, {}, cells), want);

    // libxlsxwriter (the grid export) escapes a CR the same way: its files read back whole.
    vrn::ExportSheet sheet;
    sheet.title = "导出";
    sheet.columns = {{"a", "备注", 80, false, {}}};
    sheet.rows.push_back({{false, 0, "第一行\r\n第二行"}});
    ASSERT_TRUE(vrn::writeXlsx(dir.filePath("grid.xlsx"), sheet));
    const TMySheet back = readFirst(dir.filePath("grid.xlsx"));
    ASSERT_EQ(back.rows.size(), 1);
    EXPECT_EQ(back.rows[0], QStringList{"第一行\r\n第二行"});
}

// A formula's error result (and an error typed into a cell) reads as Excel's text.
TEST(SheetReaders, ErrorValuesReadAsTheirText)
{
    QTemporaryDir dir;
    const SheetCase want{{"a", "b", "c", "d", "e", "f", "g", "h"},
                         {"#N/A", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!", "#N/A"}};
    // The error codes of the .xls in the order of the first seven expected texts: 0x2A is #N/A,
    // 0x07 is #DIV/0! and 0x00 is #NULL!, so a code of zero is an error as well and not an absent
    // value.
    const quint8 codes[] = {0x2A, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x00};
    QByteArray row2, cells;
    // The first seven cells have a formula and the eighth has none, for an error typed into the
    // cell.
    for (int i = 0; i < want.values.size(); ++i)
        row2 += "<c t=\"e\">" + QByteArray(i < 7 ? "<f>1/0</f>" : "") + "<v>" + want.values[i].toUtf8() + "</v></c>";
    for (int i = 0; i < 7; ++i)
        cells += xlsFormulaError(i, codes[i]);
    // The last byte, 1, says that the byte before it is an error code and not a boolean.
    cells += rec(0x0205, cell(1, 7, 0) + QByteArray(1, char(0x2A)) + QByteArray(1, '\x01'));  // BOOLERR: #N/A typed in
    expectBothRead(xlsxBook(dir.filePath("errors.xlsx"), want.header, {}, {}, {}, row2),
                   xlsBook(dir.filePath("errors.xls"), want.header, {}, {}, cells), want);
}

// A time-only format shows the time of a serial below 1, a date format shows 0
// as Excel does, January 0 of 1900 in the cell's own format (built-in 14 is
// "mm-dd-yy"), never as a date of the calendar; a time format shows 0 as
// midnight; built-in and custom formats alike.
TEST(SheetReaders, TimesAndZeroDatesReadAsExcelShowsThem)
{
    QTemporaryDir dir;
    const SheetCase want{{"内置时间", "自定义时间", "内置日期0", "自定义日期0", "时间0", "日期时间"},
                         {"18:00:00", "08:30:15", "01-00-00", "1900-01-00", "00:00:00", "1900-01-00 12:00:00"}};
    // 08:30:15 is 30615 seconds, divided by the 86400 of a day. The fifth and sixth expected texts
    // show that a time has its seconds even under h:mm, and that day 0 with a fraction keeps its
    // invented date.
    const double values[] = {0.75, (8 * 3600 + 30 * 60 + 15) / 86400.0, 0, 0, 0, 0.5};
    // xf 1: built-in 21 (h:mm:ss), 2: custom h:mm:ss, 3: built-in 14 (date), 4: custom yyyy-mm-dd,
    // 5: built-in 20 (h:mm), 6: custom yyyy-mm-dd hh:mm:ss.
    const int xfOf[] = {1, 2, 3, 4, 5, 6};
    QByteArray row2, cells;
    for (int i = 0; i < 6; ++i) {
        // 17 significant digits bring back exactly the same double, so both books hold equal
        // values.
        row2 += "<c s=\"" + QByteArray::number(xfOf[i]) + "\"><v>" + QByteArray::number(values[i], 'g', 17) + "</v></c>";
        // 15 is added because the .xls has sixteen general formats in front where the .xlsx has
        // one.
        cells += xlsNumber(i, 15 + xfOf[i], values[i]);
    }
    // Ids 164 to 166 are defined here; 14, 20 and 21 are built in, so the reader has to know them
    // without a definition in the file.
    const QByteArray numFmts = "<numFmt numFmtId=\"164\" formatCode=\"h:mm:ss\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\"/>"
                               "<numFmt numFmtId=\"166\" formatCode=\"yyyy\\-mm\\-dd hh:mm:ss\"/>";
    const QByteArray xfs = "<xf numFmtId=\"21\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf numFmtId=\"165\"/>"
                           "<xf numFmtId=\"20\"/><xf numFmtId=\"166\"/>";
    expectBothRead(xlsxBook(dir.filePath("times.xlsx"), want.header, {}, numFmts, xfs, row2),
                   xlsBook(dir.filePath("times.xls"), want.header,
                           {{164, "h:mm:ss"}, {165, "yyyy\\-mm\\-dd"}, {166, "yyyy\\-mm\\-dd hh:mm:ss"}},
                           {21, 164, 14, 165, 20, 166}, cells),
                   want);
}

// An Excel 5.0/95 workbook (BIFF5) as Excel 95 saves it: the stream "Book", the
// strings as bytes of the code page its CODEPAGE record names, a FORMAT with a
// byte-counted code, no shared strings; read as an .xls of Excel 97 is.
TEST(XlsReader, Excel95WorkbooksReadInTheirCodePage)
{
    // The code page is the number stored in the file, and codec is Qt's name for the encoding the
    // test writes the same texts in.
    struct Case { int codePage; const char* codec; QString sheet; QStringList header; QString name; };
    const Case cases[] = {
        {936, "GB18030", "产品", {"*产品编号", "名称", "日期", "公式"}, "绿茶"},
        {950, "Big5", "產品", {"*產品編號", "名稱", "日期", "公式"}, "綠茶"},
        {1252, "windows-1252", "Produtos", {"*Código", "Nome", "Data", "Fórmula"}, "Café"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        QStringEncoder enc(c.codec);
        auto bytes = [&enc](const QString& s) { return QByteArray(enc.encode(s)); };
        // The count is in bytes of the code page, and no flag byte follows it as in the later
        // format: "绿茶" has 2 characters but a count of 4.
        auto label = [&](int row, int col, const QString& s) {
            const QByteArray b = bytes(s);
            return rec(0x0204, cell(row, col, 0) + le16(int(b.size())) + b);
        };
        const QByteArray bof = rec(0x0809, le16(0x0500) + le16(0x0005) + le16(0x0DBB) + le16(0x07CC));
        // The code page record stands in front of the sheet name and of all the texts that depend
        // on it.
        QByteArray globals = bof + rec(0x0042, le16(c.codePage)) + rec(0x0022, le16(0));
        globals += rec(0x041E, le16(164) + QByteArray(1, char(10)) + "yyyy\\-mm\\-dd");
        for (int i = 0; i < 16; ++i)
            globals += rec(0x00E0, le16(0) + le16(0) + QByteArray(12, '\0'));
        globals += rec(0x00E0, le16(0) + le16(164) + QByteArray(12, '\0'));   // xf 16: date
        const QByteArray sheetName = bytes(c.sheet);
        const int boundAt = int(globals.size()) + 4;
        // The length of the sheet name is in bytes here as well, followed directly by the encoded
        // name.
        globals += rec(0x0085, le32(0) + le16(0) + QByteArray(1, char(sheetName.size())) + sheetName) + rec(0x000A, {});
        qToLittleEndian<quint32>(quint32(globals.size()), globals.data() + boundAt);
        QByteArray sheet = rec(0x0809, le16(0x0500) + le16(0x0010) + le16(0x0DBB) + le16(0x07CC));
        for (int col = 0; col < c.header.size(); ++col)
            sheet += label(0, col, c.header[col]);
        sheet += label(1, 0, "A001") + label(1, 1, c.name);
        sheet += rec(0x0203, cell(1, 2, 16) + f64(45170));
        // Byte 0 stays 0, which together with the two FF bytes announces a string in the record
        // after the formula.
        QByteArray strResult(8, '\0');
        strResult[6] = char(0xFF);
        strResult[7] = char(0xFF);
        sheet += rec(0x0006, cell(1, 3, 0) + strResult + le16(0) + le32(0) + le16(0));
        // The result differs from the name cell by the added "!", so the two cannot be mixed up
        // unnoticed.
        const QByteArray result = bytes(c.name + "!");
        sheet += rec(0x0207, le16(int(result.size())) + result);
        // 42 as an RK integer, the only cell of a second data row.
        sheet += rec(0x027E, cell(2, 0, 0) + le32((42u << 2) | 2)) + rec(0x000A, {});
        QTemporaryDir dir;
        const QString path = dir.filePath("excel95.xls");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The stream has to be called "Book"; the other .xls files in these tests are written
        // without a name argument.
        f.write(vrn::compoundFile(globals + sheet, "Book"));
        f.close();
        QStringList names;
        const TMySheet s = readFirst(path, &names);
        EXPECT_EQ(names, QStringList({c.sheet}));
        EXPECT_EQ(s.columns, c.header);
        ASSERT_EQ(s.rows.size(), 2);
        EXPECT_EQ(s.rows[0], QStringList({"A001", c.name, "2023-09-01", c.name + "!"}));
        // value(0) gives an empty string for a row without cells, so a short row fails the
        // comparison and does not end the program.
        EXPECT_EQ(s.rows[1].value(0), "42");
    }
}
