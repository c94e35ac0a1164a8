// Label printing against the stand-in server: the style list and sync, uploads,
// templates, label data and the print count the server keeps.
#include "standin.h"

#include "../core/testenv.h"
#include "core/localstore.h"
#include "core/request/requests.h"
#include "platform/data/base64.h"
#include "platform/data/memtable.h"
#include "printing/printdata.h"
#include "printing/printsync.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <nlohmann/json.hpp>

namespace {

class PrintServer : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        ASSERT_TRUE(srv.start(&err)) << err.toStdString();
    }
    double printqty(int goodsid)
    {
        vrn::MemTable t;
        MyGetPackData(t, srv.client, 0, QStringLiteral("aa_goods a"), QStringLiteral("printqty"), {}, 1,
                      QStringLiteral("goodsid=%1").arg(goodsid));
        return t.rowCount() == 1 ? t.text(0, 0).toDouble() : -1;
    }
    printtest::StandIn srv;
};

TEST_F(PrintServer, SyncTakesTheServerStylesAndTheirTemplates)
{
    vrn::MemTable styles;
    ASSERT_TRUE(MyLoadServerStyles(styles, srv.client));
    ASSERT_EQ(styles.rowCount(), 2);
    EXPECT_EQ(styles.column(styles.columnIndex(QStringLiteral("postdatetime"))).type, vrn::FieldType::DateTimeStamp);
    {
        // This computer has the second one from before its last upload.
        PrintStyleStore store;
        PrintStyle s = MyServerStyle(styles, 1);
        s.postdatetime = QStringLiteral("2023-09-01 00:00:00");
        s.stylename = QStringLiteral("旧名");
        ASSERT_TRUE(store.insert(s));
        EXPECT_EQ(MyCountStylesToUpdate(styles, store), 2);
    }
    EXPECT_EQ(MySyncPrintCfg(styles, srv.client), QString());
    PrintStyleStore store;
    EXPECT_EQ(MyCountStylesToUpdate(styles, store), 0);
    EXPECT_EQ(store.findByFile(QStringLiteral("srv_label2.fr3"))->stylename, QStringLiteral("促销标签"));
    EXPECT_EQ(store.findByFile(QStringLiteral("srv_label2.fr3"))->postdatetime, QStringLiteral("2023-09-15 10:30:00"));
    QFile f(PrintStyleStore::templatePath(QStringLiteral("srv_label1.fr3")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("TfrxReport"));
}

TEST_F(PrintServer, UploadIsStoredAnsweredToTheSecondAndServedBack)
{
    QDir().mkpath(PrintStyleStore::templateFolder());
    PrintStyle s;
    s.stylename = QStringLiteral("我的标签");
    s.DefaultName = QStringLiteral("产品标签");
    s.PrintFile = QStringLiteral("aa_barcode1_abc.fr3");
    s.curno = 1;
    s.qty = 1;
    s.defaultstyle = true;
    const QByteArray bytes = QByteArray("<TfrxReport/>\r\n") + QByteArray(300, 'x');
    {
        QFile f(PrintStyleStore::templatePath(s.PrintFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString posted;
    EXPECT_EQ(MyUploadStyle(srv.client, s, MySession.OpName, &posted), QString());
    EXPECT_TRUE(QDateTime::fromString(posted, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid()) << posted.toStdString();
    EXPECT_EQ(MyDownloadFile(srv.client, QStringLiteral("2"), s.PrintFile), bytes);

    vrn::MemTable styles;
    ASSERT_TRUE(MyLoadServerStyles(styles, srv.client));
    ASSERT_EQ(styles.rowCount(), 3);
    // Uploaded again: the same row, a new file.
    QFile::remove(PrintStyleStore::templatePath(s.PrintFile));
    {
        QFile f(PrintStyleStore::templatePath(s.PrintFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("second");
    }
    EXPECT_EQ(MyUploadStyle(srv.client, s, MySession.OpName, &posted), QString());
    EXPECT_EQ(MyDownloadFile(srv.client, QStringLiteral("2"), s.PrintFile), QByteArray("second"));
    ASSERT_TRUE(MyLoadServerStyles(styles, srv.client));
    EXPECT_EQ(styles.rowCount(), 3);
    // A name that would leave the folder is refused.
    s.PrintFile = QStringLiteral("../x.fr3");
    const ServerReply r = MyPostRequest(srv.client, QStringLiteral("PR_File"), MyStyleUploadRequest(s, "abc", QString()));
    EXPECT_EQ(r.text(QStringLiteral("msg")), QStringLiteral("打印文件名称不正确！"));
    EXPECT_TRUE(MyDownloadFile(srv.client, QStringLiteral("2"), QStringLiteral("../x.fr3")).isEmpty());
}

TEST_F(PrintServer, LabelDataAndThePrintCountOfWhatWasPrinted)
{
    vrn::MemTable t;
    QString why;
    const double before1 = printqty(1), before2 = printqty(2), before3 = printqty(3);
    // A design or preview: one sample row, nothing counted.
    ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 0, 0, 0, QString(), &why)) << why.toStdString();
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.column(t.columnIndex(QStringLiteral("图片"))).type, vrn::FieldType::Blob);
    EXPECT_GE(t.columnIndex(QStringLiteral("文件名称")), 0);
    EXPECT_EQ(printqty(1), before1);
    // One product, then two by the condition: each printed product counts once.
    ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 0, 0, 3, QString(), &why)) << why.toStdString();
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.text(0, QStringLiteral("条码")), QStringLiteral("6901230001215"));
    ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 0, 0, 0, QStringLiteral(" a.goodsid=2 or a.goodsid=1"), &why));
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(printqty(1), before1 + 1);
    EXPECT_EQ(printqty(2), before2 + 1);
    EXPECT_EQ(printqty(3), before3 + 1);
    // Data sets 2..5 are small fixed tables and count nothing.
    ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 0, 2, 1, QString(), &why));
    EXPECT_EQ(t.rowCount(), 3);
    EXPECT_EQ(printqty(1), before1 + 1);
    // Another type has no picture columns; a long selection still works.
    QStringList chain;
    for (int id = 1; id <= 1500; ++id)
        chain << QStringLiteral("a.goodsid=%1").arg(id);
    ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 1, 0, 0, QLatin1Char(' ') + chain.join(QStringLiteral(" or ")), &why))
        << why.toStdString();
    EXPECT_GT(t.rowCount(), 10);
    EXPECT_LT(t.columnIndex(QStringLiteral("图片")), 0);
    // Another class is refused with a reason.
    EXPECT_FALSE(MyGetPrintData(t, srv.client, 1, 0, 0, 1, QString(), &why));
    EXPECT_EQ(why, QStringLiteral("不支持的打印类别！"));
}

