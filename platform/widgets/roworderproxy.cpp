#include "platform/widgets/roworderproxy.h"

namespace vrn {

RowOrderProxy::RowOrderProxy(QObject* parent) : QAbstractProxyModel(parent) {}

void RowOrderProxy::setSourceModel(QAbstractItemModel* src)
{
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    order_.clear();
    inverse_.clear();
    QAbstractProxyModel::setSourceModel(src);
    if (src) {
        connect(src, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(src, &QAbstractItemModel::modelReset, this, [this] { dropOrderQuietly(); endResetModel(); });
        connect(src, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                    if (!isSorted()) {
                        Q_EMIT dataChanged(index(tl.row(), tl.column()), index(br.row(), br.column()), roles);
                        return;
                    }
                    for (int r = tl.row(); r <= br.row(); ++r) {
                        const int p = proxyRow(r);
                        Q_EMIT dataChanged(index(p, tl.column()), index(p, br.column()), roles);
                    }
                });
        connect(src, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
        auto rowsAbout = [this](bool insert, const QModelIndex& par, int first, int last) {
            if (par.isValid()) return;
            if (isSorted()) {
                resetting_ = true;
                beginResetModel();
            } else if (insert) {
                beginInsertRows({}, first, last);
            } else {
                beginRemoveRows({}, first, last);
            }
        };
        auto rowsDone = [this](bool insert, const QModelIndex& par) {
            if (par.isValid()) return;
            if (resetting_) {
                resetting_ = false;
                dropOrderQuietly();
                endResetModel();
                Q_EMIT orderDropped();
            } else if (insert) {
                endInsertRows();
            } else {
                endRemoveRows();
            }
        };
        connect(src, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [=](const QModelIndex& p, int f, int l) { rowsAbout(true, p, f, l); });
        connect(src, &QAbstractItemModel::rowsInserted, this, [=](const QModelIndex& p, int, int) { rowsDone(true, p); });
        connect(src, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [=](const QModelIndex& p, int f, int l) { rowsAbout(false, p, f, l); });
        connect(src, &QAbstractItemModel::rowsRemoved, this, [=](const QModelIndex& p, int, int) { rowsDone(false, p); });
        connect(src, &QAbstractItemModel::columnsAboutToBeInserted, this,
                [this](const QModelIndex& p, int f, int l) { if (!p.isValid()) beginInsertColumns({}, f, l); });
        connect(src, &QAbstractItemModel::columnsInserted, this, [this](const QModelIndex& p) { if (!p.isValid()) endInsertColumns(); });
        connect(src, &QAbstractItemModel::columnsAboutToBeRemoved, this,
                [this](const QModelIndex& p, int f, int l) { if (!p.isValid()) beginRemoveColumns({}, f, l); });
        connect(src, &QAbstractItemModel::columnsRemoved, this, [this](const QModelIndex& p) { if (!p.isValid()) endRemoveColumns(); });
        connect(src, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
        connect(src, &QAbstractItemModel::layoutChanged, this, [this] { dropOrderQuietly(); endResetModel(); });
    }
    endResetModel();
}

void RowOrderProxy::dropOrderQuietly()
{
    order_.clear();
    inverse_.clear();
}

QModelIndex RowOrderProxy::mapToSource(const QModelIndex& pi) const
{
    if (!pi.isValid() || !sourceModel()) return {};
    return sourceModel()->index(sourceRow(pi.row()), pi.column());
}

QModelIndex RowOrderProxy::mapFromSource(const QModelIndex& si) const
{
    if (!si.isValid() || si.row() >= rowCount()) return {};
    return index(proxyRow(si.row()), si.column());
}

QModelIndex RowOrderProxy::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex RowOrderProxy::parent(const QModelIndex&) const { return {}; }

QModelIndex RowOrderProxy::sibling(int row, int column, const QModelIndex&) const { return index(row, column); }

int RowOrderProxy::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel()) return 0;
    return sourceModel()->rowCount();
}

int RowOrderProxy::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel()) return 0;
    return sourceModel()->columnCount();
}

QVariant RowOrderProxy::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Vertical) {
        if (role == Qt::DisplayRole) return section + 1;
        return {};
    }
    if (role == Qt::DisplayRole) {
        auto it = captions_.constFind(section);
        if (it != captions_.constEnd()) return *it;
    }
    return sourceModel() ? sourceModel()->headerData(section, o, role) : QVariant();
}

void RowOrderProxy::setRowOrder(std::vector<int> order)
{
    const int n = rowCount();
    if (!order.empty() && int(order.size()) != n) return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QList<int> srcRows;
    srcRows.reserve(from.size());
    for (const QModelIndex& i : from) srcRows << sourceRow(i.row());
    order_ = std::move(order);
    inverse_.clear();
    if (!order_.empty()) {
        inverse_.assign(n, 0);
        for (int p = 0; p < n; ++p) inverse_[order_[p]] = p;
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (int k = 0; k < from.size(); ++k) to << index(proxyRow(srcRows[k]), from[k].column());
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RowOrderProxy::setCaption(int column, const QString& caption)
{
    captions_.insert(column, caption);
}

void RowOrderProxy::clearCaptions() { captions_.clear(); }

} // namespace vrn
