/*
 * Shows the product catalogue as a category tree, condition panels and a grid, and runs its
 * queries, printing and batch updates. A command puts its kind in m_next, sets paging and, for a
 * scan or batch query, LoadCondition, then calls core->StartLoad(). The list core calls back:
 * conditionStep() turns the kind and the controls into the condition, afterLoad() starts the
 * thumbnails, and afterHide() saves the remembered query and places the focus. Workers share state
 * with the window only through shared pointers, and touch its rows only in a synchronous call or a
 * road step. A batch update writes the chosen products on the server first, then patches the
 * accepted rows in the loaded table.
 */
#include "goodslist.h"

#include "batchquerydlg.h"
#include "batchupdate.h"
#include "goodsedit.h"
#include "goodsrecord.h"
#include "lookup.h"
#include "numbers.h"
#include "patchedit.h"
#include "patchkinds.h"

#include "core/dialogs.h"
#include "core/dm1.h"
#include "core/gridcfg/gridcfg.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/request/requests.h"
#include "core/request/savelists.h"
#include "core/rights.h"
#include "core/session.h"
#include "core/sqltext.h"
#include "core/waitloading.h"
#include "core/worker.h"
#include "platform/data/memtablemodel.h"
#include "platform/net/httpclient.h"
#include "platform/widgets/columnconfig.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/editors.h"
#include "platform/widgets/treebuilder.h"
#include "printing/printmenu.h"
#include "printing/scanprint.h"
#include "core/settings.h"

#include <algorithm>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>

using vrn::MemTable;

namespace {
constexpr int kThumbBatch = 16;  // thumbnails handed to the grid at a time

// Makes the flat buttons of this window. Without autoDefault a button does not take the Enter key
// inside a dialog, and with TabFocus a mouse click leaves the focus in the field being typed in.
QPushButton* command(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setMinimumHeight(28);
    return b;
}
} // namespace

// The remembered query: the reply of the first load's memory request, handed
// from the worker to the condition step.
struct TFrm_AA_GoodsList::Memory {
    // Guards the two fields below, which the load's worker writes and queryMemoryStep() reads. The
    // flag tells a reply that came in from a default one when the request failed or was never
    // sent.
    std::mutex m;
    bool arrived = false;
    TMyQueryMemoryReply reply;
};

TFrm_AA_GoodsList::TFrm_AA_GoodsList(QWidget* parent)
    : TMyFormWindow(parent, Sizing::AtLeastMinimum), m_memory(std::make_shared<Memory>())
{
    setObjectName(QStringLiteral("Frm_AA_GoodsList"));
    setWindowTitle(QStringLiteral("产品目录"));
    TMyListParams p;
    p.tablename = MyGoodsView + QStringLiteral(" a");
    p.tbname = MyGoodsTable;
    p.keyColumn = MyGoodsKey;
    p.sort = QStringLiteral("goodsid asc");
    p.gridKey = MyGoodsGridName;
    p.rightRow = 9;
    p.moduleCaption = QStringLiteral("产品目录");
    p.paged = true;
    p.noQuery = true;
    p.treeTable = MyGoodsTreeTable;
    p.treeKey = MyGoodsTreeKey;
    p.useFieldList = true;
    core = new TMyListCore(this, p);
    core->FieldList = MyGoodsKey;
    // The core drives the window through these four hooks. They capture the bare window pointer,
    // so they may be called only while the window exists.
    core->openEditor = [this](int flag) { openEditor(flag); };
    core->conditionStep = [this] { return conditionStep(); };
    core->afterLoad = [this] { afterLoad(); };
    core->afterHide = [this] { afterHide(); };
    // The first load asks for the remembered query before its condition is built.
    core->loadPrelude = [this]() -> std::function<void()> {
        // An empty function means that the load has nothing to do beforehand. That is so for later
        // loads and when the setting frmquerycfg is 0.
        if (!FirstQuery || MySettings().frmquerycfg == 0)
            return {};
        // The worker gets its own reference to the memory and a finished request, not the window,
        // so it can still write its reply when the window is already closed.
        const std::shared_ptr<Memory> memory = m_memory;
        const ServerRequest request = MyQueryMemoryRequest(0, {});
        return [memory, request] {
            vrn::HttpClient client;
            const ServerReply reply = MyPostRequest(client, QStringLiteral("AA_Frmquerycfg"), request);
            // The lock is taken after the network call, so the window's thread can wait only for
            // the short copy and not for the server.
            std::lock_guard l(memory->m);
            memory->reply = MyReadQueryMemory(reply);
            memory->arrived = true;
        };
    };

    // The banded grid: left-fixed, scrolling and right-fixed bands, never edited in place.
    vrn::DataGrid* g = core->cxGrid1;
    g->setViewKind(vrn::DataGrid::ViewKind::Banded);
    g->setBands(vrn::configuredBands(g->gridStyle()));
    g->setBandHeadersVisible(false);
    g->setEditable(false);
    g->setNumberSettings(MyGoodsNumberSettings());
    // Decimals and separators follow the settings each time they are reloaded, as the title does.
    connect(MySettingsNotifier(), &TMySettingsNotifier::applied, this,
            [this] { core->cxGrid1->setNumberSettings(MyGoodsNumberSettings()); });
    if (Clt_DM1)
        g->setImageList(QList<QPixmap>(Clt_DM1->cxImgs_PrintStatus.begin(), Clt_DM1->cxImgs_PrintStatus.end()));

    // The order counts from here on: buildPanels() binds the lookup fields to these two windows,
    // buildLeft() puts the finished condition panels on its tabs, and the layout below needs the
    // left panel and the top row's widgets.
    Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(this);
    Frm_AA_TwoQuery1 = new TFrm_AA_TwoQuery(this);
    buildPanels();
    buildLeft();
    buildTop();
    buildMenus();

    TMyListLayout l;
    l.selector = Panel18;
    l.selectorWidth = 220;
    l.barLeading = {Label1, Edit1, LB_Hint};
    l.extraCommands = {SpdOperator, SpeedButton19, SpeedButton1};
    core->layoutWindow(l);
    // Read after layoutWindow(), because the panel's parent at that point decides the result. A
    // parent that is no splitter gives nullptr.
    Splitter1 = Panel18->parentWidget() ? qobject_cast<QSplitter*>(Panel18->parentWidget()) : nullptr;
    // The click only marks the kind of the next load. The condition is built as for a normal
    // query, but afterHide() then leaves the focus alone instead of moving it to the condition
    // field.
    connect(core->TreeView1, &QTreeWidget::itemClicked, this, [this] { m_next = Kind::Category; });
}

