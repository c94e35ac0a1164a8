// The lookup pop-ups, the batch-update dialog and the batch-query dialog against
// the small stand-in: what they send, what a choice writes, typing while a list
// loads, more than one page, 新增 with and without its right.
#include "../patterns/standin.h"
#include "../core/testenv.h"

#include "catalogue/batchquerydlg.h"
#include "catalogue/catalogue.h"
#include "catalogue/lookup.h"
#include "catalogue/patchedit.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class Lookups : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.rightname = QStringLiteral("管理员权限");
        MySession.rightdetail.clear();
        MySession.departmentid = 0;
        MySession.opid = 1;
        server.run("insert into aa_unit(name,namecode) values('个','g'),('箱','x'),('件','j')");
        server.run("insert into aa_unit(name,namecode,useflag) values('旧','j',1)");
        server.run("create table aa_company(companyid INTEGER primary key, tablecode TEXT, name TEXT, namecode TEXT,"
                   " linkman TEXT, phone TEXT, adr TEXT, useflag BOOLEAN default 0)");
        server.run("insert into aa_company values(1,'KH1','华南','HN','陈','020','广州',0)");
        server.run("create table v_aa_stafflist(staffid INTEGER primary key, tablecode TEXT, name TEXT, namecode TEXT,"
                   " departmentid INTEGER, by_department TEXT, phone TEXT, adr TEXT, remark TEXT, useflag BOOLEAN default 0,"
                   " zjy_flag BOOLEAN, loginflag_p BOOLEAN, loginflag_m BOOLEAN)");
        server.run("insert into v_aa_stafflist values(2,'002','张三','ZS',2,'仓储部','','','',0,1,1,0),"
                   "(3,'003','李四','LS',3,'质检部','','','',0,1,0,0),(4,'004','王五','WW',2,'仓储部','','','',0,0,1,0)");
        server.run("create table aa_department(departmentid INTEGER primary key, name TEXT, namecode TEXT,"
                   " useflag BOOLEAN default 0)");
        server.run("insert into aa_department values(1,'总经办','ZJB',0),(3,'质检部','ZJB',0)");
        server.pageSize = 50;
        host = new QWidget;
        host->resize(400, 100);
        edit = new vrn::PopupEdit(host);
        host->show();
    }
    void TearDown() override
    {
        delete host;
        WindowRegistry::instance().clear();
    }

    // Drops the edit down and waits for its list.
    void drop(TMyLookupFrame* frame)
    {
        QTest::keyClick(edit, Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isLoading(); }, 5000));
    }
    nlohmann::ordered_json lastLoad() { return server.seen("AA_GetPackData").back().body; }

    vrntest::StandIn server;
    QWidget* host = nullptr;
    vrn::PopupEdit* edit = nullptr;
};

TEST_F(Lookups, EachBindingSendsItsRequest)
{
    struct Case {
        const char* binding;
        bool twoLevel;
        QString table, key, fields, filter;
        bool restricted;  // an operator bound to department 3
        QString condition;
        int rows;
    };
    const QList<Case> cases{
        {"unit", false, "aa_unit", "unitid", "*", {}, false, " 1=1 and a.useflag=0", 3},
        {"quality inspectors", true, "v_aa_stafflist", "staffid", "staffid,tablecode,name,departmentid,by_department",
         "zjy_flag=1", false, " 1=1 and a.useflag=0 and zjy_flag=1", 2},
        {"staff picker", true, "v_aa_stafflist", "staffid", "staffid,tablecode,name,namecode,by_department",
         "(loginflag_p=1 or loginflag_m=1)", false, " 1=1 and a.useflag=0 and (loginflag_p=1 or loginflag_m=1)", 2},
        {"department, restricted operator", false, "aa_department", "departmentid", "*", {}, true,
         " 1=1 and a.useflag=0 and departmentid=3", 1},
        {"department, administrator", false, "aa_department", "departmentid", "*", {}, false, " 1=1 and a.useflag=0", 2},
        {"customers", true, "aa_company", "companyid", "companyid,tablecode,name,linkman,phone,adr", {}, false,
         " 1=1 and a.useflag=0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        if (c.restricted) {
            MySession.rightname = QStringLiteral("操作员");
            MySession.rightdetail = QStringLiteral("vrnsoft");
            MySession.departmentid = 3;
        } else {
            MySession.rightname = QStringLiteral("管理员权限");
            MySession.departmentid = 0;
        }
        std::unique_ptr<TMyLookupFrame> frame;
        if (c.twoLevel)
            frame = std::make_unique<TFrm_AA_TwoQuery>(host);
        else
            frame = std::make_unique<TFrm_AA_OneQuery>(host);
        auto* e = new vrn::PopupEdit(host);
        e->show();
        MyBindLookup(e, frame.get(), c.table, c.key, c.fields, c.filter);
        QTest::keyClick(e, Qt::Key_Down);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isLoading(); }, 5000));
        const auto b = lastLoad();
        EXPECT_EQ(b["flag"], 1);
        EXPECT_EQ(b["curpage"], 1);
        EXPECT_EQ(b["tablename"], (c.table + " a").toStdString());
        EXPECT_EQ(b["fldname"], c.fields.toStdString());
        EXPECT_EQ(b["sort"], (c.key + " asc").toStdString());
        EXPECT_EQ(b["condition"], c.condition.toStdString());
        EXPECT_EQ(frame->FDM_Pop.rowCount(), c.rows);
        EXPECT_TRUE(e->isPopupVisible());
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_EQ(e->placeholderText(), "下拉选择或双击删除");
        e->hidePopup();
        frame.reset();
        delete e;
    }
}

