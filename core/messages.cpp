#include "messages.h"
#include "textutil.h"

#include "platform/widgets/uiseams.h"

#include <QMessageBox>
#include <QWidget>

namespace {
class BoxSink : public TMyMessageSink {
public:
    void info(QWidget* parent, const QString& title, const QString& text) override
    {
        vrn::execMessageBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
    }
    bool question(QWidget* parent, const QString& title, const QString& text, bool defaultYes) override
    {
        return vrn::execMessageBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                                   defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
    }
};
BoxSink g_boxes;
TMyMessageSink* g_sink = nullptr;
}

TMyAnswer TMyMessageSink::questionYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    const int r = vrn::execMessageBox(parent, QMessageBox::Question, title, text,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    return r == QMessageBox::Yes ? TMyAnswer::Yes : r == QMessageBox::No ? TMyAnswer::No : TMyAnswer::Cancel;
}

TMyMessageSink* MyMessageSink() { return g_sink ? g_sink : &g_boxes; }
void MySetMessageSink(TMyMessageSink* sink) { g_sink = sink; }

void MyShowInfo(const QString& text, QWidget* parent)
{
    MyMessageSink()->info(parent, MyPassText(QStringLiteral("提示")), MyPassText(text));
}

bool MyAskQuestion(const QString& text, QWidget* parent, TMyQuestion kind)
{
    return MyMessageSink()->question(parent, MyPassText(QStringLiteral("询问")), MyPassText(text),
                                     kind == TMyQuestion::Confirm);
}

TMyAnswer MyAskYesNoCancel(const QString& text, QWidget* parent)
{
    return MyMessageSink()->questionYesNoCancel(parent, MyPassText(QStringLiteral("询问")), MyPassText(text));
}

TMyRecordingSink::TMyRecordingSink() : m_previous(g_sink) { g_sink = this; }
TMyRecordingSink::~TMyRecordingSink() { g_sink = m_previous; }

void TMyRecordingSink::info(QWidget* parent, const QString& title, const QString& text)
{
    shown.push_back({false, title, text, false, !parent || parent->isEnabled()});
}

bool TMyRecordingSink::question(QWidget* parent, const QString& title, const QString& text, bool defaultYes)
{
    shown.push_back({true, title, text, defaultYes, !parent || parent->isEnabled()});
    if (answers.empty())
        return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

TMyAnswer TMyRecordingSink::questionYesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    shown.push_back({true, title, text, true, !parent || parent->isEnabled()});
    if (answers3.empty())
        return TMyAnswer::Cancel;
    const TMyAnswer a = answers3.front();
    answers3.pop_front();
    return a;
}

QStringList TMyRecordingSink::texts() const
{
    QStringList l;
    for (const auto& s : shown)
        l << s.text;
    return l;
}
