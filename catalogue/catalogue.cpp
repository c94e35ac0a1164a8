/*
 * Enters the goods windows, the patch dialog and the batch query in the window registry, each
 * under its class name with a function that creates it.
 */
#include "catalogue.h"

#include "batchquerydlg.h"
#include "goodslist.h"
#include "patchedit.h"

#include "core/registry.h"

void MyRegisterCatalogueWindows()
{
    MyRegisterGoodsWindows();
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_AA_PatchEdit1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* d = new TFrm_AA_PatchEdit1(parent);
        // Without a PatchKind argument this is 0, the kind MyBatchCommands uses for textureid.
        d->PatchKind = a.value(QStringLiteral("PatchKind")).toInt();
        return d;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_BatchQuery1"), [](QWidget* parent, const QVariantMap&) -> QWidget* {
        return new TFrm_Clt_BatchQuery1(parent);
    });
}
