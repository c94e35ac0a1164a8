#include "fontmap.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace report {

FontMap& FontMap::instance()
{
    static FontMap m;
    return m;
}

FontMap::FontMap()
{
    // The GB faces (宋体, 新宋体, 黑体, 仿宋, 楷体) draw Latin text at exactly half
    // the em, Chinese at the full em: of the installed faces only WenQuanYi Zen
    // Hei Mono has those widths (Micro Hei Mono's Latin is 0.6 em), so texts
    // wrap and clip where the template's author saw them do it.
    const QStringList gb{QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList gbSans{QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")};
    // 微软雅黑 and its kin have proportional Latin letters, as Micro Hei does.
    const QStringList cjkSans{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")};
    // Liberation (then URW's Nimbus) has the widths of Arial, Times New Roman and Courier New.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList narrow{QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    const QStringList serif{QStringLiteral("Liberation Serif"), QStringLiteral("Nimbus Roman"), QStringLiteral("DejaVu Serif"), QStringLiteral("WenQuanYi Micro Hei")};
    const QStringList mono{QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("WenQuanYi Micro Hei Mono")};
    for (const char* n : {"宋体", "SimSun", "新宋体", "NSimSun", "仿宋", "FangSong", "仿宋_GB2312", "楷体", "KaiTi", "楷体_GB2312"})
        map_.insert(QString::fromUtf8(n).toLower(), gb);
    for (const char* n : {"黑体", "SimHei"})
        map_.insert(QString::fromUtf8(n).toLower(), gbSans);
    for (const char* n : {"微软雅黑", "Microsoft YaHei", "Microsoft YaHei UI", "幼圆", "YouYuan", "等线", "DengXian"})
        map_.insert(QString::fromUtf8(n).toLower(), cjkSans);
    for (const char* n : {"Arial", "Tahoma", "Verdana", "MS Sans Serif", "Microsoft Sans Serif", "Segoe UI", "Calibri", "Helvetica"})
        map_.insert(QString::fromLatin1(n).toLower(), sans);
    for (const char* n : {"Arial Narrow", "Helvetica Narrow"})
        map_.insert(QString::fromLatin1(n).toLower(), narrow);
    for (const char* n : {"Times New Roman", "MS Serif", "Georgia", "Cambria"})
        map_.insert(QString::fromLatin1(n).toLower(), serif);
    for (const char* n : {"Courier New", "Courier", "Consolas", "Lucida Console"})
        map_.insert(QString::fromLatin1(n).toLower(), mono);
    fallback_ = cjkSans;
}

void FontMap::setMapping(const QString& windowsName, const QStringList& families)
{
    QMutexLocker l(&mutex_);
    map_.insert(windowsName.trimmed().toLower(), families);
    resolved_.clear();
}

void FontMap::setFallback(const QStringList& families)
{
    QMutexLocker l(&mutex_);
    fallback_ = families;
    resolved_.clear();
}

bool FontMap::installed(const QString& family) const
{
    if (!familiesLoaded_) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            families_ = QFontDatabase::families();
        familiesLoaded_ = true;
    }
    if (families_.isEmpty())
        return true;  // no font database (no GUI application): trust the table
    return families_.contains(family, Qt::CaseInsensitive);
}

QString FontMap::family(const QString& windowsName) const
{
    QMutexLocker l(&mutex_);
    const QString key = windowsName.trimmed().toLower();
    if (auto it = resolved_.constFind(key); it != resolved_.constEnd())
        return *it;
    QString out;
    if (auto it = map_.constFind(key); it != map_.constEnd())
        for (const QString& f : *it)
            if (installed(f)) {
                out = f;
                break;
            }
    if (out.isEmpty() && !key.isEmpty() && !familiesLoaded_)
        installed(key);
    if (out.isEmpty() && !key.isEmpty() && !families_.isEmpty() && families_.contains(windowsName.trimmed(), Qt::CaseInsensitive))
        out = windowsName.trimmed();
    if (out.isEmpty())
        for (const QString& f : fallback_)
            if (installed(f)) {
                out = f;
                break;
            }
    if (out.isEmpty())
        out = fallback_.value(0, windowsName);
    resolved_.insert(key, out);
    return out;
}

QFont FontMap::font(const QString& windowsName, double pointSize, int style) const
{
    const QString fam = family(windowsName);
    QFont f(fam);
    // Chinese text in a Latin font falls back to the CJK family, the same one for layout and drawing.
    const QString cjk = family(QString());
    if (!cjk.isEmpty() && cjk.compare(fam, Qt::CaseInsensitive) != 0)
        f.setFamilies({fam, cjk});
    f.setPointSizeF(pointSize > 0 ? pointSize : 9.75);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    f.setKerning(true);
    return f;
}

} // namespace report
