/*
 * Runs a modal editor for a report template in which every change to the model goes through one
 * path. An editing method collects object names, hands edit() a function that alters the live
 * model, and edit() compares the serialized report before and after, reloads it from the bytes and
 * pushes an undo step holding both. Because each reload replaces the object tree, the selection is
 * kept as names and pointers into the model must not outlive an edit. Canvases, field tree,
 * property panel and toolbar hang off this window and are refreshed by the rebuild and by the
 * selection signal. The undo stack's clean state decides whether closing asks to save.
 */
#include "designerwindow.h"

#include "designcanvas.h"
#include "dialogs.h"
#include "propertypanel.h"
#include "report/facade/frxreport.h"
#include "report/layout/preparer.h"
#include "report/model/report.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cmath>

namespace report {

namespace {

// Copied objects, kept across designer windows like a clipboard.
std::vector<std::unique_ptr<Fr3Node>>& clipboard()
{
    // Holds cloned nodes that belong to no report, so they stay valid when an edit reloads the
    // tree they were copied from or when that window closes.
    static std::vector<std::unique_ptr<Fr3Node>> clip;
    return clip;
}

// One undo step, stored as the whole serialized report on either side of the edit plus the
// selection at both points. Undo and redo load bytes instead of reversing single changes, so any
// kind of edit fits, at the cost of two full copies per step.
class SnapshotCommand : public QUndoCommand {
public:
    SnapshotCommand(DesignerWindow* w, QByteArray before, QByteArray after, QStringList selBefore, QStringList selAfter,
                    const QString& label)
        : QUndoCommand(label), w_(w), before_(std::move(before)), after_(std::move(after)),
          selBefore_(std::move(selBefore)), selAfter_(std::move(selAfter)) {}
    // The report is restored first: setSelection() drops names it cannot find, and an object
    // brought back by the undo exists only after the reload.
    void undo() override { w_->restore(before_); w_->setSelection(selBefore_); }
    void redo() override
    {
        if (first_) { first_ = false; return; }   // the edit is already in place
        w_->restore(after_);
        w_->setSelection(selAfter_);
    }
private:
    DesignerWindow* w_;
    QByteArray before_, after_;
    QStringList selBefore_, selAfter_;
    // QUndoStack::push() calls redo() at once, and this flag turns that first call into a no-op.
    // Without it every edit would reload the report a second time.
    bool first_ = true;
};

// Field list that can be dragged onto a page. Top-level rows are data sets and their children are
// fields; only the children yield drag data.
class FieldTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(DesignerWindow::kFieldMime)}; }
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override
    {
        // A row without a parent is a data set, not a field. With null data Qt starts no drag.
        if (items.isEmpty() || !items.first()->parent())
            return nullptr;
        auto* m = new QMimeData;
        // The payload is data set name, line feed, field name in UTF-8. The field name comes from
        // the item's user data, not from its displayed text, so whoever decodes the drop must
        // split at the line feed.
        const QString s = items.first()->parent()->text(0) + QLatin1Char('\n') + items.first()->data(0, Qt::UserRole).toString();
        m->setData(QString::fromLatin1(DesignerWindow::kFieldMime), s.toUtf8());
        // Plain-text form for other drop targets, for example [frxDBDataset1."Code"], the same
        // notation dropField() writes into a memo.
        m->setText(QStringLiteral("[%1.\"%2\"]").arg(items.first()->parent()->text(0), items.first()->data(0, Qt::UserRole).toString()));
        return m;
    }
};

// Turns a class name into the stem for new object names: TfrxMemoView becomes Memo. TfrxView loses
// both parts, is left empty and so becomes Object.
QString baseNameFor(const QString& cls)
{
    QString b = cls;
    if (b.startsWith(QLatin1String("Tfrx"))) b = b.mid(4);
    if (b.endsWith(QLatin1String("View"))) b.chop(4);
    return b.isEmpty() ? QStringLiteral("Object") : b;
}

QString fieldKindText(FieldKind k)
{
    switch (k) {
    case FieldKind::String: return QStringLiteral("文本");
    case FieldKind::Integer: return QStringLiteral("整数");
    case FieldKind::Float: return QStringLiteral("小数");
    case FieldKind::Decimal: return QStringLiteral("金额");
    case FieldKind::Date: return QStringLiteral("日期");
    case FieldKind::DateTime: return QStringLiteral("日期时间");
    case FieldKind::Time: return QStringLiteral("时间");
    case FieldKind::Boolean: return QStringLiteral("逻辑");
    case FieldKind::Blob: return QStringLiteral("图片/二进制");
    }
    // Reached only by a value outside the listed kinds; the type column then stays blank.
    return {};
}

// Writes only the geometry values that moved, so untouched ones keep their bytes.
void setRectChanged(View* v, const QRectF& r)
{
    // Read once before any write, so all four comparisons use the rectangle as it was.
    const QRectF old = v->rectMm();
    auto put = [v](const char* attr, double oldMm, double newMm) {
        // Values are stored in pixels and compared in millimetres. Differences up to a millionth
        // of a millimetre count as conversion noise and are not written, which also lets edit()
        // see equal bytes and skip the undo step.
        if (std::abs(oldMm - newMm) > 1e-6)
            v->setNumber(QString::fromLatin1(attr), units::mmToPx(newMm));
    };
    put("Left", old.left(), r.left());
    put("Top", old.top(), r.top());
    put("Width", old.width(), r.width());
    put("Height", old.height(), r.height());
}

// Tells whether a script holds more than an empty main block. All white space is removed first, so
// "begin", blank lines and "end." shrink to "beginend." and count as no code, in any letter case.
bool scriptHasCode(const QString& script)
{
    QString s = script;
    s.remove(QRegularExpression(QStringLiteral("\\s+")));
    return !s.isEmpty() && s.compare(QLatin1String("beginend."), Qt::CaseInsensitive) != 0;
}

} // namespace

DesignerWindow::DesignerWindow(FrxReport& report, const QString& path, QWidget* parent)
    : QDialog(parent), facade_(report), path_(path.isEmpty() ? report.fileName() : path)
{
    setWindowTitle(QStringLiteral("标签设计 - %1").arg(path_.isEmpty() ? QStringLiteral("未命名") : path_));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setModal(true);
    undo_ = new QUndoStack(this);
    // Done before buildUi(), which makes one tab per page and would otherwise have no page to
    // show. It bypasses edit(), so a new blank report does not count as modified.
    if (facade_.report().isEmpty())
        facade_.report().createNew();
    buildUi();
    resize(1280, 820);
}

