// The style list and its edit dialog: rights, add, import, rename, export,
// restore, delete, upload, and the main window's command that opens the list.
#include "printing/printcfg.h"
#include "printing/printwindows.h"
#include "printing/sampletemplate.h"

#include "../core/testenv.h"
#include "../request/fakeserver.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/uiseams.h"
#include "workspace/mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace {

// Answers the file dialogs from paths a test sets beforehand, so no dialog opens. The last save
// request is kept in asked, which lets a test check the proposed file name. While save is empty,
// the first field of the choice is false.
struct Chooser : vrn::FileChooser {
    QString open, save;
    vrn::SaveFileRequest asked;
    vrn::SaveFileChoice chooseSaveFile(QWidget*, const vrn::SaveFileRequest& r) override
    {
        asked = r;
        return {!save.isEmpty(), save, 0};
    }
    QString chooseOpenFile(QWidget*, const vrn::OpenFileRequest&) override { return open; }
};

// An unreadable file gives the marker <missing> and not an empty array, so a comparison with
// expected content fails visibly and an absent file is not taken for an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Tests drive the real list window by calling its button handlers directly. Messages are caught by
// a TMyRecordingSink, file choices come from chooser, and the edit dialog is answered by the
// callback in showEditor. Results are then read back through a new PrintStyleStore and from the
// template files, not just from the window.
class StyleList : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        ASSERT_TRUE(MyWriteSampleTemplate(PrintStyleStore::sampleTemplatePath(), &err)) << err.toStdString();
        // addStyle writes straight into this folder, and QFile creates no missing directories.
        QDir().mkpath(PrintStyleStore::templateFolder());
        MySession.accountid = 3;
        MySession.opid = 7;
        MySession.OpName = QStringLiteral("张三");
        // The session starts with the right to everything the tests press; a test of refusals
        // clears this name before it opens the window.
        MySession.rightname = QStringLiteral("管理员权限");
        MySession.rightdetail.clear();
        vrn::setFileChooser(&chooser);
    }
    void TearDown() override
    {
        // Background work is given up to five seconds to end first, so no upload outlives the
        // stores and session of its test. The chooser is then unset because it is a member of the
        // fixture and its address dies with it.
        MyWaitWorkers(5000);
        vrn::setFileChooser(nullptr);
    }
    // Puts a style in place without going through the window. The counter n names the file and
    // fills curno: the first call gives f_1.fr3 with curno 1, the second f_2.fr3 with curno 2,
    // whatever their type. Tests rely on these names. The returned RecID is read after the insert.
    int addStyle(const QString& name, int flag2 = 0, const QByteArray& content = "TEMPLATE")
    {
        PrintStyleStore store;
        PrintStyle s;
        s.stylename = name;
        s.DefaultName = QStringLiteral("产品标签");
        s.PrintFile = QStringLiteral("f_%1.fr3").arg(++n);
        s.curno = n;
        s.flag2 = flag2;
        s.qty = 1;
        EXPECT_TRUE(store.insert(s));
        QFile f(PrintStyleStore::templatePath(s.PrintFile));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return s.RecID;
    }
    // Styles are added before this call. A test that changes the store while the window is open
    // calls reload() itself.
    std::unique_ptr<TFrm_PR_PrintCfgList> open()
    {
        auto w = std::make_unique<TFrm_PR_PrintCfgList>();
        w->show();
        return w;
    }
    // The editor answers with the fields set by fill, saved.
    std::function<bool(TFrm_PR_PrintCfgEdit1&)> editor(std::function<void(TFrm_PR_PrintCfgEdit1&)> fill)
    {
        // The dialog is shown without a modal loop, so the test can't hang in it. The prefilled
        // name goes into presets before fill can change it, then the save button's handler runs.
        // If saving is refused the dialog isn't accepted, and the callback returns false. fill is
        // captured by value because the window calls this later.
        return [this, fill](TFrm_PR_PrintCfgEdit1& d) {
            d.show();
            presets << d.Edit1->text();
            fill(d);
            d.BitBtn2Click();
            const bool ok = d.result() == QDialog::Accepted;
            d.close();
            return ok;
        };
    }
    Chooser chooser;
    QStringList presets;
    int n = 0;
};

