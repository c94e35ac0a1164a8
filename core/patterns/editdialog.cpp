/*
 * Carries an add or edit dialog from opening to the write-back into the opener's list. FormShow
 * sets the buttons by the user's rights, takes the record key from the opener and starts a worker
 * that loads the record into the editors. A save button sets SaveMode, then Save validates, builds
 * an insert or update request and sends it on another worker. onSaved judges the reply: on success
 * it copies the stored row to the opener's table and closes the dialog or empties it for the next
 * entry, otherwise the input stays.
 */
#include "editdialog.h"

#include "widgetsink.h"

#include "core/gridcfg/gridcfg.h"
#include "core/messages.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/delphiformat.h"
#include "platform/net/httpclient.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using vrn::MemTable;

namespace {
QString quoted(const QString& s) { return QLatin1Char('\'') + MyQuoteSql(s) + QLatin1Char('\''); }
} // namespace

QString MyRequiredText(const QString& caption) { return caption + QStringLiteral("不能为空，请重新输入！"); }
// A label reading "名称：" gives "名称不能为空，请重新输入！", without the colon in the middle of the sentence. A
// null label gives the message with no caption.
QString MyRequiredTextOf(const QLabel* label) { return MyRequiredText(label ? MyDropLastChar(label->text()) : QString()); }

// ---- the dialog -----------------------------------------------------------------------
TMyEditDialog::TMyEditDialog(QWidget* owner)
    : TMyFormDialog(owner, Frame::Single), NHP_Edit1(std::make_unique<vrn::HttpClient>())
{
    MyInstallWidgetSinkAdapter();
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
        // With no default button, Enter in a field walks the chain instead of saving at once.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setMinimumSize(110, 30);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    ButtonColumn = buttons;
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(FieldPanel, 1);
    lay->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TMyEditDialog::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMyEditDialog::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    // What a lost reply may have stored shows in the opener once the dialog is gone.
    connect(this, &QDialog::finished, this, [this] {
        if (!m_openerStale || !OpenerView || !OpenerView->reload)
            return;
        m_openerStale = false;
        // Posted to the application object, not to the dialog, so the reload still runs if the
        // dialog is deleted right after it closes.
        QMetaObject::invokeMethod(qApp, OpenerView->reload, Qt::QueuedConnection);
    });
}

TMyEditDialog::~TMyEditDialog() = default;

void TMyEditDialog::setEnterChain(const QList<QWidget*>& editors)
{
    // Editors of the former chain are released first; those that are also in the new one get the
    // filter back below.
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
    m_madeCode.clear();
    // An editor may be in the Enter chain as well: Qt keeps a filter installed twice only once, so
    // each event is still handled a single time.
    name->installEventFilter(this);
    code->installEventFilter(this);
    connect(name, &QLineEdit::textChanged, this, &TMyEditDialog::followName);
}

// The code follows the name while it is empty or still the one this dialog made
// from the name: a save right from the name field never stores an empty or stale
// code. A typed code and a stored one stay.
void TMyEditDialog::followName(const QString& name)
{
    if (!m_code || m_filling)
        return;
    const QString code = m_code->text();
    // After "a" the code is the one made from "a", so typing on to "ab" replaces it. Had the
    // operator changed the code in between, it would differ from m_madeCode and stay. Emptying the
    // name empties a made code too.
    if (code.isEmpty() || code == m_madeCode) {
        m_madeCode = name.isEmpty() ? QString() : MyPinyinCode(name);
        m_code->setText(m_madeCode);
    }
}

void TMyEditDialog::fillCodeIfEmpty()
{
    if (m_name && m_code && m_code->text().isEmpty() && !m_name->text().isEmpty()) {
        // Remembered as made here, so a later change of the name still updates it.
        m_madeCode = MyPinyinCode(m_name->text());
        m_code->setText(m_madeCode);
    }
}

void TMyEditDialog::fill(const MemTable* record)
{
    // Setting the name editor fires textChanged. The flag keeps followName out, so loading a
    // record stored without a code does not fill one in.
    m_filling = true;
    fillEditors(record);
    m_filling = false;
    m_madeCode.clear();  // what the editors show now was stored or preset, not made here
}

