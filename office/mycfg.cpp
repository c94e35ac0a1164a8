/*
 * Lets the operator change his idle-lock minutes and default print channel. On show the dialog
 * fills itself from the login state, then a worker loads the channels and the combo box is filled
 * again. Saving turns both fields into one assignment text, sends it from a worker, and copies the
 * values into the login state only after the server has accepted them. The minutes pass through
 * one number rule, used both when the field is left and at save.
 */
#include "mycfg.h"

#include "core/messages.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

using vrn::MemTable;

namespace {
// An optional sign and digits that fit in 32 bits.
bool wholeNumber(const QString& text, int* out)
{
    // The pattern settles the form and toInt() the range: "2147483648" matches but does not fit an
    // int, so the result is false and *out stays untouched.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch())
        return false;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok)
        *out = n;
    return ok;
}
} // namespace

QString MyMinutesText(const QString& text)
{
    int n = 0;
    // "15", "+5" and "007" stay as typed; "", "abc", "-3" and a number too big for an int become
    // "0".
    return wholeNumber(text, &n) && n >= 0 ? text : QStringLiteral("0");
}

int MyMinutesValue(const QString& text)
{
    int n = 0;
    // The same test as in MyMinutesText(), so the number saved agrees with the text shown: "007"
    // gives 7, "-3" gives 0.
    return wholeNumber(text, &n) && n >= 0 ? n : 0;
}

QString MyMyCfgAssignments(int minutes, int channelId)
{
    // Minutes 15 with channel 3 give "idlemin=15,printwayid=3"; with channel 0 the text ends in
    // "printwayid=null".
    return QStringLiteral("idlemin=%1,printwayid=").arg(minutes)
        + (channelId > 0 ? QString::number(channelId) : QStringLiteral("null"));
}

TFrm_Clt_MyCfg::TFrm_Clt_MyCfg(QWidget* owner) : TMyFormDialog(owner, Frame::Single)
{
    setObjectName(QStringLiteral("Frm_Clt_MyCfg"));
    setWindowTitle(QStringLiteral("我的设置"));
    Label4 = new QLabel(QStringLiteral("离开锁定时间："), this);
    Edit1 = new QLineEdit(this);
    Label1 = new QLabel(QStringLiteral("打印通道："), this);
    ComboBox1 = new QComboBox(this);
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&C)"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    ComboBox1->setEditable(false);
    ComboBox1->setMaxVisibleItems(20);
    ComboBox1->setMinimumWidth(200);
    Edit1->setMinimumWidth(200);
    for (QPushButton* b : {BitBtn1, BitBtn2}) {
        // Neither button may become the dialog's default, or Enter could press it; Enter is
        // handled in eventFilter().
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumSize(90, 30);
    }
    Label4->setBuddy(Edit1);
    Label1->setBuddy(ComboBox1);
    auto* g = new QGridLayout;
    g->addWidget(Label4, 0, 0, Qt::AlignRight);
    g->addWidget(Edit1, 0, 1);
    g->addWidget(Label1, 1, 0, Qt::AlignRight);
    g->addWidget(ComboBox1, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 14);
    lay->setSpacing(16);
    lay->addLayout(g);
    lay->addLayout(buttons);
    Edit1->installEventFilter(this);
    ComboBox1->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_MyCfg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // editingFinished also comes when the field loses focus, so a bad entry is corrected whether
    // the operator leaves by Tab, by mouse or by Enter.
    connect(Edit1, &QLineEdit::editingFinished, this, &TFrm_Clt_MyCfg::Edit1Exit);
    setTabOrder(Edit1, ComboBox1);
    setTabOrder(ComboBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
}

// The base hides the dialog on its way out and the minutes box then loses the
// focus: its exit must not reach the part of the dialog already gone.
TFrm_Clt_MyCfg::~TFrm_Clt_MyCfg() { Edit1->disconnect(this); }