TFrm_AA_GoodsList::~TFrm_AA_GoodsList()
{
    // Raising the shared counter makes a running thumbnail worker see that its number is out of
    // date, so it stops before its next picture. The worker holds the counter by its own shared
    // pointer, which keeps it valid after the window is gone.
    ++*m_thumbGeneration;
    saveQueryMemory(qApp);  // a load the window did not outlive still has its query remembered
}

// ---- layout -------------------------------------------------------------------------
void TFrm_AA_GoodsList::buildPanels()
{
    // One line of a condition panel. box is the index into CheckBox, with 0 for a line that has
    // none, and an empty caption leaves out the label. The second date uses both and so stands
    // alone under the first one.
    struct Row {
        int box;
        const char* caption;
        QWidget* editor;
    };
    auto text = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(50);
        return e;
    };
    auto ref = [this](const char* name) {
        auto* e = new vrn::PopupEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // The boxes count from 1 so that the numbers in the row tables and in panelState() are the
    // ones in the object names. Slot 0 stays null, and the panel builder must skip it.
    for (int i = 1; i <= 17; ++i) {
        CheckBox[i] = new QCheckBox(this);
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i));
    }
    CheckBox[0] = nullptr;
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker2 = new QDateEdit(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    for (QDateEdit* d : {DateTimePicker1, DateTimePicker2}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        vrn::keepTypedSeparators(d);
    }
    Edit5 = text("Edit5");
    Edit2 = text("Edit2");
    Edit3 = text("Edit3");
    Edit4 = text("Edit4");
    Box_Texture = ref("Box_Texture");
    Box_Parea = ref("Box_Parea");
    Box_Unit = ref("Box_Unit");
    Box_Brand = ref("Box_Brand");
    Box_Color = ref("Box_Color");
    Box_Company = ref("Box_Company");
    Edit6 = text("Edit6");
    Box_Store = ref("Box_Store");
    Edit7 = text("Edit7");
    Edit8 = text("Edit8");
    // Only the empty box is made here; FormShow() fills it, because the items are set anew each
    // time the window is shown.
    Box_UseFlag = new QComboBox(this);
    Box_UseFlag->setObjectName(QStringLiteral("Box_UseFlag"));
    Edit9 = text("Edit9");
    MyBindLookup(Box_Texture, Frm_AA_OneQuery1, QStringLiteral("aa_texture"), QStringLiteral("textureid"), QStringLiteral("*"));
    MyBindLookup(Box_Parea, Frm_AA_OneQuery1, QStringLiteral("aa_parea"), QStringLiteral("pareaid"), QStringLiteral("*"));
    MyBindLookup(Box_Unit, Frm_AA_OneQuery1, QStringLiteral("aa_unit"), QStringLiteral("unitid"), QStringLiteral("*"));
    MyBindLookup(Box_Brand, Frm_AA_OneQuery1, QStringLiteral("aa_brand"), QStringLiteral("brandid"), QStringLiteral("*"));
    MyBindLookup(Box_Color, Frm_AA_OneQuery1, QStringLiteral("aa_color"), QStringLiteral("colorid"), QStringLiteral("*"));
    MyBindLookup(Box_Store, Frm_AA_OneQuery1, QStringLiteral("aa_store"), QStringLiteral("storeid"), QStringLiteral("*"));
    MyBindLookup(Box_Company, Frm_AA_TwoQuery1, QStringLiteral("aa_company"), QStringLiteral("companyid"),
                 QStringLiteral("companyid,tablecode,name,linkman,phone,adr"));
    // 停用标志 always takes part.
    CheckBox[17]->setChecked(true);
    // The box cannot be unticked by hand, so the choice in Box_UseFlag decides alone; 全部 is the
    // entry for seeing both states. panelState() accordingly reads no tick for this condition.
    CheckBox[17]->setEnabled(false);

    const QList<Row> first{{1, "更新时间：", DateTimePicker1}, {0, "", DateTimePicker2}, {2, "产品编号：", Edit5},
                           {3, "产品名称：", Edit2},          {4, "规格型号：", Edit3},      {5, "原厂编号：", Edit4},
                           {6, "材质：", Box_Texture},         {7, "产地：", Box_Parea},     {8, "单位：", Box_Unit},
                           {9, "品牌：", Box_Brand},           {10, "颜色：", Box_Color},    {11, "客户名称：", Box_Company},
                           {12, "保质期：", Edit6},            {13, "默认仓库：", Box_Store}};
    const QList<Row> second{{14, "条码：", Edit7}, {15, "备注：", Edit8}, {17, "停用标志：", Box_UseFlag}, {16, "模糊查询：", Edit9}};
    // Lays the rows out in three columns: tick box, caption, editor. The layout moves the widgets,
    // created as children of the window, into the panel, which is how they become part of the tab
    // that later holds it.
    auto panel = [this](const QList<Row>& rows, const char* name) {
        auto* w = new QWidget(this);
        w->setObjectName(QString::fromLatin1(name));
        auto* g = new QGridLayout(w);
        g->setContentsMargins(2, 4, 2, 4);
        g->setVerticalSpacing(6);
        int r = 0;
        for (const Row& row : rows) {
            if (row.box > 0)
                g->addWidget(CheckBox[row.box], r, 0);
            if (*row.caption) {
                auto* l = new QLabel(QString::fromUtf8(row.caption), w);
                l->setObjectName(QStringLiteral("Label_%1").arg(row.box));
                g->addWidget(l, r, 1, Qt::AlignRight);
            }
            g->addWidget(row.editor, r, 2);
            ++r;
        }
        g->setColumnStretch(2, 1);
        g->setRowStretch(r, 1);
        return w;
    };
    GridPanel1 = panel(first, "GridPanel1");
    GridPanel2 = panel(second, "GridPanel2");
}

