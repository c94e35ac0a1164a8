// Client SQL fragments: the dialect rewrite, the fragment checks and the authorizer.
#include "countplan.h"
#include "sqlfragment.h"
#include "sqlguard.h"
#include "sqlite.h"
#include "store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vrnsrv;

// The comparison is on the exact text, so blanks and parentheses in the expected SQL count as much
// as the words.
struct RewriteCase {
    const char* in;
    const char* out;
};

TEST(SqlRewrite, SqlServerFormsBecomeSqlite)
{
    // A convert with both a style and a length gives two nested cuts: style 23 takes 10 characters
    // inside, nvarchar(10) takes 10 again outside, while a bare nvarchar leaves just the inner
    // one. The month difference counts calendar months: from 2023-12 to 2024-02 it gives (2024 -
    // 2023) * 12 + 2 - 12 = 2. Folding to IN starts at three equalities on one column, so "a=1 or
    // a=2" stays. In "a=1 or a=2 or a=3 and b=1" the last term belongs to the AND, which leaves
    // two and folds nothing.
    const RewriteCase cases[] = {
        {"a.name like '%x%'", "a.name like '%x%'"},
        {"convert(nvarchar(10),a.updatetime,23)='2024-05-06'", "(substr(substr(a.updatetime,1,10),1,10))='2024-05-06'"},
        {"convert(nvarchar,a.updatetime,23) >= '2024-01-01'", "(substr(a.updatetime,1,10)) >= '2024-01-01'"},
        {"convert(varchar(19),x,120)", "(substr(substr(x,1,19),1,19))"},
        {"convert(int, a.code)", "(CAST(a.code AS INTEGER))"},
        {"updatetime<=getdate()", "updatetime<=vrn_now()"},
        {"GETDATE ( )", "vrn_now()"},
        {"datediff(day,a.startdate,getdate())<=7",
         "(CAST(julianday(date(vrn_now())) - julianday(date(a.startdate)) AS INTEGER))<=7"},
        {"datediff(month,a,b)=1",
         "((CAST(strftime('%Y',b) AS INTEGER) - CAST(strftime('%Y',a) AS INTEGER)) * 12 + "
         "CAST(strftime('%m',b) AS INTEGER) - CAST(strftime('%m',a) AS INTEGER))=1"},
        {"isnull(a.qty,0)>0", "ifnull(a.qty,0)>0"},
        {"name=N'张三'", "name='张三'"},
        {"goodsid in (select top 5 goodsid from aa_goods order by goodsid)",
         "goodsid in (select goodsid from aa_goods order by goodsid LIMIT 5)"},
        // Quoted text is never rewritten.
        {"remark='getdate() top 1 isnull(x)'", "remark='getdate() top 1 isnull(x)'"},
        {"a=1 or a=2", "a=1 or a=2"},
        {"a.code='1' or a.code='2' or a.code='3'", "a.code IN ('1','2','3')"},
        // AND binds tighter than OR: only whole OR terms are folded.
        {"x=1 and a=1 or a=2 or a=3 or a=4", "x=1 and a=1 or a IN (2,3,4)"},
        {"a=1 or a=2 or a=3 and b=1", "a=1 or a=2 or a=3 and b=1"},
        {"(c=1 or c=2 or c=3) and useflag=0", "(c IN (1,2,3)) and useflag=0"},
    };
    for (const auto& c : cases) {
        const Fragment f = prepareFragment(QString::fromUtf8(c.in));
        // A refused fragment ends the whole test here, since its sql would have nothing to
        // compare.
        ASSERT_TRUE(f.ok) << c.in;
        EXPECT_EQ(f.sql.toStdString(), c.out) << c.in;
    }
}

TEST(SqlRewrite, LongOrChainStaysBelowSqliteDepthLimit)
{
    // SQLite parses a chain of ORs as a tree one level deeper per term, and its default limit on
    // expression depth is 1000. 1500 terms would therefore fail to compile unless they are folded
    // into a single IN list.
    QStringList terms;
    for (int i = 0; i < 1500; ++i) terms << QStringLiteral("a.tablecode='C%1'").arg(i);
    const Fragment f = prepareFragment(terms.join(QStringLiteral(" or ")));
    ASSERT_TRUE(f.ok);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // C7 lies within the generated C0 to C1499 and X does not, so the count below must be 1. That
    // shows the folded list still selects by value and not merely that it compiles.
    ASSERT_TRUE(execScript(db, "CREATE TABLE t (tablecode text); INSERT INTO t VALUES ('C7'), ('X');", nullptr));
    Stmt st(db, QStringLiteral("SELECT count(*) FROM t a WHERE (%1)").arg(f.sql));
    ASSERT_TRUE(st.ok()) << st.error().toStdString();
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.integer(0), 1);
    // The statement has to go before the connection: sqlite3_close answers SQLITE_BUSY and leaves
    // the database open while a prepared statement remains.
    st = Stmt();
    sqlite3_close(db);
}