// undo_ is a child object, deleted only after this class's own members are gone. Without the
// disconnect, its cleanChanged signal would run updateActions() on those members.
DesignerWindow::~DesignerWindow()
{
    // The stack signals once more while it is destroyed.
    undo_->disconnect(this);
}

Report& DesignerWindow::report() { return facade_.report(); }

// Asks whether the stack is at the position marked by the last save, so undoing back to that
// position makes the report unmodified again.
bool DesignerWindow::isModified() const { return !undo_->isClean(); }

// Builds the window once, top to bottom. The order matters: undo_ must exist for the undo actions,
// and the tabs, status label and zoom box must exist before buildPageTabs() and updateActions()
// use them.
void DesignerWindow::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);
    root->setSpacing(3);

    auto* tb1 = new QToolBar(this);
    auto* tb2 = new QToolBar(this);
    tb1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tb2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a toolbar action. The shortcut is optional, and when given it is also shown in the
    // tooltip, since the buttons carry text only.
    auto act = [this](QToolBar* tb, const QString& text, auto fn, const QKeySequence& key = {}) {
        QAction* a = tb->addAction(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    act(tb1, QStringLiteral("保存"), [this] {
        QString err;
        if (!save(&err))
            QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("保存失败：%1").arg(err));
    }, QKeySequence::Save);
    act(tb1, QStringLiteral("预览"), [this] { preview(); }, QKeySequence(Qt::Key_F5));
    tb1->addSeparator();
    QAction* u = undo_->createUndoAction(this, QStringLiteral("撤销"));
    u->setShortcut(QKeySequence::Undo);
    QAction* r = undo_->createRedoAction(this, QStringLiteral("重做"));
    r->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence::Redo});
    tb1->addAction(u);
    tb1->addAction(r);
    tb1->addSeparator();
    // Actions kept in selectionActions_ are the ones updateActions() greys out when nothing
    // suitable is selected. Paste stays out of the list because it needs the clipboard, not a
    // selection.
    selectionActions_ << act(tb1, QStringLiteral("剪切"), [this] { cutSelection(); }, QKeySequence::Cut);
    selectionActions_ << act(tb1, QStringLiteral("复制"), [this] { copySelection(); }, QKeySequence::Copy);
    act(tb1, QStringLiteral("粘贴"), [this] { paste(); }, QKeySequence::Paste);
    selectionActions_ << act(tb1, QStringLiteral("再制"), [this] { duplicateSelection(); }, QKeySequence(Qt::CTRL | Qt::Key_D));
    selectionActions_ << act(tb1, QStringLiteral("删除"), [this] { deleteSelection(); });
    tb1->addSeparator();
    selectionActions_ << act(tb1, QStringLiteral("置于顶层"), [this] { bringToFront(); });
    selectionActions_ << act(tb1, QStringLiteral("置于底层"), [this] { sendToBack(); });
    auto* alignMenu = new QMenu(this);
    const std::pair<const char*, Align> aligns[] = {
        {"左对齐", Align::Left}, {"右对齐", Align::Right}, {"顶端对齐", Align::Top}, {"底端对齐", Align::Bottom},
        {"水平居中", Align::HCenter}, {"垂直居中", Align::VCenter}, {"同宽", Align::SameWidth}, {"同高", Align::SameHeight}};
    for (const auto& [text, a] : aligns) {
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        const Align al = a;
        connect(alignMenu->addAction(QString::fromUtf8(text)), &QAction::triggered, this, [this, al] { align(al); });
    }
    auto* alignBtn = new QToolButton(this);
    alignBtn->setText(QStringLiteral("对齐"));
    alignBtn->setMenu(alignMenu);
    alignBtn->setPopupMode(QToolButton::InstantPopup);
    tb1->addWidget(alignBtn);
    tb1->addSeparator();
    tb1->addWidget(new QLabel(QStringLiteral(" 缩放 "), this));
    zoomBox_ = new QComboBox(this);
    for (int z : {50, 75, 100, 150, 200, 300, 400})
        zoomBox_->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // Factor 0 marks the fit-width entry. It must stay last in the list, as fitWidth() selects the
    // last index.
    zoomBox_->addItem(QStringLiteral("适合宽度"), 0.0);
    zoomBox_->setCurrentIndex(4);
    // activated fires only when the user picks an entry. The setCurrentIndex() calls in setZoom()
    // and fitWidth() therefore do not come back here.
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) {
        const double z = zoomBox_->itemData(i).toDouble();
        if (z <= 0) fitWidth(); else setZoom(z);
    });
    tb1->addWidget(zoomBox_);
    QAction* gridAct = tb1->addAction(QStringLiteral("网格"));
    gridAct->setCheckable(true);
    // The state is set before toggled is connected, so building the toolbar does not call the
    // setter.
    gridAct->setChecked(grid_);
    connect(gridAct, &QAction::toggled, this, [this](bool on) { setGridVisible(on); });
    QAction* snapAct = tb1->addAction(QStringLiteral("对齐网格"));
    snapAct->setCheckable(true);
    snapAct->setChecked(snap_);
    connect(snapAct, &QAction::toggled, this, [this](bool on) { setSnapToGrid(on); });
    tb1->addSeparator();
    act(tb1, QStringLiteral("页面设置"), [this] { pageSetup(); });
    act(tb1, QStringLiteral("报表选项"), [this] { reportOptions(); });

    tb2->addWidget(new QLabel(QStringLiteral(" 插入： "), this));
    const std::pair<const char*, ViewKind> inserts[] = {
        {"文本", ViewKind::Memo}, {"条码", ViewKind::Barcode}, {"二维码", ViewKind::Barcode2D}, {"图片", ViewKind::Picture},
        {"线条", ViewKind::Line}, {"图形", ViewKind::Shape}, {"复选框", ViewKind::CheckBox}};
    for (const auto& [text, k] : inserts) {
        const ViewKind kind = k;
        act(tb2, QString::fromUtf8(text), [this, kind] { insertObject(kind); });
    }
    tb2->addSeparator();
    auto* bandMenu = new QMenu(this);
    const std::pair<const char*, BandType> bands[] = {
        {"报表标题", BandType::ReportTitle}, {"页眉", BandType::PageHeader}, {"表头", BandType::Header},
        {"主数据", BandType::MasterData}, {"从数据", BandType::DetailData}, {"表尾", BandType::Footer},
        {"报表汇总", BandType::ReportSummary}, {"页脚", BandType::PageFooter}};
    for (const auto& [text, t] : bands) {
        const BandType type = t;
        connect(bandMenu->addAction(QString::fromUtf8(text)), &QAction::triggered, this, [this, type] {
            QString ds;
            int rows = 1;
            // Data bands need a data set or a row count before they are made. Cancelling the
            // question leaves the report untouched; other band types skip it and pass an empty
            // data set.
            if (type == BandType::MasterData || type == BandType::DetailData) {
                if (!chooseDataSet(this, dataSets(), &ds, &rows))
                    return;
            }
            addBand(type, ds, rows);
        });
    }
    auto* bandBtn = new QToolButton(this);
    bandBtn->setText(QStringLiteral("添加栏"));
    bandBtn->setMenu(bandMenu);
    bandBtn->setPopupMode(QToolButton::InstantPopup);
    tb2->addWidget(bandBtn);
    act(tb2, QStringLiteral("栏属性"), [this] {
        // An explicitly selected band wins. Otherwise the dialog opens for the band that an insert
        // would go to, and with no band at all nothing happens.
        if (Band* b = selectedBand()) editBand(b->name());
        else if (Band* t = targetBand()) editBand(t->name());
    });
    root->addWidget(tb1);
    root->addWidget(tb2);

    // Adds a yellow line above the work area. These notices are worked out once, when the window
    // is built, and are not refreshed by later edits.
    auto notice = [&](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("QLabel{background:#fff4c2;border:1px solid #e0c060;padding:4px;color:#604000;}"));
        root->addWidget(l);
        return l;
    };
    if (report().hasScriptHandlers() || scriptHasCode(report().scriptText()))
        scriptNotice_ = notice(QStringLiteral("模板包含脚本，本程序不执行脚本"));
    if (!facade_.notice().isEmpty())
        dataNotice_ = notice(facade_.notice());
    const ReportPreparer::Unprinted unprinted = ReportPreparer::unprinted(report());
    QStringList lines;
    if (unprinted.dotMatrix)
        lines << QStringLiteral("模板是点阵报表（TfrxDMPPage、TfrxDMPMemoView），本程序原样保留，不打印");
    if (!unprinted.aggregates.isEmpty())
        lines << QStringLiteral("模板在数据栏以外（页面上、筛选或分组条件中）使用汇总函数 %1，本程序不计算，打印为空")
                     .arg(unprinted.aggregates.join(QStringLiteral("、")));
    if (!lines.isEmpty())
        unprintedNotice_ = notice(lines.join(QLatin1Char('\n')));

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* dataTree = new FieldTree(split);
    dataTree_ = dataTree;
    dataTree_->setHeaderLabels({QStringLiteral("数据"), QStringLiteral("类型")});
    dataTree_->setDragEnabled(true);
    dataTree_->setDragDropMode(QAbstractItemView::DragOnly);
    for (const DataSetInfo& ds : dataSets()) {
        auto* top = new QTreeWidgetItem(dataTree_, {ds.name});
        for (int i = 0; i < ds.fields.size(); ++i) {
            // value(i) gives an empty text where no kind is known, so a shorter kinds list does no
            // harm.
            auto* it = new QTreeWidgetItem(top, {ds.fields[i], ds.kinds.value(i)});
            it->setData(0, Qt::UserRole, ds.fields[i]);
            it->setToolTip(0, QStringLiteral("拖到栏上生成绑定字段的文本；拖到条码上设置其表达式"));
        }
        // Opens the data sets whose name ends in 1, such as frxDBDataset1, and leaves the others
        // folded.
        top->setExpanded(ds.name.endsWith(QLatin1Char('1')));
    }
    dataTree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tabs_ = new QTabWidget(split);
    tabs_->setTabPosition(QTabWidget::South);
    panel_ = new PropertyPanel(this, split);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setSizes({200, 760, 320});
    root->addWidget(split, 1);
    status_ = new QLabel(this);
    root->addWidget(status_);

    // The signals are connected after the tabs are built, and updateActions() is then called once
    // by hand to set the starting state.
    buildPageTabs();
    connect(undo_, &QUndoStack::cleanChanged, this, [this] { updateActions(); });
    connect(this, &DesignerWindow::selectionChanged, this, [this] { updateActions(); });
    updateActions();
}