void TFrm_AA_GoodsList::buildLeft()
{
    Panel18 = new QWidget(this);
    Panel18->setObjectName(QStringLiteral("Panel18"));
    RadioGroup1 = new QGroupBox(Panel18);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioButton_Standard = new QRadioButton(QStringLiteral("标准查询模式"), RadioGroup1);
    RadioButton_Simple = new QRadioButton(QStringLiteral("简易查询模式"), RadioGroup1);
    auto* rg = new QHBoxLayout(RadioGroup1);
    rg->setContentsMargins(4, 2, 4, 2);
    rg->addWidget(RadioButton_Standard);
    rg->addWidget(RadioButton_Simple);
    auto* group = new QButtonGroup(RadioGroup1);
    group->addButton(RadioButton_Standard, 0);
    group->addButton(RadioButton_Simple, 1);
    // idClicked comes from a user's click and not from setChecked(). FormShow() therefore has to
    // call applyQueryMode() itself after it has ticked a button.
    connect(group, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });

    PageControl1 = new QTabWidget(Panel18);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet4 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    // applyQueryMode() hides the two condition tabs by position, 1 and 2. A tab added or moved
    // here needs the same change there. The tab widget takes ownership of the pages, which are
    // created without a parent.
    PageControl1->addTab(TabSheet1, QStringLiteral("类别"));
    PageControl1->addTab(TabSheet3, QStringLiteral("查询条件1"));
    PageControl1->addTab(TabSheet4, QStringLiteral("查询条件2"));

    GridPanel4 = new QWidget(TabSheet1);
    GridPanel4->setObjectName(QStringLiteral("GridPanel4"));
    LB_FixedFlag_EB_Fld = new QComboBox(GridPanel4);
    LB_FixedFlag_EB_Fld->setObjectName(QStringLiteral("LB_FixedFlag_EB_Fld"));
    // The position of an item is what counts later: MyGoodsSimpleCondition() gets the index, and
    // the remembered query stores it. A changed order would give saved queries another field.
    LB_FixedFlag_EB_Fld->addItems(MyGoodsSimpleItems());
    LB_FixedFlag_EB_Fld->installEventFilter(this);
    LB_FixedFlag_EE_Condition = new QLineEdit(GridPanel4);
    LB_FixedFlag_EE_Condition->setObjectName(QStringLiteral("LB_FixedFlag_EE_Condition"));
    // activated fires on a user's choice only, so FormShow() and the remembered query can set the
    // index without moving the focus or starting a load.
    connect(LB_FixedFlag_EB_Fld, &QComboBox::activated, this, [this](int) { LB_FixedFlag_EB_FldChange(); });
    connect(LB_FixedFlag_EE_Condition, &QLineEdit::returnPressed, this, &TFrm_AA_GoodsList::SpeedButton28Click);
    auto* g4 = new QGridLayout(GridPanel4);
    g4->setContentsMargins(0, 2, 0, 2);
    g4->addWidget(new QLabel(QStringLiteral("字段名："), GridPanel4), 0, 0);
    g4->addWidget(LB_FixedFlag_EB_Fld, 0, 1);
    g4->addWidget(new QLabel(QStringLiteral("条件："), GridPanel4), 1, 0);
    g4->addWidget(LB_FixedFlag_EE_Condition, 1, 1);
    g4->setColumnStretch(1, 1);
    auto* t1 = new QVBoxLayout(TabSheet1);
    t1->setContentsMargins(2, 2, 2, 2);
    auto* treeHead = new QHBoxLayout;
    treeHead->addStretch(1);
    // The busy indicator and the tree belong to the core, which also fills them; this window only
    // gives them their place on the first tab.
    treeHead->addWidget(core->AID_Tree);
    t1->addLayout(treeHead);
    t1->addWidget(core->TreeView1, 1);
    t1->addWidget(GridPanel4);
    core->TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    AID_Label = new TMyActivityIndicator(this);
    AID_Label->setObjectName(QStringLiteral("AID_Label"));
    AID_Label->setFixedSize(24, 24);
    AID_Label->hide();
    auto* t3 = new QVBoxLayout(TabSheet3);
    t3->setContentsMargins(0, 0, 0, 0);
    t3->addWidget(GridPanel1);
    auto* t4 = new QVBoxLayout(TabSheet4);
    t4->setContentsMargins(0, 0, 0, 0);
    t4->addWidget(GridPanel2);
    t4->addWidget(AID_Label, 0, Qt::AlignHCenter);

    auto* panel20 = new QWidget(Panel18);
    panel20->setObjectName(QStringLiteral("Panel20"));
    SpeedButton26 = command(QStringLiteral("全选"), "SpeedButton26", panel20);
    SpeedButton27 = command(QStringLiteral("全清"), "SpeedButton27", panel20);
    SpeedButton28 = command(QStringLiteral("查询"), "SpeedButton28", panel20);
    connect(SpeedButton26, &QPushButton::clicked, this, &TFrm_AA_GoodsList::SpeedButton26Click);
    connect(SpeedButton27, &QPushButton::clicked, this, &TFrm_AA_GoodsList::SpeedButton27Click);
    connect(SpeedButton28, &QPushButton::clicked, this, &TFrm_AA_GoodsList::SpeedButton28Click);
    auto* p20 = new QHBoxLayout(panel20);
    p20->setContentsMargins(2, 2, 2, 2);
    p20->addWidget(SpeedButton26);
    p20->addWidget(SpeedButton27);
    p20->addStretch(1);
    p20->addWidget(SpeedButton28);

    auto* lv = new QVBoxLayout(Panel18);
    lv->setContentsMargins(2, 2, 2, 2);
    lv->addWidget(RadioGroup1);
    lv->addWidget(PageControl1, 1);
    lv->addWidget(panel20);
}

void TFrm_AA_GoodsList::buildTop()
{
    Label1 = new QLabel(QStringLiteral("扫描查询："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setBold(true);
    big.setPointSize(18);
    Label1->setFont(big);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1_Scan"));
    QFont scan = Edit1->font();
    scan.setBold(true);
    scan.setPointSize(15);
    Edit1->setFont(scan);
    Edit1->setMaxLength(50);
    Edit1->setPlaceholderText(QStringLiteral("请扫描或输入编号/条码"));
    Edit1->setToolTip(Edit1->placeholderText());
    Edit1->setMinimumWidth(240);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFrm_AA_GoodsList::Edit1KeyPress);
    LB_Hint = new QLabel(QStringLiteral("提示：表格中的产品字段可以自定义配置"), this);
    LB_Hint->setObjectName(QStringLiteral("LB_Hint"));
    LB_Hint->setStyleSheet(QStringLiteral("color: blue; font-weight: bold; text-decoration: underline;"));
    LB_Hint->setCursor(Qt::PointingHandCursor);
    LB_Hint->setToolTip(QStringLiteral("点我进行配置"));
    // A QLabel has no click signal, so the mouse release is caught in eventFilter().
    LB_Hint->installEventFilter(this);
    SpdOperator = command(QStringLiteral("图文管理"), "SpdOperator", this);
    SpeedButton19 = command(QStringLiteral("手工打印"), "SpeedButton19", this);
    SpeedButton1 = command(QStringLiteral("扫描打印"), "SpeedButton1", this);
    connect(SpdOperator, &QPushButton::clicked, this, &TFrm_AA_GoodsList::SpdOperatorClick);
    connect(SpeedButton19, &QPushButton::clicked, this, &TFrm_AA_GoodsList::SpeedButton19Click);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_AA_GoodsList::SpeedButton1Click);
}

