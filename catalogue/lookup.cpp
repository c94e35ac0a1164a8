/*
 * Runs the drop-down list behind a reference editor, from opening to the chosen key. MyBindLookup
 * ties an edit to a frame, and each drop-down calls ShowPop, which rebinds the frame, sets the
 * columns and loads page 1 through startLoad. Typing rewrites LookupCondition and restarts a pause
 * timer; the answer of a load is applied only while m_seq still holds the number that load was
 * given. Choose copies the focused row into the edit's text and tag, or waits while a load is
 * running. Several edits can share one frame, so a new binding first has to invalidate what the
 * previous one left behind.
 */
#include "lookup.h"

#include "lookupsql.h"

#include "core/messages.h"
#include "core/patterns/form.h"
#include "core/registry.h"
#include "core/request/requests.h"
#include "core/rights.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/memtablegrid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using vrn::MemTable;

namespace {
// A pause in typing before the list is asked for again.
constexpr int kSearchPauseMs = 250;

vrn::GridColumn column(const QString& field, const QString& caption, int width, int order)
{
    vrn::GridColumn c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.order = order;
    return c;
}

// With TabFocus a mouse click leaves the keyboard focus in Edit1, and without autoDefault Enter in
// the search box does not press one of these buttons when the frame sits in a dialog.
QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
} // namespace

TMyLookupFrame::TMyLookupFrame(bool twoLevel, QWidget* parent) : QWidget(parent), m_home(parent), m_twoLevel(twoLevel)
{
    resize(300, 260);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("请输入查询内容"));
    Edit1->setToolTip(QStringLiteral("按回车(Enter)选择数据......"));
    SpBtSearch = button(QStringLiteral("查询"), "SpBtSearch", this);
    SpBtSearch->hide();
    SpBtClear = button(QStringLiteral("清空数据"), "SpBtClear", this);
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    AID_PopData = new TMyActivityIndicator(this);
    AID_PopData->setObjectName(QStringLiteral("AID_PopData"));
    AID_PopData->setFixedSize(22, 22);
    AID_PopData->hide();

    // The model works on FDM_Pop itself, so code that changes the table directly must call
    // DS_Pop->reset() afterwards for the grid to follow.
    DS_Pop = new vrn::MemTableModel(&FDM_Pop, this);
    cxGrid1 = vrn::makePickGrid(this, DS_Pop, this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGDBTV_Q = {cxGrid1, &FDM_Pop, DS_Pop, QString()};

    SpBtMore = button(QStringLiteral("更多..."), "SpBtMore", this);
    SpBtMore->setToolTip(QStringLiteral("加载下一页"));
    SpBtMore->hide();
    SpBtAdd = button(QStringLiteral("新增"), "SpBtAdd", this);
    SpBtClose = button(QStringLiteral("退出"), "SpBtClose", this);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(Edit1, 1);
    top->addWidget(AID_PopData);
    top->addWidget(SpBtSearch);
    top->addWidget(SpBtClear);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(SpBtMore);
    bottom->addStretch(1);
    bottom->addWidget(SpBtAdd);
    bottom->addWidget(SpBtClose);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    lay->addLayout(top);
    lay->addWidget(cxGrid1, 1);
    lay->addLayout(bottom);
    setFocusProxy(Edit1);

    m_debounce = new QTimer(this);
    // Each start() restarts the single shot: keys at 0, 100 and 200 ms lead to one load at about
    // 450 ms.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kSearchPauseMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { startLoad(1); });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(Edit1, &QLineEdit::returnPressed, this, &TMyLookupFrame::Choose);
    Edit1->installEventFilter(this);
    connect(SpBtSearch, &QPushButton::clicked, this, &TMyLookupFrame::SpBtSearchClick);
    connect(SpBtClear, &QPushButton::clicked, this, &TMyLookupFrame::SpBtClearClick);
    connect(SpBtClose, &QPushButton::clicked, this, &TMyLookupFrame::SpBtCloseClick);
    connect(SpBtAdd, &QPushButton::clicked, this, &TMyLookupFrame::SpBtAddClick);
    connect(SpBtMore, &QPushButton::clicked, this, &TMyLookupFrame::SpBtMoreClick);
    connect(cxGrid1, &vrn::DataGrid::rowDoubleClicked, this, [this](int) { Choose(); });
}

TMyLookupFrame::~TMyLookupFrame() = default;

