/*
 * Collects type, host, port and access code of a server, checks them against that server and makes
 * it the session's connection. FormShow either shows the current settings and waits for a button
 * or, with OpenMode 0, connects at once. Both ways lead to MyStartConnect, which takes a snapshot
 * of the fields, passes it to MyLinkServer on a worker and brings the outcome back to the dialog
 * in road steps. MySession is the shared state: BaseUrl and Connected are set here only after the
 * link check has passed and the settings have been saved locally.
 */
#include "concfg.h"
#include "core/frameless.h"

#include "core/errorlog.h"
#include "core/localstore.h"
#include "core/messages.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/web.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Shown to the user for failures that have no text of their own; the exact cause goes into logText
// instead.
const char* kGeneralFailure =
    "连接服务器失败！\r\n\r\n可能原因：\r\n\r\n1、服务器程序未运行或已停止服务；\r\n\r\n2、IP/域名不正确；\r\n\r\n3、验证码不正确。"
    "\r\n\r\n建议：请检查是否正确配置！";
}

// Chosen by MyStartConnect when ClientBuild is the greater number, for example client 12 against
// server 10.
QString MyClientNewerText()
{
    return QStringLiteral("您当前使用的客户端版本高于服务器版本，请使用在线升级或下载安装最新的服务器版本！");
}

QString MyServerNewerText() { return QStringLiteral("您当前使用的客户端版本低于服务器版本，请先使用在线升级！"); }

// Accepts one to five ASCII digits with a value from 1 to 65535. "0" and "70000" pass the pattern
// but fail the range, and "080" is read as 80. The limit of five digits also keeps toInt from
// overflowing.
bool MyIsPortText(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,5}$"));
    if (!re.match(text).hasMatch())
        return false;
    const int v = text.toInt();
    return v >= 1 && v <= 65535;
}

// Turns an account name into a host by asking the web site. The name is URL-encoded, so a space or
// an ampersand in it cannot break the query. The result is not checked here; MyLinkServer tests it
// before building an address from it.
QString MyResolveAccountHost(const QString& account)
{
    // Only the server's address is looked up here; the client's own public
    // address (loginclt) is always asked for separately.
    const QString body = MyHttpGet(MySession.SiteUrl + QLatin1String("/api/getwanip.php?type=2&softid=") +
                                   QString::number(MySession.ProductNo) + QLatin1String("&version=") +
                                   MyVersionText(MySession.VersionNo) + QLatin1String("&accountname=") +
                                   MyUrlEncode(account));
    return MyTextAfterIp(body).trimmed();
}

// Builds the same two pairs that MyLinkServer posts, without sending them. A change to one request
// has to be made in the other as well.
QByteArray MyLinkSrvBody(const QString& code)
{
    ServerRequest req;
    MyAddJsonPair(req, "loginflag", "0");
    req.addString(QStringLiteral("cltpwd"), code);
    return req.body();
}

