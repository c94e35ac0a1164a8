/*
 * Exports small sheets in several file formats and reads the results back through independent
 * readers, so that writer and checker share no code. The file tests take a hand-built sheet, write
 * it into a temporary folder and compare what Python or Qt's XML reader returns with the cells
 * that went in. The command tests go one level up: they run the whole export on a real grid while
 * a recorder stands in for the message boxes and the save dialog. The last test puts the real
 * dialog back and answers it from a timer. The spreadsheet tests need a Python with openpyxl and
 * xlrd.
 */
#include "platform/widgets/biff8writer.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridexport.h"
#include "platform/widgets/uiseams.h"
#include "testutil.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace vrn;
using vrntest::TableModel;

namespace {

// Reads a sheet back with an independent reader: a JSON list of rows of cells,
// numbers as numbers, text as text.
const char* kReadXlsx = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = [[c for c in r] for r in ws.iter_rows(values_only=True)]
fmts = [ws.cell(row=2, column=i+1).number_format for i in range(ws.max_column)]
print(json.dumps({"title": ws.title, "rows": rows, "formats": fmts}, ensure_ascii=False))
)";
// The xls counterpart prints the same keys, so both results go through the same comparison. xlrd
// fills its format and font tables only with formatting_info=True. Cell type 0 is an empty cell
// and becomes null, the formats come from the first data row, and bold is read from the first
// header cell.
const char* kReadXls = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
rows = [[(c.value if c.ctype != 0 else None) for c in sh.row(r)] for r in range(sh.nrows)]
fmts = []
for c in range(sh.ncols):
    xf = book.xf_list[sh.cell_xf_index(1, c)] if sh.nrows > 1 else None
    fmts.append(book.format_map[xf.format_key].format_str if xf else "")
bold = book.font_list[book.xf_list[sh.cell_xf_index(0, 0)].font_index].bold
print(json.dumps({"title": sh.name, "rows": rows, "formats": fmts, "bold": bold}, ensure_ascii=False))
)";

// Three rows under four columns, with text picked to trip the writers: angle brackets, ampersands,
// both kinds of quote, a tab, and a caption that needs escaping too. The numbers cover a fraction,
// a negative, zero and a million, and their texts differ from the raw values, as 1234.5 does from
// "1,234.50".
ExportSheet sampleSheet()
{
    ExportSheet s;
    s.title = QStringLiteral("客户目录");
    s.columns = {{"tablecode", "编号", 80, false, {}},
                 {"name", "名称 <&\">", 120, false, {}},
                 {"price", "单价", 80, true, "#,##0.00"},
                 {"qty", "数量", 80, true, "0"}};
    auto text = [](const QString& t) { ExportCell c; c.text = t; return c; };
    auto num = [](double v, const QString& t) { ExportCell c; c.isNumber = true; c.number = v; c.text = t; return c; };
    s.rows.push_back({text("C001"), text(QStringLiteral("上海<华东>&\"总部\"")), num(1234.5, "1,234.50"), num(3, "3")});
    // The quantity here is a default cell, neither number nor text, so each format has to show how
    // it writes a blank.
    s.rows.push_back({text("C002"), text(QStringLiteral("北京\t分公司")), num(-0.25, "-0.25"), ExportCell{}});
    s.rows.push_back({text("C003"), text(QStringLiteral("深圳 '南方'")), num(0, "0.00"), num(1e6, "1000000")});
    return s;
}

