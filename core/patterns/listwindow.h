#pragma once
// The list window pattern, in composable pieces:
//
//  - TMyPaging + MyPageCommand/MyAfterLoadPaging: the page state (PageFlag, CurPage,
//    PageAction, PageCount) and the rules that enable the five paging buttons.
//  - MyListCondition, MyLikeFragment, MyLevelCodeFragment: the condition sent with
//    each load (query part, use-flag part, tree part).
//  - MyDeleteWalk: deletes the selected rows one request each, last first, and
//    writes the report of the refused ones.
//  - TMyListCore: the widgets and commands every list shares (grid, commands,
//    optional paging bar, query panel, use-flag radios, category tree, pop-up menu,
//    grid configuration, Esc to close), owned by the list window. A window sets its
//    TMyListParams, lays the parts out with layoutWindow (or places them itself),
//    plugs its edit dialog in through openEditor and calls FormShow when shown.
//
// A list window is then a declaration plus its own steps:
//    TMyListParams p;                         // view "v_aa_companylist a", table "aa_company",
//    p.keyColumn = "companyid"; ...           // key, sort, grid key, right row, module caption
//    core = new TMyListCore(this, p);
//    core->queryKinds = {MyLikeQueryKind("按客户编号查询", {"a.tablecode"}), ..., {"显示全部", {}}};
//    core->openEditor = [this](int editFlag) { ...the dialog with OpenerView = &core->cxGDBTV_M... };
//    core->beforeEdit = ...; core->beforeDelete = ...;   // ownership tests, when the list has them
//    TMyListLayout l; l.treeCaption = "类别"; l.extraCommands = {...};
//    core->layoutWindow(l);
//    // the window, a TMyFormWindow or TMyFormDialog (form.h): void FormShow() override { core->FormShow(); }
//
// Selection (the grid's rules, platform/widgets/rowpicker.h): the focused row is
// always a selected row; a load focuses and selects the first row. One-row
// commands (修改 and the window's own) take the focused row (chosenRow), row
// commands (删除, batch commands, printing) the selected rows in grid order
// (chosenItems); with rows but none selected either says "请先选择要…的记录！"
// before any dialog and sends nothing. Delete asks "是否确定删除选中的N条记录？".
// The totals follow the rows the window adds and deletes.

#include "gridview.h"

#include "core/request/writeoutcome.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QWidget;
class TMyActivityIndicator;
struct MyPackResult;
namespace vrn {
class HttpClient;
class StatusPanels;
}

// ---- paging -----------------------------------------------------------------------
struct TMyPaging {
    int PageFlag = 1;   // 1 one page, 0 every row
    int CurPage = 1;
    int PageAction = 0; // 0 first/query, 1 prior, 2 next, 3 last, 4 all
    int PageCount = 0;
};
struct TMyPagingButtons {
    bool First = false, Prior = false, Next = false, Last = false, All = false;
    bool operator==(const TMyPagingButtons&) const = default;
};
// A paging command (PageAction 0..4) sets the page state before the load.
void MyPageCommand(TMyPaging& p, int action);
// After a load: the buttons by the page state, CurPage corrected (never below 1).
void MyAfterLoadPaging(TMyPaging& p, TMyPagingButtons& b);
// "总记录：n", "总页数：n", "当前页：n".
QStringList MyPagingStatus(int datacount, const TMyPaging& p);

// ---- conditions -------------------------------------------------------------------
enum class TMyUseFilter { All, Normal, Stopped };  // RadioButton1, 2, 3
// " col like '%t%'" for one column, " (c1 like '%t%' or c2 like '%t%')" for several;
// t quoted. Columns are written as given (with their alias).
QString MyLikeFragment(const QStringList& columns, const QString& text);
// " and a.levelcode like '<code>%'" (code quoted); empty for an empty code.
QString MyLevelCodeFragment(const QString& levelCode);
// query + use-flag part + tree part.
QString MyListCondition(const QString& query, TMyUseFilter use, const QString& treeFragment);

// One kind of the query box: caption and the fragment of a (raw) text.
struct TMyQueryKind {
    QString caption;
    std::function<QString(const QString& quoted)> fragment;  // gets the quoted text
};
TMyQueryKind MyLikeQueryKind(const QString& caption, const QStringList& columns);
// The query command's condition: " 1=1" for an empty text, the kind's fragment,
// or, for 显示全部 (the last kind) and no selection, no change.
// Returns false when the command ends without a load.
bool MyQueryCondition(const QList<TMyQueryKind>& kinds, int index, const QString& text, QString* condition);