TEST(SqlFragment, RefusesWhatCouldEndOrHideAStatement)
{
    // Fragments are placed inside parentheses, as in WHERE (%1) above. "goodsid=1) or (1=1" has as
    // many opening as closing marks, yet its first ")" would close the outer one, so the running
    // depth may not fall below zero. Comparing totals at the end would let it through.
    const char* refused[] = {
        "goodsid=1; delete from aa_staff",
        "goodsid=1;",
        "goodsid=1 -- and useflag=0",
        "goodsid=1 /* x */",
        "name='abc",
        "goodsid=1) or (1=1",
        "(goodsid=1",
    };
    for (const char* s : refused) {
        const Fragment f = prepareFragment(QString::fromUtf8(s));
        EXPECT_FALSE(f.ok) << s;
        // A refusal must also carry a message, not just a false ok.
        EXPECT_FALSE(f.error.isEmpty()) << s;
    }
    // This expression is balanced and otherwise valid, so its 500 levels of nesting are the one
    // reason to refuse it.
    const QString deep = QString(500, QLatin1Char('(')) + QStringLiteral("1") + QString(500, QLatin1Char(')'));
    EXPECT_FALSE(prepareFragment(deep).ok);
    // The same characters inside literals are text.
    for (const char* s : {"name='a;b'", "remark='-- not a comment'", "name='O''Brien'", "name='(x'"})
        EXPECT_TRUE(prepareFragment(QString::fromUtf8(s)).ok) << s;
}

TEST(SqlFragment, SelectListsTableNamesAndSplitting)
{
    // The TOP clause is taken off the column list and its number returned apart, so the columns
    // can be used in a SELECT that ends in LIMIT.
    const SelectList s = splitTop(QStringLiteral("top 1 name,textureid"));
    EXPECT_EQ(s.top, 1);
    EXPECT_EQ(s.columns, QStringLiteral("name,textureid"));
    // -1 stands for "no TOP given". A column such as topcode that merely begins with those letters
    // must give it too, so the word has to end before it counts as the keyword.
    EXPECT_EQ(splitTop(QStringLiteral("*")).top, -1);
    EXPECT_EQ(splitTop(QStringLiteral("topcode,name")).top, -1);

    QString t, a;
    // Both out parameters are reused by the calls that follow, so they are read straight after
    // each success. Nothing here relies on their content after a refusal.
    EXPECT_TRUE(parseTableName(QStringLiteral("v_aa_goodslist a"), &t, &a));
    EXPECT_EQ(t, QStringLiteral("v_aa_goodslist"));
    EXPECT_EQ(a, QStringLiteral("a"));
    // Tabs and line breaks separate the name from its alias just as blanks do, and blanks around
    // the whole are dropped.
    EXPECT_TRUE(parseTableName(QStringLiteral(" aa_goods\t\n g "), &t, &a));
    EXPECT_EQ(t + u'|' + a, QStringLiteral("aa_goods|g"));
    // Accepted is a plain name with an alias. A second table, a subquery, a third word, an empty
    // text and even a schema prefix like "main." are refused.
    for (const char* bad : {"aa_goods;", "aa_goods a b", "aa_goods,aa_staff", "(select 1)", "", "main.aa_goods"})
        EXPECT_FALSE(parseTableName(QString::fromUtf8(bad), &t, &a)) << bad;

    // Of the five commas here only two split: the one inside the quotes and the two inside substr(
    // ) belong to their parts. The parts come back trimmed, so " 3" becomes "3".
    EXPECT_EQ(splitTopLevel(QStringLiteral("'a,b',substr(x,1,2), 3")),
              (QStringList{QStringLiteral("'a,b'"), QStringLiteral("substr(x,1,2)"), QStringLiteral("3")}));
}

