// Renders the dictionary window, its entry dialog, the grid configuration
// dialog, the notice list and the notice and note dialogs offscreen to PNG
// files in the given folder (default /tmp).
#include "../patterns/standin.h"

#include "core/gridcfg/gridcfgdialog.h"
#include "core/localstore.h"
#include "core/session.h"
#include "core/worker.h"
#include "office/baseedit.h"
#include "office/baselist.h"
#include "office/callboard.h"
#include "office/notepad.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    // Holds the local stores and is removed with its content when main returns; the pictures go to
    // the other folder.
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
    // The click handler is called directly after the item is selected, to load the rows of that
    // dictionary.
    list.TreeView1Click();
    MyWaitWorkers(5000);
    app.processEvents();
    list.grab().save(out + QStringLiteral("/vrn_baselist.png"));

    TFrm_AA_BaseEdit1 edit(&list);
    // These fields are set before show(), as the dialog starts loading with it. OpenerView gives
    // it the list's view, and the lookup names tell it which dictionary the list has open.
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

    // Both views below take their by_op and by_updateop names from this table. The left joins
    // would keep a row even if its staff id were unknown.
    server.run("create table aa_staff(staffid INTEGER primary key, name TEXT)");
    server.run("insert into aa_staff values(1,'管理员')");
    server.run("create table oa_callboard(callboardid INTEGER primary key autoincrement, title TEXT, content TEXT,"
               " opdate TEXT, opid INTEGER, startdate TEXT, enddate TEXT, viewcnt INTEGER default 0,"
               " updatetime TEXT, updateopid INTEGER)");
    server.run("create view v_oa_callboard as select c.*, a.name as by_op, u.name as by_updateop from oa_callboard c"
               " left join aa_staff a on a.staffid=c.opid left join aa_staff u on u.staffid=c.updateopid");
    // The text has a line break and a web address, so the picture of the dialog shows how both are
    // drawn.
    server.run("insert into oa_callboard(title,content,opdate,opid,startdate,enddate,viewcnt,updatetime,updateopid)"
               " values('月底盘点通知','本月最后一天下午盘点仓库。\n详见 https://www.example.com/help',"
               "'2024-05-06 09:30:00',1,'2024-05-06 00:00:00','2024-05-31 23:59:59',3,'2024-05-06 09:30:00',1)");
    server.run("create table oa_note(noteid INTEGER primary key autoincrement, title TEXT, content TEXT,"
               " opdate TEXT, opid INTEGER, flag INTEGER, updatetime TEXT, updateopid INTEGER)");
    server.run("create view v_oa_note as select n.*, a.name as by_op, u.name as by_updateop from oa_note n"
               " left join aa_staff a on a.staffid=n.opid left join aa_staff u on u.staffid=n.updateopid");
    TFrm_Clt_CallboardList notices;
    notices.show();
    MyWaitWorkers(5000);
    app.processEvents();
    notices.grab().save(out + QStringLiteral("/vrn_callboardlist.png"));
    TFrm_Clt_CallboardEdit1 notice(&notices);
    notice.EditFlag = 1;
    notice.OpenerView = &notices.core->cxGDBTV_M;
    notice.show();
    MyWaitWorkers(5000);
    app.processEvents();
    notice.grab().save(out + QStringLiteral("/vrn_callboardedit.png"));
    notice.close();
    // This list is never shown. It only lends the dialog a parent and a view, and no notes are
    // inserted, so the dialog is drawn without an existing note.
    TFrm_Clt_NoteList notes;
    TFrm_Clt_NoteEdit1 note(&notes);
    note.OpenerView = &notes.core->cxGDBTV_M;
    note.show();
    MyWaitWorkers(5000);
    app.processEvents();
    note.grab().save(out + QStringLiteral("/vrn_noteedit.png"));
    return 0;
}
