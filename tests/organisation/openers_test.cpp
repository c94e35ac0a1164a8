// The main window's ribbon opens the organisation windows that are registered.
#include "orgtest.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "organisation/organisation.h"
#include "organisation/treelist.h"
#include "workspace/mainform.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class Openers : public OrgTest {
protected:
    void SetUp() override
    {
        OrgTest::SetUp();
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        MySession.LoggedIn = true;
        MySession.leavemin = 0;
        WindowRegistry::instance().clear();
        MyRegisterOrganisationWindows();
    }
    void TearDown() override
    {
        MyWaitWorkers(5000);
        main.reset();
        WindowRegistry::instance().clear();
        OrgTest::TearDown();
    }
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

} // namespace