// Asks the server at the given fields whether it accepts this client. The result starts out with
// the general failure text, so an early return only has to add logText, and ok becomes true only
// at the very end. message is meant for the user, logText for the error log.
TMyLinkResult MyLinkServer(vrn::HttpClient& client, const TFrm_Clt_ConCfg::Fields& f)
{
    TMyLinkResult out;
    out.message = MyPassText(QString::fromUtf8(kGeneralFailure));
    QString host = f.host.trimmed();
    // Types 0 and 1 use the typed host directly; any other type treats it as an account and looks
    // the host up first.
    if (f.type != 0 && f.type != 1)
        host = MyResolveAccountHost(f.host);
    // Must stay ahead of the URL, since host and port are pasted into it as they are. It also
    // covers the looked-up host, which the dialog could not check.
    if (!MyIsValidHost(host) || !MyIsPortText(f.port)) {
        out.logText = QStringLiteral("服务器地址无效：") + host;
        return out;
    }
    const QString base = QLatin1String("http://") + host + QLatin1Char(':') + f.port + QLatin1String("/VRNSrv/") +
                         MyVersionText(MySession.VersionNo) + QLatin1String("/TServerMethods1/");
    ServerRequest req;
    MyAddJsonPair(req, "loginflag", "0");
    req.addString(QStringLiteral("cltpwd"), f.code);
    const ServerReply reply = MyPostRequest(client, base, QStringLiteral("AA_LinkSrv"), req);
    // No answer at all is kept apart from an answer that cannot be used, so the log tells a
    // network error from a wrong format.
    if (!reply.received()) {
        out.logText = reply.http().error;
        return out;
    }
    if (!reply.isValid()) {
        out.logText = QStringLiteral("应答格式不正确");
        return out;
    }
    const QString linkstatus = reply.text(QStringLiteral("linkstatus"));
    const auto v1 = reply.integer(QStringLiteral("srv_version"));
    const auto v2 = reply.integer(QStringLiteral("srv_sys_dbver"));
    const auto v3 = reply.integer(QStringLiteral("srv_act_dbver"));
    // All three numbers must be present before they are dereferenced below; one missing number
    // fails the whole link.
    if (!v1 || !v2 || !v3) {
        out.logText = QStringLiteral("版本号不正确");
        return out;
    }
    // Stored in the session before the return because MyStartConnect compares srv_version with
    // ClientBuild afterwards.
    MySession.srv_version = int(*v1);
    MySession.srv_sys_dbver = int(*v2);
    MySession.srv_act_dbver = int(*v3);
    // The server's refusals (link, service, access code) are logged under one text of their own.
    const QString refused = QStringLiteral("自定义异常处理");
    // A refused link keeps the general message, unlike the two refusals below, which replace it
    // with a text of their own.
    if (linkstatus != QLatin1String("ok")) {
        out.logText = refused;
        return out;
    }
    // The service, then the access code; a key the reply lacks is a failure, never a pass.
    const std::pair<const char*, const char*> refusals[] = {{"srv_status", "服务器还未开启服务，请先开启！"},
                                                            {"srv_pwd", "您填写的验证码不正确，请重新输入！"}};
    // The order decides which text appears: if both values are "0", the user learns that the
    // service is not open and not that the code is wrong.
    for (const auto& [key, refusal] : refusals) {
        const QString k = QLatin1String(key);
        if (!reply.contains(k)) {
            out.logText = QStringLiteral("应答缺少键：") + k;
            return out;
        }
        if (reply.text(k) == QLatin1String("0")) {
            out.message = QString::fromUtf8(refusal);
            out.logText = refused;
            return out;
        }
    }
    out.ok = true;
    // Removes the failure text put in at the start.
    out.message.clear();
    out.baseUrl = base;
    return out;
}

// With ConCfgTopLevel set the dialog gets no parent and stands as a window of its own. done()
// clears the flag, so a dialog created after that takes its parent again.
TFrm_Clt_ConCfg::TFrm_Clt_ConCfg(QWidget* parent) : TMyFormDialog(MySession.ConCfgTopLevel ? nullptr : parent)
{
    setObjectName(QStringLiteral("TFrm_Clt_ConCfg"));
    m_look = new TMyFramelessLook(this);
    const TMyBrandedForm form = MyBuildBrandedForm(this, m_look, QStringLiteral("服务器配置"));
    QVBoxLayout* root = form.root;
    QWidget* grid = form.panel;
    QGridLayout* g = form.grid;
    Label12 = new QLabel(QStringLiteral("连接方式："), grid);
    Label5 = new QLabel(QStringLiteral("连接地址："), grid);
    Label9 = new QLabel(QStringLiteral("端口号："), grid);
    Label13 = new QLabel(QStringLiteral("验证码："), grid);
    ComboBox1 = new QComboBox(grid);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Edit1 = new QLineEdit(grid);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(grid);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(grid);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEchoMode(QLineEdit::Password);
    ComboBox1->setToolTip(QStringLiteral("*选择一种连接到服务器的方式"));
    for (const auto& [edit, hint] : {std::pair{Edit1, "*服务器IP或域名或解析帐号"}, std::pair{Edit3, "*在服务器中设置，默认为空"}}) {
        edit->setToolTip(QString::fromUtf8(hint));
        edit->setPlaceholderText(QString::fromUtf8(hint));
    }
    SpeedButton1 = new QToolButton(grid);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("点击试用"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setStyleSheet(QStringLiteral("color:red;font-weight:bold;"));
    SpeedButton1->setToolTip(QStringLiteral("点击连接到官方试用服务器"));
    // MyAddFormRows returns the row for the buttons; the row after it takes the stretch, which
    // keeps the form together at the top.
    const int row = MyAddFormRows(g, m_look, 0, {{Label12, ComboBox1}, {Label5, Edit1}, {Label9, Edit2}, {Label13, Edit3}});
    g->addWidget(SpeedButton1, 0, 2);
    BitBtn1 = new QPushButton(QStringLiteral("连接服务器(&O)"), grid);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), grid);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    QHBoxLayout* buttons = MyCommandButtons(BitBtn1, BitBtn2);
    g->addLayout(buttons, row, 0, 1, 3);
    g->setRowStretch(row + 1, 1);
    root->addWidget(grid, 1);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(16, 6, 16, 10);
    const TMyBrandLinks links = MyMakeBrandLinks(this);
    LB_UseDoc = links.useDoc;
    LB_OfficialURL = links.officialUrl;
    LB_CopyRight_S = links.copyright;
    foot->addWidget(LB_UseDoc);
    foot->addStretch();
    foot->addWidget(LB_OfficialURL);
    foot->addStretch();
    foot->addWidget(LB_CopyRight_S);
    root->addLayout(foot);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_ConCfg::BitBtn2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_ConCfg::SpeedButton1Click);
}

