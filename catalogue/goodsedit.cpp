/*
 * Builds the dialog for one product record and carries values between the record and its editors.
 * buildLayout creates the editors from MyGoodsFields and keeps them in m_editors by column name;
 * fillEditors writes a record or the defaults into them, and editors reads them back for
 * buildInsert and buildUpdate. validate has to come before those two, because it corrects the
 * numbers in the editors themselves. The category tree arrives separately from a worker thread
 * started in FormShow.
 */
#include "goodsedit.h"

#include "goodsrecord.h"
#include "lookup.h"
#include "numbers.h"

#include "core/messages.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "core/textutil.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/treebuilder.h"
#include "core/settings.h"
#include "platform/widgets/linkmemo.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using vrn::MemTable;

namespace {

// The basic page in its Enter order, three caption/editor pairs a row.
const char* const kBasicColumns[] = {
    "providerno", "goodstypeid", "textureid", "pareaid", "unitid", "brandid", "colorid", "gradeid",
    "sizeid", "ingredientid", "standardid", "companyid", "pdays", "batchno", "pdate", "length",
    "width", "height", "storeid", "maxstock", "minstock", "inprice", "outprice", "costprice",
    "qty", "weight", "barcode", "qc1id", "qc2id", "printcnt"};

// Numbers that a save corrects: below 0 or unreadable becomes 0 (the copies: 1).
const char* const kNonNegative[] = {"maxstock", "minstock", "inprice", "outprice", "costprice",
                                    "length", "width", "height", "qty", "weight"};

// Finds the dictionary whose table has this name. kDictCount stands for not found, and fillEditors
// tests for it before it asks for a default value.
TMyDictionary dictionaryOf(const QString& table)
{
    const auto& t = MyDictionaryTables();
    for (int i = 0; i < kDictCount; ++i)
        if (table == QLatin1String(t[i].table))
            return TMyDictionary(i);
    return kDictCount;
}

QLabel* caption(const TMyGoodsField& f, QWidget* parent)
{
    auto* l = new QLabel(f.caption + QStringLiteral("："), parent);
    // LB_ plus the column name is also the pattern of the two head labels that buildLayout names
    // by hand.
    l->setObjectName(QStringLiteral("LB_") + f.column);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

TFrm_AA_GoodsEdit1::TFrm_AA_GoodsEdit1(QWidget* owner) : TMyEditDialog(owner)
{
    setObjectName(QStringLiteral("Frm_AA_GoodsEdit1"));
    setWindowTitle(QStringLiteral("产品资料"));
    // The table and the view are kept apart here: the record is loaded from the view, which also
    // has the display names that fillEditors reads, such as by_updateop.
    EP.tbname = MyGoodsTable;
    EP.reloadView = MyGoodsView;
    EP.keyColumn = MyGoodsKey;
    EP.addRight = QStringLiteral("0100903");
    EP.editRight = QStringLiteral("0100904");
    EP.loadSource = MyGoodsView + QStringLiteral(" a");
    // The catalogue's column captions rename the labels here too.
    EP.labelGrid = QStringLiteral("产品目录主项");
    // The catalogue row keeps the thumbnail it shows.
    EP.copyBackSkip = {QStringLiteral("picfile"), QStringLiteral("by_filename")};
    buildLayout();
    fixHeadDialogSize(this);
}

TFrm_AA_GoodsEdit1::~TFrm_AA_GoodsEdit1() = default;

void TFrm_AA_GoodsEdit1::buildLayout()
{
    // Read once for the whole form, so the number editors take their formats from the same
    // settings.
    const vrn::NumberSettings numbers = MyGoodsNumberSettings();
    // One frame of each sort serves the lookup fields together; MyBindLookup below ties an editor
    // to one of them.
    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(this);
    Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(this);

    // The head: 产品名称, 助记码, 产品编号, 规格型号, captioned as the record names them.
    auto captionOf = [](const char* col) { return MyGoodsField(QLatin1String(col))->caption + QStringLiteral("："); };
    // captionOf dereferences the field it finds, so the three columns named here must be present
    // in MyGoodsFields.
    TMyEditHeadSpec head;
    head.name = captionOf("name");
    head.code = captionOf("tablecode");
    head.fourth = captionOf("goodsmodal");
    head.codeHint = QStringLiteral("产品编号为空，保存新增时系统自动编号");
    head.nameStretch = 2;
    head.captionsRight = true;
    head.required = false;
    head.flush = true;
    buildHead(FieldPanel, head);
    Edit3->setToolTip(head.codeHint);
    LabelMnemonic->setObjectName(QStringLiteral("LB_namecode"));
    LabelFourth->setObjectName(QStringLiteral("LB_goodsmodal"));
    // The head editors exist already. Entering them in m_editors makes the loop below pass over
    // their columns, and lets fillEditors and editors handle them like the others.
    const std::pair<const char*, QLineEdit*> headEditors[] = {
        {"name", Edit1}, {"namecode", Edit2}, {"tablecode", Edit3}, {"goodsmodal", Edit4}};
    for (const auto& [col, e] : headEditors)
        m_editors.insert(QLatin1String(col), e);

    // One control per record column.
    for (const TMyGoodsField& f : MyGoodsFields()) {
        if (m_editors.contains(f.column))
            continue;
        QWidget* w = nullptr;
        // The kind fixes the widget class, and fillEditors and editors cast back by the same kind
        // without a check, so a change here must be made there too. The remark column is the
        // special case: a text field held by a memo, which is why both of them try QPlainTextEdit
        // first.
        switch (f.kind) {
        case TMyGoodsKind::Text:
        case TMyGoodsKind::Code:
            if (f.column == QLatin1String("remark")) {
                auto* m = new vrn::LinkMemo(this);
                m->setTabChangesFocus(true);
                // QPlainTextEdit has no maximum length of its own, so the text is cut after the
                // change. setPlainText emits textChanged again, but the text is then len
                // characters long and the nested call does nothing. Replacing the text puts the
                // cursor at the start, hence the move to the end.
                connect(m, &QPlainTextEdit::textChanged, m, [m, len = f.maxLength] {
                    if (m->toPlainText().size() > len) {
                        m->setPlainText(m->toPlainText().left(len));
                        m->moveCursor(QTextCursor::End);
                    }
                });
                w = m;
            } else {
                auto* e = new QLineEdit(this);
                e->setMaxLength(f.maxLength);
                w = e;
            }
            break;
        case TMyGoodsKind::Id: {
            auto* p = new vrn::PopupEdit(this);
            // The category is chosen from the tree pop-up attached further down, so it is not
            // bound to a lookup frame.
            if (f.column != QLatin1String("goodstypeid")) {
                // Companies and staff use the two-query frame with a fixed list of columns; other
                // tables use the one-query frame and take *.
                const bool coded = f.lookupTable == QLatin1String("aa_company")
                                   || f.lookupTable == QLatin1String("v_aa_stafflist");
                const QString fields = f.lookupTable == QLatin1String("aa_company")
                                           ? QStringLiteral("companyid,tablecode,name,linkman,phone,adr")
                                       : coded ? QStringLiteral("staffid,tablecode,name,departmentid,by_department")
                                               : QStringLiteral("*");
                // The cast gives both branches of the conditional a common pointer type. The staff
                // list alone gets a filter, zjy_flag=1; the other lookups pass an empty one.
                MyBindLookup(p, coded ? static_cast<TMyLookupFrame*>(Frm_AA_TwoQuery1) : Frm_AA_OneQuery1,
                             f.lookupTable, f.lookupKey, fields,
                             f.lookupTable == QLatin1String("v_aa_stafflist") ? QStringLiteral("zjy_flag=1") : QString());
            }
            w = p;
            break;
        }
        case TMyGoodsKind::Number: {
            auto* c = new vrn::CalcEdit(this);
            // Copies have a fixed whole-number format. For the other kinds the enumerator's
            // integer value is handed to MyNumberFormat, so the values of TMyGoodsNumberKind must
            // agree with the kinds that function expects.
            c->setDisplayFormat(f.numberKind == TMyGoodsNumberKind::Copies
                                    ? QStringLiteral("#,##0")
                                    : vrn::MyNumberFormat(int(f.numberKind), numbers));
            w = c;
            break;
        }
        case TMyGoodsKind::Date: w = new vrn::NullableDateEdit(this); break;
        case TMyGoodsKind::Flag: w = new QCheckBox(QStringLiteral("停用标志"), this); break;
        default: break;
        }
        // A kind without a control gets no entry in m_editors; the loops in fillEditors and
        // editors skip such a column by testing for null.
        if (!w)
            continue;
        w->setObjectName(f.editor);
        m_editors.insert(f.column, w);
    }
    // These casts rely on the kinds in MyGoodsFields: goodstypeid must be an Id, printcnt a
    // Number, remark a text and useflag a Flag.
    auto line = [this](const char* col) { return static_cast<QLineEdit*>(m_editors.value(QLatin1String(col))); };
    Edit5 = line("providerno");
    Box_Goodstype = static_cast<vrn::PopupEdit*>(m_editors.value(QStringLiteral("goodstypeid")));
    Edit19 = static_cast<vrn::CalcEdit*>(m_editors.value(QStringLiteral("printcnt")));
    Memo1 = static_cast<QPlainTextEdit*>(m_editors.value(QStringLiteral("remark")));
    CheckBox1 = static_cast<QCheckBox*>(m_editors.value(QStringLiteral("useflag")));

    // The category pop-up: the tree loaded at opening, 清空数据 and 退出.
    PL_TreeView = new QWidget;
    PL_TreeView->setObjectName(QStringLiteral("PL_TreeView"));
    TreeView1 = new QTreeWidget(PL_TreeView);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("双击或回车选择类别......"));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->installEventFilter(this);
    SpBtClear = new QPushButton(QStringLiteral("清空数据"), PL_TreeView);
    SpBtClear->setObjectName(QStringLiteral("SpBtClear"));
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    SpBtClose = new QPushButton(QStringLiteral("退出"), PL_TreeView);
    SpBtClose->setObjectName(QStringLiteral("SpBtClose"));
    for (QPushButton* b : {SpBtClear, SpBtClose})
        b->setAutoDefault(false);
    auto* tl = new QVBoxLayout(PL_TreeView);
    tl->setContentsMargins(2, 2, 2, 2);
    tl->addWidget(TreeView1, 1);
    auto* tb = new QHBoxLayout;
    tb->addStretch(1);
    tb->addWidget(SpBtClear);
    tb->addWidget(SpBtClose);
    tl->addLayout(tb);
    // Focus given to the panel goes on to the tree, where Enter is caught by eventFilter.
    PL_TreeView->setFocusProxy(TreeView1);
    Box_Goodstype->setPopupWidget(PL_TreeView);
    Box_Goodstype->setPopupSize(QSize(300, 260));
    // The tag is what gets saved, so typing is blocked: typed text would show a name that does not
    // belong to the stored id.
    Box_Goodstype->setReadOnly(true);
    Box_Goodstype->setPlaceholderText(QStringLiteral("下拉选择或双击删除"));
    Box_Goodstype->setDropOnDown(true);
    Box_Goodstype->setClearOnDoubleClick(true);
    Box_Goodstype->setTag(0);
    // The double click and Enter, which comes through eventFilter, end in the same method.
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1Pick(); });
    connect(SpBtClear, &QPushButton::clicked, this, &TFrm_AA_GoodsEdit1::SpBtClearClick);
    connect(SpBtClose, &QPushButton::clicked, this, &TFrm_AA_GoodsEdit1::SpBtCloseClick);

    // Layout: the name block over the two pages.
    auto pair = [this](QGridLayout* g, const QString& col, int row, int slot) {
        // A slot is a caption with its editor to the right: slot 1 takes grid columns 2 and 3.
        // Adding the editor to the grid also moves it from the dialog to the grid's panel.
        const TMyGoodsField* f = MyGoodsField(col);
        g->addWidget(caption(*f, g->parentWidget()), row, slot * 2);
        g->addWidget(m_editors.value(col), row, slot * 2 + 1);
    };
    PageControl1 = new QTabWidget(FieldPanel);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("基本信息"));
    PageControl1->addTab(TabSheet2, QStringLiteral("自定义信息"));

    GridPanel2 = new QWidget(TabSheet1);
    GridPanel2->setObjectName(QStringLiteral("GridPanel2"));
    auto* g2 = new QGridLayout(GridPanel2);
    int i = 0;
    for (const char* col : kBasicColumns) {
        // Three slots a row: batchno has index 13 and lands in row 4, slot 1.
        pair(g2, QString::fromLatin1(col), i / 3, i % 3);
        ++i;
    }
    // Rounds up, so the remark starts below the last row even when that row is not full: 30
    // columns fill rows 0 to 9 and give (30 + 2) / 3 = 10.
    const int memoRow = (i + 2) / 3;
    g2->addWidget(caption(*MyGoodsField(QStringLiteral("remark")), GridPanel2), memoRow, 0, Qt::AlignRight | Qt::AlignTop);
    // Two rows high and five grid columns wide, so the memo takes rows 10 and 11, and the flag and
    // the update note follow in row 12.
    g2->addWidget(Memo1, memoRow, 1, 2, 5);
    Memo1->setFixedHeight(2 * Edit1->sizeHint().height() + 6);
    LB_UpdateLog = new QLabel(GridPanel2);
    LB_UpdateLog->setObjectName(QStringLiteral("LB_UpdateLog"));
    LB_UpdateLog->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g2->addWidget(CheckBox1, memoRow + 2, 1);
    g2->addWidget(LB_UpdateLog, memoRow + 2, 2, 1, 4);
    // Odd grid columns hold the editors and share the spare width; the captions keep their own.
    for (int c = 1; c < 6; c += 2)
        g2->setColumnStretch(c, 1);
    auto* p1 = new QVBoxLayout(TabSheet1);
    p1->addWidget(GridPanel2);
    p1->addStretch(1);

    GridPanel3 = new QWidget(TabSheet2);
    GridPanel3->setObjectName(QStringLiteral("GridPanel3"));
    auto* g3 = new QGridLayout(GridPanel3);
    i = 0;
    // The custom page lists texts first, then numbers, then dates. The Enter chain at the end of
    // this method joins the same lists in the same order, so a change here belongs there as well.
    for (const QString& col : MyGoodsColumns(TMyGoodsKind::Text) + MyGoodsColumns(TMyGoodsKind::Number)
                                  + MyGoodsColumns(TMyGoodsKind::Date)) {
        if (!col.contains(QLatin1String("userdef")))
            continue;
        pair(g3, col, i / 3, i % 3);
        ++i;
    }
    for (int c = 1; c < 6; c += 2)
        g3->setColumnStretch(c, 1);
    auto* p2 = new QVBoxLayout(TabSheet2);
    p2->addWidget(GridPanel3);
    p2->addStretch(1);

    AID_Tree = new TMyActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->setFixedSize(24, 24);
    AID_Tree->hide();
    AID_Label = new TMyActivityIndicator(this);
    AID_Label->setObjectName(QStringLiteral("AID_Label"));
    AID_Label->setFixedSize(24, 24);
    AID_Label->hide();
    auto* top = new QHBoxLayout;
    top->addWidget(GridPanel1, 1);
    top->addWidget(AID_Tree, 0, Qt::AlignTop);
    top->addWidget(AID_Label, 0, Qt::AlignTop);
    auto* fl = new QVBoxLayout(FieldPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addLayout(top);
    fl->addWidget(PageControl1, 1);

    // Enter walks the record in the order of the form; the custom page has its own
    // road to the save buttons; 备注 takes Enter as a new line.
    QList<QWidget*> chain{Edit1, Edit2, Edit3, Edit4};
    for (const char* col : kBasicColumns)
        chain << m_editors.value(QString::fromLatin1(col));
    chain << Memo1;
    for (const QString& col : MyGoodsColumns(TMyGoodsKind::Text) + MyGoodsColumns(TMyGoodsKind::Number)
                                  + MyGoodsColumns(TMyGoodsKind::Date))
        if (col.contains(QLatin1String("userdef")))
            chain << m_editors.value(col);
    setEnterChain(chain);
    // Both need a special Enter in eventFilter: Edit4 has to bring the basic page to the front,
    // Memo1 has to break the line.
    Edit4->installEventFilter(this);
    Memo1->installEventFilter(this);
    setMnemonic(Edit1, Edit2);
}

