// Request bodies of the organisation windows (exact keys, order and types), the
// staff picker's conditions and the rights matrix with the change list it yields.
#include "core/request/delta.h"
#include "core/request/savelists.h"
#include "core/session.h"
#include "organisation/orgrequests.h"
#include "organisation/rightsmatrix.h"
#include "platform/data/memtable.h"

#include <gtest/gtest.h>

namespace {

// Checks the request builders and the rights matrix without a server, by comparing what they
// produce with literal text. The fixture fixes account, operator and clock, so the stamps in the
// expected bodies are constants. Rights take a longer path: the matrix is prepared, loaded and
// displayed, toggles change its marks, apply writes the difference into a MemTable, and the delta
// builder turns the row states of that table into the insert and delete lists of the staff
// request. The later tests follow that path in parts and as a whole.
class Bodies : public ::testing::Test {
protected:
    void SetUp() override
    {
        MySession.accountid = 1;
        MySession.opid = 3;
        MySetNowClock([] { return QDateTime(QDate(2024, 1, 2), QTime(10, 0)); });
    }
    // An empty function takes the fixed clock away again, so the frozen time does not outlast the
    // test.
    void TearDown() override { MySetNowClock({}); }
    // Comparing the whole text also catches a changed key order and a number that became a string,
    // such as 7 against "7".
    static std::string dump(const ServerRequest& r) { return r.json().dump(); }
};

TEST_F(Bodies, TreeAddKeepsKeyOrderAndTypes)
{
    // The name goes out twice, for name and namecode, followed by the parent. A quote is doubled
    // in every place, even in tbcode, which has no quotes around it: A'1 becomes A''1.
    struct Case {
        const char* name;
        const char* code;
        int parent;
        const char* expected;
    } cases[] = {
        {"O'K", "A'1", 7,
         R"({"loginflag":"0","accountid":1,"opid":3,"treeflag":"0","tbname":"aa_companytype",)"
         R"("fldcontent":"'O''K','O''K',7","condition":"tablecode='A''1'","keyid":"companytypeid",)"
         R"("parentid":7,"tbcode":"A''1"})"},
        // No code: the built-in value in the test, an empty tbcode, the server numbers it.
        {"AB", "", -1,
         R"({"loginflag":"0","accountid":1,"opid":3,"treeflag":"0","tbname":"aa_companytype",)"
         R"("fldcontent":"'AB','AB',-1","condition":"tablecode='vrn2020'","keyid":"companytypeid",)"
         R"("parentid":-1,"tbcode":""})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dump(MyTreeAddRequest("aa_companytype", "companytypeid", c.parent, QString::fromUtf8(c.name),
                                        QString::fromUtf8(c.code))),
                  c.expected)
            << c.name;
}

TEST_F(Bodies, TreeUpdateSendsOnlyTheNameWhenItChangedAndAlwaysTheCode)
{
    // The stored row is always "Old" with code "B7". A changed code appears quoted in checkfld,
    // while an unchanged one leaves the built-in value there. An emptied code counts as a change
    // and gives two bare quotes.
    struct Case {
        const char *name, *code, *fld, *check;
    } cases[] = {
        {"Old", "A1", "tablecode='A1'", "'A1'"},                          // only the code changed
        {"New", "B7", "name='New',namecode='New',tablecode='B7'", "'vrn2020'"}, // only the name
        {"Old", "", "tablecode=''", "''"},                                 // code emptied
        {"O'N", "C'", "name='O''N',namecode='O''N',tablecode='C'''", "'C'''"},
    };
    for (const Case& c : cases) {
        const auto j = MyTreeUpdateRequest("aa_goodstype", "goodstypeid", 12, 4, QString::fromUtf8(c.name),
                                           QString::fromUtf8(c.code), "Old", "B7")
                           .json();
        EXPECT_EQ(j["fldcontent"], c.fld) << c.name << c.code;
        EXPECT_EQ(j["checkfld"], c.check) << c.name << c.code;
    }
    // The whole body once, for a change of name only under parent -1. Row id and parent travel as
    // numbers, the flags as strings.
    EXPECT_EQ(dump(MyTreeUpdateRequest("aa_goodstype", "goodstypeid", 12, -1, "X", "B7", "Old", "B7")),
              R"({"loginflag":"0","accountid":1,"opid":3,"treeflag":"1","updateflag":"0","tbname":"aa_goodstype",)"
              R"("fldcontent":"name='X',namecode='X',tablecode='B7'","checkfld":"'vrn2020'","keyid":"goodstypeid",)"
              R"("tbid":12,"parentid":-1})");
    // Deleting all sends just the table name, with neither a condition nor a key.
    EXPECT_EQ(dump(MyTreeDeleteAllRequest("aa_goodstype")),
              R"({"loginflag":"0","accountid":1,"opid":3,"treeflag":"2","tbname":"aa_goodstype"})");
}