// Compares rows read from a spreadsheet with the sheet written. Row 0 holds the captions, so sheet
// row r is found at r + 1. The ASSERT on the row count leaves this helper alone and not the
// calling test, which goes on to its next check.
void expectSameCells(const QJsonArray& rows, const ExportSheet& s)
{
    ASSERT_EQ(rows.size(), qsizetype(s.rows.size() + 1));
    const QJsonArray head = rows[0].toArray();
    for (int c = 0; c < s.columns.size(); ++c) EXPECT_EQ(head[c].toString(), s.columns[c].caption);
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const QJsonArray got = rows[qsizetype(r + 1)].toArray();
        for (int c = 0; c < s.columns.size(); ++c) {
            const ExportCell& want = s.rows[r][size_t(c)];
            // A reader may return a row shorter than the header. The missing cell then counts as
            // null, which passes for a blank and fails where a number or text was written.
            const QJsonValue v = c < got.size() ? got[c] : QJsonValue();
            // The fallback of -999 keeps a lost number from passing as zero: the price 0 in the
            // third row would otherwise match a null cell.
            if (want.isNumber) EXPECT_DOUBLE_EQ(v.toDouble(-999), want.number) << r << "," << c;
            else if (want.text.isEmpty()) EXPECT_TRUE(v.isNull() || v.toString().isEmpty()) << r << "," << c;
            else EXPECT_EQ(v.toString(), want.text) << r << "," << c;
        }
    }
}

