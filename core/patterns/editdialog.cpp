#include "editdialog.h"

#include "widgetsink.h"

#include "core/messages.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using vrn::MemTable;

namespace {
QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }
} // namespace

QString MyRequiredText(const QString& caption) { return caption + QStringLiteral("不能为空，请重新输入！"); }

// ---- request lists ------------------------------------------------------------------
void TMyInsertList::text(const QString& col, const QString& value)
{
    if (!value.isEmpty())
        textAlways(col, value);
}
void TMyInsertList::textAlways(const QString& col, const QString& value) { raw(col, quoted(value)); }
void TMyInsertList::id(const QString& col, qlonglong v)
{
    if (v != 0)
        raw(col, QString::number(v));
}
void TMyInsertList::flag(const QString& col, bool on) { raw(col, on ? QStringLiteral("1") : QStringLiteral("0")); }
void TMyInsertList::raw(const QString& col, const QString& sqlValue)
{
    columns << col;
    values << sqlValue;
}

bool TMyUpdateList::textChanged(const QString& col, const QString& value) const
{
    if (!record || !record->isActive() || record->rowCount() == 0)
        return true;
    return record->text(0, col) != value;
}
bool TMyUpdateList::flagChanged(const QString& col, bool on) const
{
    if (!record || !record->isActive() || record->rowCount() == 0)
        return true;
    const QVariant v = record->value(0, col);
    const bool was = v.typeId() == QMetaType::Bool ? v.toBool() : v.toInt() != 0;
    return was != on;
}
void TMyUpdateList::text(const QString& col, const QString& value)
{
    if (!textChanged(col, value))
        return;
    assignments << col + QLatin1Char('=') + quoted(value);
    changedColumns << col;
}
void TMyUpdateList::flag(const QString& col, bool on)
{
    if (!flagChanged(col, on))
        return;
    assignments << col + (on ? QStringLiteral("=1") : QStringLiteral("=0"));
    changedColumns << col;
}
void TMyUpdateList::id(const QString& col, qlonglong v)
{
    const QString now = v == 0 ? QString() : QString::number(v);
    if (record && record->isActive() && record->rowCount() > 0 && record->text(0, col) == now)
        return;
    assignments << col + QLatin1Char('=') + (v == 0 ? QStringLiteral("NULL") : now);
    changedColumns << col;
}

