#pragma once
// What a label template reads its data from: the five data links
// frxDBDataset1..frxDBDataset5 of the print job.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace report {

enum class FieldKind { String, Integer, Float, Decimal, Date, DateTime, Time, Boolean, Blob };

class IDataSource {
public:
    virtual ~IDataSource() = default;
    virtual QString name() const = 0;            // "frxDBDataset1"
    virtual QStringList fieldNames() const = 0;
    virtual FieldKind fieldKind(int field) const = 0;
    virtual int fieldIndex(const QString& field) const = 0; // case-insensitive; -1 when absent
    virtual int rowCount() const = 0;
    // Values typed as vrn::MemTable gives them (QString, qlonglong, double,
    // decimal text, QDate, QDateTime, QTime, bool, QByteArray); invalid = null.
    virtual QVariant value(int row, int field) const = 0;
};

} // namespace report
