#include "platform/widgets/numberformat.h"

namespace vrn {

QString MyNumberFormat(int kind, const NumberSettings& s)
{
    int comma = 0, point = 0;
    switch (kind) {
    case 0: comma = s.comma_qty; point = s.point_qty; break;
    case 1: comma = s.comma_price; point = s.point_price; break;
    case 6: comma = s.comma_weight; point = s.point_weight; break;
    case 2: break; // no setting feeds this kind
    default: return QString();
    }
    const bool sep = comma != 0;
    if (point >= 0 && point <= 4) {
        QString f = sep ? QStringLiteral("#,##0") : QStringLiteral("0");
        if (point > 0)
            f += QLatin1Char('.') + QString(point, QLatin1Char('0'));
        return f;
    }
    const QString dec = kind == 1 ? QStringLiteral("##########") : QStringLiteral("####");
    return (sep ? QStringLiteral("#,##.") : QStringLiteral("#.")) + dec;
}

int MyColumnNumberKind(const QString& p)
{
    if (p == QLatin1String("#.##")) return 0;
    if (p == QLatin1String("#.##########")) return 1;
    if (p == QLatin1String("#.###") || p == QLatin1String("%")) return 3;
    if (p == QLatin1String("#.#####")) return 4;
    if (p == QString(QChar(0x2030))) return 5;
    if (p == QLatin1String("#.######")) return 6;
    return -1;
}

QString MyColumnDisplayFormat(const QString& p, const NumberSettings& s)
{
    const int kind = MyColumnNumberKind(p);
    if (kind >= 0) return MyNumberFormat(kind, s);
    // Kind 2 has no setting behind it and would show whole numbers only; the
    // configured pattern itself (up to four decimals) is what the column means.
    if (p == QLatin1String("#.####")) return p;
    if (p == QLatin1String("#.#")) return QStringLiteral("#,##0");
    if (p == QLatin1String("x")) return QString();
    return p;
}

QString MyColumnPropClass(int kind)
{
    static const char* const names[] = {
        "TcxTextEditProperties", "TcxImageProperties", "TcxCheckBoxProperties",
        "TcxImageComboBoxProperties", "TcxCurrencyEditProperties", "TcxPopupEditProperties",
        "TcxDateEditProperties", "TcxCalcEditProperties", "TcxComboBoxProperties",
        "TcxProgressBarProperties"};
    if (kind < 0 || kind > 9) return QString();
    return QString::fromLatin1(names[kind]);
}

} // namespace vrn