class GuardTest : public ::testing::Test {
protected:
    // srv_staffpwd is created and filled like the other tables, so that the tests can tell a table
    // that is hidden from one that does not exist.
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(execScript(db,
            "CREATE TABLE aa_goods (goodsid integer primary key, name text);"
            "CREATE TABLE aa_staff (staffid integer primary key, name text, gly_flag bit);"
            "CREATE TABLE srv_staffpwd (staffid integer, pwdhash text);"
            "CREATE VIEW v_goods AS SELECT * FROM aa_goods;"
            "INSERT INTO aa_goods VALUES (1,'a'),(2,'b'); INSERT INTO aa_staff VALUES (1,'x',0);"
            "INSERT INTO srv_staffpwd VALUES (1,'hash');", nullptr));
        // The guard goes in after the script has built the tables. The catalogue is then read with
        // no GuardScope open, and statements outside a scope pass.
        installGuard(db);
        cat = Catalog::load(db);
    }
    // GoogleTest calls this even when an assertion in SetUp failed. db starts as null and
    // sqlite3_close accepts null, so that path needs no check.
    void TearDown() override { sqlite3_close(db); }

    // Compiles under the guard; empty when allowed, else the refusal.
    QString compile(const QString& sql, Guard::Write w = Guard::Write::None, const char* table = "")
    {
        // A new Guard for each call means denied starts out empty, and a refusal from an earlier
        // statement cannot be taken for this one's.
        Guard g;
        g.catalog = &cat;
        g.write = w;
        g.writeTable = QString::fromUtf8(table);
        // The column is locked in each call, so an UPDATE that names it is refused even when its
        // kind and table are the permitted ones.
        g.lockedColumns.insert(QStringLiteral("gly_flag"));
        // The scope must be open before the Stmt is built, because the checks happen while SQLite
        // compiles. Declared first, it also outlives the statement.
        GuardScope scope(db, g);
        Stmt st(db, sql);
        if (st.ok()) return {};
        // The guard's own reason comes first. When it recorded none, the statement's error is
        // returned, so a failure of another kind does not look like permission.
        return g.denied.isEmpty() ? st.error() : g.denied;
    }

    // Joins the cells of the three tables into one text, starting "1|a|2|b|" for the rows of
    // SetUp, so a changed, added or missing row shows in one comparison. It must run outside a
    // GuardScope, since it reads srv_staffpwd.
    QString snapshot()
    {
        QString s;
        for (const char* t : {"aa_goods", "aa_staff", "srv_staffpwd"}) {
            Stmt st(db, QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t)));
            while (st.step() == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count(st.get()); ++i) s += st.text(i) + '|';
        }
        return s;
    }

    sqlite3* db = nullptr;
    Catalog cat;
};

TEST_F(GuardTest, CatalogHidesServerTables)
{
    // Lookup ignores case. A view is known, and so may be read, but isTable tells it apart from a
    // real table. The server's own table and SQLite's schema table are not known at all, although
    // both exist in this database.
    EXPECT_TRUE(cat.knows(QStringLiteral("AA_GOODS")));
    EXPECT_TRUE(cat.knows(QStringLiteral("v_goods")));
    EXPECT_FALSE(cat.isTable(QStringLiteral("v_goods")));
    EXPECT_FALSE(cat.knows(QStringLiteral("srv_staffpwd")));
    EXPECT_FALSE(cat.knows(QStringLiteral("sqlite_master")));
}

TEST_F(GuardTest, AllowsReadsOfKnownObjectsAndTheNamedWrite)
{
    // Reading a view also reads the table beneath it, and the subquery reads a third object. All
    // of them have to be known for the statement to compile.
    EXPECT_EQ(compile("SELECT * FROM v_goods a WHERE (a.goodsid in (select staffid from aa_staff))"), QString());
    // The permission to write covers aa_goods alone. aa_staff appears merely as a source of
    // values, which counts as a read.
    EXPECT_EQ(compile("UPDATE aa_goods SET name=(select name from aa_staff) WHERE (goodsid=1)", Guard::Write::Update, "aa_goods"),
              QString());
    EXPECT_EQ(compile("DELETE FROM aa_goods WHERE (goodsid=1)", Guard::Write::Delete, "aa_goods"), QString());
    EXPECT_EQ(compile("INSERT INTO aa_goods (name) VALUES ('c')", Guard::Write::Insert, "aa_goods"), QString());
}

