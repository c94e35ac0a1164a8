#include "printwindows.h"
#include "printcfg.h"
#include "scanprint.h"

#include "reportfunctions.h"

#include "core/dm1.h"
#include "core/registry.h"

void MyRegisterPrintingWindows()
{
    auto& r = WindowRegistry::instance();
    r.registerFactory(QStringLiteral("TFrm_Clt_ScanPrint1"),
                      [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_ScanPrint1(parent); });
    r.registerFactory(QStringLiteral("TFrm_PR_PrintCfgList"),
                      [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_PR_PrintCfgList(parent); });
    r.registerFactory(QStringLiteral("TFrm_PR_PrintCfgEdit1"), [](QWidget* parent, const QVariantMap& args) -> QWidget* {
        auto* d = new TFrm_PR_PrintCfgEdit1(parent);
        d->EditMode = args.value(QStringLiteral("EditMode")).toInt();
        d->TemplateFile = args.value(QStringLiteral("TemplateFile")).toString();
        return d;
    });
}

void MyRegisterPrintingReportFunctions() { MyAddReportSetup(vrn::printing::installReportFunctions); }
