#pragma once
// The form whose set-up runs once, on its first show (FormShow), and that, when
// asked, is kept at the least form size as it is resized: its own size
// (MyMinFormSize) or, for a child window of the main window, its sub-window's
// (MyMinChildSize). A dialog derives from TMyFormDialog, a child window from
// TMyFormWindow, the main window from TMyFormMainWindow, and writes its own FormShow.
// In every form Enter presses the focused button.
// A dialog declares its frame once, to the base (TMyFormFrame, core/dialogs.h):
// the base gives it the flags, keeps a fixed frame at its size and never lets it
// be minimised; no dialog sets its window flags by hand.

#include "core/dialogs.h"

#include <QDialog>
#include <QMainWindow>
#include <QWidget>

class QLineEdit;

enum class TMyFormSizing { Free, AtLeastMinimum, ChildAtLeastMinimum };

// Focuses the editor with the caret after its last character and nothing selected,
// also when asked for in FormShow: a dialog being shown hands its focus out as a
// Tab would, which selects the whole text, and the form base undoes that.
void MyFocusAtEnd(QLineEdit* edit);
// Enter on a focused push or tool button: clicks it and returns true.
bool MyPressFocusedButton(QWidget* form);

template <class Base>
class TMyForm : public Base {
public:
    using Sizing = TMyFormSizing;
    using Frame = TMyFormFrame;
    explicit TMyForm(QWidget* owner = nullptr, Sizing sizing = Sizing::Free, Frame frame = Frame::Sizeable)
        : Base(owner), m_sizing(sizing)
    {
        MySetFormFrame(this, frame);
        if (sizing != Sizing::Free)
            MyMarkKeptAtLeastFormSize(this);
    }
    TMyForm(QWidget* owner, Frame frame) : TMyForm(owner, Sizing::Free, frame) {}
    void setVisible(bool visible) override;

protected:
    virtual void FormShow() {}
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Sizing m_sizing;
    bool m_shown = false;
};

extern template class TMyForm<QDialog>;
extern template class TMyForm<QWidget>;
extern template class TMyForm<QMainWindow>;
using TMyFormDialog = TMyForm<QDialog>;
using TMyFormWindow = TMyForm<QWidget>;
using TMyFormMainWindow = TMyForm<QMainWindow>;