// The move is queued, so it happens after the pop-up's hidden signal has been handled. By then the
// edit may have been dropped down again, hence the test for a visible pop-up, without which the
// frame would be pulled out of the open list.
void TMyLookupFrame::returnHome()
{
    // Between drop-downs the frame lives in its window, so no edit's end takes it along.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_home && parentWidget() != m_home && !(BoundEdit && BoundEdit->isPopupVisible())) {
                hide();
                setParent(m_home);
            }
        },
        Qt::QueuedConnection);
}

// Rebinds the frame to another edit or table. The old timer, pending choice and running load are
// made void first; then the new lookup names are stored, because bindColumns and startLoad read
// them.
void TMyLookupFrame::ShowPop(vrn::PopupEdit* edit, QWidget* host, const QString& table, const QString& key,
                             const QString& fields, const QString& extraColumn, const QString& filter)
{
    // While Opening is set Edit1Change returns at once; otherwise clearing the text below would
    // start the pause timer and load page 1 a second time.
    Opening = 1;
    m_debounce->stop();
    m_chooseWhenLoaded = false;
    ++m_seq;  // an answer still on its way belongs to the previous binding
    Edit1->clear();
    FDM_Pop.close();
    DS_Pop->reset();
    cxGrid1->setToolTip(QStringLiteral("双击选择数据......"));
    BoundEdit = edit;
    HostPanel = host ? host : (edit ? static_cast<QWidget*>(edit->popupFrame()) : nullptr);
    LookupTable = table;
    LookupKey = key;
    LookupFields = fields;
    LookupExtraColumn = extraColumn;
    LookupFilter = filter;
    if (edit) {
        edit->setPopupSize(QSize(MyLookupPanelWidth(m_twoLevel, table), 260));
        edit->setPopupWidget(this, false);
        // The same edit passes here at each drop-down; UniqueConnection keeps returnHome from
        // being connected to it more than once.
        connect(edit, &vrn::PopupEdit::popupHidden, this, &TMyLookupFrame::returnHome, Qt::UniqueConnection);
    }
    bindColumns();
    LookupCondition = QStringLiteral(" 1=1");
    startLoad(1);
    Opening = 0;
    cxGDBTV_Q.KeyField = key;
}

QString TMyLookupFrame::loadCondition() const
{
    return MyLookupLoadCondition(LookupCondition, m_twoLevel, LookupTable, LookupFilter, MyDepartmentFilter(QString()));
}

// Starts loading one page; page 1 replaces the list and later pages are appended. What the worker
// needs is copied into locals beforehand, because the frame may be rebound or destroyed while the
// request runs.
void TMyLookupFrame::startLoad(int page)
{
    // Taking a new number makes earlier loads stale. If load 4 answers after load 5 was started,
    // m_seq is 5 and the answer of 4 is discarded.
    const int seq = ++m_seq;
    m_loading = true;
    MySetBusy(AID_PopData, true);
    SpBtMore->setEnabled(false);
    QPointer<TMyLookupFrame> self(this);
    // The alias a is required by the conditions, which name columns as a.name or a.useflag.
    const QString table = LookupTable + QStringLiteral(" a"), fields = LookupFields,
                  sort = LookupKey + QStringLiteral(" asc"), condition = loadCondition();
    MyStartThread(
        [self, seq, page, table, fields, sort, condition](const QPointer<QObject>&) {
            MemTable rows;
            vrn::HttpClient client;
            const MyPackResult r = MyGetPackData(rows, client, 1, table, fields, sort, page, condition);
            try {
                // The lambda captures rows and r by reference, so this relies on MySyncCall
                // returning only after the lambda has run.
                MySyncCall([&] {
                    // A stale answer leaves m_loading and the busy indicator alone, since they now
                    // belong to the newer load.
                    if (!self || self->m_seq != seq)
                        return;  // a newer search or another binding came meanwhile
                    TMyLookupFrame* f = self.data();
                    if (page > 1 && f->FDM_Pop.isActive() && rows.isActive()
                        && rows.columnCount() == f->FDM_Pop.columnCount()) {
                        for (int i = 0; i < rows.rowCount(); ++i) {
                            QVector<QVariant> v(rows.columnCount());
                            for (int c = 0; c < rows.columnCount(); ++c)
                                v[c] = rows.value(i, c);
                            f->FDM_Pop.appendStoredRow(vrn::RowState::Unchanged, v, v);
                        }
                        f->DS_Pop->reset();
                    } else if (page == 1) {
                        f->DS_Pop->replaceTable(std::move(rows));
                        // The first row becomes current, so Enter right after a search picks it.
                        if (f->FDM_Pop.isActive() && f->FDM_Pop.rowCount() > 0) {
                            f->cxGrid1->setCurrentRow(0);
                        }
                    }
                    // After a failed load the page counters stay, so a failed page 2 is asked for
                    // again by the next click on SpBtMore.
                    if (r.loaded) {
                        f->m_page = page;
                        f->m_pageCount = r.datapage;
                    }
                    f->m_loading = false;
                    MySetBusy(f->AID_PopData, false);
                    f->SpBtMore->setEnabled(true);
                    f->SpBtMore->setVisible(f->m_page < f->m_pageCount);
                    Q_EMIT f->loadedList();
                    // m_loading must already be false here, or Choose would only postpone itself
                    // again.
                    if (f->m_chooseWhenLoaded)
                        f->Choose();
                });
            } catch (...) {
            }
        },
        this);
}