bool TMyEditDialog::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The filter also sits on the name and code editors, which need not be in the chain; for
        // those the index is -1 and Enter passes on.
        const int i = m_chain.indexOf(static_cast<QWidget*>(o));
        if (i >= 0 && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            if (i + 1 < m_chain.size()) {
                m_chain[i + 1]->setFocus(Qt::TabFocusReason);
            } else {
                // The last field leads to the first enabled save button, or to cancel if neither
                // is. Enter only moves the focus here, so a second press is needed to save.
                QPushButton* target = BitBtn1->isEnabled() ? BitBtn1 : BitBtn2->isEnabled() ? BitBtn2 : BitBtn3;
                target->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    } else if (e->type() == QEvent::FocusOut && (o == m_name || o == m_code)) {
        // The event goes on to the base class afterwards, because the editor itself needs its
        // FocusOut.
        fillCodeIfEmpty();  // a typed code is never overwritten
    }
    return QDialog::eventFilter(o, e);
}

void TMyEditDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter presses the focused button and nothing else (no implicit default button).
        MyPressFocusedButton(this);
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMyEditDialog::focusName()
{
    if (QWidget* w = nameEditor()) {
        if (auto* le = qobject_cast<QLineEdit*>(w))
            MyFocusAtEnd(le);
        else
            w->setFocus(Qt::OtherFocusReason);
    }
}

void TMyEditDialog::FormShow()
{
    BitBtn1->setEnabled(MyHasRight(EP.addRight));
    BitBtn2->setEnabled(MyHasRight(EP.editRight));
    // Stays 0 for a new record, and also if there is no opener or its focused key is not a number.
    RecordId = 0;
    if (EditFlag == 1 && OpenerView)
        RecordId = OpenerView->focusedKey().toInt();
    if (!EP.labelGrid.isEmpty())
        startLabels();
    startLoad();
}

// The operator's label captions of the list's grid key, beside the record load
// (a busy mark of its own, the dialog stays enabled).
void TMyEditDialog::startLabels()
{
    QPointer<TMyEditDialog> self(this);
    MyStartLabelCfg(this, EP.labelGrid, {FieldPanel}, AID_Label, [self] {
        if (self)
            Q_EMIT self->labelsApplied();
    });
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
    // The most specific source wins: loadSource, then reloadView, then the table itself.
    const QString view = !EP.loadSource.isEmpty() ? EP.loadSource : EP.reloadView.isEmpty() ? EP.tbname : EP.reloadView;
    const QString key = EP.keyColumn;
    const int id = RecordId;
    // The lambda takes copies of view, key and id, so the request uses no dialog member off the
    // dialog's thread. A new record sends the same query with id 0, but its editors are filled
    // from null, not from the result.
    MyRunWorker(this, o, [view, key, id](TMyRoadT<TMyEditDialog>& road) {
        MemTable rec;
        vrn::HttpClient client;
        MyGetPackData(rec, client, 0, view, QStringLiteral("*"), key + QStringLiteral(" asc"), 1,
                      key + QLatin1Char('=') + QString::number(id));
        road.step([&](TMyEditDialog* d) {
            d->FDM_Edit1 = std::move(rec);
            const bool have = d->FDM_Edit1.isActive() && d->FDM_Edit1.rowCount() > 0;
            // Only an edit can fail this way. The dialog stays open with its editors unfilled, and
            // Save refuses an update while the flag is set; saving as a new record remains
            // possible.
            d->m_loadFailed = d->EditFlag == 1 && !have;
            if (d->EditFlag == 1) {
                if (have)
                    d->fill(&d->FDM_Edit1);
            } else {
                d->fill(nullptr);
            }
            Q_EMIT d->loadedRecord();
        });
    });
}

void TMyEditDialog::BitBtn1Click()
{
    // Mode 0 inserts and stays open, even if the dialog was opened to edit: the input is then
    // stored as a new record.
    SaveMode = 0;
    Save();
}

void TMyEditDialog::BitBtn2Click()
{
    // EditFlag 0 gives mode 1, insert and close; EditFlag 1 gives mode 2, update and close.
    SaveMode = EditFlag + 1;
    Save();
}

TMySaveRequest TMyEditDialog::currentRequest()
{
    return SaveMode == 2 ? buildUpdate() : buildInsert();
}

TMySaveRequest TMyEditDialog::insertRequest(const TMyInsertList& l, const QString& testColumn,
                                            const QString& testValue, const QString& repeat)
{
    TMySaveRequest r;
    r.insert = true;
    r.tbname = EP.tbname;
    r.fldname = l.fldname();
    r.fldcontent = l.fldcontent();
    // For testColumn "tablecode" and value "A01" the condition reads tablecode='A01'.
    r.condition = testColumn + QLatin1Char('=') + quoted(testValue);
    r.repeat = repeat;
    r.tbid = EP.keyColumn;
    r.reloadView = EP.reloadView.isEmpty() ? EP.tbname : EP.reloadView;
    return r;
}

