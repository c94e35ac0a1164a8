#include "scanprint.h"
#include "printjob.h"
#include "printmenu.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "core/worker.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFont bigBold(const QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    f.setPixelSize(24);
    return f;
}

} // namespace

TFrm_Clt_ScanPrint1::TFrm_Clt_ScanPrint1(QWidget* owner)
    : TMyFormDialog(owner, Frame::Single), NHP_Barcode(std::make_shared<vrn::HttpClient>())
{
    setObjectName(QStringLiteral("TFrm_Clt_ScanPrint1"));
    setWindowTitle(MyPassText(QStringLiteral("扫描打印")));
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(9);
    setFont(f);
    FDM_Barcode.setName(QStringLiteral("FDM_Barcode"));

    Label14 = new QLabel(MyPassText(QStringLiteral("产品编号/产品条码：")), this);
    Label14->setObjectName(QStringLiteral("Label14"));
    Label1 = new QLabel(MyPassText(QStringLiteral("打印样式：")), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    for (QLabel* l : {Label14, Label1}) {
        l->setFont(bigBold(this));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(50);
    Edit1->setFont(bigBold(this));
    Edit1->setPlaceholderText(MyPassText(QStringLiteral("请扫描或输入编号/条码")));
    Edit1->setToolTip(Edit1->placeholderText());
    Edit1->installEventFilter(this);
    connect(Edit1, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    BoxPrintStyle = new QComboBox(this);
    BoxPrintStyle->setObjectName(QStringLiteral("BoxPrintStyle"));
    BoxPrintStyle->setEditable(false);
    BoxPrintStyle->setFont(bigBold(this));
    BitBtn3 = new QPushButton(MyPassText(QStringLiteral("退出(&C)")), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    // Enter belongs to the code edit (a scanner ends every code with it), never to a button.
    BitBtn3->setAutoDefault(false);
    BitBtn3->setDefault(false);
    connect(BitBtn3, &QPushButton::clicked, this, &TFrm_Clt_ScanPrint1::BitBtn3Click);

    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("GridPanel1"));
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(24);
    grid->addWidget(Label14, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(BoxPrintStyle, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn3);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(30, 40, 30, 20);
    top->addLayout(grid);
    top->addStretch();
    top->addLayout(buttons);
    setFixedSize(724, 331);
}

TFrm_Clt_ScanPrint1::~TFrm_Clt_ScanPrint1() = default;

void TFrm_Clt_ScanPrint1::FormShow()
{
    Label14->setText(MyPassText(QStringLiteral("产品编号/产品条码：")));
    LoadStylesWorker();
}

void TFrm_Clt_ScanPrint1::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return;  // never closes the dialog
    QDialog::keyPressEvent(e);
}

bool TFrm_Clt_ScanPrint1::eventFilter(QObject* o, QEvent* e)
{
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Edit1KeyPress();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFrm_Clt_ScanPrint1::LoadStylesWorker()
{
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    o.onHide = [](QWidget* w) { static_cast<TFrm_Clt_ScanPrint1*>(w)->Edit1->setFocus(); };
    MyRunWorker(this, o, [](TMyRoadT<TFrm_Clt_ScanPrint1>& road) {
        QList<PrintStyleItem> styles;
        {
            PrintStyleStore store;
            styles = store.listProductStyles();
        }
        road.step([&](TFrm_Clt_ScanPrint1* w) {
            w->BoxPrintStyle->clear();
            for (const PrintStyleItem& s : styles)
                w->BoxPrintStyle->addItem(s.stylename, s.RecID);
            if (w->BoxPrintStyle->count() > 0)
                w->BoxPrintStyle->setCurrentIndex(0);
            Q_EMIT w->stylesLoaded();
        });
    });
}

QString TFrm_Clt_ScanPrint1::LookupCondition(const QString& code)
{
    const QString q = MyQuoteSql(code);
    return QStringLiteral(" (a.tablecode='") + q + QStringLiteral("' or a.barcode='") + q
         + QStringLiteral("') and a.useflag=0");
}

void TFrm_Clt_ScanPrint1::Edit1KeyPress()
{
    // A scanner types a code before its Return: a Return with nothing typed since
    // the box was last filled (empty, or holding the code kept for correction) is
    // the operator's, and at a message it closes it, as Enter closes a message box.
    // Else a second code not found would take his Enter for the first one scanned again.
    if ((!m_typed || Edit1->text().isEmpty()) && MyCloseInfoInWindow(this))
        return;
    if (Edit1->text().isEmpty()) {
        say(QStringLiteral("请扫描或输入编号/条码！"));
        return;
    }
    if (BoxPrintStyle->count() == 0) {
        say(QStringLiteral("请选择打印样式！"));
        return;
    }
    // The code leaves the box at once: the next scan's keys may come before its lookup ends.
    m_codes.push_back({Edit1->text(), BoxPrintStyle->currentData().toInt()});
    Edit1->clear();
    m_typed = false;
    nextLookup();
}

void TFrm_Clt_ScanPrint1::nextLookup()
{
    if (m_looking || m_codes.empty())
        return;
    const Code c = m_codes.front();
    m_codes.pop_front();
    m_looking = true;
    ScanLookupWorker(c.text, c.style);
}

void TFrm_Clt_ScanPrint1::ScanLookupWorker(const QString& code, int style)
{
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    // The box keeps its keys and its focus while the lookup runs.
    o.disableWindow = false;
    o.focusOnHide = false;
    auto client = NHP_Barcode;
    auto found = std::make_shared<vrn::MemTable>();
    auto result = std::make_shared<QString>();
    o.afterHide = [found, result, code, style](QWidget* w) {
        if (!w)
            return;
        auto* d = static_cast<TFrm_Clt_ScanPrint1*>(w);
        d->FDM_Barcode = std::move(*found);
        QString condition;
        const int key = d->FDM_Barcode.columnIndex(QStringLiteral("goodsid"));
        if (result->isEmpty() && key >= 0) {
            QList<qint64> ids;
            for (int r = 0; r < d->FDM_Barcode.rowCount(); ++r)
                ids << d->FDM_Barcode.value(r, key).toLongLong();
            condition = MyGoodsCondition(ids);
        }
        d->lookupResult({code, style}, *result, condition);
    };
    MyRunWorker(this, o, [client, code, found, result](TMyRoadT<TFrm_Clt_ScanPrint1>&) {
        const MyPackResult r = MyGetPackData(*found, *client, 0, QStringLiteral("v_aa_goodslist a"),
                                             QStringLiteral("a.goodsid"), QStringLiteral("goodsid asc"), 1,
                                             LookupCondition(code));
        if (!r.loaded && !r.error.isEmpty())
            *result = QStringLiteral("查询失败！\r\n原因：") + r.error;
        else if (!found->isActive() || found->rowCount() == 0)
            *result = QStringLiteral("该编号/条码的产品不存在，请在产品目录增加！");
    });
}

// The dialog's messages leave the keyboard to the scan box (MyShowInfoInWindow): a
// message that opens while the next code is arriving neither takes its keys nor
// closes on its Return. One that answers a key alone is not repeated while a
// message is up (the operator pressing Return at it).
void TFrm_Clt_ScanPrint1::say(const QString& text)
{
    if (!MyInfoInWindowShown(this))
        MyShowInfoInWindow(MyPassText(text), this);
}

void TFrm_Clt_ScanPrint1::lookupResult(const Code& code, const QString& result, const QString& condition)
{
    Q_EMIT lookupDone(result);
    QString failure = result;
    if (failure.isEmpty() && condition.isEmpty())
        failure = QStringLiteral("该编号/条码的产品打印失败！");
    if (!failure.isEmpty()) {
        // The codes entered meanwhile wait behind the message and follow once the operator has closed it.
        MyShowInfoInWindow(MyPassText(failure), this, [this, text = code.text] {
            keepForCorrection(text);
            m_looking = false;
            nextLookup();
        });
        return;
    }
    PrintCondition = condition;
    PrintTbId = 0;
    PrintStyleId = code.style;
    ScanPrintWorker(PrintTbId, PrintCondition, PrintStyleId);
    m_looking = false;
    nextLookup();
}

// The failed code back in the box, selected: the next scan replaces it, and a
// typed correction edits it. Keys typed since it left the box are not overwritten.
void TFrm_Clt_ScanPrint1::keepForCorrection(const QString& code)
{
    if (!m_typed) {
        Edit1->setText(code);
        Edit1->selectAll();
    }
    Edit1->setFocus();
}

void TFrm_Clt_ScanPrint1::ScanPrintWorker(int tbid, const QString& condition, int style)
{
    TMyPrintJobSpec s;
    s.RecID = style;
    s.tbid = tbid;
    s.condition = condition;
    // The jobs follow one another on the queue; the box keeps taking codes meanwhile.
    TMyPrintQueue::instance().enqueue(this, s, {}, QStringLiteral("正在加载打印报表，请稍候......"), true);
}

bool MyShowScanPrint(QWidget* parent)
{
    if (!MyCheckGoodsPrintRight(parent))
        return false;
    return MyShowModal(QStringLiteral("TFrm_Clt_ScanPrint1"), parent);
}
