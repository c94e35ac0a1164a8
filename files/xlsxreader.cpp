// .xlsx: the ZIP container read with minizip, the small parts (workbook,
// relations, styles) with QXmlStreamReader, strings and sheets by xlsxxml.
// (QuaZip carries minizip's symbols with another I/O layer; in one process with
// libxlsxwriter, which links minizip itself, one of the two would call the
// other's functions.)

#include "sheetreader.h"
#include "xlsxxml.h"

#include <QFileInfo>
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
    void readStyles(const QByteArray& xml);

    QString path_;
    QStringList names_;
    QStringList targets_;      // part of each sheet
    TMyXlsxContext context_;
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
                QString shown;
                context_.xfDate.push_back(MySheetFormatKind(id, custom.value(id), &shown));
                context_.xfCode.push_back(shown);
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
    context_ = TMyXlsxContext();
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
            context_.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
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
    if (part(QStringLiteral("xl/sharedStrings.xml"), &xml)) {
        QString why;
        context_.strings = MyXlsxSharedStrings(xml, &why);
        if (!why.isEmpty()) {
            fail(error, QStringLiteral("共享字符串内容错误：") + why);
            return false;
        }
    }
    if (part(QStringLiteral("xl/styles.xml"), &xml))
        readStyles(xml);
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
    return MyXlsxReadSheetXml(xml, context_, out, error);
}

} // namespace

std::unique_ptr<IMySheetReader> MyMakeXlsxReader() { return std::make_unique<XlsxReader>(); }

std::unique_ptr<IMySheetReader> MyMakeSheetReader(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("xlsx") || ext == QLatin1String("xlsm"))
        return MyMakeXlsxReader();
    if (ext == QLatin1String("xls"))
        return MyMakeXlsReader();
    return nullptr;
}
