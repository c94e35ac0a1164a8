#pragma once
// Small editors the windows need: a date edit that may be empty, a line edit
// with a drop-down button showing a child widget, and a busy spinner.

#include <QDateEdit>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>

class QTimer;

namespace vrn {

// Empty is a value: date() is invalid, the text is blank. Delete or Backspace
// with the whole text selected empties it; picking or typing a date fills it.
class NullableDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit NullableDateEdit(QWidget* parent = nullptr);
    bool isNull() const;
    void setNull();
    QDate nullableDate() const;          // invalid when empty
    void setNullableDate(const QDate& d); // invalid: empty
Q_SIGNALS:
    void nullableDateChanged(const QDate& d);
protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
private:
    static QDate sentinel();
};

// A line edit with a drop-down button; the button (or Alt+Down, F4) shows the
// pop-up widget under the edit. The key of the chosen entry lives in tag().
class PopupEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PopupEdit(QWidget* parent = nullptr);
    ~PopupEdit() override;
    // The widget shown in the pop-up (owned by the pop-up from now on).
    void setPopupWidget(QWidget* w);
    QWidget* popupWidget() const { return content_; }
    QFrame* popupFrame() const { return popup_; }
    void setPopupSize(const QSize& s) { popupSize_ = s; }
    QVariant tag() const { return tag_; }
    void setTag(const QVariant& t) { tag_ = t; }
    bool isPopupVisible() const;
public Q_SLOTS:
    void showPopup();
    void hidePopup();
Q_SIGNALS:
    void popupShown();
    void popupHidden();
protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
private:
    QFrame* popup_;
    QPointer<QWidget> content_;
    QSize popupSize_{400, 260};
    QVariant tag_;
};

// A busy indicator: visible and turning together, or hidden and still together.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    void setBusy(bool on);
    bool isBusy() const;
    QSize sizeHint() const override { return {24, 24}; }
protected:
    void paintEvent(QPaintEvent* e) override;
private:
    QTimer* timer_;
    int step_ = 0;
};

} // namespace vrn
