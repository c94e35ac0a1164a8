#pragma once
// How every list picks its rows, whatever view shows them (the grid, the
// picture wall, the staff picker's check list):
//
//  - the focused row is always a selected row, as long as any row is selected;
//  - a plain click on a row (a cell, the indicator's number, a picture) and a
//    key move, with or without Ctrl, focus that row and select it alone (a row
//    ticked earlier never stays ticked out of sight after Ctrl+End);
//  - a click on a row's box ticks or unticks that row and keeps every other
//    ticked row (an operator ticks the rows a command is for): a row ticked
//    takes the focus, the focused row unticked hands it to the nearest ticked
//    one; as a check box does, it ticks when the button is let go on the box
//    it was pressed on, so a double click there is two clicks and opens
//    nothing, and a press on a box drags no range;
//  - Ctrl+click and Ctrl+Space add or remove the row, Shift+click (on a box
//    too) and Shift+move select the range from the last row picked;
//  - select all / none (the header box, 全选 / 全清).
//
// A row's box shows its selection, so a tick and the highlight always agree,
// and the one-row commands take the focused row, the row commands the selected ones.
//
// PickingView<View> is the view side: it hands its clicks and moves to a
// RowPicker instead of the view's own selection rules, and knows where a row's box is.

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QObject>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <functional>

namespace vrn {

class RowPicker : public QObject {
public:
    // Tick: the row in or out, the focus kept unless it takes the row or leaves with it.
    enum class How { Alone, Toggle, Tick, Range, AddRange };
    static How mouseHow(Qt::KeyboardModifiers m);  // plain alone, Ctrl toggles, Shift range
    static How boxHow(Qt::KeyboardModifiers m);    // plain ticks, Ctrl toggles, Shift range
    static How keyHow(Qt::KeyboardModifiers m);    // alone, with Ctrl too; Shift range
    static How dragHow(Qt::KeyboardModifiers m);   // range from the pressed row; with Ctrl added

    RowPicker(QItemSelectionModel* selection, QObject* parent);
    // The index of a row that the focus goes to (column 0 by default).
    void setIndexOfRow(std::function<QModelIndex(int row)> f) { indexOf_ = std::move(f); }

    int rowCount() const;
    int currentRow() const;
    bool isSelected(int row) const;
    QList<int> selectedRows() const;  // ascending
    // The row a one-row command acts on: the focused row, -1 when nothing is selected.
    int commandRow() const;

    void pick(int row, How how);
    // A mouse press on a row, onBox when it landed on the row's box: the left
    // button picks by the rules above (on a box when it is let go); another one
    // keeps a selection it lands in (its menu acts on it), else picks the row alone.
    void press(int row, Qt::MouseButton button, Qt::KeyboardModifiers m, bool onBox);
    // The button let go; true when the press was on a box (the view leaves the release alone).
    bool release(int row, Qt::MouseButton button, Qt::KeyboardModifiers m, bool onBox);
    // The pointer moved onto a row with the left button down.
    void dragTo(int row, Qt::KeyboardModifiers m);
    void toggleCurrent();
    // Focus a row without selecting anything (a list that starts with nothing chosen).
    void focusOnly(int row);
    void setAll(bool on);
    // A programmatic change of one row; the focus keeps to the selection.
    void setSelected(int row, bool on);
    // The focus back on a selected row, when it left them.
    void settle();
    // For views whose items carry check boxes: column 0's check state shows the
    // selection, and a check state set by code selects or deselects its row.
    void mirrorChecks();

    // While a view handles a press it moves the focus by itself; the pick that follows decides.
    class Input {
    public:
        explicit Input(RowPicker* p) : p_(p), was_(p->input_) { p->input_ = true; }
        ~Input() { p_->input_ = was_; }
        Input(const Input&) = delete;
        Input& operator=(const Input&) = delete;
    private:
        RowPicker* p_;
        bool was_;
    };

private:
    QModelIndex indexOf(int row) const;
    void setCurrent(int row);
    QItemSelectionModel* sel_;
    std::function<QModelIndex(int)> indexOf_;
    int anchor_ = -1;
    int boxRow_ = -1;  // the row whose box the left button went down on
    bool input_ = false;
    bool settling_ = false;
    bool mirroring_ = false;
};

// A view whose rows are picked by a RowPicker. The view's own selection rules
// stay out of it; clicks, drags and moves go to the picker.
template <class View>
class PickingView : public View {
public:
    using View::View;
    void setRowPicker(RowPicker* p) { picker_ = p; }
    RowPicker* rowPicker() const { return picker_; }

protected:
    // Left and Right move between rows too (a wall of pictures).
    bool horizontalMoves_ = false;