void TFrm_AA_GoodsEdit1::FormShow()
{
    centreOnDesktop(this);
    TMyEditDialog::FormShow();
    startTree();
}

// Loads the category tree while the dialog can already be used. The worker fetches the rows into a
// table of its own, then fills TreeView1 inside MySyncCall. The indicator stops and m_treeLoaded
// is set before treeFilled is emitted, so a slot called directly by the signal finds the tree
// complete.
void TFrm_AA_GoodsEdit1::startTree()
{
    MySetBusy(AID_Tree, true);
    // The request can outlast the window. A QPointer turns null when the dialog is destroyed, so
    // the worker can test it where a captured this would dangle.
    QPointer<TFrm_AA_GoodsEdit1> self(this);
    MyStartThread(
        [self](const QPointer<QObject>&) {
            // The dialog's own table and client: the catalogue may load its tree meanwhile.
            MemTable tree;
            vrn::HttpClient client;
            MyGetPackData(tree, client, 0, MyGoodsTreeTable, QStringLiteral("*"), QStringLiteral("tablecode asc"), 1,
                          QString());
            // What the hand-over throws is caught here, so it does not leave the thread's
            // function.
            try {
                MySyncCall([&] {
                    if (!self)
                        return;  // closed meanwhile: nothing of it is touched
                    vrn::MyFillTreeView(tree, true, self->TreeView1, MyGoodsTreeKey);
                    MySetBusy(self->AID_Tree, false);
                    self->m_treeLoaded = true;
                    Q_EMIT self->treeFilled();
                });
            } catch (...) {
            }
        },
        this);
}

