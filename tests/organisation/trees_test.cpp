// The category tree window (maintenance and picker), the node editor's saves and
// close check, against the test stand-in.
#include "orgtest.h"
#include "../net/loopbackproxy.h"

#include "core/messages.h"
#include "organisation/treeedit.h"
#include "organisation/treelist.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Seeds a small category table and answers the tree service according to treeReply. The tests open
// the window through open(), pick nodes by name, and tell local changes from reloads by counting
// the AA_GetPackData requests after server.forget().
class Trees : public OrgTest {
protected:
    void SetUp() override
    {
        OrgTest::SetUp();
        // 批发 has the child 华东, 零售 has none, and 孤儿 names a parent 99 that does not exist. A
        // parentid of -1 marks a top category.
        server.run("insert into aa_companytype(companytypeid,parentid,tablecode,name,levelcode) values"
                   "(1,-1,'01','批发','001'),(2,1,'0101','华东','001001'),(3,-1,'02','零售','002'),"
                   "(4,99,'03','孤儿','003')");
        // The reply gets a "msg" only while treeReply holds a value. An empty text is success,
        // another text a refusal, and no value at all a failed request. The handler changes no
        // rows, so a reload brings the seeded tree back.
        server.other = [this](const std::string& m, const nlohmann::ordered_json& b, nlohmann::ordered_json& r) {
            if (m == "AA_Tree1" && treeReply)
                r["msg"] = *treeReply;
        };
    }
    // Everything is set before show(), which starts the load from TableName. The picker's layout
    // is applied at the same point, and on return the tree is filled.
    void open(TFrm_Clt_TreeList& w, int selectMode, const QString& table = QStringLiteral("aa_companytype"))
    {
        w.SelectMode = selectMode;
        w.TableName = table;
        w.KeyField = table == QLatin1String("aa_goodstype") ? QStringLiteral("goodstypeid")
                                                           : QStringLiteral("companytypeid");
        if (selectMode)
            w.usePickerLayout();
        w.show();
        wait();
    }
    // Searches all levels for the exact name and gives null when there is none, which the delete
    // tests use as proof that a node is gone.
    static QTreeWidgetItem* find(TFrm_Clt_TreeList& w, const QString& name)
    {
        const auto items = w.TreeView1->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.first();
    }
    // The assertion leaves only this helper; after a failure the test continues with the node that
    // was current before.
    static void choose(TFrm_Clt_TreeList& w, const QString& name)
    {
        QTreeWidgetItem* it = find(w, name);
        ASSERT_TRUE(it) << name.toStdString();
        w.TreeView1->setCurrentItem(it);
    }
    // Starts as an empty text, so saves and deletions succeed unless a test says otherwise.
    std::optional<std::string> treeReply = std::string();
};

// Both modes open with the client area of their design and no resize makes it smaller.
TEST_F(Trees, OpensAtItsDesignedSizeAndKeepsIt)
{
    const QSize designed(462, 473);
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TFrm_Clt_TreeList w;
        EXPECT_EQ(w.size(), designed) << "at creation";
        open(w, mode);
        EXPECT_EQ(w.size(), designed) << "shown";
        // The window has a lower limit but no upper one: this request is raised to the designed
        // size, the larger one below is taken as it is.
        w.resize(300, 200);
        EXPECT_EQ(w.size(), designed) << "resized below it";
        w.resize(600, 700);
        EXPECT_EQ(w.size(), QSize(600, 700)) << "larger is the operator's choice";
    }
}

