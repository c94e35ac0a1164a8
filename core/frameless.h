#pragma once
// The look shared by the connection and login dialogs: borderless, rounded
// corners, a brand band at the top, moved by a mouse press on the form or on
// the widgets named draggable, and the brand labels at the bottom.

#include <QLabel>
#include <QObject>
#include <QPointer>

#include <initializer_list>
#include <utility>

class QDialog;

class TMyFramelessLook : public QObject {
    Q_OBJECT
public:
    explicit TMyFramelessLook(QDialog* form);
    // A press on w moves the form.
    void addDragSource(QWidget* w);
    void applyMask();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* m_form;
    QPoint m_pressOffset;
    bool m_dragging = false;
};

// A label that reports clicks.
class TMyClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

// The brand band: a blue rectangle with the product title over a heading ("LB_Heading").
QWidget* MyMakeBrandBand(QWidget* parent, const QString& subtitle, QLabel** picture, QLabel** heading = nullptr);

class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The frame both dialogs are built in: 680 x 518, the brand band on top and the
// form grid ("GridPanel1") below it; band, picture and grid move the dialog. The
// band's heading follows the form's caption.
struct TMyBrandedForm {
    QVBoxLayout* root = nullptr;
    QWidget* band = nullptr;  // the brand band at the top

    QWidget* panel = nullptr;
    QGridLayout* grid = nullptr;
};
TMyBrandedForm MyBuildBrandedForm(QDialog* form, TMyFramelessLook* look, const QString& subtitle);
// Label/field rows from `row` on, labels right-aligned and draggable; returns the next row.
int MyAddFormRows(QGridLayout* grid, TMyFramelessLook* look, int row,
                  std::initializer_list<std::pair<QLabel*, QWidget*>> rows);
// The brand links under the form: 使用说明 (shown when the manual exists), the site
// address and the copyright line, each opening what it names when clicked.
struct TMyBrandLinks {
    TMyClickLabel* useDoc = nullptr;
    TMyClickLabel* officialUrl = nullptr;
    TMyClickLabel* copyright = nullptr;
};
TMyBrandLinks MyMakeBrandLinks(QWidget* form);
// The centred pair of command buttons under the form.
QHBoxLayout* MyCommandButtons(QPushButton* ok, QPushButton* cancel);

// Opens an http or https address with the desktop (nothing else).
bool MyOpenUrl(const QString& url);
// Whether a host name or address can go into a URL as it is.
bool MyIsValidHost(const QString& host);
// Copyright texts (config.ini "Setup"/"CopyrightShort", "CopyrightLong").
QString MyCopyrightShort();
QString MyCopyrightLong();
// "使用说明.CHM" or "使用说明.doc" in AppDir.
bool MyManualExists();
