#pragma once
// Tests that run a command showing a modal window (exec) close it from a timer.
// When such a step fails before it closes the window, exec never returns and the
// test would hang: ModalGuard closes every modal window still open after its
// deadline and fails the test instead. ReportCatcher reads and closes the batch
// report a delete shows.

#include "core/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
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

// Reads the batch report (TFrm_Clt_ShowBillInfo) once it is shown, and closes it.
class ReportCatcher {
public:
    ReportCatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<TFrm_Clt_ShowBillInfo*>(QApplication::activeModalWidget())) {
                report = d->Memo1->toPlainText();
                d->close();
            }
        });
        m_timer.start(10);
    }
    QString report;

private:
    QTimer m_timer;
};
