// Writes what the installation ships for the picture and import windows:
// the file-type icons of AppDir/Filetype and the import templates of AppDir/Template.

#include "files/inputdata1.h"
#include "platform/widgets/biff8writer.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

static bool icon(const QString& dir, const QString& ext, const QColor& colour, const QString& label)
{
    QImage img(256, 256, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), 4));
    const QPolygon page({{56, 20}, {166, 20}, {210, 64}, {210, 236}, {56, 236}});
    p.drawPolygon(page);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(40, 120, 186, 70), 10, 10);
    QFont f = p.font();
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(40, 120, 186, 70), Qt::AlignCenter, label);
    p.end();
    return img.save(dir + QLatin1Char('/') + ext + QStringLiteral(".png"));
}

static bool tmpl(const QString& path, int inFlag)
{
    vrn::ExportSheet sheet;
    sheet.title = QStringLiteral("Sheet1");
    for (const QString& f : MyImportFields(inFlag))
        sheet.columns.append({f, f, 90, false, QString()});
    return vrn::writeXls(path, sheet);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString types = root + QStringLiteral("/Filetype");
    const QString templates = root + QStringLiteral("/Template");
    QDir().mkpath(types);
    QDir().mkpath(templates);
    struct Kind {
        const char* ext;
        QColor colour;
        const char* label;
    } kinds[] = {{".new", QColor(0x77, 0x77, 0x77), "FILE"}, {".txt", QColor(0x55, 0x77, 0x99), "TXT"},
                 {".pdf", QColor(0xC0, 0x39, 0x2B), "PDF"},  {".doc", QColor(0x2B, 0x57, 0x9A), "DOC"},
                 {".docx", QColor(0x2B, 0x57, 0x9A), "DOCX"}, {".xls", QColor(0x21, 0x73, 0x46), "XLS"},
                 {".xlsx", QColor(0x21, 0x73, 0x46), "XLSX"}, {".ppt", QColor(0xD2, 0x47, 0x26), "PPT"},
                 {".zip", QColor(0x8E, 0x6B, 0x23), "ZIP"},  {".rar", QColor(0x8E, 0x6B, 0x23), "RAR"},
                 {".psd", QColor(0x00, 0x1E, 0x36), "PSD"},  {".jp2", QColor(0x5B, 0x2C, 0x6F), "JP2"}};
    bool ok = true;
    for (const Kind& k : kinds)
        ok = icon(types, QString::fromLatin1(k.ext), k.colour, QString::fromLatin1(k.label)) && ok;
    ok = tmpl(templates + QStringLiteral("/产品资料导入模板.xls"), 0) && ok;
    ok = tmpl(templates + QStringLiteral("/客户资料导入模板.xls"), 2) && ok;
    if (!ok)
        std::fprintf(stderr, "mkfilesassets: could not write every file\n");
    return ok ? 0 : 1;
}
