/*
 * Lets the operator tick staff in a list narrowed by department, keyword and pick mode. The opener
 * sets PickMode and SourceId after construction, and FormShow then builds the first list from
 * them, so both must be in place before exec(). A search, a click in the tree or a new source
 * changes one input of listCondition and calls LoadList, which rebuilds the rows and so drops the
 * earlier ticks. Selection and tick are kept in step by the picker, and each row carries its staff
 * id in hidden data, from which tickedStaffIds reads the answer.
 */
#include "staffselect.h"

#include "orgrequests.h"

#include "catalogue/lookup.h"

#include "core/messages.h"
#include "core/patterns/formparts.h"
#include "core/patterns/widgetsink.h"
#include "core/request/requests.h"
#include "core/session.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/rowpicker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Item data role, used on column 0, that holds a row's full list of sub-items, including the staff
// id that no column shows.
constexpr int kSubItemsRole = Qt::UserRole + 10;


// Odd rows on the tooltip colour; ticked or selected rows on aqua.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the background first and then lets the base class draw the text and box over it. The
    // tick is read from column 0 whichever cell is being drawn, so the whole row takes the same
    // colour. Rows count from 0, so the second, fourth and so on are shaded.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        const QModelIndex first = index.sibling(index.row(), 0);
        const bool ticked = first.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const bool selected = o.state & QStyle::State_Selected;
        if (ticked || selected)
            p->fillRect(o.rect, QColor(0, 255, 255));
        else if (index.row() % 2 == 1)
            p->fillRect(o.rect, o.palette.color(QPalette::ToolTipBase));
        // With the selected state left in, the style would paint its own highlight over the aqua.
        // Black text goes with it, as the palette's text colour may not be readable on these
        // backgrounds.
        o.state &= ~QStyle::State_Selected;
        o.palette.setColor(QPalette::Text, Qt::black);
        QStyledItemDelegate::paint(p, o, index);
    }
};

// Text compare ignoring the case of Latin letters only.
int compareText(const QString& a, const QString& b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        QChar x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = QChar(x.unicode() - 32);
        if (y >= u'a' && y <= u'z')
            y = QChar(y.unicode() - 32);
        if (x != y)
            return x.unicode() < y.unicode() ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

// Builds the widgets and fills the department tree, but not the staff list: that depends on
// PickMode, which the opener sets only afterwards.
TFrm_Clt_StaffSelect1::TFrm_Clt_StaffSelect1(QWidget* owner)
    : TMyFormDialog(owner), NHP_Master1(std::make_unique<vrn::HttpClient>()),
      NHP_Department(std::make_unique<vrn::HttpClient>())
{
    MyInstallWidgetSinkAdapter();
    setObjectName(QStringLiteral("Frm_Clt_StaffSelect1"));
    setWindowTitle(QStringLiteral("选择员工"));

    Label4 = new QLabel(QStringLiteral("关键词："), this);
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setFixedWidth(140);
    SpeedButton3 = MySpeedButton(QStringLiteral("查询"), "SpeedButton3", this);
    Label1 = new QLabel(QStringLiteral("源操作员："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Box_CZY = new vrn::PopupEdit(this);
    Box_CZY->setObjectName(QStringLiteral("Box_CZY"));
    Box_CZY->setReadOnly(true);
    Box_CZY->setPlaceholderText(QStringLiteral("下拉选择"));
    Box_CZY->setFixedWidth(130);
    // A tag of 0 stands for no source chosen; SpeedButton2Click refuses it in mode 2.
    Box_CZY->setTag(0);
    MyMarkRequired({Box_CZY});
    SpeedButton2 = MySpeedButton(QStringLiteral("确定"), "SpeedButton2", this);
    SpBtClose = MySpeedButton(QStringLiteral("退出"), "SpBtClose", this);

    PageControl1 = new QTabWidget(this);
    TreeView1 = new QTreeWidget(PageControl1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PageControl1->addTab(TreeView1, QStringLiteral("部门"));

    auto* list = new vrn::PickingView<QTreeWidget>(this);
    ListView1 = list;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("工号"), QStringLiteral("姓名"), QStringLiteral("部门"),
                                QStringLiteral("助记码")});
    for (int c = 0; c < 4; ++c)
        ListView1->setColumnWidth(c, 110);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Picker = new vrn::RowPicker(ListView1->selectionModel(), ListView1);
    list->setRowPicker(Picker);
    ListView1->setToolTip(QStringLiteral("请勾选您要选择的员工"));
    ListView1->setItemDelegate(new RowDelegate(ListView1));
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(false);
    ListView1->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8;"
                                            " border-bottom: 1px solid #d8d8d8; }"));

    PL_TwoQuery = new QWidget(this);
    PL_TwoQuery->setObjectName(QStringLiteral("PL_TwoQuery"));
    PL_TwoQuery->hide();
    Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(PL_TwoQuery);
    Frm_AA_TwoQuery1->setObjectName(QStringLiteral("Frm_AA_TwoQuery1"));
    // Only staff with one of the two login flags set can be chosen as the source.
    MyBindLookup(Box_CZY, Frm_AA_TwoQuery1, QStringLiteral("v_aa_stafflist"), QStringLiteral("staffid"),
                 QStringLiteral("staffid,tablecode,name,namecode,by_department"),
                 QStringLiteral("(loginflag_p=1 or loginflag_m=1)"));
    Box_CZY->setPlaceholderText(QStringLiteral("下拉选择"));
    // The list leaves the source out: a new source is listed again without the old one.
    connect(Frm_AA_TwoQuery1, &TMyLookupFrame::chosen, this, [this] {
        if (PickMode == 2)
            LoadList();
    });

    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 4, 6, 4);
    top->addWidget(Label4);
    top->addWidget(Edit3);
    top->addWidget(SpeedButton3);
    top->addStretch(1);
    top->addWidget(Label1);
    top->addWidget(Box_CZY);
    top->addWidget(SpeedButton2);
    top->addWidget(SpBtClose);
    auto* split = new QSplitter(this);
    split->addWidget(PageControl1);
    split->addWidget(ListView1);
    split->setStretchFactor(1, 1);
    split->setSizes({170, 470});
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addLayout(top);
    lay->addWidget(split, 1);

    connect(SpeedButton3, &QPushButton::clicked, this, &TFrm_Clt_StaffSelect1::SpeedButton3Click);
    connect(Edit3, &QLineEdit::returnPressed, this, &TFrm_Clt_StaffSelect1::SpeedButton3Click);
    // The lambda drops the item and column that the signal brings; the handler asks the tree for
    // its current node instead.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &TFrm_Clt_StaffSelect1::sortBy);
    connect(SpeedButton2, &QPushButton::clicked, this, &TFrm_Clt_StaffSelect1::SpeedButton2Click);
    connect(SpBtClose, &QPushButton::clicked, this, &QDialog::reject);
    // A changed tick alters the colour of the whole row, while the view by itself repaints only
    // the changed cell, so the whole viewport is redrawn. qOverload picks the form of update()
    // that takes no arguments.
    connect(ListView1, &QTreeWidget::itemChanged, ListView1->viewport(), qOverload<>(&QWidget::update));
    // The tick shows the selection, and a tick set by code selects its row.
    Picker->mirrorChecks();

    resize(642, 544);
    setMinimumSize(480, 500);
    LoadDepartments();
}