TEST_F(StyleList, EveryGuardedCommandRefusesWithoutItsRightAndChangesNothing)
{
    const int id = addStyle(QStringLiteral("甲"));
    MySession.rightname.clear();
    // Both file choices have an answer, so a command that got past its right check would really
    // reach a file and be noticed by the checks after the loop.
    chooser.open = m_dir.path() + QStringLiteral("/Print/f_1.fr3");
    chooser.save = m_dir.path() + QStringLiteral("/out.fr3");
    auto w = open();
    bool editorShown = false;
    w->showEditor = [&](TFrm_PR_PrintCfgEdit1&) { return editorShown = true; };
    // The commands are pointers to member functions, paired with the right that the refusal has to
    // name.
    struct Case { void (TFrm_PR_PrintCfgList::*command)(); const char* op; };
    const Case cases[] = {
        {&TFrm_PR_PrintCfgList::BitBtn1Click, "修改"}, {&TFrm_PR_PrintCfgList::BitBtn8Click, "修改"},
        {&TFrm_PR_PrintCfgList::BitBtn9Click, "修改"}, {&TFrm_PR_PrintCfgList::BitBtn2Click, "新增"},
        {&TFrm_PR_PrintCfgList::BitBtn10Click, "新增"}, {&TFrm_PR_PrintCfgList::BitBtn5Click, "新增"},
        {&TFrm_PR_PrintCfgList::BitBtn7Click, "删除"}, {&TFrm_PR_PrintCfgList::BitBtn4Click, "导出"},
    };
    for (const Case& c : cases) {
        // A new sink for each command makes the count below one per command. Its prepared yes
        // means that a command which asked a question instead of refusing would carry on and leave
        // traces.
        TMyRecordingSink sink;
        sink.setNextAnswer(true);
        (w.get()->*c.command)();
        ASSERT_EQ(sink.shown.size(), 1u) << c.op;
        EXPECT_FALSE(sink.shown[0].question);
        EXPECT_EQ(sink.shown[0].text, QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在"
                                                     "员工目录->员工资料->打印配置中添加【%1】权限！")
                                          .arg(QString::fromUtf8(c.op)));
    }
    // The refusal text alone doesn't prove that nothing happened, so each possible effect is
    // looked at: the editor, a background worker, the exported file, the template and the row.
    EXPECT_FALSE(editorShown);
    EXPECT_EQ(MyActiveWorkers(), 0);
    EXPECT_FALSE(QFile::exists(chooser.save));
    EXPECT_EQ(readFile(PrintStyleStore::templatePath(QStringLiteral("f_1.fr3"))), "TEMPLATE");
    EXPECT_TRUE(PrintStyleStore().findByRecId(id));
    // Preview needs no right.
    EXPECT_TRUE(MySession.rightdetail.isEmpty());
}

// With no row to upload the command ends before it looks at the right: the same button that
// refuses in the test above is silent here.
TEST_F(StyleList, UploadOnAnEmptyListAsksNothingEvenWithoutTheRight)
{
    MySession.rightname.clear();
    auto w = open();
    TMyRecordingSink sink;
    w->BitBtn5Click();
    EXPECT_TRUE(sink.shown.empty());
}

