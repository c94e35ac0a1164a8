#include "organisation.h"

#include "staffselect.h"
#include "treelist.h"

#include "core/gridcfg/gridcfgdialog.h"
#include "core/registry.h"

namespace {

// 复制操作员列配置: the picker in mode 2, the source preset to the logged-in operator.
class StaffPicker : public TMyStaffPicker {
public:
    TMyStaffPick pickOperators(QWidget* owner, int) override
    {
        TFrm_Clt_StaffSelect1 w(owner);
        w.PickMode = 2;
        w.exec();
        TMyStaffPick pick;
        pick.Confirmed = w.Confirmed == 1;
        if (pick.Confirmed) {
            pick.SourceOpId = w.sourceOperatorId();
            pick.CheckedIds = w.tickedStaffIds();
        }
        return pick;
    }
};

} // namespace

void MyRegisterOrganisationWindows()
{
    static StaffPicker picker;
    MySetStaffPicker(&picker);
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_Clt_TreeList"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* w = new TFrm_Clt_TreeList(parent);
        w->SelectMode = a.value(QStringLiteral("SelectMode")).toInt();
        w->TableName = a.value(QStringLiteral("TableName")).toString();
        w->KeyField = a.value(QStringLiteral("KeyField")).toString();
        w->setWindowTitle(a.value(QStringLiteral("Caption")).toString());
        if (w->SelectMode != 0)
            w->usePickerLayout();
        return w;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_StaffSelect1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* w = new TFrm_Clt_StaffSelect1(parent);
        w->PickMode = a.value(QStringLiteral("PickMode")).toInt();
        w->SourceId = a.value(QStringLiteral("SourceId")).toInt();
        return w;
    });
}
