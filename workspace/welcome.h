#pragma once
// The navigation page: the first child window of the main window, a page of
// shortcut links, today's notices and the reminder of print styles to update.
// Its links run the main window's commands (with their right checks), open
// the notice viewer or bring the print styles in step with the server.

#include "core/patterns/form.h"

#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>

class QTextBrowser;
class TMyActivityIndicator;
namespace vrn {
class HttpClient;
class MemTable;
}

class TFrm_XT_Welcome : public TMyFormWindow {
    Q_OBJECT
public:
    explicit TFrm_XT_Welcome(QWidget* parent = nullptr);
    ~TFrm_XT_Welcome() override;

    // Components.
    QTextBrowser* CppWebBrowser1 = nullptr;
    QString Memo_Sample;  // the page template
    // The workers' clients and tables live as long as the last worker that uses them.
    std::shared_ptr<vrn::HttpClient> NHP_Callboard, NHP_Print;
    std::shared_ptr<vrn::MemTable> FDM_Callboard, FDM_Print;
    TMyActivityIndicator* AID_Tree = nullptr;

    QString PageHtml;
    int StyleUpdateCount = 0;

    // Runs a command of the main window by its handler name, right check
    // included (set by the opener; tests put a spy here).
    std::function<bool(const QString& handler)> RunCommand;

    // "AppDir/Navigator/index.html".
    static QString MyPageFile();
    // Writes the page's stylesheet, script and pictures into the folder when missing.
    static void MyInstallPageAssets(const QString& folder);

    void MyStartBuild();         // the build worker
    void MyBuildWelcomePage();   // GUI thread, after the worker's loads
    // The before-navigate step: true when the view may go on to the address.
    bool MyNavigate(const QUrl& url);
    void MyStartStyleSync();     // the style sync worker
    // A build or a sync runs (its worker owns the page's clients and tables).
    bool busy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_busy = false;
};
