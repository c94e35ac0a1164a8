#include "organisation.h"

#include "companyedit.h"
#include "companylist.h"
#include "departmentedit.h"
#include "departmentlist.h"
#include "staffedit.h"
#include "stafflist.h"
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
    reg.registerFactory(QStringLiteral("TFrm_Clt_DepartmentList"),
                        [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_DepartmentList(parent); });
    reg.registerFactory(QStringLiteral("TFrm_Clt_StaffList"),
                        [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_StaffList(parent); });
    reg.registerFactory(QStringLiteral("TFrm_Clt_CompanyList"),
                        [](QWidget* parent, const QVariantMap&) -> QWidget* { return new TFrm_Clt_CompanyList(parent); });
    // The edit dialogs, as the lookups' 新增 open them.
    reg.registerFactory(QStringLiteral("TFrm_Clt_DepartmentEdit1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* d = new TFrm_Clt_DepartmentEdit1(parent);
        d->EditFlag = a.value(QStringLiteral("EditFlag")).toInt();
        d->OpenerView = MyArgPointer<TMyGridView>(a, QStringLiteral("OpenerView"));
        d->PresetName = a.value(QStringLiteral("PresetName")).toString();
        return d;
    });
    reg.registerFactory(QStringLiteral("TFrm_AA_StaffEdit1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* d = new TFrm_AA_StaffEdit1(parent);
        d->EditFlag = a.value(QStringLiteral("EditFlag")).toInt();
        d->OpenerView = MyArgPointer<TMyGridView>(a, QStringLiteral("OpenerView"));
        d->PresetName = a.value(QStringLiteral("PresetName")).toString();
        d->PresetDepartmentId = a.value(QStringLiteral("PresetDepartmentId")).toInt();
        d->PresetDepartmentName = a.value(QStringLiteral("PresetDepartmentName")).toString();
        return d;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_CompanyEdit1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* d = new TFrm_Clt_CompanyEdit1(parent);
        d->EditFlag = a.value(QStringLiteral("EditFlag")).toInt();
        d->OpenerView = MyArgPointer<TMyGridView>(a, QStringLiteral("OpenerView"));
        d->PresetName = a.value(QStringLiteral("PresetName")).toString();
        d->PresetTypeId = a.value(QStringLiteral("PresetTypeId")).toInt();
        d->PresetTypeName = a.value(QStringLiteral("PresetTypeName")).toString();
        return d;
    });
    reg.registerFactory(QStringLiteral("TFrm_Clt_StaffSelect1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* w = new TFrm_Clt_StaffSelect1(parent);
        w->PickMode = a.value(QStringLiteral("PickMode")).toInt();
        w->SourceId = a.value(QStringLiteral("SourceId")).toInt();
        return w;
    });
}
