#pragma once
// Small shared dialogs and window helpers of the GUI thread.

#include <QDialog>
#include <QSize>
#include <QString>
#include <functional>

class QLabel;
class QMdiSubWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
namespace vrn {
class MemTable;
}

// The batch-failure dialog: the opener fills Memo1 and shows it modally.
class TFrm_Clt_ShowBillInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_ShowBillInfo(QWidget* owner = nullptr);
    QLabel* Label1;  // 以下为
    QLabel* Label2;  // 失败
    QLabel* Label3;  // 的记录：
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn3;

protected:
    void showEvent(QShowEvent* e) override;
};
// Creates the dialog owned by the opener, shows the lines, frees it.
void MyShowBillInfo(QWidget* opener, const QString& lines);

// How a top-level form is framed.
enum class TMyFormFrame {
    Sizeable,  // the platform's frame: resizable, the window manager's border icons
    Single,    // a single fixed border with only the system menu and its close box
    Bare,      // a single fixed border without border icons: no close box either
};
// Gives a dialog its frame: the window flags, a size fixed from its first show on,
// and, for the fixed frames, no minimising or maximising (some window managers
// draw those buttons whatever the flags ask).
void MySetFormFrame(QWidget* form, TMyFormFrame frame);

// Window sizes.
inline constexpr int kMyMinFormWidth = 835;
inline constexpr int kMyMinFormHeight = 500;
void MyMinFormSize(QWidget* form);      // raise to at least 835 x 500
// The same for a child window of the main window only: its sub-window, unless
// maximised or minimised (MyMinFormSize treats a child so too).
void MyMinChildSize(QWidget* child);
// The least size a child window of the main window keeps: what its frame and its
// content's layout need, and the least form size for a form marked as kept at it
// (the form base marks those it keeps so).
void MyMarkKeptAtLeastFormSize(QWidget* form);
QSize MyLeastChildSize(const QMdiSubWindow* sub);
void MyDefaultFormSize(QWidget* form);  // three quarters of MainWidth x MainHeight
// Closes a window: a child window of the main window closes its frame, which takes
// the window and its tab with it; any other window closes itself.
void MyCloseWindow(QWidget* window);
void MyPopupUnder(QWidget* control, QMenu* menu);

// The main window's tab strip: flag 1 activates, flag 0 frees the tab with
// that caption. The main window installs the handler; without one nothing happens.
using TMyPageHandler = std::function<void(int flag, const QString& caption)>;
void MySetPageHandler(TMyPageHandler handler);
void MyActivatePage(int flag, const QString& caption);

// A passing line in the main window's status bar (a print that went to another
// printer than its template names). The main window installs the handler;
// without one nothing is shown.
using TMyStatusHandler = std::function<void(const QString& text)>;
void MySetStatusHandler(TMyStatusHandler handler);
void MyShowStatus(const QString& text);

// Openers of windows of other subsystems, through the window registry.
// kind 0 products, 1 staff. The picture manager has no owner unless the opener
// names itself (the product catalogue owns the one it opens).
void MyShowPicFiles(int kind, int masterId, int detailId, QWidget* owner = nullptr);
void MyShowExport(int kind, vrn::MemTable* table, QWidget* view);
void MyShowOpLog(int recordId, int logKind);
