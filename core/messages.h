#pragma once
// Information boxes ("提示") and questions ("询问", Yes and No) go through one
// replaceable sink, so tests read what was shown and answer without a modal loop.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QWidget;

enum class TMyAnswer { Yes, No, Cancel };

// What a Yes/No question's 是 does, which decides the button Enter takes: 是,
// unless 是 deletes or clears data (a stray Enter must not lose it), then 否.
enum class TMyQuestion { Confirm, Destructive };

class TMyMessageSink {
public:
    virtual ~TMyMessageSink() = default;
    virtual void info(QWidget* parent, const QString& title, const QString& text) = 0;
    // defaultYes: 是 is the default button, else 否.
    virtual bool question(QWidget* parent, const QString& title, const QString& text, bool defaultYes) = 0;
    // Yes, No and Cancel (the unsaved-change question); the message box unless overridden.
    virtual TMyAnswer questionYesNoCancel(QWidget* parent, const QString& title, const QString& text);
    // MyShowInfoInWindow: closed runs once the operator has closed it. A panel
    // in parent's window unless overridden.
    virtual void infoInWindow(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed);
    virtual bool infoInWindowShown(const QWidget* parent) const;
    virtual bool closeInfoInWindow(const QWidget* parent);
};

// The sink in use (the standard message boxes unless replaced). Not owned.
TMyMessageSink* MyMessageSink();
void MySetMessageSink(TMyMessageSink* sink);  // nullptr: back to the message boxes

// Shows text in an information box titled "提示"; returns when it is closed.
void MyShowInfo(const QString& text, QWidget* parent = nullptr);
// An information titled "提示" for a window that goes on taking keys while it is
// up (a scanner's codes): a panel inside parent's window that never takes the
// keyboard, so what is typed meanwhile stays with the window. It stays until the
// operator closes it himself, with its button or Esc (a scanner sends neither),
// or with a key the window knows to be his (MyCloseInfoInWindow).
// Returns at once; closed runs when the operator has closed it, never when the
// window goes first. A window's panels come one at a time, in order.
void MyShowInfoInWindow(const QString& text, QWidget* parent, std::function<void()> closed = {});
// Whether such a panel is up, or waiting, in parent's window.
bool MyInfoInWindowShown(const QWidget* parent);
// Closes the panel up in parent's window as its button does, for a window that
// knows a key to be the operator's answer (Enter, as at a message box); false
// when none is up.
bool MyCloseInfoInWindow(const QWidget* parent);
// Asks a Yes/No question titled "询问"; true for Yes.
bool MyAskQuestion(const QString& text, QWidget* parent = nullptr, TMyQuestion kind = TMyQuestion::Confirm);
// Asks with Yes, No and Cancel, titled "询问".
TMyAnswer MyAskYesNoCancel(const QString& text, QWidget* parent = nullptr);

// For tests: records every message and answers questions from a queue (No
// when the queue is empty); a panel counts as closed once recorded. Installs
// itself while it lives.
class TMyRecordingSink : public TMyMessageSink {
public:
    TMyRecordingSink();
    ~TMyRecordingSink() override;
    void info(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool defaultYes) override;
    TMyAnswer questionYesNoCancel(QWidget* parent, const QString& title, const QString& text) override;
    void infoInWindow(QWidget* parent, const QString& title, const QString& text, std::function<void()> closed) override;
    bool infoInWindowShown(const QWidget*) const override { return false; }
    bool closeInfoInWindow(const QWidget*) override { return false; }
    void setNextAnswer(bool yes) { answers.push_back(yes); }
    void setNextAnswer3(TMyAnswer a) { answers3.push_back(a); }  // Cancel when none is queued

    struct Shown {
        bool question;
        QString title;
        QString text;
        bool defaultYes = false;  // a question's default button was 是
        bool overEnabled = true;  // the window it was shown over took input
    };
    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<TMyAnswer> answers3;
    QStringList texts() const;

private:
    TMyMessageSink* m_previous;
};