// Each entry is inserted directly before the core's N8, so the entries appear in the order of the
// calls: the update submenu, the batch query, a line, the log, the export, and a line that closes
// the block off from N8.
void TFrm_AA_GoodsList::buildMenus()
{
    QMenu* m = core->AutoResfreshPop1;
    QAction* before = core->N8;
    N2 = new QMenu(QStringLiteral("批量更新"), m);
    N2->setObjectName(QStringLiteral("N2"));
    const auto& commands = MyBatchCommands();
    for (size_t i = 0; i < commands.size(); ++i) {
        const TMyBatchCommand& c = commands[i];
        // Sets the first and the last command apart from the rest. With five commands the lines
        // come before indexes 1 and 4; with two commands both tests meet at index 1 and one line
        // is added.
        if (i == 1 || i + 1 == commands.size())
            N2->addSeparator();
        QAction* a = N2->addAction(c.caption);
        a->setObjectName(c.item);
        BatchActions << a;
        // The category is picked in a tree and has its own handler; the other kinds share the
        // patch dialog. The lambda takes a copy of the command, so the action does not depend on
        // the loop's reference.
        if (c.patchKind == kMyBatchCategory)
            connect(a, &QAction::triggered, this, &TFrm_AA_GoodsList::N20Click);
        else
            connect(a, &QAction::triggered, this, [this, c] { OpenBatchUpdate(c.patchKind, c.field); });
    }
    m->insertMenu(before, N2);
    N25 = new QAction(QStringLiteral("批量查询"), m);
    m->insertAction(before, N25);
    m->insertSeparator(before);
    N5 = new QAction(QStringLiteral("操作日志"), m);
    N26 = new QAction(QStringLiteral("导出图文"), m);
    m->insertAction(before, N5);
    m->insertAction(before, N26);
    m->insertSeparator(before);
    connect(N25, &QAction::triggered, this, &TFrm_AA_GoodsList::N25Click);
    connect(N5, &QAction::triggered, this, &TFrm_AA_GoodsList::N5Click);
    connect(N26, &QAction::triggered, this, &TFrm_AA_GoodsList::N26Click);
}

// ---- opening ------------------------------------------------------------------------
void TFrm_AA_GoodsList::FormShow()
{
    // Has to be set before core->FormShow(), since both the load prelude and queryMemoryStep()
    // test it to decide whether the remembered query is fetched and applied.
    FirstQuery = true;
    // Any stored value other than 1 counts as the standard mode, so QueryMode holds only 0 or 1.
    QueryMode = MySettings().goodsquerymodal == 1 ? 1 : 0;
    (QueryMode == 1 ? RadioButton_Simple : RadioButton_Standard)->setChecked(true);
    applyQueryMode();
    const QDate today = QDate::currentDate();
    // The range runs from the first of the month to today; on the 17th it covers 17 days. It takes
    // part in the query only when its box is ticked.
    DateTimePicker1->setDate(QDate(today.year(), today.month(), 1));
    DateTimePicker2->setDate(today);
    // Clearing first keeps the items from doubling when the window is shown again. The condition
    // is built from the item's position (0 全部, 1 正常, 2 停用) and not from the attached -1, 0 or 1,
    // so the order must stay. Position 1 is preset, which starts the list with the products in
    // use.
    Box_UseFlag->clear();
    Box_UseFlag->addItem(QStringLiteral("全部"), -1);
    Box_UseFlag->addItem(QStringLiteral("正常"), 0);
    Box_UseFlag->addItem(QStringLiteral("停用"), 1);
    Box_UseFlag->setCurrentIndex(1);
    LB_FixedFlag_EB_Fld->setCurrentIndex(0);
    LB_FixedFlag_EB_Fld->setMaxVisibleItems(LB_FixedFlag_EB_Fld->count());
    core->FormShow();  // page state, the tree worker, the grid worker and then the load
    MyStartLabelCfg(this, MyGoodsGridName, {GridPanel1, GridPanel2}, AID_Label);
}

// The category tab stays in both modes. The simple mode puts its field and text under the tree and
// hides what serves the tick boxes. Hidden controls keep their contents, so switching back shows
// the earlier conditions again.
void TFrm_AA_GoodsList::applyQueryMode()
{
    const bool simple = QueryMode == 1;
    PageControl1->setTabVisible(1, !simple);
    PageControl1->setTabVisible(2, !simple);
    SpeedButton26->setVisible(!simple);
    SpeedButton27->setVisible(!simple);
    GridPanel4->setVisible(simple);
}

// ---- conditions ---------------------------------------------------------------------
TMyGoodsPanel TFrm_AA_GoodsList::panelState() const
{
    // Copies the controls into plain values, so that the condition builder needs no widgets. Text
    // fields give their text with the tick; lookups give the id behind the text. The pairs of box
    // and editor must match the rows in buildPanels(): box 2 goes with Edit5, box 3 with Edit2.
    TMyGoodsPanel p;
    auto t = [](QCheckBox* c, QLineEdit* e) { return TMyGoodsPanel::Text{c->isChecked(), e->text()}; };
    auto r = [](QCheckBox* c, vrn::PopupEdit* e) { return TMyGoodsPanel::Ref{c->isChecked(), e->tagId()}; };
    p.updateChecked = CheckBox[1]->isChecked();
    p.updateFrom = DateTimePicker1->date();
    p.updateTo = DateTimePicker2->date();
    p.code = t(CheckBox[2], Edit5);
    p.name = t(CheckBox[3], Edit2);
    p.model = t(CheckBox[4], Edit3);
    p.providerNo = t(CheckBox[5], Edit4);
    p.texture = r(CheckBox[6], Box_Texture);
    p.parea = r(CheckBox[7], Box_Parea);
    p.unit = r(CheckBox[8], Box_Unit);
    p.brand = r(CheckBox[9], Box_Brand);
    p.color = r(CheckBox[10], Box_Color);
    p.company = r(CheckBox[11], Box_Company);
    p.pdays = t(CheckBox[12], Edit6);
    p.store = r(CheckBox[13], Box_Store);
    p.barcode = t(CheckBox[14], Edit7);
    p.remark = t(CheckBox[15], Edit8);
    p.fuzzy = t(CheckBox[16], Edit9);
    p.useIndex = Box_UseFlag->currentIndex();
    return p;
}