TEST_F(Bodies, TreeRightsFailClosedForOtherTables)
{
    // Tables without a tree right of their own get row 0. In the matrix that is the heading row,
    // where the tests below show a toggle has no effect.
    EXPECT_EQ(MyTreeRightRow("aa_goodstype"), 8);
    EXPECT_EQ(MyTreeRightRow("aa_companytype"), 5);
    EXPECT_EQ(MyTreeRightRow("aa_department"), 0);
    EXPECT_EQ(MyTreeRightRow(""), 0);
}

TEST_F(Bodies, RightCopyCarriesOneArrayPerTarget)
{
    // The targets are numbered from 0, so three of them give rowcnt 3 and the keys insertdata0 to
    // insertdata2. The source id is a number, the target ids stay strings.
    EXPECT_EQ(dump(MyRightCopyRequest(5, {"7", "8", "12"})),
              R"({"loginflag":"0","accountid":1,"opid":3,"souid":5,"rowcnt":3,"insertdata0":["7"],)"
              R"("insertdata1":["8"],"insertdata2":["12"]})");
}

// ---- staff save ----------------------------------------------------------------------
vrn::MemTable rightsTable()
{
    // The column order matters, because addLoadedRight passes its values by position. The table
    // has to be open before it takes rights, as the last test shows with a closed one.
    vrn::MemTable t;
    t.addColumn({QStringLiteral("authoritydetailid"), vrn::FieldType::Int32});
    t.addColumn({QStringLiteral("staffid"), vrn::FieldType::Int32});
    t.addColumn({QStringLiteral("tablecode"), vrn::FieldType::WideString});
    t.open();
    return t;
}

void addLoadedRight(vrn::MemTable& t, int id, const QString& code)
{
    // The same values are given twice, as current and as original, with the state Unchanged. The
    // row then counts as loaded from the server, so removing it yields a delete.
    t.appendStoredRow(vrn::RowState::Unchanged, {qlonglong(id), qlonglong(2), code}, {qlonglong(id), qlonglong(2), code});
}

