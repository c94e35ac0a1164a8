// .xlsx: the ZIP container read with minizip, its parts with QXmlStreamReader.
// (QuaZip carries minizip's symbols with another I/O layer; in one process with
// libxlsxwriter, which links minizip itself, one of the two would call the
// other's functions.)

#include "sheetreader.h"

#include <QHash>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

namespace {

class XlsxReader : public IMySheetReader {
public:
    bool open(const QString& path, QString* error) override;
    QStringList sheetNames() const override { return names_; }
    bool readSheet(const QString& name, TMySheet* out, QString* error) override;

private:
    bool part(const QString& name, QByteArray* out) const;
    void readSharedStrings(const QByteArray& xml);
    void readStyles(const QByteArray& xml);

    QString path_;
    QStringList names_;
    QStringList targets_;      // part of each sheet
    QStringList strings_;
    QVector<char> xfDate_;     // per cell style: 0 number, 1 date, 2 time only
    bool date1904_ = false;
};

QString fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return text;
}

bool XlsxReader::part(const QString& name, QByteArray* out) const
{
    unzFile zip = unzOpen64(path_.toLocal8Bit().constData());
    if (!zip)
        return false;
    bool ok = false;
    if (unzLocateFile(zip, name.toUtf8().constData(), 2 /* case-insensitive */) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
            info.uncompressed_size < (quint64(1) << 31)) {
            out->resize(qsizetype(info.uncompressed_size));
            qsizetype got = 0;
            while (got < out->size()) {
                const int n = unzReadCurrentFile(zip, out->data() + got, unsigned(qMin<qsizetype>(out->size() - got, 1 << 20)));
                if (n <= 0)
                    break;
                got += n;
            }
            ok = got == out->size();
        }
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
    }
    unzClose(zip);
    return ok;
}

// Text of an <si> or <is>: plain <t> and rich runs <r><t>, phonetic runs left out.
QString readRichText(QXmlStreamReader& x)
{
    const QStringView end = x.name();
    const QString endName = end.toString();
    QString text;
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.name() == QLatin1String("t") && phonetic == 0)
                text += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == endName)
                break;
        }
    }
    return text;
}

void XlsxReader::readSharedStrings(const QByteArray& xml)
{
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("si"))
            strings_ << readRichText(x);
    }
}

void XlsxReader::readStyles(const QByteArray& xml)
{
    QHash<int, QString> custom;
    QXmlStreamReader x(xml);
    bool inXfs = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("numFmt")) {
                custom.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                              x.attributes().value(QLatin1String("formatCode")).toString());
            } else if (x.name() == QLatin1String("cellXfs")) {
                inXfs = true;
            } else if (inXfs && x.name() == QLatin1String("xf")) {
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                char kind = 0;
                QString code;
                if (custom.contains(id))
                    code = custom.value(id);
                if (!code.isEmpty() ? MySheetFormatIsDate(code) : MySheetBuiltinFormatIsDate(id)) {
                    kind = 1;
                    const QString lower = code.toLower();
                    if ((id >= 18 && id <= 21) || id == 45 || id == 46 || id == 47 ||
                        (!code.isEmpty() && !lower.contains(QLatin1Char('y')) && !lower.contains(QLatin1Char('d')) &&
                         !code.contains(QChar(0x5E74)) && !code.contains(QChar(0x65E5))))
                        kind = 2;
                }
                xfDate_.push_back(kind);
            }
        } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
            inXfs = false;
        }
    }
}

bool XlsxReader::open(const QString& path, QString* error)
{
    path_ = path;
    names_.clear();
    targets_.clear();
    strings_.clear();
    xfDate_.clear();
    QByteArray workbook, rels;
    if (unzFile zip = unzOpen64(path_.toLocal8Bit().constData()))
        unzClose(zip);
    else {
        fail(error, QStringLiteral("不是有效的Excel 2007及以上版本的文件"));
        return false;
    }
    if (!part(QStringLiteral("xl/workbook.xml"), &workbook) || !part(QStringLiteral("xl/_rels/workbook.xml.rels"), &rels)) {
        fail(error, QStringLiteral("文件中没有工作簿"));
        return false;
    }
    QHash<QString, QString> relTargets;
    {
        QXmlStreamReader x(rels);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("Relationship")) {
                QString t = x.attributes().value(QLatin1String("Target")).toString();
                if (t.startsWith(QLatin1Char('/')))
                    t = t.mid(1);
                else
                    t = QStringLiteral("xl/") + t;
                relTargets.insert(x.attributes().value(QLatin1String("Id")).toString(), t);
            }
        }
    }
    QXmlStreamReader x(workbook);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("workbookPr")) {
            const QString v = x.attributes().value(QLatin1String("date1904")).toString();
            date1904_ = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (x.name() == QLatin1String("sheet")) {
            QString rid;
            for (const QXmlStreamAttribute& a : x.attributes())
                if (a.name() == QLatin1String("id"))
                    rid = a.value().toString();
            names_ << x.attributes().value(QLatin1String("name")).toString();
            targets_ << relTargets.value(rid);
        }
    }
    if (x.hasError() || names_.isEmpty()) {
        fail(error, QStringLiteral("文件中没有工作表"));
        return false;
    }
    QByteArray xml;
    if (part(QStringLiteral("xl/sharedStrings.xml"), &xml))
        readSharedStrings(xml);
    if (part(QStringLiteral("xl/styles.xml"), &xml))
        readStyles(xml);
    return true;
}