TEST_F(StyleList, AddCopiesTheSampleUnderANewNameAndRefusesADuplicate)
{
    // This style has type 1 and curno 1. It shows below that numbers and names are counted within
    // a type: the new style of type 0 also gets curno 1, not 2.
    addStyle(QStringLiteral("别类"), 1);
    auto w = open();
    TMyRecordingSink sink;
    w->showEditor = editor([](TFrm_PR_PrintCfgEdit1& d) { d.Edit1->setText(QStringLiteral("样式A")); });
    w->BitBtn2Click();
    PrintStyleStore store;
    QList<PrintStyle> all = store.listAll();
    ASSERT_EQ(all.size(), 2);
    // The list is ordered by type first, so the new style of type 0 stands before the older one of
    // type 1.
    const PrintStyle s = all[0];
    EXPECT_EQ(s.stylename, QStringLiteral("样式A"));
    EXPECT_EQ(s.curno, 1);
    EXPECT_TRUE(s.PrintFile.startsWith(QStringLiteral("aa_barcode1"))) << s.PrintFile.toStdString();
    EXPECT_EQ(readFile(PrintStyleStore::templatePath(s.PrintFile)), readFile(PrintStyleStore::sampleTemplatePath()));
    EXPECT_EQ(s.DefaultName, QStringLiteral("产品标签"));
    EXPECT_EQ(s.MydefineName, QStringLiteral("产品标签"));  // preset for a new style
    EXPECT_EQ(s.flag1, 0);
    EXPECT_EQ(s.flag2, 0);
    EXPECT_EQ(s.qty, 1);
    // Both fields stay empty until an upload succeeds; the upload test sees them filled.
    EXPECT_TRUE(s.postop.isEmpty());
    EXPECT_TRUE(s.postdatetime.isEmpty());
    EXPECT_EQ(w->FDM_Print.rowCount(), 2);

    // The same name again is refused and writes no file; the name of a style of another type is free.
    const int files = QDir(PrintStyleStore::templateFolder()).entryList(QDir::Files).size();
    // The editor callback is still the one that enters 样式A, so the second press repeats the name.
    // The file count was taken just before, and an equal count afterwards shows that no copy of
    // the sample was left behind by the refusal.
    w->BitBtn2Click();
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("样式名称重复！")});
    EXPECT_EQ(QDir(PrintStyleStore::templateFolder()).entryList(QDir::Files).size(), files);
    w->showEditor = editor([](TFrm_PR_PrintCfgEdit1& d) { d.Edit1->setText(QStringLiteral("别类")); });
    w->BitBtn2Click();
    EXPECT_EQ(store.listAll().size(), 3);
    const auto second = store.listAll();
    // Order is now 样式A with number 1, the new 别类 of type 0 with number 2, then the 别类 of type 1.
    EXPECT_EQ(second[1].curno, 2);
}

TEST_F(StyleList, ImportPresetsTheFileNameAndLeavesTheFileWhereItWas)
{
    const QString source = m_dir.path() + QStringLiteral("/标签A.fr3");
    {
        // The inner block closes the file, which flushes the text to disk before the import reads
        // it.
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("IMPORTED");
    }
    chooser.open = source;
    auto w = open();
    // Nothing is typed, so the style is saved under the preset name: 标签A.fr3 without its folder
    // and extension.
    w->showEditor = editor([](TFrm_PR_PrintCfgEdit1&) {});
    w->BitBtn10Click();
    EXPECT_EQ(presets, QStringList{QStringLiteral("标签A")});
    const QList<PrintStyle> all = PrintStyleStore().listAll();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].stylename, QStringLiteral("标签A"));
    // The copy gets a generated name in the template folder; the chosen file's own name lives on
    // only as the style name.
    EXPECT_TRUE(all[0].PrintFile.startsWith(QStringLiteral("aa_barcode")));
    EXPECT_EQ(readFile(PrintStyleStore::templatePath(all[0].PrintFile)), "IMPORTED");
    EXPECT_EQ(readFile(source), "IMPORTED");
}

TEST_F(StyleList, RenameToItsOwnNameSavesTheOtherFields)
{
    const int id = addStyle(QStringLiteral("甲"));
    auto w = open();
    TMyRecordingSink sink;
    // These checks run while the dialog is open and before it is saved. The name stays as it was,
    // so saving must not count the style's own row as a duplicate.
    w->showEditor = editor([](TFrm_PR_PrintCfgEdit1& d) {
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("甲"));
        // The name has the caret after it, nothing selected: the first key goes on from the name.
        EXPECT_EQ(d.focusWidget(), d.Edit1);
        EXPECT_FALSE(d.Edit1->hasSelectedText());
        // The name is one character long, so position 1 is its end.
        EXPECT_EQ(d.Edit1->cursorPosition(), 1);
        EXPECT_TRUE(d.Edit3->isReadOnly());
        d.Edit2->setText(QStringLiteral("新抬头"));
        d.CheckBox1->setChecked(true);
    });
    w->BitBtn8Click();
    EXPECT_TRUE(sink.shown.empty());
    const auto s = PrintStyleStore().findByRecId(id);
    EXPECT_EQ(s->MydefineName, QStringLiteral("新抬头"));
    EXPECT_TRUE(s->defaultstyle);
    EXPECT_EQ(s->PrintFile, QStringLiteral("f_1.fr3"));
}