// Enter walks the form: from the minutes to the channel, and from the channel straight to the
// save. Returning true consumes the key, so neither the field nor the dialog acts on it a second
// time.
bool TFrm_Clt_MyCfg::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == Edit1) {
                ComboBox1->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (o == ComboBox1) {
                BitBtn1Click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

// setText() does not emit editingFinished, so correcting the text cannot call this again.
void TFrm_Clt_MyCfg::Edit1Exit() { Edit1->setText(MyMinutesText(Edit1->text())); }

void TFrm_Clt_MyCfg::focusMinutes()
{
    MyFocusAtEnd(Edit1);
}

void TFrm_Clt_MyCfg::FormShow()
{
    Edit1->setText(QString::number(MySession.leavemin));
    fillChannels();  // the empty item, until the load brings the channels
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    // The hide handler below sets the focus itself, so the worker's own focus handling is switched
    // off.
    o.focusOnHide = false;
    o.onHide = [](QWidget* w) {
        if (auto* d = qobject_cast<TFrm_Clt_MyCfg*>(w))
            d->focusMinutes();
    };
    MyRunWorker(this, o, [](TMyRoadT<TFrm_Clt_MyCfg>& road) {
        MemTable t;
        vrn::HttpClient client;
        MyGetPackData(t, client, 0, QStringLiteral("aa_printway"), QStringLiteral("printwayid,name"),
                      QStringLiteral("name asc"), 1, QStringLiteral("useflag=0"));
        road.step([&](TFrm_Clt_MyCfg* w) {
            // The window takes the table over by move; it must be in place before fillChannels()
            // reads it.
            w->FDM_Master1 = std::move(t);
            w->fillChannels();
        });
    });
}

void TFrm_Clt_MyCfg::fillChannels()
{
    // Runs twice for each show, so it starts from an empty list. The last step looks the session's
    // channel up by id: 0 finds the blank item, while an id that is not listed gives index -1 and
    // leaves nothing selected.
    ComboBox1->clear();
    // Must stay the first item: the save reads index 0 as "no channel".
    ComboBox1->addItem(QString(), 0);
    const MemTable& t = FDM_Master1;
    if (t.isActive())
        for (int r = 0; r < t.rowCount(); ++r)
            ComboBox1->addItem(t.text(r, QStringLiteral("name")), t.value(r, QStringLiteral("printwayid")).toInt());
    // A channel that is not in use any more selects nothing.
    ComboBox1->setCurrentIndex(ComboBox1->findData(MySession.printwayid));
}

void TFrm_Clt_MyCfg::BitBtn1Click()
{
    // The minute rule holds at save time too: a value typed without leaving the field.
    const int minutes = MyMinutesValue(Edit1->text());
    const int index = ComboBox1->currentIndex();
    // Index 0 is the blank item and -1 means nothing is selected; both are saved as channel 0,
    // which is sent as null.
    const int channel = index > 0 ? ComboBox1->itemData(index).toInt() : 0;
    const QString channelName = index > 0 ? ComboBox1->itemText(index) : QString();
    const QString fields = MyMyCfgAssignments(minutes, channel);
    const QString self = QStringLiteral("staffid=%1").arg(MySession.opid);
    // Shared by the worker, which writes it, and the hide handler, which reads it. An empty text
    // means success; it starts as the failure text, so a worker that ends without an answer is
    // reported as a failed save.
    auto result = std::make_shared<QString>(MySaveFailedText);
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.focusOnHide = false;
    o.onHide = [result, minutes, channel, channelName](QWidget* w) {
        auto* d = qobject_cast<TFrm_Clt_MyCfg*>(w);
        if (!d)
            return;
        d->focusMinutes();
        // On failure the dialog stays open with the entries as they are and the login state
        // unchanged. The focus is set again because the message box took it.
        if (!result->isEmpty()) {
            MyShowInfo(*result, d);
            d->focusMinutes();
            return;
        }
        // The login state changes here, on the GUI thread; the idle lock reads the minutes at its next tick.
        MySession.leavemin = minutes;
        MySession.printwayid = channel;
        MySession.printwayname = channelName;
        // Queued, so that the dialog closes only after this handler has returned to the code that
        // called it.
        QMetaObject::invokeMethod(d, [d] { d->accept(); }, Qt::QueuedConnection);
    };
    // The worker works on copies of the texts and does not touch the widgets.
    MyRunWorker(this, o, [result, fields, self](TMyRoadT<TFrm_Clt_MyCfg>&) {
        MemTable none;
        vrn::HttpClient client;
        *result = MyUpdateRecord(0, none, client, QStringLiteral("aa_staff"), fields, self,
                                 QStringLiteral("staffid=0"), self, QStringLiteral("aa_staff"),
                                 QStringLiteral("staffid"));
    });
}