TEST_F(Bodies, NewMemberWithoutCodeIsNumberedByTheServer)
{
    TMyStaffFields f;
    f.name = QStringLiteral("张三");
    f.loginflag_p = true;
    const TMyStaffSave s = MyStaffInsertLists(f);
    // Open but empty, so the detail table is named in the body with all three counts at 0.
    vrn::MemTable rights = rightsTable();
    TMyDeltaBuilder delta;
    const auto r = MyStaffEditMulitRequest(f, s, 0, QString(), &rights, delta);
    // With no code, fldname lists ten columns but fldcontent holds nine values: tablecode is last
    // and its value is left to the server. Billflag is 1 here and 0 when a code is given.
    EXPECT_EQ(dump(r),
              "{\"loginflag\":\"0\",\"accountid\":1,\"opid\":3,\"updateflag\":\"1\",\"tbcnt\":1,\"tbname\":\"aa_staff\","
              "\"fldname\":\"name,useflag,loginflag_p,loginflag_m,gly_flag,zjy_flag,startdate,updatetime,updateopid,"
              "tablecode\",\"fldcontent\":\"'张三',0,1,0,0,0,'2024-01-02','2024-01-02 10:00:00',3\","
              "\"condition\":\"tablecode=''\",\"repeat\":\"员工编号\",\"tbid\":\"staffid\",\"checkid\":\"tablecode=''\","
              "\"checkfld\":\"\",\"m_tbid\":0,\"billflag\":1,\"billid\":\"3\",\"referbillid\":\"0\","
              "\"detailtbname0\":\"xt_authoritydetail\",\"insertcnt0\":0,\"editcnt0\":0,\"delcnt0\":0}");
}

TEST_F(Bodies, InsertListsTakeFilledFieldsInOrderAndTheCodeLast)
{
    // The order of the lists is fixed and does not follow the order of assignment: the code is set
    // second here and still comes last. Empty fields such as phone are left out, while the five
    // flags are written even when false.
    TMyStaffFields f;
    f.name = QStringLiteral("O'Neil");
    f.tablecode = QStringLiteral("A01");
    f.birthday = QDate(1985, 3, 14);
    f.departmentid = 7;
    f.remark = QStringLiteral("r");
    f.gly_flag = true;
    const TMyStaffSave s = MyStaffInsertLists(f);
    EXPECT_EQ(s.fldname, "name,birthday,departmentid,remark,useflag,loginflag_p,loginflag_m,gly_flag,zjy_flag,"
                         "startdate,updatetime,updateopid,tablecode");
    EXPECT_EQ(s.fldcontent, "'O''Neil','1985-03-14',7,'r',0,0,0,1,0,'2024-01-02','2024-01-02 10:00:00',3,'A01'");
    EXPECT_EQ(s.billflag, 0);
}

vrn::MemTable loadedStaff()
{
    vrn::MemTable t;
    for (const char* c : {"staffid", "departmentid"})
        t.addColumn({QString::fromLatin1(c), vrn::FieldType::Int32});
    for (const char* c : {"name", "namecode", "tablecode", "phone", "sex", "remark"})
        t.addColumn({QString::fromLatin1(c), vrn::FieldType::WideString});
    for (const char* c : {"birthday", "entrydate", "leavedate"})
        t.addColumn({QString::fromLatin1(c), vrn::FieldType::Date});
    for (const char* c : {"useflag", "loginflag_p", "loginflag_m", "gly_flag", "zjy_flag"})
        t.addColumn({QString::fromLatin1(c), vrn::FieldType::Boolean});
    t.open();
    // The row is filled as a new one, and mergeChanges then makes its values the stored state that
    // later edits are compared with. The entry and leave dates are never set and stay null, which
    // the update test needs.
    const int r = t.appendRow();
    t.setValue(r, "staffid", 2);
    t.setValue(r, "departmentid", 4);
    t.setValue(r, "name", QStringLiteral("张三"));
    t.setValue(r, "namecode", QStringLiteral("ZS"));
    t.setValue(r, "tablecode", QStringLiteral("002"));
    t.setValue(r, "birthday", QDate(1985, 3, 14));
    t.setValue(r, "loginflag_p", true);
    // Set to false explicitly, so that these flags are not null in the loaded row.
    for (const char* c : {"useflag", "loginflag_m", "gly_flag", "zjy_flag"})
        t.setValue(r, QString::fromLatin1(c), false);
    t.mergeChanges();
    return t;
}

