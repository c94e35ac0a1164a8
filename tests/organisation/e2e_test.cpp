// One road through the organisation windows against the real stand-in server:
// an administrator makes a department and an operator in it with two rights and
// a password; the operator logs in, the ribbon and the server both refuse what
// the operator may not do; the administrator copies a grid layout to the
// operator, adds a customer under a new customer category and batch-updates it.
#include "tests/support/standinlogin.h"
#include "../core/testenv.h"
#include "orgtest.h"

#include "catalogue/patchedit.h"
#include "core/gridcfg/gridcfg.h"
#include "core/gridcfg/gridcfgdialog.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "organisation/companyedit.h"
#include "organisation/companylist.h"
#include "organisation/departmentedit.h"
#include "organisation/organisation.h"
#include "organisation/staffedit.h"
#include "organisation/stafflist.h"
#include "organisation/staffselect.h"
#include "organisation/treeedit.h"
#include "organisation/treelist.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"
#include "vrnsrv.h"
#include "workspace/mainform.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace {

using ojson = nlohmann::ordered_json;

// Fixture that runs the server inside the test process on a loopback port, with its data in a
// temporary directory of its own. The windows reach it through MySession, which login fills and
// SetUp points at the chosen port. A step is checked from three sides: the messages caught by the
// sink, the reply to a hand-made request, and the server's own SQLite file read by text. The
// numbered steps build on each other's rows and on who is logged in, so they cannot be reordered
// or run alone.
class Road : public CoreTest {
protected:
    // An ASSERT that fails here ends SetUp and makes gtest skip the test body, but TearDown still
    // runs.
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(MyCreateStores(m_dir.path()));
        ASSERT_TRUE(data.isValid());
        vrnsrv::Options o;
        o.dataDir = data.path();
        // Port 0 lets the system pick a free port, so the base URL can be put together only after
        // start has succeeded and port() gives the real number.
        o.port = 0;
        o.fastHash = true;
        o.adminPassword = QStringLiteral("adm");
        server = std::make_unique<vrnsrv::Server>(o);
        QString err;
        ASSERT_TRUE(server->start(&err)) << err.toStdString();
        MySession.BaseUrl = QStringLiteral("http://127.0.0.1:%1/VRNSrv/10.2/TServerMethods1/").arg(server->port());
        MySession.accountid = 1;
        WindowRegistry::instance().clear();
        MyRegisterOrganisationWindows();
    }
    // Waits for the workers first, so that none is still using the session or the stores while the
    // registry and the base fixture are taken down.
    void TearDown() override
    {
        MyWaitWorkers(5000);
        WindowRegistry::instance().clear();
        MySetStaffPicker(nullptr);
        CoreTest::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the steps after a
    // timeout still run and may fail in turn.
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }

    // Logs in through the client's own HTTP client (its session cookie serves every later request);
    // gives the server's refusal, empty when logged in.
    QString login(int opid, const QString& password)
    {
        vrn::HttpClient client;
        QString refusal;
        // An empty result means success to the callers, so a refusal that came without text is
        // replaced by a fixed one.
        if (!MyStandInLogin(client, opid, password, QStringLiteral("{ROAD}"), &refusal))
            return refusal.isEmpty() ? QStringLiteral("(refused without a message)") : refusal;
        // The name is derived from the id alone: 1 is the administrator and every other id gets
        // the name of the operator made in step 2. A second operator would need a case of his own.
        MySession.OpName = opid == 1 ? QStringLiteral("管理员") : QStringLiteral("赵六");
        return {};
    }
    // A request of the logged-in operator, bypassing the windows.
    ojson crafted(const char* method, ojson keys)
    {
        // The keys passed in are merged over these defaults, so a caller can replace accountid or
        // opid as well as add to them.
        ojson b{{"loginflag", "0"}, {"accountid", 1}, {"opid", MySession.opid}};
        b.update(keys);
        vrn::HttpClient client;
        const vrn::HttpResult res = client.post(MySession.BaseUrl + QString::fromLatin1(method) + QLatin1Char('/'),
                                                QByteArray::fromStdString(b.dump()));
        // Parsing without exceptions turns a body that is not JSON into a discarded value. The
        // caller then gets an empty object, whose "msg" is null, and the comparison fails instead
        // of the test aborting.
        const ojson r = ojson::parse(res.body.toStdString(), nullptr, false);
        return r.is_object() ? r.begin().value()[0] : ojson::object();
    }
    std::string text(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QDir(data.path()).filePath("account_1.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string v = "<none>";
        // The type is asked first because sqlite3_column_text returns a null pointer for an SQL
        // NULL, which must not reach std::string. The text is copied before the finalize that ends
        // its life.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_type(st, 0) == SQLITE_NULL ? "<null>" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // Finalized before the close, because sqlite3_close refuses while a statement is still
        // open.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return v;
    }

    // Declared before the server, so it is destroyed after it and the directory outlives the
    // server that works in it.
    QTemporaryDir data;
    std::unique_ptr<vrnsrv::Server> server;
};

