#pragma once
// The wait overlay shown while a worker runs: a borderless, stay-on-top blue
// panel with a busy spinner and the wait text.

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

// Sector-ring busy sign.
class TMyActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TMyActivityIndicator(QWidget* parent = nullptr);
    void start();
    void stop();
    bool isAnimating() const;
    QSize sizeHint() const override { return QSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* m_timer;
    int m_step = 0;
};

class TFrm_WaitLoading1 : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_WaitLoading1(QWidget* owner = nullptr);

    QWidget* GridPanel1;
    TMyActivityIndicator* ActivityIndicator1;
    QLabel* LB_Content;

    // Show centred on the desktop with the text, painted at once.
    void showWithText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent*) override {}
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
// A window's own small busy sign: shown and turning, or hidden and still.
void MySetBusy(TMyActivityIndicator* indicator, bool on);
