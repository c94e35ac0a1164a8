#pragma once
// A data link over one of the client's in-memory tables (FDM_Print1..5).
// The table is read, never changed; it must outlive the source.

#include "datasource.h"

namespace vrn { class MemTable; }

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

} // namespace report