// Reads the whole file as text. A file that cannot be opened yields an empty string, which then
// fails the caller's comparison.
QString readUtf8(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Turns the markup of one HTML cell back into the text it stands for, so that the test can compare
// it with the sheet.
QString htmlUnescape(QString s)
{
    s.replace(QLatin1String("<br>"), QLatin1String("\n"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&#39;"), QLatin1String("'"));
    // The ampersand goes last. Text that was literally "&lt;" is written as "&amp;lt;"; undoing
    // the ampersand first would give "&lt;" and the next replacement would wrongly make it "<".
    return s.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

} // namespace

TEST(ExportFiles, XlsxReadsBackWithOpenpyxl)
{
    QTemporaryDir dir;
    const ExportSheet s = sampleSheet();
    const QString path = dir.filePath(QStringLiteral("客户.xlsx"));
    // The file name holds Chinese characters, so the write and the Python reader both have to cope
    // with a path outside ASCII.
    ASSERT_TRUE(writeXlsx(path, s));
    QString err;
    const QJsonDocument doc = vrntest::python(QString::fromUtf8(kReadXlsx), {path}, &err);
    ASSERT_TRUE(doc.isObject()) << err.toStdString();
    EXPECT_EQ(doc["title"].toString(), "客户目录");
    expectSameCells(doc["rows"].toArray(), s);
    // Index 2 is the price column, whose number format must reach the cell itself and not be
    // flattened into its text.
    EXPECT_EQ(doc["formats"].toArray()[2].toString(), "#,##0.00");
}

TEST(ExportFiles, XlsReadsBackWithXlrd)
{
    QTemporaryDir dir;
    const ExportSheet s = sampleSheet();
    const QString path = dir.filePath(QStringLiteral("客户.xls"));
    ASSERT_TRUE(writeXls(path, s));
    QString err;
    const QJsonDocument doc = vrntest::python(QString::fromUtf8(kReadXls), {path}, &err);
    ASSERT_TRUE(doc.isObject()) << err.toStdString();
    EXPECT_EQ(doc["title"].toString(), "客户目录");
    expectSameCells(doc["rows"].toArray(), s);
    EXPECT_EQ(doc["formats"].toArray()[2].toString(), "#,##0.00");
    // The header row is told from the data by its bold font, which is checked in this format
    // alone.
    EXPECT_EQ(doc["bold"].toInt(), 1);
}

TEST(ExportFiles, XlsSharedStringsSpanContinueRecords)
{
    // Many distinct strings and one longer than a record: the string table must be
    // split into CONTINUE records, a string across the boundary included.
    ExportSheet s;
    s.title = QStringLiteral("长文本");
    s.columns = {{"a", "甲", 80, false, {}}, {"n", "数", 80, true, {}}};
    for (int i = 0; i < 3000; ++i) {
        ExportCell t, n;
        // Row 1500 gets 6000 characters plus its number, 6004 in all. At two bytes each that is
        // 12008 bytes, more than the 8224 a BIFF8 record may hold, so this one string has to be
        // cut. The number in each text keeps the 3000 strings distinct, so sharing cannot shrink
        // the table.
        t.text = i == 1500 ? QString(6000, QChar(0x4E2D)) + QString::number(i) : QStringLiteral("第%1行文本").arg(i);
        n.isNumber = true;
        n.number = i * 0.5;
        s.rows.push_back({t, n});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xls"));
    ASSERT_TRUE(writeXls(path, s));
    QString err;
    const QJsonDocument doc = vrntest::python(QString::fromUtf8(kReadXls), {path}, &err);
    ASSERT_TRUE(doc.isObject()) << err.toStdString();
    expectSameCells(doc["rows"].toArray(), s);
}

// With 512-byte sectors, 8 MiB takes 16384 of them. A FAT sector maps 128 sectors, so the stream
// alone needs 128 FAT sectors, more than the 109 the header can list, and the rest must be reached
// through an extra chain.
TEST(ExportFiles, CompoundFileWithExtraFatSectors)
{
    // A stream so large that the FAT needs more than the header's 109 entries.
    QByteArray stream(8 * 1024 * 1024, 'x');
    // Marks the start of each 4096-byte block with its index modulo 251, so that neighbouring
    // blocks differ and a chain followed in the wrong order changes the hash.
    for (int i = 0; i < stream.size(); i += 4096) stream[i] = char(i / 4096 % 251);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.cfb"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(compoundFile(stream));
    f.close();
    // Uses xlrd's container reader directly, because the stream is no real workbook and would not
    // parse as one. Its log goes to /dev/null, since by default it writes to standard output,
    // where the JSON is expected.
    const char* script = R"(
import sys, json, hashlib
from xlrd import compdoc
data = open(sys.argv[1], 'rb').read()
cd = compdoc.CompDoc(data, logfile=open('/dev/null', 'w'))
s = cd.get_named_stream('Workbook')
print(json.dumps({"size": len(s), "md5": hashlib.md5(s).hexdigest()}))
)";
    QString err;
    const QJsonDocument doc = vrntest::python(QString::fromLatin1(script), {path}, &err);
    ASSERT_TRUE(doc.isObject()) << err.toStdString();
    EXPECT_EQ(doc["size"].toInt(), stream.size());
    EXPECT_EQ(doc["md5"].toString(), QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Md5).toHex()));
}

TEST(ExportFiles, XlsRefusesWhatDoesNotFit)
{
    ExportSheet s;
    s.columns = {{"a", "a", 80, false, {}}};
    // A sheet in this format has 65536 rows. The header takes one, so 65536 data rows are one too
    // many. Blank cells suffice, as the count alone decides.
    s.rows.resize(65536, std::vector<ExportCell>(1));
    QTemporaryDir dir;
    EXPECT_FALSE(writeXls(dir.filePath("x.xls"), s));
    // A refusal must leave nothing behind under the requested name.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.xls")));
}

// The separator is ","; a value holding it, a quote or a line break is quoted
// (quotes doubled), so a CSV reader gets every cell back as it was.
TEST(ExportFiles, TextIsCommaSeparatedWithQuoting)
{
    QTemporaryDir dir;
    ExportSheet s = sampleSheet();
    auto text = [](const QString& t) { ExportCell c; c.text = t; return c; };
    // This fourth row holds line breaks inside its cells, so it spans several physical lines. The
    // raw checks below therefore stop at the third data row, and the CSV reader checks this one.
    s.rows.push_back({text(QStringLiteral("C004")), text(QStringLiteral("第一行\n第二行")), text(QStringLiteral("a\r\nb")),
                      text(QStringLiteral(",\""))});
    const QString path = dir.filePath("t.txt");
    ASSERT_TRUE(writeText(path, s));
    const QStringList lines = readUtf8(path).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "编号,\"名称 <&\"\">\",单价,数量");
    // Text export writes the displayed number and not the raw value. "1,234.50" holds the
    // separator and is therefore quoted, while 3 stays bare.
    EXPECT_EQ(lines[1], "C001,\"上海<华东>&\"\"总部\"\"\",\"1,234.50\",3");
    EXPECT_EQ(lines[2], "C002,北京\t分公司,-0.25,");  // a tab is text like any other
    EXPECT_EQ(lines[3], "C003,深圳 '南方',0.00,1000000");
    // With newline='' Python leaves line ends as they are. Its default would turn the "\r\n"
    // inside a quoted cell into "\n" and the comparison would fail.
    const char* readCsv = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))
)";
    QString err;
    const QJsonDocument doc = vrntest::python(QString::fromLatin1(readCsv), {path}, &err);
    ASSERT_TRUE(doc.isArray()) << err.toStdString();
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), qsizetype(s.rows.size() + 1));
    for (size_t r = 0; r < s.rows.size(); ++r)
        for (int c = 0; c < s.columns.size(); ++c)
            EXPECT_EQ(rows[qsizetype(r + 1)].toArray()[c].toString(), s.rows[r][size_t(c)].text) << r << "," << c;
    EXPECT_EQ(rows[0].toArray()[1].toString(), s.columns[1].caption);
}

