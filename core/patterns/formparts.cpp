/*
 * Makes and adjusts single widgets; the only lasting behaviour is the memo limit, a handler that
 * lives as long as its memo.
 */
#include "formparts.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

QPushButton* MySpeedButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setAutoDefault(false);
    // Tab reaches the button, but a mouse click leaves the focus in the editor.
    b->setFocusPolicy(Qt::TabFocus);
    b->setMinimumHeight(28);
    return b;
}

QLineEdit* MyLineEdit(QWidget* parent, const char* name, int length)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(length);
    return e;
}

void MyLimitText(QPlainTextEdit* memo, int max)
{
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, max] {
        const int over = int(memo->toPlainText().size()) - max;
        if (over <= 0)
            return;
        // What was just typed or pasted (before the caret) goes, never the text after it.
        QTextCursor c = memo->textCursor();
        const int pos = c.position();
        // With max 10, pasting 5 characters at position 3 of 8 gives length 13 and caret 8: over
        // is 3, so 5 to 8 goes. A caret nearer the start than over cuts the tail instead.
        const int from = pos >= over ? pos - over : max;
        c.setPosition(from);
        c.setPosition(from + over, QTextCursor::KeepAnchor);
        // This fires textChanged again; the nested call finds nothing over and returns.
        c.removeSelectedText();
        if (pos >= over)
            memo->setTextCursor(c);
    });
}

void MyMarkRequired(std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets) {
        QPalette p = w->palette();
        // Labels draw with WindowText, editors with Text.
        p.setColor(QPalette::WindowText, Qt::red);
        p.setColor(QPalette::Text, Qt::red);
        w->setPalette(p);
    }
}