TFrm_Clt_ConCfg::~TFrm_Clt_ConCfg() = default;

// Prepares the lists and hints, then branches on OpenMode. The combo box must have its entries
// before fill runs, because setCurrentIndex cannot select an entry that does not exist yet.
void TFrm_Clt_ConCfg::FormShow()
{
    ComboBox1->clear();
    for (const char* item : {"IP地址", "域名", "帐号"})
        ComboBox1->addItem(MyPassText(QString::fromUtf8(item)));
    const QString hint = QStringLiteral("*在服务器中设置，默认") + QString::number(MySession.srvport);
    Edit2->setToolTip(hint);
    Edit2->setPlaceholderText(hint);
    if (OpenMode != 0) {
        fill(MySession.srvflag, MySession.srvname, MySession.srvport, MySession.srvpwd);
        // After the dialog's own first focus, so the caret ends up after the text.
        QTimer::singleShot(0, this, [this] {
            Edit1->setFocus();
            Edit1->deselect();
            Edit1->end(false);
        });
    } else {
        // The fields are still unfilled here; the worker loads the stored settings into them
        // before it takes its snapshot.
        MyStartConnect();
    }
}

void TFrm_Clt_ConCfg::fill(int type, const QString& host, int port, const QString& code)
{
    // Only indexes 0 to 2 exist. Any other stored type, such as 5 or -1, selects the account
    // entry.
    ComboBox1->setCurrentIndex(type >= 0 && type <= 2 ? type : 2);
    Edit1->setText(host);
    Edit2->setText(QString::number(port));
    Edit3->setText(code);
}

// Copies the widgets into a plain value that the worker can use without touching the dialog. No
// selection counts as type 2, the same fallback as in fill.
TFrm_Clt_ConCfg::Fields TFrm_Clt_ConCfg::snapshot() const
{
    Fields f;
    f.type = ComboBox1->currentIndex() < 0 ? 2 : ComboBox1->currentIndex();
    f.host = Edit1->text();
    f.port = Edit2->text();
    f.code = Edit3->text();
    return f;
}

// Enter walks through the fields and stops on BitBtn1. With the focus anywhere else it is
// swallowed without effect.
void TFrm_Clt_ConCfg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        QWidget* next = nullptr;
        if (ComboBox1->hasFocus())
            next = Edit1;
        else if (Edit1->hasFocus())
            next = Edit2;
        else if (Edit2->hasFocus())
            next = Edit3;
        else if (Edit3->hasFocus())
            next = BitBtn1;
        if (next)
            next->setFocus();
        return;  // Enter never connects
    }
    // QDialog would reject on Escape; returning here keeps the dialog open.
    if (e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
}

// accept and reject both end in done, so the flag is cleared whichever way the dialog closes.
void TFrm_Clt_ConCfg::done(int r)
{
    MySession.ConCfgTopLevel = false;
    QDialog::done(r);
}

// Catches an empty host and a bad port before a worker is started. The host's form is not judged
// here, because an account name need not be a valid host.
void TFrm_Clt_ConCfg::BitBtn1Click()
{
    if (m_running)
        return;
    if (Edit1->text().isEmpty()) {
        MyShowInfo(QStringLiteral("请重新输入服务器IP/域名/帐号！"), this);
        Edit1->setFocus();
        return;
    }
    if (!MyIsPortText(Edit2->text())) {
        MyShowInfo(QStringLiteral("端口号应为整数！"), this);
        Edit2->setFocus();
        return;
    }
    MyStartConnect();
}

void TFrm_Clt_ConCfg::BitBtn2Click() { reject(); }

// Fills in the trial server and then goes through BitBtn1Click, so the usual checks apply. An
// unusable address leaves Edit1 empty, and the click ends with the request to enter a host.
void TFrm_Clt_ConCfg::SpeedButton1Click()
{
    if (!MyAskQuestion(QStringLiteral("是否确定连接到官方试用服务器？"), this))
        return;
    ComboBox1->setCurrentIndex(0);
    const QString ip = MyGetDemoServerIp().trimmed();
    Edit1->setText(MyIsValidHost(ip) ? ip : QString());
    Edit2->setText(QString::number(MySession.srvport));
    Edit3->clear();
    BitBtn1Click();
}

