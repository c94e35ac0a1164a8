// The edit dialog pattern for coded records against the stand-in: server
// numbering of an empty code, the audit stamps, date values, the update that is
// always sent, the label captions of the grid key, the mnemonic code.
#include "standin.h"
#include "../net/loopbackproxy.h"
#include "../core/testenv.h"

#include "core/messages.h"
#include "core/patterns/editdialog.h"
#include "core/patterns/listwindow.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"

#include "tests/support/waituntil.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A small customer-like dialog written the way the coded dialogs are.
class CodedEdit : public TMyEditDialog {
public:
    // EP describes the record to the base class: table, key, rights, code column and stamps. The
    // overrides below only move values between these controls and the request lists, so each
    // control they use has to be created here.
    explicit CodedEdit(QWidget* owner) : TMyEditDialog(owner)
    {
        Label1 = new QLabel(QStringLiteral("客户名称："), FieldPanel);
        Edit1 = new QLineEdit(FieldPanel);
        Edit2 = new QLineEdit(FieldPanel);
        Label3 = new QLabel(QStringLiteral("客户编号："), FieldPanel);
        Edit3 = new QLineEdit(FieldPanel);
        Date1 = new vrn::NullableDateEdit(FieldPanel);
        CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), FieldPanel);
        auto* g = new QGridLayout(FieldPanel);
        int row = 0;
        for (QWidget* w : std::initializer_list<QWidget*>{Label1, Edit1, Edit2, Label3, Edit3, Date1, CheckBox1})
            g->addWidget(w, row++, 0);
        setEnterChain({Edit1, Edit2, Edit3});
        // Edit2 is filled with one letter for each character of the name in Edit1, so 乙公司 gives
        // YGS, as long as Edit2 holds no code of its own.
        setMnemonic(Edit1, Edit2);
        EP.tbname = QStringLiteral("aa_company");
        EP.reloadView = QStringLiteral("aa_company");
        EP.loadSource = QStringLiteral("aa_company a");
        EP.keyColumn = QStringLiteral("companyid");
        EP.addRight = QStringLiteral("0100603");
        EP.editRight = QStringLiteral("0100604");
        // The code column is also the duplicate test: a save with code K9 sends tablecode='K9' for
        // the server to check, and codeCaption is the field name in the message shown when that
        // code exists.
        EP.codeColumn = QStringLiteral("tablecode");
        EP.codeCaption = QStringLiteral("客户编号");
        EP.billid = 2;
        // An insert is stamped with startdate, updatetime and updateopid, an update with the last
        // two only. With alwaysUpdate a save goes out even when no editor was changed, carrying
        // just the stamps.
        EP.insertStamps = EP.updateStamps = EP.alwaysUpdate = true;
        // This must equal the gridname of the caption rows in aa_stafflvcfg, or the labels keep
        // the captions given above.
        EP.labelGrid = QStringLiteral("客户目录主项");
    }
    QLabel *Label1, *Label3;
    QLineEdit *Edit1, *Edit2, *Edit3;
    vrn::NullableDateEdit* Date1;
    QCheckBox* CheckBox1;