TEST_F(Bodies, UpdateAssignsChangedFieldsAndAlwaysTheStamps)
{
    const vrn::MemTable row = loadedStaff();
    // Fields equal to the loaded row, so each case shows just the effect of its own change.
    auto same = [] {
        TMyStaffFields f;
        f.name = QStringLiteral("张三");
        f.namecode = QStringLiteral("ZS");
        f.tablecode = QStringLiteral("002");
        f.birthday = QDate(1985, 3, 14);
        f.departmentid = 4;
        f.loginflag_p = true;
        return f;
    };
    const QString stamps = QStringLiteral("updatetime='2024-01-02 10:00:00',updateopid=3");
    // Empty dates whose columns are null are written as null once more.
    const QString nullDates = QStringLiteral("entrydate=null,leavedate=null,");
    // Department 0 means none and becomes NULL, and an emptied date becomes null. The assignments
    // keep a fixed order: in the last case the two dates stand between the name and the use flag.
    struct Case {
        const char* what;
        std::function<void(TMyStaffFields&)> change;
        QString fld;
    } cases[] = {
        {"nothing", [](TMyStaffFields&) {}, nullDates + stamps},
        {"department cleared", [](TMyStaffFields& f) { f.departmentid = 0; },
         QStringLiteral("departmentid=NULL,") + nullDates + stamps},
        {"department 7", [](TMyStaffFields& f) { f.departmentid = 7; },
         QStringLiteral("departmentid=7,") + nullDates + stamps},
        {"birthday emptied", [](TMyStaffFields& f) { f.birthday = QDate(); },
         QStringLiteral("birthday=null,") + nullDates + stamps},
        {"quote and left", [](TMyStaffFields& f) { f.name = QStringLiteral("O'Neil"); f.useflag = true; },
         QStringLiteral("name='O''Neil',") + nullDates + QStringLiteral("useflag=1,") + stamps},
    };
    for (const Case& c : cases) {
        TMyStaffFields f = same();
        c.change(f);
        EXPECT_EQ(MyStaffAssignments(f, row).fldcontent, c.fld) << c.what;
    }

    TMyDeltaBuilder delta;
    TMyStaffFields f = same();
    f.tablecode = QStringLiteral("A01");
    // The code changes from 002 to A01, so checkfld asks whether A01 is already taken. Passing no
    // rights table leaves the insert count at 0.
    auto j = MyStaffEditMulitRequest(f, MyStaffAssignments(f, row), 2, "002", nullptr, delta).json();
    EXPECT_EQ(j["updateflag"], "2");
    EXPECT_EQ(j["fldname"], "");
    EXPECT_EQ(j["condition"], "staffid=2");
    EXPECT_EQ(j["checkid"], "staffid=2");
    EXPECT_EQ(j["checkfld"], "tablecode='A01'");
    EXPECT_EQ(j["m_tbid"], 2);
    EXPECT_EQ(j["billflag"], 0);
    EXPECT_EQ(j["insertcnt0"], 0);
    // With the code back at its old value there is no duplicate to look for, and checkfld becomes
    // a condition on negative ids. Otherwise the member's own row would match his own code.
    f.tablecode = QStringLiteral("002");
    j = MyStaffEditMulitRequest(f, MyStaffAssignments(f, row), 2, "002", nullptr, delta).json();
    EXPECT_EQ(j["checkfld"], "staffid<0");
}

TEST_F(Bodies, RightsTravelAsDetailZero)
{
    vrn::MemTable rights = rightsTable();
    // The right must be in the table as well as in the matrix: the matrix knows only the code,
    // while the delete needs the id 9 of the row.
    addLoadedRight(rights, 9, "0100102");
    RightsMatrix m;
    m.prepare();
    m.load({"0100102"});
    m.display();
    m.toggle(3, 3);   // grant 员工目录 新增
    m.toggle(1, 2);   // revoke the loaded 系统字典 浏览
    // The toggles change only the matrix. The table gets them here, and the request has to be
    // built afterwards to carry them.
    ASSERT_TRUE(m.apply(rights));
    TMyStaffFields f;
    f.name = "X";
    TMyDeltaBuilder delta;
    const auto j = MyStaffEditMulitRequest(f, MyStaffInsertLists(f), 0, {}, &rights, delta).json();
    // Granting (3, 3) gives one insert with code 0100303, revoking (1, 2) gives one delete by the
    // id of its row.
    EXPECT_EQ(j["insertcnt0"], 1);
    EXPECT_EQ(j["insertdata0"], nlohmann::ordered_json::parse(
                                    R"(["tablecode","'0100303'","authoritydetailid=0","","authoritydetailid"])"));
    EXPECT_EQ(j["delcnt0"], 1);
    EXPECT_EQ(j["deldata0"], nlohmann::ordered_json::parse(R"(["authoritydetailid=9"])"));
}

