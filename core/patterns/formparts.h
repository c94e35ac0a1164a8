#pragma once
// Small parts the windows' forms are built from, one way everywhere.

#include <QString>

#include <initializer_list>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// A flat tool-bar button (新增, 修改, 退出 ...) that Enter does not press by default.
QPushButton* MySpeedButton(const QString& text, const char* name, QWidget* parent);
// A line editor named for its field, taking at most length characters.
QLineEdit* MyLineEdit(QWidget* parent, const char* name, int length);
// A memo that takes at most max characters: what is typed or pasted beyond them is dropped,
// the text already there stays.
void MyLimitText(QPlainTextEdit* memo, int max);
// Required fields: the label and the editor's text in red.
void MyMarkRequired(std::initializer_list<QWidget*> widgets);
