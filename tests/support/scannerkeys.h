#pragma once
// Types codes as a USB barcode scanner does: the keys of a code a few
// milliseconds apart, then Return, and the next code a set time after that
// Return, whatever the program is doing meanwhile. Each key goes through the
// window system to the window that has the focus when it is delivered (a
// disabled window drops it, a message box takes it), as a real keyboard's keys
// go; keys that fall due while the event loop is busy are delivered together
// when it comes back, as queued keyboard events are.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

class ScannerKeys : public QObject {
public:
    // fallback: the window keys go to while no window has the focus.
    ScannerKeys(QWindow* fallback, const QStringList& codes, int keyMs = 3, int gapMs = 100)
        : m_fallback(fallback)
    {
        qint64 at = 0;
        for (int i = 0; i < codes.size(); ++i) {
            for (const QChar c : codes[i]) {
                m_keys.push_back({at, c, -1});
                at += keyMs;
            }
            m_keys.push_back({at, QChar(), i});
            at += gapMs;
        }
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { deliver(); });
    }
    // Called just before the Return that ends code `index` is delivered.
    std::function<void(int index)> onEnter;

    void start()
    {
        m_clock.start();
        m_next = 0;
        deliver();
    }
    bool done() const { return m_next >= m_keys.size(); }
    // How late the latest key was delivered after it was due (ms): how busy the loop was.
    qint64 worstLateMs() const { return m_worstLate; }

private:
    struct Key {
        qint64 dueMs;
        QChar ch;   // null: Return
        int code;   // the code a Return ends
    };
    void deliver()
    {
        const qint64 now = m_clock.elapsed();
        while (m_next < m_keys.size() && m_keys[m_next].dueMs <= now) {
            const Key k = m_keys[m_next++];
            m_worstLate = qMax(m_worstLate, now - k.dueMs);
            QWindow* w = QGuiApplication::focusWindow();
            if (!w)
                w = m_fallback;
            if (k.ch.isNull()) {
                if (onEnter)
                    onEnter(k.code);
                send(w, Qt::Key_Return, QStringLiteral("\r"));
            } else {
                // Digits and letters: the key code is the (upper-case) character.
                const int key = k.ch.isDigit() || k.ch.isLetter() ? int(k.ch.toUpper().unicode()) : int(Qt::Key_unknown);
                send(w, key, QString(k.ch));
            }
        }
        if (m_next < m_keys.size())
            m_timer.start(int(qMax<qint64>(0, m_keys[m_next].dueMs - m_clock.elapsed())));
    }
    static void send(QWindow* w, int key, const QString& text)
    {
        qt_handleKeyEvent(w, QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
        qt_handleKeyEvent(w, QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
    }

    QWindow* m_fallback;
    std::vector<Key> m_keys;
    size_t m_next = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_worstLate = 0;
};
