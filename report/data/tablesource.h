#pragma once
// A small data source holding its rows itself: for tests, samples and the
// designer's preview without a server.

#include "datasource.h"

#include <QVector>

namespace report {

class TableSource : public IDataSource {
public:
    struct Field { QString name; FieldKind kind = FieldKind::String; };
    explicit TableSource(QString name = QString(), QVector<Field> fields = {});
    void setName(const QString& n) { name_ = n; }
    void addField(const QString& name, FieldKind kind = FieldKind::String);
    void addRow(const QVariantList& values);   // missing values are null
    void clearRows() { rows_.clear(); }

    QString name() const override { return name_; }
    QStringList fieldNames() const override;
    FieldKind fieldKind(int field) const override;
    int fieldIndex(const QString& field) const override;
    int rowCount() const override { return int(rows_.size()); }
    QVariant value(int row, int field) const override;

private:
    QString name_;
    QVector<Field> fields_;
    QVector<QVariantList> rows_;
};

} // namespace report