// Replaces all tabs with one canvas per report page, plus a read-only script tab if there is a
// script. Page tabs come first, so tab index, canvas index and page index are the same number;
// currentPage() and setCurrentPage() depend on that.
void DesignerWindow::buildPageTabs()
{
    const int cur = tabs_->currentIndex();
    while (tabs_->count() > 0) {
        QWidget* w = tabs_->widget(0);
        tabs_->removeTab(0);
        // removeTab() does not delete the widget. Deletion waits for the event loop, so a canvas
        // whose own event handler led to this rebuild stays alive until that handler returns.
        w->deleteLater();
    }
    canvases_.clear();
    for (int i = 0; i < int(report().pages().size()); ++i) {
        auto* area = new QScrollArea;
        area->setBackgroundRole(QPalette::Dark);
        auto* c = new DesignCanvas(this, i);
        area->setWidget(c);
        area->setWidgetResizable(true);   // the canvas fills the view; rulers run along its edges
        area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Rulers are drawn at the visible edge; scrolling must repaint them.
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, c, qOverload<>(&QWidget::update));
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, c, qOverload<>(&QWidget::update));
        canvases_.push_back(c);
        const QString name = report().pages()[size_t(i)]->name();
        tabs_->addTab(area, name.isEmpty() ? QStringLiteral("第%1页").arg(i + 1) : name);
    }
    if (!report().scriptText().isEmpty()) {
        auto* script = new QPlainTextEdit;
        script->setReadOnly(true);
        script->setPlainText(report().scriptText());
        script->setFont(QFont(QStringLiteral("Monospace")));
        scriptTab_ = tabs_->addTab(script, QStringLiteral("脚本（只读）"));
    }
    // Returns to the tab shown before if it is still a page. On the first build cur is -1, and an
    // index past the last page, such as the script tab's, is not restored.
    if (cur >= 0 && cur < int(canvases_.size()))
        tabs_->setCurrentIndex(cur);
}

