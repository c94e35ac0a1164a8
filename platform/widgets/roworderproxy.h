#pragma once
// A flat proxy that shows the rows of a table model in an order of its own
// (sorting) and the column captions of the grid. Unsorted it keeps no per-row
// data, so a freshly loaded page costs nothing here.

#include <QAbstractProxyModel>
#include <QHash>

#include <vector>

namespace vrn {

class RowOrderProxy : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit RowOrderProxy(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;

    int sourceRow(int proxyRow) const { return order_.empty() ? proxyRow : order_[proxyRow]; }
    int proxyRow(int srcRow) const { return inverse_.empty() ? srcRow : inverse_[srcRow]; }
    bool isSorted() const { return !order_.empty(); }

    // New row order (source rows in display order); empty restores the model's order.
    // Selections and the current row follow their rows.
    void setRowOrder(std::vector<int> order);

    void setCaption(int column, const QString& caption);
    void clearCaptions();

Q_SIGNALS:
    // Rows came or went while sorted: the order was dropped.
    void orderDropped();

private:
    void dropOrderQuietly();
    std::vector<int> order_;
    std::vector<int> inverse_;
    QHash<int, QString> captions_;
    bool resetting_ = false;
};

} // namespace vrn
