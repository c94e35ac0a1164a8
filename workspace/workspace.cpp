/*
 * Gives the window registry one factory per class name, so that windows can be opened by name with
 * a parent and a map of arguments. A factory creates its window, passes on the arguments it knows
 * and returns it as a plain QWidget; a missing argument falls back to a default.
 */
#include "workspace.h"
#include "changepwd.h"
#include "concfg.h"
#include "loginuser.h"
#include "mainform.h"
#include "about.h"
#include "updatever.h"
#include "welcome.h"

#include "core/registry.h"
#include "core/session.h"

void VrnRegisterWorkspaceWindows()
{
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_Clt_ConCfg"), [](QWidget* parent, const QVariantMap& args) {
        auto* d = new TFrm_Clt_ConCfg(parent);
        // Set after construction, so the constructor cannot see it; without the argument the mode
        // is 0.
        d->OpenMode = args.value(QStringLiteral("OpenMode"), 0).toInt();
        return static_cast<QWidget*>(d);
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_LoginUser"), [](QWidget* parent, const QVariantMap& args) {
        auto* d = new TFrm_Clt_LoginUser(parent);
        // Defaults to 1, unlike OpenMode above.
        d->LoginMode = args.value(QStringLiteral("LoginMode"), 1).toInt();
        return static_cast<QWidget*>(d);
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_UserChangePWD"), [](QWidget* parent, const QVariantMap&) {
        return static_cast<QWidget*>(new TFrm_Clt_UserChangePWD(parent));
    });
    reg.registerFactory(QStringLiteral("TFrm_About"), [](QWidget* parent, const QVariantMap&) {
        return static_cast<QWidget*>(new TFrm_About(parent));
    });
    reg.registerFactory(QStringLiteral("TFrm_XT_Welcome"), [](QWidget* parent, const QVariantMap&) {
        return static_cast<QWidget*>(new TFrm_XT_Welcome(parent));
    });
    reg.registerFactory(QStringLiteral("TFrm_PC_UpdateVer"), [](QWidget* parent, const QVariantMap& args) {
        // Stored in the session before the window is constructed; without the argument the session
        // keeps its current mode.
        MySession.UpdateMode = args.value(QStringLiteral("UpdateMode"), MySession.UpdateMode).toInt();
        return static_cast<QWidget*>(new TFrm_PC_UpdateVer(parent));
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_UpdateLog"), [](QWidget* parent, const QVariantMap&) {
        return static_cast<QWidget*>(new TFrm_Clt_UpdateLog(parent));
    });
    reg.registerFactory(QStringLiteral("TFrm_Main"), [](QWidget* parent, const QVariantMap&) {
        auto* w = new TFrm_Main(parent);
        // This factory shows its window itself; the others only create theirs.
        w->showMaximized();
        return static_cast<QWidget*>(w);
    });
}