TEST(ExportFiles, HtmlEscapesMarkup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.html");
    const ExportSheet s = sampleSheet();
    ASSERT_TRUE(writeHtml(path, s));
    const QString html = readUtf8(path);
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // Every cell between its tags, unescaped, equals the text written; no raw markup leaks.
    static const QRegularExpression cell(QStringLiteral("<t([hd])[^>]*>(.*?)</t\\1>"));
    QStringList got;
    // The pattern pairs an opening th or td with the closing tag of the same letter and takes the
    // shortest content. Matches come in document order, captions first and then row by row, which
    // is the order the wanted list is built in.
    for (auto it = cell.globalMatch(html); it.hasNext();) {
        const QString raw = it.next().captured(2);
        // An opening angle bracket in the raw content is tolerated where the cell has a <br>, the
        // one tag a cell's own text may produce.
        EXPECT_FALSE(raw.contains(QLatin1Char('<')) && !raw.contains(QLatin1String("<br>"))) << raw.toStdString();
        EXPECT_FALSE(raw.contains(QLatin1Char('"'))) << raw.toStdString();
        got << htmlUnescape(raw);
    }
    QStringList want;
    for (const ExportColumn& c : s.columns) want << c.caption;
    for (const auto& r : s.rows)
        for (const ExportCell& c : r) want << c.text;
    EXPECT_EQ(got, want);
}

TEST(ExportFiles, XmlReadsBackWithStreamReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.xml");
    const ExportSheet s = sampleSheet();
    ASSERT_TRUE(writeXml(path, s));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader x(&f);
    QStringList captions, texts, values;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement) continue;
        if (x.name() == QLatin1String("column")) captions << x.attributes().value("caption").toString();
        if (x.name() == QLatin1String("cell")) {
            // The attribute has to be taken before the text, because readElementText moves the
            // reader on to the closing tag.
            values << x.attributes().value("value").toString();
            texts << x.readElementText();
        }
    }
    ASSERT_FALSE(x.hasError()) << x.errorString().toStdString();
    // QStringList::value gives an empty string past the end, so a missing element shows as a
    // failed comparison and not as a crash.
    EXPECT_EQ(captions.value(1), "名称 <&\">");
    EXPECT_EQ(texts.value(1), "上海<华东>&\"总部\"");
    // The value attribute carries the plain number, without the thousands separator of the
    // displayed "1,234.50".
    EXPECT_EQ(values.value(2), "1234.5");
    // Three rows of four cells: the blank quantity still has to be written as an element, or later
    // cells would shift to the left.
    EXPECT_EQ(texts.size(), 12);
}

// ------------------------------------------------------------ the export command