// Runs one attempt to connect. Set-up happens here, the link check and the local store are handled
// in the worker, and the widgets are touched only inside road steps.
void TFrm_Clt_ConCfg::MyStartConnect()
{
    m_running = true;
    TMyRoadOptions opt;
    opt.waitText = MySession.ConnectingText.isEmpty() ? QStringLiteral("正在连接服务器，请稍候......")
                                                      : MySession.ConnectingText;
    opt.ownOverlay = true;
    // The cast holds because this worker is started with a TFrm_Clt_ConCfg as its window. Clearing
    // m_running lets the button start a new attempt.
    opt.onHide = [](QWidget* w) { static_cast<TFrm_Clt_ConCfg*>(w)->m_running = false; };
    // Only the first attempt at start-up loads the stored settings. After a failure Attempted is
    // true, so a retry uses what the user has typed instead of overwriting it.
    const bool refill = OpenMode == 0 && !Attempted;
    const bool startup = OpenMode == 0;
    MyRunWorker(this, opt, [refill, startup](TMyRoadT<TFrm_Clt_ConCfg>& road) {
        Fields f;
        TMyLinkResult result;
        bool ok = false;
        try {
            if (refill) {
                TMySrvCfg cfg;
                cfg.srvflag = MySession.srvflag;
                cfg.srvname = MySession.srvname;
                cfg.srvport = MySession.srvport;
                cfg.srvpwd = MySession.srvpwd;
                MyReadSrvCfg(cfg);  // no row: the start-up defaults stay
                road.step([&](TFrm_Clt_ConCfg* w) { w->fill(cfg.srvflag, cfg.srvname, cfg.srvport, cfg.srvpwd); });
            }
            // Comes after the refill step, so f holds the stored settings on the first attempt and
            // the typed ones later.
            road.step([&](TFrm_Clt_ConCfg* w) { f = w->snapshot(); });
            vrn::HttpClient client;
            result = MyLinkServer(client, f);
            // For example, with build 12 here and srv_version 10, a server chosen later is turned
            // down although the link itself succeeded.
            if (result.ok && !startup && MySession.srv_version != MySession.ClientBuild) {
                // Start-up compares the builds; a server chosen later must match as well.
                result.ok = false;
                result.message = MySession.ClientBuild > MySession.srv_version ? MyClientNewerText()
                                                                               : MyServerNewerText();
                result.logText = QStringLiteral("版本不一致：") + QString::number(MySession.srv_version);
            }
            if (result.ok) {
                TMySrvCfg cfg;
                cfg.srvflag = f.type;
                cfg.srvname = f.host;
                cfg.srvport = f.port.toInt();
                cfg.srvpwd = f.code;
                // Saving is part of success: if the store cannot be written, the attempt fails and
                // the session keeps its previous BaseUrl. toInt above cannot fail, as MyLinkServer
                // has already checked the port.
                if (!MyWriteSrvCfg(cfg)) {
                    result.ok = false;
                    result.message = MyPassText(QString::fromUtf8(kGeneralFailure));
                    result.logText = QStringLiteral("连接配置保存失败");
                }
            }
            ok = result.ok;
        } catch (const std::exception& e) {
            ok = false;
            result.message = MyPassText(QString::fromUtf8(kGeneralFailure));
            result.logText = QString::fromUtf8(e.what());
        }
        if (!ok)
            MyWriteErrorLog(0, -1, -1, QString::fromLatin1(kLogHandshake), result.logText);
        road.step([&](TFrm_Clt_ConCfg* w) {
            w->Attempted = true;
            // Runs only after the settings have been stored, so the session and the local store
            // end up with the same type, host, port and code.
            if (ok) {
                MySession.BaseUrl = result.baseUrl;
                MySession.srvflag = f.type;
                MySession.srvname = f.host;
                MySession.srvport = f.port.toInt();
                MySession.srvpwd = f.code;
                MySession.ResolveAccount.clear();
                MySession.Connected = true;
            }
        });
        if (ok) {
            road.step([](TFrm_Clt_ConCfg* w) {
                w->m_running = false;
                w->accept();
            });
            return;
        }
        road.step([&](TFrm_Clt_ConCfg* w) {
            // Released before the message is shown, so the dialog is ready for another attempt.
            // The caret then goes to the end of the host for correction.
            w->m_running = false;
            MyShowInfo(result.message, w);
            w->Edit1->setFocus();
            w->Edit1->end(false);
        });
    });
}