// An empty result stands for no category. It comes back when nothing is selected and also for the
// first top-level item, the root that stands for all products. openEditor() makes the same test
// for its preset.
QString TFrm_AA_GoodsList::categoryLevelCode() const
{
    QTreeWidget* tree = core->TreeView1;
    QTreeWidgetItem* item = tree->currentItem();
    if (!item || (!item->parent() && tree->indexOfTopLevelItem(item) == 0))
        return {};
    return vrn::nodeData(item).levelcode;
}

// The memory step of both builders: the first build applies what the server
// remembered; later simple builds save the simple query (on a worker of their own).
void TFrm_AA_GoodsList::queryMemoryStep(bool simple)
{
    // With the setting off nothing is applied or saved, and the step only ends the first query.
    if (MySettings().frmquerycfg != 0) {
        if (FirstQuery) {
            TMyQueryMemoryReply r;
            {
                std::lock_guard l(m_memory->m);
                if (m_memory->arrived)
                    r = m_memory->reply;
                // Taken once: with the flag cleared, a later first query cannot apply the same
                // reply again. When none has arrived, r keeps its defaults.
                m_memory->arrived = false;
            }
            QTreeWidget* tree = core->TreeView1;
            // steps tells how much of the reply may be used, and the parts are applied in this
            // order. With 2 the category and the field are set and the typed text is left as it
            // is. An id that is no longer in the tree keeps the current item, or takes the first
            // one if there is none.
            if (r.steps >= 1) {
                for (QTreeWidgetItemIterator it(tree); *it; ++it)
                    if (vrn::nodeData(*it).id == r.state.treeId) {
                        tree->setCurrentItem(*it);
                        break;
                    }
                if (!tree->currentItem() && tree->topLevelItemCount() > 0)
                    tree->setCurrentItem(tree->topLevelItem(0));
            }
            // An index this list does not have (an older or foreign memory) takes the nearest item,
            // never none: a blank field would send -1 with every later save.
            if (r.steps >= 2 && LB_FixedFlag_EB_Fld->count() > 0)
                LB_FixedFlag_EB_Fld->setCurrentIndex(std::clamp(r.state.boxIndex, 0, LB_FixedFlag_EB_Fld->count() - 1));
            if (r.steps >= 3)
                LB_FixedFlag_EE_Condition->setText(r.state.editContent);
        } else if (simple) {
            // Only a later query in the simple mode comes here, so the first load never saves back
            // what it has just applied. With the root or nothing selected, treeId keeps its
            // default.
            TMyQueryMemory s;
            QTreeWidgetItem* item = core->TreeView1->currentItem();
            if (item && !categoryLevelCode().isEmpty())
                s.treeId = vrn::nodeData(item).id;
            s.boxIndex = LB_FixedFlag_EB_Fld->currentIndex();
            s.editContent = LB_FixedFlag_EE_Condition->text();
            // Sent once this load's rows are shown: the operator waits for the rows, not for the memory.
            m_memoryToSave = MyQueryMemoryRequest(1, s);
        }
    }
    FirstQuery = false;
}

QString TFrm_AA_GoodsList::conditionStep()
{
    // A command marks just one load. The kind moves to m_last, where afterHide() looks it up, and
    // m_next falls back to Mode, so a load that no command has marked uses the conditions on
    // screen. After a scan, for example, the next unmarked load no longer asks for the scanned
    // code.
    m_last = m_next;
    m_next = Kind::Mode;
    switch (m_last) {
    case Kind::Scan:
    case Kind::Batch:
        // Leaving here also skips the memory step, so a scan or batch query neither saves a query
        // nor ends the first one.
        return LoadCondition;  // set by the command itself
    case Kind::Mode:
    case Kind::Category:
        // A tree click builds the mode's whole condition too, so its later pages come from the same query.
        break;
    }
    // Must come before the condition is built, because on the first load it sets the category, the
    // field and the text that the builders read next.
    queryMemoryStep(QueryMode == 1);
    if (QueryMode == 1)
        LoadCondition = MyGoodsSimpleCondition(core->QueryCondition, LB_FixedFlag_EB_Fld->currentIndex(),
                                               LB_FixedFlag_EE_Condition->text(), categoryLevelCode());
    else
        LoadCondition = MyGoodsStandardCondition(core->QueryCondition, panelState(), categoryLevelCode());
    return LoadCondition;
}

// ---- after a load -------------------------------------------------------------------
void TFrm_AA_GoodsList::afterLoad() { startThumbnails(); }

// Sends the waiting query at most once: the request is copied and cleared before the worker
// starts, so the destructor finds nothing to send after a normal load. The reply is not looked at.
// The caller names the owner, since the window cannot be that while it is being destroyed.
void TFrm_AA_GoodsList::saveQueryMemory(QObject* owner)
{
    if (!m_memoryToSave)
        return;
    const ServerRequest request = *m_memoryToSave;
    m_memoryToSave.reset();
    MyStartThread(
        [request](const QPointer<QObject>&) {
            vrn::HttpClient client;
            MyPostRequest(client, QStringLiteral("AA_Frmquerycfg"), request);
        },
        owner);
}

void TFrm_AA_GoodsList::afterHide()
{
    saveQueryMemory(this);
    // After a scan the focus goes back to the scan field for the next code. The field is emptied
    // only if rows were found; otherwise the text stays to be corrected.
    if (m_last == Kind::Scan) {
        if (hasRows())
            Edit1->clear();
        MyFocusAtEnd(Edit1);
    } else if (m_last == Kind::Mode && QueryMode == 1) {
        MyFocusAtEnd(LB_FixedFlag_EE_Condition);
    }
}

