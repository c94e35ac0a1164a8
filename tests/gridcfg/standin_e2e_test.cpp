// Grid configuration and the dictionaries against the real stand-in server.
#include "../core/testenv.h"
#include "tests/support/waituntil.h"

#include "core/gridcfg/gridcfg.h"
#include "core/gridcfg/gridcfgdialog.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/worker.h"
#include "office/baseedit.h"
#include "office/baselist.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"
#include "vrnsrv.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

// Drives the dialogs against a vrnsrv::Server held by the fixture, so requests travel over
// loopback HTTP. SetUp keeps a strict order: base set-up, local stores, server, login. A test body
// therefore starts with MySession already filled in for the logged-in operator.
class StandInE2E : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        ASSERT_TRUE(data.isValid());
        vrnsrv::Options o;
        o.dataDir = data.path();
        // Port 0 lets the system pick a free port, so server->port() can be used only once start()
        // has succeeded.
        o.port = 0;
        o.fastHash = true;
        o.adminPassword = "adm";
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        // Logged in through the client's own HTTP client: its session cookie serves every later client.
        MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server->port());
        // pwd has to equal adminPassword above, and accountid and newopid carry the same 1 that
        // goes into MySession below.
        const QByteArray b = R"({"loginflag":"0","accountid":1,"loginguid":"{G}","loginstatus":1,"oldopid":1,)"
                             R"("newopid":1,"pwd":"adm","loginclt":"127.0.0.1","loginmachine":"t"})";
        vrn::HttpClient login;
        const vrn::HttpResult res = login.post(MySession.BaseUrl + QStringLiteral("XT_LoginUser/"), b);
        ASSERT_TRUE(res.ok);
        ASSERT_FALSE(res.header("Set-Cookie").isEmpty());
        MySession.accountid = 1;
        MySession.opid = 1;
        MySession.rightname = QStringLiteral("管理员权限");
    }
    // ASSERT_TRUE in a helper returns from the helper only: a time-out marks the test as failed,
    // but the caller carries on with its next line.
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }
    // Declared before server and so destroyed after it: the directory is still there while the
    // server shuts down.
    QTemporaryDir data;
    std::unique_ptr<vrnsrv::Server> server;
};

TEST_F(StandInE2E, GridConfigurationRoundTrip)
{
    TMyRecordingSink sink;
    TFrm_Clt_GridCfg d;
    d.GridName = MyStaffGridName;
    d.show();
    wait();
    EXPECT_EQ(d.windowTitle(), "表格列配置(当前：默认配置)");
    const int total = d.FDM_Master1.rowCount();
    ASSERT_GT(total, 0);
    const int last = total - 1;  // a shown column (hidden ones come first)
    // The value mixes a single quote with a non-ASCII character; both must survive the save and
    // the load unchanged for the check on renamed to pass.
    ASSERT_TRUE(d.DS_Master1->setData(d.DS_Master1->index(last, d.FDM_Master1.columnIndex("m_colcaption")),
                                      QStringLiteral("O'称")));
    d.BitBtn1->click();
    wait();
    // The save and the restore queue the reload that names the source: wait for it to have run.
    EXPECT_TRUE(vrntest::waitUntil([&] { return d.CfgSource == "自定义配置" && MyActiveWorkers() == 0; }));
    ASSERT_EQ(sink.texts().value(0), "保存成功！");
    EXPECT_EQ(d.windowTitle(), "表格列配置(当前：自定义配置)");
    EXPECT_EQ(d.FDM_Master1.rowCount(), total);

    vrn::HttpClient client;
    vrn::MemTable cfg;
    // Loads into a table of its own, so the edited rows still held in the dialog cannot satisfy
    // the check.
    EXPECT_EQ(MyLoadGridCfg(cfg, client, MyStaffGridName, false), "自定义配置");
    bool renamed = false;
    for (int r = 0; r < cfg.rowCount(); ++r)
        renamed = renamed || cfg.text(r, "m_colcaption") == "O'称";
    EXPECT_TRUE(renamed);

    // The answer has to be in place before the click, since nobody is there to give one.
    sink.setNextAnswer(true);
    d.SpeedButton7->click();
    wait();
    EXPECT_TRUE(vrntest::waitUntil([&] { return d.CfgSource == "默认配置" && MyActiveWorkers() == 0; }));
    EXPECT_EQ(d.windowTitle(), "表格列配置(当前：默认配置)");
    EXPECT_EQ(MyLoadGridCfg(cfg, client, MyStaffGridName, true), "默认配置");
}

TEST_F(StandInE2E, DictionaryEntryAddedOnceThenRefused)
{
    TFrm_AA_BaseList list;
    list.show();
    wait();
    EXPECT_GT(list.core->FDM_Master1.rowCount(), 0) << "demo materials";
    list.TreeView1->setCurrentItem(list.TreeView1->topLevelItem(2));
    // Setting the current item is no click, so the handler is called by hand; the rows of the
    // third top-level node must be loaded before they are counted.
    list.TreeView1Click();
    wait();
    const int before = list.core->FDM_Master1.rowCount();
    // Created after the list has loaded, so it records messages from the two saves only.
    TMyRecordingSink sink;
    for (int i = 0; i < 2; ++i) {
        TFrm_AA_BaseEdit1 e(&list);
        e.EditFlag = 0;
        e.OpenerView = &list.core->cxGDBTV_M;
        e.LookupTable = list.LookupTable;
        e.LookupKey = list.LookupKey;
        e.ItemCaption = list.ItemCaption;
        e.show();
        wait();
        e.Edit1->setText("箱");
        e.BitBtn1->click();
        wait();
    }
    // The first pass adds its row without a message; the second adds none and produces the single
    // message checked below.
    EXPECT_EQ(list.core->FDM_Master1.rowCount(), before + 1);
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "单位重复，请重新输入！");
}

} // namespace