TEST_F(StyleList, RestoreOnlyForProductLabelsAndDeleteTakesFileAndRow)
{
    // File names follow the order of these calls: 别类 owns f_1.fr3 and 甲 owns f_2.fr3, while the
    // grid shows them the other way round because it sorts by type.
    addStyle(QStringLiteral("别类"), 1, "OTHER");
    addStyle(QStringLiteral("甲"), 0, "MINE");
    auto w = open();
    {
        TMyRecordingSink sink;
        w->cxGrid1->setCurrentRow(1);  // by type: 甲 (type 0) first, then 别类
        sink.setNextAnswer(true);
        w->BitBtn9Click();
        // The last text is compared because a question may come before the result. The sample
        // belongs to type 0, so for type 1 the command fails and its template keeps its content.
        EXPECT_EQ(sink.texts().last(), QStringLiteral("报表文件不存在或丢失！"));
        EXPECT_EQ(readFile(PrintStyleStore::templatePath(QStringLiteral("f_1.fr3"))), "OTHER");
    }
    {
        TMyRecordingSink sink;
        w->cxGrid1->setCurrentRow(0);
        sink.setNextAnswer(true);
        w->BitBtn9Click();
        EXPECT_EQ(sink.texts().last(), QStringLiteral("恢复成功！"));
        EXPECT_FALSE(sink.shown.at(0).defaultYes) << "是 puts the sample in place of the template";
        EXPECT_EQ(readFile(PrintStyleStore::templatePath(QStringLiteral("f_2.fr3"))),
                  readFile(PrintStyleStore::sampleTemplatePath()));
    }
    {
        // A new sink makes the delete question the first entry, apart from the messages of the
        // restore above.
        TMyRecordingSink sink;
        sink.setNextAnswer(true);
        w->cxGrid1->setCurrentRow(0);
        w->BitBtn7Click();
        ASSERT_FALSE(sink.shown.empty());
        EXPECT_FALSE(sink.shown[0].defaultYes) << "是 deletes the style";
        EXPECT_FALSE(QFile::exists(PrintStyleStore::templatePath(QStringLiteral("f_2.fr3"))));
        EXPECT_EQ(PrintStyleStore().listAll().size(), 1);
        EXPECT_EQ(w->FDM_Print.rowCount(), 1);
    }
}

