#pragma once
// The wait overlay shown while a worker runs: a borderless, stay-on-top blue
// panel with a busy spinner and the wait text.

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// Sector-ring busy sign: the windows' own (MySetBusy) and the overlay's.
class TMyActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TMyActivityIndicator(QWidget* parent = nullptr);
    void start();
    void stop();
    bool isAnimating() const;
    // The ring's colour: dark blue on a window, white on the blue overlay.
    void setColor(const QColor& c);
    QSize sizeHint() const override { return QSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* m_timer;
    QColor m_color = QColor(0x2B, 0x57, 0x9A);
    int m_step = 0;
};

class TFrm_WaitLoading1 : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_WaitLoading1(QWidget* owner = nullptr);

    QWidget* GridPanel1;
    TMyActivityIndicator* ActivityIndicator1;
    QLabel* LB_Content;

    // Show centred on the desktop with the text, painted at once, over the
    // window whose work it waits for. The overlay never takes the keyboard: a
    // platform that activates it anyway (offscreen does) has the activation
    // handed back to that window, and keys that reach the overlay meanwhile go on
    // to it.
    void showWithText(const QString& text, QWidget* over = nullptr);
    // Stepped aside for a modal box or dialog (hidden, shown again after it unless stopped).
    bool isSuspended() const { return m_suspended; }

protected:
    void mousePressEvent(QMouseEvent*) override {}
    bool event(QEvent* e) override;

private:
    friend class TMyOverlayModalGuard;
    friend void MyWaitStop(TFrm_WaitLoading1* form);
    bool m_suspended = false;
    // The window it waits for: that window keeps the keyboard.
    QPointer<QWidget> m_keysTo;
};

// Colour of the overlay (form, panel and label background).
inline constexpr unsigned kMyWaitColour = 0x4E7CB5;

// The overlay every window's workers use once the main window exists
// (made on demand before that). Lives until the process ends.
extern QPointer<TFrm_WaitLoading1> Frm_WaitLoading1;
TFrm_WaitLoading1* MyGlobalWait();
// The overlay a dialog without a main window makes for one operation.
extern QPointer<TFrm_WaitLoading1> DialogWaitForm;

void MyWaitStart(TFrm_WaitLoading1* form);  // starts the spinner
void MyWaitStop(TFrm_WaitLoading1* form);   // empties LB_Content, stops the spinner

// Every overlay steps aside while a modal window (a message box, a question, a
// file dialog, any dialog's exec) is shown, whichever step opened it: a
// stay-on-top overlay would cover the box under a window manager. When the last
// modal window has gone, an overlay still in use (not stopped) comes back after
// MyOverlayReturnMs, so a road that goes on working shows it again while a road
// that ends at once does not flash it.
inline constexpr int MyOverlayReturnMs = 300;
// A window's own small busy sign: shown and turning, or hidden and still.
void MySetBusy(TMyActivityIndicator* indicator, bool on);