// The guard holds while a statement is compiled; once compiled it runs as it is,
// never compiled again unchecked, and the server's own statements pass.
TEST_F(GuardTest, AStatementRunsAsCompiledUnderItsScope)
{
    Guard g;
    g.catalog = &cat;
    // Declared outside the inner block so that the statement outlives the scope it was compiled
    // under and is first stepped after the scope has closed.
    Stmt st;
    {
        GuardScope scope(db, g);
        st = Stmt(db, QStringLiteral("SELECT name FROM aa_goods ORDER BY goodsid"));
        ASSERT_TRUE(st.ok());
        // The same text is refused here and accepted below once the scope has ended, so the
        // outcome depends on the scope and not on the statement.
        EXPECT_FALSE(Stmt(db, QStringLiteral("SELECT pwdhash FROM srv_staffpwd")).ok());
        // Another connection of this thread is not under this connection's scope.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
        installGuard(other);
        EXPECT_TRUE(Stmt(other, QStringLiteral("SELECT 1")).ok());
        sqlite3_close(other);
    }
    EXPECT_TRUE(Stmt(db, QStringLiteral("SELECT pwdhash FROM srv_staffpwd")).ok());
    ASSERT_EQ(st.step(), SQLITE_ROW);
    EXPECT_EQ(st.text(0), QStringLiteral("a"));
    // SQLite may recompile a statement by itself during a step, for instance after a schema
    // change. Here that would happen with no scope open and hence unchecked, so the counter has to
    // be 0. The last argument reads it without resetting it.
    EXPECT_EQ(sqlite3_stmt_status(st.get(), SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

TEST_F(GuardTest, RefusesEverythingElseAndChangesNothing)
{
    const QString before = snapshot();
    // w and table are what the guard permits, sql is what is tried. Both must match: an UPDATE of
    // aa_goods fails under a permission to delete from it, and a DELETE on aa_staff fails under a
    // permission for aa_goods. A matching write can still fail, through the locked gly_flag or
    // through a SELECT that reads srv_staffpwd.
    const struct {
        const char* sql;
        Guard::Write w;
        const char* table;
    } cases[] = {
        {"SELECT * FROM srv_staffpwd", Guard::Write::None, ""},
        {"SELECT * FROM aa_goods WHERE goodsid in (select staffid from srv_staffpwd)", Guard::Write::None, ""},
        {"SELECT * FROM sqlite_master", Guard::Write::None, ""},
        {"SELECT * FROM pragma_table_info('aa_staff')", Guard::Write::None, ""},
        {"ATTACH DATABASE ':memory:' AS x", Guard::Write::None, ""},
        {"PRAGMA writable_schema=1", Guard::Write::None, ""},
        {"CREATE TABLE t (x)", Guard::Write::None, ""},
        {"DROP TABLE aa_goods", Guard::Write::None, ""},
        {"BEGIN", Guard::Write::None, ""},
        {"DELETE FROM aa_goods", Guard::Write::None, ""},
        {"DELETE FROM aa_staff WHERE (1)", Guard::Write::Delete, "aa_goods"},
        {"UPDATE aa_goods SET name='x'", Guard::Write::Delete, "aa_goods"},
        {"UPDATE aa_staff SET gly_flag=1", Guard::Write::Update, "aa_staff"},
        {"INSERT INTO aa_staff (name) SELECT pwdhash FROM srv_staffpwd", Guard::Write::Insert, "aa_staff"},
        {"SELECT 1; DELETE FROM aa_goods", Guard::Write::None, ""},
    };
    for (const auto& c : cases) {
        EXPECT_NE(compile(QString::fromUtf8(c.sql), c.w, c.table), QString()) << c.sql;
    }
    EXPECT_EQ(snapshot(), before);
}

// Counting a view with only the joins a condition needs.
class CountPlan : public ::testing::Test {
protected:
    // The view v has the shape the planner handles: LEFT JOINs on the primary key of the joined
    // table. Such a join finds at most one row and drops none, so leaving it out keeps the count.
    // The rows cover the misses: product 3 has no tid and a uid of 7 that is not in u, and pid is
    // NULL throughout, so by_parent is NULL for all products.
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_TRUE(execScript(db, QStringLiteral(R"(
            CREATE TABLE g (gid integer PRIMARY KEY, name text, tid integer, uid integer);
            CREATE TABLE t (tid integer PRIMARY KEY, name text, levelcode text, pid integer);
            CREATE TABLE p (pid integer PRIMARY KEY, name text);
            CREATE TABLE u (uid integer PRIMARY KEY, name text);
            CREATE TABLE pic (picid integer PRIMARY KEY, gid integer, file text);
            CREATE VIEW v AS SELECT a.gid, a.name, t.name AS by_type, t.levelcode AS levelcode, pp.name AS by_parent,
                   u.name AS by_unit, (SELECT file FROM pic WHERE pic.gid = a.gid LIMIT 1) AS by_file
              FROM g a LEFT JOIN t ON t.tid = a.tid LEFT OUTER JOIN p pp ON pp.pid = t.pid
              LEFT JOIN u AS u ON a.uid = u.uid AND u.name <> '';
            CREATE VIEW vstar AS SELECT a.*, u.name AS by_unit FROM g a LEFT JOIN u ON u.uid = a.uid;
            CREATE VIEW vinner AS SELECT a.gid FROM g a JOIN u ON u.uid = a.uid;
            CREATE VIEW vwhere AS SELECT a.gid FROM g a LEFT JOIN u ON u.uid = a.uid WHERE a.gid > 1;
            CREATE VIEW vnokey AS SELECT a.gid, u.name FROM g a LEFT JOIN u ON u.name = a.name;
            CREATE VIEW vgroup AS SELECT a.tid, count(*) AS n FROM g a GROUP BY a.tid;
            CREATE VIEW vdistinct AS SELECT DISTINCT a.tid FROM g a;
            CREATE VIEW vcomma AS SELECT a.gid FROM g a, u;
            INSERT INTO t VALUES (1, 'T1', '01', NULL), (2, 'T2', '0101', NULL);
            INSERT INTO u VALUES (1, 'U1');
            INSERT INTO g VALUES (1, 'x', 1, 1), (2, 'y', 2, NULL), (3, 'z', NULL, 7), (4, 'w', 2, 1);
        )"), nullptr));
        // The views have to exist by now. Tests that create another view later load a planner of
        // their own.
        planner = CountPlanner::load(db);
    }
    void TearDown() override { sqlite3_close(db); }
    // Returns -1 when there is no row to read, a value that no count can have.
    qint64 scalar(const QString& sql)
    {
        Stmt st(db, sql);
        EXPECT_TRUE(st.ok()) << sql.toStdString() << ": " << st.error().toStdString();
        return st.ok() && st.step() == SQLITE_ROW ? st.integer(0) : -1;
    }
    sqlite3* db = nullptr;
    CountPlanner planner;
};

TEST_F(CountPlan, OnlyTheJoinsAConditionNeedsAndTheSameCount)
{
    // joins lists the joins expected in the SQL. One that is not listed must be absent.
    struct Case { const char* cond; std::vector<const char*> joins; };
    const Case cases[] = {
        {"", {}},
        {"a.name like '%x%'", {}},
        {"a.levelcode like '01%'", {"JOIN t"}},
        {"by_parent is null", {"JOIN t", "JOIN p pp"}},  // a join on a join takes the first along
        {"a.by_unit = 'U1' or a.by_type = 'T2'", {"JOIN t", "JOIN u"}},
        {"a.by_file is null", {}},
        {"a.name = 'by_unit'", {}},  // a literal names no column
        {"a.gid in (select gid from g where name <> 'levelcode')", {}},
    };
    for (const auto& c : cases) {
        // For "a.levelcode like '01%'" the query keeps the join on t and counts products 1, 2 and
        // 4, giving 3. by_file needs no join because its subquery depends on a.gid alone.
        const QString sql = planner.countSql("v", "a", QString::fromUtf8(c.cond));
        ASSERT_FALSE(sql.isEmpty()) << c.cond;
        for (const char* j : {"JOIN t", "JOIN p pp", "JOIN u"}) {
            // The literals are compared by content with qstrcmp, as equal literals need not share
            // one address.
            const bool want = std::find_if(c.joins.begin(), c.joins.end(), [&](const char* x) { return !qstrcmp(x, j); }) != c.joins.end();
            EXPECT_EQ(sql.contains(QLatin1String(j)), want) << c.cond << " / " << j << ": " << sql.toStdString();
        }
        // The yardstick is the same condition applied to the complete view with its joins in
        // place. An empty condition must not leave an empty WHERE ( ) behind.
        const QString where = *c.cond ? QStringLiteral(" WHERE (%1)").arg(QString::fromUtf8(c.cond)) : QString();
        EXPECT_EQ(scalar(sql), scalar(QStringLiteral("SELECT count(*) FROM (SELECT * FROM v a%1)").arg(where))) << c.cond;
    }
    // A view with a.* counts too; views of any other shape are left to the plain count.
    EXPECT_EQ(scalar(planner.countSql("vstar", "", "vstar.tid = 2")), 2);
    // Each of these shapes can yield a different number of rows than its base table: an inner or
    // comma join, a filter, grouping, DISTINCT, or a join on u.name, which is not a key and may
    // match several rows. g is a table and not a view.
    for (const char* v : {"vinner", "vwhere", "vnokey", "vgroup", "vdistinct", "vcomma", "g"})
        EXPECT_TRUE(planner.countSql(v, "a", "").isEmpty()) << v;
}

TEST_F(CountPlan, ACountThroughTheOneJoinedTableItsConditionNames)
{
    // A product whose category is gone, and one without a category: both show NULLs there.
    ASSERT_TRUE(execScript(db, QStringLiteral("INSERT INTO g VALUES (5, 'd', 9, NULL), (6, 'e', NULL, NULL)"), nullptr));
    // form says whether such a query is offered at all, nullsPass whether the condition holds for
    // a product with no joined row. Counting through t cannot find those products, so the count is
    // valid only when nullsPass is false.
    struct Case { const char* cond; bool form; bool nullsPass; };
    const Case cases[] = {
        {"a.levelcode like '01%'", true, false},
        {"by_type = 'T2' or a.by_type = 'T1'", true, false},
        {"a.levelcode in (select levelcode from t where pid is null)", true, false},
        {"a.levelcode in (select levelcode from t where name <> 'x')", false, false},  // "name" is the view's too
        {"a.levelcode is null", true, true},                 // true of the NULLs: not this way
        {"coalesce(a.levelcode, '') = ''", true, true},
        {"a.levelcode like '01%' and a.name = 'x'", false, false},  // a base column too
        {"by_parent is null", false, false},                 // a join on a join
        {"by_unit = 'U1'", false, false},                    // joined on more than its key
        {"a.by_file is null", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const QString cond = QString::fromUtf8(c.cond);
        QString probe;
        const QString sql = planner.joinedCountSql("v", "a", cond, &probe);
        ASSERT_EQ(!sql.isEmpty(), c.form) << c.cond;
        if (!c.form) continue;
        Stmt p(db, probe);
        ASSERT_TRUE(p.ok()) << probe.toStdString();
        // The probe returns a row exactly when the condition accepts the NULLs. "a.levelcode is
        // null" does, and products 3, 5 and 6 would be missing from a count that starts from t.
        EXPECT_EQ(p.step() == SQLITE_ROW, c.nullsPass) << c.cond;
        if (!c.nullsPass)
            EXPECT_EQ(scalar(sql), scalar(QStringLiteral("SELECT count(*) FROM (SELECT * FROM v a WHERE (%1))").arg(cond))) << c.cond;
    }
    // A column made from the joined row shows, without one, what its expression makes of NULL.
    ASSERT_TRUE(execScript(db, QStringLiteral("CREATE VIEW vc AS SELECT a.gid, coalesce(t.name, '-') AS by_type FROM g a "
                                              "LEFT JOIN t ON t.tid = a.tid"), nullptr));
    const CountPlanner again = CountPlanner::load(db);
    // The probe must evaluate the view's expression and not simply put NULL in place of by_type.
    // Without a row in t, by_type is '-', so "by_type = '-'" holds, whereas NULL = '-' would not
    // be true and the count would wrongly be used.
    for (const auto& [cond, nullsPass] : {std::pair{"by_type = '-'", true}, std::pair{"by_type <> '-'", false}}) {
        QString probe;
        const QString sql = again.joinedCountSql("vc", "a", QString::fromUtf8(cond), &probe);
        ASSERT_FALSE(sql.isEmpty()) << cond;
        Stmt p(db, probe);
        ASSERT_TRUE(p.ok()) << probe.toStdString();
        EXPECT_EQ(p.step() == SQLITE_ROW, nullsPass) << cond;
        if (!nullsPass) EXPECT_EQ(scalar(sql), scalar(QStringLiteral("SELECT count(*) FROM vc a WHERE (%1)").arg(QString::fromUtf8(cond))));
    }
}

TEST_F(CountPlan, PagesByKeysAreThePagesOfTheView)
{
    // Products 1, 5 and 7 now share the name 'x', which makes ties in the sort by name. Each sort
    // below ends in gid, which is unique, so the order is fixed and the pages can be compared row
    // by row.
    ASSERT_TRUE(execScript(db, QStringLiteral("INSERT INTO g VALUES (5, 'x', 1, 1), (6, 'v', NULL, NULL), (7, 'x', 2, 1)"), nullptr));
    struct Case { const char* cond; const char* sort; };
    const Case cases[] = {
        {"", "a.gid"},
        {"", "gid desc"},
        {"a.levelcode like '01%'", "a.name desc, a.gid"},
        {"by_unit is not null", "by_type collate nocase asc, gid desc"},
        {"a.by_file is null or a.gid > 3", "a.by_parent, a.gid"},
    };
    for (const auto& c : cases) {
        const QString cond = QString::fromUtf8(c.cond), sort = QString::fromUtf8(c.sort);
        const QString where = cond.isEmpty() ? QString() : QStringLiteral(" WHERE (%1)").arg(cond);
        // The seven products make pages of 2, 2, 2 and 1 without a condition. With "a.levelcode
        // like '01%'" five remain, so the page at offset 6 has to be empty in both lists.
        for (int offset = 0; offset < 8; offset += 2) {
            QString key;
            const QString sql = planner.pageKeysSql("v", "a", cond, sort, &key);
            ASSERT_FALSE(sql.isEmpty()) << c.cond << " / " << c.sort;
            // key receives the name under which the view shows the base table's primary key, for
            // fetching the full rows of the page by it.
            EXPECT_EQ(key, QStringLiteral("gid"));
            std::vector<qint64> byKeys, whole;
            Stmt k(db, sql);
            ASSERT_TRUE(k.ok()) << sql.toStdString() << ": " << k.error().toStdString();
            // The page bounds are bound by name, so their position in the SQL does not matter.
            sqlite3_bind_int64(k.get(), sqlite3_bind_parameter_index(k.get(), ":vrn_limit"), 2);
            sqlite3_bind_int64(k.get(), sqlite3_bind_parameter_index(k.get(), ":vrn_offset"), offset);
            while (k.step() == SQLITE_ROW) byKeys.push_back(k.integer(0));
            Stmt w(db, QStringLiteral("SELECT gid FROM v a%1 ORDER BY %2 LIMIT 2 OFFSET %3").arg(where, sort).arg(offset));
            while (w.step() == SQLITE_ROW) whole.push_back(w.integer(0));
            // Comparing the vectors checks the order of the keys as well as which ones are there.
            EXPECT_EQ(byKeys, whole) << c.cond << " / " << c.sort << " @" << offset;
        }
    }
    // The joins only the sort needs come along; none when neither names a joined column.
    QString key;
    EXPECT_FALSE(planner.pageKeysSql("v", "a", "", "a.gid", &key).contains(QLatin1String("JOIN")));
    EXPECT_TRUE(planner.pageKeysSql("v", "a", "", "by_unit, a.gid", &key).contains(QLatin1String("JOIN u")));
    // A sort that is more than plain columns, a view without its base key, or a view of another shape: read whole.
    for (const char* sort : {"1", "length(a.name)", "a.gid + 0", "a.nothere", "(select 1)"})
        EXPECT_TRUE(planner.pageKeysSql("v", "a", "", QString::fromUtf8(sort), &key).isEmpty()) << sort;
    // a.* in the view supplies gid, and with an empty alias the columns may be qualified by the
    // view's own name.
    EXPECT_FALSE(planner.pageKeysSql("vstar", "", "", "vstar.name", &key).isEmpty());
    ASSERT_TRUE(execScript(db, QStringLiteral("CREATE VIEW vnokeycol AS SELECT a.name FROM g a LEFT JOIN u ON u.uid = a.uid"), nullptr));
    const CountPlanner again = CountPlanner::load(db);
    // Counting needs no key column, so this view can still be counted. Paging by keys cannot work,
    // because the view does not show gid.
    EXPECT_FALSE(again.countSql("vnokeycol", "", "").isEmpty());
    EXPECT_TRUE(again.pageKeysSql("vnokeycol", "", "", "name", &key).isEmpty());
    EXPECT_TRUE(again.pageKeysSql("vinner", "a", "", "gid", &key).isEmpty());
}

// The catalogue's searches as its windows send them: each count reads a narrow
// index, not every product row (no index lets a "%text%" search seek, but the
// index holds a fraction of the pages).
TEST(CatalogueCounts, TheProductSearchesCountOverNarrowIndexes)
{
    // Locals are destroyed in reverse order: the lease ends before the store, and the store goes
    // before its directory is deleted.
    QTemporaryDir dir;
    Store store;
    QString err;
    ASSERT_TRUE(store.open(dir.path(), DemoSetup{QStringLiteral("a"), QStringLiteral("b"), true}, {}, &err)) << err.toStdString();
    Lease l = store.account(1)->lease();
    const CountPlanner planner = CountPlanner::load(l.db());
    const char* conds[] = {
        "1=1 and (a.name like '%T恤%' or a.namecode like '%T恤%') and a.useflag=0",  // 名称 in the standard panel
        "1=1 and  (a.name like '%T恤%' or a.namecode like '%T恤%')",               // 按产品名称查询
        "1=1 and  a.tablecode like '%01%'",                                          // 按产品编号查询
        "1=1 and a.barcode like '%690%' ",                                           // 按条码查询
    };
    for (const char* cond : conds) {
        const QString sql = planner.countSql(QStringLiteral("v_aa_goodslist"), QStringLiteral("a"), QString::fromUtf8(cond));
        ASSERT_FALSE(sql.isEmpty()) << cond;
        // EXPLAIN QUERY PLAN returns a row per step without running the query. The readable
        // description is in column 3.
        Stmt plan(l.db(), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        ASSERT_TRUE(plan.ok()) << plan.error().toStdString();
        QStringList steps;
        while (plan.step() == SQLITE_ROW) steps << plan.text(3);
        // A single step means that no join of the view is left in the count. The next check rests
        // on SQLite's wording: a covering index holds all the columns the query needs, so the
        // table itself is not read.
        EXPECT_EQ(steps.size(), 1) << cond << ": " << steps.join(" / ").toStdString();
        EXPECT_TRUE(steps.join(" ").contains(QLatin1String("USING COVERING INDEX"))) << cond << ": " << steps.join(" / ").toStdString();
    }
}

TEST(StmtCache, LendsAStatementOnceByItsTextAndDropsAllWhenTheSchemaChanges)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(execScript(db, QStringLiteral("CREATE TABLE t (x integer); INSERT INTO t VALUES (1), (2);"), nullptr));
    StmtCache cache(2);
    // Makes a raw statement that belongs to the caller until give() hands it to the cache, which
    // then has to finalize it.
    auto prepared = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
        return st;
    };
    sqlite3_stmt* a = prepared("SELECT x FROM t WHERE x > ?");
    sqlite3_bind_int64(a, 1, 1);
    ASSERT_EQ(sqlite3_step(a), SQLITE_ROW);
    cache.give("SELECT x FROM t WHERE x > ?", a);  // given back mid-row: reset and unbound
    // One extra blank is enough to miss: the key is the exact text, with no normalising.
    EXPECT_EQ(cache.take(db, "SELECT x FROM t WHERE x >  ?"), nullptr);  // another text
    sqlite3_stmt* again = cache.take(db, "SELECT x FROM t WHERE x > ?");
    EXPECT_EQ(again, a);
    EXPECT_EQ(cache.take(db, "SELECT x FROM t WHERE x > ?"), nullptr);  // lent once
    int rows = 0;
    while (sqlite3_step(again) == SQLITE_ROW) ++rows;
    EXPECT_EQ(rows, 0);  // the binding went with the return: x > NULL
    // A statement that has been stepped must be reset before sqlite3_bind will accept a new value.
    // With 0 bound, both rows satisfy x > 0.
    sqlite3_reset(again);
    sqlite3_bind_int64(again, 1, 0);
    while (sqlite3_step(again) == SQLITE_ROW) ++rows;
    EXPECT_EQ(rows, 2);
    cache.give("SELECT x FROM t WHERE x > ?", again);
    // Beyond its capacity the oldest goes.
    cache.give("SELECT 1", prepared("SELECT 1"));
    // The third statement exceeds the capacity of 2, so the one given back first makes room.
    cache.give("SELECT 2", prepared("SELECT 2"));
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.take(db, "SELECT x FROM t WHERE x > ?"), nullptr);
    // A change of the schema: nothing kept is lent again.
    ASSERT_TRUE(execScript(db, QStringLiteral("CREATE TABLE u (y integer)"), nullptr));
    // "SELECT 1" touches no table and is dropped all the same: the cache goes by the schema as a
    // whole and does not look at what a statement uses.
    EXPECT_EQ(cache.take(db, "SELECT 1"), nullptr);
    EXPECT_EQ(cache.size(), 0);
    // One that SQLite compiled anew by itself on a changed schema is not kept.
    sqlite3_stmt* b = prepared("SELECT * FROM t");
    ASSERT_TRUE(execScript(db, QStringLiteral("ALTER TABLE t ADD COLUMN z text"), nullptr));
    // This step makes SQLite recompile b, because the ALTER came after it was prepared. That is
    // the state in which give() must refuse to keep it.
    ASSERT_EQ(sqlite3_step(b), SQLITE_ROW);
    cache.give("SELECT * FROM t", b);
    EXPECT_EQ(cache.size(), 0);
    cache.clear();
    // sqlite3_close gives SQLITE_OK only when no statement is left, so this also proves that the
    // evicted, dropped and refused ones were finalized.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // nothing left open
}
