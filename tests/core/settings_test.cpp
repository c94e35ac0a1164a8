// Account-set settings and dictionary defaults.
#include "settings.h"
#include "../workspace/wstest.h"

#include "platform/net/httpclient.h"

using wstest::packReply;

namespace {
vrn::MemTable rowsOf(const std::vector<std::pair<const char*, const char*>>& rows)
{
    vrn::MemTable t;
    for (const char* c : {"cfgkey", "cfgvalues"}) {
        vrn::Column col;
        col.name = QString::fromLatin1(c);
        t.addColumn(col);
    }
    t.open();
    for (const auto& [k, v] : rows) {
        const int r = t.appendRow();
        t.setValue(r, 0, QString::fromUtf8(k));
        t.setValue(r, 1, QString::fromUtf8(v));
    }
    return t;
}
}

TEST(Settings, RowsReadKeyByKey)
{
    TMySettings base;
    base.printpicflag = 7;  // not in the rows: kept
    const vrn::MemTable t = rowsOf({{"softname", "五号店"},
                                    {"point_price", "abc"},
                                    {"comma_qty", ""},
                                    {"printpreview", "x"},  // unreadable: its default, the rest still read
                                    {"useaccountname", "1"},
                                    {"goodsquerymodal", " +1"},
                                    {"frmquerycfg", "$1A"},
                                    {"pagesize_p", "abc"},
                                    {"unknown", "9"},
                                    {"point_qty", "3"},
                                    {"softname", "三号店"}});
    const TMySettings s = MyApplySettingRows(base, t);
    EXPECT_EQ(s.softname, QStringLiteral("三号店"));  // the last row read (lowest accountsetid) wins
    EXPECT_EQ(s.point_price, 2);
    EXPECT_EQ(s.comma_qty, 1);
    EXPECT_FALSE(s.printpreview);
    EXPECT_TRUE(s.useaccountname);
    EXPECT_EQ(s.goodsquerymodal, 1);
    EXPECT_EQ(s.frmquerycfg, 26);
    EXPECT_EQ(s.point_qty, 3);
    EXPECT_EQ(s.printpicflag, 7);
}

class SettingsLoad : public wstest::WorkspaceTest {};

TEST_F(SettingsLoad, RequestBodiesAndResetOnAnotherAccountSet)
{
    wstest::Server server;
    MySession.accountid = 1;
    MySession.opid = 2;
    TMySettings old;
    old.printpicflag = 1;
    old.softname = QStringLiteral("旧账套");
    MySetSettings(old);
    server.reply("AA_GetPackData", packReply({"cfgkey", "cfgvalues"}, {{"point_qty", "4"}}));
    vrn::MemTable table;
    vrn::HttpClient client;
    ASSERT_TRUE(MyLoadSettings(table, client, true));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body,
              R"({"loginflag":"0","accountid":1,"opid":2,"flag":0,"tablename":"xt_accountset a",)"
              R"("fldname":"cfgkey,cfgvalues","sort":"accountsetid desc","curpage":1,"condition":"typeflag=0"})");
    // Nothing of the account set before stays.
    EXPECT_EQ(MySettings().point_qty, 4);
    EXPECT_EQ(MySettings().printpicflag, 0);
    EXPECT_TRUE(MySettings().softname.isEmpty());
}

TEST_F(SettingsLoad, TenDefaultsInOrderEachOnItsOwn)
{
    wstest::Server server;
    MySession.accountid = 1;
    MySession.opid = 2;
    const auto& dicts = MyDictionaryTables();
    for (int i = 0; i < kDictCount; ++i) {
        const QString key = QString::fromLatin1(dicts[i].key);
        if (i == 3)
            server.reply("AA_GetPackData", "garbage");
        else if (i == 5)
            server.reply("AA_GetPackData", packReply({"name", key}, {}, {key}));
        else
            server.reply("AA_GetPackData", packReply({"name", key}, {{QStringLiteral("默认%1").arg(i), 10 + i}}, {key}));
    }
    vrn::MemTable table;
    vrn::HttpClient client;
    MyLoadDefaultValues(table, client);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), size_t(kDictCount));
    EXPECT_EQ(seen[0].body, R"({"loginflag":"0","accountid":1,"opid":2,"flag":0,"tablename":"aa_texture a",)"
                            R"("fldname":"top 1 name,textureid","sort":"defaultflag asc,name asc","curpage":1,)"
                            R"("condition":"defaultflag=1 and useflag=0"})");
    for (int i = 0; i < kDictCount; ++i) {
        EXPECT_NE(seen[i].body.find(std::string("\"tablename\":\"") + dicts[i].table + " a\""), std::string::npos);
        const TMyDefaultValue v = MyDefaultValue(TMyDictionary(i));
        if (i == 3 || i == 5) {
            EXPECT_TRUE(v.name.isEmpty()) << i;
            EXPECT_EQ(v.id, 0) << i;
        } else {
            EXPECT_EQ(v.name, QStringLiteral("默认%1").arg(i));
            EXPECT_EQ(v.id, 10 + i);
        }
    }
}