TEST_F(Trees, LoadsTheWholeTableWithTheRootOnlyInPickerMode)
{
    TFrm_Clt_TreeList w;
    open(w, 0);
    const auto load = server.seen("AA_GetPackData").back().body;
    // The whole body is compared, including the order of its keys. The empty condition is what
    // makes it the whole table.
    EXPECT_EQ(load.dump(), R"({"loginflag":"0","accountid":1,"opid":1,"flag":0,"tablename":"aa_companytype",)"
                           R"("fldname":"*","sort":"tablecode asc","curpage":1,"condition":""})");
    ASSERT_EQ(w.TreeView1->topLevelItemCount(), 3);
    EXPECT_EQ(w.TreeView1->topLevelItem(0)->text(0), "批发");
    EXPECT_EQ(w.TreeView1->topLevelItem(0)->child(0)->text(0), "华东");
    EXPECT_EQ(w.TreeView1->topLevelItem(2)->text(0), "孤儿") << "a parent that is not loaded leaves it on top";
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.SpBtAdd1->isVisible());
    EXPECT_FALSE(w.SpeedButton1->isVisible());

    TFrm_Clt_TreeList p;
    open(p, 1);
    EXPECT_EQ(p.TreeView1->topLevelItem(0)->text(0), "全部");
    // The maintenance tree has three top nodes, but 全部 gets only two: the category whose parent 99
    // is missing is not placed under it.
    EXPECT_EQ(p.TreeView1->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(p.TreeView1->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(p.SpBtAdd1->isVisible());
    EXPECT_FALSE(p.N4->isVisible());
    EXPECT_TRUE(p.SpeedButton1->isVisible());
}

// Covers what a caller may rely on: Selected becomes 1 only with a real choice in picker mode, and
// the id and name are then left on the closed window as properties.
TEST_F(Trees, PickerContract)
{
    TMyRecordingSink sink;
    {
        // Nothing chosen yet: the message, the window stays.
        TFrm_Clt_TreeList w;
        open(w, 1);
        w.SpeedButton1->click();
        EXPECT_EQ(sink.texts().value(0), "请先选择类别！");
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Selected, 0);
        choose(w, "零售");
        w.Choose();
        EXPECT_EQ(w.Selected, 1);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.property("NodeId").toInt(), 3);
        EXPECT_EQ(w.property("NodeName").toString(), "零售");
    }
    {
        // Esc leaves nothing chosen; a double click in maintenance mode does nothing.
        TFrm_Clt_TreeList w;
        open(w, 1);
        choose(w, "零售");
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_EQ(w.Selected, 0);
        TFrm_Clt_TreeList m;
        open(m, 0);
        choose(m, "零售");
        m.Choose();
        EXPECT_EQ(m.Selected, 0);
        EXPECT_TRUE(m.isVisible());
    }
    // 全部 is a node of the tree but no category, so confirming it must count as no choice.
    struct Case {
        const char* node;
        bool chosen;
    } cases[] = {{"全部", false}, {"华东", true}};
    for (const Case& c : cases) {
        onNextModal([this, c](QWidget* w) {
            auto* t = qobject_cast<TFrm_Clt_TreeList*>(w);
            // The modal window appears before its load is finished; without this wait the tree
            // could still lack the node to choose.
            ASSERT_TRUE(MyWaitWorkers(5000));
            choose(*t, QString::fromUtf8(c.node));
            t->SpeedButton1->click();
        });
        vrn::NODEDATA n;
        EXPECT_EQ(MyPickCategory(nullptr, "aa_companytype", "companytypeid", "客户分类", &n), c.chosen) << c.node;
        // The id is looked at only after a successful pick; 2 is the key of 华东.
        if (c.chosen)
            EXPECT_EQ(n.id, 2);
    }
}

