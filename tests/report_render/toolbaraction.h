#pragma once
// The preview's buttons by their captions, for the widget tests.

#include <QAction>
#include <QString>
#include <QToolBar>
#include <QWidget>

namespace testutil {

// The first toolbar action of the window with this caption; nullptr when there is none.
inline QAction* toolbarAction(QWidget& window, const QString& text)
{
    for (QToolBar* bar : window.findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

} // namespace testutil