namespace {

// Takes the place of both the message boxes and the save dialog. It keeps the messages and
// questions in order, counts the dialogs, holds the latest request, and replies with whatever the
// test put into answer and next beforehand. The test sets those before it starts the export.
struct Recorder : WidgetMessageSink, FileChooser {
    QStringList infos, questions;
    bool answer = true;
    SaveFileChoice next;
    SaveFileRequest asked;
    int dialogs = 0;
    void info(QWidget*, const QString& t) override { infos << t; }
    bool question(QWidget*, const QString& title, const QString& t) override { questions << title + "|" + t; return answer; }
    SaveFileChoice chooseSaveFile(QWidget*, const SaveFileRequest& r) override { ++dialogs; asked = r; return next; }
};

// A window with one tab that holds a grid of three rows. The flag appReady has to stay the first
// member: members are built in declaration order, and a QWidget cannot be created before the
// application object exists.
struct ExportCommand : ::testing::Test {
    bool appReady = (vrntest::app(), true); // before the widgets below
    void SetUp() override
    {
        setWidgetMessageSink(&rec);
        setFileChooser(&rec);
        window.setWindowTitle(QStringLiteral("客户目录"));
        auto* lay = new QVBoxLayout(&window);
        tabs = new QTabWidget(&window);
        lay->addWidget(tabs);
        // The page has no parent yet; addTab hands it to the tab widget, so the window deletes the
        // page and the grid in it.
        auto* page = new QWidget;
        grid = new DataGrid(page);
        tabs->addTab(page, QStringLiteral("客户列表"));
        model.setFields({"code", "name", "amount"});
        model.setRows({{"A1", QStringLiteral("甲"), 1.5}, {"A2", QStringLiteral("乙"), 2.0}, {"A3", QStringLiteral("丙"), 3.25}});
        grid->setModel(&model);
        GridColumn a, b, c;
        a.field = "code"; a.caption = QStringLiteral("编号");
        b.field = "name"; b.caption = QStringLiteral("名称");
        c.field = "amount"; c.caption = QStringLiteral("金额"); c.kind = ColumnKind::Number; c.displayFormat = "0.00";
        grid->setColumns({a, b, c});
    }
    // The two registrations are global and outlast the test, while rec dies with the fixture.
    // Clearing them here keeps a later test from calling a destroyed object.
    void TearDown() override
    {
        setWidgetMessageSink(nullptr);
        setFileChooser(nullptr);
    }
    // Trimming drops the line break at the end of the file, which would otherwise add an empty
    // last entry.
    QStringList textLines(const QString& path) { return readUtf8(path).trimmed().split(QLatin1Char('\n')); }
    Recorder rec;
    QWidget window;
    QTabWidget* tabs = nullptr;
    DataGrid* grid = nullptr;
    TableModel model;
    QTemporaryDir dir;
    // A fixed time makes the proposed file name predictable: it turns into the stamp
    // 20230901143005.
    const QDateTime when{QDate(2023, 9, 1), QTime(14, 30, 5)};
};

} // namespace

TEST_F(ExportCommand, ProposesCaptionTabAndTime)
{
    // Cancelling is enough here, because the request is recorded before the answer is returned and
    // nothing needs to be written.
    rec.next.accepted = false;
    EXPECT_EQ(MyExportGrid(&window, grid, when), ExportOutcome::Cancelled);
    EXPECT_EQ(rec.asked.fileName, "客户目录_客户列表_20230901143005");
    EXPECT_EQ(rec.asked.defaultSuffix, "xlsx");
    EXPECT_EQ(rec.asked.filters.size(), 5);
    EXPECT_EQ(rec.asked.filters.first(), "Excel2007 文件(*.xlsx)");
    EXPECT_TRUE(rec.infos.isEmpty());

    // A grid placed straight on the window has no tab title to add, so the middle part of the name
    // and its underscore both drop out.
    DataGrid loose(&window); // not on a tab sheet
    loose.setModel(&model);
    loose.setColumns(grid->columns());
    MyExportGrid(&window, &loose, when);
    EXPECT_EQ(rec.asked.fileName, "客户目录_20230901143005");
}

TEST_F(ExportCommand, EmptyGridSaysSoWithoutADialog)
{
    model.setRows({});
    EXPECT_EQ(MyExportGrid(&window, grid, when), ExportOutcome::NoData);
    EXPECT_EQ(rec.infos, QStringList{"当前无数据！"});
    // The check for rows comes before the dialog, so the user is not asked for a name that would
    // then go unused.
    EXPECT_EQ(rec.dialogs, 0);
}