// Refreshes the views after a reload. While the number of pages is unchanged the canvases stay and
// drop only their cached drawings, which keeps tab and scroll position; a different number means
// new tabs.
void DesignerWindow::rebuildViews()
{
    if (canvases_.size() != report().pages().size())
        buildPageTabs();
    else
        for (DesignCanvas* c : canvases_)
            c->rebuild();
    emit modelRebuilt();
}

void DesignerWindow::updateActions()
{
    const bool any = !selectedViews().empty();
    // Selected objects enable every action in the list. A selected band enables only the delete
    // action, which is recognised by its text, so that text must match the one given in buildUi().
    for (QAction* a : selectionActions_)
        a->setEnabled(any || (a->text() == QStringLiteral("删除") && selectedBand()));
    setWindowTitle(QStringLiteral("标签设计 - %1%2").arg(path_.isEmpty() ? QStringLiteral("未命名") : path_,
                                                          isModified() ? QStringLiteral(" *") : QString()));
    QString st;
    // The status line shows one object's position and size, a count for several, a band's height,
    // or the usage hint. The position is relative to the band or page that owns the object, as
    // rectMm() is.
    const auto views = selectedViews();
    if (views.size() == 1) {
        const QRectF r = views.front()->rectMm();
        st = QStringLiteral("%1  左 %2  上 %3  宽 %4  高 %5 mm").arg(views.front()->name())
                 .arg(r.left(), 0, 'f', 1).arg(r.top(), 0, 'f', 1).arg(r.width(), 0, 'f', 1).arg(r.height(), 0, 'f', 1);
    } else if (views.size() > 1) {
        st = QStringLiteral("已选 %1 个对象").arg(views.size());
    } else if (Band* b = selectedBand()) {
        st = bandCaption(b) + QStringLiteral("  高 %1 mm").arg(b->heightMm(), 0, 'f', 1);
    } else {
        st = QStringLiteral("单击选择，Shift 单击多选，拖动框选；方向键移动（Ctrl 按网格），Shift+方向键改大小；F5 预览");
    }
    status_->setText(st);
}

// Falls back to page 0 when the script tab is in front or there is no tab, so the result may name
// a page that does not exist; canvas() checks for that.
int DesignerWindow::currentPage() const
{
    const int i = tabs_->currentIndex();
    return i >= 0 && i < int(canvases_.size()) ? i : 0;
}

void DesignerWindow::setCurrentPage(int index)
{
    if (index >= 0 && index < int(canvases_.size()))
        tabs_->setCurrentIndex(index);
}

// A negative index stands for the current page. The result is null past the last canvas, and
// callers test for it.
DesignCanvas* DesignerWindow::canvas(int page) const
{
    if (page < 0)
        page = currentPage();
    return page < int(canvases_.size()) ? canvases_[size_t(page)] : nullptr;
}

void DesignerWindow::setZoom(double z)
{
    // Limits match the smallest and largest zoom entries, 50% and 400%.
    zoom_ = std::clamp(z, 0.5, 4.0);
    for (DesignCanvas* c : canvases_)
        c->updateSize();
    // Makes the box follow a zoom set from elsewhere. A value that is not in the list leaves the
    // shown entry alone, and the fit-width entry never matches because its 0 lies below the lower
    // limit.
    for (int i = 0; i < zoomBox_->count(); ++i)
        if (std::abs(zoomBox_->itemData(i).toDouble() - zoom_) < 1e-6)
            zoomBox_->setCurrentIndex(i);
}

void DesignerWindow::fitWidth()
{
    DesignCanvas* c = canvas();
    ReportPage* p = c ? c->page() : nullptr;
    if (!p)
        return;
    // Widget pixels left for the paper. With tabs 760 px wide this gives 760 - 22 - 14 - 50 = 674;
    // a 210 mm page at 96 dpi is about 794 px at zoom 1, so the zoom becomes about 0.85.
    const double avail = tabs_->width() - DesignCanvas::kRuler - 14 - 50;
    // The floor of 1 mm keeps a page with no width from causing a division by zero.
    const double w = std::max(p->paperWidthMm(), 1.0) * c->logicalDpiX() / 25.4;
    zoom_ = std::clamp(avail / w, 0.5, 4.0);
    for (DesignCanvas* cv : canvases_)
        cv->updateSize();
    zoomBox_->setCurrentIndex(zoomBox_->count() - 1);
}

void DesignerWindow::setGridVisible(bool on)
{
    grid_ = on;
    for (DesignCanvas* c : canvases_)
        c->update();
}

// The gate for selection changes outside edit functions. It drops unknown and repeated names but
// keeps the order, which counts: align() takes the first name as its reference.
void DesignerWindow::setSelection(const QStringList& names)
{
    QStringList clean;
    for (const QString& n : names)
        if (report().findComponent(n) && !clean.contains(n))
            clean.append(n);
    // A band is selected alone.
    for (const QString& n : clean)
        if (dynamic_cast<Band*>(report().findComponent(n))) {
            // The first band found replaces the whole list, so selecting a memo together with a
            // band leaves just the band.
            clean = QStringList{n};
            break;
        }
    // No signal for an unchanged selection. Code that needs one for the same names clears
    // selection_ first, as edit() and restore() do.
    if (clean == selection_)
        return;
    selection_ = clean;
    for (DesignCanvas* c : canvases_)
        c->update();
    emit selectionChanged();
}

// Looks the names up anew on each call and skips those that are not objects, such as a band. The
// pointers are good only until the next reload.
std::vector<View*> DesignerWindow::selectedViews() const
{
    std::vector<View*> out;
    for (const QString& n : selection_)
        if (View* v = facade_.report().findObject(n))
            out.push_back(v);
    return out;
}

Band* DesignerWindow::selectedBand() const
{
    return selection_.size() == 1 ? dynamic_cast<Band*>(facade_.report().findComponent(selection_.front())) : nullptr;
}