TEST_F(Trees, DeletesALeafAskingFirstAndRefusesAParent)
{
    TMyRecordingSink sink;
    TFrm_Clt_TreeList w;
    open(w, 0);
    // Forgetting the first load is what lets the last check prove that no reload followed.
    server.forget();

    choose(w, "批发");
    // The question comes first even for a category with children. The refusal follows the Yes, and
    // nothing is sent.
    sink.setNextAnswer(true);
    w.SpBtDelete->click();
    EXPECT_EQ(sink.texts(), QStringList({"是否确定删除数据？", "该类别包含下级分类，请先删除下级分类！"}));
    EXPECT_FALSE(sink.shown[0].defaultYes) << "Enter must not delete";
    EXPECT_TRUE(server.seen("AA_Delete1").empty());

    // Here the server decides: the request goes out, its text is shown and the node stays in the
    // tree.
    server.refuseDelete("companytypeid=2", "该类别已被使用，不能删除！");
    choose(w, "华东");
    sink.setNextAnswer(true);
    w.SpBtDelete->click();
    EXPECT_EQ(sink.texts().last(), "该类别已被使用，不能删除！");
    EXPECT_TRUE(find(w, "华东"));

    choose(w, "零售");
    // No answer is prepared, so the sink says No and the count stays at the one refused request
    // for 华东.
    w.SpBtDelete->click();  // answered No
    EXPECT_EQ(server.seen("AA_Delete1").size(), 1u);
    sink.setNextAnswer(true);
    w.SpBtDelete->click();
    const auto del = server.seen("AA_Delete1");
    ASSERT_EQ(del.size(), 2u);
    EXPECT_EQ(del[1].body["tbname"], "aa_companytype");
    EXPECT_EQ(del[1].body["condition"], "companytypeid=3");
    EXPECT_FALSE(find(w, "零售"));
    EXPECT_TRUE(server.seen("AA_GetPackData").empty()) << "removed locally, no reload";
}

// A delete whose reply is lost: the tree says the outcome is unknown and reads
// itself again, so the category the server removed is gone from it.
TEST_F(Trees, ADeleteWhoseReplyIsLostReadsTheTreeAgain)
{
    vrntest::LoopbackProxy proxy(QUrl(MySession.BaseUrl).port());
    MySession.BaseUrl = proxy.url(QStringLiteral("/VRNSrv/10.2/TServerMethods1/"));
    TMyRecordingSink sink;
    TFrm_Clt_TreeList w;
    open(w, 0);
    server.forget();
    // Set after the first load, for one reply to AA_Delete1 only: the server carries out the
    // deletion, and the answer arrives cut short.
    proxy.setMode(vrntest::LoopbackProxy::Mode::CutBody, 1, "/AA_Delete1/");
    choose(w, "零售");
    sink.setNextAnswer(true);
    w.SpBtDelete->click();
    wait();
    EXPECT_EQ(sink.texts().last(), "删除结果未知：服务器的应答不完整，已重新读取数据。");
    // Exactly one request: with the outcome unknown the deletion must not be sent a second time,
    // and the tree is read once instead.
    EXPECT_EQ(server.seen("AA_Delete1").size(), 1u);
    EXPECT_EQ(server.seen("AA_GetPackData").size(), 1u);
    EXPECT_FALSE(find(w, "零售"));
    EXPECT_TRUE(find(w, "批发"));
}

TEST_F(Trees, DeleteAllClearsTheTreeOrShowsWhy)
{
    TMyRecordingSink sink;
    TFrm_Clt_TreeList w;
    open(w, 0);
    server.forget();
    sink.setNextAnswer(true);
    w.N4->trigger();
    ASSERT_FALSE(sink.shown.empty());
    EXPECT_EQ(sink.shown[0].text, "是否确定删除所有数据？");
    EXPECT_FALSE(sink.shown[0].defaultYes);
    const auto sent = server.seen("AA_Tree1");
    ASSERT_EQ(sent.size(), 1u);
    // Flag 2 asks for the deletion of the whole table's tree; a changed node is saved with flag 1.
    EXPECT_EQ(sent[0].body["treeflag"], "2");
    EXPECT_EQ(sent[0].body["tbname"], "aa_companytype");
    EXPECT_EQ(w.TreeView1->topLevelItemCount(), 0);
    EXPECT_TRUE(server.seen("AA_GetPackData").empty());

    // Reads the tree again. The handler deleted nothing, so the three top nodes return and the
    // failing attempt has something to keep.
    w.N6->trigger();
    wait();
    treeReply.reset();  // a reply without "msg"
    sink.setNextAnswer(true);
    w.N4->trigger();
    EXPECT_EQ(sink.texts().last(), "删除失败！");
    EXPECT_EQ(w.TreeView1->topLevelItemCount(), 3);
}