// ---- staff picker conditions ------------------------------------------------------------
TEST(StaffPick, ConditionByModeDepartmentAndKeyword)
{
    // One keyword is searched in five columns, with its quote doubled in each pattern.
    const QString kw = MyStaffKeywordCondition(QStringLiteral("O'N"));
    EXPECT_EQ(kw, " (tablecode like '%O''N%' or name like '%O''N%' or namecode like '%O''N%' or by_department like "
                  "'%O''N%' or by_departmentcode like '%O''N%')");
    // Modes 1 to 3 ask for a member who may log in, 2 and 3 also leave out the source, and 3
    // leaves out those with gly_flag. An unknown mode such as 9 acts like 0 and ignores the
    // source. Department 0 adds no condition, and useflag=0 always closes the text.
    struct Case {
        int mode;
        QString base;
        int source, dept;
        QString expected;
    } cases[] = {
        {0, "1=1", 0, 0, "1=1 and useflag=0"},
        {1, "1=1", 0, 3, "1=1 and (loginflag_p=1 or loginflag_m=1) and departmentid=3 and useflag=0"},
        {2, "1=1", 1, 0, "1=1 and (loginflag_p=1 or loginflag_m=1) and staffid<>1 and useflag=0"},
        {3, "1=1", 5, 3,
         "1=1 and (loginflag_p=1 or loginflag_m=1) and gly_flag=0 and staffid<>5 and departmentid=3 and useflag=0"},
        {3, kw, 5, 0, kw + " and (loginflag_p=1 or loginflag_m=1) and gly_flag=0 and staffid<>5 and useflag=0"},
        {9, "1=1", 5, 0, "1=1 and useflag=0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyStaffPickCondition(c.mode, c.base, c.source, c.dept), c.expected) << c.mode;
}

// ---- rights matrix -----------------------------------------------------------------------
TEST(Rights, LoadSkipsCodesWithoutAPlaceInTheGrid)
{
    RightsMatrix m;
    m.prepare();
    // Only 0100303 and 0101907 are taken. The other six fail on letters, row 20, column 8, a
    // different prefix, column 1 and an eighth digit, and load returns how many it skipped.
    EXPECT_EQ(m.load({"0100303", "0101907", "01xx", "0102002", "0100308", "0200303", "0100301", "01003031"}), 6);
    EXPECT_TRUE(m.granted(3, 3));
    EXPECT_TRUE(m.granted(19, 7)) << "an untested cell is marked like any other";
    int marked = 0;
    // Runs over the headings and one row and column past the grid, so a skipped code that left a
    // mark at an edge would be counted.
    for (int r = 0; r <= 20; ++r)
        for (int c = 0; c <= 8; ++c)
            marked += m.granted(r, c);
    EXPECT_EQ(marked, 2);
    // Loaded marks are the base for comparison, not changes.
    EXPECT_FALSE(m.hasChanges());
}

TEST(Rights, CommandsActOnlyOnShownDataCells)
{
    RightsMatrix m;
    m.prepare();
    m.setAll(true);
    m.toggle(3, 3);
    EXPECT_FALSE(m.hasChanges()) << "nothing changes before the grid is displayed";
    m.display();
    // Row 0 and columns 0 and 1 hold headings, so none of these five calls may mark a cell.
    m.setRow(0, true);
    m.setColumn(1, true);
    m.setColumn(0, true);
    m.toggle(0, 3);
    m.toggle(3, 1);
    EXPECT_FALSE(m.hasChanges());
    // A row has six cells for rights, columns 2 to 7.
    m.setRow(9, true);
    EXPECT_EQ(m.grantedChanges(), 6);
    // Column 3 has 19 rows, but the cell in row 9 is already granted, which leaves 18 new ones.
    m.setColumn(3, true);
    EXPECT_EQ(m.grantedChanges(), 6 + 18);
    // Nothing was loaded, so clearing every cell leads back to the base and no change remains.
    m.setAll(false);
    EXPECT_FALSE(m.hasChanges());
    m.toggle(5, 5);
    m.toggle(5, 5);
    EXPECT_FALSE(m.hasChanges()) << "a double toggle ends where it started";
}

TEST(Rights, ChangeSequencesGiveTheDeltaTheyEndIn)
{
    auto deltaOf = [](vrn::MemTable& t) {
        // A fresh builder for each call, so the counts come from the present row states alone.
        TMyDeltaBuilder d;
        d.build(t, QStringLiteral("authoritydetailid"));
        return std::pair{d.insertCount, d.deleteCount};
    };
    // Clearing ten loaded rights deletes ten rows and inserts none.
    {
        vrn::MemTable t = rightsTable();
        QStringList codes;
        for (int r = 1; r <= 10; ++r) {
            // The codes run from 0100102 for row 1 to 0101002 for row 10, and each one goes into
            // both the matrix and the table.
            codes << RightsMatrix::code(r, 2);
            addLoadedRight(t, 100 + r, codes.last());
        }
        RightsMatrix m;
        m.prepare();
        m.load(codes);
        m.display();
        m.setAll(false);
        EXPECT_EQ(m.revokedChanges(), 10);
        ASSERT_TRUE(m.apply(t));
        EXPECT_EQ(deltaOf(t), std::pair(0, 10));
        EXPECT_FALSE(m.hasChanges()) << "the current marks became the base";
    }
    // Revoked, applied for a save that failed, granted again: a delete plus an insert.
    {
        vrn::MemTable t = rightsTable();
        addLoadedRight(t, 9, "0100303");
        RightsMatrix m;
        m.prepare();
        m.load({"0100303"});
        m.display();
        m.toggle(3, 3);
        // No merge follows this apply, just as after a failed save, so the row stays marked as
        // deleted. The second apply adds a new row instead of reviving it.
        ASSERT_TRUE(m.apply(t));
        m.toggle(3, 3);
        ASSERT_TRUE(m.apply(t));
        EXPECT_EQ(deltaOf(t), std::pair(1, 1));
    }
    // A pending insert revoked before the next save vanishes.
    {
        vrn::MemTable t = rightsTable();
        RightsMatrix m;
        m.prepare();
        m.display();
        m.toggle(2, 3);
        ASSERT_TRUE(m.apply(t));
        EXPECT_EQ(deltaOf(t), std::pair(1, 0));
        // The row was never stored, so taking the right back drops it from the table and leaves no
        // delete to send.
        m.toggle(2, 3);
        ASSERT_TRUE(m.apply(t));
        EXPECT_EQ(deltaOf(t), std::pair(0, 0));
    }
    // A table that never loaded takes nothing, and the changes stay pending.
    {
        // Never opened and without columns. Because apply returns false and keeps the old base,
        // the same changes can be applied again later.
        vrn::MemTable closed;
        RightsMatrix m;
        m.prepare();
        m.display();
        m.toggle(3, 3);
        EXPECT_FALSE(m.apply(closed));
        EXPECT_TRUE(m.hasChanges());
    }
}

} // namespace
