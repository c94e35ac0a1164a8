#pragma once
// A date-and-time editor that may be empty, with the buttons that empty it and
// that set the current time.

#include <QDateTime>
#include <QWidget>

class QDateTimeEdit;
class QToolButton;

class TMyDateTimeEdit : public QWidget {
    Q_OBJECT
public:
    explicit TMyDateTimeEdit(QWidget* parent = nullptr);

    QDateTimeEdit* Edit;
    QToolButton* ClearButton;
    QToolButton* NowButton;

    bool isEmpty() const;
    QDateTime dateTime() const;             // invalid when empty
    void setDateTime(const QDateTime& t);   // invalid: empty
    void clear();
    QString text() const;                   // 'yyyy-mm-dd hh:mm:ss', empty when empty

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};
