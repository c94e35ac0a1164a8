/*
 * Lets templates read the client's tables through IDataSource, either directly or from packed
 * rows. Nothing is cached: each call asks the table again, so a table that is closed or replaced
 * shows at once. A null table or an index out of range gives an empty answer instead of a failure.
 * Both sources translate column types through fieldKindOf, so a column has the same kind from
 * either.
 */
#include "memtablesource.h"

#include "platform/data/memtable.h"
#include "platform/data/packedrows.h"

namespace report {

QStringList MemTableSource::fieldNames() const
{
    QStringList out;
    if (table_)
        for (const vrn::Column& c : table_->columns())
            out << c.name;
    return out;
}

FieldKind MemTableSource::fieldKind(int field) const
{
    if (!table_ || field < 0 || field >= table_->columnCount())
        return FieldKind::String;
    return fieldKindOf(table_->column(field).type);
}

FieldKind fieldKindOf(vrn::FieldType t)
{
    // Date and Time are tested before the date-time group so that they keep their own kinds even
    // if that group includes them. What matches no test is read as text.
    if (t == vrn::FieldType::Boolean) return FieldKind::Boolean;
    if (vrn::isIntegerType(t)) return FieldKind::Integer;
    if (vrn::isFloatType(t)) return FieldKind::Float;
    if (vrn::isDecimalType(t)) return FieldKind::Decimal;
    if (t == vrn::FieldType::Date) return FieldKind::Date;
    if (t == vrn::FieldType::Time) return FieldKind::Time;
    if (vrn::isDateTimeType(t)) return FieldKind::DateTime;
    if (vrn::isBlobType(t)) return FieldKind::Blob;
    return FieldKind::String;
}

int MemTableSource::fieldIndex(const QString& field) const
{
    return table_ ? table_->columnIndex(field) : -1;
}

int MemTableSource::rowCount() const
{
    // A closed table still lists its fields but has no rows, so value() then gives null for any
    // row.
    return table_ && table_->isActive() ? table_->rowCount() : 0;
}

QVariant MemTableSource::value(int row, int field) const
{
    if (!table_ || row < 0 || row >= rowCount() || field < 0 || field >= table_->columnCount())
        return QVariant();
    return table_->value(row, field);
}

QStringList PackedRowsSource::fieldNames() const
{
    QStringList out;
    if (rows_)
        for (const vrn::Column& c : rows_->columns().columns())
            out << c.name;
    return out;
}

FieldKind PackedRowsSource::fieldKind(int field) const
{
    if (!rows_ || field < 0 || field >= rows_->columns().columnCount())
        return FieldKind::String;
    return fieldKindOf(rows_->columns().column(field).type);
}

int PackedRowsSource::fieldIndex(const QString& field) const
{
    return rows_ ? rows_->columns().columnIndex(field) : -1;
}

int PackedRowsSource::rowCount() const
{
    return rows_ && rows_->isActive() ? rows_->rowCount() : 0;
}

QVariant PackedRowsSource::value(int row, int field) const
{
    // Bounds the row by this class's rowCount(), so rows are not read before they are complete.
    if (!rows_ || row < 0 || row >= rowCount() || field < 0 || field >= rows_->columns().columnCount())
        return QVariant();
    return rows_->value(row, field);
}

} // namespace report