// Picks the band for inserts and pastes: the selected band, else the band of the first selected
// object that has one, else the first master data band on the current page, else that page's first
// band. Null means the page has no bands.
Band* DesignerWindow::targetBand() const
{
    if (Band* b = selectedBand())
        return b;
    for (View* v : selectedViews())
        if (v->band())
            return v->band();
    DesignCanvas* c = canvas();
    if (c) {
        for (const auto& s : c->strips())
            if (s.band->type() == BandType::MasterData)
                return s.band;
        const auto ss = c->strips();
        if (!ss.empty())
            return ss.front().band;
    }
    return nullptr;
}

// Runs f on the live model and records the outcome as one undo step; returns false if the
// serialized report did not change. The tree is reloaded in both cases, so callers must keep
// names, not pointers, across this call. f may assign selection_ directly, and what it leaves
// there becomes the selection after the edit.
bool DesignerWindow::edit(const QString& label, const std::function<void()>& f)
{
    // Taken before f runs, together with the selection, since f may change both.
    const QByteArray before = report().toBytes();
    const QStringList selBefore = selection_;
    f();
    const QByteArray after = report().toBytes();
    const QStringList selAfter = selection_;
    // Nothing to undo, so no step is pushed. The reload still happens, and a selection changed by
    // f still takes effect.
    if (before == after) {
        restore(after);
        setSelection(selAfter);
        return false;
    }
    restore(after);
    // Emptied so that setSelection() sees a difference and signals even for the same names, whose
    // objects are new after the reload. If nothing remains selected there is no signal, and
    // updateActions() below covers the toolbar.
    selection_.clear();
    setSelection(selAfter);
    // Pushed last, when the model already shows the result; the redo() call made by push() is the
    // one SnapshotCommand skips.
    undo_->push(new SnapshotCommand(this, before, after, selBefore, selAfter, label));
    updateActions();
    return true;
}

// Loads a serialized report and brings the views in line with it. Used by edit(), undo and redo
// alike.
void DesignerWindow::restore(const QByteArray& bytes)
{
    // Views point into the old tree: rebuild them from the bytes.
    report().reloadFromData(bytes, path_);
    // The names survive the reload although the objects do not. The list is empty while the views
    // are rebuilt, so code listening to modelRebuilt finds no selection yet; setSelection() then
    // puts back the names that still exist.
    const QStringList keep = selection_;
    selection_.clear();
    rebuildViews();
    setSelection(keep);
    updateActions();
}

// Writes to path_ and marks the undo position as clean. A failure returns before that mark, so the
// window still counts as modified.
bool DesignerWindow::save(QString* error)
{
    if (path_.isEmpty()) {
        if (error) *error = QStringLiteral("模板没有文件名");
        return false;
    }
    if (!report().save(path_, error))
        return false;
    undo_->setClean();
    // Stays true for the life of the window, even if later edits are thrown away on closing.
    saved_ = true;
    updateActions();
    return true;
}

// ---- editing

namespace {

// A new object in band b at pos (mm; x < 0: cascaded from the top-left), with usable defaults.
View* makeObject(Band* b, ViewKind kind, QPointF pos)
{
    // The new object is already in the band from here on, which is why the search for a free place
    // below has to skip v itself.
    View* v = b->addObject(kind);
    if (!v) return nullptr;
    QPointF at = pos;
    if (at.x() < 0) {
        // Cascade new objects so they do not hide each other.
        at = QPointF(2, 2);
        // Steps 3 mm right and down until no object has its top-left within 0.3 mm. With objects
        // at (2,2) and (5,5) the new one lands at (8,8). After 20 occupied places it settles for
        // (62,62) without a further check.
        for (int i = 0; i < 20; ++i) {
            bool taken = false;
            for (const auto& o : b->objects())
                if (o.get() != v && std::abs(o->rectMm().left() - at.x()) < 0.3 && std::abs(o->rectMm().top() - at.y()) < 0.3)
                    taken = true;
            if (!taken) break;
            at += QPointF(3, 3);
        }
    }
    // Only the position changes; the size given by addObject() is kept.
    QRectF r = v->rectMm();
    r.moveTopLeft(at);
    v->setRectMm(r);
    switch (kind) {
    case ViewKind::Memo:
        static_cast<MemoView*>(v)->setText(QStringLiteral("文本"));
        v->setAttr(QStringLiteral("Font.Name"), QStringLiteral("宋体"));
        v->setAttr(QStringLiteral("Font.Charset"), QStringLiteral("134"));
        v->setAttr(QStringLiteral("Font.Height"), QStringLiteral("-16"));
        v->setColor(QStringLiteral("Font.Color"), Qt::black);
        v->setAttr(QStringLiteral("Font.Style"), QStringLiteral("0"));
        v->setAttr(QStringLiteral("ParentFont"), QStringLiteral("False"));
        break;
    case ViewKind::Barcode:
        v->setAttr(QStringLiteral("Text"), QStringLiteral("12345678"));
        v->setAttr(QStringLiteral("Zoom"), QStringLiteral("1"));
        break;
    case ViewKind::Barcode2D:
        v->setAttr(QStringLiteral("Text"), QStringLiteral("12345678"));
        v->setAttr(QStringLiteral("BarProperties.ErrorLevels"), QStringLiteral("ecM"));
        // Fitted to its box, no text line: how labels carry QR codes.
        v->setAttr(QStringLiteral("AutoSize"), QStringLiteral("False"));
        v->setAttr(QStringLiteral("ShowText"), QStringLiteral("False"));
        break;
    case ViewKind::Shape:
        v->setAttr(QStringLiteral("Shape"), QStringLiteral("skRectangle"));
        break;
    case ViewKind::CheckBox:
        // Replaces the rectangle set above, since a check box gets a fixed 4 by 4 mm size.
        v->setRectMm(QRectF(at, QSizeF(4, 4)));
        v->setAttr(QStringLiteral("Checked"), QStringLiteral("True"));
        break;
    case ViewKind::Line:
        v->setAttr(QStringLiteral("Frame.Typ"), QStringLiteral("4"));
        break;
    default:
        break;
    }
    return v;
}

} // namespace