TEST_F(StyleList, DeleteTakesTheRowBeforeTheFileAndAddSaysWhyItCannotNumber)
{
    addStyle(QStringLiteral("甲"), 0, "MINE");
    const QString file = PrintStyleStore::templatePath(QStringLiteral("f_1.fr3"));
    auto w = open();
    // A second way into the same store lets the test change the table under the window and provoke
    // database errors.
    TMyLocalDb db(TMyStore::PrintCfg);
    auto exec = [&](const char* sql) {
        QSqlQuery q(db.database());
        EXPECT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
    };
    // A row that cannot be deleted keeps its file and stays listed.
    exec("create trigger keep before delete on printcfg begin select raise(abort, 'printcfg is locked'); end");
    {
        TMyRecordingSink sink;
        sink.setNextAnswer(true);
        w->cxGrid1->setCurrentRow(0);
        w->BitBtn7Click();
        // The first text is the question, the second the failure with its reason. Had the file
        // been removed before the row, the row would now name a template that is gone.
        ASSERT_EQ(sink.texts().size(), 2);
        EXPECT_TRUE(sink.texts()[1].startsWith(QStringLiteral("删除失败！\r\n原因："))) << sink.texts()[1].toStdString();
        EXPECT_EQ(readFile(file), "MINE");
        EXPECT_EQ(PrintStyleStore().listAll().size(), 1);
        EXPECT_EQ(w->FDM_Print.rowCount(), 1);
    }
    exec("drop trigger keep");
    // Two rows naming one file: the file goes with the last of them.
    {
        PrintStyleStore store;
        // The copy keeps the file name and the number and differs in its style name, so two rows
        // now share f_1.fr3.
        PrintStyle twin = store.listAll().at(0);
        twin.stylename = QStringLiteral("乙");
        ASSERT_TRUE(store.insert(twin));
    }
    // The twin went in through the store, so the open window has to read the list again before it
    // can delete both.
    w->reload();
    // After the first pass one row is left and the file must still exist, because that row uses
    // it. After the second no row is left and the file goes too.
    for (int left : {1, 0}) {
        TMyRecordingSink sink;
        sink.setNextAnswer(true);
        w->cxGrid1->setCurrentRow(0);
        w->BitBtn7Click();
        EXPECT_EQ(PrintStyleStore().listAll().size(), left);
        EXPECT_EQ(QFile::exists(file), left == 1) << left;
    }
    // The next number cannot be read: the reason, and nothing written.
    exec("alter table printcfg rename column curno to curno_gone");
    {
        TMyRecordingSink sink;
        // Starts as true so that the false expected below can come only from the editor callback,
        // which the wrapper runs to catch its answer.
        bool saved = true;
        w->showEditor = [&](TFrm_PR_PrintCfgEdit1& d) {
            saved = editor([](TFrm_PR_PrintCfgEdit1& e) { e.Edit1->setText(QStringLiteral("样式A")); })(d);
            return saved;
        };
        w->BitBtn2Click();
        EXPECT_FALSE(saved);
        ASSERT_EQ(sink.texts().size(), 1);
        EXPECT_TRUE(sink.texts()[0].startsWith(QStringLiteral("保存失败！\r\n原因：无法读取样式序号：")))
            << sink.texts()[0].toStdString();
        // The text has to be longer than its fixed start, which means that a reason follows the
        // colon.
        EXPECT_GT(sink.texts()[0].size(), QStringLiteral("保存失败！\r\n原因：无法读取样式序号：").size());
    }
    // The column gets its name back first, since the list is read again to show that no row and no
    // file came from the failed add.
    exec("alter table printcfg rename column curno_gone to curno");
    EXPECT_TRUE(PrintStyleStore().listAll().isEmpty());
    EXPECT_TRUE(QDir(PrintStyleStore::templateFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(StyleList, ExportCopiesTheTemplateUnderTheStyleName)
{
    addStyle(QStringLiteral("a/b"), 0, "MINE");
    chooser.save = m_dir.path() + QStringLiteral("/exported.fr3");
    auto w = open();
    TMyRecordingSink sink;
    w->BitBtn4Click();
    // The slash can't be part of a file name, so a/b is proposed as a_b.fr3. The file itself goes
    // to the path that the chooser returned.
    EXPECT_EQ(chooser.asked.fileName, QStringLiteral("a_b.fr3"));
    EXPECT_EQ(readFile(chooser.save), "MINE");
    EXPECT_EQ(sink.texts(), QStringList{QStringLiteral("导出成功！")});
}

TEST_F(StyleList, UploadSendsTheRowAndTheFileAndReportsWhatCameBack)
{
    const int id = addStyle(QStringLiteral("甲"), 0, "MINE");
    {
        PrintStyleStore store;
        auto s = store.findByRecId(id);
        s->defaultstyle = true;
        s->MydefineName = QStringLiteral("抬头");
        store.update(*s);
    }
    vrntest::FakeServer server;
    // Two answers wait for the same method and are given in this order: the first has an empty msg
    // and a time, which means success, the second has a msg, which means refusal.
    server.reply("PR_File", R"({"result":[{"msg":"","postdatetime":"2024-06-01 12:30:45"}]})");
    server.reply("PR_File", nlohmann::json::parse(R"({"result":[{"msg":"无权上传"}]})").dump(-1, ' ', true));
    auto w = open();
    // The click returns before the answer is there. The helper therefore waits for the uploaded
    // signal and for the worker to end, so the store can be read straight afterwards.
    auto upload = [&] {
        TMyRecordingSink sink;
        sink.setNextAnswer(true);
        QString result;
        const auto c = QObject::connect(w.get(), &TFrm_PR_PrintCfgList::uploaded, [&](const QString& r) { result = r; });
        w->BitBtn5Click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !result.isEmpty() && MyActiveWorkers() == 0; }, 10000));
        // The slot writes to a local variable by reference, so it must be cut before the helper
        // returns; the next call connects its own.
        QObject::disconnect(c);
        return result;
    };
    EXPECT_EQ(upload(), QStringLiteral("上传成功！"));
    ASSERT_EQ(server.seen().size(), 1u);
    // The ordered JSON type keeps the keys as they were sent, so the comparison below covers their
    // order as well as their names.
    const auto body = nlohmann::ordered_json::parse(server.seen()[0].body);
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"loginflag", "accountid", "opid", "stylename", "defaultname",
                                              "mydefinename", "printfile", "flag1", "flag2", "qty", "curno",
                                              "defaultstyle", "remark", "filedata", "postop"}));
    EXPECT_EQ(body["accountid"], 3);
    // A true default flag travels as the string -1 and qty as a string too, while accountid is a
    // JSON number.
    EXPECT_EQ(body["defaultstyle"], "-1");
    EXPECT_EQ(body["qty"], "1");
    EXPECT_EQ(body["postop"], "张三");
    EXPECT_EQ(vrn::base64Decode(QByteArray::fromStdString(body["filedata"].get<std::string>())), "MINE");
    auto s = PrintStyleStore().findByRecId(id);
    // A successful upload writes the operator's name and the server's time back into the local
    // row.
    EXPECT_EQ(s->postop, QStringLiteral("张三"));
    EXPECT_EQ(s->postdatetime, QStringLiteral("2024-06-01 12:30:45"));

    // The server refuses: its text, the row unchanged.
    EXPECT_EQ(upload(), QStringLiteral("无权上传"));
    EXPECT_EQ(PrintStyleStore().findByRecId(id)->postdatetime, QStringLiteral("2024-06-01 12:30:45"));
    // No server: a failure with the reason, never a success.
    MySession.BaseUrl = QStringLiteral("http://127.0.0.1:1/VRNSrv/10.2/TServerMethods1/");
    // The address now points at a local port where the connection is expected to fail. The time in
    // the row stays that of the first upload.
    const QString down = upload();
    EXPECT_TRUE(down.startsWith(QStringLiteral("上传失败！\r\n原因："))) << down.toStdString();
    EXPECT_EQ(PrintStyleStore().findByRecId(id)->postdatetime, QStringLiteral("2024-06-01 12:30:45"));
}

