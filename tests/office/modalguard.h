#pragma once
// Tests that run a command showing a modal window (exec) close it from a timer.
// When such a step fails before it closes the window, exec never returns and the
// test would hang: the guard closes every modal window still open after its
// deadline and fails the test instead.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

class ModalGuard {
public:
    explicit ModalGuard(int deadlineMs = 30000)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (!QApplication::activeModalWidget())
                return;
            ADD_FAILURE() << "a modal window was still open at the deadline; closed by the guard";
            closeAll();
        });
        m_timer.start(deadlineMs);
    }

    // Innermost first; hiding a dialog also ends its exec.
    static void closeAll()
    {
        for (int i = 0; i < 16; ++i) {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
            if (w->isVisible())
                w->hide();
        }
    }

private:
    QTimer m_timer;
};