// Inserts into the named band, or into targetBand() if no name is given, and returns the new
// object, looked up by name after the reload.
View* DesignerWindow::insertObject(ViewKind kind, const QString& bandName, QPointF pos)
{
    Band* band = bandName.isEmpty() ? targetBand() : dynamic_cast<Band*>(report().findComponent(bandName));
    if (!band) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先添加一个栏"));
        return nullptr;
    }
    const QString bn = band->name();
    QString made;
    // Indexed by the numeric value of ViewKind, so the order here must follow that enum. Kinds
    // above 6 take the last label.
    static const char* const kNames[] = {"文本", "条码", "二维码", "图片", "线条", "图形", "复选框"};
    edit(QStringLiteral("插入%1").arg(QString::fromUtf8(kNames[std::min(int(kind), 6)])), [&] {
        if (View* v = makeObject(dynamic_cast<Band*>(report().findComponent(bn)), kind, pos)) {
            made = v->name();
            // Set inside the function so that edit() records the new object as the selection after
            // the step.
            selection_ = QStringList{made};
        }
    });
    return report().findObject(made);
}

// Adds a band to the current page and selects it. rowCount matters only for data bands without a
// data set and is raised to at least 1.
Band* DesignerWindow::addBand(BandType type, const QString& dataSet, int rowCount)
{
    ReportPage* p = canvas() ? canvas()->page() : nullptr;
    if (!p)
        return nullptr;
    QString made;
    const int pageIndex = currentPage();
    edit(QStringLiteral("添加栏"), [&] {
        Band* b = report().pages()[size_t(pageIndex)]->addBand(type);
        if (!b) return;
        if (type == BandType::MasterData || type == BandType::DetailData) {
            if (!dataSet.isEmpty()) b->setDataSet(dataSet);
            else b->setNumber(QStringLiteral("RowCount"), std::max(1, rowCount));
        }
        // These bands start 10 mm high; data bands keep the height the page gives them.
        if (type == BandType::ReportTitle || type == BandType::ReportSummary || type == BandType::PageHeader
            || type == BandType::PageFooter || type == BandType::Header || type == BandType::Footer)
            b->setNumber(QStringLiteral("Height"), units::mmToPx(10));
        made = b->name();
        selection_ = QStringList{made};
    });
    return dynamic_cast<Band*>(report().findComponent(made));
}

void DesignerWindow::deleteSelection()
{
    if (selection_.isEmpty())
        return;
    // A copy, because selection_ is emptied inside the edit.
    const QStringList names = selection_;
    edit(QStringLiteral("删除"), [&] {
        for (const QString& n : names) {
            // Looked up one by one, so a name that no longer resolves is passed over. An object is
            // removed through its direct owner, the band if it has one and otherwise the page.
            Element* e = report().findComponent(n);
            if (auto* b = dynamic_cast<Band*>(e)) {
                b->page()->removeBand(b);
            } else if (auto* v = dynamic_cast<View*>(e)) {
                if (Band* ob = v->band()) ob->removeObject(v);
                else if (ReportPage* op = v->page()) op->removeObject(v);
            }
        }
        selection_.clear();
    });
}

// Replaces the clipboard with clones, in selection order. With no objects selected it returns
// early and the earlier contents stay.
void DesignerWindow::copySelection()
{
    const auto views = selectedViews();
    if (views.empty())
        return;
    clipboard().clear();
    for (View* v : views)
        clipboard().push_back(v->node()->clone());
}

void DesignerWindow::cutSelection()
{
    // Must come before the delete, after which the selected names no longer resolve.
    copySelection();
    deleteSelection();
}

namespace {

// Returns the first free name, counting from 1: with Memo1 and Memo2 present, base Memo gives
// Memo3. used lists the names already given out in the same batch, compared without regard to
// case, so two nodes pasted together cannot share one.
QString freshName(Report& r, const QString& base, QStringList& used)
{
    for (int i = 1;; ++i) {
        const QString n = base + QString::number(i);
        if (!r.findComponent(n) && !used.contains(n, Qt::CaseInsensitive)) {
            used.append(n);
            return n;
        }
    }
}

// Takes ownership of the nodes, renames them, shifts them 2 mm right and down and hangs them under
// owner. It works on the node tree alone, so it belongs inside an edit(), whose reload builds the
// objects for the new nodes. made receives the names for the caller to select.
void pasteInto(Report& r, Fr3Node* owner, std::vector<std::unique_ptr<Fr3Node>> nodes, QStringList& made)
{
    QStringList used;
    for (auto& n : nodes) {
        const double offset = units::mmToPx(2);
        n->setValue(QStringLiteral("Name"), freshName(r, baseNameFor(n->tag()), used));
        n->setValue(QStringLiteral("Left"), units::formatNumber(units::parseNumber(n->value(u"Left")) + offset));
        n->setValue(QStringLiteral("Top"), units::formatNumber(units::parseNumber(n->value(u"Top")) + offset));
        // Read before the move on the next line, which leaves n null.
        made.append(n->value(u"Name"));
        owner->insertChild(std::move(n));
    }
}

} // namespace

void DesignerWindow::paste()
{
    if (clipboard().empty())
        return;
    Band* b = targetBand();
    if (!b)
        return;
    const QString bn = b->name();
    edit(QStringLiteral("粘贴"), [&] {
        // Cloned again because pasteInto() consumes what it gets; the clipboard stays filled for
        // further pastes.
        std::vector<std::unique_ptr<Fr3Node>> nodes;
        for (const auto& c : clipboard())
            nodes.push_back(c->clone());
        QStringList made;
        pasteInto(report(), report().findComponent(bn)->node(), std::move(nodes), made);
        selection_ = made;
    });
}

// Unlike paste, this leaves the clipboard alone and puts each copy beside its original, under the
// same band or page.
void DesignerWindow::duplicateSelection()
{
    const auto views = selectedViews();
    if (views.empty())
        return;
    QStringList names;
    for (View* v : views)
        names.append(v->name());
    edit(QStringLiteral("再制"), [&] {
        QStringList made, used;
        for (const QString& n : names) {
            View* v = report().findObject(n);
            std::vector<std::unique_ptr<Fr3Node>> one;
            one.push_back(v->node()->clone());
            pasteInto(report(), v->owner()->node(), std::move(one), made);
        }
        selection_ = made;
    });
}

