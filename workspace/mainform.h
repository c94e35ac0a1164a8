#pragma once
// The main window: ribbon of commands (each after its right check), the
// child windows with their tab strip, the status bar, the idle lock, the
// change of operator, account set and server, server maintenance and exit.

#include "core/patterns/form.h"

#include <QIcon>
#include <QRect>
#include <QSize>
#include <QVector>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QTabBar;
class QTimer;
namespace vrn {
class Ribbon;
class HttpClient;
class MemTable;
}

// What a command says whose window is not there yet.
QString MyNotProvidedText();
// Where 平铺 and 层叠 put windows of the given least sizes in the area: tiles
// that fill it, or windows stepped down and right by step, each inside it. No
// window is made smaller than its least size; where the area cannot hold them
// side by side they overlap inside it.
QList<QRect> MyTileRects(const QRect& area, const QList<QSize>& least);
QList<QRect> MyCascadeRects(const QRect& area, const QList<QSize>& least, int step);

class TFrm_Main : public TMyFormMainWindow {
    Q_OBJECT
public:
    explicit TFrm_Main(QWidget* parent = nullptr);
    ~TFrm_Main() override;

    // Components.
    vrn::Ribbon* dxRibbon1 = nullptr;
    QMdiArea* MdiArea = nullptr;
    QTabBar* cxPageControl1 = nullptr;
    QStatusBar* dxRibbonStatusBar1 = nullptr;
    QLabel* Panels[5] = {};
    QTimer* LockTM = nullptr;
    std::unique_ptr<vrn::HttpClient> NHP_User, NHP_SysSet, NHP_DefaultData, NHP_Refresh, NHP_BackFile;
    std::unique_ptr<vrn::MemTable> FDM_SysSet, FDM_DefaultData;

    // Image lists of the windows of other subsystems (see images.h).
    const QVector<QIcon>& cxImgs_Tree;
    const QVector<QIcon>& cxImgs_Toolbar;

    QString BackFile;
    QString BackSavePath;
    int RefreshFlag = 0;
    int Reloading = 0;

    // A ribbon or menu command, named by its handler ("B_B_GoodsListClick").
    struct Command {
        QString handler;
        QString caption;
        QString right;        // right code, "admin", or empty
        QString refusalName;  // module named in the refusal
        QString operation;    // operation named in the refusal
        std::function<void()> action;
    };
    const std::vector<Command>& commands() const { return m_commands; }
    // Runs the command after its right check; false when refused or unknown.
    bool runCommand(const QString& handler);
    QAction* commandAction(const QString& handler) const;

    // Handlers the navigation page calls.
    void B_B_CustomerListClick() { runCommand(QStringLiteral("B_B_CustomerListClick")); }
    void B_B_GoodsListClick() { runCommand(QStringLiteral("B_B_GoodsListClick")); }
    void B_B_CustomerInputClick() { runCommand(QStringLiteral("B_B_CustomerInputClick")); }
    void B_B_Input_GoodsInfoClick() { runCommand(QStringLiteral("B_B_Input_GoodsInfoClick")); }
    void B_B_Input_GoodsPic1Click() { runCommand(QStringLiteral("B_B_Input_GoodsPic1Click")); }
    void B_S_SysSetClick() { runCommand(QStringLiteral("B_S_SysSetClick")); }
    void B_T_WdszClick() { runCommand(QStringLiteral("B_T_WdszClick")); }
    void B_O_DypzClick() { runCommand(QStringLiteral("B_O_DypzClick")); }
    void B_S_LockClick();
    void B_S_ChangeOPClick();
    void B_S_ChangeActClick();
    void B_S_ConCfgClick();

    // Child windows.
    bool MyOpenChild(const QString& caption);
    void MyAddChildTab();
    QWidget* openChild(const QString& className, const QString& caption, const QVariantMap& args = {});
    QList<QMdiSubWindow*> children() const;
    // 平铺 (tile) or 层叠 (cascade) the open, unminimised children inside the area.
    void MyArrangeChildren(bool tile);
    int otherChildCount() const;  // children other than "导航窗口"
    QStringList tabCaptions() const;

    // Load after a login; settings always, first-time parts when the account set changed.
    void MyStartLoad();
    bool loading() const { return m_loading; }
    QString statusText(int panel) const;

    // Idle lock: the clock in ms (monotonic) and the last input.
    using Clock = std::function<qint64()>;
    static void MySetIdleClock(Clock clock);  // empty: the real one
    static qint64 MyIdleNow();
    static void MyNoteInput();
    void LockTMTimer();

    // Exit.
    void MyStartExitWorker();
    std::function<void()> ExitDone;  // after the exit worker (default: the application quits)
    bool exiting() const { return m_exiting; }

    // Server maintenance.
    void MyStartRefresh(int flag);
    void MyStartBackup();
    void MyStartDownload();
    // The file dialog of the backup download (tests replace it).
    using SaveChooser = std::function<QString(QWidget* parent, const QString& proposed)>;
    static void MySetSaveChooser(SaveChooser chooser);
    static QString MyServerFileName(const QString& serverPath);

    static QString MyTitleFor(const QString& softname);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void MyBuildCommands();
    void MyBuildRibbon();
    void MyBuildAppMenu(QWidget* host);
    void titleStatusTimerStep();
    void navigationStep(bool rebuild);
    void afterLogin();
    bool refuseWhileChildren();
    void showModalWindow(const QString& cls, const QVariantMap& args = {}, bool pauseLock = false);
    bool windowMissing(const QString& cls);
    void activateChild(QMdiSubWindow* sub);
    void updateTabButtons();

    std::vector<Command> m_commands;
    QHash<QString, QAction*> m_actions;
    bool m_loading = false;
    bool m_loadAgain = false;  // a load asked for while one ran: it follows that one
    bool m_exiting = false;
    bool m_exitDone = false;  // the shutdown sequence has ended
    bool m_locking = false;
    int m_loadedAccount = -1;
    QString m_loadedBase;
};
