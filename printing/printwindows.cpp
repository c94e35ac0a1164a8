#include "printwindows.h"
#include "scanprint.h"

#include "core/registry.h"

void MyRegisterPrintingWindows()
{
    auto& r = WindowRegistry::instance();
    r.registerFactory(QStringLiteral("TFrm_Clt_ScanPrint1"),
                      [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_ScanPrint1(parent); });
}
