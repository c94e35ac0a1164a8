#pragma once
// The client's entry point and the routines only start-up and shutdown use.

#include <QString>
#include <functional>

class QWidget;

// The whole program: start-up, the message loop, 0 in every case.
// registerWindows, when given, registers the windows of the other subsystems
// (WindowRegistry) before start-up needs them.
int VrnClientMain(int argc, char** argv, void (*registerWindows)() = nullptr);

// What a start-up came to (for the entry point and the tests).
enum class TMyStartOutcome {
    SecondInstance,    // refused: silently when a copy runs, else after the message
    MissingStore,      // message shown
    DataModuleFailed,  // "系统启动失败！详细信息：..."
    NotConnected,      // connection dialog left without a server
    LoginCancelled,    // builds equal, no login
    Running,           // main window made: run the message loop
    UpdateShown,       // server newer: online update in mode 2
    ClientNewer,       // message shown
};
// Start-up steps 2 to 15 with an application object that exists; appDir is
// the install folder (see MyResolveAppDir).
TMyStartOutcome MyRunStartup(const QString& appDir);

// The pieces, in the order start-up runs them.
void MySetSessionDefaults();
void MyInitGlobals();
QString MyApplicationTitle();  // "Varnel条码标签打印软件客户端10.2"
// False when a copy runs (silently) or the lock file cannot be made (after the message).
bool MyCheckSingleInstance();
void MyReleaseSingleInstance();  // lets a test start again in the same process
QString MySingleInstanceLockPath();
// The folder of the lock file (empty: the user's runtime folder); for the tests.
void MySetSingleInstanceFolder(const QString& folder);
QString MySingleInstanceFailedText(const QString& lockPath);
bool MyCheckDataFiles();
bool MyCreateDataModule();  // false after the message
void MyShowUpdate();
// What start-up says about a newer server while the online update window is not there.
QString MyServerNewerStartText();
// Loads Qt's own Chinese texts (qtbase_zh_CN) when they are installed.
void MyInstallQtTranslations();
// The application's style: the platform's, with a frame on the focused push button.
void MyInstallAppStyle();

// The main window made at start-up (nullptr before, or when none was made).
QWidget* MyMainWindow();

void MyOpenManual();

// Shutdown, started by the main window once the operator confirmed: a worker
// shows the overlay with ExitingText, runs logout (the caller's MyLogout with
// its HTTP client; failures ignored) and MyClearTmp, hides the overlay; then,
// on the GUI thread, the print-style connection closes, done runs (the main
// window closes / the application quits) and a waiting upgrader starts.
void MyRunShutdown(QWidget* mainWindow, std::function<void()> logout, std::function<void()> done);