TEST_F(Lookups, ChooseClearAndAnEmptyList)
{
    TFrm_AA_OneQuery frame(host);
    MyBindLookup(edit, &frame, "aa_unit", "unitid", "*");
    drop(&frame);
    EXPECT_EQ(frame.ItemCaption, "单位");
    // Down in the search box moves the row; Enter chooses it.
    QTest::keyClick(frame.Edit1, Qt::Key_Down);
    QTest::keyClick(frame.Edit1, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "箱");
    EXPECT_EQ(edit->tagId(), 2);
    EXPECT_FALSE(edit->isPopupVisible());

    drop(&frame);
    EXPECT_EQ(frame.Edit1->text(), "") << "each drop-down starts without a search text";
    frame.SpBtClearClick();
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->tagId(), 0);

    // A search that matches nothing: Enter empties the edit.
    edit->setText("个");
    edit->setTag(1);
    drop(&frame);
    QTest::keyClicks(frame.Edit1, "zz'");
    QTest::keyClick(frame.Edit1, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->isPopupVisible(); }, 5000));
    EXPECT_EQ(lastLoad()["condition"], " (a.name like '%zz''%' or a.namecode like '%zz''%') and a.useflag=0");
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->tagId(), 0);

    // A double click in the search box empties it and lists everything again.
    drop(&frame);
    frame.Edit1->setText("箱");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastLoad()["condition"] != " 1=1 and a.useflag=0"; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isLoading() && frame.FDM_Pop.rowCount() == 1; }, 5000));
    QTest::mouseDClick(frame.Edit1, Qt::LeftButton);
    EXPECT_EQ(frame.Edit1->text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isLoading() && frame.FDM_Pop.rowCount() == 3; }, 5000));
    EXPECT_EQ(lastLoad()["condition"], " 1=1 and a.useflag=0");
}

TEST_F(Lookups, TypingWhileAListLoadsLosesNothing)
{
    TFrm_AA_TwoQuery frame(host);
    MyBindLookup(edit, &frame, "aa_company", "companyid", "companyid,tablecode,name,linkman,phone,adr");
    drop(&frame);
    server.forget();
    // Typed quickly: one request for the whole text, the box never read-only.
    QTest::keyClicks(frame.Edit1, "O'B");
    EXPECT_FALSE(frame.Edit1->isReadOnly());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.seen("AA_GetPackData").empty() && !frame.isLoading(); }, 5000));
    ASSERT_EQ(server.seen("AA_GetPackData").size(), 1u);
    EXPECT_EQ(lastLoad()["condition"],
              " ((a.name like '%O''B%' or a.namecode like '%O''B%') or a.tablecode like '%O''B%' or a.linkman like"
              " '%O''B%' or a.phone like '%O''B%' or a.adr like '%O''B%') and a.useflag=0");
    EXPECT_EQ(frame.Edit1->text(), "O'B");

    // Two searches in flight: only the newer answer is shown, whichever arrives first.
    frame.Edit1->setText("zz");
    frame.SpBtSearchClick();
    frame.Edit1->setText("华");
    frame.SpBtSearchClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.seen("AA_GetPackData").size() == 3 && !frame.isLoading(); }, 5000));
    // The older search's answer has come back too (and was dropped).
    ASSERT_TRUE(MyWaitWorkers(10000));
    EXPECT_EQ(frame.FDM_Pop.rowCount(), 1);
    frame.Choose();
    EXPECT_EQ(edit->text(), "华南");
    EXPECT_EQ(edit->tagId(), 1);
}