// The list is taken by value, so the stamps and the code are added to a copy and the caller's list
// stays as it was.
TMySaveRequest TMyEditDialog::codedInsert(TMyInsertList l, const QString& code)
{
    if (EP.insertStamps)
        l.stamps();
    const QString col = EP.codeColumn.isEmpty() ? QStringLiteral("tablecode") : EP.codeColumn;
    l.code(col, code);
    TMySaveRequest r = insertRequest(l, col, code, EP.codeCaption);
    // Tells an insert whose code was left empty (1) from one with a code (0).
    r.billflag = code.isEmpty() ? 1 : 0;
    r.billid = EP.billid;
    return r;
}

TMyUpdateList TMyEditDialog::updateList() const
{
    TMyUpdateList u;
    // Points at the loaded record for comparison, so the list must not be used after the dialog is
    // gone.
    u.record = &FDM_Edit1;
    return u;
}

TMySaveRequest TMyEditDialog::updateRequest(TMyUpdateList u, const QString& testColumn, const QString& testValue)
{
    TMySaveRequest r;
    r.insert = false;
    // Decided before the stamps are added, so they cannot make an untouched record look edited.
    // alwaysUpdate forces the write regardless.
    r.unchanged = !u.hasChanges() && !EP.alwaysUpdate;
    if (!r.unchanged && EP.updateStamps)
        u.stamps();
    r.tbname = EP.tbname;
    r.fldcontent = u.fldcontent();
    r.checkid = EP.keyColumn + QLatin1Char('=') + QString::number(RecordId);
    // With key column "id", record 7 and a code changed to A01, checkid is id=7 and checkfld
    // tablecode='A01'. If the tested column did not change, checkfld becomes id<0, which finds
    // nothing as long as keys are not negative.
    r.checkfld = !testColumn.isEmpty() && u.changed(testColumn) ? testColumn + QLatin1Char('=') + quoted(testValue)
                                                                 : EP.keyColumn + QStringLiteral("<0");
    r.condition = r.checkid;
    r.reloadView = EP.reloadView.isEmpty() ? EP.tbname : EP.reloadView;
    return r;
}

void TMyEditDialog::Save()
{
    // Done before validate, so that a required code is there; a shortcut such as Alt+S can save
    // without the name editor losing the focus.
    fillCodeIfEmpty();
    if (!validate())
        return;
    TMySaveRequest req;
    try {
        // An update needs the record as loaded to compare with.
        if (SaveMode == 2 && m_loadFailed)
            throw std::runtime_error("no record");
        req = currentRequest();
        // Fills the view in for a request that was built without the helpers above.
        if (req.reloadView.isEmpty())
            req.reloadView = EP.reloadView.isEmpty() ? EP.tbname : EP.reloadView;
    } catch (...) {
        MyShowInfo(MySaveFailedText, this);
        focusName();
        return;
    }
    // No request is sent. onSaved takes "no" as success, keeps FDM_Edit1 as loaded and closes the
    // dialog as after a real update.
    if (!req.insert && req.unchanged) {
        MemTable same;
        same.copyFrom(FDM_Edit1);
        onSaved(QStringLiteral("no"), same);
        return;
    }
    struct Outcome {
        // Starts as the failure text, so a worker that throws before assigning a result is
        // reported as a failed save.
        QString result = MySaveFailedText;
        MemTable stored;
        TMyWriteOutcome write;
    };
    // Shared by the worker, which writes it, and onHide, which reads it; it lives until the last
    // of the two is done.
    auto out = std::make_shared<Outcome>();
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.ownOverlay = true;
    // onSaved places the focus itself, depending on the result.
    o.focusOnHide = false;
    o.onHide = [out](QWidget* w) {
        if (auto* d = qobject_cast<TMyEditDialog*>(w))
            d->onSaved(out->result, out->stored, out->write);
    };
    const QString key = EP.keyColumn;
    TMySaveSender send;
    try {
        // Called before the worker starts, so that an exception ends in a message with the dialog
        // still usable. An empty sender means the plain insert or update below.
        send = saveSender(req);
    } catch (...) {
        MyShowInfo(MySaveFailedText, this);
        focusName();
        return;
    }
    MyRunWorker(this, o, [out, req, key, send](TMyRoadT<TMyEditDialog>&) {
        vrn::HttpClient client;
        if (send)
            out->result = send(client, out->stored, out->write);
        else if (req.insert)
            out->result = MyInsertRecord(1, out->stored, client, req.tbname, req.fldname, req.fldcontent, req.condition,
                                         req.repeat, req.tbid, req.billflag, req.billid, req.referbillid,
                                         req.reloadView, &out->write);
        else
            out->result = MyUpdateRecord(1, out->stored, client, req.tbname, req.fldcontent, req.checkid, req.checkfld,
                                         req.condition, req.reloadView, key, &out->write);
    });
}