TFrm_Clt_StaffSelect1::~TFrm_Clt_StaffSelect1() = default;

// Loads through the calling thread and closes the table afterwards, since the tree is not read
// from it again here.
void TFrm_Clt_StaffSelect1::LoadDepartments()
{
    MyLoadDepartments(FDM_Department, *NHP_Department);
    MyFillDepartmentTree(TreeView1, FDM_Department, true);
    FDM_Department.close();
}

// Prepares the dialog for its mode and loads the first list. The source box must get its default
// before LoadList, because listCondition reads its tag in mode 2.
void TFrm_Clt_StaffSelect1::FormShow()
{
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    static const char* captions[] = {"选择员工", "选择操作员", "选择其他操作员", "选择操其他作员"};
    // A mode outside 0 to 3 falls back to the first caption, so the array is never read beyond its
    // end.
    setWindowTitle(QString::fromUtf8(PickMode >= 0 && PickMode <= 3 ? captions[PickMode] : captions[0]));
    const bool source = PickMode != 0 && PickMode != 1 && PickMode != 3;
    Label1->setVisible(source);
    Box_CZY->setVisible(source);
    if (PickMode == 2) {
        // The signed-in operator is the first source offered; tag and text must be set together,
        // as the tag is what counts.
        Box_CZY->setTag(MySession.opid);
        Box_CZY->setText(MySession.OpName);
    }
    BaseCondition = QStringLiteral("1=1");
    LoadList();
    Edit3->setFocus();
}

int TFrm_Clt_StaffSelect1::sourceOperatorId() const { return Box_CZY->tag().toInt(); }

// Joins what limits the list: mode, keyword or neutral condition, the operator to leave out, and
// the department. In mode 2 that operator is the one in the box, otherwise the opener's SourceId.
// The department is read from the tree each time, so a keyword search stays within the selected
// node.
QString TFrm_Clt_StaffSelect1::listCondition() const
{
    const int dept = MyDepartmentOf(TreeView1->currentItem());
    return MyStaffPickCondition(PickMode, BaseCondition, PickMode == 2 ? sourceOperatorId() : SourceId, dept);
}

