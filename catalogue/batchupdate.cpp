/*
 * Applies one column assignment to a list of products, one request a row. MyBatchCommands tells
 * which column a menu command sets and MyBatchSetList builds the assignment text.
 * MyBatchUpdateRows sends that text for one row after another through MyBatchUpdateWalk, which
 * gathers the saved ids and a report on the others. A refusal lets the walk go on; an exception or
 * an unknown outcome ends it.
 */
#include "batchupdate.h"

#include "core/request/requests.h"
#include "platform/data/memtable.h"

#include <exception>

// Built at the first call and kept for the program's run, so the reference stays valid. patchKind
// does not follow the position in the list: N15 stands twelfth and has kind 6.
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

// For useflag 0 is a value to store, for the other columns it means no choice: 0 gives
// brandid=null but useflag=0.
bool MyBatchClears(const QString& field, int value) { return value < 1 && field != QLatin1String("useflag"); }

QString MyBatchClearQuestion(int count, const QString& caption)
{
    return QStringLiteral("是否确定清空选中的%1条记录的%2？").arg(count).arg(caption);
}

QString MyBatchSetList(const QString& field, int value, const QDateTime& now, int opid)
{
    // The time comes from the caller, so rows updated with one list carry the same stamp. For
    // unitid, value 7 and opid 3 the result is unitid=7,updatetime='...',updateopid=3.
    const QString stamps = QStringLiteral(",updatetime='") + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                           + QStringLiteral("',updateopid=") + QString::number(opid);
    if (MyBatchClears(field, value))
        return field + QStringLiteral("=null") + stamps;
    return field + QLatin1Char('=') + QString::number(value) + stamps;
}

TMyBatchOutcome MyBatchUpdateWalk(const QList<TMyBatchRow>& rows, const std::function<QString(qlonglong)>& updateOne)
{
    // Naming the std::function type selects the other overload; the text is wrapped with a default
    // outcome, and the walk itself exists once.
    return MyBatchUpdateWalk(rows, std::function<TMyWriteResult(qlonglong)>(
                                       [&](qlonglong id) { return TMyWriteResult{updateOne(id), {}}; }));
}

TMyBatchOutcome MyBatchUpdateWalk(const QList<TMyBatchRow>& rows,
                                  const std::function<TMyWriteResult(qlonglong)>& updateOne)
{
    TMyBatchOutcome out;
    // Going backwards makes i the number of rows still to come: stopping at i = 2 of five rows
    // leaves two, which is the count reported below.
    for (int i = rows.size() - 1; i >= 0; --i) {
        try {
            const TMyWriteResult r = updateOne(rows[i].id);
            // An empty text alone is not enough to count a row as saved, its outcome must be known
            // as well.
            if (r.text.isEmpty() && !r.outcome.unknown) {
                out.updated << rows[i].id;
                continue;
            }
            out.report += QStringLiteral("序号：%1：").arg(rows[i].viewRow + 1) + r.text + QStringLiteral("\r\n");
            if (r.outcome.unknown) {
                // The link is not to be trusted now: the rest stay for the operator to retry.
                out.unknown = true;
                if (i > 0)
                    out.report += QStringLiteral("其余%1条记录没有更新。\r\n").arg(i);
                break;
            }
        } catch (const std::exception& e) {
            // The ids already gathered in updated are still returned; this line names no row.
            out.report += QStringLiteral("更新失败：") + QString::fromUtf8(e.what()) + QStringLiteral("！\r\n");
            break;
        } catch (...) {
            out.report += QStringLiteral("更新失败：！\r\n");
            break;
        }
    }
    return out;
}

TMyBatchOutcome MyBatchUpdateRows(vrn::HttpClient& client, const QList<TMyBatchRow>& rows, const QString& table,
                                  const QString& keyColumn, const QString& view, const QString& set)
{
    vrn::MemTable none;
    // The lambda captures by reference, which holds because the walk has finished before this
    // function returns.
    return MyBatchUpdateWalk(rows, std::function<TMyWriteResult(qlonglong)>([&](qlonglong id) {
        const QString self = keyColumn + QLatin1Char('=') + QString::number(id);
        TMyWriteResult r;
        r.text = MyUpdateRecord(0, none, client, table, set, self, keyColumn + QStringLiteral("=0"), self, view,
                                keyColumn, &r.outcome);
        // A refusal keeps the text MyUpdateRecord returned; an unknown outcome gets its own text
        // built from the reason.
        if (r.outcome.unknown)
            r.text = MyUnknownResultText(MySaveFailedText, r.outcome.reason, MyReloadedText);
        return r;
    }));
}
