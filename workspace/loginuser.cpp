/*
 * Lets an operator log in, change or unlock, with LoginMode choosing which fields are filled,
 * which stay editable and what cancelling does. The two popup boxes hold a name with its id in
 * Tag, filled from one shared pick panel that queries the server again as the search text is
 * edited. A login takes a snapshot of the fields, posts it from a worker and writes MySession in a
 * last step back on the dialog, and only after success. Closing goes through done(), which also
 * resets LoginTopLevel for the next dialog.
 */
#include "loginuser.h"
#include "core/frameless.h"

#include "core/localstore.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/request/serverrequest.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/base64.h"
#include "platform/data/fdbs.h"
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/memtablegrid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Process-wide hook for leaving the program; the dialog calls it without knowing what the exit
// consists of.
std::function<void()> g_exitStarter;
}

// A later call replaces the earlier starter, and an empty function turns MyStartExit into a no-op.
void MySetExitStarter(std::function<void()> starter) { g_exitStarter = std::move(starter); }
void MyStartExit()
{
    if (g_exitStarter)
        g_exitStarter();
}

// ---- TMyPopupEdit --------------------------------------------------------------------
TMyPopupEdit::TMyPopupEdit(QWidget* parent) : QLineEdit(parent)
{
    // Nothing can be typed here: a free text would have no id in Tag, and the requests send the
    // id.
    setReadOnly(true);
    QAction* drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    connect(drop, &QAction::triggered, this, [this] {
        // The boxes are disabled while unlocking, so their arrow must not open a list then.
        if (isEnabled())
            emit popupRequested();
    });
}