// ---- delete walk ------------------------------------------------------------------
struct TMyDeleteItem {
    int viewRow;   // 0-based, in grid order
    QVariant key;
    QString refusal;  // not empty: not sent; the report line "序号n：" + refusal
};
struct TMyDeleteOutcome {
    QString report;            // the lines for TFrm_Clt_ShowBillInfo
    QList<QVariant> deleted;   // keys the server deleted
    bool unknown = false;      // a delete went out and its outcome is not known
};
// Walks items from the last to the first; deleteOne returns "" when deleted, else
// the server's text; an exception ends the walk with its "操作失败：" line. An item
// with a refusal is reported without a request.
TMyDeleteOutcome MyDeleteWalk(const QList<TMyDeleteItem>& items, const std::function<QString(const QVariant&)>& deleteOne);
// The same with the outcome of each delete: one whose outcome is unknown is
// reported with its text and ends the walk; the rows not reached are counted
// in the report ("其余N条记录没有删除。").
TMyDeleteOutcome MyDeleteWalk(const QList<TMyDeleteItem>& items,
                              const std::function<TMyWriteResult(const QVariant&)>& deleteOne);

// "是否确定删除选中的N条记录？": the delete question names how many rows go.
QString MyDeleteQuestion(int count);
// "请先选择要<verb>的记录！": what a command that needs rows says when none is selected.
QString MyChooseFirstText(const QString& verb);
// The view row a one-row command of a grid acts on: the focused row; -1 when the
// grid is empty (silently) or has rows but none selected (said with MyChooseFirstText).
int MyCommandRow(vrn::DataGrid* grid, const QString& verb, QWidget* owner);
// The totals a paged list shows after rows were added or deleted since its load:
// the loaded count moved by the rows gained, the pages by the page size the load
// showed (unknown: the page count stays, or 0 for no rows).
struct TMyShownTotals {
    int count = 0;
    int pages = 0;
};
TMyShownTotals MyShownTotals(const TMyPaging& loaded, int loadedCount, int loadedRows, int rowsNow);

// ---- the list core ----------------------------------------------------------------
struct TMyListParams {
    QString tablename;        // view with alias for loads, e.g. "v_aa_companylist a"
    QString tbname;           // table of deletes
    QString keyColumn;
    QString sort;
    QString gridKey;          // configured columns when not empty
    int rightRow = 0;         // module row of the right codes ("01" + row + op)
    QString moduleCaption;    // refusal path tail, e.g. "系统字典"
    bool staffPath = false;   // 员工目录->员工资料-> instead of 基础数据->员工资料->
    bool paged = false;
    bool queryPanel = false;  // ComboBox1 + Edit1 + 查询 (else Edit1 searches as typed)
    bool useFilter = false;   // RadioButton1..3
    QString treeTable;        // category tree table (empty: none)
    QString treeKey;          // its key column
    bool departmentTree = false; // the tree part is " and a.departmentid=<id>"
    bool useFieldList = false;   // load FieldList instead of "*"
    bool noQuery = false;        // no query field at all (Edit1 is made but not shown)
};

// What layoutWindow places besides the shared parts. The standard layout:
//   left (when the list has a selector): a page captioned treeCaption holding the
//     tree, its busy mark and the use-flag radios; a splitter;
//   right, top: "字段名：" ComboBox1 "条件：" Edit1 查询 (query panel) or Edit1 and
//     its busy mark (search as typed), then 新增 修改 删除, extraCommands, 退出;
//   the grid (sharing its room equally with belowGrid when given);
//   paged lists: the paging buttons and the three status panels at the bottom.
struct TMyListLayout {
    QString treeCaption;               // e.g. "类别"; empty: the selector without a page
    QWidget* selector = nullptr;       // the window's own left pane instead of TreeView1
    int selectorWidth = 195;
    QList<QWidget*> barLeading;        // at the left of the top bar (e.g. a scan box)
    QList<QWidget*> extraCommands;     // between 删除 and 退出
    QWidget* belowGrid = nullptr;      // e.g. a content page under the grid
    int searchWidth = 160;             // Edit1's width
    bool barAcross = false;            // the top bar over the selector too (the dictionary list)
};

class TMyListCore : public QObject {
    Q_OBJECT
public:
    TMyListCore(QWidget* window, TMyListParams params);
    ~TMyListCore() override;

    TMyListParams P;
    QWidget* window;

    // State
    QString QueryCondition;
    QString FieldList;
    TMyPaging Paging;

    // Components
    vrn::MemTable FDM_Master1;
    vrn::MemTableModel* DS_Master1;
    vrn::DataGrid* cxGrid1;
    TMyGridView cxGDBTV_M;
    QPushButton *SpBtAdd, *SpBtEdit, *SpBtDelete, *SpBtClose;
    QPushButton *SpBtFirst = nullptr, *SpBtPrior = nullptr, *SpBtNext = nullptr, *SpBtLast = nullptr, *SpBtAll = nullptr;
    QLabel* StatusPanel[3] = {nullptr, nullptr, nullptr};
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    TMyActivityIndicator* AID_Master = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    TMyActivityIndicator* AID_Tree = nullptr;
    QMenu* AutoResfreshPop1;
    QAction *N6, *N8, *N1 = nullptr;