// Thumbnails come after the rows are shown, a few at a time, so the grid can be
// used meanwhile; a failed picture leaves that row without one. A new load
// drops what an older pass still brings.
void TFrm_AA_GoodsList::startThumbnails()
{
    // Each pass takes a new number. The worker compares it with the shared counter, and a
    // difference means that a newer load has begun or the window has closed.
    const int generation = ++*m_thumbGeneration;
    const std::shared_ptr<std::atomic<int>> current = m_thumbGeneration;
    MemTable& t = core->FDM_Master1;
    const int pic = t.isActive() ? t.columnIndex(QStringLiteral("picfile")) : -1;
    const int file = t.isActive() ? t.columnIndex(QStringLiteral("by_filename")) : -1;
    struct Item {
        int row;
        qlonglong id;
        QString name;
    };
    QList<Item> items;
    // Without both columns in the loaded data, or without an open table, the list stays empty and
    // the pass ends at once. Key and file name are read here on the window's thread, so the worker
    // does not touch the table while it downloads.
    if (pic >= 0 && file >= 0) {
        const int key = t.columnIndex(MyGoodsKey);
        for (int r = 0; r < t.rowCount(); ++r) {
            const QString name = t.text(r, file);
            if (!name.isEmpty())
                items.push_back({r, t.value(r, key).toLongLong(), name});
        }
    }
    if (items.isEmpty()) {
        m_thumbRunning = false;
        // Reported for an empty pass too, so that whoever waits for the signal is not left
        // waiting.
        Q_EMIT thumbnailsDone();
        return;
    }
    m_thumbRunning = true;
    QPointer<TFrm_AA_GoodsList> self(this);
    MyStartThread(
        [self, current, generation, items](const QPointer<QObject>&) {
            vrn::HttpClient client;
            QList<QPair<Item, QByteArray>> batch;
            // Gives the collected pictures to the grid and empties the batch. The inner lambda may
            // use the worker's variables by reference because the call returns only after it has
            // run. An exception is swallowed, so one failed batch does not end the pass.
            auto hand = [&](bool last) {
                try {
                    MySyncCall([&] {
                        // Checked again here, since the window may have closed or reloaded between
                        // the download and this call. An outdated pass does not report its end;
                        // that is left to the newer one.
                        if (!self || *current != generation)
                            return;
                        MemTable& t = self->core->FDM_Master1;
                        const int pic = t.columnIndex(QStringLiteral("picfile"));
                        const int key = t.columnIndex(MyGoodsKey);
                        if (pic < 0 || key < 0)
                            return;
                        for (const auto& [it, bytes] : batch) {
                            // The rows may have moved since the list was made, so the old position
                            // counts only if it still holds the same product. If product 57 was in
                            // row 3 and a row above it is gone, row 3 holds another id and
                            // locate() finds 57 in row 2. A product no longer loaded gives -1 and
                            // its picture is dropped.
                            int r = it.row;
                            if (r >= t.rowCount() || t.value(r, key).toLongLong() != it.id)
                                r = t.locate(MyGoodsKey, it.id) ? t.currentRow() : -1;
                            if (r >= 0)
                                t.setValue(r, pic, bytes);
                        }
                        t.mergeChanges();
                        self->core->DS_Master1->refreshColumn(pic);
                        if (last) {
                            self->m_thumbRunning = false;
                            Q_EMIT self->thumbnailsDone();
                        }
                    });
                } catch (...) {
                }
                batch.clear();
            };
            for (int i = 0; i < items.size(); ++i) {
                // Tested before every picture, so an outdated pass downloads at most the one it is
                // busy with.
                if (*current != generation)
                    return;
                try {
                    const QByteArray bytes =
                        MyDownloadFile(client, QStringLiteral("1"), QStringLiteral("s_") + items[i].name);
                    // An empty answer counts as no picture and is not stored.
                    if (!bytes.isEmpty())
                        batch.push_back({items[i], bytes});
                } catch (...) {
                }
                // Forty pictures arrive as 16, 16 and 8. The last call is made even with an empty
                // batch, because it clears m_thumbRunning and sends the signal.
                if (batch.size() >= kThumbBatch)
                    hand(false);
            }
            hand(true);
        },
        this);
}

// ---- commands -----------------------------------------------------------------------
bool TFrm_AA_GoodsList::hasRows() const
{
    return core->FDM_Master1.isActive() && core->FDM_Master1.rowCount() > 0;
}


void TFrm_AA_GoodsList::SpeedButton28Click()
{
    // The condition builders start from QueryCondition, so setting it back drops what a batch
    // query has left there. The kind and the paging must be set before StartLoad(), which leads to
    // conditionStep().
    core->QueryCondition = QStringLiteral("1=1");
    MyPageCommand(core->Paging, 0);
    m_next = Kind::Mode;
    core->StartLoad();
}

void TFrm_AA_GoodsList::LB_FixedFlag_EB_FldChange()
{
    // This entry needs no text, so it searches at once. It is recognised by its caption, which
    // must stay the same as in the item list.
    if (LB_FixedFlag_EB_Fld->currentText() == QStringLiteral("显示全部")) {
        SpeedButton28Click();
        return;
    }
    MyFocusAtEnd(LB_FixedFlag_EE_Condition);
}

void TFrm_AA_GoodsList::Edit1KeyPress()
{
    // An empty condition means that there was nothing usable to search for. The message comes
    // before paging, condition or kind is changed, so the next load is not affected.
    const QString condition = MyGoodsScanCondition(Edit1->text());
    if (condition.isEmpty()) {
        MyShowInfo(QStringLiteral("请扫描或输入编号/条码！"), this);
        return;
    }
    MyPageCommand(core->Paging, 4);  // every row at once
    LoadCondition = condition;
    m_next = Kind::Scan;
    core->StartLoad();
}

void TFrm_AA_GoodsList::N25Click()
{
    // The inner block destroys the dialog before the load starts; only the condition text is
    // carried out. Both an accepted dialog and Confirmed = 1 are needed.
    QString batch;
    {
        TFrm_Clt_BatchQuery1 d(this);
        if (d.exec() != QDialog::Accepted || d.Confirmed != 1)
            return;
        batch = d.BatchCondition;
    }
    // The text is appended as it is, so the dialog's part has to bring its own leading "and".
    // Unlike a scan, the batch condition is also kept in QueryCondition until the query button
    // resets it.
    core->QueryCondition = QStringLiteral("1=1") + batch;
    MyPageCommand(core->Paging, 4);
    LoadCondition = core->QueryCondition;
    m_next = Kind::Batch;
    core->StartLoad();
}