TEST_F(ExportCommand, AsksAboutTheNameReallyWritten)
{
    const QString typed = dir.filePath(QStringLiteral("导出"));
    QFile f(typed + ".txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // Filter 2 is the text format. The spaces are trimmed and ".txt" is added before the test for
    // an existing file, so the question concerns "导出.txt" and not the name as typed, which does
    // not exist.
    rec.next = {true, QStringLiteral("  ") + typed + QStringLiteral(" "), 2}; // text filter, spaces around
    rec.answer = false;
    EXPECT_EQ(MyExportGrid(&window, grid, when), ExportOutcome::Refused);
    EXPECT_EQ(rec.questions, QStringList{"询问|文件名已存在，是否覆盖？"});
    EXPECT_EQ(readUtf8(typed + ".txt"), "old");

    // The same choice again, now with consent: the old content is replaced and the full path comes
    // back through the last argument.
    rec.answer = true;
    QString written;
    EXPECT_EQ(MyExportGrid(&window, grid, when, &written), ExportOutcome::Written);
    EXPECT_EQ(written, typed + ".txt");
    EXPECT_EQ(rec.infos.last(), "导出成功！已保存到本机电脑上：" + typed + ".txt");
    EXPECT_EQ(textLines(written), (QStringList{"编号,名称,金额", "A1,甲,1.50", "A2,乙,2.00", "A3,丙,3.25"}));
}

TEST_F(ExportCommand, NewFileIsNotAskedAbout)
{
    // The extension is compared without regard to case, so ".XLSX" counts as present and is
    // neither doubled nor changed to lower case.
    rec.next = {true, dir.filePath("new.XLSX"), 0};
    EXPECT_EQ(MyExportGrid(&window, grid, when), ExportOutcome::Written);
    EXPECT_TRUE(rec.questions.isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath("new.XLSX")));
    EXPECT_FALSE(QFile::exists(dir.filePath("new.XLSX.xlsx")));
}

TEST_F(ExportCommand, RowCheckBoxesExportCheckedRowsInViewOrder)
{
    grid->setRowCheckBoxes(true);
    // Nothing ticked: every shown row goes, none is dropped silently.
    rec.next = {true, dir.filePath("none"), 2};
    QString all;
    EXPECT_EQ(MyExportGrid(&window, grid, when, &all), ExportOutcome::Written);
    EXPECT_EQ(textLines(all), (QStringList{"编号,名称,金额", "A1,甲,1.50", "A2,乙,2.00", "A3,丙,3.25"}));
    rec.next = {true, dir.filePath("checked"), 2};
    // Sorted by amount from the top, the view shows A3, A2, A1. Ticking view rows 0 and 2
    // therefore picks A3 and A1, and the file must list them in that order, not in the model's.
    grid->sortByColumn(2, Qt::DescendingOrder);
    grid->setRowSelected(0, true); // 丙
    grid->setRowSelected(2, true); // 甲
    QString written;
    EXPECT_EQ(MyExportGrid(&window, grid, when, &written), ExportOutcome::Written);
    EXPECT_EQ(textLines(written), (QStringList{"编号,名称,金额", "A3,丙,3.25", "A1,甲,1.50"}));
}

TEST_F(ExportCommand, UnwritableFolderFailsSilently)
{
    // The parent folders do not exist, so the write fails. The outcome reports it to the caller
    // and no message is shown.
    rec.next = {true, dir.filePath("missing/folder/x"), 1};
    EXPECT_EQ(MyExportGrid(&window, grid, when), ExportOutcome::Failed);
    EXPECT_TRUE(rec.infos.isEmpty());
}