// Takes each node out and puts it back without a position, in selection order, so the selected
// objects keep that order among themselves.
void DesignerWindow::bringToFront()
{
    const QStringList names = selection_;
    edit(QStringLiteral("置于顶层"), [&] {
        for (const QString& n : names)
            if (View* v = report().findObject(n)) {
                Fr3Node* parent = v->node()->parent();
                parent->insertChild(parent->takeChild(v->node()));
            }
    });
}

void DesignerWindow::sendToBack()
{
    const QStringList names = selection_;
    edit(QStringLiteral("置于底层"), [&] {
        // Runs backwards because each node goes in front of the one before. With children X, A, B
        // and A, B selected: B gives B, X, A, then A gives A, B, X, so A still precedes B.
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (View* v = report().findObject(*it)) {
                Fr3Node* parent = v->node()->parent();
                // Children that are not objects may lead the list and must keep their place, so
                // the target is the index of the first object.
                int first = 0;
                while (first < parent->childCount() && !isViewClass(parent->child(first)->tag()))
                    ++first;
                // The moved node is itself an object and so sits at or after this index; taking it
                // out does not shift the target.
                parent->insertChild(parent->takeChild(v->node()), first);
            }
    });
}

// Aligns or sizes the other selected objects to the first one selected, which stays as it is.
// Needs at least two.
void DesignerWindow::align(Align a)
{
    const auto views = selectedViews();
    DesignCanvas* c = canvas();
    if (views.size() < 2 || !c)
        return;
    QStringList names;
    for (View* v : views)
        names.append(v->name());
    edit(QStringLiteral("对齐"), [&] {
        View* ref = report().findObject(names.front());
        // Compared in page millimetres, since objects in different bands have different origins.
        const QRectF rr = c->objectRectMm(ref);
        for (int i = 1; i < names.size(); ++i) {
            View* v = report().findObject(names[i]);
            const QPointF o = c->ownerOriginMm(v);
            QRectF r = c->objectRectMm(v);
            switch (a) {
            case Align::Left: r.moveLeft(rr.left()); break;
            case Align::Right: r.moveRight(rr.right()); break;
            case Align::Top: r.moveTop(rr.top()); break;
            case Align::Bottom: r.moveBottom(rr.bottom()); break;
            // The two centre cases change one axis only and keep the object's own centre on the
            // other.
            case Align::HCenter: r.moveCenter(QPointF(rr.center().x(), r.center().y())); break;
            case Align::VCenter: r.moveCenter(QPointF(r.center().x(), rr.center().y())); break;
            case Align::SameWidth: r.setWidth(rr.width()); break;
            case Align::SameHeight: r.setHeight(rr.height()); break;
            }
            // Back from page to owner coordinates. With an owner origin of (10,30), an object at
            // (20,4) lies at (30,34) on the page; moved to a left edge of 15, it is stored with
            // Left 5 and Top unchanged.
            setRectChanged(v, r.translated(-o));
        }
    });
}

// Shifts each selected object by a distance in millimetres inside its own band or page. The caller
// supplies the label for the undo entry.
void DesignerWindow::moveSelection(double dx, double dy, const QString& label)
{
    const auto views = selectedViews();
    if (views.empty())
        return;
    QStringList names;
    for (View* v : views)
        names.append(v->name());
    edit(label, [&] {
        for (const QString& n : names) {
            View* v = report().findObject(n);
            setRectChanged(v, v->rectMm().translated(dx, dy));
        }
    });
}

void DesignerWindow::resizeSelection(double dw, double dh)
{
    QStringList names;
    for (View* v : selectedViews())
        names.append(v->name());
    if (names.isEmpty())
        return;
    edit(QStringLiteral("调整大小"), [&] {
        for (const QString& n : names) {
            View* v = report().findObject(n);
            QRectF r = v->rectMm();
            // Sizes stop at zero: a 5 mm wide object reduced by 8 mm ends at 0, not at -3.
            r.setWidth(std::max(0.0, r.width() + dw));
            r.setHeight(std::max(0.0, r.height() + dh));
            setRectChanged(v, r);
        }
    });
}

// Takes a rectangle in the owner's coordinates, as rectMm() gives it, not in page coordinates. An
// unchanged rectangle leaves no undo step.
void DesignerWindow::setObjectRect(const QString& name, const QRectF& rectMm)
{
    edit(QStringLiteral("调整大小"), [&] {
        if (View* v = report().findObject(name))
            setRectChanged(v, rectMm);
    });
}

void DesignerWindow::setBandHeight(const QString& name, double mm)
{
    edit(QStringLiteral("栏高度"), [&] {
        // An unknown name or an unchanged height writes nothing, so edit() adds no undo step.
        if (auto* b = dynamic_cast<Band*>(report().findComponent(name)))
            if (std::abs(b->heightMm() - mm) > 1e-6)
                b->setNumber(QStringLiteral("Height"), units::mmToPx(mm));
    });
}

// Handles a field dropped on a page. A barcode takes it as its expression and a picture as its
// data field; anything else, or an empty spot, gets a new memo in bandName at pos.
void DesignerWindow::dropField(const QString& dataSet, const QString& field, const QString& bandName, QPointF pos,
                               const QString& targetName)
{
    View* target = targetName.isEmpty() ? nullptr : report().findObject(targetName);
    const QString ref = QStringLiteral("%1.\"%2\"").arg(dataSet, field);
    if (target && (target->kind() == ViewKind::Barcode || target->kind() == ViewKind::Barcode2D)) {
        edit(QStringLiteral("绑定字段"), [&] {
            // Expressions use angle brackets, as in <frxDBDataset1."Code">, while memo text below
            // uses square brackets around the same reference.
            report().findObject(targetName)->setAttr(QStringLiteral("Expression"), QLatin1Char('<') + ref + QLatin1Char('>'));
            selection_ = QStringList{targetName};
        });
        return;
    }
    if (target && target->kind() == ViewKind::Picture) {
        edit(QStringLiteral("绑定字段"), [&] {
            View* v = report().findObject(targetName);
            v->setAttr(QStringLiteral("DataSet"), dataSet);
            v->setAttr(QStringLiteral("DataSetName"), dataSet);
            v->setAttr(QStringLiteral("DataField"), field);
            // Called inside the edit, so whatever it changes in the report is undone together with
            // the binding.
            report().ensureDataset(dataSet);
            selection_ = QStringList{targetName};
        });
        return;
    }
    edit(QStringLiteral("插入字段"), [&] {
        auto* band = dynamic_cast<Band*>(report().findComponent(bandName));
        View* m = band ? makeObject(band, ViewKind::Memo, pos) : nullptr;
        // An unknown band ends here with the report unchanged, and edit() records nothing.
        if (!m) return;
        const QString name = m->name();
        m->setAttr(QStringLiteral("DataSet"), dataSet);
        m->setAttr(QStringLiteral("DataSetName"), dataSet);
        m->setAttr(QStringLiteral("DataField"), field);
        static_cast<MemoView*>(m)->setText(QLatin1Char('[') + ref + QLatin1Char(']'));
        report().ensureDataset(dataSet);
        selection_ = QStringList{name};
    });
}

