/*
 * Presents a MemTable to Qt views: cells are read from the table on each call, so the model holds
 * only the table pointer and the captions set by hand. Wholesale changes are bracketed by
 * beginResetModel() and endResetModel(), while a stored edit ends in dataChanged. The model
 * registers as observer of the table in table_, which is how it learns that the table is going.
 * With no table it answers as an empty grid.
 */
#include "platform/data/memtablemodel.h"

namespace vrn {

MemTableModel::MemTableModel(MemTable* table, QObject* parent) : QAbstractTableModel(parent), table_(table)
{
    if (table_) table_->addObserver(this);
}

MemTableModel::~MemTableModel()
{
    if (table_) table_->removeObserver(this);
}

void MemTableModel::setTable(MemTable* table)
{
    beginResetModel();
    // The registration moves with the pointer, so the old table does not call a model that has
    // left it.
    if (table_) table_->removeObserver(this);
    table_ = table;
    if (table_) table_->addObserver(this);
    // Captions are keyed by column index and would land on unrelated columns of the new table.
    captions_.clear();
    endResetModel();
}

void MemTableModel::memTableDestroyed(MemTable* table)
{
    if (table != table_) return;
    // A table goes first mostly inside its window's destructor: the views learn of it
    // as they learn of a model that went (indexes dropped now, the reset on the next
    // turn of the loop), so no handler of the half-destroyed window runs from here.
    const QModelIndexList held = persistentIndexList();
    changePersistentIndexList(held, QModelIndexList(held.size()));
    // A view that asks for cells before the queued reset has run no longer reaches the table.
    table_ = nullptr;
    // With the model as context object, Qt drops the queued call if the model is destroyed first.
    QMetaObject::invokeMethod(this, [this] { reset(); }, Qt::QueuedConnection);
}

void MemTableModel::refreshColumn(int column)
{
    const int rows = rowCount();
    // Without rows there is no last cell to name, so nothing is sent.
    if (rows > 0 && column >= 0 && column < columnCount())
        Q_EMIT dataChanged(index(0, column), index(rows - 1, column));
}

void MemTableModel::reset()
{
    beginResetModel();
    endResetModel();
}

void MemTableModel::replaceTable(MemTable&& loaded)
{
    beginResetModel();
    // Without a table nothing is moved out of loaded. The captions stay, unlike in setTable().
    if (table_) *table_ = std::move(loaded);
    endResetModel();
}

void MemTableModel::setHeaderText(int column, const QString& text)
{
    captions_.insert(column, text);
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

int MemTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !table_ ? 0 : table_->rowCount();
}

int MemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !table_ ? 0 : table_->columnCount();
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const
{
    if (!table_ || !index.isValid() || index.row() >= table_->rowCount() || index.column() >= table_->columnCount())
        return {};
    const bool isBool = table_->column(index.column()).type == FieldType::Boolean;
    switch (role) {
    case Qt::DisplayRole:
        return isBool ? QVariant() : QVariant(table_->text(index.row(), index.column()));
    case Qt::EditRole:
    case Qt::UserRole:
        return table_->value(index.row(), index.column());
    case Qt::CheckStateRole:
        if (!isBool) return {};
        return table_->value(index.row(), index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (isNumericType(table_->column(index.column()).type))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    default:
        return {};
    }
}

bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!table_ || !index.isValid()) return false;
    QVariant v = value;
    if (role == Qt::CheckStateRole) {
        if (table_->column(index.column()).type != FieldType::Boolean) return false;
        // Qt::Checked is 2, so 2 stores true, while 0 and the partial state 1 store false.
        v = QVariant(value.toInt() == Qt::Checked);
    } else if (role != Qt::EditRole && role != Qt::UserRole) {
        return false;
    }
    if (!table_->setValue(index.row(), index.column(), v)) return false;
    // A value the table refuses has returned above, so views hear only of stored cells.
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !table_) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= table_->columnCount()) return {};
    auto it = captions_.find(section);
    return it != captions_.end() ? *it : table_->column(section).name;
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const
{
    if (!table_ || !index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Column& c = table_->column(index.column());
    // A writable Boolean cell is toggled by its check box and opens no editor.
    if (!c.readOnly) f |= c.type == FieldType::Boolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

} // namespace vrn