protected:
    // A null table means there is no record to show, and every editor is emptied. Otherwise row 0
    // is read, so the table must hold at least one row.
    void fillEditors(const vrn::MemTable* r) override
    {
        Edit1->setText(r ? r->text(0, "name") : QString());
        Edit2->setText(r ? r->text(0, "namecode") : QString());
        Edit3->setText(r ? r->text(0, "tablecode") : QString());
        // An empty or unreadable pdate parses to an invalid QDate, the same value that is set when
        // there is no record.
        Date1->setNullableDate(r ? QDate::fromString(r->text(0, "pdate"), "yyyy-MM-dd") : QDate());
        CheckBox1->setChecked(r && r->value(0, "useflag").toBool());
    }
    bool validate() override
    {
        // Trimming is for this test only: a name of two blanks is refused, while an accepted name
        // goes into the request lists as it was typed.
        if (Edit1->text().trimmed().isEmpty()) {
            // The message is built from the caption the label shows now, so a caption renamed by
            // the grid configuration renames the message too.
            MyShowInfo(MyRequiredTextOf(Label1), this);
            return false;
        }
        return true;
    }
    // The order of the calls is the order of the columns in fldname. The code is handed over apart
    // from the list because codedInsert puts it last, after the stamps, and leaves its value out
    // when the server is to number the record.
    TMySaveRequest buildInsert() override
    {
        TMyInsertList l;
        l.text("name", Edit1->text());
        l.text("namecode", Edit2->text());
        l.date("pdate", Date1->nullableDate());
        l.flag("useflag", CheckBox1->isChecked());
        return codedInsert(l, Edit3->text());
    }
    // updateList gives a list that keeps only the columns whose value differs from the loaded
    // record. The code appears twice on purpose: once as a column to write, once for updateRequest
    // to build the duplicate test from.
    TMySaveRequest buildUpdate() override
    {
        TMyUpdateList u = updateList();
        u.text("name", Edit1->text());
        u.text("namecode", Edit2->text());
        u.text("tablecode", Edit3->text());
        u.date("pdate", Date1->nullableDate());
        u.flag("useflag", CheckBox1->isChecked());
        return updateRequest(u, EP.codeColumn, Edit3->text());
    }
    QWidget* nameEditor() const override { return Edit1; }
};

class CodedDialog : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("管理员权限");
        MySession.opid = 7;
        // The stamps are compared as exact text, so the time must stand still: 2024-03-05 14:15:16
        // gives both the startdate and the updatetime expected below.
        MySetNowClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 15, 16)); });
        server.run("create table aa_company(companyid INTEGER primary key autoincrement, name TEXT, namecode TEXT,"
                   " tablecode TEXT, pdate TEXT, useflag BOOLEAN default 0, startdate TEXT, updatetime TEXT,"
                   " updateopid INTEGER)");
        // As the first row of a fresh autoincrement table this record gets companyid 1, the number
        // the update tests use in their conditions.
        server.run("insert into aa_company(name,namecode,tablecode,pdate) values('甲公司','jgs','K001','2023-01-02')");
        list = std::make_unique<TMyListCore>(&window, [] {
            TMyListParams p;
            p.tablename = p.tbname = "aa_company";
            p.keyColumn = "companyid";
            p.sort = "companyid asc";
            return p;
        }());
        window.show();
        list->FormShow();
        wait();
    }
    void TearDown() override { MySetNowClock({}); }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs
    // on.
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }
    // Flag 0 opens an empty dialog for a new record, flag 1 loads the list's current row. Flag and
    // view are set before show, and the wait lets the loading finish, so callers can read the
    // editors at once.
    std::unique_ptr<CodedEdit> open(int editFlag)
    {
        auto d = std::make_unique<CodedEdit>(&window);
        d->EditFlag = editFlag;
        d->OpenerView = &list->cxGDBTV_M;
        d->show();
        wait();
        return d;
    }
    // Members are initialised in the order declared and destroyed in reverse, so the list goes
    // before the window it was built on, and both go before the server.
    bool appReady = (vrnTestApp(), true);  // before the window below
    vrntest::StandIn server;
    QWidget window;
    std::unique_ptr<TMyListCore> list;
};

