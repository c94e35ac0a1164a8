// Stand-in for the parts of the data library the server uses, built only while
// platform/data has no implementation in this tree. Removed once it lands.
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/jsonbody.h"
#include "platform/data/memtable.h"

#include <nlohmann/json.hpp>

namespace vrn {

QByteArray writeJsonAscii(const OrderedJson& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

QByteArray base64Encode(const QByteArray& bytes)
{
    const QByteArray b = bytes.toBase64();
    QByteArray out;
    for (int i = 0; i < b.size(); i += 76) {
        if (i) out += "\r\n";
        out += b.mid(i, 76);
    }
    return out;
}

QByteArray base64Decode(const QByteArray& text) { return QByteArray::fromBase64(text); }

QString fieldTypeName(FieldType t)
{
    static const char* names[] = {"Unknown", "Boolean", "SByte", "Int16", "Int32", "Int64", "Byte", "UInt16", "UInt32",
                                  "UInt64", "Single", "Double", "Extended", "Currency", "BCD", "FmtBCD", "DateTime", "Time",
                                  "Date", "DateTimeStamp", "AnsiString", "WideString", "ByteString", "Blob", "Memo",
                                  "WideMemo", "XML", "HBlob", "HMemo", "WideHMemo", "HBFile", "GUID"};
    return QString::fromLatin1(names[int(t)]);
}

struct MemTable::Impl {
    QString name;
    std::vector<Column> cols;
    std::vector<QVector<QVariant>> rows;
    bool active = false;
};

MemTable::MemTable() : d(std::make_unique<Impl>()) {}
MemTable::~MemTable() = default;
QString MemTable::name() const { return d->name; }
void MemTable::setName(const QString& n) { d->name = n; }
void MemTable::clear() { *d = Impl{}; }
void MemTable::open() { d->active = true; }
bool MemTable::isActive() const { return d->active; }
int MemTable::addColumn(const Column& c) { d->cols.push_back(c); return int(d->cols.size()) - 1; }
int MemTable::columnCount() const { return int(d->cols.size()); }
const Column& MemTable::column(int i) const { return d->cols[size_t(i)]; }
const std::vector<Column>& MemTable::columns() const { return d->cols; }
int MemTable::rowCount() const { return int(d->rows.size()); }
QVariant MemTable::value(int row, int col) const { return d->rows[size_t(row)][col]; }
int MemTable::appendStoredRow(RowState, const QVector<QVariant>& current, const QVector<QVariant>&)
{
    d->rows.push_back(current);
    return int(d->rows.size()) - 1;
}

namespace fdbs {

QByteArray write(const MemTable& t, const WriteOptions&)
{
    auto q = [](const QString& s) { return nlohmann::json(s.toStdString()).dump(); };
    std::string o = "{\"FDBS\":{\"Version\":16,\"Manager\":{\"UpdatesRegistry\":true,\"TableList\":[{\"class\":\"Table\",\"Name\":"
                  + q(t.name()) + ",\"SourceName\":" + q(t.name()) + ",\"SourceID\":1,\"TabID\":0,\"EnforceConstraints\":false,"
                  "\"MinimumCapacity\":50,\"ColumnList\":[";
    for (int i = 0; i < t.columnCount(); ++i) {
        const Column& c = t.column(i);
        if (i) o += ',';
        o += "{\"class\":\"Column\",\"Name\":" + q(c.name) + ",\"SourceName\":" + q(c.name) + ",\"SourceID\":"
           + std::to_string(i + 1) + ",\"DataType\":" + q(fieldTypeName(c.type));
        if (c.precision) o += ",\"Precision\":" + std::to_string(c.precision);
        if (c.scale) o += ",\"Scale\":" + std::to_string(c.scale);
        if (c.size) o += ",\"Size\":" + std::to_string(c.size);
        o += ",\"Searchable\":true,\"AllowNull\":true,\"Base\":true,\"OAllowNull\":true,\"OInUpdate\":true,\"OInWhere\":true,"
             "\"OriginColName\":" + q(c.name) + "}";
    }
    o += "],\"ConstraintList\":[],\"ViewList\":[],\"RowList\":[";
    for (int r = 0; r < t.rowCount(); ++r) {
        if (r) o += ',';
        o += "{\"RowID\":" + std::to_string(r) + ",\"Original\":{";
        bool first = true;
        for (int i = 0; i < t.columnCount(); ++i) {
            const QVariant v = t.value(r, i);
            if (!v.isValid()) continue;
            if (!first) o += ',';
            first = false;
            o += q(t.column(i).name) + ':';
            switch (t.column(i).type) {
            case FieldType::Boolean: o += v.toBool() ? "true" : "false"; break;
            case FieldType::Int16: case FieldType::Int32: case FieldType::Int64: o += std::to_string(v.toLongLong()); break;
            case FieldType::FmtBCD: case FieldType::BCD: o += v.toString().toStdString(); break;
            case FieldType::Double: o += QString::number(v.toDouble(), 'g', 15).toStdString(); break;
            case FieldType::Date: o += q(v.toDate().toString("yyyyMMdd")); break;
            case FieldType::DateTimeStamp: o += q(v.toDateTime().toString("yyyyMMddTHHmmss")); break;
            case FieldType::Blob: o += q(QString::fromLatin1(v.toByteArray().toHex())); break;
            default: o += q(v.toString());
            }
        }
        o += "}}";
    }
    o += "]}],\"RelationList\":[],\"UpdatesJournal\":{\"Changes\":[]}}}}";
    return QByteArray::fromStdString(o);
}

} // namespace fdbs
} // namespace vrn