void TMyLookupFrame::Edit1Change()
{
    if (Opening)
        return;
    LookupCondition = MyLookupSearchCondition(m_twoLevel, LookupTable, Edit1->text());
    m_debounce->start();
}

void TMyLookupFrame::SpBtSearchClick()
{
    m_debounce->stop();
    LookupCondition = MyLookupSearchCondition(m_twoLevel, LookupTable, Edit1->text());
    startLoad(1);
}

void TMyLookupFrame::SpBtMoreClick()
{
    if (m_page < m_pageCount)
        startLoad(m_page + 1);
}

// Clamps instead of wrapping: in a list of 10 rows, Down on row 9 stays at 9 and Up on row 0 stays
// at 0.
void TMyLookupFrame::moveRow(int delta)
{
    const int n = cxGrid1->rowCount();
    if (n == 0)
        return;
    const int now = std::clamp(cxGrid1->currentRow() + delta, 0, n - 1);
    cxGrid1->setCurrentRow(now);
}

// Takes the focused row as the answer, possibly later: if the timer is still running or a page is
// on its way, the choice is remembered and the end of the load calls this again. Typing ab and
// pressing Enter within 250 ms therefore picks from the list for ab, not from the old one.
void TMyLookupFrame::Choose()
{
    // Enter right after typing: the list first follows the text, then the choice is made.
    if (m_debounce->isActive())
        SpBtSearchClick();
    if (m_loading) {
        m_chooseWhenLoaded = true;
        return;
    }
    m_chooseWhenLoaded = false;
    const int r = cxGDBTV_Q.focusedRow();
    // Choosing from an empty list yields id 0 and an empty name, which clears the bound edit.
    if (!FDM_Pop.isActive() || FDM_Pop.rowCount() == 0) {
        SelectedName.clear();
        SelectedId = 0;
    } else {
        const int row = r < 0 ? 0 : r;
        SelectedName = FDM_Pop.text(row, QStringLiteral("name"));
        SelectedId = FDM_Pop.value(row, LookupKey).toInt();
    }
    if (BoundEdit) {
        BoundEdit->setText(SelectedName);
        BoundEdit->setTag(SelectedId);
        BoundEdit->hidePopup();
        MyFocusAtEnd(BoundEdit);
    }
    Q_EMIT chosen(SelectedId, SelectedName);
}

void TMyLookupFrame::SpBtClearClick()
{
    if (BoundEdit) {
        BoundEdit->clear();
        BoundEdit->setTag(0);
    }
    SpBtCloseClick();
}

void TMyLookupFrame::SpBtCloseClick()
{
    if (!BoundEdit)
        return;
    BoundEdit->hidePopup();
    MyFocusAtEnd(BoundEdit);
}