// Opens the text of a memo, or the expression of a barcode or check box. Other kinds return
// without a dialog.
void DesignerWindow::editObjectText(const QString& name)
{
    View* v = report().findObject(name);
    if (!v)
        return;
    QString text;
    ExpressionEditor::Mode mode = ExpressionEditor::Mode::Expression;
    QString attr = QStringLiteral("Expression");
    if (auto* m = dynamic_cast<MemoView*>(v)) {
        mode = ExpressionEditor::Mode::Text;
        text = m->text();
    } else if (v->kind() == ViewKind::Barcode || v->kind() == ViewKind::Barcode2D || v->kind() == ViewKind::CheckBox) {
        text = v->attr(u"Expression");
    } else {
        return;
    }
    ExpressionEditor dlg(this, mode, text, dataSets(), facade_.functions());
    // Accepting the dialog with the same text counts as no edit.
    if (dlg.exec() != QDialog::Accepted || dlg.text() == text)
        return;
    const QString t = dlg.text();
    edit(QStringLiteral("编辑文本"), [&] {
        // Fetched again by name instead of reusing v, which was read before the dialog ran.
        View* w = report().findObject(name);
        if (auto* m = dynamic_cast<MemoView*>(w)) m->setText(t);
        else w->setAttr(attr, t);
    });
}

void DesignerWindow::editBand(const QString& name)
{
    auto* b = dynamic_cast<Band*>(report().findComponent(name));
    if (!b)
        return;
    // The dialog is filled from the band as it is now and writes back only through apply() inside
    // the edit, so cancelling changes nothing.
    BandDialog dlg(this, *b, dataSets());
    if (dlg.exec() != QDialog::Accepted)
        return;
    edit(QStringLiteral("栏属性"), [&] {
        if (auto* band = dynamic_cast<Band*>(report().findComponent(name)))
            dlg.apply(*band);
    });
}

void DesignerWindow::pageSetup()
{
    DesignCanvas* c = canvas();
    if (!c || !c->page())
        return;
    TemplatePageSetupDialog dlg(this, *c->page());
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The page is addressed by index in the edit, as c->page() may only be trusted to match the
    // current tree at the time it is called.
    const int idx = currentPage();
    edit(QStringLiteral("页面设置"), [&] { dlg.apply(*report().pages()[size_t(idx)]); });
}

void DesignerWindow::reportOptions()
{
    ReportOptionsDialog dlg(this, report());
    if (dlg.exec() != QDialog::Accepted)
        return;
    edit(QStringLiteral("报表选项"), [&] { dlg.apply(report()); });
}

void DesignerWindow::preview()
{
    // The same engine and preview as printing, with the job's data.
    if (!facade_.showReport())
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("无法预览：没有可用的输出"));
}

// Lists the data links, numbered from 1. A link without a source still appears, with no fields, so
// its name can be chosen. kinds runs parallel to fields.
std::vector<DesignerWindow::DataSetInfo> DesignerWindow::dataSets() const
{
    std::vector<DataSetInfo> out;
    for (int i = 1; i <= FrxReport::kDataLinks; ++i) {
        DataSetInfo d;
        d.name = QStringLiteral("frxDBDataset%1").arg(i);
        if (const IDataSource* s = facade_.dataLink(i)) {
            d.fields = s->fieldNames();
            for (int f = 0; f < d.fields.size(); ++f)
                d.kinds.append(fieldKindText(s->fieldKind(f)));
        }
        out.push_back(d);
    }
    return out;
}

// ---- closing

bool DesignerWindow::confirmClose()
{
    if (!isModified())
        return true;
    // askSave, when set, replaces the message box and must return one of the same three answers.
    const int answer = askSave ? askSave()
                               : QMessageBox::question(this, QStringLiteral("提示"), QStringLiteral("是否保存修改？"),
                                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes) {
        QString err;
        // A failed save keeps the window open so that the changes are not lost. Answering No falls
        // through and closes without saving.
        if (!save(&err)) {
            QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("保存失败：%1").arg(err));
            return false;
        }
    }
    return true;
}

void DesignerWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The fit needs the laid-out width of the tabs, so it waits for the first show. Later shows
    // keep the zoom chosen since.
    if (!shownOnce_) {
        shownOnce_ = true;
        fitWidth();
    }
}

// Does not pass the event to QDialog, whose handler would call reject() and so ask about saving a
// second time.
void DesignerWindow::closeEvent(QCloseEvent* e)
{
    if (confirmClose()) {
        e->accept();
        QDialog::done(QDialog::Accepted);
    } else {
        e->ignore();
    }
}

// Escape ends up here, so it asks the same question as the close button. Both ways finish with
// Accepted; the dialog result does not tell whether anything was saved.
void DesignerWindow::reject()
{
    if (confirmClose())
        QDialog::done(QDialog::Accepted);
}

// Both getters return an empty string if the notice was not needed when the window was built.
QString DesignerWindow::dataNotice() const { return dataNotice_ ? dataNotice_->text() : QString(); }
QString DesignerWindow::unprintedNotice() const { return unprintedNotice_ ? unprintedNotice_->text() : QString(); }

void installDesigner()
{
    // Registers the designer as a callback, so the facade can open it without naming this class.
    // exec() blocks until the window closes, and the caller then learns whether a save took place.
    FrxReport::setDesignerHook([](FrxReport& r, bool) {
        DesignerWindow w(r, r.fileName());
        w.exec();
        return w.wasSaved();
    });
}

} // namespace report
