/*
 * Turns pasted text into an SQL fragment that compares one product column with the lines of that
 * text. Captions and columns share one index, so a position in the list of captions picks the
 * column.
 */
#include "batchquery.h"

#include "core/sqltext.h"

QStringList MyBatchQueryItems()
{
    return {QStringLiteral("产品编号"), QStringLiteral("产品名称"), QStringLiteral("规格型号"),
            QStringLiteral("原厂编号"), QStringLiteral("条码")};
}

QString MyBatchQueryColumn(int index)
{
    // Same order as MyBatchQueryItems: index 3 is 原厂编号 there and a.providerno here.
    static const char* const columns[] = {"a.tablecode", "a.name", "a.goodsmodal", "a.providerno", "a.barcode"};
    return index >= 0 && index < 5 ? QString::fromLatin1(columns[index]) : QString();
}

bool MyBatchQueryCondition(int index, const QString& text, QString* condition)
{
    const QString column = MyBatchQueryColumn(index);
    QString c;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Lines A and B at index 4 give " a.barcode='A' or a.barcode='B'".
        c += (c.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" or ")) + column + QStringLiteral("='")
             + MyQuoteSql(line) + QLatin1Char('\'');
    }
    if (c.isEmpty() || column.isEmpty())
        return false;
    *condition = QStringLiteral(" and (") + c + QLatin1Char(')');
    return true;
}
