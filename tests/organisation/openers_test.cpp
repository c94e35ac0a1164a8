// The main window's ribbon opens the organisation windows that are registered.
#include "orgtest.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "catalogue/lookup.h"
#include "organisation/companyedit.h"
#include "organisation/companylist.h"
#include "organisation/departmentedit.h"
#include "organisation/departmentlist.h"
#include "organisation/organisation.h"
#include "organisation/staffedit.h"
#include "organisation/stafflist.h"
#include "organisation/treelist.h"
#include "platform/widgets/editors.h"
#include "workspace/mainform.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <QElapsedTimer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Runs ribbon commands and the lookups' add command, then checks which window or dialog comes up
// and how it is set. SetUp creates the stores, completes the session and fills the shared
// WindowRegistry before makeMain builds a main window and pumps events until it has loaded. A
// command that opens a modal dialog blocks inside the dialog's event loop, so the tests arm
// onNextModal first. Its callback inspects the dialog and closes it, and only then does the
// command return.
class Openers : public OrgTest {
protected:
    void SetUp() override
    {
        OrgTest::SetUp();
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        MySession.LoggedIn = true;
        MySession.leavemin = 0;
        // The registry is one instance for the whole process, so entries from an earlier test are
        // dropped before these windows are registered.
        WindowRegistry::instance().clear();
        MyRegisterOrganisationWindows();
    }
    void TearDown() override
    {
        // Workers get up to 5 s to end before the window is destroyed, and the window goes while
        // the registry and the base environment still stand.
        MyWaitWorkers(5000);
        main.reset();
        WindowRegistry::instance().clear();
        OrgTest::TearDown();
    }
    // The fixture owns the window. The returned pointer holds until TearDown or the next makeMain.
    // After 8 s the wait gives up without failing, so a slow load shows only in the test's own
    // checks.
    TFrm_Main* makeMain()
    {
        main = std::make_unique<TFrm_Main>();
        main->ExitDone = [] {};
        main->show();
        QElapsedTimer t;
        t.start();
        while (main->loading() && t.elapsed() < 8000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        MyWaitWorkers(3000);
        return main.get();
    }
    std::unique_ptr<TFrm_Main> main;
};

TEST_F(Openers, CategoryCommandsOpenTheTreeForMaintenance)
{
    TFrm_Main* w = makeMain();
    struct Case {
        const char* handler;
        const char* caption;
        const char* table;
        const char* key;
    } cases[] = {{"B_B_GoodsTypeClick", "产品分类", "aa_goodstype", "goodstypeid"},
                 {"B_B_CustomerTypeClick", "客户分类", "aa_companytype", "companytypeid"}};
    for (const Case& c : cases) {
        // The callback runs only if a new modal window appears, so this flag is what proves that
        // it did. A failed ASSERT inside the lambda leaves the lambda alone, and the flag stays
        // false.
        bool seen = false;
        onNextModal([&](QWidget* m) {
            auto* t = qobject_cast<TFrm_Clt_TreeList*>(m);
            ASSERT_TRUE(t) << c.handler;
            seen = true;
            EXPECT_EQ(t->windowTitle(), QString::fromUtf8(c.caption));
            EXPECT_EQ(t->TableName, QString::fromLatin1(c.table));
            EXPECT_EQ(t->KeyField, QString::fromLatin1(c.key));
            EXPECT_EQ(t->SelectMode, 0);
            EXPECT_TRUE(t->SpBtAdd1->isVisible());
            t->SpBtClose->click();
        });
        EXPECT_TRUE(w->runCommand(QString::fromLatin1(c.handler)));
        EXPECT_TRUE(seen) << c.handler;
    }
}

TEST_F(Openers, ListCommandsOpenTheirWindows)
{
    TMyRecordingSink sink;  // this stand-in keeps no staff or customers: their lists' loads fail and say so
    TFrm_Main* w = makeMain();
    bool departments = false;
    onNextModal([&](QWidget* m) {
        departments = qobject_cast<TFrm_Clt_DepartmentList*>(m) != nullptr;
        EXPECT_EQ(m->windowTitle(), "部门目录");
        m->close();
    });
    EXPECT_TRUE(w->runCommand(QStringLiteral("B_B_DepartmentListClick")));
    EXPECT_TRUE(departments);

    // These two lists open as MDI children rather than modal windows, so no callback is armed for
    // them.
    EXPECT_TRUE(w->runCommand(QStringLiteral("B_B_StaffListClick")));
    EXPECT_TRUE(w->runCommand(QStringLiteral("B_B_CustomerListClick")));
    MyWaitWorkers(5000);
    QStringList opened;
    // The list comes in creation order, which is why staff is expected before customers. Children
    // of other classes are passed over.
    for (QMdiSubWindow* sub : w->findChild<QMdiArea*>()->subWindowList()) {
        if (qobject_cast<TFrm_Clt_StaffList*>(sub->widget()))
            opened << sub->windowTitle();
        if (qobject_cast<TFrm_Clt_CompanyList*>(sub->widget()))
            opened << sub->windowTitle();
    }
    EXPECT_EQ(opened, QStringList({"员工目录", "客户目录"}));
}

// The lookups' 新增 opens the organisation's dialogs with the search text as the name.
TEST_F(Openers, LookupAddCommandsOpenTheEditDialogs)
{
    vrn::PopupEdit edit;
    struct Case {
        bool two;
        const char* table;
        const char* key;
        const char* dialog;
    } cases[] = {{false, "aa_department", "departmentid", "TFrm_Clt_DepartmentEdit1"},
                 {true, "v_aa_stafflist", "staffid", "TFrm_AA_StaffEdit1"},
                 {true, "aa_company", "companyid", "TFrm_Clt_CompanyEdit1"}};
    for (const Case& c : cases) {
        std::unique_ptr<TMyLookupFrame> frame;
        if (c.two)
            frame = std::make_unique<TFrm_AA_TwoQuery>();
        else
            frame = std::make_unique<TFrm_AA_OneQuery>();
        frame->ShowPop(&edit, nullptr, QString::fromLatin1(c.table), QString::fromLatin1(c.key), QStringLiteral("*"));
        MyWaitWorkers(5000);
        frame->Edit1->setText(QStringLiteral("销售部"));
        QString cls, name;
        // Compared by address below: the dialog must point at the grid view of the very frame that
        // opened it, not at one that looks the same.
        const TMyGridView* view = nullptr;
        onNextModal([&](QWidget* m) {
            cls = QString::fromLatin1(m->metaObject()->className());
            if (auto* d = qobject_cast<TFrm_Clt_DepartmentEdit1*>(m)) {
                name = d->Edit1->text();
                view = d->OpenerView;
            } else if (auto* s = qobject_cast<TFrm_AA_StaffEdit1*>(m)) {
                name = s->Edit1->text();
                view = s->OpenerView;
            } else if (auto* k = qobject_cast<TFrm_Clt_CompanyEdit1*>(m)) {
                name = k->Edit1->text();
                view = k->OpenerView;
            }
            // Closing the dialog ends the blocking add command. The name was copied out
            // beforehand, and the view belongs to the frame, which lives until the end of this
            // round.
            m->close();
        });
        frame->SpBtAddClick();
        EXPECT_EQ(cls, QString::fromLatin1(c.dialog)) << c.table;
        EXPECT_EQ(name, "销售部") << c.table;
        EXPECT_EQ(view, &frame->cxGDBTV_Q) << c.table;
        MyWaitWorkers(5000);
    }
}

} // namespace