TEST_F(Lookups, LaterPagesAreReachable)
{
    server.pageSize = 2;
    TFrm_AA_OneQuery frame(host);
    MyBindLookup(edit, &frame, "aa_unit", "unitid", "*");
    server.run("insert into aa_unit(name,namecode) values('包','b'),('盒','h')");
    drop(&frame);
    EXPECT_EQ(frame.FDM_Pop.rowCount(), 2);
    EXPECT_TRUE(frame.SpBtMore->isVisible());
    frame.SpBtMoreClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isLoading(); }, 5000));
    EXPECT_EQ(lastLoad()["curpage"], 2);
    EXPECT_EQ(frame.FDM_Pop.rowCount(), 4);
    frame.SpBtMoreClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isLoading(); }, 5000));
    EXPECT_EQ(frame.FDM_Pop.rowCount(), 5);
    EXPECT_FALSE(frame.SpBtMore->isVisible());
    EXPECT_EQ(frame.FDM_Pop.text(4, "name"), "盒");
}

TEST_F(Lookups, AddNeedsItsRightAndLandsInTheList)
{
    QVariantMap seen;
    WindowRegistry::instance().registerFactory("TFrm_AA_BaseEdit1", [&](QWidget* parent, const QVariantMap& a) -> QWidget* {
        seen = a;
        // Stands for the dictionary dialog: saves "箱子" and copies it into the opener's list.
        auto* d = new QDialog(parent);
        QTimer::singleShot(0, d, [d, a] {
            auto* view = MyArgPointer<TMyGridView>(a, "OpenerView");
            vrn::MemTable& t = *view->table;
            QVector<QVariant> v(t.columnCount());
            v[t.columnIndex("unitid")] = 9;
            v[t.columnIndex("name")] = a.value("PresetName");
            const int row = t.appendStoredRow(vrn::RowState::Unchanged, v, v);
            view->refreshAt(row);
            d->accept();
        });
        return d;
    });
    TFrm_AA_OneQuery frame(host);
    MyBindLookup(edit, &frame, "aa_unit", "unitid", "*");
    drop(&frame);
    frame.Edit1->setText("箱子");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.isLoading() && frame.FDM_Pop.rowCount() == 0; }, 5000));

    TMyRecordingSink sink;
    MySession.rightname = QStringLiteral("操作员");
    MySession.rightdetail = QStringLiteral("0100902");
    frame.SpBtAddClick();
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_EQ(sink.texts().size(), 1);
    EXPECT_EQ(sink.texts()[0], "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->系统字典中添加【新增】权限！");

    MySession.rightdetail = QStringLiteral("0100103");
    frame.SpBtAddClick();
    EXPECT_EQ(seen.value("EditFlag").toInt(), 0);
    EXPECT_EQ(seen.value("PresetName").toString(), "箱子");
    EXPECT_EQ(seen.value("LookupTable").toString(), "aa_unit");
    EXPECT_EQ(seen.value("LookupKey").toString(), "unitid");
    EXPECT_EQ(seen.value("ItemCaption").toString(), "单位");
    EXPECT_TRUE(edit->isPopupVisible()) << "the list comes back with the new entry";
    QTest::keyClick(frame.Edit1, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "箱子");
    EXPECT_EQ(edit->tagId(), 9);

    // The house table's 新增 does nothing; a coded kind without a dialog neither.
    TFrm_AA_OneQuery houses(host);
    houses.LookupTable = "aa_house";
    houses.SpBtAddClick();
    EXPECT_EQ(sink.texts().size(), 1);
}

// ---- the batch-update dialog ------------------------------------------------------------
class PatchDialog : public Lookups {};

TEST_F(PatchDialog, CopiesTypedAreAPositiveInteger)
{
    for (const auto& [typed, value, shown] : std::vector<std::tuple<QString, int, QString>>{
             {"0", 1, "1"}, {"-2", 1, "1"}, {"abc", 1, "1"}, {"", 1, "1"}, {"99999999999", 1, "1"}, {"5", 5, "5"}}) {
        TFrm_AA_PatchEdit1 d(host);
        d.PatchKind = 100;
        d.show();
        EXPECT_EQ(d.Label4->text(), "更新产品打印份数为：");
        ASSERT_TRUE(d.BoxGoodsFlag->isEditable());
        d.BoxGoodsFlag->setEditText(typed);
        d.BitBtn2Click();
        EXPECT_EQ(d.Confirmed, 1);
        EXPECT_EQ(d.PatchValue, value) << typed.toStdString();
        EXPECT_EQ(d.BoxGoodsFlag->currentText(), shown) << typed.toStdString();
        EXPECT_EQ(d.PatchByField, "");
    }
}

