// Renders the dictionary window, its entry dialog and the grid configuration
// dialog offscreen to PNG files in the given folder (default /tmp).
#include "../patterns/standin.h"

#include "core/gridcfg/gridcfgdialog.h"
#include "core/localstore.h"
#include "core/session.h"
#include "core/worker.h"
#include "office/baseedit.h"
#include "office/baselist.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QTemporaryDir dir;
    MySession.AppDir = dir.path();
    MyCreateStores(dir.path());
    MySession.rightname = QStringLiteral("管理员权限");
    MySession.opid = 1;
    vrntest::StandIn server;
    server.run("insert into aa_unit(name,namecode,defaultflag,useflag) values('个','g',1,0),('箱','x',0,0),"
               "('盒','h',0,1),('千克','qk',0,0),('米','m',0,0)");

    TFrm_AA_BaseList list;
    list.show();
    MyWaitWorkers(5000);
    list.TreeView1->setCurrentItem(list.TreeView1->topLevelItem(2));
    list.TreeView1Click();
    MyWaitWorkers(5000);
    app.processEvents();
    list.grab().save(out + QStringLiteral("/vrn_baselist.png"));

    TFrm_AA_BaseEdit1 edit(&list);
    edit.EditFlag = 1;
    edit.OpenerView = &list.core->cxGDBTV_M;
    edit.LookupTable = list.LookupTable;
    edit.LookupKey = list.LookupKey;
    edit.ItemCaption = list.ItemCaption;
    edit.show();
    MyWaitWorkers(5000);
    app.processEvents();
    edit.grab().save(out + QStringLiteral("/vrn_baseedit.png"));
    edit.close();

    TFrm_Clt_GridCfg cfg;
    cfg.GridName = QStringLiteral("产品目录主项");
    cfg.show();
    MyWaitWorkers(5000);
    app.processEvents();
    cfg.grab().save(out + QStringLiteral("/vrn_gridcfg.png"));
    return 0;
}