// "BC12" -> column 54 (0-based 54?), row 12. Returns false for other text.
bool cellRef(QStringView ref, int* col, int* row)
{
    int c = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok)
        return false;
    *col = c - 1;
    *row = r;
    return true;
}

bool XlsxReader::readSheet(const QString& name, TMySheet* out, QString* error)
{
    const int index = names_.indexOf(name);
    if (index < 0) {
        fail(error, QStringLiteral("工作表不存在：") + name);
        return false;
    }
    QByteArray xml;
    if (!part(targets_[index], &xml)) {
        fail(error, QStringLiteral("无法读取工作表：") + name);
        return false;
    }
    *out = TMySheet();
    QVector<QStringList> grid;  // index 0 = sheet row 1
    QXmlStreamReader x(xml);
    int rowNo = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("row")) {
            const QStringView r = x.attributes().value(QLatin1String("r"));
            rowNo = r.isEmpty() ? rowNo + 1 : r.toInt();
            continue;
        }
        if (x.name() != QLatin1String("c"))
            continue;
        // Attributes are read out at once: a copy of them kept while the reader
        // goes on would make it copy its whole buffer on every step.
        int col = -1, row = rowNo;
        QString type;
        int style = 0;
        {
            const QXmlStreamAttributes a = x.attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            if (!ref.isEmpty() && cellRef(ref, &col, &row))
                rowNo = row;
            else
                col = (row - 1 < grid.size() && row >= 1) ? grid[row - 1].size() : 0;
            type = a.value(QLatin1String("t")).toString();
            style = a.value(QLatin1String("s")).toInt();
        }
        QString value, inlineText;
        bool hasInline = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("v"))
                    value = x.readElementText();
                else if (x.name() == QLatin1String("is")) {
                    inlineText = readRichText(x);
                    hasInline = true;
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
                break;
            }
        }
        QString text;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int i = value.toInt(&ok);
            if (ok && i >= 0 && i < strings_.size())
                text = strings_[i];
        } else if (type == QLatin1String("inlineStr")) {
            text = hasInline ? inlineText : value;
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            text = value;
        } else if (type == QLatin1String("b")) {
            text = value.isEmpty() ? QString() : (value.trimmed() == QLatin1String("1") ? QStringLiteral("True") : QStringLiteral("False"));
        } else if (!value.isEmpty()) {
            const QString v = value.trimmed();
            bool plainInt = !v.isEmpty();
            for (int i = 0; i < v.size() && plainInt; ++i)
                plainInt = v[i].isDigit() || (i == 0 && v[i] == QLatin1Char('-') && v.size() > 1);
            const char kind = style >= 0 && style < xfDate_.size() ? xfDate_[style] : 0;
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (kind && ok)
                text = MySheetDateText(d, date1904_, kind == 2);
            else if (plainInt && !(v.size() > 1 && v[0] == QLatin1Char('0')))
                text = v;  // integers keep every digit
            else if (ok)
                text = MySheetNumberText(d);
            else
                text = v;
        }
        if (row < 1 || col < 0 || col > 16383 || row > 1048576)
            continue;
        if (text.isEmpty())
            continue;
        while (grid.size() < row)
            grid.append(QStringList());  // grows geometrically; resize() would copy every row each time
        QStringList& line = grid[row - 1];
        while (line.size() <= col)
            line << QString();
        line[col] = text;
    }
    if (x.hasError()) {
        fail(error, QStringLiteral("工作表内容错误：") + x.errorString());
        return false;
    }
    if (!grid.isEmpty()) {
        out->columns = grid[0];
        out->rows = grid.mid(1);
    }
    MySheetFinish(out);
    return true;
}

} // namespace

std::unique_ptr<IMySheetReader> MyMakeXlsxReader() { return std::make_unique<XlsxReader>(); }
