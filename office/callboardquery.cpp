#include "callboardquery.h"

#include "officetext.h"

#include "core/dialogs.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "core/frameless.h"
#include "platform/net/httpclient.h"

#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

using vrn::MemTable;

QString MyNoticeInfoLine(const MemTable& t, int row)
{
    const QString gap(6, QLatin1Char(' '));
    const QVariant d = t.value(row, QStringLiteral("opdate"));
    QDateTime when = d.toDateTime();
    if (!when.isValid())
        when = QDateTime::fromString(t.text(row, QStringLiteral("opdate")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString date = when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : t.text(row, QStringLiteral("opdate"));
    return QStringLiteral("发布人：") + t.text(row, QStringLiteral("by_op")) + gap + QStringLiteral("发布时间：") + date + gap
        + QStringLiteral("阅读：") + t.text(row, QStringLiteral("viewcnt")) + gap + QStringLiteral("字符数：")
        + QString::number(MyPlainLineBreaks(t.text(row, QStringLiteral("content"))).size());
}

TFrm_Clt_CallboardQuery1::TFrm_Clt_CallboardQuery1(QWidget* owner) : TMyFormDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_CallboardQuery1"));
    setWindowTitle(QStringLiteral("公告信息"));
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(70);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(pal);
    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText);
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    Label1->setFont(bold);
    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setTextFormat(Qt::PlainText);
    QPalette gray = Label2->palette();
    gray.setColor(QPalette::WindowText, Qt::gray);
    Label2->setPalette(gray);
    AID_Master = new TMyActivityIndicator(Panel1);
    AID_Master->setObjectName(QStringLiteral("AID_Master"));
    AID_Master->setFixedSize(20, 20);
    AID_Master->move(6, 6);
    AID_Master->hide();
    auto* hl = new QVBoxLayout(Panel1);
    hl->setContentsMargins(30, 4, 30, 4);
    hl->setSpacing(2);
    hl->addWidget(Label1, 1);
    hl->addWidget(Label2);

    cxRichEdit1 = new QTextBrowser(this);
    cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
    cxRichEdit1->setOpenLinks(false);
    cxRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(cxRichEdit1, &QTextBrowser::anchorClicked, this, [](const QUrl& u) { MyOpenUrl(u.toString()); });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(Panel1);
    lay->addWidget(cxRichEdit1, 1);
    setMinimumSize(kMyMinFormWidth, kMyMinFormHeight);
}

TFrm_Clt_CallboardQuery1::~TFrm_Clt_CallboardQuery1() = default;

void TFrm_Clt_CallboardQuery1::FormShow()
{
    MyDefaultFormSize(this);
    const qlonglong id = MyPositiveId(CallboardId);
    if (id <= 0)
        return;
    const QString condition = QStringLiteral("callboardid=%1").arg(id);

    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    MyRunWorker(this, o, [condition](TMyRoadT<TFrm_Clt_CallboardQuery1>& road) {
        MemTable notice;
        vrn::HttpClient client;
        MyGetPackData(notice, client, 0, QStringLiteral("v_oa_callboard"), QStringLiteral("*"),
                      QStringLiteral("callboardid desc"), 1, condition);
        road.step([&](TFrm_Clt_CallboardQuery1* w) {
            w->FDM_Master1 = std::move(notice);
            w->fill();
        });
    });

    // The reading count runs beside the load; its answer is not looked at.
    MySetBusy(AID_Master, true);
    QPointer<TFrm_Clt_CallboardQuery1> self(this);
    MyStartThread(
        [self, condition](const QPointer<QObject>&) {
            MemTable none;
            vrn::HttpClient client;
            MyUpdateRecord(0, none, client, QStringLiteral("oa_callboard"), QStringLiteral("viewcnt=viewcnt+1"),
                           condition, QStringLiteral("callboardid=0"), condition, QStringLiteral("v_oa_callboard"),
                           QStringLiteral("callboardid"));
            try {
                MySyncCall([&] {
                    if (self)
                        MySetBusy(self->AID_Master, false);
                });
            } catch (...) {
            }
        },
        this);
}

void TFrm_Clt_CallboardQuery1::fill()
{
    if (!FDM_Master1.isActive() || FDM_Master1.rowCount() == 0)
        return;
    Label1->setText(FDM_Master1.text(0, QStringLiteral("title")));
    Label2->setText(MyNoticeInfoLine(FDM_Master1, 0));
    cxRichEdit1->setHtml(MyLinkedTextHtml(FDM_Master1.text(0, QStringLiteral("content"))));
}