// Rebuilds the list from the server. The old rows go first, so a load that leaves the table
// inactive ends with an empty list. Rows arrive in order of staff code, whatever column was sorted
// before.
void TFrm_Clt_StaffSelect1::LoadList()
{
    ListView1->clear();
    MyGetPackData(FDM_Master1, *NHP_Master1, 0, QStringLiteral("v_aa_stafflist"),
                  QStringLiteral("tablecode,name,by_department,namecode,staffid"), QStringLiteral("tablecode asc"), 1,
                  listCondition());
    if (FDM_Master1.isActive()) {
        QList<QTreeWidgetItem*> rows;
        for (int r = 0; r < FDM_Master1.rowCount(); ++r) {
            const QString code = FDM_Master1.text(r, QStringLiteral("tablecode"));
            // This order is relied on elsewhere: sortBy takes the key of column c from sub-item c
            // - 1, and tickedStaffIds expects the staff id at index 3.
            const QStringList sub{FDM_Master1.text(r, QStringLiteral("name")),
                                  FDM_Master1.text(r, QStringLiteral("by_department")),
                                  FDM_Master1.text(r, QStringLiteral("namecode")),
                                  FDM_Master1.text(r, QStringLiteral("staffid")), code};
            auto* it = new QTreeWidgetItem(QStringList{code, sub[0], sub[1], sub[2]});
            // The box is drawn from the tick; the picker ticks it, not the item's own check.
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Set explicitly because the view draws a box only for an item that has a check state;
            // without one there would be no box at all.
            it->setCheckState(0, Qt::Unchecked);
            it->setData(0, kSubItemsRole, sub);
            rows << it;
        }
        ListView1->addTopLevelItems(rows);
        // The first row has the focus; nobody is ticked until the operator ticks.
        if (!rows.isEmpty())
            Picker->focusOnly(0);
    }
    // The rows now hold their own copies of the text, so the table is no longer needed.
    FDM_Master1.close();
}

QStringList TFrm_Clt_StaffSelect1::subItems(const QTreeWidgetItem* row)
{
    return row ? row->data(0, kSubItemsRole).toStringList() : QStringList();
}

// Walks the rows from top to bottom, so the ids follow the order on screen, sorted or not. With
// four columns the index is 3, the staff id; changing the number of columns without changing the
// sub-items would read the wrong value.
QList<int> TFrm_Clt_StaffSelect1::tickedStaffIds() const
{
    QList<int> ids;
    // The staff id is the sub-item after the shown columns' last one (index columns - 1).
    const int idIndex = ListView1->columnCount() - 1;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = ListView1->topLevelItem(i);
        if (it->checkState(0) != Qt::Checked)
            continue;
        bool ok = false;
        // value() gives an empty string for a missing sub-item, which fails to convert, so such a
        // row is left out rather than returned as id 0.
        const int id = subItems(it).value(idIndex).toInt(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

// Replaces the base condition with the keyword's and puts the cursor back at the end of the text,
// ready for the next search.
void TFrm_Clt_StaffSelect1::SpeedButton3Click()
{
    BaseCondition = MyStaffKeywordCondition(Edit3->text());
    LoadList();
    Edit3->setFocus();
    Edit3->end(false);
}

// Resets the base condition, so a click on a department drops the last keyword search even though
// its text stays in the box.
void TFrm_Clt_StaffSelect1::TreeView1Click()
{
    BaseCondition = QStringLiteral("1=1");
    LoadList();
}

// Sorts by taking the rows out, ordering the pointers and putting them back. The direction flips
// on every click, whichever column is clicked: it starts at 1, so the first click gives 0,
// descending, and the next gives 1, ascending.
void TFrm_Clt_StaffSelect1::sortBy(int column)
{
    SortColumn = column;
    SortText = true;  // every column is left-aligned
    SortDirection = SortDirection == 1 ? 0 : 1;
    QList<QTreeWidgetItem*> rows, ticked;
    // Focus and selection are noted as item pointers before the rows leave the tree, as removal
    // loses both and row numbers change. takeTopLevelItem does not delete the items, so the
    // pointers stay valid.
    QTreeWidgetItem* focused = ListView1->currentItem();
    for (int r : Picker->selectedRows())
        ticked << ListView1->topLevelItem(r);
    while (ListView1->topLevelItemCount() > 0)
        rows << ListView1->takeTopLevelItem(0);
    // Column 0 is the code shown in the row; column 2, for example, is sub-item 1, the department.
    auto key = [column](const QTreeWidgetItem* it) {
        return column == 0 ? it->text(0) : subItems(it).value(column - 1);
    };
    const bool ascending = SortDirection == 1;
    // Equal rows compare false in both directions, as the sort requires, and keep their previous
    // order. Sorting by name and then by department therefore leaves the names ordered within each
    // department.
    std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        const int c = compareText(key(a), key(b));
        return ascending ? c < 0 : c > 0;
    });
    ListView1->addTopLevelItems(rows);
    // The ticks and the focus stay with their rows.
    if (focused)
        Picker->focusOnly(ListView1->indexOfTopLevelItem(focused));
    for (QTreeWidgetItem* it : ticked)
        Picker->setSelected(ListView1->indexOfTopLevelItem(it), true);
}

// An empty list closes the dialog as a cancel, so Confirmed stays 0. In mode 2 a source is
// required first. Ticks are not checked here, so the opener has to cope with an empty result.
void TFrm_Clt_StaffSelect1::SpeedButton2Click()
{
    if (ListView1->topLevelItemCount() == 0) {
        reject();
        return;
    }
    if (PickMode == 2 && sourceOperatorId() == 0) {
        MyShowInfo(QStringLiteral("源操作员不能为空，请重新选择！"), this);
        return;
    }
    // Set before accept(), because the opener tests it as soon as exec() returns.
    Confirmed = 1;
    accept();
}