void TMyLookupFrame::SpBtAddClick()
{
    const TMyLookupAdd add = MyLookupAdd(m_twoLevel, LookupTable);
    if (add.right.isEmpty())
        return;
    QWidget* owner = BoundEdit ? BoundEdit->window() : window();
    if (!MyHasRight(add.right)) {
        MyShowInfo(MyRefusalText(TMyRightPath::Base, add.module, 3), owner);
        return;
    }
    // The dialog gets the address of cxGDBTV_Q, so the frame must outlive its use there; the typed
    // search text goes along as PresetName.
    QVariantMap args{{QStringLiteral("EditFlag"), 0},
                     {QStringLiteral("OpenerView"), MyPointerArg(&cxGDBTV_Q)},
                     {QStringLiteral("PresetName"), Edit1->text()}};
    if (add.dialog == QLatin1String("TFrm_AA_BaseEdit1")) {
        args.insert(QStringLiteral("LookupTable"), LookupTable);
        args.insert(QStringLiteral("LookupKey"), LookupKey);
        args.insert(QStringLiteral("NameColumn"), QStringLiteral("name"));
        args.insert(QStringLiteral("ItemCaption"), MyLookupItemCaption(LookupTable));
    } else if (add.dialog == QLatin1String("TFrm_AA_StaffEdit1")) {
        args.insert(QStringLiteral("PresetDepartmentId"), 0);
        args.insert(QStringLiteral("PresetDepartmentName"), QString());
    } else if (add.dialog == QLatin1String("TFrm_Clt_CompanyEdit1")) {
        args.insert(QStringLiteral("PresetTypeId"), 0);
        args.insert(QStringLiteral("PresetTypeName"), QString());
    }
    // The pop-up would close under the dialog anyway; it comes back with the new row.
    QPointer<vrn::PopupEdit> edit = BoundEdit;
    if (edit)
        edit->hidePopup();
    if (!MyShowModal(add.dialog, owner, args))
        MyShowInfo(QStringLiteral("该功能尚未提供"), owner);
    // The edit may be destroyed or the frame bound to another one while the dialog is open; only
    // an unchanged binding is dropped down again.
    if (edit && BoundEdit == edit) {
        edit->reopenPopup();
        Edit1->setFocus(Qt::PopupFocusReason);
    }
}

bool TMyLookupFrame::eventFilter(QObject* o, QEvent* e)
{
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // The arrows move the grid row while the focus stays in the search box, so typing can go
        // on; returning true keeps the key from Edit1.
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            moveRow(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
    } else if (o == Edit1 && e->type() == QEvent::MouseButtonDblClick) {
        Edit1->clear();  // and the list follows the empty text
        return true;
    } else if (e->type() == QEvent::KeyPress && qobject_cast<QTableView*>(o)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Choose();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---- the two frames -------------------------------------------------------------------
TFrm_AA_OneQuery::TFrm_AA_OneQuery(QWidget* parent) : TMyLookupFrame(false, parent)
{
    setObjectName(QStringLiteral("Frm_AA_OneQuery1"));
    hide();
}

void TFrm_AA_OneQuery::bindColumns()
{
    cxGrid1->setColumns({column(QStringLiteral("name"), QStringLiteral("名称"), 165, 0),
                         column(QStringLiteral("namecode"), QStringLiteral("助记码"), 90, 1)});
    ItemCaption = MyLookupItemCaption(LookupTable);
}

TFrm_AA_TwoQuery::TFrm_AA_TwoQuery(QWidget* parent) : TMyLookupFrame(true, parent)
{
    setObjectName(QStringLiteral("Frm_AA_TwoQuery1"));
    hide();
}

void TFrm_AA_TwoQuery::bindColumns()
{
    QList<vrn::GridColumn> cols;
    for (const TMyLookupColumn& c : MyLookupColumns(LookupTable)) {
        // The current list size serves as display order, so the columns get 0, 1, 2 and so on in
        // the sequence MyLookupColumns returns them.
        vrn::GridColumn g = column(c.field, c.caption, 100, cols.size());
        g.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        cols << g;
    }
    cxGrid1->setColumns(cols);
    RecordKind = MyLookupKind(LookupTable);
}

void MyBindLookup(vrn::PopupEdit* edit, TMyLookupFrame* frame, const QString& table, const QString& key,
                  const QString& fields, const QString& filter, const QString& extraColumn)
{
    edit->setReadOnly(true);
    edit->setPlaceholderText(QStringLiteral("下拉选择或双击删除"));
    edit->setToolTip(edit->placeholderText());  // narrow boxes cut the hint short
    edit->setDropOnDown(true);
    edit->setClearOnDoubleClick(true);
    edit->setTag(0);
    // The strings are captured by value because they are needed again at each later drop-down.
    // With frame as the context object the connection ends when the frame is destroyed, so ShowPop
    // is not called on a dead frame.
    QObject::connect(edit, &vrn::PopupEdit::initPopup, frame,
                     [edit, frame, table, key, fields, filter, extraColumn] {
                         frame->ShowPop(edit, nullptr, table, key, fields, extraColumn, filter);
                     });
}
