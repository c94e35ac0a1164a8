#pragma once
// The form whose set-up runs once, on its first show (FormShow), and that, when
// asked, is kept at the least form size as it is resized: its own size
// (MyMinFormSize) or, for a child window of the main window, its sub-window's
// (MyMinChildSize). A dialog derives from TMyFormDialog, a child window from
// TMyFormWindow, the main window from TMyFormMainWindow, and writes its own FormShow.
// A dialog declares its frame once, to the base (TMyFormFrame, core/dialogs.h):
// the base gives it the flags, keeps a fixed frame at its size and never lets it
// be minimised; no dialog sets its window flags by hand.

#include "core/dialogs.h"

#include <QDialog>
#include <QMainWindow>
#include <QWidget>

enum class TMyFormSizing { Free, AtLeastMinimum, ChildAtLeastMinimum };

template <class Base>
class TMyForm : public Base {
public:
    using Sizing = TMyFormSizing;
    using Frame = TMyFormFrame;
    explicit TMyForm(QWidget* owner = nullptr, Sizing sizing = Sizing::Free, Frame frame = Frame::Sizeable)
        : Base(owner), m_sizing(sizing)
    {
        MySetFormFrame(this, frame);
    }
    TMyForm(QWidget* owner, Frame frame) : TMyForm(owner, Sizing::Free, frame) {}

protected:
    virtual void FormShow() {}
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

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
