#pragma once
// The form whose set-up runs once, on its first show (FormShow), and that, when
// asked, is kept at the least form size (MyMinFormSize) as it is resized. A
// dialog derives from TMyFormDialog, a child window from TMyFormWindow, and
// writes its own FormShow.

#include <QDialog>
#include <QWidget>

template <class Base>
class TMyForm : public Base {
public:
    enum class Sizing { Free, AtLeastMinimum };
    explicit TMyForm(QWidget* owner = nullptr, Sizing sizing = Sizing::Free) : Base(owner), m_sizing(sizing) {}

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
using TMyFormDialog = TMyForm<QDialog>;
using TMyFormWindow = TMyForm<QWidget>;