// ---- the dialog -----------------------------------------------------------------------
TMyEditDialog::TMyEditDialog(QWidget* owner)
    : QDialog(owner), NHP_Edit1(std::make_unique<vrn::HttpClient>())
{
    MyInstallWidgetSinkAdapter();
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    FieldPanel = new QWidget(this);
    FieldPanel->setObjectName(QStringLiteral("Panel1"));
    BitBtn1 = new QPushButton(QStringLiteral("保存新增(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("保存退出(&A)"), this);
    BitBtn3 = new QPushButton(QStringLiteral("取消退出(&C)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumSize(110, 30);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(FieldPanel, 1);
    lay->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TMyEditDialog::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMyEditDialog::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

TMyEditDialog::~TMyEditDialog() = default;

void TMyEditDialog::setEnterChain(const QList<QWidget*>& editors)
{
    for (QWidget* w : m_chain)
        w->removeEventFilter(this);
    m_chain = editors;
    for (QWidget* w : m_chain)
        w->installEventFilter(this);
}

void TMyEditDialog::setMnemonic(QLineEdit* name, QLineEdit* code)
{
    m_name = name;
    m_code = code;
    name->installEventFilter(this);
    code->installEventFilter(this);
}

bool TMyEditDialog::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const int i = m_chain.indexOf(static_cast<QWidget*>(o));
        if (i >= 0 && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            if (i + 1 < m_chain.size()) {
                m_chain[i + 1]->setFocus(Qt::TabFocusReason);
            } else {
                QPushButton* target = BitBtn1->isEnabled() ? BitBtn1 : BitBtn2->isEnabled() ? BitBtn2 : BitBtn3;
                target->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    } else if (e->type() == QEvent::FocusOut && m_name && m_code) {
        // A typed code is never overwritten.
        if ((o == m_name || o == m_code) && m_code->text().isEmpty() && !m_name->text().isEmpty())
            m_code->setText(MyPinyinCode(m_name->text()));
    }
    return QDialog::eventFilter(o, e);
}

void TMyEditDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter presses the focused button and nothing else (no implicit default button).
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled())
            b->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMyEditDialog::focusName()
{
    if (QWidget* w = nameEditor()) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* le = qobject_cast<QLineEdit*>(w))
            le->end(false);
    }
}

void TMyEditDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    BitBtn1->setEnabled(MyHasRight(EP.addRight));
    BitBtn2->setEnabled(MyHasRight(EP.editRight));
    RecordId = 0;
    if (EditFlag == 1 && OpenerView)
        RecordId = OpenerView->focusedKey().toInt();
    startLoad();
}

void TMyEditDialog::startLoad()
{
    TMyRoadOptions o;
    o.waitText = MySession.LoadingText.isEmpty() ? QStringLiteral("正在加载数据，请稍候......") : MySession.LoadingText;
    o.ownOverlay = true;
    o.onHide = [](QWidget* w) {
        if (auto* d = qobject_cast<TMyEditDialog*>(w))
            d->focusName();
    };
    const QString view = EP.reloadView.isEmpty() ? EP.tbname : EP.reloadView;
    const QString key = EP.keyColumn;
    const int id = RecordId;
    MyRunWorker(this, o, [view, key, id](TMyRoadT<TMyEditDialog>& road) {
        MemTable rec;
        vrn::HttpClient client;
        MyGetPackData(rec, client, 0, view, QStringLiteral("*"), key + QStringLiteral(" asc"), 1,
                      key + QLatin1Char('=') + QString::number(id));
        road.step([&](TMyEditDialog* d) {
            d->FDM_Edit1 = std::move(rec);
            const bool have = d->FDM_Edit1.isActive() && d->FDM_Edit1.rowCount() > 0;
            d->m_loadFailed = d->EditFlag == 1 && !have;
            if (d->EditFlag == 1) {
                if (have)
                    d->fillEditors(&d->FDM_Edit1);
            } else {
                d->fillEditors(nullptr);
            }
            Q_EMIT d->loadedRecord();
        });
    });
}

void TMyEditDialog::BitBtn1Click()
{
    SaveMode = 0;
    Save();
}

void TMyEditDialog::BitBtn2Click()
{
    SaveMode = EditFlag + 1;
    Save();
}

TMySaveRequest TMyEditDialog::currentRequest()
{
    return SaveMode == 2 ? buildUpdate() : buildInsert();
}

void TMyEditDialog::Save()
{
    if (!validate())
        return;
    TMySaveRequest req;
    try {
        // An update needs the record as loaded to compare with.
        if (SaveMode == 2 && m_loadFailed)
            throw std::runtime_error("no record");
        req = currentRequest();
        if (req.reloadView.isEmpty())
            req.reloadView = EP.reloadView.isEmpty() ? EP.tbname : EP.reloadView;
    } catch (...) {
        MyShowInfo(MySaveFailedText, this);
        focusName();
        return;
    }
    if (!req.insert && req.unchanged) {
        MemTable same;
        same.copyFrom(FDM_Edit1);
        onSaved(QStringLiteral("no"), same);
        return;
    }
    struct Outcome {
        QString result = MySaveFailedText;
        MemTable stored;
    };
    auto out = std::make_shared<Outcome>();
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.ownOverlay = true;
    o.focusOnHide = false;
    o.onHide = [out](QWidget* w) {
        if (auto* d = qobject_cast<TMyEditDialog*>(w))
            d->onSaved(out->result, out->stored);
    };
    const QString key = EP.keyColumn;
    MyRunWorker(this, o, [out, req, key](TMyRoadT<TMyEditDialog>&) {
        vrn::HttpClient client;
        if (req.insert)
            out->result = MyInsertRecord(1, out->stored, client, req.tbname, req.fldname, req.fldcontent, req.condition,
                                         req.repeat, req.tbid, req.billflag, req.billid, req.referbillid,
                                         req.reloadView);
        else
            out->result = MyUpdateRecord(1, out->stored, client, req.tbname, req.fldcontent, req.checkid, req.checkfld,
                                         req.condition, req.reloadView, key);
    });
}

void TMyEditDialog::onSaved(const QString& result, MemTable& stored)
{
    if (!result.isEmpty() && result != QLatin1String("no")) {
        MyShowInfo(result, this);
        focusName();
        return;
    }
    if (result.isEmpty())
        FDM_Edit1 = std::move(stored);
    // No reloaded row (an insert without a new key): nothing to append.
    if (FDM_Edit1.isActive() && FDM_Edit1.rowCount() > 0)
        copyBack();
    Q_EMIT saved(result);
    if (SaveMode == 1 || SaveMode == 2) {
        QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
        return;
    }
    // Save and stay: the next entry is a new record, whatever the dialog was opened for.
    EditFlag = 0;
    RecordId = 0;
    m_loadFailed = false;
    fillEditors(nullptr);
    focusName();
    FDM_Edit1.close();
}

void TMyEditDialog::copyBack()
{
    if (!OpenerView || !OpenerView->table)
        return;
    MemTable& t = *OpenerView->table;
    if (t.columnCount() == 0)
        return;
    if (!t.isActive())
        t.open();
    int row = -1;
    if (SaveMode == 2) {
        // The row of the edited record, found by its key rather than by the focus.
        const int current = OpenerView->focusedRow();
        if (t.locate(EP.keyColumn, RecordId))
            row = t.currentRow();
        else
            row = current;
        if (row < 0)
            return;
        for (int c = 0; c < t.columnCount(); ++c) {
            const int src = FDM_Edit1.columnIndex(t.column(c).name);
            if (src >= 0)
                t.setValue(row, c, FDM_Edit1.value(0, src));
        }
    } else {
        QVector<QVariant> values(t.columnCount());
        MemTable conv;
        conv.copyStructureFrom(t);
        conv.open();
        const int r = conv.appendRow();
        for (int c = 0; c < t.columnCount(); ++c) {
            const int src = FDM_Edit1.columnIndex(t.column(c).name);
            if (src >= 0 && conv.setValue(r, c, FDM_Edit1.value(0, src)))
                values[c] = conv.value(r, c);
        }
        row = t.appendStoredRow(vrn::RowState::Unchanged, values, values);
    }
    t.mergeChanges();
    OpenerView->refreshAt(row);
}
