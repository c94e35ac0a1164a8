/*
 * Turns the pending row changes of memory tables into SQL text pieces and puts them into a JSON
 * save request. addDetail runs build for one table, copies the resulting lists into numbered
 * request fields and remembers the table. MySendSave posts the request and, only when the server
 * reports no error, lets acceptChanges merge the remembered tables. The field indexes run on from
 * one detail table to the next, so reset has to come before the first detail of a new request.
 */
#include "delta.h"

#include "core/sqltext.h"
#include "serverrequest.h"

#include <cmath>
#include <optional>

using vrn::Column;
using vrn::FieldType;
using vrn::MemTable;
using vrn::RowState;

namespace {

QString quoted(const QString& s)
{
    return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\'');
}

// Numbers in C form: integers plain, floats with up to 15 significant digits.
QString numberText(const Column& c, const QVariant& v)
{
    if (vrn::isIntegerType(c.type))
        return QString::number(v.toLongLong());
    if (vrn::isFloatType(c.type)) {
        const double d = v.toDouble();
        // Whole values below 1e15 go through qint64, so 12.0 is written 12; others keep 15 digits,
        // so 0.1+0.2 is written 0.3.
        if (std::isfinite(d) && std::fabs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    return v.toString(); // decimals travel as their exact text
}

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

enum class Kind { Insert, Edit };

// The SQL value of one column of a changed row; nullopt leaves the column out.
std::optional<QString> sqlValue(const Column& c, const QVariant& v, bool foreignKey, Kind kind)
{
    const bool dateKind = c.type == FieldType::Date || c.type == FieldType::DateTime
        || c.type == FieldType::DateTimeStamp || c.type == FieldType::Time;
    bool isNull = isNullValue(v);
    // An empty time stamp or a blank string in a date column counts as null here, before the
    // switch would format it as a date.
    if (!isNull && c.type == FieldType::DateTimeStamp && v.toString().isEmpty())
        isNull = true;
    if (!isNull && dateKind && v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
        isNull = true;
    // A zero id in a foreign key column means no reference. This returns before the null handling
    // below, so a new row too sends an explicit null instead of leaving the column out.
    if (!isNull && foreignKey && vrn::isNumericType(c.type) && v.toDouble() == 0)
        return QStringLiteral("null");
    if (isNull) {
        // An edited row says null, so a cleared column is cleared on the server;
        // a new row leaves it to the column's default, except for a time stamp.
        if (kind == Kind::Edit || c.type == FieldType::DateTimeStamp)
            return QStringLiteral("null");
        return std::nullopt;
    }
    switch (c.type) {
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::Date:
        return quoted(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    case FieldType::DateTime:
    case FieldType::DateTimeStamp:
        return quoted(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    case FieldType::Time:
        return quoted(v.toTime().toString(QStringLiteral("hh:mm:ss")));
    default:
        break;
    }
    if (vrn::isNumericType(c.type))
        return numberText(c, v);
    return quoted(v.toString()); // strings, memos, GUIDs and anything unknown
}

bool listed(const Column& c)
{
    // Leaves out blobs and any column with by_ anywhere in its name, in upper or lower case; such
    // columns never reach the server through these lists.
    return !c.name.contains(QLatin1String("by_"), Qt::CaseInsensitive) && !vrn::isBlobType(c.type);
}

qint64 keyValue(const QVector<QVariant>& values, int keyCol)
{
    // Gives 0 for a missing column, a short row or a value that is no number; build reads 0 in an
    // edited row as no key.
    return keyCol >= 0 && keyCol < values.size() ? values[keyCol].toLongLong() : 0;
}

} // namespace

TMyDeltaBuilder::TMyDeltaBuilder() : foreignKeyColumns(defaultForeignKeyColumns()) {}

QStringList TMyDeltaBuilder::defaultForeignKeyColumns()
{
    // The id columns of the product record.
    return {QStringLiteral("goodstypeid"), QStringLiteral("textureid"), QStringLiteral("pareaid"),
            QStringLiteral("unitid"), QStringLiteral("brandid"), QStringLiteral("colorid"),
            QStringLiteral("gradeid"), QStringLiteral("sizeid"), QStringLiteral("ingredientid"),
            QStringLiteral("standardid"), QStringLiteral("companyid"), QStringLiteral("storeid"),
            QStringLiteral("qc1id"), QStringLiteral("qc2id")};
}

// Refills the three lists from one table, dropping what the previous table left there. The running
// indexes and the remembered tables are not touched, so addDetail can call it once for each detail
// table. Without pending changes the lists stay empty and the counts 0.
void TMyDeltaBuilder::build(const MemTable& table, const QString& key)
{
    insertList.clear();
    editList.clear();
    deleteList.clear();
    insertCount = editCount = deleteCount = 0;
    if (!table.hasPendingChanges())
        return;

    int keyCol = table.columnIndex(key);
    if (keyCol < 0)
        keyCol = 0; // the first column is the key
    const int n = table.columnCount();
    const auto changes = table.pendingChanges();
    for (const auto& ch : changes) {
        switch (ch.state) {
        case RowState::Inserted:
        case RowState::Modified: {
            const Kind kind = ch.state == RowState::Inserted ? Kind::Insert : Kind::Edit;
            QStringList names, values, assignments;
            // Starts at 1, so the first column is never sent, even when the key is found
            // elsewhere; the key column is skipped as well.
            for (int i = 1; i < n; ++i) {
                const Column& c = table.column(i);
                if (i == keyCol || !listed(c))
                    continue;
                // A row with fewer values than the table has columns gives an invalid QVariant,
                // which sqlValue treats as null.
                const QVariant v = i < ch.current.size() ? ch.current[i] : QVariant();
                const bool fk = foreignKeyColumns.contains(c.name, Qt::CaseInsensitive);
                const auto value = sqlValue(c, v, fk, kind);
                // Skipping here keeps names and values the same length, so the two joined lists of
                // an insert match by position.
                if (!value)
                    continue;
                names << c.name;
                values << *value;
                assignments << c.name + QLatin1Char('=') + *value;
            }
            if (kind == Kind::Insert) {
                // Five strings for each insert, the stride addDetail cuts by. With key id and one
                // column qty of 3 they are: qty, 3, id=0, an empty string, id.
                insertList << names.join(QLatin1Char(',')) << values.join(QLatin1Char(','))
                           << key + QStringLiteral("=0") << QString() << key;
                ++insertCount;
            } else {
                // The current key comes first; the original one is used when the current is 0 or
                // missing.
                qint64 id = keyValue(ch.current, keyCol);
                if (id == 0)
                    id = keyValue(ch.original, keyCol);
                const QString self = key + QLatin1Char('=') + QString::number(id);
                // Four strings for each edit. Row 7 with key id and qty set to 3 gives: qty=3,
                // id=7, id=0, id=7. All listed columns are assigned, not just the changed ones.
                editList << assignments.join(QLatin1Char(',')) << self << key + QStringLiteral("=0") << self;
                ++editCount;
            }
            break;
        }
        case RowState::Deleted: {
            // The original values identify a deleted row; the current ones serve only when no
            // original was kept.
            const qint64 id = ch.original.isEmpty() ? keyValue(ch.current, keyCol) : keyValue(ch.original, keyCol);
            deleteList << key + QLatin1Char('=') + QString::number(id);
            ++deleteCount;
            break;
        }
        case RowState::Unchanged:
            break;
        }
    }
}

void TMyDeltaBuilder::addDetail(MemTable& table, vrn::OrderedJson& request, int n, const QString& detailTable,
                                const QString& key)
{
    build(table, key);
    // Only the pointer is kept, so the table must live until acceptChanges or reset.
    tables_.push_back(&table);
    const QString N = QString::number(n);
    auto num = [&](const QString& name, qint64 v) { vrn::addNumber(request, name.toUtf8().constData(), v); };

    vrn::addString(request, (QStringLiteral("detailtbname") + N).toUtf8().constData(), detailTable);
    num(QStringLiteral("insertcnt") + N, insertCount);
    // The counts carry the detail number n, while the data fields are numbered across all details:
    // after a first detail with 3 inserts, the second one's start at insertdata3.
    for (int i = 0; i < insertCount; ++i)
        vrn::addStringArray(request, QStringLiteral("insertdata") + QString::number(insertIndex++),
                            insertList.mid(i * 5, 5));
    num(QStringLiteral("editcnt") + N, editCount);
    for (int i = 0; i < editCount; ++i)
        vrn::addStringArray(request, QStringLiteral("editdata") + QString::number(editIndex++), editList.mid(i * 4, 4));
    num(QStringLiteral("delcnt") + N, deleteCount);
    for (int i = 0; i < deleteCount; ++i)
        vrn::addStringArray(request, QStringLiteral("deldata") + QString::number(deleteIndex++), deleteList.mid(i, 1));
}

void TMyDeltaBuilder::reset()
{
    // Forgets the tables without merging them, so their changes stay pending and a later build
    // finds them again.
    insertList.clear();
    editList.clear();
    deleteList.clear();
    insertCount = editCount = deleteCount = 0;
    insertIndex = editIndex = deleteIndex = 0;
    tables_.clear();
}

void TMyDeltaBuilder::acceptChanges()
{
    // Merging ends the pending state, so the same changes are not sent twice. The indexes keep
    // their values; reset sets them back to 0.
    for (MemTable* t : tables_)
        t->mergeChanges();
    tables_.clear();
}

void MyBuildDeltaLists(const MemTable& table, const QString& key, TMyDeltaBuilder& delta)
{
    delta.build(table, key);
}

void MyAddDetailJson(MemTable& table, vrn::OrderedJson& request, int n, const QString& detailTable,
                     const QString& key, TMyDeltaBuilder& delta)
{
    delta.addDetail(table, request, n, detailTable, key);
}

void MyAddDetailJson(MemTable& table, ServerRequest& request, int n, const QString& detailTable,
                     const QString& key, TMyDeltaBuilder& delta)
{
    delta.addDetail(table, request.json(), n, detailTable, key);
}

void MyResetDetailJson(TMyDeltaBuilder& delta)
{
    delta.reset();
}

QString MySendSave(vrn::HttpClient& client, const QString& method, const ServerRequest& request,
                   const QString& failureText, TMyDeltaBuilder* details, TMyWriteOutcome* outcome)
{
    const ServerReply reply = MyPostRequest(client, method, request);
    const QString msg = MyWriteResult(reply, method, failureText, outcome);
    // An empty message means the save succeeded. After any other the tables keep their pending
    // changes, and the caller gets the text.
    if (msg.isEmpty() && details)
        details->acceptChanges();
    return msg;
}