void TMyPopupEdit::keyPressEvent(QKeyEvent* e)
{
    // Down is the keyboard way to the list; returning here keeps the line edit from handling the
    // key as well.
    if (e->key() == Qt::Key_Down) {
        emit popupRequested();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();  // the dialog moves the focus
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TMyPopupEdit::mouseDoubleClickEvent(QMouseEvent*) { emit popupRequested(); }

// Places the pick panel below its box, else above, else below but shortened, else over the box.
// QRect::bottom() is top + height - 1, hence the +1 terms. With inside 0,0 500x400, a 260 high
// panel and a 24 high box: box top 100 gives y 124; top 280 gives y 20; top 150 leaves 226 below,
// at least 173, so the height becomes 226; top 250 leaves 126, so y is 140.
QRect MyPopupPlace(const QRect& box, QSize size, const QRect& inside)
{
    // Bounding the size first also keeps the qBound below valid, since its upper limit can then
    // not fall under its lower one.
    size = size.boundedTo(inside.size());
    int y = box.bottom() + 1;
    if (y + size.height() > inside.bottom() + 1) {
        const int roomBelow = inside.bottom() - box.bottom();
        if (box.top() - size.height() >= inside.top())
            y = box.top() - size.height();  // above the box
        else if (roomBelow >= size.height() * 2 / 3)
            size.setHeight(roomBelow);  // below, a little shorter
        else
            y = inside.bottom() + 1 - size.height();  // over the fields under the box
    }
    // Aligned with the box's left edge unless that would run out at the right: in a 500 wide area
    // starting at 0, a 300 wide panel starts at 200 at the latest.
    const int x = qBound(inside.left(), box.left(), inside.right() + 1 - size.width());
    return QRect(QPoint(x, y), size);
}

// ---- the dialog ----------------------------------------------------------------------------
TFrm_Clt_LoginUser::TFrm_Clt_LoginUser(QWidget* parent) : TMyFormDialog(MySession.LoginTopLevel ? nullptr : parent)
{
    // Creating the dialog already ends the logged-in state; within this dialog only the last step
    // of MyStartLogin sets it to true again.
    MySession.LoggedIn = false;
    setObjectName(QStringLiteral("TFrm_Clt_LoginUser"));
    m_look = new TMyFramelessLook(this);
    // Owned by hand, as it gets no parent; the destructor deletes it after the model that reads
    // it.
    FDM_Pop = new vrn::MemTable;
    const TMyBrandedForm form = MyBuildBrandedForm(this, m_look, QStringLiteral("系统登陆"));
    QVBoxLayout* root = form.root;
    QWidget* grid = form.panel;
    QGridLayout* g = form.grid;
    auto* Label4 = new QLabel(QStringLiteral("账   套："), grid);
    auto* Label1 = new QLabel(QStringLiteral("操作员："), grid);
    auto* Label2 = new QLabel(QStringLiteral("密   码："), grid);
    Box_LoginAct = new TMyPopupEdit(grid);
    Box_LoginAct->setObjectName(QStringLiteral("Box_LoginAct"));
    Box_LoginUser = new TMyPopupEdit(grid);
    Box_LoginUser->setObjectName(QStringLiteral("Box_LoginUser"));
    for (TMyPopupEdit* box : {Box_LoginAct, Box_LoginUser}) {
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
    }
    MaskEdit1 = new QLineEdit(grid);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setEchoMode(QLineEdit::Password);
    Box_LoginUser->setPlaceholderText(QStringLiteral("请选择操作员"));
    MaskEdit1->setPlaceholderText(QStringLiteral("请输入密码"));
    int row = MyAddFormRows(g, m_look, 0, {{Label4, Box_LoginAct}, {Label1, Box_LoginUser}, {Label2, MaskEdit1}});
    auto* opts = new QHBoxLayout;
    CheckBox1 = new QCheckBox(QStringLiteral("记住密码"), grid);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setStyleSheet(QStringLiteral("color:grey;"));
    SpeedButton1 = new QToolButton(grid);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("修改服务器配置"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setStyleSheet(QStringLiteral("color:red;"));
    SpeedButton1->setToolTip(QStringLiteral("点击修改服务器配置"));
    // Hidden until FormShow knows LoginMode, which is set after construction.
    SpeedButton1->setVisible(false);
    opts->addWidget(CheckBox1);
    opts->addStretch();
    opts->addWidget(SpeedButton1);
    g->addLayout(opts, row++, 1);
    BitBtn1 = new QPushButton(QStringLiteral("登陆(&O)"), grid);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消(&C)"), grid);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    QHBoxLayout* buttons = MyCommandButtons(BitBtn1, BitBtn2);
    g->addLayout(buttons, row++, 0, 1, 2);
    // row now points past the buttons; this empty row takes the spare height and keeps the fields
    // together.
    g->setRowStretch(row, 1);
    root->addWidget(grid, 1);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(16, 6, 16, 10);
    // The version line at the top left, over the brand band.
    LB_Ver = new TMyClickLabel(form.band);
    LB_Ver->setObjectName(QStringLiteral("LB_Ver"));
    LB_Ver->setCursor(Qt::PointingHandCursor);
    LB_Ver->setStyleSheet(QStringLiteral("color:rgba(255,255,255,210);"));
    LB_Ver->move(8, 6);
    const TMyBrandLinks links = MyMakeBrandLinks(this);
    LB_UseDoc = links.useDoc;
    LB_OfficialURL = links.officialUrl;
    LB_CopyRight_S = links.copyright;
    foot->addStretch();
    foot->addWidget(LB_UseDoc);
    foot->addSpacing(12);
    foot->addWidget(LB_OfficialURL);
    foot->addSpacing(12);
    foot->addWidget(LB_CopyRight_S);
    root->addLayout(foot);

    // The pick panel.
    PL_Login = new QFrame(this, Qt::Popup);
    PL_Login->setObjectName(QStringLiteral("PL_Login"));
    PL_Login->setFrameShape(QFrame::Box);
    // Just a starting size: openPopup sets the geometry anew at each opening.
    PL_Login->resize(300, 260);
    auto* pl = new QVBoxLayout(PL_Login);
    pl->setContentsMargins(2, 2, 2, 2);
    pl->setSpacing(2);
    auto* bar = new QHBoxLayout;
    Edit1 = new QLineEdit(PL_Login);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("请输入查询内容"));
    Edit1->setToolTip(QStringLiteral("按回车(Enter)选择数据......"));
    SpBtClear = new QToolButton(PL_Login);
    SpBtClear->setObjectName(QStringLiteral("SpBtClear"));
    SpBtClear->setText(QStringLiteral("清空数据"));
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    SpBtRefresh = new QToolButton(PL_Login);
    SpBtRefresh->setObjectName(QStringLiteral("SpBtRefresh"));
    SpBtRefresh->setText(QStringLiteral("刷新"));
    SpBtClose = new QToolButton(PL_Login);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    SpBtClose->setText(QStringLiteral("退出"));
    for (QToolButton* b : {SpBtClear, SpBtRefresh, SpBtClose})
        b->setAutoRaise(true);
    AID_PopData = new TMyActivityIndicator(PL_Login);
    AID_PopData->setFixedSize(20, 20);
    AID_PopData->hide();
    bar->addWidget(Edit1, 1);
    bar->addWidget(AID_PopData);
    bar->addWidget(SpBtClear);
    pl->addLayout(bar);
    m_model = new vrn::MemTableModel(FDM_Pop, this);
    cxGrid1 = vrn::makePickGrid(PL_Login, m_model, this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // Every column in the panel's width, none dragged elsewhere.
    cxGrid1->setColumnsMovable(false);
    cxGDBTV_Q = cxGrid1->mainView();
    cxGDBTV_Q->setObjectName(QStringLiteral("cxGDBTV_Q"));
    pl->addWidget(cxGrid1, 1);
    auto* popFoot = new QHBoxLayout;
    popFoot->addWidget(SpBtRefresh);
    popFoot->addStretch(1);
    popFoot->addWidget(SpBtClose);
    pl->addLayout(popFoot);
    // Focus stays in the search field while the panel is open; the filter passes Up, Down and
    // Enter on to the list.
    Edit1->installEventFilter(this);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_LoginUser::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_LoginUser::BitBtn2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::SpeedButton1Click);
    connect(LB_Ver, &TMyClickLabel::clicked, this, [this] { MyShowInfo(LB_Ver->text(), this); });
    connect(Box_LoginAct, &TMyPopupEdit::popupRequested, this, &TFrm_Clt_LoginUser::Box_LoginActPropertiesInitPopup);
    connect(Box_LoginUser, &TMyPopupEdit::popupRequested, this,
            &TFrm_Clt_LoginUser::Box_LoginUserPropertiesInitPopup);
    // textEdited, not textChanged: clearing the field in openPopup must not start a query of its
    // own beside the one openPopup starts.
    connect(Edit1, &QLineEdit::textEdited, this, &TFrm_Clt_LoginUser::Edit1Change);
    connect(SpBtClear, &QToolButton::clicked, this, [this] {
        // The chosen entry goes (an account set takes its operator with it).
        TMyPopupEdit* box = m_popupBox ? m_popupBox : Box_LoginAct;
        box->clearEntry();
        if (box == Box_LoginAct)
            Box_LoginUser->clearEntry();
        closePopup();
    });
    connect(SpBtRefresh, &QToolButton::clicked, this, [this] {
        // The operator list is asked for one account set, and a Tag below 1 means none is chosen.
        // The panel is hidden before the message so that the popup does not stay over it.
        if (LoadFlag == 1 && Box_LoginAct->Tag < 1) {
            PL_Login->hide();
            Box_LoginAct->setFocus();
            MyShowInfo(QStringLiteral("请先选择账套！"), this);
            return;
        }
        MyStartLoginList();
    });
    connect(SpBtClose, &QToolButton::clicked, this, &TFrm_Clt_LoginUser::closePopup);
    connect(cxGrid1, &vrn::DataGrid::rowDoubleClicked, this, [this](int) { MyPickLoginRow(); });
}

TFrm_Clt_LoginUser::~TFrm_Clt_LoginUser()
{
    // The model works on FDM_Pop, so it has to go first. Left to its parent it would be deleted in
    // the QObject destructor, after the table is gone.
    delete m_model;
    m_model = nullptr;
    delete FDM_Pop;
}

// Builds the line from the session on each call, so it has to be set again when the server
// changes. With ClientBuild 120, srv_act_dbver 35 and srv_sys_dbver 12 it ends in
// "(Build120)[A35-S12]".
QString TFrm_Clt_LoginUser::MyVersionLine()
{
    return QStringLiteral("V") + MyVersionText(MySession.VersionNo) + QStringLiteral("(Build") +
           QString::number(MySession.ClientBuild) + QStringLiteral(")[A") + QString::number(MySession.srv_act_dbver) +
           QStringLiteral("-S") + QString::number(MySession.srv_sys_dbver) + QStringLiteral("]");
}

// Prepares the fields for the mode. Mode 1 starts from the remembered login, 2 from the current
// account set, 4 from empty boxes; any other value is treated as unlocking, with the same reading
// of LoginMode as in MyStartLogin.
void TFrm_Clt_LoginUser::FormShow()
{
    SpeedButton1->setVisible(LoginMode == 1);
    LB_Ver->setText(MyVersionLine());
    // The label was placed with move() and sits in no layout, so nothing else fits it to the new
    // text.
    LB_Ver->adjustSize();
    if (LoginMode == 1 || LoginMode == 2 || LoginMode == 4) {
        Box_LoginAct->clearEntry();
        Box_LoginUser->clearEntry();
        MaskEdit1->clear();
        const TMyRememberedLogin mem = MyReadRememberedLogin();
        if (LoginMode == 2) {
            // The box stays enabled: another set may be chosen (the main window then
            // reloads what belongs to the set).
            Box_LoginAct->setEntry(MySession.accountid, MySession.AccountName);
            Box_LoginUser->setFocus();
        } else if (LoginMode == 1 && mem.dbid > 0) {
            // With a remembered dbid 5 and myid 12 everything is filled and the focus is on the
            // login button, so one Enter logs in. With myid 0 just the account set is filled and
            // the operator box is next. With dbid 0 the focus starts at the account box.
            Box_LoginAct->setEntry(mem.dbid, mem.dbname);
            if (mem.myid > 0) {
                Box_LoginUser->setEntry(mem.myid, mem.myname);
                MaskEdit1->setText(mem.mypwd);
                CheckBox1->setChecked(true);
                BitBtn1->setFocus();
            } else {
                Box_LoginUser->setFocus();
            }
        } else {
            Box_LoginAct->setFocus();
        }
    } else {
        setWindowTitle(QStringLiteral("离开锁定"));
        Box_LoginAct->setEntry(MySession.accountid, MySession.AccountName);
        Box_LoginUser->setEntry(MySession.opid, MySession.OpName);
        // Unlocking is for the operator already in the session, so both boxes are fixed and the
        // password alone is asked for.
        Box_LoginAct->setEnabled(false);
        Box_LoginUser->setEnabled(false);
        MaskEdit1->clear();
        CheckBox1->setEnabled(false);
        MaskEdit1->setFocus();
    }
}

void TFrm_Clt_LoginUser::keyPressEvent(QKeyEvent* e)
{
    // Enter walks from account set to operator to password and then logs in. The popup boxes
    // ignore the key so that it arrives here, and returning keeps QDialog from pressing its
    // default button as well.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (Box_LoginAct->hasFocus())
            Box_LoginUser->setFocus();
        else if (Box_LoginUser->hasFocus())
            MaskEdit1->setFocus();
        else if (MaskEdit1->hasFocus())
            BitBtn1Click();
        else
            MyPressFocusedButton(this);  // also the focused 登陆 of a remembered login
        return;
    }
    // QDialog would call reject() on Escape and so pass by the question asked in BitBtn2Click.
    if (e->key() == Qt::Key_Escape)
        return;  // no shortcut leaves the dialog
    QDialog::keyPressEvent(e);
}

void TFrm_Clt_LoginUser::closeEvent(QCloseEvent* e)
{
    // Set by done(): a close that follows the end of the dialog goes through, without asking
    // again.
    if (m_finished) {
        QDialog::closeEvent(e);
        return;
    }
    // A window manager may close a frameless window too: that is the cancel command.
    e->ignore();
    // The event is refused beforehand because the answer may be to stay. If it is to leave,
    // reject() ends the dialog from inside this call.
    BitBtn2Click();
}

// accept() and reject() both end here, so this is the one place for the closing work. m_finished
// is set before the base call so that a close event caused by it is let through.
void TFrm_Clt_LoginUser::done(int r)
{
    m_finished = true;
    PL_Login->hide();
    // The constructor reads this flag to leave out the parent; resetting it gives the next login
    // dialog its parent again.
    MySession.LoginTopLevel = false;
    QDialog::done(r);
}

// Copies the fields at the moment of the command, so the worker needs no widget and the session
// later gets the values that were really sent.
TFrm_Clt_LoginUser::Snapshot TFrm_Clt_LoginUser::snapshot() const
{
    Snapshot s;
    s.accountid = Box_LoginAct->Tag;
    s.account = Box_LoginAct->text();
    s.userid = Box_LoginUser->Tag;
    s.user = Box_LoginUser->text();
    s.pwd = MaskEdit1->text();
    s.remember = CheckBox1->isChecked();
    return s;
}

// Builds the login request. loginstatus is the number 1, 2 or 3 for these modes, while mode 4
// sends the string "1". When operator 7 hands over to 12 in mode 2, oldopid is 7 and newopid 12;
// in the other modes both carry the chosen operator.
QByteArray TFrm_Clt_LoginUser::MyLoginBody(int mode, const Snapshot& s)
{
    ServerRequest req;
    MyAddJsonPair(req, "loginflag", "0");
    req.addNumber(QStringLiteral("accountid"), s.accountid);
    req.addString(QStringLiteral("loginguid"), MySession.loginguid);
    if (mode == 4)
        req.addString(QStringLiteral("loginstatus"), QStringLiteral("1"));
    else
        req.addNumber(QStringLiteral("loginstatus"), mode == 1 ? 1 : mode == 2 ? 2 : 3);
    req.addNumber(QStringLiteral("oldopid"), mode == 2 ? MySession.opid : s.userid);
    req.addNumber(QStringLiteral("newopid"), s.userid);
    req.addString(QStringLiteral("pwd"), s.pwd);
    req.addString(QStringLiteral("loginclt"), MySession.loginclt);
    req.addString(QStringLiteral("loginmachine"), MySession.loginmachine);
    return req.body();
}

void TFrm_Clt_LoginUser::BitBtn1Click()
{
    // Enter and the button both lead here, so a second command during a running login is dropped.
    if (m_loginRunning)
        return;
    // The password is not tested for being empty; it is sent as it stands.
    if (Box_LoginAct->text().isEmpty()) {
        MyShowInfo(QStringLiteral("账套不能为空，请重新选择！"), this);
        return;
    }
    if (Box_LoginUser->text().isEmpty()) {
        MyShowInfo(QStringLiteral("操作员不能为空，请重新选择！"), this);
        return;
    }
    MyStartLogin();
}

// Collects everything from the dialog and the session first, then starts a worker that posts,
// judges the reply in local variables and leaves all changes to its last step.
void TFrm_Clt_LoginUser::MyStartLogin()
{
    m_loginRunning = true;
    const Snapshot s = snapshot();
    // A LoginMode outside 1..4 counts as unlocking, the same as in FormShow and BitBtn2Click.
    const int mode = (LoginMode >= 1 && LoginMode <= 4) ? LoginMode : 3;
    const QByteArray body = MyLoginBody(mode, s);
    const QString baseUrl = MySession.BaseUrl;
    // Taken before the request, to compare with the chosen operator when the server answers 1.
    const int currentOpid = MySession.opid;
    TMyRoadOptions opt;
    opt.waitText = QStringLiteral("正在登陆系统，请稍候......");
    opt.ownOverlay = true;
    // A second place that frees the buttons, beside the last step; a flag left set would block
    // both login and cancel. The cast holds because the worker is started with this dialog.
    opt.onHide = [](QWidget* w) { static_cast<TFrm_Clt_LoginUser*>(w)->m_loginRunning = false; };
    MyRunWorker(this, opt, [=](TMyRoadT<TFrm_Clt_LoginUser>& road) {
        QString message = QStringLiteral("登陆错误！");
        bool loggedIn = false;
        bool rights = false;
        QString rightname, rightdetail, departmentname, printwayname;
        int leavemin = 0, departmentid = 0, printwayid = 0;
        try {
            vrn::HttpClient client;
            // Asks for no resend, unlike the list query, which leaves that argument at its
            // default.
            const vrn::HttpResult http = client.post(baseUrl + QLatin1String("XT_LoginUser/"), body, vrn::HttpResend::Never);
            const ServerReply reply(http);
            if (reply.received() && reply.isValid()) {
                // myresult decides: 0 or less is a login that brings new rights; 1 is a login with
                // the rights kept, accepted just for the current operator; 2 or more is a refusal
                // that shows "msg". Without a readable myresult the general error text is used.
                const auto result = reply.integer(QStringLiteral("myresult"));
                // A reply without "msg" is not one that reads: no login.
                const bool hasMsg = reply.contains(QStringLiteral("msg"));
                if (hasMsg)
                    message = reply.text(QStringLiteral("msg"));
                if (result && hasMsg) {
                    if (*result <= 0) {
                        // Everything read first: a reply that does not read changes nothing.
                        const auto lm = reply.integer(QStringLiteral("leavemin"));
                        const auto dep = reply.integer(QStringLiteral("departmentid"));
                        const auto pw = reply.integer(QStringLiteral("printwayid"));
                        if (lm && dep && pw && reply.contains(QStringLiteral("rightname")) &&
                            reply.contains(QStringLiteral("rightdetail"))) {
                            rightname = reply.text(QStringLiteral("rightname"));
                            rightdetail = reply.text(QStringLiteral("rightdetail"));
                            departmentname = reply.text(QStringLiteral("departmentname"));
                            printwayname = reply.text(QStringLiteral("printwayname"));
                            leavemin = int(*lm);
                            departmentid = int(*dep);
                            printwayid = int(*pw);
                            // Tells the last step that rights came with the reply. After a result
                            // of 1 it stays false, and the rights in the session are left as they
                            // are.
                            rights = true;
                            loggedIn = true;
                        } else {
                            message = QStringLiteral("登陆错误！");
                        }
                    } else if (*result == 1) {
                        // Keeping the rights is only right for the same operator.
                        loggedIn = s.userid == currentOpid && currentOpid > 0;
                    }
                } else {
                    message = QStringLiteral("登陆错误！");
                }
            }
        } catch (...) {
            // An exception counts as no login. message may already hold the server's text and is
            // then what gets shown.
            loggedIn = false;
        }
        // A refusal needs some text: with myresult 2 and an empty "msg" the general one is used.
        // After a successful login an empty text just means no message.
        if (!loggedIn && message.isEmpty())
            message = QStringLiteral("登陆错误！");
        // The lambda refers to the worker's locals, so it has to finish before the worker function
        // returns.
        road.lastStep([&](TFrm_Clt_LoginUser* w) {
            w->m_loginRunning = false;
            if (!loggedIn) {
                MyShowInfo(message, w);
                // The entries stay; the password is selected, so typing replaces it.
                if (w->MaskEdit1->isEnabled()) {
                    w->MaskEdit1->setFocus();
                    w->MaskEdit1->selectAll();
                }
                return;
            }
            if (!message.isEmpty())
                MyShowInfo(message, w);
            // The session is first touched here, with the outcome known, so a refused login leaves
            // the previous operator's values whole.
            if (rights) {
                MySession.rightname = rightname;
                MySession.rightdetail = rightdetail;
                MySession.leavemin = leavemin;
                MySession.departmentid = departmentid;
                MySession.departmentname = departmentname;
                MySession.printwayid = printwayid;
                MySession.printwayname = printwayname;
            }
            // From the snapshot and not from the boxes, so that the session names what the server
            // has accepted.
            MySession.AccountName = s.account;
            MySession.accountid = s.accountid;
            MySession.OpName = s.user;
            MySession.opid = s.userid;
            MySession.LoggedIn = true;
            // Unlocking leaves the stored login alone: its check box is disabled and not filled
            // from the store, so writing here could wipe the record.
            if (mode != 3) {
                TMyRememberedLogin mem;
                // Without the tick a default record is written, which replaces what was remembered
                // before.
                if (s.remember) {
                    mem.dbid = s.accountid;
                    mem.dbname = s.account;
                    mem.myid = s.userid;
                    mem.myname = s.user;
                    mem.mypwd = s.pwd;
                }
                MyWriteRememberedLogin(mem);
            }
            w->accept();
        });
    });
}

void TFrm_Clt_LoginUser::BitBtn2Click()
{
    // A running login cannot be cancelled; its last step still needs the dialog.
    if (m_loginRunning)
        return;
    const int mode = (LoginMode >= 1 && LoginMode <= 4) ? LoginMode : 3;
    // Giving up a change of operator just closes the dialog, while cancelling in the other modes
    // means leaving the program.
    if (mode == 2) {
        if (MyAskQuestion(QStringLiteral("是否确定取消更换操作员？"), this))
            reject();
        return;
    }
    if (!MyAskQuestion(QStringLiteral("是否确定退出系统？"), this)) {
        // Unlocking goes on where it stopped: the keys go to the password again, not to 取消.
        if (mode == 3)
            MyFocusAtEnd(MaskEdit1);
        return;
    }
    // The dialog ends before the exit is started. At start-up the rejected result is all the
    // caller gets, and MyStartExit is not called.
    reject();
    if (mode != 1)
        MyStartExit();
}

void TFrm_Clt_LoginUser::SpeedButton1Click()
{
    // Kept to see afterwards whether another server was chosen; with the same address the entries
    // stay.
    const QString before = MySession.BaseUrl;
    MySession.ConCfgTopLevel = true;
    MySession.Connected = false;
    hide();
    MyShowModal(QStringLiteral("TFrm_Clt_ConCfg"), this, {{QStringLiteral("OpenMode"), 2}});
    show();
    MySession.Connected = true;
    if (MySession.BaseUrl != before) {
        // The ids of the other server mean nothing here.
        Box_LoginAct->clearEntry();
        Box_LoginUser->clearEntry();
        MaskEdit1->clear();
        CheckBox1->setChecked(false);
        // The line contains the database versions held in the session, which belong to the server.
        LB_Ver->setText(MyVersionLine());
        LB_Ver->adjustSize();
    }
}

// ---- pick lists ---------------------------------------------------------------------------
QString TFrm_Clt_LoginUser::MySearchCondition(int loadFlag, const QString& t)
{
    // A condition that is true for all rows, so MyListCondition can join it with "and" like a real
    // search.
    if (t.isEmpty())
        return QStringLiteral(" 1=1");
    // The text ends up inside quotes in the condition, so it goes through MyQuoteSql first. "ab"
    // with loadFlag 0 gives " a.accountname like '%ab%'".
    const QString q = MyQuoteSql(t);
    if (loadFlag == 0)
        return QStringLiteral(" a.accountname like '%") + q + QStringLiteral("%'");
    // The outer parentheses matter: MyListCondition puts "a.loginflag_p=1 and" in front, and
    // without them the later "or" parts would match rows that fail this test.
    return QStringLiteral(" (a.tablecode like '%") + q + QStringLiteral("%' or ") + QStringLiteral(" (a.name like '%") +
           q + QStringLiteral("%' or a.namecode like '%") + q + QStringLiteral("%') or") +
           QStringLiteral(" b.name like '%") + q + QStringLiteral("%')");
}

// Joins the fixed filter of the list with the search: loadFlag 0 and " 1=1" give "a.useflag=0 and
// 1=1".
QString TFrm_Clt_LoginUser::MyListCondition(int loadFlag, const QString& search)
{
    QString c = loadFlag == 0 ? QStringLiteral("a.useflag=0") : QStringLiteral("a.loginflag_p=1");
    if (!search.isEmpty())
        c += QStringLiteral(" and ") + search;
    return c;
}

// Opens the shared panel for one box. The caller sets LoadFlag beforehand, since the query and the
// columns depend on it.
void TFrm_Clt_LoginUser::openPopup(TMyPopupEdit* box)
{
    m_popupBox = box;
    Edit1->clear();
    SearchCondition = QStringLiteral(" 1=1");
    // The rows of the previous list go at once; otherwise account sets could stand in the operator
    // list until the reply arrives.
    FDM_Pop->close();
    m_model->reset();
    // Both rectangles are in screen coordinates because the panel is a popup window of its own,
    // though it is kept within the dialog.
    const QRect inside(mapToGlobal(QPoint(0, 0)), size());
    const QRect below(box->mapToGlobal(QPoint(0, 0)), box->size());
    PL_Login->setGeometry(MyPopupPlace(below, QSize(qMax(300, box->width()), 260), inside));
    PL_Login->show();
    Edit1->setFocus();
    MyStartLoginList();
}

void TFrm_Clt_LoginUser::closePopup()
{
    PL_Login->hide();
    // Null until a list has been opened or a row picked.
    if (TMyPopupEdit* box = m_popupBox) {
        MyFocusAtEnd(box);
    }
}

void TFrm_Clt_LoginUser::Box_LoginActPropertiesInitPopup()
{
    LoadFlag = 0;
    openPopup(Box_LoginAct);
}

void TFrm_Clt_LoginUser::Box_LoginUserPropertiesInitPopup()
{
    LoadFlag = 1;
    if (Box_LoginAct->Tag < 1) {
        Box_LoginAct->setFocus();
        MyShowInfo(QStringLiteral("请先选择账套！"), this);
        return;
    }
    openPopup(Box_LoginUser);
}

void TFrm_Clt_LoginUser::Edit1Change()
{
    // Text of blanks alone is trimmed to nothing and lists everything again. The query starts at
    // each edit without waiting for the earlier one.
    SearchCondition = MySearchCondition(LoadFlag, Edit1->text().trimmed());
    MyStartLoginList();
}

// Run after each accepted reply, because both lists share one grid. Captions are matched to fields
// by position, so the two lists must keep the same length and order.
void TFrm_Clt_LoginUser::buildColumns()
{
    Rebuilding = true;
    const QStringList shown = LoadFlag == 0 ? QStringList{QStringLiteral("accountname")}
                                            : QStringList{QStringLiteral("tablecode"), QStringLiteral("name"),
                                                          QStringLiteral("namecode"), QStringLiteral("by_department"),
                                                          QStringLiteral("gly_flag")};
    const QStringList captions = LoadFlag == 0 ? QStringList{QStringLiteral("账套名称")}
                                               : QStringList{QStringLiteral("员工编号"), QStringLiteral("员工姓名"),
                                                             QStringLiteral("助记码"), QStringLiteral("业务部门"),
                                                             QStringLiteral("管理员")};
    QList<vrn::GridColumn> cols;
    for (int k = 0; k < shown.size(); ++k) {
        vrn::GridColumn c;
        c.field = shown[k];
        c.caption = captions[k];
        // The single account column gets 500, the five operator columns 100 each.
        c.width = LoadFlag == 0 ? 500 : 100;
        c.order = k;
        if (shown[k] == QLatin1String("gly_flag"))
            c.kind = vrn::ColumnKind::CheckBox;
        cols << c;
    }
    cxGrid1->setColumns(cols);
    Rebuilding = false;
}

// Loads the list for the current LoadFlag and search in a thread. Several runs may overlap:
// m_listGeneration decides whose rows are shown, m_listRuns when the busy indicator stops.
void TFrm_Clt_LoginUser::MyStartLoginList()
{
    // If "a" starts run 5 and "ab" run 6, the reply to 5 finds the counter at 6 and is dropped,
    // even when it arrives last.
    const quint64 generation = ++m_listGeneration;
    const int loadFlag = LoadFlag;
    ListCondition = MyListCondition(loadFlag, SearchCondition);
    ServerRequest req;
    MyAddJsonPair(req, "loginflag", "0");
    req.addNumber(QStringLiteral("accountid"), Box_LoginAct->Tag);
    req.addNumber(QStringLiteral("opid"), Box_LoginUser->Tag);
    req.addNumber(QStringLiteral("loadflag"), loadFlag);
    req.addString(QStringLiteral("condition"), ListCondition);
    const QByteArray body = req.body();
    const QString url = MySession.BaseUrl + QLatin1String("AA_GetLoginData/");
    ++m_listRuns;
    MySetBusy(AID_PopData, true);
    // The dialog may be closed before the reply comes; the pointer is then null.
    QPointer<TFrm_Clt_LoginUser> self(this);
    MyStartThread(
        [self, generation, loadFlag, body, url](const QPointer<QObject>&) {
            auto loaded = std::make_shared<vrn::MemTable>();
            QString result = QStringLiteral("ok");
            bool ok = false;
            try {
                vrn::HttpClient client;
                const ServerReply reply(client.post(url, body));
                if (reply.received() && reply.isValid()) {
                    // The rows come as base64 text around an fdbs table and are read into a table
                    // of the thread's own, so the visible one is untouched meanwhile.
                    const QByteArray bytes = vrn::base64Decode(reply.reader().bytes(QStringLiteral("datacontent")));
                    // A reply without rows is an empty list, not a failure.
                    ok = bytes.isEmpty() || vrn::fdbs::read(bytes, *loaded).ok;
                    const QString msg = reply.text(QStringLiteral("msg"));
                    // A message that comes with rows is shown as well, even though the list itself
                    // is filled.
                    if (!bytes.isEmpty() && !msg.isEmpty())
                        result = MyPassText(msg);
                }
            } catch (...) {
                ok = false;
            }
            if (!ok) {
                // A table read halfway is emptied. It still goes to the grid, so a failed query
                // does not leave the rows of an earlier search.
                loaded->close();
                if (result == QLatin1String("ok"))
                    result = loadFlag == 0 ? QStringLiteral("加载账套失败！") : QStringLiteral("登陆账套失败！");
            }
            try {
                MySyncCall([&] {
                    // Looked at inside the synchronous call and not in the thread, so the test and
                    // the use of the dialog belong to one step.
                    TFrm_Clt_LoginUser* w = self.data();
                    if (!w)
                        return;
                    // Counted down before the generation test: an outdated run has to be taken off
                    // too, or the indicator would never stop.
                    --w->m_listRuns;
                    if (w->m_listRuns == 0)
                        MySetBusy(w->AID_PopData, false);
                    if (generation != w->m_listGeneration)
                        return;  // a later search has been started
                    // Puts the rows into FDM_Pop through the model, which is why the row count can
                    // be read from FDM_Pop below.
                    w->m_model->replaceTable(std::move(*loaded));
                    w->buildColumns();
                    // With the first row current, Enter in the search field picks it without an
                    // arrow key.
                    if (w->FDM_Pop->rowCount() > 0)
                        w->cxGrid1->setCurrentRow(0);
                    w->ListResult = result;
                    if (result != QLatin1String("ok"))
                        MyShowInfo(result, w);
                });
            } catch (...) {
            }
        },
        this);
}

// Takes the current row into the box of the list. With no current row, as after a search without
// matches, the box is cleared.
void TFrm_Clt_LoginUser::MyPickLoginRow()
{
    TMyPopupEdit* box = LoadFlag == 0 ? Box_LoginAct : Box_LoginUser;
    const int view = cxGrid1->currentRow();
    // The grid's row number need not be the table's, so it is translated before FDM_Pop is read.
    const int row = view < 0 ? -1 : cxGrid1->sourceRow(view);
    m_popupBox = box;
    const bool have = row >= 0 && row < FDM_Pop->rowCount();
    if (LoadFlag == 0) {
        // Operators are listed per account set, so choosing a set drops the operator, even if the
        // same set is picked again.
        Box_LoginUser->clearEntry();
        if (have)
            box->setEntry(FDM_Pop->value(row, QStringLiteral("sysinfoid")).toInt(),
                          FDM_Pop->text(row, QStringLiteral("accountname")));
        else
            box->clearEntry();
    } else if (have) {
        box->setEntry(FDM_Pop->value(row, QStringLiteral("staffid")).toInt(), FDM_Pop->text(row, QStringLiteral("name")));
    } else {
        box->clearEntry();
    }
    // The box keeps the focus; Enter goes on from there.
    closePopup();
}

bool TFrm_Clt_LoginUser::eventFilter(QObject* o, QEvent* e)
{
    // Handles keys of the search field and of a table view; Up and Down in a table are left to the
    // table.
    if (e->type() == QEvent::KeyPress && (o == Edit1 || qobject_cast<QTableView*>(o))) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const int rows = cxGrid1->rowCount();
        int row = cxGrid1->currentRow();
        if (o == Edit1 && (ke->key() == Qt::Key_Down || ke->key() == Qt::Key_Up) && rows > 0) {
            // Stays within the list: among 3 rows, Up on 0 stays at 0, Down on 2 stays at 2, and
            // Down with no current row (-1) goes to 0.
            row = qBound(0, row + (ke->key() == Qt::Key_Down ? 1 : -1), rows - 1);
            cxGrid1->setCurrentRow(row);
            return true;
        }
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            MyPickLoginRow();
            return true;
        }
    }
    // Double click empties the search. clear() does not emit textEdited, so the full list has to
    // be asked for directly.
    if (e->type() == QEvent::MouseButtonDblClick && o == Edit1) {
        Edit1->clear();
        Edit1Change();
        return true;
    }
    return QDialog::eventFilter(o, e);
}