TEST_F(Road, DepartmentOperatorRightsRefusalsLayoutCopyAndCustomers)
{
    TMyRecordingSink sink;
    ASSERT_EQ(login(1, "adm"), QString());

    // 1. A department.
    {
        TFrm_Clt_DepartmentEdit1 d;
        d.show();
        // The pattern of all steps: let the work started by show finish, fill in the fields,
        // click, then wait again so the result is there before the window dies and the database is
        // read.
        wait();
        d.Edit1->setText(QStringLiteral("销售部"));
        d.BitBtn2->click();
        wait();
    }
    const std::string dept = text("SELECT departmentid FROM aa_department WHERE name='销售部'");
    ASSERT_NE(dept, "<none>");

    // 2. An operator in it with two rights: the customer list and adding customers.
    {
        TFrm_AA_StaffEdit1 d;
        d.show();
        wait();
        d.Edit1->setText(QStringLiteral("赵六"));
        // The department box carries the id in its tag and the name as its text. Both are set by
        // hand here, in place of a choice in a picker.
        d.Box_Department->setTag(std::stoi(dept));
        d.Box_Department->setText(QStringLiteral("销售部"));
        d.CB_PDL->setChecked(true);
        // Row first, then column: cells (6, 2) and (6, 3) become the codes 0100602 and 0100603
        // that are checked below.
        d.StringGrid1MouseDown(6, 2, Qt::LeftButton);
        d.StringGrid1MouseDown(6, 3, Qt::LeftButton);
        d.BitBtn2->click();
        wait();
        ASSERT_TRUE(sink.texts().isEmpty()) << sink.texts().join("|").toStdString();
    }
    const std::string op = text("SELECT staffid FROM aa_staff WHERE name='赵六'");
    ASSERT_NE(op, "<none>");
    // No code was typed in the window, so this one comes from the server.
    EXPECT_EQ(text("SELECT tablecode FROM aa_staff WHERE staffid=" + op), "YG001");
    EXPECT_EQ(text("SELECT departmentid FROM aa_staff WHERE staffid=" + op), dept);
    // The inner query sorts because group_concat by itself promises no order.
    EXPECT_EQ(text("SELECT group_concat(tablecode) FROM (SELECT tablecode FROM xt_authoritydetail WHERE staffid=" + op
                   + " ORDER BY 1)"),
              "0100602,0100603");
    // Without a password the new operator cannot log in; the administrator sets one in the staff list.
    EXPECT_EQ(login(std::stoi(op), ""), QStringLiteral("尚未设置登陆密码，请联系管理员重置密码！"));
    // The password reset below needs the administrator's session again after the refused attempt.
    ASSERT_EQ(login(1, "adm"), QString());
    {
        TFrm_Clt_StaffList l;
        l.show();
        // The list loads in the background after show, so locate would find nothing before the
        // dataset is active.
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.core->FDM_Master1.isActive(); }, 8000));
        wait();
        ASSERT_TRUE(l.core->FDM_Master1.locate("staffid", std::stoi(op)));
        l.core->cxGDBTV_M.refreshAt(l.core->FDM_Master1.currentRow());
        // Registered before the click, because N2Click opens a modal dialog and does not return
        // until that is closed.
        orgtest::onNextModal([](QWidget* w) {
            w->findChild<QLineEdit*>("MaskEdit1")->setText("z6-pass");
            w->findChild<QLineEdit*>("MaskEdit2")->setText("z6-pass");
            w->findChild<QPushButton*>("BitBtn1")->click();
        });
        l.N2Click();
        wait();
        EXPECT_EQ(sink.texts().last(), "重置密码成功！");
    }

    // 3. The operator logs in: the ribbon refuses the staff list and opens the customer list.
    ASSERT_EQ(login(std::stoi(op), "z6-pass"), QString());
    EXPECT_EQ(MySession.rightdetail, "0100602,0100603");
    {
        MySession.LoggedIn = true;
        // A blank widget stands in for the customer list, so the command below proves the rights
        // check and the opening, not the list itself.
        WindowRegistry::instance().registerFactory(QStringLiteral("TFrm_Clt_CompanyList"),
                                                   [](QWidget* p, const QVariantMap&) -> QWidget* { return new QWidget(p); });
        TFrm_Main main;
        main.ExitDone = [] {};
        main.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main.loading(); }, 8000));
        wait();
        // Emptied so that the first text afterwards belongs to the refused command.
        sink.shown.clear();
        EXPECT_FALSE(main.runCommand(QStringLiteral("B_B_StaffListClick")));
        EXPECT_EQ(sink.texts().value(0),
                  "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->员工目录中添加【浏览】权限！");
        EXPECT_TRUE(main.runCommand(QStringLiteral("B_B_CustomerListClick")));
        wait();
    }
    // ... and the server refuses the same when the client is bypassed.
    {
        const int me = std::stoi(op);
        // An edit of his own staff row that would set gly_flag and add the right 0101903 in one
        // request.
        ojson give{{"updateflag", "2"}, {"tbcnt", 1}, {"tbname", "aa_staff"}, {"fldname", ""},
                   {"fldcontent", "gly_flag=1,updatetime='2024-01-02 10:00:00',updateopid=" + op},
                   {"condition", "staffid=" + op}, {"repeat", "员工编号"}, {"tbid", "staffid"}, {"checkid", "staffid=" + op},
                   {"checkfld", "staffid<0"}, {"m_tbid", me}, {"billflag", 0}, {"billid", "3"}, {"referbillid", "0"},
                   {"detailtbname0", "xt_authoritydetail"}, {"insertcnt0", 1},
                   {"insertdata0", {"tablecode", "'0101903'", "authoritydetailid=0", "", "authoritydetailid"}},
                   {"editcnt0", 0}, {"delcnt0", 0}};
        // He may not edit staff at all, his own record neither.
        EXPECT_EQ(crafted("AA_EditMulit", give)["msg"], "操作被阻止！您没有员工目录的【修改】权限！");
        // The same edit without the added right, with count and data removed together, shows that
        // the refusal does not hang on the detail row.
        give["insertcnt0"] = 0;
        give.erase("insertdata0");
        EXPECT_EQ(crafted("AA_EditMulit", give)["msg"], "操作被阻止！您没有员工目录的【修改】权限！");
        EXPECT_EQ(crafted("XT_RightCopy", {{"souid", 2}, {"rowcnt", 1}, {"insertdata0", {op}}})["msg"],
                  "操作被阻止！您没有权限设置的权限！");
        // Built by hand because this request names oldopid and newopid and has no opid, which
        // crafted would add.
        ojson reset{{"loginflag", "0"}, {"accountid", 1}, {"editflag", 1}, {"oldpwd", ""}, {"newpwd", "x"},
                    {"oldopid", me}, {"newopid", 1}, {"op", "赵六"}};
        vrn::HttpClient client;
        const vrn::HttpResult res = client.post(MySession.BaseUrl + QStringLiteral("XT_LoginPWD/"), QByteArray::fromStdString(reset.dump()));
        EXPECT_EQ(ojson::parse(res.body.toStdString())["result"][0]["msg"], "操作被阻止！您没有此项权限，需要管理员权限！");
        // A refusal message alone does not prove that nothing was written, so the flag and the two
        // rights are read back.
        EXPECT_EQ(text("SELECT gly_flag FROM aa_staff WHERE staffid=" + op), "0");
        EXPECT_EQ(text("SELECT count(*) FROM xt_authoritydetail WHERE staffid=" + op), "2");
        // This login also puts the administrator back into the session, which step 4 relies on.
        EXPECT_EQ(login(1, "adm"), QString()) << "the administrator's password is unchanged";
    }

    // 4. The administrator copies a grid layout to the operator.
    {
        TFrm_Clt_GridCfg d;
        d.GridName = MyCompanyGridName;
        d.show();
        wait();
        d.BitBtn1->click();  // the administrator's own layout first
        wait();
        wait();
        // The answer is stored ahead of the click, for the question the copy asks.
        sink.setNextAnswer(true);
        orgtest::onNextModal([&](QWidget* w) {
            auto* p = qobject_cast<TFrm_Clt_StaffSelect1*>(w);
            ASSERT_TRUE(p);
            for (int i = 0; i < p->ListView1->topLevelItemCount(); ++i)
                if (p->ListView1->topLevelItem(i)->text(1) == "赵六")
                    p->ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
            p->SpeedButton2->click();
        });
        d.SpeedButton6->click();
        wait();
        EXPECT_EQ(sink.texts().last(), "复制成功！");
    }
    // Equal counts show the whole layout arrived; the next check rules out that both are zero.
    EXPECT_EQ(text("SELECT count(*) FROM aa_stafflvcfg WHERE gridname='客户目录主项' AND staffid=" + op),
              text("SELECT count(*) FROM aa_stafflvcfg WHERE gridname='客户目录主项' AND staffid=1"));
    EXPECT_NE(text("SELECT count(*) FROM aa_stafflvcfg WHERE staffid=" + op), "0");

    // 5. A new customer category, a customer under it, and a batch update of its use flag.
    {
        TFrm_Clt_TreeList tree;
        // Table and key are set before show, as the same window serves different tree tables.
        tree.TableName = QStringLiteral("aa_companytype");
        tree.KeyField = QStringLiteral("companytypeid");
        tree.show();
        wait();
        orgtest::onNextModal([](QWidget* w) {
            auto* e = qobject_cast<TFrm_Clt_TreeEdit1*>(w);
            e->Edit1->setText(QStringLiteral("网店客户"));
            e->BitBtn2->click();
        });
        tree.SpBtAdd1->click();
        wait();
        EXPECT_TRUE(!tree.TreeView1->findItems("网店客户", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    }
    const std::string type = text("SELECT companytypeid FROM aa_companytype WHERE name='网店客户'");
    EXPECT_EQ(text("SELECT tablecode || '|' || levelcode FROM aa_companytype WHERE companytypeid=" + type), "03|03");
    {
        TFrm_Clt_CompanyList l;
        l.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.core->FDM_Master1.isActive(); }, 8000));
        wait();
        QTreeWidgetItem* node = l.core->TreeView1->findItems("网店客户", Qt::MatchExactly | Qt::MatchRecursive).value(0);
        ASSERT_TRUE(node);
        l.core->TreeView1->setCurrentItem(node);
        // Called directly because setCurrentItem only moves the selection and is no mouse click.
        l.core->TreeView1Click();
        wait();
        // The new category starts empty, so the single row found later must be the customer added
        // here.
        EXPECT_EQ(l.core->FDM_Master1.rowCount(), 0);
        orgtest::onNextModal([](QWidget* w) {
            auto* d = qobject_cast<TFrm_Clt_CompanyEdit1*>(w);
            EXPECT_EQ(d->Box_Goodstype->text(), "网店客户");
            // The apostrophe tests the quoting all the way into the database; the query at the end
            // has to double it.
            d->Edit1->setText(QStringLiteral("O'Brien 网店"));
            d->BitBtn2->click();
        });
        l.core->SpBtAdd->click();
        wait();
        ASSERT_EQ(l.core->FDM_Master1.rowCount(), 1);
        EXPECT_EQ(l.core->FDM_Master1.text(0, "tablecode"), "KH0003") << "numbered by the server";
        EXPECT_EQ(l.core->FDM_Master1.text(0, "by_companytype"), "网店客户");
        l.core->cxGrid1->setRowSelected(0, true);
        // The batch dialog is accepted as it opens, and its starting choice is what turns the use
        // flag on.
        orgtest::onNextModal([](QWidget* w) { qobject_cast<TFrm_AA_PatchEdit1*>(w)->BitBtn2->click(); });
        l.N22Click();
        wait();
        EXPECT_TRUE(l.core->FDM_Master1.value(0, "useflag").toBool());
    }
    EXPECT_EQ(text("SELECT useflag || '|' || companytypeid FROM aa_company WHERE name='O''Brien 网店'"), "1|" + type);
    // The category is in use now: it cannot go.
    EXPECT_EQ(crafted("AA_Delete1", {{"tbname", "aa_companytype"}, {"condition", "companytypeid=" + type}})["msg"],
              "该分类已被使用，不能删除！");
}

} // namespace