TEST_F(Trees, RefusalsNameTheTreeAndOtherTablesGrantNothing)
{
    TMyRecordingSink sink;
    // An empty list takes away all rights, so each command must be refused before it asks or sends
    // anything.
    rights(QString());
    struct Case {
        const char* table;
        const char* module;
    } cases[] = {{"aa_goodstype", "产品分类"}, {"aa_companytype", "客户分类"}};
    for (const Case& c : cases) {
        TFrm_Clt_TreeList w;
        open(w, 0, QString::fromLatin1(c.table));
        // Drops messages left from the previous table, since the comparison below expects exactly
        // five texts.
        sink.shown.clear();
        w.SpBtAdd1->click();
        w.SpBtAdd2->click();
        w.SpBtEdit->click();
        w.SpBtDelete->click();
        w.N4->trigger();
        const QString m = QString::fromUtf8(c.module);
        auto refusal = [&](const char* op) {
            return QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->") + m
                + QStringLiteral("中添加【") + QString::fromUtf8(op) + QStringLiteral("】权限！");
        };
        // The texts follow the order of the clicks. Both ways of adding need 新增, and deleting
        // everything needs the same right as deleting one node.
        EXPECT_EQ(sink.texts(), QStringList({refusal("新增"), refusal("新增"), refusal("修改"), refusal("删除"),
                                             refusal("删除")}))
            << c.table;
    }
    EXPECT_TRUE(server.seen("AA_Delete1").empty());

    // Even an administrator gets nothing on a table that is no category tree.
    admin();
    TFrm_Clt_TreeList w;
    // The window is neither shown nor loaded: the refusal depends on the table's name alone.
    w.TableName = QStringLiteral("aa_department");
    w.KeyField = QStringLiteral("departmentid");
    sink.shown.clear();
    w.SpBtAdd1->click();
    EXPECT_EQ(sink.texts().size(), 1);
    TFrm_Clt_TreeEdit1 e;
    e.TableName = QStringLiteral("aa_department");
    e.show();
    EXPECT_FALSE(e.BitBtn1->isEnabled());
    EXPECT_FALSE(e.BitBtn2->isEnabled());
}

// Mode 0 adds beside the chosen node and takes its parent, mode 1 adds below it and takes the node
// itself, mode 2 edits and takes the parent. For 华东, id 2 under 1, that gives 1, 2 and 1.
TEST_F(Trees, ParentIdsOfTheEditorModes)
{
    TFrm_Clt_TreeList w;
    open(w, 0);
    // With no node chosen, both ways of adding must fall back to -1, the top level.
    w.TreeView1->setCurrentItem(nullptr);
    w.TreeView1->clearSelection();
    EXPECT_EQ(w.parentIdFor(0), -1);
    EXPECT_EQ(w.parentIdFor(1), -1);
    choose(w, "批发");
    EXPECT_EQ(w.parentIdFor(0), -1);
    EXPECT_EQ(w.parentIdFor(1), 1);
    choose(w, "华东");
    EXPECT_EQ(w.parentIdFor(0), 1);
    EXPECT_EQ(w.parentIdFor(1), 2);
    EXPECT_EQ(w.parentIdFor(2), 1);
}

TEST_F(Trees, SavedEditorReloadsTheTree)
{
    TFrm_Clt_TreeList w;
    open(w, 0);
    choose(w, "华东");
    server.forget();
    onNextModal([](QWidget* m) {
        auto* e = qobject_cast<TFrm_Clt_TreeEdit1*>(m);
        ASSERT_TRUE(e);
        // BitBtn1 saves and keeps the editor open, so BitBtn3 is needed to end the modal dialog.
        e->Edit1->setText(QStringLiteral("华南"));
        e->BitBtn1->click();
        e->BitBtn3->click();
    });
    w.SpBtAdd1->click();
    const auto sent = server.seen("AA_Tree1");
    ASSERT_EQ(sent.size(), 1u);
    // A sibling of 华东 belongs under 批发, whose id is 1. The name code HN is derived from 华南.
    EXPECT_EQ(sent[0].body["parentid"], 1);
    EXPECT_EQ(sent[0].body["fldcontent"], "'华南','HN',1");
    wait();
    // The reload comes once, after the editor has closed, and depends on a save having succeeded,
    // not on how the editor was left.
    EXPECT_EQ(server.seen("AA_GetPackData").size(), 1u);

    // Cancelled without a save: no reload.
    server.forget();
    onNextModal([](QWidget* m) { qobject_cast<TFrm_Clt_TreeEdit1*>(m)->BitBtn3->click(); });
    w.SpBtAdd2->click();
    wait();
    EXPECT_TRUE(server.seen("AA_GetPackData").empty());
}

