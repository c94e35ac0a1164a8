#include "batchupdate.h"

#include <exception>

const std::vector<TMyBatchCommand>& MyBatchCommands()
{
    static const std::vector<TMyBatchCommand> c{
        {QStringLiteral("N20"), QStringLiteral("更新产品类别"), QStringLiteral("goodstypeid"), kMyBatchCategory, QStringLiteral("by_goodstype")},
        {QStringLiteral("N4"), QStringLiteral("更新产品材质"), QStringLiteral("textureid"), 0, QStringLiteral("by_texture")},
        {QStringLiteral("N3"), QStringLiteral("更新产品产地"), QStringLiteral("pareaid"), 1, QStringLiteral("by_parea")},
        {QStringLiteral("N9"), QStringLiteral("更新产品单位"), QStringLiteral("unitid"), 2, QStringLiteral("by_goodsunit")},
        {QStringLiteral("N23"), QStringLiteral("更新产品品牌"), QStringLiteral("brandid"), 3, QStringLiteral("by_goodsbrand")},
        {QStringLiteral("N14"), QStringLiteral("更新产品颜色"), QStringLiteral("colorid"), 4, QStringLiteral("by_goodscolor")},
        {QStringLiteral("N18"), QStringLiteral("更新产品客户"), QStringLiteral("companyid"), 5, QStringLiteral("by_company")},
        {QStringLiteral("N11"), QStringLiteral("更新产品等级"), QStringLiteral("gradeid"), 7, QStringLiteral("by_grade")},
        {QStringLiteral("N12"), QStringLiteral("更新产品尺寸"), QStringLiteral("sizeid"), 8, QStringLiteral("by_size")},
        {QStringLiteral("N13"), QStringLiteral("更新产品成分"), QStringLiteral("ingredientid"), 9, QStringLiteral("by_ingredient")},
        {QStringLiteral("N16"), QStringLiteral("更新产品标准"), QStringLiteral("standardid"), 10, QStringLiteral("by_standard")},
        {QStringLiteral("N15"), QStringLiteral("更新产品仓库"), QStringLiteral("storeid"), 6, QStringLiteral("by_store")},
        {QStringLiteral("N17"), QStringLiteral("更新打印份数"), QStringLiteral("printcnt"), 100, QString()},
        {QStringLiteral("N21"), QStringLiteral("更新产品标志"), QStringLiteral("useflag"), -10, QString()},
    };
    return c;
}

bool MyBatchClears(const QString& field, int value) { return value < 1 && field != QLatin1String("useflag"); }

QString MyBatchClearQuestion(int count, const QString& caption)
{
    return QStringLiteral("是否确定清空选中的%1条记录的%2？").arg(count).arg(caption);
}

QString MyBatchSetList(const QString& field, int value, const QDateTime& now, int opid)
{
    const QString stamps = QStringLiteral(",updatetime='") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                           + QStringLiteral("',updateopid=") + QString::number(opid);
    if (MyBatchClears(field, value))
        return field + QStringLiteral("=null") + stamps;
    return field + QLatin1Char('=') + QString::number(value) + stamps;
}

TMyBatchOutcome MyBatchUpdateWalk(const QList<TMyBatchRow>& rows, const std::function<QString(qlonglong)>& updateOne)
{
    TMyBatchOutcome out;
    for (int i = rows.size() - 1; i >= 0; --i) {
        try {
            const QString msg = updateOne(rows[i].id);
            if (msg.isEmpty())
                out.updated << rows[i].id;
            else
                out.report += QStringLiteral("序号：%1：").arg(rows[i].viewRow + 1) + msg + QStringLiteral("\r\n");
        } catch (const std::exception& e) {
            out.report += QStringLiteral("更新失败：") + QString::fromUtf8(e.what()) + QStringLiteral("！\r\n");
            break;
        } catch (...) {
            out.report += QStringLiteral("更新失败：！\r\n");
            break;
        }
    }
    return out;
}