    // Plug-ins of the window.
    QList<TMyQueryKind> queryKinds;                 // the last one should be 显示全部
    std::function<void(int editFlag)> openEditor;   // add (0) and edit (1)
    std::function<QString()> extraCondition;        // the window's own tree part, when not the category tree
    std::function<void()> loadTree;                 // the window's own tree load (on show and 刷新), when not the category tree
    std::function<void()> afterLoad;                // GUI step after each load
    // A window's own steps of every load (all optional): loadPrelude, called on the
    // GUI thread as the load starts, returns work for the worker before the condition
    // step (its own requests, no widgets); conditionStep on the GUI thread, the
    // condition this load sends instead of loadCondition(); afterHide on the GUI
    // thread once the wait step is off (where the focus goes).
    std::function<std::function<void()>()> loadPrelude;
    std::function<QString()> conditionStep;
    std::function<void()> afterHide;
    // Before 修改 (after the right, with a focused row of FDM_Master1): false stops,
    // the hook having said why.
    std::function<bool(int tableRow)> beforeEdit;
    // Before a ticked row is deleted (GUI thread, before the worker starts): "" sends
    // the delete, any other text is the row's report line after "序号n：".
    std::function<QString(int tableRow)> beforeDelete;
    // Both hooks for rows that only their author may change: the row's column (e.g.
    // "opid") must be the logged-in operator; editText is shown, deleteText reported.
    void setAuthorOnly(const QString& column, const QString& editText, const QString& deleteText);

    // Lays the shared parts (and the window's own ones) out on the window.
    void layoutWindow(const TMyListLayout& layout);
    // The row count of the last load (its own reply, not the shared login state).
    int DataCount = 0;

    // The tree part of the current node.
    QString treeFragment() const;
    QString loadCondition() const;
    TMyUseFilter useFilter() const;
    TMyPagingButtons pagingButtons() const;

    // Handlers
    void FormShow();
    void StartLoad();              // the load worker with the current state
    void LoadNow();                // the same load on the GUI thread (the search as typed)
    void StartTree();
    void StartConfig();
    void SpBtFirstClick() { page(0); }
    void SpBtPriorClick() { page(1); }
    void SpBtNextClick() { page(2); }
    void SpBtLastClick() { page(3); }
    void SpBtAllClick() { page(4); }
    void SpeedButton3Click();
    void Edit1Change();            // incremental search
    void ComboBox1Change();
    void RadioButtonClick();
    void TreeView1Click();
    void SpBtAddClick();
    void SpBtEditClick();
    void SpBtDeleteClick();
    void N6Click() { StartLoad(); }
    void N8Click();
    void N1Click();

    // Right test with the refusal message; op 3 add, 4 edit, 5 delete, 6 export.
    bool checkRight(int op) const;
    bool hasRows() const;
    // The table row of the focused row for a one-row command; -1 (said when the
    // list has rows) when nothing is selected.
    int chosenRow(const QString& verb) const;
    // The selected rows for a row command, in grid order; empty (said when the
    // list has rows) when nothing is selected.
    QList<TMyDeleteItem> chosenItems(const QString& verb) const;
    // The delete of the given items (view rows with keys), synchronously on the
    // calling thread (for tests and the worker); applies the result to the table.
    void applyDeleteOutcome(const TMyDeleteOutcome& outcome);
    QList<TMyDeleteItem> selectedItems() const;
    // After a write whose outcome is unknown: the current page is loaded again
    // (once the running road is done), then the report shows over what the server holds.
    void reloadWithReport(const QString& report);

Q_SIGNALS:
    void loaded();

private:
    void page(int action);
    void firstPageLoad();
    void afterLoadStep();
    // The status panels from the page state and the rows the table holds now.
    void showTotals();
    bool eventFilter(QObject* o, QEvent* e) override;
    void buildConfiguredColumns(vrn::MemTable& cfg);
    // A failed load keeps the grid's columns (its rows go: the counts say 0).
    void keepColumns(const MyPackResult& r, vrn::MemTable& loaded) const;
    QString fieldsToLoad() const;
    // The paging buttons' own states (the window is disabled while a load runs).
    TMyPagingButtons m_buttons{true, true, true, true, true};
    QString m_loadError;  // why the last load failed, shown once the wait step is off
    QString m_reportAfterLoad;  // a report waiting for the reload it announces
    int m_loadedRows = 0;  // rows the last load brought (the totals follow what changed since)
};