TEST_F(CodedDialog, EmptyCodeIsNumberedByTheServerWithStampsAndDates)
{
    auto d = open(0);
    // Forgetting the requests recorded so far makes the count below cover this save alone.
    server.forget();
    d->Edit1->setText("乙公司");
    d->Date1->setNullableDate(QDate(2024, 2, 29));
    d->BitBtn2->click();
    wait();
    const auto ins = server.seen("AA_Insert1");
    ASSERT_EQ(ins.size(), 1u);
    const auto& b = ins[0].body;
    EXPECT_EQ(b["fldname"], "name,namecode,pdate,useflag,startdate,updatetime,updateopid,tablecode");
    // Seven values stand against eight names: tablecode is named last but has no value, because
    // the server supplies it. billflag 1 below goes with this form.
    EXPECT_EQ(b["fldcontent"], "'乙公司','YGS','2024-02-29',0,'2024-03-05','2024-03-05 14:15:16',7");
    EXPECT_EQ(b["condition"], "tablecode=''");
    EXPECT_EQ(b["repeat"], "客户编号");
    EXPECT_EQ(b["tbid"], "companyid");
    EXPECT_EQ(b["billflag"], 1);
    EXPECT_EQ(b["billid"], 2);
    // The row in the list shows the code the server gave.
    ASSERT_EQ(list->FDM_Master1.rowCount(), 2);
    EXPECT_EQ(list->FDM_Master1.text(1, "tablecode"), "N2-1");

    // A typed code goes with billflag 0; an empty date is left out.
    auto again = open(0);
    server.forget();
    again->Edit1->setText("丙");
    again->Edit3->setText("K'9");
    again->BitBtn1->click();
    wait();
    // at(0) throws when no insert was recorded, so the test fails cleanly, and the body is copied
    // out of the returned list.
    const auto c = server.seen("AA_Insert1").at(0).body;
    EXPECT_EQ(c["fldname"], "name,namecode,useflag,startdate,updatetime,updateopid,tablecode");
    // Now there are as many values as names, seven each. The quote inside the code is doubled,
    // here and in the condition, so that it stays part of the SQL text.
    EXPECT_EQ(c["fldcontent"], "'丙','B',0,'2024-03-05','2024-03-05 14:15:16',7,'K''9'");
    EXPECT_EQ(c["condition"], "tablecode='K''9'");
    EXPECT_EQ(c["billflag"], 0);
}

TEST_F(CodedDialog, UpdateIsAlwaysSentStampedAndAClearedDateIsNull)
{
    // checkfld is the server's duplicate test. With the code unchanged it is companyid<0, which
    // matches no row since the keys count up from 1; otherwise the record would be found as a
    // duplicate of itself.
    struct Case {
        const char* what;
        std::function<void(CodedEdit&)> edit;
        const char* fldcontent;
        const char* checkfld;
    };
    const Case cases[] = {
        {"unchanged: the stamps alone", [](CodedEdit&) {},
         "updatetime='2024-03-05 14:15:16',updateopid=7", "companyid<0"},
        {"a cleared date is null", [](CodedEdit& d) { d.Date1->setNull(); },
         "pdate=null,updatetime='2024-03-05 14:15:16',updateopid=7", "companyid<0"},
        {"a new code is the duplicate test",
         [](CodedEdit& d) {
             d.Edit3->setText("K002");
             d.Date1->setNullableDate(QDate(2023, 1, 3));
         },
         "tablecode='K002',pdate='2023-01-03',updatetime='2024-03-05 14:15:16',updateopid=7", "tablecode='K002'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->cxGrid1->setCurrentRow(0);
        auto d = open(1);
        ASSERT_EQ(d->Edit1->text(), "甲公司");
        c.edit(*d);
        server.forget();
        d->BitBtn2->click();
        wait();
        const auto up = server.seen("AA_Update1");
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0].body["fldcontent"], c.fldcontent);
        EXPECT_EQ(up[0].body["checkfld"], c.checkfld);
        EXPECT_EQ(up[0].body["condition"], "companyid=1");
        // Each case starts from the same stored record: the row is put back on the server and the
        // list read again, so the next dialog does not open on the previous case's values.
        server.run("update aa_company set tablecode='K001', pdate='2023-01-02' where companyid=1");
        list->N6Click();
        wait();
    }
}

