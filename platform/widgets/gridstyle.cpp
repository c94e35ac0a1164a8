#include "platform/widgets/gridstyle.h"

namespace vrn {

QColor colorFromTColor(int c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

GridStyle defaultGridStyle()
{
    const QColor window(Qt::white);
    const QColor windowText(Qt::black);
    const QColor infoBk(0xFF, 0xFF, 0xE1);
    const QColor yellow(0xFF, 0xFF, 0x00), maroon(0x80, 0x00, 0x00);
    const QColor red(0xFF, 0x00, 0x00), blue(0x00, 0x00, 0xFF), fuchsia(0xFF, 0x00, 0xFF);
    const QColor aqua(0x00, 0xFF, 0xFF);

    GridStyle s;
    s.font = QFont(QStringLiteral("WenQuanYi Micro Hei"));
    s.font.setStyleHint(QFont::SansSerif);
    s.font.setPixelSize(15);
    s.content = {window, windowText, false};
    s.selection = {yellow, maroon, true};
    s.contentEven = {QColor(), windowText, false};
    s.contentOdd = {infoBk, windowText, false};
    s.footer = {window, red, true};
    s.header = {QColor(), windowText, false};
    s.group = {window, blue, true};
    s.groupSummary = {colorFromTColor(8454143), fuchsia, true};
    s.background = {window, QColor(), false};
    s.headerBand = {QColor(), windowText, false};
    s.footerBand = {window, windowText, true};
    s.backgroundBand1 = {colorFromTColor(16762250), windowText, true};
    s.backgroundBand2 = {colorFromTColor(11327231), windowText, true};
    s.backgroundBand3 = {colorFromTColor(16769505), red, true};
    s.fixcolBand = {aqua, windowText, true};
    s.indicatorSelected = {QColor(), maroon, true};
    return s;
}

QString defaultNoDataText()
{
    return QStringLiteral("提示：当前没有可显示的数据！");
}

} // namespace vrn
