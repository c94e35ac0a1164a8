/*
 * Maps class names to functions that create the office windows, so that they can be opened by name
 * through the registry. Windows that show one record also take its key from the argument map.
 */
#include "officewindows.h"

#include "callboardquery.h"
#include "mycfg.h"
#include "oplog.h"
#include "syscfg.h"
#include "syslog.h"

#include "core/registry.h"

void MyRegisterOfficeDeskWindows()
{
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_Clt_SysCfg"),
                        [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_SysCfg(parent); });
    reg.registerFactory(QStringLiteral("TFrm_Clt_MyCfg"),
                        [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_MyCfg(parent); });
    reg.registerFactory(QStringLiteral("TFrm_Clt_SysLog"),
                        [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_SysLog(parent); });
    reg.registerFactory(QStringLiteral("TFrm_Clt_OpLog"), [](QWidget*, const QVariantMap& a) -> QWidget* {
        auto* w = new TFrm_Clt_OpLog(nullptr);
        // Set before the window is handed back, because its FormShow() builds the query from both
        // fields. An argument that is not given reads as 0.
        w->BillId = a.value(QStringLiteral("BillId")).toInt();
        w->LogFlag = a.value(QStringLiteral("LogFlag")).toInt();
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_CallboardQuery1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* w = new TFrm_Clt_CallboardQuery1(parent);
        // Kept as text; a missing key gives an empty string.
        w->CallboardId = a.value(QStringLiteral("CallboardId")).toString();
        return w;
    });
}