// ---- the node editor ---------------------------------------------------------------------
class TreeEditor : public Trees {
protected:
    // The ids are those of 华东 under 批发. Name and code are filled in before show(), so they count
    // as the state from which changes are measured.
    std::unique_ptr<TFrm_Clt_TreeEdit1> editor(int mode, const QString& name = {}, const QString& code = {})
    {
        auto e = std::make_unique<TFrm_Clt_TreeEdit1>();
        e->NodeMode = mode;
        e->NodeId = 2;
        e->ParentId = 1;
        e->TableName = QStringLiteral("aa_companytype");
        e->KeyField = QStringLiteral("companytypeid");
        e->Edit1->setText(name);
        e->Edit2->setText(code);
        e->show();
        return e;
    }
};

// Closing with changes asks only if the operator could save them. Without the right for the mode
// the window closes unasked; Cancel or a refused save keeps it open.
TEST_F(TreeEditor, CloseCheckByModeRightsAndAnswer)
{
    struct Case {
        const char* what;
        int mode;
        const char* rights;  // nullptr: administrator
        bool cancelled;
        TMyAnswer answer;
        const char* serverMsg;  // reply of a save
        bool asked, closed;
    } cases[] = {
        {"sibling, No", 0, nullptr, false, TMyAnswer::No, "", true, true},
        {"sibling, Cancel", 0, nullptr, false, TMyAnswer::Cancel, "", true, false},
        {"sibling, Yes, refused", 0, nullptr, false, TMyAnswer::Yes, "编号重复！", true, false},
        {"sibling, Yes, saved", 0, nullptr, false, TMyAnswer::Yes, "", true, true},
        {"sibling without the add right", 0, "0100504", false, TMyAnswer::Cancel, "", false, true},
        // A child is added with the add right, so that is the right asked about.
        {"child with the add right only", 1, "0100503", false, TMyAnswer::Cancel, "", true, false},
        {"child without the add right", 1, "0100504", false, TMyAnswer::Cancel, "", false, true},
        {"edit without the edit right", 2, "0100503", false, TMyAnswer::Cancel, "", false, true},
        {"edit, Cancel", 2, "0100504", false, TMyAnswer::Cancel, "", true, false},
        {"cancelled", 0, nullptr, true, TMyAnswer::Cancel, "", false, true},
    };
    for (const Case& c : cases) {
        if (c.rights)
            rights(QString::fromLatin1(c.rights));
        else
            admin();
        TMyRecordingSink sink;
        sink.setNextAnswer3(c.answer);
        treeReply = c.serverMsg;
        // Only the edit mode starts with a name. Setting another one below makes the data changed
        // in each case.
        auto e = editor(c.mode, c.mode == 2 ? QStringLiteral("旧") : QString(), QStringLiteral("C1"));
        e->Edit1->setText(QStringLiteral("新名"));
        // The cancel button discards without a question, while Escape goes through the close
        // check.
        if (c.cancelled)
            e->BitBtn3->click();
        else
            QTest::keyClick(e.get(), Qt::Key_Escape);
        // The text is compared because the sink also records refusals; another message must not
        // pass for the question.
        const bool asked = !sink.shown.empty() && sink.shown[0].text == "当前数据已更改，是否保存？";
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(!e->isVisible(), c.closed) << c.what;
        // True for the refused save alone: the server's text must be the last thing shown.
        if (QString::fromUtf8(c.serverMsg).size())
            EXPECT_EQ(sink.texts().last(), QString::fromUtf8(c.serverMsg)) << c.what;
    }
}

