#pragma once
// Grid adapter over a MemTable. The table is not owned; after it was
// swapped or reloaded, call reset(). Either may go first: a table that goes
// leaves the model empty, without a dangling pointer.

#include "platform/data/memtable.h"

#include <QAbstractTableModel>

namespace vrn {

class MemTableModel : public QAbstractTableModel, private MemTableObserver {
    Q_OBJECT
public:
    explicit MemTableModel(MemTable* table = nullptr, QObject* parent = nullptr);
    ~MemTableModel() override;

    MemTable* table() const { return table_; }
    void setTable(MemTable* table); // resets the model
    void reset();                   // the table's rows or columns changed wholesale
    // The GUI step of a load: the table a worker filled replaces the shown
    // one (same object, so views and pointers to it stay valid).
    void replaceTable(MemTable&& loaded);
    // The cells of one column were set on the table directly (rows unchanged).
    void refreshColumn(int column);
    // Column captions shown instead of the column names (by column index).
    void setHeaderText(int column, const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: MemTable::text (empty for Boolean columns, which show a
    // check box); EditRole/UserRole: the raw value; CheckStateRole for Boolean.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void memTableDestroyed(MemTable* table) override;
    MemTable* table_ = nullptr;
    QHash<int, QString> captions_;
};

} // namespace vrn
