#pragma once
// The batch update of selected products: the sub-menu's commands, the one
// assignment list every row gets, and the walk over the rows with its report.

#include "core/request/writeoutcome.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace vrn {
class HttpClient;
}

// One command of the 批量更新 sub-menu, in menu order.
struct TMyBatchCommand {
    QString item;      // N20, N4, ...
    QString caption;   // 更新产品类别, ...
    QString field;     // the column of aa_goods it sets
    int patchKind;     // kind of TFrm_AA_PatchEdit1; kMyBatchCategory for the category tree
    QString textField; // display column of the grid row ("" for the copies and the flag)
};
inline constexpr int kMyBatchCategory = -1000;
const std::vector<TMyBatchCommand>& MyBatchCommands();

// field=value (field=null for a value below 1, except useflag), then the stamps.
QString MyBatchSetList(const QString& field, int value, const QDateTime& now, int opid);
// True when that assignment empties the column (field=null).
bool MyBatchClears(const QString& field, int value);
// "是否确定清空选中的N条记录的<caption>？", asked before a batch that empties a column.
QString MyBatchClearQuestion(int count, const QString& caption);

struct TMyBatchRow {
    int viewRow;   // 0-based as the grid shows it (the report numbers it from 1)
    qlonglong id;
};
struct TMyBatchOutcome {
    QString report;          // "序号：n：msg\r\n" per refusal, "更新失败：e！\r\n" for an exception
    QList<qlonglong> updated;
    bool unknown = false;    // an update went out and its outcome is not known
};
// From the last row to the first; updateOne returns "" when the row was saved,
// else the server's text; an exception ends the walk (rows not reached stay).
TMyBatchOutcome MyBatchUpdateWalk(const QList<TMyBatchRow>& rows, const std::function<QString(qlonglong id)>& updateOne);
// The same with each update's outcome: one whose outcome is unknown is reported
// with its text and ends the walk, the rows not reached counted ("其余N条记录没有更新。").
TMyBatchOutcome MyBatchUpdateWalk(const QList<TMyBatchRow>& rows,
                                  const std::function<TMyWriteResult(qlonglong id)>& updateOne);
// The batch itself: AA_Update1 of set on each row (keyColumn=id) of table, one
// request a row. An unknown outcome's line says the list is read again: the
// window does so (TMyListCore::reloadWithReport) instead of patching its rows.
TMyBatchOutcome MyBatchUpdateRows(vrn::HttpClient& client, const QList<TMyBatchRow>& rows, const QString& table,
                                  const QString& keyColumn, const QString& view, const QString& set);
