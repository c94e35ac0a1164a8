/*
 * Gives the form bases their shared show, resize and Enter handling. A show passes through
 * setVisible, whose base call delivers showEvent and so the one FormShow; the caret is put right
 * after that. MyFocusAtEnd and the show share a property on the editor, which stays set for later
 * shows.
 */
#include "form.h"

#include "core/dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
const char* const kCaretAtEnd = "vrnCaretAtEnd";

// The show's own focus selected the text of an editor that asked for the caret at the end.
void keepCaretAtEnd(QWidget* form)
{
    auto* edit = qobject_cast<QLineEdit*>(form->focusWidget());
    if (!edit || !edit->property(kCaretAtEnd).toBool())
        return;
    edit->deselect();
    edit->end(false);
}
} // namespace

void MyFocusAtEnd(QLineEdit* edit)
{
    if (!edit)
        return;
    edit->setFocus(Qt::OtherFocusReason);
    edit->deselect();
    edit->end(false);
    edit->setProperty(kCaretAtEnd, true);
}

bool MyPressFocusedButton(QWidget* form)
{
    QWidget* f = form->focusWidget();
    QAbstractButton* b = qobject_cast<QPushButton*>(f);
    if (!b)
        b = qobject_cast<QToolButton*>(f);
    // With no button focused, or a disabled one, the key goes on to the base class.
    if (!b || !b->isEnabled())
        return false;
    b->click();
    return true;
}

template <class Base>
void TMyForm<Base>::setVisible(bool visible)
{
    // The base call comes first because it moves the focus and selects the text.
    Base::setVisible(visible);
    if (visible)
        keepCaretAtEnd(this);
}

template <class Base>
void TMyForm<Base>::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && MyPressFocusedButton(this))
        return;
    Base::keyPressEvent(e);
}

template <class Base>
void TMyForm<Base>::showEvent(QShowEvent* e)
{
    Base::showEvent(e);
    if (m_shown)
        return;
    // Set before FormShow, so a show event raised inside it cannot run the set-up again.
    m_shown = true;
    FormShow();
}

template <class Base>
void TMyForm<Base>::resizeEvent(QResizeEvent* e)
{
    Base::resizeEvent(e);
    if (m_sizing == Sizing::AtLeastMinimum)
        MyMinFormSize(this);
    else if (m_sizing == Sizing::ChildAtLeastMinimum)
        MyMinChildSize(this);
}

// The template bodies exist only here and the header declares these three extern, so another base
// needs a line in both places.
template class TMyForm<QDialog>;
template class TMyForm<QWidget>;
template class TMyForm<QMainWindow>;