void TMyEditDialog::onSaved(const QString& result, MemTable& stored, const TMyWriteOutcome& outcome)
{
    // Tested before the result text: with the reply lost, the save is neither a success nor a
    // refusal.
    if (outcome.unknown) {
        // Nothing is cleared or copied: the operator's values stay for him to check and save again.
        m_lastSaveUnknown = m_openerStale = true;
        MyShowInfo(MyUnknownResultText(MySaveFailedText, outcome.reason, QStringLiteral("这条记录可能已经保存"))
                       + QStringLiteral("\n输入的内容都已保留；关闭窗口后列表会重新读取数据，可在列表中核对。"),
                   this);
        focusName();
        return;
    }
    // Empty and "no" both mean success. Empty comes with a reloaded row that replaces FDM_Edit1;
    // "no" leaves the present one in place.
    if (!result.isEmpty() && result != QLatin1String("no")) {
        // After a lost reply a refusal is most likely the server finding that very record.
        MyShowInfo(m_lastSaveUnknown ? result + QStringLiteral("\n上次保存的应答没有收到，这条记录很可能已经保存过了。")
                                     : result,
                   this);
        focusName();
        return;
    }
    // Cleared on success only, so repeated refusals after a lost reply keep the hint that the
    // record may exist.
    m_lastSaveUnknown = false;
    if (result.isEmpty())
        FDM_Edit1 = std::move(stored);
    // No reloaded row (an insert without a new key): nothing to append.
    if (FDM_Edit1.isActive() && FDM_Edit1.rowCount() > 0)
        copyBack();
    // Emitted after copyBack and before the reset, so receivers find the opener's table updated
    // and FDM_Edit1 still filled.
    Q_EMIT saved(result);
    if (SaveMode == 1 || SaveMode == 2) {
        // Queued so that this call, which comes from the overlay's onHide, returns before the
        // dialog closes.
        QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
        return;
    }
    // Save and stay: the next entry is a new record, whatever the dialog was opened for.
    EditFlag = 0;
    RecordId = 0;
    m_loadFailed = false;
    fill(nullptr);
    focusName();
    // A later save answered with "no" keeps FDM_Edit1, and a row left in it would be appended to
    // the opener's table a second time.
    FDM_Edit1.close();
}

void TMyEditDialog::copyBack()
{
    if (!OpenerView || !OpenerView->table)
        return;
    MemTable& t = *OpenerView->table;
    // Without columns there is nothing to match the stored row against.
    if (t.columnCount() == 0)
        return;
    if (!t.isActive())
        t.open();
    int row = -1;
    if (SaveMode == 2) {
        // The row of the edited record, found by its key rather than by the focus.
        const int current = OpenerView->focusedRow();
        // The focused row is read before locate, which moves the table's current row. It serves
        // only if the key is not found, and a negative one ends the copy.
        if (t.locate(EP.keyColumn, RecordId))
            row = t.currentRow();
        else
            row = current;
        if (row < 0)
            return;
        for (int c = 0; c < t.columnCount(); ++c) {
            // Matched by name because the stored record may have other columns, or another order,
            // than the list. A column without a match, or listed in copyBackSkip, keeps its old
            // value.
            const int src = FDM_Edit1.columnIndex(t.column(c).name);
            if (src >= 0 && !EP.copyBackSkip.contains(t.column(c).name, Qt::CaseInsensitive))
                t.setValue(row, c, FDM_Edit1.value(0, src));
        }
    } else {
        QVector<QVariant> values(t.columnCount());
        MemTable conv;
        // A one-row scratch table with the list's structure: each value is set and read back in
        // the form that column holds. One that is skipped or refused stays null in the new row.
        conv.copyStructureFrom(t);
        conv.open();
        const int r = conv.appendRow();
        for (int c = 0; c < t.columnCount(); ++c) {
            const int src = FDM_Edit1.columnIndex(t.column(c).name);
            if (src >= 0 && !EP.copyBackSkip.contains(t.column(c).name, Qt::CaseInsensitive)
                && conv.setValue(r, c, FDM_Edit1.value(0, src)))
                values[c] = conv.value(r, c);
        }
        // The same values are given twice, with the state Unchanged, so the new row does not look
        // like a pending edit.
        row = t.appendStoredRow(vrn::RowState::Unchanged, values, values);
    }
    // The server already holds these values, so the cells set above must not remain as unsaved
    // changes.
    t.mergeChanges();
    OpenerView->refreshAt(row);
}
