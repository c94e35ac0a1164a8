/*
 * Keeps fields and rows in memory as they are added, without checking a row against the fields,
 * and answers reads from them by index.
 */
#include "tablesource.h"

namespace report {

TableSource::TableSource(QString name, QVector<Field> fields) : name_(std::move(name)), fields_(std::move(fields)) {}

void TableSource::addField(const QString& name, FieldKind kind) { fields_.push_back({name, kind}); }
void TableSource::addRow(const QVariantList& values) { rows_.push_back(values); }

QStringList TableSource::fieldNames() const
{
    QStringList out;
    for (const Field& f : fields_)
        out << f.name;
    return out;
}

FieldKind TableSource::fieldKind(int field) const
{
    return field >= 0 && field < fields_.size() ? fields_[field].kind : FieldKind::String;
}

int TableSource::fieldIndex(const QString& field) const
{
    // With duplicate names the first field added wins.
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TableSource::value(int row, int field) const
{
    // The limit is the length of this row, not the number of fields, so a short row gives null for
    // its missing values.
    if (row < 0 || row >= rows_.size() || field < 0 || field >= rows_[row].size())
        return QVariant();
    return rows_[row][field];
}

} // namespace report
