/*
 * Hands the widget library's info and question calls to whatever sink MyMessageSink() returns at
 * that moment; info comes without a title and gets 提示.
 */
#include "widgetsink.h"

#include "core/messages.h"
#include "platform/widgets/uiseams.h"

namespace {
class CoreForwardingSink : public vrn::WidgetMessageSink {
public:
    void info(QWidget* parent, const QString& text) override { MyMessageSink()->info(parent, QStringLiteral("提示"), text); }
    bool question(QWidget* parent, const QString& title, const QString& text, bool defaultYes) override
    {
        return MyMessageSink()->question(parent, title, text, defaultYes);
    }
};
} // namespace

void MyInstallWidgetSinkAdapter()
{
    // Static, so the address given to the library stays valid after this call.
    static CoreForwardingSink sink;
    if (&vrn::widgetMessageSink() != &sink)
        vrn::setWidgetMessageSink(&sink);
}
