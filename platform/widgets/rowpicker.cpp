#include "platform/widgets/rowpicker.h"

#include <algorithm>

namespace vrn {

RowPicker::How RowPicker::mouseHow(Qt::KeyboardModifiers m)
{
    const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
    if (shift) return ctrl ? How::AddRange : How::Range;
    return ctrl ? How::Toggle : How::Alone;
}

RowPicker::How RowPicker::boxHow(Qt::KeyboardModifiers m)
{
    if (m & Qt::ShiftModifier) return mouseHow(m);
    return (m & Qt::ControlModifier) ? How::Toggle : How::Tick;
}

RowPicker::How RowPicker::keyHow(Qt::KeyboardModifiers m)
{
    // With Ctrl too: a move leaves no row ticked behind it, out of sight after Ctrl+End.
    if (m & Qt::ShiftModifier) return mouseHow(m);
    return How::Alone;
}

RowPicker::How RowPicker::dragHow(Qt::KeyboardModifiers m)
{
    return (m & Qt::ControlModifier) ? How::AddRange : How::Range;
}

RowPicker::RowPicker(QItemSelectionModel* selection, QObject* parent) : QObject(parent), sel_(selection)
{
    // Whatever moved the focus or changed the selection (a row removed, a
    // programmatic deselect), the focus goes back to a selected row.
    connect(sel_, &QItemSelectionModel::selectionChanged, this, [this] { settle(); });
    connect(sel_, &QItemSelectionModel::currentChanged, this, [this] { settle(); });
    connect(sel_, &QItemSelectionModel::modelChanged, this, [this] { anchor_ = -1; });
}

QModelIndex RowPicker::indexOf(int row) const
{
    if (indexOf_) return indexOf_(row);
    return sel_->model() ? sel_->model()->index(row, 0) : QModelIndex();
}

int RowPicker::rowCount() const { return sel_->model() ? sel_->model()->rowCount() : 0; }

int RowPicker::currentRow() const
{
    const QModelIndex i = sel_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

bool RowPicker::isSelected(int row) const
{
    return row >= 0 && row < rowCount() && sel_->isRowSelected(row, QModelIndex());
}

QList<int> RowPicker::selectedRows() const
{
    QList<int> rows;
    for (const QItemSelectionRange& r : sel_->selection())
        for (int row = r.top(); row <= r.bottom(); ++row) rows << row;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int RowPicker::commandRow() const
{
    const int r = currentRow();
    return isSelected(r) ? r : -1;
}

void RowPicker::setCurrent(int row)
{
    // The focus keeps its column: a row picked far right does not scroll the grid back left.
    const QModelIndex cur = sel_->currentIndex();
    if (cur.isValid() && cur.row() == row) return;
    const QModelIndex i = cur.isValid() ? sel_->model()->index(row, cur.column()) : indexOf(row);
    if (i.isValid()) sel_->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
}

void RowPicker::pick(int row, How how)
{
    const int n = rowCount();
    if (row < 0 || row >= n) return;
    const QModelIndex i = indexOf(row);
    if (!i.isValid()) return;
    const auto rows = QItemSelectionModel::Rows;
    {
        Input in(this);
        switch (how) {
        case How::Alone:
            anchor_ = row;
            sel_->select(i, QItemSelectionModel::ClearAndSelect | rows);
            setCurrent(row);
            break;
        case How::Toggle:
            anchor_ = row;
            sel_->select(i, (isSelected(row) ? QItemSelectionModel::Deselect : QItemSelectionModel::Select) | rows);
            setCurrent(row);
            break;
        case How::Tick: {
            anchor_ = row;
            const bool on = !isSelected(row);
            sel_->select(i, (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | rows);
            if (on || currentRow() < 0) setCurrent(row);
            break;
        }
        case How::Range:
        case How::AddRange: {
            if (anchor_ < 0 || anchor_ >= n) anchor_ = currentRow() >= 0 ? currentRow() : row;
            const int top = std::min(anchor_, row), bottom = std::max(anchor_, row);
            QItemSelection range(indexOf(top), indexOf(bottom));
            sel_->select(range, (how == How::Range ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) | rows);
            setCurrent(row);
            break;
        }
        }
    }
    // A row taken out of the selection hands the focus to the nearest one still in it.
    settle();
}

void RowPicker::press(int row, Qt::MouseButton button, Qt::KeyboardModifiers m, bool onBox)
{
    boxRow_ = -1;
    if (button == Qt::LeftButton && onBox) boxRow_ = row;
    else if (button == Qt::LeftButton) pick(row, mouseHow(m));
    else if (isSelected(row)) settle();
    else pick(row, How::Alone);
}

bool RowPicker::release(int row, Qt::MouseButton button, Qt::KeyboardModifiers m, bool onBox)
{
    if (button != Qt::LeftButton || boxRow_ < 0) return false;
    const int pressed = boxRow_;
    boxRow_ = -1;
    if (onBox && row == pressed) pick(row, boxHow(m));
    return true;
}

void RowPicker::dragTo(int row, Qt::KeyboardModifiers m)
{
    // A box is clicked, not dragged from: a slip of the hand must not undo the ticks.
    if (boxRow_ >= 0 || row == currentRow()) {
        settle();
        return;
    }
    pick(row, dragHow(m));
}

void RowPicker::toggleCurrent()
{
    const int r = currentRow();
    if (r >= 0) pick(r, How::Toggle);
    else if (rowCount() > 0) pick(0, How::Alone);
}

void RowPicker::focusOnly(int row)
{
    if (row < 0 || row >= rowCount()) return;
    Input in(this);
    sel_->clearSelection();
    anchor_ = row;
    setCurrent(row);
}

void RowPicker::setAll(bool on)
{
    const int n = rowCount();
    if (!on || n == 0) {
        sel_->clearSelection();
        return;
    }
    const QAbstractItemModel* m = sel_->model();
    sel_->select(QItemSelection(m->index(0, 0), m->index(n - 1, std::max(0, m->columnCount() - 1))),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (currentRow() < 0) setCurrent(0);
}

void RowPicker::setSelected(int row, bool on)
{
    if (row < 0 || row >= rowCount()) return;
    sel_->select(indexOf(row), (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void RowPicker::settle()
{
    if (input_ || settling_) return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    const int cur = currentRow();
    if (cur >= 0 && isSelected(cur)) return;
    // The nearest selected row, the one above on a tie.
    int best = rows.first();
    if (cur >= 0) {
        const auto below = std::lower_bound(rows.begin(), rows.end(), cur);
        if (below == rows.end()) best = rows.last();
        else if (below == rows.begin()) best = *below;
        else best = (cur - *(below - 1) <= *below - cur) ? *(below - 1) : *below;
    }
    settling_ = true;
    setCurrent(best);
    settling_ = false;
}

void RowPicker::mirrorChecks()
{
    auto* m = const_cast<QAbstractItemModel*>(sel_->model());
    if (!m) return;
    connect(sel_, &QItemSelectionModel::selectionChanged, this, [this, m](const QItemSelection& on, const QItemSelection& off) {
        if (mirroring_) return;
        mirroring_ = true;
        for (const QModelIndex& i : off.indexes())
            if (i.column() == 0) m->setData(i, Qt::Unchecked, Qt::CheckStateRole);
        for (const QModelIndex& i : on.indexes())
            if (i.column() == 0) m->setData(i, Qt::Checked, Qt::CheckStateRole);
        mirroring_ = false;
    });
    connect(m, &QAbstractItemModel::dataChanged, this,
            [this, m](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                if (mirroring_ || topLeft.column() > 0 || (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole))) return;
                mirroring_ = true;
                for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
                    const QVariant v = m->index(r, 0, topLeft.parent()).data(Qt::CheckStateRole);
                    if (v.isValid() && isSelected(r) != (v.toInt() == Qt::Checked)) setSelected(r, v.toInt() == Qt::Checked);
                }
                mirroring_ = false;
            });
}

} // namespace vrn
