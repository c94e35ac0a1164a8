#pragma once
// Shared set-up of the organisation window tests: the test stand-in with the
// organisation tables, an administrator logged in, and a way to answer the
// modal window a command opens.

#include "../core/testenv.h"
#include "../patterns/standin.h"

#include "core/session.h"
#include "core/worker.h"

#include "core/patterns/gridview.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace orgtest {
// Runs fn on the next modal window that opens (polling, the command's exec()
// keeps the event loop running), once the window's workers have ended.
inline void onNextModal(std::function<void(QWidget*)> fn, bool waitWorkers = true)
{
    QWidget* before = QApplication::activeModalWidget();
    auto* t = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(t, &QTimer::timeout, [t, before, fn, started, waitWorkers] {
        QWidget* now = QApplication::activeModalWidget();
        if ((now && now != before && now->isVisible()) || started->elapsed() > 10000) {
            t->stop();
            t->deleteLater();
            if (now && now != before) {
                if (waitWorkers)
                    MyWaitWorkers(5000);
                QPointer<QWidget> guard(now);
                fn(now);
                // A window the step left open is closed later, so a failing test ends.
                QTimer::singleShot(15000, [guard] {
                    if (guard && guard->isVisible())
                        guard->close();
                });
            }
        }
    });
    t->start(10);
}

} // namespace orgtest

// The grid view of an opener (a list or a lookup) with the columns of its table.
struct TestOpener {
    vrn::MemTable table;
    vrn::MemTableModel model{&table};
    vrn::DataGrid grid;
    TMyGridView view;
    explicit TestOpener(const QString& key, const QStringList& columns)
    {
        for (const QString& c : columns)
            table.addColumn({c, c == key || c.endsWith(QLatin1String("id")) ? vrn::FieldType::Int32 : vrn::FieldType::WideString});
        table.open();
        grid.setModel(&model);
        view = {&grid, &table, &model, key};
    }
};

class OrgTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        MySession.accountid = 1;
        MySession.opid = 1;
        MySession.OpName = QStringLiteral("管理员");
        admin();
        server.run("create table aa_companytype(companytypeid INTEGER primary key autoincrement, parentid INTEGER,"
                   " tablecode TEXT, name TEXT, namecode TEXT, levelcode TEXT)");
        server.run("create table aa_goodstype(goodstypeid INTEGER primary key autoincrement, parentid INTEGER,"
                   " tablecode TEXT, name TEXT, namecode TEXT, levelcode TEXT)");
        server.run("create table aa_department(departmentid INTEGER primary key autoincrement, name TEXT,"
                   " namecode TEXT, controller TEXT, billmark TEXT, remark TEXT, useflag BOOLEAN default 0)");
        server.run("create table v_aa_stafflist(staffid INTEGER primary key, tablecode TEXT, name TEXT,"
                   " namecode TEXT, departmentid INTEGER, by_department TEXT, by_departmentcode TEXT,"
                   " loginflag_p BOOLEAN default 0, loginflag_m BOOLEAN default 0, gly_flag BOOLEAN default 0,"
                   " useflag BOOLEAN default 0)");
    }
    void admin()
    {
        MySession.rightname = QStringLiteral("系统管理员权限");
        MySession.rightdetail.clear();
    }
    void rights(const QString& list)
    {
        MySession.rightname = QStringLiteral("操作员");
        MySession.rightdetail = list;
    }
    void wait() { ASSERT_TRUE(MyWaitWorkers(5000)); }

    static void onNextModal(std::function<void(QWidget*)> fn, bool waitWorkers = true)
    {
        orgtest::onNextModal(std::move(fn), waitWorkers);
    }

    vrntest::StandIn server;
};