TEST_F(CodedDialog, LabelCaptionsOfTheGridKeyRenameTheFormAndItsMessages)
{
    // The row belongs to staff 7, the opid set in SetUp. Its m_colcaption has no colon, yet the
    // label is expected to keep its own.
    server.run("insert into aa_stafflvcfg(staffid,gridname,s_truecolname,d_colcaption,m_colcaption,m_colno,m_showflag)"
               " values(7,'客户目录主项','name','客户名称','往来单位',1,1)");
    auto d = std::make_unique<CodedEdit>(&window);
    // The spy has to be attached before show, which starts the loading of the captions; a signal
    // sent earlier would be missed.
    QSignalSpy applied(d.get(), &TMyEditDialog::labelsApplied);
    d->show();
    wait();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(d->Label1->text(), "往来单位：");
    EXPECT_EQ(d->Label3->text(), "客户编号：") << "a caption no row names stays";
    TMyRecordingSink sink;
    d->Edit1->setText("  ");
    // No wait is needed: validate refuses the blank name during the click, before a request is
    // made.
    d->BitBtn1->click();
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].text, "往来单位不能为空，请重新输入！");
}

// Typing Chinese text key by key (keyClicks takes Latin-1 only).
void type(QWidget* w, const QString& text)
{
    // The character travels as the text of the key event, so the editor treats it as typed input,
    // unlike setText.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Alt+A straight from the name field: the code follows the name as typed, so it
// is never empty or the code of an earlier name; a typed code stays.
TEST_F(CodedDialog, MnemonicCodeFollowsTheNameUntilTyped)
{
    auto d = open(0);
    d->Edit1->setFocus();
    type(d->Edit1, "乙");
    EXPECT_EQ(d->Edit2->text(), "Y");
    type(d->Edit1, "公司");
    EXPECT_EQ(d->Edit2->text(), "YGS") << "not the code of the first character";
    server.forget();
    // The key goes to the dialog while the caret is still in the name field, so the code cannot
    // depend on the user leaving that field first.
    QTest::keyClick(d.get(), Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(vrntest::waitUntil([&] { return !server.seen("AA_Insert1").empty(); }));
    wait();
    ASSERT_EQ(server.seen("AA_Insert1").size(), 1u);
    // rfind with position 0 looks at the start only, so a result of 0 means the values begin with
    // this name and code.
    EXPECT_EQ(server.seen("AA_Insert1")[0].body["fldcontent"].get<std::string>().rfind("'乙公司','YGS',", 0), 0u);

    auto e = open(0);
    e->Edit2->setText("own");
    type(e->Edit1, "丁");
    EXPECT_EQ(e->Edit2->text(), "own") << "a typed code is never overwritten";
}

// A stored code is the record's own, even when it is the pinyin of the old name:
// a rename leaves it; an empty stored code takes the new name's.
TEST_F(CodedDialog, RenameKeepsAStoredCodeAndFillsAnEmptyOne)
{
    // JGS is exactly what the old name 甲公司 would give, so the first case shows that such a match
    // does not make the code replaceable.
    const struct {
        const char* stored;
        const char* after;
    } cases[] = {{"JGS", "JGS"}, {"", "YGS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        server.run(std::string("update aa_company set namecode='") + c.stored + "' where companyid=1");
        list->N6Click();
        wait();
        list->cxGrid1->setCurrentRow(0);
        auto d = open(1);
        ASSERT_EQ(d->Edit2->text(), c.stored);
        d->Edit1->setFocus();
        d->Edit1->clear();
        type(d->Edit1, "乙公司");
        d->Edit3->setFocus();
        EXPECT_EQ(d->Edit2->text(), c.after);
        server.forget();
        d->BitBtn2->click();
        wait();
        const auto up = server.seen("AA_Update1");
        ASSERT_EQ(up.size(), 1u);
        // A column that did not change is absent from the update: JGS adds nothing, while the
        // empty code adds namecode='YGS', between the name and the stamps.
        const std::string changed = std::string(c.stored) == c.after ? "" : std::string("namecode='") + c.after + "',";
        EXPECT_EQ(up[0].body["fldcontent"], "name='乙公司'," + changed + "updatetime='2024-03-05 14:15:16',updateopid=7");
        server.run("update aa_company set name='甲公司' where companyid=1");
    }
}

// A save whose reply is lost may have stored the record: the dialog says so and
// why, keeps every value typed and copies nothing; the second 保存 meets the
// server's duplicate test and then says the record was probably saved already;
// once the dialog closes the list reads again and shows what the server holds.
TEST_F(CodedDialog, ASaveWhoseReplyIsLostKeepsTheInputAndTheListShowsWhatWasStored)
{
    using Mode = vrntest::LoopbackProxy::Mode;
    vrntest::LoopbackProxy proxy(QUrl(MySession.BaseUrl).port());
    MySession.BaseUrl = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    for (const vrntest::LostReply& c : vrntest::lostReplies()) {
        SCOPED_TRACE(c.name);
        list->FormShow();
        wait();
        ASSERT_EQ(list->FDM_Master1.rowCount(), 1);
        auto d = open(0);
        d->Edit1->setText("乙公司");
        d->Edit3->setText("K9");
        d->CheckBox1->setChecked(true);
        proxy.setMode(c.mode, 1, "/AA_Insert1/");
        // A held reply ends only by timeout. One second keeps that inside the five seconds wait()
        // allows; the usual thirty would outlast it.
        vrn::HttpClient::setDefaultResponseTimeout(c.mode == Mode::Hold ? 1000 : 30000);
        TMyRecordingSink sink;
        d->BitBtn2->click();
        wait();
        vrn::HttpClient::setDefaultResponseTimeout(30000);
        ASSERT_EQ(sink.shown.size(), 1u);
        EXPECT_EQ(sink.shown[0].text, QStringLiteral("保存结果未知：%1，这条记录可能已经保存。\n"
                                                     "输入的内容都已保留；关闭窗口后列表会重新读取数据，可在列表中核对。")
                                          .arg(QString::fromUtf8(c.reason)));
        // The count is asked of the server directly, past the proxy: one row is stored although
        // the dialog got no answer.
        EXPECT_EQ(server.scalar("select count(*) from aa_company where tablecode='K9'"), 1) << "it was stored";
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Edit1->text(), "乙公司");
        EXPECT_EQ(d->Edit2->text(), "YGS");
        EXPECT_EQ(d->Edit3->text(), "K9");
        EXPECT_TRUE(d->CheckBox1->isChecked());
        EXPECT_EQ(list->FDM_Master1.rowCount(), 1) << "nothing copied into the list";

        proxy.setMode(Mode::Pass);
        // The same input is sent again, now with the reply let through. The server finds K9 from
        // the first attempt and refuses, so the count below stays 1.
        d->BitBtn2->click();
        wait();
        ASSERT_EQ(sink.shown.size(), 2u);
        EXPECT_EQ(sink.shown[1].text, "客户编号已存在，请重新输入！\n上次保存的应答没有收到，这条记录很可能已经保存过了。");
        EXPECT_EQ(server.scalar("select count(*) from aa_company where tablecode='K9'"), 1);
        EXPECT_TRUE(d->isVisible());

        server.forget();
        // Closing the dialog makes the list read again. The records were cleared just before, so
        // the AA_GetPackData waited for is that read.
        d->BitBtn3->click();
        ASSERT_TRUE(vrntest::waitUntil([&] { return !server.seen("AA_GetPackData").empty(); }));
        wait();
        ASSERT_EQ(list->FDM_Master1.rowCount(), 2);
        EXPECT_TRUE(list->FDM_Master1.locate("tablecode", "K9"));
        // Without this the next case would start with two rows, and its first insert would already
        // meet the duplicate test.
        server.run("delete from aa_company where tablecode='K9'");
    }
}

} // namespace
