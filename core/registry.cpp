/*
 * Keeps a table of window factories by class name and runs a window made from it modally.
 * MyShowModal asks create for the window, blocks until it is closed, hidden or destroyed, then
 * deletes it.
 */
#include "registry.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

WindowRegistry& WindowRegistry::instance()
{
    static WindowRegistry r;
    return r;
}

void WindowRegistry::registerFactory(const QString& className, Factory factory)
{
    // A second registration under the same name replaces the first.
    m_factories.insert(className, std::move(factory));
}

void WindowRegistry::unregisterFactory(const QString& className) { m_factories.remove(className); }
bool WindowRegistry::has(const QString& className) const { return m_factories.contains(className); }
void WindowRegistry::clear() { m_factories.clear(); }

QWidget* WindowRegistry::create(const QString& className, QWidget* parent, const QVariantMap& args) const
{
    const auto it = m_factories.constFind(className);
    // An empty std::function counts as not registered; calling it would throw.
    if (it == m_factories.constEnd() || !*it)
        return nullptr;
    return (*it)(parent, args);
}

bool MyShowModal(const QString& className, QWidget* parent, const QVariantMap& args)
{
    // QPointer turns null if the window is destroyed while its loop runs, so the later uses and
    // the delete stay harmless.
    QPointer<QWidget> w = WindowRegistry::instance().create(className, parent, args);
    if (!w)
        return false;
    if (auto* d = qobject_cast<QDialog*>(w.data())) {
        d->exec();
    } else {
        // Closing must not free the window, since the delete at the end does.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        struct CloseWatcher : QObject {
            QEventLoop* loop;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Close || e->type() == QEvent::Hide)
                    loop->quit();
                return false;
            }
        } watcher;
        watcher.loop = &loop;
        w->installEventFilter(&watcher);
        w->show();
        // A window that closed itself during show() has already sent its quit; entering exec() now
        // would wait for an event that is past.
        if (w->isVisible())
            loop.exec();
        if (w)
            w->removeEventFilter(&watcher);
    }
    delete w.data();
    return true;
}