TEST_F(PrintServer, SelectionChainsAnswerWhatTheConditionSays)
{
    // The catalogue's " a.goodsid=N or ..." goes the short way; whatever else
    // is written goes through the checked fragment and must answer the same rows.
    struct Case {
        const char* condition;
        bool answered;
        std::vector<qint64> ids;
    };
    const Case cases[] = {
        {" a.goodsid=2 or a.goodsid=1", true, {1, 2}},
        {"A.GOODSID = 3  OR  a.goodsid=3 or a.goodsid=5", true, {3, 5}},
        {"(a.goodsid=2) or (a.goodsid=1)", true, {1, 2}},
        {" a.goodsid=1 or a.goodsid=2 and a.goodsid=3", true, {1}},
        {" a.goodsid=4 or a.tablecode='SP0002'", true, {2, 4}},
        {" a.goodsid=999999999999999999", true, {}},
        {" a.goodsid=1; delete from aa_goods", false, {}},
        {" a.goodsid=1 or", false, {}},
    };
    for (const Case& c : cases) {
        vrn::MemTable t;
        QString why;
        const bool ok = MyGetPrintData(t, srv.client, 0, 1, 0, 0, QString::fromUtf8(c.condition), &why);
        EXPECT_EQ(ok, c.answered) << c.condition << ": " << why.toStdString();
        if (!ok) {
            EXPECT_FALSE(why.isEmpty()) << c.condition;
            continue;
        }
        std::vector<qint64> got;
        for (int r = 0; r < t.rowCount(); ++r)
            got.push_back(t.value(r, QStringLiteral("goodsid")).toLongLong());
        EXPECT_EQ(got, c.ids) << c.condition;
    }
    // The refused ones changed nothing.
    vrn::MemTable t;
    QString why;
    ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 1, 0, 1, QString(), &why)) << why.toStdString();
    EXPECT_EQ(t.rowCount(), 1);
}

class PrintServerPictures : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QString err;
        ASSERT_TRUE(MyCreateStores(m_dir.path(), &err)) << err.toStdString();
        // Every 40th generated product has a stored picture, its thumbnail "s_" too.
        ASSERT_TRUE(srv.start(&err, 80)) << err.toStdString();
    }
    printtest::StandIn srv;
};

TEST_F(PrintServerPictures, LabelPicturesComeFromTheStoredProductPictures)
{
    QString err;
    struct Case {
        int printpicflag;
        bool thumbnail;
    };
    QSize full, small;
    for (const Case c : {Case{1, false}, Case{2, true}, Case{0, false}}) {
        vrn::MemTable t;
        ASSERT_TRUE(MyGetPrintData(t, srv.client, 0, 0, 0, 0, QStringLiteral(" a.goodsid=79 or a.goodsid=80"), &err))
            << err.toStdString();
        ASSERT_EQ(t.rowCount(), 2);
        EXPECT_TRUE(t.text(0, QStringLiteral("文件名称")).isEmpty());
        ASSERT_FALSE(t.text(1, QStringLiteral("文件名称")).isEmpty());
        const int asked = MyGetPrintPictures(t, srv.client, c.printpicflag);
        const QImage picture = QImage::fromData(t.value(1, QStringLiteral("图片")).toByteArray());
        EXPECT_TRUE(t.value(0, QStringLiteral("图片")).toByteArray().isEmpty()) << c.printpicflag;
        if (c.printpicflag == 0) {
            EXPECT_EQ(asked, 0);
            EXPECT_TRUE(picture.isNull());
            continue;
        }
        EXPECT_EQ(asked, 1) << c.printpicflag;
        ASSERT_FALSE(picture.isNull()) << c.printpicflag;
        (c.thumbnail ? small : full) = picture.size();
    }
    EXPECT_LT(small.width() * small.height(), full.width() * full.height()) << "the thumbnail is the smaller one";
}

} // namespace