// Fills the form from row 0 of record, or with the defaults of a new product when record is null.
// Columns without an editor are skipped.
void TFrm_AA_GoodsEdit1::fillEditors(const MemTable* record)
{
    for (const TMyGoodsField& f : MyGoodsFields()) {
        QWidget* w = m_editors.value(f.column);
        if (!w)
            continue;
        // -1 stands for no record here, and the cases below treat any negative index as an empty
        // value.
        const int c = record ? record->columnIndex(f.column) : -1;
        switch (f.kind) {
        case TMyGoodsKind::Text:
        case TMyGoodsKind::Code: {
            const QString t = c >= 0 ? record->text(0, c) : QString();
            if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                m->setPlainText(t);
            else
                static_cast<QLineEdit*>(w)->setText(t);
            break;
        }
        case TMyGoodsKind::Id: {
            auto* p = static_cast<vrn::PopupEdit*>(w);
            if (record) {
                // The tag holds the id and the text shows the name from byColumn. The two are set
                // together throughout, because editors reads back the tag and not the text.
                p->setTag(c >= 0 ? record->value(0, c).toInt() : 0);
                p->setText(record->text(0, f.byColumn));
            } else if (f.column == QLatin1String("goodstypeid")) {
                // A new product takes the category from PresetTypeId and PresetTypeName. Other
                // lookups take the default of their dictionary, or id 0 and no text when their
                // table is not a dictionary.
                p->setTag(PresetTypeId);
                p->setText(PresetTypeName);
            } else if (const TMyDictionary d = dictionaryOf(f.lookupTable); d != kDictCount) {
                const TMyDefaultValue v = MyDefaultValue(d);
                p->setTag(v.id);
                p->setText(v.name);
            } else {
                p->setTag(0);
                p->clear();
            }
            break;
        }
        case TMyGoodsKind::Number: {
            // The start value of 1 copy holds for a new product. With a record, a missing or
            // unreadable number shows as 0, for the copies too, and correctNumbers turns that into
            // 1 at saving.
            double v = f.column == MyGoodsCopiesColumn ? 1 : 0;
            if (record) {
                bool ok = false;
                v = c >= 0 ? record->text(0, c).toDouble(&ok) : 0;
                if (!ok)
                    v = 0;
            }
            static_cast<vrn::CalcEdit*>(w)->setValue(v);
            break;
        }
        case TMyGoodsKind::Date: {
            auto* d = static_cast<vrn::NullableDateEdit*>(w);
            const QString t = c >= 0 ? record->text(0, c) : QString();
            // The first ten characters are the date, so a time behind them is dropped. An empty
            // text gives a null QDate, which leaves the editor without a date.
            d->setNullableDate(t.isEmpty() ? QDate() : QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd")));
            break;
        }
        case TMyGoodsKind::Flag: {
            const QVariant v = c >= 0 ? record->value(0, c) : QVariant();
            // The flag can come as a bool or as a number; a number other than 0 checks the box, so
            // -1 does as well. A missing value reads as 0 and clears it.
            static_cast<QCheckBox*>(w)->setChecked(v.typeId() == QMetaType::Bool ? v.toBool() : v.toInt() != 0);
            break;
        }
        default: break;
        }
    }
    if (record) {
        LB_UpdateLog->setText(record->text(0, QStringLiteral("by_updateop")) + QStringLiteral("最后更新于")
                              + record->text(0, QStringLiteral("updatetime")));
        LB_UpdateLog->show();
    } else {
        // A new product has no last update to show. The label is hidden, and the branch above
        // shows it again when a record is loaded.
        LB_UpdateLog->clear();
        LB_UpdateLog->hide();
    }
}

// Collects the form's values by column name, the reverse of fillEditors. Insert and update both
// start from this result, so a column left out here would be missing from both.
TMyGoodsEditors TFrm_AA_GoodsEdit1::editors() const
{
    TMyGoodsEditors e;
    for (const TMyGoodsField& f : MyGoodsFields()) {
        QWidget* w = m_editors.value(f.column);
        if (!w)
            continue;
        switch (f.kind) {
        case TMyGoodsKind::Text:
        case TMyGoodsKind::Code:
            if (auto* m = qobject_cast<QPlainTextEdit*>(w))
                e.text[f.column] = m->toPlainText();
            else
                e.text[f.column] = static_cast<QLineEdit*>(w)->text();
            break;
        // The id comes from the tag; the displayed name is not read back.
        case TMyGoodsKind::Id: e.id[f.column] = static_cast<vrn::PopupEdit*>(w)->tagId(); break;
        case TMyGoodsKind::Number: e.number[f.column] = static_cast<vrn::CalcEdit*>(w)->value(); break;
        case TMyGoodsKind::Date: e.date[f.column] = static_cast<vrn::NullableDateEdit*>(w)->nullableDate(); break;
        // A single member instead of a map by column: a second Flag field would overwrite the
        // first.
        case TMyGoodsKind::Flag: e.stopped = static_cast<QCheckBox*>(w)->isChecked(); break;
        default: break;
        }
    }
    return e;
}

// Writes the corrections into the editors, so the operator sees them and the following call of
// editors picks them up. A weight of -5 or an unreadable one becomes 0.
void TFrm_AA_GoodsEdit1::correctNumbers()
{
    for (const char* col : kNonNegative) {
        auto* c = static_cast<vrn::CalcEdit*>(m_editors.value(QString::fromLatin1(col)));
        if (!c->hasNumber() || c->value() < 0)
            c->setValue(0);
    }
    // Copies must be at least 1 where the other numbers may be 0, so here 0 is replaced too.
    if (!Edit19->hasNumber() || Edit19->value() <= 0)
        Edit19->setValue(1);
}

// The numbers are corrected after the head has passed; when headComplete refuses, they stay as
// they were typed.
bool TFrm_AA_GoodsEdit1::validate()
{
    if (!headComplete(SaveMode, this))
        return false;
    correctNumbers();
    return true;
}

TMySaveRequest TFrm_AA_GoodsEdit1::buildInsert()
{
    return MyGoodsInsert(editors());
}

TMySaveRequest TFrm_AA_GoodsEdit1::buildUpdate()
{
    return MyGoodsUpdate(editors(), FDM_Edit1, RecordId);
}

QWidget* TFrm_AA_GoodsEdit1::nameEditor() const { return Edit1; }

// Takes over the tree's current item as the category. An item with an id above 0 sets tag and
// name, one with 0 or less clears both, and without a current item the earlier choice stays. The
// pop-up closes in each case.
void TFrm_AA_GoodsEdit1::TreeView1Pick()
{
    if (QTreeWidgetItem* item = TreeView1->currentItem()) {
        const vrn::NODEDATA n = vrn::nodeData(item);
        if (n.id > 0) {
            Box_Goodstype->setTag(n.id);
            Box_Goodstype->setText(n.name);
        } else {
            Box_Goodstype->setTag(0);
            Box_Goodstype->clear();
        }
    }
    Box_Goodstype->hidePopup();
    // textureid follows goodstypeid in kBasicColumns, so the focus goes where Enter would lead
    // next.
    m_editors.value(QStringLiteral("textureid"))->setFocus();
}

// Clears tag and name together. Unlike a pick in the tree, it leaves the focus on the category
// box, through SpBtCloseClick.
void TFrm_AA_GoodsEdit1::SpBtClearClick()
{
    Box_Goodstype->setTag(0);
    Box_Goodstype->clear();
    SpBtCloseClick();
}

void TFrm_AA_GoodsEdit1::SpBtCloseClick()
{
    Box_Goodstype->hidePopup();
    MyFocusAtEnd(Box_Goodstype);
}

// Handles Enter for three widgets before they see it; returning true ends the event there. Other
// keys and events go to the base class, whose own filtering depends on that last call.
bool TFrm_AA_GoodsEdit1::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && o == Edit4) {
            // The page has to be in front first: Edit5 lies on TabSheet1 and cannot take the focus
            // while the custom page hides it.
            PageControl1->setCurrentWidget(TabSheet1);
            Edit5->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (enter && o == Memo1) {
            // Memo1 is part of the Enter chain, so the line break is inserted by hand and the key
            // goes no further.
            Memo1->insertPlainText(QStringLiteral("\n"));
            return true;
        }
        if (enter && o == TreeView1) {
            TreeView1Pick();
            return true;
        }
    }
    return TMyEditDialog::eventFilter(o, e);
}
