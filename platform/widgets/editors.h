#pragma once
// Small editors the windows need: a date edit that may be empty, a line edit
// with a drop-down button showing a child widget, and a number edit with a
// calculator. (The busy sign of the windows is TMyActivityIndicator, core/waitloading.h.)

#include <QDateEdit>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>

class QComboBox;
class QTimer;

namespace vrn {

// A date or time box moves on by itself once a section is full (the year, a
// two-digit month, day, hour or minute), so a separator typed after it would skip
// the section just reached. Installed on a box, a separator typed at the start of
// a section stays there: a date and time typed in full are stored as typed.
void keepTypedSeparators(QDateTimeEdit* box);

// The editor of a grid cell with a list of choices; editable: another text may be typed.
QComboBox* makeChoiceCellEditor(QWidget* parent, const QStringList& items, bool editable);
// A cell's value into its choice editor: the list opens on that value, and the
// text is selected, so that what the operator types replaces it.
void setChoiceCellValue(QComboBox* box, const QString& value);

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
// initPopup is emitted before every drop-down, so one shared pop-up widget can be
// bound to the edit that drops it (setPopupWidget with owned false).
class PopupEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PopupEdit(QWidget* parent = nullptr);
    ~PopupEdit() override;
    // The widget shown in the pop-up; owned: freed when replaced or with the edit.
    // A shared widget (owned false) is only borrowed until another edit takes it.
    void setPopupWidget(QWidget* w, bool owned = true);
    QWidget* popupWidget() const { return content_; }
    QFrame* popupFrame() const { return popup_; }
    void setPopupSize(const QSize& s) { popupSize_ = s; }
    QSize popupSize() const { return popupSize_; }
    QVariant tag() const { return tag_; }
    void setTag(const QVariant& t) { tag_ = t; }
    int tagId() const { return tag_.toInt(); }
    bool isPopupVisible() const;
    // The plain Down key drops the pop-up down too (the lookup editors).
    void setDropOnDown(bool on) { dropOnDown_ = on; }
    // A double click empties the text and sets the tag to 0.
    void setClearOnDoubleClick(bool on) { clearOnDoubleClick_ = on; }
public Q_SLOTS:
    void showPopup();
    // Shows the pop-up as it is, without initPopup (after a dialog opened from it).
    void reopenPopup();
    void hidePopup();
Q_SIGNALS:
    void initPopup();
    void popupShown();
    void popupHidden();
    void cleared();
protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
private:
    QFrame* popup_;
    QPointer<QWidget> content_;
    bool owned_ = true;
    bool dropOnDown_ = false;
    bool clearOnDoubleClick_ = false;
    QSize popupSize_{400, 260};
    QVariant tag_;
};

// A number edit that keeps the exact value it was given: the display pattern
// (formatFloat) shows while it is not focused, the full value while it is typed
// in, so a value is never rounded to the decimals shown. The drop-down button
// (or F4) opens a small calculator whose result becomes the value.
class CalcEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CalcEdit(QWidget* parent = nullptr);
    void setDisplayFormat(const QString& pattern);
    QString displayFormat() const { return format_; }
    double value() const;            // 0 when the text is no number
    bool hasNumber() const;          // false when the text typed is no number
    void setValue(double v);
    // The calculator's keys, as typed ("12+3=" gives 15); for the pop-up and tests.
    void calculatorKey(QChar key);
public Q_SLOTS:
    void showCalculator();
Q_SIGNALS:
    void valueChanged(double v);
protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
private:
    void showValue();
    QString format_;
    double value_ = 0;
    bool typed_ = false;  // the text holds what the operator typed, not value_
    QFrame* calc_ = nullptr;
    QLineEdit* calcDisplay_ = nullptr;
    double acc_ = 0;
    QChar op_;
    bool fresh_ = true;
};

} // namespace vrn