// Switches the controls only; the rows stay until the next query.
void TFrm_AA_GoodsList::RadioGroup1Click()
{
    QueryMode = RadioButton_Simple->isChecked() ? 1 : 0;
    applyQueryMode();
}

void TFrm_AA_GoodsList::SpeedButton26Click()
{
    MySetCheckBoxes(GridPanel1, true);
    MySetCheckBoxes(GridPanel2, true);
}

void TFrm_AA_GoodsList::SpeedButton27Click()
{
    MySetCheckBoxes(GridPanel1, false);
    MySetCheckBoxes(GridPanel2, false);
}

void TFrm_AA_GoodsList::openEditor(int editFlag)
{
    // The flag, the view and the presets must be set before exec(), because the dialog reads them
    // while it opens. Flag 0 is a new product, which takes over the selected category unless that
    // is the root.
    TFrm_AA_GoodsEdit1 d(this);
    d.EditFlag = editFlag;
    d.OpenerView = &core->cxGDBTV_M;
    if (editFlag == 0) {
        QTreeWidgetItem* item = core->TreeView1->currentItem();
        if (item && !(item->parent() == nullptr && core->TreeView1->indexOfTopLevelItem(item) == 0)) {
            const vrn::NODEDATA n = vrn::nodeData(item);
            d.PresetTypeId = n.id;
            d.PresetTypeName = n.name;
        }
    }
    d.exec();
}

// The verb goes to the core's row choice. A missing row gives 0, and the caller treats any id that
// is not positive as nothing to do.
qlonglong TFrm_AA_GoodsList::chosenId(const QString& verb) const
{
    const int r = core->chosenRow(verb);
    return r < 0 ? 0 : core->FDM_Master1.value(r, MyGoodsKey).toLongLong();
}

void TFrm_AA_GoodsList::SpdOperatorClick()
{
    // The pictures of the focused product, ticked or not: the manager is for one record.
    if (!core->hasRows())
        return;
    // Without a focused row the first row on screen is taken. sourceRow(0) turns that display
    // position into the table row, as the two differ once the grid is sorted.
    int row = core->cxGDBTV_M.focusedRow();
    if (row < 0)
        row = core->cxGrid1->sourceRow(0);
    const qlonglong id = row < 0 ? 0 : core->FDM_Master1.value(row, MyGoodsKey).toLongLong();
    if (id <= 0)
        return;
    // The picture manager's opener tests the browse right of product pictures; the catalogue owns the manager.
    MyShowPicFiles(0, int(id), int(id), this);
}

void TFrm_AA_GoodsList::N26Click()
{
    // The choice only decides whether the export opens; the export itself is given the whole table
    // and the grid.
    if (core->chosenItems(QStringLiteral("导出图文")).isEmpty())
        return;
    MyShowExport(0, &core->FDM_Master1, core->cxGrid1);
}

void TFrm_AA_GoodsList::N5Click()
{
    const qlonglong id = chosenId(QStringLiteral("查看日志"));
    if (id <= 0)
        return;
    MyShowOpLog(int(id), 1);
}

void TFrm_AA_GoodsList::SpeedButton1Click() { MyShowScanPrint(this); }

// The style menu under the button; a style prints the ticked products.
void TFrm_AA_GoodsList::SpeedButton19Click()
{
    if (!MyCheckGoodsPrintRight(this))
        return;
    // Even on an empty list: a menu whose choice prints nothing would say nothing.
    if (selectedProducts().isEmpty()) {
        MyShowInfo(MyChooseFirstText(QStringLiteral("打印")), this);
        return;
    }
    // The lambda runs when a style is picked, and the window may be gone by then; the guarded
    // pointer then makes the choice do nothing.
    QPointer<TFrm_AA_GoodsList> self(this);
    MyPopupPrintMenu(this, SpeedButton19, PM_Print, [self](int type, int style) {
        if (self)
            PrintSelection(self, self->core->cxGDBTV_M, type, style);
    });
}

// Pairs the row in the view with the product id. Printing uses it to test for a selection, and
// startBatch() takes its rows from it.
QList<QPair<int, qlonglong>> TFrm_AA_GoodsList::selectedProducts() const
{
    QList<QPair<int, qlonglong>> out;
    for (const TMyDeleteItem& i : core->selectedItems())
        out.push_back({i.viewRow, i.key.toLongLong()});
    return out;
}

void TFrm_AA_GoodsList::OpenBatchUpdate(int patchKind, const QString& column)
{
    if (!core->checkRight(4))
        return;
    // Tested before the dialog opens, so nobody fills it in for an empty selection. The number is
    // also needed for the question below.
    const int count = int(core->chosenItems(QStringLiteral("更新")).size());
    if (count == 0)
        return;
    int value = -1;
    QString text, textField;
    {
        // The dialog lives in this block only, so its results are copied out before it is
        // destroyed.
        TFrm_AA_PatchEdit1 d(this);
        d.PatchKind = patchKind;
        d.exec();
        if (d.Confirmed != 1)
            return;
        value = d.PatchValue;
        text = d.PatchText;
        textField = d.PatchByField;
    }
    // -1 is also the starting value and means that no value was chosen. Zero passes this test and
    // goes on to the question about clearing.
    if (value == -1)
        return;
    // Clearing a reference on many products is asked for: one Enter on the empty entry must not do it.
    if (MyBatchClears(column, value) &&
        !MyAskQuestion(MyBatchClearQuestion(count, MyPatchColumnCaption(patchKind)), this, TMyQuestion::Destructive))
        return;
    startBatch(column, value, text, textField);
}