    // Whether a point of the viewport lies on the box of the row at i: by
    // default the check indicator the style draws for an item with a check state.
    virtual bool onRowBox(const QModelIndex& i, const QPoint& p) const
    {
        if (!i.isValid() || !i.data(Qt::CheckStateRole).isValid())
            return false;
        QStyleOptionViewItem o;
        this->initViewItemOption(&o);
        o.rect = this->visualRect(i);
        o.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = this->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &o, this);
        return box.adjusted(-2, -2, 2, 2).contains(p);
    }

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& i, const QEvent* e = nullptr) const override
    {
        if (picker_ && e && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
                             e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonDblClick ||
                             e->type() == QEvent::KeyPress))
            return QItemSelectionModel::NoUpdate;
        return View::selectionCommand(i, e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!picker_) {
            View::mousePressEvent(e);
            return;
        }
        const QPoint at = e->position().toPoint();
        const QModelIndex i = this->indexAt(at);
        // A box is the picker's alone: the view neither moves its focus nor starts a drag.
        if (e->button() == Qt::LeftButton && onRowBox(i, at)) {
            this->setFocus(Qt::MouseFocusReason);
            picker_->press(i.row(), e->button(), e->modifiers(), true);
            return;
        }
        {
            RowPicker::Input in(picker_);
            View::mousePressEvent(e);
        }
        if (!i.isValid()) {
            picker_->settle();
            return;
        }
        picker_->press(i.row(), e->button(), e->modifiers(), false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (picker_) {
            const QPoint at = e->position().toPoint();
            const QModelIndex i = this->indexAt(at);
            if (picker_->release(i.isValid() ? i.row() : -1, e->button(), e->modifiers(), onRowBox(i, at)))
                return;
        }
        View::mouseReleaseEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!picker_) {
            View::mouseMoveEvent(e);
            return;
        }
        const QModelIndex i = this->indexAt(e->position().toPoint());
        {
            RowPicker::Input in(picker_);
            View::mouseMoveEvent(e);
        }
        if ((e->buttons() & Qt::LeftButton) && i.isValid())
            picker_->dragTo(i.row(), e->modifiers());
        else
            picker_->settle();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (!picker_) {
            View::mouseDoubleClickEvent(e);
            return;
        }
        // On a box a double click is a press like the first; it opens nothing.
        const QPoint at = e->position().toPoint();
        const QModelIndex i = this->indexAt(at);
        if (e->button() == Qt::LeftButton && onRowBox(i, at)) {
            picker_->press(i.row(), e->button(), e->modifiers(), true);
            return;
        }
        {
            RowPicker::Input in(picker_);
            View::mouseDoubleClickEvent(e);
        }
        picker_->settle();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (picker_) {
            const Qt::KeyboardModifiers m = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
            if (e->key() == Qt::Key_Space && m == Qt::ControlModifier) {
                picker_->toggleCurrent();
                return;
            }
            const int row = rowForKey(e);
            if (row >= 0) {
                picker_->pick(row, RowPicker::keyHow(m));
                if (this->currentIndex().isValid())
                    this->scrollTo(this->currentIndex());
                return;
            }
        }
        View::keyPressEvent(e);
    }
    // The row a move key leads to; -1 when the key moves no row.
    virtual int rowForKey(QKeyEvent* e)
    {
        using A = QAbstractItemView::CursorAction;
        A a;
        Qt::KeyboardModifiers m = Qt::NoModifier;
        switch (e->key()) {
        case Qt::Key_Up: a = A::MoveUp; break;
        case Qt::Key_Down: a = A::MoveDown; break;
        case Qt::Key_PageUp: a = A::MovePageUp; break;
        case Qt::Key_PageDown: a = A::MovePageDown; break;
        case Qt::Key_Home: a = A::MoveHome; m = Qt::ControlModifier; break;  // the first row, not the first cell
        case Qt::Key_End: a = A::MoveEnd; m = Qt::ControlModifier; break;
        case Qt::Key_Left:
            if (!horizontalMoves_) return -1;
            a = A::MoveLeft;
            break;
        case Qt::Key_Right:
            if (!horizontalMoves_) return -1;
            a = A::MoveRight;
            break;
        default: return -1;
        }
        if (!this->model() || this->model()->rowCount(this->rootIndex()) == 0)
            return -1;
        const QModelIndex n = this->moveCursor(a, m);
        return n.isValid() ? n.row() : -1;
    }

private:
    RowPicker* picker_ = nullptr;
};

} // namespace vrn