// The written name carries the chosen format's extension once: kept as typed
// when it is there, in place of another format's, added otherwise.
TEST(ExportPath, TheFormatsExtensionOnce)
{
    // An ending is replaced when it belongs to one of the export formats, as ".xls" does in
    // "a.xls". Other endings are part of the name: "v1.2" becomes "v1.2.xml", and "报表.txt.bak"
    // gains a second ".txt" because its last ending is ".bak".
    const struct { const char* chosen; ExportFormat f; const char* written; } cases[] = {
        {"/d/exp1", ExportFormat::Text, "/d/exp1.txt"},
        {"/d/exp1.xlsx", ExportFormat::Text, "/d/exp1.txt"},
        {"/d/系统字典_20230901143005.xlsx", ExportFormat::Html, "/d/系统字典_20230901143005.html"},
        {"/d/new.XLSX", ExportFormat::Xlsx, "/d/new.XLSX"},
        {"/d/a.xls", ExportFormat::Xlsx, "/d/a.xlsx"},
        {"/d/a.xlsx", ExportFormat::Xls, "/d/a.xls"},
        {"/d/v1.2", ExportFormat::Xml, "/d/v1.2.xml"},
        {"/d/报表.txt.bak", ExportFormat::Text, "/d/报表.txt.bak.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportPath(QString::fromUtf8(c.chosen), c.f), QString::fromUtf8(c.written)) << c.chosen;
}

namespace {

// Answers the next real save dialog: the name typed (or the proposed one kept,
// moved into folder), then `steps` presses of Down on the file-type box, as a
// user picks a filter, then OK.
struct SaveDialogDriver {
    QString folder, typed;
    int steps = 0;
    bool answered = false;
    QTimer poll;
    // The call that opens the dialog blocks until it closes, so the answer has to come from a
    // timer running inside the dialog's event loop. The driver must therefore be created before
    // that call.
    SaveDialogDriver(QString f, QString t, int s) : folder(std::move(f)), typed(std::move(t)), steps(s)
    {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg || answered)
                return;
            // These are the object names inside Qt's own file dialog. Until both boxes exist the
            // tick gives up, and the next one tries again 10 ms later.
            auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!types || !name)
                return;
            // Set before the input is sent, so that a later tick cannot answer the same dialog a
            // second time.
            answered = true;
            name->setText(folder + QLatin1Char('/') + (typed.isEmpty() ? name->text() : typed));
            for (int i = 0; i < steps; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            // QFileDialog declares accept as protected, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dlg, "accept");  // the dialog's OK
        });
        poll.start(10);
    }
};

} // namespace

// The save dialog gives a name typed without an extension the extension of the
// filter chosen in it, never the first filter's.
TEST_F(ExportCommand, TheSaveDialogAddsTheChosenFiltersExtension)
{
    // With no chooser registered, fileChooser() falls back to the real dialog. Messages still go
    // to the recorder, so no message box can block the test.
    setFileChooser(nullptr);
    // The number is the filter's index and also the count of Down presses, as the dialog starts on
    // the first filter. An empty typed name keeps the proposed one.
    const struct { const char* typed; int filter; const char* returned; } cases[] = {
        {"exp1", 2, "exp1.txt"},
        {"", 3, "客户目录_客户列表_20230901143005.html"},
        {"exp2", 4, "exp2.xml"},
        {"exp3", 1, "exp3.xls"},
        {"exp4", 0, "exp4.xlsx"},
        {"exp5.XLSX", 0, "exp5.XLSX"},
    };
    SaveFileRequest req;
    req.fileName = QStringLiteral("客户目录_客户列表_20230901143005");
    req.defaultSuffix = QStringLiteral("xlsx");
    req.filters = exportFilters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returned);
        // A fresh driver for each dialog: its answered flag starts clear, and its timer stops when
        // the case ends.
        SaveDialogDriver drive(dir.path(), QString::fromUtf8(c.typed), c.filter);
        const SaveFileChoice got = fileChooser().chooseSaveFile(&window, req);
        EXPECT_TRUE(drive.answered);
        ASSERT_TRUE(got.accepted);
        EXPECT_EQ(got.fileName, dir.filePath(QString::fromUtf8(c.returned)));
        EXPECT_EQ(got.filterIndex, c.filter);
    }

    // Through the export command: the file written is the one named, in the chosen format.
    SaveDialogDriver drive(dir.path(), QStringLiteral("exp6"), 2);
    QString written;
    EXPECT_EQ(MyExportGrid(&window, grid, when, &written), ExportOutcome::Written);
    EXPECT_EQ(written, dir.filePath(QStringLiteral("exp6.txt")));
    EXPECT_EQ(textLines(written).value(0), "编号,名称,金额");
    // The dialogs in the loop returned names without writing anything, so the command's file is
    // the only one in the folder. A second file would mean that the name had been completed twice.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("exp6.txt")});
}