void TFrm_AA_GoodsList::N20Click()
{
    if (!core->checkRight(4) || core->chosenItems(QStringLiteral("更新")).isEmpty())
        return;
    // The category picker of the organisation windows, in its batch-update form (开始更新).
    std::unique_ptr<QWidget> w(WindowRegistry::instance().create(
        QStringLiteral("TFrm_Clt_TreeList"), this,
        {{QStringLiteral("SelectMode"), 1},
         {QStringLiteral("TableName"), MyGoodsTreeTable},
         {QStringLiteral("KeyField"), MyGoodsTreeKey},
         {QStringLiteral("Caption"), QStringLiteral("产品分类")}}));
    // create() gives nothing when no window is registered under this name; the user is then told
    // so.
    if (!w) {
        MyShowInfo(QStringLiteral("该功能尚未提供"), this);
        return;
    }
    if (auto* d = qobject_cast<QDialog*>(w.get()))
        d->exec();
    // The picker is known here only as a QWidget, so its results are read by property name. That
    // has to happen before reset() destroys it; a property that does not exist reads as 0 or empty
    // text.
    const int id = w->property("NodeId").toInt();
    const QString name = w->property("NodeName").toString();
    const bool chosen = w->property("Selected").toInt() != 0;
    w.reset();
    if (!chosen || id <= 0)
        return;  // cancelled, or the root 全部: nothing is sent
    startBatch(QStringLiteral("goodstypeid"), id, name, QStringLiteral("by_goodstype"));
}

void TFrm_AA_GoodsList::startBatch(const QString& field, int value, const QString& text, const QString& textField)
{
    BatchField = field;
    BatchValue = value;
    BatchText = text;
    BatchTextField = textField;
    QList<TMyBatchRow> rows;
    // The rows are fixed here, before the worker starts. Ticks changed later do not alter which
    // products are updated.
    for (const auto& [viewRow, id] : selectedProducts())
        rows.push_back({viewRow, id});
    if (rows.isEmpty())
        return;
    // Built once for the whole batch, so every product gets the same time and operator. Reading
    // the session here also keeps the worker away from it.
    const QString set = MyBatchSetList(field, value, MyNow(), MySession.opid);
    TMyRoadOptions o;
    o.waitText = MySession.SavingText.isEmpty() ? QStringLiteral("正在保存数据，请稍候......") : MySession.SavingText;
    o.focusOnHide = true;
    // The worker writes the report and the unknown flag, and onHide reads them. Shared pointers
    // keep both alive whichever side finishes last.
    auto report = std::make_shared<QString>();
    QPointer<TFrm_AA_GoodsList> self(this);
    auto unknown = std::make_shared<bool>(false);
    o.onHide = [self, report, unknown](QWidget*) {
        if (!self)
            return;
        // An unknown outcome reads the list again and lets the reload carry the report. Otherwise
        // the message is queued, so that it opens after the hiding has finished and not in the
        // middle of it; the window is tested again because it may close in between.
        const QString r = *report;
        Q_EMIT self->batchFinished(r);
        if (*unknown)
            self->core->reloadWithReport(r);
        else if (!r.isEmpty())
            QMetaObject::invokeMethod(self, [self, r] { if (self) MyShowBillInfo(self, r); }, Qt::QueuedConnection);
    };
    // The lambda takes copies of the field, value and texts and does not use the Batch members,
    // which a later batch overwrites.
    MyRunWorker(this, o, [rows, set, field, value, text, textField, report, unknown](TMyRoadT<TFrm_AA_GoodsList>& road) {
        vrn::HttpClient client;
        const TMyBatchOutcome out = MyBatchUpdateRows(client, rows, MyGoodsTable, MyGoodsKey, MyGoodsView, set);
        *report = out.report;
        *unknown = out.unknown;
        // The accepted rows show the new value at once; nothing is reloaded (unless an
        // outcome is unknown: then the list is read again).
        road.step([&](TFrm_AA_GoodsList* w) {
            MemTable& t = w->core->FDM_Master1;
            // A change may touch two columns: the stored value and the text shown for it, such as
            // goodstypeid with by_goodstype. Either may be absent from the configured grid, and -1
            // then skips it.
            const int textCol = textField.isEmpty() ? -1 : t.columnIndex(textField);
            const int valueCol = t.columnIndex(field);
            // Only the products the server accepted are changed on screen; the others keep their
            // old value. An accepted product no longer in the table is passed over.
            for (qlonglong id : out.updated) {
                if (!t.locate(MyGoodsKey, id))
                    continue;
                const int r = t.currentRow();
                if (textCol >= 0)
                    t.setValue(r, textCol, text);
                if (valueCol >= 0) {
                    // A Boolean column must get a real bool, so 0 becomes false and any other
                    // number true.
                    if (t.column(valueCol).type == vrn::FieldType::Boolean)
                        t.setValue(r, valueCol, value != 0);
                    else
                        t.setValue(r, valueCol, value);
                }
            }
            t.mergeChanges();
            // The rows keep their ticks and the focus: the operator may go on with the same products.
            w->core->DS_Master1->refreshColumn(textCol);
            w->core->DS_Master1->refreshColumn(valueCol);
        });
    });
}

bool TFrm_AA_GoodsList::eventFilter(QObject* o, QEvent* e)
{
    if (o == LB_Hint && e->type() == QEvent::MouseButtonRelease) {
        core->N1Click();
        return true;
    }
    // Enter in the field box moves on to the condition text. Returning true uses the key up, so
    // neither the box nor a window above it acts on it.
    if (o == LB_FixedFlag_EB_Fld && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LB_FixedFlag_EE_Condition->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---- registry -----------------------------------------------------------------------
void MyRegisterGoodsWindows()
{
    // Lets other windows open these two by name, without their headers. The new widget is returned
    // as a plain pointer: its parent owns it, if there is one, and the caller may delete it
    // earlier.
    auto& reg = WindowRegistry::instance();
    reg.registerFactory(QStringLiteral("TFrm_AA_GoodsList"), [](QWidget* parent, const QVariantMap&) -> QWidget* {
        return new TFrm_AA_GoodsList(parent);
    });
    reg.registerFactory(QStringLiteral("TFrm_AA_GoodsEdit1"), [](QWidget* parent, const QVariantMap& a) -> QWidget* {
        auto* d = new TFrm_AA_GoodsEdit1(parent);
        // A missing argument reads as 0 or an empty text, so a call without EditFlag opens the
        // dialog for a new product without a preset category.
        d->EditFlag = a.value(QStringLiteral("EditFlag")).toInt();
        d->OpenerView = MyArgPointer<TMyGridView>(a, QStringLiteral("OpenerView"));
        d->PresetTypeId = a.value(QStringLiteral("PresetTypeId")).toInt();
        d->PresetTypeName = a.value(QStringLiteral("PresetTypeName")).toString();
        return d;
    });
}
