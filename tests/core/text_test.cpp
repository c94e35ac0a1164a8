// Pure helpers: mnemonic code, quoting, identity-card dates, sub-strings, GUIDs, rights.
#include "rights.h"
#include "sqltext.h"
#include "testenv.h"
#include "textutil.h"
#include "platform/data/memtable.h"

#include <QRegularExpression>
#include <QStringEncoder>

extern const char kMyPinyinLevel2[3009];

TEST(Pinyin, NamesTable)
{
    struct Case {
        const char* name;
        const char* code;
    } cases[] = {
        {"张三", "ZS"},
        {"产品A1", "CPA1"},                 // letters and digits copied, case kept
        {"abc-Def 12", "abc-Def 12"},       // ASCII unchanged
        {"", ""},
        {"曾国藩", "ZGF"},                  // polyphonic first-level characters go by their code position
        {"单田芳", "DTF"},
        {"解缙", "JJ"},                     // 缙: second level
        {"朴树", "PS"},
        {"乐嘉", "LJ"},
        {"重庆", "ZQ"},
        {"长孙无忌", "CSWJ"},
        {"欧阳娜娜", "OYNN"},
        {"亓官", "QG"},                     // 亓: second level
        {"芈月", "MY"},
        {"丨", "["},                        // radical component
        {"亻氵", "[["},
        {"张，李", "Z，L"},                 // full-width comma copied
        {"王喆", "W喆"},                    // GBK-only character kept whole
        {"朱镕基", "Z镕J"},
        {"禤", "禤"},
        {"\xF0\xA0\xAE\xB7野家", "\xF0\xA0\xAE\xB7YJ"},  // outside GBK: kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyPinyinCode(QString::fromUtf8(c.name)), QString::fromUtf8(c.code)) << c.name;
}

TEST(Pinyin, SecondLevelTableStartsAsGiven)
{
    EXPECT_EQ(QByteArray(kMyPinyinLevel2, 16), QByteArray("CJWGNSPGCGNE[Y[B"));
    EXPECT_EQ(qstrlen(kMyPinyinLevel2), 3008u);
    EXPECT_EQ(QByteArray(kMyPinyinLevel2).count('['), 41);
    // The same sixteen characters through the whole road.
    EXPECT_EQ(MyPinyinCode(QString::fromUtf8("亍丌兀丐廿卅丕亘丞鬲孬噩丨禺丿匕")), QStringLiteral("CJWGNSPGCGNE[Y[B"));
}

TEST(Pinyin, BytesWalk)
{
    // A GBK lead byte below 0xA1 must not swallow the next character's lead byte.
    QStringEncoder enc("GBK");
    const QByteArray in = enc.encode(QString::fromUtf8("喆张"));
    const QByteArray out = MyPinyinInitials(in);
    EXPECT_EQ(out.right(1), QByteArray("Z"));
    EXPECT_EQ(out.size(), 3);
    // A lone lead byte at the end is copied.
    EXPECT_EQ(MyPinyinInitials(QByteArray("A\xB0", 2)), QByteArray("A\xB0", 2));
}

TEST(QuoteSql, DoublesEveryQuote)
{
    EXPECT_EQ(MyQuoteSql(QStringLiteral("O'Neil's")), QStringLiteral("O''Neil''s"));
    EXPECT_EQ(MyQuoteSql(QStringLiteral("''")), QStringLiteral("''''"));
    EXPECT_EQ(MyQuoteSql(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(MyQuoteSql(QString()), QString());
}

TEST(Text, BirthDateFromId)
{
    struct Case {
        const char* id;
        const char* date;
    } cases[] = {
        {"110105199003071234", "1990-03-07"},
        {"110105900307123", "1990-03-07"},
        {"11010519900307123", ""},   // 17 characters
        {"110105199013071234", ""},  // month 13
        {"110105199002301234", ""},  // 30 February
        {"110105190002291234", ""},  // 1900 was no leap year
        {"110105200002291234", "2000-02-29"},
        {"1101051990A3071234", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyBirthDateFromId(QString::fromLatin1(c.id)), QString::fromLatin1(c.date)) << c.id;
}

TEST(Text, SubStringAndDropLast)
{
    const QString t = QStringLiteral("条码标签");
    EXPECT_EQ(MySubString(t, 2, 2), QStringLiteral("码标"));
    EXPECT_EQ(MySubString(t, 3, 10), QStringLiteral("标签"));
    EXPECT_EQ(MySubString(t, 5, 1), QString());
    EXPECT_EQ(MySubString(t, 0, 2), QString());
    EXPECT_EQ(MyDropLastChar(t), QStringLiteral("条码标"));
    EXPECT_EQ(MyDropLastChar(QString()), QString());
}

TEST(Text, GuidVersionUrlAndSizes)
{
    const QString g = MyNewGuid();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                    .match(g)
                    .hasMatch())
        << g.toStdString();
    EXPECT_NE(g, MyNewGuid());
    EXPECT_EQ(MyVersionText(10.2), QStringLiteral("10.2"));
    EXPECT_EQ(MyVersionText(10), QStringLiteral("10.0"));
    EXPECT_EQ(MyUrlEncode(QString::fromUtf8("测试 账户")), QStringLiteral("%E6%B5%8B%E8%AF%95%20%E8%B4%A6%E6%88%B7"));
    EXPECT_TRUE(MyFileSizeOk(51200));
    EXPECT_FALSE(MyFileSizeOk(51201));
}

// A loaded table's flags change, its rows and their states stay.
TEST(Text, SetReadOnlyMarksEveryFieldOfALoadedTable)
{
    vrn::MemTable t;
    vrn::Column id;
    id.name = QStringLiteral("picfileid");
    id.type = vrn::FieldType::Int32;
    id.readOnly = true;
    vrn::Column name;
    name.name = QStringLiteral("username");
    t.addColumn(id);
    t.addColumn(name);
    t.open();
    t.appendStoredRow(vrn::RowState::Unchanged, {7, QStringLiteral("甲")}, {7, QStringLiteral("甲")});
    for (bool flag : {false, true, false}) {
        MySetReadOnly(t, flag);
        for (int c = 0; c < t.columnCount(); ++c)
            EXPECT_EQ(t.column(c).readOnly, flag) << c;
        ASSERT_EQ(t.rowCount(), 1);
        EXPECT_EQ(t.text(0, 1), QStringLiteral("甲"));
        EXPECT_EQ(t.rowState(0), vrn::RowState::Unchanged);
    }
    EXPECT_TRUE(t.setValue(0, 0, 8));
}

class Rights : public CoreTest {};

TEST_F(Rights, HasRight)
{
    struct Case {
        const char* role;
        const char* detail;
        const char* code;
        bool has;
    } cases[] = {
        {"系统管理员权限组", "", "0100902", true},  // administrators hold everything
        {"操作员", "0100902,0100903", "0100902", true},
        {"操作员", "0100902,0100903", "0100903", true},
        {"操作员", "0100902,0100903", "0100904", false},
        {"操作员", "0100902,0100903", "", false},
        {"", "", "0100902", false},
    };
    for (const Case& c : cases) {
        MySession.rightname = QString::fromUtf8(c.role);
        MySession.rightdetail = QString::fromUtf8(c.detail);
        EXPECT_EQ(MyHasRight(QString::fromUtf8(c.code)), c.has) << c.role << " " << c.detail << " " << c.code;
    }
}

TEST_F(Rights, RefusalTexts)
{
    EXPECT_EQ(MyRefusalText(TMyRightPath::Staff, QStringLiteral("表格列配置"), 3),
              QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->表格列配置中添加【新增】权限！"));
    EXPECT_EQ(MyRefusalText(TMyRightPath::Base, QStringLiteral("产品图文"), 6),
              QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品图文中添加【导出】权限！"));
    EXPECT_EQ(MyAdminRefusalText(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！"));
    EXPECT_EQ(MyRightCode(17, 3), QStringLiteral("0101703"));
    EXPECT_EQ(MyRightCode(7, 3), QStringLiteral("0100703"));
    const char* ops[] = {"", "", "浏览", "新增", "修改", "删除", "导出", "打印"};
    for (int op = 2; op <= 7; ++op)
        EXPECT_EQ(MyRightOpCaption(op), QString::fromUtf8(ops[op]));
    EXPECT_EQ(MyRightRows().size(), 19u);
}

TEST_F(Rights, DepartmentFilter)
{
    struct Case {
        const char* role;
        const char* detail;
        int dept;
        const char* filter;
    } cases[] = {
        {"操作员", "0100902,vrnsoft", 7, "a.departmentid=7"},
        {"系统管理员权限", "vrnsoft", 7, ""},
        {"操作员", "vrnsoft", 0, ""},
        {"操作员", "0100902", 7, ""},
    };
    for (const Case& c : cases) {
        MySession.rightname = QString::fromUtf8(c.role);
        MySession.rightdetail = QString::fromUtf8(c.detail);
        MySession.departmentid = c.dept;
        EXPECT_EQ(MyDepartmentFilter(QStringLiteral("a.")), QString::fromUtf8(c.filter));
    }
}
