// Server maintenance of the main window: refreshes, backup and its download.
#include "mainform.h"
#include "lunar.h"

#include "core/messages.h"
#include "core/request/serverrequest.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/net/httpclient.h"

#include <QFile>
#include <QFileDialog>
#include <QSaveFile>

namespace {
// Replaces the save dialog in MyStartBackup while it is set; it is shared by all main windows, and
// an empty one brings back QFileDialog.
TFrm_Main::SaveChooser g_chooser;
}

void TFrm_Main::MySetSaveChooser(SaveChooser chooser) { g_chooser = std::move(chooser); }

QString TFrm_Main::MyServerFileName(const QString& serverPath)
{
    // A server path may use either separator, whatever this system uses.
    const int cut = qMax(serverPath.lastIndexOf(QLatin1Char('\\')), serverPath.lastIndexOf(QLatin1Char('/')));
    // With "D:\bak/a.zip" the separators are at 2 and 6, so the name starts at 7: "a.zip". Without
    // a separator both searches give -1 and the whole string is returned.
    return serverPath.mid(cut + 1);
}

// Flag 3 is handled by MySntpSync without an XT_Refresh request; other flags are sent to the
// server. Both answer in the same way: an empty text means success, other text is shown as it is.
// r starts as the failure text, so an exception or an unusable reply ends as a failure.
void TFrm_Main::MyStartRefresh(int flag)
{
    RefreshFlag = flag;
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在刷新，请稍候......");
    // The worker gets the bare pointer, so NHP_Refresh must keep the client alive until the worker
    // has finished.
    vrn::HttpClient* client = NHP_Refresh.get();
    MyRunWorker(this, opt, [flag, client](TMyRoadT<TFrm_Main>& road) {
        QString r = QStringLiteral("刷新失败！");
        try {
            if (flag == 3) {
                r = MySntpSync();
            } else {
                ServerRequest req = ServerRequest::envelope();
                req.addNumber(QStringLiteral("refreshflag"), flag);
                const ServerReply reply = MyPostRequest(*client, QStringLiteral("XT_Refresh"), req);
                // Without its "msg" a reply says nothing, least of all success.
                if (reply.received() && reply.isValid() && reply.contains(QStringLiteral("msg")))
                    r = reply.text(QStringLiteral("msg"));
            }
        } catch (...) {
        }
        if (r.isEmpty())
            r = QStringLiteral("刷新成功！");
        road.lastStep([&](TFrm_Main* w) { MyShowInfo(r, w); });
    });
}

void TFrm_Main::MyStartBackup()
{
    // Cleared first, so a failed backup does not leave the name of an earlier one behind.
    BackFile.clear();
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在备份数据，请稍候......");
    vrn::HttpClient* client = NHP_BackFile.get();
    // Copied here so that the worker does not read the session.
    const QString op = MySession.OpName;
    MyRunWorker(this, opt, [client, op](TMyRoadT<TFrm_Main>& road) {
        QString r = QStringLiteral("备份失败！");
        QString file;
        try {
            ServerRequest req = ServerRequest::envelope();
            req.addString(QStringLiteral("op"), op);
            const ServerReply reply = MyPostRequest(*client, QStringLiteral("XT_BakMyData"), req);
            if (reply.received() && reply.isValid() && reply.contains(QStringLiteral("msg"))) {
                r = reply.text(QStringLiteral("msg"));
                file = reply.text(QStringLiteral("backfile"));
                // A success without a file name is no success.
                if (r.isEmpty() && file.isEmpty())
                    r = QStringLiteral("备份失败！");
            }
        } catch (...) {
        }
        // An empty r now means that the server reported success and also named a file. The step
        // captures r and file by reference, so it has to run before the worker function returns.
        road.lastStep([&](TFrm_Main* w) {
            if (!r.isEmpty()) {
                MyShowInfo(r, w);
                return;
            }
            w->BackFile = file;
            const QString done = QStringLiteral("备份成功！已备份到服务器电脑上：") + file;
            if (!MyIsAdmin()) {
                MyShowInfo(done, w);
                return;
            }
            if (!MyAskQuestion(done + QStringLiteral("\r\n\r\n\r\n是否将该备份文件下载到本机电脑上？"), w))
                return;
            const QString proposed = MyServerFileName(file);
            const QString path = g_chooser ? g_chooser(w, proposed)
                                           : QFileDialog::getSaveFileName(w, QStringLiteral("保存备份文件"), proposed);
            if (path.isEmpty())
                return;
            w->BackSavePath = path;
            // Queued, so this step returns before the download starts a worker of its own; the
            // call is dropped if the window is destroyed first.
            QMetaObject::invokeMethod(w, [w] { w->MyStartDownload(); }, Qt::QueuedConnection);
        });
    });
}

// BackFile and BackSavePath must be set first, as MyStartBackup does; the worker gets copies. The
// server is asked for the file by the full name it reported, not by the proposed local name.
void TFrm_Main::MyStartDownload()
{
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在下载备份文件，请稍候......");
    vrn::HttpClient* client = NHP_BackFile.get();
    const QString file = BackFile;
    const QString path = BackSavePath;
    MyRunWorker(this, opt, [client, file, path](TMyRoadT<TFrm_Main>& road) {
        QString r = QStringLiteral("下载文件失败！");
        try {
            ServerRequest req = ServerRequest::envelope();
            MyAddJsonPair(req, "fileflag", "0");
            req.addString(QStringLiteral("fileuid"), file);
            const ServerReply reply = MyPostRequest(*client, QStringLiteral("AA_GetFile"), req);
            if (reply.received() && reply.isValid()) {
                const QByteArray bytes = vrn::base64Decode(reply.reader().bytes(QStringLiteral("filecontent")));
                if (!bytes.isEmpty()) {
                    // QSaveFile writes to a temporary file and replaces the target only in
                    // commit(), so a short write leaves an existing file at path as it was.
                    QSaveFile out(path);
                    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
                        r.clear();
                }
            }
        } catch (...) {
        }
        if (r.isEmpty())
            r = QStringLiteral("下载成功！已下载到本机电脑上：") + path;
        road.lastStep([&](TFrm_Main* w) { MyShowInfo(r, w); });
    });
}
