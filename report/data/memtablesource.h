#pragma once
// A data link over one of the client's in-memory tables (FDM_Print1..5).
// The table is read, never changed; it must outlive the source.

#include "datasource.h"

namespace vrn {
class MemTable;
class PackedRows;
enum class FieldType;
}

namespace report {

class MemTableSource : public IDataSource {
public:
    MemTableSource(QString name, const vrn::MemTable* table) : name_(std::move(name)), table_(table) {}
    void setTable(const vrn::MemTable* t) { table_ = t; }
    const vrn::MemTable* table() const { return table_; }

    QString name() const override { return name_; }
    QStringList fieldNames() const override;
    FieldKind fieldKind(int field) const override;
    int fieldIndex(const QString& field) const override;
    int rowCount() const override;   // 0 for a closed table
    QVariant value(int row, int field) const override;

private:
    QString name_;
    const vrn::MemTable* table_;
};

// The same over rows held packed (the labels of a long print job), read back a
// batch at a time; the rows must outlive the source. One reading thread.
class PackedRowsSource : public IDataSource {
public:
    PackedRowsSource(QString name, const vrn::PackedRows* rows) : name_(std::move(name)), rows_(rows) {}

    QString name() const override { return name_; }
    QStringList fieldNames() const override;
    FieldKind fieldKind(int field) const override;
    int fieldIndex(const QString& field) const override;
    int rowCount() const override;   // 0 until the rows are complete
    QVariant value(int row, int field) const override;

private:
    QString name_;
    const vrn::PackedRows* rows_;
};

// How a template reads a column of the client's tables.
FieldKind fieldKindOf(vrn::FieldType type);

} // namespace report
