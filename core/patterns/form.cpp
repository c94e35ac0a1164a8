#include "form.h"

#include "core/dialogs.h"

template <class Base>
void TMyForm<Base>::showEvent(QShowEvent* e)
{
    Base::showEvent(e);
    if (m_shown)
        return;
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

template class TMyForm<QDialog>;
template class TMyForm<QWidget>;
template class TMyForm<QMainWindow>;