TEST_F(TreeEditor, SavesAddAndEditAndKeepsSavedAfterAFailure)
{
    TMyRecordingSink sink;
    auto e = editor(0);
    EXPECT_EQ(e->windowTitle(), "分类资料");
    EXPECT_EQ(e->Edit2->placeholderText(), "新增时留空，系统自动编号");
    e->BitBtn1->click();
    EXPECT_EQ(sink.texts().value(0), "名称不能为空！");
    EXPECT_TRUE(server.seen("AA_Tree1").empty());

    e->Edit1->setText(QStringLiteral("南方"));
    e->Edit2->setText(QStringLiteral("S1"));
    e->BitBtn1->click();
    EXPECT_EQ(e->Saved, 1);
    EXPECT_EQ(e->Edit1->text(), "");
    EXPECT_EQ(e->Edit2->text(), "S1") << "the code stays for the next category";
    // The kept code becomes the reference value as well, so it alone does not make the next
    // category look changed.
    EXPECT_EQ(e->OldCode, "S1");
    EXPECT_TRUE(e->isVisible());

    treeReply = "编号已存在！";
    e->Edit1->setText(QStringLiteral("北方"));
    e->BitBtn2->click();
    EXPECT_EQ(sink.texts().last(), "编号已存在！");
    // The refused second save does not take back the first: Saved stays 1, because a category was
    // added and the tree has to be read again.
    EXPECT_EQ(e->Saved, 1);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->Edit1->text(), "北方");

    // Edit with nothing changed: closes at once without a request.
    server.forget();
    auto same = editor(2, QStringLiteral("华东"), QStringLiteral("0101"));
    same->BitBtn2->click();
    EXPECT_FALSE(same->isVisible());
    // Closing without a request leaves Saved at 0, which spares the tree window a reload.
    EXPECT_EQ(same->Saved, 0);
    EXPECT_TRUE(server.seen("AA_Tree1").empty());

    treeReply = "";
    auto renamed = editor(2, QStringLiteral("华东"), QStringLiteral("0101"));
    renamed->Edit1->setText(QStringLiteral("华东区"));
    renamed->BitBtn2->click();
    // BitBtn2 closes the editor once the save is accepted; the refused save above left it open.
    EXPECT_FALSE(renamed->isVisible());
    EXPECT_EQ(renamed->Saved, 1);
    const auto b = server.seen("AA_Tree1").at(0).body;
    EXPECT_EQ(b["treeflag"], "1");
    EXPECT_EQ(b["tbid"], 2);
    EXPECT_EQ(b["checkfld"], "'vrn2020'");
}

// Renaming a node starts with the caret after its name, nothing selected: the
// first key does not replace the name.
TEST_F(TreeEditor, TheNameHasTheCaretAfterItsLastCharacter)
{
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        auto e = editor(mode, QStringLiteral("华东区"), QStringLiteral("01"));
        // QWidget::focusWidget() names the child with the focus inside this window and works
        // without the window being active.
        EXPECT_EQ(e->focusWidget(), e->Edit1);
        EXPECT_FALSE(e->Edit1->hasSelectedText()) << e->Edit1->selectedText().toStdString();
        // The name has three characters, so position 3 is behind the last one.
        EXPECT_EQ(e->Edit1->cursorPosition(), 3);
    }
}

TEST_F(TreeEditor, EnterWalksToTheFirstEnabledSaveButton)
{
    // Only the edit right is given while the editor adds, which disables BitBtn1. A disabled
    // button cannot take the focus, so the walk has to go past it to BitBtn2.
    rights(QStringLiteral("0100504"));
    auto e = editor(0);
    QApplication::setActiveWindow(e.get());
    e->Edit1->setFocus();
    QTest::keyClick(e->Edit1, Qt::Key_Return);
    EXPECT_TRUE(e->Edit2->hasFocus());
    QTest::keyClick(e->Edit2, Qt::Key_Return);
    EXPECT_TRUE(e->BitBtn2->hasFocus()) << "保存新增 is disabled without the add right";
}

} // namespace