// The copies are typed into a simple box: no drop-down arrow, the text takes its width.
TEST_F(PatchDialog, CopiesBoxHasNoDropDownArrow)
{
    const auto arrow = [](QComboBox* box) {
        QStyleOptionComboBox o;
        o.initFrom(box);
        o.editable = box->isEditable();
        o.subControls = QStyle::SC_All;
        return box->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxArrow, box);
    };
    TFrm_AA_PatchEdit1 copies(host);
    copies.PatchKind = 100;
    copies.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(copies.BoxGoodsFlag->isEditable());
    EXPECT_LE(arrow(copies.BoxGoodsFlag).width(), 0);
    EXPECT_GE(copies.BoxGoodsFlag->lineEdit()->width(), copies.BoxGoodsFlag->width() - 8);
    // A kind with entries keeps its arrow.
    TFrm_AA_PatchEdit1 flags(host);
    flags.PatchKind = -10;
    flags.show();
    QCoreApplication::processEvents();
    EXPECT_GT(arrow(flags.BoxGoodsFlag).width(), 0);
}

TEST_F(PatchDialog, DictionaryKindListsEntriesInUseByName)
{
    TFrm_AA_PatchEdit1 d(host);
    d.PatchKind = 2;
    d.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.isFilled(); }, 5000));
    const auto b = lastLoad();
    EXPECT_EQ(b["flag"], 0);
    EXPECT_EQ(b["tablename"], "aa_unit");
    EXPECT_EQ(b["fldname"], "name,unitid");
    EXPECT_EQ(b["sort"], " name asc");
    EXPECT_EQ(b["condition"], "useflag=0");
    EXPECT_EQ(d.Label4->text(), "更新产品单位为：");
    ASSERT_EQ(d.BoxGoodsFlag->count(), 4);
    EXPECT_EQ(d.BoxGoodsFlag->itemText(0), "");
    EXPECT_EQ(d.BoxGoodsFlag->currentIndex(), 0);
    d.BitBtn2Click();
    EXPECT_EQ(d.PatchValue, 0);
    EXPECT_EQ(d.PatchText, "");
    EXPECT_EQ(d.PatchShowField(), "by_goodsunit");
}

TEST_F(PatchDialog, TheKeyboardAloneChoosesAnEntryOnceTheListIsIn)
{
    TFrm_AA_PatchEdit1 d(host);
    d.PatchKind = 2;
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.isFilled() && d.isEnabled(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == d.BoxGoodsFlag; }, 2000))
        << "the list, not the dialog, has the focus after the load";
    QTest::keyClick(d.BoxGoodsFlag, Qt::Key_Down);
    EXPECT_EQ(d.BoxGoodsFlag->currentIndex(), 1);
    QTest::keyClick(d.BoxGoodsFlag, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), d.BitBtn2);
    QTest::keyClick(d.BitBtn2, Qt::Key_Return);
    EXPECT_EQ(d.Confirmed, 1);
    EXPECT_EQ(d.PatchValue, d.BoxGoodsFlag->itemData(1).toInt());
    EXPECT_NE(d.PatchValue, 0);
}

TEST_F(PatchDialog, FlagKindsAndKindsWithoutEntries)
{
    {
        TFrm_AA_PatchEdit1 d(host);
        d.PatchKind = -10;
        d.show();
        EXPECT_EQ(d.BoxGoodsFlag->currentText(), "停用");
        d.BitBtn2Click();
        EXPECT_EQ(d.PatchValue, 1);
        EXPECT_EQ(d.PatchText, "停用");
    }
    {
        TFrm_AA_PatchEdit1 d(host);
        d.PatchKind = -15;
        d.show();
        EXPECT_EQ(d.Label4->text(), "名称：");
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(d.Confirmed, 0);
    }
    {
        // The customer list's party flags: nothing to choose, and no stray value.
        MyRegisterCatalogueWindows();
        std::unique_ptr<QWidget> w(WindowRegistry::instance().create("TFrm_AA_PatchEdit1", host, {{"PatchKind", -16}}));
        auto* d = qobject_cast<TFrm_AA_PatchEdit1*>(w.get());
        ASSERT_TRUE(d);
        d->show();
        d->BitBtn2Click();
        EXPECT_EQ(w->property("Confirmed").toInt(), 1);
        EXPECT_EQ(w->property("PatchValue").toInt(), -1);
        EXPECT_EQ(w->property("PatchShowField").toString(), "");
    }
}

TEST_F(PatchDialog, BatchQueryAsksForValues)
{
    TMyRecordingSink sink;
    TFrm_Clt_BatchQuery1 d(host);
    d.show();
    EXPECT_EQ(d.ComboBox1->count(), 5);
    d.Memo1->setPlainText("\n\n");
    d.BitBtn4Click();
    EXPECT_EQ(sink.texts(), QStringList{"请输入查询内容！"});
    EXPECT_EQ(d.Confirmed, 0);
    EXPECT_TRUE(d.isVisible());
    d.ComboBox1->setCurrentIndex(4);
    d.Memo1->setPlainText("690\n691");
    d.BitBtn4Click();
    EXPECT_EQ(d.Confirmed, 1);
    EXPECT_EQ(d.BatchCondition, " and ( a.barcode='690' or a.barcode='691')");
}

} // namespace