TEST_F(StyleList, MainWindowCommandOpensTheList)
{
    vrntest::FakeServer server;
    WindowRegistry::instance().clear();
    MyRegisterPrintingWindows();
    MySession.LoggedIn = true;
    MySession.leavemin = 0;
    MySession.UpgraderFile.clear();
    auto main = std::make_unique<TFrm_Main>();
    main->show();
    // Work started by the main window ends before the command is pressed, so it can't mix with
    // what the test looks at.
    MyWaitWorkers(5000);
    QString opened;
    QTimer closer;
    // The command opens the list modally and doesn't return until it closes. The timer keeps
    // firing inside that nested event loop, notes the object name of the modal window and closes
    // it, which lets the call below return.
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            opened = m->objectName();
            m->close();
            closer.stop();
        }
    });
    closer.start();
    main->B_O_DypzClick();
    closer.stop();
    EXPECT_EQ(opened, QStringLiteral("TFrm_PR_PrintCfgList"));
    MyWaitWorkers(5000);
    // The registry is shared by the whole process, so the windows registered here are taken out
    // again for the tests that follow.
    WindowRegistry::instance().clear();
}

} // namespace

namespace {
// Hidden sections are skipped, so the sum is what has to equal the width of the viewport.
int shownWidth(QHeaderView* h)
{
    int w = 0;
    for (int i = 0; i < h->count(); ++i)
        if (!h->isSectionHidden(i))
            w += h->sectionSize(i);
    return w;
}
}

// The list's columns fill its width, whatever its size, and cannot be moved; the
// edit dialog's client area is 347 x 396.
TEST_F(StyleList, ColumnsFitTheWidthAndStayInPlaceAndTheEditorHasItsSize)
{
    addStyle(QStringLiteral("甲"));
    auto w = open();
    // The widths grow from 900 to 1300 and then shrink to 840, so the columns must follow in both
    // directions.
    for (const QSize s : {QSize(900, 560), QSize(1300, 700), QSize(840, 520)}) {
        w->resize(s);
        // Layout and resize events have to be delivered before the widths are measured.
        QCoreApplication::processEvents();
        QTableView* v = w->cxGrid1->view(vrn::DataGrid::Part::Middle);
        SCOPED_TRACE(s.width());
        EXPECT_EQ(shownWidth(v->horizontalHeader()), v->viewport()->width()) << "fitted to the width";
        EXPECT_FALSE(v->horizontalScrollBar()->isVisible());
        for (vrn::DataGrid::Part p : {vrn::DataGrid::Part::Left, vrn::DataGrid::Part::Middle, vrn::DataGrid::Part::Right})
            EXPECT_FALSE(w->cxGrid1->view(p)->horizontalHeader()->sectionsMovable());
    }
    TFrm_PR_PrintCfgEdit1 d;
    d.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.size(), QSize(347, 396));
    // Equal minimum and maximum sizes mean that the operator can't resize the dialog.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
}
