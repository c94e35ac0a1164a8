#pragma once
// The widgets library asks its questions through vrn::WidgetMessageSink; this
// adapter forwards them to the core's message sink, so the application and the
// tests answer one sink. Installing is idempotent.
void MyInstallWidgetSinkAdapter();
